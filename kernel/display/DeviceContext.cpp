#include "display/DeviceContext.h"

#include <QRegion>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "display/BlitFrame.h"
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

// The rows of one put: row y of the picture's `width` pixels at from + y * fromStride, the
// surface's at to + y * toStride.
struct UprightRows {
    const uint8_t* from;
    qsizetype fromStride;
    uint8_t* to;
    qsizetype toStride;
    int width;
    int height;

    const uint32_t* From(int y) const { return reinterpret_cast<const uint32_t*>(from + y * fromStride); }
    uint32_t* To(int y) const { return reinterpret_cast<uint32_t*>(to + y * toStride); }
};

// N pixels as one vector: the loops below are built for the widest vectors the processor runs
// (ov::blit::RunWidest), eight pixels a step with AVX2, and in halves of four without.
using Lanes8 = uint32_t __attribute__((vector_size(32)));
using Lanes4 = uint32_t __attribute__((vector_size(16)));

template <class V>
inline bool AnyLane(const V& v)
{
    uint64_t words[sizeof(V) / 8];
    std::memcpy(words, &v, sizeof words);
    uint64_t any = 0;
    for (size_t i = 0; i < sizeof(V) / 8; ++i)
        any |= words[i];
    return any != 0;
}

// Marks in `other` the lanes of the picture's pixels from `from` on that are neither clear nor
// opaque.
template <class V>
inline void OtherAlphas(const uint32_t* from, V& other)
{
    V p;
    std::memcpy(&p, from, sizeof p);
    other |= V((p != 0) & ((p >> 24) != 0xFF));
}

// Whether any picture pixel of the rows is neither clear nor opaque. A row's last vector ends
// with the row, over pixels the one before it saw already.
inline bool HasOtherAlphas(const UprightRows& rows)
{
    const int w = rows.width;
    for (int y = 0; y < rows.height; ++y) {
        const uint32_t* from = rows.From(y);
        if (w >= 8) {
            Lanes8 other{};
            OtherAlphas(from + w - 8, other);
            for (int x = 0; x + 8 < w; x += 8)
                OtherAlphas(from + x, other);
            if (AnyLane(other))
                return true;
        } else if (w >= 4) {
            Lanes4 other{};
            OtherAlphas(from, other);
            OtherAlphas(from + w - 4, other);
            if (AnyLane(other))
                return true;
        } else {
            for (int x = 0; x < w; ++x)
                if ((from[x] != 0) & ((from[x] >> 24) != 0xFF))
                    return true;
        }
    }
    return false;
}

// Puts the picture's pixels from `from` on over the surface's where the surface's pixels under
// the clear ones are clear or opaque: opaque picture pixels give their word, clear over clear 0,
// clear over opaque the surface's. A surface pixel of another alpha under a clear one keeps its
// word and is marked in `other`.
template <class V>
inline void PutLanes(const uint32_t* from, uint32_t* to, V& other)
{
    V p, d;
    std::memcpy(&p, from, sizeof p);
    std::memcpy(&d, to, sizeof d);
    const V da = d >> 24;
    const V clear = V(p == 0);
    const V clearUnder = V(da == 0);
    other |= clear & ~(clearUnder | V(da == 0xFF));
    const V out = (p & ~clear) | (clear & ~clearUnder & d);
    std::memcpy(to, &out, sizeof out);
}

// Puts the rows' pixels, `put` giving the word of a pixel by the whole rule. A row's last
// vector ends with the row, over pixels the one before it put already, which the lanes give
// their own word again. In a row where the lanes left surface pixels of other alphas under
// clear ones, those (still as they were) go through `put`, once.
template <class Put>
inline void PutRows(const UprightRows& rows, const Put& put)
{
    const int w = rows.width;
    for (int y = 0; y < rows.height; ++y) {
        const uint32_t* from = rows.From(y);
        uint32_t* to = rows.To(y);
        if (w < 4) {
            for (int x = 0; x < w; ++x)
                to[x] = put(from[x], to[x]);
            continue;
        }
        bool left;
        if (w >= 8) {
            Lanes8 other{};
            for (int x = 0; x + 8 < w; x += 8)
                PutLanes(from + x, to + x, other);
            PutLanes(from + w - 8, to + w - 8, other);
            left = AnyLane(other);
        } else {
            Lanes4 other{};
            PutLanes(from, to, other);
            PutLanes(from + w - 4, to + w - 4, other);
            left = AnyLane(other);
        }
        if (left)
            for (int x = 0; x < w; ++x)
                if (from[x] == 0 && (to[x] >> 24) - 1 < 0xFE)
                    to[x] = put(0, to[x]);
    }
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
    if (target.isEmpty())
        return true;
    const qsizetype stride = m_image.bytesPerLine();
    // Row 0 of the target lies in memory row H - 1 - target.top(), the next ones below it.
    const UprightRows rows{picture.constBits() + (area.top() + target.top() - at.y()) * picture.bytesPerLine() +
                               (area.left() + target.left() - at.x()) * 4,
                           picture.bytesPerLine(), m_bits + (m_height - 1 - target.top()) * stride + target.left() * 4,
                           -stride, target.width(), target.height()};
    // A picture with pixels of another alpha is left to Qt before anything is put: its pixels of
    // other alphas would take Qt's rounding over pixels put here.
    bool refused = false;
    ov::blit::RunWidest([&] { refused = HasOtherAlphas(rows); });
    if (refused)
        return false;
    // Without Qt's rounding at hand, a surface pixel of another alpha under a clear one is left
    // to Qt: it keeps its word here.
    const std::vector<std::array<uint8_t, 256>>& trip = RoundTrip().channel;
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
    ov::blit::RunWidest([&] { PutRows(rows, put); });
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
