// Display tiles: one bitmap per block, filled by colour mode through the view band's channels
// and the display gradient, translated by the layer's colour profile, and rendered by a pool of
// workers that share out the block columns of a draw.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "core/ColorSpace.h"
#include "geo/GeoInfo.h"
#include "raster/ColorProfile.h"
#include "raster/DibUtils.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/ViewBand.h"

namespace {

// Room added to each bitmap allocation beyond its pixel rows. The header sits at the front of the
// same buffer and the pixels follow it, so this must stay at least sizeof(BITMAPINFOHEADER).
constexpr size_t kDibSlack = 1068;

// The low byte of a table value truncated toward zero; values that have no integer (not a
// number, infinite, beyond 64 bits) give 0 instead of an undefined conversion.
inline uint8_t LowByte(double v)
{
    // Written as a negated "less than" because every comparison with not-a-number is false;
    // turning it round to ">=" would let such a value through to the cast.
    if (!(std::fabs(v) < 9.2e18))
        return 0;
    // Values outside 0..255 wrap instead of saturating: 300.9 becomes 300 and then 44, and -1.0
    // becomes 255. ClampByte is the one that saturates.
    return static_cast<uint8_t>(static_cast<int64_t>(v));
}

// What a channel's table gives at position x of the display range: the byte of an RGB or alpha
// channel, and the 32-bit colour of the grey mode's channel.
struct ChannelByte {
    const CGradientMatrix* table;
    uint8_t operator()(double x) const { return LowByte(table->Lookup(x)); }
};
struct GreyColour {
    CGradientMatrix* table;
    uint32_t operator()(double x) const
    {
        uint32_t c;
        // Copied bytewise, so the table's colour needs no particular alignment and is not read
        // through a pointer of another type.
        std::memcpy(&c, table->ColorAt(x), 4);
        return c;
    }
};

// trunc(q) held to 0..255.
inline uint8_t ClampByte(double q)
{
    // The negated test also sends not-a-number to 0. Callers add 0.5 beforehand, so the truncation
    // below rounds: 0.5 * 255 + 0.5 = 128.
    if (!(q > 0.0))
        return 0;
    if (q >= 255.0)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(q));
}

struct BandSource {
    uint32_t type = OV_PIXEL_UCHAR;
    int pixelSize = 1;
    double dmin = 0.0;
    double dmax = 255.0;
};

// Gathers what the mapping loops need to know of a band. The band must be an index the raster has,
// since its record is used without a check.
BandSource SourceOf(CRasterChif* raster, int band)
{
    BandSource s;
    s.type = static_cast<uint32_t>(raster->GetPixelType(band));
    s.pixelSize = ov::PixelSize(s.type);
    const RE_BAND_IMAGE_INFO* record = raster->Info()->GetBand(band);
    s.dmin = record->displayMinimum;
    s.dmax = record->displayMaximum;
    return s;
}

// The 256 entries g gives a byte band's values: g(x) of each value's position x in the band's
// display range.
template <class T, class G>
void ByteBandLookUp(const BandSource& s, G g, T* lut)
{
    // With a display range of 50..150, value 100 lies at 0.5, value 0 at -0.5 and value 255 at
    // 2.05. Nothing is clamped here, so g has to cope with positions outside 0..1.
    const double range = s.dmax - s.dmin;
    for (int v = 0; v < 256; ++v)
        lut[v] = g((static_cast<double>(v) - s.dmin) / range);
}

// Calls store(i, j, g(x)) for every pixel of the w x h corner of a raw block of row length bw,
// x being the pixel's position in the band's display range. Byte bands look their 256 values up
// once.
template <class T, class G, class S>
void MapBlock(const unsigned char* raw, const BandSource& s, int bw, int w, int h, G g, S store)
{
    if (s.type == OV_PIXEL_UCHAR) {
        T lut[256];
        ByteBandLookUp(s, g, lut);
        for (int i = 0; i < h; ++i) {
            // Rows of the raw block lie bw pixels apart even when fewer are wanted. In an edge
            // tile with w = 100 and bw = 256, row 1 still starts at pixel 256.
            const unsigned char* row = raw + static_cast<size_t>(i) * bw;
            for (int j = 0; j < w; ++j)
                store(i, j, lut[row[j]]);
        }
        return;
    }
    const double range = s.dmax - s.dmin;
    for (int i = 0; i < h; ++i) {
        const unsigned char* row = raw + static_cast<size_t>(i) * bw * s.pixelSize;
        for (int j = 0; j < w; ++j)
            store(i, j, g((ov::PixelToDouble(row + static_cast<size_t>(j) * s.pixelSize, s.type) - s.dmin) / range));
    }
}

