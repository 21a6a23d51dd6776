/*
 * Separates interleaved three-sample pixels into one buffer per band, or copies grey pixels
 * straight through. SpreadSamples chooses the route: a single pass when three entries name three
 * different bands and buffers, otherwise one pass per list entry. The single pass uses SSSE3 where
 * the processor has it and plain code elsewhere, with the same result.
 */
#include "MrSidState.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV_SPREAD_SSSE3 1
#endif

namespace ov::mrsid {

namespace {

// One band of pixel-interleaved triples.
void CopySample(const uint8_t* decoded, int sample, size_t pixels, uint8_t* out)
{
    const uint8_t* in = decoded + sample;
    for (size_t j = 0; j < pixels; ++j)
        out[j] = in[3 * j];
}

// All three bands in one pass over the decoded bytes: the usual request lists every band.
void CopyTriplesPlain(const uint8_t* decoded, size_t pixels, uint8_t* __restrict out0, uint8_t* __restrict out1,
                      uint8_t* __restrict out2)
{
    for (size_t j = 0; j < pixels; ++j) {
        out0[j] = decoded[3 * j];
        out1[j] = decoded[3 * j + 1];
        out2[j] = decoded[3 * j + 2];
    }
}

#ifdef OV_SPREAD_SSSE3

// Shuffle masks: for sample s and input vector k of 16 pixels (48 bytes in three vectors), lane
// l takes byte (3 l + s) mod 16 when that byte lies in vector k, else zero (0x80).
using ShuffleMasks = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;
constexpr ShuffleMasks MakeShuffleMasks()
{
    ShuffleMasks m{};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 16; ++l) {
                // For s = 1, lane 4 needs byte 13, which lies in vector 0, and lane 5 needs byte
                // 16, which is byte 0 of vector 1. Each lane is therefore filled from exactly one
                // of the three vectors.
                const int byte = 3 * l + s;
                m[s][k][l] = byte / 16 == k ? static_cast<uint8_t>(byte % 16) : 0x80;
            }
    return m;
}
// The aligned loads in CopyTriplesSsse3 need this; each mask is 16 bytes long, so all nine fall on
// 16-byte boundaries.
alignas(16) constexpr ShuffleMasks kShuffleMasks = MakeShuffleMasks();

// The attribute allows SSSE3 instructions in this function alone, so it may be called only after
// the processor check in CopyTriples.
__attribute__((target("ssse3"))) void CopyTriplesSsse3(const uint8_t* decoded, size_t pixels, uint8_t* out0,
                                                       uint8_t* out1, uint8_t* out2)
{
    __m128i masks[3][3];
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            masks[s][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks[s][k].data()));
    uint8_t* out[3] = {out0, out1, out2};
    size_t j = 0;
    // A round reads exactly 48 bytes and writes 16 to each band, so it stays within the pixels
    // given. With 20 pixels there is one round, and the plain loop takes the last 4.
    for (; j + 16 <= pixels; j += 16) {
        const uint8_t* in = decoded + 3 * j;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        for (int s = 0; s < 3; ++s) {
            // The shuffles leave zero in lanes their vector does not supply, so OR merges the
            // three parts without mixing samples.
            const __m128i band = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, masks[s][0]), _mm_shuffle_epi8(v1, masks[s][1])),
                                              _mm_shuffle_epi8(v2, masks[s][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[s] + j), band);
        }
    }
    CopyTriplesPlain(decoded + 3 * j, pixels - j, out0 + j, out1 + j, out2 + j);
}

#endif

void CopyTriples(const uint8_t* decoded, size_t pixels, uint8_t* out0, uint8_t* out1, uint8_t* out2)
{
#ifdef OV_SPREAD_SSSE3
    // The processor is asked once, at the first call, and the answer is kept.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        CopyTriplesSsse3(decoded, pixels, out0, out1, out2);
        return;
    }
#endif
    CopyTriplesPlain(decoded, pixels, out0, out1, out2);
}

}  // namespace

void SpreadSamples(const uint8_t* decoded, int colorMode, size_t pixels, const RE_BAND_LIST& list)
{
    if (list.count <= 0 || pixels == 0)
        return;
    if (colorMode == 1) {
        for (int32_t i = 0; i < list.count; ++i)
            std::memcpy(list.buffers[i], decoded, pixels);
        return;
    }
    if (list.count == 3) {
        uint8_t* out[3] = {nullptr, nullptr, nullptr};
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t b = list.bands[i];
            // Sorts the buffers by band: bands 2, 1, 0 put buffers[2] in out[0]. A repeated band,
            // as in 0, 0, 1, leaves a slot null and the request goes to the loop below.
            if (b >= 0 && b < 3 && !out[b])
                out[b] = static_cast<uint8_t*>(list.buffers[i]);
        }
        // The buffers must differ because CopyTriplesPlain declares its outputs __restrict.
        if (out[0] && out[1] && out[2] && out[0] != out[1] && out[1] != out[2] && out[0] != out[2]) {
            CopyTriples(decoded, pixels, out[0], out[1], out[2]);
            return;
        }
    }
    // Band indices are used unchecked as byte offsets and must be 0 to 2; Read ensures this
    // through UsableBandList.
    for (int32_t i = 0; i < list.count; ++i)
        CopySample(decoded, list.bands[i], pixels, static_cast<uint8_t*>(list.buffers[i]));
}

}  // namespace ov::mrsid
