// Paged records of whole raster layers, as documents and the undo history store them: any
// bytes are read without a fault; a refused record leaves the layer as it was, an accepted one
// is no longer than the bytes; neither grows the memory nor sizes a store beyond the record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/VirtualMem.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    COV_ImageInfo description(nullptr);
    description.Init(2ul, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);
    description.SetImageSize(40, 30);
    Ckor_Raster* raster = Ckor_Raster::NewRaster(&description, nullptr);
    if (!raster)
        return 0;
    auto* chif = static_cast<CRasterChif*>(raster);

    const int64_t stated = chif->GetSerializeSize(&memory, 0, 1, nullptr);
    const int64_t read = raster->Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (raster->GetWidth() != 40 || chif->GetBandCount() != 2)
            __builtin_trap();
    } else if (read < 0 || static_cast<size_t>(read) > size || read != stated) {
        __builtin_trap();
    }
    if (memory.GetMemSize(1) != static_cast<int64_t>(size))
        __builtin_trap();

    // The same bytes as an undo snapshot of the layer's first blocks.
    COV_Rect64 rect(0, 0, 39, 29);
    const int64_t snapshot = raster->Serialize(&memory, 0, 1, &rect, 0);
    if (snapshot < 0 || static_cast<size_t>(snapshot) > size || memory.GetMemSize(1) != static_cast<int64_t>(size))
        __builtin_trap();
    Ckor_Raster::DeleteRaster(raster);
    return 0;
}
