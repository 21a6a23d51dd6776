// The grid index against GEOS's STR tree: after a forced regrid, area searches through the
// stream find exactly the objects whose envelopes GEOSSTRtree_query finds, each once, over seeded
// objects of every size and over the degenerate sets (points on one line or at one point, a
// skinny extent, coordinates near the ends of the double range, a layer in no document with a
// zero pixel size); and level 0 stays within its cell bound. The kernel's code runs under UBSan
// in the sanitizer tree, float-cast overflow included, so an unchecked conversion fails here.
// OV_VECTOR_GRID_PEER_OBJECTS and OV_VECTOR_GRID_PEER_SEARCHES widen the seeded run.

#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "view/SearchVectorObject.h"

namespace {

int GridPeerSetting(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct GridBox {
    double x0, y0, x1, y1;  // a point when x0 == x1 and y0 == y1
};

struct GridPeerLayerDeleter {
    void operator()(CVectorLayer* l) const { l->DeleteObject(); }
};

// Fills a layer with the boxes (points, or lines along their diagonals), regrids it, then runs
// the searches through the stream and through an STR tree of the same envelopes.
void CompareWithStrTree(const std::vector<GridBox>& boxes, const std::vector<GridBox>& searches)
{
    FakeApp app;
    std::unique_ptr<CVectorLayer, GridPeerLayerDeleter> layer(new CVectorLayer(&app));
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (const GridBox& b : boxes) {
            const bool point = b.x0 == b.x1 && b.y0 == b.y1;
            Ckor_VectorObject* o = layer->CreateObject(point ? OV_VECTOR_POINT : OV_VECTOR_LINE);
            tagOV_POINT3DD p[2] = {{b.x0, b.y0, 0}, {b.x1, b.y1, 0}};
            if (point)
                o->GetObjPoint()->SetPoints(1, p);
            else {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, 2, p);
            }
            ASSERT_GE(s.AddObject(o, 0), 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&s);
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    ASSERT_GE(grid->GetLevelCount(), 1);
    const VECTOR_GRID_LEVEL& l0 = grid->GetLevel(0)->GetRecord();
    EXPECT_LE(int64_t(l0.columns) * l0.rows, 3 * 2048 + 1);

    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSSTRtree* tree = GEOSSTRtree_create_r(geos, 10);
    std::vector<GEOSGeometry*> geometries;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const GridBox& b = boxes[i];
        GEOSCoordSequence* c = GEOSCoordSeq_create_r(geos, 2, 2);
        GEOSCoordSeq_setXY_r(geos, c, 0, b.x0, b.y0);
        GEOSCoordSeq_setXY_r(geos, c, 1, b.x1, b.y1);
        geometries.push_back(GEOSGeom_createLineString_r(geos, c));
        GEOSSTRtree_insert_r(geos, tree, geometries.back(), reinterpret_cast<void*>(i));
    }
    Ckor_VectorObjectStream r(layer.get(), 1);
    for (const GridBox& q : searches) {
        std::vector<int64_t> expected;
        GEOSGeometry* area = GEOSGeom_createRectangle_r(geos, std::min(q.x0, q.x1), std::min(q.y0, q.y1),
                                                       std::max(q.x0, q.x1), std::max(q.y0, q.y1));
        GEOSSTRtree_query_r(
            geos, tree, area,
            [](void* item, void* user) {
                static_cast<std::vector<int64_t>*>(user)->push_back(int64_t(reinterpret_cast<intptr_t>(item)));
            },
            &expected);
        GEOSGeom_destroy_r(geos, area);
        Ckor_SearchVectorObject search;
        search.SetArea(q.x0, q.y0, q.x1, q.y1);
        std::vector<int64_t> found;
        for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = r.GetNextObjectBound(&search, nullptr, nullptr))
            found.push_back(o->GetID());
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, expected) << q.x0 << ' ' << q.y0 << ' ' << q.x1 << ' ' << q.y1;
    }
    for (GEOSGeometry* g : geometries)
        GEOSGeom_destroy_r(geos, g);
    GEOSSTRtree_destroy_r(geos, tree);
    GEOS_finish_r(geos);
}

// Search areas over [lo, hi] in x and y: from tiny to the whole range.
std::vector<GridBox> GridSearches(std::mt19937& random, int n, double xlo, double xhi, double ylo, double yhi)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<GridBox> v;
    for (int i = 0; i < n; ++i) {
        const double s = std::pow(u(random), 4);
        const double w = (xhi - xlo) * s, h = (yhi - ylo) * s;
        const double x = xlo + (xhi - xlo) * u(random) - w / 2, y = ylo + (yhi - ylo) * u(random) - h / 2;
        v.push_back({x, y, x + w, y + h});
    }
    return v;
}

}  // namespace

TEST(VectorGridPeer, SeededObjectsOfEverySize)
{
    std::mt19937 random(111);
    std::uniform_real_distribution<double> u(0, 1);
    const int n = GridPeerSetting("OV_VECTOR_GRID_PEER_OBJECTS", 4000);
    std::vector<GridBox> boxes;
    for (int i = 0; i < n; ++i) {
        const double x = u(random) * 1e4, y = u(random) * 1e4;
        if (i % 4 == 0) {
            boxes.push_back({x, y, x, y});
            continue;
        }
        // Sizes from none to the whole extent, most of them small.
        const double s = 1e4 * std::pow(u(random), 6);
        boxes.push_back({x, y, x + s * u(random), y - s * u(random)});
    }
    CompareWithStrTree(boxes, GridSearches(random, GridPeerSetting("OV_VECTOR_GRID_PEER_SEARCHES", 60), -100, 1.01e4,
                                           -1e4, 1.01e4));
}

TEST(VectorGridPeer, DegenerateSets)
{
    std::mt19937 random(112);
    std::uniform_real_distribution<double> u(0, 1);
    struct Set {
        const char* name;
        std::function<GridBox(int)> make;
        double xlo, xhi, ylo, yhi;
    };
    const Set sets[] = {
        {"horizontal", [&](int i) { return GridBox{i * 3.0, 7, i * 3.0, 7}; }, -10, 9010, 6, 8},
        {"vertical", [&](int i) { return GridBox{-2, i * 0.5, -2, i * 0.5}; }, -3, -1, -1, 1510},
        {"one point", [&](int) { return GridBox{5, 5, 5, 5}; }, 4, 6, 4, 6},
        {"skinny", [&](int) {
             const double x = u(random) * 1e6, y = u(random) * 1e-3;
             return GridBox{x, y, x + u(random) * 10, y};
         }, 0, 1e6, 0, 1e-3},
        {"huge", [&](int i) {
             const double x = (u(random) * 2 - 1) * 1e300, y = (u(random) * 2 - 1) * 1e300;
             return i % 2 ? GridBox{x, y, x, y} : GridBox{-1e300, -1e300, 1e300, 1e300};
         }, -1e300, 1e300, -1e300, 1e300},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        std::vector<GridBox> boxes;
        for (int i = 0; i < 3000; ++i)
            boxes.push_back(set.make(i));
        CompareWithStrTree(boxes, GridSearches(random, 30, set.xlo, set.xhi, set.ylo, set.yhi));
    }
}
