// What the projection-kind benchmarks share: a table of kinds, each with its PROJ operator and
// the box its points lie in, run through the kernel's transformer manager (geodetic radians
// into the kind and back, on the row's own earth, no datum shift) right beside
// proj_trans_generic on the same 10^6 points, and a closing table of nanoseconds per point.
#pragma once

#include <benchmark/benchmark.h>

#include <proj.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geo/GeoInfo.h"
#include "geo/TransformerManager.h"
#include "support/RateReporter.h"

namespace ov::bench {

// A row's PROJ text states its own ellipsoid apart from these two numbers, and nothing here
// compares them, so a change to one has to be made by hand in the other.
struct KindEarth {
    double a;
    double invF;
};
inline constexpr KindEarth kWgs84Earth{6378137.0, 298.257223563};

struct KindRow {
    const char* name;
    int kind;
    // Passed by position: entry i goes to SetParam(i), and the order belongs to the kind. The lcc
    // row starts with its two standard parallels and then the longitude, while laea starts {10,
    // 52}, longitude before latitude. An empty list sets nothing.
    std::vector<double> params;
    KindEarth earth;
    std::string proj;                // PROJ's operator on radians
    double lon0, lon1, lat0, lat1;   // where the points lie, degrees
};

namespace kinds_detail {

constexpr int kPoints = 1000000;
constexpr double kDeg = 0.017453292519943295;

// The input of one row, shared by its four runs. It keeps a pointer to the row, so the caller's
// table must outlive it.
struct Case {
    const KindRow* row = nullptr;
    CGeoInfo geodetic{nullptr};   // radians
    CGeoInfo projected{nullptr};
    std::vector<tagOV_POINT3DD> lonLat;   // radians
    // xy[i] belongs to lonLat[i]. It is the input of both inverse runs, so ours and PROJ's start
    // from identical coordinates.
    std::vector<tagOV_POINT3DD> xy;       // PROJ's forward of them
};

// Both records of a Case get the same values here, which leaves the projection as the only work
// between them.
inline void SetEarth(CGeoInfo& g, const KindEarth& e)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetSemiMajor(e.a);
    p->GetSpheroid()->SetInvFlattening(e.invF);
    p->GetDatum()->SetName("datum");
    p->GetDatum()->SetMethod(0);
}

inline std::unique_ptr<Case> MakeCase(const KindRow& row, unsigned seed)
{
    auto c = std::make_unique<Case>();
    c->row = &row;
    SetEarth(c->geodetic, row.earth);
    c->geodetic.GetGeoProjection()->SetModelType(1);
    c->geodetic.GetGeoProjection()->SetUnit(9101);
    SetEarth(c->projected, row.earth);
    CXMLGeoProjection* p = c->projected.GetGeoProjection();
    p->SetModelType(2);
    // The unit has to agree with PROJ's metres, because xy goes into our inverse unscaled.
    p->SetUnit(9001);
    p->SetType(row.kind);
    for (size_t i = 0; i < row.params.size(); ++i)
        p->SetParam(static_cast<int>(i), row.params[i]);

    // The seed is the row's index plus one, so a row gets the same points on every run of the
    // program.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(row.lon0, row.lon1);
    std::uniform_real_distribution<double> lat(row.lat0, row.lat1);
    c->lonLat.resize(kPoints);
    // Braces evaluate left to right, so the longitude is drawn before the latitude and the
    // sequence stays fixed for a seed.
    for (tagOV_POINT3DD& q : c->lonLat)
        q = {lon(random) * kDeg, lat(random) * kDeg, 0.0};
    // PROJ transforms in place, so it works on a copy and lonLat stays in radians for the forward
    // runs.
    c->xy = c->lonLat;
    PJ* op = proj_create(nullptr, row.proj.c_str());
    // The stride in bytes lets PROJ step from one x to the next, and one y to the next, inside the
    // array of structs. Heights and times are passed as null with a count of 0.
    const size_t stride = sizeof(tagOV_POINT3DD);
    proj_trans_generic(op, PJ_FWD, &c->xy[0].x, stride, kPoints, &c->xy[0].y, stride, kPoints, nullptr, 0, 0, nullptr,
                       0, 0);
    proj_destroy(op);
    return c;
}

inline void Ours(benchmark::State& state, Case* c, bool inverse)
{
    ITransformerManager* m = inverse ? CGeoInfo::CreateTransformManager(&c->projected, &c->geodetic, nullptr)
                                     : CGeoInfo::CreateTransformManager(&c->geodetic, &c->projected, nullptr);
    const std::vector<tagOV_POINT3DD>& input = inverse ? c->xy : c->lonLat;
    std::vector<tagOV_POINT3DD> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        // Transform overwrites its input, so each iteration needs fresh points. The copy is made
        // while the clock is stopped.
        work = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m->Transform(work.data(), kPoints));
    }
    m->Release();
    // Counting points makes the reported rate points per second, which RunKindsBench turns into
    // nanoseconds.
    state.SetItemsProcessed(state.iterations() * kPoints);
}

