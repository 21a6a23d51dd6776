// The kernel's own transformation engine beside PROJ and GDAL on 10^6 points: UTM and a
// transverse Mercator (PROJ's +approx series, which is ours), the Swiss oblique Mercator, and the
// Pulkovo 1942 datum chain (PROJ's cart + helmert + cart pipeline). Ours runs in both forms, the
// array of points and the three arrays; GDAL's OGRCoordinateTransformation runs on the same
// definitions written by ConvertGeoProjectionToOGR.
//
// Prints, after the runs, nanoseconds per point and each form's ratio to PROJ and to GDAL
// (above 1: ours is slower).

#include <benchmark/benchmark.h>

#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "support/RateReporter.h"

namespace {

constexpr int kPoints = 1000000;
constexpr double kDeg = 0.017453292519943295;

// An ellipsoid with its datum shift. The seven params are three translations, three rotations in
// radians and a scale factor, in the order SetDatum's index expects them, so {0, 0, 0, 0, 0, 0, 1}
// changes nothing.
struct Earth {
    double a;
    double invF;
    int method;
    double params[7];
};
const Earth kWgs84{6378137.0, 298.257223563, 0, {0, 0, 0, 0, 0, 0, 1}};
const Earth kBessel{6377397.155, 299.1528128, 0, {0, 0, 0, 0, 0, 0, 1}};
// The rotations are written in arc-seconds and converted: 0.35 / 3600 * kDeg is about 1.697e-6
// radians. The PROJ text of the datum case takes the same rotations as plain arc-seconds
// (+ry=0.35, +rz=0.736), so the two must be changed together. The last value, 1.0, is a factor and
// matches a helmert step without +s.
const Earth kPulkovo{6378245.0, 298.3, 1, {25.0, -141.0, -78.5, 0.0, 0.35 / 3600 * kDeg, 0.736 / 3600 * kDeg, 1.0}};

// Writes all seven datum values even for method 0, so no record depends on what its datum held
// before.
void SetEarth(CGeoInfo& g, const Earth& e, const char* spheroidName)
{
    CXMLGeoProjection* p = g.GetGeoProjection();
    p->GetSpheroid()->SetSemiMajor(e.a);
    p->GetSpheroid()->SetInvFlattening(e.invF);
    p->GetSpheroid()->SetName(spheroidName);
    p->GetDatum()->SetName("datum");
    p->GetDatum()->SetMethod(e.method);
    for (int i = 0; i < 7; ++i)
        p->GetDatum()->SetParam(i, e.params[i]);
}

// One pair of systems with the matching PROJ text. It owns both records, and the transformer
// managers are built from raw pointers to them. The box is in the source's longitude and latitude.
struct Case {
    std::unique_ptr<CGeoInfo> source;   // geodetic, in radians
    std::unique_ptr<CGeoInfo> target;
    std::string proj;                   // PROJ's operation on radians
    Earth earth;
    double lon0, lon1, lat0, lat1;      // where the points lie, degrees
};

// Makes a longitude and latitude record in radians, the form in which Points supplies its
// coordinates.
std::unique_ptr<CGeoInfo> Geodetic(const Earth& e, const char* spheroid)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*g, e, spheroid);
    g->GetGeoProjection()->SetModelType(1);
    g->GetGeoProjection()->SetUnit(9101);
    return g;
}

// Makes a projected record in metres. Parameters go in by position. The zone matters to the utm
// case, which passes 32 to match +zone=32; the other callers pass 0.
std::unique_ptr<CGeoInfo> Projected(const Earth& e, const char* spheroid, int kind, std::vector<double> p, int zone)
{
    auto g = std::make_unique<CGeoInfo>(nullptr);
    SetEarth(*g, e, spheroid);
    CXMLGeoProjection* r = g->GetGeoProjection();
    r->SetModelType(2);
    r->SetUnit(9001);
    r->SetType(kind);
    r->SetZone(zone);
    for (size_t i = 0; i < p.size(); ++i)
        r->SetParam(static_cast<int>(i), p[i]);
    return g;
}

