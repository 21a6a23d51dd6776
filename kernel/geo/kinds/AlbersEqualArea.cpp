// Albers equal-area conic (kind 4) and Lambert equal-area conic (kind 5). The Lambert conic is
// the Albers construction with its first standard parallel at a pole, so both kinds share one
// body; they differ only in how they read their record. On the ellipsoid the radii come from
// the authalic function q; on a sphere q is 2 sin phi.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;

class EqualAreaConic : public ProjectedFrame<EqualAreaConic> {
public:
    // A negative radicand (beyond the pole of the cone) is not a number, as is a point of a
    // cone whose parallels cancel out (n = 0).
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double q = m_ellipsoid ? m_n * AuthalicQ(std::sin(phi), m_e, m_oneEs) : m_twoN * std::sin(phi);
        const double rho = m_dd * std::sqrt(m_c - q);
        const double theta = m_n * lambda;
        x = rho * std::sin(theta);
        y = m_rho0 - rho * std::cos(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        y = m_rho0 - y;
        double rho = std::hypot(x, y);
        if (rho == 0.0) {
            lambda = 0.0;
            phi = m_n > 0.0 ? kHalfPi : -kHalfPi;
            return;
        }
        if (m_n < 0.0) {
            rho = -rho;
            x = -x;
            y = -y;
        }
        const double r = rho / m_dd;
        if (m_ellipsoid) {
            const double q = (m_c - r * r) / m_n;
            // Within 1e-7 of the pole's q the series does not settle: the pole itself.
            // LatitudeFromQ answers HUGE_VAL where it cannot settle, and the frame fails the point.
            if (std::fabs(m_ec - std::fabs(q)) > 1e-7)
                phi = LatitudeFromQ(q, m_e, m_oneEs);
            else
                phi = q < 0.0 ? -kHalfPi : kHalfPi;
        } else {
            const double q = (m_c - r * r) / m_twoN;
            phi = std::fabs(q) <= 1.0 ? std::asin(q) : (q < 0.0 ? -kHalfPi : kHalfPi);
        }
        lambda = std::atan2(x, y) / m_n;
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    // The cone through two standard parallels (one tangent parallel when they lie within 1e-10
    // of each other) with its origin at phi0. Parallels that cancel out are not refused: they
    // give constants that are not numbers.
    void Setup(double phi1, double phi2, double phi0)
    {
        m_ellipsoid = m_es > 0.0;
        const double sin1 = std::sin(phi1);
        const double cos1 = std::cos(phi1);
        const bool secant = std::fabs(phi1 - phi2) >= m_tolerance;
        m_n = sin1;
        if (m_ellipsoid) {
            const double m1 = ParallelRadiusFactor(sin1, cos1, m_es);
            const double q1 = AuthalicQ(sin1, m_e, m_oneEs);
            if (secant) {
                const double sin2 = std::sin(phi2);
                const double m2 = ParallelRadiusFactor(sin2, std::cos(phi2), m_es);
                const double q2 = AuthalicQ(sin2, m_e, m_oneEs);
                m_n = (m1 * m1 - m2 * m2) / (q2 - q1);
            }
            m_ec = 1.0 - 0.5 * m_oneEs * std::log((1.0 - m_e) / (1.0 + m_e)) / m_e;
            m_c = m1 * m1 + m_n * q1;
            m_dd = 1.0 / m_n;
            m_rho0 = m_dd * std::sqrt(m_c - m_n * AuthalicQ(std::sin(phi0), m_e, m_oneEs));
        } else {
            if (secant)
                m_n = 0.5 * (m_n + std::sin(phi2));
            m_twoN = m_n + m_n;
            m_c = cos1 * cos1 + m_twoN * sin1;
            m_dd = 1.0 / m_n;
            m_rho0 = m_dd * std::sqrt(m_c - m_twoN * std::sin(phi0));
        }
    }

private:
    bool m_ellipsoid = false;
    double m_n = 0.0;       // cone constant
    double m_twoN = 0.0;    // 2n, sphere
    double m_c = 0.0;
    double m_dd = 0.0;      // 1 / n
    double m_rho0 = 0.0;    // radius of the origin's parallel
    double m_ec = 0.0;      // q at the pole, ellipsoid
};

class TransformerProjALBERSEQUALAREA final : public EqualAreaConic {
public:
    TransformerProjALBERSEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : EqualAreaConic(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        m_falseEasting = p->GetParam(4);
        m_falseNorthing = p->GetParam(5);
        Setup(p->GetParam(0) * kDegreesToRadians, p->GetParam(1) * kDegreesToRadians,
              p->GetParam(3) * kDegreesToRadians);
    }
};

class TransformerProjLAMBERTEQUALAREACONIC final : public EqualAreaConic {
public:
    TransformerProjLAMBERTEQUALAREACONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : EqualAreaConic(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        // The first standard parallel is a pole: the south pole only for exactly 1.
        const double phi1 = p->GetParam(0) == 1.0 ? -kHalfPi : kHalfPi;
        m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        m_falseEasting = p->GetParam(4);
        m_falseNorthing = p->GetParam(5);
        Setup(phi1, p->GetParam(1) * kDegreesToRadians, p->GetParam(3) * kDegreesToRadians);
    }
};

const ProjectionKindRegistrar kAlbersEqualAreaRegistrar{
    {4, "TransformerProjALBERSEQUALAREA", &MakeProjectedKind<TransformerProjALBERSEQUALAREA>},
    {5, "TransformerProjLAMBERTEQUALAREACONIC", &MakeProjectedKind<TransformerProjLAMBERTEQUALAREACONIC>},
};

}  // namespace
