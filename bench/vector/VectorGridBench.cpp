// The vector layer's grid index beside GEOS's STR tree and libspatialindex's R*-tree, on the same
// 10^6 boxes (lines along their diagonals, a quarter of them points) and the same 10^4 search
// areas, in one run:
// - a forced UpdateGrid of the layer, beside GEOSSTRtree_insert of every envelope plus the first
//   query (which builds the tree), and beside the R*-tree's bulk load (STR packing);
// - 10^4 area searches through a read stream (each object fetched), beside GEOSSTRtree_query and
//   the R*-tree's intersection queries.
// Each pair prints its time and the ratio.

#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <spatialindex/SpatialIndex.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "../../tests/support/FakeApp.h"
#include "support/RateReporter.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "view/SearchVectorObject.h"

namespace {

// The names registered in main and looked up in PrintRatios spell these two counts as 1e6 and 1e4
// in plain text, so a new count here has to be carried into both places by hand.
constexpr int kBoxes = 1000000;
constexpr int kSearches = 10000;

struct BenchBox {
    double x0, y0, x1, y1;
};

// The fixed seed makes the same boxes on every run. The lower corner falls in [0, 1e5) on both
// axes and the side is added to it, so a box may reach past 1e5.
std::vector<BenchBox> MakeBoxes(int n, unsigned seed, double largest)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<BenchBox> boxes;
    boxes.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double x = u(random) * 1e5, y = u(random) * 1e5;
        // Every fourth box (i = 0, 4, 8...) gets side 0 and so is a point. For the others the
        // sixth power makes small sides common and large ones rare: with largest = 1e5, a draw of
        // 0.5 gives 1e5 / 64 = 1562.5, while 0.9 gives about 53 000.
        const double s = i % 4 == 0 ? 0.0 : largest * std::pow(u(random), 6);
        boxes.push_back({x, y, x + s, y + s});
    }
    return boxes;
}

const std::vector<BenchBox>& Boxes()
{
    static const auto boxes = MakeBoxes(kBoxes, 1, 1e5);
    return boxes;
}

// Another seed than the boxes', so the areas don't repeat their corners. Sides stay below 2e3, and
// a quarter of the areas have no extent at all.
const std::vector<BenchBox>& Searches()
{
    static const auto searches = MakeBoxes(kSearches, 2, 2e3);
    return searches;
}

// The layer is let go through its own DeleteObject, not through delete, so a plain unique_ptr
// would not do.
struct BenchLayerDeleter {
    void operator()(CVectorLayer* l) const { l->DeleteObject(); }
};

FakeApp* g_app = nullptr;
// The layer is built on g_app, so it has to go first: main resets this pointer before it deletes
// the app.
std::unique_ptr<CVectorLayer, BenchLayerDeleter> g_layer;

// Builds the layer on the first call and hands the same one to UpdateGridOurs and SearchOurs. Both
// call it ahead of their timed loops, which keeps the million AddObject calls out of the figures.
CVectorLayer* Layer()
{
    if (g_layer)
        return g_layer.get();
    g_app = new FakeApp;
    g_layer.reset(new CVectorLayer(g_app));
    // Mode 2 is the one objects are added through; SearchOurs opens its stream with 1 to read.
    Ckor_VectorObjectStream s(g_layer.get(), 2);
    // Two scratch objects are refilled for each box instead of making a million. This relies on
    // AddObject having taken the content before the next SetPoints changes it.
    Ckor_VectorObject* point = g_layer->CreateObject(OV_VECTOR_POINT);
    Ckor_VectorObject* line = g_layer->CreateObject(OV_VECTOR_LINE);
    line->GetObjLine()->SetNumSection(1);
    for (const BenchBox& b : Boxes()) {
        tagOV_POINT3DD p[2] = {{b.x0, b.y0, 0}, {b.x1, b.y1, 0}};
        // Comparing x is enough, since MakeBoxes adds one side to both coordinates. A side too
        // small to change x in double precision also lands here, and the box is then stored as its
        // lower corner alone.
        if (b.x0 == b.x1) {
            point->GetObjPoint()->SetPoints(1, p);
            s.AddObject(point, 0);
        } else {
            line->GetObjLine()->SetPoints(0, 2, p);
            s.AddObject(line, 0);
        }
    }
    Ckor_VectorObject::DeleteObject(point);
    Ckor_VectorObject::DeleteObject(line);
    // As a format plug-in ends its reading: searches then walk a grid sized for the objects.
    g_layer->UpdateGrid(&s);
    return g_layer.get();
}

