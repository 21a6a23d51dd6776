/*
 * Reorders the samples by bit reversal, then merges them in place in passes whose half-width
 * doubles from 1 to n/2. Both functions return early on null data or an n that is no power of two.
 */
#include "core/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace fncMath {

void TasovkaRow(tag_RE_COMPLEX_DOUBLE* data, unsigned long n)
{
    // The halving walk below only ends for a power of two; for any other n it would spin.
    if (!data || !IsPowerOfTwo(n))
        return;
    unsigned long j = 1;
    for (unsigned long i = 1; i < n; ++i) {
        // Each pair comes up twice; swapping only when i < j keeps the second visit from undoing
        // the first.
        if (i < j)
            std::swap(data[i - 1], data[j - 1]);
        // Adds one to j - 1 from its top bit down: for n = 8, j runs 1, 5, 3, 7, 2, 6, 4, 8.
        unsigned long m = n / 2;
        while (m >= 1 && m < j) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

int FftRow(tag_RE_COMPLEX_DOUBLE* data, unsigned long n, int direction)
{
    if (!data || !IsPowerOfTwo(n))
        return 0;
    const double s = direction ? 1.0 : -1.0;
    TasovkaRow(data, n);
    for (unsigned long half = 1; half < n; half *= 2) {
        const unsigned long span = half * 2;
        const double theta = std::numbers::pi / static_cast<double>(half);
        const double stepRe = std::cos(theta);
        const double stepIm = s * std::sin(theta);
        double wRe = 1.0;
        double wIm = 0.0;
        for (unsigned long j = 0; j < half; ++j) {
            for (unsigned long l = j; l < n; l += span) {
                tag_RE_COMPLEX_DOUBLE& p = data[l];
                tag_RE_COMPLEX_DOUBLE& q = data[l + half];
                const double tRe = wRe * q.re - wIm * q.im;
                const double tIm = wRe * q.im + wIm * q.re;
                q.re = p.re - tRe;
                q.im = p.im - tIm;
                p.re += tRe;
                p.im += tIm;
            }
            // Held in a temporary because the next line still needs the old wRe.
            const double re = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = re;
        }
    }
    return 1;
}

}  // namespace fncMath
