// Any bytes through the MTEXT formatting walk and the TEXT code decoder: no read outside the
// text, and every line of the walk has a part.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DxfTextCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DxfPlainText plain = DxfDecodeText(text);
    if (plain.text.size() > size * 3 + 1)
        std::abort();
    const DxfMtextLines lines = DxfWalkMtext(text);
    for (const auto& line : lines)
        if (line.empty() || line.front().font.face.size() > 31)
            std::abort();
    return 0;
}
