#include "document/ExactByteBlend.h"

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
    return true;
}

#if defined(__x86_64__)

bool HasExactByteBlend64()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

namespace {

// The quotients of the sixteen numerators by the divisor: the even lanes' products hold their
// quotient in their low half once shifted, the odd lanes' in their high half.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Quotients(__m512i n, __m512i magic, __m128i shift,
                                                                     __m128i shiftHigh)
{
    // (The masked forms spare GCC's warning about the plain ones' undefined inputs.)
    const __m512i even = _mm512_maskz_srl_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, n, magic), shift);
    const __m512i swapped = _mm512_maskz_shuffle_epi32(0xFFFF, n, _MM_PERM_CDAB);
    const __m512i odd = _mm512_maskz_srl_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, swapped, magic), shiftHigh);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void ExactByteBlend64(const ExactByteWeights& w, const uint8_t* target,
                                                                  const uint8_t* source, uint8_t* out)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i t = _mm512_loadu_si512(target);
    const __m512i s = _mm512_loadu_si512(source);
    const __m512i t16[2] = {_mm512_unpacklo_epi8(t, zero), _mm512_unpackhi_epi8(t, zero)};
    const __m512i s16[2] = {_mm512_unpacklo_epi8(s, zero), _mm512_unpackhi_epi8(s, zero)};
    // Each 32-bit lane holds t in its low half and s in its high half.
    __m512i pairs[4];
    for (int h = 0; h < 2; ++h) {
        pairs[2 * h] = _mm512_unpacklo_epi16(t16[h], s16[h]);
        pairs[2 * h + 1] = _mm512_unpackhi_epi16(t16[h], s16[h]);
    }
    const __m512i magic = _mm512_set1_epi64(static_cast<long long>(w.magic));
    const __m128i shift = _mm_cvtsi32_si128(w.shift);
    const __m128i shiftHigh = _mm_cvtsi32_si128(w.shift - 32);
    __m512i q[4];
    if (w.mode == 0) {
        // target t + source s, as products of 16-bit halves: the weights split at bit 15.
        const bool narrow = w.target < 0x8000 && w.source < 0x8000;
        const __m512i low = _mm512_set1_epi32(static_cast<int>((w.target & 0x7FFF) | (w.source & 0x7FFF) << 16));
        const __m512i high = _mm512_set1_epi32(static_cast<int>((w.target >> 15) | (w.source >> 15) << 16));
        for (int k = 0; k < 4; ++k) {
            __m512i n = _mm512_madd_epi16(pairs[k], low);
            if (!narrow)
                n = _mm512_add_epi32(n, _mm512_maskz_slli_epi32(0xFFFF, _mm512_madd_epi16(pairs[k], high), 15));
            q[k] = Quotients(n, magic, shift, shiftHigh);
        }
    } else {
        // t (target + source s).
        const __m512i sourceWeight = _mm512_set1_epi32(static_cast<int>(w.source << 16));
        const __m512i targetWeight = _mm512_set1_epi32(static_cast<int>(w.target));
        const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
        for (int k = 0; k < 4; ++k) {
            const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(pairs[k], sourceWeight), targetWeight);
            const __m512i n = _mm512_mullo_epi32(_mm512_and_si512(pairs[k], lowHalf), v);
            q[k] = Quotients(n, magic, shift, shiftHigh);
        }
    }
    const __m512i words[2] = {_mm512_packus_epi32(q[0], q[1]), _mm512_packus_epi32(q[2], q[3])};
    _mm512_storeu_si512(out, _mm512_packus_epi16(words[0], words[1]));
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

#endif

}  // namespace ov
