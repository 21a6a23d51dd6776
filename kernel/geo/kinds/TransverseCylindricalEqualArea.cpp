// Transverse cylindrical equal-area (kind 83), spherical: an ellipsoid is used as the sphere of
// radius a.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

class TransformerProjTRANSVERSECYLINDRICALEQUALAREA final
    : public ProjectedFrame<TransformerProjTRANSVERSECYLINDRICALEQUALAREA> {
public:
    TransformerProjTRANSVERSECYLINDRICALEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // The formulas are spherical; 1 - e2 keeps the spheroid's value for the frame's
        // geocentric-latitude tag.
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_k0 = p->GetParam(4);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = std::cos(phi) * std::sin(lambda) / m_k0;
        y = m_k0 * (std::atan2(std::tan(phi), std::cos(lambda)) - m_phi0);
    }

    // Beyond |k0 x| > 1 there is no point: the result is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double u = m_k0 * x;
        const double d = m_phi0 + y / m_k0;
        const double t = std::sqrt(1.0 - u * u);
        phi = std::asin(t * std::sin(d));
        lambda = std::atan2(u, t * std::cos(d));
    }

private:
    double m_phi0 = 0.0;
    double m_k0 = 1.0;
};

const ProjectionKindRegistrar kTransverseCylindricalEqualAreaRegistrar{
    {83, "TransformerProjTRANSVERSECYLINDRICALEQUALAREA",
     &MakeProjectedKind<TransformerProjTRANSVERSECYLINDRICALEQUALAREA>},
};

}  // namespace
