#pragma once
// The interpolating samplers of the warp: the value of one source band at a fractional pixel
// position (integer positions are pixel centres), read through the calling job's slot of the
// source access, bounded by the band's display range and returned in the band's pixel type.
// One template over pixel type, source class and interpolation kind, so that the per-pixel
// path tests neither.
//
// Positions are judged in double before any becomes an integer: one that is not finite, or
// lies further outside the source than the neighbourhood reaches, reads every neighbour as the
// outside value; only positions known to fit the source's coordinate width are converted.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "warp/WarpKernels.h"
#include "warp/WarpPixel.h"
#include "warp/WarpSource.h"
#include "warp/WarpTypes.h"

namespace ov::warp {

// The K x K source pixels from (x0, y0) on, column by column: out[K * i + j] is the pixel at
// (x0 + i, y0 + j). x0 and y0 are the top-left neighbour as doubles (already floors).
template <class T, int K, class S>
inline void ReadWindow(S& access, double x0, double y0, int band, int slot, T* out)
{
    using Index = typename S::IndexType;
    const double w = static_cast<double>(access.width), h = static_cast<double>(access.height);
    // Every neighbour outside (NaN fails both tests): nothing becomes an integer.
    if (!(x0 + (K - 1) >= 0.0 && x0 < w && y0 + (K - 1) >= 0.0 && y0 < h)) {
        const T outside = OutsideValue<T>(access.low[static_cast<size_t>(band - access.firstBand)]);
        for (int i = 0; i < K * K; ++i)
            out[i] = outside;
        return;
    }
    const Index xi = static_cast<Index>(x0), yi = static_cast<Index>(y0);
    const Index bw = static_cast<Index>(access.bw), bh = static_cast<Index>(access.bh);
    // The whole window inside one source block: one cache look-up for all of it.
    if (xi >= 0 && yi >= 0 && xi + (K - 1) < access.width && yi + (K - 1) < access.height
        && xi / bw == (xi + (K - 1)) / bw && yi / bh == (yi + (K - 1)) / bh) {
        const char* block = access.caches[static_cast<size_t>(slot)]->GetBlock(band, static_cast<int>(xi / bw),
                                                                              static_cast<int>(yi / bh));
        const Index bx = xi % bw, by = yi % bh;
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < K; ++j)
                std::memcpy(&out[K * i + j], block + static_cast<size_t>((by + j) * bw + bx + i) * sizeof(T), sizeof(T));
        return;
    }
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j)
            out[K * i + j] = access.template GetPixel<T>(xi + i, yi + j, band, slot);
}

// One bilinear row value held in the pixel type (integers truncated, floats rounded); the
// complex types keep both parts, weighted in their own precision.
template <class T>
inline T BilinearRow(const T& a, const T& b, double d)
{
    if constexpr (std::is_same_v<T, CFloat>) {
        const float df = static_cast<float>(d), ef = 1.0f - df;
        return CFloat(a.real() * ef + b.real() * df, a.imag() * ef + b.imag() * df);
    } else if constexpr (std::is_same_v<T, CDouble>) {
        return CDouble(a.real() * (1.0 - d) + b.real() * d, a.imag() * (1.0 - d) + b.imag() * d);
    } else {
        return FromDouble<T>(static_cast<double>(a) * (1.0 - d) + static_cast<double>(b) * d);
    }
}

template <class T>
inline double BilinearColumn(const T& top, const T& bottom, double d)
{
    if constexpr (IsComplex<T>::value) {
        // The rows are combined like the columns, then the magnitude is taken.
        return Magnitude(BilinearRow(top, bottom, d));
    } else {
        return static_cast<double>(top) * (1.0 - d) + static_cast<double>(bottom) * d;
    }
}

// The sampler of pixel type T, source class S and interpolation kind I (bilinear, biquadratic
// or bicubic). `band` is an index of the raster within the access's run.
template <class T, class S, int I>
inline T WarpSampler(S& access, double column, double row, int band, int slot)
{
    static_assert(I == OV_INTERPOLATION_BILINEAR || I == OV_INTERPOLATION_BIQUADRATIC || I == OV_INTERPOLATION_BICUBIC);
    const size_t place = static_cast<size_t>(band - access.firstBand);
    double r;
    if constexpr (I == OV_INTERPOLATION_BILINEAR) {
        const double x0 = std::floor(column), y0 = std::floor(row);
        const double dx = column - x0, dy = row - y0;
        T p[4];  // (x0, y0), (x0, y0 + 1), (x0 + 1, y0), (x0 + 1, y0 + 1)
        ReadWindow<T, 2>(access, x0, y0, band, slot, p);
        const T top = BilinearRow(p[0], p[2], dx);
        const T bottom = BilinearRow(p[1], p[3], dx);
        r = BilinearColumn(top, bottom, dy);
    } else if constexpr (I == OV_INTERPOLATION_BIQUADRATIC) {
        const double cx = std::floor(column + 0.5), cy = std::floor(row + 0.5);
        T p[9];
        ReadWindow<T, 3>(access, cx - 1.0, cy - 1.0, band, slot, p);
        double v[9], ws[3], wt[3];
        for (int i = 0; i < 9; ++i)
            v[i] = Magnitude(p[i]);
        BiquadraticWeights(column - cx, ws);
        BiquadraticWeights(row - cy, wt);
        r = SeparableSum<3>(v, ws, wt);
    } else {
        const double x0 = std::floor(column), y0 = std::floor(row);
        T p[16];
        ReadWindow<T, 4>(access, x0 - 1.0, y0 - 1.0, band, slot, p);
        double v[16], ws[4], wt[4];
        for (int i = 0; i < 16; ++i)
            v[i] = Magnitude(p[i]);
        BicubicWeights(column - x0, ws);
        BicubicWeights(row - y0, wt);
        r = SeparableSum<4>(v, ws, wt);
    }
    return FromDouble<T>(ClampToRange(r, access.low[place], access.high[place]));
}

}  // namespace ov::warp
