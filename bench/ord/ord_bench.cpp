// A 4000 x 4000 three-band 8-bit raster with 128-pixel blocks: OV_Prepare and every OV_Read at
// full resolution and at 1/16 beside GDAL's RasterIO of a tiled, uncompressed GeoTIFF of the
// same pixels and block size (MPixel/s); OV_Save of the raster beside GDAL's copy into that
// GeoTIFF, and a plain write of as many bytes as the ceiling (MB/s). Prints ours / anchor.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "OrdBenchSupport.h"
#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// The side is not a multiple of the block: 4000 / 128 is 31.25, so a full-resolution pass takes 32
// x 32 blocks, and the last block of a row starts at 3968 with 32 of its columns inside the
// picture.
constexpr int kSide = 4000;
constexpr int kBands = 3;
constexpr int kBlock = 128;

std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

// The one pattern behind both files, so the two formats store the same pixels. The sum is reduced
// by 251 before the cast, which keeps the value in 0 to 250: x 100, y 0, band 0 gives 300 % 251 =
// 49.
uint8_t Value(int64_t x, int64_t y, int b)
{
    return static_cast<uint8_t>((x * 3 + y * 7 + b * 50) % 251);
}

struct Plugin {
    // The handle stands first because members are initialised in declaration order and the dlsym
    // calls below take it. dlsym returns an untyped pointer, so the compiler cannot compare these
    // signatures with the plug-in's exports; a change there has to be repeated here by hand.
    void* handle = dlopen(OV_PLUGIN_LIB_DIR "/fmt_ord.so", RTLD_NOW | RTLD_LOCAL);
    int (*open)(CKOR*, COV_FileInfo*, const char*) = reinterpret_cast<decltype(open)>(dlsym(handle, "OV_Open"));
    int (*prepare)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*) =
        reinterpret_cast<decltype(prepare)>(dlsym(handle, "OV_Prepare"));
    int (*read)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*) =
        reinterpret_cast<decltype(read)>(dlsym(handle, "OV_Read"));
    void (*close)(COV_FileInfo*) = reinterpret_cast<decltype(close)>(dlsym(handle, "OV_Close"));
    int (*save)(CKOR*, COV_FileInfo*, Ckor_Document*, const char*, int) = reinterpret_cast<decltype(save)>(dlsym(handle, "OV_Save"));
};

// The plug-in is loaded at the first call and stays loaded to the end of the process, as nothing
// here calls dlclose.
Plugin& Ord()
{
    static Plugin plugin;
    return plugin;
}

class BenchApp : public ServicesApp {
public:
    // The setting is added while the app is being constructed, so it is in place before Scene
    // builds its document and layer on that app.
    BenchApp() { settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(1, 0); }
};

// The raster in the kernel, once: an edit-mode layer filled block by block.
struct Scene {
    // The order of the members matters: doc is constructed from app, and on the way out doc goes
    // first and empties its layer list while app still exists.
    BenchApp app;
    OrdBenchDocument doc{app};
    Ckor_Raster* raster = nullptr;
    Scene()
    {
        COV_ImageInfo d(&app);
        d.Init(kBands, static_cast<int>(OV_PIXEL_UCHAR), OV_COLOR_RGB, 0);
        d.SetImageSize(kSide, kSide);
        d.SetBlockSize(kBlock, kBlock);
        const int index = doc.layers.AddLayer(&d, 0);
        raster = Ckor_Layer::GetRaster(doc.layers.GetLayer(index));
        for (int b = 0; b < kBands; ++b)
            for (int64_t by = 0; by * kBlock < kSide; ++by)
                for (int64_t bx = 0; bx * kBlock < kSide; ++bx) {
                    // A block is one byte per pixel, row after row, so x 3, y 2 lands at 2 * 128 +
                    // 3 = 259. Blocks at the right and bottom edges are filled to their full 128 x
                    // 128, the pattern running on past 3999. A null pointer skips the fill, and
                    // the release is called either way.
                    char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, bx, by);
                    for (int y = 0; p && y < kBlock; ++y)
                        for (int x = 0; x < kBlock; ++x)
                            p[y * kBlock + x] = static_cast<char>(Value(bx * kBlock + x, by * kBlock + y, b));
                    raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, bx, by);
                }
        raster->UpdateImage(-1, false);
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

std::string OrdPath()
{
    return Dir() + "/bench_ord.ord";
}

std::string TifPath()
{
    return Dir() + "/bench_ord.tif";
}

