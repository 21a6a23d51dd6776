// Region operations, each beside the public library that does the same job on the same data:
//   COV_RegionCmx::Add (intersection, difference, union, symmetric difference) against the GEOS
//   overlay of the same two star polygons of 100, 1,000 and 10,000 vertices;
//   COV_Clipper::SimpleClip against Clipper's intersection with the window rectangle;
//   the rectangle-list operations against QRegion on the same banded lists;
//   PointBelongRegion against GEOS's prepared contains.
// Prints, after the runs, each one's throughput as a ratio to its anchor (1.0 = as fast).

#include "core/PolygonClipper.h"
#include "core/RegionCmx.h"

#include <QRegion>
#include <benchmark/benchmark.h>
#include <clipper.hpp>
#include <geos_c.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "support/RateReporter.h"

namespace {

using Ring = std::vector<tagOV_POINT3DD>;

// Ring of n points around (cx, cy), not closed by a repeated first point. Point k has an angle of
// k plus or minus 0.4 steps, so neighbours stay at least 0.2 steps apart and the angles keep
// rising; with n = 100 a step is 3.6 degrees and the least gap 0.72. The distance, 60 to 100, can
// therefore jump freely without the outline crossing itself. The same arguments give the same
// ring, which is how both sides of a pair get equal input.
Ring Star(int n, double cx, double cy, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4), radius(60, 100);
    Ring r;
    for (int k = 0; k < n; ++k) {
        const double a = (k + jitter(rng)) * 2 * 3.141592653589793 / n;
        const double d = radius(rng);
        r.push_back({cx + d * std::cos(a), cy + d * std::sin(a), 0});
    }
    return r;
}

COV_RegionCmx Region(const Ring& r)
{
    COV_PolygonD p;
    p.AddPoints(r.data(), static_cast<uint32_t>(r.size()));
    COV_RegionCmx region;
    region.AddPolygon(&p, 1);
    region.UpdateBoundRect();
    return region;
}

// One context for the GEOS calls here, made at first use and kept for the rest of the process.
GEOSContextHandle_t Geos()
{
    static GEOSContextHandle_t h = GEOS_init_r();
    return h;
}

// GEOS wants a closed ring, so size + 1 points are written and i % size turns the last one into
// the first: with 100 points, i = 100 reads point 0. The ring takes over the sequence and the
// polygon the ring, so the caller destroys the polygon alone.
GEOSGeometry* GeosPolygon(const Ring& r)
{
    GEOSContextHandle_t h = Geos();
    GEOSCoordSequence* cs = GEOSCoordSeq_create_r(h, static_cast<unsigned>(r.size() + 1), 2);
    for (size_t i = 0; i <= r.size(); ++i)
        GEOSCoordSeq_setXY_r(h, cs, static_cast<unsigned>(i), r[i % r.size()].x, r[i % r.size()].y);
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, cs), nullptr, 0);
}

// The first argument picks the operation, 1 to 4 in the order of kTypeNames, the second the vertex
// count. The centres are about 44.7 apart, less than the smallest radius of 60, so the two stars
// overlap and their outlines cross.
void RegionAdd(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const COV_RegionCmx a = Region(Star(n, 0, 0, 1));
    const COV_RegionCmx b = Region(Star(n, 40, 20, 2));
    for (auto _ : state) {
        // Add changes the region it is called on, so each run works on a fresh copy of a; the copy
        // is part of the timed work.
        COV_RegionCmx r(a);
        benchmark::DoNotOptimize(r.Add(&b, type));
    }
    state.SetItemsProcessed(state.iterations());
}

void GeosOverlay(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    GEOSGeometry* a = GeosPolygon(Star(n, 0, 0, 1));
    GEOSGeometry* b = GeosPolygon(Star(n, 40, 20, 2));
    GEOSContextHandle_t h = Geos();
    for (auto _ : state) {
        // The numbers must mean the same here as in RegionAdd: 1 intersection, 2 difference, 3
        // union, 4 symmetric difference.
        GEOSGeometry* r = type == 1 ? GEOSIntersection_r(h, a, b)
                          : type == 2 ? GEOSDifference_r(h, a, b)
                          : type == 3 ? GEOSUnion_r(h, a, b)
                                      : GEOSSymDifference_r(h, a, b);
        // Destroyed within the timed loop, as r is at the end of each pass in RegionAdd.
        GEOSGeom_destroy_r(h, r);
    }
    GEOSGeom_destroy_r(h, a);
    GEOSGeom_destroy_r(h, b);
    state.SetItemsProcessed(state.iterations());
}

