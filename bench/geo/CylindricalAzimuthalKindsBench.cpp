// The cylindrical, oblique, stereographic and perspective kinds beside PROJ on 10^6 points, in
// both directions: ITransformerManager::Transform (points, n) from geodetic radians on the row's
// own earth (no datum shift) against proj_trans_generic on the same radians with the row's PROJ
// operator. The rows are the kinds whose work differs most: an iterative inverse (Mercator's
// conformal latitude, the stereographic's, Laborde's 20 steps), Hotine's oblique cylinder, the
// space oblique Mercator's iterations both ways, the complex Newton inverse of the 50 states and
// of New Zealand, and the orthographic view.
//
// Prints, after the runs, nanoseconds per point and the ratio to PROJ (above 1: ours is slower).

#include <benchmark/benchmark.h>

#include <proj.h>

#include <cmath>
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

struct Earth {
    double a;
    double invF;
};
const Earth kWgs84{6378137.0, 298.257223563};
const Earth kClarke1866{6378206.4, 294.9786982};
const Earth kInternational{6378388.0, 297.0};

struct Row {
    const char* name;
    int kind;
    std::vector<double> params;
    Earth earth;
    std::string proj;                // PROJ's operator on radians
    double lon0, lon1, lat0, lat1;   // where the points lie, degrees
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"merc", 2, {0.0, 0.0, 0.0, 0.0}, kWgs84, "+proj=merc +ellps=WGS84", -170.0, 170.0, -80.0, 80.0},
        {"stere", 77, {5.0, 52.0, 155000.0, 463000.0, 0.9999}, kWgs84,
         "+proj=stere +lat_0=52 +lon_0=5 +k_0=0.9999 +x_0=155000 +y_0=463000 +ellps=WGS84", -5.0, 15.0, 45.0, 59.0},
        {"omerc", 3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9996}, kWgs84,
         "+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=30 +k_0=0.9996 +x_0=1000 +y_0=2000 +ellps=WGS84", 0.0, 20.0,
         38.0, 54.0},
        {"lsat", 38, {5.0, 30.0}, kWgs84, "+proj=lsat +lsat=5 +path=30 +ellps=WGS84", -115.0, -85.0, 20.0, 60.0},
        {"gs50", 47, {}, kClarke1866, "+proj=gs50 +ellps=clrk66", -160.0, -70.0, 20.0, 65.0},
        {"nzmg", 55, {}, kInternational, "+proj=nzmg +ellps=intl", 166.0, 179.0, -47.0, -34.0},
        {"labrd", 34, {46.437229, -18.9, 18.9 * kDeg, 400000.0, 800000.0, 0.9995}, kInternational,
         "+proj=labrd +lat_0=-18.9 +lon_0=46.437229 +azi=18.9 +k_0=0.9995 +x_0=400000 +y_0=800000 +ellps=intl", 43.0,
         51.0, -26.0, -12.0},
        {"ortho", 58, {10.0, 30.0, 0.0, 0.0}, kWgs84, "+proj=ortho +lat_0=30 +lon_0=10 +R=6378137", -40.0, 60.0,
         -10.0, 70.0},
    };
    return rows;
}

void SetEarth(CGeoInfo& g, const Earth& e)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetSemiMajor(e.a);
    p->GetSpheroid()->SetInvFlattening(e.invF);
    p->GetDatum()->SetName("datum");
    p->GetDatum()->SetMethod(0);
}

struct Case {
    std::unique_ptr<CGeoInfo> geodetic;   // radians
    std::unique_ptr<CGeoInfo> projected;
    std::vector<tagOV_POINT3DD> lonLat;   // radians
    std::vector<tagOV_POINT3DD> xy;       // PROJ's forward of them
};