// Whether a band index names a byte band of the raster; false for an index it does not have.
bool IsByteBand(CRasterChif* raster, int band)
{
    if (band < 0 || band >= raster->GetBandCount())
        return false;
    // A pixel type that cannot be obtained counts as "not a byte band", so building the tables of
    // a draw is not ended by it.
    try {
        return raster->GetPixelType(band) == OV_PIXEL_UCHAR;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace ov {

int RenderThreadCount(unsigned reported)
{
    // The standard library reports 0 when the number of hardware threads is unknown; one thread is
    // used then.
    if (reported == 0)
        return 1;
    return static_cast<int>(std::min<unsigned>(reported, kMaxRenderThreads));
}

}  // namespace ov

// ------------------------------------------------------------------ CDibBase

CDibBase::~CDibBase() = default;

// Makes the buffer ready for a bitmap of the given size and returns 1, or 0 for a negative size or
// a failed allocation. Header and pixels share one block, and a block that is large enough is used
// again.
int CDibBase::Create(int width, int height, int bitCount, int alpha)
{
    if (m_buffer && m_header->biWidth == width && m_header->biHeight == height)
        return 1;
    if (width < 0 || height < 0)
        return 0;
    const int bpp = alpha != 0 || bitCount == 32 ? 4 : 3;
    // Rows are padded to a multiple of four bytes, as Windows bitmaps require: 101 pixels of 3
    // bytes take 303 bytes and get a stride of 304.
    const int stride = (width * bpp + 3) / 4 * 4;
    const size_t needed = static_cast<size_t>(stride) * static_cast<size_t>(height) + kDibSlack;
    if (!m_buffer || m_allocated < needed) {
        // The old block goes before the new one is requested, so the two do not occupy memory
        // together. The pointers into it are cleared as well, which leaves the object consistently
        // empty if the allocation fails.
        m_buffer.reset();
        m_header = nullptr;
        m_bits = nullptr;
        m_allocated = 0;
        m_buffer.reset(new (std::nothrow) unsigned char[needed]);
        if (!m_buffer)
            return 0;
        m_allocated = needed;
    }
    m_bytesPerPixel = bpp;
    m_stride = stride;
    // Clears the header alone. The pixels keep whatever the memory held until a render writes
    // them.
    std::memset(m_buffer.get(), 0, sizeof(ov::BITMAPINFOHEADER));
    m_header = reinterpret_cast<ov::BITMAPINFOHEADER*>(m_buffer.get());
    m_bits = m_buffer.get() + sizeof(ov::BITMAPINFOHEADER);
    m_header->biSize = sizeof(ov::BITMAPINFOHEADER);
    m_header->biWidth = width;
    m_header->biHeight = height;
    m_header->biPlanes = 1;
    m_header->biBitCount = static_cast<uint16_t>(8 * bpp);
    m_header->biCompression = ov::BI_RGB;
    m_header->biSizeImage = static_cast<uint32_t>(static_cast<size_t>(stride) * static_cast<size_t>(height));
    m_header->biXPelsPerMeter = 2834;
    m_header->biYPelsPerMeter = 2834;
    return 1;
}

// ------------------------------------------------------------------ CDib

int CDib::Init(CDrawRaster* renderer)
{
    m_renderer = renderer;
    CRasterChif* raster = renderer->m_raster;
    const int alpha = raster && raster->GetViewBandImpl() && raster->GetViewBandImpl()->HasBand(ov::kAlphaChannel);
    // CMYK tiles need four bytes a pixel even without an alpha channel, because RenderConverted
    // packs the four inks into the tile itself before the profile translates them.
    const int bits = renderer->m_colorMode == OV_COLOR_CMYK ? 32 : 24;
    MarkEmpty();
    return Create(renderer->m_tileWidth, renderer->m_tileHeight, bits, alpha ? 1 : 0);
}

// Fills the tile with one block of a pyramid level: cut to the level's edge, coloured by mode,
// then given its alpha. The worker number picks the scratch buffer, so workers rendering at the
// same time do not share one.
void CDib::Render(int64_t column, int64_t row, int level, CRasterChif* raster, int thread)
{
    m_column = column;
    m_row = row;
    if (!m_buffer || !raster || !raster->Info())
        return;
    const COV_Point64 size = raster->GetWHPyramid(level);
    const int64_t bw = m_renderer->m_tileWidth;
    const int64_t bh = m_renderer->m_tileHeight;
    // The last block of a row or column may be partial. On a level 1000 pixels wide with 256-pixel
    // blocks, column 3 gets 1000 - 768 = 232 pixels, and column 4 would get -24, held to 0.
    const int w = static_cast<int>(std::clamp<int64_t>(size.x - column * bw, 0, bw));
    const int h = static_cast<int>(std::clamp<int64_t>(size.y - row * bh, 0, bh));
    // The stride follows the cut width, so an edge tile's rows are packed closer than those of a
    // full one. The buffer was made for the full block, so the smaller image fits without a new
    // allocation.
    m_stride = (w * m_bytesPerPixel + 3) / 4 * 4;
    m_header->biWidth = w;
    m_header->biHeight = h;
    m_header->biSizeImage = static_cast<uint32_t>(m_stride * h);
    unsigned char* work = m_renderer->WorkBuffer(thread);
    if (w > 0 && h > 0 && work) {
        switch (const int mode = raster->GetColorMode()) {
        case OV_COLOR_GRAY:
            RenderGrey(raster, level, w, h, work);
            break;
        case OV_COLOR_RGB:
            RenderRgb(raster, level, w, h, work);
            break;
        case OV_COLOR_HSB:
        case OV_COLOR_HLS:
        case OV_COLOR_LAB:
        case OV_COLOR_CMYK:
            RenderConverted(raster, mode, level, w, h, work);
            break;
        default:
            break;
        }
    }
    CViewBand* vb = raster->GetViewBandImpl();
    m_alphaBand = vb ? vb->GetBand(ov::kAlphaChannel) : -1;
    // Alpha comes after colour, since the grey and CMYK paths write all four bytes of a pixel and
    // would overwrite it.
    if (w > 0 && h > 0 && work)
        RenderAlpha(raster, level, w, h, work);
}

// Draws channel 0 through its gradient as ready 32-bit colours. Byte bands go through a table of
// 256 colours, other types are looked up pixel by pixel.
void CDib::RenderGrey(CRasterChif* raster, int level, int w, int h, unsigned char* work)
{
    CViewBand* vb = raster->GetViewBandImpl();
    const int bpp = m_bytesPerPixel;
    CGradientMatrix* table = vb->Gradient().Live().At(0);
    // A hidden channel or one without a gradient gives black. Three bytes are cleared per pixel; a
    // fourth, if there is one, is left to RenderAlpha.
    if (!vb->IsShowBand(0) || !table) {
        for (int i = 0; i < h; ++i) {
            unsigned char* p = TileRow(h, i);
            for (int j = 0; j < w; ++j)
                std::memset(p + j * bpp, 0, 3);
        }
        return;
    }
    const int band = vb->GetBand(0);
    raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), m_column, m_row, work);
    const BandSource s = SourceOf(raster, band);
    const GreyColour colour{table};
    const int bw = m_renderer->m_tileWidth;
    if (s.type != OV_PIXEL_UCHAR) {
        MapBlock<uint32_t>(work, s, bw, w, h, colour,
                           [&](int i, int j, uint32_t c) { std::memcpy(TileRow(h, i) + j * bpp, &c, static_cast<size_t>(bpp)); });
        return;
    }
    const CDrawRaster::DrawLookUps& made = m_renderer->m_lookUps;
    uint32_t local[256];
    // The table shared by the whole draw serves when it was made for this very band. Otherwise the
    // tile builds its own on the stack, with the same result at the cost of 256 lookups per tile.
    const uint32_t* lut = made.ready && made.greyBand == band ? made.grey : nullptr;
    if (!lut) {
        ByteBandLookUp(s, colour, local);
        lut = local;
    }
    for (int i = 0; i < h; ++i) {
        const unsigned char* raw = work + static_cast<size_t>(i) * bw;
        unsigned char* p = TileRow(h, i);
        if (bpp == 4) {
            for (int j = 0; j < w; ++j)
                std::memcpy(p + j * 4, &lut[raw[j]], 4);
        } else {
            for (int j = 0; j < w; ++j)
                std::memcpy(p + j * 3, &lut[raw[j]], 3);
        }
    }
}

