// The raster-onto-raster merge beside pixman's compositing and QPainter on the same pixels:
// two 4096 x 4096 RGBA layers, Normal at 50 % and Multiply; the opaque Normal mosaic beside
// GDALBuildVRT + GDALTranslate to MEM; and an 8-band source of 4 MiB blocks beside the 3-band
// run, which shows that the block buffer keeps its blocks when the bands outnumber its slots.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <pixman.h>

#include "support/BenchFiles.h"
#include "support/RateReporter.h"
#include "context/Kor.h"
#include "document/LayerMerge.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterBenchApp.h"

namespace {

// Times merging one raster into another next to pixman, QPainter and GDAL combining the same
// pattern of pixels. Value defines that pattern, and MakeRaster, Argb and GdalMosaic each store it
// in the layout their side needs. The inputs are built before the timed loops, and the rate counts
// image pixels, whatever the number of bands. main registers the runs with a fixed iteration count
// and wall-clock time, which lengthens their names, so the pairs are looked up with the same
// ending added.
constexpr int kSize = 4096;

// The sum is cut to its low 8 bits. Band 1 at (10, 20) gives 53 + 70 + 60 + 30 = 213; band 2 there
// gives 266, stored as 10.
uint8_t Value(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>(band * 53 + x * 7 + y * 3 + ((x ^ y) & 31));
}

// An edit-mode raster of `bands` UCHAR bands (the last one alpha when `alpha`), 1 m pixels.
Ckor_Raster* MakeRaster(int bands, bool alpha, uint32_t block, bool fill)
{
    COV_ImageInfo description(&App());
    description.Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, bands >= 3 ? OV_COLOR_RGB : OV_COLOR_GRAY,
                     0);
    if (alpha)
        description.SetAlpha(bands - 1);
    description.colorMode = OV_COLOR_RGB;
    description.SetImageSize(kSize, kSize);
    // A block size of 0 leaves the description's own choice in place.
    if (block)
        description.SetBlockSize(block, block);
    // Gives each band the full 8-bit range for display and as its statistics' maximum. This comes
    // before NewRaster, which takes the finished description.
    for (int b = 0; b < bands; ++b) {
        description.GetBand(b)->displayMinimum = 0;
        description.GetBand(b)->displayMaximum = 255;
        description.GetBand(b)->statistics.maximum = 255;
    }
    CGeoInfo* geo = description.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = geo->pixelHeight = 1;
    // The centre of the top left pixel: with 1 m pixels the raster covers 0 to 4096 on both axes,
    // the same ground as the geotransform in GdalMosaic. Source and target both get it, so they
    // overlap completely.
    geo->upperLeftX = 0.5;
    geo->upperLeftY = kSize - 0.5;
    geo->CheckLowerRight(kSize, kSize);
    Ckor_Raster* raster = Ckor_Raster::NewRaster(&description, nullptr);
    if (!raster || !fill)
        return raster;
    // Blocks hold one byte per pixel here, so the block width is also the distance between rows.
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    for (int b = 0; b < bands; ++b) {
        const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                // The test of p skips the filling when the block could not be had. Block
                // coordinates are turned into image coordinates for Value: with 2048-pixel blocks,
                // x = 5 in column 1 is image column 2053. An alpha band gets 255 throughout.
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        p[y * bw + x] = static_cast<char>(alpha && b == bands - 1 ? 255 : Value(b, col * bw + x, row * bh + y));
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    }
    return raster;
}

// Owns both rasters and deletes them on every way out of OursMerge, including when only one could
// be made.
struct Layers {
    Ckor_Raster* source = nullptr;
    Ckor_Raster* target = nullptr;
    ~Layers()
    {
        Ckor_Raster::DeleteRaster(source);
        Ckor_Raster::DeleteRaster(target);
    }
};

