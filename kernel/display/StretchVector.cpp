#include "display/BlendInstances.h"
#include "display/Blitters.h"

using namespace ov::blit;

void OVStretchVector(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                     int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                     uint32_t mode, unsigned char opacity, uint32_t keyColor)
{
    if (mode > 16) {
        return;
    }
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    // The key is formed once: a grey for grey sources, the blue, green and red bytes of the
    // colour (with a zero fourth byte) for colour sources. The key's highest byte is ignored.
    const uint32_t red = keyColor & 0xFF;
    const uint32_t green = (keyColor >> 8) & 0xFF;
    const uint32_t blue = (keyColor >> 16) & 0xFF;
    const uint32_t grey = (red + green + blue) / 3;
    const uint32_t colour = blue | (green << 8) | (red << 16);
    constexpr AlphaRule kKeep = AlphaRule::Keep;
    switch (f.srcBytes * 8 + f.dstBytes) {
    case 1 * 8 + 3: RunBlend<KeyedSource<1>, 3, kKeep>(f, {grey}, mode, opacity); break;
    case 2 * 8 + 3: RunBlend<KeyedSource<2>, 3, kKeep>(f, {grey}, mode, opacity); break;
    case 3 * 8 + 3: RunBlend<KeyedSource<3>, 3, kKeep>(f, {colour}, mode, opacity); break;
    case 4 * 8 + 3: RunBlend<KeyedSource<4>, 3, kKeep>(f, {colour}, mode, opacity); break;
    case 1 * 8 + 4: RunBlend<KeyedSource<1>, 4, kKeep>(f, {grey}, mode, opacity); break;
    case 2 * 8 + 4: RunBlend<KeyedSource<2>, 4, kKeep>(f, {grey}, mode, opacity); break;
    case 3 * 8 + 4: RunBlend<KeyedSource<3>, 4, kKeep>(f, {colour}, mode, opacity); break;
    case 4 * 8 + 4: RunBlend<KeyedSource<4>, 4, kKeep>(f, {colour}, mode, opacity); break;
    default: break;
    }
}
