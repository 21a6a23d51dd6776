#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/Blitters.h"

using namespace ov::blit;

namespace {

// Source-over on straight colours into a destination with alpha Ad, with coverage in units of
// 1/65025: J = 255 a + Ad (255 - a). The colours are the coverage-weighted mean of source and
// destination, truncated; the new alpha is J / 255, so a = 0 leaves it exactly as it was and
// an opaque result gets 255.
enum class Cover {
    Copy,          // source without alpha at full opacity: copied, alpha 255
    Opacity,       // source without alpha: a = opacity
    Alpha,         // source with alpha at full opacity: a = A
    AlphaOpacity,  // source with alpha: a = ((opacity + 1) A) >> 8
};

// trunc(n / j) for n <= 255 j, through one reciprocal per pixel instead of three integer
// divisions. The quotient is at most 255 and, when it is not whole, at least 1 / j >= 1/65025
// away from the next integer; the reciprocal and the product carry a relative error below
// 2^-52, so adding 1e-9 makes whole quotients exact without ever pushing a fractional one over.
// Signed conversions on both sides, which the vector units have (the values fit easily).
inline uint32_t Quotient(uint32_t n, double reciprocal)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(n)) * reciprocal + 1e-9));
}

template <int SB, Cover C>
struct OverOp {
    uint32_t opacity;

    void Row(int64_t) {}

    // The source's cover a of a pixel (not for a copy).
    uint32_t CoverOf(const Pixel& p) const
    {
        if constexpr (C == Cover::Opacity) {
            return opacity;
        } else if constexpr (C == Cover::Alpha) {
            return p.a;
        } else {
            return ((opacity + 1) * p.a) >> 8;
        }
    }

    void Px(uint8_t* d, const uint8_t* s, int64_t) const
    {
        const Pixel p = PlainSource<SB>{}.Read(s);
        if constexpr (C == Cover::Copy) {
            StoreWord(d, Word(p.b, p.g, p.r, 255));
        } else {
            const uint32_t a = CoverOf(p);
            const uint32_t old = LoadWord(d);
            const uint32_t ad = old >> 24;
            const uint32_t j = 65025 - (255 - a) * (255 - ad);
            // j = 0 (transparent over transparent) keeps the pixel. Both cases are computed and
            // one is kept by a mask, so the loop has no branch and vectorises.
            const uint32_t keep = 0u - static_cast<uint32_t>(j == 0);
            const double rj = 1.0 / static_cast<double>(static_cast<int32_t>(j | (keep & 1)));
            const uint32_t ws = 255 * a;
            const uint32_t wd = ad * (255 - a);
            const uint32_t w = Word(Quotient(ws * p.b + wd * (old & 0xFF), rj),
                                    Quotient(ws * p.g + wd * ((old >> 8) & 0xFF), rj),
                                    Quotient(ws * p.r + wd * ((old >> 16) & 0xFF), rj), j / 255);
            StoreWord(d, (old & keep) | (w & ~keep));
        }
    }
};

// Over an opaque destination (alpha 255) the coverage is 65025 whatever the source, the new
// alpha stays 255 and both weights share the factor 255, so each colour is
// trunc((a s + (255 - a) d) / 255): no per-pixel division. It gives the very bytes of the
// general rule.
template <int SB, Cover C>
struct OverOpaqueOp {
    uint32_t opacity;

    // The new word over the destination word `old`.
    uint32_t Value(uint32_t old, const uint8_t* s) const
    {
        const Pixel p = PlainSource<SB>{}.Read(s);
        uint32_t a;
        if constexpr (C == Cover::Opacity) {
            a = opacity;
        } else if constexpr (C == Cover::Alpha) {
            a = p.a;
        } else {
            a = ((opacity + 1) * p.a) >> 8;
        }
        const uint32_t na = 255 - a;
        return Word(DivideBy<255, 65025>(a * p.b + na * (old & 0xFF)), DivideBy<255, 65025>(a * p.g + na * ((old >> 8) & 0xFF)),
                    DivideBy<255, 65025>(a * p.r + na * ((old >> 16) & 0xFF)), 255);
    }
};

