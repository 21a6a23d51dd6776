// The projections catalogue beside the libraries that do the same job:
//  - GetProjections without filters over a catalogue of 10,000 projections (100 datums, 50
//    spheroids, 10 prime meridians), per record, beside PROJ listing the EPSG coordinate
//    systems of its database (proj_get_crs_info_list_from_database);
//  - Load of that catalogue's file beside QDomDocument::setContent of the same bytes.
// Each pair prints the ratio of the anchor's rate to ours (records or files per second).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <proj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BigCatalogue.h"
#include "platform/StringTable.h"
#include "services/AppVariables.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"
#include "support/RateReporter.h"

namespace {

// Writes a generated catalogue into a temporary presets folder, points an application object at it
// and loads it once, before anything is timed. The benchmarks of our side share that application's
// classifier, and the QDom one parses the same bytes from memory. Main creates the Qt application
// and the resource scope first, because the shared catalogue is built by the first benchmark that
// asks for it. The rates gathered by the reporter are then compared in pairs.
struct Catalogue {
    QTemporaryDir user;
    QTemporaryDir presets;
    std::string bytes = ov::test::BigCatalogue();
    std::unique_ptr<COrvApp> app;

    Catalogue()
    {
        // Set before the application object is made, so that it starts with the temporary folder
        // as its data home.
        qputenv("XDG_DATA_HOME", user.path().toUtf8());
        QDir().mkpath(presets.path() + "/Geography");
        QFile file(presets.path() + "/Geography/projections.xml");
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Flushes QFile's buffer; without it the Load below could meet a file cut short.
        file.close();
        app = std::make_unique<COrvApp>();
        app->LoadSettings();
        app->GetAppVariables()->SetPathAppPresets(presets.path().toStdString());
        // Without a loaded catalogue the list benchmark would have nothing worth timing, so the
        // run ends here.
        if (!app->GetClassifier()->Load())
            std::abort();
    }
};

Catalogue& Shared()
{
    // The library may call a benchmark function several times to settle its iteration count; the
    // static keeps the set-up to one.
    static Catalogue catalogue;
    return catalogue;
}

void GetProjections(benchmark::State& state)
{
    CProjectionsClassifier* classifier = Shared().app->GetClassifier();
    long records = 0;
    for (auto _ : state) {
        // A new list per iteration, so its destruction is timed as well, as the anchor's release
        // of its list is.
        CGeoObjectList<CGeoProjection> list;
        classifier->GetProjections(&list, nullptr, 0, nullptr, nullptr, nullptr);
        // Summed over the iterations, which makes the rate one of records: 3 passes of 10,000
        // count as 30,000.
        records += list.GetLength();
    }
    state.SetItemsProcessed(records);
}

void ProjCrsList(benchmark::State& state)
{
    // One context serves the whole run, so its creation is not timed.
    PJ_CONTEXT* context = proj_context_create();
    long records = 0;
    for (auto _ : state) {
        int count = 0;
        PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(context, "EPSG", nullptr, &count);
        records += count;
        // The caller owns the list PROJ returns, so each pass must free it.
        proj_crs_info_list_destroy(list);
    }
    proj_context_destroy(context);
    state.SetItemsProcessed(records);
}

void LoadCatalogue(benchmark::State& state)
{
    // Shared() has already loaded this classifier, so the loop times reloading.
    CProjectionsClassifier* classifier = Shared().app->GetClassifier();
    for (auto _ : state)
        if (!classifier->Load())
            state.SkipWithError("load failed");
    state.SetItemsProcessed(state.iterations());
}

void QDomSetContent(benchmark::State& state)
{
    // Converted once, outside the loop, to leave only the parsing and the document's own life in
    // the time.
    const QByteArray bytes = QByteArray::fromStdString(Shared().bytes);
    for (auto _ : state) {
        QDomDocument doc;
        benchmark::DoNotOptimize(doc.setContent(bytes));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// UseRealTime appends "/real_time" to the reported name, so the names given to `ratio` in main
// must carry that ending.
BENCHMARK(GetProjections)->Name("GetProjections_10000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProjCrsList)->Name("proj_get_crs_info_list_EPSG")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCatalogue)->Name("Load_10000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QDomSetContent)->Name("QDomDocument_setContent_10000")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Divides the anchor's rate by ours, so below 1 means we are faster: 500,000 against our
    // 1,000,000 per second prints 0.500 and 1.000 us each. A rate of 0, as when a filter left a
    // benchmark out, prints no ratio.
    const auto ratio = [&](const char* anchor, const char* ours, const char* what) {
        reporter.Pair(ours, anchor);
        const double a = reporter.Rate(anchor);
        const double b = reporter.Rate(ours);
        if (a > 0 && b > 0)
            std::printf("%s, %s over ours: %.3f (ours %.3f us each)\n", what, anchor, a / b, 1e6 / b);
    };
    std::printf("\n");
    ratio("proj_get_crs_info_list_EPSG/real_time", "GetProjections_10000/real_time", "records per second");
    ratio("QDomDocument_setContent_10000/real_time", "Load_10000/real_time", "loads per second");
    benchmark::Shutdown();
    return 0;
}
