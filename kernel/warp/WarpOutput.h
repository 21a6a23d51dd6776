#pragma once
// The two decisions taken before a raster is warped: how to resample (the user's interpolation
// setting) and where the output lies on the map at which pixel size (proposed from the forward
// transform).

#include "warp/WarpTypes.h"

class CKOR;
class Ckor_Raster;

// The stored selection of "Тип интерполяции" in "Изображение\Общие", unchanged; bicubic when the
// setting is missing.
InterpolationType GetActiveInterpolationType(CKOR* kor);

// The bounds of the source's pixel centres every `step` pixels (below 1 counts as 1; the last
// lattice column and row lie beyond the raster) pushed through `forward`: the extreme points
// become the corner pixel centres, and the pixel is square, the finer of the two scales. A
// lattice row whose call fails adds nothing; points that are not finite are left out. Six zeros
// when nothing remains. The context is not used; an empty `forward` throws bad_function_call.
//
// A lattice at least 25 points across and down is first transformed only on a coarse grid of
// every eighth point (with the first and last rows and columns); the other points whose values,
// interpolated between the coarse points and widened by four times the largest bend seen there,
// could reach the bounds are then transformed too. When any of these points fails, or too many are close
// to the bounds, every lattice row is transformed instead, one call per row.
tagOV_MAPINFO SuggestWarpRasterOutput(CKOR* kor, Ckor_Raster* source, WarpTransform forward, int step);