// Returns the 256 output bytes of a byte band's channel: the draw's shared table if it fits, else
// one built in local. The result may point into local, so that array has to outlive its use.
const uint8_t* CDib::ChannelBytes(CRasterChif* raster, int channel, int band, uint8_t* local) const
{
    const CDrawRaster::DrawLookUps& made = m_renderer->m_lookUps;
    if (made.ready && made.band[channel] == band)
        return made.bytes[channel];
    const CGradientMatrix* table = raster->GetViewBandImpl()->Gradient().Live().At(channel);
    ByteBandLookUp(SourceOf(raster, band), ChannelByte{table}, local);
    return local;
}

// Puts channels 0, 1 and 2 into the red, green and blue bytes of the tile, then applies the colour
// profile. Bytes lie in the order blue, green, red, hence the offset 2 - c throughout.
void CDib::RenderRgb(CRasterChif* raster, int level, int w, int h, unsigned char* work)
{
    CViewBand* vb = raster->GetViewBandImpl();
    const int bpp = m_bytesPerPixel;
    const int bw = m_renderer->m_tileWidth;
    int shown = 0;
    for (int c = 0; c < 3; ++c)
        shown += vb->IsShowBand(c) ? 1 : 0;
    // A channel shown alone is drawn as grey, its value going into all three colour bytes, instead
    // of as shades of red, green or blue.
    const bool single = shown == 1;
    // A byte band's block is read into a room of its own past the raw block's and mapped after
    // the others, all byte channels of a pixel together; other bands are mapped as they are
    // read, through the raw block's room.
    const size_t blockBytes = static_cast<size_t>(bw) * static_cast<size_t>(m_renderer->m_tileHeight);
    const uint8_t* bytes[3] = {};
    const unsigned char* raws[3] = {};
    uint8_t local[3][256];
    int deferred = 0;
    for (int c = 0; c < 3; ++c) {
        CGradientMatrix* table = vb->Gradient().Live().At(c);
        if (vb->IsShowBand(c) && table) {
            const int band = vb->GetBand(c);
            if (raster->GetPixelType(band) == OV_PIXEL_UCHAR) {
                // The work buffer starts with m_rawSize bytes for one raw block; the byte blocks
                // of channels 0 to 2 follow one after another. They must not overlap, because all
                // of them are still needed when the pixels are joined.
                unsigned char* raw = work + m_renderer->m_rawSize + static_cast<size_t>(c) * blockBytes;
                raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), m_column, m_row, raw);
                bytes[c] = ChannelBytes(raster, c, band, local[c]);
                raws[c] = raw;
                ++deferred;
                continue;
            }
            // Read into the shared raw room, which the next such channel overwrites; the block is
            // therefore mapped into the tile before the loop moves on.
            raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), m_column, m_row, work);
            const BandSource s = SourceOf(raster, band);
            const ChannelByte g{table};
            if (single)
                MapBlock<uint8_t>(work, s, bw, w, h, g, [&](int i, int j, uint8_t v) {
                    unsigned char* p = TileRow(h, i) + j * bpp;
                    p[0] = p[1] = p[2] = v;
                });
            else
                MapBlock<uint8_t>(work, s, bw, w, h, g,
                                  [&](int i, int j, uint8_t v) { TileRow(h, i)[j * bpp + 2 - c] = v; });
        } else if (!single) {
            for (int i = 0; i < h; ++i) {
                unsigned char* p = TileRow(h, i);
                for (int j = 0; j < w; ++j)
                    p[j * bpp + 2 - c] = 0;
            }
        }
    }
    // The fast path needs all three channels as byte bands and pixels of exactly three bytes, as
    // the rows are joined without a gap for alpha.
    if (deferred == 3 && bpp == 3) {
        // Each band through its table into a plane, then the planes joined into the tile's rows.
        // A block as wide as the tile is looked up whole: its rows follow one another.
        const ov::ByteLookup3 lookUp(bytes[0], bytes[1], bytes[2]);
        const bool whole = w == bw;
        // A full-width block needs planes of w * h bytes, a narrower one reuses planes of a single
        // row. With the three raw blocks before them, they take at most 6 bytes a pixel of the 24
        // that InitTiles reserves past m_rawSize for RGB.
        const size_t plane = whole ? static_cast<size_t>(w) * static_cast<size_t>(h) : static_cast<size_t>(bw);
        unsigned char* red = work + m_renderer->m_rawSize + 3 * blockBytes;
        unsigned char* green = red + plane;
        unsigned char* blue = green + plane;
        if (whole)
            lookUp.ApplyEach(raws[0], raws[1], raws[2], static_cast<int64_t>(plane), red, green, blue);
        for (int i = 0; i < h; ++i) {
            const size_t o = static_cast<size_t>(i) * bw;
            if (whole) {
                // Joined row by row even when the lookup ran over the whole block, because the
                // tile's rows may be padded and are addressed through TileRow.
                ov::JoinBgr(red + o, green + o, blue + o, w, TileRow(h, i));
            } else {
                lookUp.ApplyEach(raws[0] + o, raws[1] + o, raws[2] + o, w, red, green, blue);
                ov::JoinBgr(red, green, blue, w, TileRow(h, i));
            }
        }
    } else if (deferred == 3) {
        for (int i = 0; i < h; ++i) {
            const size_t o = static_cast<size_t>(i) * bw;
            const unsigned char* r = raws[0] + o;
            const unsigned char* g = raws[1] + o;
            const unsigned char* b = raws[2] + o;
            unsigned char* p = TileRow(h, i);
            for (int j = 0; j < w; ++j, p += bpp) {
                p[0] = bytes[2][b[j]];
                p[1] = bytes[1][g[j]];
                p[2] = bytes[0][r[j]];
            }
        }
    } else if (deferred > 0) {
        for (int c = 0; c < 3; ++c) {
            // Null for a channel that is hidden or was already mapped while it was read; its bytes
            // in the tile are final and stay untouched.
            if (!raws[c])
                continue;
            const uint8_t* lut = bytes[c];
            for (int i = 0; i < h; ++i) {
                const unsigned char* raw = raws[c] + static_cast<size_t>(i) * bw;
                unsigned char* p = TileRow(h, i);
                if (single) {
                    for (int j = 0; j < w; ++j, p += bpp)
                        p[0] = p[1] = p[2] = lut[raw[j]];
                } else {
                    p += 2 - c;
                    for (int j = 0; j < w; ++j, p += bpp)
                        *p = lut[raw[j]];
                }
            }
        }
    }
    // Runs last and in place over the finished tile: a colour transform works on whole pixels, so
    // all three channels have to be there first.
    Ckor_Profile* profile = raster->GetColorProfile();
    if (profile && profile->IsColorManagment() && profile->GetTransform()) {
        const int format = bpp == 4 ? BM_xRGBQUADS : BM_RGBTRIPLETS;
        ov::TranslateBitmapBits(profile->GetTransform(), m_bits, format, w, h, 0, format);
    }
}

