// A stored brightness/contrast record of any length and contents: read back only when whole,
// its values then finite and within -100..100, and written again to the same record size.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ToneArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Carg_CONTRAST_BRIGHTNESS_DATA arguments;
    // Copied so that a read past the given bytes is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    const int accepted = arguments.ReadRecord(bytes.data(), bytes.size());
    if (accepted) {
        if (size != 20)
            std::abort();
        const double b = arguments.GetBrightness();
        const double c = arguments.GetContrast();
        if (!std::isfinite(b) || !std::isfinite(c) || std::fabs(b) > 100 || std::fabs(c) > 100)
            std::abort();
        uint8_t out[20];
        if (arguments.Serialize(out, 0) != 20 || arguments.GetSerializeSize(out, 1) != 20)
            std::abort();
    }
    (void)arguments.ToString();
    return 0;
}
