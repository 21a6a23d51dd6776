/*
 * Makes the small pictures shown in the band list. MakeThumbnail chooses between the colour and
 * the grey maker and turns exceptions into a missing picture. Both makers pick a reduced pyramid
 * level, let WalkBlocks read it block by block into a source picture, map the raw values through
 * the band's display range to bytes and have FitAndStretch scale the result into the thumbnail.
 * Nothing is kept between calls: raster, description and row data come from the list, whose row
 * must already exist.
 */
#include "BandThumbnails.h"

#include <cmath>
#include <cstring>

#include "BandsListBox.h"
#include "core/ColorSpace.h"
#include "display/Blitters.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

BandDib::BandDib(int32_t width, int32_t height, uint8_t fill)
{
    // Rows are padded to whole 32-bit words, so the buffer is sized by DibRowBytes and not by
    // width * 3. A 32 x 24 picture needs 96 bytes a row and 2304 in all.
    info.bmiHeader = ov::MakeDibHeader(width, height, 24);
    bits.assign(static_cast<size_t>(ov::DibRowBytes(width, 24) * height), fill);
}

uint8_t* BandDib::Row(int64_t rowFromTop)
{
    // Storage is bottom-up, so row 0 from the top is the last one in the buffer. The row number is
    // not checked here; WalkBlocks clips to the height beforehand.
    return ov::DibRowFromTop(bits.data(), info.bmiHeader, rowFromTop);
}

QImage BandDib::ToImage() const
{
    // This image only borrows the buffer; mirrored() below returns a new image with its own
    // pixels, so the result may outlive the BandDib. BGR888 is the byte order of a 24-bit bitmap.
    const QImage bottomUp(bits.data(), Width(), Height(), static_cast<qsizetype>(ov::DibRowBytes(Width(), 24)),
                          QImage::Format_BGR888);
    return bottomUp.mirrored(false, true);
}

namespace layersfx {

namespace {

// Pictures larger than this are not made (a thumbnail reads a reduced level; this only keeps a
// strip of extreme proportions from asking for an absurd buffer).
constexpr int64_t kMaxSourceBytes = int64_t(256) << 20;

std::unique_ptr<BandDib> MakeSource(int64_t w, int64_t h, uint8_t fill)
{
    // Null for an empty or oversized picture, tested before the narrowing casts. The limit is
    // 268435456 bytes: 9000 x 9000 pixels take 243000000 and pass, 10000 x 10000 take 300000000
    // and are refused.
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX || ov::DibRowBytes(w, 24) * h > kMaxSourceBytes)
        return nullptr;
    try {
        return std::make_unique<BandDib>(static_cast<int32_t>(w), static_cast<int32_t>(h), fill);
    } catch (const std::bad_alloc&) {
        // Lack of memory is treated like an oversized picture: the makers then return the
        // thumbnail with its plain fill.
        return nullptr;
    }
}

// The source picture fitted into the thumbnail with a one-pixel margin.
void FitAndStretch(BandDib& thumbnail, const BandDib& source)
{
    const int w = source.Width(), h = source.Height();
    int x, y, width, height;
    // A wide picture takes the full 30 pixels and is centred vertically: 400 x 200 gives a height
    // of 200 * 32 / 9600 * 22 = 14 and y = 5. Any other takes the full 22 in height: 200 x 400
    // gives a width of 15 and x = 8.
    if (w > h) {
        const uint32_t w24 = static_cast<uint32_t>(w) * 24u;
        const int dh = static_cast<int>(static_cast<double>(h) * 32.0 / static_cast<double>(w24) * 22.0);
        x = 1;
        y = ((22 - dh) >> 1) + 1;
        width = 30;
        height = dh;
    } else {
        const int dw = static_cast<int>(static_cast<double>(w) / static_cast<double>(h) * 30.0);
        y = 1;
        x = ((30 - dw) >> 1) + 1;
        width = dw;
        height = 22;
    }
    // A very long strip truncates to zero here: 1000 x 20 gives a height of 0.58, so 0. Nothing is
    // drawn then and the thumbnail keeps its fill.
    if (width > 0 && height > 0)
        OVStretchDIB(&thumbnail.info, thumbnail.bits.data(), x, y, width, height, 0, 0, w, h, &source.info,
                     source.bits.data(), 0, 255);
}

// One display channel during the making of a picture: the band behind it (-1 for none), whether it
// takes part, its display range and a buffer for one block that is filled anew for each block of
// the grid.
struct Channel {
    int band = -1;
    bool used = false;
    double lo = 0.0, scale = 0.0;
    uint32_t type = 0;
    std::vector<uint8_t> block;

