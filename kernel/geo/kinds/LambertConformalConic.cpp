// Lambert conformal conic (kind 36) with a scale factor on the cone, through the conformal
// function t of the latitude on the ellipsoid and tan(pi/4 + phi/2) on a sphere.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;
using ov::kQuarterPi;

class TransformerProjLAMBERTCONFCONIC final : public ProjectedFrame<TransformerProjLAMBERTCONFCONIC> {
public:
    TransformerProjLAMBERTCONFCONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        const double phi1 = p->GetParam(0) * kDegreesToRadians;
        const double phi2 = p->GetParam(1) * kDegreesToRadians;
        m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        const double phi0 = p->GetParam(3) * kDegreesToRadians;
        m_falseEasting = p->GetParam(4);
        m_falseNorthing = p->GetParam(5);
        m_k0 = p->GetParam(6);

        // Coincident parallels give the tangent cone; opposite ones are not refused and give
        // constants that are not numbers.
        const double sin1 = std::sin(phi1);
        const double cos1 = std::cos(phi1);
        const bool secant = std::fabs(phi1 - phi2) >= m_tolerance;
        const bool polarOrigin = std::fabs(std::fabs(phi0) - kHalfPi) < m_tolerance;
        m_ellipsoid = m_es != 0.0;
        m_n = sin1;
        if (m_ellipsoid) {
            const double m1 = ParallelRadiusFactor(sin1, cos1, m_es);
            const double t1 = ConformalT(phi1, sin1, m_e);
            if (secant) {
                const double sin2 = std::sin(phi2);
                m_n = std::log(m1 / ParallelRadiusFactor(sin2, std::cos(phi2), m_es)) /
                      std::log(t1 / ConformalT(phi2, sin2, m_e));
            }
            m_c = m1 * std::pow(t1, -m_n) / m_n;
            m_rho0 = polarOrigin ? 0.0 : m_c * std::pow(ConformalT(phi0, std::sin(phi0), m_e), m_n);
        } else {
            if (secant)
                m_n = std::log(cos1 / std::cos(phi2)) /
                      std::log(std::tan(kQuarterPi + 0.5 * phi2) / std::tan(kQuarterPi + 0.5 * phi1));
            m_c = cos1 * std::pow(std::tan(kQuarterPi + 0.5 * phi1), m_n) / m_n;
            m_rho0 = polarOrigin ? 0.0 : m_c * std::pow(std::tan(kQuarterPi + 0.5 * phi0), -m_n);
        }
    }

    // The pole on the side of the cone's apex is the apex itself. The other pole lies at an
    // infinite radius: it has no point, and taking it for the apex would draw every line that
    // reaches it across the whole map.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double rho = 0.0;
        if (std::fabs(std::fabs(phi) - kHalfPi) < m_tolerance) {
            if (phi * m_n < 0.0) {
                x = y = HUGE_VAL;
                return;
            }
        } else if (m_ellipsoid) {
            rho = m_c * std::pow(ConformalT(phi, std::sin(phi), m_e), m_n);
        } else {
            rho = m_c * std::pow(std::tan(kQuarterPi + 0.5 * phi), -m_n);
        }
        const double theta = m_n * lambda;
        x = m_k0 * rho * std::sin(theta);
        y = m_k0 * (m_rho0 - rho * std::cos(theta));
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        x /= m_k0;
        y = m_rho0 - y / m_k0;
        double rho = std::hypot(x, y);
        if (rho == 0.0) {
            lambda = 0.0;
            phi = m_n > 0.0 ? kHalfPi : -kHalfPi;
            return;
        }
        if (m_n < 0.0) {
            rho = -rho;
            x = -x;
            y = -y;
        }
        if (m_ellipsoid)
            phi = LatitudeFromT(std::pow(rho / m_c, 1.0 / m_n), m_e);
        else
            phi = 2.0 * std::atan(std::pow(m_c / rho, 1.0 / m_n)) - kHalfPi;
        lambda = std::atan2(x, y) / m_n;
    }

private:
    double m_k0 = 1.0;
    double m_c = 0.0;
    bool m_ellipsoid = false;
    double m_n = 0.0;
    double m_rho0 = 0.0;
};

const ProjectionKindRegistrar kLambertConformalConicRegistrar{
    {36, "TransformerProjLAMBERTCONFCONIC", &MakeProjectedKind<TransformerProjLAMBERTCONFCONIC>},
};

}  // namespace
