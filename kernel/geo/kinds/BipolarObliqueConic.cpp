// Bipolar oblique conic conformal (kind 7), for maps of the Americas: two oblique conformal
// cones with poles in the Pacific and the Atlantic, joined along the line between them. Its
// constants are fixed; the record gives only the central meridian, the false origin and whether
// the plane is turned so that the line between the poles runs north-south (the no-skew flag).
// Spherical, on the semi-major axis.
//
// The forward raises (R104 - z)/2 to the power n where the inverse raises its tangent, so the
// two are not exact inverses west of about 110 degrees west; both are kept as they are.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kPi;
using ov::kHalfPi;

constexpr double kLamB = -0.3489497672625068;
constexpr double kN = 0.6305584488127469;
constexpr double kInverseN = 1.585895806935677;
constexpr double kF = 1.8972474256746104;
constexpr double kAzab = 0.8165004367468637;
constexpr double kAzba = 1.8226184385618593;
constexpr double kT = 1.27246578267089;
constexpr double kRhoC = 1.2070912152156872;
constexpr double kCosAzc = 0.6969152303867837;
constexpr double kSinAzc = 0.7171535133114361;
constexpr double kC45 = 0.7071067811865476;
constexpr double kS45 = 0.7071067811865476;
constexpr double kC20 = 0.9396926207859084;
constexpr double kS20 = -0.3420201433256687;
constexpr double kR110 = 1.9198621771937625;
constexpr double kR104 = 1.8151424220741028;

class TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE final
    : public ProjectedFrame<TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE> {
public:
    TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // Spherical formulas on the semi-major axis; 1 - e2 stays for the frame's tag.
        m_es = 0.0;
        CGeoProjection* p = Projection();
        m_noSkew = p->GetParam(0) != 0.0;
        m_centralMeridian = p->GetParam(1) * 0.017453292519943295;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        double d = kLamB - lambda;
        double az = 0.0;
        double tanPhi = 0.0;
        const bool polar = std::fabs(std::fabs(phi) - kHalfPi) < m_tolerance;
        if (polar) {
            az = phi < 0.0 ? kPi : 0.0;
        } else {
            tanPhi = sinPhi / cosPhi;
            az = std::atan2(std::sin(d), kC45 * (tanPhi - std::cos(d)));
        }
        // Points beyond the azimuth of the Atlantic pole belong to the second cone.
        const bool second = az > kAzba;
        double z = 0.0;
        double av = 0.0;
        double y0 = 0.0;
        if (second) {
            d = lambda + kR110;
            z = kS20 * sinPhi + kC20 * cosPhi * std::cos(d);
            if (!polar)
                az = std::atan2(std::sin(d), kC20 * tanPhi - kS20 * std::cos(d));
            av = kAzab;
            y0 = kRhoC;
        } else {
            z = kS45 * (sinPhi + cosPhi * std::cos(d));
            av = kAzba;
            y0 = -kRhoC;
        }
        z = SafeAcos(z);
        const double t = std::pow(std::tan(0.5 * z), kN);
        double r = kF * t;
        // West of R104 the power of a negative number is not a number, and so is alpha: the
        // correction below is then left out.
        const double alpha = SafeAcos((t + std::pow(0.5 * (kR104 - z), kN)) / kT);
        const double angle = kN * (av - az);
        if (std::fabs(angle) < alpha)
            r /= std::cos(alpha + (second ? angle : -angle));
        x = r * std::sin(angle);
        y = second ? y0 - r * std::cos(angle) : y0 + r * std::cos(angle);
        if (m_noSkew) {
            const double xx = x;
            x = -xx * kCosAzc - y * kSinAzc;
            y = -y * kCosAzc + xx * kSinAzc;
        }
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_noSkew) {
            const double xx = x;
            x = -xx * kCosAzc + y * kSinAzc;
            y = -y * kCosAzc - xx * kSinAzc;
        }
        const bool second = x < 0.0;
        double s = 0.0;
        double c = 0.0;
        double av = 0.0;
        if (second) {
            y = kRhoC - y;
            s = kS20;
            c = kC20;
            av = kAzab;
        } else {
            y += kRhoC;
            s = kS45;
            c = kC45;
            av = kAzba;
        }
        const double rp = std::hypot(x, y);
        double r = rp;
        double rl = rp;
        double az = std::atan2(x, y);
        const double f = std::fabs(az);
        double z = 0.0;
        // The last values stand when the radius has not settled within the steps.
        for (int i = 0; i < 10; ++i) {
            z = 2.0 * std::atan(std::pow(r / kF, kInverseN));
            const double alpha =
                std::acos((std::pow(std::tan(0.5 * z), kN) + std::pow(std::tan(0.5 * (kR104 - z)), kN)) / kT);
            if (f < alpha)
                r = rp * std::cos(alpha + (second ? az : -az));
            if (std::fabs(rl - r) < 1e-12)
                break;
            rl = r;
        }
        az = av - az / kN;
        phi = std::asin(s * std::cos(z) + c * std::sin(z) * std::cos(az));
        lambda = std::atan2(std::sin(az), c / std::tan(z) - s * std::cos(az));
        lambda = second ? lambda - kR110 : kLamB - lambda;
    }

private:
    bool m_noSkew = false;
};

const ProjectionKindRegistrar kBipolarObliqueConicRegistrar{
    {7, "TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE",
     &MakeProjectedKind<TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE>},
};

}  // namespace
