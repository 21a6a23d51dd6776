#pragma once
// A crowded vector layer over a view of `width` × `height` pixels (ground pixel 1): lines,
// polygons with holes, point pairs and, when asked, texts, all overlapping one another and the
// tile edges, with objects smaller than a pixel and lines across the whole view. What the tests
// that pin a crowded layer's drawing share.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "geo/GeoInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

// `count` objects; lines `widths` wide at most; without `texts` every seventh object is a
// polygon instead of a text.
inline void PopulateCrowdedLayer(CVectorLayer* layer, int width, int height, int count, int widths, bool texts)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> x(-20, width + 20), y(-20, height + 20), size(0.2, 24);
    Ckor_VectorObjectStream s(layer, 2);
    for (int i = 0; i < count; ++i) {
        const double x0 = x(random), y0 = y(random);
        // Every tenth object spans less than a pixel; every hundredth crosses the view.
        const double d = i % 10 == 0 ? 0.3 : i % 100 == 1 ? width : size(random);
        const int kind = i % 7 == 3 ? (texts ? OV_VECTOR_TEXT : OV_VECTOR_POLYGON) : OV_VECTOR_POINT + i % 3;
        Ckor_VectorObject* o = layer->CreateObject(kind);
        if (kind == OV_VECTOR_POINT) {
            tagOV_POINT3DD p[2] = {{x0, y0, 0}, {x0 + d, y0 - d, 0}};
            o->GetObjPoint()->SetPoints(2, p);
        } else if (kind == OV_VECTOR_LINE) {
            tagOV_POINT3DD p[3] = {{x0, y0, 0}, {x0 + d, y0 + d / 3, 0}, {x0 + d / 2, y0 - d, 0}};
            o->GetObjLine()->SetNumSection(1);
            o->GetObjLine()->SetPoints(0, 3, p);
            o->GetObjLine()->SetStyle(0x0000FFu * uint32_t(i % 5) + 0x101010u, 1 + i % widths);
        } else if (kind == OV_VECTOR_POLYGON) {
            tagOV_POINT3DD outer[4] = {{x0, y0, 0}, {x0 + d, y0, 0}, {x0 + d, y0 - d, 0}, {x0, y0 - d, 0}};
            tagOV_POINT3DD hole[4] = {{x0 + d / 4, y0 - d / 4, 0}, {x0 + d / 2, y0 - d / 4, 0},
                                      {x0 + d / 2, y0 - d / 2, 0}, {x0 + d / 4, y0 - d / 2, 0}};
            o->GetObjPolygon()->SetPolygonSize(2);
            o->GetObjPolygon()->AddPoints(0, 4, outer);
            o->GetObjPolygon()->AddPoints(1, 4, hole);
        } else {
            o->GetObjText()->SetText("Wg", 2);
            o->GetObjText()->SetTextPoint(tagOV_POINT3DD{x0, y0, 0});
        }
        s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
    }
    CGeoInfo* g = layer->GetGeoInfoA();
    g->pixelWidth = g->pixelHeight = 1;
    layer->UpdateGrid(&s);
    s.Stop();
}
