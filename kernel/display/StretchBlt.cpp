#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/Blitters.h"

using namespace ov::blit;

namespace {

// A source without alpha is copied (grey into blue, green and red); a source with alpha is
// composited by it over a 24-bit destination, while a 32-bit destination takes its alpha.
// With Skip0 a source pixel of alpha 0 leaves the destination pixel as it was.
template <int SB, int DB, bool Skip0>
struct CopyOp {
    void Row(int64_t) {}

    void Px(uint8_t* d, const uint8_t* s, int64_t) const
    {
        if constexpr (SB == 1) {
            if constexpr (DB == 3) {
                StoreColour<3>(d, s[0], s[0], s[0]);
            } else {
                StorePixel4(d, s[0], s[0], s[0], 255);
            }
        } else if constexpr (SB == 2) {
            const uint32_t g = s[0];
            const uint32_t a = s[1];
            if (Skip0 && a == 0) {
                return;
            }
            if constexpr (DB == 3) {
                StoreColour<3>(d, Mix(a + 1, g, d[0]), Mix(a + 1, g, d[1]), Mix(a + 1, g, d[2]));
            } else {
                StorePixel4(d, g, g, g, a);
            }
        } else if constexpr (SB == 3) {
            if constexpr (DB == 3) {
                StoreColour<3>(d, s[0], s[1], s[2]);
            } else {
                StorePixel4(d, s[0], s[1], s[2], 255);
            }
        } else {
            const uint32_t a = s[3];
            if (Skip0 && a == 0) {
                return;
            }
            if constexpr (DB == 3) {
                StoreColour<3>(d, Mix(a + 1, s[0], d[0]), Mix(a + 1, s[1], d[1]), Mix(a + 1, s[2], d[2]));
            } else {
                StorePixel4(d, s[0], s[1], s[2], a);
            }
        }
    }
};

template <bool Skip0>
void StretchCopy(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                 int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits)
{
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    switch (f.srcBytes * 8 + f.dstBytes) {
    case 1 * 8 + 3: Run<1, 3>(f, CopyOp<1, 3, Skip0>{}); break;
    case 2 * 8 + 3: Run<2, 3>(f, CopyOp<2, 3, Skip0>{}); break;
    case 3 * 8 + 3: Run<3, 3>(f, CopyOp<3, 3, Skip0>{}); break;
    case 4 * 8 + 3: Run<4, 3>(f, CopyOp<4, 3, Skip0>{}); break;
    case 1 * 8 + 4: Run<1, 4>(f, CopyOp<1, 4, Skip0>{}); break;
    case 2 * 8 + 4: Run<2, 4>(f, CopyOp<2, 4, Skip0>{}); break;
    case 3 * 8 + 4: Run<3, 4>(f, CopyOp<3, 4, Skip0>{}); break;
    case 4 * 8 + 4: Run<4, 4>(f, CopyOp<4, 4, Skip0>{}); break;
    default: break;
    }
}

}  // namespace

void OVStretchBlt(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                  int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits)
{
    StretchCopy<false>(dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits);
}

void OVStretchBltSkip0(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh,
                       int sx, int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo,
                       const unsigned char* srcBits)
{
    StretchCopy<true>(dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits);
}
