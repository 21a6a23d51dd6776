// Button value records and the button's settings-file form.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ButtonValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length lets a memory checker see any read past it; the reserve
    // gives even empty input a real buffer.
    std::vector<uint8_t> input(data, data + size);
    input.reserve(1);

    COV_ButtonValue record;
    record.SetTitle("keep");
    const int read = record.Serialize(input.data(), 1, size);
    if (read == 0 && std::string_view(record.GetTitle()) != "keep")
        __builtin_trap();   // a refused record changes nothing
    if (read > 0) {
        // An accepted record must write exactly the size it announces.
        std::vector<uint8_t> again(static_cast<size_t>(record.GetSerializeSize()));
        if (record.Serialize(again.data(), 0, again.size()) != static_cast<int>(again.size()))
            __builtin_trap();
    }

    // The same bytes are tried again as the settings-file form, whatever the record reader made of
    // them.
    ov::ByteReader in(input.data(), size);
    COV_ButtonValue file;
    if (file.ReadFileForm(in)) {
        std::vector<uint8_t> out;
        ov::ByteWriter writer(out);
        file.WriteFileForm(writer);
    }
    return 0;
}
