// The raster layer draws its miniature with the display's blitter.
#include "display/Blitters.h"
#include "raster/DibStretchLink.h"

namespace {

[[maybe_unused]] const bool g_installed = (ov::SetDibStretch(&OVStretchDIB), true);

}  // namespace
