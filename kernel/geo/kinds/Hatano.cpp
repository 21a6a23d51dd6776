// Hatano asymmetrical equal-area (kind 32): a Mollweide-like projection whose northern and
// southern halves have their own constants; the equator belongs to the northern half.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Forward solves theta + sin theta = C sin phi by Newton steps and places the point by theta / 2.
// Inverse needs no iteration, because y yields theta / 2 directly. The constants of each half in
// Inverse are the reciprocals of those in Forward, so the two sets must change together.
class TransformerProjHATANOASYMMETRICALEQUALAREA final
    : public ProjectedFrame<TransformerProjHATANOASYMMETRICALEQUALAREA> {
public:
    TransformerProjHATANOASYMMETRICALEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double c = std::sin(phi) * (phi < 0.0 ? 2.43763 : 2.67595);
        for (int i = 0; i < 20; ++i) {
            const double v = (phi + std::sin(phi) - c) / (1.0 + std::cos(phi));
            // phi is the method's own copy and serves as the iterate. For the north pole it
            // settles near 1.682, short of pi, where the divisor would be zero.
            phi -= v;
            if (std::fabs(v) < m_poleTolerance)
                break;
        }
        const double psi = phi / 2.0;
        x = 0.85 * lambda * std::cos(psi);
        y = std::sin(psi) * (psi < 0.0 ? 1.93052 : 1.75859);
    }

    // A point whose auxiliary values pass 1.000001 lies clearly outside the map: HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const bool south = y < 0.0;
        double theta = y * (south ? 0.5179951515653813 : 0.5686373742600607);
        if (std::fabs(theta) <= 1.0) {
            theta = std::asin(theta);
        } else if (std::fabs(theta) <= 1.000001) {
            theta = theta > 0.0 ? M_PI_2 : -M_PI_2;
        } else {
            lambda = phi = HUGE_VAL;
            return;
        }
        lambda = 1.1764705882352942 * x / std::cos(theta);
        const double theta2 = 2.0 * theta;
        // The latitude has its own, tighter check: y = 1.5 passes the first one with a sine of
        // 0.853 but gives s = 1.096 here, so the lambda already computed is overwritten too.
        const double s = (theta2 + std::sin(theta2)) * (south ? 0.4102345310814193 : 0.3736990601468637);
        if (std::fabs(s) <= 1.0) {
            phi = std::asin(s);
        } else if (std::fabs(s) <= 1.000001) {
            phi = s > 0.0 ? M_PI_2 : -M_PI_2;
        } else {
            lambda = phi = HUGE_VAL;
        }
    }
};

const ProjectionKindRegistrar kHatanoRegistrar{
    {32, "TransformerProjHATANOASYMMETRICALEQUALAREA",
     &MakeProjectedKind<TransformerProjHATANOASYMMETRICALEQUALAREA>},
};

}  // namespace
