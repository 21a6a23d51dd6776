#include "display/DeviceContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/FileMapping.h"

namespace ov {

HBITMAP CreateDIBSection(const BITMAPINFOHEADER& header)
{
    const int bits = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return nullptr;
    const int64_t size = DibRowBytes(header.biWidth, bits) * static_cast<int64_t>(header.biHeight);
    // A surface larger than 2 GB cannot be addressed by the 32-bit offsets of the blitters.
    if (size <= 0 || size > (int64_t{1} << 31))
        return nullptr;
    auto* section = new (std::nothrow) COV_DibSection;
    if (!section)
        return nullptr;
    // A surface of some megabytes (a view's layer and screen surfaces) lies in large pages where
    // the system grants them: its rows are 4 KB and more apart, so every row that a small
    // stamp, stroke or fill touches would first miss the address translation with pages of 4 KB.
    constexpr int64_t kLarge = int64_t{2} << 20;
    const auto rounded = static_cast<size_t>((size + kLarge - 1) / kLarge * kLarge);
    if (rounded >= 4 * kLarge) {
        section->bits = static_cast<uint8_t*>(std::aligned_alloc(static_cast<size_t>(kLarge), rounded));
        if (section->bits) {
            FileMapping::AdviseHugePages(section->bits, rounded);
            std::memset(section->bits, 0, static_cast<size_t>(size));
        }
    } else {
        section->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    }
    if (!section->bits) {
        delete section;
        return nullptr;
    }
    section->info.bmiHeader = header;
    return section;
}

void DeleteBitmap(HBITMAP bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->bits);
    delete bitmap;
}

}  // namespace ov

COV_Graphics::COV_Graphics(uint8_t* bits, int width, int height, int stride, QImage::Format format)
    : m_image(bits, width, height, stride, format)
    , m_height(height)
{
    if (m_image.isNull() || !begin(&m_image))
        return;
    setWorldTransform(FlipTransform());
}

COV_Graphics::~COV_Graphics()
{
    if (isActive())
        end();
}

bool COV_Graphics::AliasedPen() const
{
    return pen().style() != Qt::NoPen && !testRenderHint(QPainter::Antialiasing);
}

int CDC::CreateCompatibleDC(const CDC*)
{
    m_handle = true;
    return 1;
}

void CDC::DeleteDC()
{
    m_handle = false;
    m_bitmap = nullptr;
    m_graphics = nullptr;
}

namespace {

// Clips a copy of w by h pixels from (sx, sy) to (dx, dy) to [0, limit) on both sides of one
// axis; false when nothing is left.
bool ClipAxis(int64_t& d, int64_t& s, int64_t& n, int64_t dLimit, int64_t sLimit)
{
    if (d < 0) {
        s -= d;
        n += d;
        d = 0;
    }
    if (s < 0) {
        d -= s;
        n += s;
        s = 0;
    }
    n = std::min({n, dLimit - d, sLimit - s});
    return n > 0;
}

}  // namespace

int BitBlt(CDC* dst, int x, int y, int cx, int cy, const CDC* src, int xSrc, int ySrc, uint32_t rop)
{
    if (!dst || !src || rop != ov::SRCCOPY || cx <= 0 || cy <= 0)
        return 0;
    const HBITMAP from = src->GetBitmap();
    if (!from || !from->bits)
        return 0;
    const ov::BITMAPINFOHEADER& sh = from->info.bmiHeader;
    const HBITMAP to = dst->GetBitmap();
    const int64_t dLimitX = to ? to->info.bmiHeader.biWidth : sh.biWidth;
    const int64_t dLimitY = to ? to->info.bmiHeader.biHeight : sh.biHeight;
    int64_t dx = x, dy = y, sx = xSrc, sy = ySrc, w = cx, h = cy;
    if (!ClipAxis(dx, sx, w, dLimitX, sh.biWidth) || !ClipAxis(dy, sy, h, dLimitY, sh.biHeight))
        return 0;
    if (!to || !to->bits) {
        dst->Present(ov::RECT{static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(dx + w - 1),
                              static_cast<int32_t>(dy + h - 1)});
        return 1;
    }
    const ov::BITMAPINFOHEADER& dh = to->info.bmiHeader;
    const int sb = sh.biBitCount / 8;
    const int db = dh.biBitCount / 8;
    const bool same = sb == db;
    const bool convert = (sb == 3 || sb == 4) && (db == 3 || db == 4);
    if (!same && !convert)
        return 0;
    for (int64_t row = 0; row < h; ++row) {
        const uint8_t* s = ov::DibRowFromTop(from->bits, sh, sy + row) + sx * sb;
        uint8_t* d = ov::DibRowFromTop(to->bits, dh, dy + row) + dx * db;
        if (same) {
            std::memmove(d, s, static_cast<size_t>(w * sb));
            continue;
        }
        for (int64_t i = 0; i < w; ++i, s += sb, d += db) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (db == 4)
                d[3] = 0;
        }
    }
    return 1;
}
