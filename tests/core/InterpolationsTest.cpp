/*
 * Checks the static functions of COV_Interpolations against values that can be worked out by hand.
 * The same function names take three kinds of input: points on a line, small row-by-row grids of
 * doubles with a lower and an upper limit for the result, and grids of packed colours with one
 * flag per channel. The last test covers the resampling of square matrices. Pack is the one helper
 * the tests share; each test builds its own samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/Interpolations.h"

using fncMath::COV_Interpolations;

namespace {

// Puts r in the lowest byte, then g, then b, and leaves byte 3 at 0: Pack(50, 100, 100) is
// 0x00646432. Each part must be 0..255, since a larger one would spill into the next channel.
uint32_t Pack(int r, int g, int b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

}  // namespace

TEST(Interpolations, OneDimensional)
{
    const CPare line[2] = {CPare(1, 10), CPare(3, 20)};
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiLinear(2, line), 15);
    // Two points with the same x have no slope. The expected value is the one that an x difference
    // of 1e-10 gives: 10 + 0.5 * (10 / 1e-10).
    const CPare same[2] = {CPare(1, 10), CPare(1, 20)};
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiLinear(1.5, same), 10 + 10 * 0.5 * 1e10);

    // y = x^2 through three points.
    const CPare par[3] = {CPare(-1, 1), CPare(0, 0), CPare(2, 4)};
    EXPECT_NEAR(COV_Interpolations::InterpolationBiSquare(3, par), 9, 1e-12);
    EXPECT_NEAR(COV_Interpolations::InterpolationBiSquare(0.5, par), 0.25, 1e-12);
}

TEST(Interpolations, RealSamples)
{
    const double s4[4] = {1, 2, 3, 4};
    EXPECT_EQ(COV_Interpolations::InterpolationBiLinear(0, 0, s4, 0, 10), 1);
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiLinear(0.5, 0.5, s4, 0, 10), 2.5);
    EXPECT_EQ(COV_Interpolations::InterpolationBiLinear(0.5, 0.5, s4, 3, 10), 3);  // clamped
    // With crossed limits (5 and 1) the lower limit decides, so the order of the two clamping
    // steps matters.
    EXPECT_EQ(COV_Interpolations::InterpolationBiLinear(0.5, 0.5, s4, 5, 1), 5);   // min wins

    double s9[9], s16[16];
    // The squares all differ, so reading the wrong sample shows up in the result.
    for (int i = 0; i < 9; ++i)
        s9[i] = i * i;
    for (int i = 0; i < 16; ++i)
        s16[i] = std::sin(i);
    // Offsets count from the centre sample s9[4] here, but from s16[5] for the cubic. So (1, -1)
    // is column 2 of row 0, s9[2], and (2, 2) is the last sample, s16[15].
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiSquare(0, 0, s9, -100, 100), s9[4]);
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiCubic(0, 0, s16, -100, 100), s16[5]);
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiSquare(1, -1, s9, -100, 100), s9[2]);
    EXPECT_DOUBLE_EQ(COV_Interpolations::InterpolationBiCubic(2, 2, s16, -100, 100), s16[15]);

    // Both reproduce a plane exactly between the samples.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s9[3 * r + c] = 2.0 * (c - 1) + 3.0 * (r - 1) + 1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s16[4 * r + c] = 2.0 * (c - 1) + 3.0 * (r - 1) + 1;
    EXPECT_NEAR(COV_Interpolations::InterpolationBiSquare(0.3, -0.6, s9, -100, 100), 0.6 - 1.8 + 1, 1e-12);
    EXPECT_NEAR(COV_Interpolations::InterpolationBiCubic(0.3, 0.6, s16, -100, 100), 0.6 + 1.8 + 1, 1e-12);
    // The plane is 3.4 at this point, so the upper limit of 0 cuts it.
    EXPECT_EQ(COV_Interpolations::InterpolationBiCubic(0.3, 0.6, s16, -100, 0), 0);
}

TEST(Interpolations, PackedColours)
{
    // Red changes along a row, blue from row to row and green not at all, so swapped axes or
    // channels give a different middle.
    const uint32_t s4[4] = {Pack(0, 100, 200), Pack(100, 100, 200), Pack(0, 100, 0), Pack(100, 100, 0)};
    const uint32_t mid = COV_Interpolations::InterpolationBiLinear(0.5, 0.5, s4, 1, 1, 1);
    EXPECT_EQ(mid, Pack(50, 100, 100));
    // A channel that is not used gives 0; byte 3 is always 0.
    EXPECT_EQ(COV_Interpolations::InterpolationBiLinear(0.5, 0.5, s4, 1, 0, 1), Pack(50, 0, 100));
    const uint32_t withAlpha[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    EXPECT_EQ(COV_Interpolations::InterpolationBiLinear(0.5, 0.5, withAlpha, 1, 1, 1), 0u);

    // The biquadratic form never leaves the range of its 9 samples.
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> off(-1, 1);
    for (int t = 0; t < 2000; ++t) {
        uint32_t s9[9];
        // The limits start crossed, so the first sample sets both of them.
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (auto& s : s9) {
            const int c[3] = {byte(rng), byte(rng), byte(rng)};
            s = Pack(c[0], c[1], c[2]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        // The two offsets may be drawn in either order; the range check holds for both.
        const uint32_t v = COV_Interpolations::InterpolationBiSquare(off(rng), off(rng), s9, 1, 1, 1);
        for (int k = 0; k < 3; ++k) {
            const int ch = (v >> (8 * k)) & 0xFF;
            EXPECT_GE(ch, lo[k]);
            EXPECT_LE(ch, hi[k]);
        }
    }

    // A hard 0/255 edge makes the cubic overshoot; it is clamped to 0..255 instead of wrapping.
    uint32_t edge[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            edge[4 * r + c] = c < 2 ? Pack(0, 0, 0) : Pack(255, 255, 255);
    double plain[16];
    for (int i = 0; i < 16; ++i)
        plain[i] = double(edge[i] & 0xFF);
    // The cubic through 0, 0, 255, 255 at -1..2 gives 1.25 * 255 = 318.75 at 1.5, and -63.75 at
    // -0.5. Kept to its low byte, 318 would turn into 62.
    EXPECT_GT(COV_Interpolations::InterpolationBiCubic(1.5, 0.5, plain, -1e9, 1e9), 255.0);
    EXPECT_EQ(COV_Interpolations::InterpolationBiCubic(1.5, 0.5, edge, 1, 1, 1), Pack(255, 255, 255));
    EXPECT_EQ(COV_Interpolations::InterpolationBiCubic(-0.5, 0.5, edge, 1, 1, 1), Pack(0, 0, 0));
}

TEST(Interpolations, CubicResampling)
{
    // The weights sum to 1, so a constant matrix must stay constant, also when 7 columns become 5.
    std::vector<double> src(7 * 7, 3.25), dst(5 * 5, 0);
    EXPECT_EQ(COV_Interpolations::ResampleMatrix_Cubic(src.data(), 7, dst.data(), 5), 1);
    for (double v : dst)
        EXPECT_NEAR(v, 3.25, 1e-12);

    // A single spike spreads with the B-spline weights 1/6, 4/6, 1/6 in each direction.
    std::vector<double> spike(9 * 9, 0);
    // 36 cancels the product of two weights: 36 * 4/6 * 4/6 = 16 at the spike, 4 beside it, 1
    // diagonally and 0 two rows away.
    spike[4 * 9 + 4] = 36;
    // Filled with -1 so that an element left unwritten cannot pass for a 0.
    std::vector<double> out(9 * 9, -1);
    ASSERT_EQ(COV_Interpolations::ResampleMatrix_Cubic(spike.data(), 9, out.data(), 9), 1);
    EXPECT_NEAR(out[4 * 9 + 4], 16, 1e-12);
    EXPECT_NEAR(out[4 * 9 + 3], 4, 1e-12);
    EXPECT_NEAR(out[3 * 9 + 3], 1, 1e-12);
    EXPECT_NEAR(out[2 * 9 + 4], 0, 1e-12);

    // Indices beyond the source are clamped to its edge rows and columns.
    std::vector<double> ramp(4 * 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            ramp[r * 4 + c] = c;
    std::vector<double> big(6 * 6);
    COV_Interpolations::ResampleMatrix_Cubic(ramp.data(), 4, big.data(), 6);
    EXPECT_NEAR(big[0], 0, 1e-12);                           // column -1 counts as column 0
    EXPECT_NEAR(big[5], 3, 1e-12);                           // columns 4 and 5 count as 3
    // Output column 2 lies over source column 1, a shift of one column that centres the 4 source
    // columns in the 6 output columns.
    EXPECT_NEAR(big[2], 1.0 / 6 * 0 + 4.0 / 6 * 1 + 1.0 / 6 * 2, 1e-12);
}
