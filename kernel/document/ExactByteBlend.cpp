#include "document/ExactByteBlend.h"

#include "document/ByteLanes.h"

#include <algorithm>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov {

bool ExactByteBlendWeights(int mode, int percent, int da, int sa, ExactByteWeights* weights)
{
    if ((mode != 0 && mode != 2) || percent < 0 || percent > 100 || da < 0 || da > 255 || sa < 0 || sa > 255)
        return false;
    const uint64_t u = 255 * 100;
    const uint64_t a = static_cast<uint64_t>(sa) * static_cast<uint64_t>(percent);
    const uint64_t d = static_cast<uint64_t>(da);
    const uint64_t w = 255 * a + d * u - a * d;
    if (w < u)
        return false;
    weights->alpha = static_cast<uint8_t>(w / u);
    uint64_t target = d * (u - a);
    uint64_t source = mode == 0 ? 255 * a : a;
    uint64_t divisor = w;
    const uint64_t common = std::gcd(std::gcd(target, source), divisor);
    target /= common;
    source /= common;
    divisor /= common;
    // A divisor of 1 would need a shift below 32, which the 64-byte form does not take.
    if (divisor == 1) {
        target *= 2;
        source *= 2;
        divisor = 2;
    }
    int bits = 0;
    while ((uint64_t{1} << bits) < divisor)
        ++bits;
    weights->mode = mode;
    weights->target = static_cast<uint32_t>(target);
    weights->source = static_cast<uint32_t>(source);
    weights->divisor = static_cast<uint32_t>(divisor);
    weights->shift = 31 + bits;
    weights->magic = static_cast<uint32_t>(((uint64_t{1} << weights->shift) + divisor - 1) / divisor);
    // The 16-bit reciprocal, exact for numerators up to 255 times the divisor as above.
    weights->magic16 = 0;
    weights->shift16 = 0;
    for (int k = 16; divisor <= 256 && k < 32; ++k) {
        const uint64_t magic = ((uint64_t{1} << k) + divisor - 1) / divisor;
        if (magic >= 0x10000)
            break;
        if ((magic * divisor - (uint64_t{1} << k)) * 255 * divisor < (uint64_t{1} << k)) {
            weights->magic16 = static_cast<uint32_t>(magic);
            weights->shift16 = k - 16;
            break;
        }
    }
    return true;
}

#if defined(__x86_64__)

bool HasExactByteBlend64()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

namespace {

#define OV_EXACT_WIDE __attribute__((target("avx512f,avx512bw")))

// The weights and the reciprocal in every lane.
struct WideWeights {
    __m512i low, high;  // Normal: the halves of the weights below and above bit 15; Multiply: A s and the target weight
    __m512i magic;
    __m512i shift, shiftHigh;
};

OV_EXACT_WIDE inline WideWeights Broadcast(const ExactByteWeights& w)
{
    WideWeights v;
    if (w.magic16 != 0) {
        // 16-bit lanes.
        v.low = _mm512_set1_epi16(static_cast<short>(w.target));
        v.high = _mm512_set1_epi16(static_cast<short>(w.source));
        v.magic = _mm512_set1_epi16(static_cast<short>(w.magic16));
        v.shift = v.shiftHigh = _mm512_set1_epi16(static_cast<short>(w.shift16));
        return v;
    }
    if (w.mode == 0) {
        v.low = _mm512_set1_epi32(static_cast<int>((w.target & 0x7FFF) | (w.source & 0x7FFF) << 16));
        v.high = _mm512_set1_epi32(static_cast<int>((w.target >> 15) | (w.source >> 15) << 16));
    } else {
        v.low = _mm512_set1_epi32(static_cast<int>(w.source << 16));
        v.high = _mm512_set1_epi32(static_cast<int>(w.target));
    }
    v.magic = _mm512_set1_epi64(static_cast<long long>(w.magic));
    v.shift = _mm512_set1_epi64(w.shift);
    v.shiftHigh = _mm512_set1_epi64(w.shift - 32);
    return v;
}

// The quotients of the sixteen numerators by the divisor: the even lanes' products hold their
// quotient in their low half once shifted, the odd lanes' in their high half.
OV_EXACT_WIDE inline __m512i Quotients(__m512i n, const WideWeights& v)
{
    // (The masked forms spare GCC's warning about the plain ones' undefined inputs.)
    const __m512i even = _mm512_maskz_srlv_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, n, v.magic), v.shift);
    const __m512i swapped = _mm512_maskz_shuffle_epi32(0xFFFF, n, _MM_PERM_CDAB);
    const __m512i odd = _mm512_maskz_srlv_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, swapped, v.magic), v.shiftHigh);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

