// The MrSID reader's spreading of a pixel-interleaved 3 x 1024 x 1024 block over three band
// buffers beside GDALDeinterleave on the same bytes (GB/s); and a whole 8192 x 8192 RGB image
// read block by block through OV_Read with the test decoder beside that decoder's own Decode
// calls for the same blocks, so that the reader's share shows apart from decoding. Prints
// ours / anchor.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal.h>
#include <gdal_priv.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MrSidState.h"
#include "platform/SidDecoder.h"
#include "raster/FileInfo.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// One band of a block, in bytes as well as pixels: 1,048,576.
constexpr size_t kPixels = 1024 * 1024;

struct Block {
    std::vector<uint8_t> interleaved = std::vector<uint8_t>(kPixels * 3);
    std::vector<uint8_t> bands[3] = {std::vector<uint8_t>(kPixels), std::vector<uint8_t>(kPixels),
                                     std::vector<uint8_t>(kPixels)};
    Block()
    {
        // The fixed seed gives the same bytes in every run of the program.
        std::mt19937 random(61);
        for (auto& b : interleaved)
            b = static_cast<uint8_t>(random());
    }
};

// Both spreading benchmarks share this block, so they read the same source and write to the same
// buffers.
Block& TheBlock()
{
    static Block block;
    return block;
}

void Spread(benchmark::State& state)
{
    Block& b = TheBlock();
    int32_t indices[3] = {0, 1, 2};
    void* buffers[3] = {b.bands[0].data(), b.bands[1].data(), b.bands[2].data()};
    // The list only points at the two local arrays, so they have to live as long as it is used.
    RE_BAND_LIST list{3, indices, buffers};
    for (auto _ : state) {
        ov::mrsid::SpreadSamples(b.interleaved.data(), 2, kPixels, list);
        // The bands are never read afterwards. The clobber makes the compiler treat the stores as
        // needed.
        benchmark::ClobberMemory();
    }
    // One iteration counts as 3,145,728 bytes, the same as in the anchor, so the two rates can be
    // divided.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 3));
}

void Deinterleave(benchmark::State& state)
{
    Block& b = TheBlock();
    void* buffers[3] = {b.bands[0].data(), b.bands[1].data(), b.bands[2].data()};
    for (auto _ : state) {
        GDALDeinterleave(b.interleaved.data(), GDT_Byte, 3, buffers, GDT_Byte, kPixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 3));
}

BENCHMARK(Spread);
BENCHMARK(Deinterleave);

#ifdef OV_SID_DECODER_PATH

constexpr int kSide = 8192;
// There are 8 blocks a side and 64 in the image. The side has to stay a multiple of 1024, or the
// division would leave an edge unread.
constexpr int kBlocks = kSide / 1024;

// The name ends in .sid but the content is a GeoTIFF, since the test decoder reads the image
// through GDAL. An existing file is used as it is.
std::string ImagePath()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    const std::string path = std::string(d ? d : "/tmp") + "/bench_mrsid_8192.sid";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), kSide, kSide, 3, GDT_Byte,
                                                                               nullptr);
    std::vector<uint8_t> row(size_t(kSide) * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + c] = static_cast<uint8_t>(x * 3 + y * 5 + c * 70);
        // A pixel step of 3 and a band step of 1 describe the interleaved row, so one call writes
        // all three bands.
        ov::bench::MustSucceed(ds->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 3, nullptr, 3, 0, 1),
            "writing a row");
    }
    // Closing writes out what GDAL still holds, so the file is complete before its path is
    // returned.
    GDALClose(ds);
    return path;
}

// The reader with the test decoder, the file kept open across runs so that the decoder's own
// reading of the image through GDAL is done once, before the timing.
struct ReaderSide {
    void* module = nullptr;
    int (*open)(void*, COV_FileInfo*, const char*) = nullptr;
    int (*read)(COV_FileInfo*, int, void*, void*, RE_READ_REQUEST*) = nullptr;
    COV_FileInfo file{nullptr};
    // It stays 0 if the plug-in cannot be loaded, and the benchmark tests it before reading.
    int opened = 0;
    std::vector<uint8_t> bands[3] = {std::vector<uint8_t>(kPixels), std::vector<uint8_t>(kPixels),
                                     std::vector<uint8_t>(kPixels)};

