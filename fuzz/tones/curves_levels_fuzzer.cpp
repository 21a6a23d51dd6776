// The stored curves and levels records of any length and contents (the first byte chooses the
// reader): accepted only when whole, every curve then with its end points, ordered limits and
// finite numbers, and written again to exactly the bytes read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CurveArguments.h"

namespace {

void CheckCurves(const uint8_t* data, size_t size)
{
    Carg_CURVES_DATA arguments;
    std::vector<uint8_t> bytes(data, data + size);
    if (!arguments.ReadRecord(bytes.data(), bytes.size()))
        return;
    if (arguments.RecordSize() != size)
        std::abort();
    for (const tones::CCurve& c : arguments.curves) {
        if (c.points.size() < 2 || !(c.limits[tones::kInMin] <= c.limits[tones::kInMax])
            || !(c.limits[tones::kOutMin] <= c.limits[tones::kOutMax]))
            std::abort();
        for (const CPare& p : c.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                std::abort();
    }
    std::vector<uint8_t> out(size);
    if (arguments.Serialize(out.data(), 0) != static_cast<int>(size) || out != bytes)
        std::abort();
}

void CheckLevels(const uint8_t* data, size_t size)
{
    Carg_HISTOGRAM_DATA arguments;
    std::vector<uint8_t> bytes(data, data + size);
    if (!arguments.ReadRecord(bytes.data(), bytes.size()))
        return;
    if (arguments.RecordSize() != size)
        std::abort();
    std::vector<uint8_t> out(size);
    if (arguments.Serialize(out.data(), 0) != static_cast<int>(size) || out != bytes)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        CheckLevels(data + 1, size - 1);
    else
        CheckCurves(data + 1, size - 1);
    return 0;
}
