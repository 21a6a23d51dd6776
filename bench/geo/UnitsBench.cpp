// Sexagesimal angles per point: AngleToDegree(9110) prints each value and reads the text back,
// on the per-point path of the geodetic transformers. Measured beside PROJ's proj_dmstor, which
// parses a degree-minute-second text, on the same angles, and beside the plain degree factor.
//
// Prints, after the runs, nanoseconds per point and the ratios to both anchors.

#include <benchmark/benchmark.h>

#include <proj.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "geo/UnitsOfMeasure.h"
#include "support/RateReporter.h"

namespace {

// The benchmarks cycle through this many different angles, so a run does not time one repeated
// value.
constexpr size_t kPoints = 4096;

struct Angles {
    std::vector<double> dms;          // DDD.MMSSsss
    std::vector<std::string> texts;   // the same angles as D°M'S" texts for proj_dmstor
};

// Built once from a fixed seed. Each benchmark calls it before its loop, so the building is not
// timed.
const Angles& Shared()
{
    static const Angles angles = [] {
        Angles a;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> degrees(-179, 179);
        std::uniform_int_distribution<int> minutes(0, 59);
        std::uniform_int_distribution<int> milliseconds(0, 59999);
        for (size_t i = 0; i < kPoints; ++i) {
            const int d = degrees(random);
            const int m = minutes(random);
            const int ms = milliseconds(random);
            // Packs the minutes into the first two decimals and the seconds into those after them.
            // 12 degrees, 34 minutes and 56789 ms give 12 + 0.34 + 0.0056789 = 12.3456789.
            const double magnitude = (d < 0 ? -d : d) + m / 100.0 + ms / 1000.0 / 10000.0;
            // The sign goes on last, over the whole value. Adding minutes to a negative degree
            // count would move the angle towards zero.
            a.dms.push_back(d < 0 ? -magnitude : magnitude);
            char text[64];
            // The angle above becomes 12d34'56.789"E, and a negative one ends in W. The zero
            // padding matters: 56007 ms must read 56.007, not 56.7.
            std::snprintf(text, sizeof(text), "%dd%d'%d.%03d\"%c", d < 0 ? -d : d, m, ms / 1000, ms % 1000,
                d < 0 ? 'W' : 'E');
            a.texts.push_back(text);
        }
        return a;
    }();
    return angles;
}

void AngleToDegreeDms(benchmark::State& state)
{
    const Angles& a = Shared();
    size_t i = 0;
    for (auto _ : state) {
        // One angle is converted per iteration, so the item count is simply the number of
        // iterations.
        benchmark::DoNotOptimize(fnc_UOM::AngleToDegree(9110, a.dms[i]));
        i = (i + 1) % kPoints;
    }
    state.SetItemsProcessed(state.iterations());
}

void ProjDmstor(benchmark::State& state)
{
    const Angles& a = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(proj_dmstor(a.texts[i].c_str(), nullptr));
        i = (i + 1) % kPoints;
    }
    state.SetItemsProcessed(state.iterations());
}

// Feeds the same packed values in as if they were plain degrees. The result is not a real angle;
// the run gives the cost of a call that needs no text.
void AngleToDegreeFactor(benchmark::State& state)
{
    const Angles& a = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fnc_UOM::AngleToDegree(9102, a.dms[i]));
        i = (i + 1) % kPoints;
    }
    state.SetItemsProcessed(state.iterations());
}

double NanosecondsPerPoint(const ov::bench::RateReporter& reporter, const std::string& name)
{
    const double rate = reporter.Rate(name);
    return rate <= 0 ? 0.0 : 1e9 / rate;
}

}  // namespace

// These names are the keys that main uses to look up the rates.
BENCHMARK(AngleToDegreeDms)->Name("AngleToDegree_9110");
BENCHMARK(ProjDmstor)->Name("proj_dmstor");
BENCHMARK(AngleToDegreeFactor)->Name("AngleToDegree_9102");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("AngleToDegree_9110", "proj_dmstor");
    const double ours = NanosecondsPerPoint(reporter, "AngleToDegree_9110");
    const double dmstor = NanosecondsPerPoint(reporter, "proj_dmstor");
    const double factor = NanosecondsPerPoint(reporter, "AngleToDegree_9102");
    std::printf("\nns per point: AngleToDegree(9110) %.1f, proj_dmstor %.1f, AngleToDegree(9102) %.1f\n", ours,
        dmstor, factor);
    // Both ratios need a measured time, so a filtered run prints none of them.
    if (ours > 0 && dmstor > 0 && factor > 0) {
        std::printf("AngleToDegree(9110) / proj_dmstor:       %.2f\n", ours / dmstor);
        std::printf("AngleToDegree(9110) / AngleToDegree(9102): %.2f\n", ours / factor);
    }
    benchmark::Shutdown();
    return 0;
}
