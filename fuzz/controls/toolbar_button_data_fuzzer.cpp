// The saved data of a slider-edit (and combo) toolbar button, as a damaged profile may hold it:
// the reader takes it whole or refuses it, never reading past its end.
#include <cstddef>
#include <cstdint>

#include "controls/ToolBarButtons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<std::pair<QString, int64_t>> items;
    int selection = -1, minimum = 0, maximum = 0, value = 0;
    if (CToolBarSliderEditButton::ParseButtonData(bytes, &items, &selection, &minimum, &maximum, &value)) {
        if (minimum > maximum || selection < -1 || selection >= static_cast<int>(items.size()))
            __builtin_trap();
    }
    return 0;
}
