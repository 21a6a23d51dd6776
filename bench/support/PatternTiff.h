#pragma once
// A Byte GeoTIFF whose pixels a function gives, written row by row through GDAL: the anchors'
// copy of the pixels that a benchmark's layers hold.
#include <gdal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ov::bench {

// `geoTransform` may be null (no placement). False when GDAL cannot create the file.
inline bool WritePatternTiff(const std::string& path, int width, int height, int bands, const double* geoTransform,
                             const std::function<uint8_t(int band, int x, int y)>& value)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, bands, GDT_Byte, nullptr);
    if (!ds)
        return false;
    if (geoTransform)
        GDALSetGeoTransform(ds, const_cast<double*>(geoTransform));
    std::vector<uint8_t> row(static_cast<size_t>(width));
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b)
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = value(b, x, y);
            ok = GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0,
                              0) == CE_None;
        }
    GDALClose(ds);
    return ok;
}

}  // namespace ov::bench