// The 64 results for the 64 target and source bytes where the divisor (up to 256) has a 16-bit
// reciprocal: the numerators (Normal, `Mode` 0, or Multiply, 2) and the quotients in 16-bit lanes.
template <int Mode>
OV_EXACT_WIDE inline __m512i Short64(__m512i t, __m512i s, const WideWeights& v)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i q[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i t16 = h == 0 ? _mm512_unpacklo_epi8(t, zero) : _mm512_unpackhi_epi8(t, zero);
        const __m512i s16 = h == 0 ? _mm512_unpacklo_epi8(s, zero) : _mm512_unpackhi_epi8(s, zero);
        __m512i n;
        if constexpr (Mode == 0)
            n = _mm512_add_epi16(_mm512_mullo_epi16(t16, v.low), _mm512_mullo_epi16(s16, v.high));
        else
            n = _mm512_mullo_epi16(t16, _mm512_add_epi16(_mm512_mullo_epi16(s16, v.high), v.low));
        q[h] = _mm512_srlv_epi16(_mm512_mulhi_epu16(n, v.magic), v.shift);
    }
    return _mm512_packus_epi16(q[0], q[1]);
}

// The same in 32-bit lanes: Normal (`Mode` 0: target t + source s, as products of 16-bit halves,
// the weights split at bit 15 unless `Narrow`) or Multiply (2: t (target + source s)).
template <int Mode, bool Narrow>
OV_EXACT_WIDE inline __m512i Long64(__m512i t, __m512i s, const WideWeights& v)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i t16[2] = {_mm512_unpacklo_epi8(t, zero), _mm512_unpackhi_epi8(t, zero)};
    const __m512i s16[2] = {_mm512_unpacklo_epi8(s, zero), _mm512_unpackhi_epi8(s, zero)};
    __m512i q[4];
    for (int k = 0; k < 4; ++k) {
        // Each 32-bit lane holds t in its low half and s in its high half.
        const __m512i pair = k % 2 == 0 ? _mm512_unpacklo_epi16(t16[k / 2], s16[k / 2])
                                        : _mm512_unpackhi_epi16(t16[k / 2], s16[k / 2]);
        __m512i n;
        if constexpr (Mode == 0) {
            n = _mm512_madd_epi16(pair, v.low);
            if constexpr (!Narrow)
                n = _mm512_add_epi32(n, _mm512_maskz_slli_epi32(0xFFFF, _mm512_madd_epi16(pair, v.high), 15));
        } else {
            const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(pair, v.low), v.high);
            n = _mm512_mullo_epi32(_mm512_and_si512(pair, _mm512_set1_epi32(0xFFFF)), sum);
        }
        q[k] = Quotients(n, v);
    }
    return _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]), _mm512_packus_epi32(q[2], q[3]));
}

// The 64 results for the 64 target and source bytes: `Mode` 0 and 2 as Long64, 1 and 3 Normal
// and Multiply as Short64.
template <int Mode, bool Narrow>
OV_EXACT_WIDE inline __m512i Blend64(__m512i t, __m512i s, const WideWeights& v)
{
    if constexpr (Mode == 1)
        return Short64<0>(t, s, v);
    else if constexpr (Mode == 3)
        return Short64<2>(t, s, v);
    else
        return Long64<Mode, Narrow>(t, s, v);
}

template <int Mode, bool Narrow>
OV_EXACT_WIDE int64_t Run(const ExactByteWeights& w, int channels, uint8_t* const* target,
                          const uint8_t* const* source, uint8_t* targetAlpha, uint8_t da, const uint8_t* sourceAlpha,
                          uint8_t sa, uint8_t alphaOut, bool storeAlpha, bool apart, int64_t j, int64_t count)
{
    const WideWeights v = Broadcast(w);
    const __m512i daLanes = _mm512_set1_epi8(static_cast<char>(da));
    const __m512i saLanes = _mm512_set1_epi8(static_cast<char>(sa));
    const __m512i alphaLanes = _mm512_set1_epi8(static_cast<char>(alphaOut));
    for (; j + 64 <= count; j += 64) {
        if (targetAlpha && _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(targetAlpha + j), daLanes) != 0)
            break;
        if (sourceAlpha && _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(sourceAlpha + j), saLanes) != 0)
            break;
        if (apart) {
            for (int i = 0; i < channels; ++i)
                _mm512_storeu_si512(target[i] + j, Blend64<Mode, Narrow>(_mm512_loadu_si512(target[i] + j),
                                                                         _mm512_loadu_si512(source[i] + j), v));
        } else {
            // Bands that repeat: every channel is read before any is stored.
            __m512i out[4];
            for (int i = 0; i < channels; ++i)
                out[i] = Blend64<Mode, Narrow>(_mm512_loadu_si512(target[i] + j), _mm512_loadu_si512(source[i] + j), v);
            for (int i = 0; i < channels; ++i)
                _mm512_storeu_si512(target[i] + j, out[i]);
        }
        if (storeAlpha)
            _mm512_storeu_si512(targetAlpha + j, alphaLanes);
    }
    return j;
}

