// Paged records of whole raster layers, as documents and the undo history store them: any
// bytes are read without a fault; a refused record leaves the layer as it was, an accepted one
// is no longer than the bytes; neither grows the memory nor sizes a store beyond the record.
//
// Making and deleting the reading layer took about half of each input's time, so one layer
// serves every input that leaves its shape alone: after each input its pixels go back to zero
// through the same snapshot read (a layer whose shape a whole record changed is made anew).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/VirtualMem.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

constexpr int64_t kWidth = 40;
constexpr int64_t kHeight = 30;

COV_Rect64 WholeLayer() { return COV_Rect64(0, 0, kWidth - 1, kHeight - 1); }

// The layer's blocks under its whole rectangle, all zero, as a snapshot record.
CVirtualMem& ZeroSnapshot(Ckor_Raster* raster)
{
    static CVirtualMem* zeros = [raster] {
        COV_Rect64 rect = WholeLayer();
        const int64_t n = raster->Serialize(nullptr, 0, 0, &rect, 0);
        auto* memory = new CVirtualMem;
        if (n <= 0 || !memory->InitMemory(n, nullptr, nullptr, 1))
            __builtin_trap();
        std::memset(memory->Get_Ptr(0, static_cast<uint32_t>(n)), 0, static_cast<size_t>(n));
        return memory;
    }();
    return *zeros;
}

// A 40 x 30 layer of two byte bands, every pixel zero.
Ckor_Raster* FreshLayer()
{
    static COV_ImageInfo* description = [] {
        auto* made = new COV_ImageInfo(nullptr);
        made->Init(2ul, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);
        made->SetImageSize(kWidth, kHeight);
        return made;
    }();
    Ckor_Raster* raster = Ckor_Raster::NewRaster(description, nullptr);
    if (!raster)
        __builtin_trap();
    COV_Rect64 rect = WholeLayer();
    if (raster->Serialize(&ZeroSnapshot(raster), 0, 1, &rect, 0) <= 0)
        __builtin_trap();
    return raster;
}

bool HasFreshShape(Ckor_Raster* raster)
{
    return raster->GetWidth() == kWidth && raster->GetHeight() == kHeight
           && static_cast<CRasterChif*>(raster)->GetBandCount() == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;
    CVirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    if (size)
        std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(size)), data, size);

    static Ckor_Raster* raster = FreshLayer();
    auto* chif = static_cast<CRasterChif*>(raster);

    const int64_t stated = chif->GetSerializeSize(&memory, 0, 1, nullptr);
    const int64_t read = raster->Serialize(&memory, 0, 1, nullptr, 0);
    if (read == 0) {
        if (!HasFreshShape(raster))
            __builtin_trap();
    } else if (read < 0 || static_cast<size_t>(read) > size || read != stated) {
        __builtin_trap();
    }
    if (memory.GetMemSize(1) != static_cast<int64_t>(size))
        __builtin_trap();

    // The same bytes as an undo snapshot of the layer's first blocks.
    COV_Rect64 rect = WholeLayer();
    const int64_t snapshot = raster->Serialize(&memory, 0, 1, &rect, 0);
    if (snapshot < 0 || static_cast<size_t>(snapshot) > size || memory.GetMemSize(1) != static_cast<int64_t>(size))
        __builtin_trap();

    // Back to the layer every input starts from.
    if (read != 0 || !HasFreshShape(raster)) {
        Ckor_Raster::DeleteRaster(raster);
        raster = FreshLayer();
    } else if (snapshot > 0) {
        rect = WholeLayer();
        if (raster->Serialize(&ZeroSnapshot(raster), 0, 1, &rect, 0) <= 0)
            __builtin_trap();
    }
    return 0;
}
