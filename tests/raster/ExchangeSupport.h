#pragma once
// What the tests of region copies, DIB exchange, band operations and the layer's paged record
// share: packed DIBs built to order, single pixels read and written as numbers, and rasters
// of a given block size.

#include <cstdint>
#include <cstring>
#include <vector>

#include "RasterLayerSupport.h"
#include "platform/Dib.h"

// A packed DIB: 40-byte header, colour table (or bit-field masks), bottom-up rows.
struct PackedDibBytes {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int bits = 0;
    size_t pixelsAt = 0;

    static PackedDibBytes Make(int width, int height, int bits, uint32_t compression = 0,
                               const std::vector<uint32_t>& table = {}, uint32_t colorsUsed = 0)
    {
        PackedDibBytes d;
        d.width = width;
        d.height = height;
        d.bits = bits;
        ov::BITMAPINFOHEADER h = ov::MakeDibHeader(width, height, static_cast<uint16_t>(bits));
        h.biCompression = compression;
        h.biClrUsed = colorsUsed;
        d.pixelsAt = 40 + table.size() * 4;
        const int64_t rows = height < 0 ? -int64_t(height) : height;
        d.bytes.assign(d.pixelsAt + static_cast<size_t>(ov::DibRowBytes(width, bits) * rows), 0);
        std::memcpy(d.bytes.data(), &h, 40);
        if (!table.empty())
            std::memcpy(d.bytes.data() + 40, table.data(), table.size() * 4);
        return d;
    }
    void* data() { return bytes.data(); }
    // Row y of the picture, 0 at the top.
    uint8_t* Line(int y) { return bytes.data() + pixelsAt + static_cast<size_t>((height - 1 - y) * ov::DibRowBytes(width, bits)); }
    int32_t Field(size_t offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    void SetField(size_t offset, int32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
};

inline double PixelValue(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    alignas(16) unsigned char pixel[16] = {};
    if (!raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, pixel, nullptr))
        return -12345.0;
    return ov::PixelToDouble(pixel, static_cast<uint32_t>(raster->GetPixelType(band)));
}

inline void SetPixelValue(Ckor_Raster* raster, int band, int64_t x, int64_t y, double value)
{
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
    if (p)
        ov::DoubleToPixel(value, p + ((y % bh) * bw + x % bw) * raster->GetPixelSize(band),
                          static_cast<uint32_t>(raster->GetPixelType(band)));
    raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
}

// An edit-mode raster of `bands` bands with square blocks of `block` pixels.
inline OwnedRaster MakeRaster(Ckor_MainApp* app, int64_t width, int64_t height, int bands, uint32_t type = OV_PIXEL_UCHAR,
                              int mode = -1, uint32_t block = 32)
{
    auto d = MakeDescription(app, width, height, bands, type, mode);
    d->SetBlockSize(block, block);
    return OwnedRaster(Ckor_Raster::NewRaster(d.get(), nullptr));
}
