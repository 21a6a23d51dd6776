// Van der Grinten I (kind 87): the world in a circle, with Snyder's closed-form solution of the
// cubic for the inverse.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Maps the sphere into a circle of radius pi and back. Forward finds x from the general formulas
// and y from the meridian's arc, after taking out the equator, the central meridian and the poles,
// where those formulas would divide by zero. Inverse gets the latitude as a root of a cubic and
// the longitude from a quadratic. Both work with the absolute latitude or y and restore its sign
// at the end.
constexpr double kTol = 1e-10;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kTwoPiSquared = 19.739208802178716;
constexpr double kHalfPiSquared = 4.934802200544679;
constexpr double kTwoOver27 = 0.07407407407407407;
constexpr double kFourPiOverThree = 4.188790204786391;

class TransformerProjVANDERGRINTEN final : public ProjectedFrame<TransformerProjVANDERGRINTEN> {
public:
    TransformerProjVANDERGRINTEN(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double p = std::fabs(phi / M_PI_2);
        // A latitude past the pole counts as the pole; otherwise the square root of 1 - p * p
        // below would be NaN.
        if (p > 1.0)
            p = 1.0;
        if (std::fabs(phi) <= kTol) {
            x = lambda;
            y = 0.0;
            return;
        }
        if (std::fabs(lambda) <= kTol || std::fabs(p - 1.0) < kTol) {
            x = 0.0;
            y = M_PI * std::tan(std::asin(p) / 2.0);
            if (phi < 0.0)
                y = -y;
            return;
        }
        // Zero at lambda = +-pi, whose meridian is the outer circle itself; at lambda = pi / 2 it
        // is (2 - 0.5) / 2 = 0.75.
        const double a = std::fabs(M_PI / lambda - lambda / M_PI) / 2.0;
        const double a2 = a * a;
        double g = std::sqrt(1.0 - p * p);
        g = g / (p + g - 1.0);
        const double pp = g * (2.0 / p - 1.0);
        const double q = pp * pp;
        const double w = g - q;
        const double gg = q + a2;
        x = M_PI * (a * w + std::sqrt(a2 * w * w - gg * (g * g - q))) / gg;
        if (lambda < 0.0)
            x = -x;
        const double r = std::fabs(x / M_PI);
        // The meridian is an arc of the circle x^2 + y^2 + 2 pi a |x| = pi^2, which gives y once x
        // is known. Close to the equator rounding can push v just below 0, hence the zero branch.
        const double v = 1.0 - r * (r + 2.0 * a);
        if (v < 0.0) {
            y = 0.0;
        } else {
            y = M_PI * std::sqrt(v);
            if (phi < 0.0)
                y = -y;
        }
    }

    // Outside the projected disc (|d| - 1e-10 > 1) there is no point: HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double x2 = x * x;
        if (std::fabs(y) < kTol) {
            phi = 0.0;
            // The radicand equals (x2 + pi^2)^2, so this comes to lambda = x, the reverse of
            // Forward on the equator.
            lambda = std::fabs(x) <= kTol
                         ? 0.0
                         : (x2 - kPiSquared + std::sqrt(x2 * x2 + kTwoPiSquared * (x2 + kHalfPiSquared))) / (2.0 * x);
            return;
        }
        const double ay = std::fabs(y);
        const double y2 = y * y;
        const double r = x2 + y2;
        const double r2 = r * r;
        const double c1 = -M_PI * ay * (r + kPiSquared);
        const double c3 = r2 + 2.0 * M_PI * (ay * r + M_PI * (y2 + M_PI * (ay + M_PI_2)));
        const double c2 = (c1 + kPiSquared * (r - 3.0 * y2)) / c3;
        const double c0 = M_PI * ay;
        const double al = c1 / c3 - c2 * c2 / 3.0;
        const double m = 2.0 * std::sqrt(-al / 3.0);
        const double d = 3.0 * (kTwoOver27 * c2 * c2 * c2 + (c0 * c0 - c2 * c1 / 3.0) / c3) / (al * m);
        // The test is negated so that a NaN also ends here, as when the square root for m had a
        // negative argument.
        if (!(std::fabs(d) - kTol <= 1.0)) {
            lambda = phi = HUGE_VAL;
            return;
        }
        // A d that is beyond 1 by no more than the tolerance counts as 1, since std::acos would
        // return NaN for it.
        const double angle = std::fabs(d) > 1.0 ? (d > 0.0 ? 0.0 : M_PI) : std::acos(d);
        phi = M_PI * (m * std::cos(angle / 3.0 + kFourPiOverThree) - c2 / 3.0);
        if (y < 0.0)
            phi = -phi;
        const double t = r2 + kTwoPiSquared * (x2 - y2 + kHalfPiSquared);
        // On the outer circle r = pi^2 and t = 4 pi^2 x^2, so lambda comes out as +-pi.
        lambda = std::fabs(x) <= kTol ? 0.0 : (r - kPiSquared + (t > 0.0 ? std::sqrt(t) : 0.0)) / (2.0 * x);
    }
};

const ProjectionKindRegistrar kVanDerGrintenRegistrar{
    {87, "TransformerProjVANDERGRINTEN", &MakeProjectedKind<TransformerProjVANDERGRINTEN>},
};

}  // namespace
