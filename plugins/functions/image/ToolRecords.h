#pragma once
// The data buffers of the two interactive tools, which the function registry allocates zeroed
// and owns: the scale and turn tool and the image position tool. Field order is the tools';
// pointers are 8 bytes on this platform, so the offsets are checked here.

#include <cstddef>
#include <cstdint>

class CDlgScaleTurn;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Raster;
class Ckor_View;

struct SCALETURN_DATA {
    Ckor_Document* document;
    Ckor_Layer* layer;
    Ckor_View* view;
    int32_t layerIndex;
    CDlgScaleTurn* dialog;
    int32_t dialogRect[4];   // left, top, right, bottom in screen coordinates
    int32_t visibleAtStart;
    int32_t saving;
    double firstPoint[2];
    double secondPoint[2];
    int32_t operation;       // 0 scaling, 1 aligning
    int32_t unitIndex;
    int32_t resample;
    int32_t direction;       // 0 horizontal, 1 vertical
    int32_t interpolation;
    double length;
};
static_assert(offsetof(SCALETURN_DATA, view) == 16);
static_assert(offsetof(SCALETURN_DATA, layerIndex) == 24);
static_assert(offsetof(SCALETURN_DATA, dialog) == 32);
static_assert(offsetof(SCALETURN_DATA, dialogRect) == 40);
static_assert(offsetof(SCALETURN_DATA, visibleAtStart) == 56);
static_assert(offsetof(SCALETURN_DATA, saving) == 60);
static_assert(offsetof(SCALETURN_DATA, firstPoint) == 64);
static_assert(offsetof(SCALETURN_DATA, secondPoint) == 80);
static_assert(offsetof(SCALETURN_DATA, operation) == 96);
static_assert(offsetof(SCALETURN_DATA, interpolation) == 112);
static_assert(offsetof(SCALETURN_DATA, length) == 120);
static_assert(sizeof(SCALETURN_DATA) == 128);

struct IMAGEPOSITION_DATA {
    Ckor_Document* document;
    int32_t layerIndex;      // the first editable raster layer; negative when none
    Ckor_Raster* raster;
    Ckor_View* view;
};
static_assert(offsetof(IMAGEPOSITION_DATA, layerIndex) == 8);
static_assert(offsetof(IMAGEPOSITION_DATA, raster) == 16);
static_assert(offsetof(IMAGEPOSITION_DATA, view) == 24);
static_assert(sizeof(IMAGEPOSITION_DATA) == 32);
