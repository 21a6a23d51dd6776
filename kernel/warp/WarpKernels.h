#pragma once
// The window kernels of the two higher interpolation kinds. A neighbourhood of k x k source
// values is given column by column: element k * i + j lies i - 1 columns right of and j - 1
// rows below the reference pixel. (s, t) is the position's offset from that pixel, s along X.
// Neither clamps: the caller bounds the result to the band's display range.

// Quadratic Lagrange weights over the offsets -1, 0, +1; 9 values, the reference pixel the one
// nearest to the position. Outside [-1, +1] the same polynomials extrapolate.
double WarpBiquadraticKernel(const double* values, double s, double t);

// Cubic convolution with parameter -0.5 (Catmull-Rom) over the offsets -1, 0, +1, +2; 16 values,
// the reference pixel the one at the floor of the position. The piece between 0 and +1 is used
// for every s and t, also outside [0, 1).
double WarpBicubicKernel(const double* values, double s, double t);

namespace ov::warp {

inline void BiquadraticWeights(double u, double w[3])
{
    w[0] = u * (u - 1.0) * 0.5;
    w[1] = 1.0 - u * u;
    w[2] = u * (u + 1.0) * 0.5;
}

inline void BicubicWeights(double u, double w[4])
{
    const double u2 = u * u, u3 = u2 * u;
    w[0] = (-u3 + 2.0 * u2 - u) * 0.5;
    w[1] = (3.0 * u3 - 5.0 * u2 + 2.0) * 0.5;
    w[2] = (-3.0 * u3 + 4.0 * u2 + u) * 0.5;
    w[3] = (u3 - u2) * 0.5;
}

// The separable sum over a k x k neighbourhood with column weights ws and row weights wt.
template <int K>
inline double SeparableSum(const double* values, const double* ws, const double* wt)
{
    double r = 0.0;
    for (int i = 0; i < K; ++i) {
        double column = 0.0;
        for (int j = 0; j < K; ++j)
            column += wt[j] * values[K * i + j];
        r += ws[i] * column;
    }
    return r;
}

}  // namespace ov::warp
