// Nell (kind 51) and Nell-Hammer (kind 52): pseudocylindrical projections whose parallels are
// spaced by theta + sin theta = 2 sin phi and by phi - tan(phi / 2).

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjNELL final : public ProjectedFrame<TransformerProjNELL> {
public:
    TransformerProjNELL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    // At the poles the iteration settles at the root of theta + sin theta = 2; after ten steps
    // the last value stands.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double k = 2.0 * std::sin(phi);
        const double v2 = phi * phi;
        double theta = phi * (1.00371 + v2 * (-0.0935382 - 0.011412 * v2));
        for (int i = 0; i < 10; ++i) {
            const double v = (theta + std::sin(theta) - k) / (1.0 + std::cos(theta));
            theta -= v;
            if (std::fabs(v) < 1e-7)
                break;
        }
        x = 0.5 * lambda * (1.0 + std::cos(theta));
        y = theta;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        lambda = 2.0 * x / (1.0 + std::cos(y));
        phi = SafeAsin(0.5 * (y + std::sin(y)));
    }
};

class TransformerProjNELLHAMMER final : public ProjectedFrame<TransformerProjNELLHAMMER> {
public:
    TransformerProjNELLHAMMER(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = 0.5 * lambda * (1.0 + std::cos(phi));
        y = 2.0 * (phi - std::tan(phi / 2.0));
    }

    // Nine Newton steps; a northing they do not settle (above about 89 degrees, or beyond the
    // pole line) is taken as the pole on its side.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double p = y / 2.0;
        double theta = 0.0;
        for (int i = 0; i < 9; ++i) {
            const double c = std::cos(theta / 2.0);
            const double v = (theta - std::tan(theta / 2.0) - p) / (1.0 - 0.5 / (c * c));
            theta -= v;
            if (std::fabs(v) < 1e-7) {
                phi = theta;
                lambda = 2.0 * x / (1.0 + std::cos(phi));
                return;
            }
        }
        phi = ov::PoleBySign(p, M_PI_2);
        lambda = 2.0 * x;
    }
};

const ProjectionKindRegistrar kNellRegistrar{
    {51, "TransformerProjNELL", &MakeProjectedKind<TransformerProjNELL>},
    {52, "TransformerProjNELLHAMMER", &MakeProjectedKind<TransformerProjNELLHAMMER>},
};

}  // namespace