// The grid is rebuilt over objects that stay the same, so the iterations repeat equal work. No
// stream is passed here, unlike the call that ends the filling in Layer.
void UpdateGridOurs(benchmark::State& state)
{
    CVectorLayer* layer = Layer();
    for (auto _ : state)
        layer->UpdateGrid(nullptr);
    // PrintRatios works from items per second, so the two sides of a pair must count the same
    // items: boxes for the builds, search areas for the queries.
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void SearchOurs(benchmark::State& state)
{
    CVectorLayer* layer = Layer();
    int64_t found = 0;
    // The read stream is opened anew in each iteration, so its opening and closing are part of the
    // measured time, spread over the 10^4 searches.
    for (auto _ : state) {
        Ckor_VectorObjectStream r(layer, 1);
        for (const BenchBox& q : Searches()) {
            Ckor_SearchVectorObject search;
            search.SetArea(q.x0, q.y0, q.x1, q.y1);
            for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
                 o = r.GetNextObjectBound(&search, nullptr, nullptr))
                ++found;
        }
    }
    // Hits add up over all iterations, and the division brings them back to one pass over the
    // areas. The other two query benchmarks report a counter of the same name, so the indexes'
    // answers can be set side by side.
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSearches);
}

// This context made every geometry in g_geometries and must outlive them; main destroys the
// geometries first and finishes the context last.
GEOSContextHandle_t g_geos = nullptr;
std::vector<GEOSGeometry*> g_geometries;

// Fills the shared geometries once, with the non-empty vector as the mark that it is done. Call it
// before BuildTree, which uses both the context and the vector.
void GeosGeometries()
{
    if (!g_geometries.empty())
        return;
    g_geos = GEOS_init_r();
    for (const BenchBox& b : Boxes()) {
        // A zero-size box also becomes a two-point line, with both points equal. The tree looks at
        // envelopes alone, so the diagonal stands for the whole box. The line takes over the
        // coordinate sequence, which is therefore not freed here.
        GEOSCoordSequence* c = GEOSCoordSeq_create_r(g_geos, 2, 2);
        GEOSCoordSeq_setXY_r(g_geos, c, 0, b.x0, b.y0);
        GEOSCoordSeq_setXY_r(g_geos, c, 1, b.x1, b.y1);
        g_geometries.push_back(GEOSGeom_createLineString_r(g_geos, c));
    }
}

// The item is the box's index cast to a pointer, null for box 0, so it must not be dereferenced.
// The user pointer has to be an int64_t counter.
void CountHit(void*, void* user)
{
    ++*static_cast<int64_t*>(user);
}

// Inserting just collects the entries. The tree does not own the geometries, so they have to stay
// alive until it is destroyed.
GEOSSTRtree* BuildTree()
{
    GEOSSTRtree* tree = GEOSSTRtree_create_r(g_geos, 10);
    for (size_t i = 0; i < g_geometries.size(); ++i)
        GEOSSTRtree_insert_r(g_geos, tree, g_geometries[i], reinterpret_cast<void*>(i));
    return tree;
}