    // The pixel's value through the display range; 0 for an index past the block.
    double Value(size_t index) const
    {
        // Tests the end of the pixel, not its start: with 2-byte samples and a block of 8 bytes,
        // index 3 needs 8 bytes and passes, index 4 needs 10 and gives 0.
        if ((index + 1) * static_cast<size_t>(ov::PixelSize(type)) > block.size())
            return 0.0;
        // The display minimum maps to 0 and the maximum to 1. Values outside the range are not
        // limited here; ComponentByte does that at the end.
        return (BandRawValue(block.data(), type, index) - lo) * scale;
    }
};

// Every block of the grid is read, then every pixel of it that lies inside the source picture
// is written; the index in the block counts in the raster's own block width.
template <class Read, class Pixel>
void WalkBlocks(const COV_Point64& grid, int64_t bw, int64_t bh, BandDib& source, const Read& read, const Pixel& pixel)
{
    const int64_t w = source.Width(), h = source.Height();
    for (int64_t y = 0; y < grid.y; ++y)
        for (int64_t x = 0; x < grid.x; ++x) {
            read(x, y);
            // The last blocks reach past the picture and are cut off. With a width of 300 and
            // blocks of 128, column 2 begins at 256 and ends at 300 instead of 384. A block wholly
            // outside gives empty loops.
            const int64_t right = std::min(x * bw + bw, w), bottom = std::min(y * bh + bh, h);
            for (int64_t j = y * bh; j < bottom; ++j) {
                uint8_t* out = source.Row(j);
                // The index counts in full block rows even where the block is cut: with a block
                // width of 128, the pixel 2 rows down and 5 across is number 261.
                for (int64_t i = x * bw; i < right; ++i)
                    pixel(static_cast<size_t>((j - y * bh) * bw + (i - x * bw)), out + i * 3);
            }
        }
}

void SetRange(Channel& channel, const RE_BAND_IMAGE_INFO& record)
{
    channel.lo = record.displayMinimum;
    // A range of 100 to 300 gives 0.005, so a raw value of 200 becomes 0.5. Equal limits give an
    // infinite scale, whose products are infinite or not a number; ComponentByte still turns those
    // into a byte.
    channel.scale = 1.0 / (record.displayMaximum - record.displayMinimum);
    channel.type = record.pixelType;
}

}  // namespace

// Does not check the length of the block; Channel::Value does so before calling. An unknown pixel
// type gives 0.
double BandRawValue(const uint8_t* block, uint32_t pixelType, size_t index)
{
    auto at = [&](auto sample) {
        using T = decltype(sample);
        T value;
        // Copied out bytewise, because a byte buffer promises no alignment for the sample type.
        std::memcpy(&value, block + index * sizeof(T), sizeof(T));
        return static_cast<double>(value);
    };
    auto magnitude = [&](auto sample) {
        using T = decltype(sample);
        T pair[2];
        std::memcpy(pair, block + index * 2 * sizeof(T), sizeof pair);
        // The length of the pair: 3 and 4 give 5. The casts make the products double, so large
        // float samples do not overflow when squared.
        return std::sqrt(static_cast<double>(pair[0]) * pair[0] + static_cast<double>(pair[1]) * pair[1]);
    };
    switch (pixelType) {
    case OV_PIXEL_UCHAR: return at(uint8_t{});
    case OV_PIXEL_CHAR: return at(int8_t{});
    case OV_PIXEL_USHORT: return at(uint16_t{});
    case OV_PIXEL_SHORT: return at(int16_t{});
    case OV_PIXEL_ULONG: return at(uint32_t{});
    case OV_PIXEL_LONG: return at(int32_t{});
    case OV_PIXEL_FLOAT: return at(float{});
    case OV_PIXEL_DOUBLE: return at(double{});
    case OV_PIXEL_CFLOAT: return magnitude(float{});
    case OV_PIXEL_CDOUBLE: return magnitude(double{});
    default: return 0.0;
    }
}

uint8_t ComponentByte(double c, uint8_t nanByte)
{
    // Has to come first: a value that is not a number would pass through max and min, and its
    // conversion to a byte is undefined. Otherwise 0.5 gives 127, while 1.2 is limited to 1 and
    // gives 255.
    if (std::isnan(c))
        return nanByte;
    return static_cast<uint8_t>(std::min(std::max(c, 0.0), 1.0) * 255.0);
}

