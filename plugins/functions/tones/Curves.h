#pragma once
// Curves: a transfer curve per channel of the active raster layer, edited in a dialog with a
// live preview or replayed from a macro. Curve 0 is the composite of a layer of two or more
// bands ("Выбранные каналы"), curve b + 1 band b's; a one-band layer has curve 0 alone.

#include <cstdint>

class CKOR;
class COV_TransformPixel;
class Carg_CURVES_DATA;
class Ckor_Gradient;
class Ckor_Raster;
class Ckor_Selection;
struct OV_PARAM;

namespace tones {

class CFunctionCurves;
class ToneRun;

// A framework colour reference.
constexpr uint32_t ColourRef(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}
// The colour of channel i among the others: hue i * 353 / divisor + 7 at saturation 0.7 and
// brightness 1, with green and blue exchanged.
uint32_t HueChannelColour(int i, int divisor);

// 1 for a one-band raster, else bands + 1.
int CurveCountOf(Ckor_Raster* raster);
// The curves of the dialog for the raster: ranges, integer flags, colours, end points.
void SetUpCurves(Ckor_Raster* raster, CFunctionCurves& curves);
// The replay's container: the stored curves (identity where there are fewer) over band 0's range.
void LoadStoredCurves(Ckor_Raster* raster, const Carg_CURVES_DATA& stored, CFunctionCurves& curves);
// The curves normalised to band 0's range into the argument object.
void StoreCurves(Ckor_Raster* raster, const CFunctionCurves& curves, Carg_CURVES_DATA& stored);

// Every band's table from the curves: band b's own curve after the composite.
bool BuildCurvesTransform(Ckor_Raster* raster, const CFunctionCurves& curves, COV_TransformPixel& transform);
// The pixel transform with the curves from the source into the target inside the selection.
bool TransformWithCurves(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                         const CFunctionCurves& curves);
// The preview's gradient: `target`'s tables from the layer's gradient `layer` and the curves,
// with list entry `entry` selected.
void ComputeCurvesGradient(Ckor_Raster* raster, Ckor_Gradient* layer, Ckor_Gradient* target,
                           const CFunctionCurves& curves, int entry);

// OK: into the view gradient without a selection, else into the pixels inside it.
bool ApplyCurves(ToneRun& run, const CFunctionCurves& curves);

bool Curves(CKOR* context, OV_PARAM* param);
bool CurvesCom(CKOR* context, OV_PARAM* param);

// The dialog (CurvesDialog.cpp): true when OK applied the curves, which are then in `curves`.
bool RunCurvesDialog(CKOR* context, ToneRun& run, CFunctionCurves& curves);

}  // namespace tones
