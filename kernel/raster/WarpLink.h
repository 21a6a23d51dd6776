#pragma once
// What the raster layer asks of the raster warp above it: the reprojection of a raster layer
// into another georeference. The raster folder declares it and the warp defines it, so that
// the raster layer never includes the warp's headers.

class CGeoInfo;
class CKOR;
class Ckor_Raster;

// Warps the raster's pixels from its own georeference to the target's (which is only read)
// and puts the result in place of its pixels; the raster stays as it was when no
// transformation between the two can be built. The caller sets the target projection, unless
// the answer is false: the warp failed (and said so), and the raster is as it was.
bool ReprojectRaster(CKOR* kor, Ckor_Raster* raster, CGeoInfo* target);