bool NarrowWeights(const ExactByteWeights& w)
{
    return w.target < 0x8000 && w.source < 0x8000;
}

}  // namespace

OV_EXACT_WIDE void ExactByteBlend64(const ExactByteWeights& w, const uint8_t* target, const uint8_t* source,
                                   uint8_t* out)
{
    const WideWeights v = Broadcast(w);
    const __m512i t = _mm512_loadu_si512(target), s = _mm512_loadu_si512(source);
    const __m512i r = w.magic16 != 0 ? (w.mode == 0 ? Blend64<1, true>(t, s, v) : Blend64<3, true>(t, s, v))
                      : w.mode != 0  ? Blend64<2, false>(t, s, v)
                      : NarrowWeights(w) ? Blend64<0, true>(t, s, v)
                                     : Blend64<0, false>(t, s, v);
    _mm512_storeu_si512(out, r);
}

int64_t ExactByteBlendRun(const ExactByteWeights& w, int channels, uint8_t* const* target,
                          const uint8_t* const* source, uint8_t* targetAlpha, uint8_t da, const uint8_t* sourceAlpha,
                          uint8_t sa, uint8_t alphaOut, bool storeAlpha, bool apart, int64_t j, int64_t count)
{
    if (channels < 1 || channels > 4)
        return j;
    if (w.magic16 != 0 && w.mode == 0)
        return Run<1, true>(w, channels, target, source, targetAlpha, da, sourceAlpha, sa, alphaOut, storeAlpha, apart,
                            j, count);
    if (w.magic16 != 0)
        return Run<3, true>(w, channels, target, source, targetAlpha, da, sourceAlpha, sa, alphaOut, storeAlpha, apart,
                            j, count);
    if (w.mode != 0)
        return Run<2, false>(w, channels, target, source, targetAlpha, da, sourceAlpha, sa, alphaOut, storeAlpha,
                             apart, j, count);
    if (NarrowWeights(w))
        return Run<0, true>(w, channels, target, source, targetAlpha, da, sourceAlpha, sa, alphaOut, storeAlpha, apart,
                            j, count);
    return Run<0, false>(w, channels, target, source, targetAlpha, da, sourceAlpha, sa, alphaOut, storeAlpha, apart, j,
                         count);
}

#undef OV_EXACT_WIDE

bool HasExactByteBlend8()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace {

#define OV_EXACT_EIGHT __attribute__((target("avx2")))

using lanes::Bytes8;
using lanes::SourceBytes8;
using lanes::Store8;

// floor(n / d) in each lane, for 0 <= n < 2^31 and 0 < d < 2^24 with a quotient below 2^8, from
// `reciprocal` = 1 / d in single precision: the estimate n * (1 / d) is within 2^-21 of n / d
// relatively, less than one unit at these quotients, so its truncation is the floor or one
// either side of it, which the remainder then tells. (A lane whose d is 0 gives garbage.)
OV_EXACT_EIGHT inline __m256i Floor8(__m256i n, __m256i d, __m256 reciprocal)
{
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), reciprocal));
    const __m256i rem = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    // A negative remainder: one less (the comparison's all-ones lane is -1).
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));
    // A remainder of d or more: one more.
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));
    return q;
}

// The numerators of eight pixels in 32-bit lanes from their target and source bytes t and s:
// Normal (`Mode` 0) tw t + sw s, Multiply (2) t (tw + sw s).
template <int Mode>
OV_EXACT_EIGHT inline __m256i Numerators8(__m256i t, __m256i s, __m256i tw, __m256i sw)
{
    if constexpr (Mode == 0)
        return _mm256_add_epi32(_mm256_mullo_epi32(tw, t), _mm256_mullo_epi32(sw, s));
    else
        return _mm256_mullo_epi32(t, _mm256_add_epi32(tw, _mm256_mullo_epi32(sw, s)));
}