// Handles the modes whose channels are not red, green and blue. Each channel is first mapped to a
// plane of doubles; the planes are then shown as grey, translated by the profile as CMYK, or
// converted to RGB pixel by pixel.
void CDib::RenderConverted(CRasterChif* raster, int mode, int level, int w, int h, unsigned char* work)
{
    CViewBand* vb = raster->GetViewBandImpl();
    const int k = mode == OV_COLOR_CMYK ? 4 : 3;
    const int bpp = m_bytesPerPixel;
    const int tw = m_renderer->m_tileWidth;
    const size_t n = static_cast<size_t>(tw) * static_cast<size_t>(m_renderer->m_tileHeight);
    double* planes[4] = {};
    // One plane of 8-byte values per channel, behind the raw block's room. InitTiles reserves
    // pixels * 8 * planes bytes there, so the channel count k and its plane count must change
    // together.
    for (int c = 0; c < k; ++c)
        planes[c] = reinterpret_cast<double*>(work + m_renderer->m_rawSize + static_cast<size_t>(c) * n * 8);
    static const double kNeutral[4][4] = {
        {180.0, 0.0, 0.5, 0.0},  // HSB
        {180.0, 0.5, 0.0, 0.0},  // HLS
        {50.0, 0.0, 0.0, 0.0},   // Lab
        {0.0, 0.0, 0.0, 0.0},    // CMYK
    };
    // Relies on HSB, HLS, Lab and CMYK having consecutive mode values in the order of the table's
    // rows.
    const double* neutral = kNeutral[mode - OV_COLOR_HSB];
    int shown = 0;
    int only = -1;
    for (int c = 0; c < k; ++c) {
        CGradientMatrix* table = vb->Gradient().Live().At(c);
        double* plane = planes[c];
        if (vb->IsShowBand(c) && table) {
            ++shown;
            only = c;
            const int band = vb->GetBand(c);
            raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), m_column, m_row, work);
            const BandSource s = SourceOf(raster, band);
            MapBlock<double>(
                work, s, tw, w, h, [&](double x) { return table->Lookup(x); },
                [&](int i, int j, double v) { plane[static_cast<size_t>(i) * tw + j] = v; });
        } else {
            for (int i = 0; i < h; ++i)
                std::fill_n(plane + static_cast<size_t>(i) * tw, w, neutral[c]);
        }
    }
    // A single visible channel is drawn as its own grey scale, skipping both conversion and
    // profile. The neutral values of the others play no part.
    if (shown == 1) {
        const double* p = planes[only];
        for (int i = 0; i < h; ++i) {
            unsigned char* row = TileRow(h, i);
            for (int j = 0; j < w; ++j) {
                const double v = p[static_cast<size_t>(i) * tw + j];
                double q;
                // Each channel's natural range is spread over 0..255. CMYK is reversed, so full
                // ink (1.0) gives 0, black. Lightness 50 of 100 and hue 180 of 360 both give 128,
                // and a Lab a or b of 0 gives 128 after truncation.
                if (mode == OV_COLOR_CMYK)
                    q = (1.0 - v) * 255.0 + 0.5;
                else if (mode == OV_COLOR_LAB)
                    q = only == 0 ? v / 100.0 * 255.0 + 0.5 : (v + 128.0) / 255.0 * 255.0 + 0.5;
                else
                    q = only == 0 ? v / 360.0 * 255.0 + 0.5 : v * 255.0 + 0.5;
                const uint8_t b = ClampByte(q);
                row[j * bpp] = row[j * bpp + 1] = row[j * bpp + 2] = b;
            }
        }
        return;
    }
    if (mode == OV_COLOR_CMYK) {
        Ckor_Profile* profile = raster->GetColorProfile();
        if (profile && profile->IsColorManagment() && profile->GetTransform()) {
            for (int i = 0; i < h; ++i) {
                unsigned char* row = TileRow(h, i);
                const size_t o = static_cast<size_t>(i) * tw;
                // The inks are stored as bytes in the tile's own pixels and then translated in
                // place. This works because a CMYK tile has four bytes a pixel, the same size
                // before and after.
                for (int j = 0; j < w; ++j)
                    for (int c = 0; c < 4; ++c)
                        row[j * 4 + c] = ClampByte(planes[c][o + j] * 255.0 + 0.5);
            }
            ov::TranslateBitmapBits(profile->GetTransform(), m_bits, BM_KYMCQUADS, w, h, 0, BM_xRGBQUADS);
            return;
        }
    }
    for (int i = 0; i < h; ++i) {
        unsigned char* row = TileRow(h, i);
        const size_t o = static_cast<size_t>(i) * tw;
        for (int j = 0; j < w; ++j) {
            double r = 0.0, g = 0.0, b = 0.0;
            const double a0 = planes[0][o + j], a1 = planes[1][o + j], a2 = planes[2][o + j];
            switch (mode) {
            case OV_COLOR_HSB:
                fncMath::HSBtoRGB(a0, a1, a2, r, g, b);
                break;
            case OV_COLOR_HLS:
                fncMath::HLStoRGB(a0, a1, a2, r, g, b);
                break;
            case OV_COLOR_LAB:
                fncMath::LabtoRGB(a0, a1, a2, r, g, b);
                break;
            // CMYK without a usable profile. The fourth plane is read in this branch alone, since
            // its pointer is null in the three-channel modes.
            default:
                fncMath::CMYKtoRGB(a0, a1, a2, planes[3][o + j], r, g, b);
                break;
            }
            row[j * bpp] = ClampByte(b * 255.0 + 0.5);
            row[j * bpp + 1] = ClampByte(g * 255.0 + 0.5);
            row[j * bpp + 2] = ClampByte(r * 255.0 + 0.5);
        }
    }
}

