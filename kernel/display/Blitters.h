#pragma once
// The kernel's blitters: draw a rectangle of one bottom-up DIB into a rectangle of another,
// clipped to the destination, scaled by nearest neighbour when the two sizes differ, then
// copied or blended pixel by pixel.
//
// Shared rules:
// - Rectangles are left, top, width, height in top-down pixels of their bitmap.
// - Only biWidth, biHeight and biBitCount of the headers are read. Sources are 8 (grey),
//   16 (grey, alpha), 24 (blue, green, red) or 32 bits (blue, green, red, alpha); a grey g
//   stands for blue = green = red = g. Destinations are 24 or 32 bits.
// - Nothing is reported. A call returns without writing when the source rectangle is empty,
//   negative or not wholly inside the source bitmap, when either bitmap has a depth the
//   blitter does not draw, when the destination rectangle clips to nothing, or when the
//   blend mode is above 16. Nothing outside either buffer is ever read or written.
// - No state is kept; calls on different destinations may run on any threads at once.

#include <cstdint>

#include "platform/Dib.h"

// Blend modes of a layer. ColorDodge and ColorBurn keep their historic names but compute a
// clamped sum and a clamped difference (source minus destination).
enum class OV_BLEND_MODE : uint32_t {
    Normal = 0,
    Dissolve = 1,
    Multiply = 2,
    Screen = 3,
    Overlay = 4,
    SoftLight = 5,
    HardLight = 6,
    ColorDodge = 7,
    ColorBurn = 8,
    Darken = 9,
    Lighten = 10,
    Difference = 11,
    Exclusion = 12,
    Hue = 13,
    Saturation = 14,
    Color = 15,
    Luminosity = 16,
};

// Copies the source; a source with alpha is composited by it over a 24-bit destination,
// while a 32-bit destination receives the source's alpha.
void OVStretchBlt(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                  int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits);

// As OVStretchBlt, except that source pixels with alpha 0 (16- and 32-bit sources) leave the
// destination pixel untouched.
void OVStretchBltSkip0(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh,
                       int sx, int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo,
                       const unsigned char* srcBits);

// Blends the source in one of the 17 modes with an opacity (255 = opaque). Only the blue,
// green and red bytes of a destination pixel are read and written.
void OVStretchDIB(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                  int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                  uint32_t mode, unsigned char opacity);

// Porter-Duff source-over on straight colours into a 32-bit destination with its own alpha;
// a destination below 32 bits is drawn by OVStretchDIB in mode 0.
void OVStretchDIB4(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                   int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                   unsigned char opacity);

// The colours of OVStretchDIB into a 32-bit destination whose fourth byte is an alpha, which is
// recomputed from its old value, the source alpha and the opacity.
void OVStretchDIB4A(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                    int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                    uint32_t mode, unsigned char opacity);

// OVStretchDIB for a source without alpha: pixels of the transparency colour `keyColor`
// (0x00BBGGRR) are transparent, all others opaque. A 32-bit source pixel is transparent only
// when its fourth byte is 0 as well; an 8- or 16-bit one when its grey equals
// (red + green + blue) / 3 of the key.
void OVStretchVector(const ov::BITMAPINFO* dstInfo, unsigned char* dstBits, int dx, int dy, int dw, int dh, int sx,
                     int sy, int sw, int sh, const ov::BITMAPINFO* srcInfo, const unsigned char* srcBits,
                     uint32_t mode, unsigned char opacity, uint32_t keyColor);
