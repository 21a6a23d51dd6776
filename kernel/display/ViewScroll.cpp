// Scroll reuse: when the view has been scrolled since the last paint, the surfaces' pixels
// move by the distance the scroll origin moved, the tiles whose content survived keep their
// states, the uncovered strips of the screen surface are cleared, the window's picture of it
// moves along and the moved screen goes to the window at once; the composition that follows
// draws only the invalid tiles.

#include <cstring>

#include "context/View.h"
#include "display/ViewCompositor.h"

namespace {

uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

int NormalizeRectPair(ov::RECT* a, ov::RECT* b)
{
    const ov::RECT c = *a;
    const ov::RECT i = *b;
    *a = c.top < i.top ? ov::RECT{c.left, c.top, c.right, i.top} : ov::RECT{c.left, i.bottom, c.right, c.bottom};
    const int left = c.left < i.left ? c.left : i.right;
    const int right = c.left < i.left ? i.left : c.right;
    const int top = c.top < i.top ? i.top : c.top;
    const int bottom = c.top < i.top ? c.bottom : i.bottom;
    *b = ov::RECT{left, top, right, bottom};
    return 1;
}

int CViewCompositor::ComputeScroll(Ckor_View* view, VIEW_SCROLL_INFO* info)
{
    ov::RECT c{};
    view->GetClientRect(&c);
    info->shifted = ov::RECT{0, 0, 0, 0};
    info->exposed[0] = c;
    const tagOV_POINT64 p = view->GetOrigin();
    info->dx = 0;
    info->dy = 0;
    const int64_t rx = m_originX.load();
    const int64_t ry = m_originY.load();
    if (rx != kNoOrigin && ry != kNoOrigin) {
        info->dx = static_cast<int64_t>(static_cast<uint64_t>(rx) - static_cast<uint64_t>(p.x));
        info->dy = static_cast<int64_t>(static_cast<uint64_t>(ry) - static_cast<uint64_t>(p.y));
    }
    m_originY.store(p.y);
    m_originX.store(p.x);

    // A move at least as far as the client is wide or high leaves nothing of the old image;
    // the comparison is made on the whole 64-bit deltas.
    const uint64_t spanX = static_cast<uint64_t>(int64_t{c.right} - c.left);
    const uint64_t spanY = static_cast<uint64_t>(int64_t{c.bottom} - c.top);
    if (Magnitude(info->dx) > spanX || Magnitude(info->dy) > spanY) {
        info->exposed[0] = c;
        info->count = 1;
        return 1;
    }
    const auto dx = static_cast<int32_t>(info->dx);
    const auto dy = static_cast<int32_t>(info->dy);
    const ov::RECT r{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
    const ov::RECT i{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                     std::min(r.bottom, c.bottom)};
    if (i.left >= i.right || i.top >= i.bottom) {
        info->exposed[0] = c;
        info->count = 1;
        return 1;
    }
    info->exposed[1] = i;
    if (dx == 0 && dy == 0) {
        info->shifted = c;
        info->count = 0;
        return 0;
    }
    info->kept = i;
    info->shifted = r;
    if (std::memcmp(&c, &i, sizeof c) == 0) {
        info->count = 1;
        return 1;
    }
    ov::RECT horizontal = c;
    ov::RECT vertical = i;
    NormalizeRectPair(&horizontal, &vertical);
    info->exposed[0] = horizontal;
    info->exposed[1] = vertical;
    if (horizontal.left < horizontal.right && horizontal.top < horizontal.bottom) {
        info->count = 2;
        return 2;
    }
    info->exposed[0] = vertical;
    info->count = 1;
    return 1;
}

int CViewCompositor::ScrollUpdate(CDC* dc, Ckor_View* view)
{
    ov::RECT client{};
    view->GetClientRect(&client);
    VIEW_SCROLL_INFO info{};
    const int count = ComputeScroll(view, &info);
    {
        std::lock_guard lock(m_screenLock);
        m_screen->ApplyScroll(&info, 1);
        ScrollWindowPicture(info);
    }
    BlitToWindow(dc, client);
    for (CMemoryDC* surface : m_layers)
        surface->ApplyScroll(&info, 0);
    return count;
}
