// The macro item's record reader on arbitrary bytes: it must never read past them, and a
// record it accepts must write back to as many bytes as it took.

#include <cstdint>
#include <vector>

#include "registry/MacrosItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COV_MacrosItem item(nullptr, nullptr);
    const int n = item.ReadRecord(data, size);
    if (n <= 0)
        return 0;
    if (static_cast<size_t>(n) > size)
        __builtin_trap();
    std::vector<uint8_t> again(static_cast<size_t>(item.Serialize(nullptr, 0)));
    if (item.Serialize(again.data(), 0) != static_cast<int>(again.size()))
        __builtin_trap();
    // Every Windows-1251 byte stays one byte (one the code page lacks comes back as '?').
    if (again.size() != static_cast<size_t>(n))
        __builtin_trap();
    return 0;
}
