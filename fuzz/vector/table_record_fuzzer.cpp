// The attribute table's stored record, read into a table that already has rows and columns
// (as a layer's history restores it); a refused record must leave the table whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/VirtualMem.h"
#include "vector/VectorTable.h"

namespace {

struct FuzzTableOwner : CVectorTableOwner {
    std::string GetTableTempDir() override { return {}; }
    Ckor_MainFrame* GetTableMainFrame() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Ckor_VirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    FuzzTableOwner owner;
    CVectorTable table;
    table.Init(&owner);
    const CVectorColumn text("t", 1, 6, 0), number("n", 6, 0, 0);
    table.GetVectorColumns()->Add(&text);
    table.GetVectorColumns()->Add(&number);
    for (int r = 0; r < 4; ++r)
        table.AddRow();
    if (table.Serialize(&memory, 0, 1) > 0) {
        // Whatever was read is readable and writes back.
        for (int c = 0; c < table.GetCurrentColumns().GetSize(); ++c)
            for (int64_t r = 0; r < table.GetRowCount(); ++r)
                (void)table.GetCellText(r, c);
        Ckor_VirtualMem out;
        out.InitMemory(0, nullptr, nullptr, 1);
        table.Serialize(&out, 0, 0);
    }
    return 0;
}
