// A macro file's record comes from whatever plug-in reads macro files, out of a file in the
// user's folder: any bytes must be read without a fault, a refused record must leave the macro
// as it was, and an accepted one must write back to as many bytes as it took and read again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/GroupMacros.h"
#include "shell/Macros.h"
#include "shell/ManagerMacros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static COV_ManagerMacros manager(nullptr);
    auto* root = static_cast<COV_GroupMacros*>(manager.GetRootGroup());
    // A copy of exactly the input's length, so any read past it is reported.
    std::vector<uint8_t> input(data, data + size);
    COV_Macros macro(root, "before", "");
    const int n = macro.ReadRecord(input.data(), input.size());
    if (n <= 0) {
        if (macro.GetCount() != 0 || macro.GetName() != "before" || macro.RecordRead())
            __builtin_trap();
        return 0;
    }
    if (static_cast<size_t>(n) > size || !macro.RecordRead())
        __builtin_trap();
    std::vector<uint8_t> again(static_cast<size_t>(macro.Serialize(nullptr, 0)));
    if (macro.Serialize(again.data(), 0) != static_cast<int>(again.size()) || again.size() != static_cast<size_t>(n))
        __builtin_trap();
    // The slot reads by the record's own total, which now is exactly the bytes there are.
    COV_Macros back(root, "", "");
    if (back.Serialize(again.data(), 1) != n || back.GetCount() != macro.GetCount())
        __builtin_trap();
    return 0;
}