// The 32 lanes (0..255 each) of four registers of eight as 32 bytes in their order.
OV_EXACT_EIGHT inline __m256i Pack32(__m256i q0, __m256i q1, __m256i q2, __m256i q3)
{
    // The packs work within each half: the bytes come out as q0..q3's first four lanes, then
    // their last four; one permute of the 4-byte groups puts them back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

OV_EXACT_EIGHT inline void Store32(uint8_t* p, __m256i q0, __m256i q1, __m256i q2, __m256i q3)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Pack32(q0, q1, q2, q3));
}

// The 32 source bytes of pixels j..j+31 (see SourceBytes8).
template <int Stride>
OV_EXACT_EIGHT inline __m256i SourceBytes32(const uint8_t* from, const uint8_t* base, int64_t j)
{
    if constexpr (Stride == 1) {
        (void)base;
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j));
    } else {
        return Pack32(SourceBytes8<Stride>(from, base, j), SourceBytes8<Stride>(from, base, j + 8),
                      SourceBytes8<Stride>(from, base, j + 16), SourceBytes8<Stride>(from, base, j + 24));
    }
}

// Whether pixels j..j+31 all have target alpha `da` and source alpha `sa` (null: no band).
template <int Stride>
OV_EXACT_EIGHT inline bool OnePair(const uint8_t* targetAlpha, const uint8_t* sourceAlpha, const uint8_t* base,
                                   int64_t j, int da, int sa)
{
    if (targetAlpha) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(targetAlpha + j));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(da)))) != -1)
            return false;
    }
    if (sourceAlpha) {
        const __m256i v = SourceBytes32<Stride>(sourceAlpha, base, j);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sa)))) != -1)
            return false;
    }
    return true;
}

// Pixels j..j+31 of every channel under one pair of alpha bytes, whose weights are `w`: the
// quotient by the pair's divisor is a multiplication by its reciprocal, in 16-bit lanes where
// the divisor has a 16-bit one.
template <int Mode, int Stride>
OV_EXACT_EIGHT inline void OnePairChunk(const ExactByteWeights& w, int channels, uint8_t* const* target,
                                        const uint8_t* const* source, const uint8_t* base, int64_t j)
{
    if (w.magic16 != 0) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i tw = _mm256_set1_epi16(static_cast<short>(w.target));
        const __m256i sw = _mm256_set1_epi16(static_cast<short>(w.source));
        const __m256i magic = _mm256_set1_epi16(static_cast<short>(w.magic16));
        const __m128i shift = _mm_cvtsi32_si128(w.shift16);
        // Normal with both weights below 128 and numerators below 2^15 (a divisor up to 128):
        // each numerator is one multiply-add of the interleaved target and source bytes.
        const bool pairs = Mode == 0 && w.target < 128 && w.source < 128 && w.divisor <= 128;
        const __m256i weightPairs = _mm256_set1_epi16(static_cast<short>(w.target | w.source << 8));
        for (int i = 0; i < channels; ++i) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target[i] + j));
            const __m256i s = SourceBytes32<Stride>(source[i], base, j);
            __m256i q[2];
            if (pairs) {
                for (int h = 0; h < 2; ++h) {
                    const __m256i ts = h == 0 ? _mm256_unpacklo_epi8(t, s) : _mm256_unpackhi_epi8(t, s);
                    q[h] = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_maddubs_epi16(ts, weightPairs), magic), shift);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(target[i] + j), _mm256_packus_epi16(q[0], q[1]));
                continue;
            }
            for (int h = 0; h < 2; ++h) {
                // Each half's bytes in 16-bit lanes; the pack below puts them back in order.
                const __m256i t16 = h == 0 ? _mm256_unpacklo_epi8(t, zero) : _mm256_unpackhi_epi8(t, zero);
                const __m256i s16 = h == 0 ? _mm256_unpacklo_epi8(s, zero) : _mm256_unpackhi_epi8(s, zero);
                __m256i n;
                if constexpr (Mode == 0)
                    n = _mm256_add_epi16(_mm256_mullo_epi16(t16, tw), _mm256_mullo_epi16(s16, sw));
                else
                    n = _mm256_mullo_epi16(t16, _mm256_add_epi16(_mm256_mullo_epi16(s16, sw), tw));
                q[h] = _mm256_srl_epi16(_mm256_mulhi_epu16(n, magic), shift);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target[i] + j), _mm256_packus_epi16(q[0], q[1]));
        }
        return;
    }
    const __m256i tw = _mm256_set1_epi32(static_cast<int>(w.target));
    const __m256i sw = _mm256_set1_epi32(static_cast<int>(w.source));
    const __m256i magic = _mm256_set1_epi64x(static_cast<long long>(w.magic));
    const __m128i shift = _mm_cvtsi32_si128(w.shift);
    for (int i = 0; i < channels; ++i) {
        __m256i q[4];
        for (int g = 0; g < 4; ++g) {
            const int64_t at = j + 8 * g;
            const __m256i t = Bytes8(target[i] + at);
            const __m256i s = SourceBytes8<Stride>(source[i], base, at);
            const __m256i n = Numerators8<Mode>(t, s, tw, sw);
            // The even lanes' quotients in their low halves, the odd lanes' moved up to theirs.
            const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, magic), shift);
            const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), magic), shift);
            q[g] = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
        }
        Store32(target[i] + j, q[0], q[1], q[2], q[3]);
    }
}

