#pragma once
// Typed pixel access for the image functions: one template per pixel type, chosen once per
// band, that reads values as doubles and stores doubles back into the band's type.
//
// Integer stores go through a 64-bit integer and keep the type's width (its low bits), so a
// double is never converted straight into a narrower integer type; values beyond the 64-bit
// range are held at its ends first, and a value that is not a number stores 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "raster/PixelTypes.h"

namespace imagefx {

template <class T>
struct Real {
    using type = T;
};
template <class T>
struct Cplx {
    using type = T;
};

inline int64_t ToInt64Truncated(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// A double as a float without leaving the float range (a cast beyond it is undefined).
inline float ToFloat(double v)
{
    constexpr double m = std::numeric_limits<float>::max();
    if (v > m)
        return std::numeric_limits<float>::infinity();
    if (v < -m)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Pixel operations of one type. `Magnitude` reads complex pixels by their magnitude, `RealPart`
// by their real part; `Store` writes a value (complex: real part, imaginary 0).
template <class T>
struct PixelOps {
    static constexpr size_t kSize = sizeof(T);
    static constexpr bool kInteger = std::is_integral_v<T>;
    static double Magnitude(const uint8_t* p)
    {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return static_cast<double>(v);
    }
    static double RealPart(const uint8_t* p) { return Magnitude(p); }
    static void Store(uint8_t* p, double r)
    {
        T v;
        if constexpr (std::is_integral_v<T>)
            v = static_cast<T>(static_cast<uint64_t>(ToInt64Truncated(r)));
        else if constexpr (std::is_same_v<T, float>)
            v = ToFloat(r);
        else
            v = r;
        std::memcpy(p, &v, sizeof(T));
    }
};

template <class F>
struct PixelOps<Cplx<F>> {
    static constexpr size_t kSize = 2 * sizeof(F);
    static constexpr bool kInteger = false;
    static double Magnitude(const uint8_t* p)
    {
        F v[2];
        std::memcpy(v, p, sizeof(v));
        const double re = v[0], im = v[1];
        return std::sqrt(re * re + im * im);
    }
    static double RealPart(const uint8_t* p)
    {
        F v[2];
        std::memcpy(v, p, sizeof(v));
        return static_cast<double>(v[0]);
    }
    static void Store(uint8_t* p, double r)
    {
        F v[2];
        if constexpr (std::is_same_v<F, float>)
            v[0] = ToFloat(r);
        else
            v[0] = r;
        v[1] = F(0);
        std::memcpy(p, v, sizeof(v));
    }
};

// Calls fn.template operator()<Ops>() with the operations of the pixel type; false for a type
// outside 1..10.
template <class Fn>
bool WithPixelType(uint32_t pixelType, Fn&& fn)
{
    switch (pixelType) {
    case OV_PIXEL_UCHAR: fn.template operator()<PixelOps<uint8_t>>(); return true;
    case OV_PIXEL_CHAR: fn.template operator()<PixelOps<int8_t>>(); return true;
    case OV_PIXEL_USHORT: fn.template operator()<PixelOps<uint16_t>>(); return true;
    case OV_PIXEL_SHORT: fn.template operator()<PixelOps<int16_t>>(); return true;
    case OV_PIXEL_ULONG: fn.template operator()<PixelOps<uint32_t>>(); return true;
    case OV_PIXEL_LONG: fn.template operator()<PixelOps<int32_t>>(); return true;
    case OV_PIXEL_FLOAT: fn.template operator()<PixelOps<float>>(); return true;
    case OV_PIXEL_DOUBLE: fn.template operator()<PixelOps<double>>(); return true;
    case OV_PIXEL_CFLOAT: fn.template operator()<PixelOps<Cplx<float>>>(); return true;
    case OV_PIXEL_CDOUBLE: fn.template operator()<PixelOps<Cplx<double>>>(); return true;
    default: return false;
    }
}

}  // namespace imagefx
