// Flat records of view bands (channel table and display gradient), as layers and undo snapshots
// store them: any bytes must be read without a fault; a refused record leaves the view band as
// it was, and an accepted one writes back to a record of the same size that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/ViewBand.h"

namespace {

// A table of no entries may hold null pointers, which memcmp must not be given even for 0 bytes.
bool SameBytes(const void* a, const void* b, size_t n)
{
    return n == 0 || (a && b && std::memcmp(a, b, n) == 0);
}

bool SameTables(Ckor_Gradient* a, Ckor_Gradient* b)
{
    for (int t = 0; t < 5; ++t) {
        const tagGRADIENT_DATA* x = a->GetGradientData(t);
        const tagGRADIENT_DATA* y = b->GetGradientData(t);
        if (!x || !y || x->levels != y->levels || x->colorCount != y->colorCount
            || !SameBytes(x->values, y->values, sizeof(double) * x->levels)
            || !SameBytes(x->colors, y->colors, sizeof(uint32_t) * x->colorCount))
            return false;
    }
    return a->IsModify() == b->IsModify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte more than the input, so that an empty input is still a buffer (a null buffer
    // asks for the size).
    std::vector<uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    CViewBand view(nullptr);
    view.SetBand(0, 1);
    CViewBand before(nullptr);
    before.SetBand(0, 1);

    const int64_t read = view.Serialize(bytes.data(), 1, size);
    if (read == 0) {
        if (std::memcmp(view.GetViewBands(), before.GetViewBands(), sizeof(RE_VIEW_BANDS_ROW)) != 0
            || !SameTables(view.GetGradient(), before.GetGradient()))
            __builtin_trap();
        return 0;
    }
    if (read < 0 || static_cast<size_t>(read) > size)
        __builtin_trap();
    // Lookups on whatever the record held stay inside the tables.
    for (int t = 0; t < 5; ++t) {
        view.GetGradient()->GetScreenValue(0.5, t);
        view.GetGradient()->GetRGBValue(t, 1.0);
    }

    std::vector<uint8_t> again(static_cast<size_t>(view.Serialize(nullptr, 0, 0)));
    if (view.Serialize(again.data(), 0, again.size()) != static_cast<int64_t>(again.size()))
        __builtin_trap();
    CViewBand copy(nullptr);
    if (copy.Serialize(again.data(), 1, again.size()) != static_cast<int64_t>(again.size())
        || std::memcmp(copy.GetViewBands(), view.GetViewBands(), sizeof(RE_VIEW_BANDS_ROW)) != 0
        || !SameTables(copy.GetGradient(), view.GetGradient()))
        __builtin_trap();
    return 0;
}
