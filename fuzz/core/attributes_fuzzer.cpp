// Attribute collection records from documents, undo memory and the clipboard: any bytes must
// be read without a fault and, when accepted, write back to a record that reads the same.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/AttributesCollection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so any read past it is reported.
    std::vector<uint8_t> input(data, data + size);
    input.reserve(1);
    CAttributesCollection a;
    a.Add("keep", OV_ATTR_INT, 0, 0);
    const int read = a.Serialize(input.data(), 1, size);
    if (read == 0) {
        if (a.GetItemsCount() != 1 || !a.Item("keep"))
            __builtin_trap();   // a refused record must leave the collection as it was
        return 0;
    }
    std::vector<uint8_t> again(static_cast<size_t>(a.GetSerializeSize()));
    if (a.Serialize(again.data(), 0, again.size()) != static_cast<int>(again.size()))
        __builtin_trap();
    CAttributesCollection b;
    if (b.Serialize(again.data(), 1, again.size()) != static_cast<int>(again.size()))
        __builtin_trap();
    for (Ckor_AttributeValue* item = b.GetFirstItem(); item; item = b.GetNextItem(item)) {
        char text[64];
        item->GetString(text, sizeof(text));
        item->GetDouble();
        item->SetString(text, 0);
    }
    return 0;
}
