// Craster parabolic (kind 13): the equal-area pseudocylindrical projection whose meridians are
// parabolas.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Maps the sphere with a height that depends on latitude alone and a width that is the longitude
// times a factor of latitude. Inverse therefore has to recover the latitude from y before it can
// divide that factor out of x.
class TransformerProjCRASTERPARABOLIC final : public ProjectedFrame<TransformerProjCRASTERPARABOLIC> {
public:
    TransformerProjCRASTERPARABOLIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double third = phi * kThird;
        // The factor is 1 on the equator and 2 cos 60 - 1 = 0 at a pole, so the meridians meet
        // there.
        x = kXm * lambda * (2.0 * std::cos(2.0 * third) - 1.0);
        y = kYm * std::sin(third);
    }

    // A plain arc sine: above and below the map the latitude is not a number.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // A pole lies at |y| = 1.535, where the argument is 0.5 and three times 30 degrees gives
        // 90.
        phi = 3.0 * std::asin(y * kRym);
        lambda = x * kRxm / (2.0 * std::cos(2.0 * phi * kThird) - 1.0);
    }

private:
    static constexpr double kXm = 0.9772050238058398;
    // kRxm and kRym are the reciprocals of kXm and kYm; change each pair together or the two
    // directions no longer match.
    static constexpr double kRxm = 1.0233267079464885;
    static constexpr double kYm = 3.0699801238394655;
    static constexpr double kRym = 0.32573500793527993;
    static constexpr double kThird = 0.3333333333333333;
};

const ProjectionKindRegistrar kCrasterRegistrar{
    {13, "TransformerProjCRASTERPARABOLIC", &MakeProjectedKind<TransformerProjCRASTERPARABOLIC>},
};

}  // namespace
