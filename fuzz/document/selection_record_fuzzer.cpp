// The selection layer's paged record, as undo memory and the clipboard store hand it back: any
// bytes are read without a fault; a refused record leaves the layer as it was, and an accepted
// one writes a record that reads back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/VirtualMem.h"
#include "document/Selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    CSelectionLayer layer(nullptr);
    layer.Init(nullptr, nullptr, nullptr);
    COV_PolygonD square;
    square.CreateRectPolygon(0, 10, 10, 0);
    layer.Add(&square, 0);
    const std::vector<uint8_t> before = layer.WriteRecordBytes();

    const int64_t read = layer.Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (layer.WriteRecordBytes() != before)
            __builtin_trap();
        return 0;
    }
    if (read < 0 || static_cast<uint64_t>(read) > size)
        __builtin_trap();
    const std::vector<uint8_t> written = layer.WriteRecordBytes();
    CSelectionLayer again(nullptr);
    again.Init(nullptr, nullptr, nullptr);
    if (!again.ReadRecordBytes(written.data(), written.size()) || again.WriteRecordBytes() != written)
        __builtin_trap();
    return 0;
}
