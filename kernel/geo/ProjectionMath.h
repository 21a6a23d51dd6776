#pragma once
// The math that the projected kinds share: longitude normalisation, guarded inverse
// trigonometry, the meridian distance, the conformal and authalic latitudes and their inverses,
// complex polynomials, and the series helpers of the world polyconic and space oblique kinds.
// Plain functions of doubles, radians throughout; e2 is the square of the eccentricity and
// oneEs stands for 1 - e2. Nothing here keeps state: every function may run on any thread.

#include <memory>

// Brings a longitude into [-pi, pi); values within 1e-8 of +-pi give +pi.
double NormalizeLongitude(double lambda);
// atan(y / x) on the full circle, with x within 1e-10 of 0 taken as the pole direction.
double Atan2Tol(double x, double y);
double SafeAsin(double v);
double SafeAcos(double v);
double SafeSqrt(double v);
// atan2 that answers 0 at the origin.
double SafeAtan2(double y, double x);

// The five coefficients of the meridian distance for e2; null when memory is exhausted.
std::unique_ptr<double[]> MeridianDistanceCoefficients(double e2);
// The distance from the equator to latitude phi, in units of the semi-major axis.
double MeridianDistance(double phi, double sinPhi, double cosPhi, const double* c);
// The latitude whose meridian distance is m (at most 10 Newton steps; the last one is kept).
double InverseMeridianDistance(double m, double e2, const double* c);
double ParallelRadiusFactor(double sinPhi, double cosPhi, double e2);

// The conformal function t of a latitude, its inverse (at most 15 steps), and the
// stereographic function s.
double ConformalT(double phi, double sinPhi, double e);
double LatitudeFromT(double t, double e);
double StereographicS(double phi, double sinPhi, double e);

// The authalic function q of a latitude and its inverse (at most 15 steps; +infinity when it
// does not settle); the series from the authalic latitude back to the geodetic one.
double AuthalicQ(double sinPhi, double e, double oneEs);
double LatitudeFromQ(double q, double e, double oneEs);
// The three coefficients of the authalic series for e2; null when memory is exhausted.
std::unique_ptr<double[]> AuthalicCoefficients(double e2);
double AuthalicToGeodetic(double beta, const double* a);

// A complex number as the polynomials below take it.
struct ComplexValue {
    double re = 0.0;
    double im = 0.0;
};
// Sum of C[k] z^(k+1) for k = 0 to n (C holds n + 1 coefficients).
ComplexValue ComplexPolynomial(ComplexValue z, const ComplexValue* c, int n);
// The same sum and its derivative, sum of (k+1) C[k] z^k.
ComplexValue ComplexPolynomialDerivative(ComplexValue z, const ComplexValue* c, int n, ComplexValue* derivative);

// The world polyconic's circle of a parallel: x, y, sin phi and its radius R.
struct ImwRadius {
    double x = 0.0;
    double y = 0.0;
    double sinPhi = 0.0;
    double r = 0.0;
};
ImwRadius ImwPolyconicRadius(double e2, double lambda1, double phi);

// The world polyconic's point of a longitude and latitude, with the auxiliary y of its
// control meridian.
struct ImwPoint {
    double x = 0.0;
    double y = 0.0;
    double yc = 0.0;
};
struct ImwConstants {
    double pPrime = 0.0;   // P'
    double p = 0.0;        // P
    double qPrime = 0.0;   // Q'
    double q = 0.0;        // Q
    double c2 = 0.0;
    double r1 = 0.0;
    double r2 = 0.0;
    double sinPhi1 = 0.0;
    double sinPhi2 = 0.0;
    double e2 = 0.0;
    int mode = 0;
};
ImwPoint ImwPolyconicPoint(double lambda, double phi, const double* c, const ImwConstants& k);

// The running sums of the space oblique kind's series.
struct SomSums {
    double b = 0.0;
    double a2 = 0.0;
    double a4 = 0.0;
    double c1 = 0.0;
    double c3 = 0.0;
};
// Adds one term at the longitude lambdaDegrees (in degrees) with weight mult.
void SomSeriesTerms(double lambdaDegrees, double mult, double p22, double sa, double t, double w, double q,
                    double ca, double xj, SomSums& sums);
