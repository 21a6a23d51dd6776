/*
 * Blends as OVStretchDIB does, but into 32-bit destinations only and with the Recompute alpha rule
 * in place of Keep.
 */
#include "display/BlendInstances.h"
#include "display/Blitters.h"

using namespace ov::blit;

void OVStretchDIB4A(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                    int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                    uint32_t mode, unsigned char opacity)
{
    // The pointer is tested before the depth is read through it, so a null dstInfo draws nothing.
    if (mode > 16 || !dstInfo || dstInfo->bmiHeader.biBitCount != 32) {
        return;
    }
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    constexpr AlphaRule kAlpha = AlphaRule::Recompute;
    // The destination has 4 bytes a pixel by now, so the source's size alone picks the instance.
    switch (f.srcBytes) {
    case 1: RunBlend<PlainSource<1>, 4, kAlpha>(f, {}, mode, opacity); break;
    case 2: RunBlend<PlainSource<2>, 4, kAlpha>(f, {}, mode, opacity); break;
    case 3: RunBlend<PlainSource<3>, 4, kAlpha>(f, {}, mode, opacity); break;
    case 4: RunBlend<PlainSource<4>, 4, kAlpha>(f, {}, mode, opacity); break;
    default: break;
    }
}
