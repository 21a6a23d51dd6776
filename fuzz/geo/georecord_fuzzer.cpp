// Georeference records from documents, undo memory and layer descriptions: any bytes must be
// read without a fault; a refused record leaves the georeference as it was, and an accepted
// one writes back to a record that reads the same.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geo/GeoInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so any read past it is reported.
    std::vector<uint8_t> input(data, data + size);
    input.reserve(1);   // a real pointer also for empty input (a null buffer asks for the size)
    CGeoInfo g(nullptr);
    g.upperLeftX = 7;
    g.GetGeoProjection()->SetName("kept");
    const long read = g.Serialize(input.data(), 1, input.size());
    if (read == 0) {
        if (g.upperLeftX != 7 || g.GetGeoProjection()->GetName() != "kept")
            __builtin_trap();
        return 0;
    }
    if (read < 0 || static_cast<size_t>(read) > size)
        __builtin_trap();
    std::vector<uint8_t> again(static_cast<size_t>(g.GetSerializeSize(nullptr, 0)));
    if (g.Serialize(again.data(), 0, again.size()) != static_cast<long>(again.size()))
        __builtin_trap();
    CGeoInfo h(nullptr);
    if (h.Serialize(again.data(), 1, again.size()) != static_cast<long>(again.size()))
        __builtin_trap();
    std::vector<uint8_t> third(again.size());
    if (h.Serialize(third.data(), 0, third.size()) != static_cast<long>(third.size()) || third != again)
        __builtin_trap();
    return 0;
}
