#pragma once
// A read-only view over a stored complex-region record (see COV_RegionCmx for its layout), for
// answering count, bound, membership and hit tests from the stored bytes without copying them.
// Open checks the whole record (head, offset table and every contour record) against the bytes
// it may look at; afterwards every read stays inside them.

#include <cstddef>
#include <cstdint>

#include "core/Point.h"
#include "core/PolygonRecord.h"
#include "core/Rect.h"

class COV_RegionCmx;

namespace ov {

class RegionRecordView {
public:
    RegionRecordView() = default;

    // Takes a record of at most `length` bytes: the bytes its head, table and contours take up,
    // or 0 when the record is not whole and consistent (the view is then empty).
    int64_t Open(const void* data, size_t length);
    bool IsValid() const { return m_data != nullptr; }
    // The total size stored at the start of the record.
    uint32_t GetTotalSize() const { return m_total; }

    bool IsMem() const { return false; }
    int GetPolygonSize() const { return m_count; }
    // The stored contour; an empty view outside the contours.
    PolygonRecordView GetPolygon(int index) const;
    COV_Rect3DD GetBoundRect() const { return m_bound; }
    double GetDecrease() const { return m_decrease; }

    int PointBelongRegion(double x, double y) const;
    int PointLaysOnPolygon(const tagOV_POINT3DD* point, double tolerance) const;
    int HitTestPoint(const COV_Point3DD* point, double tolerance, int* contour, int* vertex, COV_Point3DD* found) const;
    int HitTestLine(const COV_Point3DD* point, double tolerance, int* contour, int* edge, COV_Point3DD* found) const;

    // Rebuilds `region` from the record (as COV_RegionCmx::Serialize reading it); 0 for an
    // empty view.
    int64_t CopyTo(COV_RegionCmx& region) const;

private:
    uint32_t Offset(int index) const;

    const uint8_t* m_data = nullptr;
    uint32_t m_total = 0;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_cancel = 0;
    double m_decrease = 0.0;
    COV_Rect3DD m_bound;
    int64_t m_used = 0;
};

}  // namespace ov
