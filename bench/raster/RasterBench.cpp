// The raster engine's block paths beside the library that does the same job, on the same data:
// - a block of every band through the read source and the test format plug-in (which reads with
//   GDALRasterBand::RasterIO) against GDAL's own GDALRasterBand::ReadBlock of those bands;
// - the pyramid rebuild of the edit store against GDAL's nearest-neighbour overviews, of one
//   band and of three (speed only: GDAL samples another pixel of each 2 x 2);
// - LockBlock / UnlockBlock + memcpy against plain mmap + memcpy over the same swap file.
// After the runs it prints each as a ratio of rates (1.0 = as fast as the anchor).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/RegisterClasses.h"
#include "platform/FileMapping.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/Raster.h"
#include "raster/RasterReadSource.h"
#include "support/RateReporter.h"

namespace {

// Each benchmark runs over prepared data with the set-up outside its timed loop and reports items
// per second; main then divides the rates of paired run names. TiledRaster() writes one GeoTIFF on
// first use, which the read benchmarks and the GDAL overview build open and main deletes at the
// end. ReadPath and StoreInFile sit in function-local statics, because the benchmark library may
// call a function several times with different iteration counts and their set-up must happen once.
// App() supplies the application object with which descriptions are built.
constexpr int kSide = 4096;
constexpr int kBands = 3;

// Apart from the class registry, the overrides return null or 0 or do nothing, so code run under
// this application gets no main frame, macros or filters from it.
class BenchApp : public Ckor_MainApp {
public:
    BenchApp()
        : classes(this)
    {
        classes.RegisterClass("RASTER", nullptr, {}, false);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    CRegisterClasses classes;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

BenchApp& App()
{
    // ReadPath and StoreInFile call App() while they are being constructed, so this object is
    // finished before them and, statics being destroyed in reverse order, outlives them.
    static BenchApp app;
    return app;
}

// A tiled RGB GeoTIFF of kSide x kSide with 128 x 128 tiles, made once per run.
const std::string& TiledRaster()
{
    // The lambda runs on the first call only; later calls return the stored path. The first call
    // writes 48 MiB of pixels, so it belongs in set-up and not in a timed loop.
    static const std::string path = [] {
        GDALAllRegister();
        const std::string file = (std::filesystem::temp_directory_path() / "ov_raster_bench.tif").string();
        GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        char** options = nullptr;
        // CSLSetNameValue may reallocate the list, so its result has to replace the old pointer.
        // The list stays the caller's and is freed after Create.
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", "128");
        options = CSLSetNameValue(options, "BLOCKYSIZE", "128");
        std::unique_ptr<GDALDataset> ds(gtiff->Create(file.c_str(), kSide, kSide, kBands, GDT_Byte, options));
        CSLDestroy(options);
        std::vector<uint8_t> row(kSide);
        // GDAL numbers bands from 1, while the raster classes below count from 0.
        for (int b = 1; b <= kBands; ++b)
            for (int y = 0; y < kSide; ++y) {
                // The cast keeps the low eight bits. For x = 100, y = 10, b = 2 the sum is 892,
                // the XOR with 100 >> 3 = 12 gives 880, and the stored byte is 112.
                for (int x = 0; x < kSide; ++x)
                    row[static_cast<size_t>(x)] = static_cast<uint8_t>((x * 7 + y * 13 + b * 31) ^ (x >> 3));
                if (ds->GetRasterBand(b)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                   nullptr)
                    != CE_None)
                    std::abort();
            }
        // ds is destroyed as the lambda returns, which flushes and closes the file before a caller
        // can open it.
        return file;
    }();
    return path;
}

// 4096 / 128 = 32 blocks each way, so a full pass covers 1024 block positions.
constexpr int kBlocksAcross = kSide / 128;

// ---- read path

struct ReadPath {
    // The handle is not closed, so the plug-in's code stays loaded while source and file are
    // destroyed.
    void* module = nullptr;
    COV_FileInfo file{&App()};
    COV_ImageInfo description{&App()};
    // Declared after file and description, whose addresses it is given, so that it is destroyed
    // before them.
    std::unique_ptr<CRasterReadSource> source;
    bool ok = false;

