#pragma once
// A simple region made of axis-parallel rectangles (left, top, right, bottom in doubles, y
// growing downward), used for selections and as the rectangle approximation of a complex region.
//
// Record (40 + 32 n bytes): 0 i32 total size, 4 bound (f64 left, top, right, bottom),
// 36 u32 rectangle count n, 40 the rectangles (f64 left, top, right, bottom each).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/Point.h"
#include "core/Rect.h"

class COV_RgnD {
public:
    static constexpr uint32_t kRecordHead = 40;
    static constexpr uint32_t kRectBytes = 32;

    // The rectangles' room comes from malloc: a list that grows while it is made can then be
    // enlarged where it lies (or have its pages moved) instead of being copied and its pages
    // faulted in twice.
    struct FreeRects {
        void operator()(tagOV_RECTD* p) const noexcept { std::free(p); }
    };
    using RectList = std::unique_ptr<tagOV_RECTD[], FreeRects>;
    // Room for n rectangles, not zeroed; null when it cannot be had or n is 0.
    static RectList AllocateRects(size_t n) noexcept;

    COV_RgnD() = default;
    COV_RgnD(const COV_RgnD& other);
    ~COV_RgnD() = default;

    // Copies the rectangles and the bound; when storage cannot be had the region is left empty.
    COV_RgnD& operator=(const COV_RgnD& other);

    uint32_t GetSize() const { return m_count; }
    tagOV_RECTD* GetData() { return m_rects.get(); }
    const tagOV_RECTD* GetData() const { return m_rects.get(); }
    COV_RectD GetBoundRect() const { return m_bound; }
    void SetBoundRect(const COV_RectD& bound) { m_bound = bound; }

    // n zeroed rectangles in place of the old ones: 1; 0 with an empty region and a zero bound
    // when storage cannot be had.
    int SetSize(uint32_t n);
    // n rectangles copied from `rects` in place of the old ones (which `rects` may point into):
    // 1; as SetSize when storage cannot be had.
    int Assign(const tagOV_RECTD* rects, uint32_t n);
    // Takes `rects`, an array of n rectangles, in place of the old ones: 1; as SetSize when it
    // is null for n > 0.
    int Adopt(RectList rects, uint32_t n);
    // Smallest left and top, largest right and bottom (the first rectangle normalised); zero
    // when empty.
    void UpdateBoundRect();

    // One rectangle; the bound follows. 1, or 0 when storage cannot be had.
    int CreateRectRgn(const tagOV_RECTD* rect);
    int CreateRectRgn(double left, double top, double right, double bottom);
    // Rectangles cannot make an ellipse: 0, and the region stays as it was.
    int CreateEllipticRgn(double left, double top, double right, double bottom);
    int CreateEllipticRgn(const tagOV_RECTD* rect);

    // Rectangles are not built from points: no effect, count - 1.
    int AddPoints(const tagPARE* points, uint32_t n);
    int InsertPoints(const tagPARE* points, uint32_t n, uint32_t position);

    // True when the point lies in any rectangle, edges included.
    bool PtInRegion(double x, double y) const;
    bool PtInRegion(const tagPARE& p) const { return PtInRegion(p.x, p.y); }

    // With a buffer of at least 4 bytes and a non-zero read flag: the total size stored at its
    // start; otherwise the size this region's record needs.
    int64_t GetSerializeSize(const void* buffer = nullptr, int read = 0, size_t length = 0) const;
    // Null buffer: the size (also kept as the last record size). Writing: the record into
    // `length` bytes; its size, or 0 when it does not fit or would not fit the i32 size field.
    // Reading: rebuilds the region from a record of at most `length` bytes; its size, or 0 for a
    // record that is not whole, and then nothing changes.
    int64_t Serialize(void* buffer, int read, size_t length);

private:
    int32_t m_size = 0;
    COV_RectD m_bound;
    uint32_t m_count = 0;
    RectList m_rects;
};
