// The image functions beside their anchors on the same 8192 x 8192 8-bit pixels, one thread each:
// - the resampling engine (ResampleRasterInto, the block loop of ResampleLayer) halving and
//   doubling 1 and 3 bands with kinds 0..3, beside GDALTranslate -outsize with -r near, bilinear
//   and cubic from a MEM dataset to MEM and Magick++ resize with the filters Point, Triangle and
//   Catrom; rates are destination Mpixel/s over all bands;
// - ConvertRasterPixels UCHAR to FLOAT and USHORT to UCHAR beside GDALTranslate -ot -scale.
// - "FreeRotateCom" (TurnRaster) turning a 4096 x 4096 RGB layer by 30 degrees with kinds 0 and
//   1, beside GDALWarp from a MEM dataset given the turned geotransform onto the same output
//   grid (near and bilinear, XSCALE=YSCALE=1, one thread) and Magick++ rotate(30); rates are
//   result Mpixel/s over all bands.
// After the runs it prints ours / anchor rate (above 1.0 = faster). OV_IMAGE_BENCH_NO_DOUBLE=1
// leaves out the doubling runs (16384 x 16384 destinations, 2 GB in ImageMagick).

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FreeRotate.h"
#include "ImageTestSupport.h"
#include "PixelTypeConversion.h"
#include "Resample.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 8192;

// The one formula behind the 8-bit sources of all engines, so they work on equal pixels. The
// product term keeps the picture from being a plain repeating ramp. Band 1 at (10, 20) gives 70 +
// 260 + 51 + (200 >> 5 = 6) = 387, and the mask leaves 131.
uint8_t PatternAt(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + band * 51 + ((x * y) >> 5)) & 0xff);
}

// Worlds with an 8192 x 8192 layer of 1 and of 3 bands, made once.
struct BigLayers {
    ImageWorld world;
    // The three members are layer indices in world, not pointers; Raster() turns them into
    // rasters. -1 stands until the layer has been added.
    int one = -1;
    int three = -1;
    int ushort = -1;
};

BigLayers& Big()
{
    static std::unique_ptr<BigLayers> big;
    // Built by the first benchmark that asks, then kept to the end of the program. The first
    // caller asks before its timed loop, so filling the layers is not measured.
    if (!big) {
        big = std::make_unique<BigLayers>();
        auto fill = [](int b, int64_t x, int64_t y) { return static_cast<double>(PatternAt(b, x, y)); };
        big->one = big->world.AddRaster(kSide, kSide, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, fill);
        big->three = big->world.AddRaster(kSide, kSide, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, fill);
        // The sum reaches 8191 * 8 + 8191 = 73719, more than 16 bits hold, so it wraps: the last
        // pixel is 73719 - 65536 = 8183. MemUShort must use the same formula.
        big->ushort = big->world.AddRaster(kSide, kSide, 1, OV_PIXEL_USHORT, OV_COLOR_GRAY,
                                           [](int, int64_t x, int64_t y) { return static_cast<double>((x * 8 + y) & 0xffff); });
    }
    return *big;
}

// Lays the bands out pixel by pixel, as the "RGB" map of Magick++ reads them: with 3 bands, band 2
// of pixel (1, 0) is at index 5.
std::vector<uint8_t> Interleaved(int bands)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * bands);
    for (int64_t y = 0; y < kSide; ++y)
        for (int64_t x = 0; x < kSide; ++x)
            for (int b = 0; b < bands; ++b)
                pixels[static_cast<size_t>((y * kSide + x) * bands + b)] = PatternAt(b, x, y);
    return pixels;
}

// A MEM dataset over the same pixels, made once per band count.
GDALDatasetH MemDataset(int bands)
{
    static std::map<int, GDALDatasetH> made;
    static std::map<int, std::vector<uint8_t>> store;
    // The dataset stays open and is handed out again, so callers must not close it.
    if (made.count(bands))
        return made[bands];
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, bands, GDT_Byte, nullptr);
    // One buffer serves all bands in turn, since writing copies it into the dataset. GDAL counts
    // bands from 1, hence b + 1 in the call.
    std::vector<uint8_t> band(static_cast<size_t>(kSide) * kSide);
    for (int b = 0; b < bands; ++b) {
        for (int64_t y = 0; y < kSide; ++y)
            for (int64_t x = 0; x < kSide; ++x)
                band[static_cast<size_t>(y * kSide + x)] = PatternAt(b, x, y);
        if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, 0, kSide, kSide, band.data(), kSide, kSide, GDT_Byte,
                         0, 0) != CE_None)
            std::abort();
    }
    made[bands] = ds;
    return ds;
}