void OursMerge(benchmark::State& state, int mode, double opacity, int sourceBands, uint32_t block)
{
    Layers l;
    // Of the source band counts used here, 4 means colour with alpha in the last band; sources of
    // 3 and 8 bands carry no alpha.
    l.source = MakeRaster(sourceBands, sourceBands == 4, block, true);
    l.target = MakeRaster(4, true, 0, true);
    // Declared after the rasters, so it is destroyed before they are.
    CKOR kor(&App(), nullptr);
    for (auto _ : state) {
        // Merges into the same target each time without restoring it, so the second iteration
        // works on the first one's result. A return value of 1 is the one taken as success.
        const int r = ov::MergeRasterOntoRaster(&kor, static_cast<CRasterChif*>(l.source), l.target, mode, opacity, 0);
        if (r != 1)
            state.SkipWithError("merge failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
}

// Packs bands 0, 1 and 2 of the pattern as red, green and blue under one alpha. Both users pass
// 255, for which straight and premultiplied colours are the same, so no conversion is needed.
std::vector<uint32_t> Argb(uint8_t alpha)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
    for (int64_t y = 0; y < kSize; ++y)
        for (int64_t x = 0; x < kSize; ++x)
            pixels[static_cast<size_t>(y * kSize + x)] = uint32_t{alpha} << 24 | uint32_t{Value(0, x, y)} << 16 |
                                                          uint32_t{Value(1, x, y)} << 8 | Value(2, x, y);
    return pixels;
}

void Pixman(benchmark::State& state, pixman_op_t op, bool half)
{
    std::vector<uint32_t> source = Argb(255), target = Argb(255);
    // The images refer to the vectors' memory without owning it, and the stride is in bytes.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, source.data(), kSize * 4);
    pixman_image_t* t = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, target.data(), kSize * 4);
    // 0x8000 of 0xFFFF is about one half. Used as a mask it scales the source's colour and alpha
    // together, which gives the 50 % opacity.
    pixman_color_t grey = {0x8000, 0x8000, 0x8000, 0x8000};
    // Without a mask pixman blends at full strength and does no work for opacity.
    pixman_image_t* mask = half ? pixman_image_create_solid_fill(&grey) : nullptr;
    for (auto _ : state)
        pixman_image_composite32(op, s, mask, t, 0, 0, 0, 0, 0, 0, kSize, kSize);
    if (mask)
        pixman_image_unref(mask);
    pixman_image_unref(s);
    pixman_image_unref(t);
    state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
}