// Hands back OV_Save's own result, of which WriteOrd accepts 2 alone. The file info is new at each
// call and filled from the document's layer list.
int SaveOrd()
{
    Scene& s = TheScene();
    COV_FileInfo file(&s.app);
    s.doc.layers.SetLayersFileInfo(&file);
    return Ord().save(s.app.GetKor(), &file, &s.doc, OrdPath().c_str(), 0);
}

// The same pixels in memory, for GDAL to copy.
GDALDataset* MemorySource()
{
    // Band after band, 48,000,000 bytes, computed at the first call and kept: band 1, y 2, x 3
    // sits at (4000 + 2) * 4000 + 3 = 16008003.
    static std::vector<uint8_t> pixels;
    if (pixels.empty()) {
        pixels.resize(static_cast<size_t>(kSide) * kSide * kBands);
        for (int b = 0; b < kBands; ++b)
            for (int64_t y = 0; y < kSide; ++y)
                for (int64_t x = 0; x < kSide; ++x)
                    pixels[static_cast<size_t>((b * kSide + y) * kSide + x)] = Value(x, y, b);
    }
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    // The dataset belongs to the caller, who has to close it; SaveTif does so after the copy.
    GDALDataset* ds = mem->Create("", kSide, kSide, kBands, GDT_Byte, nullptr);
    int bandMap[kBands] = {1, 2, 3};

           // The spacings describe the layout of the buffer above: 1 byte to the next pixel, 4000
           // to the next row, 16,000,000 to the next band. Change them together with the index
           // formula.
           ov::bench::MustSucceed(ds->RasterIO(GF_Write, 0, 0, kSide, kSide, pixels.data(), kSide, kSide, GDT_Byte, kBands, bandMap, 1, kSide,
                 static_cast<GSpacing>(kSide) * kSide, nullptr), "writing the pixels");
    return ds;
}

int SaveTif()
{
    GDALDataset* source = MemorySource();
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    // The block size is given as text here and must follow kBlock by hand, or the two formats are
    // no longer compared at equal blocks.
    options = CSLSetNameValue(options, "BLOCKXSIZE", "128");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "128");
    options = CSLSetNameValue(options, "COMPRESS", "NONE");
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* out = gtiff->CreateCopy(TifPath().c_str(), source, FALSE, options, nullptr, nullptr);
    CSLDestroy(options);
    const int ok = out != nullptr;
    // Closing is what completes the GeoTIFF on disk, so it comes before WriteTif asks for the
    // file's size. The success flag is taken earlier, while the pointer is still valid.
    if (out)
        GDALClose(out);
    GDALClose(source);
    return ok;
}

// One iteration is the whole path: open, prepare, a read for each block of the level, close. The
// level halves the side that many times, so level 4 gives 4000 >> 4 = 250 pixels and 2 x 2
// requests.
void ReadOrd(benchmark::State& state, int level)
{
    // A file already on disk is read as it stands. After a change to the pattern or the sizes,
    // delete it or run the write benchmark first.
    if (!std::filesystem::exists(OrdPath()))
        SaveOrd();
    Scene& s = TheScene();
    // Constructed after TheScene() has returned, so at exit this static is destroyed before the
    // scene whose app it was given.
    static CRasterChif layer(&s.app);
    std::vector<std::vector<uint8_t>> buffers(kBands, std::vector<uint8_t>(kBlock * kBlock));
    // The band list holds addresses of these locals, so they must outlive the read calls. The same
    // three buffers serve all the requests. Bands count from 0 here, from 1 in GDAL's band map.
    void* pointers[kBands] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
    int32_t bands[kBands] = {0, 1, 2};
    RE_BAND_LIST list{kBands, bands, pointers};
    const int64_t side = kSide >> level;
    for (auto _ : state) {
        COV_FileInfo file(&s.app);
        if (!Ord().open(s.app.GetKor(), &file, OrdPath().c_str())) {
            state.SkipWithError("open failed");
            return;
        }
        Ord().prepare(&file, 0, nullptr, nullptr);
        for (int64_t by = 0; by * kBlock < side; ++by)
            for (int64_t bx = 0; bx * kBlock < side; ++bx) {
                RE_READ_REQUEST request{};
                request.level = level;
                request.column = bx;
                request.row = by;
                request.blockWidth = kBlock;
                request.blockHeight = kBlock;
                request.bandList = &list;
                Ord().read(&file, 0, nullptr, &layer, &request);
            }
        benchmark::DoNotOptimize(buffers[0][0]);
        Ord().close(&file);
    }
    // An item is a pixel with its three bands, not a single sample: 16,000,000 per iteration at
    // full resolution, 62,500 at level 4. ReadTif counts the same way.
    state.SetItemsProcessed(state.iterations() * side * side);
}

