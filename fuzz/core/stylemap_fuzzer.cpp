// Style-object map records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/StyleObjMap.h"

// Reads the bytes into a map seeded with one entry: a refusal must keep that count, and an
// accepted map must write exactly the size it reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    input.reserve(1);
    Ckor_StyleObjMap m;
    OV_StyleValue v;
    v.i32 = 1;
    m.SetValue(-7, v);
    const int read = m.Serialize(input.data(), 1, size);
    if (read == 0) {
        if (m.GetCount() != 1)
            __builtin_trap();
        return 0;
    }
    // The size comes from the map, not from the input's length.
    std::vector<uint8_t> again(static_cast<size_t>(m.GetSerializeSize()));
    if (m.Serialize(again.data(), 0, again.size()) != static_cast<int>(again.size()))
        __builtin_trap();
    return 0;
}
