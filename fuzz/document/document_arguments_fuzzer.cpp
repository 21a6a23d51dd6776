// The document functions' argument record on arbitrary bytes (a macro file's): it is refused or
// read within them, and a record read writes back to the same bytes.

#include <cstdint>
#include <cstring>
#include <vector>

#include "document/OrvDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Carg_doc arguments(nullptr, "kept");
    if (!arguments.ReadRecord(data, size)) {
        if (arguments.GetText() != "kept")
            __builtin_trap();
        return 0;
    }
    std::vector<char> again(static_cast<size_t>(arguments.GetSerializeSize(nullptr, 0)));
    if (again.size() > size || arguments.Serialize(again.data(), 0) != static_cast<int>(again.size()))
        __builtin_trap();
    if (std::memcmp(again.data(), data, again.size()) != 0)
        __builtin_trap();
    return 0;
}
