// Paged records of vector layer descriptions, as documents and undo memory store them: any
// bytes are read without a fault; a refused record leaves the description as it was, and an
// accepted one writes back a record that reads into an equal description.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "vector/VectorInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    COV_VectorInfo info(nullptr);
    info.GetGeoInfoA()->upperLeftX = 17.0;
    const int64_t read = info.Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (info.GetGeoInfoA()->upperLeftX != 17.0)
            __builtin_trap();
        return 0;
    }
    if (read < 8 || static_cast<size_t>(read) > size)
        __builtin_trap();

    CVirtualMem again;
    if (!again.InitMemory(0, nullptr, nullptr, 1))
        return 0;
    const int64_t written = info.Serialize(&again, 0, 0, nullptr, 0);
    if (written != info.Serialize(nullptr, 0, 0, nullptr, 0))
        __builtin_trap();
    // Read back and written once more, the record comes out byte for byte the same (compared
    // as bytes: a stored NaN position is not equal to itself).
    COV_VectorInfo copy(nullptr);
    if (copy.Serialize(&again, 0, 1, nullptr, 0) != written)
        __builtin_trap();
    CVirtualMem third;
    if (!third.InitMemory(0, nullptr, nullptr, 1))
        return 0;
    if (copy.Serialize(&third, 0, 0, nullptr, 0) != written ||
        std::memcmp(third.Get_Ptr(0, uint32_t(written)), again.Get_Ptr(0, uint32_t(written)), size_t(written)) != 0)
        __builtin_trap();
    return 0;
}
