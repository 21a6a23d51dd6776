#pragma once
// The kernel's ring of 3-D points: the outline of a vector polygon or polyline, one contour of a
// complex region, a selection outline. Besides storage it offers the shape operations of the
// editors: thinning, orientation, offsetting, Bezier smoothing, ellipses and elliptic arcs,
// inside and hit tests, an interior point and the vertex centre, and its flat record.
//
// The record (72-byte head, then 24 bytes per point; it does not begin with its size):
//   0 bound (f64 left, top, right, bottom, zTop, zBottom), 48 f64 decrease, 56 i32 direction,
//   60 i32 external, 64 u32 point count n, 68 u32 72 (the points follow the head), 72 points.
// A live polygon always owns its points; a stored record is read in place through
// ov::PolygonRecordView (core/PolygonRecord.h), never by pointing a polygon at its bytes.

#include <cstddef>
#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"

class COV_PolygonD {
public:
    static constexpr uint32_t kRecordHead = 72;
    static constexpr uint32_t kPointBytes = 24;

    COV_PolygonD();
    explicit COV_PolygonD(const COV_PolygonD* other);
    COV_PolygonD(const COV_PolygonD& other);
    ~COV_PolygonD();

    // Copies bound, decrease, direction, external and points; keeps its own array when it is
    // large enough.
    COV_PolygonD& operator=(const COV_PolygonD& other);

    // Frees the points; count, direction and bound become zero, decrease and external stay.
    void RemoveAll();

    uint32_t GetSize() const { return m_count; }
    // count = min(count, n); the storage is kept. Returns the old count.
    uint32_t SetCount(uint32_t n);
    // n zeroed points (a different n first empties the polygon); direction and bound zero.
    // Returns n - 1.
    int SetSize(uint32_t n);
    tagOV_POINT3DD* GetData() { return m_points; }
    const tagOV_POINT3DD* GetData() const { return m_points; }
    // A live polygon owns its points; only a record view answers false.
    bool IsMem() const { return true; }

    COV_Rect3DD GetBoundRect() const { return m_bound; }
    void UpdateBoundRect();
    void UpdateData() { UpdateBoundRect(); }

    void SetDecrease(double decrease) { m_decrease = decrease; }
    double GetDecrease() const { return m_decrease; }
    uint32_t SetExternal(uint32_t external);
    int GetExternal() const { return m_external; }
    int GetDirection() const { return m_direction; }

    // Appends n points and updates the bound; returns count - 1.
    int AddPoints(const tagOV_POINT3DD* points, uint32_t n);
    // Inserts n points before `position` (at most count) and updates the bound; returns count - 1.
    int InsertPoints(const tagOV_POINT3DD* points, uint32_t n, uint32_t position);
    // Removes one point and updates the bound; returns the new count (0 without effect when
    // empty or when the position is past the end).
    int DeleteAt(uint32_t position);
    // Removes the points at the n given positions (any order; positions outside the points and
    // repeats are ignored). The bound is left as it was; the direction is reset.
    void RemovePoints(int n, const int* positions);
    // Moves every point and the bound.
    void Offset(const COV_Point3DD& d);

    // The points become a copy of the n given ones; with `thin` the result of DecreasePoints,
    // else 1; 0 (and an empty polygon) when storage cannot be had.
    int CreatePolygon(int n, const tagOV_POINT3DD* points, int thin);
    // Four corners (p1.x, p1.y), (p2.x, p1.y), (p2.x, p2.y), (p1.x, p2.y) with z 0; returns 1.
    int CreateRectPolygon(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2);
    int CreateRectPolygon(double left, double top, double right, double bottom);
    int CreateRectPolygon(const tagOV_RECTD* rect);
    // The ellipse inscribed in the rectangle; 0 and an empty polygon for a zero width or height.
    int CreateEllipticPolygon(double left, double top, double right, double bottom);
    int CreateEllipticPolygon(const tagOV_RECTD* rect);
    // 256 points along the arc of the ellipse inscribed in `frame` from the direction of p1 to
    // that of p2; the bound is left zero. Returns 1.
    int CreateLineFromArc(const COV_RectD* frame, CPare p1, CPare p2);

    // Drops points closer than the tolerance to their predecessor or nearly on the line between
    // their neighbours; 0 for fewer than 3 points, else 1 (the polygon may end up empty).
    int DecreasePoints();
    int DecreasePoints(double decrease);
    // 1 when the turns are positive (counter-clockwise with y upward), -1 for the other sense,
    // 0 for a ring without three usable vertices. Stored and returned.
    int DirectionPolygon();
    // Moves the outline parallel by distance x factor (outward for a positive product); 1, or 0
    // when nothing was done. The bound is left as it was.
    int ChangeVolume(double distance, double factor);
    // Bezier smoothing of runs of close points and sharp corners; 1 on success and for strength
    // 0, else 0.
    int SmoothPolygon(double strength);

    // Even-odd inside test: 1 inside, 0 outside; for a hole with `honour` set the answer is
    // inverted.
    int PointBelongPolygon(const tagPARE* point, int honour) const;
    int PointBelongPolygon(double x, double y, int honour) const;
    int Point3DBelongPolygon(const tagOV_POINT3DD* point, int honour) const;
    // 2 on the outline within `tolerance`, else as PointBelongPolygon.
    int PointLaysOnPolygon(const tagOV_POINT3DD* point, int honour, double tolerance) const;
    int PointLaysOnPolygon(double x, double y, int honour, double tolerance) const;
    // The first point from max(*start, 0) within the tolerance in x and y: 1 with its position
    // in *start and the point in *out (when given); else 0 and *start unchanged.
    int HitTestPoint(const COV_Point3DD* point, double tolerance, int* start, COV_Point3DD* out) const;
    int HitTestPoint(const CPare* point, double tolerance, int* start, COV_Point3DD* out) const;
    // The first edge near the point: the position of its first point, the foot of the
    // perpendicular in out's x and y; -1 when no edge is near.
    int HitTestLine(const COV_Point3DD* point, double tolerance, COV_Point3DD* out) const;
    int HitTestLine(const CPare* point, double tolerance, COV_Point3DD* out) const;
    // A point inside the polygon near its leftmost vertex; zeros when empty.
    COV_Point3DD GetRandomPoint() const;
    // Mean of the points' x and y, z 0; zeros for an empty polygon.
    COV_Point3DD GetCenterPolygon() const;

    // With a buffer of at least 72 bytes and a non-zero read flag: 72 + 24 n for the count
    // stored in it (0 when the buffer is too short to hold the count); otherwise the size this
    // polygon's record needs.
    int64_t GetSerializeSize(const void* buffer = nullptr, int read = 0, size_t length = 0) const;
    // Null buffer: the size. Writing: the record into `length` bytes; its size, or 0 when it
    // does not fit. Reading: rebuilds the polygon from a record of at most `length` bytes and
    // returns its size; a record that is not whole is refused with 0 and nothing changes.
    int64_t Serialize(void* buffer, int read, size_t length);

protected:
    // Frees the old array and takes `points` (n of them) as the polygon's own.
    void TakePoints(tagOV_POINT3DD* points, uint32_t n);

    COV_Rect3DD m_bound;
    double m_decrease;
    int32_t m_direction;
    int32_t m_external;
    uint32_t m_count;
    tagOV_POINT3DD* m_points;
};
