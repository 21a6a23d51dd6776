// The math the projection kinds share: guards, normalisation, and the latitude functions
// against their inverses and against known values of the WGS 84 meridian.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "geo/ProjectionMath.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;
const double kWgs84Es = 0.0066943799901413165;   // WGS 84
const double kE = std::sqrt(kWgs84Es);

}  // namespace

TEST(ProjectionMath, GuardsAndNormalisation)
{
    struct Case {
        const char* what;
        double got;
        double expected;
    };
    const Case cases[] = {
        {"Normalize(-pi)", NormalizeLongitude(-kPi), kPi},
        {"Normalize(pi + 5e-9)", NormalizeLongitude(kPi + 5e-9), kPi},
        {"Normalize(3pi/2)", NormalizeLongitude(1.5 * kPi), -kPi / 2},
        {"Normalize(2pi)", NormalizeLongitude(2 * kPi), 0.0},
        {"Normalize(-7pi/2)", NormalizeLongitude(-3.5 * kPi), kPi / 2},
        {"Normalize(1)", NormalizeLongitude(1.0), 1.0},
        {"SafeAtan2(0, 0)", SafeAtan2(0.0, 0.0), 0.0},
        {"SafeAtan2(1, -1)", SafeAtan2(1.0, -1.0), 0.75 * kPi},
        {"Atan2Tol(0, -1)", Atan2Tol(0.0, -1.0), -kPi / 2},
        {"Atan2Tol(1e-11, 1)", Atan2Tol(1e-11, 1.0), kPi / 2},
        {"Atan2Tol(-1, 1)", Atan2Tol(-1.0, 1.0), 0.75 * kPi},
        {"Atan2Tol(-1, -1)", Atan2Tol(-1.0, -1.0), -0.75 * kPi},
        {"SafeAsin(1.5)", SafeAsin(1.5), kPi / 2},
        {"SafeAsin(-1)", SafeAsin(-1.0), -kPi / 2},
        {"SafeAcos(-2)", SafeAcos(-2.0), kPi},
        {"SafeAcos(1)", SafeAcos(1.0), 0.0},
        {"SafeSqrt(-4)", SafeSqrt(-4.0), 0.0},
        {"SafeSqrt(4)", SafeSqrt(4.0), 2.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-15) << c.what;
}

TEST(ProjectionMath, MeridianDistanceMatchesTheWgs84Meridian)
{
    const auto c = MeridianDistanceCoefficients(kWgs84Es);
    ASSERT_TRUE(c);
    // The meridian arc of WGS 84 from the equator to 45 degrees and to the pole.
    const double a = 6378137.0;
    const double at45 = MeridianDistance(kPi / 4, std::sin(kPi / 4), std::cos(kPi / 4), c.get()) * a;
    const double quarter = MeridianDistance(kPi / 2, 1.0, 0.0, c.get()) * a;
    EXPECT_NEAR(at45, 4984944.378, 1e-3);
    EXPECT_NEAR(quarter, 10001965.729, 1e-3);
    // A sphere: the distance is the latitude.
    const auto sphere = MeridianDistanceCoefficients(0.0);
    EXPECT_DOUBLE_EQ(MeridianDistance(0.7, std::sin(0.7), std::cos(0.7), sphere.get()), 0.7);
}

TEST(ProjectionMath, LatitudeFunctionsInvertEachOther)
{
    const auto c = MeridianDistanceCoefficients(kWgs84Es);
    const double oneEs = 1.0 - kWgs84Es;
    for (double degrees : {-89.9, -60.0, -10.0, 0.0, 0.5, 33.3, 70.0, 89.0}) {
        const double phi = degrees * kPi / 180.0;
        const double s = std::sin(phi);
        const double m = MeridianDistance(phi, s, std::cos(phi), c.get());
        EXPECT_NEAR(InverseMeridianDistance(m, kWgs84Es, c.get()), phi, 1e-11) << degrees;
        EXPECT_NEAR(LatitudeFromT(ConformalT(phi, s, kE), kE), phi, 1e-10) << degrees;
        EXPECT_NEAR(LatitudeFromQ(AuthalicQ(s, kE, oneEs), kE, oneEs), phi, 1e-9) << degrees;
        // The stereographic function is the reciprocal of the conformal one.
        EXPECT_NEAR(StereographicS(phi, s, kE) * ConformalT(phi, s, kE), 1.0, 1e-12) << degrees;
    }
    // The conformal inverse holds to rounding everywhere, the poles and the limits of t included.
    for (double degrees : {-90.0, -89.999999, -45.0, 1e-9, 45.0, 89.999999, 90.0}) {
        const double phi = degrees * kPi / 180.0;
        EXPECT_NEAR(LatitudeFromT(ConformalT(phi, std::sin(phi), kE), kE), phi, 1e-14) << degrees;
    }
    EXPECT_DOUBLE_EQ(LatitudeFromT(0.0, kE), kPi / 2);
    EXPECT_DOUBLE_EQ(LatitudeFromT(std::numeric_limits<double>::infinity(), kE), -kPi / 2);
    EXPECT_TRUE(std::isnan(LatitudeFromT(std::nan(""), kE)));
    // On a sphere q is 2 sin phi and its inverse the arc sine.
    EXPECT_DOUBLE_EQ(AuthalicQ(0.5, 0.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(LatitudeFromQ(1.0, 0.0, 1.0), std::asin(0.5));
    // Beyond the pole's q there is no latitude: the iteration does not settle.
    EXPECT_EQ(LatitudeFromQ(1.9999, kE, oneEs), HUGE_VAL);
    EXPECT_NEAR(ParallelRadiusFactor(0.0, 1.0, kWgs84Es), 1.0, 0.0);
}

TEST(ProjectionMath, AuthalicSeriesReturnsTheGeodeticLatitude)
{
    const auto a = AuthalicCoefficients(kWgs84Es);
    ASSERT_TRUE(a);
    // Snyder's sixth-order coefficient, 761/45360.
    EXPECT_DOUBLE_EQ(a[2], kWgs84Es * kWgs84Es * kWgs84Es * 761.0 / 45360.0);
    const double oneEs = 1.0 - kWgs84Es;
    const double qp = AuthalicQ(1.0, kE, oneEs);
    double worst = 0.0;
    for (double degrees = -89.0; degrees <= 89.0; degrees += 0.25) {
        const double phi = degrees * kPi / 180.0;
        const double beta = std::asin(AuthalicQ(std::sin(phi), kE, oneEs) / qp);
        worst = std::max(worst, std::fabs(AuthalicToGeodetic(beta, a.get()) - phi));
    }
    // The series stops after the sixth order: 1.6 mm at worst on WGS 84 (a coefficient of
    // 761/46360 would make it 2.2 mm).
    EXPECT_LT(worst * 6378137.0, 2e-3);
}

TEST(ProjectionMath, ComplexPolynomialAndDerivative)
{
    const ComplexValue c[] = {{0.7557853228, 0.0}, {0.249204646, 0.003371507}, {-0.001541739, 0.041058560},
                              {-0.10162907, 0.01727609}};
    const ComplexValue z{0.3, -0.2};
    std::complex<double> sum = 0.0;
    std::complex<double> derivative = 0.0;
    const std::complex<double> zz(z.re, z.im);
    for (int k = 0; k <= 3; ++k) {
        const std::complex<double> ck(c[k].re, c[k].im);
        sum += ck * std::pow(zz, k + 1);
        derivative += double(k + 1) * ck * std::pow(zz, k);
    }
    const ComplexValue value = ComplexPolynomial(z, c, 3);
    EXPECT_NEAR(value.re, sum.real(), 1e-15);
    EXPECT_NEAR(value.im, sum.imag(), 1e-15);
    ComplexValue d;
    const ComplexValue value2 = ComplexPolynomialDerivative(z, c, 3, &d);
    EXPECT_NEAR(value2.re, sum.real(), 1e-15);
    EXPECT_NEAR(value2.im, sum.imag(), 1e-15);
    EXPECT_NEAR(d.re, derivative.real(), 1e-15);
    EXPECT_NEAR(d.im, derivative.imag(), 1e-15);
}
