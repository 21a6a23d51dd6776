#include "display/DeviceContext.h"

#include <QRegion>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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
    , m_bits(bits)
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

void COV_Graphics::DrawUprightPicture(const QPoint& at, const QImage& picture, const QRect& area)
{
    if (!PutUprightPicture(at, picture, area))
        drawImage(at, picture, area);
}

namespace {

// What Qt's drawImage over a surface's flip makes of a 32-bit surface pixel under a clear pixel
// of a premultiplied picture: it takes the pixel to premultiplied colour and back, in its own
// rounding, channel by channel; so the channel c of a pixel of alpha a becomes [a][c], asked of
// Qt once. Empty when Qt's answer is not of that form (the alpha changed, or the channels of a
// grey pixel parted).
struct ClearRoundTrip {
    std::vector<std::array<uint8_t, 256>> channel;

    ClearRoundTrip()
    {
        std::vector<uint32_t> bits(256 * 256);
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t c = 0; c < 256; ++c)
                bits[a * 256 + c] = (a << 24) | (c << 16) | (c << 8) | c;
        QImage surface(reinterpret_cast<uchar*>(bits.data()), 256, 256, 256 * 4, QImage::Format_ARGB32);
        QImage clear(256, 256, QImage::Format_ARGB32_Premultiplied);
        clear.fill(0);
        {
            QPainter painter(&surface);
            painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 256));
            painter.drawImage(QPoint(0, 0), clear);
        }
        channel.resize(256);
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t c = 0; c < 256; ++c) {
                const uint32_t p = bits[a * 256 + c];
                const uint32_t b = p & 0xFF;
                if ((p >> 24) != a || ((p >> 16) & 0xFF) != b || ((p >> 8) & 0xFF) != b) {
                    channel.clear();
                    return;
                }
                channel[a][c] = uint8_t(b);
            }
    }
};

const ClearRoundTrip& RoundTrip()
{
    static const ClearRoundTrip table;
    return table;
}

}  // namespace

// Qt's drawImage over this flip takes its path for a transformed image, which costs several
// times a short stroke drawn into the picture. What that path gives on a 32-bit surface, for a
// premultiplied picture of clear and opaque pixels: an opaque pixel replaces the surface's
// pixel, and under a clear one the surface's pixel goes to premultiplied colour and back (a
// clear pixel becomes all zero, an opaque one stays, one of another alpha takes Qt's rounding).
// Anything else (a picture with pixels of other alphas, another state of the painter, a clip of
// more than one rectangle of whole pixels) is left to Qt.
bool COV_Graphics::PutUprightPicture(const QPoint& at, const QImage& picture, const QRect& area)
{
    if (m_image.format() != QImage::Format_ARGB32 || picture.format() != QImage::Format_ARGB32_Premultiplied ||
        worldTransform() != FlipTransform() || compositionMode() != QPainter::CompositionMode_SourceOver ||
        opacity() != 1.0 || testRenderHint(QPainter::SmoothPixmapTransform) || !picture.rect().contains(area))
        return false;
    // The surface's rectangle drawn, top-down: the picture's place within the surface and the clip.
    QRect target = QRect(at, area.size()) & QRect(0, 0, m_image.width(), m_image.height());
    if (hasClipping()) {
        const QRegion clip = clipRegion();
        if (clip.rectCount() > 1 || QRectF(clip.boundingRect()) != clipBoundingRect())
            return false;
        target &= clip.boundingRect();
    }
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(picture.constScanLine(area.top() + y - at.y())) +
               (area.left() + target.left() - at.x());
    };
    // A picture with pixels of another alpha is left to Qt before anything is put: its pixels of
    // other alphas would take Qt's rounding over pixels put here.
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uint32_t* from = row(y);
        uint32_t other = 0;
        for (int x = 0; x < target.width(); ++x)
            other |= uint32_t(from[x] != 0) & uint32_t((from[x] >> 24) != 0xFF);
        if (other)
            return false;
    }
    // Without Qt's rounding at hand, a surface pixel of another alpha under a clear one is left
    // to Qt: it keeps its word here.
    const std::vector<std::array<uint8_t, 256>>& trip = RoundTrip().channel;
    bool refused = false;
    const auto put = [&refused, &trip](uint32_t p, uint32_t d) -> uint32_t {
        const uint32_t a = d >> 24;
        if (p != 0 || a == 0xFF)
            return p != 0 ? p : d;
        if (a == 0)
            return 0;
        if (trip.empty()) {
            refused = true;
            return d;
        }
        const std::array<uint8_t, 256>& c = trip[a];
        return (a << 24) | (uint32_t(c[(d >> 16) & 0xFF]) << 16) | (uint32_t(c[(d >> 8) & 0xFF]) << 8) | c[d & 0xFF];
    };
    const qsizetype stride = m_image.bytesPerLine();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uint32_t* from = row(y);
        // Row y lies in memory row H - 1 - y.
        auto* to = reinterpret_cast<uint32_t*>(m_bits + (m_height - 1 - y) * stride) + target.left();
        int x = 0;
#ifdef __SSE2__
        // Four pixels at a time where the surface's under the clear ones are clear or opaque;
        // any others by the rule above.
        const __m128i full = _mm_set1_epi32(0xFF);
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= target.width(); x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
            const __m128i da = _mm_srli_epi32(d, 24);
            const __m128i clear = _mm_cmpeq_epi32(p, zero);
            const __m128i clearUnder = _mm_cmpeq_epi32(da, zero);
            const __m128i other = _mm_andnot_si128(_mm_or_si128(clearUnder, _mm_cmpeq_epi32(da, full)), clear);
            if (_mm_movemask_epi8(other) != 0) {
                for (int k = 0; k < 4; ++k)
                    to[x + k] = put(from[x + k], to[x + k]);
                continue;
            }
            // Opaque: the picture's word; clear over clear: 0; clear over opaque: the surface's.
            const __m128i keep = _mm_and_si128(clear, _mm_andnot_si128(clearUnder, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(_mm_andnot_si128(clear, p), keep));
        }
#endif
        for (; x < target.width(); ++x)
            to[x] = put(from[x], to[x]);
    }
    return !refused;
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
