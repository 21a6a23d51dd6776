// Collignon (kind 12): the equal-area pseudocylindrical projection with straight meridians that
// meet at the poles.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjCOLLIGNON final : public ProjectedFrame<TransformerProjCOLLIGNON> {
public:
    TransformerProjCOLLIGNON(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        // Parameter 1 is not used.
        ov::ReadMeridianAndOrigin(Projection(), 0, 2, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double s = 1.0 - std::sin(phi);
        s = s <= 0.0 ? 0.0 : std::sqrt(s);
        x = kFxc * lambda * s;
        y = kFyc * (1.0 - s);
    }

    // South of the south pole (q below -1.0000001) there is no point: HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        double q = y / kFyc - 1.0;
        q = 1.0 - q * q;
        if (std::fabs(q) < 1.0) {
            phi = std::asin(q);
        } else if (std::fabs(q) <= 1.0000001) {
            phi = q >= 0.0 ? M_PI_2 : -M_PI_2;
        } else {
            lambda = phi = HUGE_VAL;
            return;
        }
        const double s = 1.0 - std::sin(phi);
        lambda = s <= 0.0 ? 0.0 : x / (kFxc * std::sqrt(s));
    }

private:
    static constexpr double kFxc = 1.1283791670955126;
    static constexpr double kFyc = 1.772453850905516;
};

const ProjectionKindRegistrar kCollignonRegistrar{
    {12, "TransformerProjCOLLIGNON", &MakeProjectedKind<TransformerProjCOLLIGNON>},
};

}  // namespace
