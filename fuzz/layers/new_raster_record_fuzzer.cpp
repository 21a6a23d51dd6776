// A stored new-raster-layer record of any length and contents: read back only when its size
// word is 60 and 60 bytes are given, and then written again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NewRasterLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NEW_RASTER_LAYER_DATA arguments;
    // Copied so that a read past the given bytes is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    if (arguments.ReadRecord(bytes.data(), bytes.size())) {
        uint8_t out[NEW_RASTER_LAYER_DATA::kRecordSize];
        if (size < sizeof out || arguments.Serialize(out, 0) != static_cast<int>(sizeof out) ||
            std::memcmp(out, bytes.data(), sizeof out) != 0)
            std::abort();
        (void)layersfx::IsCreatableRaster(arguments.width, arguments.height, arguments.colorMode, arguments.bandCount,
                                          arguments.pixelType, arguments.blendMode, arguments.opacity);
    }
    return 0;
}