    // Each early return leaves ok false, and ReadSourceBlock then skips itself instead of failing
    // the whole run.
    ReadPath()
    {
#ifdef OV_FIXTURE_LIB_DIR
        // RTLD_NOW makes an unresolved symbol fail here, as a null handle, and not in the middle
        // of a measurement. Without the macro the handle stays null as well.
        module = dlopen(OV_FIXTURE_LIB_DIR "/fmt_test.so", RTLD_NOW | RTLD_LOCAL);
#endif
        if (!module)
            return;
        // dlsym returns an untyped pointer, so the signature written here must match the plug-in's
        // exported function; the compiler cannot check it.
        auto open = reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(module, "OV_Open"));
        CKOR kor(&App(), nullptr);
        if (!open || !open(&kor, &file, TiledRaster().c_str()))
            return;
        // The source is given the address of this member copy, not of the item inside file.
        description = *static_cast<COV_ImageInfo*>(file.GetItem(0));
        source = std::make_unique<CRasterReadSource>(nullptr, &description);
        // The module and the opened file are set before Init, and only a result of 1 from Init
        // makes the path usable.
        source->SetModule(module, &file, 0);
        ok = source->Init() == 1;
    }
};

void ReadSourceBlock(benchmark::State& state)
{
    static ReadPath path;
    if (!path.ok) {
        state.SkipWithError("fmt_test.so not available");
        return;
    }
    int64_t i = 0;
    for (auto _ : state) {
        // Columns run fastest: i = 100 gives c = 4, r = 3. After 1024 iterations the walk starts
        // again at block 0, 0.
        const int64_t c = i % kBlocksAcross, r = (i / kBlocksAcross) % kBlocksAcross;
        for (int b = 0; b < kBands; ++b) {
            // Each block taken is given back before the next one is asked for.
            benchmark::DoNotOptimize(path.source->GetBlock(b, 0, c, r));
            path.source->ReleaseBlock(b, 0, c, r);
        }
        ++i;
    }
    // One item is one block position in all three bands, the same unit as in GdalReadBlock.
    state.SetItemsProcessed(state.iterations());
}

void GdalReadBlock(benchmark::State& state)
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(TiledRaster().c_str(), GA_ReadOnly)));
    // ReadBlock fills a whole natural block without resampling or type conversion, so the buffer
    // must match the file's tile size and byte pixels.
    std::vector<uint8_t> buffer(128 * 128);
    int64_t i = 0;
    for (auto _ : state) {
        const int c = static_cast<int>(i % kBlocksAcross), r = static_cast<int>((i / kBlocksAcross) % kBlocksAcross);
        for (int b = 1; b <= kBands; ++b)
            if (ds->GetRasterBand(b)->ReadBlock(c, r, buffer.data()) != CE_None)
                std::abort();
        benchmark::DoNotOptimize(buffer.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- pyramid rebuild

// `bands` bands, rebuilt all at once (band -1), as a layer does after an edit.
void StorePyramid(benchmark::State& state, int bands)
{
    COV_ImageInfo info(&App());
    info.Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, bands == 1 ? OV_COLOR_GRAY : OV_COLOR_RGB, 0);
    info.SetImageSize(kSide, kSide);
    CRaster raster(&info);
    // The raster was given the address of info, which is declared first and so outlives it.
    if (!raster.Init(0)) {
        state.SkipWithError("no memory");
        return;
    }
    std::vector<uint8_t> block(128 * 128);
    for (int b = 0; b < bands; ++b)
        for (int64_t r = 0; r < kBlocksAcross; ++r)
            for (int64_t c = 0; c < kBlocksAcross; ++c) {
                // The full-resolution blocks are filled before timing starts. With r = 2, c = 5, b
                // = 1, byte 100 is 700 + 12 = 712, stored as 200.
                for (size_t k = 0; k < block.size(); ++k)
                    block[k] = static_cast<uint8_t>(k * 7 + static_cast<size_t>(r * 3 + c + b));
                raster.WriteBlock(b, 0, c, r, block.data(), 0);
            }
    // A single band is named by its index 0; several go through the all-bands value -1.
    for (auto _ : state)
        raster.UpdateAll(bands == 1 ? 0 : -1, 0);
    // An item is one complete rebuild, as in GdalOverviews.
    state.SetItemsProcessed(state.iterations());
}

void GdalOverviews(benchmark::State& state, int bands)
{
    GDALAllRegister();
    // The overviews go into a separate copy, so the file the read benchmarks use keeps only its
    // full-resolution tiles.
    const std::string copy = (std::filesystem::temp_directory_path() / "ov_raster_bench_ovr.tif").string();
    std::unique_ptr<GDALDataset> source(static_cast<GDALDataset*>(GDALOpen(TiledRaster().c_str(), GA_ReadOnly)));
    char** options = CSLSetNameValue(nullptr, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "128");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "128");
    // The same bands as the store's rebuild.
    std::unique_ptr<GDALDataset> ds(
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(copy.c_str(), kSide, kSide, bands, GDT_Byte, options));
    CSLDestroy(options);
    std::vector<uint8_t> row(kSide);
    for (int b = 1; b <= bands; ++b)
        for (int y = 0; y < kSide; ++y) {
            if (source->GetRasterBand(b)->RasterIO(GF_Read, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                   nullptr)
                    != CE_None
                || ds->GetRasterBand(b)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                  nullptr)
                    != CE_None)
                std::abort();
        }
    source.reset();
    std::vector<int> levels;
    // Factors 2, 4, up to 4096 make 12 levels, the last of them a single pixel.
    for (int f = 2; f <= kSide; f *= 2)
        levels.push_back(f);
    for (auto _ : state) {
        // A band count of 0 with a null band list asks GDAL for overviews of all bands.
        if (ds->BuildOverviews("NEAREST", static_cast<int>(levels.size()), levels.data(), 0, nullptr, nullptr,
                               nullptr)
            != CE_None)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations());
    // Closing writes out what GDAL still holds, so it comes before the file is deleted.
    ds.reset();
    std::filesystem::remove(copy);
}

