// Packed DIBs as other programs place them on the clipboard: any bytes are either refused or
// give a private bottom-up copy that every helper reads inside its length.
#include <cstddef>
#include <cstdint>

#include "raster/DibUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ov::DibBlock dib = ov::ValidatePackedDib(data, size);
    if (!dib)
        return 0;
    const int64_t width = DIBWidth(dib.get());
    const int64_t height = DIBHeight(dib.get());
    if (width < 1 || height < 1)
        __builtin_trap();
    const unsigned char* bits = FindDIBBits(static_cast<const void*>(dib.get()));
    // The helpers never point past the copy; the last byte of the last row is inside it.
    const uint64_t front = static_cast<uint64_t>(bits - dib.get());
    if (front > dib.size || ov::PackedDibLength(dib.get(), dib.size) != dib.size)
        __builtin_trap();
    volatile int kind = DIBColorKind(dib.get());
    (void)kind;
    volatile unsigned char last = dib.get()[dib.size - 1];
    (void)last;
    return 0;
}
