// The window kernels: the reference sample at the offsets the kernels pass through, the
// weights they give, and exact reproduction of quadratic fields.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "warp/WarpKernels.h"

namespace {

// A neighbourhood whose element i holds i + 1, so that a result names the element it took.
template <int N>
std::array<double, N> Numbered()
{
    std::array<double, N> v{};
    for (int i = 0; i < N; ++i)
        v[static_cast<size_t>(i)] = i + 1;
    return v;
}

TEST(WarpKernels, NodesReturnTheirElement)
{
    const auto q = Numbered<9>();
    const auto c = Numbered<16>();
    struct Case {
        bool cubic;
        double s, t;
        int element;
    };
    const Case cases[] = {
        {false, 0, 0, 4}, {false, 1, 0, 7}, {false, -1, 0, 1}, {false, 0, 1, 5}, {false, 0, -1, 3},
        {true, 0, 0, 5},  {true, 1, 0, 9},  {true, 0, 1, 6},
    };
    for (const Case& k : cases) {
        const double r = k.cubic ? WarpBicubicKernel(c.data(), k.s, k.t) : WarpBiquadraticKernel(q.data(), k.s, k.t);
        EXPECT_DOUBLE_EQ(r, k.element + 1) << (k.cubic ? "bicubic" : "biquadratic") << " at " << k.s << ", " << k.t;
    }
}

TEST(WarpKernels, BicubicHalfWayWeightsRowZeroOnly)
{
    // Unit values one at a time recover each sample's weight.
    const double expected[16] = {0, -1.0 / 16, 0, 0, 0, 9.0 / 16, 0, 0, 0, 9.0 / 16, 0, 0, 0, -1.0 / 16, 0, 0};
    for (int e = 0; e < 16; ++e) {
        double v[16] = {};
        v[e] = 1;
        EXPECT_NEAR(WarpBicubicKernel(v, 0.5, 0), expected[e], 1e-15) << "element " << e;
    }
}

TEST(WarpKernels, ReproduceQuadraticFieldsAndRamps)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coefficient(-10, 10), offset(-1.5, 2.5);
    for (int round = 0; round < 200; ++round) {
        double a[6];
        for (double& x : a)
            x = coefficient(random);
        auto field = [&](double x, double y) { return a[0] + a[1] * x + a[2] * y + a[3] * x * x + a[4] * x * y + a[5] * y * y; };
        double q[9], c[16];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[3 * i + j] = field(i - 1, j - 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                c[4 * i + j] = field(i - 1, j - 1);
        // Both extrapolate their polynomial, so offsets outside the window hold as well.
        const double s = offset(random), t = offset(random);
        const double want = field(s, t);
        EXPECT_NEAR(WarpBiquadraticKernel(q, s, t), want, 1e-12 * (1 + std::abs(want)));
        EXPECT_NEAR(WarpBicubicKernel(c, s, t), want, 1e-12 * (1 + std::abs(want)));
    }
    // A ramp along X gives s for any t.
    double ramp[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            ramp[4 * i + j] = i - 1;
    EXPECT_NEAR(WarpBicubicKernel(ramp, 0.3, 0.77), 0.3, 1e-15);
    double ramp3[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ramp3[3 * i + j] = i - 1;
    EXPECT_NEAR(WarpBiquadraticKernel(ramp3, -0.4, 0.2), -0.4, 1e-15);
}

}  // namespace
