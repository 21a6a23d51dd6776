// Start-up: the time from making the application object to its main window shown (settings,
// an empty plug-in folder, menu 128, message bar, layout), beside a bare Qt program that shows a
// QMainWindow with a QMdiArea, the same menus and eight status panes. The designed pauses of the
// start (100 ms before and 100 ms after the plug-ins without a splash window) are taken off our
// time. Prints the ratio of our time to the bare program's (target: at most 2).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "support/RateReporter.h"

namespace {

constexpr double kDesignedPausesSeconds = 0.2;

void BM_OrvStartup(benchmark::State& state)
{
    ov::ResourceModuleScope resources(ov::ProgramResources());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            COrvApp app;
            app.SetShowSplash(false);
            app.InitInstance();
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(app.GetFrame()->isVisible());
            const auto shown = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(shown - start).count() - kDesignedPausesSeconds);
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrvStartup)->UseManualTime()->Iterations(10);

void BM_BareQtStartup(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            QMainWindow window;
            auto* area = new QMdiArea(&window);
            window.setCentralWidget(area);
            QMenu* current = nullptr;
            std::vector<QMenu*> stack;
            for (const CMainMenu::Item& item : CMainMenu::Menu128()) {
                current = stack.empty() ? nullptr : stack.back();
                if (item.id == -1)
                    stack.push_back(current ? current->addMenu(QString::fromUtf8(item.text))
                                            : window.menuBar()->addMenu(QString::fromUtf8(item.text)));
                else if (item.id == -2)
                    stack.pop_back();
                else if (item.id == 0 && current)
                    current->addSeparator();
                else if (current)
                    current->addAction(QString::fromUtf8(item.text));
            }
            for (int i = 0; i < 8; ++i)
                window.statusBar()->addWidget(new QLabel(QString::number(i)));
            window.showMaximized();
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(window.isVisible());
            const auto shown = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQtStartup)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    QTemporaryDir config;
    QTemporaryDir work;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    QDir(work.path()).mkpath(QStringLiteral("LIB"));
    {
        // The working folder with an empty LIB goes into the settings file first.
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp orv;
        orv.LoadSettings();
        orv.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("BM_OrvStartup/iterations:10/manual_time", "BM_BareQtStartup/iterations:10/manual_time");
    const double ours = reporter.Rate("BM_OrvStartup/iterations:10/manual_time");
    const double bare = reporter.Rate("BM_BareQtStartup/iterations:10/manual_time");
    if (ours > 0.0 && bare > 0.0)
        std::printf("Start-up to the shown main window (designed pauses taken off), time over a bare Qt "
                    "QMainWindow: %.3f\n",
                    bare / ours);
    benchmark::Shutdown();
    return 0;
}
