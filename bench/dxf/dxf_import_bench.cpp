// The plug-in's reading of the benchmark drawing (make_bench_dxf.py: 291,000 entities, 20,000 of
// them TEXT) into a new document's vector layer with its text layer, beside GDAL's
// GDALVectorTranslate of the same ASCII file into the Memory driver (what ogr2ogr -f Memory
// does), in process. GDAL 3.6 does not read binary DXF, so both read the ASCII file. Prints
// ours / anchor of the times.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SaveDocumentApp.h"
#include "TestApplication.h"
#include "context/Layers.h"
#include "styles/StyleManager.h"
#include "support/RateReporter.h"
#include "vector/VectorLayer.h"

// Times the reading of one DXF drawing into memory, through the plug-in and through GDAL. Both
// benchmarks get the path from Drawing ahead of their loops, so generating the file is not timed.
// Each pass starts from a fresh target, a new document on one side and a new Memory dataset on the
// other. main then looks up the two times by run name and prints their ratio.
std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir("/tmp", "dxf-import-bench");
    return dir;
}

namespace {

// Reuses the ASCII drawing if it can be opened, else runs the script with the paths of that file
// and its binary twin. Returns an empty string when the script fails, and both callers skip on
// that.
std::string Drawing()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    const std::string dir = d ? d : "/tmp";
    const std::string text = dir + "/bench_dxf.dxf", binary = dir + "/bench_dxf.bin.dxf";
    if (FILE* f = std::fopen(text.c_str(), "rb")) {
        std::fclose(f);
        return text;
    }
    const std::string command =
        "/usr/bin/python3 '" OV_BENCH_SOURCE_DIR "/make_bench_dxf.py' '" + text + "' '" + binary + "'";
    return std::system(command.c_str()) == 0 ? text : std::string();
}

// Loading happens in the constructor, so it has been tried before App() returns for the first time
// and before a document is made.
class PluginApp : public SaveApp {
public:
    PluginApp() { module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_dxf.so"); }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    CManagerVectorStyle manager;
    void* module = nullptr;
};

PluginApp& App()
{
    static PluginApp* app = new PluginApp;
    return *app;
}

void OursRead(benchmark::State& state)
{
    ov_test::WidgetApp("bench_dxf_import");
    const std::string path = Drawing();
    if (path.empty() || !App().module) {
        state.SkipWithError("no drawing or no fmt_dxf.so");
        return;
    }
    int layers = 0;
    for (auto _ : state) {
        SaveDoc* document = App().NewDocument();
        if (!document || document->GetLayers()->AddLayer(path.c_str(), 1, 0, -1) < 0) {
            state.SkipWithError("reading failed");
            return;
        }
        layers = document->GetLayers()->GetNumberLayers();
        // Closing is left out of the time, yet done on each completed pass so that documents do
        // not pile up.
        state.PauseTiming();
        document->CloseDocument();
        state.ResumeTiming();
    }
    state.counters["layers"] = layers;
}

void OgrTranslate(benchmark::State& state)
{
    GDALAllRegister();
    const std::string path = Drawing();
    if (path.empty()) {
        state.SkipWithError("no drawing");
        return;
    }
    for (auto _ : state) {
        GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        char* argv[] = {const_cast<char*>("-f"), const_cast<char*>("Memory"), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv, nullptr);
        int error = 0;
        // If the file did not open, source is null and the translation is not tried, so one check
        // on out covers both failures.
        GDALDatasetH out = source ? GDALVectorTranslate("", nullptr, 1, &source, options, &error) : nullptr;
        GDALVectorTranslateOptionsFree(options);
        if (!out) {
            state.SkipWithError("GDALVectorTranslate failed");
            GDALClose(source);
            return;
        }
        // Both closes fall inside the timed loop, so this side's time includes freeing the result.
        GDALClose(out);
        GDALClose(source);
    }
}

BENCHMARK(OursRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(OgrTranslate)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("OursRead/iterations:2", "OgrTranslate/iterations:2");
    // Without a time for both runs nothing is printed; a value below 1 means the plug-in was
    // faster.
    if (reporter.HasTime("OursRead/iterations:2") && reporter.Time("OgrTranslate/iterations:2") > 0)
        std::printf("OursRead / OgrTranslate = %.2f\n",
                    reporter.Time("OursRead/iterations:2") / reporter.Time("OgrTranslate/iterations:2"));
    benchmark::Shutdown();
    return 0;
}
