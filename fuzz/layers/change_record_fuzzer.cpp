// A stored layer-change record of any length and contents: read back only when it lies within
// the given bytes and its section and key end with their zeros; what was read is written again
// and reads back the same (texts stop at their first zero, so the record may come out shorter).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "LayerChangeProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Carg_LayerChangeProperty arguments;
    // Copied so that a read past the given bytes is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    if (arguments.ReadRecord(bytes.data(), bytes.size())) {
        const int total = arguments.GetSerializeSize(nullptr, 0);
        if (total < 18 || static_cast<size_t>(total) > size)
            std::abort();
        std::vector<uint8_t> again(static_cast<size_t>(total));
        Carg_LayerChangeProperty reread;
        if (arguments.Serialize(again.data(), 0) != total || !reread.ReadRecord(again.data(), again.size()) ||
            reread.section != arguments.section || reread.key != arguments.key || reread.value != arguments.value)
            std::abort();
    }
    return 0;
}
