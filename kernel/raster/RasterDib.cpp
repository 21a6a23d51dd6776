// Exchange between a raster layer and packed device-independent bitmaps (header, colour table,
// bottom-up pixel rows in one block): a DIB region written into the raster's colour and alpha
// bands, and a raster region rendered into a DIB the way the layer is displayed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/ColorSpace.h"
#include "geo/GeoInfo.h"
#include "platform/Dib.h"
#include "raster/DibUtils.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"
#include "raster/RasterRegion.h"
#include "raster/ViewBand.h"

namespace {

constexpr uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutI32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}

// The fields of a packed DIB's information header (40, 108 or 124 bytes) that the exchange
// reads, and where its colour table and pixel rows lie.
struct PackedDib {
    uint8_t* base = nullptr;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;

    static bool KnownHeader(uint32_t size) { return size == 40 || size == 108 || size == 124; }

    explicit PackedDib(void* dib)
        : base(static_cast<uint8_t*>(dib))
    {
        if (!base)
            return;
        headerSize = U32(base);
        if (!KnownHeader(headerSize))
            return;
        width = I32(base + 4);
        height = I32(base + 8);
        std::memcpy(&bits, base + 14, 2);
        compression = U32(base + 16);
        colorsUsed = U32(base + 32);
    }
    bool Valid() const { return base && KnownHeader(headerSize); }
    uint8_t* ColorTable() const { return base + headerSize; }
    // The colour entries that come before the pixels: the colours-used field when set, else a
    // full table for 1, 4 and 8 bits and the three masks of a 16- or 32-bit bit-field DIB with
    // a 40-byte header (the larger headers hold their masks themselves).
    uint64_t TableEntries() const { return DIBNumColors(base); }
    uint8_t* Pixels() const { return FindDIBBits(base); }
    int64_t Stride() const { return ov::DibRowBytes(width, bits); }
    // Line y of the picture, 0 at the top.
    uint8_t* Line(int64_t y) const { return Pixels() + (int64_t(height) - 1 - y) * Stride(); }
    // Colour indices at or past the table's own entries read black.
    uint64_t PaletteEntries() const { return colorsUsed ? colorsUsed : uint64_t(1) << bits; }
};

// The 16-bit layouts the exchange reads: 5-5-5, or 5-6-5 from bit-field masks.
enum class Layout16 { k555, k565, kOther };

Layout16 ReadLayout16(const PackedDib& dib)
{
    if (dib.compression != ov::BI_BITFIELDS)
        return Layout16::k555;
    // The masks follow the 40-byte part of every accepted header: in the larger headers, or
    // as the three entries that the pixels' place skips. A table of other entries holds none.
    if (dib.headerSize == 40 && dib.TableEntries() < 3)
        return Layout16::kOther;
    uint32_t masks[3];
    for (int i = 0; i < 3; ++i)
        masks[i] = U32(dib.base + 40 + 4 * i);
    if (std::memcmp(masks, kMask555, sizeof(masks)) == 0)
        return Layout16::k555;
    if (std::memcmp(masks, kMask565, sizeof(masks)) == 0)
        return Layout16::k565;
    return Layout16::kOther;
}

// Five and six bits widened to eight by repeating their high bits, so that full scale stays
// full scale.
inline int Widen5(uint32_t v)
{
    return static_cast<int>((v << 3) | (v >> 2));
}
inline int Widen6(uint32_t v)
{
    return static_cast<int>((v << 2) | (v >> 4));
}

// The sample of component i (0 red, 1 green, 2 blue) of DIB pixel x on a line.
int Sample(const PackedDib& dib, Layout16 layout, const uint8_t* line, int64_t x, int i)
{
    uint64_t index = 0;
    switch (dib.bits) {
    case 1:
        index = (line[x / 8] >> (7 - x % 8)) & 1;
        break;
    case 4:
        index = (x % 2 == 0) ? (line[x / 2] >> 4) : (line[x / 2] & 15);
        break;
    case 8:
        index = line[x];
        break;
    case 16: {
        const uint32_t word = uint32_t(line[2 * x]) | (uint32_t(line[2 * x + 1]) << 8);
        if (layout == Layout16::k565) {
            if (i == 0)
                return Widen5((word >> 11) & 31);
            if (i == 1)
                return Widen6((word >> 5) & 63);
            return Widen5(word & 31);
        }
        return Widen5((word >> (10 - 5 * i)) & 31);
    }
    case 24:
        return line[3 * x + 2 - i];
    default:  // 32
        return line[4 * x + 2 - i];
    }
    if (index >= dib.PaletteEntries())
        return 0;
    return dib.ColorTable()[index * 4 + static_cast<uint64_t>(2 - i)];
}

