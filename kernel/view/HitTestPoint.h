#pragma once
// The hit test over the vector layers of a view: the point and tolerance asked about, the
// smallest object size considered, and what was found (the layer's index in its document, the
// object id, its section and node, the hit point), in the exported 88-byte record
// OV_HIT_TEST_POINT, beside the area search that an object stream walks for it. Copies are
// deep. Layer objects that can be hit implement ov::HitTestable; the view walks the visible
// "VECTOR" layers with it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/GeometryRecords.h"
#include "core/Point.h"

class Ckor_SearchVectorObject;

struct OV_HIT_TEST_POINT {
    tagOV_POINT3DD point;
    double tolerance;
    double minObjSize;
    int32_t layerIndex;
    int32_t unused;
    int64_t id;
    int32_t section;
    int32_t node;
    tagOV_POINT3DD hit;
};
static_assert(sizeof(OV_HIT_TEST_POINT) == 88);
static_assert(offsetof(OV_HIT_TEST_POINT, tolerance) == 24 && offsetof(OV_HIT_TEST_POINT, minObjSize) == 32 &&
              offsetof(OV_HIT_TEST_POINT, layerIndex) == 40 && offsetof(OV_HIT_TEST_POINT, id) == 48 &&
              offsetof(OV_HIT_TEST_POINT, section) == 56 && offsetof(OV_HIT_TEST_POINT, node) == 60 &&
              offsetof(OV_HIT_TEST_POINT, hit) == 64);

class Ckor_HitTestPoint {
public:
    Ckor_HitTestPoint();
    Ckor_HitTestPoint(const Ckor_HitTestPoint& other);
    Ckor_HitTestPoint& operator=(const Ckor_HitTestPoint& other);
    virtual ~Ckor_HitTestPoint();

    // Resets the search and zeroes layer index, id, section, node and hit point; the point,
    // the tolerance and the minimum size stay.
    void Reset();
    void SetPoint(tagOV_POINT3DD* point, double tolerance);
    void SetMinObjSize(double size);
    int64_t GetObjID();
    // All five pointers are required.
    void GetPoint(int* layerIndex, int64_t* id, int* section, int* node, COV_Point3DD* hit);
    void GetPoint(OV_HIT_TEST_POINT* record);
    void SetPoint(OV_HIT_TEST_POINT* record);

    // ---- the stream's and the view's side
    Ckor_SearchVectorObject* GetSearch() { return m_search.get(); }
    OV_HIT_TEST_POINT* GetRecord() { return m_record.get(); }
    // Zeroes what a layer found (id, section, node, hit point) before the next layer is asked.
    void ClearFound();

private:
    std::unique_ptr<Ckor_SearchVectorObject> m_search;
    std::unique_ptr<OV_HIT_TEST_POINT> m_record;
};

namespace ov {

class HitTestable {
public:
    virtual ~HitTestable() = default;
    // The first and the next hit of the record's point in this layer; 1 found (record filled).
    virtual int FirstHit(Ckor_HitTestPoint* hit) = 0;
    virtual int NextHit(Ckor_HitTestPoint* hit) = 0;
};

}  // namespace ov
