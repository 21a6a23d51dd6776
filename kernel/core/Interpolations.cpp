/*
 * Smooths a centred window of a square matrix with a separable cubic kernel sampled at whole
 * offsets.
 */
#include "core/Interpolations.h"

namespace fncMath {

int COV_Interpolations::ResampleMatrix_Cubic(const double* source, int64_t n, double* result, int64_t m)
{
    // The weights come out as 1/6, 4/6, 1/6 and 0, so the sample at offset 2 adds nothing.
    double w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = CubicWeighting(k - 1.0);
    auto clampIndex = [n](int64_t i) { return i < 0 ? 0 : (i > n - 1 ? n - 1 : i); };
    // n = 5, m = 3 starts at 1; m > n starts below 0.
    const int64_t c = n / 2 - m / 2;
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t j = 0; j < m; ++j) {
            double sum = 0.0;
            for (int r = -1; r <= 2; ++r) {
                const double* row = source + clampIndex(c + i + r) * n;
                for (int s = -1; s <= 2; ++s)
                    sum += w[r + 1] * w[s + 1] * row[clampIndex(c + j + s)];
            }
            result[i * m + j] = sum;
        }
    }
    return 1;
}

}  // namespace fncMath