// The table is built on the first call and not changed afterwards, so the returned reference stays
// valid for the whole program. The index is not checked: it must be 0 to 3, in the same order as
// kCaseNames.
Case& GetCase(int which)
{
    static std::vector<Case> cases = [] {
        std::vector<Case> c;
        // The central meridian of zone 32 is 32 * 6 - 183 = 9 degrees, so the box from 3 to 15
        // reaches 6 degrees to either side. The tmerc box does the same around its meridian of 39.
        c.push_back({Geodetic(kWgs84, "WGS 84"), Projected(kWgs84, "WGS 84", 0, {0.0}, 32),
                     "+proj=utm +zone=32 +ellps=WGS84 +approx", kWgs84, 3.0, 15.0, 30.0, 70.0});
        c.push_back({Geodetic(kWgs84, "WGS 84"), Projected(kWgs84, "WGS 84", 1, {39.0, 30.0, 7500000.0, 0.0, 0.9999}, 0),
                     "+proj=tmerc +lat_0=30 +lon_0=39 +k_0=0.9999 +x_0=7500000 +ellps=WGS84 +approx", kWgs84, 33.0,
                     45.0, 10.0, 60.0});
        // The values are longitude, latitude, false easting, false northing and scale, while the
        // PROJ text names the latitude first.
        c.push_back({Geodetic(kBessel, "Bessel 1841"),
                     Projected(kBessel, "Bessel 1841", 76,
                               {7.439583333333333, 46.95240555555556, 600000.0, 200000.0, 1.0}, 0),
                     "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.439583333333333 +k_0=1 +x_0=600000 "
                     "+y_0=200000 +ellps=bessel",
                     kBessel, 5.9, 10.5, 45.8, 47.8});
        // Both ends are geodetic, so only the datum chain is timed. PROJ goes to geocentric
        // coordinates on the Krassowsky ellipsoid, shifts them and comes back on WGS84. The
        // position_vector convention fixes the sign of the rotations; the opposite convention
        // would turn the other way.
        c.push_back({Geodetic(kPulkovo, "Krassowsky 1940"), Geodetic(kWgs84, "WGS 84"),
                     "+proj=pipeline +step +proj=cart +ellps=krass +step +proj=helmert +x=25 +y=-141 +z=-78.5 "
                     "+ry=0.35 +rz=0.736 +convention=position_vector +step +inv +proj=cart +ellps=WGS84",
                     kPulkovo, 20.0, 60.0, 30.0, 70.0});
        return c;
    }();
    return cases[static_cast<size_t>(which)];
}

const char* const kCaseNames[] = {"utm", "tmerc", "somerc", "datum"};

// The points of a case, in radians, with heights.
const std::vector<tagOV_POINT3DD>& Points(int which)
{
    // Holds one slot for each case, so a fifth case needs a larger vector. An empty slot means
    // that its points have not been made yet.
    static std::vector<std::vector<tagOV_POINT3DD>> all(4);
    std::vector<tagOV_POINT3DD>& points = all[static_cast<size_t>(which)];
    if (points.empty()) {
        const Case& c = GetCase(which);
        // Seeding by the case gives every engine the same points for it.
        std::mt19937 random(static_cast<unsigned>(which) + 1);
        std::uniform_real_distribution<double> lon(c.lon0, c.lon1);
        std::uniform_real_distribution<double> lat(c.lat0, c.lat1);
        std::uniform_real_distribution<double> h(0.0, 3000.0);
        points.resize(kPoints);
        for (tagOV_POINT3DD& p : points)
            p = {lon(random) * kDeg, lat(random) * kDeg, h(random)};
    }
    return points;
}

