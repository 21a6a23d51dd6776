/*
 * Converts between shape records and vector objects in both directions, switching on the record's
 * or the object's type. Coordinates are copied point by point; z is set to 0 on the way in and
 * dropped on the way out. Polygons need the most care: reading strips each ring's closing point
 * and has the region classify the rings, while writing uses that classification with RingArea2 to
 * fix the direction before closing the ring again.
 */
#include "ShapeObjects.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "vector/Vector.h"
#include "vector/VectorObject.h"

namespace {

std::vector<tagOV_POINT3DD> ToPoints(const NODE* nodes, size_t count)
{
    std::vector<tagOV_POINT3DD> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = tagOV_POINT3DD{nodes[i].x, nodes[i].y, 0.0};
    return out;
}

void AppendNodes(std::vector<NODE>& out, const tagOV_POINT3DD* points, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out.push_back(NODE{points[i].x, points[i].y});
}

}  // namespace

// Shoelace sum; the modulo supplies the edge from the last point back to the first, so the ring
// needn't be closed. The unit square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2. No points
// give 0.
double RingArea2(const NODE* p, size_t n)
{
    double a = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const NODE& u = p[i];
        const NODE& v = p[(i + 1) % n];
        a += u.x * v.y - v.x * u.y;
    }
    return a;
}

Ckor_VectorObject* ShapeToVectorObject(const CShapeRecord* record, Ckor_Vector* layer)
{
    if (!record || !layer)
        return nullptr;
    // The type alone selects the static_cast below, so a record's type must agree with its actual
    // class.
    switch (record->type) {
    case SHAPE_POINT: {
        auto* p = static_cast<const CShapePoint*>(record);
        // The smart pointer deletes the object if a later step throws; release() hands it to the
        // caller only once it is filled.
        VectorObjectPtr o(layer->CreateObject(OV_VECTOR_POINT));
        if (!o)
            return nullptr;
        tagOV_POINT3DD q{p->x, p->y, 0.0};
        o->GetObjPoint()->SetPoints(1, &q);
        return o.release();
    }
    case SHAPE_MULTIPOINT: {
        auto* p = static_cast<const CShapeMultiPoint*>(record);
        VectorObjectPtr o(layer->CreateObject(OV_VECTOR_POINT));
        if (!o)
            return nullptr;
        std::vector<tagOV_POINT3DD> points = ToPoints(p->points.data(), p->points.size());
        o->GetObjPoint()->SetPoints(int(points.size()), points.data());
        return o.release();
    }
    case SHAPE_POLYLINE: {
        auto* p = static_cast<const CShapePoly*>(record);
        VectorObjectPtr o(layer->CreateObject(OV_VECTOR_LINE));
        if (!o)
            return nullptr;
        Ckor_VectorLine* line = o->GetObjLine();
        // The sections are sized first, because the loop then fills them by index.
        line->SetNumSection(int(p->parts.size()));
        for (size_t i = 0; i < p->parts.size(); ++i) {
            std::vector<tagOV_POINT3DD> points =
                ToPoints(p->points.data() + p->parts[i], size_t(p->PartSize(int(i))));
            line->SetPoints(int(i), int(points.size()), points.data());
        }
        return o.release();
    }
    case SHAPE_POLYGON: {
        auto* p = static_cast<const CShapePoly*>(record);
        VectorObjectPtr o(layer->CreateObject(OV_VECTOR_POLYGON));
        if (!o)
            return nullptr;
        Ckor_VectorPolygon* polygon = o->GetObjPolygon();
        polygon->SetPolygonSize(int(p->parts.size()));
        for (size_t i = 0; i < p->parts.size(); ++i) {
            // The part repeats its first point at the end; the ring does not.
            const int32_t size = p->PartSize(int(i));
            // The last point is dropped by position, without comparing it to the first: a part of
            // 4 points becomes a ring of 3. A part of 0 or 1 points leaves its ring unfilled, so
            // ring numbers still match part numbers.
            const size_t count = size < 2 ? 0 : size_t(size - 1);
            std::vector<tagOV_POINT3DD> points = ToPoints(p->points.data() + p->parts[i], count);
            if (count)
                polygon->AddPoints(int(i), int(count), points.data());
        }
        // Runs after every ring has its points: bounds are refreshed first, then the rings are
        // classified. VectorObjectToShape later reads the result through GetExternal.
        COV_RegionCmx* region = polygon->GetRegion();
        for (int i = 0; i < region->GetPolygonSize(); ++i)
            region->GetPolygon(i)->UpdateBoundRect();
        region->DefineExternal();
        return o.release();
    }
    default:
        return nullptr;
    }
}

CShapeRecord* VectorObjectToShape(Ckor_VectorObject* object)
{
    if (!object)
        return nullptr;
    switch (object->GetType()) {
    case OV_VECTOR_POINT: {
        Ckor_VectorPoint* point = object->GetObjPoint();
        const uint32_t n = point->GetNumPoints();
        const tagOV_POINT3DD* data = point->GetData();
        // A count of 0, or missing data, falls through to an empty MultiPoint rather than null.
        if (n == 1 && data) {
            auto* p = new CShapePoint;
            p->x = data[0].x;
            p->y = data[0].y;
            return p;
        }
        auto* m = new CShapeMultiPoint;
        if (data)
            AppendNodes(m->points, data, n);
        return m;
    }
    case OV_VECTOR_LINE: {
        Ckor_VectorLine* line = object->GetObjLine();
        auto p = std::make_unique<CShapePoly>(SHAPE_POLYLINE);
        for (uint32_t s = 0; s < line->GetNumSection(); ++s) {
            // The part is added even when the section has no data, so part numbers stay equal to
            // section numbers.
            p->AddPart();
            if (const tagOV_POINT3DD* data = line->GetData(int(s)))
                AppendNodes(p->points, data, line->GetNumPoints(int(s)));
        }
        return p.release();
    }
    case OV_VECTOR_POLYGON: {
        COV_RegionCmx* region = object->GetObjPolygon()->GetRegion();
        auto p = std::make_unique<CShapePoly>(SHAPE_POLYGON);
        // A missing region ends the loop at once and yields a polygon record without parts.
        for (int i = 0; region && i < region->GetPolygonSize(); ++i) {
            COV_PolygonD* ring = region->GetPolygon(i);
            if (!ring || ring->GetSize() == 0 || !ring->GetData())
                continue;
            const size_t start = p->points.size();
            p->AddPart();
            AppendNodes(p->points, ring->GetData(), ring->GetSize());
            // Outer rings run clockwise, holes counter-clockwise, whatever order the ring
            // was drawn or read in.
            const double area = RingArea2(p->points.data() + start, ring->GetSize());
            const bool external = ring->GetExternal() != 0;
            // An outer ring with area 2, such as the unit square above, is reversed to (0,1),
            // (1,1), (1,0), (0,0). A ring of zero area has no direction and is left as it is.
            if ((external && area > 0) || (!external && area < 0))
                std::reverse(p->points.begin() + std::ptrdiff_t(start), p->points.end());
            // Closing comes after the reversal, so the repeated point is the ring's final first
            // point.
            p->points.push_back(p->points[start]);
        }
        return p.release();
    }
    default:
        return nullptr;
    }
}
