#pragma once
// The element types of the ten pixel types as the warp reads and writes them, and the value
// conversions the warp makes: the value of a position outside the source, and a sampler's
// clamped double result turned back into the pixel type. Every conversion is defined for every
// double, NaN and infinities included: values beyond an integer's range saturate first.

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "raster/PixelTypes.h"

namespace ov::warp {

using CFloat = std::complex<float>;    // real part first, as the band stores it
using CDouble = std::complex<double>;

template <class T>
struct IsComplex : std::false_type {};
template <class F>
struct IsComplex<std::complex<F>> : std::true_type {};

// v truncated toward zero into I, saturated at I's limits; NaN gives 0.
template <class I>
inline I TruncateSaturated(double v)
{
    if (!(v == v))
        return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // 2^bits of the type: the first value above its range, exact in a double.
    constexpr double above = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (v <= lo)
        return std::numeric_limits<I>::min();
    if (v >= above)
        return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// The pixel type code of an element type.
template <class T>
constexpr uint32_t PixelTypeOf()
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return OV_PIXEL_UCHAR;
    else if constexpr (std::is_same_v<T, int8_t>)
        return OV_PIXEL_CHAR;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return OV_PIXEL_USHORT;
    else if constexpr (std::is_same_v<T, int16_t>)
        return OV_PIXEL_SHORT;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return OV_PIXEL_ULONG;
    else if constexpr (std::is_same_v<T, int32_t>)
        return OV_PIXEL_LONG;
    else if constexpr (std::is_same_v<T, float>)
        return OV_PIXEL_FLOAT;
    else if constexpr (std::is_same_v<T, double>)
        return OV_PIXEL_DOUBLE;
    else if constexpr (std::is_same_v<T, CFloat>)
        return OV_PIXEL_CFLOAT;
    else
        return OV_PIXEL_CDOUBLE;
}

// The value of a source position outside the image, from the band's display-range low value:
// integers are truncated toward zero into a 32-bit int (a 64-bit one for ULONG) and keep their
// low bits, so a low value of -1 reads 255 in an 8-bit band; floats convert; the complex types
// take it as the real part.
template <class T>
inline T OutsideValue(double low)
{
    if constexpr (std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(static_cast<uint64_t>(TruncateSaturated<int64_t>(low)));
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<uint32_t>(TruncateSaturated<int32_t>(low)));
    else if constexpr (std::is_same_v<T, CFloat>)
        return CFloat(static_cast<float>(low), 0.0f);
    else if constexpr (std::is_same_v<T, CDouble>)
        return CDouble(low, 0.0);
    else
        return static_cast<T>(low);
}

// A sampler's result in the pixel type: integers truncated toward zero and saturated at the
// type's limits (NaN gives 0), floats rounded, the complex types (v, 0).
template <class T>
inline T FromDouble(double v)
{
    if constexpr (std::is_integral_v<T>)
        return TruncateSaturated<T>(v);
    else if constexpr (std::is_same_v<T, CFloat>)
        return CFloat(static_cast<float>(v), 0.0f);
    else if constexpr (std::is_same_v<T, CDouble>)
        return CDouble(v, 0.0);
    else
        return static_cast<T>(v);
}

// A sample value as a double: the magnitude for the complex types, in the part's precision.
template <class T>
inline double Magnitude(const T& v)
{
    if constexpr (std::is_same_v<T, CFloat>)
        return static_cast<double>(std::sqrt(v.real() * v.real() + v.imag() * v.imag()));
    else if constexpr (std::is_same_v<T, CDouble>)
        return std::sqrt(v.real() * v.real() + v.imag() * v.imag());
    else
        return static_cast<double>(v);
}

// The clamp of every sampler: low for a result at or below it or not a number, then high for
// one at or above it (so a range with high below low gives high).
inline double ClampToRange(double r, double low, double high)
{
    double v = (r <= low || std::isnan(r)) ? low : r;
    if (high <= v)
        v = high;
    return v;
}

}  // namespace ov::warp