// The counterpart of the USHORT layer in Big(), with the same values, made once and kept open.
GDALDatasetH MemUShort()
{
    static GDALDatasetH ds = nullptr;
    if (!ds) {
        GDALAllRegister();
        ds = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, 1, GDT_UInt16, nullptr);
        std::vector<uint16_t> band(static_cast<size_t>(kSide) * kSide);
        for (int64_t y = 0; y < kSide; ++y)
            for (int64_t x = 0; x < kSide; ++x)
                band[static_cast<size_t>(y * kSide + x)] = static_cast<uint16_t>((x * 8 + y) & 0xffff);
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, kSide, kSide, band.data(), kSide, kSide, GDT_UInt16,
                         0, 0) != CE_None)
            std::abort();
    }
    return ds;
}

// Takes the factor doubled so that halving stays a whole number: 1 gives 8192 * 1 / 2 = 4096 and 4
// gives 16384.
int64_t Target(int64_t factorTimesTwo)
{
    return kSide * factorTimesTwo / 2;
}

// args: bands, factor x 2 (1 halving, 4 doubling), kind.
void BM_Resample(benchmark::State& state)
{
    BigLayers& big = Big();
    const int bands = static_cast<int>(state.range(0));
    const int64_t side = Target(state.range(1));
    const int kind = static_cast<int>(state.range(2));
    Ckor_Raster* source = big.world.Raster(bands == 1 ? big.one : big.three);
    COV_ImageInfo description(&big.world.app);
    source->GetRasterInfo(&description);
    // Only the size differs from the source's description, so the target keeps its bands and pixel
    // type.
    description.SetImageSize(side, side);
    for (auto _ : state) {
        // Making and deleting the target lie outside the timed part, which holds the resampling
        // call alone.
        state.PauseTiming();
        Ckor_Raster* target = Ckor_Raster::NewRaster(&description, nullptr);
        if (!target)
            std::abort();
        state.ResumeTiming();
        // A failed call ends the program, because its time would otherwise be reported as a very
        // fast run.
        if (!imagefx::ResampleRasterInto(&big.world.kor, nullptr, source, target, kind))
            std::abort();
        state.PauseTiming();
        Ckor_Raster::DeleteRaster(target);
        state.ResumeTiming();
    }
    // Counts destination pixels of all bands: halving 3 bands is 4096 * 4096 * 3 = 50331648 items
    // an iteration. The anchors count the same way, which makes the rates comparable.
    state.SetItemsProcessed(state.iterations() * side * side * bands);
}

void BM_GdalTranslate(benchmark::State& state)
{
    const int bands = static_cast<int>(state.range(0));
    const int64_t side = Target(state.range(1));
    // Indexed by the kind argument. There are three entries, so this benchmark must be registered
    // with at most three kinds.
    const char* methods[] = {"near", "bilinear", "cubic"};
    GDALDatasetH source = MemDataset(bands);
    const std::string size = std::to_string(side);
    std::vector<std::string> words = {"-of", "MEM", "-r", methods[state.range(2)], "-outsize", size, size};
    // The pointers lead into the strings of words, so words must stay alive and unchanged while
    // argv is in use. The null at the end marks the end of the list for GDAL.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH out = GDALTranslate("", source, options, nullptr);
        GDALTranslateOptionsFree(options);
        // A MEM copy is computed when its pixels are read: read them all.
        std::vector<uint8_t> pixels(static_cast<size_t>(side) * side);
        // Each band is read into the same buffer; only the reading matters here, not the values.
        for (int b = 1; b <= bands; ++b)
            if (GDALRasterIO(GDALGetRasterBand(out, b), GF_Read, 0, 0, static_cast<int>(side), static_cast<int>(side),
                             pixels.data(), static_cast<int>(side), static_cast<int>(side), GDT_Byte, 0, 0) != CE_None)
                std::abort();
        benchmark::DoNotOptimize(pixels.data());
        GDALClose(out);
    }
    state.SetItemsProcessed(state.iterations() * side * side * bands);
}

