// Vector objects and their stream beside the libraries that do the same jobs, on the same data,
// in one run:
// - storing 10^6 five-vertex polylines through one write stream, beside OGR's Memory driver
//   creating the same features;
// - reading those 10^6 records in place with their bound rectangles, beside reading the Memory
//   layer's features with their envelopes;
// - membership of 10^6 points in a 1,000-vertex star with three holes, beside GEOS's prepared
//   contains on the same polygon.
// Each pair prints its time per object and the ratio.

#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/RateReporter.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "vector/VectorItem.h"
#include "../../tests/vector/VectorStreamDoubles.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kPoints = 1000000;

// Five vertices one unit apart in x, with y going up and down by 1. From (10, 20) they are (10,
// 20), (11, 21), (12, 20), (13, 21), (14, 20). The fixed seed repeats the same data on every run.
std::vector<std::vector<tagOV_POINT3DD>> Polylines()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1000);
    std::vector<std::vector<tagOV_POINT3DD>> lines(kLines);
    for (auto& l : lines) {
        const double x = u(rng), y = u(rng);
        for (int k = 0; k < 5; ++k)
            l.push_back({x + k, y + (k % 2), 0});
    }
    return lines;
}

const std::vector<std::vector<tagOV_POINT3DD>>& Lines()
{
    static const auto lines = Polylines();
    return lines;
}

// What the two store benchmarks leave behind for the two read benchmarks. The reads therefore
// depend on the stores having run earlier in the same process.
std::unique_ptr<FakeVectorLayer> g_layer;
GDALDataset* g_memory = nullptr;

