// The pseudocylindrical and world kinds beside PROJ on 10^6 points, forward and inverse: the
// kernel's transformer manager from WGS 84 geodetic radians into the kind (and back) against
// proj_trans_generic with the same projection on the same radians. Mollweide (Newton forward),
// Robinson (table search and Newton inverse), Eckert IV, Putnins P6, Hatano, Van der Grinten
// (cubic inverse) and the two-point equidistant.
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

struct Kind {
    const char* name;
    int code;
    std::vector<double> params;
    const char* proj;
};

const Kind kKinds[] = {
    {"moll", 48, {12.5, 1000.0, -2000.0}, "+proj=moll +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"},
    {"robin", 69, {12.5}, "+proj=robin +lon_0=12.5 +ellps=WGS84"},
    {"eck4", 20, {12.5, 1000.0, -2000.0}, "+proj=eck4 +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"},
    {"putp6", 67, {12.5, 1000.0, -2000.0}, "+proj=putp6 +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"},
    {"hatano", 32, {12.5, 1000.0, -2000.0}, "+proj=hatano +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"},
    {"vandg", 87, {12.5, 1000.0, -2000.0}, "+proj=vandg +lon_0=12.5 +x_0=1000 +y_0=-2000 +ellps=WGS84"},
    {"tpeqd", 84, {-30.0, 20.0, 55.0, 40.0}, "+proj=tpeqd +lon_1=-30 +lat_1=20 +lon_2=55 +lat_2=40 +ellps=WGS84"},
};
constexpr int kKindCount = static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]));

void SetWgs84(CGeoInfo& g)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetSemiMajor(6378137.0);
    p->GetSpheroid()->SetInvFlattening(298.257223563);
    p->GetSpheroid()->SetName("WGS 84");
    p->GetDatum()->SetName("WGS84");
    p->GetDatum()->SetParam(6, 1.0);
}

// The georeferences and both PROJ directions' inputs of one kind, made once.
struct Case {
    std::unique_ptr<CGeoInfo> geodetic;   // WGS 84, radians
    std::unique_ptr<CGeoInfo> projected;
    std::vector<tagOV_POINT3DD> lonLat;   // radians
    std::vector<tagOV_POINT3DD> xy;       // PROJ's forward of lonLat, metres
};

Case& GetCase(int which)
{
    static std::vector<std::unique_ptr<Case>> cases(kKindCount);
    std::unique_ptr<Case>& c = cases[static_cast<size_t>(which)];
    if (c)
        return *c;
    const Kind& k = kKinds[which];
    c = std::make_unique<Case>();
    c->geodetic = std::make_unique<CGeoInfo>(nullptr);
    SetWgs84(*c->geodetic);
    c->geodetic->GetGeoProjection()->SetModelType(1);
    c->geodetic->GetGeoProjection()->SetUnit(9101);
    c->projected = std::make_unique<CGeoInfo>(nullptr);
    SetWgs84(*c->projected);
    CXMLGeoProjection* p = c->projected->GetGeoProjection();
    p->SetModelType(2);
    p->SetUnit(9001);
    p->SetType(k.code);
    for (size_t i = 0; i < k.params.size(); ++i)
        p->SetParam(static_cast<int>(i), k.params[i]);

    // The whole map but its outermost degree.
    std::mt19937 random(static_cast<unsigned>(which) + 1);
    std::uniform_real_distribution<double> lon(12.5 - 179.0, 12.5 + 179.0);
    std::uniform_real_distribution<double> lat(-89.0, 89.0);
    c->lonLat.resize(kPoints);
    for (tagOV_POINT3DD& q : c->lonLat)
        q = {lon(random) * kDeg, lat(random) * kDeg, 0.0};
    c->xy = c->lonLat;
    PJ* op = proj_create(nullptr, k.proj);
    const size_t stride = sizeof(tagOV_POINT3DD);
    proj_trans_generic(op, PJ_FWD, &c->xy[0].x, stride, kPoints, &c->xy[0].y, stride, kPoints, nullptr, 0, 0, nullptr,
                       0, 0);
    proj_destroy(op);
    return *c;
}

// range(0): the kind; range(1): 0 forward, 1 inverse.
void Ours(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const bool inverse = state.range(1) != 0;
    Case& c = GetCase(which);
    ITransformerManager* m = inverse ? CGeoInfo::CreateTransformManager(c.projected.get(), c.geodetic.get(), nullptr)
                                     : CGeoInfo::CreateTransformManager(c.geodetic.get(), c.projected.get(), nullptr);
    const std::vector<tagOV_POINT3DD>& input = inverse ? c.xy : c.lonLat;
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

void Proj(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const bool inverse = state.range(1) != 0;
    Case& c = GetCase(which);
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, kKinds[which].proj);
    const std::vector<tagOV_POINT3DD>& input = inverse ? c.xy : c.lonLat;
    std::vector<tagOV_POINT3DD> work(kPoints);
    const size_t stride = sizeof(tagOV_POINT3DD);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(proj_trans_generic(op, inverse ? PJ_INV : PJ_FWD, &work[0].x, stride, kPoints,
                                                    &work[0].y, stride, kPoints, nullptr, 0, 0, nullptr, 0, 0));
    }
    proj_destroy(op);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

double NanosecondsPerPoint(const ov::bench::RateReporter& reporter, const char* benchmark, int which, int inverse)
{
    const std::string name = std::string(benchmark) + '/' + std::to_string(which) + '/' + std::to_string(inverse);
    const double rate = reporter.Rate(name);
    return rate <= 0 ? 0.0 : 1e9 / rate;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each of our runs right beside PROJ's on the same case, so that a machine whose load
    // changes during the program weighs on both alike.
    for (int which = 0; which < kKindCount; ++which) {
        for (int inverse = 0; inverse < 2; ++inverse) {
            benchmark::RegisterBenchmark("Ours", Ours)->Args({which, inverse})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("proj_trans_generic", Proj)
                ->Args({which, inverse})
                ->Unit(benchmark::kMillisecond);
        }
    }
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nns per point, ours beside PROJ (ratio above 1: ours is slower)\n");
    for (int which = 0; which < kKindCount; ++which) {
        for (int inverse = 0; inverse < 2; ++inverse) {
            const double ours = NanosecondsPerPoint(reporter, "Ours", which, inverse);
            const double proj = NanosecondsPerPoint(reporter, "proj_trans_generic", which, inverse);
            std::printf("%-7s %-7s PROJ %7.1f  ours %7.1f  ratio %.2f\n", kKinds[which].name,
                        inverse ? "inverse" : "forward", proj, ours, proj > 0 ? ours / proj : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
