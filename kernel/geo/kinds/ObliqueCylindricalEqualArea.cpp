// Oblique cylindrical equal-area (kind 56) on the sphere of radius a: the central line is a great
// circle given by a point on the equator and an azimuth (parameter 0 exactly 1.0) or by two
// points, and the cylinder's pole is found from it.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

class TransformerProjOBLIQUECYLINDRICALEQUALAREA final
    : public ProjectedFrame<TransformerProjOBLIQUECYLINDRICALEQUALAREA> {
public:
    TransformerProjOBLIQUECYLINDRICALEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_falseEasting = p->GetParam(5);
        m_falseNorthing = p->GetParam(6);
        m_k0 = p->GetParam(7);
        m_rk0 = 1.0 / m_k0;

        double phiP = 0.0;
        double lambdaP = 0.0;
        if (p->GetParam(0) == 1.0) {
            // The central point lies on the equator; the pole is a quarter circle from it, at
            // azimuth alpha - 90 degrees.
            const double alpha = p->GetParam(1) * kDegreesToRadians;
            const double lambdaC = p->GetParam(2) * kDegreesToRadians;
            const double phiC = 0.0;
            phiP = std::asin(std::cos(phiC) * std::sin(alpha));
            lambdaP = lambdaC + std::atan2(-std::cos(alpha), -std::sin(phiC) * std::sin(alpha));
        } else {
            const double lambda1 = p->GetParam(1) * kDegreesToRadians;
            const double phi1 = p->GetParam(2) * kDegreesToRadians;
            const double lambda2 = p->GetParam(3) * kDegreesToRadians;
            const double phi2 = p->GetParam(4) * kDegreesToRadians;
            lambdaP = std::atan2(std::cos(phi1) * std::sin(phi2) * std::cos(lambda1) -
                                     std::sin(phi1) * std::cos(phi2) * std::cos(lambda2),
                                 std::sin(phi1) * std::cos(phi2) * std::sin(lambda2) -
                                     std::cos(phi1) * std::sin(phi2) * std::sin(lambda1));
            phiP = std::atan(-std::cos(lambdaP - lambda1) / std::tan(phi1));
        }
        m_centralMeridian = lambdaP + M_PI_2;
        m_sinPhiP = std::sin(phiP);
        m_cosPhiP = std::cos(phiP);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double t = std::cos(lambda);
        const double sinLambda = std::sin(lambda);
        double xx = std::atan((std::tan(phi) * m_cosPhiP + m_sinPhiP * sinLambda) / t);
        if (t < 0.0)
            xx += M_PI;
        x = m_k0 * xx;
        y = (m_sinPhiP * std::sin(phi) - m_cosPhiP * std::cos(phi) * sinLambda) / m_k0;
    }

    // Beyond |y k0| > 1 there is no point: the result is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double xs = x * m_rk0;
        const double ys = y * m_k0;
        const double t = std::sqrt(1.0 - ys * ys);
        const double s = std::sin(xs);
        phi = std::asin(ys * m_sinPhiP + t * m_cosPhiP * s);
        lambda = std::atan2(t * m_sinPhiP * s - ys * m_cosPhiP, t * std::cos(xs));
    }

private:
    double m_k0 = 1.0;
    double m_rk0 = 1.0;
    double m_sinPhiP = 0.0;
    double m_cosPhiP = 1.0;
};

const ProjectionKindRegistrar kObliqueCylindricalEqualAreaRegistrar{
    {56, "TransformerProjOBLIQUECYLINDRICALEQUALAREA", &MakeProjectedKind<TransformerProjOBLIQUECYLINDRICALEQUALAREA>},
};

}  // namespace