// Scales the star by 8 and moves it: the centre 500 goes to 500 * 8 - 3500 = 500 and the radii of
// 60 to 100 become 480 to 800. The points spread from about -300 to 1300, across the borders of
// the 1000 x 800 window, so there is something to cut. The casts drop the fraction towards zero.
std::vector<ov::POINT> ClipInput()
{
    std::vector<ov::POINT> pts;
    const Ring star = Star(100000, 500, 500, 3);
    for (const tagOV_POINT3DD& p : star)
        pts.push_back({static_cast<int32_t>(p.x * 8 - 3500), static_cast<int32_t>(p.y * 8 - 3500)});
    return pts;
}

constexpr ov::RECT kWindow{0, 0, 1000, 800};

void SimpleClip(benchmark::State& state)
{
    const std::vector<ov::POINT> in = ClipInput();
    std::vector<ov::POINT> out;
    COV_Clipper c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.SimpleClip(in.data(), static_cast<int>(in.size()), out, kWindow));
    state.SetItemsProcessed(state.iterations() * in.size());
}

void ClipperIntersection(benchmark::State& state)
{
    const std::vector<ov::POINT> in = ClipInput();
    ClipperLib::Path subject, window;
    for (const ov::POINT& p : in)
        subject.push_back(ClipperLib::IntPoint(p.x, p.y));
    window << ClipperLib::IntPoint(kWindow.left, kWindow.top) << ClipperLib::IntPoint(kWindow.right, kWindow.top)
           << ClipperLib::IntPoint(kWindow.right, kWindow.bottom) << ClipperLib::IntPoint(kWindow.left, kWindow.bottom);
    for (auto _ : state) {
        // A Clipper object keeps the paths added to it, so a new one is made for each run and
        // loading the paths is timed with the clipping.
        ClipperLib::Clipper c;
        c.AddPath(subject, ClipperLib::ptSubject, true);
        c.AddPath(window, ClipperLib::ptClip, true);
        ClipperLib::Paths solution;
        c.Execute(ClipperLib::ctIntersection, solution);
        benchmark::DoNotOptimize(solution.data());
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}

// Union of 400 random rectangles, 5 to 200 wide and high. QRegion keeps it as non-overlapping
// rectangles sorted in bands, the form FromQRegion passes on.
QRegion RandomQRegion(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 2000), size(5, 200);
    QRegion q;
    for (int i = 0; i < 400; ++i)
        q = q.united(QRect(pos(rng), pos(rng), size(rng), size(rng)));
    return q;
}

COV_RegionCmx FromQRegion(const QRegion& q)
{
    COV_RegionCmx r;
    r.CreateRegion();
    COV_RgnD* rgn = r.GetRgn();
    rgn->SetSize(static_cast<uint32_t>(q.rectCount()));
    uint32_t i = 0;
    // right() and bottom() of a QRect name the last pixel inside, so the far edges are built from
    // width and height: left 10 and width 5 give an edge at 15, where right() would say 14.
    for (const QRect& k : q)
        rgn->GetData()[i++] = tagOV_RECTD{double(k.left()), double(k.top()), double(k.left() + k.width()),
                                          double(k.top() + k.height())};
    // The list's own bounds come first, because the region's are then taken from them.
    rgn->UpdateBoundRect();
    r.SetBoundRect(rgn->GetBoundRect());
    return r;
}

void ListOperation(benchmark::State& state)
{
    const int op = static_cast<int>(state.range(0));
    const COV_RegionCmx a = FromQRegion(RandomQRegion(5));
    COV_RegionCmx o = FromQRegion(RandomQRegion(6));   // read, never changed: made once
    for (auto _ : state) {
        // The operation changes its own region: each run starts from a fresh copy of a (a copy
        // carries no list; the list is put back from a).
        COV_RegionCmx r(a);
        r.CreateRegion();
        *r.GetRgn() = *a.GetRgn();
        r.SetBoundRect(*a.GetBoundRect());
        // 0 to 3 follow kListNames and must stay in step with the choice in QRegionOperation, or
        // unlike operations would be paired.
        switch (op) {
        case 0: r.UnionRegion(1ul, &o); break;
        case 1: r.CrossingRegion(1ul, &o); break;
        case 2: r.DifferenceRegion(&o); break;
        default: r.SimmetricDiffRegion(&o); break;
        }
        benchmark::DoNotOptimize(r.GetRgn());
    }
    state.SetItemsProcessed(state.iterations());
}

void QRegionOperation(benchmark::State& state)
{
    const int op = static_cast<int>(state.range(0));
    const QRegion a = RandomQRegion(5);
    const QRegion b = RandomQRegion(6);
    for (auto _ : state) {
        QRegion r = op == 0 ? a.united(b) : op == 1 ? a.intersected(b) : op == 2 ? a.subtracted(b) : a.xored(b);
        benchmark::DoNotOptimize(r.rectCount());
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr int kPoints = 10000;

// The square reaches 110 each way while the star's radius lies between 60 and 100, so points fall
// both inside and outside. The braces fix the order of the two draws, x before y, and the seed
// makes both runs test the same points.
std::vector<std::pair<double, double>> SamplePoints()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-110, 110);
    std::vector<std::pair<double, double>> p(kPoints);
    for (auto& q : p)
        q = {u(rng), u(rng)};
    return p;
}

