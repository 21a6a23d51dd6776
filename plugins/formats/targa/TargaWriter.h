#pragma once
// Writing one raster as a TGA file: the save options, the header they give, and the streaming
// writer of uncompressed, run-length-encoded and colour-mapped output. The raster is read
// block by block through a source, so that the writer does not depend on where the pixels
// live.

#include <cstdint>
#include <string>
#include <vector>

#include "TargaState.h"

class COV_ImageInfo;

// The defaults for an image description: 8 for grey, 32 with an alpha band, else 24.
TGA_SAVE_OPTIONS TgaDefaultOptions(const COV_ImageInfo& info);

// The bands the writer reads: 1 (grey), 3 (red, green, blue) or 4 (with alpha), each with
// its pixel type and display range.
class TgaPixelSource {
public:
    virtual ~TgaPixelSource() = default;
    virtual int64_t Width() const = 0;
    virtual int64_t Height() const = 0;
    virtual int BandCount() const = 0;
    virtual uint32_t BlockWidth() const = 0;
    virtual uint32_t BlockHeight() const = 0;
    virtual uint32_t PixelType(int band) const = 0;
    virtual double DisplayMinimum(int band) const = 0;
    virtual double DisplayMaximum(int band) const = 0;
    // The block of the band at the level, BlockWidth x BlockHeight pixels of its type.
    virtual bool ReadBlock(int band, int level, int64_t column, int64_t row, void* buffer) = 0;
    // Non-zero when the user asked to stop.
    virtual bool Cancelled() { return false; }
};

// The header the options give for a source (image type, map fields, depth, descriptor).
TGA_HEADER TgaOutputHeader(const TgaPixelSource& source, const TGA_SAVE_OPTIONS& options);

// One band value as an output byte: UCHAR as it is, other types scaled from the display
// range and clamped to 0..255 (a range of zero width gives 0); complex values by modulus.
uint8_t TgaBandByte(uint32_t pixelType, const void* pixel, double minimum, double maximum);

// The 5-bit channel of an 8-bit value: round(v x 31 / 255).
inline uint32_t TgaFiveBit(uint32_t v)
{
    return (v * 31 + 127) / 255;
}

// The colour-map sample level for an image: ceil(ln(floor(width / 50) / ln 2)), 0 below a
// width of 50, lowered until both sides of the sample hold a pixel.
int TgaSampleLevel(int64_t width, int64_t height);

// Writes the file under a temporary name in the same folder and renames it over `path` once
// it is complete. 0 on success, else the file error code (8 cannot create, 9 write failed,
// 6 nothing to write); a cancel answers -1. Nothing is left behind on failure.
int TgaWriteFile(const std::string& path, TgaPixelSource& source, const TGA_SAVE_OPTIONS& options);