void Ours(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    Case& c = GetCase(which);
    ITransformerManager* m = CGeoInfo::CreateTransformManager(c.source.get(), c.target.get(), nullptr);
    std::vector<tagOV_POINT3DD> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        // The first call for a case also generates its points, which is why Points is called only
        // while the clock is stopped. The copy restores what the last Transform overwrote.
        work = Points(which);
        state.ResumeTiming();
        benchmark::DoNotOptimize(m->Transform(work.data(), kPoints));
    }
    m->Release();
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Times the overload on three separate arrays. The points are the same as in Ours, split up again
// before each iteration because the call works in place.
void OursArrays(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    Case& c = GetCase(which);
    ITransformerManager* m = CGeoInfo::CreateTransformManager(c.source.get(), c.target.get(), nullptr);
    std::vector<double> x(kPoints), y(kPoints), z(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<tagOV_POINT3DD>& p = Points(which);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = p[i].x;
            y[i] = p[i].y;
            z[i] = p[i].z;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(m->Transform(x.data(), y.data(), z.data(), kPoints));
    }
    m->Release();
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Proj(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    PJ_CONTEXT* context = proj_context_create();
    PJ* op = proj_create(context, GetCase(which).proj.c_str());
    std::vector<tagOV_POINT3DD> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = Points(which);
        state.ResumeTiming();
        const size_t stride = sizeof(tagOV_POINT3DD);
        // Unlike a plain projection, the datum case depends on the height, so z is passed with its
        // own stride and count. The time stays null.
        benchmark::DoNotOptimize(proj_trans_generic(op, PJ_FWD, &work[0].x, stride, kPoints, &work[0].y, stride,
                                                    kPoints, &work[0].z, stride, kPoints, nullptr, 0, 0));
    }
    proj_destroy(op);
    proj_context_destroy(context);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Gdal(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    Case& c = GetCase(which);
    OGRSpatialReference source;
    OGRSpatialReference target;
    // GDAL works in degrees: the same system written from records in degrees.
    CGeoInfo degrees(nullptr);
    // Changes a copy, because the record in the shared case has to stay in radians for the other
    // benchmarks.
    degrees = *c.source;
    degrees.GetGeoProjection()->SetUnit(9102);
    CGeoInfo targetDegrees(nullptr);
    targetDegrees = *c.target;
    // Only the datum case has a geodetic target. The projected targets keep their metres.
    if (targetDegrees.GetGeoProjection()->GetModelType() == 1)
        targetDegrees.GetGeoProjection()->SetUnit(9102);
    ConvertGeoProjectionToOGR(degrees.GetGeoProjection(), &source);
    ConvertGeoProjectionToOGR(targetDegrees.GetGeoProjection(), &target);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&source, &target));
    // Returning before the loop leaves the run without a rate, and the table guards its divisions
    // against that.
    if (!ct) {
        state.SkipWithError("GDAL made no transformation");
        return;
    }
    std::vector<double> x(kPoints), y(kPoints), z(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<tagOV_POINT3DD>& p = Points(which);
        for (int i = 0; i < kPoints; ++i) {
            // The shared points are in radians, so they are divided back into degrees: 0.15708 /
            // kDeg is about 9. This happens with the clock stopped and is not charged to GDAL.
            x[i] = p[i].x / kDeg;
            y[i] = p[i].y / kDeg;
            z[i] = p[i].z;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(ct->Transform(kPoints, x.data(), y.data(), z.data()));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Rebuilds the name that the library gives a run with one argument, such as "Ours/2", and turns
// its points per second into time: 8 million per second is 125 ns. A rate of zero or less yields
// 0.
double NanosecondsPerPoint(const ov::bench::RateReporter& reporter, const char* benchmark, int which)
{
    std::string name(benchmark);
    name += '/';
    name += std::to_string(which);
    const double rate = reporter.Rate(name);
    return rate <= 0 ? 0.0 : 1e9 / rate;
}

}  // namespace

// DenseRange includes both ends, so each engine runs cases 0, 1, 2 and 3. The names set here are
// the ones main looks up, so they must change together.
BENCHMARK(Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Name("Ours");
BENCHMARK(OursArrays)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Name("OursArrays");
BENCHMARK(Proj)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Name("proj_trans_generic");
BENCHMARK(Gdal)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Name("OGRCoordinateTransformation");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nns per point (ratio to PROJ, ratio to GDAL; above 1: ours is slower)\n");
    for (int i = 0; i < 4; ++i) {
        const std::string arg = "/" + std::to_string(i);
        // Pairs each of our two forms with each anchor, four pairs a case.
        for (const char* o : {"Ours", "OursArrays"})
            for (const char* a : {"proj_trans_generic", "OGRCoordinateTransformation"})
                reporter.Pair(o + arg, a + arg);
    }
    for (int i = 0; i < 4; ++i) {
        const double ours = NanosecondsPerPoint(reporter, "Ours", i);
        const double arrays = NanosecondsPerPoint(reporter, "OursArrays", i);
        const double proj = NanosecondsPerPoint(reporter, "proj_trans_generic", i);
        const double gdal = NanosecondsPerPoint(reporter, "OGRCoordinateTransformation", i);
        // In each bracket the ratio to PROJ comes first and the one to GDAL second. An anchor
        // without a time, for example one left out by a filter, prints 0.00.
        std::printf("%-7s PROJ %7.1f  GDAL %7.1f  Transform(points) %7.1f (%.2f, %.2f)  Transform(x, y, z) %7.1f "
                    "(%.2f, %.2f)\n",
                    kCaseNames[i], proj, gdal, ours, proj > 0 ? ours / proj : 0.0, gdal > 0 ? ours / gdal : 0.0,
                    arrays, proj > 0 ? arrays / proj : 0.0, gdal > 0 ? arrays / gdal : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
