// Swiss oblique Mercator (kind 76): the oblique conformal cylindrical projection of the Swiss
// national survey, through a conformal sphere of radius a * sqrt(1 - e2) / (1 - e2 sin2 phi0).

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kQuarterPi;

// The constructor fixes the constants, and both directions only read them. Forward takes a point
// to the conformal sphere, turns that sphere so that the origin lies on its equator, and applies a
// spherical Mercator; Inverse undoes these steps in reverse order.
class TransformerProjSWISSOBLIQUEMERCATOR final : public ProjectedFrame<TransformerProjSWISSOBLIQUEMERCATOR> {
public:
    TransformerProjSWISSOBLIQUEMERCATOR(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_k0 = p->GetParam(4);

        const double s0 = std::sin(m_phi0);
        const double cos0 = std::cos(m_phi0);
        // Ratio of sphere longitude to spheroid longitude. With m_es = 0.0067 and an origin at 45
        // degrees it is about 1.00084, which puts the origin at about 44.95 degrees on the sphere;
        // with m_es = 0 it is 1.
        m_c = std::sqrt(1.0 + m_es * cos0 * cos0 * cos0 * cos0 / (1.0 - m_es));
        m_sinP0 = s0 / m_c;
        m_phiP0 = SafeAsin(m_sinP0);
        m_cosP0 = std::cos(m_phiP0);
        m_halfE = m_e / 2.0;
        const double sigma = m_e * s0;
        // Integration constant that makes Forward's exponent at m_phi0 equal the Mercator ordinate
        // of m_phiP0, so the origin maps to (0, 0). It needs m_c and m_phiP0 first.
        m_k = std::log(std::tan(kQuarterPi + m_phiP0 / 2.0)) -
              m_c * (std::log(std::tan(kQuarterPi + m_phi0 / 2.0)) - m_halfE * std::log((1.0 + sigma) / (1.0 - sigma)));
        // The sphere's radius times k0, with the semi-major axis left out.
        m_kR = m_k0 * std::sqrt(1.0 - m_es) / (1.0 - sigma * sigma);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sigma = m_e * std::sin(phi);
        const double phiP =
            2.0 * std::atan(std::exp(m_c * (std::log(std::tan(kQuarterPi + phi / 2.0)) -
                                            m_halfE * std::log((1.0 + sigma) / (1.0 - sigma))) +
                                     m_k)) -
            M_PI_2;
        const double lambdaP = m_c * lambda;
        const double cosPhiP = std::cos(phiP);
        // Rotation by the origin's sphere latitude: at phiP = m_phiP0 and lambdaP = 0 the two
        // products cancel and phiPP is 0.
        const double phiPP = SafeAsin(m_cosP0 * std::sin(phiP) - m_sinP0 * cosPhiP * std::cos(lambdaP));
        const double lambdaPP = SafeAsin(cosPhiP * std::sin(lambdaP) / std::cos(phiPP));
        x = m_kR * lambdaPP;
        y = m_kR * std::log(std::tan(kQuarterPi + phiPP / 2.0));
    }

    // A latitude that does not settle within six steps gets HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double phiPP = 2.0 * (std::atan(std::exp(y / m_kR)) - kQuarterPi);
        const double lambdaPP = x / m_kR;
        const double cosPhiPP = std::cos(phiPP);
        const double phiP = SafeAsin(m_cosP0 * std::sin(phiPP) + m_sinP0 * cosPhiPP * std::cos(lambdaPP));
        const double lambdaP = SafeAsin(cosPhiPP * std::sin(lambdaPP) / std::cos(phiP));
        // Forward's latitude equation solved for its logarithms, with the sign turned so that the
        // bracket below is zero at the wanted latitude.
        const double c = (m_k - std::log(std::tan(kQuarterPi + phiP / 2.0))) / m_c;
        double current = phiP;
        for (int i = 0; i < 6; ++i) {
            const double sigma = m_e * std::sin(current);
            // Newton step: the bracket divided by its derivative, (1 - e2) / ((1 - sigma2) cos
            // phi). On a sphere the first delta is already 0.
            const double delta = (c + std::log(std::tan(kQuarterPi + current / 2.0)) -
                                  m_halfE * std::log((1.0 + sigma) / (1.0 - sigma))) *
                                 (1.0 - sigma * sigma) * std::cos(current) / (1.0 - m_es);
            current -= delta;
            // Tested after the subtraction, so the result includes the last correction. The limit
            // is in radians, under a millimetre on the Earth.
            if (std::fabs(delta) < 1e-10) {
                lambda = lambdaP / m_c;
                phi = current;
                return;
            }
        }
        // A NaN delta fails every test and ends here too.
        lambda = phi = HUGE_VAL;
    }

private:
    double m_phi0 = 0.0;
    double m_k0 = 1.0;
    double m_k = 0.0;
    double m_c = 1.0;
    double m_halfE = 0.0;
    double m_kR = 1.0;
    double m_cosP0 = 1.0;
    double m_sinP0 = 0.0;
    double m_phiP0 = 0.0;
};

const ProjectionKindRegistrar kSwissObliqueMercatorRegistrar{
    {76, "TransformerProjSWISSOBLIQUEMERCATOR", &MakeProjectedKind<TransformerProjSWISSOBLIQUEMERCATOR>},
};

}  // namespace
