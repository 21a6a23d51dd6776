#pragma once
// What the MrSID reader keeps of one open file, in the file description's plug-in context, and
// the spreading of a decoded block over the bands of a request.

#include <cstddef>
#include <cstdint>

#include "platform/SidDecoder.h"
#include "raster/FileInfo.h"

// The reader's private state of one file. The record holds pointers; its field order is kept,
// and its offsets are those of 8-byte pointers.
struct MRSID_FILE_STATE {
    ov::sid::File* file;                 // owned: the opened image
    ov::sid::Navigator* navigator;       // owned: the view over it
    ov::sid::ImageBuffer* imageBuffer;   // owned: laid over the decode buffer; made at the first read
    int32_t currentLevel;                // the level the navigator was last set to; -1 none yet
    uint8_t* decodeBuffer;               // owned: band count x width x height bytes, pixel-interleaved
    uint32_t bufferWidth;                // the block width the decode buffer was made for
    uint32_t bufferHeight;
    int64_t pixelCount;                  // bufferWidth x bufferHeight
};
static_assert(offsetof(MRSID_FILE_STATE, file) == 0);
static_assert(offsetof(MRSID_FILE_STATE, navigator) == 8);
static_assert(offsetof(MRSID_FILE_STATE, imageBuffer) == 16);
static_assert(offsetof(MRSID_FILE_STATE, currentLevel) == 24);
static_assert(offsetof(MRSID_FILE_STATE, decodeBuffer) == 32);
static_assert(offsetof(MRSID_FILE_STATE, bufferWidth) == 40);
static_assert(offsetof(MRSID_FILE_STATE, bufferHeight) == 44);
static_assert(offsetof(MRSID_FILE_STATE, pixelCount) == 48);
static_assert(sizeof(MRSID_FILE_STATE) == 56);

namespace ov::mrsid {

// The image's size and band count as the reader describes them: 1024 x 1024 blocks.
constexpr uint32_t kBlockSize = 1024;

// Copies `pixels` decoded pixels to the request's buffers. Grey (colour mode 1): every buffer
// receives the first `pixels` bytes whatever its band index. Otherwise the decoded pixels have
// three samples, and the buffer of band b receives sample b of every pixel.
void SpreadSamples(const uint8_t* decoded, int colorMode, size_t pixels, const RE_BAND_LIST& list);

}  // namespace ov::mrsid
