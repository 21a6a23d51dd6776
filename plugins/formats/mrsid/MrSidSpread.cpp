#include "MrSidState.h"

#include <cstring>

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
void CopyTriples(const uint8_t* decoded, size_t pixels, uint8_t* __restrict out0, uint8_t* __restrict out1,
                 uint8_t* __restrict out2)
{
    for (size_t j = 0; j < pixels; ++j) {
        out0[j] = decoded[3 * j];
        out1[j] = decoded[3 * j + 1];
        out2[j] = decoded[3 * j + 2];
    }
}

}  // namespace

void SpreadSamples(const uint8_t* decoded, int colorMode, size_t pixels, const RE_BAND_LIST& list)
{
    if (list.count <= 0)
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
            if (b >= 0 && b < 3 && !out[b])
                out[b] = static_cast<uint8_t*>(list.buffers[i]);
        }
        if (out[0] && out[1] && out[2] && out[0] != out[1] && out[1] != out[2] && out[0] != out[2]) {
            CopyTriples(decoded, pixels, out[0], out[1], out[2]);
            return;
        }
    }
    for (int32_t i = 0; i < list.count; ++i)
        CopySample(decoded, list.bands[i], pixels, static_cast<uint8_t*>(list.buffers[i]));
}

}  // namespace ov::mrsid
