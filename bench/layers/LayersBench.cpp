// The layers plug-in beside its anchors, one thread each:
// - FillTree (0) of 200 layers whose miniatures are cached, beside a plain QTreeWidget filled
//   with the same 200 texts, 32 x 24 icons and state pictures;
// - "DuplicateLayer" of a 4096 x 4096 3-band Byte layer in edit mode, beside GDALTranslate of the
//   same GeoTIFF to MEM followed by GDALBuildOverviews (NEAREST, 2 4 8 16).
// After the runs it prints ours / anchor time (below 1.0 = faster).

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <QPixmap>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LayersPanel.h"
#include "LayersTestSupport.h"
#include "LayersTreeCtrl.h"
#include "support/PatternTiff.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

constexpr int kTreeLayers = 200;
constexpr int kSide = 4096;

struct TreeWorld {
    LayersTestApp app;
    FunctionTestDoc* doc = nullptr;
    CLayersPanel* panel = nullptr;
};

// The world is built at the first call and then shared by both tree benchmarks. Building it this
// late, and not as a global, puts it after LayersTestQt() in main, so Qt is set up before any
// widget or pixmap is made.
TreeWorld& Tree()
{
    static std::unique_ptr<TreeWorld> world;
    if (!world) {
        world = std::make_unique<TreeWorld>();
        world->doc = world->app.NewDocument();
        for (int i = 0; i < kTreeLayers; ++i)
            AddLayer(world->app, world->doc, "Слой " + std::to_string(i), i % 5, i);
        // The same data block goes into the load-state call and is read again at the end: its
        // panel pointer is taken only after LayersPanel has run.
        LAYERS_PANEL_DATA* data = layersfx::GetLayersPanelData(&world->app.kor, nullptr);
        OV_PARAM create{};
        create.message = FNMSG_LOAD_STATE;
        create.dataBuffer = data;
        LayersPanelExecute(&world->app.kor, &create);
        world->app.Run("LayersPanel");
        world->panel = data->panel;
    }
    return *world;
}

void BM_FillTree(benchmark::State& state)
{
    TreeWorld& world = Tree();
    world.panel->FillTree(0);   // the miniatures are cached from here on
    for (auto _ : state)
        world.panel->FillTree(0);
    state.SetItemsProcessed(state.iterations() * kTreeLayers);
}
BENCHMARK(BM_FillTree)->Unit(benchmark::kMillisecond);

void BM_PlainTreeWidget(benchmark::State& state)
{
    // The anchor takes its miniature from the panel, so it needs the tree world too, even when it
    // runs alone.
    TreeWorld& world = Tree();
    QTreeWidget tree;
    std::vector<QString> texts;
    for (int i = 0; i < kTreeLayers; ++i)
        texts.push_back(QString::fromUtf8("Слой %1").arg(i));
    const QImage miniature = world.panel->GetBitmaps().GetBitmap(0)->ToQImage();
    const QImage mark = layersfx::StatePicture(1);
    for (auto _ : state) {
        tree.clear();
        // Rows are appended from 199 down to 0, so the last layer ends up at the top of the tree.
        for (int i = kTreeLayers - 1; i >= 0; --i) {
            // The tree owns the item once it is added. The clear() of the next iteration deletes
            // these 200 items, so freeing them is timed as well.
            auto* item = new QTreeWidgetItem;
            item->setText(0, texts[static_cast<size_t>(i)]);
            // The QImage is turned into a new pixmap for every row, here and for the state picture
            // below, so each row pays for two conversions.
            item->setIcon(0, QIcon(QPixmap::fromImage(miniature)));
            item->setData(0, Qt::UserRole + 2, QPixmap::fromImage(mark));
            tree.addTopLevelItem(item);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTreeLayers);
}
BENCHMARK(BM_PlainTreeWidget)->Unit(benchmark::kMillisecond);

// The sum is cut to its low 8 bits. For band 1, x 10, y 20 it is 70 + 260 + 51 + (200 >> 5 = 6) =
// 387, stored as 131. The raster and the GeoTIFF are both filled from this function, which keeps
// the two inputs equal.
uint8_t PatternAt(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + band * 51 + ((x * y) >> 5)) & 0xff);
}

struct BigWorld {
    LayersTestApp app;
    FunctionTestDoc* doc = nullptr;
    std::string tif;
};

// Both inputs are made at the first call, before a timing loop starts, so neither benchmark
// measures their creation.
BigWorld& Big()
{
    static std::unique_ptr<BigWorld> world;
    if (!world) {
        world = std::make_unique<BigWorld>();
        world->doc = world->app.NewDocument();
        AddTestRaster(world->app, world->doc, kSide, kSide, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                      [](int b, int64_t x, int64_t y) { return static_cast<double>(PatternAt(b, x, y)); });
        world->doc->GetLayers()->SetLayerEdit(0, 1, 0);
        // The same pixels as a GeoTIFF for the anchor.
        GDALAllRegister();
        world->tif = FunctionTestDir() + "/bench_layers.tif";
        ov::bench::WritePatternTiff(world->tif, kSide, kSide, 3, nullptr, PatternAt);
    }
    return *world;
}

void BM_DuplicateLayer(benchmark::State& state)
{
    BigWorld& world = Big();
    Ckor_Layers* layers = world.doc->GetLayers();
    for (auto _ : state) {
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        world.app.Run("DuplicateLayer", &run);
        // The clean-up is not timed. It brings the document back to one layer, sets edit mode on
        // it again and empties the history, so every iteration starts from the same state and undo
        // data does not pile up.
        state.PauseTiming();
        layers->RemoveLayer(1, 1, 0);
        layers->SetLayerEdit(0, 1, 0);
        world.doc->GetHistory()->RemoveAllItems(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 3);
}
// UseRealTime measures wall-clock time and adds "/real_time" to the name, which main must repeat
// to find the result.
BENCHMARK(BM_DuplicateLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateOverviews(benchmark::State& state)
{
    BigWorld& world = Big();
    for (auto _ : state) {
        // Opening the file is inside the loop, so the anchor's time includes reading the pixels
        // from the GeoTIFF.
        GDALDatasetH source = GDALOpen(world.tif.c_str(), GA_ReadOnly);
        char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
        GDALDatasetH copy = GDALTranslate("", source, options, nullptr);
        GDALTranslateOptionsFree(options);
        // The factors give overview sides of 2048, 1024, 512 and 256.
        int levels[] = {2, 4, 8, 16};
        ov::bench::MustSucceed(GDALBuildOverviews(copy, "NEAREST", 4, levels, 0, nullptr, nullptr, nullptr),
            "building overviews");
        GDALClose(copy);
        GDALClose(source);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * 3);
}
BENCHMARK(BM_GdalTranslateOverviews)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    LayersTestQt();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names carry no suffix because the tree benchmarks keep the default timing.
    reporter.PrintTimeRatio("BM_FillTree", "BM_PlainTreeWidget");
    reporter.PrintTimeRatio("BM_DuplicateLayer/real_time", "BM_GdalTranslateOverviews/real_time");
    benchmark::Shutdown();
    return 0;
}
