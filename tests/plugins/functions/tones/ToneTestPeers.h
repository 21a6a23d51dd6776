/*
 * Carries pixels between files, vectors of doubles and raster layers. ReadPeerImage turns a tool's
 * output file into one vector per band, row after row, and LoadPeerImage hands those same vectors
 * to SetBandValues, so values keep the scale of their file all the way. MakeToneFixtures writes
 * input files through ToolRuns, and WritePeerImage writes a single band. Failure shows in the
 * return value: false, or an image without bands.
 */
#pragma once
// What the tone tests against ImageMagick share: running a tool, reading its answer through GDAL
// and loading an image into a raster layer of the test document.

#include <gdal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ToneTestSupport.h"

// Success is an exit status of 0; the tool's own output is dropped.
inline bool ToolRuns(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Pixel (x, y) of band b is bands[b][y * width + x], as a double whatever the stored type was.
struct PeerImage {
    int width = 0;
    int height = 0;
    GDALDataType type = GDT_Byte;
    std::vector<std::vector<double>> bands;
};

inline PeerImage ReadPeerImage(const std::string& path)
{
    PeerImage image;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds)
        return image;
    image.width = GDALGetRasterXSize(ds);
    image.height = GDALGetRasterYSize(ds);
    // GDAL counts bands from 1, so band 1 of the file lands in bands[0].
    for (int b = 1; b <= GDALGetRasterCount(ds); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        // Each band overwrites the type, so the last band's type stands for the whole image.
        image.type = GDALGetRasterDataType(band);
        std::vector<double> values(static_cast<size_t>(image.width) * image.height);
        // GDAL converts to double without scaling: a stored 65535 arrives as 65535.0.
        if (GDALRasterIO(band, GF_Read, 0, 0, image.width, image.height, values.data(), image.width, image.height,
                         GDT_Float64, 0, 0) != CE_None)
            return {};
        image.bands.push_back(std::move(values));
    }
    GDALClose(ds);
    return image;
}

// Whether the image was written whole.
inline bool WritePeerImage(const std::string& path, int width, const std::vector<double>& values)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    // The height follows from the count: 512 values at width 256 make 2 rows. The file holds
    // bytes, so GDAL rounds and clamps, and 300 is stored as 255.
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), width, static_cast<int>(values.size()) / width, 1, GDT_Byte, nullptr);
    if (!ds)
        return false;
    // GDALRasterIO takes a non-const buffer even when it writes to the file.
    std::vector<double> copy = values;
    const bool written =
        GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, width, static_cast<int>(values.size()) / width,
                     copy.data(), width, static_cast<int>(values.size()) / width, GDT_Float64, 0, 0) == CE_None;
    // Closing flushes the file, which must happen before another tool opens it.
    GDALClose(ds);
    return written;
}

// The fixtures of the tone peers in `dir`: rose as rgb8.tif, rgb16.tif and f32.tif (0..1), and
// the 256 x 1 grey ramp.tif.
inline bool MakeToneFixtures(const std::string& dir)
{
    const auto at = [&](const char* name) { return dir + "/" + name; };
    // The order matters: rgb8.tif is made from rose.png and is then the source of the 16-bit and
    // float files. The scales keep equal tones equal, so 51 becomes 13107 and 0.2. The chain stops
    // at the first tool that fails.
    return ToolRuns("convert rose: -depth 8 " + at("rose.png"))
           && ToolRuns("gdal_translate -q " + at("rose.png") + " " + at("rgb8.tif"))
           && ToolRuns("gdal_translate -q -ot UInt16 -scale 0 255 0 65535 " + at("rgb8.tif") + " " + at("rgb16.tif"))
           && ToolRuns("gdal_translate -q -ot Float32 -scale 0 255 0 1 " + at("rgb8.tif") + " " + at("f32.tif"))
           && ToolRuns("convert -size 256x1 gradient: -depth 8 " + at("ramp.png"))
           && ToolRuns("gdal_translate -q -b 1 " + at("ramp.png") + " " + at("ramp.tif"));
}

// A raster layer holding the image: RGB for three bands, grey for one.
inline int LoadPeerImage(ToneWorld& world, const PeerImage& image)
{
    // Types other than UInt16 and Float32 are loaded as OV_PIXEL_UCHAR.
    const uint32_t type = image.type == GDT_UInt16 ? OV_PIXEL_USHORT : image.type == GDT_Float32 ? OV_PIXEL_FLOAT
                                                                                                  : OV_PIXEL_UCHAR;
    const int bands = static_cast<int>(image.bands.size());
    const int index = world.AddRaster(image.width, image.height, bands, type, bands == 3 ? OV_COLOR_RGB : OV_COLOR_GRAY);
    Ckor_Raster* raster = world.Raster(index);
    for (int b = 0; b < bands; ++b) {
        if (type == OV_PIXEL_FLOAT)
            SetDisplayRange(raster, b, 0, 1);
        if (type == OV_PIXEL_USHORT)
            SetDisplayRange(raster, b, 0, 65535);
        SetBandValues(raster, b, image.bands[static_cast<size_t>(b)]);
    }
    return index;
}
