#pragma once
// What every part of a raster warp shares: the placement of an output grid, the interpolation
// kinds and the coordinate transform that carries map points from one grid's system to the
// other's.

#include <functional>

// Upper-left and lower-right pixel centres and the pixel size, in the map units of the grid's
// georeference; the pixel height is positive and map y decreases from the top row down.
struct tagOV_MAPINFO {
    double upperLeftX;
    double upperLeftY;
    double lowerRightX;
    double lowerRightY;
    double pixelWidth;
    double pixelHeight;
};
static_assert(sizeof(tagOV_MAPINFO) == 48);

// How a warp samples the source; the values are the items of the interpolation setting.
enum InterpolationType : int {
    OV_INTERPOLATION_NEAREST = 0,
    OV_INTERPOLATION_BILINEAR = 1,
    OV_INTERPOLATION_BIQUADRATIC = 2,
    OV_INTERPOLATION_BICUBIC = 3,
};

// Transforms `count` points in place; nonzero on success. Copies may be called from several
// threads at once and share whatever engine they refer to.
using WarpTransform = std::function<int(int count, double* x, double* y)>;
