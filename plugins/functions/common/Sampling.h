#pragma once
// The sampling that the resampling engine and the rotation share: the sample nodes of the four
// interpolation kinds along one axis, the Lagrange weights of those nodes, the interpolation
// functions over a neighbourhood held to a band's display range, and source pixels read through
// a raster's block cache with a memo of the last block.
//
// Kinds: 0 nearest neighbour (node floor(t + 0.5)), 1 bilinear (floor(t), +1), 2 biquadratic
// (c - 1, c, c + 1 with c = floor(t + 0.5)), 3 bicubic (floor(t) - 1 .. + 2).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

class Ckor_Raster;

namespace imagefx {

// The interpolating polynomial through the samples (nodes one pixel apart: x nodes, then y
// nodes; values row by row), held to [low, high]: low when low exceeds high or the result is
// not a number.
double InterpolateBilinear(double u, double v, const int64_t nodes[4], const double values[4], double low, double high);
double InterpolateBiquadratic(double u, double v, const int64_t nodes[6], const double values[9], double low,
                              double high);
double InterpolateBicubic(double u, double v, const int64_t nodes[8], const double values[16], double low, double high);

inline double HoldResult(double r, double low, double high)
{
    if (low > high || std::isnan(r))
        return low;
    return std::max(low, std::min(r, high));
}

// Lagrange weights of three nodes one apart for position t.
inline void QuadraticWeights(double t, const int64_t* n, double w[3], double& middle)
{
    const double d0 = t - static_cast<double>(n[0]);
    const double d1 = t - static_cast<double>(n[1]);
    const double d2 = t - static_cast<double>(n[2]);
    w[0] = 0.5 * d1 * d2;
    middle = d0 * d2;
    w[1] = -middle;
    w[2] = 0.5 * d0 * d1;
}

inline void CubicWeights(double t, const int64_t* n, double w[4])
{
    const double d0 = t - static_cast<double>(n[0]);
    const double d1 = t - static_cast<double>(n[1]);
    const double d2 = t - static_cast<double>(n[2]);
    const double d3 = t - static_cast<double>(n[3]);
    w[0] = d1 * d2 * d3 / (-6.0);
    w[1] = 0.5 * d0 * d2 * d3;
    w[2] = -0.5 * d0 * d1 * d3;
    w[3] = d0 * d1 * d2 / 6.0;
}

template <int Kind>
constexpr int kNodes = Kind == 0 ? 1 : Kind == 1 ? 2 : Kind == 2 ? 3 : 4;

template <int Kind>
inline void NodesAt(double t, int64_t* nodes)
{
    if constexpr (Kind == 0) {
        nodes[0] = static_cast<int64_t>(std::floor(t + 0.5));
    } else if constexpr (Kind == 1) {
        const auto f = static_cast<int64_t>(std::floor(t));
        nodes[0] = f;
        nodes[1] = f + 1;
    } else if constexpr (Kind == 2) {
        const auto c = static_cast<int64_t>(std::floor(t + 0.5));
        nodes[0] = c - 1;
        nodes[1] = c;
        nodes[2] = c + 1;
    } else {
        const auto f = static_cast<int64_t>(std::floor(t));
        for (int m = 0; m < 4; ++m)
            nodes[m] = f - 1 + m;
    }
}

// The axis weights of a kind at position t over its nodes, as the interpolation functions
// compute them: bilinear keeps t - node 0, biquadratic (w0, d0 d2, w2), bicubic w0 .. w3.
template <int Kind>
inline void AxisWeights(double t, const int64_t* nodes, double* w)
{
    if constexpr (Kind == 1) {
        w[0] = t - static_cast<double>(nodes[0]);
    } else if constexpr (Kind == 2) {
        double q[3], middle;
        QuadraticWeights(t, nodes, q, middle);
        w[0] = q[0];
        w[1] = middle;
        w[2] = q[2];
    } else if constexpr (Kind == 3) {
        CubicWeights(t, nodes, w);
    }
}

// The interpolation function's arithmetic, in its order, with the weights computed once per
// column and row: the result equals InterpolateBilinear / Biquadratic / Bicubic bit for bit.
template <int Kind>
inline double Combine(const double* s, const double* wx, const double* wy, double low, double high)
{
    if constexpr (Kind == 1) {
        const double dx = wx[0];
        const double top = s[0] + (s[1] - s[0]) * dx;
        const double bottom = s[2] + dx * (s[3] - s[2]);
        return HoldResult(top + wy[0] * (bottom - top), low, high);
    } else if constexpr (Kind == 2) {
        double rows[3];
        for (int k = 0; k < 3; ++k)
            rows[k] = s[3 * k] * wx[0] - s[3 * k + 1] * wx[1] + s[3 * k + 2] * wx[2];
        return HoldResult(rows[0] * wy[0] - rows[1] * wy[1] + rows[2] * wy[2], low, high);
    } else {
        double r = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double* q = s + 4 * k;
            const double row = q[0] * wx[0] + q[1] * wx[1] + q[2] * wx[2] + q[3] * wx[3];
            r += row * wy[k];
        }
        return HoldResult(r, low, high);
    }
}

// Source pixels through the raster's block cache, with a memo of the last block asked for.
struct SourceBand {
    Ckor_Raster* raster;
    int band;
    int64_t blockWidth;
    int64_t blockHeight;
    int64_t blocksAcross;
    int64_t blocksDown;
    size_t pixelSize;
    int64_t memoColumn = -1;
    int64_t memoRow = -1;
    const uint8_t* memo = nullptr;

    const uint8_t* Block(int64_t column, int64_t row);
};

// A clamped sample position along one axis: its block and its offset in pixels inside it.
struct AxisSample {
    int64_t block;
    int64_t offset;
};

}  // namespace imagefx
