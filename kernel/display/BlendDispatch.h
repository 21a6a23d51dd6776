#pragma once
// Choice of the pixel loop for the blending blitters (general, alpha-keeping and
// transparency-colour): once per call by path, opacity class and mode. Each blitter
// instantiates it for its own source kinds and destination depths.

#include <cstdint>
#include <utility>

#include "display/BlendOps.h"
#include "display/BlitFrame.h"
#include "display/DissolveNoise.h"

namespace ov::blit {

template <uint32_t M, Weight W, class Src, int DB, AlphaRule AR>
void RunMode(const Frame& f, const Src& src, uint32_t opacity1)
{
    Run<Src::kBytes, DB>(f, BlendOp<M, W, Src, DB, AR>{src, opacity1});
}

// Modes 0 and 2..16 with one weight rule. Slot 1 holds Normal; Dissolve never reaches it.
template <Weight W, class Src, int DB, AlphaRule AR, std::size_t... M>
void RunModes(const Frame& f, const Src& src, uint32_t mode, uint32_t opacity1, std::index_sequence<M...>)
{
    using Fn = void (*)(const Frame&, const Src&, uint32_t);
    static constexpr Fn kLoops[] = {&RunMode<(M == 1 ? 0u : static_cast<uint32_t>(M)), W, Src, DB, AR>...};
    kLoops[mode](f, src, opacity1);
}

template <class Src, int DB, AlphaRule AR>
void RunDissolve(const Frame& f, const Src& src, uint8_t opacity)
{
    constexpr bool kAlpha = Src::kAlpha;
    const uint32_t op1 = opacity + 1u;
    using Copy = BlendOp<0, Weight::None, Src, DB, AR>;
    using Over = BlendOp<0, kAlpha ? Weight::Alpha : Weight::None, Src, DB, AR>;
    if (opacity == 255 && (!kAlpha || !f.sameSize)) {
        // Full opacity draws as Normal, except a same-size source with alpha.
        Run<Src::kBytes, DB>(f, Over{src, op1});
        return;
    }
    const CDissolveNoise noise;
    if (f.sameSize) {
        // Chosen pixels take the source colour unmixed; the source alpha goes into the
        // threshold.
        if constexpr (!kAlpha) {
            RunSameSize<Src::kBytes, DB>(f, DissolveOp<Threshold::OpacityPlus1, Copy>{{src, op1}, noise.Table(), opacity});
        } else if (opacity == 255) {
            RunSameSize<Src::kBytes, DB>(f, DissolveOp<Threshold::AlphaPlus1, Copy>{{src, op1}, noise.Table(), opacity});
        } else {
            RunSameSize<Src::kBytes, DB>(f, DissolveOp<Threshold::AlphaOpacity, Copy>{{src, op1}, noise.Table(), opacity});
        }
    } else {
        // Scaled: the threshold is the opacity itself and chosen pixels are mixed by their
        // alpha.
        RunScaled<Src::kBytes, DB>(f, DissolveOp<Threshold::Opacity, Over>{{src, op1}, noise.Table(), opacity});
    }
}

// Blends the clipped rectangle of a set-up frame; mode must be 0..16.
template <class Src, int DB, AlphaRule AR>
void RunBlend(const Frame& f, const Src& src, uint32_t mode, uint8_t opacity)
{
    if (mode == 1) {
        RunDissolve<Src, DB, AR>(f, src, opacity);
        return;
    }
    const uint32_t op1 = opacity + 1u;
    constexpr auto kModes = std::make_index_sequence<17>{};
    if constexpr (Src::kAlpha) {
        if (opacity == 255) {
            RunModes<Weight::Alpha, Src, DB, AR>(f, src, mode, op1, kModes);
        } else {
            RunModes<Weight::AlphaOpacity, Src, DB, AR>(f, src, mode, op1, kModes);
        }
    } else {
        if (opacity == 255) {
            RunModes<Weight::None, Src, DB, AR>(f, src, mode, op1, kModes);
        } else {
            RunModes<Weight::Opacity, Src, DB, AR>(f, src, mode, op1, kModes);
        }
    }
}

}  // namespace ov::blit