void BM_MagickResize(benchmark::State& state)
{
    const int bands = static_cast<int>(state.range(0));
    const int64_t side = Target(state.range(1));
    // Follows the order of the GDAL method names, so the same kind number means the matching
    // filter in both anchors.
    const Magick::FilterTypes filters[] = {Magick::PointFilter, Magick::TriangleFilter, Magick::CatromFilter};
    static std::map<int, std::unique_ptr<Magick::Image>> images;
    // The operator[] inserts an empty pointer for a new band count, and that is the sign to build
    // the picture.
    if (!images[bands]) {
        const std::vector<uint8_t> pixels = Interleaved(bands);
        images[bands] = std::make_unique<Magick::Image>(kSide, kSide, bands == 1 ? "I" : "RGB", Magick::CharPixel,
                                                         pixels.data());
    }
    for (auto _ : state) {
        // Copies of a Magick++ image share their pixels until one is changed, so this is cheap,
        // and the resize leaves the cached picture as it was.
        Magick::Image copy(*images[bands]);
        copy.filterType(filters[state.range(2)]);
        // A geometry keeps the aspect ratio by default. Source and target are both square, so the
        // result is exactly side x side.
        copy.resize(Magick::Geometry(static_cast<size_t>(side), static_cast<size_t>(side)));
        benchmark::DoNotOptimize(copy.columns());
    }
    state.SetItemsProcessed(state.iterations() * side * side * bands);
}

