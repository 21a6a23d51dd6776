// The layers plug-in's merge and restyle commands beside their anchors, one thread each:
// - "UnionVisibleLayers" of two 4096 x 4096 RGB Byte layers in edit mode, beside GDALBuildVRT of
//   two GeoTIFFs with the same pixels followed by GDALTranslate of the VRT to MEM;
// - "SetLayerStyle" of the points of a layer of 100,000 points (the undo item's snapshots
//   included, with the program's style manager), beside OGR_L_GetNextFeature over a memory layer
//   of 100,000 points (the cost of visiting them alone).
// After the runs it prints ours / anchor time (below 1.0 = faster).

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LayersTestSupport.h"
#include "context/History.h"
#include "styles/StyleManager.h"
#include "styles/StyleSet.h"
#include "support/PatternTiff.h"
#include "support/RateReporter.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

namespace {

constexpr int kSide = 4096;
// Laid out as 100 rows of 1000 points.
constexpr int kPoints = 100000;

// The layer number changes both the x factor and the shift, so the two layers differ. Layer 1,
// band 2 at x = 10, y = 20 gives 80 + 260 + 102 + (200 >> 6 = 3) = 445, and 445 & 0xff = 189.
uint8_t MergePattern(int layer, int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>((x * (7 + layer) + y * 13 + band * 51 + ((x * y) >> (5 + layer))) & 0xff);
}

struct MergeWorld {
    LayersTestApp app;
    FunctionTestDoc* doc = nullptr;
    std::string tifs[2];
};

// Built once, on the first call, and shared by the merge benchmark and its anchor, so both read
// the same pattern.
MergeWorld& Merge()
{
    static std::unique_ptr<MergeWorld> world;
    if (!world) {
        world = std::make_unique<MergeWorld>();
        world->doc = world->app.NewDocument();
        GDALAllRegister();
        for (int layer = 0; layer < 2; ++layer) {
            AddTestRaster(world->app, world->doc, kSide, kSide, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                          [layer](int b, int64_t x, int64_t y) { return static_cast<double>(MergePattern(layer, b, x, y)); });
            // The same pixels in the same place as a GeoTIFF for the anchor.
            world->tifs[layer] = FunctionTestDir() + "/bench_merge_" + std::to_string(layer) + ".tif";
            // North-up with 1-unit pixels: the top left corner is at (0, 4096) and row 4096 would
            // be at y = 0. Both files get the same transform, so they overlap fully and the VRT
            // stays 4096 x 4096.
            const double gt[6] = {0.0, 1.0, 0.0, static_cast<double>(kSide), 0.0, -1.0};
            ov::bench::WritePatternTiff(world->tifs[layer], kSide, kSide, 3, gt,
                                        [layer](int b, int x, int y) { return MergePattern(layer, b, x, y); });
        }
    }
    return *world;
}

void BM_UnionVisibleLayers(benchmark::State& state)
{
    MergeWorld& world = Merge();
    Ckor_History* history = world.doc->GetHistory();
    for (auto _ : state) {
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        if (!world.app.Run("UnionVisibleLayers", &run))
            state.SkipWithError("the merge failed");
        state.PauseTiming();
        // Undoing brings back the two separate layers, so the next pass merges the same input. It
        // must come before RemoveAllItems, which drops the item it needs. Both are kept out of the
        // time.
        history->UndoItem(0);
        history->RemoveAllItems(0);
        state.ResumeTiming();
    }
    // Counts the samples read, 3 bands in each of 2 layers: 4096 * 4096 * 6 = 100,663,296 a pass.
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 3 * 2);
}
BENCHMARK(BM_UnionVisibleLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalBuildVrtTranslate(benchmark::State& state)
{
    MergeWorld& world = Merge();
    const char* names[] = {world.tifs[0].c_str(), world.tifs[1].c_str()};
    for (auto _ : state) {
        // The VRT only describes the two files; their pixels are read in GDALTranslate. The empty
        // name keeps it off the disk.
        GDALDatasetH vrt = GDALBuildVRT("", 2, nullptr, names, nullptr, nullptr);
        char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
        GDALDatasetH copy = GDALTranslate("", vrt, options, nullptr);
        GDALTranslateOptionsFree(options);
        // The copy goes first, then the VRT it was read from.
        GDALClose(copy);
        GDALClose(vrt);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 3 * 2);
}
BENCHMARK(BM_GdalBuildVrtTranslate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes the place of the style choosers and reports success at once, so the command never waits
// for a choice and the current marker set in Style() stays in force.
bool ChooseMarkerForBench(CKOR*, OV_PARAM*)
{
    return true;
}

// The layers app with the program's style manager and the style commands; the documents go
// before the manager, since their vector layers hold its styles.
class StyleBenchApp : public LayersTestApp {
public:
    StyleBenchApp()
    {
        for (const char* key : {"StyleChooseCom", "StyleMarkerChooseCom"}) {
            OV_FUNCTION_IDENTIFY record;
            // Zeroing clears the fields not set here and also guarantees the name's terminator,
            // since strncpy copies at most one byte less than the array holds.
            std::memset(&record, 0, sizeof record);
            std::strncpy(record.name, key, sizeof(record.name) - 1);
            record.execute = ChooseMarkerForBench;
            Functions().RegisterFunction(nullptr, &record, 0);
        }
    }
    // This body runs before the styles member is destroyed and before the base destructor. Leaving
    // the documents to the base would delete them after their styles were gone.
    ~StyleBenchApp() override
    {
        while (!docs.empty())
            delete docs.back(), docs.pop_back();
    }
    // Lends the manager out; the app keeps ownership.
    COV_ManagerVectorStyle* GetStyleManager() override { return styles.get(); }

    std::unique_ptr<CManagerVectorStyle> styles = std::make_unique<CManagerVectorStyle>();
};

// The points layer belongs to the memory data source and goes with it, so only the source is
// destroyed. That happens before app is torn down.
struct StyleWorld {
    StyleBenchApp app;
    FunctionTestDoc* doc = nullptr;
    OGRDataSourceH memory = nullptr;
    OGRLayerH points = nullptr;
    ~StyleWorld()
    {
        if (memory)
            OGR_DS_Destroy(memory);
    }
};

// Fills a vector layer and an OGR memory layer with points at the same coordinates, once, outside
// the timed loops.
StyleWorld& Style()
{
    static std::unique_ptr<StyleWorld> world;
    if (!world) {
        world = std::make_unique<StyleWorld>();
        world->doc = world->app.NewDocument();
        COV_VectorInfo info(&world->app);
        const int index = world->doc->GetLayers()->AddLayer(&info, 0);
        auto* vector = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(world->doc->GetLayers()->GetLayer(index)));
        {
            // The inner block ends the stream before the layer is used for anything else.
            Ckor_VectorObjectStream stream(vector, 2);
            for (int i = 0; i < kPoints; ++i) {
                Ckor_VectorObject* o = vector->CreateObject(OV_VECTOR_POINT);
                // Point 12345 lands at x = 345, y = 12.
                tagOV_POINT3DD p{static_cast<double>(i % 1000), static_cast<double>(i / 1000), 0.0};
                o->GetObjPoint()->SetPoints(1, &p);
                stream.AddObject(o, 0);
                // The object is still the caller's after AddObject, so each one is deleted here.
                Ckor_VectorObject::DeleteObject(o);
            }
        }
        // The command's target is set here once. BM_SetLayerStyle passes only the execute message,
        // so this buffer has to be filled before the first run.
        auto* data = static_cast<SET_LAYER_STYLE_DATA*>(
            layersfx::PanelDataBuffer(&world->app.kor, nullptr, RunSetLayerStyle));
        *data = SET_LAYER_STYLE_DATA{world->doc, index, 1};
        world->app.styles->SetCurrentStyleMarker(world->app.styles->GetDefaultStyleSet()->GetMarker(1));

        GDALAllRegister();
        world->memory = OGR_Dr_CreateDataSource(OGRGetDriverByName("Memory"), "points", nullptr);
        world->points = OGR_DS_CreateLayer(world->memory, "points", nullptr, wkbPoint, nullptr);
        for (int i = 0; i < kPoints; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(world->points));
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, static_cast<double>(i % 1000), static_cast<double>(i / 1000));
            // The feature takes over the geometry, so point must not be destroyed separately.
            // CreateFeature stores a copy, which is why the feature itself is destroyed below.
            OGR_F_SetGeometryDirectly(feature, point);
            // A layer with missing points would make the anchor look faster than it is, so setup
            // stops the program instead.
            if (OGR_L_CreateFeature(world->points, feature) != OGRERR_NONE)
                std::abort();
            OGR_F_Destroy(feature);
        }
    }
    return *world;
}

