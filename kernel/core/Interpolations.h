#pragma once
// Interpolation formulas over small neighbourhoods of samples, for real values and for
// packed 8-bit colour channels (byte 0, 1, 2 of a COLORREF-like word; byte 3 is 0 in results).
// Per-sample arithmetic without allocation, inline for the resampling loops.

#include <cstdint>

#include "core/Matrix.h"
#include "core/Point.h"

namespace fncMath {

class COV_Interpolations {
public:
    // Linear through two points; a zero x difference is taken as 1e-10.
    static double InterpolationBiLinear(double x, const CPare* p)
    {
        double d = p[1].x - p[0].x;
        if (d == 0.0)
            d = 1e-10;
        return p[0].y + (p[1].y - p[0].y) * (x - p[0].x) / d;
    }

    // The Lagrange parabola through three points; zero denominators are taken as 1e-10.
    static double InterpolationBiSquare(double x, const CPare* p)
    {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            double num = 1.0;
            double den = 1.0;
            for (int j = 0; j < 3; ++j) {
                if (j == i)
                    continue;
                num *= x - p[j].x;
                den *= p[i].x - p[j].x;
            }
            if (den == 0.0)
                den = 1e-10;
            sum += p[i].y * num / den;
        }
        return sum;
    }

    // s: column 0 and 1 of row 0, then of row 1. Clamped to min..max (min wins if min > max).
    static double InterpolationBiLinear(double dx, double dy, const double* s, double mn, double mx)
    {
        return Clamp(BiLinear(dx, dy, s), mn, mx);
    }

    // s: 3 x 3 samples around the centre s[4]; dx, dy are offsets from the centre.
    static double InterpolationBiSquare(double dx, double dy, const double* s, double mn, double mx)
    {
        return Clamp(Weighted3(dx, dy, s), mn, mx);
    }

    // s: 4 x 4 samples at -1, 0, 1, 2 around s[5].
    static double InterpolationBiCubic(double dx, double dy, const double* s, double mn, double mx)
    {
        return Clamp(Weighted4(dx, dy, s), mn, mx);
    }

    // Packed channels; a channel whose use flag is 0 gives 0. Not clamped.
    static uint32_t InterpolationBiLinear(double dx, double dy, const uint32_t* s, int use0, int use1, int use2)
    {
        const int use[3] = {use0, use1, use2};
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            if (!use[c])
                continue;
            double v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = Channel(s[i], c);
            out |= LowByte(BiLinear(dx, dy, v)) << (8 * c);
        }
        return out;
    }

    // Packed channels, each clamped to the range of that channel among the 9 samples.
    static uint32_t InterpolationBiSquare(double dx, double dy, const uint32_t* s, int use0, int use1, int use2)
    {
        const int use[3] = {use0, use1, use2};
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            if (!use[c])
                continue;
            double v[9];
            double lo = 255.0, hi = 0.0;
            for (int i = 0; i < 9; ++i) {
                v[i] = Channel(s[i], c);
                lo = v[i] < lo ? v[i] : lo;
                hi = v[i] > hi ? v[i] : hi;
            }
            out |= LowByte(Clamp(Weighted3(dx, dy, v), lo, hi)) << (8 * c);
        }
        return out;
    }

    // Packed channels, each clamped to 0..255.
    static uint32_t InterpolationBiCubic(double dx, double dy, const uint32_t* s, int use0, int use1, int use2)
    {
        const int use[3] = {use0, use1, use2};
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            if (!use[c])
                continue;
            double v[16];
            for (int i = 0; i < 16; ++i)
                v[i] = Channel(s[i], c);
            out |= LowByte(Clamp(Weighted4(dx, dy, v), 0.0, 255.0)) << (8 * c);
        }
        return out;
    }

    // The centre m x m window of the n x n source, smoothed by the cubic B-spline weights
    // 1/6, 4/6, 1/6 in each direction; indices outside the source are clamped to its edge.
    static int ResampleMatrix_Cubic(const double* source, int64_t n, double* result, int64_t m);

private:
    static double CubicWeighting(double x)
    {
        const double a = Heviside(x + 2.0);
        const double b = Heviside(x + 1.0);
        const double c = Heviside(x);
        const double d = Heviside(x - 1.0);
        return (a * a * a - 4.0 * b * b * b + 6.0 * c * c * c - 4.0 * d * d * d) / 6.0;
    }

    static double Clamp(double v, double mn, double mx)
    {
        const double t = mx < v ? mx : v;
        return mn > t ? mn : t;
    }

    static double Channel(uint32_t packed, int c) { return static_cast<double>((packed >> (8 * c)) & 0xFFu); }

    // The low 8 bits of the value truncated toward zero.
    static uint32_t LowByte(double v)
    {
        if (!(v > -9.0e18 && v < 9.0e18))
            return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFFu;
    }

    static double BiLinear(double dx, double dy, const double* s)
    {
        const double top = s[0] + (s[1] - s[0]) * dx;
        const double bottom = s[2] + (s[3] - s[2]) * dx;
        return top + (bottom - top) * dy;
    }

    static void Weights3(double t, double* w)
    {
        w[0] = t * (t - 1.0) / 2.0;
        w[1] = (1.0 + t) * (1.0 - t);
        w[2] = t * (t + 1.0) / 2.0;
    }

    static void Weights4(double t, double* w)
    {
        w[0] = -t * (t - 1.0) * (t - 2.0) / 6.0;
        w[1] = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
        w[2] = -t * (t + 1.0) * (t - 2.0) / 2.0;
        w[3] = t * (t + 1.0) * (t - 1.0) / 6.0;
    }

    static double Weighted3(double dx, double dy, const double* s)
    {
        double wx[3], wy[3];
        Weights3(dx, wx);
        Weights3(dy, wy);
        double v = 0.0;
        for (int r = 0; r < 3; ++r)
            v += wy[r] * (wx[0] * s[3 * r] + wx[1] * s[3 * r + 1] + wx[2] * s[3 * r + 2]);
        return v;
    }

    static double Weighted4(double dx, double dy, const double* s)
    {
        double wx[4], wy[4];
        Weights4(dx, wx);
        Weights4(dy, wy);
        double v = 0.0;
        for (int r = 0; r < 4; ++r)
            v += wy[r] * (wx[0] * s[4 * r] + wx[1] * s[4 * r + 1] + wx[2] * s[4 * r + 2] + wx[3] * s[4 * r + 3]);
        return v;
    }
};

}  // namespace fncMath
