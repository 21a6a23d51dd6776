#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/Blitters.h"

using namespace ov::blit;

namespace {

// Source-over on straight colours into a destination with alpha Ad, with coverage in units of
// 1/65025: J = 255 a + Ad (255 - a). The colours are the coverage-weighted mean of source and
// destination; the new alpha is J / 255, so a = 0 leaves it exactly as it was and an opaque
// result gets 255.
enum class Cover {
    Copy,          // source without alpha at full opacity: copied, alpha 255
    Opacity,       // source without alpha: a = opacity
    Alpha,         // source with alpha at full opacity: a = A
    AlphaOpacity,  // source with alpha: a = ((opacity + 1) A) >> 8
};

template <int SB, Cover C>
struct OverOp {
    uint32_t opacity;

    void Row(int64_t) {}

    void Px(uint8_t* d, const uint8_t* s, int64_t) const
    {
        const Pixel p = PlainSource<SB>{}.Read(s);
        if constexpr (C == Cover::Copy) {
            StorePixel4(d, p.b, p.g, p.r, 255);
        } else {
            uint32_t a;
            if constexpr (C == Cover::Opacity) {
                a = opacity;
            } else if constexpr (C == Cover::Alpha) {
                a = p.a;
            } else {
                a = ((opacity + 1) * p.a) >> 8;
            }
            const uint32_t ad = d[3];
            const uint32_t j = 65025 - (255 - a) * (255 - ad);
            if (j == 0) {
                return;  // transparent over transparent: nothing changes
            }
            const uint32_t ws = 255 * a;
            const uint32_t wd = ad * (255 - a);
            StorePixel4(d, (ws * p.b + wd * d[0]) / j, (ws * p.g + wd * d[1]) / j, (ws * p.r + wd * d[2]) / j,
                        j / 255);
        }
    }
};

template <int SB>
void RunOver(const Frame& f, uint8_t opacity)
{
    constexpr bool kAlpha = SB == 2 || SB == 4;
    if constexpr (kAlpha) {
        if (opacity == 255) {
            Run<SB, 4>(f, OverOp<SB, Cover::Alpha>{opacity});
        } else {
            Run<SB, 4>(f, OverOp<SB, Cover::AlphaOpacity>{opacity});
        }
    } else {
        if (opacity == 255) {
            Run<SB, 4>(f, OverOp<SB, Cover::Copy>{opacity});
        } else {
            Run<SB, 4>(f, OverOp<SB, Cover::Opacity>{opacity});
        }
    }
}

}  // namespace

void OVStretchDIB4(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                   int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                   unsigned char opacity)
{
    if (!dstInfo) {
        return;
    }
    const int depth = dstInfo->bmiHeader.biBitCount;
    if (depth < 32) {
        OVStretchDIB(dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits, 0, opacity);
        return;
    }
    if (depth > 32) {
        return;
    }
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    switch (f.srcBytes) {
    case 1: RunOver<1>(f, opacity); break;
    case 2: RunOver<2>(f, opacity); break;
    case 3: RunOver<3>(f, opacity); break;
    case 4: RunOver<4>(f, opacity); break;
    default: break;
    }
}
