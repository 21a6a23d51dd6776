// Orthographic (kind 58): the view of the sphere of radius a from infinitely far, in its polar,
// equatorial or oblique aspect. Only the near hemisphere is seen: a point behind the globe gets
// HUGE_VAL, and so does a point off the disc, instead of being folded onto it.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;


class TransformerProjORTHOGRAPHIC final : public ProjectedFrame<TransformerProjORTHOGRAPHIC> {
public:
    TransformerProjORTHOGRAPHIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        if (std::fabs(std::fabs(m_phi0) - M_PI_2) <= m_tolerance) {
            m_aspect = m_phi0 >= 0.0 ? ov::NorthPolar : ov::SouthPolar;
        } else if (std::fabs(m_phi0) > m_tolerance) {
            m_aspect = ov::Oblique;
            m_sinPhi0 = std::sin(m_phi0);
            m_cosPhi0 = std::cos(m_phi0);
        } else {
            m_aspect = ov::Equatorial;
        }
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        // The cosine of the angular distance from the centre: below 0 the point is hidden.
        double cosC = 0.0;
        switch (m_aspect) {
        case ov::NorthPolar: cosC = sinPhi; break;
        case ov::SouthPolar: cosC = -sinPhi; break;
        case ov::Equatorial: cosC = cosPhi * cosLambda; break;
        default: cosC = m_sinPhi0 * sinPhi + m_cosPhi0 * cosPhi * cosLambda; break;
        }
        if (cosC < -m_tolerance) {
            x = y = HUGE_VAL;
            return;
        }
        x = cosPhi * std::sin(lambda);
        switch (m_aspect) {
        case ov::NorthPolar: y = -cosPhi * cosLambda; break;
        case ov::SouthPolar: y = cosPhi * cosLambda; break;
        case ov::Equatorial: y = sinPhi; break;
        default: y = m_cosPhi0 * sinPhi - m_sinPhi0 * cosPhi * cosLambda; break;
        }
    }

    // A radius up to 1 + 1e-10 is taken on the rim; beyond it the point gets HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double rho = std::hypot(x, y);
        if (rho > 1.0 + m_tolerance) {
            lambda = phi = HUGE_VAL;
            return;
        }
        const double s = rho > 1.0 ? 1.0 : rho;
        const double c = std::sqrt(1.0 - s * s);
        if (std::fabs(rho) <= m_tolerance) {
            phi = m_phi0;
            lambda = 0.0;
            return;
        }
        double sinPhi = 0.0;
        switch (m_aspect) {
        case ov::NorthPolar:
            y = -y;
            phi = std::acos(s);
            lambda = std::atan2(x, y);
            return;
        case ov::SouthPolar:
            phi = -std::acos(s);
            lambda = std::atan2(x, y);
            return;
        case ov::Equatorial:
            sinPhi = y * s / rho;
            x *= s;
            y = c * rho;
            break;
        default:
            sinPhi = c * m_sinPhi0 + y * s * m_cosPhi0 / rho;
            y = (c - m_sinPhi0 * sinPhi) * rho;
            x *= s * m_cosPhi0;
            break;
        }
        phi = std::fabs(sinPhi) >= 1.0 ? (sinPhi < 0.0 ? -M_PI_2 : M_PI_2) : std::asin(sinPhi);
        if (y == 0.0)
            lambda = x == 0.0 ? 0.0 : (x < 0.0 ? -M_PI_2 : M_PI_2);
        else
            lambda = std::atan2(x, y);
    }

private:
    double m_phi0 = 0.0;
    double m_sinPhi0 = 0.0;
    double m_cosPhi0 = 1.0;
    ov::AzimuthalAspect m_aspect = ov::Equatorial;
};

const ProjectionKindRegistrar kOrthographicRegistrar{
    {58, "TransformerProjORTHOGRAPHIC", &MakeProjectedKind<TransformerProjORTHOGRAPHIC>},
};

}  // namespace
