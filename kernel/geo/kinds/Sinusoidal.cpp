// Sinusoidal (kind 28): parallels are straight and true to scale, the central meridian is true
// to scale. The kind has no false origin: offsets are counted from (0, 0).

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;

class TransformerProjSINUSOIDAL final : public ProjectedFrame<TransformerProjSINUSOIDAL> {
public:
    TransformerProjSINUSOIDAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_hasFalseOrigin = false;
        m_centralMeridian = Projection()->GetParam(0) * kDegreesToRadians;
        if (m_es != 0.0)
            m_coefficients = MeridianDistanceCoefficients(m_es);
    }

    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_coefficients) {
            x = lambda * std::cos(phi);
            y = phi;
            return;
        }
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        x = lambda * c / std::sqrt(1.0 - m_es * s * s);
        y = MeridianDistance(phi, s, c, m_coefficients.get());
    }

    // On the sphere a northing of a quarter meridian divides by a cosine near 0, and the frame's
    // normalisation takes what comes out. On the ellipsoid a northing beyond the pole has no
    // longitude: such a point gets none.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (!m_coefficients) {
            phi = y;
            lambda = x / std::cos(y);
            return;
        }
        phi = InverseMeridianDistance(y, m_es, m_coefficients.get());
        const double a = std::fabs(phi);
        if (a < kHalfPi) {
            const double s = std::sin(phi);
            lambda = x * std::sqrt(1.0 - m_es * s * s) / std::cos(phi);
        } else if (a - m_tolerance < kHalfPi) {
            lambda = 0.0;
        } else {
            lambda = HUGE_VAL;
        }
    }

private:
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
};

const ProjectionKindRegistrar kSinusoidalRegistrar{
    {28, "TransformerProjSINUSOIDAL", &MakeUsableProjectedKind<TransformerProjSINUSOIDAL>},
};

}  // namespace
