// The settings file "Orvanta.cfg" comes from the user's folder and may be damaged or edited:
// any bytes must be read without a fault and without an allocation larger than they are; an
// accepted file must write back to bytes that read the same; the defaults are whole afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so any read past it is reported.
    std::vector<uint8_t> input(data, data + size);
    COV_Config config;
    if (config.ReadBytes(input.data(), input.size()) == 1) {
        const std::vector<uint8_t> again = config.WriteBytes();
        COV_Config back;
        if (back.ReadBytes(again.data(), again.size()) != 1 || back.WriteBytes() != again)
            __builtin_trap();
    }
    config.BuildDefaults();
    if (config.GetItemsCount() < 31 || !config.Item("Общие", "Использование памяти"))
        __builtin_trap();
    return 0;
}
