/*
 * Compares an in-place transform with a slow sum taken from the definition, and tests its
 * reordering step alone. Ramp builds a repeatable input, Direct gives the expected spectrum, and
 * the tolerance grows with the length because neither direction scales its result. Lengths that
 * are refused must return 0 and leave the data as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/Fft.h"

namespace {

using FftSample = tag_RE_COMPLEX_DOUBLE;

std::vector<FftSample> Ramp(unsigned long n)
{
    std::vector<FftSample> v(n);
    for (unsigned long k = 0; k < n; ++k)
        v[k] = {std::sin(0.7 * static_cast<double>(k)) + 0.25 * static_cast<double>(k % 5),
                std::cos(1.3 * static_cast<double>(k))};
    return v;
}

// The sum by its definition, in long double.
std::vector<std::complex<long double>> Direct(const std::vector<FftSample>& x, int sign)
{
    const size_t n = x.size();
    std::vector<std::complex<long double>> out(n);
    for (size_t j = 0; j < n; ++j)
        for (size_t k = 0; k < n; ++k) {
            // The phase repeats after n steps, so j * k is reduced first and the angle stays below
            // one turn. For n = 8, j = 3, k = 5, the product 15 becomes 7, seven eighths of a
            // turn.
            const long double a = sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j * k % n) /
                                  static_cast<long double>(n);
            out[j] += std::complex<long double>(x[k].re, x[k].im) * std::polar(1.0L, a);
        }
    return out;
}

TEST(FftRow, MatchesTheDefiningSumWithTheFlagsSign)
{
    for (unsigned long n : {1ul, 2ul, 8ul, 64ul, 512ul})
        for (int direction : {0, 1}) {
            std::vector<FftSample> x = Ramp(n);
            // Must be taken before FftRow, which overwrites x. Direction 1 stands for the positive
            // exponent, 0 for the negative one.
            const auto expected = Direct(x, direction ? 1 : -1);
            ASSERT_EQ(fncMath::FftRow(x.data(), n, direction), 1);
            for (size_t j = 0; j < n; ++j) {
                EXPECT_NEAR(x[j].re, static_cast<double>(expected[j].real()), 1e-9 * n) << n << " " << j;
                EXPECT_NEAR(x[j].im, static_cast<double>(expected[j].imag()), 1e-9 * n) << n << " " << j;
            }
        }
}

TEST(FftRow, BothDirectionsGiveNTimesTheInput)
{
    const unsigned long n = 2048;
    const std::vector<FftSample> x = Ramp(n);
    std::vector<FftSample> y = x;
    ASSERT_EQ(fncMath::FftRow(y.data(), n, 1), 1);
    ASSERT_EQ(fncMath::FftRow(y.data(), n, 0), 1);
    for (size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(y[j].re, n * x[j].re, 1e-9 * n);
        EXPECT_NEAR(y[j].im, n * x[j].im, 1e-9 * n);
    }
}

// Lengths without a bit-reversed order used to spin forever in the reordering.
TEST(FftRow, RefusesLengthsThatAreNotPowersOfTwo)
{
    for (unsigned long n : {0ul, 3ul, 5ul, 6ul, 12ul, 768ul}) {
        std::vector<FftSample> x = Ramp(n);
        const std::vector<FftSample> before = x;
        EXPECT_EQ(fncMath::FftRow(n ? x.data() : nullptr, n, 1), 0) << n;
        // Called directly as well, because the reordering has to cope with such lengths without
        // FftRow's check in front of it.
        fncMath::TasovkaRow(x.data(), n);
        for (size_t j = 0; j < n; ++j)
            EXPECT_EQ(x[j].re, before[j].re) << n;
    }
    EXPECT_EQ(fncMath::FftRow(nullptr, 8, 1), 0);
}

TEST(FftRow, TasovkaReversesTheIndexBits)
{
    std::vector<FftSample> x(16);
    for (int k = 0; k < 16; ++k)
        x[k] = {static_cast<double>(k), 0.0};
    fncMath::TasovkaRow(x.data(), 16);
    // Four bits are mirrored: index 1 (0001) takes the value from 8 (1000), and 3 (0011) from 12
    // (1100).
    const int expected[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(x[k].re, expected[k]) << k;
}

}  // namespace
