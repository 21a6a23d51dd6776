// Mercator (kind 2): the normal Mercator with a latitude of true scale, ellipsoidal whenever the
// spheroid is flattened, spherical on a sphere.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kQuarterPi;

class TransformerProjMERCATOR final : public ProjectedFrame<TransformerProjMERCATOR> {
public:
    TransformerProjMERCATOR(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phiTs = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        // The scale on the equator that makes the latitude of true scale true to scale.
        m_k0 = m_es == 0.0 ? std::cos(m_phiTs) : ParallelRadiusFactor(std::sin(m_phiTs), std::cos(m_phiTs), m_es);
    }

    // The poles are not refused: the sphere's north pole gives a large finite northing (the tan
    // of pi/2 in doubles), its south pole minus infinity, and the ellipsoid's north pole plus
    // infinity.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_k0 * lambda;
        if (m_es == 0.0)
            y = m_k0 * std::log(std::tan(kQuarterPi + phi / 2.0));
        else
            y = -m_k0 * std::log(ConformalT(phi, std::sin(phi), m_e));
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        lambda = x / m_k0;
        const double t = std::exp(-y / m_k0);
        phi = m_es == 0.0 ? M_PI_2 - 2.0 * std::atan(t) : LatitudeFromT(t, m_e);
    }

private:
    double m_phiTs = 0.0;
    double m_k0 = 1.0;
};

const ProjectionKindRegistrar kMercatorRegistrar{
    {2, "TransformerProjMERCATOR", &MakeProjectedKind<TransformerProjMERCATOR>},
};

}  // namespace
