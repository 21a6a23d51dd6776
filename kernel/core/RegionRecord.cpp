/*
 * Answers outline and hit queries straight from the bytes of a stored region record. Open parses
 * the head, checks the offset table and each contour, and sets the members only once everything
 * has passed, so a failed Open leaves an empty view. The queries then build a short-lived contour
 * view per index through GetPolygon. The caller's bytes are not copied, so they must outlive the
 * view.
 */
#include "core/RegionRecord.h"

#include <cstring>

#include "core/RegionCmx.h"
#include "platform/ByteIO.h"

namespace ov {

int64_t RegionRecordView::Open(const void* data, size_t length)
{
    *this = RegionRecordView();
    ByteReader in(data, length);
    const int32_t total = in.I32();
    in.Skip(4);
    const double decrease = in.F64();
    const int32_t cancel = in.I32();
    in.Skip(4);
    COV_Rect3DD bound;
    bound.left = in.F64();
    bound.top = in.F64();
    bound.right = in.F64();
    bound.bottom = in.F64();
    bound.zTop = in.F64();
    bound.zBottom = in.F64();
    const int32_t capacity = in.I32();
    const int32_t count = in.I32();
    in.Skip(8);
    // A negative total fails the head-size test, so the cast after it never sees one.
    if (!in.Ok() || total < int32_t(COV_RegionCmx::kRecordHead) || static_cast<uint64_t>(total) > length)
        return 0;
    if (capacity < 0 || count < 0 || count > capacity)
        return 0;
    // The table spans capacity slots, not count. In 32 bits a capacity of 2^30 would make 4 *
    // capacity wrap to 0.
    const uint64_t tableEnd = uint64_t(COV_RegionCmx::kRecordHead) + 4ull * uint64_t(capacity);
    if (tableEnd > uint64_t(total))
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int64_t used = int64_t(tableEnd);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, bytes + COV_RegionCmx::kRecordHead + 4 * size_t(i), 4);
        if (offset < tableEnd || offset >= uint32_t(total))
            return 0;
        PolygonRecordView contour;
        const int64_t size = contour.Open(bytes + offset, uint32_t(total) - offset);
        if (size == 0)
            return 0;
        used += size;
        if (used > total)
            return 0;
    }
    m_data = bytes;
    m_total = uint32_t(total);
    m_capacity = capacity;
    m_count = count;
    m_cancel = cancel;
    m_decrease = decrease;
    m_bound = bound;
    m_used = used;
    return used;
}

uint32_t RegionRecordView::Offset(int index) const
{
    uint32_t offset;
    std::memcpy(&offset, m_data + COV_RegionCmx::kRecordHead + 4 * size_t(index), 4);
    return offset;
}

PolygonRecordView RegionRecordView::GetPolygon(int index) const
{
    PolygonRecordView view;
    if (m_data == nullptr || index < 0 || index >= m_count)
        return view;
    const uint32_t offset = Offset(index);
    // The offset is read again here, so the bytes must stay unchanged since Open, whose check
    // keeps this subtraction from wrapping.
    view.Open(m_data + offset, m_total - offset);
    return view;
}

int RegionRecordView::PointBelongRegion(double x, double y) const
{
    int r = 0;
    // Parity over the contours: answers 1 and 1 give 0, as for a point in a hole.
    for (int i = 0; i < m_count; ++i)
        r ^= GetPolygon(i).PointBelongPolygon(x, y, 0);
    return r;
}

int RegionRecordView::PointLaysOnPolygon(const tagOV_POINT3DD* point, double tolerance) const
{
    int r = 0;
    for (int i = 0; i < m_count; ++i) {
        const int a = GetPolygon(i).PointLaysOnPolygon(point, 0, tolerance);
        // A 2 must end the loop, since folding it into the parity would give 1 ^ 2 = 3.
        if (a == 2)
            return 2;
        r ^= a;
    }
    return r;
}

int RegionRecordView::HitTestPoint(const COV_Point3DD* point, double tolerance, int* contour, int* vertex,
                                   COV_Point3DD* found) const
{
    // The incoming *contour is the first index tried, so a caller must set it; a miss leaves it
    // unchanged.
    const int from = contour && *contour > 0 ? *contour : 0;
    for (int i = from; i < m_count; ++i) {
        if (GetPolygon(i).HitTestPoint(point, tolerance, vertex, found)) {
            if (contour)
                *contour = i;
            return 1;
        }
    }
    return 0;
}

int RegionRecordView::HitTestLine(const COV_Point3DD* point, double tolerance, int* contour, int* edge,
                                  COV_Point3DD* found) const
{
    // Output only here, and 0 is also a valid index, so only the return value tells a hit from a
    // miss.
    if (contour)
        *contour = 0;
    if (edge)
        *edge = 0;
    for (int i = 0; i < m_count; ++i) {
        const int r = GetPolygon(i).HitTestLine(point, tolerance, found);
        if (r >= 0) {
            if (contour)
                *contour = i;
            if (edge)
                *edge = r;
            return 1;
        }
    }
    return 0;
}

int64_t RegionRecordView::CopyTo(COV_RegionCmx& region) const
{
    if (!IsValid())
        return 0;
    return region.Serialize(const_cast<uint8_t*>(m_data), 1, m_total);
}

}  // namespace ov
