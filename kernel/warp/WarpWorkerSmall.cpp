// The forty workers over sources of at most 65536 pixels on each side.
#include "warp/WarpWorkerImpl.h"

#define OV_WARP_WORKER_MAKE(T, S, I) \
    template int WarpWorker<T, S, I>(CKOR*, Ckor_Raster*, Ckor_Raster*, S*, WarpTransform, tagOV_MAPINFO*, int, int);
OV_WARP_WORKER_KINDS(OV_WARP_WORKER_MAKE, WarpSourceSmall)
