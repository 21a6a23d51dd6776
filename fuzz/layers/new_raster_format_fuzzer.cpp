// A stored "Формат" setting of the new raster layer dialog, of any length and contents: taken
// only when it is 48 bytes with units inside their lists and a finite resolution, and then
// written again to the same bytes, padding included.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NewRasterDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copied so that a read past the given bytes is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    NEW_RASTER_FORMAT format{};
    if (layersfx::ReadNewRasterFormat(bytes.data(), bytes.size(), &format)) {
        uint8_t out[sizeof(NEW_RASTER_FORMAT)];
        layersfx::WriteNewRasterFormat(format, out);
        if (size != sizeof out || std::memcmp(out, bytes.data(), sizeof out) != 0 || !std::isfinite(format.resolution) ||
            format.widthUnit >= layersfx::SizeUnitCount() || format.resolutionUnit >= layersfx::ResolutionUnitCount())
            std::abort();
    }
    return 0;
}
