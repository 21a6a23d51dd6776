/*
 * Supplies the numeric core of the map projections: ellipsoid functions of latitude, with inverses
 * found by Newton steps or by short series in e2. The coefficient builders run first, and the
 * functions that take their arrays index them without a check for null or length. The inverses end
 * differently: LatitudeFromQ reports failure to settle as HUGE_VAL, while InverseMeridianDistance
 * and LatitudeFromT return their last iterate.
 */
#include "geo/AngleConstants.h"
#include "geo/ProjectionMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using ov::kPi;
using ov::kHalfPi;
using ov::kTwoPi;

ComplexValue Multiply(ComplexValue a, ComplexValue b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

ComplexValue Add(ComplexValue a, ComplexValue b)
{
    return {a.re + b.re, a.im + b.im};
}

}  // namespace

double NormalizeLongitude(double lambda)
{
    if (std::fabs(std::fabs(lambda) - kPi) < 1e-8)
        return kPi;
    // Shifts by pi, removes whole turns and shifts back: 4 rad becomes 7.1416, loses one turn of
    // 6.2832 and ends at -2.2832. Using floor makes negative input wrap the same way.
    return (lambda + kPi) - kTwoPi * std::floor((lambda + kPi) / kTwoPi) - kPi;
}

double Atan2Tol(double x, double y)
{
    if (std::fabs(x) < 1e-10)
        return y >= 0.0 ? kHalfPi : -kHalfPi;
    double angle = std::atan(y / x);
    // The arc tangent covers just the right half plane, so a negative x moves the angle by half a
    // turn: x = -1, y = 1 gives -pi/4 + pi = 3pi/4.
    if (x < 0.0)
        angle += y >= 0.0 ? kPi : -kPi;
    return angle;
}

double SafeAsin(double v)
{
    // Rounding can push a sine slightly past 1, where std::asin would return NaN. A NaN input
    // fails both tests and stays NaN.
    if (v >= 1.0)
        return kHalfPi;
    if (v <= -1.0)
        return -kHalfPi;
    return std::asin(v);
}

double SafeAcos(double v)
{
    if (v >= 1.0)
        return 0.0;
    if (v <= -1.0)
        return kPi;
    return std::acos(v);
}

double SafeSqrt(double v)
{
    return v <= 0.0 ? 0.0 : std::sqrt(v);
}

double SafeAtan2(double y, double x)
{
    if (std::fabs(y) < 1e-50 && std::fabs(x) < 1e-50)
        return 0.0;
    return std::atan2(y, x);
}

// Each coefficient is a series in e2 cut off after e2^4. With e2 = 0 the first is 1 and the others
// are 0, which reduces MeridianDistance to phi itself.
std::unique_ptr<double[]> MeridianDistanceCoefficients(double e2)
{
    std::unique_ptr<double[]> c(new (std::nothrow) double[5]);
    if (!c)
        return c;
    const double t = e2;
    c[0] = 1.0 - t * (0.25 + t * (0.046875 + t * (0.01953125 + t * 0.01068115234375)));
    c[1] = t * (0.75 - t * (0.046875 + t * (0.01953125 + t * 0.01068115234375)));
    const double t2 = t * t;
    c[2] = t2 * (0.46875 - t * (0.013020833333333334 + t * 0.007120768229166667));
    c[3] = t2 * t * (0.3645833333333333 - t * 0.005696614583333333);
    c[4] = t2 * t2 * 0.3076171875;
    return c;
}

double MeridianDistance(double phi, double sinPhi, double cosPhi, const double* c)
{
    const double s = sinPhi * sinPhi;
    return c[0] * phi - cosPhi * sinPhi * (c[1] + s * (c[2] + s * (c[3] + s * c[4])));
}

double InverseMeridianDistance(double m, double e2, const double* c)
{
    const double k = 1.0 / (1.0 - e2);
    double phi = m;
    for (int i = 0; i < 10; ++i) {
        const double s = std::sin(phi);
        const double t = 1.0 - e2 * s * s;
        // The slope of the meridian distance is (1 - e2) / t^1.5, so multiplying the residual by
        // t^1.5 and k divides it by that slope. This needs e2 below 1.
        const double delta = (MeridianDistance(phi, s, std::cos(phi), c) - m) * (t * std::sqrt(t)) * k;
        phi -= delta;
        if (std::fabs(delta) < 1e-11)
            break;
    }
    return phi;
}

double ParallelRadiusFactor(double sinPhi, double cosPhi, double e2)
{
    return cosPhi / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
}

double ConformalT(double phi, double sinPhi, double e)
{
    const double es = e * sinPhi;
    return std::tan(0.5 * (kHalfPi - phi)) / std::pow((1.0 - es) / (1.0 + es), 0.5 * e);
}

