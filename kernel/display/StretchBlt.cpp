#include <cstdint>
#include <cstring>

#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/Blitters.h"

using namespace ov::blit;

namespace {

// A source without alpha is copied (grey into blue, green and red); a source with alpha is
// composited by it over a 24-bit destination, while a 32-bit destination takes its alpha.
// With Skip0 a source pixel of alpha 0 leaves a 32-bit destination pixel as it was; over a
// 24-bit destination alpha 0 changes nothing anyway.
template <int SB, int DB, bool Skip0>
struct CopyOp {
    void Row(int64_t) {}

    void Px(uint8_t* d, const uint8_t* s, int64_t) const
    {
        if constexpr (DB == 4) {
            uint32_t w;
            uint32_t a = 255;
            if constexpr (SB == 1) {
                w = Word(s[0], s[0], s[0], 255);
            } else if constexpr (SB == 2) {
                a = s[1];
                w = Word(s[0], s[0], s[0], a);
            } else if constexpr (SB == 3) {
                w = Word(s[0], s[1], s[2], 255);
            } else {
                w = LoadWord(s);
                a = w >> 24;
            }
            if constexpr (Skip0 && (SB == 2 || SB == 4)) {
                // Selected rather than branched on, so the loop stays vectorisable.
                const uint32_t old = LoadWord(d);
                w = a == 0 ? old : w;
            }
            StoreWord(d, w);
        } else if constexpr (SB == 1) {
            d[0] = d[1] = d[2] = s[0];
        } else if constexpr (SB == 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        } else {
            const Pixel p = PlainSource<SB>{}.Read(s);
            const uint32_t e = p.a + 1;
            d[0] = static_cast<uint8_t>(Mix(e, p.b, d[0]));
            d[1] = static_cast<uint8_t>(Mix(e, p.g, d[1]));
            d[2] = static_cast<uint8_t>(Mix(e, p.r, d[2]));
        }
    }
};

// A scaled copy. An enlarged source gives several destination rows from one source row; where
// a pixel does not depend on the destination, such a row is the row above it over again and is
// copied whole. (Bitmaps that share memory are stepped pixel by pixel as ever: the row above
// may have overwritten the source.)
template <int SB, int DB, bool Skip0>
inline void RunScaledCopy(const Frame& f)
{
    constexpr bool kOwnPixels = DB == 4 ? !(Skip0 && (SB == 2 || SB == 4)) : (SB == 1 || SB == 3);
    const CopyOp<SB, DB, Skip0> op{};
    if (!kOwnPixels || f.stepY != 0 || SharesMemory(f)) {
        RunScaled<SB, DB>(f, op);
        return;
    }
    const ScaledColumns table(f);
    const int64_t* cols = table.Get();
    if (!cols) {
        RunScaled<SB, DB>(f, op);
        return;
    }
    const size_t bytes = static_cast<size_t>(f.width * DB);
    const uint8_t* above = nullptr;
    int64_t aboveRow = -1;
    int64_t srow = f.srcY0;
    int32_t fy = f.fracY0;
    for (int64_t j = 0; j < f.height; ++j) {
        uint8_t* d = f.DstPixel(f.left, f.top + j);
        if (srow == aboveRow) {
            std::memcpy(d, above, bytes);
        } else {
            const uint8_t* s = f.SrcRow(srow);
            for (int64_t k = 0; k < f.width; ++k) {
                op.Px(d + k * DB, s + cols[k] * SB, cols[k]);
            }
            above = d;
            aboveRow = srow;
        }
        fy += f.fracStepY;
        if (fy >= kFracOne) {
            ++srow;
            fy -= kFracOne;
        }
    }
}

template <bool SameSize, int SB, int DB, bool Skip0>
inline void RunCopyPath(const Frame& f)
{
    if constexpr (SameSize) {
        RunSameSize<SB, DB>(f, CopyOp<SB, DB, Skip0>{});
    } else {
        RunScaledCopy<SB, DB, Skip0>(f);
    }
}

template <bool SameSize, bool Skip0>
inline void RunCopy(const Frame& f)
{
    switch (f.srcBytes * 8 + f.dstBytes) {
    case 1 * 8 + 3: RunCopyPath<SameSize, 1, 3, Skip0>(f); break;
    case 2 * 8 + 3: RunCopyPath<SameSize, 2, 3, Skip0>(f); break;
    case 3 * 8 + 3: RunCopyPath<SameSize, 3, 3, Skip0>(f); break;
    case 4 * 8 + 3: RunCopyPath<SameSize, 4, 3, Skip0>(f); break;
    case 1 * 8 + 4: RunCopyPath<SameSize, 1, 4, Skip0>(f); break;
    case 2 * 8 + 4: RunCopyPath<SameSize, 2, 4, Skip0>(f); break;
    case 3 * 8 + 4: RunCopyPath<SameSize, 3, 4, Skip0>(f); break;
    case 4 * 8 + 4: RunCopyPath<SameSize, 4, 4, Skip0>(f); break;
    default: break;
    }
}

template <bool Skip0>
OV_BLIT_VECTOR_LOOPS void RunSameSizeCopy(const Frame& f)
{
    RunCopy<true, Skip0>(f);
}

template <bool Skip0>
OV_BLIT_VECTOR_LOOPS void RunScaledCopies(const Frame& f)
{
    RunCopy<false, Skip0>(f);
}

template <bool Skip0>
void StretchCopy(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                 int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits)
{
    Frame f;
    if (!SetupFrame(f, dstInfo, dstBits, dx, dy, dw, dh, sx, sy, sw, sh, srcInfo, srcBits)) {
        return;
    }
    if (!f.sameSize) {
        RunScaledCopies<Skip0>(f);
        return;
    }
    const bool plainCopy = f.srcBytes == f.dstBytes && (f.srcBytes == 3 || (f.srcBytes == 4 && !Skip0));
    if (plainCopy) {
        // Same layout on both sides: whole rows at once, and the whole rectangle at once when
        // its rows fill both bitmaps' rows without padding, so that they lie end to end.
        const size_t bytes = static_cast<size_t>(f.width * f.dstBytes);
        if (f.left == 0 && f.srcX0 == 0 && static_cast<int64_t>(bytes) == f.dstStride &&
            f.dstStride == f.srcStride) {
            std::memcpy(f.DstPixel(0, f.top + f.height - 1), f.SrcRow(f.srcY0 + f.height - 1),
                        bytes * static_cast<size_t>(f.height));
            return;
        }
        for (int64_t j = 0; j < f.height; ++j) {
            std::memcpy(f.DstPixel(f.left, f.top + j), f.SrcRow(f.srcY0 + j) + f.srcX0 * f.srcBytes, bytes);
        }
        return;
    }
    RunSameSizeCopy<Skip0>(f);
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
