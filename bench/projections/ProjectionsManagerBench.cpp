// The projections plug-in beside PROJ:
//  - one recalculation of the geo calculator (two georeferences, the transformation, one point,
//    Release), WGS 84 to UTM 33N, beside proj_create_crs_to_crs + proj_trans + proj_destroy for
//    the same pair, and beside proj_trans alone on a kept PJ*;
//  - the projections manager's expansion of a category of 1000 projections (the classifier's
//    GetProjections and one leaf each, collapsing included), beside PROJ listing the EPSG
//    systems of its database.
// Each pair prints the ratio of the anchor's time to ours (below 1: ours is slower).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <proj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ManagerProjections.h"
#include "context/Kor.h"
#include "geo/GeoInfo.h"
#include "geo/TransformerManager.h"
#include "platform/StringTable.h"
#include "services/AppVariables.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"
#include "support/RateReporter.h"

namespace {

// Serves both as the number of copies added to the classifier and as the number of leaves
// ExpandCategory expects per expansion, so the two can't drift apart.
constexpr int kCategorySize = 1000;
const char* const kBigCategory = "Тысяча проекций";

// Application state shared by Recalculate and ExpandCategory: the app with a filled classifier,
// and private copies of the source and target projections. The directory is declared first so that
// it is destroyed last, after the app that may use it.
struct BenchProgram {
    QTemporaryDir user;
    std::unique_ptr<COrvApp> app;
    std::unique_ptr<CGeoProjection> wgs;
    std::unique_ptr<CGeoProjection> utm;

    BenchProgram()
    {
        // Must come before the application object is made, so that whatever resolves the XDG data
        // directory from here on gets the temporary directory and not the user's own.
        qputenv("XDG_DATA_HOME", user.path().toUtf8());
        app = std::make_unique<COrvApp>();
        app->LoadSettings();
        app->GetAppVariables()->SetPathAppPresets(OV_BUILD_DIR "/Presets");
        CProjectionsClassifier* c = app->GetClassifier();
        if (!c->Load())
            std::abort();
        CGeoObjectList<CGeoProjection> all;
        // The list lives no longer than this constructor, so the two wanted entries are cloned out
        // of it. Names are compared exactly; if a name occurred twice, the later entry would
        // replace the earlier one.
        c->GetProjections(&all, nullptr, 0, nullptr, nullptr, nullptr);
        for (long i = 0; i < all.GetLength(); ++i) {
            if (all.GetAt(i)->GetName() == "WGS 84")
                wgs.reset(all.GetAt(i)->Clone());
            if (all.GetAt(i)->GetName() == "WGS 84 / UTM zone 33N")
                utm.reset(all.GetAt(i)->Clone());
        }
        if (!wgs || !utm)
            std::abort();
        // The category of a thousand: copies of UTM 33N under their own names.
        c->AddCategory(kBigCategory);
        for (int i = 0; i < kCategorySize; ++i) {
            std::unique_ptr<CGeoProjection> p(utm->Clone());
            p->SetName(("Проекция " + std::to_string(i)).c_str());
            p->SetCategory(kBigCategory);
            // The value runs from 0 to 999 along with the name, so the copies differ in a
            // parameter too and not just in what they are called.
            p->SetParam(2, i);
            if (!c->AddProjection(p.get()))
                std::abort();
        }
    }
};

// The static is built on the first call, which comes from a benchmark body or from the end of
// main. Either way the QApplication exists by then.
BenchProgram& Program()
{
    static BenchProgram program;
    return program;
}

// Both georeferences and the transformation are made and dropped inside the timed loop, because
// the figure stands for a whole recalculation and not just for the arithmetic of one point.
void Recalculate(benchmark::State& state)
{
    BenchProgram& p = Program();
    Ckor_MainApp* app = p.app.get();
    for (auto _ : state) {
        CGeoInfo source(app);
        CGeoInfo destination(app);
        source.GetGeoProjection()->CopyFrom(p.wgs.get());
        destination.GetGeoProjection()->CopyFrom(p.utm.get());
        ITransformerManager* manager = app->CreateTransformManager(&source, &destination);
        // Longitude comes first here, while the PROJ benchmarks pass 52 before 15. Both mean 52 N,
        // 15 E, which lies on the central meridian of zone 33, so the easting should come out at
        // 500000 m.
        double x = 15.0, y = 52.0, z = 0.0;
        benchmark::DoNotOptimize(manager->Transform(&x, &y, &z, 1));
        // Released while source and destination are still in scope, since the manager was created
        // from pointers to both.
        manager->Release();
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}

void ProjCreateTransDestroy(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    for (auto _ : state) {
        PJ* pj = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:32633", nullptr);
        // EPSG:4326 puts latitude before longitude, and PROJ keeps that order unless the
        // transformation is normalised for visualisation.
        PJ_COORD c = proj_coord(52.0, 15.0, 0, 0);
        benchmark::DoNotOptimize(proj_trans(pj, PJ_FWD, c));
        proj_destroy(pj);
    }
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations());
}

// The transformation is created once outside the loop, so this times the bare point conversion,
// without the set-up that the other two recalculation benchmarks pay in each iteration.
void ProjTransKept(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* pj = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:32633", nullptr);
    for (auto _ : state) {
        PJ_COORD c = proj_coord(52.0, 15.0, 0, 0);
        benchmark::DoNotOptimize(proj_trans(pj, PJ_FWD, c));
    }
    proj_destroy(pj);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations());
}