    ReaderSide()
    {
        // The variable is set before the plug-in is loaded and opened, so it is in place whenever
        // the plug-in looks for its decoder.
        setenv("OV_SID_DECODER", OV_SID_DECODER_PATH, 1);
        module = dlopen(OV_PLUGIN_LIB_DIR "/fmt_mrsid.so", RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return;
        open = reinterpret_cast<decltype(open)>(dlsym(module, "OV_Open"));
        read = reinterpret_cast<decltype(read)>(dlsym(module, "OV_Read"));
        opened = open(nullptr, &file, ImagePath().c_str());
        // This first pass makes the decoder do its one-time reading of the image before the timing
        // starts.
        if (opened)
            ReadAll();
    }
    // The results of the 64 reads are added up, and the caller expects exactly 64, so each read
    // has to return 1. Every block overwrites the same three buffers.
    int ReadAll()
    {
        int32_t indices[3] = {0, 1, 2};
        void* buffers[3] = {bands[0].data(), bands[1].data(), bands[2].data()};
        RE_BAND_LIST list{3, indices, buffers};
        int ok = 0;
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx) {
                RE_READ_REQUEST request{};
                request.column = bx;
                request.row = by;
                request.blockWidth = request.blockHeight = 1024;
                request.bandList = &list;
                ok += read(&file, 0, nullptr, nullptr, &request);
            }
        return ok;
    }
};

// The decoder alone: its own file and navigator, one image buffer, the same views.
struct DecoderSide {
    // Members are destroyed in reverse order, so the navigator goes before the file it was made
    // from, and the image buffer before the memory it points to. Keep this order of declaration.
    std::unique_ptr<ov::sid::File> file;
    std::unique_ptr<ov::sid::Navigator> navigator;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kPixels * 3);
    std::unique_ptr<ov::sid::ImageBuffer> buffer;

    DecoderSide()
    {
        void* module = dlopen(OV_SID_DECODER_PATH, RTLD_NOW | RTLD_LOCAL);
        auto entry = module ? reinterpret_cast<ov::sid::DecoderEntry>(dlsym(module, ov::sid::kDecoderEntryName)) : nullptr;
        ov::sid::Decoder* decoder = entry ? entry() : nullptr;
        // Leaving here keeps the buffer null, which is how DecodeAlone learns that there is no
        // decoder.
        if (!decoder)
            return;
        file.reset(decoder->OpenFile(ImagePath().c_str()));
        navigator.reset(decoder->MakeNavigator(*file));
        buffer = std::make_unique<ov::sid::ImageBuffer>(ov::sid::ImageBufferInfo::MakeRGB(), memory.data(), memory.size());
        buffer->SetBackground(file->BackgroundPixel());
        navigator->SetLevel(0);
        navigator->SetViewSize(1024, 1024);
        // As on the reader's side, one pass over the image is made before timing.
        DecodeAll();
    }
    void DecodeAll()
    {
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx) {
                // The view is placed by its centre, hence the 512. Block column 2, row 1 has its
                // centre at 2560, 1536 and covers x 2048 to 3071 and y 1024 to 2047.
                navigator->SetCenter(bx * 1024 + 512, by * 1024 + 512);
                navigator->Decode(*buffer);
            }
    }
};

void ReadThroughReader(benchmark::State& state)
{
    static ReaderSide side;
    if (!side.opened) {
        state.SkipWithError("the reader did not open the image");
        return;
    }
    // The static object was built before this loop, so loading, opening and the first pass are
    // left out of the time.
    for (auto _ : state)
        if (side.ReadAll() != kBlocks * kBlocks)
            state.SkipWithError("a block failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 3);
}

void DecodeAlone(benchmark::State& state)
{
    static DecoderSide side;
    if (!side.buffer) {
        state.SkipWithError("no test decoder");
        return;
    }
    for (auto _ : state)
        side.DecodeAll();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 3);
}

// The 5 also appears as "/iterations:5" in the names that main looks up, so both places change
// together.
BENCHMARK(ReadThroughReader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

#endif

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("Spread", "Deinterleave");
    // This ratio divides rates and not times, so above 1.0 means that ours is faster. It is
    // skipped when a filter left either benchmark out.
    if (reporter.HasRate("Spread") && reporter.HasRate("Deinterleave"))
        std::printf("spreading 3 x 1024 x 1024: ours %.2f GB/s, GDALDeinterleave %.2f GB/s, ratio %.2f\n",
                    reporter.Rate("Spread") / 1e9, reporter.Rate("Deinterleave") / 1e9,
                    reporter.Rate("Spread") / reporter.Rate("Deinterleave"));
    // Without a decoder path the image benchmarks are not compiled, no times are found and nothing
    // is printed. With 100 ms for the reader and 90 ms for decoding, the ratio is 1.111 and the
    // reader's share 10 %.
    if (reporter.HasTime("ReadThroughReader/iterations:5") && reporter.HasTime("DecodeAlone/iterations:5")) {
        const double ours = reporter.Time("ReadThroughReader/iterations:5");
        const double decode = reporter.Time("DecodeAlone/iterations:5");
        std::printf("8192 x 8192 RGB: OV_Read %.1f ms, Decode alone %.1f ms, ratio %.3f (reader's share %.1f %%)\n", ours,
                    decode, ours / decode, 100.0 * (ours - decode) / ours);
    }
    benchmark::Shutdown();
    return 0;
}
