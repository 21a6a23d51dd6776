#pragma once
// The kernel's area type: a plane region bounded by any number of closed contours, some outer
// contours and some holes. Membership follows the even-odd rule over all contours; the contours'
// `external` flags describe the nesting (DefineExternal derives them) and do not enter it.
//
// Besides its contours a region can carry a rectangle approximation (a COV_RgnD made by
// scanning the contours in horizontal bands), with set operations on those lists and the way
// back from a list to contours; and it combines with other regions by geometry (Add).
//
// Flat record (little-endian; the contours' own records follow the offset table):
//   0 i32 total size, 4 zero, 8 f64 decrease, 16 i32 cancel flag, 20 zero,
//   24 bound (f64 left, top, right, bottom, zTop, zBottom), 72 i32 count (table length),
//   76 i32 count, 80 i32 88 (offset of the table), 84 i32 0, 88 i32 offset of each contour.
// A stored record is read in place through ov::RegionRecordView (core/RegionRecord.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"
#include "core/RgnD.h"

namespace ov {
class RegionProbe;
}

class COV_RegionCmx {
public:
    static constexpr uint32_t kRecordHead = 88;

    // Types of Add.
    enum : int { kReplace = 0, kIntersection = 1, kDifference = 2, kUnion = 3, kSymmetricDifference = 4 };

    COV_RegionCmx();
    // An empty region, then Add (source, 0) when the source is given.
    explicit COV_RegionCmx(const COV_RegionCmx* source);
    explicit COV_RegionCmx(const COV_PolygonD* polygon);
    COV_RegionCmx(const COV_RegionCmx& source);
    ~COV_RegionCmx();

    // Copies the contours and the bound; the rectangle approximation is dropped.
    COV_RegionCmx& operator=(const COV_RegionCmx& other);

    // Boolean combination into this region by `type` (0 replace, 1 intersection, 2 difference
    // this minus other, 3 union, 4 symmetric difference). Returns the new contour count, 0 when
    // working memory cannot be had (the region then stays as it was). The other region may be
    // this region itself.
    int Add(const COV_RegionCmx* other, int type);
    // Splits the polygon into simple loops, then combines (type 0: the loops replace the
    // contours; 1 to 4 as above; other types do nothing). Returns the contour count.
    int Add(const COV_PolygonD* polygon, int type);
    // Replaces the contours by the simple loops of a possibly self-intersecting polygon; their
    // number, or -1 (and no contours) for a polygon of fewer than 3 points or without loops.
    int BuildSimplePolygons(const COV_PolygonD* polygon);

    // Appends a copy of the polygon (its bound updated first when it is all zero); with
    // `define` DefineExternal runs. Returns the new contour's index (count - 1).
    int AddPolygon(const COV_PolygonD* polygon, int define);
    // Deletes contour `index` (no effect outside the contours); DefineExternal when `define`.
    void RemovePolygon(int index, int define);
    // Deletes every contour and the contour array.
    void RemovePolygons();
    // Deletes the rectangle approximation.
    void RemoveRegions();
    void Clear();
    // n empty slots (with `create`, n new empty polygons) in place of the contours.
    void SetPolygonSize(int n, bool create);
    // The contour, or nullptr outside the contours.
    COV_PolygonD* GetPolygon(int index);
    const COV_PolygonD* GetPolygon(int index) const;
    int GetPolygonSize() const { return static_cast<int>(m_contours.size()); }
    // A live region owns its contours; only a record view answers false.
    bool IsMem() const { return true; }

    COV_Rect3DD* GetBoundRect() { return &m_bound; }
    const COV_Rect3DD* GetBoundRect() const { return &m_bound; }
    // Copies the rectangle into the bound; the vertical pair stays as it was.
    void SetBoundRect(const COV_RectD& bound);
    // The bound with y upward: left <= right, top >= bottom, vertical values 0.
    COV_Rect3DD GetGeoBoundRect() const;
    // Recomputes every contour's bound and the region's (not the vertical pair); the rectangle
    // approximation takes the region's four edges.
    void UpdateBoundRect();
    COV_RgnD* GetRgn() { return m_rgn.get(); }
    const COV_RgnD* GetRgn() const { return m_rgn.get(); }

    // Orders the contours by decreasing bounding-box area and marks each one inside an odd
    // number of larger contours as a hole (external 0), the others as outer contours.
    void DefineExternal();

