// The McBryde-Thomas pseudocylindrical projections: flat-polar parabolic (kind 40), flat-polar
// quartic (41), flat-pole sine (39), flat-polar sine (81, a member of the sine family) and
// flat-polar sinusoidal (30, a member of the sinusoidal series).

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Needs no iteration in either direction: the auxiliary angle theta comes straight from the
// latitude in Forward and straight from y in Inverse.
class TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC final
    : public ProjectedFrame<TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC> {
public:
    TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        // The formulas are spherical, so the flattening is cleared after the base constructor has
        // run.
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // kCs is below 1, so the argument stays within the arc sine's range even at a pole, where
        // theta is about 72.3 degrees.
        const double theta = std::asin(kCs * std::sin(phi));
        // The bracket is 1 on the equator and 1/3 at a pole (theta / 3 is about 24.1 degrees), so
        // the pole is a line a third as long as the equator.
        x = kCx * lambda * (2.0 * std::cos(kTwoThirds * theta) - 1.0);
        y = kCy * std::sin(kOneThird * theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // The pole line lies at |y| of about 1.389. Beyond it sin(theta) / kCs can exceed 1, hence
        // SafeAsin for the latitude as well.
        const double theta = 3.0 * SafeAsin(y / kCy);
        lambda = x / (kCx * (2.0 * std::cos(kTwoThirds * theta) - 1.0));
        phi = SafeAsin(std::sin(theta) / kCs);
    }

private:
    static constexpr double kCs = 0.9525793444156804;
    static constexpr double kCx = 0.9258200997725514;
    static constexpr double kCy = 3.401680257083045;
    static constexpr double kOneThird = 0.3333333333333333;
    static constexpr double kTwoThirds = 0.6666666666666666;
};

class TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC final
    : public ProjectedFrame<TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC> {
public:
    TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    // After twenty steps the last value stands.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // The factor is 1 + sqrt(1/2), the value of sin(theta / 2) + sin(theta) at 90 degrees, so
        // a pole has theta = 90 degrees.
        const double c = 1.7071067811865475 * std::sin(phi);
        double theta = phi;
        for (int i = 0; i < 20; ++i) {
            // Newton's step: the residual over its derivative, which stays positive for theta
            // within +-90 degrees. For phi = 30 degrees, c is 0.8536 and the first v is -0.0702,
            // moving theta from 0.5236 to 0.5938.
            const double v = (std::sin(theta / 2.0) + std::sin(theta) - c) /
                             (0.5 * std::cos(theta / 2.0) + std::cos(theta));
            theta -= v;
            if (std::fabs(v) < 1e-7)
                break;
        }
        x = 0.3124597141037825 * lambda * (1.0 + 2.0 * std::cos(theta) / std::cos(theta / 2.0));
        y = 1.874758284622695 * std::sin(theta / 2.0);
    }

    // Far outside the map the auxiliary angle is held at +-pi, which puts the point at a fixed
    // latitude with a vanishing longitude.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // The reciprocal of Forward's 1.874758, so s is sin(theta / 2) and theta follows without
        // iteration.
        const double s = 0.533402096794177 * y;
        double t = s;
        double theta = 0.0;
        if (std::fabs(s) <= 1.0) {
            theta = 2.0 * std::asin(s);
        } else if (s > 0.0) {
            // t must stay equal to sin(theta / 2), so it is held together with theta. The latitude
            // is then asin(0.5858), about 35.9 degrees.
            t = 1.0;
            theta = M_PI;
        } else if (s < 0.0) {
            t = -1.0;
            theta = -M_PI;
        } else {
            theta = s;   // not a number
        }
        lambda = 3.2004125807650623 * x / (1.0 + 2.0 * std::cos(theta) / std::cos(theta / 2.0));
        phi = SafeAsin(0.585786437626905 * (t + std::sin(theta)));
    }
};

class TransformerProjMCBRYDETHOMASFLATPOLESINE final : public ProjectedFrame<TransformerProjMCBRYDETHOMASFLATPOLESINE> {
public:
    TransformerProjMCBRYDETHOMASFLATPOLESINE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    // After ten steps the last value stands.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double k = 1.41546 * std::sin(phi);
        double theta = phi;
        for (int i = 0; i < 10; ++i) {
            const double t = theta / 1.36509;
            // The derivative's 1/3 is 0.45503 / 1.36509; these constants have to change together.
            const double v = (0.45503 * std::sin(t) + std::sin(theta) - k) /
                             (0.3333333333333333 * std::cos(t) + std::cos(theta));
            theta -= v;
            if (std::fabs(v) < 1e-7)
                break;
        }
        // Taken again from the final theta, because the loop's t belongs to the angle before the
        // last correction.
        const double t = theta / 1.36509;
        x = 0.22248 * lambda * (1.0 + 3.0 * std::cos(theta) / std::cos(t));
        y = 1.44492 * std::sin(t);
    }

    // Undoes Forward in closed form: y gives t, t gives theta, and the left side of Forward's
    // equation gives the latitude.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double t = SafeAsin(y / 1.44492);
        const double theta = 1.36509 * t;
        lambda = x / (0.22248 * (1.0 + 3.0 * std::cos(theta) / std::cos(t)));
        phi = SafeAsin((0.45503 * std::sin(t) + std::sin(theta)) / 1.41546);
    }
};

class TransformerProjMCBRYDETHOMASFLATPOLARSINE final : public ov::SineFamily {
public:
    TransformerProjMCBRYDETHOMASFLATPOLARSINE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SineFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The constants are tied: the first is 1.36509 / 1.48875 and the third is 1 / 1.36509.
        SetConstants(0.9169370277078085, 1.48875, 0.732552432440352, 1.48875, 1.36509);
    }
};

class TransformerProjMCBRYDETHOMASFLATPOLARSINUSOIDAL final : public ov::SinusoidalSeriesFamily {
public:
    TransformerProjMCBRYDETHOMASFLATPOLARSINUSOIDAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SinusoidalSeriesFamily(geoInfo, manager)
    {
        m_es = 0.0;
        m_centralMeridian = Projection()->GetParam(0) * ov::kDegreesToRadians;
        m_m = 0.5;
        m_n = 1.7853981633974483;   // 1 + pi / 4
        // The radicand is (m_m + 1) / m_n = 1.5 / 1.785398, and the 1.5 below is m_m + 1, so a new
        // m_m or m_n needs both recomputed.
        m_cy = std::sqrt(0.840148730267336);
        m_cx = m_cy / 1.5;
    }
};

// Each string repeats its class name letter for letter, including the MCBRIDE spelling of kind 40.
const ProjectionKindRegistrar kMcBrydeThomasRegistrar{
    {30, "TransformerProjMCBRYDETHOMASFLATPOLARSINUSOIDAL",
     &MakeProjectedKind<TransformerProjMCBRYDETHOMASFLATPOLARSINUSOIDAL>},
    {39, "TransformerProjMCBRYDETHOMASFLATPOLESINE", &MakeProjectedKind<TransformerProjMCBRYDETHOMASFLATPOLESINE>},
    {40, "TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC",
     &MakeProjectedKind<TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC>},
    {41, "TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC",
     &MakeProjectedKind<TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC>},
    {81, "TransformerProjMCBRYDETHOMASFLATPOLARSINE", &MakeProjectedKind<TransformerProjMCBRYDETHOMASFLATPOLARSINE>},
};

}  // namespace
