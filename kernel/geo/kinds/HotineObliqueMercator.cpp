// Hotine oblique Mercator (kind 3): a conformal cylinder along a great circle of any azimuth,
// given by its centre and azimuth (parameter 0 exactly 1.0) or by two points on it, with u
// measured from the centre and the grid turned by the central line's azimuth. Ellipsoidal
// whenever the spheroid is flattened.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// Raises the conformal function T to a power and scales the longitude to match, then places the
// point on a tilted cylinder, with u along the central line and v across it. The constructor
// reduces both ways of defining the line to the same constants, so Forward and Inverse do not
// depend on which was used. Forward shifts u by m_u0 and then turns the axes to the grid; Inverse
// undoes these steps in the opposite order.
class TransformerProjOBLIQUEMERCATOR_HOTINE final : public ProjectedFrame<TransformerProjOBLIQUEMERCATOR_HOTINE> {
public:
    // Degenerate definitions (two equal points, a point at a pole) are not refused: they give
    // non-finite constants and points.
    TransformerProjOBLIQUEMERCATOR_HOTINE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        // The mode changes the meaning of the parameters that follow: 1 and 2 are the azimuth and
        // the centre's longitude here, while in the two-point form 1 to 4 are the longitude and
        // latitude of each point.
        const bool azimuthMode = p->GetParam(0) == 1.0;
        m_phi0 = p->GetParam(5) * kDegreesToRadians;
        m_falseEasting = p->GetParam(6);
        m_falseNorthing = p->GetParam(7);
        m_k0 = p->GetParam(8);

        m_ellipsoidal = m_es > 0.0;
        const double com = m_ellipsoidal ? std::sqrt(1.0 - m_es) : 1.0;
        double d = 1.0;
        double f = 1.0;
        if (std::fabs(m_phi0) > m_poleTolerance) {
            const double sinPhi0 = std::sin(m_phi0);
            const double cosPhi0 = std::cos(m_phi0);
            if (m_ellipsoidal) {
                const double con = 1.0 - m_es * sinPhi0 * sinPhi0;
                const double cos2 = cosPhi0 * cosPhi0;
                m_b = std::sqrt(1.0 + m_es * cos2 * cos2 / (1.0 - m_es));
                m_a = m_b * m_k0 * com / con;
                d = m_b * com / (cosPhi0 * std::sqrt(con));
            } else {
                m_b = 1.0;
                m_a = m_k0;
                d = 1.0 / cosPhi0;
            }
            // Rounding can leave d * d - 1 just below zero, so it is clamped before the root,
            // which then takes the sign of the latitude. On the sphere at 30 degrees, d = 1.1547
            // and root = 0.5774 give f = 1.7321; times T = 0.5774, m_eConst is 1.
            double root = d * d - 1.0;
            if (root <= 0.0) {
                root = 0.0;
            } else {
                root = std::sqrt(root);
                if (m_phi0 < 0.0)
                    root = -root;
            }
            f = d + root;
            m_eConst = f * std::pow(T(m_phi0), m_b);
        } else {
            // These are the values the general formulas reach at latitude 0: sqrt(1 + e2 / (1 -
            // e2)) is 1 / com, and d and f are both 1.
            m_b = 1.0 / com;
            m_a = m_k0;
            m_eConst = 1.0;
        }

