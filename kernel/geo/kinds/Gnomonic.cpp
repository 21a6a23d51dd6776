// Gnomonic (kind 31) on a sphere of radius a, in its polar, equatorial and oblique aspects:
// great circles are straight lines.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;


// Projects the sphere from its middle onto a tangent plane, so a point's distance from the map
// centre is the tangent of its angular distance c. The constructor picks the aspect once, from the
// latitude of the centre, and Forward and Inverse both switch on it, so the signs in their
// branches must change together. Forward returns nothing, so HUGE_VAL in both coordinates is its
// only sign of a point without an image.
class TransformerProjGNOMONIC final : public ProjectedFrame<TransformerProjGNOMONIC> {
public:
    TransformerProjGNOMONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // Spherical formulas on the semi-major axis; 1 - e2 stays for the frame's tag.
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        // A centre within the tolerance of a pole or the equator gets the shorter formulas for
        // exactly that place. They do not read m_sinPhi0 and m_cosPhi0, which then stay 0.
        if (std::fabs(std::fabs(m_phi0) - kHalfPi) < m_tolerance) {
            m_aspect = m_phi0 < 0.0 ? ov::SouthPolar : ov::NorthPolar;
        } else if (std::fabs(m_phi0) < m_tolerance) {
            m_aspect = ov::Equatorial;
        } else {
            m_aspect = ov::Oblique;
            m_sinPhi0 = std::sin(m_phi0);
            m_cosPhi0 = std::cos(m_phi0);
        }
    }

    // Only the hemisphere about the centre has an image. A point at or beyond 90 degrees from
    // it would land at infinity or, reflected through the centre, on the near side of the map:
    // it gets no point.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        double cosC = 0.0;
        switch (m_aspect) {
        case ov::NorthPolar:
            cosC = sinPhi;
            break;
        case ov::SouthPolar:
            cosC = -sinPhi;
            break;
        case ov::Equatorial:
            cosC = cosPhi * cosLambda;
            break;
        case ov::Oblique:
            cosC = m_sinPhi0 * sinPhi + m_cosPhi0 * cosPhi * cosLambda;
            break;
        }
        if (cosC <= m_tolerance) {
            x = y = HUGE_VAL;
            return;
        }
        // Dividing by cosC turns the sine of c into its tangent. In the north aspect, latitude 60
        // degrees on the central meridian has cosC = 0.866 and lands at y = -1.1547 * 0.5 =
        // -0.577.
        const double a = 1.0 / cosC;
        x = a * cosPhi * std::sin(lambda);
        switch (m_aspect) {
        case ov::NorthPolar:
            y = -a * cosPhi * cosLambda;
            break;
        case ov::SouthPolar:
            y = a * cosPhi * cosLambda;
            break;
        case ov::Equatorial:
            y = a * sinPhi;
            break;
        case ov::Oblique:
            y = a * (m_cosPhi0 * sinPhi - m_sinPhi0 * cosPhi * cosLambda);
            break;
        }
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double rho = std::hypot(x, y);
        const double c = std::atan(rho);
        const double sinC = std::sin(c);
        const double cosC = std::sqrt(1.0 - sinC * sinC);
        // This test must precede the switch, where two aspects divide by rho. The centre has no
        // direction, so its longitude is set to 0.
        if (std::fabs(rho) <= m_tolerance) {
            phi = m_phi0;
            lambda = 0.0;
            return;
        }
        double xx = x;
        double yy = y;
        switch (m_aspect) {
        case ov::Oblique:
            phi = Latitude(cosC * m_sinPhi0 + y * sinC * m_cosPhi0 / rho);
            // Both arguments of the arc tangent carry the same factor, rho * m_cosPhi0, which
            // drops out of the angle.
            yy = (cosC - m_sinPhi0 * std::sin(phi)) * rho;
            xx = x * sinC * m_cosPhi0;
            break;
        case ov::Equatorial:
            phi = Latitude(y * sinC / rho);
            yy = cosC * rho;
            xx = x * sinC;
            break;
        case ov::SouthPolar:
            phi = c - kHalfPi;
            break;
        case ov::NorthPolar:
            phi = kHalfPi - c;
            // Forward gives negative y along the central meridian in this aspect, so the sign is
            // turned back; the south aspect needs no such change.
            yy = -y;
            break;
        }
        lambda = std::atan2(xx, yy);
    }

private:
    static double Latitude(double s)
    {
        // Rounding can push the sine just past 1, where asin gives not-a-number; such a value
        // becomes the pole on its side.
        if (std::fabs(s) < 1.0)
            return std::asin(s);
        return s > 0.0 ? kHalfPi : -kHalfPi;
    }

    double m_phi0 = 0.0;
    double m_sinPhi0 = 0.0;
    double m_cosPhi0 = 0.0;
    ov::AzimuthalAspect m_aspect = ov::Oblique;
};

const ProjectionKindRegistrar kGnomonicRegistrar{
    {31, "TransformerProjGNOMONIC", &MakeProjectedKind<TransformerProjGNOMONIC>},
};

}  // namespace
