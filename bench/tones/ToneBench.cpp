// The tone commands beside ImageMagick on the same 8000 x 8000 plasma image (8-bit RGB), ours
// on an edit-mode raster layer on one thread, ImageMagick's from `convert -bench 3` over its
// memory-mapped copy, at one thread and at all the threads it uses:
// - TransformRasterPixels with a 10 %..90 % levels table, without and with a selection over
//   half the image, beside -level 10%,90%;
// - Negative beside -negate;
// - ContrastBrightnessRE (20, 30) beside -brightness-contrast 20x30;
// - AutoLevels without a selection plus Flutter beside -contrast-stretch 0.11%x0.11%.
// Also the brightness/contrast preview on a 16-bit layer (five rows of 65 536 entries) beside
// numpy's clip((x - mid) * k + off, lo, hi) over the same entries; the goal is under 16 ms.
// Hue and saturation's final transform (hue 30) without and with the half selection beside
// -modulate 100,100,116.667; the preview's HLS raster of a 1920 x 1080 part beside
// -colorspace HSL on the same pixels; and loading a store of 500 gradients through the registry
// and the gradient format beside QImage::load of the same colours as a 256 x 500 PNG.
// After the runs it prints ours / ImageMagick's time (below 1.0 = faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QImage>

#include "BrightnessContrast.h"
#include "GradientStore.h"
#include "HueSaturation.h"
#include "PixelTransform.h"
#include "ToneArguments.h"
#include "PlasmaBench.h"
#include "ToneTestSupport.h"
#include "core/PolygonD.h"
#include "document/Selection.h"
#include "raster/TransformPixel.h"
#include "support/RateReporter.h"

