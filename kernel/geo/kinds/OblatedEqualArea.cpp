// Oblated equal-area (kind 57) on the sphere of radius a: the azimuthal equal-area disc
// stretched into an oval by the shape parameters m and n and turned by theta. Theta is stored in
// radians, unlike the centre, and records keep it so.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// Carries a point between longitude and latitude and the oval plane by way of its azimuth and
// angular distance from the centre. The constructor turns the shape parameters into the
// reciprocals and halves that both directions share. Forward bends the disc through two auxiliary
// angles, mm and nn, and Inverse undoes those steps in the opposite order, so a change to one must
// be mirrored in the other.
class TransformerProjOBLATEDEQUALAREA final : public ProjectedFrame<TransformerProjOBLATEDEQUALAREA> {
public:
    // m or n of 0 or less is not refused; it gives non-finite points.
    TransformerProjOBLATEDEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_n = p->GetParam(4);
        m_m = p->GetParam(5);
        m_theta = p->GetParam(6);
        m_twoRm = 2.0 / m_m;
        m_twoRn = 2.0 / m_n;
        m_rm = 1.0 / m_m;
        m_rn = 1.0 / m_n;
        m_halfM = m_m / 2.0;
        m_halfN = m_n / 2.0;
        m_cosPhi0 = std::cos(m_phi0);
        m_sinPhi0 = std::sin(m_phi0);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double cosPhi = std::cos(phi);
        const double sinPhi = std::sin(phi);
        const double cosLambda = std::cos(lambda);
        const double az =
            SafeAtan2(cosPhi * std::sin(lambda), m_cosPhi0 * sinPhi - m_sinPhi0 * cosPhi * cosLambda) + m_theta;
        // This is the sine of half the angular distance, so a point 90 degrees from the centre has
        // h = 0.7071.
        const double h = std::sin(SafeAcos(m_sinPhi0 * sinPhi + m_cosPhi0 * cosPhi * cosLambda) / 2.0);
        const double mm = SafeAsin(h * std::sin(az));
        // nn depends on mm, so mm comes first. With m = n = 2 the cosines cancel here and in x,
        // leaving x = 2h sin(az) and y = 2h cos(az), the plain equal-area disc.
        const double nn = SafeAsin(h * std::cos(az) * std::cos(mm) / std::cos(mm * m_twoRm));
        x = m_m * std::sin(mm * m_twoRm) * std::cos(nn) / std::cos(nn * m_twoRn);
        y = m_n * std::sin(nn * m_twoRn);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // Only y is free of the other angle, so nn is solved first and then used to free mm from
        // x.
        const double nn = m_halfN * SafeAsin(y * m_rn);
        const double mm = m_halfM * SafeAsin(x * m_rm * std::cos(nn * m_twoRn) / std::cos(nn));
        const double xp = 2.0 * std::sin(mm);
        const double yp = 2.0 * std::sin(nn) * std::cos(mm * m_twoRm) / std::cos(mm);
        const double az = SafeAtan2(xp, yp) - m_theta;
        // The disc radius is 2 sin(z / 2), so a radius of 1.4142 gives z = 90 degrees.
        const double z = 2.0 * SafeAsin(std::hypot(xp, yp) / 2.0);
        const double sinZ = std::sin(z);
        const double cosZ = std::cos(z);
        const double cosAz = std::cos(az);
        phi = SafeAsin(m_sinPhi0 * cosZ + m_cosPhi0 * sinZ * cosAz);
        lambda = SafeAtan2(sinZ * std::sin(az), m_cosPhi0 * cosZ - m_sinPhi0 * sinZ * cosAz);
    }

private:
    double m_phi0 = 0.0;
    double m_theta = 0.0;
    double m_m = 1.0;
    double m_n = 1.0;
    double m_twoRm = 2.0;
    double m_twoRn = 2.0;
    double m_rm = 1.0;
    double m_rn = 1.0;
    double m_halfM = 0.5;
    double m_halfN = 0.5;
    double m_cosPhi0 = 1.0;
    double m_sinPhi0 = 0.0;
};

const ProjectionKindRegistrar kOblatedEqualAreaRegistrar{
    {57, "TransformerProjOBLATEDEQUALAREA", &MakeProjectedKind<TransformerProjOBLATEDEQUALAREA>},
};

}  // namespace
