/*
 * Runs shell commands, makes temporary folders, and prepares the test rasters on the first request
 * for them. Two seeded pictures are converted into several GeoTIFF variants in a scratch folder,
 * which is then renamed to a fixed name, so later processes find it complete and only fill their
 * list. The list stays empty when a tool is missing or a step fails, which the callers check. GDAL
 * reads of whole bands give the reference pixels.
 */
#include "RasterTestSupport.h"

#include <gdal_priv.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

std::string RunCommand(const std::string& command, bool* ok)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok)
            *ok = false;
        return output;
    }
    char chunk[4096];
    size_t n;
    // The pipe is drained to its end before pclose, so the command cannot block on a full pipe or
    // be cut off while writing.
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    const int status = pclose(pipe);
    // A command killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS.
    if (ok)
        *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

bool HaveTool(const char* program)
{
    bool ok = false;
    RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1", &ok);
    return ok;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ov_raster_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string holds the real name only after
    // the call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

struct Fixtures {
    std::vector<TestRaster> rasters;
    bool made = false;
};

Fixtures& State()
{
    static Fixtures fixtures;
    return fixtures;
}

bool Run(const std::string& command)
{
    bool ok = false;
    RunCommand(command + " >/dev/null 2>&1", &ok);
    return ok;
}

void Make()
{
    Fixtures& f = State();
    if (f.made)
        return;
    // Set before the work, so a failed attempt is not repeated by every later call in the process.
    f.made = true;
    if (!HaveTool("convert") || !HaveTool("gdal_translate"))
        return;
    // Every test runs in a process of its own: the rasters are made once per build folder,
    // in a scratch folder that is renamed into place when complete.
    const std::filesystem::path final = std::filesystem::path(OV_TEST_BINARY_DIR) / "raster-fixtures-1";
    const bool ready = std::filesystem::exists(final / "complete");
    // The scratch folder lies beside the final one, so the rename stays within one file system.
    // When the set is ready the template is left unused.
    std::string scratch = (std::filesystem::path(OV_TEST_BINARY_DIR) / "raster-fixtures-XXXXXX").string();
    if (!ready && !mkdtemp(scratch.data()))
        return;
    const std::string dir = (ready ? final.string() : scratch) + "/";
    // A seeded plasma gives the same picture on every run.
    if (!ready && (!Run("convert -seed 7 -size 301x199 plasma:fractal -depth 8 " + dir + "rgb.png")
        || !Run("convert -seed 11 -size 300x200 plasma:fractal -depth 8 " + dir + "rgb300.png")))
        return;
    const std::string tiled = " -co TILED=YES -co BLOCKXSIZE=128 -co BLOCKYSIZE=128 ";
    // For 301 x 199 pixels this is 3010 m by 1990 m, 10 m a pixel; the 300 x 200 pictures get the
    // same extent and so slightly uneven pixels.
    const std::string geo = " -a_srs EPSG:32633 -a_ullr 500000 4600000 503010 4598010 ";
    struct Variant {
        const char* name;
        const char* source;
        const char* options;
        int width, height, bands;
        const char* type;
    };
    const Variant variants[] = {
        {"t", "rgb.png", "", 301, 199, 3, "Byte"},
        {"rgb16", "rgb.png", "-ot UInt16 -scale 0 255 0 65535", 301, 199, 3, "UInt16"},
        {"rgbf32", "rgb.png", "-ot Float32 -scale 0 255 -1000.5 1000.25", 301, 199, 3, "Float32"},
        {"cf64", "rgb.png", "-ot CFloat64 -b 1", 301, 199, 1, "CFloat64"},
        {"grey", "rgb.png", "-b 2", 301, 199, 1, "Byte"},
        {"rgba", "rgb.png", "-b 1 -b 2 -b 3 -b 1", 301, 199, 4, "Byte"},
        {"rgb300", "rgb300.png", "", 300, 200, 3, "Byte"},
        {"grey300s16", "rgb300.png", "-ot Int16 -b 3 -scale 0 255 -30000 30000", 300, 200, 1, "Int16"},
    };
    for (const Variant& v : variants) {
        if (!ready && !Run("gdal_translate -q " + geo + tiled + v.options + " " + dir + v.source + " " + dir + v.name
                           + ".tif"))
            return;
    }
    if (!ready) {
        // The marker goes in after the last raster, and the temporary stream closes it before the
        // rename.
        std::ofstream(dir + "complete") << "1";
        std::error_code ec;
        std::filesystem::rename(scratch, final, ec);
        if (ec)  // another test process finished first
            std::filesystem::remove_all(scratch, ec);
    }
    // After a lost race the winner's folder is used; if neither is there the list stays empty.
    if (!std::filesystem::exists(final / "complete"))
        return;
    for (const Variant& v : variants)
        f.rasters.push_back({v.name, (final / (std::string(v.name) + ".tif")).string(), v.width, v.height, v.bands,
                             v.type});
}

}  // namespace

const std::vector<TestRaster>& TestRasters()
{
    Make();
    return State().rasters;
}

const TestRaster* GeoRaster()
{
    for (const TestRaster& r : TestRasters())
        if (r.name == "t")
            return &r;
    return nullptr;
}

BandPixels ReadBandWithGdal(const std::string& path, int band)
{
    GDALAllRegister();
    BandPixels out;
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
    if (!ds)
        return out;
    // Bands count from 0 here and from 1 in GDAL.
    GDALRasterBand* rb = ds->GetRasterBand(band + 1);
    const GDALDataType type = rb->GetRasterDataType();
    out.width = ds->GetRasterXSize();
    out.height = ds->GetRasterYSize();
    out.pixelSize = GDALGetDataTypeSizeBytes(type);
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * out.pixelSize);
    // A failed read is told by empty bytes; width, height and pixel size stay set.
    if (rb->RasterIO(GF_Read, 0, 0, out.width, out.height, out.bytes.data(), out.width, out.height, type, 0, 0,
                     nullptr)
        != CE_None)
        out.bytes.clear();
    return out;
}
