// The cost of reporting progress from a long loop: IncreaseProgress plus CheckCanceledSignal per
// item on the program's main frame, between the repaints and polls that its 250 ms and 500 ms
// gates let through, beside GDAL's own per-item progress, GDALScaledProgress over
// GDALDummyProgress. Prints calls per second and the ratio of our time to GDAL's (target: at
// most 1).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cpl_progress.h>

#include <cstdio>
#include <memory>

#include "context/MainApp.h"
#include "shell/MainWindow.h"
#include "support/RateReporter.h"

namespace {

CMainFrame* Frame()
{
    static CMainFrame* frame = [] {
        auto* f = new CMainFrame(nullptr);
        f->StartProgress(1);
        return f;
    }();
    return frame;
}

void BM_FrameProgress(benchmark::State& state)
{
    CMainFrame* frame = Frame();
    int cancelled = 0;
    for (auto _ : state) {
        frame->IncreaseProgress(1e-9);
        cancelled += frame->CheckCanceledSignal();
    }
    benchmark::DoNotOptimize(cancelled);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameProgress);

void BM_GdalScaledProgress(benchmark::State& state)
{
    void* scaled = GDALCreateScaledProgress(0.0, 1.0, GDALDummyProgress, nullptr);
    double done = 0.0;
    int go = 1;
    for (auto _ : state) {
        done += 1e-12;
        go &= GDALScaledProgress(done, nullptr, scaled);
    }
    benchmark::DoNotOptimize(go);
    GDALDestroyScaledProgress(scaled);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GdalScaledProgress);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("BM_FrameProgress", "BM_GdalScaledProgress");
    const double ours = reporter.Rate("BM_FrameProgress");
    const double gdal = reporter.Rate("BM_GdalScaledProgress");
    if (ours > 0.0 && gdal > 0.0)
        std::printf("IncreaseProgress + CheckCanceledSignal per call, time over GDALScaledProgress: %.3f\n",
                    gdal / ours);
    benchmark::Shutdown();
    return 0;
}
