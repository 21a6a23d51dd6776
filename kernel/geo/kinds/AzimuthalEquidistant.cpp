// Azimuthal equidistant (kind 6) in its polar, equatorial and oblique aspects. The sphere is
// exact; on the ellipsoid the polar aspect runs on the meridian distance and the others on
// Snyder's series for the distance and azimuth from the centre, which stays within a millimetre
// of the geodesic out to some 50 km and drifts beyond.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;
using ov::kPi;
using ov::kHalfPi;


// The constructor settles the aspect and the constants once, and Forward and Inverse then only
// read them. Whether m_coefficients is held decides between the sphere and ellipsoid formulas.
// These work on a figure of unit size with lambda counted from the central meridian, so the false
// origin set in the constructor does not appear in them. Polar aspects return early in each
// formula; equatorial and oblique ones share the rest.
class TransformerProjAZIMUTHALEQUIDISTANT final : public ProjectedFrame<TransformerProjAZIMUTHALEQUIDISTANT> {
public:
    TransformerProjAZIMUTHALEQUIDISTANT(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);

        // A centre within m_tolerance of a pole or the equator is snapped to it, with exact sines
        // and cosines instead of rounded ones: a latitude of -90 gives SouthPolar, sine -1 and
        // cosine 0. The polar branches can then rely on the aspect alone.
        if (std::fabs(std::fabs(m_phi0) - kHalfPi) < m_tolerance) {
            m_aspect = m_phi0 < 0.0 ? ov::SouthPolar : ov::NorthPolar;
            m_sinPhi0 = m_phi0 < 0.0 ? -1.0 : 1.0;
            m_cosPhi0 = 0.0;
        } else if (std::fabs(m_phi0) < m_tolerance) {
            m_aspect = ov::Equatorial;
            m_sinPhi0 = 0.0;
            m_cosPhi0 = 1.0;
        } else {
            m_aspect = ov::Oblique;
            m_sinPhi0 = std::sin(m_phi0);
            m_cosPhi0 = std::cos(m_phi0);
        }
        // On a sphere the coefficients stay null, which is what sends Forward and Inverse to the
        // sphere formulas.
        if (m_es == 0.0)
            return;
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (!m_coefficients)
            return;
        const double* en = m_coefficients.get();
        // The distance is signed, so the south pole's value is negative. EllipsoidInverse relies
        // on this when it subtracts the radius from m_mp in the north and adds it in the south.
        if (m_aspect == ov::NorthPolar) {
            m_mp = MeridianDistance(kHalfPi, 1.0, 0.0, en);
        } else if (m_aspect == ov::SouthPolar) {
            m_mp = MeridianDistance(-kHalfPi, -1.0, 0.0, en);
        } else {
            // Constants of the series that depend on the centre only. For an equatorial centre
            // m_n1 is 1 and m_g is 0, which drops the terms containing m_g.
            m_n1 = 1.0 / std::sqrt(1.0 - m_es * m_sinPhi0 * m_sinPhi0);
            const double he = m_e / std::sqrt(m_oneEs);
            m_g = he * m_sinPhi0;
            m_he = he * m_cosPhi0;
        }
    }

    // An ellipsoid whose coefficients could not be had must not be used: Forward and Inverse would
    // take the missing coefficients for a sphere and answer with its formulas.
    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (m_coefficients)
            EllipsoidForward(lambda, phi, x, y);
        else
            SphereForward(lambda, phi, x, y);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_coefficients)
            EllipsoidInverse(x, y, lambda, phi);
        else
            SphereInverse(x, y, lambda, phi);
    }

