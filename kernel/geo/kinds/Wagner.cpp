// Wagner I to VI: I (kinds 86 and 90, the flat-polar sinusoidal family with n = sqrt(3) / 2), II
// (88), III (89), IV and V (49, 50, members of the Mollweide family) and VI (18, a member of the
// square-root family).

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Sets up six pseudocylindrical projections on the sphere and registers them by kind number. Four
// of the classes just read the meridian and false origin and hand constants to a shared family,
// which does the projecting; the other two carry their own Forward and Inverse. In those two, y
// depends on latitude alone, so Inverse recovers the latitude quantity from y first and then
// divides x by the length factor of that parallel.
class TransformerProjWAGNER_I final : public ov::FlatPolarSinusoidalFamily {
public:
    TransformerProjWAGNER_I(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : FlatPolarSinusoidalFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetN(0.8660254037844386);
    }
};

// The poles are lines half as long as the equator: at 90 degrees kCp2 * phi is 79.695 degrees, its
// sine 0.98387 times kCp1 is 0.8660, so phiPrime is 60 degrees and its cosine 0.5. The cosine that
// Inverse divides by therefore stays at about 0.5 or more on the map.
class TransformerProjWAGNER_II final : public ProjectedFrame<TransformerProjWAGNER_II> {
public:
    TransformerProjWAGNER_II(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double phiPrime = SafeAsin(kCp1 * std::sin(kCp2 * phi));
        x = kCx * lambda * std::cos(phiPrime);
        y = kCy * phiPrime;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double phiPrime = y / kCy;
        lambda = x / (kCx * std::cos(phiPrime));
        // The quotient exceeds 1 when |sin(phiPrime)| is above 0.88022, which happens only for a y
        // beyond the pole lines, where the sine is 0.8660.
        phi = SafeAsin(std::sin(phiPrime) / kCp1) / kCp2;
    }

private:
    static constexpr double kCx = 0.92483;
    static constexpr double kCy = 1.38725;
    static constexpr double kCp1 = 0.88022;
    static constexpr double kCp2 = 0.8855;
};

// Parallels are equally spaced, since y is the latitude itself. Their length shrinks with cos(2/3
// phi), which is 0.5 at the poles.
class TransformerProjWAGNER_III final : public ProjectedFrame<TransformerProjWAGNER_III> {
public:
    TransformerProjWAGNER_III(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        // The latitude of true scale is stored in radians.
        m_phiTs = p->GetParam(1);
        // The origin starts at parameter 2 here, not 1 as in the other classes, because parameter
        // 1 holds the latitude of true scale.
        ov::ReadMeridianAndOrigin(p, 0, 2, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // Makes x = lambda * cos(m_phiTs) on the parallel of true scale, its true length on the
        // sphere. For 60 degrees the factor is 0.5 / 0.7660 = 0.6527; for 0 it is 1.
        m_cx = std::cos(m_phiTs) / std::cos(kTwoThirds * m_phiTs);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_cx * lambda * std::cos(kTwoThirds * phi);
        y = phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y;
        lambda = x / (m_cx * std::cos(kTwoThirds * phi));
    }

private:
    static constexpr double kTwoThirds = 2.0 / 3.0;
    double m_phiTs = 0.0;
    double m_cx = 1.0;
};

class TransformerProjWAGNER_IV final : public ov::MollweideFamily {
public:
    TransformerProjWAGNER_IV(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : MollweideFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The constants of p = pi / 3 as published doubles, so that every build projects alike.
        m_cx = 0.8630951398862577;
        // With r = sqrt(2 pi sin(p) / m_cp) = 1.3557, m_cx is 2 r / pi, m_cy is r / sin(p) and
        // m_cp is 2p + sin(2p) = 2.0944 + 0.8660. The three belong together, so a change of p
        // means changing all of them.
        m_cy = 1.5654814159993378;
        m_cp = 2.960420506177634;
    }
};

class TransformerProjWAGNER_V final : public ov::MollweideFamily {
public:
    TransformerProjWAGNER_V(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : MollweideFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        m_cx = 0.90977;
        m_cy = 1.65014;
        m_cp = 3.00896;
    }
};

class TransformerProjWAGNER_VI final : public ov::SquareRootFamily {
public:
    TransformerProjWAGNER_VI(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SquareRootFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The last constant is 3 / pi^2. At the pole, times (pi / 2)^2, it makes 3/4, and the root
        // of 1 - 3/4 gives a pole line half the length of the equator.
        SetConstants(0.94745, 0.94745, 0.0, 0.3039635509270133);
    }
};

// Kinds 86 and 90 create the same class, so records stored under either number project alike.
const ProjectionKindRegistrar kWagnerRegistrar{
    {18, "TransformerProjWAGNER_VI", &MakeProjectedKind<TransformerProjWAGNER_VI>},
    {49, "TransformerProjWAGNER_IV", &MakeProjectedKind<TransformerProjWAGNER_IV>},
    {50, "TransformerProjWAGNER_V", &MakeProjectedKind<TransformerProjWAGNER_V>},
    {86, "TransformerProjWAGNER_I", &MakeProjectedKind<TransformerProjWAGNER_I>},
    {88, "TransformerProjWAGNER_II", &MakeProjectedKind<TransformerProjWAGNER_II>},
    {89, "TransformerProjWAGNER_III", &MakeProjectedKind<TransformerProjWAGNER_III>},
    {90, "TransformerProjWAGNER_I", &MakeProjectedKind<TransformerProjWAGNER_I>},
};

}  // namespace