// Writes the fourth byte of each pixel: the alpha channel through its gradient if it is shown,
// else full opacity. Tiles of three bytes a pixel have nowhere to keep it.
void CDib::RenderAlpha(CRasterChif* raster, int level, int w, int h, unsigned char* work)
{
    if (m_bytesPerPixel != 4)
        return;
    CViewBand* vb = raster->GetViewBandImpl();
    CGradientMatrix* table = vb->Gradient().Live().At(ov::kAlphaChannel);
    if (vb->HasBand(ov::kAlphaChannel) && vb->IsShowBand(ov::kAlphaChannel) && table) {
        const int band = vb->GetBand(ov::kAlphaChannel);
        // Overwrites the raw block of the colour step, which has been turned into pixels by now.
        raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), m_column, m_row, work);
        const BandSource s = SourceOf(raster, band);
        const int bw = m_renderer->m_tileWidth;
        if (s.type != OV_PIXEL_UCHAR) {
            MapBlock<uint8_t>(
                work, s, bw, w, h, ChannelByte{table},
                [&](int i, int j, uint8_t v) { TileRow(h, i)[j * 4 + 3] = v; });
            return;
        }
        uint8_t local[256];
        const uint8_t* lut = ChannelBytes(raster, ov::kAlphaChannel, band, local);
        for (int i = 0; i < h; ++i) {
            const unsigned char* raw = work + static_cast<size_t>(i) * bw;
            unsigned char* p = TileRow(h, i) + 3;
            for (int j = 0; j < w; ++j, p += 4)
                *p = lut[raw[j]];
        }
        return;
    }
    // Without a visible alpha channel the tile must be opaque; the colour steps may have left any
    // value in this byte.
    for (int i = 0; i < h; ++i) {
        unsigned char* row = TileRow(h, i);
        for (int j = 0; j < w; ++j)
            row[j * 4 + 3] = 255;
    }
}

// ------------------------------------------------------------------ the renderer

CDrawRaster::CDrawRaster(CRasterChif* owner)
    : m_owner(owner)
    , m_threadCount(ov::RenderThreadCount(std::thread::hardware_concurrency()))
{
}

CDrawRaster::~CDrawRaster()
{
    // A draw still running on another thread ends first: were the workers told to quit under
    // it, those that had not taken its job yet would leave it waiting for them for ever, and it
    // would start them again if it was still to post its job. It stops between blocks.
    {
        std::unique_lock lock(m_useMutex);
        // Set under the same lock that Use takes, so a draw either is counted before the wait
        // below or sees the flag and does not enter.
        m_closing.store(true);
        m_useEnd.wait(lock, [this] { return m_uses == 0; });
    }
    // Threads are joined before the tiles go, because a worker reaches into the spares, the cache
    // and the work buffers.
    StopThreads();
    FreeTiles();
}

// Counts a draw as in progress for as long as the object lives. Once closing has begun it does not
// enter, and the caller must test it and leave without drawing.
CDrawRaster::Use::Use(CDrawRaster& drawer)
    : m_drawer(drawer)
{
    std::lock_guard lock(m_drawer.m_useMutex);
    m_entered = !m_drawer.m_closing.load();
    if (m_entered)
        ++m_drawer.m_uses;
}