void StrTreeBuildGeos(benchmark::State& state)
{
    GeosGeometries();
    GEOSGeometry* probe = GEOSGeom_createRectangle_r(g_geos, 0, 0, 1, 1);
    for (auto _ : state) {
        GEOSSTRtree* tree = BuildTree();
        int64_t hits = 0;
        // Without this query the packing of the nodes would be missing from the figure. The probe
        // is a 1 x 1 square in a 1e5 x 1e5 field, so the search itself adds little.
        GEOSSTRtree_query_r(g_geos, tree, probe, CountHit, &hits);
        benchmark::DoNotOptimize(hits);
        state.PauseTiming();
        GEOSSTRtree_destroy_r(g_geos, tree);
        state.ResumeTiming();
    }
    GEOSGeom_destroy_r(g_geos, probe);
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void StrTreeQueryGeos(benchmark::State& state)
{
    GeosGeometries();
    GEOSSTRtree* tree = BuildTree();
    std::vector<GEOSGeometry*> areas;
    // The rectangles are made ahead of the loop so that creating geometries is not counted as
    // search time.
    for (const BenchBox& q : Searches())
        areas.push_back(GEOSGeom_createRectangle_r(g_geos, q.x0, q.y0, q.x1, q.y1));
    int64_t hits = 0;
    for (auto _ : state)
        for (GEOSGeometry* a : areas)
            GEOSSTRtree_query_r(g_geos, tree, a, CountHit, &hits);
    state.counters["found"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSearches);
    for (GEOSGeometry* a : areas)
        GEOSGeom_destroy_r(g_geos, a);
    GEOSSTRtree_destroy_r(g_geos, tree);
}

// The boxes as the R*-tree's bulk loader reads them (it takes each entry it is given).
class BoxStream : public SpatialIndex::IDataStream {
public:
    // Gives one entry per call and null past the end. The caller owns the entry. It carries no
    // payload (length 0), and its id is the box's index.
    SpatialIndex::IData* getNext() override
    {
        if (m_next >= Boxes().size())
            return nullptr;
        const BenchBox& b = Boxes()[m_next];
        const double low[2] = {b.x0, b.y0}, high[2] = {b.x1, b.y1};
        SpatialIndex::Region r(low, high, 2);
        auto* data = new SpatialIndex::RTree::Data(0, nullptr, r, SpatialIndex::id_type(m_next));
        ++m_next;
        return data;
    }
    bool hasNext() override { return m_next < Boxes().size(); }
    uint32_t size() override { return uint32_t(Boxes().size()); }
    void rewind() override { m_next = 0; }

private:
    size_t m_next = 0;
};

// Both visitData overloads count, so hits come out right whether entries are reported singly or in
// groups. Visited nodes are left out, as they are not results.
class CountingVisitor : public SpatialIndex::IVisitor {
public:
    void visitNode(const SpatialIndex::INode&) override {}
    void visitData(const SpatialIndex::IData&) override { ++hits; }
    void visitData(std::vector<const SpatialIndex::IData*>& v) override { hits += int64_t(v.size()); }
    int64_t hits = 0;
};

// The order of the members matters: they are destroyed in reverse, so the tree goes before the
// storage it keeps its pages in.
struct RStarTree {
    std::unique_ptr<SpatialIndex::IStorageManager> storage;
    std::unique_ptr<SpatialIndex::ISpatialIndex> tree;
};

RStarTree BulkLoadRStar()
{
    RStarTree t;
    t.storage.reset(SpatialIndex::StorageManager::createNewMemoryStorageManager());
    BoxStream stream;
    SpatialIndex::id_type id = 0;
    // The tree keeps a reference to the storage manager. That object is on the heap, so the
    // reference holds when t is moved to the caller. The numbers are a fill factor of 0.7, 100
    // entries per inner node and per leaf, and 2 dimensions; id receives the new index's
    // identifier.
    t.tree.reset(SpatialIndex::RTree::createAndBulkLoadNewRTree(SpatialIndex::RTree::BLM_STR, stream, *t.storage, 0.7,
                                                                100, 100, 2, SpatialIndex::RTree::RV_RSTAR, id));
    return t;
}

void BulkLoadSpatialIndex(benchmark::State& state)
{
    for (auto _ : state) {
        RStarTree t = BulkLoadRStar();
        benchmark::DoNotOptimize(t.tree.get());
        state.PauseTiming();
        // Freed with the clock stopped, tree first, because the tree still uses the storage while
        // it is being destroyed.
        t.tree.reset();
        t.storage.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void QuerySpatialIndex(benchmark::State& state)
{
    RStarTree t = BulkLoadRStar();
    std::vector<SpatialIndex::Region> areas;
    for (const BenchBox& q : Searches()) {
        const double low[2] = {q.x0, q.y0}, high[2] = {q.x1, q.y1};
        areas.emplace_back(low, high, 2);
    }
    CountingVisitor visitor;
    for (auto _ : state)
        for (const SpatialIndex::Region& a : areas)
            t.tree->intersectsWithQuery(a, visitor);
    state.counters["found"] = double(visitor.hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSearches);
}

void PrintRatios(const ov::bench::RateReporter& r)
{
    // Runs with a fixed iteration count carry it in their names.
    const char* pairs[][2] = {{"UpdateGrid/1e6/ours/iterations:3", "STRtreeInsertAndFirstQuery/1e6/geos/iterations:3"},
                              {"UpdateGrid/1e6/ours/iterations:3", "RStarBulkLoad/1e6/libspatialindex/iterations:3"},
                              {"AreaSearch/1e4/ours", "STRtreeQuery/1e4/geos"},
                              {"AreaSearch/1e4/ours", "RStarQuery/1e4/libspatialindex"}};
    // A pair is found by the full run name, so a changed registration in main needs the same
    // change in this table.
    for (const auto& p : pairs)
        r.Pair(p[0], p[1]);
    std::printf("\nTime ratio, ours / anchor (below 1: ours is faster):\n");
    // A run left out by a benchmark filter has no rate, and skipping it also avoids a division by
    // zero. Time is the inverse of rate, hence the anchor's rate on top: ours at 2e6 items/s
    // against 1e6 gives 0.50, half the time.
    for (const auto& p : pairs)
        if (r.Rate(p[0]) > 0 && r.Rate(p[1]) > 0)
            std::printf("  %-34s %-50s ratio %6.2f\n", p[0], p[1], r.Rate(p[1]) / r.Rate(p[0]));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("UpdateGrid/1e6/ours", UpdateGridOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("STRtreeInsertAndFirstQuery/1e6/geos", StrTreeBuildGeos)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("AreaSearch/1e4/ours", SearchOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("STRtreeQuery/1e4/geos", StrTreeQueryGeos)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RStarBulkLoad/1e6/libspatialindex", BulkLoadSpatialIndex)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("RStarQuery/1e4/libspatialindex", QuerySpatialIndex)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    g_layer.reset();
    delete g_app;
    for (GEOSGeometry* g : g_geometries)
        GEOSGeom_destroy_r(g_geos, g);
    // Still null when a filter left out both GEOS benchmarks; g_geometries is empty then too.
    if (g_geos)
        GEOS_finish_r(g_geos);
    benchmark::Shutdown();
    return 0;
}
