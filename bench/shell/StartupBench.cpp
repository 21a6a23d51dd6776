// Start-up: the time from making the application object to its main window shown (settings,
// the plug-in folder, menu 128, message bar, layout), beside a bare Qt program that shows a
// QMainWindow with a QMdiArea, the same menus and eight status panes. Two pairs: with an empty
// plug-in folder, and with the build's plug-ins, whose libraries the bare program then loads
// (dlopen, as the program does) before it makes its window. The designed pauses of the start
// (100 ms before and 100 ms after the plug-ins without a splash window) are taken off our time
// as long as they really lasted (a loaded machine wakes the program late). Each side starts
// once untimed first, so that both compare warm starts.
// Prints the ratios of our time to the bare program's. Each run also shows the minor page faults
// of a start to its shown window ("minflt", per start): a firm figure beside times that the
// machine's load moves.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "PlainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "support/ProgramSandbox.h"
#include "support/RateReporter.h"

namespace {

// The working folders (an empty LIB, and a LIB of links to the build's plug-ins) and the
// plug-in files the bare program loads.
struct Folders {
    QString empty;
    QString plugins;
    std::vector<std::string> files;
    // The untimed first start of each of our benchmarks, in seconds, for the record.
    std::vector<std::pair<std::string, double>> firstStarts;
};

Folders& Work()
{
    static Folders folders;
    return folders;
}

// The process's minor page faults so far.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One start's time to the shown window and its minor page faults on the way.
struct StartCost {
    double seconds = 0.0;
    long faults = 0;
};

// Times the starts of a benchmark and counts their page faults, per start.
template <typename Start>
void RunStarts(benchmark::State& state, Start start)
{
    double faults = 0.0;
    for (auto _ : state) {
        const StartCost cost = start();
        state.SetIterationTime(cost.seconds);
        faults += static_cast<double>(cost.faults);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["minflt"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

// Points the settings file's working folder at `folder`, as a user does once.
void UseWorkFolder(const QString& folder)
{
    ov::ResourceModuleScope resources(ov::ProgramResources());
    COrvApp orv;
    orv.LoadSettings();
    orv.GetSettings().Item("Общие", "Рабочий каталог")->SetString(folder.toUtf8().constData(), 0);
}

// One start of the program to its shown main window, and its end; the seconds to the shown
// window without the designed pauses.
StartCost OrvStartOnce()
{
    StartCost cost;
    const long faults = MinorFaults();
    const auto start = std::chrono::steady_clock::now();
    {
        COrvApp app;
        app.SetShowSplash(false);
        app.InitInstance();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(app.GetFrame()->isVisible());
        const auto shown = std::chrono::steady_clock::now();
        cost.faults = MinorFaults() - faults;
        cost.seconds = std::chrono::duration<double>(shown - start).count() - app.GetDesignedPauseSeconds();
    }
    QCoreApplication::processEvents();
    return cost;
}

void OrvStartup(benchmark::State& state, const QString& folder, const char* name)
{
    UseWorkFolder(folder);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    // An untimed first start: the process's first main window pays for Qt's one-time set-up
    // (fonts, style), and a new account's first start makes its style and projection files
    // once; neither belongs to the starts compared here.
    Work().firstStarts.emplace_back(name, OrvStartOnce().seconds);
    RunStarts(state, OrvStartOnce);
}

// The bare program's window with the same menus and panes, after loading the libraries; the
// seconds to the shown window (the libraries go afterwards, untimed, as the program's shut-down
// lets them go).
StartCost BareQtStartOnce(const std::vector<std::string>& libraries)
{
    std::vector<void*> handles;
    StartCost cost;
    const long faults = MinorFaults();
    const auto start = std::chrono::steady_clock::now();
    {
        for (const std::string& file : libraries)
            if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
                handles.push_back(handle);
        QMainWindow window;
        auto* area = new QMdiArea(&window);
        window.setCentralWidget(area);
        AddPlainMenu128(window.menuBar());
        for (int i = 0; i < 8; ++i)
            window.statusBar()->addWidget(new QLabel(QString::number(i)));
        window.showMaximized();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.isVisible());
        const auto shown = std::chrono::steady_clock::now();
        cost.faults = MinorFaults() - faults;
        cost.seconds = std::chrono::duration<double>(shown - start).count();
    }
    for (void* handle : handles)
        dlclose(handle);
    QCoreApplication::processEvents();
    return cost;
}

void BareQtStartup(benchmark::State& state, const std::vector<std::string>& libraries)
{
    // Untimed, as the program's first start is.
    BareQtStartOnce(libraries);
    RunStarts(state, [&libraries] { return BareQtStartOnce(libraries); });
}

void BM_OrvStartup(benchmark::State& state)
{
    OrvStartup(state, Work().empty, "BM_OrvStartup");
}
BENCHMARK(BM_OrvStartup)->UseManualTime()->Iterations(10);

void BM_BareQtStartup(benchmark::State& state)
{
    BareQtStartup(state, {});
}
BENCHMARK(BM_BareQtStartup)->UseManualTime()->Iterations(10);

void BM_OrvStartupPlugins(benchmark::State& state)
{
    OrvStartup(state, Work().plugins, "BM_OrvStartupPlugins");
}
BENCHMARK(BM_OrvStartupPlugins)->UseManualTime()->Iterations(10);

void BM_BareQtStartupPlugins(benchmark::State& state)
{
    BareQtStartup(state, Work().files);
}
BENCHMARK(BM_BareQtStartupPlugins)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    ov::bench::ProgramSandbox box;
    QApplication app(argc, argv);
    box.Name();
    const QTemporaryDir& work = box.work;
    QTemporaryDir withPlugins;
    QDir(withPlugins.path()).mkpath(QStringLiteral("LIB"));
    Work().empty = work.path();
    Work().plugins = withPlugins.path();
    const QDir built(QStringLiteral(OV_PLUGIN_LIB_DIR));
    for (const QString& name : built.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name)) {
        const QString file = built.filePath(name);
        QFile::link(file, withPlugins.path() + QStringLiteral("/LIB/") + name);
        Work().files.push_back(QFile::encodeName(withPlugins.path() + QStringLiteral("/LIB/") + name).toStdString());
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto pair = [&](const char* ours, const char* anchor, const char* what) {
        const std::string o = std::string(ours) + "/iterations:10/manual_time";
        const std::string a = std::string(anchor) + "/iterations:10/manual_time";
        reporter.Pair(o, a);
        const double oursRate = reporter.Rate(o);
        const double bareRate = reporter.Rate(a);
        if (oursRate > 0.0 && bareRate > 0.0)
            std::printf("Start-up to the shown main window %s (designed pauses taken off), time over a bare Qt "
                        "QMainWindow: %.3f\n",
                        what, bareRate / oursRate);
    };
    pair("BM_OrvStartup", "BM_BareQtStartup", "with an empty plug-in folder");
    pair("BM_OrvStartupPlugins", "BM_BareQtStartupPlugins", "with the build's plug-ins");
    for (const auto& [name, seconds] : Work().firstStarts)
        std::printf("%s: the untimed first start (a new account's first, in its process's first window) %.1f ms\n",
                    name.c_str(), seconds * 1e3);
    benchmark::Shutdown();
    return 0;
}