CDrawRaster::Use::~Use()
{
    if (!m_entered)
        return;
    // Notified under the lock: the destructor cannot wake, and free the condition variable,
    // before the notification is over.
    std::lock_guard lock(m_drawer.m_useMutex);
    // The destructor is the one that waits for the count to reach 0, so a wake-up is needed only
    // once closing has begun.
    if (--m_drawer.m_uses == 0 && m_drawer.m_closing.load())
        m_drawer.m_useEnd.notify_all();
}

// Takes effect at the next draw, which starts the new workers. Old ones cannot be kept when the
// number falls: a worker's number is also its index into the spares and buffers. Call it between
// draws, as it does not wait for one.
void CDrawRaster::SetThreadCount(int count)
{
    count = std::clamp(count, 1, ov::kMaxRenderThreads);
    if (count == m_threadCount)
        return;
    StopThreads();
    m_threadCount = count;
    // The spare tiles and work buffers follow the thread count: set up again at the next draw.
    m_colorMode = -1;
}

// Destroys tiles and scratch buffers, so no worker may be using them. Raising the cancel flag does
// not wait for anyone.
void CDrawRaster::FreeTiles()
{
    m_cancel.store(1);
    m_spare.clear();
    m_cache.clear();
    m_work.clear();
    m_cancel.store(0);
}

// Sets up everything that depends on block size, colour mode and thread count: a spare tile and a
// work buffer per worker, and the cache. Raster and tile size are stored first because CDib::Init
// reads them from here.
int CDrawRaster::InitTiles(CRasterChif* raster)
{
    m_raster = raster;
    m_tileWidth = static_cast<int>(raster->GetBlockWidth());
    m_tileHeight = static_cast<int>(raster->GetBlockHeight());
    FreeTiles();
    if (m_tileWidth <= 0 || m_tileHeight <= 0)
        return 0;
    for (int t = 0; t < m_threadCount; ++t) {
        auto tile = std::make_unique<CDib>();
        if (!tile->Init(this)) {
            FreeTiles();
            return 0;
        }
        m_spare.push_back(std::move(tile));
    }
    // Enough tiles for one block column over two screen tiles' height, rounded up, and one more.
    // Were the screen tile 256 high and the blocks 100, that would be (512 + 99) / 100 + 1 = 7.
    const int length = (2 * ov::kScreenTileHeight + m_tileHeight - 1) / m_tileHeight + 1;
    for (int i = 0; i < length; ++i) {
        auto tile = std::make_unique<CDib>();
        if (!tile->Init(this)) {
            // The cache merely saves rendering, so a draw goes on without one when memory is
            // short. Spares and work buffers are indispensable, and their failure ends the set-up.
            m_cache.clear();
            break;
        }
        m_cache.push_back(std::move(tile));
    }
    const size_t pixels = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(m_tileHeight);
    m_rawSize = pixels * 16;
    // Planes of 8 bytes a pixel, as RenderConverted needs them. RenderRgb uses the same room for
    // its byte blocks and planes.
    const int planes = m_colorMode == OV_COLOR_GRAY ? 1 : m_colorMode == OV_COLOR_CMYK ? 4 : 3;
    for (int t = 0; t < m_threadCount; ++t) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[m_rawSize + pixels * 8 * planes]);
        if (!buffer) {
            FreeTiles();
            return 0;
        }
        m_work.push_back(std::move(buffer));
    }
    return 1;
}

// Returns the tile of a block, from the cache or freshly rendered into the worker's spare. The
// cache keeps last-column tiles because a neighbouring draw to the right often begins with the
// block where this one ended.
CDib* CDrawRaster::GetTile(int64_t column, int64_t row, int thread)
{
    if (column == m_blocks.left) {
        std::lock_guard lock(m_cacheMutex);
        for (auto& tile : m_cache)
            if (tile->Column() == column && tile->Row() == row)
                return tile.get();
    }
    const size_t t = static_cast<size_t>(thread < 0 ? 0 : thread);
    // Rendering needs no lock: the spare belongs to this worker and is not in the cache, so no
    // other thread can find it half drawn.
    CDib* fresh = m_spare[t].get();
    const COV_Point64 size = m_raster->GetWHPyramid(m_level);
    const int64_t firstX = column * m_tileWidth;
    const int64_t firstY = row * m_tileHeight;
    // Index of the last pixel inside the level, inclusive, so the rectangle set below runs from
    // the centre of the first pixel to the centre of the last.
    const int64_t lastX = std::min(firstX + m_tileWidth, size.x) - 1;
    const int64_t lastY = std::min(firstY + m_tileHeight, size.y) - 1;
    const CGeoInfo* geo = m_raster->GetGeoInfoA();
    tagOV_MAPCOORDINATE ul = geo ? geo->GetUpperLeftCenter() : tagOV_MAPCOORDINATE{0.0, 0.0};
    // A level pixel stands for 2^level layer pixels, so its centre lies half the difference of
    // the two sizes right of and below the first layer pixel's centre; without that, every
    // zoomed-out level would be drawn up to a whole screen pixel up and to the left.
    const double shrink = std::ldexp(1.0, -m_level);
    ul.x += (m_levelPixel[0] - m_levelPixel[0] * shrink) / 2;
    ul.y -= (m_levelPixel[1] - m_levelPixel[1] * shrink) / 2;
    fresh->SetGeoRect(COV_RectD(ul.x + static_cast<double>(firstX) * m_levelPixel[0],
                                ul.y - static_cast<double>(firstY) * m_levelPixel[1],
                                ul.x + static_cast<double>(lastX) * m_levelPixel[0],
                                ul.y - static_cast<double>(lastY) * m_levelPixel[1]));
    fresh->Render(column, row, m_level, m_raster, thread);
    m_renders.fetch_add(1, std::memory_order_relaxed);
    if (column == m_blocks.right && !m_cache.empty()) {
        std::lock_guard lock(m_cacheMutex);
        // The fresh tile goes to the front; the last entry becomes this thread's spare.
        m_spare[t].swap(m_cache.back());
        std::rotate(m_cache.begin(), m_cache.end() - 1, m_cache.end());
    }
    return fresh;
}

