// The conic, azimuthal and polyconic kinds of the kernel's own engine beside PROJ on 10^6
// points, forward from WGS 84 geodetic radians and inverse back from the projected metres:
// ITransformerManager::Transform (points, n) against proj_trans_generic with the same
// definition on the same values. The kinds are those whose inverse iterates or runs a series:
// the Lambert conformal conic (LatitudeFromT), Albers (LatitudeFromQ), the oblique azimuthal
// equidistant, the Lambert azimuthal equal-area, the polyconic (Newton), the world polyconic
// (secant steps) and Bonne.
//
// Prints, after the runs, nanoseconds per point and the ratio to PROJ (above 1: ours is slower).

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

namespace {

constexpr int kPoints = 1000000;
constexpr double kDeg = 0.017453292519943295;

struct Case {
    const char* name;
    int kind;
    std::vector<double> params;
    const char* proj;
    double lon0, lon1, lat0, lat1;   // where the points lie, degrees
};

const Case kCases[] = {
    {"lcc", 36, {33, 45, -96, 23, 0, 0, 1.0}, "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +ellps=WGS84", -125,
     -65, 20, 55},
    {"aea", 4, {29.5, 45.5, -96, 23, 0, 0}, "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +ellps=WGS84",
     -125, -65, 20, 55},
    {"aeqd", 6, {10, 45, 0, 0}, "+proj=aeqd +lat_0=45 +lon_0=10 +ellps=WGS84", 5, 15, 40, 50},
    {"laea", 35, {10, 52, 0, 0}, "+proj=laea +lat_0=52 +lon_0=10 +ellps=WGS84", -10, 30, 35, 70},
    {"poly", 59, {-96, 30, 0, 0}, "+proj=poly +lat_0=30 +lon_0=-96 +ellps=WGS84", -110, -82, 20, 50},
    {"imw_p", 33, {44, 48, 10, 0, 0}, "+proj=imw_p +lat_1=44 +lat_2=48 +lon_0=10 +ellps=WGS84", 7, 13, 44, 48},
    {"bonne", 8, {40, 10, 0, 0}, "+proj=bonne +lat_1=40 +lon_0=10 +ellps=WGS84", -20, 40, 10, 70},
};
constexpr int kCaseCount = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));

void SetWgs84(CGeoInfo& g)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetSemiMajor(6378137.0);
    p->GetSpheroid()->SetInvFlattening(298.257223563);
    p->GetDatum()->SetName("WGS84");
    p->GetDatum()->SetMethod(0);
    p->GetDatum()->SetParam(6, 1.0);
}

// The geodetic and projected systems of a case, and its points both ways.
struct Data {
    CGeoInfo geodetic{nullptr};
    CGeoInfo projected{nullptr};
    std::vector<tagOV_POINT3DD> radians;
    std::vector<tagOV_POINT3DD> metres;
};

Data& GetData(int which)
{
    static std::vector<std::unique_ptr<Data>> all(kCaseCount);
    std::unique_ptr<Data>& d = all[static_cast<size_t>(which)];
    if (d)
        return *d;
    d = std::make_unique<Data>();
    const Case& c = kCases[which];
    SetWgs84(d->geodetic);
    d->geodetic.GetGeoProjection()->SetModelType(1);
    d->geodetic.GetGeoProjection()->SetUnit(9101);
    SetWgs84(d->projected);
    CXMLGeoProjection* p = d->projected.GetGeoProjection();
    p->SetModelType(2);
    p->SetUnit(9001);
    p->SetType(c.kind);
    for (size_t i = 0; i < c.params.size(); ++i)
        p->SetParam(static_cast<int>(i), c.params[i]);
    std::mt19937 random(static_cast<unsigned>(which) + 7);
    std::uniform_real_distribution<double> lon(c.lon0, c.lon1);
    std::uniform_real_distribution<double> lat(c.lat0, c.lat1);
    d->radians.resize(kPoints);
    for (tagOV_POINT3DD& q : d->radians)
        q = {lon(random) * kDeg, lat(random) * kDeg, 0.0};
    d->metres = d->radians;
    ITransformerManager* m = CGeoInfo::CreateTransformManager(&d->geodetic, &d->projected, nullptr);
    m->Transform(d->metres.data(), kPoints);
    m->Release();
    return *d;
}

void Ours(benchmark::State& state, bool forward)
{
    const int which = static_cast<int>(state.range(0));
    Data& d = GetData(which);
    ITransformerManager* m = forward ? CGeoInfo::CreateTransformManager(&d.geodetic, &d.projected, nullptr)
                                     : CGeoInfo::CreateTransformManager(&d.projected, &d.geodetic, nullptr);
    const std::vector<tagOV_POINT3DD>& input = forward ? d.radians : d.metres;
    std::vector<tagOV_POINT3DD> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m->Transform(work.data(), kPoints));
    }
    m->Release();
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Proj(benchmark::State& state, bool forward)
{
    const int which = static_cast<int>(state.range(0));
    Data& d = GetData(which);
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, kCases[which].proj);
    const std::vector<tagOV_POINT3DD>& input = forward ? d.radians : d.metres;
    std::vector<tagOV_POINT3DD> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        const size_t stride = sizeof(tagOV_POINT3DD);
        benchmark::DoNotOptimize(proj_trans_generic(op, forward ? PJ_FWD : PJ_INV, &work[0].x, stride, kPoints,
                                                    &work[0].y, stride, kPoints, nullptr, 0, 0, nullptr, 0, 0));
    }
    proj_destroy(op);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void OursForward(benchmark::State& state) { Ours(state, true); }
void OursInverse(benchmark::State& state) { Ours(state, false); }
void ProjForward(benchmark::State& state) { Proj(state, true); }
void ProjInverse(benchmark::State& state) { Proj(state, false); }

double NanosecondsPerPoint(const ov::bench::RateReporter& reporter, const char* benchmark, int which)
{
    const double rate = reporter.Rate(std::string(benchmark) + '/' + std::to_string(which));
    return rate <= 0 ? 0.0 : 1e9 / rate;
}

}  // namespace

BENCHMARK(OursForward)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->Name("OursForward");
BENCHMARK(ProjForward)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->Name("ProjForward");
BENCHMARK(OursInverse)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->Name("OursInverse");
BENCHMARK(ProjInverse)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->Name("ProjInverse");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nns per point: ours, proj_trans_generic, ratio (above 1: ours is slower)\n");
    for (int i = 0; i < kCaseCount; ++i) {
        const double of = NanosecondsPerPoint(reporter, "OursForward", i);
        const double pf = NanosecondsPerPoint(reporter, "ProjForward", i);
        const double oi = NanosecondsPerPoint(reporter, "OursInverse", i);
        const double pi = NanosecondsPerPoint(reporter, "ProjInverse", i);
        std::printf("%-6s forward %7.1f %7.1f (%.2f)   inverse %7.1f %7.1f (%.2f)\n", kCases[i].name, of, pf,
                    pf > 0 ? of / pf : 0.0, oi, pi, pi > 0 ? oi / pi : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
