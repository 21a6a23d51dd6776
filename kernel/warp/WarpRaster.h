#pragma once
// The kernel's one entry for resampling a raster onto a new georeferenced grid, and the
// dispatch of each run of same-type bands to the worker of its pixel type, source size class
// and interpolation kind.

#include "warp/WarpTypes.h"

class CKOR;
class Ckor_Raster;

// A new edit-mode raster with the source's bands and pixel types on the grid of `output`
// (suggested from `forward` at step 64 when null; `forward` is not called otherwise), filled
// band run by band run through `inverse` (output map to source map). The caller owns the
// result. Null, having made nothing, for an interpolation outside 0..3, a source without a
// georeference, a placement whose pixel size is not a finite positive number or whose size is
// not at least one pixel (nor below 2^63) across and down, or a raster that cannot be made.
// A cancelled warp returns the target with what was written so far. A warp that fails (an output
// block that cannot be had, memory, a source access that cannot be built, a band of an unknown
// pixel type) shows the kernel message of its failure and returns null.
Ckor_Raster* WarpRaster(CKOR* kor, Ckor_Raster* source, InterpolationType interpolation, WarpTransform forward,
                        WarpTransform inverse, tagOV_MAPINFO* output);

// Warps bands first .. end - 1 (all of pixel type `pixelType`) of the source into the target.
// True when the worker finished; false for a pixel type outside 1..10, an interpolation outside
// 0..3, a cancel or a failed job.
bool WarpBandGroup(int pixelType, CKOR* kor, Ckor_Raster* source, Ckor_Raster* target, InterpolationType interpolation,
                   WarpTransform inverse, tagOV_MAPINFO* output, int firstBand, int endBand);

namespace ov::warp {
// The number of processors a warp plans for: the machine's, unless a test set another.
int WarpProcessorCount();
}  // namespace ov::warp

namespace ov::warp_test {
// Makes the warp plan for `count` processors (0: the machine's again). For tests.
void SetProcessorCount(int count);
}  // namespace ov::warp_test
