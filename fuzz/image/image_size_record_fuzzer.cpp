// A stored image-size record of any length and contents: read back only when whole, its scales
// then finite and its interpolation in -1..3, and written again to the same 25 bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ImageSizeArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Carg_IMAGESIZE_DATA arguments;
    // Copied so that a read past the given bytes is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    if (arguments.ReadRecord(bytes.data(), bytes.size())) {
        if (size != 25 || !std::isfinite(arguments.scaleX) || !std::isfinite(arguments.scaleY)
            || arguments.interpolation < -1 || arguments.interpolation > 3 || arguments.keepGeoCoordinates > 1)
            std::abort();
        uint8_t out[25];
        if (arguments.Serialize(out, 0) != 25 || arguments.GetSerializeSize(out, 1) != 25)
            std::abort();
    }
    (void)arguments.ToString();
    return 0;
}
