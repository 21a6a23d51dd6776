// The vertical perspective of the sphere of radius a seen from a height h above its surface:
// the near-sided perspective (kind 53) and the tilted perspective (kind 54), whose view turns
// by a tilt and an azimuth. Points beyond the horizon seen from that height are hidden behind
// the globe and get HUGE_VAL; the inverse of a point outside the visible disc is not a number.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;


// The untilted view that both kinds share; each kind's constructor calls Setup.
class VerticalPerspective {
public:
    void Setup(double phi0, double height, double a)
    {
        m_phi0 = phi0;
        if (std::fabs(std::fabs(phi0) - M_PI_2) < 1e-10)
            m_aspect = phi0 >= 0.0 ? ov::NorthPolar : ov::SouthPolar;
        else if (std::fabs(phi0) < 1e-10)
            m_aspect = ov::Equatorial;
        else
            m_aspect = ov::Oblique;
        m_sinPhi0 = std::sin(phi0);
        m_cosPhi0 = std::cos(phi0);
        m_bigP = height / a;
        m_p = 1.0 + m_bigP;
        m_pfact = (m_p + 1.0) / m_bigP;
        m_horizon = 1.0 / m_p;
    }

    // False when the point lies beyond the horizon.
    bool Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        double cosZ = 0.0;
        switch (m_aspect) {
        case ov::NorthPolar: cosZ = sinPhi; break;
        case ov::SouthPolar: cosZ = -sinPhi; break;
        case ov::Equatorial: cosZ = cosPhi * cosLambda; break;
        default: cosZ = m_sinPhi0 * sinPhi + m_cosPhi0 * cosPhi * cosLambda; break;
        }
        if (cosZ < m_horizon)
            return false;
        const double k = m_bigP / (m_p - cosZ);
        x = k * cosPhi * std::sin(lambda);
        switch (m_aspect) {
        case ov::NorthPolar: y = -k * cosPhi * cosLambda; break;
        case ov::SouthPolar: y = k * cosPhi * cosLambda; break;
        case ov::Equatorial: y = k * sinPhi; break;
        default: y = k * (m_cosPhi0 * sinPhi - m_sinPhi0 * cosPhi * cosLambda); break;
        }
        return true;
    }

    // The plain square root and arc sine: outside the visible disc the point is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double rho = std::hypot(x, y);
        if (std::fabs(rho) <= 1e-10) {
            lambda = 0.0;
            phi = m_phi0;
            return;
        }
        const double sinZ = (m_p - std::sqrt(1.0 - rho * rho * m_pfact)) / (m_bigP / rho + rho / m_bigP);
        const double cosZ = std::sqrt(1.0 - sinZ * sinZ);
        double xp = x;
        double yp = y;
        switch (m_aspect) {
        case ov::Oblique:
            phi = std::asin(cosZ * m_sinPhi0 + y * sinZ * m_cosPhi0 / rho);
            yp = (cosZ - m_sinPhi0 * std::sin(phi)) * rho;
            xp = x * sinZ * m_cosPhi0;
            break;
        case ov::Equatorial:
            phi = std::asin(y * sinZ / rho);
            yp = cosZ * rho;
            xp = x * sinZ;
            break;
        case ov::NorthPolar:
            phi = std::asin(cosZ);
            yp = -y;
            break;
        default:
            phi = -std::asin(cosZ);
            break;
        }
        lambda = std::atan2(xp, yp);
    }

    double P() const { return m_bigP; }

private:
    double m_phi0 = 0.0;
    double m_sinPhi0 = 0.0;
    double m_cosPhi0 = 1.0;
    double m_p = 1.0;
    double m_bigP = 0.0;
    double m_pfact = 0.0;
    double m_horizon = 1.0;
    ov::AzimuthalAspect m_aspect = ov::Oblique;
};

class TransformerProjNEARSIDEDPERSPECTIVE final : public ProjectedFrame<TransformerProjNEARSIDEDPERSPECTIVE> {
public:
    // A height of 0 or less is not refused; it gives non-finite points.
    TransformerProjNEARSIDEDPERSPECTIVE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // Spherical; 1 - e2 keeps the spheroid's value for the frame's geocentric-latitude tag.
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_view.Setup(p->GetParam(1) * kDegreesToRadians, p->GetParam(4), p->GetSpheroid()->GetSemiMajor(9001));
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_view.Forward(lambda, phi, x, y))
            x = y = HUGE_VAL;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const { m_view.Inverse(x, y, lambda, phi); }

private:
    VerticalPerspective m_view;
};

class TransformerProjTILTEDPERSPECTIVE final : public ProjectedFrame<TransformerProjTILTEDPERSPECTIVE> {
public:
    TransformerProjTILTEDPERSPECTIVE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_view.Setup(p->GetParam(1) * kDegreesToRadians, p->GetParam(4), p->GetSpheroid()->GetSemiMajor(9001));
        const double tilt = p->GetParam(5) * kDegreesToRadians;
        const double azimuth = p->GetParam(6) * kDegreesToRadians;
        m_rP = 1.0 / m_view.P();
        m_cosGamma = std::cos(azimuth);
        m_sinGamma = std::sin(azimuth);
        m_sinOmega = std::sin(tilt);
        m_cosOmega = std::cos(tilt);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double xv = 0.0;
        double yv = 0.0;
        if (!m_view.Forward(lambda, phi, xv, yv)) {
            x = y = HUGE_VAL;
            return;
        }
        const double yt = yv * m_cosGamma + xv * m_sinGamma;
        const double b = 1.0 / (yt * m_sinOmega * m_rP + m_cosOmega);
        x = (xv * m_cosGamma - yv * m_sinGamma) * m_cosOmega * b;
        y = yt * b;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double bigP = m_view.P();
        const double u = 1.0 / (bigP - y * m_sinOmega);
        const double bm = bigP * x * u;
        const double bq = bigP * y * m_cosOmega * u;
        m_view.Inverse(bm * m_cosGamma + bq * m_sinGamma, bq * m_cosGamma - bm * m_sinGamma, lambda, phi);
    }

private:
    VerticalPerspective m_view;
    double m_rP = 0.0;
    double m_cosGamma = 1.0;
    double m_sinGamma = 0.0;
    double m_sinOmega = 0.0;
    double m_cosOmega = 1.0;
};

const ProjectionKindRegistrar kNearSidedPerspectiveRegistrar{
    {53, "TransformerProjNEARSIDEDPERSPECTIVE", &MakeProjectedKind<TransformerProjNEARSIDEDPERSPECTIVE>},
    {54, "TransformerProjTILTEDPERSPECTIVE", &MakeProjectedKind<TransformerProjTILTEDPERSPECTIVE>},
};

}  // namespace
