#pragma once
// The display's scaling blitter, as the raster layer reaches it for its miniature: the display
// compositing sits above the raster folder and installs its blitter here when the kernel
// library loads. Until then a miniature shows only its background.

#include <cstdint>

#include "platform/Dib.h"

namespace ov {

// Draws the source rectangle (sx, sy, sw, sh) of a bottom-up DIB scaled into the destination
// rectangle (dx, dy, dw, dh) of another, with a blend mode and an opacity (mode 0 with 255
// copies).
using DibStretchProc = void (*)(const BITMAPINFO* destination, unsigned char* destinationBits, int dx, int dy, int dw,
                                int dh, int sx, int sy, int sw, int sh, const BITMAPINFO* source,
                                const unsigned char* sourceBits, uint32_t mode, unsigned char opacity);

void SetDibStretch(DibStretchProc proc);
DibStretchProc GetDibStretch();

}  // namespace ov
