// Reading ERDAS IMAGINE files through the plug-in's OV_Read, every block of levels 0 and 2,
// beside GDAL's HFA driver reading the same file whole (RasterIO at full resolution and from
// its overview of factor 4): an 8192 x 8192 RGB Byte file uncompressed and compressed, a
// Float32 one and a 1-bit one. Rates in pixels per second; prints ours / GDAL.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal_priv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 8192;

// An unset OV_BENCH_DIR gives /tmp. The folder must be writable, because MakeFile puts both its
// script and the finished pictures there.
std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

// One source raster. The type has to be both a numpy type name and one that MakeFile can map:
// "float32" becomes GDT_Float32 and every other string becomes GDT_Byte.
struct Case {
    const char* name;
    int bands;
    const char* type;     // numpy type of the source
    const char* options;  // HFA creation options
};

const Case kCases[] = {
    {"rgb", 3, "uint8", "'BLOCKSIZE=64'"},
    {"rgb_compressed", 3, "uint8", "'BLOCKSIZE=64', 'COMPRESSED=YES'"},
    {"float32", 1, "float32", "'BLOCKSIZE=64'"},
    {"nbits1", 1, "uint8", "'BLOCKSIZE=64', 'NBITS=1'"},
};

// Writes the file once, with overviews of factors 2, 4 and 8, through python3-gdal.
std::string MakeFile(const Case& c)
{
    // The name depends only on the case, so a file found here is reused whatever it holds. After
    // changing kSide, the pattern or the options of a case, delete the old file or the old pixels
    // will be measured.
    const std::string path = Dir() + "/bench_erdas_" + c.name + ".img";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    const std::string script = Dir() + "/bench_erdas_make.py";
    FILE* s = std::fopen(script.c_str(), "w");
    // The arguments follow the order of the placeholders, and %%%% in the text reaches Python as
    // one percent sign. Each band is written in 16 strips of 512 rows. A pixel at x = 48, y = 16
    // of band index 1 gets 2 * 13 + 1 * 7 + 50 = 83, nbits1 keeps only the lowest bit of it, and
    // float32 halves it and adds noise. Setting ds to None closes the dataset, which writes it
    // out.
    std::fprintf(s,
                 "import numpy as np\nfrom osgeo import gdal\ngdal.UseExceptions()\n"
                 "N = %d\nrng = np.random.default_rng(1)\n"
                 "ds = gdal.GetDriverByName('HFA').Create('%s', N, N, %d, gdal.%s, [%s])\n"
                 "y, x = np.mgrid[0:512, 0:N]\n"
                 "for b in range(%d):\n"
                 "    for top in range(0, N, 512):\n"
                 "        v = ((x // 24) * 13 + ((y + top) // 16) * 7 + b * 50) %% 256\n"
                 "        if '%s' == 'nbits1': v = v & 1\n"
                 "        if '%s' == 'float32': v = v * 0.5 + rng.normal(size=v.shape)\n"
                 "        ds.GetRasterBand(b + 1).WriteArray(v.astype(np.%s), 0, top)\n"
                 "ds.BuildOverviews('NEAREST', [2, 4, 8])\nds = None\n",
                 kSide, path.c_str(), c.bands, std::string(c.type) == "float32" ? "GDT_Float32" : "GDT_Byte",
                 c.options, c.bands, c.name, c.name, c.type);
    std::fclose(s);
    // A non-zero exit status of the script becomes an empty path, which both benchmarks test for
    // before they start timing.
    if (std::system(("/usr/bin/python3 " + script).c_str()) != 0)
        return {};
    return path;
}

