#pragma once
// Typed pixel access for the tone functions: one loop per pixel type, chosen once per block,
// that reads each value as a double (complex pixels by their magnitude), hands it to the
// caller's mapping and stores the result back in the band's type. Integer types are held to
// the type's own range and truncated toward zero; complex pixels keep the result as their real
// part with the imaginary part 0. A value read or a result that is not finite leaves the pixel
// as it was read.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "raster/PixelTypes.h"

namespace tones {

template <class T>
struct PixelTraits {
    static double Read(const T& p) { return static_cast<double>(p); }
    static void Store(T& p, double v)
    {
        if constexpr (std::is_integral_v<T>) {
            constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
            constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
            v = v < lo ? lo : (v > hi ? hi : v);
            p = static_cast<T>(std::trunc(v));
        } else {
            p = static_cast<T>(v);
        }
    }
};

template <class F>
struct PixelTraits<std::complex<F>> {
    static double Read(const std::complex<F>& p)
    {
        const double re = p.real();
        const double im = p.imag();
        return std::sqrt(re * re + im * im);
    }
    static void Store(std::complex<F>& p, double v) { p = std::complex<F>(static_cast<F>(v), F(0)); }
};

// Maps `count` pixels of type T in place: map(value, index) answers the new value.
template <class T, class Map>
void MapPixelsOf(void* block, size_t count, Map& map)
{
    T* pixels = static_cast<T*>(block);
    for (size_t i = 0; i < count; ++i) {
        const double v = PixelTraits<T>::Read(pixels[i]);
        if (!std::isfinite(v))
            continue;
        const double w = map(v, i);
        if (std::isfinite(w))
            PixelTraits<T>::Store(pixels[i], w);
    }
}

// The loop of the band's pixel type; false for a type outside 1..10 (nothing changed).
template <class Map>
bool MapPixels(uint32_t pixelType, void* block, size_t count, Map&& map)
{
    switch (pixelType) {
    case OV_PIXEL_UCHAR: MapPixelsOf<uint8_t>(block, count, map); return true;
    case OV_PIXEL_CHAR: MapPixelsOf<int8_t>(block, count, map); return true;
    case OV_PIXEL_USHORT: MapPixelsOf<uint16_t>(block, count, map); return true;
    case OV_PIXEL_SHORT: MapPixelsOf<int16_t>(block, count, map); return true;
    case OV_PIXEL_ULONG: MapPixelsOf<uint32_t>(block, count, map); return true;
    case OV_PIXEL_LONG: MapPixelsOf<int32_t>(block, count, map); return true;
    case OV_PIXEL_FLOAT: MapPixelsOf<float>(block, count, map); return true;
    case OV_PIXEL_DOUBLE: MapPixelsOf<double>(block, count, map); return true;
    case OV_PIXEL_CFLOAT: MapPixelsOf<std::complex<float>>(block, count, map); return true;
    case OV_PIXEL_CDOUBLE: MapPixelsOf<std::complex<double>>(block, count, map); return true;
    default: return false;
    }
}

// The result held to the display range: at or below lo gives lo, above hi gives hi.
inline double HoldToRange(double w, double lo, double hi)
{
    if (std::isnan(w))
        return w;
    const double m = w < hi ? w : hi;
    return m <= lo ? lo : m;
}

// A display range the tone paths can work with: finite, maximum above minimum.
inline bool UsableRange(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && hi > lo;
}

}  // namespace tones
