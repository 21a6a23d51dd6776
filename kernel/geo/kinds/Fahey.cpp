// Fahey (kind 24): a pseudocylindrical projection on the half-angle tangent of the latitude.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjFAHEY final : public ProjectedFrame<TransformerProjFAHEY> {
public:
    TransformerProjFAHEY(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double t = std::tan(phi / 2.0);
        x = 0.819152 * lambda * SafeSqrt(1.0 - t * t);
        y = 1.819152 * t;
    }

    // Beyond the map (1 - t^2 below -1e-6) the longitude is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double t = y / 1.819152;
        phi = 2.0 * std::atan(t);
        const double u = 1.0 - t * t;
        lambda = std::fabs(u) < 1e-6 ? 0.0 : x / (0.819152 * std::sqrt(u));
    }
};

const ProjectionKindRegistrar kFaheyRegistrar{
    {24, "TransformerProjFAHEY", &MakeProjectedKind<TransformerProjFAHEY>},
};

}  // namespace