namespace {

using tonebench::MagickSeconds;
using tonebench::Shell;
// The three-band benchmarks report kSide * kSide * 3 band samples an iteration; at 8000 pixels a
// side that is 192,000,000.
constexpr int kSide = tonebench::kPlasmaSide;

// Puts the fixture files under one prefix. The cleanup at the end of main builds its paths through
// this same helper, so a new file name has to join the list there as well.
std::string Shm(const std::string& name)
{
    return tonebench::Shm("tones", name);
}

// The first call writes both forms of the image: the TIFF that is loaded into the layer and the
// .mpc copy that main hands to ImageMagick. Later calls only return the path, so the fixture is
// not made at all when no benchmark asks for it.
const std::string& BigTif()
{
    static const std::string path = [] {
        const std::string tif = Shm("big.tif");
        tonebench::MakePlasma(tif);
        tonebench::MakeMagickCopy(tif, Shm("big.mpc"));
        return tif;
    }();
    return path;
}

// The world with the big image in one RGB edit-mode layer, made once.
ToneWorld& BigWorld(int* index)
{
    // One world serves all the benchmarks on the big image, so what one of them leaves in its
    // document is still there for the next. The first caller pays for the loading, before its
    // timed loop starts.
    static std::unique_ptr<ToneWorld> world;
    static int layer = -1;
    if (!world) {
        world = std::make_unique<ToneWorld>();
        layer = tonebench::LoadPlasma(*world, BigTif(), false);
    }
    *index = layer;
    return *world;
}

// Fills one table per band with a 10 %..90 % stretch: 25.5..229.5 is spread over 0..255 with a
// slope of 255 / 204 = 1.25, and what falls outside is clamped. With 256 entries, entry 25 gives
// -0.625 and becomes 0, entry 128 gives 128.125, and entry 230 gives 255.625 and becomes 255.
void LevelsTable(COV_TransformPixel& transform, Ckor_Raster* raster)
{
    // The loop takes the number of bands and the table lengths from the transform, so it is set up
    // on the raster first.
    transform.Init(raster, 0);
    for (int b = 0; b < transform.GetCount(); ++b) {
        double* t = transform.GetVector(b);
        const int n = transform.GetVectorSize(b);
        for (int i = 0; i < n; ++i) {
            // Dividing by n - 1 puts the last entry exactly on 255 whatever the table's length;
            // this needs a table of at least two entries.
            const double x = 255.0 * i / (n - 1);
            t[i] = std::clamp((x - 25.5) * 255.0 / 204.0, 0.0, 255.0);
        }
    }
}

// The benchmark's argument picks the case: 0 passes a null selection, 1 a selection over half the
// image. The table and the selection are built once, ahead of the loop, so neither counts in the
// time.
void BM_TransformLevels(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    Ckor_Raster* raster = world.Raster(index);
    COV_TransformPixel transform;
    LevelsTable(transform, raster);
    std::unique_ptr<CSelectionLayer> selection;
    if (state.range(0)) {
        selection = std::make_unique<CSelectionLayer>(&world.app);
        selection->Init(&world.kor, nullptr, nullptr);
        COV_PolygonD p;
        // The left half of the image in MakeDescription's placement (100 m pixels).
        p.CreateRectPolygon(500000, 4600000, 500000 + kSide * 50.0, 4600000 - kSide * 100.0);
        selection->Add(&p, 0);
    }
    for (auto _ : state) {
        // The target is created anew in each iteration, so its allocation is timed together with
        // the transform.
        OwnedRaster target(tones::NewTransformTarget(raster));
        if (!tones::RunPixelTransform(&world.kor, raster, target.get(), selection.get(), &transform))
            state.SkipWithError("transform failed");
    }
    // Counts the samples of the whole image in both cases, so the rate with the half selection is
    // also per image and not per selected sample.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

void BM_Negative(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    // The command is started by its name alone; the layer it is meant for is chosen through the
    // document beforehand.
    world.doc->GetLayers()->SetLayerActive(index, 0);
    for (auto _ : state) {
        if (!world.Run("Negative"))
            state.SkipWithError("negative failed");
        // Clearing the history inside the loop keeps undo items from piling up over the iterations
        // and from reaching the next benchmark in the shared world.
        world.doc->History().RemoveAllItems(0);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

// Calls the function directly through its parameter block instead of running a command by name, so
// no document history is handled in this loop.
void BM_BrightnessContrast(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    Ckor_Raster* raster = world.Raster(index);
    for (auto _ : state) {
        // The argument object carries the input in and the result raster out, so each iteration
        // starts with a new one.
        Carg_CONTRAST_BRIGHTNESS_DATA a;
        a.SetRaster(raster);
        a.SetBrightness(20);
        a.SetContrast(30);
        const int bands[] = {0, 1, 2};
        a.SetBands(3, bands);
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &a;
        if (!tones::ContrastBrightnessRE(&world.kor, &param))
            state.SkipWithError("brightness failed");
        // The result raster is deleted here by the caller. Without this every iteration would
        // leave another image of the full size in memory.
        Ckor_Raster::DeleteRaster(a.GetResultRaster());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

void BM_AutoLevelsFlutter(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    world.doc->GetLayers()->SetLayerActive(index, 0);
    for (auto _ : state) {
        // Both commands make up one timed iteration, and Flutter runs only if AutoLevels
        // succeeded.
        if (!world.Run("AutoLevels") || !world.Run("Flutter"))
            state.SkipWithError("auto levels failed");
        world.doc->History().RemoveAllItems(0);
    }
    // An iteration counts the image once although two commands work on it, so the rate is that of
    // the pair.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

// Has the same two cases as the levels benchmark, chosen by the argument, with the selection again
// prepared outside the timed loop.
void BM_HueSaturation(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    Ckor_Raster* raster = world.Raster(index);
    std::unique_ptr<CSelectionLayer> selection;
    if (state.range(0)) {
        selection = std::make_unique<CSelectionLayer>(&world.app);
        selection->Init(&world.kor, nullptr, nullptr);
        COV_PolygonD p;
        // With 8000 pixels of 100 m, x runs from 500000 to 900000, which is 4000 pixels or half
        // the width, and y runs from 4600000 down to 3800000, the full height.
        p.CreateRectPolygon(500000, 4600000, 500000 + kSide * 50.0, 4600000 - kSide * 100.0);
        selection->Add(&p, 0);
    }
    for (auto _ : state) {
        OwnedRaster target(tones::NewTransformTarget(raster));
        // A hue shift of 30 degrees is what -modulate calls 116.667: there 100 means no change and
        // 200 a turn by 180 degrees, so 100 + 30 / 180 * 100 = 116.667.
        tones::TransformHueSaturation(&world.kor, raster, target.get(), selection.get(), tones::HueShift(30, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

constexpr int kPartWidth = 1920;
constexpr int kPartHeight = 1080;

// The visible part: the image's top-left 1920 x 1080 pixels, in a raster and in ImageMagick's
// memory-mapped form.
void BM_HlsPreview(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = BigWorld(&index);
    Ckor_Raster* big = world.Raster(index);
    // Made on the first call and kept, so neither the crop nor the copying of pixels is timed. The
    // same step writes part.mpc, which main later gives to ImageMagick.
    static OwnedRaster part = [&] {
        // +repage drops the page offset that -crop keeps, leaving a plain image of the part's
        // size.
        Shell("MAGICK_TMPDIR=/dev/shm convert " + BigTif() + " -crop " + std::to_string(kPartWidth) + "x" +
              std::to_string(kPartHeight) + "+0+0 +repage " + Shm("part.mpc"));
        auto description = MakeDescription(&world.app, kPartWidth, kPartHeight, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        OwnedRaster made(Ckor_Raster::NewRaster(description.get(), nullptr));
        // One byte is enough for a sample because the big image has 8-bit bands.
        std::vector<unsigned char> pixel(1);
        for (int b = 0; b < 3; ++b) {
            std::vector<double> values(static_cast<size_t>(kPartWidth) * kPartHeight);
            for (int y = 0; y < kPartHeight; ++y)
                for (int x = 0; x < kPartWidth; ++x) {
                    big->GetPixel(static_cast<uint32_t>(b), 0, x, y, pixel.data(), nullptr);
                    // The values go row by row: the pixel at x = 5, y = 2 lands at 2 * 1920 + 5 =
                    // 3845.
                    values[static_cast<size_t>(y) * kPartWidth + x] = pixel[0];
                }
            SetBandValues(made.get(), b, values);
        }
        return made;
    }();
    for (auto _ : state) {
        OwnedRaster hls(tones::BuildHlsPreview(part.get()));
        if (!hls.get())
            state.SkipWithError("preview failed");
    }
    // Here the items are pixels, 2,073,600 an iteration, and not band samples as in the benchmarks
    // on the whole image.
    state.SetItemsProcessed(state.iterations() * int64_t{kPartWidth} * kPartHeight);
}

constexpr int kStoreGradients = 500;

// Gives the gradient file and the PNG the same 128,000 colours without storing them anywhere. The
// odd multiplier, cut to 24 bits, yields a different colour for each index: 0 gives 0 and 1 gives
// 0x3779B1. The top byte stays zero.
std::vector<uint32_t> StoreColors()
{
    std::vector<uint32_t> colors(static_cast<size_t>(kStoreGradients) * 256);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = static_cast<uint32_t>((i * 2654435761u) & 0x00FFFFFFu);
    return colors;
}

void BM_LoadStore(benchmark::State& state)
{
    // Static so that the format loaded while the file is being prepared stays registered for every
    // later run; it stands before the path because that initializer uses it.
    static ToneWorld world;
    static const std::string path = [] {
        world.app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_cgr.so");
        const std::string file = Shm("store.cgr");
        const std::vector<uint32_t> colors = StoreColors();
        std::vector<uint8_t> bytes;
        auto put = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        // Sixteen bytes of header and 128 zero bytes come before the gradients. Each gradient then
        // takes 4 + 128 + 8 + 1024 = 1164 bytes, which makes 582,144 bytes for 500 of them.
        const uint32_t head[4] = {0x5247434Fu, 1, 256, kStoreGradients};
        put(head, sizeof head);
        bytes.resize(bytes.size() + 128, 0);
        for (int i = 0; i < kStoreGradients; ++i) {
            const int32_t index = i;
            put(&index, 4);
            bytes.resize(bytes.size() + 128, 'g');
            // The last of the 128 bytes becomes the terminator, leaving a text of 127 characters.
            bytes.back() = 0;
            const uint32_t tail[2] = {0, 256};
            put(tail, sizeof tail);
            // Gradient i takes the 256 colours from i * 256 on, four bytes each; gradient 2 starts
            // at colour 512.
            put(colors.data() + static_cast<size_t>(i) * 256, 1024);
        }
        FILE* f = std::fopen(file.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }();
    for (auto _ : state) {
        // A new store for each iteration makes every pass read the file from the start, with no
        // entries left from the pass before.
        tones::CGradientStore store;
        store.Load(&world.app, nullptr);
        // The count is checked as well, so a load that reports success but brings in fewer
        // gradients is not timed as a good one.
        if (!store.LoadFile(path) || store.Entries().size() != static_cast<size_t>(kStoreGradients))
            state.SkipWithError("store failed");
    }
}

void BM_QImagePng(benchmark::State& state)
{
    static const std::string path = [] {
        const std::vector<uint32_t> colors = StoreColors();
        QImage image(256, kStoreGradients, QImage::Format_RGB32);
        for (int y = 0; y < kStoreGradients; ++y)
            for (int x = 0; x < 256; ++x)
                image.setPixel(x, y, 0xFF000000u | colors[static_cast<size_t>(y) * 256 + x]);
        const std::string file = Shm("store.png");
        image.save(QString::fromStdString(file), "PNG");
        return file;
    }();
    for (auto _ : state) {
        QImage image;
        if (!image.load(QString::fromStdString(path)))
            state.SkipWithError("png failed");
    }
}

// The preview's recomputation: five rows of 65 536 entries through the tone function.
void BM_Preview16(benchmark::State& state)
{
    int index = 0;
    static ToneWorld world;
    // The image is small because the loop works on the gradient's entries; the 16-bit pixel type
    // is what matters here.
    static int layer = world.AddRaster(256, 256, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(layer);
    Ckor_Gradient* source = raster->GetViewBand()->GetGradient();
    // The results go to a separate gradient, so each iteration starts from the same source
    // entries; writing them back would apply the tone again and again.
    Ckor_Gradient* target = source->CreateObject();
    const int flags[5] = {1, 1, 1, 1, 1};
    for (auto _ : state)
        tones::ApplyToneToGradient(raster, source, target, flags, 20, 30, 0);
    // Reports the real number of entries, so a gradient of another length than the benchmark's
    // name promises shows in the output.
    state.counters["entries"] = source->GetGradientData(0)->levels;
    state.SetItemsProcessed(state.iterations() * 5 * int64_t{source->GetGradientData(0)->levels});
    target->DestroyObject();
    (void)index;
}

void BM_NumpyPreview(benchmark::State& state)
{
    // The script takes its own time over 20 rounds of 327,680 entries and prints the mean in
    // seconds, which keeps the start of Python and numpy out of the measurement.
    tonebench::TimeNumpyScript(state,
                               "import numpy,time\n"
                               "x=numpy.linspace(0,65535,65536*5)\n"
                               "k=1.9626;mid=32767.5;off=mid+65535*20*k/100\n"
                               "t=time.perf_counter()\n"
                               "for i in range(20): y=numpy.clip((x-mid)*k+off,0,65535)\n"
                               "print((time.perf_counter()-t)/20)");
    state.SetItemsProcessed(state.iterations() * 5 * 65536);
}

}  // namespace

// The library builds the full name from the name, the argument, the fixed iteration count and the
// clock: here "TransformRasterPixels_levels/0/iterations:2/real_time". Main looks times up by that
// string, so a change to any of these settings has to be repeated there.
BENCHMARK(BM_TransformLevels)->Name("TransformRasterPixels_levels")->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransformLevels)->Name("TransformRasterPixels_levels_half_selection")->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Negative)->Name("Negative")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrightnessContrast)->Name("ContrastBrightnessRE_20_30")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoLevelsFlutter)->Name("AutoLevels_Flutter")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HueSaturation)->Name("HueSaturation_30")->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HueSaturation)->Name("HueSaturation_30_half_selection")->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HlsPreview)->Name("HueSaturation_preview_1920x1080")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// With no fixed iteration count the library chooses one itself, and the full name is only
// "GradientStore_500/real_time".
BENCHMARK(BM_LoadStore)->Name("GradientStore_500")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QImagePng)->Name("QImage_load_png_256x500")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preview16)->Name("Preview_16bit_5x65536")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumpyPreview)->Name("numpy_clip_5x65536")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    // Each entry joins a benchmark's full name with the ImageMagick options that do the same work
    // on big.mpc.
    const std::pair<const char*, const char*> pairs[] = {
        {"TransformRasterPixels_levels/0/iterations:2/real_time", "-level 10%,90%"},
        {"TransformRasterPixels_levels_half_selection/1/iterations:2/real_time", "-level 10%,90%"},
        {"Negative/iterations:2/real_time", "-negate"},
        {"ContrastBrightnessRE_20_30/iterations:2/real_time", "-brightness-contrast 20x30"},
        {"AutoLevels_Flutter/iterations:2/real_time", "-contrast-stretch 0.11%x0.11%"},
        {"HueSaturation_30/0/iterations:2/real_time", "-modulate 100,100,116.667"},
        {"HueSaturation_30_half_selection/1/iterations:2/real_time", "-modulate 100,100,116.667"},
    };
    std::printf("\nours / ImageMagick time (below 1.0 = faster), at 1 thread and at all threads:\n");
    for (const auto& [ours, operation] : pairs) {
        // The benchmarks report milliseconds, while the ImageMagick times are in seconds; 1500
        // becomes 1.5.
        const double seconds = items.Time(ours) / 1000.0;
        // ImageMagick's runs take minutes: only beside what this run measured.
        if (seconds <= 0)
            continue;
        // A measured time means that the benchmark has run, and with it the step that writes
        // big.mpc.
        const auto [one, all] = MagickSeconds(Shm("big.mpc"), operation);
        if (one > 0)
            std::printf("  %-70s %-32s %.3f  %.3f\n", ours, operation, seconds / one, seconds / all);
    }
    {
        // Handled apart from the table above because its ImageMagick run reads part.mpc and not
        // the whole image.
        const double seconds = items.Time("HueSaturation_preview_1920x1080/iterations:3/real_time") / 1000.0;
        // When the preview was filtered out, the pair stays at zero and the line below prints
        // nothing, so ImageMagick is not started for it.
        const auto [one, all] = seconds > 0 ? MagickSeconds(Shm("part.mpc"), "-colorspace HSL") : std::pair<double, double>{};
        if (one > 0)
            std::printf("  %-70s %-32s %.3f  %.3f\n", "HueSaturation_preview_1920x1080", "-colorspace HSL",
                        seconds / one, seconds / all);
    }
    items.Pair("GradientStore_500/real_time", "QImage_load_png_256x500/real_time");
    items.Pair("Preview_16bit_5x65536/real_time", "numpy_clip_5x65536/iterations:1/manual_time");
    const double store = items.Time("GradientStore_500/real_time");
    const double png = items.Time("QImage_load_png_256x500/real_time");
    // Both times are in milliseconds, so they are divided as they stand; a filtered run that lacks
    // either one prints no line.
    if (store > 0 && png > 0)
        std::printf("  %-70s %-32s %.3f\n", "GradientStore_500 (registry, fmt_cgr)", "QImage::load PNG", store / png);
    const double preview = items.Time("Preview_16bit_5x65536/real_time");
    const double numpy = items.Time("numpy_clip_5x65536/iterations:1/manual_time");
    if (preview > 0 && numpy > 0)
        std::printf("  %-70s %-32s %.3f  (%.2f ms, goal < 16 ms)\n", "Preview_16bit_5x65536", "numpy clip",
                    preview / numpy, preview);
    benchmark::Shutdown();
    // The fixture takes 700 MB of shared memory.
    for (const char* name : {"big.tif", "big.mpc", "big.cache", "part.mpc", "part.cache", "store.cgr", "store.png"})
        std::filesystem::remove(Shm(name));
    return 0;
}
