// Writing ERDAS IMAGINE files: the plug-in's writer (layout, every block with its pyramid
// pixels, the tree) beside GDAL's HFA driver writing the same raster (GDALCreateCopy from
// memory, then GDALBuildOverviews "NEAREST" with factors 2 to 128): an 8192 x 8192 RGB Byte
// raster and a Float32 one, in 64 x 64 blocks. Rates in MB/s of full-resolution data; prints
// ours / GDAL.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ErdasModel.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 8192;
// Must stay equal to the BLOCKSIZE option in Gdal, and must divide kSide evenly, since the loops
// in Ours do not handle partial blocks at the edges.
constexpr uint32_t kBlock = 64;

std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

// pixelType, gdalType and pixelSize describe the same sample type to the plug-in, to GDAL and to
// the copying code, so they have to agree. pixelSize is in bytes.
struct WriteCase {
    const char* name;
    int bands;
    int pixelType;
    GDALDataType gdalType;
    int pixelSize;
};

const WriteCase kWriteCases[] = {
    {"rgb", 3, OV_PIXEL_UCHAR, GDT_Byte, 1},
    {"float32", 1, OV_PIXEL_FLOAT, GDT_Float32, 4},
};

// The raster, band after band, made once per case.
const std::vector<uint8_t>& Image(const WriteCase& c)
{
    // One slot for the UCHAR case and one for everything else. A further case that is not UCHAR
    // would get the raster already made for float32, so it needs a slot of its own.
    static std::vector<uint8_t> images[2];
    std::vector<uint8_t>& image = images[c.pixelType == OV_PIXEL_UCHAR ? 0 : 1];
    if (image.empty()) {
        image.resize(size_t(kSide) * kSide * c.bands * c.pixelSize);
        // A cheap repeatable scramble that keeps bits 13 to 20 of the product: byte 0 is 0 and
        // byte 1 is 187. The Float32 case reads the same bytes as floats, so its values are
        // arbitrary bit patterns.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    return image;
}

void Ours(benchmark::State& state, const WriteCase& c)
{
    // Fetched before the loop, so the first call's filling of the raster is not timed.
    const std::vector<uint8_t>& image = Image(c);
    const std::string path = Dir() + "/bench_erdas_write_ours.img";
    COV_ImageInfo info(nullptr);
    info.Init(static_cast<unsigned long>(c.bands), c.pixelType, c.bands == 1 ? OV_COLOR_GRAY : OV_COLOR_RGB, 0);
    info.SetImageSize(kSide, kSide);
    for (int b = 0; b < c.bands; ++b) {
        info.GetBand(b)->blockWidth = kBlock;
        info.GetBand(b)->blockHeight = kBlock;
    }
    // Bytes in one row of a block: 64 for RGB and 256 for Float32, giving buffers of 4,096 and
    // 16,384 bytes.
    const size_t row = size_t(kBlock) * c.pixelSize;
    std::vector<std::vector<uint8_t>> buffers(size_t(c.bands), std::vector<uint8_t>(row * kBlock));
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < c.bands; ++b) {
        pointers.push_back(buffers[size_t(b)].data());
        indices.push_back(b);
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new object per iteration, writing the same path again. The calls go in the order
        // Create, BeginWrite, WriteBlock for each block, EndWrite; BeginWrite reports success as
        // 0, while Create and EndWrite report it as true.
        CHFAFile file;
        if (!file.Create(path, path) || file.BeginWrite(nullptr, &info) != 0) {
            state.SkipWithError("cannot create");
            return;
        }
        for (int64_t by = 0; by < kSide / kBlock; ++by)
            for (int64_t bx = 0; bx < kSide / kBlock; ++bx) {
                // Cuts the block out of the band-after-band raster, and this copying is part of
                // our time. For block (1, 0), row 1 starts at pixel 8192 + 64 = 8256 of the plane,
                // which is byte 33,024 for Float32.
                for (int b = 0; b < c.bands; ++b) {
                    const uint8_t* plane = image.data() + size_t(b) * kSide * kSide * c.pixelSize;
                    for (uint32_t y = 0; y < kBlock; ++y)
                        std::memcpy(buffers[size_t(b)].data() + y * row,
                                    plane + ((by * kBlock + y) * kSide + bx * kBlock) * c.pixelSize, row);
                }
                file.WriteBlock(bx, by, c.bands, indices.data(), pointers.data());
            }
        if (!file.EndWrite()) {
            state.SkipWithError("write failed");
            return;
        }
        bytes += int64_t(kSide) * kSide * c.bands * c.pixelSize;
    }
    state.SetBytesProcessed(bytes);
}

void Gdal(benchmark::State& state, const WriteCase& c)
{
    GDALAllRegister();
    const std::vector<uint8_t>& image = Image(c);
    const std::string path = Dir() + "/bench_erdas_write_gdal.img";
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* hfa = GetGDALDriverManager()->GetDriverByName("HFA");
    int64_t bytes = 0;
    for (auto _ : state) {
        // Created with no bands, because the bands added below bring their own memory.
        GDALDataset* source = mem->Create("", kSide, kSide, 0, c.gdalType, nullptr);
        for (int b = 0; b < c.bands; ++b) {
            char pointer[64];
            // DATAPOINTER makes the MEM band use the raster in place, so no pixels are copied
            // here. The raster must outlive the source dataset; it does, being static in Image.
            std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p",
                          static_cast<const void*>(image.data() + size_t(b) * kSide * kSide * c.pixelSize));
            char* options[] = {pointer, nullptr};
            source->AddBand(c.gdalType, options);
        }
        char block[] = "BLOCKSIZE=64";
        char* options[] = {block, nullptr};
        GDALDataset* out = hfa->CreateCopy(path.c_str(), source, FALSE, options, nullptr, nullptr);
        if (!out) {
            GDALClose(source);
            state.SkipWithError("GDAL write failed");
            return;
        }
        // The last factor reduces 8192 to 64, a single block. The 7 passed below is the length of
        // this array, and the 0 with a null band list selects all bands.
        int factors[] = {2, 4, 8, 16, 32, 64, 128};
        out->BuildOverviews("NEAREST", 7, factors, 0, nullptr, nullptr, nullptr);
        // Closing flushes what is still cached, so it belongs inside the timed part. The copy is
        // closed before its source.
        GDALClose(out);
        GDALClose(source);
        bytes += int64_t(kSide) * kSide * c.bands * c.pixelSize;
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const WriteCase& c : kWriteCases) {
        // UseRealTime bases the rates on wall-clock time, so waiting for the disk counts for both
        // writers.
        benchmark::RegisterBenchmark((std::string("Ours/") + c.name).c_str(), Ours, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Gdal/") + c.name).c_str(), Gdal, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // The counter that the library derives from SetBytesProcessed.
    ov::bench::RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const WriteCase& c : kWriteCases) {
        const std::string name = c.name;
        // The library appends the fixed iteration count and then the kind of time to the
        // registered name; a change to the registration above changes these strings.
        const std::string ours = "Ours/" + name + "/iterations:3/real_time";
        const std::string gdal = "Gdal/" + name + "/iterations:3/real_time";
        reporter.Pair(ours, gdal);
        // Tested because GDAL's rate is the divisor; without a positive one no line is printed.
        if (reporter.Rate(gdal) > 0)
            std::printf("%s: ours %.1f MB/s, GDAL %.1f MB/s, ratio ours/GDAL %.2f\n", c.name, reporter.Rate(ours) / 1e6,
                        reporter.Rate(gdal) / 1e6, reporter.Rate(ours) / reporter.Rate(gdal));
    }
    return 0;
}