private:
    // The antipode of the centre is not refused: it has no single point, and what the formulas
    // give there is not a number. The opposite pole of a polar aspect is the circle of radius pi.
    void SphereForward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            // The radius is the angular distance from the pole. In the north, latitude 60 on the
            // central meridian gives rho = pi/6, x = 0 and y = -0.5236; in the south the central
            // meridian runs upwards instead.
            const double rho = m_aspect == ov::NorthPolar ? kHalfPi - phi : kHalfPi + phi;
            x = rho * std::sin(lambda);
            y = m_aspect == ov::NorthPolar ? -rho * cosLambda : rho * cosLambda;
            return;
        }
        const double cosZ =
            m_aspect == ov::Equatorial ? cosPhi * cosLambda : m_sinPhi0 * sinPhi + m_cosPhi0 * cosPhi * cosLambda;
        // At the centre z / sin(z) would be 0 / 0. The margin also catches a cosine that rounding
        // has pushed just above 1, for which acos has no answer.
        if (std::fabs(std::fabs(cosZ) - 1.0) < 1e-14 && cosZ >= 0.0) {
            x = y = 0.0;
            return;
        }
        const double z = std::acos(cosZ);
        // The components multiplied by k have length sin(z); k stretches them to the true distance
        // z. With the centre on the equator, a point there 90 degrees east has z = pi/2 and k =
        // pi/2, so x = pi/2 and y = 0.
        const double k = z / std::sin(z);
        x = k * cosPhi * std::sin(lambda);
        y = m_aspect == ov::Equatorial ? k * sinPhi : k * (m_cosPhi0 * sinPhi - m_sinPhi0 * cosPhi * cosLambda);
    }

    void EllipsoidForward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            // The absolute value serves both poles, as m_mp is the larger term in the north and
            // the smaller one in the south.
            const double rho = std::fabs(m_mp - MeridianDistance(phi, sinPhi, cosPhi, m_coefficients.get()));
            x = rho * std::sin(lambda);
            y = m_aspect == ov::NorthPolar ? -rho * cosLambda : rho * cosLambda;
            return;
        }
        if (std::fabs(lambda) < m_tolerance && std::fabs(phi - m_phi0) < m_tolerance) {
            x = y = 0.0;
            return;
        }
        // An auxiliary latitude that allows for the normals at the point and at the centre meeting
        // the axis at different places; with m_es = 0 it would be phi itself. Passing cosPhi to
        // atan2 instead of dividing by it keeps the poles finite.
        const double t = std::atan2(m_oneEs * sinPhi + m_es * m_n1 * m_sinPhi0 * std::sqrt(1.0 - m_es * sinPhi * sinPhi),
                                    cosPhi);
        const double ct = std::cos(t);
        const double st = std::sin(t);
        const double northward = m_cosPhi0 * st - m_sinPhi0 * cosLambda * ct;
        const double az = std::atan2(std::sin(lambda) * ct, northward);
        const double ca = std::cos(az);
        const double sa = std::sin(az);
        // The sine of s can be had from either component of the direction. Due north or south sa
        // vanishes, so the northward one is divided by ca instead; heading south both are negative
        // and s stays positive.
        const double s = SafeAsin(std::fabs(sa) < 1e-14 ? northward / ca : std::sin(lambda) * ct / sa);
        const double h = m_he * ca;
        const double h2 = h * h;
        // m_n1 * s is the leading term and the nested brackets add corrections from the second to
        // the fifth power of s. Due east from an equatorial centre h and m_g are both 0, so c is
        // simply s.
        const double c =
            m_n1 * s *
            (1.0 + s * s *
                       (-h2 * (1.0 - h2) / 6.0 +
                        s * (m_g * h * (1.0 - 2.0 * h2 * h2) / 8.0 +
                             s * ((h2 * (4.0 - 7.0 * h2) - 3.0 * m_g * m_g * (1.0 - 7.0 * h2)) / 120.0 -
                                  s * m_g * h / 48.0))));
        x = c * sa;
        y = c * ca;
    }

    // Distances beyond pi are taken as pi.
    void SphereInverse(double x, double y, double& lambda, double& phi) const
    {
        double c = std::hypot(x, y);
        if (c > kPi) {
            c = kPi;
        } else if (c < m_tolerance) {
            // Below the tolerance the direction means nothing, and the formulas further down
            // divide by c.
            phi = m_phi0;
            lambda = 0.0;
            return;
        }
        if (m_aspect == ov::NorthPolar) {
            phi = kHalfPi - c;
            lambda = std::atan2(x, -y);
            return;
        }
        if (m_aspect == ov::SouthPolar) {
            phi = c - kHalfPi;
            lambda = std::atan2(x, y);
            return;
        }
        const double sinC = std::sin(c);
        const double cosC = std::cos(c);
        if (m_aspect == ov::Equatorial) {
            // From here x and y no longer hold map coordinates but the sine and cosine of the
            // longitude difference, scaled by a common factor that atan2 ignores. For an
            // equatorial centre, x = pi/2 and y = 0 give c = pi/2, hence phi = 0 and lambda =
            // pi/2.
            phi = SafeAsin(y * sinC / c);
            x *= sinC;
            y = cosC * c;
        } else {
            phi = SafeAsin(cosC * m_sinPhi0 + y * sinC * m_cosPhi0 / c);
            y = (cosC - m_sinPhi0 * std::sin(phi)) * c;
            x *= sinC * m_cosPhi0;
        }
        // Only the centre itself has no direction. A point 90 degrees of longitude from the
        // centre of an oblique map has y = 0 exactly but a direction all the same: taking 0 for
        // it would put it on the central meridian.
        lambda = x == 0.0 && y == 0.0 ? 0.0 : std::atan2(x, y);
    }

    void EllipsoidInverse(double x, double y, double& lambda, double& phi) const
    {
        const double c = std::hypot(x, y);
        if (c < m_tolerance) {
            phi = m_phi0;
            lambda = 0.0;
            return;
        }
        if (m_aspect == ov::NorthPolar) {
            phi = InverseMeridianDistance(m_mp - c, m_es, m_coefficients.get());
            lambda = std::atan2(x, -y);
            return;
        }
        if (m_aspect == ov::SouthPolar) {
            phi = InverseMeridianDistance(m_mp + c, m_es, m_coefficients.get());
            lambda = std::atan2(x, y);
            return;
        }
        // The azimuth is counted from the y axis towards x, matching x = c * sa and y = c * ca in
        // EllipsoidForward.
        const double az = std::atan2(x, y);
        const double t = m_cosPhi0 * std::cos(az);
        double b = m_es * t / m_oneEs;
        // This has to come before the next line, since a needs b while it is still m_es * t /
        // m_oneEs.
        const double a = -b * t;
        b *= 3.0 * (1.0 - a) * m_sinPhi0;
        const double d = c / m_n1;
        // Turns the map distance into the angle e at the centre. Due east from an equatorial
        // centre a and b vanish, so a distance of 0.01 gives e = 0.01, psi = 0 and lambda = 0.01.
        const double e = d * (1.0 - d * d * (a * (1.0 + a) / 6.0 + b * (1.0 + 3.0 * a) * d / 24.0));
        const double f = 1.0 - e * e * (a / 2.0 + b * e / 6.0);
        const double psi = SafeAsin(m_sinPhi0 * std::cos(e) + t * std::sin(e));
        lambda = SafeAsin(std::sin(az) * std::sin(e) / std::cos(psi));
        if (std::fabs(psi) < m_tolerance)
            phi = 0.0;
        else
            phi = std::atan((1.0 - m_es * f * m_sinPhi0 / std::sin(psi)) * std::tan(psi) / m_oneEs);
    }

    double m_phi0 = 0.0;
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
    ov::AzimuthalAspect m_aspect = ov::Oblique;
    double m_sinPhi0 = 0.0;
    double m_cosPhi0 = 1.0;
    double m_n1 = 0.0;   // the prime vertical's radius at the centre
    double m_mp = 0.0;   // the meridian distance of the aspect's pole
    // m_e / sqrt(m_oneEs) times the cosine of the centre's latitude; EllipsoidForward multiplies
    // it by the azimuth's cosine for each point. Like m_g and m_n1, it is set only for the
    // equatorial and oblique aspects of an ellipsoid.
    double m_he = 0.0;
    double m_g = 0.0;
};

// The constructor can end without its coefficients, hence the maker for kinds that answer
// Usable().
const ProjectionKindRegistrar kAzimuthalEquidistantRegistrar{
    {6, "TransformerProjAZIMUTHALEQUIDISTANT", &MakeUsableProjectedKind<TransformerProjAZIMUTHALEQUIDISTANT>},
};

}  // namespace