inline void Proj(benchmark::State& state, Case* c, bool inverse)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, c->row->proj.c_str());
    const std::vector<tagOV_POINT3DD>& input = inverse ? c->xy : c->lonLat;
    std::vector<tagOV_POINT3DD> work(kPoints);
    const size_t stride = sizeof(tagOV_POINT3DD);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(proj_trans_generic(op, inverse ? PJ_INV : PJ_FWD, &work[0].x, stride, kPoints,
                                                    &work[0].y, stride, kPoints, nullptr, 0, 0, nullptr, 0, 0));
    }
    // The operator goes before the context it was created in.
    proj_destroy(op);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Builds the key, such as "Ours/lcc/inverse", under which a run is registered and later looked up.
// Two rows with the same name would share a key.
inline std::string RunName(const char* who, const KindRow& row, bool inverse)
{
    return std::string(who) + '/' + row.name + (inverse ? "/inverse" : "/forward");
}

}  // namespace kinds_detail

// Registers ours and PROJ's run of every row and direction one beside the other (so that a
// machine whose load changes during the program weighs on both alike), runs them and prints
// the table. Returns main's result.
inline int RunKindsBench(int argc, char** argv, const std::vector<KindRow>& rows)
{
    using namespace kinds_detail;
    benchmark::Initialize(&argc, argv);
    // The registered lambdas hold raw pointers into this vector, so it must live until
    // RunSpecifiedBenchmarks has returned.
    std::vector<std::unique_ptr<Case>> cases;
    for (size_t i = 0; i < rows.size(); ++i)
        cases.push_back(MakeCase(rows[i], static_cast<unsigned>(i) + 1));
    for (const std::unique_ptr<Case>& c : cases) {
        for (bool inverse : {false, true}) {
            Case* raw = c.get();
            benchmark::RegisterBenchmark(RunName("Ours", *c->row, inverse).c_str(),
                                         [raw, inverse](benchmark::State& s) { Ours(s, raw, inverse); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(RunName("proj_trans_generic", *c->row, inverse).c_str(),
                                         [raw, inverse](benchmark::State& s) { Proj(s, raw, inverse); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A rate of 20 million points per second gives 1e9 / 2e7 = 50 ns. A rate of zero or less gives
    // 0 instead of a division by zero.
    const auto nsPerPoint = [&](const char* who, const KindRow& row, bool inverse) {
        const double rate = reporter.Rate(RunName(who, row, inverse));
        return rate <= 0 ? 0.0 : 1e9 / rate;
    };
    std::printf("\nns per point, ours beside PROJ (ratio above 1: ours is slower)\n");
    for (const KindRow& row : rows) {
        for (bool inverse : {false, true}) {
            reporter.Pair(RunName("Ours", row, inverse), RunName("proj_trans_generic", row, inverse));
            const double ours = nsPerPoint("Ours", row, inverse);
            const double proj = nsPerPoint("proj_trans_generic", row, inverse);
            // The ratio divides times: 30 ns against PROJ's 20 prints 1.50. Without a PROJ time it
            // prints 0.00.
            std::printf("%-7s %-7s PROJ %7.1f  ours %7.1f  ratio %.2f\n", row.name, inverse ? "inverse" : "forward",
                        proj, ours, proj > 0 ? ours / proj : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace ov::bench