// A DIB sample (0..255) stored as a band's pixel: the same bytes as DoubleToPixel of it, without
// its general conversion of any double.
inline void StoreSample(int v, char* p, uint32_t type)
{
    switch (type) {
    case OV_PIXEL_USHORT:
    case OV_PIXEL_SHORT: {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(p, &s, sizeof(s));
        break;
    }
    case OV_PIXEL_ULONG:
    case OV_PIXEL_LONG: {
        const auto s = static_cast<uint32_t>(v);
        std::memcpy(p, &s, sizeof(s));
        break;
    }
    case OV_PIXEL_FLOAT:
    case OV_PIXEL_CFLOAT: {
        const auto s = static_cast<float>(v);
        std::memcpy(p, &s, sizeof(s));
        if (type == OV_PIXEL_CFLOAT)
            std::memset(p + sizeof(s), 0, sizeof(s));
        break;
    }
    case OV_PIXEL_DOUBLE:
    case OV_PIXEL_CDOUBLE: {
        const auto s = static_cast<double>(v);
        std::memcpy(p, &s, sizeof(s));
        if (type == OV_PIXEL_CDOUBLE)
            std::memset(p + sizeof(s), 0, sizeof(s));
        break;
    }
    default:  // UCHAR, CHAR and unknown codes
        *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
        break;
    }
}

// The normalised display value of a sample: (v - minimum) / (maximum - minimum); a range
// without width or a result that is not finite gives 0.
double Normalised(double v, double minimum, double maximum)
{
    if (maximum == minimum)
        return 0.0;
    const double n = (v - minimum) / (maximum - minimum);
    return std::isfinite(n) ? n : 0.0;
}

