// Reading a 10000 x 10000 24-bit TGA file, uncompressed and run-length encoded, through the
// plug-in's OV_Prepare and every OV_Read, beside GDAL's whole-image RasterIO; and the
// writer's run-length and colour-mapped saves beside convert. Prints ours / anchor.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal_priv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TargaWriter.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "support/RateReporter.h"

namespace {

// The side is not a multiple of the 256-pixel block or the 24-pixel run, so both readers also meet
// cut-off edges. It must fit the two-byte size fields of the TGA header.
constexpr int kSide = 10000;

std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

// Integer division makes tiles of 24 x 16 equal pixels, and the mask wraps the sum to a byte: x =
// 48, y = 32, c = 1 gives 26 + 14 + 50 = 90. Neighbouring tiles in a row differ by 13 modulo 256,
// so no run continues past 24 pixels.
uint8_t Value(int x, int y, int c)
{
    return static_cast<uint8_t>(((x / 24) * 13 + (y / 16) * 7 + c * 50) & 255);
}

// Writes the test image once: rows bottom-up, runs of 24 equal pixels.
std::string MakeFile(bool rle)
{
    const std::string path = Dir() + (rle ? "/bench_targa_rle.tga" : "/bench_targa_raw.tga");
    // A file that already exists is taken as it is, without a look at its content, so after a
    // change to kSide, Value or the header the old files must be deleted.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    // Type 2 is uncompressed true colour, type 10 the same with run-length packets. Sizes are low
    // byte first: 10000 becomes 16, 39. The last byte, 0, puts the origin at the bottom left,
    // which is why the rows below are written from the bottom up.
    const uint8_t header[18] = {0, 0, static_cast<uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                kSide & 255, kSide >> 8, kSide & 255, kSide >> 8, 24, 0};
    std::fwrite(header, 1, 18, f);
    std::vector<uint8_t> row;
    for (int r = 0; r < kSide; ++r) {
        const int y = kSide - 1 - r;
        row.clear();
        for (int x = 0; x < kSide;) {
            if (rle) {
                const int n = std::min(24 - x % 24, kSide - x);
                // The high bit marks a run packet and the low seven bits hold the length less one:
                // 24 pixels give 0x97, and the last run of a row, 16 pixels, gives 0x8F. One pixel
                // follows, in the file's blue, green, red order.
                row.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
                for (int c = 2; c >= 0; --c)
                    row.push_back(Value(x, y, c));
                x += n;
            } else {
                for (int c = 2; c >= 0; --c)
                    row.push_back(Value(x, y, c));
                ++x;
            }
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    return path;
}

// Members are initialised in the order they are declared, so handle must stay first: the dlsym
// calls after it use it. RTLD_NOW resolves the library's functions at load, not during a timed
// read.
struct Plugin {
    void* handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_targa.so", RTLD_NOW | RTLD_LOCAL);
    int (*open)(void*, COV_FileInfo*, const char*) = reinterpret_cast<decltype(open)>(dlsym(handle, "OV_Open"));
    int (*prepare)(COV_FileInfo*, int, void*, void*) = reinterpret_cast<decltype(prepare)>(dlsym(handle, "OV_Prepare"));
    int (*read)(COV_FileInfo*, int, void*, void*, RE_READ_REQUEST*) = reinterpret_cast<decltype(read)>(dlsym(handle, "OV_Read"));
    void (*close)(COV_FileInfo*) = reinterpret_cast<decltype(close)>(dlsym(handle, "OV_Close"));
};

void Ours(benchmark::State& state, bool rle)
{
    // Static, so the library is loaded once, before the first timed loop, and shared by the raw
    // and the run-length benchmark.
    static Plugin plugin;
    const std::string path = MakeFile(rle);
    const uint32_t bs = 256;
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(bs * bs));
    void* pointers[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
    int32_t bands[3] = {0, 1, 2};
    RE_BAND_LIST list{3, bands, pointers};
    for (auto _ : state) {
        // Opening, preparing and closing are timed with the reads, as the GDAL benchmark times its
        // own open and close.
        COV_FileInfo file(nullptr);
        if (!plugin.open(nullptr, &file, path.c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        plugin.prepare(&file, 0, nullptr, nullptr);
        // 10000 / 256 rounds up to 40 blocks a side, so one pass makes 1600 requests of three
        // bands each. The last column and row start at 9984 and hold only 16 image pixels. Every
        // request fills the same three buffers.
        for (int64_t by = 0; by * bs < kSide; ++by)
            for (int64_t bx = 0; bx * bs < kSide; ++bx) {
                RE_READ_REQUEST request{};
                request.column = bx;
                request.row = by;
                request.blockWidth = bs;
                request.blockHeight = bs;
                request.bandList = &list;
                plugin.read(&file, 0, nullptr, nullptr, &request);
            }
        benchmark::DoNotOptimize(buffers[0][0]);
        plugin.close(&file);
    }
}

void Gdal(benchmark::State& state, bool rle)
{
    GDALAllRegister();
    const std::string path = MakeFile(rle);
    std::vector<uint8_t> image(static_cast<size_t>(kSide) * kSide * 3);
    int bandMap[3] = {1, 2, 3};
    for (auto _ : state) {
        GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
        // Spacings of 3 bytes per pixel, kSide * 3 per line and 1 per band interleave the result
        // as RGB. GDAL numbers its bands from 1.
        if (!ds || ds->RasterIO(GF_Read, 0, 0, kSide, kSide, image.data(), kSide, kSide, GDT_Byte, 3, bandMap, 3,
                                kSide * 3, 1, nullptr) != CE_None) {
            state.SkipWithError("GDAL read failed");
            return;
        }
        GDALClose(ds);
        benchmark::DoNotOptimize(image[0]);
    }
}

// A 2000 x 2000 RGB image of at most 200 colours for the writers.
class PatternSource : public TgaPixelSource {
public:
    int64_t Width() const override { return 2000; }
    int64_t Height() const override { return 2000; }
    int BandCount() const override { return 3; }
    uint32_t BlockWidth() const override { return 256; }
    uint32_t BlockHeight() const override { return 256; }
    uint32_t PixelType(int) const override { return OV_PIXEL_UCHAR; }
    double DisplayMinimum(int) const override { return 0; }
    double DisplayMaximum(int) const override { return 255; }
    bool ReadBlock(int band, int level, int64_t column, int64_t row, void* buffer) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t y = 0; y < 256; ++y)
            for (int64_t x = 0; x < 256; ++x) {
                // Shifting by the level turns a reduced pixel into its full-size position: pixel
                // 10 at level 2 samples 40. The whole 256 x 256 block is filled even past the
                // image edge, so the buffer must hold 65536 bytes.
                const int64_t fx = (column * 256 + x) << level;
                const int64_t fy = (row * 256 + y) << level;
                // All three bands derive from one index of 0 to 199, which keeps the colours few
                // enough for a 256-entry palette. At fx = 80, fy = 100 the index is 16 and the
                // bands are 16, 32 and 48; larger products wrap to a byte.
                out[y * 256 + x] = static_cast<uint8_t>((((fx / 40) + (fy / 50) * 7) % 200) * (band + 1));
            }
        return true;
    }
};

// Puts the pixels of PatternSource into a binary PPM, so that convert saves the same image as our
// writer. The inner limits drop the filler of the edge blocks: the eighth block starts at 1792 and
// gives 208 pixels.
std::string SourcePpm()
{
    const std::string path = Dir() + "/bench_targa_source.ppm";
    PatternSource source;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P6\n2000 2000\n255\n");
    std::vector<uint8_t> block(256 * 256);
    std::vector<uint8_t> rgb(2000 * 2000 * 3);
    for (int b = 0; b < 3; ++b)
        for (int64_t by = 0; by * 256 < 2000; ++by)
            for (int64_t bx = 0; bx * 256 < 2000; ++bx) {
                source.ReadBlock(b, 0, bx, by, block.data());
                for (int64_t y = 0; y < 256 && by * 256 + y < 2000; ++y)
                    for (int64_t x = 0; x < 256 && bx * 256 + x < 2000; ++x)
                        rgb[static_cast<size_t>(((by * 256 + y) * 2000 + bx * 256 + x) * 3 + b)] = block[static_cast<size_t>(y * 256 + x)];
            }
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
    return path;
}

void OurSave(benchmark::State& state, bool map)
{
    PatternSource source;
    TGA_SAVE_OPTIONS o;
    o.depth = 24;
    // The two cases exclude each other: a run-length true-colour save, or an uncompressed
    // colour-mapped one.
    o.compression = map ? 0 : 1;
    o.colorMap = map ? 1 : 0;
    for (auto _ : state)
        if (TgaWriteFile(Dir() + "/bench_targa_out.tga", source, o) != 0)
            state.SkipWithError("save failed");
}

void ConvertSave(benchmark::State& state, bool map)
{
    // The PPM is written before the timed loop. Each timed pass still includes starting the shell
    // and convert and reading that PPM.
    const std::string source = SourcePpm();
    const std::string command = "convert " + source + (map ? " -type Palette " : " -compress RLE ") + Dir() +
                                "/bench_targa_im.tga";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("convert failed");
}

// The fixed iteration count becomes part of the run name, as in "Ours/raw/iterations:3". The names
// in main must change with it, or no ratio is printed.
BENCHMARK_CAPTURE(Ours, raw, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Gdal, raw, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Ours, rle, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Gdal, rle, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OurSave, rle, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ConvertSave, rle, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(OurSave, palette, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ConvertSave, palette, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pair is declared even when a run was filtered out, but the ratio needs both times; Time
// gives 0 for an absent anchor, which also prevents a division by zero. The times are real time,
// so the work of the convert process counts.
void PrintRatio(const ov::bench::RateReporter& reporter, const char* ours, const char* anchor)
{
    reporter.Pair(ours, anchor);
    if (reporter.HasTime(ours) && reporter.Time(anchor) > 0)
        std::printf("%s / %s = %.2f\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor));
}

}  // namespace

// Initialize takes the benchmark flags out of argv before anything runs. The ratios can only
// follow RunSpecifiedBenchmarks, which fills the reporter.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Ours/raw/iterations:3", "Gdal/raw/iterations:3");
    PrintRatio(reporter, "Ours/rle/iterations:3", "Gdal/rle/iterations:3");
    PrintRatio(reporter, "OurSave/rle/iterations:3", "ConvertSave/rle/iterations:3");
    PrintRatio(reporter, "OurSave/palette/iterations:3", "ConvertSave/palette/iterations:3");
    benchmark::Shutdown();
    return 0;
}
