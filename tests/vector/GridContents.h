#pragma once
// Seeded bulk loads of small objects and the whole content of a layer's grid, for tests that
// compare the grids two ways of loading leave.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vector/VectorGridIndex.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "view/SearchVectorObject.h"

// One seeded object: a point set, a line or a polygon over a few vertices.
struct BulkObject {
    int kind;
    std::vector<tagOV_POINT3DD> points;
};

inline std::vector<BulkObject> BulkObjects(std::mt19937& random, int count, double spread)
{
    std::uniform_real_distribution<double> at(-spread, spread), side(0, spread / 20);
    std::vector<BulkObject> objects;
    for (int i = 0; i < count; ++i) {
        const uint32_t pick = random() % 3;
        BulkObject o{pick == 0 ? OV_VECTOR_POINT : pick == 1 ? OV_VECTOR_LINE : OV_VECTOR_POLYGON, {}};
        const double x = at(random), y = at(random);
        // A tenth of no size: points at one place, lines of one vertex repeated.
        const double w = random() % 10 == 0 ? 0.0 : side(random), h = side(random);
        o.points = {{x, y, 0}, {x + w, y, 0}, {x + w, y - h, 0}, {x, y - h, 0}};
        objects.push_back(std::move(o));
    }
    return objects;
}

inline int64_t AddBulkObject(CVectorLayer* layer, Ckor_VectorObjectStream& s, const BulkObject& b)
{
    Ckor_VectorObject* o = layer->CreateObject(b.kind);
    std::vector<tagOV_POINT3DD> points = b.points;
    if (b.kind == OV_VECTOR_POINT) {
        o->GetObjPoint()->SetPoints(1, points.data());
    } else if (b.kind == OV_VECTOR_LINE) {
        o->GetObjLine()->SetNumSection(1);
        o->GetObjLine()->SetPoints(0, int(points.size()), points.data());
    } else {
        o->GetObjPolygon()->SetPolygonSize(1);
        o->GetObjPolygon()->AddPoints(0, int(points.size()), points.data());
    }
    const int64_t id = s.AddObject(o, 0);
    Ckor_VectorObject::DeleteObject(o);
    return id;
}

// Everything the grid holds, flattened: each level's record, then each cell's chain of ids with
// the bounds kept beside them (NaN where the grid keeps none it vouches for).
inline std::vector<double> GridContents(CVectorLayer* layer)
{
    std::vector<double> out;
    CVectorGridIndex* grid = layer->GetGridIndex();
    for (int i = 0; i < grid->GetLevelCount(); ++i) {
        const VECTOR_GRID_LEVEL& l = grid->GetLevel(i)->GetRecord();
        out.insert(out.end(), {l.left, l.top, l.right, l.bottom, double(l.columns), double(l.rows)});
        for (int row = 0; row < l.rows; ++row)
            for (int col = 0; col < l.columns; ++col) {
                out.push_back(-2.0);  // a cell begins
                for (int64_t block = grid->GetLevel(i)->GetFirstBlock(col, row); block >= 0;) {
                    VECTOR_GRID_BLOCK header;
                    std::vector<int64_t> ids(ov::kGridBlockCapacity);
                    std::vector<ov::VectorGridEntryBound> bounds(ov::kGridBlockCapacity);
                    int count = 0;
                    if (!grid->ReadBlock(block, &header, ids.data(), &count))
                        break;
                    const bool kept = grid->ReadBlockBounds(block, count, bounds.data());
                    for (int k = 0; k < count; ++k) {
                        const ov::VectorGridEntryBound& e = bounds[size_t(k)];
                        const double n = std::nan("");
                        out.insert(out.end(), {double(ids[size_t(k)]), kept ? e.left : n, kept ? e.top : n,
                                               kept ? e.right : n, kept ? e.bottom : n, kept ? e.size : n});
                    }
                    block = header.next > 0 ? header.next : -1;
                }
            }
    }
    return out;
}

// Ids in the order the area walk gives them, for seeded areas over the objects.
inline std::vector<std::vector<int64_t>> SearchAnswers(CVectorLayer* layer, uint32_t seed, double spread)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> at(-spread * 1.2, spread * 1.2), side(0, spread / 2);
    std::vector<std::vector<int64_t>> answers;
    Ckor_VectorObjectStream r(layer, 1);
    for (int q = 0; q < 60; ++q) {
        const double x = at(random), y = at(random), w = side(random), h = side(random);
        Ckor_SearchVectorObject search;
        search.SetArea(x, y, x + w, y - h);
        std::vector<int64_t> found;
        for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = r.GetNextObjectBound(&search, nullptr, nullptr))
            found.push_back(o->GetID());
        answers.push_back(std::move(found));
    }
    return answers;
}

// Where two flattened grids first differ; -1 when they are the same (NaN equal to NaN).
inline int64_t FirstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
}

