#pragma once
// The one-dimensional discrete Fourier transform of complex doubles in place, radix 2, and its
// bit-reversal reordering. The two-dimensional transform of rasters (raster/RasterFFT.h) runs it
// over every row and column of a strip of blocks.

#include <cstdint>

#include "core/GeometryRecords.h"

namespace fncMath {

// True for 1, 2, 4, 8 ...; false for 0.
constexpr bool IsPowerOfTwo(uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Σ x_k exp(i s 2π jk / n) for every j, with s = +1 for a non-zero direction and -1 for 0;
// nothing is divided by n. 1, or 0 (the samples untouched) when n is not a power of two or
// the data is null.
int FftRow(tag_RE_COMPLEX_DOUBLE* data, unsigned long n, int direction);

// Reorders n samples by bit reversal of their indices. Only a power of two has such an order:
// any other n (or null data) leaves the samples as they are.
void TasovkaRow(tag_RE_COMPLEX_DOUBLE* data, unsigned long n);

}  // namespace fncMath