// 0: UCHAR to FLOAT, 1: USHORT to UCHAR.
void BM_Convert(benchmark::State& state)
{
    BigLayers& big = Big();
    const bool fromShort = state.range(0) == 1;
    Ckor_Raster* source = big.world.Raster(fromShort ? big.ushort : big.one);
    COV_ImageInfo description(&big.world.app);
    source->GetRasterInfo(&description);
    // The target is described like the source apart from its pixel type. Both sources have one
    // band, so only bands[0] needs changing.
    description.bands[0].pixelType = fromShort ? OV_PIXEL_UCHAR : OV_PIXEL_FLOAT;
    // The display range, statistics and levels copied from the source belong to its pixel type, so
    // they are cleared for the new one.
    description.bands[0].displayMinimum = description.bands[0].displayMaximum = 0;
    description.bands[0].statistics = RE_STATISTICS{};
    description.bands[0].levels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ckor_Raster* target = Ckor_Raster::NewRaster(&description, nullptr);
        state.ResumeTiming();
        if (!imagefx::ConvertRasterPixels(&big.world.kor, source, target))
            std::abort();
        state.PauseTiming();
        Ckor_Raster::DeleteRaster(target);
        state.ResumeTiming();
    }
    // There is a single band here, so the items are just the pixels of the layer.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_GdalScale(benchmark::State& state)
{
    const bool fromShort = state.range(0) == 1;
    GDALDatasetH source = fromShort ? MemUShort() : MemDataset(1);
    // The scales are each other's inverse, with a factor of 65535 / 255 = 257: a USHORT of 25700
    // becomes 100, and a byte of 100 becomes 25700.0.
    std::vector<std::string> words = fromShort
                                         ? std::vector<std::string>{"-of", "MEM", "-ot", "Byte", "-scale", "0", "65535", "0", "255"}
                                         : std::vector<std::string>{"-of", "MEM", "-ot", "Float32", "-scale", "0", "255", "0", "65535"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH out = GDALTranslate("", source, options, nullptr);
        GDALTranslateOptionsFree(options);
        // Sized for the FLOAT case. In the Byte case GDAL packs its values into the first quarter
        // of the same memory.
        std::vector<float> pixels(static_cast<size_t>(kSide) * kSide);
        if (GDALRasterIO(GDALGetRasterBand(out, 1), GF_Read, 0, 0, kSide, kSide, pixels.data(), kSide, kSide,
                         fromShort ? GDT_Byte : GDT_Float32, 0, 0) != CE_None)
            std::abort();
        benchmark::DoNotOptimize(pixels.data());
        GDALClose(out);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// ---- the turn: 4096 x 4096 RGB, 30 degrees about the centre, one-unit pixels

constexpr int kTurnSide = 4096;
constexpr double kTurnAngle = 30.0;
// In map units, which equal pixels here because a pixel is one unit wide: the centre is at 2048 on
// both axes.
constexpr double kTurnCentre = kTurnSide / 2.0;

// The layer to turn together with the output grid. The grid is kept because the GDAL run takes its
// window from it and all three turning benchmarks take their item count from it.
struct TurnLayer {
    ImageWorld world;
    int index = -1;
    rotatefx::TurnedGrid grid;
};

TurnLayer& Turn()
{
    static std::unique_ptr<TurnLayer> turn;
    if (!turn) {
        turn = std::make_unique<TurnLayer>();
        turn->index = turn->world.AddRaster(kTurnSide, kTurnSide, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                                            [](int b, int64_t x, int64_t y) { return static_cast<double>(PatternAt(b, x, y)); });
        const CGeoInfo* g = turn->world.Raster(turn->index)->GetGeoInfoA();
        // Given the same angle and centre as TurnRaster gets in BM_FreeRotate, so the window
        // handed to GDAL belongs to the same turn.
        turn->grid = rotatefx::TurnGrid(kTurnSide, kTurnSide, g->upperLeftX, g->upperLeftY, g->pixelWidth, g->pixelHeight,
                                        kTurnAngle, kTurnCentre, kTurnCentre);
    }
    return *turn;
}

// Counts the pixels of the turned grid, not of the source. BM_MagickRotate uses this number too,
// whatever size its own picture comes out at, so that the three rates share one measure.
int64_t TurnItems()
{
    const rotatefx::TurnedGrid& g = Turn().grid;
    return g.width * g.height * 3;
}

void BM_FreeRotate(benchmark::State& state)
{
    TurnLayer& t = Turn();
    Ckor_Raster* source = t.world.Raster(t.index);
    for (auto _ : state) {
        // TurnRaster makes its own target, so that allocation is part of the time, as it is for
        // GDALWarp, which also creates its output. Only the deletion is left out.
        Ckor_Raster* turned = rotatefx::TurnRaster(&t.world.kor, source, kTurnAngle, static_cast<int>(state.range(0)),
                                                   kTurnCentre, kTurnCentre);
        if (!turned)
            std::abort();
        state.PauseTiming();
        Ckor_Raster::DeleteRaster(turned);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * TurnItems());
}

void BM_GdalWarpTurn(benchmark::State& state)
{
    TurnLayer& t = Turn();
    static GDALDatasetH source = nullptr;
    if (!source) {
        GDALAllRegister();
        source = GDALCreate(GDALGetDriverByName("MEM"), "", kTurnSide, kTurnSide, 3, GDT_Byte, nullptr);
        std::vector<uint8_t> band(static_cast<size_t>(kTurnSide) * kTurnSide);
        for (int b = 0; b < 3; ++b) {
            for (int64_t y = 0; y < kTurnSide; ++y)
                for (int64_t x = 0; x < kTurnSide; ++x)
                    band[static_cast<size_t>(y * kTurnSide + x)] = PatternAt(b, x, y);
            if (GDALRasterIO(GDALGetRasterBand(source, b + 1), GF_Write, 0, 0, kTurnSide, kTurnSide, band.data(),
                             kTurnSide, kTurnSide, GDT_Byte, 0, 0) != CE_None)
                std::abort();
        }
        // The source's cells from (0, side) down, turned by -a about the centre.
        const double a = kTurnAngle * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
        // The offset from the centre to the source's upper left corner (0, 4096), which is (-2048,
        // 2048).
        const double dx = 0 - kTurnCentre, dy = kTurnSide - kTurnCentre;
        // GDAL's order is origin x, x per column, x per row, origin y, y per column, y per row.
        // With c = 0.8660 and s = 0.5 the corner lands at x = 2048 - 1773.62 + 1024 = 1298.38 and
        // y = 2048 + 1024 + 1773.62 = 4845.62. A column step (1, 0) turns into (c, -s) and a row
        // step (0, -1) into (-s, -c).
        double gt[6] = {kTurnCentre + c * dx + s * dy, c, -s, kTurnCentre - s * dx + c * dy, -s, -c};
        GDALSetGeoTransform(source, gt);
    }
    const rotatefx::TurnedGrid& g = t.grid;
    // The -te option takes the outer edges of the window, so half a pixel is added on each side of
    // the grid's corner position.
    const double left = g.upperLeftX - 0.5, top = g.upperLeftY + 0.5;
    char te[4][64];
    // Seventeen significant digits bring a double back exactly when GDAL parses the text. The four
    // values go in as minimum x, minimum y, maximum x, maximum y, so te[1] is the bottom edge, top
    // - height.
    std::snprintf(te[0], sizeof(te[0]), "%.17g", left);
    std::snprintf(te[1], sizeof(te[1]), "%.17g", top - static_cast<double>(g.height));
    std::snprintf(te[2], sizeof(te[2]), "%.17g", left + static_cast<double>(g.width));
    std::snprintf(te[3], sizeof(te[3]), "%.17g", top);
    const std::string w = std::to_string(g.width), h = std::to_string(g.height);
    // With XSCALE and YSCALE given, the warper does not estimate the sampling ratio itself; at 1
    // the bilinear kernel is not widened. The list points into te, w and h, which must outlive the
    // loop.
    const char* argv[] = {"-of", "MEM", "-r", state.range(0) == 0 ? "near" : "bilinear", "-wo", "XSCALE=1", "-wo",
                          "YSCALE=1", "-wo", "NUM_THREADS=1", "-te", te[0], te[1], te[2], te[3], "-ts", w.c_str(),
                          h.c_str(), nullptr};
    for (auto _ : state) {
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
        GDALDatasetH in = source;
        GDALDatasetH out = GDALWarp("", nullptr, 1, &in, options, nullptr);
        GDALWarpAppOptionsFree(options);
        if (!out)
            std::abort();
        GDALClose(out);
    }
    state.SetItemsProcessed(state.iterations() * TurnItems());
}

// Takes no kind argument, so its one run serves as the anchor for both kinds of FreeRotateCom.
void BM_MagickRotate(benchmark::State& state)
{
    static std::unique_ptr<Magick::Image> image;
    if (!image) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kTurnSide) * kTurnSide * 3);
        for (int64_t y = 0; y < kTurnSide; ++y)
            for (int64_t x = 0; x < kTurnSide; ++x)
                for (int b = 0; b < 3; ++b)
                    pixels[static_cast<size_t>((y * kTurnSide + x) * 3 + b)] = PatternAt(b, x, y);
        image = std::make_unique<Magick::Image>(kTurnSide, kTurnSide, "RGB", Magick::CharPixel, pixels.data());
    }
    for (auto _ : state) {
        // Rotating a copy keeps the cached picture unturned for the next iteration.
        Magick::Image copy(*image);
        copy.rotate(kTurnAngle);
        benchmark::DoNotOptimize(copy.columns());
    }
    state.SetItemsProcessed(state.iterations() * TurnItems());
}