template <int Mode, int Stride>
OV_EXACT_EIGHT int64_t Pixels8(int percent, int channels, uint8_t* const* target, const uint8_t* const* source,
                               uint8_t* targetAlpha, const uint8_t* sourceAlpha, int64_t j, int64_t count,
                               ExactPairWeights& last)
{
    const uint8_t* base = sourceAlpha ? sourceAlpha : source[0];
    for (int i = 0; i < channels; ++i)
        base = std::min(base, source[i]);
    // With U = 255 * 100 and A = sa * percent: W = 255 A + da (U - A); 255 times a channel is
    // (da (U - A) t + 255 A s) / W (Normal) or t (da (U - A) + A s) / W (Multiply), each
    // numerator at most 255 W < 2^31; the alpha byte is W / U. All floors.
    const __m256i u = _mm256_set1_epi32(255 * 100);
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i weight = _mm256_set1_epi32(percent);
    const __m256 uReciprocal = _mm256_set1_ps(1.0f / (255.0f * 100.0f));
    // A stretch under one pair of alpha bytes (text over an opaque target, an opaque layer at
    // one opacity) divides by one divisor throughout: a chunk of 32 pixels under one pair goes
    // through the pair's weights when the chunk before it had the same pair, or when the pair is
    // the one whose weights `last` holds; they are worked out once for each such pair.
    const int keyBase = (Mode * 128 + percent) * 65536;
    int previousPair = -1;
    // 32 pixels a step, the same arithmetic on four groups of eight: the results of a channel
    // are packed to bytes together, a quarter of the packing that eight at a time takes.
    for (; j + 32 <= count; j += 32) {
        const int da0 = targetAlpha ? targetAlpha[j] : 255;
        const int sa0 = sourceAlpha ? sourceAlpha[j * Stride] : 255;
        const int pair = keyBase + da0 * 256 + sa0;
        if (OnePair<Stride>(targetAlpha, sourceAlpha, base, j, da0, sa0)) {
            if (pair == previousPair || pair == last.key) {
                if (pair != last.key) {
                    last.key = pair;
                    last.has = ExactByteBlendWeights(Mode, percent, da0, sa0, &last.weights);
                }
                if (last.has) {
                    OnePairChunk<Mode, Stride>(last.weights, channels, target, source, base, j);
                    if (targetAlpha)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(targetAlpha + j),
                                            _mm256_set1_epi8(static_cast<char>(last.weights.alpha)));
                    continue;
                }
            }
            previousPair = pair;
        } else {
            previousPair = -1;
        }
        __m256i targetWeight[4], a255[4], a[4], w[4], below[4];
        __m256 reciprocal[4];
        for (int g = 0; g < 4; ++g) {
            const int64_t at = j + 8 * g;
            const __m256i da = targetAlpha ? Bytes8(targetAlpha + at) : full;
            const __m256i sa = sourceAlpha ? SourceBytes8<Stride>(sourceAlpha, base, at) : full;
            a[g] = _mm256_mullo_epi32(sa, weight);
            targetWeight[g] = _mm256_mullo_epi32(da, _mm256_sub_epi32(u, a[g]));
            a255[g] = _mm256_sub_epi32(_mm256_slli_epi32(a[g], 8), a[g]);
            w[g] = _mm256_add_epi32(a255[g], targetWeight[g]);
            below[g] = _mm256_cmpgt_epi32(u, w[g]);
            reciprocal[g] = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(w[g]));
        }
        for (int i = 0; i < channels; ++i) {
            __m256i q[4];
            for (int g = 0; g < 4; ++g) {
                const int64_t at = j + 8 * g;
                const __m256i t = Bytes8(target[i] + at);
                const __m256i s = SourceBytes8<Stride>(source[i], base, at);
                const __m256i n = Numerators8<Mode>(t, s, targetWeight[g], Mode == 0 ? a255[g] : a[g]);
                q[g] = _mm256_andnot_si256(below[g], Floor8(n, w[g], reciprocal[g]));
            }
            Store32(target[i] + j, q[0], q[1], q[2], q[3]);
        }
        if (targetAlpha)
            Store32(targetAlpha + j, Floor8(w[0], u, uReciprocal), Floor8(w[1], u, uReciprocal),
                    Floor8(w[2], u, uReciprocal), Floor8(w[3], u, uReciprocal));
    }
    for (; j + 8 <= count; j += 8) {
        const __m256i da = targetAlpha ? Bytes8(targetAlpha + j) : full;
        const __m256i sa = sourceAlpha ? SourceBytes8<Stride>(sourceAlpha, base, j) : full;
        const __m256i a = _mm256_mullo_epi32(sa, weight);
        const __m256i targetWeight = _mm256_mullo_epi32(da, _mm256_sub_epi32(u, a));
        const __m256i a255 = _mm256_sub_epi32(_mm256_slli_epi32(a, 8), a);
        const __m256i w = _mm256_add_epi32(a255, targetWeight);
        // A combined alpha below 1/255 leaves nothing of either pixel.
        const __m256i below = _mm256_cmpgt_epi32(u, w);
        const __m256 reciprocal = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(w));
        for (int i = 0; i < channels; ++i) {
            const __m256i t = Bytes8(target[i] + j);
            const __m256i s = SourceBytes8<Stride>(source[i], base, j);
            const __m256i n = Numerators8<Mode>(t, s, targetWeight, Mode == 0 ? a255 : a);
            Store8(target[i] + j, _mm256_andnot_si256(below, Floor8(n, w, reciprocal)));
        }
        if (targetAlpha)
            Store8(targetAlpha + j, Floor8(w, u, uReciprocal));
    }
    return j;
}