// Same-size rows in runs of 16 pixels: a run whose destination is wholly opaque, as the
// compositor's surfaces nearly always are, takes the division-free rule. The rows of a
// bottom-up bitmap lie in memory from the last to the first: unless the bitmaps share memory,
// they are worked in that order, so that both are read in one ascending stream, which the
// processor fetches ahead (row by row downwards, each row began a stream anew).
template <int SB, Cover C>
inline void RunOverSameSizeRuns(const Frame& f, uint8_t opacity)
{
    constexpr int64_t kRun = 16;
    const OverOp<SB, C> general{opacity};
    const OverOpaqueOp<SB, C> opaque{opacity};
    const bool upwards = !SharesMemory(f);
    for (int64_t r = 0; r < f.height; ++r) {
        const int64_t j = upwards ? f.height - 1 - r : r;
        uint8_t* d = f.DstPixel(f.left, f.top + j);
        const uint8_t* s = f.SrcRow(f.srcY0 + j) + f.srcX0 * SB;
        const int64_t n = f.width;
        int64_t k = 0;
        for (; k + kRun <= n; k += kRun) {
            uint8_t* dr = d + k * 4;
            const uint8_t* sr = s + k * SB;
            // The opaque rule is worked out for the run while its destination alphas are
            // gathered, in one vector pass; it is kept if they all are 255.
            uint32_t words = 0xFFFFFFFFu;
            uint32_t value[kRun];
            for (int64_t i = 0; i < kRun; ++i) {
                const uint32_t old = LoadWord(dr + i * 4);
                words &= old;
                value[i] = opaque.Value(old, sr + i * SB);
            }
            if ((words >> 24) == 255) {
                for (int64_t i = 0; i < kRun; ++i) {
                    StoreWord(dr + i * 4, value[i]);
                }
            } else {
                for (int64_t i = 0; i < kRun; ++i) {
                    general.Px(dr + i * 4, sr + i * SB, 0);
                }
            }
        }
        // The row's end, pixel by pixel: the whole of a stamp narrower than a run, such as a
        // marker's picture, whose pixels are mostly wholly clear or wholly solid, mostly over
        // a layer's clear pixels. Each of these cases has the very bytes of the general rule
        // without its division: a cover of 0 leaves the destination word as it is (J = 255 Ad,
        // the colours come back whole and the alpha stays Ad; J = 0 keeps the word); a cover
        // of 255 gives the source colour with alpha 255 (J = 65025); over a clear destination
        // (J = 255 a) the source colour comes back whole with alpha a; over an opaque one the
        // division-free rule of the runs holds.
        for (; k < n; ++k) {
            uint8_t* dp = d + k * 4;
            const uint8_t* sp = s + k * SB;
            const Pixel p = PlainSource<SB>{}.Read(sp);
            const uint32_t a = general.CoverOf(p);
            if (a == 0) {
                continue;
            }
            if (a == 255) {
                StoreWord(dp, Word(p.b, p.g, p.r, 255));
                continue;
            }
            const uint32_t old = LoadWord(dp);
            if ((old >> 24) == 0) {
                StoreWord(dp, Word(p.b, p.g, p.r, a));
            } else if ((old >> 24) == 255) {
                StoreWord(dp, opaque.Value(old, sp));
            } else {
                general.Px(dp, sp, 0);
            }
        }
    }
}

template <bool SameSize, int SB, Cover C>
inline void RunOverCover(const Frame& f, uint8_t opacity)
{
    if constexpr (SameSize && C != Cover::Copy) {
        RunOverSameSizeRuns<SB, C>(f, opacity);
    } else {
        RunPath<SameSize, SB, 4>(f, OverOp<SB, C>{opacity});
    }
}

template <bool SameSize, int SB>
inline void RunOver(const Frame& f, uint8_t opacity)
{
    constexpr bool kAlpha = SB == 2 || SB == 4;
    if constexpr (kAlpha) {
        if (opacity == 255) {
            RunOverCover<SameSize, SB, Cover::Alpha>(f, opacity);
        } else {
            RunOverCover<SameSize, SB, Cover::AlphaOpacity>(f, opacity);
        }
    } else {
        if (opacity == 255) {
            RunOverCover<SameSize, SB, Cover::Copy>(f, opacity);
        } else {
            RunOverCover<SameSize, SB, Cover::Opacity>(f, opacity);
        }
    }
}

template <bool SameSize>
inline void RunOverDepth(const Frame& f, uint8_t opacity)
{
    switch (f.srcBytes) {
    case 1: RunOver<SameSize, 1>(f, opacity); break;
    case 2: RunOver<SameSize, 2>(f, opacity); break;
    case 3: RunOver<SameSize, 3>(f, opacity); break;
    case 4: RunOver<SameSize, 4>(f, opacity); break;
    default: break;
    }
}

void RunOverSameSize(const Frame& f, uint8_t opacity)
{
    RunWidest([&] { RunOverDepth<true>(f, opacity); });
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
    if (f.sameSize) {
        RunOverSameSize(f, opacity);
    } else {
        RunOverDepth<false>(f, opacity);
    }
}