double LatitudeFromT(double t, double e)
{
    // Newton on tan φ against tan χ (χ the conformal latitude, tan χ = (1/t − t) / 2): two or
    // three steps reach full precision where the classic fixed point needs five or six, each
    // with a power and an arc tangent.
    const double e2m = 1.0 - e * e;
    const double taup = 0.5 * (1.0 / t - t);
    // A t of 0, or one so small that 1/t overflows, gives the north pole, and an infinite t gives
    // the south pole. NaN comes back as NaN without entering the loop.
    if (!(t > 0.0) || !(e2m > 0.0) || !std::isfinite(taup))
        return t > 0.0 && !std::isnan(taup) ? (taup > 0 ? kHalfPi : -kHalfPi) : kHalfPi - 2.0 * std::atan(t);
    // Near the poles the start from the limit tan φ → tan χ · exp(e atanh e) saves steps.
    double tau = std::fabs(taup) > 70.0 ? taup * std::exp(e * std::atanh(e)) : taup / e2m;
    const double tolerance = 1.5e-9 * std::max(1.0, std::fabs(taup));
    for (int i = 0; i < 8; ++i) {
        const double tau1 = std::sqrt(1.0 + tau * tau);
        // taupOfTau is the conformal tangent of the trial tau, and the step divides its distance
        // from taup by the slope there. For t = 0.57735 and e = 0, taup is 0.57735, the first step
        // is about 0 and the result is 30°.
        const double sigma = std::sinh(e * std::atanh(e * tau / tau1));
        const double taupOfTau = std::sqrt(1.0 + sigma * sigma) * tau - sigma * tau1;
        const double step =
            (taup - taupOfTau) * (1.0 + e2m * tau * tau) / (e2m * tau1 * std::sqrt(1.0 + taupOfTau * taupOfTau));
        tau += step;
        if (!(std::fabs(step) >= tolerance))
            break;
    }
    return std::atan(tau);
}

double StereographicS(double phi, double sinPhi, double e)
{
    const double es = e * sinPhi;
    return std::tan(0.5 * (phi + kHalfPi)) * std::pow((1.0 - es) / (1.0 + es), 0.5 * e);
}

double AuthalicQ(double sinPhi, double e, double oneEs)
{
    // The general formula divides by e and has no value on a sphere; its limit there is 2 sin phi,
    // so q runs from -2 to 2.
    if (e < 1e-7)
        return sinPhi + sinPhi;
    const double es = e * sinPhi;
    return oneEs * (sinPhi / (1.0 - es * es) - (0.5 / e) * std::log((1.0 - es) / (1.0 + es)));
}

double LatitudeFromQ(double q, double e, double oneEs)
{
    // Exact on a sphere, otherwise the start of the Newton loop. A |q| above 2 makes phi NaN; in
    // the loop no step then meets the tolerance, and the result is HUGE_VAL.
    double phi = std::asin(0.5 * q);
    if (e < 1e-7)
        return phi;
    for (int i = 0; i < 15; ++i) {
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        const double k = e * s;
        const double m = 1.0 - k * k;
        const double delta = 0.5 * m * m / c * (q / oneEs - s / m + 0.5 / e * std::log((1.0 - k) / (1.0 + k)));
        phi += delta;
        if (std::fabs(delta) <= 1e-10)
            return phi;
    }
    return HUGE_VAL;
}

std::unique_ptr<double[]> AuthalicCoefficients(double e2)
{
    std::unique_ptr<double[]> a(new (std::nothrow) double[3]);
    if (!a)
        return a;
    const double t = e2;
    const double t2 = t * t;
    const double t3 = t2 * t;
    a[0] = t * 0.3333333333333333 + t2 * 0.17222222222222222 + t3 * 0.10257936507936508;
    a[1] = t2 * 0.06388888888888888 + t3 * 0.0664021164021164;
    // 761/45360, the sixth-order term of the series.
    a[2] = t3 * (761.0 / 45360.0);
    return a;
}

double AuthalicToGeodetic(double beta, const double* a)
{
    const double b2 = beta + beta;
    return beta + a[0] * std::sin(b2) + a[1] * std::sin(b2 + b2) + a[2] * std::sin(b2 + b2 + b2);
}

ComplexValue ComplexPolynomial(ComplexValue z, const ComplexValue* c, int n)
{
    ComplexValue a = c[n];
    for (int k = n - 1; k >= 0; --k)
        a = Add(c[k], Multiply(z, a));
    return Multiply(z, a);
}

ComplexValue ComplexPolynomialDerivative(ComplexValue z, const ComplexValue* c, int n, ComplexValue* derivative)
{
    ComplexValue a = c[n];
    ComplexValue b = a;
    bool first = true;
    for (int k = n - 1; k >= 0; --k) {
        // b must take the old a before a moves on, since the derivative of c[k] + z a is a + z a'.
        // The first pass skips this because b already holds c[n]. With n = 1 the result is c[0] +
        // 2 z c[1].
        if (!first)
            b = Add(a, Multiply(z, b));
        first = false;
        a = Add(c[k], Multiply(z, a));
    }
    b = Add(a, Multiply(z, b));
    a = Multiply(z, a);
    if (derivative)
        *derivative = b;
    return a;
}