void StoreOurs(benchmark::State& state)
{
    Lines();  // made once, outside the timing of whichever pair runs first
    for (auto _ : state) {
        state.PauseTiming();
        // A new empty layer per iteration, made off the clock. The last one stays in g_layer, so
        // with both growth arguments run, ReadOurs reads the layer of the second.
        g_layer = std::make_unique<FakeVectorLayer>(nullptr, nullptr);
        // The object store's own growth step, or a larger one that takes the paged memory's
        // regrowth (a copy of the whole block per step while it is in RAM) out of the figure.
        if (state.range(0) > 0)
            g_layer->store.objects.SetGrow(state.range(0));
        // One line object is refilled for all records. It is released through DeleteObject, hence
        // the custom deleter.
        std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> line(
            CreateVectorItem(OV_VECTOR_LINE), [](Ckor_VectorObject* o) { Ckor_VectorObject::DeleteObject(o); });
        state.ResumeTiming();
        // The stream is local to the iteration, so opening it and whatever it does on closing are
        // both inside the timing.
        Ckor_VectorObjectStream stream(g_layer.get(), 2);
        for (const auto& l : Lines()) {
            // SetPoints takes a non-const pointer. The cast relies on it just reading the points,
            // as Lines() is shared by all the runs.
            line->GetObjLine()->SetPoints(0, 5, const_cast<tagOV_POINT3DD*>(l.data()));
            benchmark::DoNotOptimize(stream.AddObject(line.get(), 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void StoreOgr(benchmark::State& state)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
    Lines();
    for (auto _ : state) {
        state.PauseTiming();
        // The dataset of the former iteration is closed while the clock is stopped. The last one
        // is kept for ReadOgr and closed by main.
        if (g_memory)
            GDALClose(g_memory);
        g_memory = driver->Create("bench", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayer* layer = g_memory->CreateLayer("lines", nullptr, wkbLineString, nullptr);
        state.ResumeTiming();
        for (const auto& l : Lines()) {
            OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
            auto* ls = new OGRLineString;
            for (const auto& p : l)
                ls->addPoint(p.x, p.y);
            // The feature takes over the line string, so there is no delete for it. CreateFeature
            // stores a copy in the layer, so the feature itself still has to be destroyed.
            f->SetGeometryDirectly(ls);
            benchmark::DoNotOptimize(layer->CreateFeature(f));
            OGRFeature::DestroyFeature(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void ReadOurs(benchmark::State& state)
{
    // Happens when a filter picks the read without the store. The run is then marked as an error
    // instead of using a null layer.
    if (!g_layer) {
        state.SkipWithError("store first");
        return;
    }
    for (auto _ : state) {
        Ckor_VectorObjectStream stream(g_layer.get(), 1);
        COV_Rect3DD sum;
        // Counts on ids running from 0 to kLines - 1, the order in which the lines were added to
        // an empty layer. The object returned belongs to the stream and is not freed here.
        for (int64_t id = 0; id < kLines; ++id) {
            Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
            COV_Rect3DD b;
            o->GetBoundRect(&b, 0);
            // The sum has no use of its own; it keeps the compiler from dropping the reads.
            sum.left += b.left;
        }
        benchmark::DoNotOptimize(sum.left);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void ReadOgr(benchmark::State& state)
{
    if (!g_memory) {
        state.SkipWithError("store first");
        return;
    }
    OGRLayer* layer = g_memory->GetLayer(0);
    for (auto _ : state) {
        // The layer keeps its reading position. Without the reset, every iteration after the first
        // would start at the end and read nothing.
        layer->ResetReading();
        double sum = 0;
        while (OGRFeature* f = layer->GetNextFeature()) {
            OGREnvelope e;
            f->GetGeometryRef()->getEnvelope(&e);
            sum += e.MinX;
            // GetNextFeature hands over a feature of the caller's own, so each is freed, and that
            // cost is part of the figure.
            OGRFeature::DestroyFeature(f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

struct Star {
    std::vector<std::vector<tagOV_POINT3DD>> rings;  // the outer ring first, closed
    std::vector<tagOV_POINT3DD> queries;
};

// Made once and used by both membership benchmarks, so they test the same points against the same
// rings.
const Star& TheStar()
{
    static const Star star = [] {
        Star s;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> radius(50, 100);
        std::vector<tagOV_POINT3DD> outer;
        for (int i = 0; i < 1000; ++i) {
            // The angle grows by 0.36 degrees per vertex and only the radius is random, from 50 to
            // 100. The outline is jagged but can't cross itself.
            const double a = 2 * M_PI * i / 1000, r = radius(rng);
            outer.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        outer.push_back(outer.front());
        s.rings.push_back(outer);
        // Three squares of side 8. Their farthest corner, (-5, 33), is about 33.4 from the centre,
        // well within the least radius of 50, so the holes lie inside the outline, and they don't
        // touch one another.
        for (const auto& h : {std::pair{-20.0, -20.0}, std::pair{10.0, 5.0}, std::pair{-5.0, 25.0}})
            s.rings.push_back({{h.first, h.second, 0},
                               {h.first, h.second + 8, 0},
                               {h.first + 8, h.second + 8, 0},
                               {h.first + 8, h.second, 0},
                               {h.first, h.second, 0}});
        // The square just covers the largest radius, so the queries fall inside the star, in its
        // holes and outside it.
        std::uniform_real_distribution<double> u(-100, 100);
        for (int i = 0; i < kPoints; ++i)
            s.queries.push_back({u(rng), u(rng), 0});
        return s;
    }();
    return star;
}

void BelongOurs(benchmark::State& state)
{
    const Star& s = TheStar();
    std::unique_ptr<Ckor_VectorObject, void (*)(Ckor_VectorObject*)> polygon(
        CreateVectorItem(OV_VECTOR_POLYGON), [](Ckor_VectorObject* o) { Ckor_VectorObject::DeleteObject(o); });
    for (size_t i = 0; i < s.rings.size(); ++i) {
        COV_PolygonD ring;
        ring.AddPoints(s.rings[i].data(), uint32_t(s.rings[i].size()));
        // Ring 0 is the outline and the rest are holes, the order TheStar stores them in.
        ring.SetExternal(i == 0 ? 1 : 0);
        polygon->GetObjPolygon()->AddPolygon(&ring);
    }
    // No rectangle is asked for; the call is made so that its work on the polygon's bounds falls
    // before the timed loop.
    polygon->GetBoundRect(nullptr, 1);
    for (auto _ : state) {
        int inside = 0;
        for (const auto& q : s.queries) {
            COV_Point3DD p(q);
            inside += polygon->IsPointBelong(&p, 0);
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BelongGeos(benchmark::State& state)
{
    const Star& s = TheStar();
    GEOSContextHandle_t h = GEOS_init_r();
    // Makes a GEOS ring from a list of points. GEOS accepts it only when the first point is
    // repeated at the end, which TheStar provides. The ring takes over the coordinate sequence.
    auto ring = [&](const std::vector<tagOV_POINT3DD>& r) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, uint32_t(r.size()), 2);
        for (size_t i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, uint32_t(i), r[i].x, r[i].y);
        return GEOSGeom_createLinearRing_r(h, seq);
    };
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < s.rings.size(); ++i)
        holes.push_back(ring(s.rings[i]));
    // The polygon takes over the outer ring and the holes, so destroying it frees them all; the
    // vector holds just the pointers.
    GEOSGeometry* polygon = GEOSGeom_createPolygon_r(h, ring(s.rings[0]), holes.data(), uint32_t(holes.size()));
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(h, polygon);
    std::vector<GEOSGeometry*> points;
    points.reserve(s.queries.size());
    for (const auto& q : s.queries)
        points.push_back(GEOSGeom_createPointFromXY_r(h, q.x, q.y));
    for (auto _ : state) {
        int inside = 0;
        // The call returns 2 on an exception, so comparing with 1 keeps an error from counting as
        // two hits. Contains leaves out points exactly on the boundary.
        for (GEOSGeometry* p : points)
            inside += GEOSPreparedContains_r(h, prepared, p) == 1;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    for (GEOSGeometry* p : points)
        GEOSGeom_destroy_r(h, p);
    // The prepared geometry refers to the polygon, so it is destroyed first, and the context after
    // both.
    GEOSPreparedGeom_destroy_r(h, prepared);
    GEOSGeom_destroy_r(h, polygon);
    GEOS_finish_r(h);
}

void PrintRatios(const ov::bench::RateReporter& r)
{
    const char* pairs[][2] = {{"AddObject/1e6/ours/0/iterations:1", "CreateFeature/1e6/ogr/iterations:1"},
                              {"AddObject/1e6/ours/16777216/iterations:1", "CreateFeature/1e6/ogr/iterations:1"},
                              {"GetVectorObject/1e6/ours", "GetNextFeature/1e6/ogr"},
                              {"IsPointBelong/1e6/ours", "PreparedContains/1e6/geos"}};
    for (const auto& p : pairs)
        r.Pair(p[0], p[1]);
    // Rates are in items per second, so 1e9 / rate is the time per object: 2e6 per second is 500
    // ns. Against an anchor at 1e6, or 1000 ns, the ratio is 0.50. Pairs with a run missing are
    // skipped, which also prevents a division by zero.
    std::printf("\nPer object (ns) and time ratio, ours / anchor (below 1: ours is faster):\n");
    for (const auto& p : pairs)
        if (r.Rate(p[0]) > 0 && r.Rate(p[1]) > 0)
            std::printf("  %-40s %8.1f ns  anchor %8.1f ns  ratio %6.2f\n", p[0], 1e9 / r.Rate(p[0]),
                        1e9 / r.Rate(p[1]), r.Rate(p[1]) / r.Rate(p[0]));
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before StoreOgr, which looks up the Memory driver by name.
    GDALAllRegister();
    // Benchmarks run in the order they are registered, so the stores must stay ahead of the reads.
    // The argument becomes part of the name: 16 << 20 shows up as 16777216 in PrintRatios.
    benchmark::RegisterBenchmark("AddObject/1e6/ours", StoreOurs)
        ->Arg(0)
        ->Arg(16 << 20)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("CreateFeature/1e6/ogr", StoreOgr)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("GetVectorObject/1e6/ours", ReadOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GetNextFeature/1e6/ogr", ReadOgr)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("IsPointBelong/1e6/ours", BelongOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PreparedContains/1e6/geos", BelongGeos)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    g_layer.reset();
    if (g_memory)
        GDALClose(g_memory);
    benchmark::Shutdown();
    return 0;
}
