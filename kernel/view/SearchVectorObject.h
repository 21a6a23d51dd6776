#pragma once
// The area search over a vector layer's objects: the area, the smallest object size that is
// still looked for below the current grid level, and where a walk through the layer's grid
// stands (level, cell, block, index in the block), the id returned last and how many were
// returned. The object stream reads and moves the state; a copy copies it.

#include <cstdint>
#include <memory>

#include "core/Rect.h"

namespace ov {

struct VectorSearchState {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    double zTop = 0.0, zBottom = 0.0;
    double minObjSize = 0.0;
    int32_t levelFloor = 0;
    int32_t level = 0;
    int32_t column = 0;
    int32_t row = 0;
    int64_t block = 0;
    int64_t index = 0;
    int64_t lastId = 0;
    int64_t count = 0;
};

}  // namespace ov

class Ckor_SearchVectorObject {
public:
    Ckor_SearchVectorObject();
    // Deep copies: each search has its own state.
    Ckor_SearchVectorObject(const Ckor_SearchVectorObject& other);
    Ckor_SearchVectorObject& operator=(const Ckor_SearchVectorObject& other);
    virtual ~Ckor_SearchVectorObject();

    // Every field zero.
    void Reset();
    // Left/right and top/bottom ordered (top >= bottom); the z values ordered likewise.
    void SetArea(COV_Rect3DD* rect);
    void SetArea(double x1, double y1, double x2, double y2);
    // The previous minimum.
    double SetMinObjSize(double size);
    int64_t GetCount();

    // The state, made when missing (the stream's walk).
    ov::VectorSearchState* State();

private:
    std::unique_ptr<ov::VectorSearchState> m_state;
};
