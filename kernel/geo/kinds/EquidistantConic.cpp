// Equidistant conic (kind 23): meridians keep their length, so the radius of a parallel is a
// constant less its meridian distance (its latitude on a sphere).

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;

// Maps parallels to arcs of circles about one centre and meridians to straight lines through it.
// The constructor reduces the two standard parallels and the origin latitude to three constants,
// which Forward uses to turn latitude into a radius and longitude into an angle, and Inverse uses
// to go back. On an ellipsoid the latitude passes through its meridian distance on the way. If the
// coefficients cannot be made, the constructor stops with the constants still 0, and Usable() must
// be asked before either method is run.
class TransformerProjEQUIDISTANTCONIC final : public ProjectedFrame<TransformerProjEQUIDISTANTCONIC> {
public:
    TransformerProjEQUIDISTANTCONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        const double phi1 = p->GetParam(0) * kDegreesToRadians;
        const double phi2 = p->GetParam(1) * kDegreesToRadians;
        m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        const double phi0 = p->GetParam(3) * kDegreesToRadians;
        m_falseEasting = p->GetParam(4);
        m_falseNorthing = p->GetParam(5);

        // Coincident parallels give the tangent cone; opposite ones are not refused and give
        // constants that are not numbers.
        const double sin1 = std::sin(phi1);
        const double cos1 = std::cos(phi1);
        // Nearly equal parallels would make the quotient for m_n a division of almost nothing by
        // almost nothing, so the sine of the first is kept instead.
        const bool secant = std::fabs(phi1 - phi2) >= m_tolerance;
        m_n = sin1;
        if (m_es > 0.0) {
            m_coefficients = MeridianDistanceCoefficients(m_es);
            if (!m_coefficients)
                return;
            const double* en = m_coefficients.get();
            const double m1 = ParallelRadiusFactor(sin1, cos1, m_es);
            const double ml1 = MeridianDistance(phi1, sin1, cos1, en);
            if (secant) {
                const double sin2 = std::sin(phi2);
                const double cos2 = std::cos(phi2);
                m_n = (m1 - ParallelRadiusFactor(sin2, cos2, m_es)) / (MeridianDistance(phi2, sin2, cos2, en) - ml1);
            }
            m_c = ml1 + m1 / m_n;
            m_rho0 = m_c - MeridianDistance(phi0, std::sin(phi0), std::cos(phi0), en);
        } else {
            if (secant)
                m_n = (cos1 - std::cos(phi2)) / (phi2 - phi1);
            // Fixes the radius at phi1 as cos1 / m_n. For parallels at 30 and 60 degrees m_n is
            // 0.3660 / 0.5236 = 0.6991 and m_c is 0.5236 + 1.2388 = 1.7624; starting from the
            // second parallel, 1.0472 + 0.7152 gives the same.
            m_c = phi1 + cos1 / m_n;
            m_rho0 = m_c - phi0;
        }
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double rho =
            m_c - (m_coefficients ? MeridianDistance(phi, std::sin(phi), std::cos(phi), m_coefficients.get()) : phi);
        const double theta = m_n * lambda;
        x = rho * std::sin(theta);
        y = m_rho0 - rho * std::cos(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        y = m_rho0 - y;
        double rho = std::hypot(x, y);
        // At the centre of the circles the angle has no meaning, so longitude 0 is chosen, with
        // the pole on the cone's own side.
        if (rho == 0.0) {
            lambda = 0.0;
            phi = m_n > 0.0 ? kHalfPi : -kHalfPi;
            return;
        }
        // A southern cone has a negative m_n and negative radii in Forward. Turning the point half
        // round restores that radius and its angle; otherwise atan2 would be off by 180 degrees.
        if (m_n < 0.0) {
            rho = -rho;
            x = -x;
            y = -y;
        }
        // On an ellipsoid this is still a meridian distance, which the next step turns into a
        // latitude.
        phi = m_c - rho;
        if (m_coefficients)
            phi = InverseMeridianDistance(phi, m_es, m_coefficients.get());
        lambda = std::atan2(x, y) / m_n;
    }

    // On an ellipsoid the coefficients must have been made.
    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

private:
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
    double m_c = 0.0;
    double m_n = 0.0;
    // The radius of the origin latitude, which puts y = 0 where that parallel crosses the central
    // meridian.
    double m_rho0 = 0.0;
};

const ProjectionKindRegistrar kEquidistantConicRegistrar{
    {23, "TransformerProjEQUIDISTANTCONIC", &MakeUsableProjectedKind<TransformerProjEQUIDISTANTCONIC>},
};

}  // namespace
