#pragma once
// What the raster tests share: peer tools run through the shell, a temporary folder, the test
// rasters made once per run with ImageMagick and gdal_translate, and GDAL reads of them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs a shell command and returns its standard output; `ok` tells whether it exited with 0.
std::string RunCommand(const std::string& command, bool* ok = nullptr);
bool HaveTool(const char* program);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// One test raster: its file and what it holds.
struct TestRaster {
    std::string name;  // e.g. "rgb8_301x199"
    std::string path;
    int width = 0;
    int height = 0;
    int bands = 0;
    std::string gdalType;  // "Byte", "UInt16", ...
};

// The rasters of the read-path and band-storage tests, made on first use in a folder that
// lives until the program ends. Empty when the tools are missing.
const std::vector<TestRaster>& TestRasters();
// The 301 x 199 RGB GeoTIFF in EPSG:32633 with 10 m pixels ("t.tif").
const TestRaster* GeoRaster();

// A whole band of a raster read with GDAL, `pixelSize` bytes per pixel in the band's type.
struct BandPixels {
    int width = 0;
    int height = 0;
    int pixelSize = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int64_t x, int64_t y) const
    {
        return bytes.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * pixelSize;
    }
};
BandPixels ReadBandWithGdal(const std::string& path, int band);