#undef OV_EXACT_EIGHT

}  // namespace

int64_t ExactByteBlendPixels(int mode, int percent, int channels, uint8_t* const* target, const uint8_t* const* source,
                             uint8_t* targetAlpha, const uint8_t* sourceAlpha, int stride, int64_t j, int64_t count,
                             ExactPairWeights* last)
{
    if (channels < 1 || channels > 4 || percent < 0 || percent > 100 || (stride != 1 && stride != 4) ||
        !HasExactByteBlend8())
        return j;
    ExactPairWeights none;
    ExactPairWeights& kept = last ? *last : none;
    if (mode == 0)
        return stride == 1 ? Pixels8<0, 1>(percent, channels, target, source, targetAlpha, sourceAlpha, j, count, kept)
                           : Pixels8<0, 4>(percent, channels, target, source, targetAlpha, sourceAlpha, j, count, kept);
    if (mode == 2)
        return stride == 1 ? Pixels8<2, 1>(percent, channels, target, source, targetAlpha, sourceAlpha, j, count, kept)
                           : Pixels8<2, 4>(percent, channels, target, source, targetAlpha, sourceAlpha, j, count, kept);
    return j;
}

#else

bool HasExactByteBlend64()
{
    return false;
}

void ExactByteBlend64(const ExactByteWeights& w, const uint8_t* target, const uint8_t* source, uint8_t* out)
{
    for (int k = 0; k < 64; ++k)
        out[k] = ExactByteBlend(w, target[k], source[k]);
}

int64_t ExactByteBlendRun(const ExactByteWeights&, int, uint8_t* const*, const uint8_t* const*, uint8_t*, uint8_t,
                          const uint8_t*, uint8_t, uint8_t, bool, bool, int64_t j, int64_t)
{
    return j;
}

bool HasExactByteBlend8()
{
    return false;
}

int64_t ExactByteBlendPixels(int, int, int, uint8_t* const*, const uint8_t* const*, uint8_t*, const uint8_t*, int,
                             int64_t j, int64_t, ExactPairWeights*)
{
    return j;
}

#endif

}  // namespace ov