void ReadTif(benchmark::State& state, int level)
{
    GDALAllRegister();
    if (!std::filesystem::exists(TifPath()))
        SaveTif();
    const int side = kSide >> level;
    std::vector<uint8_t> image(static_cast<size_t>(side) * side * kBands);
    int bandMap[kBands] = {1, 2, 3};
    for (auto _ : state) {
        auto* ds = static_cast<GDALDataset*>(GDALOpen(TifPath().c_str(), GA_ReadOnly));
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        // The window is the whole picture and the buffer is side x side, so at level 4 GDAL takes
        // one source pixel for a 16 x 16 cell instead of averaging it.
        extra.eResampleAlg = GRIORA_NearestNeighbour;
        if (!ds || ds->RasterIO(GF_Read, 0, 0, kSide, kSide, image.data(), side, side, GDT_Byte, kBands, bandMap, 1,
                                side, static_cast<GSpacing>(side) * side, &extra) != CE_None) {
            state.SkipWithError("GDAL read failed");
            return;
        }
        GDALClose(ds);
        benchmark::DoNotOptimize(image[0]);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// Gives 0 when the size cannot be read, instead of throwing.
int64_t FileBytes(const std::string& path)
{
    std::error_code e;
    const auto n = std::filesystem::file_size(path, e);
    return e ? 0 : static_cast<int64_t>(n);
}

void WriteOrd(benchmark::State& state)
{
    // Builds the raster ahead of the loop, so that filling it is not timed as part of the first
    // save.
    TheScene();
    for (auto _ : state)
        if (SaveOrd() != 2)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * FileBytes(OrdPath()));
}

void WriteTif(benchmark::State& state)
{
    GDALAllRegister();
    for (auto _ : state)
        if (!SaveTif())
            state.SkipWithError("GDAL write failed");
    state.SetBytesProcessed(state.iterations() * FileBytes(TifPath()));
}

// The disk's ceiling: as many bytes as the own-format file, written and synced.
void WriteCeiling(benchmark::State& state)
{
    if (!std::filesystem::exists(OrdPath()))
        SaveOrd();
    const int64_t total = FileBytes(OrdPath());
    std::vector<uint8_t> chunk(4 << 20, 0x5A);
    const std::string path = Dir() + "/bench_ord_dd.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int64_t done = 0; done < total;) {
            // The last chunk is cut to what remains: 10 MiB go out as 4, 4 and 2 MiB. The fsync
            // after the loop is inside the timed part, so the figure covers the disk and not just
            // the page cache.
            const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), total - done));
            if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
                break;
            done += static_cast<int64_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// The writes are registered ahead of the reads and so leave fresh files for them. The iteration
// count, the real-time flag and the capture name all become part of the benchmark's name, which
// main looks up as text; change them in both places.
BENCHMARK(WriteOrd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WriteTif)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WriteCeiling)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(ReadOrd, full, 0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(ReadTif, full, 0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(ReadOrd, sixteenth, 4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(ReadTif, sixteenth, 4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GDALAllRegister();
    ov::bench::RateReporter reads("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reads);
    PrintOrdRatio(reads, "read MPixel/s", "ReadOrd/full/iterations:5/real_time", "ReadTif/full/iterations:5/real_time");
    PrintOrdRatio(reads, "read MPixel/s at 1/16", "ReadOrd/sixteenth/iterations:5/real_time",
               "ReadTif/sixteenth/iterations:5/real_time");
    // Writes compare bytes per unit of time; each writer's own file size counts.
    reads.Pair("WriteOrd/iterations:3/real_time", "WriteTif/iterations:3/real_time");
    const double ord = reads.Time("WriteOrd/iterations:3/real_time");
    const double tif = reads.Time("WriteTif/iterations:3/real_time");
    const double dd = reads.Time("WriteCeiling/iterations:3/real_time");
    if (ord > 0 && tif > 0 && dd > 0) {
        // The time unit cancels out in the ratios. With 50 MB in 100 units against 48 MB in 120,
        // the rates are 0.5 and 0.4 and the ratio is 1.25, so above 1 the first writer is faster.
        const double ordRate = static_cast<double>(FileBytes(OrdPath())) / ord;
        const double tifRate = static_cast<double>(FileBytes(TifPath())) / tif;
        const double ddRate = static_cast<double>(FileBytes(OrdPath())) / dd;
        std::printf("write MB/s: WriteOrd / WriteTif = %.2f, WriteOrd / WriteCeiling = %.2f, WriteTif / WriteCeiling = %.2f\n",
                    ordRate / tifRate, ordRate / ddRate, tifRate / ddRate);
    }
    benchmark::Shutdown();
    return 0;
}