int32_t PixelsPerMetre(double perUnit, int unit)
{
    const double v = std::trunc(unit == 0 ? perUnit * 100.0 / 2.54 : perUnit * 100.0);
    if (!(v > std::numeric_limits<int32_t>::min()))
        return std::isnan(v) ? 0 : std::numeric_limits<int32_t>::min();
    if (v >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

Ckor_MainFrame* FrameOf(CRasterChif* r)
{
    Ckor_MainApp* app = r->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

}  // namespace

int Ckor_Raster::CopyRasterFromDib(void* dibBlock, COV_Point64 rasterOrigin, COV_Point64 size, COV_Point64 dibOrigin,
                                   bool progress)
{
    CRasterChif* r = Impl();
    const PackedDib dib(dibBlock);
    if (!dib.Valid() || !r->Info())
        return 0;
    // Block pointers of a read-through raster point into the read source's shared buffers.
    if (!r->IsModeEdit())
        return 0;
    COV_ImageInfo& info = *r->Info();
    info.SetPrintResolution(1, I32(dib.base + 24) / 100.0, I32(dib.base + 28) / 100.0);
    if (CGeoInfo* geo = info.geoInfo)
        geo->SetPixelFromResolutions(info.resolutionUnit, info.resolutionX, info.resolutionY);
    if (dib.compression != ov::BI_RGB && dib.compression != ov::BI_BITFIELDS)
        return 0;
    switch (dib.bits) {
    case 1:
    case 4:
    case 24:
    case 32:
        break;
    case 8:
        // FindDIBBits places the pixels after a table of any accepted length.
        break;
    case 16:
        if (ReadLayout16(dib) == Layout16::kOther)
            return 0;
        break;
    default:
        return 0;
    }
    const Layout16 layout = dib.bits == 16 ? ReadLayout16(dib) : Layout16::k555;

    const ov::CopyRegion region = ov::ClipRegion(r->GetWidth(), r->GetHeight(), dib.width, dib.height, rasterOrigin,
                                                 size, dibOrigin);
    if (region.Empty())
        return 0;
    const int64_t bw = r->GetBlockWidth();
    const int64_t bh = r->GetBlockHeight();
    if (bw <= 0 || bh <= 0)
        return 0;

    // Colour bands: the first three bands whose role is exactly "colour band"; the alpha
    // band, whatever its colour bit, is written by its own pass.
    const int k = std::min(info.GetBandsNumber(OV_BAND_COLOR), 3);
    struct Target {
        int band;
        int component;  // 0..2, or -1 for alpha
    };
    std::vector<Target> targets;
    const int alpha = r->GetViewBandImpl() ? r->GetViewBandImpl()->alphaGetBand() : -1;
    if (dib.bits == 32 && alpha >= 0 && alpha < r->GetBandCount())
        targets.push_back({alpha, -1});
    for (int i = 0; i < k && i < r->GetBandCount(); ++i)
        if (info.GetBand(i)->role == OV_BAND_COLOR)
            targets.push_back({i, i});

    ov::RegionProgress report(FrameOf(r), progress);
    const ov::PixelRect blocks = ov::BlocksOf(region.destination, bw, bh);
    report.Start(static_cast<double>(k) * static_cast<double>(blocks.Height()) * static_cast<double>(blocks.Width()));

    // True-colour lines into byte bands, each its own: one pass over the DIB fills every
    // target's block, instead of a pass per band that reads the whole DIB each time.
    auto byteBand = [&](int band) {
        const auto type = static_cast<uint32_t>(r->GetPixelType(band));
        return r->GetPixelSize(band) == 1 && (type == OV_PIXEL_UCHAR || type == OV_PIXEL_CHAR);
    };
    bool together = (dib.bits == 8 || dib.bits == 24 || dib.bits == 32) && !targets.empty() && targets.size() <= 4;
    for (size_t i = 0; together && i < targets.size(); ++i) {
        together = byteBand(targets[i].band);
        for (size_t j = 0; together && j < i; ++j)
            together = targets[j].band != targets[i].band;
    }
    if (together) {
        const int64_t step = dib.bits / 8;
        // An 8-bit DIB's colour table as one byte table per target; indices past the table's
        // entries read black, as Sample reads them.
        uint8_t tables[4][256] = {};
        if (dib.bits == 8)
            for (size_t i = 0; i < targets.size(); ++i)
                for (uint64_t index = 0; index < 256 && index < dib.PaletteEntries(); ++index)
                    tables[i][index] = dib.ColorTable()[index * 4 + static_cast<uint64_t>(2 - targets[i].component)];
        // The first three targets' tables, applied together.
        const ov::ByteLookup3 lookup(tables[0], tables[1], tables[2]);
        const uint8_t* pixels = dib.Pixels();
        const int64_t stride = dib.Stride();
        const size_t n = targets.size();
        // The blocks go in squares of two by two (two rows of blocks, column by column), and
        // the first coarser level over each square is rebuilt as soon as the square is done,
        // while its blocks are still in the cache; the coarser levels follow once over the
        // whole region, from that level.
        auto levelOne = [&](int64_t c0, int64_t c1, int64_t r0, int64_t r1, int band) {
            const ov::PixelRect square =
                ov::PixelRect{c0 * bw, r0 * bh, c1 * bw + bw - 1, r1 * bh + bh - 1}.Intersect(region.destination);
            return r->m_store->UpdateRect(band, square.left, square.top, square.right, square.bottom, 0, 1, 1);
        };
        auto targetBand = [&](int band) {
            return std::any_of(targets.begin(), targets.end(), [band](const Target& t) { return t.band == band; });
        };
        // Rebuilding level one reads back the square's blocks that were just written, and
        // takes longer than writing them. Where the region covers the square's four blocks
        // whole, every pixel of its level-one block comes from lines made here (coarse pixel
        // (X, Y) is pixel (2X, 2Y) of the finer level), so each target's level one is written
        // from those lines as they are made, with the same bytes.
        const bool evenBlocks = bw % 2 == 0 && bh % 2 == 0;
        auto wholeSquare = [&](int64_t column, int64_t top, int64_t bottom) {
            if (!evenBlocks || column % 2 != 0 || top % 2 != 0 || bottom != top + 1)
                return false;
            const ov::PixelRect& d = region.destination;
            if (d.left > column * bw || d.right < (column + 2) * bw - 1 || d.top > top * bh
                || d.bottom < (top + 2) * bh - 1)
                return false;
            for (const Target& t : targets) {
                const CRasterImage* image = r->m_store->GetImage(t.band);
                const CRasterBand* one = image ? image->GetLevel(1) : nullptr;
                if (!one || column / 2 >= one->GetAcross() || top / 2 >= one->GetDown() || one->GetBlockWidth() != bw
                    || one->GetBlockHeight() != bh || one->GetPixelSize() != 1)
                    return false;
            }
            return true;
        };
        bool squareMade = false;
        // One line of the region's part of a block into the targets' planes.
        auto convertLine = [&](const uint8_t* line, int64_t width, uint8_t* const* o) {
            // The usual three colour bands of an 8-bit DIB, a whole line at a time.
            if (step == 1 && n == 3 && o[0] && o[1] && o[2]) {
                lookup.Apply(line, width, o[0], o[1], o[2]);
                return;
            }
            // The usual three colour bands of a 24-bit DIB, in one loop.
            if (step == 3 && n == 3 && targets[0].component == 0 && targets[1].component == 1 &&
                targets[2].component == 2 && o[0] && o[1] && o[2]) {
                ov::SplitBgr(line, width, o[0], o[1], o[2]);
                return;
            }
            for (size_t i = 0; i < n; ++i) {
                uint8_t* d = o[i];
                if (!d)
                    continue;
                if (step == 1) {
                    const uint8_t* table = tables[i];
                    for (int64_t x = 0; x < width; ++x)
                        d[x] = table[line[x]];
                    continue;
                }
                if (targets[i].component < 0 && dib.compression == ov::BI_BITFIELDS) {
                    std::memset(d, 255, static_cast<size_t>(width));
                    continue;
                }
                const uint8_t* in = line + (targets[i].component < 0 ? 3 : 2 - targets[i].component);
                if (step == 3)
                    for (int64_t x = 0; x < width; ++x)
                        d[x] = in[3 * x];
                else
                    for (int64_t x = 0; x < width; ++x)
                        d[x] = in[4 * x];
            }
        };
        auto lineAt = [&](int64_t y, int64_t x) {
            return pixels + (int64_t(dib.height) - 1 - (y + region.offsetY)) * stride + step * (x + region.offsetX);
        };
        for (int64_t top = blocks.top, bottom = 0; top <= blocks.bottom; top = bottom + 1) {
            bottom = top % 2 == 0 ? std::min(top + 1, blocks.bottom) : top;
            for (int64_t column = blocks.left; column <= blocks.right; ++column) {
                for (int64_t row = top; row <= bottom; ++row) {
                    const ov::PixelRect part =
                        ov::PixelRect{column * bw, row * bh, column * bw + bw - 1, row * bh + bh - 1}.Intersect(
                            region.destination);
                    const int64_t width = part.right - part.left + 1;
                    // Where the same line of the next block's part lies: below, right of the pair
                    // or at the start of the next pair.
                    int64_t nextDown = bh, nextLeft = part.left;
                    if (row == bottom) {
                        nextDown = column < blocks.right ? -(row - top) * bh : bh;
                        nextLeft = column < blocks.right ? (column + 1) * bw : region.destination.left;
                    }
                    if (row == top && (column % 2 == 0 || column == blocks.left))
                        squareMade = wholeSquare(column, top, bottom);
                    uint8_t* out[4] = {};
                    for (size_t i = 0; i < n; ++i)
                        out[i] = reinterpret_cast<uint8_t*>(Get_lpBlock(static_cast<uint32_t>(targets[i].band), 0, column, row));
                    // Each target's level-one block over the square, after its level-0 block:
                    // the order in which every lock of two levels is taken.
                    uint8_t* coarse[4] = {};
                    bool fused = squareMade;
                    for (size_t i = 0; i < n; ++i) {
                        if (fused)
                            coarse[i] = reinterpret_cast<uint8_t*>(
                                Get_lpBlock(static_cast<uint32_t>(targets[i].band), 1, column / 2, row / 2));
                        fused = fused && out[i] && coarse[i];
                    }
                    if (squareMade && !fused) {
                        for (size_t i = 0; i < n; ++i)
                            if (coarse[i])
                                ReleaseLPBlock(static_cast<uint32_t>(targets[i].band), 1, column / 2, row / 2);
                        squareMade = false;
                    }
                    for (int64_t y = part.top; y <= part.bottom; ++y) {
                        const uint8_t* line = lineAt(y, part.left);
                        const int64_t at = (y - row * bh) * bw + (part.left - column * bw);
                        // A block's part of a line is short and the next one lies a whole DIB line
                        // away, where the processor does not look ahead by itself. The same line of
                        // the next block's part is fetched now, a block's time ahead: long enough
                        // for the bytes to come from anywhere.
                        if (y + nextDown >= region.destination.top && y + nextDown <= region.destination.bottom
                            && nextLeft <= region.destination.right) {
                            // Every cache line the part touches: a part seldom starts on a
                            // line's boundary, so it spans one line more than its length says.
                            const auto next = reinterpret_cast<uintptr_t>(lineAt(y + nextDown, nextLeft));
                            const uintptr_t last = next + static_cast<uintptr_t>(bw * step) - 1;
                            for (uintptr_t a = next & ~uintptr_t(63); a <= last; a += 64)
                                __builtin_prefetch(reinterpret_cast<const void*>(a));
                        }
                        uint8_t* o[4] = {};
                        for (size_t i = 0; i < n; ++i)
                            o[i] = out[i] ? out[i] + at : nullptr;
                        convertLine(line, width, o);
                        // Level one of a whole square takes every second pixel of every second
                        // line, from the line just made.
                        if (fused && (y - row * bh) % 2 == 0) {
                            const int64_t coarseAt =
                                ((y - row * bh) / 2 + (row % 2) * (bh / 2)) * bw + (column % 2) * (bw / 2);
                            for (size_t i = 0; i < n; ++i)
                                ov::EverySecondByte(o[i], bw / 2, coarse[i] + coarseAt);
                        }
                    }
                    for (size_t i = 0; i < n; ++i)
                        ReleaseLPBlock(static_cast<uint32_t>(targets[i].band), 0, column, row);
                    if (fused)
                        for (size_t i = 0; i < n; ++i)
                            ReleaseLPBlock(static_cast<uint32_t>(targets[i].band), 1, column / 2, row / 2);
                    for (size_t i = 0; i < n; ++i)
                        if (report.BlockDone())
                            return 0;
                }
                if (column % 2 == 1 || column == blocks.right) {
                    const int64_t first = column % 2 == 1 ? std::max(column - 1, blocks.left) : column;
                    // A square made here in full has its targets' level one already; the other
                    // bands' is rebuilt as before.
                    if (!squareMade && !levelOne(first, column, top, bottom, -1))
                        return 0;
                    for (int band = 0; squareMade && band < r->GetBandCount(); ++band)
                        if (!targetBand(band) && !levelOne(first, column, top, bottom, band))
                            return 0;
                }
            }
        }
        const ov::PixelRect& whole = region.destination;
        if (!r->m_store->UpdateRect(-1, whole.left, whole.top, whole.right, whole.bottom, progress ? 1 : 0, 2))
            return 0;
        r->Notify(false);
        return 1;
    }

    for (const Target& t : targets) {
        const auto band = static_cast<uint32_t>(t.band);
        const auto type = static_cast<uint32_t>(r->GetPixelType(t.band));
        const int64_t pixel = r->GetPixelSize(t.band);
        const bool bytesDirect = t.component >= 0 && (dib.bits == 24 || dib.bits == 32) && pixel == 1 &&
                                 (type == OV_PIXEL_UCHAR || type == OV_PIXEL_CHAR);
        for (int64_t row = blocks.top; row <= blocks.bottom; ++row) {
            for (int64_t column = blocks.left; column <= blocks.right; ++column) {
                char* block = Get_lpBlock(band, 0, column, row);
                const ov::PixelRect part =
                    ov::PixelRect{column * bw, row * bh, column * bw + bw - 1, row * bh + bh - 1}.Intersect(
                        region.destination);
                for (int64_t y = part.top; block && y <= part.bottom; ++y) {
                    const uint8_t* line = dib.Line(y + region.offsetY);
                    char* out = block + ((y - row * bh) * bw - column * bw) * pixel;
                    if (bytesDirect) {
                        // Byte bands from true-colour lines: one component every 3 or 4 bytes.
                        const int64_t step = dib.bits / 8;
                        const uint8_t* in = line + step * (part.left + region.offsetX) + 2 - t.component;
                        auto* o = reinterpret_cast<uint8_t*>(out) + part.left;
                        for (int64_t i = 0, n = part.right - part.left + 1; i < n; ++i)
                            o[i] = in[step * i];
                        continue;
                    }
                    for (int64_t x = part.left; x <= part.right; ++x) {
                        const int64_t dx = x + region.offsetX;
                        int v;
                        if (t.component >= 0)
                            v = Sample(dib, layout, line, dx, t.component);
                        else
                            v = dib.compression == ov::BI_BITFIELDS ? 255 : line[4 * dx + 3];
                        StoreSample(v, out + x * pixel, type);
                    }
                }
                ReleaseLPBlock(band, 0, column, row);
                if (report.BlockDone())
                    return 0;
            }
        }
    }
    return UpdateImageRect(-1,
                           COV_Rect64(region.destination.left, region.destination.top, region.destination.right,
                                      region.destination.bottom),
                           progress, true);
}

int Ckor_Raster::CopyRasterToDib(void* dibBlock, COV_Point64 dibOrigin, COV_Point64 size, COV_Point64 rasterOrigin,
                                 bool progress)
{
    CRasterChif* r = Impl();
    const PackedDib dib(dibBlock);
    if (!dib.Valid() || !r->Info())
        return 0;
    const COV_ImageInfo& info = *r->Info();
    PutI32(dib.base + 24, PixelsPerMetre(info.resolutionX, info.resolutionUnit));
    PutI32(dib.base + 28, PixelsPerMetre(info.resolutionY, info.resolutionUnit));
    if (dib.compression != ov::BI_RGB)
        return 0;
    CViewBand* view = r->GetViewBandImpl();
    if (!view)
        return 0;
    const int mode = info.GetColorMode();
    const int channels = mode == OV_COLOR_GRAY ? 1 : mode == OV_COLOR_CMYK ? 4 : 3;
    switch (dib.bits) {
    case 24:
    case 32:
        break;
    case 8:
        // Grey only, into a full 256-entry table: a shorter one would put the pixels earlier.
        if (channels != 1 || (dib.colorsUsed != 0 && dib.colorsUsed != 256))
            return 0;
        break;
    default:
        return 0;
    }

    const ov::CopyRegion region =
        ov::ClipRegion(dib.width, dib.height, r->GetWidth(), r->GetHeight(), dibOrigin, size, rasterOrigin);
    if (region.Empty())
        return 0;
    const int64_t bw = r->GetBlockWidth();
    const int64_t bh = r->GetBlockHeight();
    if (bw <= 0 || bh <= 0)
        return 0;
    const int bytesPerPixel = dib.bits / 8;
    const auto blockPixels = static_cast<size_t>(bw * bh);
    // Made on first use: the byte paths need neither.
    std::vector<double> planes[4];
    std::vector<unsigned char> buffer;

    ov::RegionProgress report(FrameOf(r), progress);
    const ov::PixelRect blocks = ov::BlocksOf(region.source, bw, bh);
    report.Start(static_cast<double>(channels) * static_cast<double>(blocks.Height())
                 * static_cast<double>(blocks.Width()));

    // The normalised values of one block of a band into a plane.
    auto readPlane = [&](int band, int64_t column, int64_t row, std::vector<double>& plane) {
        buffer.resize(blockPixels * 16);
        plane.resize(blockPixels);
        ReadBlockGrad(static_cast<uint32_t>(band), 0, column, row, buffer.data());
        const RE_BAND_IMAGE_INFO& record = *info.GetBand(band);
        const auto type = static_cast<uint32_t>(r->GetPixelType(band));
        const int pixel = r->GetPixelSize(band);
        for (size_t i = 0; i < blockPixels; ++i)
            plane[i] = Normalised(ov::PixelToDouble(buffer.data() + i * static_cast<size_t>(pixel), type),
                                  record.displayMinimum, record.displayMaximum);
    };
    // A byte band's display byte depends on the byte alone: a table of its 256 values gives
    // the same bytes as the general conversion through a normalised double, at a lookup each.
    // Each band's table is made once; a block is read straight into its plane, and only a
    // table that changes bytes goes over it.
    std::vector<uint8_t> bytePlanes[4];
    auto byteBand = [&](int band) {
        const auto type = static_cast<uint32_t>(r->GetPixelType(band));
        return r->GetPixelSize(band) == 1 && (type == OV_PIXEL_UCHAR || type == OV_PIXEL_CHAR);
    };
    struct ByteTable {
        int band = -1;
        bool identity = true;
        uint8_t bytes[256];
    };
    ByteTable byteTables[4];
    auto tableOf = [&](int band) -> const ByteTable& {
        for (ByteTable& t : byteTables)
            if (t.band == band)
                return t;
        ByteTable* t = &byteTables[0];
        for (ByteTable& slot : byteTables)
            if (slot.band < 0) {
                t = &slot;
                break;
            }
        const RE_BAND_IMAGE_INFO& record = *info.GetBand(band);
        const auto type = static_cast<uint32_t>(r->GetPixelType(band));
        t->band = band;
        t->identity = true;
        for (int v = 0; v < 256; ++v) {
            const auto b = static_cast<unsigned char>(v);
            t->bytes[v] = ov::ComponentByte(Normalised(ov::PixelToDouble(&b, type), record.displayMinimum,
                                                       record.displayMaximum));
            t->identity = t->identity && t->bytes[v] == v;
        }
        return *t;
    };
    auto readBytes = [&](int band, int64_t column, int64_t row, std::vector<uint8_t>& plane) {
        const size_t need = std::max<size_t>(blockPixels, GetBlockSize(static_cast<uint32_t>(band)));
        if (plane.size() < need)
            plane.resize(need);
        ReadBlockGrad(static_cast<uint32_t>(band), 0, column, row, plane.data());
        const ByteTable& table = tableOf(band);
        if (table.identity)
            return;
        uint8_t* p = plane.data();
        for (size_t i = 0; i < blockPixels; ++i)
            p[i] = table.bytes[p[i]];
    };
    uint8_t* const pixels = dib.Pixels();
    const int64_t stride = dib.Stride();
    // Every DIB pixel of one block's part of the region, with the index of its raster pixel
    // inside the block.
    auto eachPixel = [&](int64_t column, int64_t row, auto&& write) {
        const ov::PixelRect part =
            ov::PixelRect{column * bw, row * bh, column * bw + bw - 1, row * bh + bh - 1}.Intersect(region.source);
        for (int64_t y = part.top; y <= part.bottom; ++y) {
            uint8_t* line = pixels + (int64_t(dib.height) - 1 - (y - region.offsetY)) * stride
                            + (part.left - region.offsetX) * bytesPerPixel;
            const size_t at = static_cast<size_t>((y - row * bh) * bw + (part.left - column * bw));
            for (int64_t x = 0, n = part.right - part.left + 1; x < n; ++x)
                write(line + x * bytesPerPixel, at + static_cast<size_t>(x));
        }
    };
    // One pass over the block rectangle; false when Esc cancelled it.
    auto walk = [&](auto&& perBlock) {
        for (int64_t row = blocks.top; row <= blocks.bottom; ++row)
            for (int64_t column = blocks.left; column <= blocks.right; ++column) {
                perBlock(column, row);
                if (report.BlockDone())
                    return false;
            }
        return true;
    };

    const int bandCount = r->GetBandCount();
    if (dib.bits == 32) {
        const int alpha = view->alphaGetBand();
        if (alpha >= 0 && alpha < bandCount) {
            const bool bytes = byteBand(alpha);
            const bool done = walk([&](int64_t column, int64_t row) {
                if (bytes) {
                    readBytes(alpha, column, row, bytePlanes[0]);
                    const uint8_t* a = bytePlanes[0].data();
                    eachPixel(column, row, [a](uint8_t* p, size_t i) { p[3] = a[i]; });
                    return;
                }
                readPlane(alpha, column, row, planes[0]);
                eachPixel(column, row, [&](uint8_t* p, size_t i) { p[3] = ov::ComponentByte(planes[0][i]); });
            });
            if (!done)
                return 0;
        }
    }

    if (dib.bits == 8) {
        const int band = info.GetFirstBand(OV_BAND_COLOR);
        if (!view->IsShowBand(0) || band < 0)
            return 1;
        uint8_t* table = dib.ColorTable();
        std::memset(table, 0, 1024);
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
        }
        const bool bytes = byteBand(band);
        return walk([&](int64_t column, int64_t row) {
                   if (bytes) {
                       readBytes(band, column, row, bytePlanes[0]);
                       const uint8_t* g = bytePlanes[0].data();
                       eachPixel(column, row, [g](uint8_t* p, size_t i) { p[0] = g[i]; });
                       return;
                   }
                   readPlane(band, column, row, planes[0]);
                   eachPixel(column, row, [&](uint8_t* p, size_t i) { p[0] = ov::ComponentByte(planes[0][i]); });
               })
            ? 1
            : 0;
    }

    if (channels == 1) {
        const int band = view->GetBand(0);
        if (!view->IsShowBand(0))
            return 1;
        const bool bytes = byteBand(band);
        return walk([&](int64_t column, int64_t row) {
                   if (bytes) {
                       readBytes(band, column, row, bytePlanes[0]);
                       const uint8_t* g = bytePlanes[0].data();
                       eachPixel(column, row, [g](uint8_t* p, size_t i) { p[0] = p[1] = p[2] = g[i]; });
                       return;
                   }
                   readPlane(band, column, row, planes[0]);
                   eachPixel(column, row, [&](uint8_t* p, size_t i) {
                       p[0] = p[1] = p[2] = ov::ComponentByte(planes[0][i]);
                   });
               })
            ? 1
            : 0;
    }

    // Red, green and blue byte bands: the display bytes straight into the DIB's pixels.
    bool rgbBytes = mode != OV_COLOR_HSB && mode != OV_COLOR_HLS && mode != OV_COLOR_LAB && mode != OV_COLOR_CMYK;
    for (int j = 0; rgbBytes && j < 3; ++j)
        rgbBytes = !view->IsShowBand(j) || byteBand(view->GetBand(j));
    if (rgbBytes) {
        return walk([&](int64_t column, int64_t row) {
                   for (int j = 0; j < 3; ++j) {
                       if (view->IsShowBand(j))
                           readBytes(view->GetBand(j), column, row, bytePlanes[j]);
                       else
                           bytePlanes[j].assign(blockPixels, uint8_t(0));
                   }
                   const uint8_t* red = bytePlanes[0].data();
                   const uint8_t* green = bytePlanes[1].data();
                   const uint8_t* blue = bytePlanes[2].data();
                   if (bytesPerPixel == 3) {
                       const ov::PixelRect part =
                           ov::PixelRect{column * bw, row * bh, column * bw + bw - 1, row * bh + bh - 1}.Intersect(
                               region.source);
                       for (int64_t y = part.top; y <= part.bottom; ++y) {
                           const size_t at = static_cast<size_t>((y - row * bh) * bw + (part.left - column * bw));
                           ov::JoinBgr(red + at, green + at, blue + at, part.right - part.left + 1,
                                       pixels + (int64_t(dib.height) - 1 - (y - region.offsetY)) * stride
                                           + (part.left - region.offsetX) * 3);
                       }
                       return;
                   }
                   eachPixel(column, row, [red, green, blue](uint8_t* p, size_t i) {
                       p[0] = blue[i];
                       p[1] = green[i];
                       p[2] = red[i];
                   });
               })
            ? 1
            : 0;
    }

    return walk([&](int64_t column, int64_t row) {
               for (int j = 0; j < channels; ++j) {
                   if (view->IsShowBand(j))
                       readPlane(view->GetBand(j), column, row, planes[j]);
                   else
                       planes[j].assign(blockPixels, 0.0);
               }
               eachPixel(column, row, [&](uint8_t* p, size_t i) {
                   const double c0 = planes[0][i];
                   const double c1 = planes[1][i];
                   const double c2 = planes[2][i];
                   double red = 0.0, green = 0.0, blue = 0.0;
                   switch (mode) {
                   case OV_COLOR_HSB:
                       fncMath::HSBtoRGB(360.0 * c0, c1, c2, red, green, blue);
                       break;
                   case OV_COLOR_HLS:
                       fncMath::HLStoRGB(360.0 * c0, c1, c2, red, green, blue);
                       break;
                   case OV_COLOR_LAB:
                       fncMath::LabtoRGB(100.0 * c0, 255.0 * c1 - 128.0, 255.0 * c2 - 128.0, red, green, blue);
                       break;
                   case OV_COLOR_CMYK:
                       fncMath::CMYKtoRGB(c0, c1, c2, planes[3][i], red, green, blue);
                       break;
                   default:
                       red = c0;
                       green = c1;
                       blue = c2;
                       break;
                   }
                   p[0] = ov::ComponentByte(blue);
                   p[1] = ov::ComponentByte(green);
                   p[2] = ov::ComponentByte(red);
               });
           })
        ? 1
        : 0;
}
