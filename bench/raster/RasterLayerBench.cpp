// The raster layer's block paths beside GDAL doing the same job on the same data:
// - edit mode: Get_lpBlock / ReleaseLPBlock + memcpy of every block of a 4096 x 4096 band
//   against GDALRasterBand::ReadBlock of GDAL's MEM driver holding the same band (its blocks are
//   scanlines, so both are measured in bytes per second);
// - read-through: ReadBlock of the three bands of a block of a tiled GeoTIFF through the test
//   format plug-in against GDALRasterBand::ReadBlock of those bands;
// - NewRasterCopy (pixels, no pyramid rebuild) of a 4096 x 4096 RGB edit-mode raster against
//   GDALTranslate of the same raster from MEM to MEM.
// After the runs it prints each as a ratio of rates (1.0 = as fast as the anchor).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/AttributesCollection.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "registry/RegisterClasses.h"
#include "RasterBenchApp.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 4096;
constexpr int kBands = 3;
constexpr int kBlock = 128;
constexpr int kBlocksAcross = kSide / kBlock;

uint8_t Pattern(int band, int x, int y)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + band * 31) ^ (x >> 3));
}

// A tiled RGB GeoTIFF of kSide x kSide with 128 x 128 tiles, made once per run.
const std::string& TiledRaster()
{
    static const std::string path = [] {
        GDALAllRegister();
        const std::string file = (std::filesystem::temp_directory_path() / "ov_raster_layer_bench.tif").string();
        char** options = CSLSetNameValue(nullptr, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", "128");
        options = CSLSetNameValue(options, "BLOCKYSIZE", "128");
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            file.c_str(), kSide, kSide, kBands, GDT_Byte, options));
        CSLDestroy(options);
        std::vector<uint8_t> row(kSide);
        for (int b = 1; b <= kBands; ++b)
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x)
                    row[static_cast<size_t>(x)] = Pattern(b, x, y);
                if (ds->GetRasterBand(b)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                   nullptr)
                    != CE_None)
                    std::abort();
            }
        return file;
    }();
    return path;
}

// A 4096 x 4096 RGB raster in edit mode holding the pattern.
Ckor_Raster* EditRaster()
{
    static Ckor_Raster* raster = [] {
        COV_ImageInfo d(&App());
        d.Init(static_cast<unsigned long>(kBands), OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
        d.SetImageSize(kSide, kSide);
        Ckor_Raster* r = Ckor_Raster::NewRaster(&d, nullptr);
        if (!r || r->GetBlockWidth() != kBlock)
            std::abort();
        for (int b = 0; b < kBands; ++b)
            for (int64_t row = 0; row < kBlocksAcross; ++row)
                for (int64_t col = 0; col < kBlocksAcross; ++col) {
                    char* p = r->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                    for (int y = 0; y < kBlock; ++y)
                        for (int x = 0; x < kBlock; ++x)
                            p[y * kBlock + x] = static_cast<char>(Pattern(b + 1, int(col) * kBlock + x, int(row) * kBlock + y));
                    r->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
                }
        return r;
    }();
    return raster;
}

// The same raster in GDAL's MEM driver.
GDALDataset* MemRaster()
{
    static GDALDataset* ds = [] {
        GDALAllRegister();
        GDALDataset* mem = GetGDALDriverManager()->GetDriverByName("MEM")->Create("", kSide, kSide, kBands, GDT_Byte,
                                                                                 nullptr);
        std::vector<uint8_t> row(kSide);
        for (int b = 1; b <= kBands; ++b)
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x)
                    row[static_cast<size_t>(x)] = Pattern(b, x, y);
                if (mem->GetRasterBand(b)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                    nullptr)
                    != CE_None)
                    std::abort();
            }
        return mem;
    }();
    return ds;
}

// ---- edit-mode blocks

void EditBlocks(benchmark::State& state)
{
    Ckor_Raster* r = EditRaster();
    std::vector<char> out(kBlock * kBlock);
    int64_t i = 0;
    for (auto _ : state) {
        const int64_t c = i % kBlocksAcross, row = (i / kBlocksAcross) % kBlocksAcross;
        const char* p = r->Get_lpBlock(0, 0, c, row);
        std::memcpy(out.data(), p, out.size());
        r->ReleaseLPBlock(0, 0, c, row);
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    // Items are bytes, as for the MEM driver's scanline blocks.
    state.SetItemsProcessed(state.iterations() * kBlock * kBlock);
}

void MemReadBlock(benchmark::State& state)
{
    GDALRasterBand* band = MemRaster()->GetRasterBand(1);
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    std::vector<uint8_t> out(static_cast<size_t>(bx) * by);
    const int across = kSide / bx, down = kSide / by;
    int64_t i = 0;
    for (auto _ : state) {
        if (band->ReadBlock(static_cast<int>(i % across), static_cast<int>((i / across) % down), out.data()) != CE_None)
            std::abort();
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * bx * by);
}

// ---- read-through blocks

struct ReadThrough {
    void* module = nullptr;
    COV_FileInfo file{&App()};
    CRasterChif* raster = nullptr;

    ReadThrough()
    {
#ifdef OV_FIXTURE_LIB_DIR
        module = dlopen(OV_FIXTURE_LIB_DIR "/fmt_test.so", RTLD_NOW | RTLD_LOCAL);
#endif
        auto open = module ? reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(module, "OV_Open"))
                           : nullptr;
        if (!open || !open(App().GetKor(), &file, TiledRaster().c_str()))
            return;
        raster = new CRasterChif(&App());
        if (!raster->Init(App().GetKor(), file.GetItem(0), nullptr) || !raster->ReadFile(module, &file, 0)) {
            raster->DeleteObject();
            raster = nullptr;
        }
    }
};