std::unique_ptr<BandDib> MakeThumbnail(CBandsListBox* list, int row)
{
    BAND_ROW* data = list ? list->RowData(row) : nullptr;
    Ckor_Raster* raster = list ? list->Raster() : nullptr;
    if (!data || !raster || !list->imageInfo)
        return nullptr;
    try {
        if (data->band < 0)
            return MakeColourThumbnail(list, row);
        Ckor_RasterViewBand* view = raster->GetViewBand();
        // A band counts as coloured when it feeds one of the first three display channels. That
        // matters only in RGB mode; in the other modes a single band is drawn grey.
        const bool coloured = view && (view->GetBand(0) == data->band || view->GetBand(1) == data->band ||
                                       view->GetBand(2) == data->band);
        if (coloured && list->imageInfo->GetColorMode() == OV_COLOR_RGB)
            return MakeColourThumbnail(list, row);
        return MakeGreyThumbnail(list, row);
    } catch (...) {
        // A block the kernel cannot give leaves the row without a picture.
        return nullptr;
    }
}

// Serves two kinds of row: the composite row uses every channel that has a band, a band's row only
// the channels showing that band. The others stay 0, so the band of the red channel appears in
// shades of red.
std::unique_ptr<BandDib> MakeColourThumbnail(CBandsListBox* list, int row)
{
    BAND_ROW* data = list->RowData(row);
    Ckor_Raster* raster = list->Raster();
    COV_ImageInfo* info = list->imageInfo.get();
    if (!data || !raster || !info || info->GetBandCount() < 1)
        return nullptr;
    const int mode = info->GetColorMode();
    // The number of components the mode combines; 0 for an unknown mode, which leaves the row
    // without a picture.
    const int channelCount = mode == OV_COLOR_GRAY ? 1 : mode == OV_COLOR_CMYK ? 4 : (mode >= 2 && mode <= 5) ? 3 : 0;
    if (channelCount == 0)
        return nullptr;
    auto thumbnail = std::make_unique<BandDib>(kThumbWidth, kThumbHeight, 192);
    const int64_t fullWidth = info->GetWidth(0), fullHeight = info->GetHeight(0);
    // The level is worked out for width and height separately and the larger of the two is taken,
    // so one reduction serves both directions.
    const int level = std::max(Ckor_Raster::GetPyramid(fullWidth, kThumbWidth, 1),
                               Ckor_Raster::GetPyramid(fullHeight, kThumbHeight, 1));
    const COV_Point64 size = raster->GetWHPyramid(level);
    const int64_t w = static_cast<uint32_t>(size.x), h = static_cast<uint32_t>(size.y);
    std::unique_ptr<BandDib> source = MakeSource(w, h, 0);
    if (!source)
        return thumbnail;
    // The raster's own block size: the description's copy may still hold the format's.
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    // The list's description and the live raster may disagree on the number of bands; the smaller
    // count gives indices valid in both.
    const int bands = std::min(info->GetBandCount(), raster->GetImageInfo() ? raster->GetImageInfo()->GetBandCount() : 0);
    const RE_VIEW_BANDS_ROW* table = raster->GetViewBand() ? raster->GetViewBand()->GetViewBands() : nullptr;
    Channel channels[4];
    for (int c = 0; c < channelCount; ++c) {
        const int b = table ? table->channels[c].band : -1;
        // A stored channel may name a band the raster no longer has.
        channels[c].band = b >= 0 && b < bands ? b : -1;
        if (channels[c].band < 0)
            continue;
        channels[c].used = (data->band >= 0 && channels[c].band == data->band) || data->band < 0;
        if (!channels[c].used)
            continue;
        SetRange(channels[c], *info->GetBand(channels[c].band));
        channels[c].block.assign(raster->GetBlockSize(static_cast<uint32_t>(channels[c].band)), 0);
    }
    if (bw < 1 || bh < 1)
        return thumbnail;
    const COV_Point64 grid = raster->GetNumberBlocks(0, static_cast<uint32_t>(level));
    // One call fills the buffers of all channels in use with the same block, so the pixel step
    // below can use one index for all of them.
    const auto read = [&](int64_t x, int64_t y) {
        for (Channel& channel : channels)
            if (channel.used)
                raster->ReadBlock(static_cast<uint32_t>(channel.band), static_cast<uint32_t>(level), x, y,
                                  channel.block.data());
    };
    WalkBlocks(grid, bw, bh, *source, read, [&](size_t index, uint8_t* pixel) {
        // Channels not in use keep 0 and still go into the colour conversion.
        double p[4] = {0, 0, 0, 0};
        for (int c = 0; c < channelCount; ++c)
            if (channels[c].used)
                p[c] = channels[c].Value(index);
        double r = 0, g = 0, b = 0;
        switch (mode) {
        case OV_COLOR_GRAY: r = g = b = p[0]; break;
        case OV_COLOR_RGB: r = p[0], g = p[1], b = p[2]; break;
        // The components arrive as 0 to 1 and are spread to the ranges of the conversions: a hue
        // of 0.25 becomes 90 degrees, and the a and b of LAB run from -128 to 127.
        case OV_COLOR_HSB: fncMath::HSBtoRGB(p[0] * 360.0, p[1], p[2], r, g, b); break;
        case OV_COLOR_HLS: fncMath::HLStoRGB(p[0] * 360.0, p[1], p[2], r, g, b); break;
        case OV_COLOR_LAB: fncMath::LabtoRGB(p[0] * 100.0, p[1] * 255.0 - 128.0, p[2] * 255.0 - 128.0, r, g, b); break;
        default: fncMath::CMYKtoRGB(p[0], p[1], p[2], p[3], r, g, b); break;
        }
        // The bitmap stores blue first, then green and red.
        pixel[0] = ComponentByte(b, 255);
        pixel[1] = ComponentByte(g, 255);
        pixel[2] = ComponentByte(r, 255);
    });
    FitAndStretch(*thumbnail, *source);
    return thumbnail;
}

