// The main-thread call beside Qt's own blocking queued call, which does the same job: no-op
// round trips from 1 and from 16 worker threads to an object that lives on another thread's
// event loop, reported as calls per second and as the ratio of Qt's rate to ours (target: at
// most 2). The 1000 ms re-post must never fire on this path; the posts beyond one per call are
// reported as "reposts".
//
// Secondary: the format registry's IsFileValid on 1000 small GeoTIFFs beside GDAL's
// GDALIdentifyDriverEx on the same files.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QThread>

#include <gdal.h>
#include <gdal_priv.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "services/FileManager.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "shell/MainThreadDispatcher.h"
#include "support/RateReporter.h"

namespace {

// The "user-interface" thread of the benchmark: an event loop on a thread of its own, holding
// our dispatcher and a plain object for Qt's call.
struct UiThread {
    // The thread must have ended before this object is destroyed, because destroying a running
    // QThread aborts the program. The object is a static, so main stops the thread before it
    // returns.
    QThread thread;
    ORV_REQUEST block;
    CMainThreadDispatcher* dispatcher = nullptr;
    QObject* target = nullptr;
    // Round trips made by Ours over all its runs, subtracted from the post count in main. Atomic
    // because up to 16 benchmark threads add to it.
    std::atomic<long> calls{0};

    UiThread()
    {
        dispatcher = new CMainThreadDispatcher(&block);
        // Bound before the thread starts, so no call can arrive ahead of its handler. The handler
        // only returns 1, which leaves the cost of the round trip itself.
        dispatcher->BindTyped<int>(ORV_CALL_FRAME_START_PROGRESS, [](void*) { return 1; });
        target = new QObject;
        // Both belong to that thread's event loop.
        dispatcher->moveToThread(&thread);
        target->moveToThread(&thread);
        thread.start();
    }
};

UiThread& Ui()
{
    // Built on the first call, which main makes before the benchmarks run, so the set-up is not
    // part of a measurement.
    static UiThread ui;
    return ui;
}

void Ours(benchmark::State& state)
{
    UiThread& ui = Ui();
    for (auto _ : state) {
        int result = 0;
        // All benchmark threads share the one request block, so with 4 or 16 threads the figure
        // includes their competition for it.
        CallInMainThread(ui.block, nullptr, &result, ORV_CALL_FRAME_START_PROGRESS, {});
        benchmark::DoNotOptimize(result);
    }
    // Added once after the loop, to keep the shared counter out of the timing. The library may run
    // this function several times to settle on an iteration count, and those calls are counted
    // too, as their posts are.
    ui.calls += static_cast<long>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void Qts(benchmark::State& state)
{
    UiThread& ui = Ui();
    for (auto _ : state) {
        int result = 0;
        // The lambda writes to a local variable by reference, which is valid only because this
        // connection type waits until the lambda has run. It would deadlock if the caller were on
        // the target's own thread.
        QMetaObject::invokeMethod(ui.target, [&result] { result = 1; }, Qt::BlockingQueuedConnection);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

// --- IsFileValid beside GDALIdentifyDriverEx -------------------------------------------------

struct TiffFolder {
    std::string folder;
    std::vector<std::string> paths;
    TiffFolder()
    {
        // The drivers must be registered before GTiff can be looked up; GdalIdentify relies on
        // this registration as well.
        GDALAllRegister();
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // six X's.
        char pattern[] = "/tmp/ov-bench-tifXXXXXX";
        folder = mkdtemp(pattern);
        GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        for (int i = 0; i < 1000; ++i) {
            const std::string path = folder + "/f" + std::to_string(i) + ".tif";
            // Widths run from 8 to 23 and start over: file 15 is 23 pixels wide, file 16 is 8
            // again. The height is 8 throughout.
            GDALDataset* ds = gtiff->Create(path.c_str(), 8 + i % 16, 8, 1, GDT_Byte, nullptr);
            // Closing writes out what is still buffered, so the file is complete before anything
            // identifies it.
            GDALClose(ds);
            paths.push_back(path);
        }
    }
    ~TiffFolder()
    {
        // The files go first, since a directory can be removed only when it is empty.
        for (const std::string& p : paths)
            std::remove(p.c_str());
        std::remove(folder.c_str());
    }
};

// Only the file manager is real here; the other services are null or do nothing.
class BenchApp : public Ckor_MainApp {
public:
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    Ckor_FileManager* GetFileManager() override { return &files; }
    CFileManager files;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return nullptr; }
};

void IsFileValid(benchmark::State& state)
{
    // Static, so the 1000 files are written once however often the library calls this function.
    static TiffFolder tiffs;
    BenchApp app;
    app.files.Init(&app);
    void* module = dlopen(OV_FIXTURE_LIB_DIR "/fmt_gdaltif.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        state.SkipWithError("fmt_gdaltif.so is not built (configure with the tests)");
        return;
    }
    CKOR context(&app, nullptr);
    app.files.ReadModuleFormats(module, &context);
    int valid = 0;
    for (auto _ : state)
        for (const std::string& p : tiffs.paths)
            valid += app.files.IsFileValid(p.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tiffs.paths.size()));
    // Files accepted per pass: 5 passes that each accept 1000 give 5000 / 5 = 1000. A lower figure
    // means that some files were turned down.
    state.counters["valid"] = valid / static_cast<double>(state.iterations());
    // The formats have to leave the registry while the plug-in they came from is still loaded.
    app.files.RemoveAll();
    dlclose(module);
}

void GdalIdentify(benchmark::State& state)
{
    // A folder of its own, made by the same constructor, so both sides get 1000 files of the same
    // sizes.
    static TiffFolder tiffs;
    int valid = 0;
    for (auto _ : state)
        for (const std::string& p : tiffs.paths)
            valid += GDALIdentifyDriverEx(p.c_str(), GDAL_OF_RASTER, nullptr, nullptr) != nullptr;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tiffs.paths.size()));
    state.counters["valid"] = valid / static_cast<double>(state.iterations());
}

}  // namespace