    // Even-odd membership: 1 inside, else 0. A region asked many times between changes answers
    // through an index of its edges, made on the way (two threads may ask at once) and dropped
    // by every member that may change a contour. A contour or point array handed out by
    // GetPolygon is for changes made before the next question: the region learns of them only
    // through its own members.
    int PointBelongRegion(double x, double y) const;
    int PointBelongRegion(const tagOV_POINT3DD* point) const { return PointBelongRegion(point->x, point->y); }
    int PointBelongRegion(const tagPARE* point) const { return PointBelongRegion(point->x, point->y); }
    // 2 when the point lies on a contour within the tolerance, else membership 1 or 0.
    int PointLaysOnPolygon(const tagOV_POINT3DD* point, double tolerance) const;
    // Vertex hit test from contour max(*contour, 0) on: 1 with the contour in *contour (the
    // vertex in *vertex, the point in *found); else 0 and *contour unchanged.
    int HitTestPoint(const COV_Point3DD* point, double tolerance, int* contour, int* vertex, COV_Point3DD* found) const;
    int HitTestPoint(const CPare* point, double tolerance, int* contour, int* vertex, COV_Point3DD* found) const;
    // Edge hit test: 1 with the contour and the edge's first vertex, the foot in *found; else 0.
    int HitTestLine(const COV_Point3DD* point, double tolerance, int* contour, int* edge, COV_Point3DD* found) const;
    int HitTestLine(const CPare* point, double tolerance, int* contour, int* edge, COV_Point3DD* found) const;
    // 0 apart, 1 overlapping, 2 the other region lies inside this one.
    int IsIntersect(const COV_RegionCmx* other) const;

    void Offset(const COV_Point3DD& d);
    void Offset(double dx, double dy) { Offset(COV_Point3DD(dx, dy, 0.0)); }
    void Offset(const tagPARE& d) { Offset(COV_Point3DD(d.x, d.y, 0.0)); }
    // Turns every vertex about the centre by `angle` radians; bounds are not updated.
    void TurningRegion(const tagPARE& centre, double angle);

    void SetDecrease(double decrease);
    double GetDecrease() const { return m_decrease; }
    // Point reduction of every contour with the region's decrease; 0 at the first contour that
    // fails, else 1.
    int DecreasePoints();
    int DecreasePoints(double decrease);
    int ChangeVolume(double distance, double factor);

    // Asks a running CreatePolygon to stop; may be called from another thread.
    void BreakEvaluate() { m_cancel.store(1, std::memory_order_relaxed); }
    void CheckCancel() {}

    // With a record of at least 4 bytes and a non-zero read flag: the stored total size (0 for a
    // shorter one); otherwise the size this region's record needs.
    int64_t GetSerializeSize(const void* record = nullptr, int read = 0, size_t length = 0) const;
    // Null record: the size. Writing: the record into `length` bytes; its size, or 0 (nothing
    // written) when it does not fit or is larger than the i32 size field can say. Reading:
    // rebuilds the region from a record of at most `length` bytes and returns the bytes read; a
    // record that is not whole and consistent is refused with 0 and nothing changes.
    int64_t Serialize(void* record, int read, size_t length);

    // Rectangle approximation and its set operations.
    // Rebuilds the rectangle list from the contours: 1, or 0 without contours.
    int CreateRegion();
    // CreateRegion; returns 0.
    int UpdateRegion();
    // This list := union of this and the given regions' lists; 0 when there is no rectangle.
    int UnionRegion(unsigned long count, COV_RegionCmx** regions);
    int UnionRegion(unsigned long count, ...);
    // Merges this list into non-overlapping bands.
    void UnionRect();
    // This list := intersection of this and the given regions' lists; 0 for no regions.
    int CrossingRegion(unsigned long count, COV_RegionCmx** regions);
    int CrossingRegion(unsigned long count, ...);
    // This list := this list minus the other's: 1, 0 when both lists are empty.
    int DifferenceRegion(COV_RegionCmx* other);
    // This list := what exactly one of the two lists covers: 1, 0 when both are empty.
    int SimmetricDiffRegion(COV_RegionCmx* other);
    // Merges this list into maximal bands (`sorted`: order the list first); 0 for an empty list.
    int ReformationRegion(int sorted);
    // Replaces the contours by the outline of the list and deletes the list: 1, or 0 when
    // cancelled (the contours traced so far and the list are kept).
    int CreatePolygon(int define);

private:
    void AppendContour(std::unique_ptr<COV_PolygonD> contour);
    // The rectangle list of this region, made when missing.
    COV_RgnD& EnsureRgn();
    // The boolean combination without the self-operand and failure handling of Add.
    int Combine(const COV_RegionCmx& other, int type);
    // Takes the contours of a combination's result in place of this region's.
    void Adopt(std::vector<std::unique_ptr<COV_PolygonD>> contours);
    // Drops the membership index: every member that may change a contour calls it.
    void Changed();
    // The membership index once the region has been asked often enough since its last change;
    // null before, and when it cannot be had.
    const ov::RegionProbe* Probe() const;

    int32_t m_serializedSize = 0;
    double m_decrease = 0.01;
    std::atomic<int32_t> m_cancel{0};
    COV_Rect3DD m_bound;
    // Slots of the contour array; grows by 100, 0 when there is no array.
    int32_t m_capacity = 0;
    std::vector<std::unique_ptr<COV_PolygonD>> m_contours;
    std::unique_ptr<COV_RgnD> m_rgn;
    // Made by a question (const) and published once; the first to publish wins.
    mutable std::atomic<const ov::RegionProbe*> m_probe{nullptr};
    mutable std::atomic<uint32_t> m_asked{0};
};
