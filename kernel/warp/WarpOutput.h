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

// Pushes the source's pixel centres every `step` pixels (below 1 counts as 1; the last lattice
// column and row lie beyond the raster) through `forward`, one lattice row per call, and takes
// the bounds of what comes back: the extreme points become the corner pixel centres, and the
// pixel is square, the finer of the two scales. A row whose call fails adds nothing; points that
// are not finite are left out. Six zeros when nothing remains. The context is not used.
tagOV_MAPINFO SuggestWarpRasterOutput(CKOR* kor, Ckor_Raster* source, WarpTransform forward, int step);
