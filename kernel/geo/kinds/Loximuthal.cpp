// Loximuthal (kind 37): rhumb lines from the centre on the standard parallel keep their true
// azimuth and length.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

using ov::kQuarterPi;

class TransformerProjLOXIMUTHAL final : public ProjectedFrame<TransformerProjLOXIMUTHAL> {
public:
    TransformerProjLOXIMUTHAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_phi1 = p->GetParam(0) * ov::kDegreesToRadians;
        ov::ReadMeridianAndOrigin(p, 1, 2, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // A standard parallel at a pole is kept: its cosine is tiny and its points huge.
        m_cosPhi1 = std::cos(m_phi1);
        m_tanPhi1 = std::tan(kQuarterPi + m_phi1 / 2.0);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        y = phi - m_phi1;
        if (std::fabs(y) < 1e-8) {
            x = lambda * m_cosPhi1;
        } else {
            const double t = kQuarterPi + phi / 2.0;
            if (std::fabs(t) < 1e-8 || std::fabs(std::fabs(t) - M_PI_2) < 1e-8)
                x = 0.0;
            else
                x = lambda * y / std::log(std::tan(t) / m_tanPhi1);
        }
    }

    // Beyond the pole lines the latitude passes the pole as computed.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y + m_phi1;
        if (std::fabs(y) < 1e-8) {
            lambda = x / m_cosPhi1;
        } else {
            const double t = kQuarterPi + phi / 2.0;
            if (std::fabs(t) < 1e-8 || std::fabs(std::fabs(t) - M_PI_2) < 1e-8)
                lambda = 0.0;
            else
                lambda = x * std::log(std::tan(t) / m_tanPhi1) / y;
        }
    }

private:
    double m_phi1 = 0.0;
    double m_cosPhi1 = 1.0;
    double m_tanPhi1 = 1.0;   // tan(pi / 4 + phi1 / 2)
};

const ProjectionKindRegistrar kLoximuthalRegistrar{
    {37, "TransformerProjLOXIMUTHAL", &MakeProjectedKind<TransformerProjLOXIMUTHAL>},
};

}  // namespace