Case& GetCase(int which)
{
    static std::vector<std::unique_ptr<Case>> cases(Rows().size());
    std::unique_ptr<Case>& c = cases[static_cast<size_t>(which)];
    if (c)
        return *c;
    const Row& row = Rows()[static_cast<size_t>(which)];
    c = std::make_unique<Case>();
    c->geodetic = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*c->geodetic, row.earth);
    c->geodetic->GetGeoProjection()->SetModelType(1);
    c->geodetic->GetGeoProjection()->SetUnit(9101);
    c->projected = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*c->projected, row.earth);
    CXMLGeoProjection* p = c->projected->GetGeoProjection();
    p->SetModelType(2);
    p->SetUnit(9001);
    p->SetType(row.kind);
    for (size_t i = 0; i < row.params.size(); ++i)
        p->SetParam(static_cast<int>(i), row.params[i]);

    std::mt19937 random(static_cast<unsigned>(which) + 1);
    std::uniform_real_distribution<double> lon(row.lon0, row.lon1);
    std::uniform_real_distribution<double> lat(row.lat0, row.lat1);
    c->lonLat.resize(kPoints);
    for (tagOV_POINT3DD& q : c->lonLat)
        q = {lon(random) * kDeg, lat(random) * kDeg, 0.0};
    c->xy = c->lonLat;
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, row.proj.c_str());
    const size_t stride = sizeof(tagOV_POINT3DD);
    proj_trans_generic(op, PJ_FWD, &c->xy[0].x, stride, kPoints, &c->xy[0].y, stride, kPoints, nullptr, 0, 0, nullptr,
                       0, 0);
    proj_destroy(op);
    proj_context_destroy(context);
    return *c;
}

void Ours(benchmark::State& state, bool forward)
{
    const int which = static_cast<int>(state.range(0));
    Case& c = GetCase(which);
    ITransformerManager* m = forward
                                 ? CGeoInfo::CreateTransformManager(c.geodetic.get(), c.projected.get(), nullptr)
                                 : CGeoInfo::CreateTransformManager(c.projected.get(), c.geodetic.get(), nullptr);
    const std::vector<tagOV_POINT3DD>& input = forward ? c.lonLat : c.xy;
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
    Case& c = GetCase(which);
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, Rows()[static_cast<size_t>(which)].proj.c_str());
    const std::vector<tagOV_POINT3DD>& input = forward ? c.lonLat : c.xy;
    std::vector<tagOV_POINT3DD> work(kPoints);
    const size_t stride = sizeof(tagOV_POINT3DD);
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(proj_trans_generic(op, forward ? PJ_FWD : PJ_INV, &work[0].x, stride, kPoints,
                                                    &work[0].y, stride, kPoints, nullptr, 0, 0, nullptr, 0, 0));
    }
    proj_destroy(op);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void OursForward(benchmark::State& state)
{
    Ours(state, true);
}
void OursInverse(benchmark::State& state)
{
    Ours(state, false);
}
void ProjForward(benchmark::State& state)
{
    Proj(state, true);
}
void ProjInverse(benchmark::State& state)
{
    Proj(state, false);
}

double NanosecondsPerPoint(const ov::bench::RateReporter& reporter, const char* benchmark, int which)
{
    const double rate = reporter.Rate(std::string(benchmark) + '/' + std::to_string(which));
    return rate <= 0 ? 0.0 : 1e9 / rate;
}

const int kLastRow = 7;

}  // namespace

BENCHMARK(OursForward)->DenseRange(0, kLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjForward)->DenseRange(0, kLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(OursInverse)->DenseRange(0, kLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjInverse)->DenseRange(0, kLastRow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nns per point (ratio to PROJ; above 1: ours is slower)\n");
    for (int i = 0; i <= kLastRow; ++i) {
        const double of = NanosecondsPerPoint(reporter, "OursForward", i);
        const double pf = NanosecondsPerPoint(reporter, "ProjForward", i);
        const double oi = NanosecondsPerPoint(reporter, "OursInverse", i);
        const double pi = NanosecondsPerPoint(reporter, "ProjInverse", i);
        std::printf("%-6s forward: ours %7.1f PROJ %7.1f (%.2f)   inverse: ours %7.1f PROJ %7.1f (%.2f)\n",
                    Rows()[static_cast<size_t>(i)].name, of, pf, pf > 0 ? of / pf : 0.0, oi, pi,
                    pi > 0 ? oi / pi : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
