// American polyconic (kind 59): every parallel is the circle of its own tangent cone, and the
// central meridian is true to scale. The inverse finds the latitude by Newton's method.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// Projects with one of two formula sets, chosen by whether m_coefficients is set: spherical
// without it, ellipsoidal with it. The constructor makes that choice from m_es and stores the
// origin's offset in m_m0, whose sign differs between the two. Usable must hold before Forward or
// Inverse runs, because an ellipsoid without coefficients would take the spherical branch.
class TransformerProjPOLYCONIC final : public ProjectedFrame<TransformerProjPOLYCONIC> {
public:
    TransformerProjPOLYCONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        if (m_es == 0.0) {
            m_m0 = -m_phi0;
            return;
        }
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (m_coefficients)
            m_m0 = MeridianDistance(m_phi0, std::sin(m_phi0), std::cos(m_phi0), m_coefficients.get());
    }

    // A sphere needs no coefficients, so a null pointer means failure only when m_es is not zero.
    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_coefficients) {
            // The cotangent is infinite at the equator, where the parallel becomes a straight line
            // and x tends to lambda.
            if (std::fabs(phi) <= m_tolerance) {
                x = lambda;
                y = m_m0;
                return;
            }
            const double cot = 1.0 / std::tan(phi);
            // The angle along the parallel's arc, whose radius is cot: latitude 30 and longitude
            // 90 degrees give e = 0.7854, cot = 1.7321 and x = 1.2247.
            const double e = lambda * std::sin(phi);
            x = std::sin(e) * cot;
            y = phi - m_phi0 + cot * (1.0 - std::cos(e));
            return;
        }
        if (std::fabs(phi) <= m_tolerance) {
            x = lambda;
            y = -m_m0;
            return;
        }
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        // At a pole the arc's radius shrinks to zero, so every longitude lands on the central
        // meridian.
        const double ms = std::fabs(c) > m_tolerance ? ParallelRadiusFactor(s, c, m_es) / s : 0.0;
        const double e = lambda * s;
        x = ms * std::sin(e);
        y = MeridianDistance(phi, s, c, m_coefficients.get()) - m_m0 + ms * (1.0 - std::cos(e));
    }

    // A latitude that has not settled after the steps is kept as it is; far off the map the
    // arc sine of the longitude is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (!m_coefficients) {
            // Measures y from the equator instead of the origin; it is then the first guess for
            // the latitude, exact when x is 0, where the first step is zero.
            y += m_phi0;
            if (std::fabs(y) <= m_tolerance) {
                lambda = x;
                phi = 0.0;
                return;
            }
            const double b = x * x + y * y;
            phi = y;
            for (int i = 0; i < kSteps; ++i) {
                const double t = std::tan(phi);
                const double d = (y * (phi * t + 1.0) - phi - 0.5 * (phi * phi + b) * t) / ((phi - y) / t - 1.0);
                phi -= d;
                if (std::fabs(d) <= 1e-10)
                    break;
            }
            lambda = std::asin(x * std::tan(phi)) / std::sin(phi);
            return;
        }
        y += m_m0;
        if (std::fabs(y) <= m_tolerance) {
            lambda = x;
            phi = 0.0;
            return;
        }
        const double* en = m_coefficients.get();
        const double r = y * y + x * x;
        phi = y;
        for (int i = 0; i < kSteps; ++i) {
            const double s = std::sin(phi);
            const double c = std::cos(phi);
            const double s2 = s * c;
            const double q = std::sqrt(1.0 - m_es * s * s);
            const double cc = s * q / c;
            const double ml = MeridianDistance(phi, s, c, en);
            const double mb = ml * ml + r;
            // The derivative of the meridian distance with respect to latitude, needed for the
            // Newton slope below.
            const double mp = m_oneEs / (q * q * q);
            const double d = (ml + ml + cc * mb - 2.0 * y * (cc * ml + 1.0)) /
                             (m_es * s2 * (mb - 2.0 * y * ml) / cc + 2.0 * (y - ml) * (cc * mp - 1.0 / s2) - mp - mp);
            // The quotient already carries the minus sign, so the step is added here, whereas the
            // spherical loop subtracts it.
            phi += d;
            if (std::fabs(d) <= 1e-12)
                break;
        }
        const double s = std::sin(phi);
        // Solves x = ms sin(lambda s) for lambda; s is not near zero on the map because the
        // equator returned earlier.
        lambda = std::asin(x * std::tan(phi) * std::sqrt(1.0 - m_es * s * s)) / s;
    }

private:
    static constexpr int kSteps = 20;

    double m_phi0 = 0.0;
    // The meridian distance of the origin on the ellipsoid; -phi0 on a sphere.
    double m_m0 = 0.0;
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
};

const ProjectionKindRegistrar kPolyconicRegistrar{
    {59, "TransformerProjPOLYCONIC", &MakeUsableProjectedKind<TransformerProjPOLYCONIC>},
};

}  // namespace