// Entry points of the plug-in, looked up by name at run time. The signatures are written by hand,
// so they must match the exported functions exactly; the casts would hide a difference.
struct Plugin {
    void* handle = nullptr;
    int (*open)(void*, COV_FileInfo*, const char*) = nullptr;
    int (*read)(COV_FileInfo*, int, void*, void*, RE_READ_REQUEST*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;
    static Plugin& Get()
    {
        // Loaded on the first call and kept until the process ends, so loading falls outside the
        // timed loops. When dlopen fails the pointers stay null, and Ours skips the run after
        // testing the handle.
        static Plugin p = [] {
            Plugin q;
            q.handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_erdas.so", RTLD_NOW | RTLD_LOCAL);
            if (q.handle) {
                q.open = reinterpret_cast<decltype(q.open)>(dlsym(q.handle, "OV_Open"));
                q.read = reinterpret_cast<decltype(q.read)>(dlsym(q.handle, "OV_Read"));
                q.close = reinterpret_cast<decltype(q.close)>(dlsym(q.handle, "OV_Close"));
            }
            return q;
        }();
        return p;
    }
};

// Times open, block reads and close together, as Gdal does, so that both rates include the cost of
// opening the file.
void Ours(benchmark::State& state, const Case& c, int level)
{
    Plugin& plugin = Plugin::Get();
    const std::string path = MakeFile(c);
    if (!plugin.handle || path.empty()) {
        state.SkipWithError("plug-in or file missing");
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        COV_FileInfo file(nullptr);
        if (!plugin.open(nullptr, &file, path.c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
        const int n = info->GetBandCount();
        const uint32_t bw = info->GetBlockWidth(0);
        const uint32_t bh = info->GetBlockHeight(0);
        // One block-sized buffer per band, reused for every block, so the pixels are decoded but
        // never assembled into a whole image.
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<void*> pointers;
        std::vector<int32_t> indices;
        for (int b = 0; b < n; ++b)
            buffers.emplace_back(size_t(bw) * bh * info->GetPixelSize(b));
        for (int b = 0; b < n; ++b) {
            pointers.push_back(buffers[size_t(b)].data());
            indices.push_back(b);
        }
        // The list keeps raw pointers into indices and pointers, so it is built only after both
        // vectors have stopped growing.
        RE_BAND_LIST list{n, indices.data(), pointers.data()};
        // Each level halves the side: 8192 at level 0 and 2048 at level 2. With 64 x 64 blocks
        // that makes 128 x 128 and 32 x 32 reads.
        const int64_t side = kSide >> level;
        for (int64_t by = 0; by * bh < side; ++by)
            for (int64_t bx = 0; bx * bw < side; ++bx) {
                // Value initialisation zeroes the fields that are not set below.
                RE_READ_REQUEST request{};
                request.level = level;
                request.column = bx;
                request.row = by;
                request.blockWidth = bw;
                request.blockHeight = bh;
                request.bandList = &list;
                plugin.read(&file, 0, nullptr, nullptr, &request);
            }
        benchmark::DoNotOptimize(buffers[0][0]);
        plugin.close(&file);
        // A pixel counts once however many bands it has. Gdal counts the same way, which keeps the
        // ratio valid for RGB.
        pixels += side * side;
    }
    state.SetItemsProcessed(pixels);
}

void Gdal(benchmark::State& state, const Case& c, int level)
{
    GDALAllRegister();
    const std::string path = MakeFile(c);
    if (path.empty()) {
        state.SkipWithError("file missing");
        return;
    }
    const int side = kSide >> level;
    const bool isFloat = std::string(c.type) == "float32";
    // Holds all bands one after another, 201,326,592 bytes for RGB at level 0. It is allocated
    // before the loop so that this is not timed.
    std::vector<uint8_t> image(size_t(side) * side * c.bands * (isFloat ? 4 : 1));
    int64_t pixels = 0;
    for (auto _ : state) {
        // Opening anew in each iteration keeps blocks cached by the previous dataset from serving
        // this one.
        auto* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
        if (!ds) {
            state.SkipWithError("GDAL open failed");
            return;
        }
        for (int b = 0; b < c.bands; ++b) {
            // GDAL counts bands from 1 and overviews from 0. Overview 0 has factor 2, so level 2
            // takes index 1, the one of factor 4; level 0 reads the band itself.
            GDALRasterBand* band = ds->GetRasterBand(b + 1);
            if (level)
                band = band->GetOverview(level - 1);
            const size_t plane = size_t(side) * side * (isFloat ? 4 : 1);
            // Request and buffer have the same size, so nothing is resampled, and the two zero
            // spacings mean tightly packed pixels.
            if (!band || band->RasterIO(GF_Read, 0, 0, side, side, image.data() + plane * b, side, side,
                                        isFloat ? GDT_Float32 : GDT_Byte, 0, 0, nullptr) != CE_None) {
                state.SkipWithError("GDAL read failed");
                GDALClose(ds);
                return;
            }
        }
        GDALClose(ds);
        benchmark::DoNotOptimize(image[0]);
        pixels += int64_t(side) * side;
    }
    state.SetItemsProcessed(pixels);
}

void Register()
{
    for (const Case& c : kCases)
        for (int level : {0, 2}) {
            // main rebuilds these names to find the results, so a change here must be made there
            // too.
            const std::string suffix = std::string(c.name) + "/level" + std::to_string(level);
            benchmark::RegisterBenchmark(("Ours/" + suffix).c_str(), Ours, c, level)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark(("Gdal/" + suffix).c_str(), Gdal, c, level)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : kCases)
        for (int level : {0, 2}) {
            // The library adds "/iterations:3" to the name because the count is fixed at
            // registration. Without UseRealTime there is no further suffix, and the rates are
            // based on CPU time.
            const std::string suffix = std::string(c.name) + "/level" + std::to_string(level) + "/iterations:3";
            reporter.Pair("Ours/" + suffix, "Gdal/" + suffix);
            // A pair is printed only when both rates are positive, which leaves out skipped or
            // filtered runs and avoids a division by zero.
            const double ours = reporter.Rate("Ours/" + suffix);
            const double gdal = reporter.Rate("Gdal/" + suffix);
            if (ours > 0 && gdal > 0)
                std::printf("%-28s ours %8.1f MPixel/s, GDAL %8.1f MPixel/s, ours / GDAL = %.2f\n", suffix.c_str(),
                            ours / 1e6, gdal / 1e6, ours / gdal);
        }
    benchmark::Shutdown();
    return 0;
}