ImwRadius ImwPolyconicRadius(double e2, double lambda1, double phi)
{
    ImwRadius r;
    r.sinPhi = std::sin(phi);
    // The radius carries the sign of phi. At phi = 0 it is infinite and x and y become NaN, so the
    // caller has to treat the equator apart.
    r.r = 1.0 / (std::tan(phi) * std::sqrt(1.0 - e2 * r.sinPhi * r.sinPhi));
    const double f = lambda1 * r.sinPhi;
    r.x = r.r * std::sin(f);
    r.y = r.r * (1.0 - std::cos(f));
    return r;
}

ImwPoint ImwPolyconicPoint(double lambda, double phi, const double* c, const ImwConstants& k)
{
    ImwPoint p;
    double xc = 0.0;
    // A positive mode makes the southern standard parallel the equator, a negative one the
    // northern: that parallel is straight and its x is lambda itself. Mode 0 puts both chord ends
    // on arcs.
    if (k.mode > 0) {
        xc = lambda;
        p.yc = 0.0;
    } else {
        const double t = lambda * k.sinPhi1;
        xc = k.r1 * std::sin(t);
        p.yc = k.r1 * (1.0 - std::cos(t));
    }
    // The meridian is the chord from its point on the southern standard parallel (xc, yc) to
    // its point on the northern one (xb, yb).
    double xb = 0.0;
    double yb = 0.0;
    if (k.mode < 0) {
        xb = lambda;
        yb = k.c2;
    } else {
        const double t = lambda * k.sinPhi2;
        xb = k.r2 * std::sin(t);
        yb = k.c2 + k.r2 * (1.0 - std::cos(t));
    }
    if (phi == 0.0) {
        // The equator's circle has an infinite radius: it is the line y = P, which the chord
        // crosses. When the equator is the southern standard parallel that line is y = 0 and
        // the point is (lambda, 0); otherwise the equator lies elsewhere on the sheet, and
        // putting it on y = 0 would tear the equator away from its neighbouring parallels.
        if (k.mode > 0) {
            p.x = lambda;
            p.y = 0.0;
        } else {
            p.x = xc + (xb - xc) / (yb - p.yc) * (k.p - p.yc);
            p.y = k.p;
        }
        return p;
    }
    const double sinPhi = std::sin(phi);
    const double m = MeridianDistance(phi, sinPhi, std::cos(phi), c);
    const double xa = k.pPrime + k.qPrime * m;
    const double ya = k.p + k.q * m;
    const double r = 1.0 / (std::tan(phi) * std::sqrt(1.0 - k.e2 * sinPhi * sinPhi));
    // Places the parallel's circle so that it passes through (xa, ya). Once adjusted below, cc is
    // the circle's height at x = 0 and cc + r is the y of its centre.
    double cc = std::sqrt(r * r - xa * xa);
    if (phi < 0.0)
        cc = -cc;
    cc += ya - r;
    // d is the chord's change of x per unit of y, and b its x at the height of the circle's
    // centre. Chord and circle meet twice; the sign flips for phi above 0 pick the crossing on the
    // equator's side of the centre.
    const double d = (xb - xc) / (yb - p.yc);
    const double b = xc + d * (cc + r - p.yc);
    double x = d * std::sqrt(r * r * (1.0 + d * d) - b * b);
    if (phi > 0.0)
        x = -x;
    x = (b + x) / (1.0 + d * d);
    double y = std::sqrt(r * r - x * x);
    if (phi > 0.0)
        y = -y;
    p.x = x;
    p.y = y + cc + r;
    return p;
}

void SomSeriesTerms(double lambdaDegrees, double mult, double p22, double sa, double t, double w, double q,
                    double ca, double xj, SomSums& sums)
{
    const double lambda = lambdaDegrees * 0.017453292519943295;
    const double sl = std::sin(lambda);
    const double d = sl * sl;
    const double s = p22 * sa * std::cos(lambda) * std::sqrt((1.0 + t * d) / ((1.0 + w * d) * (1.0 + q * d)));
    const double qd = 1.0 + q * d;
    const double h = std::sqrt(qd / (1.0 + w * d)) * ((1.0 + w * d) / (qd * qd) - p22 * ca);
    const double g = std::sqrt(xj * xj + s * s);
    // This f feeds the constant and even multiples of lambda, the later one the odd multiples.
    // Terms are added without scaling, so the sums must start at zero, as a new SomSums does. xj
    // and s must not both be 0, because g divides.
    double f = mult * (h * xj - s * s) / g;
    sums.b += f;
    sums.a2 += f * std::cos(lambda + lambda);
    sums.a4 += f * std::cos(4.0 * lambda);
    f = mult * s * (h + xj) / g;
    sums.c1 += f * std::cos(lambda);
    sums.c3 += f * std::cos(3.0 * lambda);
}
