// The simple conics on a sphere of radius a: Tissot (kind 70), Murdoch I, II and III (71 to 73),
// Euler (74) and Vitkovsky I (75). Each is fixed by two standard parallels, read as radians as
// the record stores them, and differs from the others only in its cone constant n, the radius
// rhoC of latitude zero and the radius rho0 of the origin's parallel. All but Murdoch II put a
// parallel at the radius rhoC - phi; Murdoch II at rhoC + tan(sigma - phi).

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// The constants and the shared pair of operations. Degenerate parallels (equal ones, or a
// mean of zero) are not refused: their constants, and so their points, are not numbers.
template <class Self>
class SimpleConic : public ProjectedFrame<Self> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double rho = m_rhoC - phi;
        const double theta = m_n * lambda;
        x = rho * std::sin(theta);
        y = m_rho0 - rho * std::cos(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        double rho = 0.0;
        ConeAngle(x, y, lambda, rho);
        phi = m_rhoC - rho;
    }

protected:
    SimpleConic(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame<Self>(geoInfo, manager)
    {
        // Spherical formulas on the semi-major axis; 1 - e2 stays for the frame's tag.
        this->m_es = 0.0;
        CGeoProjection* p = this->Projection();
        m_phi1 = p->GetParam(0);
        m_phi2 = p->GetParam(1);
        this->m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        m_phi0 = p->GetParam(3) * kDegreesToRadians;
        this->m_falseEasting = p->GetParam(4);
        this->m_falseNorthing = p->GetParam(5);
        m_sigma = 0.5 * (m_phi1 + m_phi2);
        m_delta = 0.5 * (m_phi2 - m_phi1);
    }

    // The longitude from the cone's angle, and the signed radius of a plane point: a southern
    // cone (n < 0) turns the plane round before the angle is read.
    void ConeAngle(double x, double y, double& lambda, double& rho) const
    {
        double v = m_rho0 - y;
        rho = std::hypot(x, v);
        if (m_n < 0.0) {
            rho = -rho;
            x = -x;
            v = -v;
        }
        lambda = std::atan2(x, v) / m_n;
    }

    double m_phi0 = 0.0;
    double m_n = 0.0;
    double m_rhoC = 0.0;
    double m_rho0 = 0.0;
    double m_sigma = 0.0;   // (phi1 + phi2) / 2
    double m_delta = 0.0;   // (phi2 - phi1) / 2
    double m_phi1 = 0.0;
    double m_phi2 = 0.0;
};

// Tissot's forward keeps the linear radius, so its origin lies at northing rho0 - rhoC + phi0,
// not on the false origin; forward and inverse still undo each other.
class TransformerProjTISSOT final : public SimpleConic<TransformerProjTISSOT> {
public:
    TransformerProjTISSOT(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        m_n = std::sin(m_sigma);
        const double cosDelta = std::cos(m_delta);
        m_rhoC = m_n / cosDelta + cosDelta / m_n;
        m_rho0 = std::sqrt((m_rhoC - 2.0 * std::sin(m_phi0)) / m_n);
    }
};

class TransformerProjMURDOCH_I final : public SimpleConic<TransformerProjMURDOCH_I> {
public:
    TransformerProjMURDOCH_I(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        m_rhoC = std::sin(m_delta) / (m_delta * std::tan(m_sigma)) + m_sigma;
        m_rho0 = m_rhoC - m_phi0;
        m_n = std::sin(m_sigma);
    }
};

class TransformerProjMURDOCH_II final : public SimpleConic<TransformerProjMURDOCH_II> {
public:
    TransformerProjMURDOCH_II(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        const double c = std::sqrt(std::cos(m_delta));
        m_rhoC = c / std::tan(m_sigma);
        m_rho0 = m_rhoC + std::tan(m_sigma - m_phi0);
        m_n = c * std::sin(m_sigma);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double rho = m_rhoC + std::tan(m_sigma - phi);
        const double theta = m_n * lambda;
        x = rho * std::sin(theta);
        y = m_rho0 - rho * std::cos(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        double rho = 0.0;
        ConeAngle(x, y, lambda, rho);
        phi = m_sigma - std::atan(rho - m_rhoC);
    }
};

class TransformerProjMURDOCH_III final : public SimpleConic<TransformerProjMURDOCH_III> {
public:
    TransformerProjMURDOCH_III(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        m_rhoC = m_delta / (std::tan(m_sigma) * std::tan(m_delta)) + m_sigma;
        m_rho0 = m_rhoC - m_phi0;
        m_n = std::sin(m_sigma) * std::sin(m_delta) * std::tan(m_delta) / (m_delta * m_delta);
    }
};

class TransformerProjEULER final : public SimpleConic<TransformerProjEULER> {
public:
    TransformerProjEULER(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        m_n = std::sin(m_sigma) * std::sin(m_delta) / m_delta;
        const double halfDelta = 0.5 * m_delta;
        m_rhoC = halfDelta / (std::tan(halfDelta) * std::tan(m_sigma)) + m_sigma;
        m_rho0 = m_rhoC - m_phi0;
    }
};

class TransformerProjVITKOVSKY_I final : public SimpleConic<TransformerProjVITKOVSKY_I> {
public:
    TransformerProjVITKOVSKY_I(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SimpleConic(geoInfo, manager)
    {
        const double tanDelta = std::tan(m_delta);
        m_n = tanDelta * std::sin(m_sigma) / m_delta;
        m_rhoC = m_delta / (tanDelta * std::tan(m_sigma)) + m_sigma;
        m_rho0 = m_rhoC - m_phi0;
    }
};

const ProjectionKindRegistrar kSimpleConicsRegistrar{
    {70, "TransformerProjTISSOT", &MakeProjectedKind<TransformerProjTISSOT>},
    {71, "TransformerProjMURDOCH_I", &MakeProjectedKind<TransformerProjMURDOCH_I>},
    {72, "TransformerProjMURDOCH_II", &MakeProjectedKind<TransformerProjMURDOCH_II>},
    {73, "TransformerProjMURDOCH_III", &MakeProjectedKind<TransformerProjMURDOCH_III>},
    {74, "TransformerProjEULER", &MakeProjectedKind<TransformerProjEULER>},
    {75, "TransformerProjVITKOVSKY_I", &MakeProjectedKind<TransformerProjVITKOVSKY_I>},
};

}  // namespace
