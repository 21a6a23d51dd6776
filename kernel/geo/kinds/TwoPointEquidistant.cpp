// Two-point equidistant (kind 84): distances from two control points are true. The map is centred
// on the midpoint between them, with no false origin.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Projects a sphere by way of a point's angular distances from two control points. The constructor
// turns the four stored angles into constants, and Forward and Inverse just read them, so they
// must be complete before the first call. Forward places the point as the apex of a triangle over
// the line between the control points. Inverse goes through a rotated system whose equator is the
// great circle through those points, then turns the result back to geographic latitude and
// longitude.
class TransformerProjTWOPOINTEQUIDISTANT final : public ProjectedFrame<TransformerProjTWOPOINTEQUIDISTANT> {
public:
    // Two equal control points leave the constants not finite, and every point with them; the
    // record still loads.
    TransformerProjTWOPOINTEQUIDISTANT(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        m_hasFalseOrigin = false;
        CGeoProjection* p = Projection();
        m_lambda1 = p->GetParam(0) * ov::kDegreesToRadians;
        m_phi1 = p->GetParam(1) * ov::kDegreesToRadians;
        m_lambda2 = p->GetParam(2) * ov::kDegreesToRadians;
        m_phi2 = p->GetParam(3) * ov::kDegreesToRadians;

        m_centralMeridian = NormalizeLongitude((m_lambda1 + m_lambda2) / 2.0);
        const double d = NormalizeLongitude(m_lambda2 - m_lambda1);
        m_cosPhi1 = std::cos(m_phi1);
        m_sinPhi1 = std::sin(m_phi1);
        m_cosPhi2 = std::cos(m_phi2);
        m_sinPhi2 = std::sin(m_phi2);
        m_cs = m_cosPhi1 * m_sinPhi2;
        m_sc = m_sinPhi1 * m_cosPhi2;
        m_c12 = std::sin(d) * m_cosPhi1 * m_cosPhi2;
        // z0 is the angle between the control points. With both on the equator at longitudes 0 and
        // 90 it is pi / 2, and they land at x = -pi / 4 and x = pi / 4.
        const double z0 = SafeAcos(std::cos(d) * m_cosPhi1 * m_cosPhi2 + m_sinPhi1 * m_sinPhi2);
        m_a12 = std::atan2(std::sin(d) * m_cosPhi2, m_cosPhi1 * m_sinPhi2 - std::cos(d) * m_cosPhi2 * m_sinPhi1);
        // Latitude of the pole of the great circle through both points: the sine of the azimuth
        // times the cosine of the latitude is constant along a great circle.
        m_p = SafeAsin(std::sin(m_a12) * m_cosPhi1);
        m_cosP = std::cos(m_p);
        m_sinP = std::sin(m_p);
        m_halfZ0 = z0 / 2.0;
        m_lp = NormalizeLongitude(std::atan2(std::cos(m_a12) * m_cosPhi1, m_sinPhi1) - m_halfZ0);
        m_halfD = d / 2.0;
        m_lc = M_PI_2 - std::atan2(std::sin(m_a12) * m_sinPhi1, std::cos(m_a12)) - m_halfD;
        m_tanHalfZ0 = std::tan(m_halfZ0);
        m_rTwoSinHalfZ0 = 1.0 / (2.0 * std::sin(m_halfZ0));
        m_rTwoZ0 = 1.0 / (2.0 * z0);
        m_z0Squared = z0 * z0;
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        // Rounding can carry this cosine just past 1 at the control point itself, where a plain
        // std::acos would give NaN.
        const double z1 = SafeAcos(m_sinPhi1 * s + m_cosPhi1 * c * std::cos(lambda + m_halfD));
        const double z2 = SafeAcos(m_sinPhi2 * s + m_cosPhi2 * c * std::cos(lambda - m_halfD));
        const double u = z1 * z1 - z2 * z2;
        // The apex follows from the side lengths z1 and z2 over the base z0: with all three equal
        // to 1, u = 0, t = 1 and y = sqrt(4 - 1) / 2 = 0.866.
        const double t = m_z0Squared - u;
        x = u * m_rTwoZ0;
        y = SafeSqrt(4.0 * m_z0Squared * z2 * z2 - t * t) * m_rTwoZ0;
        // A point and its mirror image across the great circle have the same two distances, so the
        // root cannot tell the side; the sign of this determinant does. With both control points
        // on the equator m_cs and m_sc are 0, and the sign comes from m_c12 * sin(phi).
        if (m_c12 * s - c * (m_cs * std::sin(lambda + m_halfD) - m_sc * std::sin(lambda - m_halfD)) < 0.0)
            y = -y;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // At x = y = 0 both cosines are cos(z0 / 2), so d = 0 and s * m_tanHalfZ0 = 2 sin(z0 / 2),
        // which gives longitude 0 and latitude 0 in the rotated system.
        const double c1 = std::cos(std::hypot(y, x + m_halfZ0));
        const double c2 = std::cos(std::hypot(y, x - m_halfZ0));
        const double s = c1 + c2;
        const double d = c1 - c2;
        // In the system whose equator runs through both control points.
        double lambdaPrime = -std::atan2(d, s * m_tanHalfZ0);
        double phiPrime = SafeAcos(std::hypot(s * m_tanHalfZ0, d) * m_rTwoSinHalfZ0);
        if (y < 0.0)
            phiPrime = -phiPrime;
        lambdaPrime -= m_lp;
        const double sp = std::sin(phiPrime);
        const double cp = std::cos(phiPrime);
        const double cl = std::cos(lambdaPrime);
        phi = SafeAsin(m_sinP * sp + m_cosP * cp * cl);
        lambda = std::atan2(cp * std::sin(lambdaPrime), m_sinP * cp * cl - m_cosP * sp) + m_lc;
    }

private:
    double m_lambda1 = 0.0;
    double m_lambda2 = 0.0;
    double m_phi1 = 0.0;
    double m_phi2 = 0.0;
    double m_a12 = 0.0;
    double m_p = 0.0;
    double m_cosPhi1 = 1.0;
    double m_sinPhi1 = 0.0;
    double m_cosPhi2 = 1.0;
    double m_sinPhi2 = 0.0;
    double m_c12 = 0.0;
    double m_cs = 0.0;
    double m_sc = 0.0;
    double m_rTwoZ0 = 0.0;       // 1 / (2 z0)
    double m_z0Squared = 0.0;
    double m_halfD = 0.0;        // half the longitude difference of the control points
    double m_halfZ0 = 0.0;       // z0 / 2
    double m_tanHalfZ0 = 0.0;
    double m_rTwoSinHalfZ0 = 0.0;   // 1 / (2 sin(z0 / 2))
    double m_cosP = 1.0;
    double m_sinP = 0.0;
    double m_lp = 0.0;
    double m_lc = 0.0;
};

const ProjectionKindRegistrar kTwoPointEquidistantRegistrar{
    {84, "TransformerProjTWOPOINTEQUIDISTANT", &MakeProjectedKind<TransformerProjTWOPOINTEQUIDISTANT>},
};

}  // namespace
