// Equidistant cylindrical (kind 22), the equirectangular projection on the sphere of radius a.
// Its standard parallel is stored in radians, and records keep it so.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

class TransformerProjEQUIDISTANTCYLINDRICAL final : public ProjectedFrame<TransformerProjEQUIDISTANTCYLINDRICAL> {
public:
    TransformerProjEQUIDISTANTCYLINDRICAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_rc = std::cos(p->GetParam(1));
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_rc * lambda;
        y = phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y;
        lambda = x / m_rc;
    }

private:
    double m_rc = 1.0;
};

const ProjectionKindRegistrar kEquidistantCylindricalRegistrar{
    {22, "TransformerProjEQUIDISTANTCYLINDRICAL", &MakeProjectedKind<TransformerProjEQUIDISTANTCYLINDRICAL>},
};

}  // namespace