// Registers every mix of bands, factor and kind. With 4 kinds that is 2 * 2 * 4 = 16 runs, or 8
// without doubling; the anchors pass 3 kinds and get 12 or 6.
void ResampleArgs(benchmark::internal::Benchmark* b, int kinds)
{
    // Only the presence of the variable counts, so setting it to 0 also leaves the doubling runs
    // out.
    const bool doubling = !std::getenv("OV_IMAGE_BENCH_NO_DOUBLE");
    for (int bands : {1, 3})
        for (int factor : {1, 4}) {
            if (factor == 4 && !doubling)
                continue;
            for (int kind = 0; kind < kinds; ++kind)
                b->Args({bands, factor, kind});
        }
}

}  // namespace

// Iterations and UseRealTime add "/iterations:1/real_time" to the name of each run. The keys built
// in main contain that ending, so a different count here must be changed there as well.
BENCHMARK(BM_Resample)->Name("ResampleLayer")->Apply([](auto* b) { ResampleArgs(b, 4); })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslate)->Name("GDALTranslate_outsize")->Apply([](auto* b) { ResampleArgs(b, 3); })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickResize)->Name("Magick_resize")->Apply([](auto* b) { ResampleArgs(b, 3); })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)->Name("ConvertRasterPixels")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalScale)->Name("GDALTranslate_scale")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeRotate)->Name("FreeRotateCom")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalWarpTurn)->Name("GDALWarp_turn")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered without an argument, so its name has no number between "Magick_rotate" and
// "/iterations:2".
BENCHMARK(BM_MagickRotate)->Name("Magick_rotate")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Debian's ImageMagick policy caps the pixel cache at 256 MiB of memory and 1 GiB of disk, which
// an 8192 x 8192 picture exceeds; the run uses a policy of its own with room for it.
void MagickPolicy()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ov_bench_image_magick";
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the policy is
    // completely written before ImageMagick starts. An older file from an earlier run is
    // overwritten.
    std::ofstream(folder / "policy.xml") << "<policymap>\n"
                                            "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                            "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                            "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                                            "</policymap>\n";
    // The final 1 replaces a value already set in the environment.
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
}

