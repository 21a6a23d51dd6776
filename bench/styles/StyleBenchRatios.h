#pragma once
// The end of every style benchmark program: run what was registered through the rate reporter,
// declare each pair of ours and its anchor, and print how many times faster ours is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "support/RateReporter.h"

namespace ov::bench {

using BenchPair = std::pair<const char*, const char*>;

// `decimals`: how the two times are printed (each in its run's own unit).
inline void RunWithSpeedRatios(int* argc, char** argv, int decimals, std::initializer_list<BenchPair> pairs)
{
    benchmark::Initialize(argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in speed (anchor time / our time; above 1 is faster):\n");
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    for (const auto& [ours, anchor] : pairs)
        if (reporter.HasTime(ours) && reporter.HasTime(anchor))
            std::printf("  %-28s %-28s %10.*f / %10.*f = %.4f\n", ours, anchor, decimals, reporter.Time(ours),
                        decimals, reporter.Time(anchor), reporter.Time(anchor) / reporter.Time(ours));
    benchmark::Shutdown();
}

}  // namespace ov::bench
