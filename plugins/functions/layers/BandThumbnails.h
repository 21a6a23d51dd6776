#pragma once
// The 32 x 24 pictures of the band list's rows: the composite row in colour as the display
// channels combine the raster, a band of the red, green or blue channel of an RGB raster in its
// channel's colour, every other band in grey. Each is read from one reduced pyramid level and
// stretched into the picture with a one-pixel margin.

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>

#include "platform/Dib.h"

class CBandsListBox;

// A 24-bit bottom-up device-independent bitmap.
struct BandDib {
    ov::BITMAPINFO info{};
    std::vector<uint8_t> bits;

    BandDib(int32_t width, int32_t height, uint8_t fill);
    int32_t Width() const { return info.bmiHeader.biWidth; }
    int32_t Height() const { return info.bmiHeader.biHeight; }
    uint8_t* Row(int64_t rowFromTop);
    // The picture as Qt shows it (rows flipped to top-down, bytes copied).
    QImage ToImage() const;
};

namespace layersfx {

constexpr int kThumbWidth = 32;
constexpr int kThumbHeight = 24;

// The value of pixel `index` of a block of the pixel type (complex: the magnitude).
double BandRawValue(const uint8_t* block, uint32_t pixelType, size_t index);
// A component 0..1 as a byte (truncated); not a number gives `nanByte`.
uint8_t ComponentByte(double c, uint8_t nanByte);

// The picture of a row; null without row data or layer.
std::unique_ptr<BandDib> MakeThumbnail(CBandsListBox* list, int row);
std::unique_ptr<BandDib> MakeColourThumbnail(CBandsListBox* list, int row);
std::unique_ptr<BandDib> MakeGreyThumbnail(CBandsListBox* list, int row);

}  // namespace layersfx
