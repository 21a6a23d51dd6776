// The forty workers over sources wider or higher than 65536 pixels.
#include "warp/WarpWorkerImpl.h"

#define OV_WARP_WORKER_MAKE(T, S, I) \
    template int WarpWorker<T, S, I>(CKOR*, Ckor_Raster*, Ckor_Raster*, S*, WarpTransform, tagOV_MAPINFO*, int, int);
OV_WARP_WORKER_KINDS(OV_WARP_WORKER_MAKE, WarpSourceLarge)

namespace ov::warp {
std::atomic<int>& NullBlockRowHook()
{
    static std::atomic<int> row{-1};
    return row;
}
}  // namespace ov::warp