int main(int argc, char** argv)
{
    // Has to come before InitializeMagick, so that the path is in the environment when ImageMagick
    // looks for its configuration.
    MagickPolicy();
    Magick::InitializeMagick(*argv);
    // Holds ImageMagick to one thread, as the comparison is made thread for thread.
    Magick::ResourceLimits::thread(1);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    const char* anchorKinds[] = {"near/Point", "bilinear/Triangle", "cubic/Catrom"};
    std::printf("\nours / anchor rate (above 1.0 = faster), destination Mpixel/s over all bands:\n");
    for (int bands : {1, 3})
        for (int factor : {1, 4})
            for (int kind = 0; kind < 4; ++kind) {
                // For 3 bands, halving and kind 2 the full key is
                // "ResampleLayer/3/1/2/iterations:1/real_time".
                const std::string tail = "/" + std::to_string(bands) + "/" + std::to_string(factor) + "/";
                const std::string ours = "ResampleLayer" + tail + std::to_string(kind) + "/iterations:1/real_time";
                // Kind 3 has no anchor of its own and is set against the cubic one, so kinds 0, 1,
                // 2 and 3 map to anchors 0, 1, 2 and 2.
                const int anchor = kind == 0 ? 0 : kind == 1 ? 1 : 2;
                const std::string gdal = "GDALTranslate_outsize" + tail + std::to_string(anchor) + "/iterations:1/real_time";
                const std::string magick = "Magick_resize" + tail + std::to_string(anchor) + "/iterations:1/real_time";
                items.Pair(ours, gdal);
                items.Pair(ours, magick);
                // Skips runs that did not take place, such as the doubling ones when the variable
                // is set or those removed by a filter.
                if (!items.HasRate(ours))
                    continue;
                const double rate = items.Rate(ours);
                // These are rates divided by rates, so 2.00 means twice as fast as the anchor. An
                // anchor that did not run shows as 0.00.
                std::printf("  %d band(s) %s kind %d: %.1f Mpx/s; vs GDAL %s %.2f, vs Magick++ %s %.2f\n", bands,
                            factor == 1 ? "halving" : "doubling", kind, rate / 1e6, anchorKinds[anchor],
                            items.Rate(gdal) > 0 ? rate / items.Rate(gdal) : 0.0, anchorKinds[anchor],
                            items.Rate(magick) > 0 ? rate / items.Rate(magick) : 0.0);
            }
    const char* conversions[] = {"UCHAR->FLOAT", "USHORT->UCHAR"};
    for (int c = 0; c < 2; ++c) {
        items.Pair("ConvertRasterPixels/" + std::to_string(c) + "/iterations:2/real_time",
                   "GDALTranslate_scale/" + std::to_string(c) + "/iterations:2/real_time");
        const double ours = items.Rate("ConvertRasterPixels/" + std::to_string(c) + "/iterations:2/real_time");
        const double gdal = items.Rate("GDALTranslate_scale/" + std::to_string(c) + "/iterations:2/real_time");
        // The line appears only when both sides ran, unlike the resampling lines, which print 0.00
        // for an absent anchor.
        if (ours > 0 && gdal > 0)
            std::printf("  ConvertRasterPixels %s: %.1f Mpx/s; vs GDALTranslate -ot -scale %.2f\n", conversions[c],
                        ours / 1e6, ours / gdal);
    }
    // Read once before the loop, because both kinds are compared with the same rotation.
    const double magick = items.Rate("Magick_rotate/iterations:2/real_time");
    for (int kind = 0; kind < 2; ++kind) {
        items.Pair("FreeRotateCom/" + std::to_string(kind) + "/iterations:2/real_time",
                   "GDALWarp_turn/" + std::to_string(kind) + "/iterations:2/real_time");
        items.Pair("FreeRotateCom/" + std::to_string(kind) + "/iterations:2/real_time", "Magick_rotate/iterations:2/real_time");
        const double ours = items.Rate("FreeRotateCom/" + std::to_string(kind) + "/iterations:2/real_time");
        const double gdal = items.Rate("GDALWarp_turn/" + std::to_string(kind) + "/iterations:2/real_time");
        // Only our own rate decides whether the line is printed; an absent anchor shows as 0.00.
        if (ours > 0)
            std::printf("  FreeRotateCom 30 degrees kind %d: %.1f Mpx/s; vs GDALWarp %s %.2f, vs Magick++ rotate %.2f\n",
                        kind, ours / 1e6, kind == 0 ? "near" : "bilinear", gdal > 0 ? ours / gdal : 0.0,
                        magick > 0 ? ours / magick : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
