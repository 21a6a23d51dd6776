// Normal and Multiply of byte levels (level v stands for v / 255) at an opacity in whole
// percents, in integers: the floor of the exact blend, which is what the merge stores for such
// levels. Under one pair of alpha bytes a channel's result is a fixed quotient of the target and
// source bytes, so the weights and the division are worked out once per pair.
//
// With U = 255 * 100 and A = sa * percent (the source alpha is A / U; sa is 255 without a band,
// da likewise), the combined alpha is W / (255 U) with W = 255 A + da U - A da, and 255 times the
// channel is
//     Normal:   (da (U - A) t + 255 A s) / W
//     Multiply: (da (U - A) t + A t s) / W
// for target byte t and source byte s. A pair whose W is below U (combined alpha below 1/255)
// has no weights: the merge clears those pixels.

#pragma once

#include <cstdint>

namespace ov {

struct ExactByteWeights {
    int mode = 0;            // 0 Normal, 2 Multiply
    uint32_t target = 0;     // weight of t: da (U - A), reduced
    uint32_t source = 0;     // weight of s (Normal, 255 A) or of t s (Multiply, A), reduced
    uint32_t divisor = 1;    // W, reduced by the weights' common factor, at least 2
    uint32_t magic = 0;      // ceil(2^shift / divisor), below 2^32
    int shift = 32;          // 31 + ceil(log2(divisor))
    // A divisor up to 256 keeps the numerators below 2^16; most such divisors have a reciprocal
    // below 2^16 too, `magic16` (0: none), the quotient being the product shifted 16 + `shift16`.
    uint32_t magic16 = 0;
    int shift16 = 0;
    uint8_t alpha = 0;  // the combined alpha byte, W / U
};

// The weights of the pair (da, sa) at `percent`; false for other modes, for a percent outside
// 0..100 and for a pair below the alpha cut.
bool ExactByteBlendWeights(int mode, int percent, int da, int sa, ExactByteWeights* weights);

// The quotient of a numerator below 2^31 by the divisor, as the reciprocal gives it: exact,
// since (magic * divisor - 2^shift) * numerator < divisor * 2^31 <= 2^shift.
inline uint32_t ExactQuotient(const ExactByteWeights& w, uint32_t numerator)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(numerator) * w.magic) >> w.shift);
}

// One channel's result for target byte t and source byte s.
inline uint8_t ExactByteBlend(const ExactByteWeights& w, uint8_t t, uint8_t s)
{
    const uint32_t n = w.mode == 0 ? w.target * t + w.source * s : t * (w.target + w.source * s);
    return static_cast<uint8_t>(ExactQuotient(w, n));
}

// True where the 64-byte form below may run (AVX-512 BW).
bool HasExactByteBlend64();

// `out[k]` = the result for `target[k]` and `source[k]`, k < 64; `out` may be `target`.
void ExactByteBlend64(const ExactByteWeights& w, const uint8_t* target, const uint8_t* source, uint8_t* out);

// The 64-pixel blocks of `channels` channels (1..4) from pixel j on, while the target alpha bytes
// stay `da` and the source alpha bytes `sa` (null pointers: no band): channel i's target bytes at
// `target[i]`, its source bytes at `source[i]`, the alpha set to `alphaOut` where `storeAlpha`.
// Bands that are not `apart` (one shown in two channels) are read whole before they are
// written. Returns the first pixel not done (j itself without AVX-512 BW).
int64_t ExactByteBlendRun(const ExactByteWeights& w, int channels, uint8_t* const* target,
                          const uint8_t* const* source, uint8_t* targetAlpha, uint8_t da, const uint8_t* sourceAlpha,
                          uint8_t sa, uint8_t alphaOut, bool storeAlpha, bool apart, int64_t j, int64_t count);

// True where the eight-pixel form below may run (AVX2).
bool HasExactByteBlend8();

// The last pair of alpha bytes that a stretch of 32 pixels shared, with its weights: kept by a caller from one call of the form below to the next, so that
// short runs of the same pair (a text picture's rows) work the weights out once.
struct ExactPairWeights {
    int key = -1;  // mode, percent and the pair; -1: none yet
    bool has = false;
    ExactByteWeights weights;
};

// Eight pixels at a time from pixel j on, each under its own pair of alpha bytes, while eight
// pixels remain: the target alpha bytes at `targetAlpha` (null: no band, 255 throughout; given,
// they are overwritten with the combined alpha) and the source alpha bytes at `sourceAlpha`
// (null: 255); channel i's target bytes at `target[i]` and source bytes at `source[i]`, i below
// `channels` (1..4), no band twice among the targets and the target alpha. Source bytes lie
// `stride` bytes apart: 1, bands; 4, the bytes of 32-bit pixels, whose first bytes are the
// lowest of the source pointers (the source alpha's among them). A pixel whose combined alpha
// is below 1/255 gets 0 in every channel and in the alpha. Mode 0 Normal, 2 Multiply, at
// `percent` (0..100). Stretches of 32 pixels under one pair go through that pair's weights,
// remembered in `last` (may be null). Returns the first pixel not done (j itself without AVX2).
int64_t ExactByteBlendPixels(int mode, int percent, int channels, uint8_t* const* target, const uint8_t* const* source,
                             uint8_t* targetAlpha, const uint8_t* sourceAlpha, int stride, int64_t j, int64_t count,
                             ExactPairWeights* last = nullptr);

}  // namespace ov
