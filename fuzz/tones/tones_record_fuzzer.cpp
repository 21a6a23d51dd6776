// A stored brightness/contrast record of any length and contents: read back only when whole,
// its values then finite and within -100..100, and written again to the same record size. The
// same bytes as a hue/saturation record: read only at its own size, the values then finite.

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

    RE_HUE_SATURATION_DATA hue;
    if (hue.ReadRecord(bytes.data(), bytes.size())) {
        if (size != static_cast<size_t>(RE_HUE_SATURATION_DATA::kRecordSize) || !std::isfinite(hue.hue) ||
            !std::isfinite(hue.saturation) || !std::isfinite(hue.lightness))
            std::abort();
        uint8_t out[RE_HUE_SATURATION_DATA::kRecordSize];
        if (hue.Serialize(out, 0) != RE_HUE_SATURATION_DATA::kRecordSize)
            std::abort();
    }
    (void)hue.ToString();
    return 0;
}
