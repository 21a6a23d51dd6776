// Paged records of image descriptions, as documents store them: any bytes must be read without
// a fault; a refused record leaves the description as it was, and an accepted one writes back
// to a record of the same size that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/VirtualMem.h"
#include "raster/ImageInfo.h"

namespace {

bool SameBands(const COV_ImageInfo& a, const COV_ImageInfo& b)
{
    return a.bandCount == b.bandCount
        && (a.bandCount == 0 || std::memcmp(a.bands, b.bands, sizeof(RE_BAND_IMAGE_INFO) * size_t(a.bandCount)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    COV_ImageInfo info(nullptr);
    info.Init(2ul, OV_PIXEL_USHORT, OV_COLOR_GRAY, 0);
    info.bands[1].width = 1234;
    COV_ImageInfo before(nullptr);
    before = info;

    const int64_t read = info.Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (!SameBands(info, before) || info.colorMode != before.colorMode)
            __builtin_trap();
        return 0;
    }
    if (read < 0 || static_cast<size_t>(read) > size || memory.GetMemSize(1) != static_cast<int64_t>(size))
        __builtin_trap();

    CVirtualMem again;
    if (!again.InitMemory(0, nullptr, nullptr, 1))
        return 0;
    const int64_t written = info.Serialize(&again, 0, 0, nullptr, 0);
    if (written != info.Serialize(nullptr, 0, 0, nullptr, 0))
        __builtin_trap();
    COV_ImageInfo copy(nullptr);
    if (copy.Serialize(&again, 0, 1, nullptr, 0) != written || !SameBands(copy, info)
        || copy.colorMode != info.colorMode || copy.spectrum != info.spectrum)
        __builtin_trap();
    return 0;
}
