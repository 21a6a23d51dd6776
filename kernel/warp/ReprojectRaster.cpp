// The reprojection of a raster layer into another georeference.
#include "raster/WarpLink.h"

// The warp builds its coordinate transformations from the two georeferences' projections
// (GDAL's or the system's own transformer manager) and resamples the pixels onto the target
// grid. Neither the conversion of a projection record into a GDAL spatial reference nor the
// transformer manager exists in the kernel yet, so no transformation between the two can be
// built, and the raster stays as it is; the caller still sets the target projection.
void ReprojectRaster(CKOR*, Ckor_Raster*, CGeoInfo*)
{
}
