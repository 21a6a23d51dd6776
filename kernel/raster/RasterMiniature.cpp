// The raster layer's miniature: the pyramid level that fits the size, rendered through the
// view band's channels and fitted, proportions kept, into a light grey picture.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/ColorSpace.h"
#include "core/DibPicture.h"
#include "raster/DibStretchLink.h"
#include "raster/RasterChif.h"
#include "raster/RasterRegion.h"
#include "raster/ViewBand.h"

namespace {

// Null until SetDibStretch is called; MakeMiniature then returns the plain background without the
// image.
std::atomic<ov::DibStretchProc> g_stretch{nullptr};

constexpr uint8_t kBackground = 192;

// What is needed to read one colour channel: its band, its display range and a buffer for the
// current block. A band of -1 marks a channel with no band, which reads as 0.
struct Channel {
    int band = -1;
    double minimum = 0.0;
    double maximum = 0.0;
    uint32_t type = 0;
    int pixelSize = 1;
    std::vector<char> block;
};

// Maps a stored sample to its place in the display range: with a range of 50..250, a sample of 100
// gives 0.25. Samples outside the range give results below 0 or above 1. An empty range would
// divide by zero and gives 0, as does a result that is not finite.
double Component(const Channel& c, size_t index)
{
    if (c.band < 0 || c.maximum == c.minimum)
        return 0.0;
    const double v = ov::PixelToDouble(c.block.data() + index * static_cast<size_t>(c.pixelSize), c.type);
    const double n = (v - c.minimum) / (c.maximum - c.minimum);
    return std::isfinite(n) ? n : 0.0;
}

}  // namespace

namespace ov {

void SetDibStretch(DibStretchProc proc)
{
    g_stretch.store(proc);
}

DibStretchProc GetDibStretch()
{
    return g_stretch.load();
}

}  // namespace ov

// The flag is set to 1 even when null is returned. On success the caller receives a DibPicture
// made with new and has to delete it as that type.
void* CRasterChif::GetMiniature(ov::SIZE size, int* flag)
{
    if (flag)
        *flag = 1;
    ov::DibPicture picture = MakeMiniature(size.cx, size.cy);
    if (picture.IsNull())
        return nullptr;
    return new (std::nothrow) ov::DibPicture(std::move(picture));
}

