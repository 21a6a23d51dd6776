#pragma once
// What the raster analysis tests share: edit-mode rasters of any pixel type and block size,
// filled from a function or from a band that GDAL read, and their pixels read back.

#include <cstring>
#include <functional>
#include <string>

#include "RasterLayerSupport.h"
#include "RasterTestSupport.h"
#include "TestApp.h"

// A raster of `bands` bands of one type with the given block size, each band's display range
// set to lo..hi with `levels` levels.
inline OwnedRaster MakeRaster(Ckor_MainApp* app, int64_t w, int64_t h, int bands, uint32_t type, uint32_t bw,
                              uint32_t bh, int mode = -1)
{
    auto d = MakeDescription(app, w, h, bands, type, mode);
    d->SetBlockSize(bw, bh);
    return OwnedRaster(Ckor_Raster::NewRaster(d.get(), nullptr));
}

inline void SetDisplayRange(Ckor_Raster* r, int band, double lo, double hi, int levels)
{
    RE_BAND_IMAGE_INFO* b = r->GetImageInfo()->GetBand(band);
    b->displayMinimum = lo;
    b->displayMaximum = hi;
    b->levels = levels;
}

// Writes value(x, y) into every pixel of the band's level 0, the block padding included (x and
// y then lie beyond the image).
inline void FillBand(Ckor_Raster* r, int band, const std::function<double(int64_t, int64_t)>& value)
{
    const int64_t bw = r->GetBlockWidth();
    const int64_t bh = r->GetBlockHeight();
    const COV_Point64 n = r->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const uint32_t type = static_cast<uint32_t>(r->GetPixelType(band));
    const int ps = r->GetPixelSize(band);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            char* p = r->Get_lpBlock(static_cast<uint32_t>(band), 0, col, row);
            for (int64_t y = 0; p && y < bh; ++y)
                for (int64_t x = 0; x < bw; ++x)
                    ov::DoubleToPixel(value(col * bw + x, row * bh + y), p + (y * bw + x) * ps, type);
            r->ReleaseLPBlock(static_cast<uint32_t>(band), 0, col, row);
        }
}

// Copies the bytes of a band GDAL read (of the same pixel size) into the raster's band.
inline void FillFromGdal(Ckor_Raster* r, int band, const BandPixels& pixels)
{
    const int64_t bw = r->GetBlockWidth();
    const int64_t bh = r->GetBlockHeight();
    const COV_Point64 n = r->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const int ps = pixels.pixelSize;
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            char* p = r->Get_lpBlock(static_cast<uint32_t>(band), 0, col, row);
            for (int64_t y = 0; p && y < bh; ++y)
                for (int64_t x = 0; x < bw; ++x) {
                    const int64_t gx = col * bw + x;
                    const int64_t gy = row * bh + y;
                    if (gx < pixels.width && gy < pixels.height)
                        std::memcpy(p + (y * bw + x) * ps, pixels.At(gx, gy), static_cast<size_t>(ps));
                }
            r->ReleaseLPBlock(static_cast<uint32_t>(band), 0, col, row);
        }
}

// One complex sample of level 0 at full-resolution coordinates.
inline tag_RE_COMPLEX_DOUBLE ComplexAt(Ckor_Raster* r, int band, int64_t x, int64_t y)
{
    tag_RE_COMPLEX_DOUBLE s{0, 0};
    r->GetPixel(static_cast<uint32_t>(band), 0, x, y, &s, nullptr);
    return s;
}

// The application of every analysis test, with the program's texts.
class AnalysisTest : public testing::Test {
protected:
    ov::ResourceModuleScope scope{&TestProgramTexts()};
    LayerApp app;
};
