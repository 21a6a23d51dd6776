/*
 * Keeps a region as a flat array of rectangles with a separately stored bound, and turns it into a
 * byte record and back. Array and count change together, so a null array goes with a count of 0.
 * SetSize, Assign and Adopt leave the old bound standing when they succeed, so UpdateBoundRect or
 * SetBoundRect must follow; CreateRectRgn, assignment and a reading Serialize set the bound
 * themselves.
 */
#include "core/RgnD.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/ByteIO.h"

COV_RgnD::RectList COV_RgnD::AllocateRects(size_t n) noexcept
{
    // The division keeps the byte count from wrapping: with a 32-bit size_t and 32-byte
    // rectangles, n = 134217728 would ask malloc for 0 bytes. Null also answers n = 0, so callers
    // test n before taking null as failure.
    if (n == 0 || n > std::numeric_limits<size_t>::max() / sizeof(tagOV_RECTD))
        return RectList();
    return RectList(static_cast<tagOV_RECTD*>(std::malloc(n * sizeof(tagOV_RECTD))));
}

COV_RgnD::COV_RgnD(const COV_RgnD& other)
{
    *this = other;
}

COV_RgnD& COV_RgnD::operator=(const COV_RgnD& other)
{
    if (this == &other)
        return *this;
    // On failure Assign has already zeroed the bound, so the source's bound must not be copied
    // over it.
    if (!Assign(other.m_rects.get(), other.m_count))
        return *this;
    m_bound = other.m_bound;
    return *this;
}

int COV_RgnD::Assign(const tagOV_RECTD* rects, uint32_t n)
{
    // The rectangles are written once: an array of the same size is written over, a new one is
    // filled straight from the source (and not zeroed first).
    if (n != 0 && n == m_count) {
        if (rects != m_rects.get())
            std::copy(rects, rects + n, m_rects.get());
        return 1;
    }
    if (n == 0)
        return SetSize(0);
    // The old array stays alive until the copy is done, because the source may lie inside it.
    RectList fresh = AllocateRects(n);
    if (!fresh) {
        m_rects.reset();
        m_count = 0;
        m_bound = COV_RectD();
        return 0;
    }
    std::copy(rects, rects + n, fresh.get());
    m_rects = std::move(fresh);
    m_count = n;
    return 1;
}

int COV_RgnD::Adopt(RectList rects, uint32_t n)
{
    if (n == 0)
        return SetSize(0);
    if (!rects) {
        m_rects.reset();
        m_count = 0;
        m_bound = COV_RectD();
        return 0;
    }
    m_rects = std::move(rects);
    m_count = n;
    return 1;
}

int COV_RgnD::SetSize(uint32_t n)
{
    // The old array goes before the new one is requested, so pointers from GetData die here even
    // if the allocation fails.
    m_rects.reset();
    m_count = 0;
    if (n == 0)
        return 1;
    m_rects = AllocateRects(n);
    if (!m_rects) {
        m_bound = COV_RectD();
        return 0;
    }
    std::fill(m_rects.get(), m_rects.get() + n, tagOV_RECTD{0.0, 0.0, 0.0, 0.0});
    m_count = n;
    return 1;
}

void COV_RgnD::UpdateBoundRect()
{
    if (m_count == 0) {
        m_bound = COV_RectD();
        return;
    }
    // Starting from the first rectangle, not from zero, keeps the origin out: (10,10,20,20) and
    // (5,15,12,30) give (5,10,20,30).
    COV_RectD b(m_rects[0]);
    b.NormalizeRect();
    for (uint32_t i = 1; i < m_count; ++i) {
        const tagOV_RECTD& r = m_rects[i];
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    m_bound = b;
}

int COV_RgnD::CreateRectRgn(const tagOV_RECTD* rect)
{
    // The coordinates are passed by value before SetSize frees the array, so rect may point into
    // this region.
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int COV_RgnD::CreateRectRgn(double left, double top, double right, double bottom)
{
    if (!SetSize(1))
        return 0;
    m_rects[0] = tagOV_RECTD{left, top, right, bottom};
    UpdateBoundRect();
    return 1;
}

int COV_RgnD::CreateEllipticRgn(double, double, double, double)
{
    return 0;
}

int COV_RgnD::CreateEllipticRgn(const tagOV_RECTD*)
{
    return 0;
}

int COV_RgnD::AddPoints(const tagPARE*, uint32_t)
{
    // An empty region gives -1.
    return static_cast<int>(m_count) - 1;
}

int COV_RgnD::InsertPoints(const tagPARE*, uint32_t, uint32_t)
{
    return static_cast<int>(m_count) - 1;
}

bool COV_RgnD::PtInRegion(double x, double y) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const tagOV_RECTD& r = m_rects[i];
        // Coordinates are compared as stored, so a rectangle with left greater than right holds no
        // point.
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)
            return true;
    }
    return false;
}

int64_t COV_RgnD::GetSerializeSize(const void* buffer, int read, size_t length) const
{
    if (buffer && read) {
        ov::ByteReader in(buffer, length);
        return in.I32();
    }
    // Widened to 64 bits before multiplying; three rectangles need 40 + 32 * 3 = 136 bytes.
    return int64_t(kRecordHead) + int64_t(kRectBytes) * m_count;
}

int64_t COV_RgnD::Serialize(void* buffer, int read, size_t length)
{
    const int64_t need = GetSerializeSize();
    if (buffer == nullptr) {
        m_size = need > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(need);
        return need;
    }
    if (!read) {
        if (need > std::numeric_limits<int32_t>::max() || static_cast<uint64_t>(need) > length)
            return 0;
        ov::ByteWriter out(buffer, length);
        out.I32(static_cast<int32_t>(need));
        out.F64(m_bound.left);
        out.F64(m_bound.top);
        out.F64(m_bound.right);
        out.F64(m_bound.bottom);
        out.U32(m_count);
        for (uint32_t i = 0; i < m_count; ++i) {
            out.F64(m_rects[i].left);
            out.F64(m_rects[i].top);
            out.F64(m_rects[i].right);
            out.F64(m_rects[i].bottom);
        }
        if (!out.Ok())
            return 0;
        m_size = static_cast<int32_t>(need);
        return need;
    }

    ov::ByteReader in(buffer, length);
    const int32_t total = in.I32();
    COV_RectD bound;
    bound.left = in.F64();
    bound.top = in.F64();
    bound.right = in.F64();
    bound.bottom = in.F64();
    const uint32_t n = in.U32();
    const int64_t size = int64_t(kRecordHead) + int64_t(kRectBytes) * n;
    // Checked before allocating, so a false count cannot demand more than the buffer backs: with
    // total 104, n = 2 fits exactly, while n = 3 needs 136 and is refused. A negative total fails
    // the second test before its unsigned cast.
    if (!in.Ok() || total < int32_t(kRecordHead) || static_cast<uint64_t>(total) > length || size > total)
        return 0;
    RectList rects = AllocateRects(n);
    // Lack of memory throws here, since 0 already means a bad record; the region is still
    // untouched.
    if (n != 0 && !rects)
        throw std::bad_alloc();
    for (uint32_t i = 0; i < n; ++i) {
        rects[i].left = in.F64();
        rects[i].top = in.F64();
        rects[i].right = in.F64();
        rects[i].bottom = in.F64();
    }
    // Members change only once everything is read. The stored bound is taken without recomputing,
    // and total may exceed the returned size.
    m_rects = std::move(rects);
    m_count = n;
    m_bound = bound;
    m_size = total;
    return size;
}
