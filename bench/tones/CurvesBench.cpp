// Curves and levels beside ImageMagick on the 8000 x 8000 plasma image made 16-bit (RGB), ours
// on an edit-mode raster layer on one thread, ImageMagick's from `convert -bench 3` over its
// memory-mapped copy at one thread and at all the threads it uses:
// - a curves replay (the table built from a four-point curve, then the transform) beside
//   -function polynomial 1,0,0;
// - a levels replay (20 %..80 %, the histogram counted first) beside -level 20%,80%.
// Also the curves preview on a 16-bit layer (three rows of 65 536 entries through a four-point
// curve) beside numpy.polyval over the same 65 536 values three times; the goal is under 16 ms.
// After the runs it prints ours / the anchor's time (below 1.0 = faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CurveArguments.h"
#include "CurveModel.h"
#include "Curves.h"
#include "HistogramLevels.h"
#include "PixelTransform.h"
#include "PlasmaBench.h"
#include "ToneTestSupport.h"
#include "raster/Histogram.h"
#include "support/RateReporter.h"

namespace {

constexpr int kCurvesSide = tonebench::kPlasmaSide;

std::string CurvesShm(const std::string& name)
{
    return tonebench::Shm("curves", name);
}

// The plasma image and its 16-bit memory-mapped copy for ImageMagick, made once.
const std::string& Big16Tif()
{
    static const std::string path = [] {
        const std::string tif = CurvesShm("big.tif");
        tonebench::MakePlasma(tif);
        tonebench::MakeMagickCopy(tif, CurvesShm("big16.mpc"), "-depth 16");
        return tif;
    }();
    return path;
}

// The image as 16-bit in one RGB layer.
ToneWorld& Big16World(int* index)
{
    static std::unique_ptr<ToneWorld> world;
    static int layer = -1;
    if (!world) {
        world = std::make_unique<ToneWorld>();
        layer = tonebench::LoadPlasma(*world, Big16Tif(), true);
    }
    *index = layer;
    return *world;
}

Carg_CURVES_DATA FourPointCurve()
{
    Carg_CURVES_DATA a;
    tones::CCurve c;
    c.points = {CPare(0, 0), CPare(1, 1), CPare(0.25, 0.4), CPare(0.75, 0.6)};
    c.limits[tones::kInMax] = 1;
    c.limits[tones::kOutMax] = 1;
    a.curves.push_back(c);
    return a;
}

void BM_CurvesReplay(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = Big16World(&index);
    Ckor_Raster* raster = world.Raster(index);
    tones::CFunctionCurves curves;
    tones::LoadStoredCurves(raster, FourPointCurve(), curves);
    for (auto _ : state) {
        OwnedRaster target(tones::NewTransformTarget(raster));
        if (!tones::TransformWithCurves(&world.kor, raster, target.get(), nullptr, curves))
            state.SkipWithError("transform failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kCurvesSide} * kCurvesSide * 3);
}

void BM_LevelsReplay(benchmark::State& state)
{
    int index = 0;
    ToneWorld& world = Big16World(&index);
    Ckor_Raster* raster = world.Raster(index);
    Carg_HISTOGRAM_DATA stored;
    stored.SetCount(4);
    for (int e = 0; e < 4; ++e) {
        stored.inputMinima[static_cast<size_t>(e)] = 0.2;
        stored.inputMaxima[static_cast<size_t>(e)] = 0.8;
        stored.inputMiddles[static_cast<size_t>(e)] = 0.5;
        stored.outputMinima[static_cast<size_t>(e)] = 0;
        stored.outputMaxima[static_cast<size_t>(e)] = 1;
    }
    for (auto _ : state) {
        // Counted afresh each time, as a replay on a changed raster does.
        raster->SetModified(1);
        tones::LevelsModel model;
        if (!model.Prepare(&world.kor, raster)) {
            state.SkipWithError("no histogram");
            break;
        }
        model.LoadLevels(&stored);
        OwnedRaster target(tones::NewTransformTarget(raster));
        if (!model.Transform(&world.kor, target.get(), nullptr))
            state.SkipWithError("transform failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kCurvesSide} * kCurvesSide * 3);
}

void BM_CurvesPreview16(benchmark::State& state)
{
    static ToneWorld world;
    static int layer = world.AddRaster(256, 256, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(layer);
    tones::CFunctionCurves curves;
    tones::LoadStoredCurves(raster, FourPointCurve(), curves);
    Ckor_Gradient* source = raster->GetViewBand()->GetGradient();
    Ckor_Gradient* target = source->CreateObject();
    for (auto _ : state)
        tones::ComputeCurvesGradient(raster, source, target, curves, 0);
    state.counters["entries"] = source->GetGradientData(0)->levels;
    state.SetItemsProcessed(state.iterations() * 3 * int64_t{source->GetGradientData(0)->levels});
    target->DestroyObject();
}

void BM_NumpyPolyval(benchmark::State& state)
{
    tonebench::TimeNumpyScript(state,
                               "import numpy,time\n"
                               "x=numpy.arange(65536)/65535.0\n"
                               "c=numpy.polyfit([0,0.25,0.75,1],[0,0.4,0.6,1],3)\n"
                               "t=time.perf_counter()\n"
                               "for i in range(20):\n"
                               "  for b in range(3): y=numpy.clip(numpy.polyval(c,x),0,1)\n"
                               "print((time.perf_counter()-t)/20)");
    state.SetItemsProcessed(state.iterations() * 3 * 65536);
}

}  // namespace

BENCHMARK(BM_CurvesReplay)->Name("Curves_replay_16bit")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelsReplay)->Name("Levels_replay_16bit")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurvesPreview16)->Name("Curves_preview_16bit_3x65536")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumpyPolyval)->Name("numpy_polyval_3x65536")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    const std::pair<const char*, const char*> pairs[] = {
        {"Curves_replay_16bit/iterations:2/real_time", "-function polynomial 1,0,0"},
        {"Levels_replay_16bit/iterations:2/real_time", "-level 20%,80%"},
    };
    std::printf("\nours / ImageMagick time (below 1.0 = faster), at 1 thread and at all threads:\n");
    for (const auto& [ours, operation] : pairs) {
        const double seconds = items.Time(ours) / 1000.0;
        // ImageMagick's runs take minutes: only beside what this run measured.
        if (seconds <= 0)
            continue;
        const auto [one, all] = tonebench::MagickSeconds(CurvesShm("big16.mpc"), operation);
        if (one > 0)
            std::printf("  %-50s %-30s %.3f  %.3f\n", ours, operation, seconds / one, seconds / all);
    }
    items.Pair("Curves_preview_16bit_3x65536/real_time", "numpy_polyval_3x65536/iterations:1/manual_time");
    const double preview = items.Time("Curves_preview_16bit_3x65536/real_time");
    const double numpy = items.Time("numpy_polyval_3x65536/iterations:1/manual_time");
    if (preview > 0 && numpy > 0)
        std::printf("  curves preview / numpy.polyval: %.3f (%.3f ms per change, goal under 16 ms)\n", preview / numpy,
                    preview);
    benchmark::Shutdown();
    // The fixture takes about 600 MB of shared memory.
    for (const char* name : {"big.tif", "big16.mpc", "big16.cache"})
        std::filesystem::remove(CurvesShm(name));
    return 0;
}
