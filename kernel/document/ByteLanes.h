// Eight byte values in the 32-bit lanes of an AVX2 register, for the merge's eight-pixel loops:
// read from a band or from a byte of 32-bit pixels, and written back as bytes.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace ov::lanes {

// The eight bytes from `p` on.
__attribute__((target("avx2"))) inline __m256i Bytes8(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The eight source bytes of pixels j..j+7: of a band (`Stride` 1), or the byte `from` points
// into each of the eight 32-bit pixels from `base` on (`Stride` 4; read whole, then moved to the
// bottom of each lane), `base` being the lowest of the pointers into those pixels.
template <int Stride>
__attribute__((target("avx2"))) inline __m256i SourceBytes8(const uint8_t* from, const uint8_t* base, int64_t j)
{
    if constexpr (Stride == 1) {
        (void)base;
        return Bytes8(from + j);
    } else {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + j * 4));
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(from - base) * 8);
        return _mm256_and_si256(_mm256_srl_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
    }
}

// The eight lanes (0..255 each) stored as eight bytes at `p`.
__attribute__((target("avx2"))) inline void Store8(uint8_t* p, __m256i v)
{
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}

}  // namespace ov::lanes

#endif