// ---- block lending

struct StoreInFile {
    // The raster keeps company with the description it was built from: info is declared first and
    // is destroyed last.
    COV_ImageInfo info{&App()};
    std::unique_ptr<CRaster> raster;
    char* whole = nullptr;
    size_t size = 0;

    StoreInFile()
    {
        info.Init(1ul, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);
        info.SetImageSize(kSide, kSide);
        info.pyramid = 0;
        raster = std::make_unique<CRaster>(&info);
        // The comparison needs a store with a file behind it; without one there is nothing to map,
        // so the run stops.
        if (!raster->Init(2) || !raster->GetVirtualMem()->GetHFile())
            std::abort();
        size = static_cast<size_t>(raster->GetVirtualMem()->GetMemSize(1));
        const int fd = ::open(raster->GetVirtualMem()->GetHFile()->Path().c_str(), O_RDWR | O_CLOEXEC);
        // A failed open is turned into MAP_FAILED, so one check covers both calls. The mapping
        // stays valid after the descriptor is closed.
        void* p = fd >= 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (fd >= 0)
            ::close(fd);
        if (p == MAP_FAILED)
            std::abort();
        whole = static_cast<char*>(p);
        // Writing every byte touches each mapped page before the timing, so first-access page
        // faults stay out of MmapCopy.
        std::memset(whole, 1, size);
    }
    // The destructor body runs before the members are destroyed, so the mapping goes before the
    // raster and its file.
    ~StoreInFile() { munmap(whole, size); }
};

StoreInFile& Lending()
{
    // Both copy benchmarks share this instance and hence the same swap file.
    static StoreInFile store;
    return store;
}

void LockBlockCopy(benchmark::State& state)
{
    StoreInFile& s = Lending();
    std::vector<char> out(128 * 128);
    int64_t i = 0;
    for (auto _ : state) {
        const int64_t c = i % kBlocksAcross, r = (i / kBlocksAcross) % kBlocksAcross;
        // The pointer is used only between LockBlock and UnlockBlock; the copy must be finished
        // before the block is given back.
        const char* p = s.raster->LockBlock(0, 0, c, r);
        std::memcpy(out.data(), p, out.size());
        s.raster->UnlockBlock(0, 0, c, r);
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void MmapCopy(benchmark::State& state)
{
    StoreInFile& s = Lending();
    std::vector<char> out(128 * 128);
    int64_t i = 0;
    const int64_t blocks = kBlocksAcross * kBlocksAcross;
    for (auto _ : state) {
        // Walks the file in 16 KiB steps: i = 33 copies from offset 540672. The last step ends at
        // 16 MiB, so the mapping must be at least that long. Which raster block lies at an offset
        // does not matter for the speed of the copy.
        std::memcpy(out.data(), s.whole + (i % blocks) * 128 * 128, out.size());
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The names given here are the keys main looks rates up by, so a renamed benchmark must be renamed
// in its table too.
BENCHMARK(ReadSourceBlock)->Name("ReadSource_block_3_bands");
BENCHMARK(GdalReadBlock)->Name("GDAL_ReadBlock_3_bands");
BENCHMARK_CAPTURE(StorePyramid, one, 1)->Name("CRaster_UpdateAll_4096")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GdalOverviews, one, 1)->Name("GDAL_BuildOverviews_nearest_4096")->Unit(benchmark::kMillisecond);
// Several threads: timed by the clock.
BENCHMARK_CAPTURE(StorePyramid, three, 3)->Name("CRaster_UpdateAll_4096_3_bands")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GdalOverviews, three, 3)
    ->Name("GDAL_BuildOverviews_nearest_4096_3_bands")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LockBlockCopy)->Name("LockBlock_memcpy_16KiB");
BENCHMARK(MmapCopy)->Name("mmap_memcpy_16KiB");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These are full run names: UseRealTime appends "/real_time" to the name, so the three-band
    // pair carries that suffix.
    const std::pair<const char*, const char*> pairs[] = {
        {"ReadSource_block_3_bands", "GDAL_ReadBlock_3_bands"},
        {"CRaster_UpdateAll_4096", "GDAL_BuildOverviews_nearest_4096"},
        {"CRaster_UpdateAll_4096_3_bands/real_time", "GDAL_BuildOverviews_nearest_4096_3_bands/real_time"},
        {"LockBlock_memcpy_16KiB", "mmap_memcpy_16KiB"},
    };
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    std::printf("\nrate ratio to the anchor (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = reporter.Rate(anchor);
        // A pair is printed only if both sides have a rate, which leaves out filtered or skipped
        // runs and avoids dividing by zero. Rates of 500 and 1000 print as 0.500.
        if (a > 0 && reporter.Rate(ours) > 0)
            std::printf("  %-34s %.3f\n", ours, reporter.Rate(ours) / a);
    }
    benchmark::Shutdown();
    // ReadPath is a static and still alive here; POSIX lets a file be unlinked while it is open.
    std::filesystem::remove(TiledRaster());
    return 0;
}
