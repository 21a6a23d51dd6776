// Central cylindrical (kind 10): the perspective of the sphere from its centre onto a tangent
// cylinder.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjCENTRALCYLINDRICAL final : public ProjectedFrame<TransformerProjCENTRALCYLINDRICAL> {
public:
    TransformerProjCENTRALCYLINDRICAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    // The poles, which the frame makes exactly +-pi/2, give tan's large finite value.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = lambda;
        y = std::tan(phi);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = std::atan(y);
        lambda = x;
    }
};

const ProjectionKindRegistrar kCentralCylindricalRegistrar{
    {10, "TransformerProjCENTRALCYLINDRICAL", &MakeProjectedKind<TransformerProjCENTRALCYLINDRICAL>},
};

}  // namespace
