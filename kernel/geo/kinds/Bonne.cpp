// Bonne (kind 8): an equal-area pseudoconic. Parallels are concentric circles spaced true to
// scale along the central meridian, which with the standard parallel phi1 is the only line
// without distortion.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;

class TransformerProjBONNE final : public ProjectedFrame<TransformerProjBONNE> {
public:
    TransformerProjBONNE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_phi1 = p->GetParam(0) * kDegreesToRadians;
        m_centralMeridian = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        // A standard parallel of 0 is not refused; its constants are not numbers.
        if (m_es == 0.0) {
            m_cotPhi1 = std::fabs(m_phi1) + m_tolerance >= kHalfPi ? 0.0 : 1.0 / std::tan(m_phi1);
            return;
        }
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (!m_coefficients)
            return;
        const double s = std::sin(m_phi1);
        const double c = std::cos(m_phi1);
        m_m1 = MeridianDistance(m_phi1, s, c, m_coefficients.get());
        m_am1 = c / (std::sqrt(1.0 - m_es * s * s) * s);
    }

    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_coefficients) {
            const double rho = m_cotPhi1 + m_phi1 - phi;
            if (std::fabs(rho) > m_tolerance) {
                const double e = lambda * std::cos(phi) / rho;
                x = rho * std::sin(e);
                y = m_cotPhi1 - rho * std::cos(e);
            } else {
                x = y = 0.0;
            }
            return;
        }
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        const double rho = m_am1 + m_m1 - MeridianDistance(phi, s, c, m_coefficients.get());
        const double e = c * lambda / (rho * std::sqrt(1.0 - m_es * s * s));
        x = rho * std::sin(e);
        y = m_am1 - rho * std::cos(e);
    }

    // With a southern standard parallel every radius is negative: the plane point lies at
    // (rho sin E, rho cos E) from the centre with rho < 0, so the radius and the angle are
    // read from the point turned half round.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const bool south = m_phi1 < 0.0;
        const double top = m_coefficients ? m_am1 : m_cotPhi1;
        y = top - y;
        double rho = std::hypot(x, y);
        double angle = std::atan2(x, y);
        if (south) {
            rho = -rho;
            angle = std::atan2(-x, -y);
        }
        if (!m_coefficients) {
            phi = m_cotPhi1 + m_phi1 - rho;
            lambda = std::fabs(std::fabs(phi) - kHalfPi) <= m_tolerance ? 0.0 : rho * angle / std::cos(phi);
            return;
        }
        phi = InverseMeridianDistance(m_am1 + m_m1 - rho, m_es, m_coefficients.get());
        const double a = std::fabs(phi);
        if (a < kHalfPi) {
            const double s = std::sin(phi);
            lambda = rho * angle * std::sqrt(1.0 - m_es * s * s) / std::cos(phi);
        } else if (a - kHalfPi <= m_tolerance) {
            lambda = 0.0;
        } else {
            // Beyond the pole there is no point.
            lambda = phi = HUGE_VAL;
        }
    }

private:
    double m_phi1 = 0.0;
    double m_cotPhi1 = 0.0;   // sphere
    double m_am1 = 0.0;       // ellipsoid: the standard parallel's cone radius
    double m_m1 = 0.0;        // ellipsoid: its meridian distance
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
};

const ProjectionKindRegistrar kBonneRegistrar{
    {8, "TransformerProjBONNE", &MakeUsableProjectedKind<TransformerProjBONNE>},
};

}  // namespace