void ReadThroughBlock(benchmark::State& state)
{
    static ReadThrough path;
    if (!path.raster) {
        state.SkipWithError("fmt_test.so not available");
        return;
    }
    std::vector<char> out(kBlock * kBlock);
    int64_t i = 0;
    for (auto _ : state) {
        const int64_t c = i % kBlocksAcross, r = (i / kBlocksAcross) % kBlocksAcross;
        for (uint32_t b = 0; b < kBands; ++b)
            path.raster->ReadBlock(b, 0, c, r, out.data());
        benchmark::DoNotOptimize(out.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void GdalReadBlock(benchmark::State& state)
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(TiledRaster().c_str(), GA_ReadOnly)));
    std::vector<uint8_t> buffer(kBlock * kBlock);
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

// The same windows through RasterIO, which goes through GDAL's block cache as the test format
// plug-in does: ReadBlock above decodes every tile anew, so the ratio against it mostly shows
// the cache, and this one the read path itself.
void GdalRasterIO(benchmark::State& state)
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(TiledRaster().c_str(), GA_ReadOnly)));
    std::vector<uint8_t> buffer(kBlock * kBlock);
    // One pass first, so that the cache holds every block, as it does for the read-through layer
    // after its first of many passes.
    for (int k = 0; k < kBlocksAcross * kBlocksAcross; ++k)
        for (int b = 1; b <= kBands; ++b)
            if (ds->GetRasterBand(b)->RasterIO(GF_Read, (k % kBlocksAcross) * kBlock, (k / kBlocksAcross) * kBlock, kBlock,
                                               kBlock, buffer.data(), kBlock, kBlock, GDT_Byte, 0, 0, nullptr)
                != CE_None)
                std::abort();
    int64_t i = 0;
    for (auto _ : state) {
        const int c = static_cast<int>(i % kBlocksAcross), r = static_cast<int>((i / kBlocksAcross) % kBlocksAcross);
        for (int b = 1; b <= kBands; ++b)
            if (ds->GetRasterBand(b)->RasterIO(GF_Read, c * kBlock, r * kBlock, kBlock, kBlock, buffer.data(), kBlock,
                                               kBlock, GDT_Byte, 0, 0, nullptr)
                != CE_None)
                std::abort();
        benchmark::DoNotOptimize(buffer.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- whole copies

void NewRasterCopy(benchmark::State& state)
{
    Ckor_Raster* r = EditRaster();
    for (auto _ : state) {
        Ckor_Raster* copy = r->NewRasterCopy(true, false, false, false, false);
        if (!copy)
            std::abort();
        copy->DeleteObject();
    }
    state.SetItemsProcessed(state.iterations());
}

void GdalTranslateToMem(benchmark::State& state)
{
    GDALDataset* source = MemRaster();
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = GDALTranslate("", GDALDataset::ToHandle(source), options, nullptr);
        if (!copy)
            std::abort();
        GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(EditBlocks)->Name("Edit_Get_lpBlock_memcpy");
BENCHMARK(MemReadBlock)->Name("GDAL_MEM_ReadBlock");
BENCHMARK(ReadThroughBlock)->Name("ReadThrough_ReadBlock_3_bands");
BENCHMARK(GdalReadBlock)->Name("GDAL_GTiff_ReadBlock_3_bands");
BENCHMARK(GdalRasterIO)->Name("GDAL_GTiff_RasterIO_3_bands");
BENCHMARK(NewRasterCopy)->Name("NewRasterCopy_4096_RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(GdalTranslateToMem)->Name("GDALTranslate_MEM_4096_RGB")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    const std::pair<const char*, const char*> pairs[] = {
        {"Edit_Get_lpBlock_memcpy", "GDAL_MEM_ReadBlock"},
        {"ReadThrough_ReadBlock_3_bands", "GDAL_GTiff_ReadBlock_3_bands"},
        {"ReadThrough_ReadBlock_3_bands", "GDAL_GTiff_RasterIO_3_bands"},
        {"NewRasterCopy_4096_RGB", "GDALTranslate_MEM_4096_RGB"},
    };
    for (const auto& [ours, anchor] : pairs)
        items.Pair(ours, anchor);
    std::printf("\nrate ratio to the anchor (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = items.Rate(anchor);
        if (a > 0 && items.Rate(ours) > 0)
            std::printf("  %-30s / %-30s %.3f\n", ours, anchor, items.Rate(ours) / a);
    }
    benchmark::Shutdown();
    std::filesystem::remove(TiledRaster());
    return 0;
}