        double gamma0 = 0.0;
        double alpha = 0.0;
        if (azimuthMode) {
            const double alphaC = p->GetParam(1) * kDegreesToRadians;
            const double lambdaC = p->GetParam(2) * kDegreesToRadians;
            gamma0 = std::asin(std::sin(alphaC) / d);
            // Longitudes are counted from this meridian, not from the centre's. On the sphere,
            // with the centre at latitude 30 and azimuth 45 degrees, gamma0 is 37.76 degrees and
            // the meridian lies 26.57 degrees west of the centre.
            m_centralMeridian = lambdaC - std::asin((f - 1.0 / f) / 2.0 * std::tan(gamma0)) / m_b;
            alpha = alphaC;
        } else {
            const double lambda1 = p->GetParam(1) * kDegreesToRadians;
            const double phi1 = p->GetParam(2) * kDegreesToRadians;
            double lambda2 = p->GetParam(3) * kDegreesToRadians;
            const double phi2 = p->GetParam(4) * kDegreesToRadians;
            const double h = std::pow(T(phi1), m_b);
            const double l = std::pow(T(phi2), m_b);
            f = m_eConst / h;
            const double pp = (l - h) / (l + h);
            const double e2 = m_eConst * m_eConst;
            const double j = (e2 - l * h) / (e2 + l * h);
            // The second longitude is moved by a full turn when the points straddle the 180-degree
            // meridian, since the mean and the difference below need the short way round: 170 and
            // -170 become 170 and 190, with mean 180.
            if (lambda1 - lambda2 < -M_PI)
                lambda2 -= 2.0 * M_PI;
            else if (lambda1 - lambda2 > M_PI)
                lambda2 += 2.0 * M_PI;
            m_centralMeridian = NormalizeLongitude(0.5 * (lambda1 + lambda2) -
                                                   std::atan(j * std::tan(0.5 * m_b * (lambda1 - lambda2)) / pp) / m_b);
            // The difference is wrapped before the sine because m_b is not a whole number on a
            // flattened spheroid, so an extra full turn would change the result.
            gamma0 = std::atan(2.0 * std::sin(m_b * NormalizeLongitude(lambda1 - m_centralMeridian)) / (f - 1.0 / f));
            // This is the azimuth mode's relation between alpha and gamma0, solved the other way.
            alpha = std::asin(d * std::sin(gamma0));
        }
        m_sinGamma0 = std::sin(gamma0);
        m_cosGamma0 = std::cos(gamma0);
        m_sinAlpha = std::sin(alpha);
        m_cosAlpha = std::cos(alpha);
        // This is the centre's own u, which Forward subtracts so that the centre falls on the
        // false origin. The absolute value drops the negative cosine of an azimuth past 90
        // degrees; the latitude alone then sets the sign.
        m_u0 = std::fabs(m_a * std::atan(std::sqrt(d * d - 1.0) / m_cosAlpha) / m_b);
        if (m_phi0 < 0.0)
            m_u0 = -m_u0;
    }

    // A point at a pole of the oblique graticule (U = +-1) has an infinite v.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double v = std::sin(m_b * lambda);
        double uu = 0.0;
        double u = 0.0;
        // At a pole T goes to zero or grows without bound, and the quotients of the other branch
        // become infinity over infinity. Their limits are used instead.
        if (std::fabs(std::fabs(phi) - M_PI_2) <= m_poleTolerance) {
            uu = phi < 0.0 ? -m_sinGamma0 : m_sinGamma0;
            u = m_a * phi / m_b;
        } else {
            const double q = m_eConst / std::pow(T(phi), m_b);
            const double s = (q - 1.0 / q) / 2.0;
            uu = 2.0 * (s * m_sinGamma0 - v * m_cosGamma0) / (q + 1.0 / q);
            const double c = std::cos(m_b * lambda);
            // Within 1e-7 of a quarter turn the arc tangent's argument blows up; the published
            // method takes u along the line there.
            if (std::fabs(c) < 1e-7) {
                u = m_a * m_b * lambda;
            } else {
                u = m_a * std::atan((s * m_cosGamma0 + v * m_sinGamma0) / c) / m_b;
                // The arc tangent spans only half a turn, so a point past a quarter turn of scaled
                // longitude is moved on by half the line's length.
                if (c < 0.0)
                    u += M_PI * m_a / m_b;
            }
        }
        const double vv = m_a * std::log((1.0 - uu) / (1.0 + uu)) / (2.0 * m_b);
        u -= m_u0;
        x = vv * m_cosAlpha + u * m_sinAlpha;
        y = u * m_cosAlpha - vv * m_sinAlpha;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // The rotation is undone first, and m_u0 is added back because the formulas below measure
        // u from the cylinder's own origin.
        const double v = x * m_cosAlpha - y * m_sinAlpha;
        const double u = y * m_cosAlpha + x * m_sinAlpha + m_u0;
        const double q = std::exp(-m_b * v / m_a);
        const double s = (q - 1.0 / q) / 2.0;
        const double vv = std::sin(m_b * u / m_a);
        const double uu = 2.0 * (vv * m_cosGamma0 + s * m_sinGamma0) / (q + 1.0 / q);
        // At a pole the quotient below would divide by zero or vanish, and the longitude has no
        // meaning, so 0 is given.
        if (std::fabs(std::fabs(uu) - 1.0) < m_poleTolerance) {
            lambda = 0.0;
            phi = uu >= 0.0 ? M_PI_2 : -M_PI_2;
            return;
        }
        const double t = m_eConst / std::sqrt((1.0 + uu) / (1.0 - uu));
        // Forward raised T to the power m_b, so the root is taken before the latitude. On the
        // sphere m_b is 1 and no root is needed.
        phi = m_ellipsoidal ? LatitudeFromT(std::pow(t, 1.0 / m_b), m_e) : M_PI_2 - 2.0 * std::atan(t);
        lambda = -std::atan2(s * m_cosGamma0 - vv * m_sinGamma0, std::cos(m_b * u / m_a)) / m_b;
    }

private:
    // The conformal function of a latitude, tan((pi/2 - phi) / 2) on the sphere.
    double T(double phi) const
    {
        return m_ellipsoidal ? ConformalT(phi, std::sin(phi), m_e) : std::tan((M_PI_2 - phi) / 2.0);
    }

    double m_phi0 = 0.0;
    double m_k0 = 1.0;
    double m_b = 1.0;
    double m_sinGamma0 = 0.0;
    double m_cosGamma0 = 1.0;
    double m_a = 1.0;
    double m_eConst = 1.0;
    bool m_ellipsoidal = false;
    double m_sinAlpha = 0.0;
    double m_cosAlpha = 1.0;
    double m_u0 = 0.0;
};

const ProjectionKindRegistrar kHotineObliqueMercatorRegistrar{
    {3, "TransformerProjOBLIQUEMERCATOR_HOTINE", &MakeProjectedKind<TransformerProjOBLIQUEMERCATOR_HOTINE>},
};

}  // namespace
