// Foucaut (kind 82), the tangent member of the sine family with p = q = 2, and the Foucaut
// sinusoidal (kind 25), which blends the sinusoidal and the cylindrical equal-area projections
// by a stored n.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjFOUCAUT final : public ov::SineFamily {
public:
    TransformerProjFOUCAUT(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SineFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // p = q = 2, as the quartic authalic, but in tangent mode.
        SetConstants(1.0, 2.0, 0.5, 2.0, 2.0);
        m_tangent = true;
    }
};

class TransformerProjFOUCAUTSINUSOIDAL final : public ProjectedFrame<TransformerProjFOUCAUTSINUSOIDAL> {
public:
    TransformerProjFOUCAUTSINUSOIDAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        // n as stored, whatever it is, so that every stored record loads.
        m_n = p->GetParam(0);
        m_n1 = 1.0 - m_n;
        ov::ReadMeridianAndOrigin(p, 1, 2, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double t = std::cos(phi);
        x = lambda * t / (m_n + m_n1 * t);
        y = m_n * phi + m_n1 * std::sin(phi);
    }

    // Ten Newton steps; a northing they do not settle is taken as the pole on its side.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_n != 0.0) {
            phi = y;
            bool settled = false;
            for (int i = 0; i < 10; ++i) {
                const double v = (m_n * phi + m_n1 * std::sin(phi) - y) / (m_n + m_n1 * std::cos(phi));
                phi -= v;
                if (std::fabs(v) < 1e-7) {
                    settled = true;
                    break;
                }
            }
            if (!settled)
                phi = ov::PoleBySign(y, M_PI_2);
        } else {
            phi = SafeAsin(y);
        }
        const double c = std::cos(phi);
        lambda = x * (m_n + m_n1 * c) / c;
    }

private:
    double m_n = 0.0;
    double m_n1 = 1.0;
};

const ProjectionKindRegistrar kFoucautRegistrar{
    {25, "TransformerProjFOUCAUTSINUSOIDAL", &MakeProjectedKind<TransformerProjFOUCAUTSINUSOIDAL>},
    {82, "TransformerProjFOUCAUT", &MakeProjectedKind<TransformerProjFOUCAUT>},
};

}  // namespace
