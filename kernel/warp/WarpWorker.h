#pragma once
// The warp workers: one algorithm over ten pixel types, two source classes and four
// interpolation kinds. A worker cuts the output raster into block rows, runs one job per block
// row on a thread of its own with at most one live job per slot of the source access, shows
// progress and honours cancel. It returns only after every job it started has ended.

#include <cstdint>

#include "warp/WarpPixel.h"
#include "warp/WarpSource.h"
#include "warp/WarpTypes.h"

class CKOR;
class Ckor_Raster;

// Fills bands first .. end - 1 of `output` from the same bands of `source`. `transform` maps
// output map coordinates to source map coordinates; the slot count is the access's number of
// caches. T is the element type (uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float,
// double, ov::warp::CFloat, ov::warp::CDouble), S WarpSourceSmall or WarpSourceLarge, I an
// InterpolationType. The cancel flags of ov::warp (WarpBlockJob.h): 0 when every block row was
// filled; kWarpCancelled for the user's cancel; kWarpFailed, with kWarpOutOfMemory when memory
// ran out, for a null description or a job that failed (an output block it could not have).
template <class T, class S, int I>
int WarpWorker(CKOR* kor, Ckor_Raster* source, Ckor_Raster* output, S* access, WarpTransform transform,
                tagOV_MAPINFO* description, int firstBand, int endBand);

// The eighty members, made once in the kernel.
#define OV_WARP_WORKER_TYPES(X, S, I)                                                                            \
    X(uint8_t, S, I) X(int8_t, S, I) X(uint16_t, S, I) X(int16_t, S, I) X(uint32_t, S, I) X(int32_t, S, I)        \
    X(float, S, I) X(double, S, I) X(ov::warp::CFloat, S, I) X(ov::warp::CDouble, S, I)
#define OV_WARP_WORKER_KINDS(X, S)                                                                               \
    OV_WARP_WORKER_TYPES(X, S, OV_INTERPOLATION_NEAREST)                                                         \
    OV_WARP_WORKER_TYPES(X, S, OV_INTERPOLATION_BILINEAR)                                                        \
    OV_WARP_WORKER_TYPES(X, S, OV_INTERPOLATION_BIQUADRATIC)                                                     \
    OV_WARP_WORKER_TYPES(X, S, OV_INTERPOLATION_BICUBIC)
#define OV_WARP_WORKER_EXTERN(T, S, I)                                                                           \
    extern template int WarpWorker<T, S, I>(CKOR*, Ckor_Raster*, Ckor_Raster*, S*, WarpTransform, tagOV_MAPINFO*, \
                                             int, int);
OV_WARP_WORKER_KINDS(OV_WARP_WORKER_EXTERN, WarpSourceSmall)
OV_WARP_WORKER_KINDS(OV_WARP_WORKER_EXTERN, WarpSourceLarge)
#undef OV_WARP_WORKER_EXTERN