// Wraps the two vectors as images without copying, so the vectors must outlive them, which the
// order of declaration ensures. Each iteration opens and closes its own painter, so all drawing is
// finished within the timed part.
void Painter(benchmark::State& state, QPainter::CompositionMode mode, double opacity)
{
    std::vector<uint32_t> source = Argb(255), target = Argb(255);
    QImage s(reinterpret_cast<uchar*>(source.data()), kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    QImage t(reinterpret_cast<uchar*>(target.data()), kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&t);
        p.setCompositionMode(mode);
        p.setOpacity(opacity);
        p.drawImage(0, 0, s);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
}

// The opaque mosaic through GDAL: two in-memory GeoTIFF-like datasets, a VRT over them, its
// pixels read into a MEM dataset.
void GdalMosaic(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* tif = GetGDALDriverManager()->GetDriverByName("GTiff");
    const std::string a = "/vsimem/merge_a.tif", b = "/vsimem/merge_b.tif";
    // Writes two files of equal content and position into GDAL's in-memory file system, before the
    // clock starts. GDALBuildVRT opens them by name later.
    for (const std::string& name : {a, b}) {
        const char* options[] = {"TILED=YES", nullptr};
        // The dataset is closed at the end of each pass of the loop, which completes the file
        // before the VRT opens it.
        std::unique_ptr<GDALDataset> d(tif->Create(name.c_str(), kSize, kSize, 3, GDT_Byte, const_cast<char**>(options)));
        // Top left corner at (0, 4096), pixels 1 wide, rows going down.
        double gt[6] = {0, 1, 0, static_cast<double>(kSize), 0, -1};
        d->SetGeoTransform(gt);
        std::vector<uint8_t> plane(static_cast<size_t>(kSize) * kSize);
        // GDAL counts bands from 1, hence band + 1 below; the one plane buffer is refilled for
        // each band.
        for (int band = 0; band < 3; ++band) {
            for (int64_t y = 0; y < kSize; ++y)
                for (int64_t x = 0; x < kSize; ++x)
                    plane[static_cast<size_t>(y * kSize + x)] = Value(band, x, y);

                           ov::bench::MustSucceed(d->GetRasterBand(band + 1)->RasterIO(GF_Write, 0, 0, kSize, kSize, plane.data(), kSize, kSize,
                                                        GDT_Byte, 0, 0, nullptr), "writing a merge band");
        }
    }
    (void)mem;
    const char* sources[] = {a.c_str(), b.c_str()};
    for (auto _ : state) {
        // Building the VRT only describes the mosaic. The pixels are read when GDALTranslate
        // copies it to memory, so both calls belong in the timed loop.
        GDALDatasetH vrt = GDALBuildVRT("", 2, nullptr, sources, nullptr, nullptr);
        const char* args[] = {"-of", "MEM", nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
        GDALDatasetH out = GDALTranslate("", vrt, options, nullptr);
        GDALTranslateOptionsFree(options);
        if (!out)
            state.SkipWithError("translate failed");
        // The copy and the VRT are released in each iteration, so their memory does not add up
        // over the run.
        GDALClose(out);
        GDALClose(vrt);
    }
    // Files under /vsimem stay in the process's memory until they are unlinked.
    VSIUnlink(a.c_str());
    VSIUnlink(b.c_str());
    state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
}

// Names as registered in main, without the ending the library adds. The last pair compares two
// runs of ours and shows how the rate changes from 3 source bands to 8.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"ours/Normal50", "pixman/OVER50"},         {"ours/Normal50", "QPainter/SourceOver50"},
    {"ours/Multiply", "pixman/MULTIPLY"},       {"ours/Multiply", "QPainter/Multiply"},
    {"ours/NormalOpaque", "GDAL/BuildVRT+Translate"}, {"ours/Normal_8bands_4MiB", "ours/Normal_3bands_4MiB"},
};

}  // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    // Rates by wall-clock time: QPainter spreads large drawings over threads of its own, whose
    // time the calling thread's processor time leaves out.
    auto unit = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime(); };
    // The values after the function are mode, opacity, source bands and block size, where 0 leaves
    // the block size alone.
    unit(RegisterBenchmark("ours/Normal50", OursMerge, 0, 0.5, 4, 0u));
    unit(RegisterBenchmark("pixman/OVER50", Pixman, PIXMAN_OP_OVER, true));
    unit(RegisterBenchmark("QPainter/SourceOver50", Painter, QPainter::CompositionMode_SourceOver, 0.5));
    unit(RegisterBenchmark("ours/Multiply", OursMerge, 2, 1.0, 4, 0u));
    unit(RegisterBenchmark("pixman/MULTIPLY", Pixman, PIXMAN_OP_MULTIPLY, false));
    unit(RegisterBenchmark("QPainter/Multiply", Painter, QPainter::CompositionMode_Multiply, 1.0));
    // Three bands mean no alpha in the source, so at opacity 1 this is the opaque mosaic that
    // GdalMosaic builds.
    unit(RegisterBenchmark("ours/NormalOpaque", OursMerge, 0, 1.0, 3, 0u));
    unit(RegisterBenchmark("GDAL/BuildVRT+Translate", GdalMosaic));
    // 2048 x 2048 one-byte pixels are 4,194,304 bytes, the 4 MiB in the name. Apart from the band
    // count this run and the next are the same.
    unit(RegisterBenchmark("ours/Normal_3bands_4MiB", OursMerge, 0, 1.0, 3, 2048u));
    unit(RegisterBenchmark("ours/Normal_8bands_4MiB", OursMerge, 0, 1.0, 8, 2048u));
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every run is of two iterations timed by the clock, which the runs' names carry.
    const std::string runs = "/iterations:2/real_time";
    // The ending goes onto both names, as in ours/Multiply/iterations:2/real_time. Changing the
    // iterations or the clock in the registration changes that ending as well.
    for (const auto& [ours, anchor] : kPairs)
        reporter.Pair(ours + runs, anchor + runs);
    std::printf("\nRatio ours / anchor in Mpixel/s:\n");
    // Pairs with a run left out by a filter are passed over. The printed rates are in millions of
    // pixels per second, and above 1 means the first of the pair is faster.
    for (const auto& [ours, anchor] : kPairs)
        if (reporter.HasRate(ours + runs) && reporter.HasRate(anchor + runs))
            std::printf("  %-26s %-26s %8.1f / %8.1f = %.3f\n", ours.c_str(), anchor.c_str(),
                        reporter.Rate(ours + runs) / 1e6, reporter.Rate(anchor + runs) / 1e6,
                        reporter.Rate(ours + runs) / reporter.Rate(anchor + runs));
    benchmark::Shutdown();
    return 0;
}
