#pragma once
// The band record of an image description and the geometry of one block. Both cross the
// plug-in boundary and the band record is stored in documents, so their layouts are fixed
// byte for byte.

#include <cstddef>
#include <cstdint>

#include "platform/ByteIO.h"
#include "raster/PixelTypes.h"

// The six statistics of a band: a producer sets the value range; every histogram calculation
// overwrites all six.
struct RE_STATISTICS {
    double minimum;
    double maximum;
    double mean;
    double median;
    double midRange;
    double deviation;
};
static_assert(sizeof(RE_STATISTICS) == 48);

// Flags word of a band record.
enum : uint32_t {
    OV_BAND_EDIT = 1,  // editing commands apply to the band
};

// One band of an image description (264 bytes).
struct RE_BAND_IMAGE_INFO {
    uint32_t role;              // OV_BAND_ROLE bits
    uint32_t unused0;
    int64_t width;
    int64_t height;
    uint32_t pixelType;         // OV_PIXEL_TYPE
    char name[128];             // Windows-1251, zero-terminated
    int32_t fixedBlock;         // non-zero: the format fixes the block size below
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t flags;             // OV_BAND_EDIT
    uint32_t unused1;
    RE_STATISTICS statistics;   // minimum and maximum are the band's value range
    double displayMinimum;
    double displayMaximum;
    int32_t levels;             // entries of the band's histogram and gradient
    uint32_t unused2;
    double background;          // fill value when no value is given
    int64_t position;           // of the band's data in the edit store's paged memory
};
static_assert(sizeof(RE_BAND_IMAGE_INFO) == 264);
static_assert(offsetof(RE_BAND_IMAGE_INFO, width) == 8);
static_assert(offsetof(RE_BAND_IMAGE_INFO, height) == 16);
static_assert(offsetof(RE_BAND_IMAGE_INFO, pixelType) == 24);
static_assert(offsetof(RE_BAND_IMAGE_INFO, name) == 28);
static_assert(offsetof(RE_BAND_IMAGE_INFO, fixedBlock) == 156);
static_assert(offsetof(RE_BAND_IMAGE_INFO, blockWidth) == 160);
static_assert(offsetof(RE_BAND_IMAGE_INFO, blockHeight) == 164);
static_assert(offsetof(RE_BAND_IMAGE_INFO, flags) == 168);
static_assert(offsetof(RE_BAND_IMAGE_INFO, statistics) == 176);
static_assert(offsetof(RE_BAND_IMAGE_INFO, displayMinimum) == 224);
static_assert(offsetof(RE_BAND_IMAGE_INFO, displayMaximum) == 232);
static_assert(offsetof(RE_BAND_IMAGE_INFO, levels) == 240);
static_assert(offsetof(RE_BAND_IMAGE_INFO, background) == 248);
static_assert(offsetof(RE_BAND_IMAGE_INFO, position) == 256);

// The geometry of one block of a band, returned by value (16 bytes).
struct RE_BLOCK_INFO {
    uint32_t width;
    uint32_t height;
    uint32_t rowBytes;    // width x pixel size
    uint32_t blockBytes;  // rowBytes x height
};
static_assert(sizeof(RE_BLOCK_INFO) == 16);

namespace ov {

// A new band record: all zero except role 1 and the edit flag.
RE_BAND_IMAGE_INFO NewBandRecord();

// The block geometry of a band record. The byte counts are computed in 64 bits; when one does
// not fit the record's 32 bits both byte counts are 0 (the block cannot be held), never a
// wrapped size.
RE_BLOCK_INFO BlockInfo(const RE_BAND_IMAGE_INFO& band);

// Reads and writes the 264 bytes of a band record field by field (the stored form).
bool ReadBandRecord(ByteReader& reader, RE_BAND_IMAGE_INFO& band);
bool WriteBandRecord(ByteWriter& writer, const RE_BAND_IMAGE_INFO& band);

}  // namespace ov