void PointBelongRegion(benchmark::State& state)
{
    const COV_RegionCmx r = Region(Star(1000, 0, 0, 4));
    const auto pts = SamplePoints();
    for (auto _ : state) {
        int in = 0;
        for (const auto& p : pts)
            in += r.PointBelongRegion(p.first, p.second);
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void GeosPreparedContains(benchmark::State& state)
{
    GEOSContextHandle_t h = Geos();
    GEOSGeometry* g = GeosPolygon(Star(1000, 0, 0, 4));
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(h, g);
    const auto pts = SamplePoints();
    std::vector<GEOSGeometry*> points;
    for (const auto& p : pts)
        points.push_back(GEOSGeom_createPointFromXY_r(h, p.first, p.second));
    for (auto _ : state) {
        int in = 0;
        // The call returns 1 for true, 0 for false and 2 for an error; comparing with 1 keeps
        // errors out of the count.
        for (GEOSGeometry* p : points)
            in += GEOSPreparedContains_r(h, prepared, p) == 1;
        benchmark::DoNotOptimize(in);
    }
    for (GEOSGeometry* p : points)
        GEOSGeom_destroy_r(h, p);
    // The prepared geometry refers to g, so it goes first.
    GEOSPreparedGeom_destroy_r(h, prepared);
    GEOSGeom_destroy_r(h, g);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Types start at 1, so slot 0 is an empty filler.
const char* const kTypeNames[] = {"", "intersection", "difference", "union", "symdiff"};
const char* const kListNames[] = {"union", "intersection", "difference", "symdiff"};

}  // namespace

int main(int argc, char** argv)
{
    // The runs allocate and free blocks of some 100 KB each time round. Whether the top of the heap
    // is then handed back to the system (and its pages faulted in again on the next run) would
    // otherwise depend on what ran before, and swing a run's time by an order of magnitude.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    for (int type = 1; type <= 4; ++type) {
        for (int n : {100, 1000, 10000}) {
            const std::string suffix = std::string(kTypeNames[type]) + "_" + std::to_string(n);
            // Args is appended to the name on reporting: type 1 with n = 100 becomes
            // "Region_Add_intersection_100/1/100".
            benchmark::RegisterBenchmark(("Region_Add_" + suffix).c_str(), RegionAdd)->Args({type, n})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("GEOS_" + suffix).c_str(), GeosOverlay)->Args({type, n})->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("SimpleClip_100000", SimpleClip)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Clipper_intersection_100000", ClipperIntersection)->Unit(benchmark::kMillisecond);
    for (int op = 0; op < 4; ++op) {
        benchmark::RegisterBenchmark((std::string("RectList_") + kListNames[op]).c_str(), ListOperation)->Arg(op);
        benchmark::RegisterBenchmark((std::string("QRegion_") + kListNames[op]).c_str(), QRegionOperation)->Arg(op);
    }
    benchmark::RegisterBenchmark("PointBelongRegion_1000", PointBelongRegion);
    benchmark::RegisterBenchmark("GEOS_prepared_contains_1000", GeosPreparedContains);

    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::pair<std::string, std::string>> pairs;
    // Rebuilds the reported names with the same two loops as the registration; a size added in one
    // place has to be added in the other.
    for (int type = 1; type <= 4; ++type)
        for (int n : {100, 1000, 10000}) {
            const std::string suffix = std::string(kTypeNames[type]) + "_" + std::to_string(n);
            pairs.push_back({"Region_Add_" + suffix + "/" + std::to_string(type) + "/" + std::to_string(n),
                             "GEOS_" + suffix + "/" + std::to_string(type) + "/" + std::to_string(n)});
        }
    pairs.push_back({"SimpleClip_100000", "Clipper_intersection_100000"});
    for (int op = 0; op < 4; ++op)
        pairs.push_back({std::string("RectList_") + kListNames[op] + "/" + std::to_string(op),
                         std::string("QRegion_") + kListNames[op] + "/" + std::to_string(op)});
    pairs.push_back({"PointBelongRegion_1000", "GEOS_prepared_contains_1000"});
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    std::printf("\nthroughput ratio to the reference library on the same data (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = reporter.Rate(anchor);
        // Pairs with a missing rate, as after a filter on the command line, are passed over.
        if (a > 0 && reporter.Rate(ours) > 0)
            std::printf("  %-40s / %-40s %.3f\n", ours.c_str(), anchor.c_str(), reporter.Rate(ours) / a);
    }
    benchmark::Shutdown();
    return 0;
}
