/*
 * Blends one pixel by hue, lightness and saturation: both colours go through BlendRGBToHLS, mode M
 * picks each component from the source or the destination, and BlendHLSToRGB turns the mix back
 * into blue, green and red.
 */
#include "display/BlendHls.h"
#include "display/BlendOps.h"

namespace ov::blit {

template <uint32_t M>
void HlsBlend(uint32_t sb, uint32_t sg, uint32_t sr, uint32_t db, uint32_t dg, uint32_t dr, uint32_t* out)
{
    int16_t sh, sl, ss, dh, dl, ds;
    // The conversion takes red first while the parameters come blue first, so the order is swapped
    // here; the casts keep eight bits, so channels must be 0..255.
    BlendRGBToHLS(static_cast<uint8_t>(sr), static_cast<uint8_t>(sg), static_cast<uint8_t>(sb), &sh, &sl, &ss);
    BlendRGBToHLS(static_cast<uint8_t>(dr), static_cast<uint8_t>(dg), static_cast<uint8_t>(db), &dh, &dl, &ds);
    int16_t h, l, s;
    if constexpr (M == 13) {  // Hue: the source's hue
        h = sh, l = dl, s = ds;
    } else if constexpr (M == 14) {  // Saturation: the source's saturation
        h = dh, l = dl, s = ss;
    } else if constexpr (M == 15) {  // Color: the source's hue and saturation
        h = sh, l = dl, s = ss;
    } else {  // Luminosity: the source's lightness
        static_assert(M == 16);
        h = dh, l = sl, s = ds;
    }
    uint8_t r8, g8, b8;
    BlendHLSToRGB(h, l, s, &r8, &g8, &b8);
    out[0] = b8;
    out[1] = g8;
    out[2] = r8;
}

// The body lives in this source file, so each mode that other files link to is instantiated here.
template void HlsBlend<13>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
template void HlsBlend<14>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
template void HlsBlend<15>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);
template void HlsBlend<16>(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);

}  // namespace ov::blit
