#pragma once
// Choice of the pixel loop for the blending blitters (general, alpha-keeping and
// transparency-colour): once per call by path, opacity class and mode. Each blitter
// instantiates it for its own source kinds and destination depths.

#include <cstdint>

#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/DissolveNoise.h"

namespace ov::blit {

// Modes 0 and 2..12 with one weight rule.
template <bool SameSize, Weight W, class Src, int DB, AlphaRule AR>
inline void RunChannelMode(const Frame& f, const Src& src, uint32_t mode, uint32_t opacity1)
{
#define OV_BLIT_MODE(M)                                                                        \
    case M:                                                                                    \
        RunPath<SameSize, Src::kBytes, DB>(f, BlendOp<M, W, Src, DB, AR>{src, opacity1}); \
        break;
    switch (mode) {
        OV_BLIT_MODE(0)
        OV_BLIT_MODE(2)
        OV_BLIT_MODE(3)
        OV_BLIT_MODE(4)
        OV_BLIT_MODE(5)
        OV_BLIT_MODE(6)
        OV_BLIT_MODE(7)
        OV_BLIT_MODE(8)
        OV_BLIT_MODE(9)
        OV_BLIT_MODE(10)
        OV_BLIT_MODE(11)
        OV_BLIT_MODE(12)
    default:
        break;
    }
}

// Modes 13..16, which go through hue, lightness and saturation per pixel.
template <bool SameSize, Weight W, class Src, int DB, AlphaRule AR>
inline void RunHlsMode(const Frame& f, const Src& src, uint32_t mode, uint32_t opacity1)
{
    switch (mode) {
        OV_BLIT_MODE(13)
        OV_BLIT_MODE(14)
        OV_BLIT_MODE(15)
        OV_BLIT_MODE(16)
    default:
        break;
    }
#undef OV_BLIT_MODE
}

template <bool SameSize, class Src, int DB, AlphaRule AR>
inline void RunDissolve(const Frame& f, const Src& src, uint8_t opacity)
{
    constexpr bool kAlpha = Src::kAlpha;
    constexpr int SB = Src::kBytes;
    const uint32_t op1 = opacity + 1u;
    using Copy = BlendOp<0, Weight::None, Src, DB, AR>;
    using Over = BlendOp<0, kAlpha ? Weight::Alpha : Weight::None, Src, DB, AR>;
    if (opacity == 255 && (!kAlpha || !SameSize)) {
        // Full opacity draws as Normal, except a same-size source with alpha.
        RunPath<SameSize, SB, DB>(f, Over{src, op1});
        return;
    }
    const CDissolveNoise noise;
    if constexpr (SameSize) {
        // Chosen pixels take the source colour unmixed; the source alpha goes into the
        // threshold.
        if constexpr (!kAlpha) {
            RunSameSize<SB, DB>(f, DissolveOp<Threshold::OpacityPlus1, Copy>{{src, op1}, noise.Table(), opacity});
        } else if (opacity == 255) {
            RunSameSize<SB, DB>(f, DissolveOp<Threshold::AlphaPlus1, Copy>{{src, op1}, noise.Table(), opacity});
        } else {
            RunSameSize<SB, DB>(f, DissolveOp<Threshold::AlphaOpacity, Copy>{{src, op1}, noise.Table(), opacity});
        }
    } else {
        // Scaled: the threshold is the opacity itself and chosen pixels are mixed by their
        // alpha.
        RunScaled<SB, DB>(f, DissolveOp<Threshold::Opacity, Over>{{src, op1}, noise.Table(), opacity});
    }
}

// Every mode of one path; Hls selects modes 13..16, otherwise 0..12.
//
// Weights: a weight of 256 gives the blend value exactly, and ((A * 256) >> 8) + 1 = A + 1, so
// the opacity weight also serves full opacity. Normal, the mode nearly every layer uses,
// keeps its own full-opacity loop without the mixing arithmetic (a plain copy for a source
// without alpha); the other modes share one loop for all opacities.
template <bool SameSize, bool Hls, class Src, int DB, AlphaRule AR>
inline void RunModes(const Frame& f, const Src& src, uint32_t mode, uint8_t opacity)
{
    constexpr Weight kFull = Src::kAlpha ? Weight::Alpha : Weight::None;
    constexpr Weight kAny = Src::kAlpha ? Weight::AlphaOpacity : Weight::Opacity;
    const uint32_t op1 = opacity + 1u;
    if constexpr (Hls) {
        RunHlsMode<SameSize, kAny, Src, DB, AR>(f, src, mode, op1);
    } else if (mode == 1) {
        RunDissolve<SameSize, Src, DB, AR>(f, src, opacity);
    } else if (mode == 0 && opacity == 255) {
        RunPath<SameSize, Src::kBytes, DB>(f, BlendOp<0, kFull, Src, DB, AR>{src, op1});
    } else {
        RunChannelMode<SameSize, kAny, Src, DB, AR>(f, src, mode, op1);
    }
}

// The same-size loops are the ones that vectorise: modes 0..12 here,
template <class Src, int DB, AlphaRule AR>
void RunSameSizeChannelModes(const Frame& f, const Src& src, uint32_t mode, uint8_t opacity)
{
    RunWidest([&] { RunModes<true, false, Src, DB, AR>(f, src, mode, opacity); });
}

// modes 13..16 here (their conversions have no branches).
template <class Src, int DB, AlphaRule AR>
void RunSameSizeHlsModes(const Frame& f, const Src& src, uint32_t mode, uint8_t opacity)
{
    RunWidest([&] { RunModes<true, true, Src, DB, AR>(f, src, mode, opacity); });
}

// Blends the clipped rectangle of a set-up frame; mode must be 0..16.
template <class Src, int DB, AlphaRule AR>
void RunBlend(const Frame& f, const Src& src, uint32_t mode, uint8_t opacity)
{
    const bool hls = mode >= 13;
    if (f.sameSize) {
        if (hls) {
            RunSameSizeHlsModes<Src, DB, AR>(f, src, mode, opacity);
        } else {
            RunSameSizeChannelModes<Src, DB, AR>(f, src, mode, opacity);
        }
    } else {
        if (hls) {
            RunModes<false, true, Src, DB, AR>(f, src, mode, opacity);
        } else {
            RunModes<false, false, Src, DB, AR>(f, src, mode, opacity);
        }
    }
}

}  // namespace ov::blit
