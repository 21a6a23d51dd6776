/*
 * Interprets the numeric pixel-type and colour-mode codes and moves single pixels between raw
 * bytes and double. The functions keep no state, so they can be called in any order. PixelSize,
 * PixelToDouble and DoubleToPixel must agree on the width of each code, unknown codes included,
 * because a caller's buffer has to hold all the bytes the converters touch.
 */
#include "raster/PixelTypes.h"

#include <cmath>
#include <cstring>

namespace ov {

int PixelSize(uint32_t pixelType)
{
    switch (pixelType) {
    case OV_PIXEL_UCHAR:
    case OV_PIXEL_CHAR:
        return 1;
    case OV_PIXEL_USHORT:
    case OV_PIXEL_SHORT:
        return 2;
    case OV_PIXEL_ULONG:
    case OV_PIXEL_LONG:
    case OV_PIXEL_FLOAT:
        return 4;
    case OV_PIXEL_DOUBLE:
    case OV_PIXEL_CFLOAT:
        return 8;
    case OV_PIXEL_CDOUBLE:
        return 16;
    default:
        return 1;
    }
}

// The signed ranges are symmetric about zero, so they leave out -128 and -32768, while the level
// count still covers every bit pattern of the width. Types of 32 bits and more share the unsigned
// 16-bit range.
PixelRange DefaultRange(uint32_t pixelType)
{
    switch (pixelType) {
    case OV_PIXEL_UCHAR:
        return {0.0, 255.0, 256};
    case OV_PIXEL_CHAR:
        return {-127.0, 127.0, 256};
    case OV_PIXEL_USHORT:
        return {0.0, 65535.0, 65536};
    case OV_PIXEL_SHORT:
        return {-32767.0, 32767.0, 65536};
    case OV_PIXEL_ULONG:
    case OV_PIXEL_LONG:
    case OV_PIXEL_FLOAT:
    case OV_PIXEL_DOUBLE:
    case OV_PIXEL_CFLOAT:
    case OV_PIXEL_CDOUBLE:
        return {0.0, 65535.0, 65536};
    default:
        return {0.0, 255.0, 256};
    }
}

int PixelTypeNameId(uint32_t pixelType)
{
    // Relies on the codes being contiguous: 1 gives 4, FLOAT (7) gives 10 and 10 gives 13.
    return pixelType >= OV_PIXEL_UCHAR && pixelType <= OV_PIXEL_CDOUBLE ? static_cast<int>(pixelType) + 3 : 0;
}

int ColorModeBandCount(int32_t colorMode)
{
    switch (colorMode) {
    case OV_COLOR_GRAY:
        return 1;
    case OV_COLOR_RGB:
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
    case OV_COLOR_LAB:
        return 3;
    case OV_COLOR_CMYK:
        return 4;
    default:
        return 0;
    }
}

int ColorModeNameId(int32_t colorMode)
{
    switch (colorMode) {
    case OV_COLOR_GRAY:
        return 140;
    case OV_COLOR_RGB:
        return 139;
    case OV_COLOR_HSB:
        return 163;
    case OV_COLOR_HLS:
        return 162;
    case OV_COLOR_LAB:
        return 143;
    case OV_COLOR_CMYK:
        return 164;
    default:
        return 0;
    }
}

int64_t ChannelRoleBit(int32_t colorMode, int position)
{
    // Rows follow the mode codes from OV_COLOR_GRAY = 1, hence the index colorMode - 1; a new or
    // reordered mode must keep this in step. CMYK (6) at position 4 reads the alpha bit 2, RGB at
    // position 4 reads -1. RoleMatches takes -1 as "every band", so test for it before using the
    // result as a mask.
    static const int64_t kBits[6][5] = {
        {OV_ROLE_GRAY, OV_BAND_ALPHA, -1, -1, -1},
        {OV_ROLE_RED, OV_ROLE_GREEN, OV_ROLE_BLUE, OV_BAND_ALPHA, -1},
        {OV_ROLE_HSB_H, OV_ROLE_HSB_S, OV_ROLE_HSB_B, OV_BAND_ALPHA, -1},
        {OV_ROLE_HLS_H, OV_ROLE_HLS_L, OV_ROLE_HLS_S, OV_BAND_ALPHA, -1},
        {OV_ROLE_LAB_L, OV_ROLE_LAB_A, OV_ROLE_LAB_B, OV_BAND_ALPHA, -1},
        {OV_ROLE_CYAN, OV_ROLE_MAGENTA, OV_ROLE_YELLOW, OV_ROLE_BLACK, OV_BAND_ALPHA},
    };
    if (colorMode < OV_COLOR_GRAY || colorMode > OV_COLOR_CMYK || position < 0 || position > 4)
        return -1;
    return kBits[colorMode - 1][position];
}

namespace {

template <class T>
T Load(const void* p)
{
    T v;
    // Copying bytes lets the pixel sit at any address, without the alignment a typed pointer would
    // need.
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void Store(void* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// The low 32 bits of a number truncated toward zero, as the two's-complement pattern. Values
// beyond any integer range still give their low bits instead of undefined behaviour.
uint32_t LowBits(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The remainder keeps the sign and stays within 2^32 of zero, so the cast to int64_t is
    // defined. For -1.5 it is -1, giving 0xFFFFFFFF.
    const double t = std::fmod(std::trunc(value), 4294967296.0);  // exact for integers
    return static_cast<uint32_t>(static_cast<int64_t>(t));
}

}  // namespace

double PixelToDouble(const void* pixel, uint32_t pixelType)
{
    switch (pixelType) {
    case OV_PIXEL_CHAR:
        return Load<int8_t>(pixel);
    case OV_PIXEL_USHORT:
        return Load<uint16_t>(pixel);
    case OV_PIXEL_SHORT:
        return Load<int16_t>(pixel);
    case OV_PIXEL_ULONG:
        return Load<uint32_t>(pixel);
    case OV_PIXEL_LONG:
        return Load<int32_t>(pixel);
    case OV_PIXEL_FLOAT:
        return Load<float>(pixel);
    case OV_PIXEL_DOUBLE:
        return Load<double>(pixel);
    case OV_PIXEL_CFLOAT: {
        const double re = Load<float>(pixel);
        const double im = Load<float>(static_cast<const char*>(pixel) + 4);
        // Squaring in double keeps large float parts from overflowing.
        return std::sqrt(re * re + im * im);
    }
    case OV_PIXEL_CDOUBLE: {
        const double re = Load<double>(pixel);
        const double im = Load<double>(static_cast<const char*>(pixel) + 8);
        return std::sqrt(re * re + im * im);
    }
    default:
        return Load<uint8_t>(pixel);
    }
}

void DoubleToPixel(double value, void* pixel, uint32_t pixelType)
{
    switch (pixelType) {
    // Signed and unsigned types share a branch because the bit pattern is the same: -2 is stored
    // as 0xFFFE, which PixelToDouble reads as -2 from SHORT and 65534 from USHORT.
    case OV_PIXEL_USHORT:
    case OV_PIXEL_SHORT:
        Store<uint16_t>(pixel, static_cast<uint16_t>(LowBits(value)));
        break;
    case OV_PIXEL_ULONG:
    case OV_PIXEL_LONG:
        Store<uint32_t>(pixel, LowBits(value));
        break;
    case OV_PIXEL_FLOAT:
        Store<float>(pixel, static_cast<float>(value));
        break;
    case OV_PIXEL_DOUBLE:
        Store<double>(pixel, value);
        break;
    // The phase is lost on a round trip: (3, 4) reads as 5 and is written back as (5, 0).
    case OV_PIXEL_CFLOAT:
        Store<float>(pixel, static_cast<float>(value));
        Store<float>(static_cast<char*>(pixel) + 4, 0.0f);
        break;
    case OV_PIXEL_CDOUBLE:
        Store<double>(pixel, value);
        Store<double>(static_cast<char*>(pixel) + 8, 0.0);
        break;
    default:  // UCHAR, CHAR and unknown codes
        Store<uint8_t>(pixel, static_cast<uint8_t>(LowBits(value)));
        break;
    }
}

// The bounds must differ, since equal ones divide by zero. Nothing is clamped: 510 in 0..255 gives
// 2.
double ValueToComponent(double value, double minimum, double maximum)
{
    return (value - minimum) / (maximum - minimum);
}

double ComponentToValue(double component, double minimum, double maximum)
{
    return minimum + (maximum - minimum) * component;
}

}  // namespace ov
