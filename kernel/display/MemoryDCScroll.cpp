// A scroll applied to one surface: the pixels move by the scroll's delta, the tiles whose
// content survived keep their states, and on the screen surface the uncovered strips are
// cleared.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/MemoryDC.h"

namespace {

bool IsNull(const ov::RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
bool Equal(const ov::RECT& a, const ov::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

int CMemoryDC::ApplyScroll(const VIEW_SCROLL_INFO* info, int fill)
{
    if (!info || info->count == 0)
        return 0;
    const ov::RECT full{0, 0, GetWidth() - 1, GetHeight() - 1};
    if (!IsNull(info->shifted)) {
        if (fill) {
            ScrollBits(info->dx, -info->dy);
            ScrollTiles(full, info->kept, info->dx, info->dy);
        } else {
            // A surface that nobody shows is read only in its valid tiles (an invalid one is
            // cleared and drawn whole before use): only the part that holds the tiles still
            // valid after the scroll moves, and nothing when none is. (The screen surface is
            // shown as it is, uncovered tiles included, and moves whole.)
            ScrollTiles(full, info->kept, info->dx, info->dy);
            ov::RECT valid{};
            if (ValidTilesBounds(full, &valid)) {
                const int64_t height = GetHeight();
                const ov::RECT rows{valid.left, static_cast<int>(height - 1 - valid.bottom), valid.right,
                                    static_cast<int>(height - 1 - valid.top)};
                ScrollBits(info->dx, -info->dy, &rows);
            }
        }
    }
    if (info->count == 1 && Equal(info->exposed[0], full))
        InvalidateAllTiles();
    if (fill) {
        // The strips share their inner row or column with the kept part, whose pixels are the
        // moved old image and may belong to tiles that stay valid: only what lies outside the
        // kept part is cleared.
        const bool keep = !IsNull(info->shifted);
        const ov::RECT& k = info->kept;
        for (int i = 0; i < info->count && i < 2; ++i) {
            const ov::RECT& e = info->exposed[i];
            if (!keep || e.right < k.left || e.left > k.right || e.bottom < k.top || e.top > k.bottom) {
                FillColor(&e, nullptr);
                continue;
            }
            // e minus k: the bands above, below, left and right of k.
            if (e.top < k.top) {
                const ov::RECT r{e.left, e.top, e.right, k.top - 1};
                FillColor(&r, nullptr);
            }
            if (e.bottom > k.bottom) {
                const ov::RECT r{e.left, k.bottom + 1, e.right, e.bottom};
                FillColor(&r, nullptr);
            }
            const int top = std::max(e.top, k.top);
            const int bottom = std::min(e.bottom, k.bottom);
            if (e.left < k.left) {
                const ov::RECT r{e.left, top, k.left - 1, bottom};
                FillColor(&r, nullptr);
            }
            if (e.right > k.right) {
                const ov::RECT r{k.right + 1, top, e.right, bottom};
                FillColor(&r, nullptr);
            }
        }
    }
    return info->count;
}

bool CMemoryDC::ValidTilesBounds(const ov::RECT& base, ov::RECT* bounds)
{
    std::lock_guard lock(m_tileLock);
    const int columns = m_columns.load();
    const int rows = m_rows.load();
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!m_states[r * columns + c].load())
                continue;
            const ov::RECT t = GetTileRect(c, r, base);
            if (!any) {
                *bounds = t;
                any = true;
                continue;
            }
            bounds->left = std::min(bounds->left, t.left);
            bounds->top = std::min(bounds->top, t.top);
            bounds->right = std::max(bounds->right, t.right);
            bounds->bottom = std::max(bounds->bottom, t.bottom);
        }
    }
    return any;
}

void CMemoryDC::ScrollBits(int64_t dx, int64_t dy, const ov::RECT* within)
{
    if ((dx == 0 && dy == 0) || !m_bits)
        return;
    const int64_t width = GetWidth();
    const int64_t height = GetHeight();
    if (dx >= width || -dx >= width || dy >= height || -dy >= height)
        return;
    const int b = GetBitCount() / 8;
    // Destination columns and memory rows: the surface moved by (dx, dy), clipped to itself.
    int64_t left = std::max<int64_t>(dx, 0);
    int64_t right = std::min<int64_t>(width - 1 + dx, width - 1);
    int64_t first = std::max<int64_t>(dy, 0);
    int64_t last = std::min<int64_t>(height - 1 + dy, height - 1);
    if (within) {
        left = std::max<int64_t>(left, within->left);
        right = std::min<int64_t>(right, within->right);
        first = std::max<int64_t>(first, within->top);
        last = std::min<int64_t>(last, within->bottom);
        if (left > right || first > last)
            return;
    }
    const size_t bytes = static_cast<size_t>((right - left + 1) * b);
    auto move = [&](int64_t row) {
        uint8_t* d = m_bits + row * m_stride + left * b;
        const uint8_t* s = m_bits + (row - dy) * m_stride + (left - dx) * b;
        std::memmove(d, s, bytes);
    };
    // Rows moving up in memory go from the last so that no source row is overwritten first.
    if (dy > 0)
        for (int64_t row = last; row >= first; --row)
            move(row);
    else
        for (int64_t row = first; row <= last; ++row)
            move(row);
}

void CMemoryDC::ScrollTiles(const ov::RECT& base, const ov::RECT& kept, int64_t dx, int64_t dy)
{
    std::lock_guard lock(m_tileLock);
    const int columns = m_columns.load();
    const int rows = m_rows.load();
    const int count = m_count.load();
    std::fill(m_scratch.get(), m_scratch.get() + count, 0);
    const double fx = static_cast<double>(dx) / m_tileWidth;
    const double fy = static_cast<double>(dy) / m_tileHeight;
    const int64_t ceilX = static_cast<int64_t>(std::ceil(fx));
    const int64_t floorX = static_cast<int64_t>(std::floor(fx));
    const int64_t ceilY = static_cast<int64_t>(std::ceil(fy));
    const int64_t floorY = static_cast<int64_t>(std::floor(fy));
    auto old = [&](int64_t c, int64_t r) {
        if (c < 0 || c >= columns || r < 0 || r >= rows)
            return 0;
        return m_states[r * columns + c].load();
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int64_t cx0 = c - ceilX, cx1 = c - floorX, ry0 = r - ceilY, ry1 = r - floorY;
            const bool valid = old(cx0, ry0) && old(cx1, ry0) && old(cx1, ry1) && old(cx0, ry1);
            m_scratch[r * columns + c] = valid && IsTileInside(c, r, base, kept) ? 1 : 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (m_scratch[i])
            m_states[i].store(1);
        else
            InvalidateLocked(i);
    }
}