// Wall-clock time, because a caller spends most of a round trip waiting, which its CPU time would
// not show. The reported names become "MainThreadCall/real_time/threads:4" and the like, and main
// looks them up in that form.
BENCHMARK(Ours)->Name("MainThreadCall")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(Qts)->Name("Qt_BlockingQueuedConnection")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(IsFileValid)->Name("IsFileValid_1000_tif")->Unit(benchmark::kMillisecond);
BENCHMARK(GdalIdentify)->Name("GDALIdentifyDriverEx_1000_tif")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    // Read before the runs, so that only posts made during them count. This is also the call that
    // starts the user-interface thread.
    const long postsBefore = Ui().block.posts.load();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ncalls per second, Qt's blocking queued call over the main-thread call (target <= 2):\n");
    for (const char* threads : {"threads:1", "threads:4", "threads:16"}) {
        reporter.Pair(std::string("MainThreadCall/real_time/") + threads,
                      std::string("Qt_BlockingQueuedConnection/real_time/") + threads);
        const double ours = reporter.Rate(std::string("MainThreadCall/real_time/") + threads);
        const double qt = reporter.Rate(std::string("Qt_BlockingQueuedConnection/real_time/") + threads);
        if (ours > 0 && qt > 0)
            std::printf("  %-11s %.3f\n", threads, qt / ours);
    }
    reporter.Pair("IsFileValid_1000_tif", "GDALIdentifyDriverEx_1000_tif");
    const double ours = reporter.Rate("IsFileValid_1000_tif");
    const double gdal = reporter.Rate("GDALIdentifyDriverEx_1000_tif");
    if (ours > 0 && gdal > 0)
        std::printf("files per second, GDALIdentifyDriverEx over IsFileValid: %.3f\n", gdal / ours);
    // Each call accounts for one post: 1,000,000 calls and 1,000,003 new posts would print 3.
    std::printf("re-posts of the main-thread call (must be 0): %ld\n",
                Ui().block.posts.load() - postsBefore - Ui().calls.load());
    // quit ends the event loop and wait blocks until the thread has finished, which has to happen
    // before the static UiThread is destroyed.
    Ui().thread.quit();
    Ui().thread.wait();
    benchmark::Shutdown();
    return 0;
}
