#pragma once
// The record of a hit test over the vector layers of a view: the point and tolerance asked
// about, what was found, the layer the search stands on and the per-layer search state that a
// layer's object stream keeps between its first and next hits. Layer objects that can be hit
// implement ov::HitTestable; the view walks the visible "VECTOR" layers with it.

#include <cstdint>

#include "core/Point.h"

struct Ckor_HitTestPoint {
    // Asked: the map point, the tolerance in map units, the smallest object size considered.
    CPare point;
    double tolerance = 0;
    double minSize = 0;
    // Found: the map point of the hit and the object's index in its layer.
    COV_Point3DD found;
    int64_t object = -1;
    // The layer the search stands on, and the layer's own search state.
    int layer = -1;
    int64_t state[4] = {0, 0, 0, 0};

    void Reset()
    {
        *this = Ckor_HitTestPoint();
    }
    void SetPoint(const CPare& p, double tol)
    {
        point = p;
        tolerance = tol;
    }
    void ResetLayerState()
    {
        for (int64_t& s : state)
            s = 0;
        object = -1;
    }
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
