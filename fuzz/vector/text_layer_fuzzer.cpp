// The text layer's paged record on arbitrary bytes (undo memory, the clipboard store): a bad
// record is refused and the layer keeps its one item; a good one reads within the bytes.

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/VirtualMem.h"
#include "vector/text/TextLayer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    CVirtualMem memory;
    char* p = memory.Get_Ptr(0, static_cast<uint32_t>(size));
    if (!p)
        return 0;
    std::memcpy(p, data, size);
    CTextLayer layer(nullptr);
    layer.Add(0);
    const int64_t read = layer.Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0 && layer.GetCount() != 1)
        __builtin_trap();
    if (read < 0 || static_cast<uint64_t>(read) > size)
        __builtin_trap();
    // The item record alone, from the same bytes.
    CTextItem item;
    ov::ByteReader in(data, size);
    item.ReadRecord(in);
    return 0;
}