std::unique_ptr<BandDib> MakeGreyThumbnail(CBandsListBox* list, int row)
{
    BAND_ROW* data = list->RowData(row);
    Ckor_Raster* raster = list->Raster();
    COV_ImageInfo* info = list->imageInfo.get();
    if (!data || !raster || !info || info->GetBandCount() < 1)
        return nullptr;
    auto thumbnail = std::make_unique<BandDib>(kThumbWidth, kThumbHeight, 0);
    const int64_t fullWidth = info->GetWidth(0), fullHeight = info->GetHeight(0);
    // The smaller ratio is used, so the reduced picture stays at least about as large as the
    // thumbnail. For 4000 x 3000 both ratios are 125; the logarithm 6.97 truncates to level 6, the
    // factor is 64 and the picture read is 63 x 47.
    const int64_t ratio = std::min(fullWidth / kThumbWidth, fullHeight / kThumbHeight);
    // A raster smaller than the thumbnail has the ratio 0, which has no logarithm; it is read at
    // level 0.
    const int level = ratio > 0 ? static_cast<int>(std::log(static_cast<double>(ratio)) / std::log(2.0)) : 0;
    const double factor = std::pow(2.0, level);
    const int64_t w = static_cast<int64_t>(std::ceil(static_cast<double>(fullWidth) / factor));
    const int64_t h = static_cast<int64_t>(std::ceil(static_cast<double>(fullHeight) / factor));
    std::unique_ptr<BandDib> source = MakeSource(w, h, 0);
    if (!source)
        return thumbnail;
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    const int bands = std::min(info->GetBandCount(), raster->GetImageInfo() ? raster->GetImageInfo()->GetBandCount() : 0);
    // When the band or the block size is not usable, nothing is read and the black source picture
    // is stretched as it is.
    if (data->band >= 0 && data->band < bands && bw > 0 && bh > 0) {
        Channel channel;
        channel.band = data->band;
        SetRange(channel, *info->GetBand(data->band));
        channel.block.assign(raster->GetBlockSize(static_cast<uint32_t>(channel.band)), 0);
        const COV_Point64 grid = raster->GetNumberBlocks(static_cast<uint32_t>(channel.band), static_cast<uint32_t>(level));
        const auto read = [&](int64_t x, int64_t y) {
            raster->ReadBlock(static_cast<uint32_t>(channel.band), static_cast<uint32_t>(level), x, y, channel.block.data());
        };
        WalkBlocks(grid, bw, bh, *source, read, [&](size_t index, uint8_t* pixel) {
            // Three equal bytes make grey. Not a number becomes black here, whereas the colour
            // picture uses 255.
            pixel[0] = pixel[1] = pixel[2] = ComponentByte(channel.Value(index), 0);
        });
    }
    FitAndStretch(*thumbnail, *source);
    return thumbnail;
}

}  // namespace layersfx