// Draws the share of worker t: every stride-th column from left + t on, row by row. For columns 10
// to 17 and a stride of 3, worker 1 takes 11, 14 and 17, so the shares never overlap.
void CDrawRaster::RenderColumns(const Job& job, int t)
{
    // A paint that is to stop stops between blocks: a tile of the view's surface takes several.
    auto cancelled = [&] {
        return m_cancel.load(std::memory_order_relaxed) || m_closing.load(std::memory_order_relaxed) ||
               (job.view && job.view->IsDrawCancel());
    };
    for (int64_t row = job.blocks.top; row <= job.blocks.bottom; ++row) {
        for (int64_t column = job.blocks.left + t; column <= job.blocks.right; column += job.stride) {
            // Testing for emptiness without the lock is possible because workers swap and rotate
            // the entries during a draw but leave their number unchanged.
            if (column == job.blocks.left && !m_cache.empty()) {
                // A cached tile is blitted under the cache's lock, so that the worker of the last
                // column cannot recycle it meanwhile.
                std::unique_lock lock(m_cacheMutex);
                CDib* hit = nullptr;
                for (auto& tile : m_cache)
                    if (tile->Column() == column && tile->Row() == row)
                        hit = tile.get();
                if (hit) {
                    // Without a surface a block is still rendered, just not copied anywhere.
                    if (job.surface)
                        hit->BlitToMemoryDC(job.view, job.surface);
                    lock.unlock();
                    if (cancelled())
                        return;
                    continue;
                }
            }
            if (cancelled())
                return;
            // Not in the cache: render (GetTile searches again only for the first column, and
            // finds nothing new there, since only this draw's last column enters the cache).
            CDib* tile = GetTile(column, row, t);
            if (job.surface && tile)
                tile->BlitToMemoryDC(job.view, job.surface);
            if (cancelled())
                return;
        }
    }
}

// Tops the pool up to the thread count; workers from earlier draws are kept and go on waiting for
// jobs.
void CDrawRaster::StartThreads()
{
    std::lock_guard lock(m_poolMutex);
    while (static_cast<int>(m_threads.size()) < m_threadCount) {
        const int t = static_cast<int>(m_threads.size());
        // The worker starts from the serial of now, which the next job moves on, however late
        // the thread itself gets going.
        const uint64_t serial = m_jobSerial;
        try {
            m_threads.emplace_back([this, t, serial] { WorkerMain(t, serial); });
        } catch (const std::system_error&) {
            // If the system refuses a thread, the draw makes do with those it has. DrawBlocks runs
            // the columns of the missing workers itself.
            break;
        }
    }
    m_started = static_cast<int>(m_threads.size());
}

void CDrawRaster::StopThreads()
{
    {
        std::lock_guard lock(m_poolMutex);
        // Set under the lock, so that a worker cannot test the condition just before the change
        // and then sleep through the notification.
        m_quit = true;
    }
    m_poolWake.notify_all();
    // Joined without holding the lock, since a waiting worker needs it to wake and see the flag.
    for (std::thread& th : m_threads)
        th.join();
    m_threads.clear();
    m_started = 0;
    // Cleared once all workers are gone, so that a later StartThreads gets workers that do not
    // quit at once.
    m_quit = false;
}

// Waits for a job serial it has not seen, copies the job, draws its share and reports back.
// Comparing serials makes spurious wake-ups harmless and lets a worker still on its way to the
// wait find a job already posted.
void CDrawRaster::WorkerMain(int t, uint64_t seen)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_poolMutex);
            m_poolWake.wait(lock, [&] { return m_quit || m_jobSerial != seen; });
            if (m_quit)
                return;
            seen = m_jobSerial;
            job = m_job;
        }
        // An exception ends this worker's share. Escaping the thread it would end the program, and
        // the count below has to be lowered in any case or the draw would wait for ever.
        try {
            RenderColumns(job, t);
        } catch (...) {
            // A block that cannot be read leaves its tile as it was; the draw goes on.
        }
        {
            std::lock_guard lock(m_poolMutex);
            if (--m_pending == 0)
                m_poolDone.notify_all();
        }
    }
}

// Builds the 256-entry tables of the visible byte bands once per draw, before any worker gets the
// job; the workers then read them without a lock. It also judges whether the draw is cheap, which
// decides about the pool.
void CDrawRaster::MakeDrawLookUps(CRasterChif* raster)
{
    DrawLookUps& made = m_lookUps;
    made.ready = false;
    made.plain = false;
    std::fill(std::begin(made.band), std::end(made.band), -1);
    made.greyBand = -1;
    CViewBand* vb = raster->GetViewBandImpl();
    if (!vb)
        return;
    bool plain = m_colorMode == OV_COLOR_GRAY || m_colorMode == OV_COLOR_RGB;
    auto make = [&](int channel) {
        CGradientMatrix* table = vb->Gradient().Live().At(channel);
        const int band = vb->GetBand(channel);
        // A hidden channel needs no table and leaves the draw plain, as its pixels are simply
        // filled.
        if (!vb->IsShowBand(channel) || !table)
            return;
        if (!IsByteBand(raster, band)) {
            plain = false;
            return;
        }
        const BandSource s = SourceOf(raster, band);
        // Grey mode stores whole 32-bit colours for channel 0. An alpha channel in the same mode
        // falls through to the byte tables.
        if (m_colorMode == OV_COLOR_GRAY && channel == 0) {
            ByteBandLookUp(s, GreyColour{table}, made.grey);
            made.greyBand = band;
            return;
        }
        ByteBandLookUp(s, ChannelByte{table}, made.bytes[channel]);
        made.band[channel] = band;
    };
    if (m_colorMode == OV_COLOR_GRAY)
        make(0);
    else if (m_colorMode == OV_COLOR_RGB)
        for (int c = 0; c < 3; ++c)
            make(c);
    if (m_alphaPresent && vb->HasBand(ov::kAlphaChannel))
        make(ov::kAlphaChannel);
    Ckor_Profile* profile = raster->GetColorProfile();
    // A profile's transform touches every pixel, so such a draw counts as costly even when all
    // bands have tables.
    if (profile && profile->IsColorManagment() && profile->GetTransform())
        plain = false;
    made.plain = plain;
    made.ready = true;
}

