/*
 * Blends a source bitmap into a 24- or 32-bit destination under a blend mode and an opacity:
 * SetupFrame prepares the geometry, then the two pixel sizes pick the RunBlend instance.
 */
#include "display/BlendInstances.h"
#include "display/Blitters.h"

using namespace ov::blit;

void OVStretchDIB(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                  int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                  uint32_t mode, unsigned char opacity)
{
    // The mode is unsigned, so a negative one cast by a caller becomes huge and is refused here
    // too.
    if (mode > 16) {
        return;
    }
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    constexpr AlphaRule kKeep = AlphaRule::Keep;
    // With destination sizes of 3 and 4 each pair has its own key: 4 source bytes over 3 give 35.
    switch (f.srcBytes * 8 + f.dstBytes) {
    case 1 * 8 + 3: RunBlend<PlainSource<1>, 3, kKeep>(f, {}, mode, opacity); break;
    case 2 * 8 + 3: RunBlend<PlainSource<2>, 3, kKeep>(f, {}, mode, opacity); break;
    case 3 * 8 + 3: RunBlend<PlainSource<3>, 3, kKeep>(f, {}, mode, opacity); break;
    case 4 * 8 + 3: RunBlend<PlainSource<4>, 3, kKeep>(f, {}, mode, opacity); break;
    case 1 * 8 + 4: RunBlend<PlainSource<1>, 4, kKeep>(f, {}, mode, opacity); break;
    case 2 * 8 + 4: RunBlend<PlainSource<2>, 4, kKeep>(f, {}, mode, opacity); break;
    case 3 * 8 + 4: RunBlend<PlainSource<3>, 4, kKeep>(f, {}, mode, opacity); break;
    case 4 * 8 + 4: RunBlend<PlainSource<4>, 4, kKeep>(f, {}, mode, opacity); break;
    default: break;
    }
}
