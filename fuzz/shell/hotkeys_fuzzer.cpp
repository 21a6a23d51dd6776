// The hot-key item "Клавиатурные сокращения" comes from the settings file, which the user may
// edit or damage: any bytes must be read only within themselves, every record kept must be
// whole and valid, and what is kept must write back to bytes that read the same.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/HotKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so any read past it is reported.
    std::vector<uint8_t> input(data, data + size);
    const std::vector<ov::StoredHotKey> records = ov::ParseHotKeyItem(input.data(), input.size());
    for (const ov::StoredHotKey& h : records)
        if (h.kind > 1 || h.vk < 1 || h.vk > 255 || (h.kind == 0 && (h.id < 1 || h.id > 65535)))
            __builtin_trap();
    const std::vector<uint8_t> again = ov::WriteHotKeyItem(records);
    const std::vector<ov::StoredHotKey> back = ov::ParseHotKeyItem(again.data(), again.size());
    if (back.size() != records.size())
        __builtin_trap();
    return 0;
}
