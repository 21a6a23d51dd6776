#pragma once
// Pixel-type conversion: the value converter that maps every band from its display range onto
// the new band's, the single-type and per-band paths of the menu commands, the program call
// "SetPixelType" with its request record, the check marks and the enable check.

#include <cstddef>
#include <cstdint>
#include <vector>

class CCmdUI;
class CKOR;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Raster;
struct OV_PARAM;

// The request of the program call "SetPixelType", built and owned by the caller and carried
// in OV_PARAM's argument field as a plain record (the command's flags keep the macro recorder
// away from it).
struct PIXEL_TYPE_REQUEST {
    Ckor_Raster* source;         // in: the raster to convert; never null
    Ckor_Document* document;     // in: when set, the result goes into a new layer of it
    Ckor_Raster* destination;    // in/out: see the command
    uint32_t pixelType;          // in: 1 .. 10
    int32_t layerIndex;          // out: the new layer's index (with a document)
};
static_assert(offsetof(PIXEL_TYPE_REQUEST, destination) == 2 * sizeof(void*));
static_assert(offsetof(PIXEL_TYPE_REQUEST, pixelType) == 3 * sizeof(void*));
static_assert(offsetof(PIXEL_TYPE_REQUEST, layerIndex) == 3 * sizeof(void*) + 4);
static_assert(sizeof(PIXEL_TYPE_REQUEST) == 3 * sizeof(void*) + 8);

namespace imagefx {

// Converts every band (the smaller band count) of the source into the destination; true when
// every block was written, false when the user cancelled, a block buffer could not be had or
// the destination's layout differs from the source's (nothing written then).
bool ConvertRasterPixels(CKOR* context, Ckor_Raster* source, Ckor_Raster* destination);
bool SetLayerPixelType(CKOR* context, Ckor_Document* document, int layerIndex, int pixelType);
bool SetPixelTypeOfEditLayers(CKOR* context, Ckor_Document* document, int pixelType);
bool ReplaceLayerWithBandTypes(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, const std::vector<int>& types);

// 0, 1 or 2 (undetermined); type -1 asks whether the edit group's types are mixed.
int GetPixelTypeCheck(CKOR* context, int pixelType);
bool CanSetPixelType(CKOR* context, CCmdUI* update);

// Callbacks of the command table.
bool SetPixelTypeExecute(CKOR* context, OV_PARAM* param, int pixelType);
bool SetPixelTypeCompoundExecute(CKOR* context, OV_PARAM* param);
bool SetPixelTypeProgramCall(CKOR* context, OV_PARAM* param);

}  // namespace imagefx
