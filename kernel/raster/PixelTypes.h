#pragma once
// Pixel types, colour modes and band roles: the numeric codes that image descriptions, band
// records, documents and format plug-ins store, so their values never change.
//
// Pixels of one band are packed, little-endian, without gaps; the complex types hold the real
// part first, then the imaginary part.

#include <cstdint>

// Pixel types (`OV_PIXEL_TYPE`, the 32-bit pixel-type field of a band record).
using OV_PIXEL_TYPE = uint32_t;
enum : uint32_t {
    OV_PIXEL_UCHAR = 1,
    OV_PIXEL_CHAR = 2,
    OV_PIXEL_USHORT = 3,
    OV_PIXEL_SHORT = 4,
    OV_PIXEL_ULONG = 5,
    OV_PIXEL_LONG = 6,
    OV_PIXEL_FLOAT = 7,
    OV_PIXEL_DOUBLE = 8,
    OV_PIXEL_CFLOAT = 9,
    OV_PIXEL_CDOUBLE = 10,
};

// Colour modes (`OV_COLOR_MODE`, the 32-bit colour-mode field of an image description).
using OV_COLOR_MODE = int32_t;
enum : int32_t {
    OV_COLOR_NONE = -1,  // no mode set yet
    OV_COLOR_GRAY = 1,
    OV_COLOR_RGB = 2,
    OV_COLOR_HSB = 3,
    OV_COLOR_HLS = 4,
    OV_COLOR_LAB = 5,
    OV_COLOR_CMYK = 6,
};

// Band roles (`OV_BAND_ROLE`, the first field of a band record): a colour band or an alpha band,
// plus the channel bit that says which colour component a band holds.
using OV_BAND_ROLE = uint32_t;
enum : uint32_t {
    OV_BAND_COLOR = 1,
    OV_BAND_ALPHA = 2,

    OV_ROLE_GRAY = 1,
    OV_ROLE_RED = 8,
    OV_ROLE_GREEN = 16,
    OV_ROLE_BLUE = 32,
    OV_ROLE_LAB_L = 64,
    OV_ROLE_LAB_A = 128,
    OV_ROLE_LAB_B = 256,
    OV_ROLE_HLS_H = 512,
    OV_ROLE_HLS_L = 1024,
    OV_ROLE_HLS_S = 2048,
    OV_ROLE_HSB_H = 4096,
    OV_ROLE_HSB_S = 8192,
    OV_ROLE_HSB_B = 16384,
    OV_ROLE_CYAN = 32768,
    OV_ROLE_MAGENTA = 65536,
    OV_ROLE_YELLOW = 131072,
    OV_ROLE_BLACK = 262144,
};

namespace ov {

// Bytes per pixel: 1 for types 1 and 2, 2 for 3 and 4, 4 for 5 to 7, 8 for 8 and 9, 16 for 10;
// any other code counts 1.
int PixelSize(uint32_t pixelType);

// The default value range and number of levels of a pixel type (a starting display range; no
// value is ever clipped to it). Any other code gets 0..255 with 256 levels.
struct PixelRange {
    double minimum;
    double maximum;
    int levels;
};
PixelRange DefaultRange(uint32_t pixelType);

// The program's string-table entry of a pixel type's name shown to the user (4 to 13), 0 for a
// code that has none.
int PixelTypeNameId(uint32_t pixelType);

// Colour bands of a mode without its optional alpha band (1 grey, 3 RGB/HSB/HLS/Lab, 4 CMYK);
// 0 for any other mode.
int ColorModeBandCount(int32_t colorMode);
// The program's string-table entry of a mode's user-facing name, 0 for any other mode.
int ColorModeNameId(int32_t colorMode);

// The role bit of a display position (the mode's colour channels, then its alpha channel) in a
// colour mode: 8 for red in RGB, 2 for the alpha position; -1 for a position the mode lacks.
int64_t ChannelRoleBit(int32_t colorMode, int position);

// True when a band's role bits match a search mask: -1 matches every band, any other mask
// matches when it shares a bit with the band's roles.
inline bool RoleMatches(uint32_t roles, int64_t mask)
{
    return mask == -1 || (roles & static_cast<uint32_t>(mask)) != 0;
}

// One stored pixel as a number: integers and floats by value, the complex types by their
// magnitude. An unknown type reads one byte as UCHAR.
double PixelToDouble(const void* pixel, uint32_t pixelType);
// A number stored into a pixel: integer types truncate toward zero and keep the low bits of
// their width (no clamping), floats store the value, complex types store (value, 0). An unknown
// type writes one byte as UCHAR.
void DoubleToPixel(double value, void* pixel, uint32_t pixelType);

// A band value as a colour component in 0..1 through a display range, and back.
double ValueToComponent(double value, double minimum, double maximum);
double ComponentToValue(double component, double minimum, double maximum);

}  // namespace ov
