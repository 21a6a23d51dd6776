#pragma once
// The image position tool ("ImagePosition"): a frame with eight handles over the first editable
// raster layer; dragging a handle stretches the raster's footprint, dragging inside moves it,
// Shift keeps the width-to-height ratio, and the arrow keys nudge by one screen pixel. Only the
// georeference changes; each placement is one undo step.

#include "context/Arguments.h"
#include "core/Point.h"
#include "core/Rect.h"

class CCmdUI;
class CKOR;
class Ckor_Document;
class Ckor_MemoryDC;
class Ckor_View;
struct OV_PARAM;

namespace imagefx {

// One placement's arguments, built for each handled message; it never leaves the plug-in.
class CArg_IMAGE_TRANSFORM : public Ckor_Arguments {
public:
    CKOR* context = nullptr;
    int handle = -1;
    COV_Point3DD start;
    COV_Point3DD current;
    Ckor_View* view = nullptr;
    int layerIndex = -1;
    COV_Rect3DD frame;
};

bool ImagePositionExecute(CKOR* context, OV_PARAM* param);
bool ImagePositionEnable(CKOR* context, CCmdUI* update);
void ImagePositionMessage(CKOR* context, OV_PARAM* param);
void ImagePositionOverlay(Ckor_View* view, Ckor_MemoryDC* screen, void* data);

// Handle codes: 0..3 corners (top-left, top-right, bottom-right, bottom-left), 4..7 edge
// centres (top, right, bottom, left), 8 inside, -1 nothing.
int FrameHitTest(const COV_RectD& frame, double tolerance, double x, double y);
// The frame after a drag of the handle by (dx, dy), in map coordinates with y upward.
COV_Rect3DD PlaceFrame(const COV_RectD& frame, int handle, double dx, double dy, bool keepRatio);
// Moves the raster of the argument object's layer in the document to the placed frame (the
// frame in the unit of the document's projection, the raster keeping its own); false without
// a raster there.
bool PlaceRaster(const CArg_IMAGE_TRANSFORM& args, Ckor_Document* document, bool keepRatio);

}  // namespace imagefx
