#pragma once
// The image resampling engine: a raster layer gets a new width and height in pixels by nearest
// neighbour, bilinear, biquadratic or bicubic interpolation, block by block with progress,
// cancel and undo, and the new raster takes the layer's place.
//
// Sample (X, Y) of the new raster reads the source at (X sx, Y sy) with sx = old width / new
// width: integer indices scale without a half-pixel shift, so pixel (0, 0) samples pixel (0, 0).

#include <cstdint>

#include "Sampling.h"

class CGeoInfo;
class CKOR;
class Ckor_Document;
class Ckor_Raster;

namespace imagefx {

enum class ResampleResult {
    Unchanged,   // no layer at the index, or the size is the same: nothing done
    Failed,      // the new layer or a block buffer could not be had: nothing changed
    Cancelled,   // the user cancelled: nothing changed
    Committed,   // the layer holds the new raster
};

struct ResampleRequest {
    CKOR* context = nullptr;
    Ckor_Document* document = nullptr;
    int layerIndex = -1;
    // Upper-left and lower-right pixel centres and the pixel size of the new georeference.
    const CGeoInfo* workGeo = nullptr;
    int64_t newWidth = 0;
    int64_t newHeight = 0;
    int kind = 0;
    bool recordHistory = true;
};

ResampleResult ResampleLayer(const ResampleRequest& request);

// Fills every band of `target` (the new size, the source's band types) from `source`, showing
// progress in the context's main frame; false when cancelled through the frame or the
// document's cancel signal (either may be null). Throws std::bad_alloc when a block buffer
// cannot be had.
bool ResampleRasterInto(CKOR* context, Ckor_Document* document, Ckor_Raster* source, Ckor_Raster* target, int kind);

}  // namespace imagefx
