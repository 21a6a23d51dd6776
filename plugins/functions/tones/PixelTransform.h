#pragma once
// The raster pixel transform: every block of every band of a source, read as displayed,
// mapped through the band's value table where the band is active, blended by how much of each
// pixel lies inside an optional selection, and written into a target. Also the builder that
// fills one band's table from a levels position.

class CKOR;
class COV_TransformPixel;
class Ckor_Raster;
class Ckor_Selection;
struct HISTOGRAM_POS;
struct OV_PARAM;

namespace tones {

// The execute callback of "TransformRasterPixels".
bool TransformRasterPixels(CKOR* context, OV_PARAM* param);

// Runs the transform with a parameter block built on the spot (how the workers call it).
bool RunPixelTransform(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                       COV_TransformPixel* transform);

// Fills band `band`'s table: each level's value through `position` (when given) and through
// the luminance band's `luminancePosition` (when luminance >= 0 names a histogram record and
// the position is given); the identity with neither.
void BuildTransformTable(Ckor_Raster* raster, int band, COV_TransformPixel* transform, int luminance,
                         const HISTOGRAM_POS* position, const HISTOGRAM_POS* luminancePosition);

// A new edit copy of the raster's layout without pixels (the target of a transform), its view
// gradient reset; null when it cannot be made.
Ckor_Raster* NewTransformTarget(Ckor_Raster* source);

}  // namespace tones
