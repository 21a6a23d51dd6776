// "NewRasterLayer" of an 8192 x 8192 RGB layer with a transparency band and a background colour,
// replayed as the macro player runs it, beside the MEM driver's Create of the same four Byte
// bands, Fill of each with its value and GDALBuildOverviews (NEAREST, every level down to one
// pixel, as the layer's pyramid goes). After the runs it prints ours / anchor time.

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "LayersTestSupport.h"
#include "NewRasterLayer.h"
#include "context/History.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// OV_BENCH_SIDE overrides the side, for a quick look on a small machine.
const int kSide = std::getenv("OV_BENCH_SIDE") ? std::atoi(std::getenv("OV_BENCH_SIDE")) : 8192;
constexpr uint32_t kBackground = 0x336699;   // red 0x99, green 0x66, blue 0x33

struct World {
    LayersTestApp app;
    FunctionTestDoc* doc = nullptr;
};

World& TheWorld()
{
    static std::unique_ptr<World> world;
    if (!world) {
        world = std::make_unique<World>();
        world->doc = world->app.NewDocument();
    }
    return *world;
}

void BM_NewRasterLayer(benchmark::State& state)
{
    World& world = TheWorld();
    Ckor_Layers* layers = world.doc->GetLayers();
    for (auto _ : state) {
        NEW_RASTER_LAYER_DATA data;
        data.width = kSide;
        data.height = kSide;
        data.colorMode = 2;
        data.bandCount = 3;
        data.pixelType = 1;
        data.backgroundColor = kBackground;
        data.opacity = 100;
        data.transparent = 1;
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        run.callMode = OV_CALL_MACRO;
        run.arguments = &data;
        if (!world.app.Run("NewRasterLayer", &run))
            state.SkipWithError("NewRasterLayer failed");
        state.PauseTiming();
        while (layers->GetNumberLayers() > 0)
            layers->RemoveLayer(0, 1, 0);
        world.doc->GetHistory()->RemoveAllItems(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_NewRasterLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MemCreateFillOverviews(benchmark::State& state)
{
    GDALAllRegister();
    const double values[4] = {0x99, 0x66, 0x33, 0};
    std::vector<int> levels;
    for (int level = 2; level <= kSide; level *= 2)
        levels.push_back(level);
    for (auto _ : state) {
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, 4, GDT_Byte, nullptr);
        for (int b = 0; b < 4; ++b)
            GDALFillRaster(GDALGetRasterBand(ds, b + 1), values[b], 0);
        ov::bench::MustSucceed(GDALBuildOverviews(ds, "NEAREST", static_cast<int>(levels.size()), levels.data(), 0, nullptr, nullptr, nullptr),
            "building overviews");
        GDALClose(ds);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_MemCreateFillOverviews)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    LayersTestQt();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* ours = "BM_NewRasterLayer/iterations:3/real_time";
    const char* anchor = "BM_MemCreateFillOverviews/iterations:3/real_time";
    reporter.PrintTimeRatio(ours, anchor);
    benchmark::Shutdown();
    return 0;
}