ov::DibPicture CRasterChif::MakeMiniature(int32_t width, int32_t height)
{
    ov::DibPicture picture = ov::DibPicture::Create(width, height, 24);
    if (picture.IsNull() || !Info() || !m_viewBand)
        return {};
    std::memset(picture.Bits(), kBackground, picture.BitsSize());
    const int mode = Info()->GetColorMode();
    const int channels = mode == OV_COLOR_GRAY ? 1 : mode == OV_COLOR_CMYK ? 4 : 3;
    // An unsupported colour mode gives an empty picture, whereas a layer without pixels still
    // gives the background.
    if (mode < OV_COLOR_GRAY || mode > OV_COLOR_CMYK)
        return {};
    if (m_width <= 0 || m_height <= 0 || m_blockWidth == 0 || m_blockHeight == 0)
        return picture;

    // Takes the coarser of the levels chosen for width and height, so one level serves both axes.
    const int level = std::max(GetPyramid(m_width, width, 1), GetPyramid(m_height, height, 1));
    const COV_Point64 levelSize = GetWHPyramid(level);
    const int64_t wc = levelSize.x;
    const int64_t hc = levelSize.y;
    if (wc <= 0 || hc <= 0 || wc > INT32_MAX || hc > INT32_MAX)
        return picture;
    ov::DibPicture levelPicture = ov::DibPicture::Create(static_cast<int32_t>(wc), static_cast<int32_t>(hc), 24);
    if (levelPicture.IsNull())
        return picture;

    Channel channel[4];
    for (int i = 0; i < channels; ++i) {
        Channel& c = channel[i];
        if (!m_viewBand->HasBand(i))
            continue;
        c.band = m_viewBand->GetBand(i);
        const RE_BAND_IMAGE_INFO& record = *Info()->GetBand(c.band);
        c.minimum = record.displayMinimum;
        c.maximum = record.displayMaximum;
        c.type = static_cast<uint32_t>(GetPixelType(c.band));
        c.pixelSize = GetPixelSize(c.band);
        // One buffer per channel is reused for each block in the loop below.
        c.block.assign(GetBlockSize(static_cast<uint32_t>(c.band)), 0);
    }

    const int64_t bw = m_blockWidth;
    const int64_t bh = m_blockHeight;
    // Rounded up so that a partly filled edge block counts: 130 pixels in blocks of 64 give 3.
    const int64_t across = (wc + bw - 1) / bw;
    const int64_t down = (hc + bh - 1) / bh;
    for (int64_t row = 0; row < down; ++row) {
        for (int64_t column = 0; column < across; ++column) {
            for (int i = 0; i < channels; ++i)
                if (channel[i].band >= 0)
                    ReadBlock(static_cast<uint32_t>(channel[i].band), static_cast<uint32_t>(level), column, row,
                              channel[i].block.data());
            // The last row and column of blocks may reach past the level; only pixels inside it
            // are copied.
            const int64_t lastY = std::min(hc, (row + 1) * bh);
            const int64_t lastX = std::min(wc, (column + 1) * bw);
            for (int64_t y = row * bh; y < lastY; ++y) {
                // Rows are stored in reverse: image row 0 goes to Row(hc - 1).
                uint8_t* line = levelPicture.Row(static_cast<int32_t>(hc - 1 - y));
                for (int64_t x = column * bw; x < lastX; ++x) {
                    // The stride is the full block width even in a clipped edge block, because
                    // ReadBlock fills whole blocks.
                    const auto index = static_cast<size_t>((y - row * bh) * bw + (x - column * bw));
                    double c[4] = {0, 0, 0, 0};
                    for (int i = 0; i < channels; ++i)
                        c[i] = Component(channel[i], index);
                    double red = 0, green = 0, blue = 0;
                    switch (mode) {
                    case OV_COLOR_GRAY:
                        red = green = blue = c[0];
                        break;
                    case OV_COLOR_HSB:
                        // Channels arrive as 0..1 shares and are stretched to the converter's
                        // units, here a hue in degrees: 0.5 becomes 180.
                        fncMath::HSBtoRGB(c[0] * 360.0, c[1], c[2], red, green, blue);
                        break;
                    case OV_COLOR_HLS:
                        fncMath::HLStoRGB(c[0] * 360.0, c[1], c[2], red, green, blue);
                        break;
                    case OV_COLOR_LAB:
                        // Lightness becomes 0..100 and the other two -128..127: a share of 0 gives
                        // -128, a share of 1 gives 127.
                        fncMath::LabtoRGB(c[0] * 100.0, c[1] * 255.0 - 128.0, c[2] * 255.0 - 128.0, red, green, blue);
                        break;
                    case OV_COLOR_CMYK:
                        fncMath::CMYKtoRGB(c[0], c[1], c[2], c[3], red, green, blue);
                        break;
                    default:
                        red = c[0];
                        green = c[1];
                        blue = c[2];
                        break;
                    }
                    uint8_t* p = line + x * 3;
                    // A 24-bit bitmap stores blue first, then green, then red.
                    p[0] = ov::ComponentByte(blue);
                    p[1] = ov::ComponentByte(green);
                    p[2] = ov::ComponentByte(red);
                }
            }
        }
    }

    // Fitted with a one-pixel margin, proportions kept for a square target.
    int64_t x = 1, y = 1, w = width - 2, h = height - 2;
    if (hc >= wc) {
        // A 100 x 200 level in a 64 x 64 picture gets w = 0.5 * 62 = 31 and x = 33 / 2 = 16, with
        // the full height of 62 kept.
        w = static_cast<int64_t>(static_cast<double>(wc) / static_cast<double>(hc) * static_cast<double>(width - 2));
        x = (width - w) / 2;
    } else {
        // The wide case mirrors it: 200 x 100 in 64 x 64 gives h = 31 and y = 16. Multiplying by
        // both target sides leaves the ratio hc / wc when they are equal.
        h = static_cast<int64_t>(static_cast<double>(hc * width) / static_cast<double>(wc * height)
                                 * static_cast<double>(height - 2));
        y = (height - h) / 2;
    }
    if (const ov::DibStretchProc stretch = ov::GetDibStretch()) {
        ov::BITMAPINFO target{picture.Header(), {}};
        ov::BITMAPINFO source{levelPicture.Header(), {}};
        stretch(&target, picture.Bits(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                static_cast<int>(h), 0, 0, static_cast<int>(wc), static_cast<int>(hc), &source, levelPicture.Bits(), 0,
                255);
    }
    return picture;
}
