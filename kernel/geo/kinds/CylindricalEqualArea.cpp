// Normal cylindrical equal-area (kind 11) with a standard parallel, on the ellipsoid through the
// authalic latitude, or on the sphere.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

class TransformerProjEQUALAREACYLINDRICAL final : public ProjectedFrame<TransformerProjEQUALAREACYLINDRICAL> {
public:
    TransformerProjEQUALAREACYLINDRICAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        const double phiTs = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_k0 = std::cos(phiTs);
        if (m_es != 0.0) {
            const double s = std::sin(phiTs);
            m_k0 /= std::sqrt(1.0 - m_es * s * s);
            m_authalic = AuthalicCoefficients(m_es);
            m_qp = AuthalicQ(1.0, m_e, m_oneEs);
        }
    }

    // Only the coefficient table can be missing, when memory ran out.
    bool Usable() const { return m_es == 0.0 || m_authalic != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_k0 * lambda;
        if (m_es == 0.0)
            y = std::sin(phi) / m_k0;
        else
            y = 0.5 * AuthalicQ(std::sin(phi), m_e, m_oneEs) / m_k0;
    }

    // On the sphere a northing beyond the poles (|y k0| past 1 by more than 1e-12) has no point:
    // it gets HUGE_VAL. On the ellipsoid the arc sine is not clamped and such a latitude is not a
    // number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_es == 0.0) {
            const double yk = y * m_k0;
            const double t = std::fabs(yk);
            if (t - m_poleTolerance > 1.0) {
                lambda = phi = HUGE_VAL;
                return;
            }
            phi = t >= 1.0 ? (yk >= 0.0 ? M_PI_2 : -M_PI_2) : std::asin(yk);
        } else {
            phi = AuthalicToGeodetic(std::asin(2.0 * y * m_k0 / m_qp), m_authalic.get());
        }
        lambda = x / m_k0;
    }

private:
    double m_k0 = 1.0;
    // The authalic series; none on a sphere.
    std::unique_ptr<double[]> m_authalic;
    double m_qp = 0.0;
};

const ProjectionKindRegistrar kCylindricalEqualAreaRegistrar{
    {11, "TransformerProjEQUALAREACYLINDRICAL", &MakeUsableProjectedKind<TransformerProjEQUALAREACYLINDRICAL>},
};

}  // namespace