void BM_SetLayerStyle(benchmark::State& state)
{
    StyleWorld& world = Style();
    Ckor_History* history = world.doc->GetHistory();
    for (auto _ : state) {
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        if (!world.app.Run("SetLayerStyle", &run))
            state.SkipWithError("the restyle failed");
        state.PauseTiming();
        // Drops the undo item without undoing it: the points keep the new style and later passes
        // set it again. Clearing each time, off the clock, stops the snapshots from piling up.
        history->RemoveAllItems(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SetLayerStyle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OgrGetNextFeature(benchmark::State& state)
{
    StyleWorld& world = Style();
    for (auto _ : state) {
        // The read cursor stays at the end after a pass; without the reset, every later pass would
        // visit no points.
        OGR_L_ResetReading(world.points);
        int64_t seen = 0;
        // Each feature returned belongs to the caller, so its destruction is part of the measured
        // cost. A null ends the loop.
        while (OGRFeatureH feature = OGR_L_GetNextFeature(world.points)) {
            ++seen;
            OGR_F_Destroy(feature);
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_OgrGetNextFeature)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Qt is set up before any benchmark can build its app. Each ratio needs both of its runs, so a
// filter that skips one leaves nothing to compare.
int main(int argc, char** argv)
{
    LayersTestQt();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTimeRatio("BM_UnionVisibleLayers/real_time", "BM_GdalBuildVrtTranslate/real_time");
    reporter.PrintTimeRatio("BM_SetLayerStyle/real_time", "BM_OgrGetNextFeature/real_time");
    benchmark::Shutdown();
    return 0;
}
