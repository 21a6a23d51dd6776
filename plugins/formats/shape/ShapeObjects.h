#pragma once
// Shape records to the kernel's vector objects and back.

#include <memory>

#include "ShapeFile.h"
#include "vector/VectorObject.h"

class Ckor_Vector;

// A vector object made for a layer, deleted with it.
struct VectorObjectDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using VectorObjectPtr = std::unique_ptr<Ckor_VectorObject, VectorObjectDeleter>;

// A new object of the layer for the record (the caller deletes it): a Point or MultiPoint a
// point object, a PolyLine a polyline with one section per part, a Polygon a polygon with one
// ring per part (less its closing point; the region then tells outer rings from holes). Null
// for a null record or another type.
Ckor_VectorObject* ShapeToVectorObject(const CShapeRecord* record, Ckor_Vector* layer);

// The record of an object (the caller frees it): a point object of one point a Point, of any
// other count a MultiPoint; a polyline a PolyLine; a polygon a Polygon whose rings are closed,
// outer rings clockwise and holes counter-clockwise, rings without points left out. Null for
// ellipses, texts and anything else.
CShapeRecord* VectorObjectToShape(Ckor_VectorObject* object);

// Twice the signed area of a ring (positive when it runs counter-clockwise).
double RingArea2(const NODE* points, size_t count);
