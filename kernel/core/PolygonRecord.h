#pragma once
// A read-only view over a stored polygon record (see COV_PolygonD for its layout), for reading a
// record in place: in paged memory, inside a region record, in an undo buffer. Open checks the
// record against the bytes it may look at; every answer is read from those bytes field by field.

#include <cstddef>
#include <cstdint>

#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"

namespace ov {

class PolygonRecordView {
public:
    PolygonRecordView() = default;

    // Takes a record of at most `length` bytes: its size (72 + 24 n), or 0 when it is not whole
    // (the view is then empty).
    int64_t Open(const void* data, size_t length);
    bool IsValid() const { return m_data != nullptr; }
    int64_t RecordSize() const { return IsValid() ? int64_t(COV_PolygonD::kRecordHead) + int64_t(COV_PolygonD::kPointBytes) * m_count : 0; }

    // The polygon's answers, read from the record.
    uint32_t GetSize() const { return m_count; }
    bool IsMem() const { return false; }
    tagOV_POINT3DD GetPoint(uint32_t i) const;
    COV_Rect3DD GetBoundRect() const { return m_bound; }
    double GetDecrease() const { return m_decrease; }
    int GetDirection() const { return m_direction; }
    int GetExternal() const { return m_external; }

    int PointBelongPolygon(double x, double y, int honour) const;
    int Point3DBelongPolygon(const tagOV_POINT3DD* point, int honour) const { return PointBelongPolygon(point->x, point->y, honour); }
    int PointLaysOnPolygon(const tagOV_POINT3DD* point, int honour, double tolerance) const;
    int HitTestPoint(const COV_Point3DD* point, double tolerance, int* start, COV_Point3DD* out) const;
    int HitTestLine(const COV_Point3DD* point, double tolerance, COV_Point3DD* out) const;
    COV_Point3DD GetRandomPoint() const;
    COV_Point3DD GetCenterPolygon() const;

    // A live copy of the stored polygon; 0 for an empty view.
    int CopyTo(COV_PolygonD& out) const;

    // The view as a ring of points, for the shared ring algorithms.
    uint32_t size() const { return m_count; }
    tagOV_POINT3DD operator[](uint32_t i) const { return GetPoint(i); }

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_count = 0;
    COV_Rect3DD m_bound;
    double m_decrease = 0.0;
    int32_t m_direction = 0;
    int32_t m_external = 1;
};

}  // namespace ov