// Draws the blocks that cover a pixel rectangle of the active level. It brings tiles, level, cache
// and tables up to date, then renders on this thread or shares the columns out to the pool,
// returning once the workers are done.
void CDrawRaster::DrawBlocks(CRasterChif* raster, const COV_Rect64& pixels, ov::RasterView* view,
                             ov::DrawSurface* surface)
{
    const Use use(*this);
    if (!use)
        return;
    m_view = view;
    if (!raster || !raster->Info() || raster->GetBandCount() == 0)
        return;
    const int mode = raster->GetColorMode();
    CViewBand* vb = raster->GetViewBandImpl();
    const int alpha = vb && vb->HasBand(ov::kAlphaChannel) ? 1 : 0;
    // Tiles are rebuilt when an alpha channel appears, since they may lack the fourth byte. When
    // it disappears they can stay, because RenderAlpha then fills that byte with 255.
    const bool rebuild = mode != m_colorMode || (alpha && !m_alphaPresent);
    m_colorMode = mode;
    m_alphaPresent = alpha;
    if (rebuild && !InitTiles(raster)) {
        m_raster = nullptr;
        return;
    }
    // Workers index both lists by their number, so each list must have an entry for every worker,
    // for instance after an earlier set-up failed and emptied them.
    if (m_spare.size() != static_cast<size_t>(m_threadCount) || m_work.size() != m_spare.size())
        return;
    m_raster = raster;
    const int level = GetActivePyramid(view, nullptr);
    const bool levelChanged = level != m_level;
    m_level = level;

    const COV_Point64 size = raster->GetWHPyramid(level);
    if (size.x <= 0 || size.y <= 0)
        return;
    // Index of the last, possibly partial block: 1000 pixels in blocks of 256 give 999 / 256 = 3.
    // Subtracting 1 keeps a size of exactly 1024 from yielding a column 4.
    const int64_t lastColumn = (size.x - 1) / m_tileWidth;
    const int64_t lastRow = (size.y - 1) / m_tileHeight;
    auto blockOf = [](int64_t pixel, int64_t block, int64_t last) {
        // Pixels beyond the level are held to its edge blocks: with last = 3 and blocks of 256,
        // pixel 2000 gives 7 and then 3.
        return std::clamp<int64_t>(pixel < 0 ? 0 : pixel / block, 0, last);
    };
    m_blocks = COV_Rect64(blockOf(pixels.left, m_tileWidth, lastColumn), blockOf(pixels.top, m_tileHeight, lastRow),
                          blockOf(pixels.right, m_tileWidth, lastColumn),
                          blockOf(pixels.bottom, m_tileHeight, lastRow));

    const uint32_t generation = view ? view->GetPaintGeneration() : 0;
    // Cached tiles are matched by column and row alone, so a change of level or paint generation
    // has to empty them; otherwise a block of the old picture would be taken for the new one.
    if (levelChanged || generation != m_paintGeneration)
        for (auto& tile : m_cache)
            tile->MarkEmpty();
    m_paintGeneration = generation;

    m_cancel.store(0);
    MakeDrawLookUps(raster);
    // Withdraws the tables on every way out, exceptions included. They hold for the bands and
    // gradients of this draw, which may differ by the next.
    struct LookUpsEnd {
        DrawLookUps& made;
        ~LookUpsEnd() { made.ready = false; }
    } lookUpsEnd{m_lookUps};
    const int n = m_threadCount;
    // Counted in floating point, so a huge range of blocks cannot overflow.
    const double blocks = static_cast<double>(m_blocks.right - m_blocks.left + 1) *
                          static_cast<double>(m_blocks.bottom - m_blocks.top + 1);
    // Estimated work in pixels, weighted when tables alone do not do the job: 4 x 3 plain blocks
    // of 256 x 256 count as 786432. Below m_pooledWork, waking the workers is not considered
    // worthwhile.
    const double work = blocks * m_tileWidth * m_tileHeight * (m_lookUps.plain ? 1 : kCostlyPixel);
    if (n == 1 || work < static_cast<double>(m_pooledWork)) {
        RenderColumns(Job{m_blocks, view, surface, 1}, 0);
        return;
    }
    StartThreads();
    {
        std::lock_guard lock(m_poolMutex);
        // The stride is the full thread count even if fewer workers started, so the split into
        // columns stays the same and the loop below can take the missing shares.
        m_job = Job{m_blocks, view, surface, n};
        // Job and count are set under the same lock as the serial, so a worker that sees the new
        // serial finds both in place.
        m_pending = m_started;
        ++m_jobSerial;
    }
    m_poolWake.notify_all();
    // Columns of workers that could not be started run here, after the others have begun.
    for (int t = m_started; t < n; ++t)
        RenderColumns(Job{m_blocks, view, surface, n}, t);
    {
        std::unique_lock lock(m_poolMutex);
        // The job carries the caller's view and surface, so the method must not return while a
        // worker may still use them.
        m_poolDone.wait(lock, [&] { return m_pending == 0; });
    }
    m_cancel.store(0);
}
