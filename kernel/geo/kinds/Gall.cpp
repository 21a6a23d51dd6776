// Gall stereographic (kind 26): the cylinder secant at 45 degrees, on the sphere of radius a.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// Scales longitude linearly and takes latitude through the tangent of its half, in closed form
// both ways. The constructor leaves the central meridian and false origin in inherited fields, and
// neither method here applies them.
class TransformerProjGALL final : public ProjectedFrame<TransformerProjGALL> {
public:
    TransformerProjGALL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_falseEasting = p->GetParam(1);
        m_falseNorthing = p->GetParam(2);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = 0.7071067811865476 * lambda;
        y = 1.7071067811865475 * std::tan(phi / 2.0);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // Both factors are the reciprocals of Forward's: latitude 90 degrees gives y = 1.7071, and
        // 0.5858 * 1.7071 = 1 leads back to 2 * atan(1) = 90 degrees.
        phi = 2.0 * std::atan(0.585786437626905 * y);
        lambda = 1.4142135623730951 * x;
    }
};

const ProjectionKindRegistrar kGallRegistrar{
    {26, "TransformerProjGALL", &MakeProjectedKind<TransformerProjGALL>},
};

}  // namespace
