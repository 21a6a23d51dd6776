// Miller cylindrical (kind 42): a Mercator with latitudes scaled by 0.8, on the sphere of radius
// a whatever the spheroid's flattening.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kQuarterPi;

class TransformerProjMILLERCYLINDRICAL final : public ProjectedFrame<TransformerProjMILLERCYLINDRICAL> {
public:
    TransformerProjMILLERCYLINDRICAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // Spherical; 1 - e2 keeps the spheroid's value for the frame's geocentric-latitude tag.
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_falseEasting = p->GetParam(1);
        m_falseNorthing = p->GetParam(2);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = lambda;
        y = 1.25 * std::log(std::tan(kQuarterPi + 0.4 * phi));
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        lambda = x;
        phi = 2.5 * (std::atan(std::exp(0.8 * y)) - kQuarterPi);
    }
};

const ProjectionKindRegistrar kMillerCylindricalRegistrar{
    {42, "TransformerProjMILLERCYLINDRICAL", &MakeProjectedKind<TransformerProjMILLERCYLINDRICAL>},
};

}  // namespace