void ExpandCategory(benchmark::State& state)
{
    BenchProgram& p = Program();
    projections::CManagerProjections dialog(p.app->GetKor(), nullptr);
    dialog.OnInitDialog();
    QTreeWidgetItem* templates = dialog.TemplatesRoot();
    QTreeWidgetItem* projected = nullptr;
    for (int i = 0; i < templates->childCount(); ++i)
        if (projections::CManagerProjections::InfoOf(templates->child(i))->modelType == 2)
            projected = templates->child(i);
    // Expanded ahead of the search below, which looks for the test category among this item's
    // children. It happens outside the timed loop.
    projected->setExpanded(true);
    QTreeWidgetItem* folder = nullptr;
    for (int i = 0; i < projected->childCount(); ++i)
        if (projected->child(i)->text(0) == QString::fromUtf8(kBigCategory))
            folder = projected->child(i);
    if (!folder) {
        state.SkipWithError("no category");
        return;
    }
    long leaves = 0;
    // Collapsing again is part of the cycle: setExpanded(true) on an item that is already open
    // would do nothing. The leaves are counted while the folder is open.
    for (auto _ : state) {
        folder->setExpanded(true);
        leaves += folder->childCount();
        folder->setExpanded(false);
    }
    // Guards against timing an expansion that produced too few or too many items: 10 iterations
    // must have counted exactly 10000 leaves.
    if (leaves != static_cast<long>(state.iterations()) * kCategorySize)
        state.SkipWithError("wrong number of leaves");
    state.SetItemsProcessed(leaves);
}

void ProjCrsList(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    long records = 0;
    for (auto _ : state) {
        int count = 0;
        PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(context, "EPSG", nullptr, &count);
        records += count;
        proj_crs_info_list_destroy(list);
    }
    proj_context_destroy(context);
    // Counts database entries and not calls, so the rate can be set against the rate of leaves in
    // ExpandCategory.
    state.SetItemsProcessed(records);
}

}  // namespace

// UseRealTime adds "/real_time" to the reported name, and the ratio calls in main look results up
// with that suffix. A renamed benchmark has to be renamed there too.
BENCHMARK(Recalculate)->Name("GeoCalculator_Recalculate")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ProjCreateTransDestroy)->Name("proj_create_crs_to_crs_trans_destroy")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ProjTransKept)->Name("proj_trans_kept")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ExpandCategory)->Name("ExpandCategory_1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProjCrsList)->Name("proj_get_crs_info_list_EPSG")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The platform plug-in is chosen when QApplication is constructed, so the default must be set
    // before it. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rates are items per second, so the anchor's time over ours is our rate over the anchor's.
    // With 200000/s for the anchor and 100000/s for ours it prints 0.500 and 10.000 us each.
    const auto ratio = [&](const char* anchor, const char* ours, const char* what) {
        reporter.Pair(ours, anchor);
        const double a = reporter.Rate(anchor);
        const double b = reporter.Rate(ours);
        if (a > 0 && b > 0)
            std::printf("%s: %s time over ours %.3f (ours %.3f us each)\n", what, anchor, b / a, 1e6 / b);
    };
    std::printf("\n");
    ratio("proj_create_crs_to_crs_trans_destroy/real_time", "GeoCalculator_Recalculate/real_time", "recalculation");
    ratio("proj_trans_kept/real_time", "GeoCalculator_Recalculate/real_time", "recalculation");
    // Per record: a leaf of ours against one EPSG entry of PROJ's list.
    ratio("proj_get_crs_info_list_EPSG/real_time", "ExpandCategory_1000/real_time", "records");
    // Destroys the app while the QApplication and the resource scope are still alive. Left to the
    // static's destructor, it would go only after main had returned.
    Program().app.reset();
    benchmark::Shutdown();
    return 0;
}
