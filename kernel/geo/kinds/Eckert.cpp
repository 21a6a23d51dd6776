// Eckert I to VI (kinds 14, 15, 16, 20, 21, 29), spherical pseudocylindrical projections. Eckert
// III is a member of the square-root family and Eckert VI of the sinusoidal series; the others
// have their own formulas.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

using ov::kDegreesToRadians;

// Six spherical map transformers, each of which zeroes the eccentricity in its constructor so that
// the sphere's formulas apply. Four carry their own Forward and Inverse: the height depends on
// latitude alone and the width is the longitude times a factor of latitude, so Inverse works from
// y first and then divides the factor out of x. The other two only set constants and leave the
// transformation to their base family. The registrar at the end ties each class to its kind
// number.
class TransformerProjECKERT_I final : public ProjectedFrame<TransformerProjECKERT_I> {
public:
    TransformerProjECKERT_I(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // At a pole the factor is 1 - (1 / pi)(pi / 2) = 0.5, so the pole is drawn as a line half
        // as long as the equator.
        x = kF * lambda * (1.0 - kRPi * std::fabs(phi));
        y = kF * phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y / kF;
        lambda = x / (kF * (1.0 - kRPi * std::fabs(phi)));
    }

private:
    static constexpr double kF = 0.9213177319235613;
    static constexpr double kRPi = 0.3183098861837907;
};

class TransformerProjECKERT_II final : public ProjectedFrame<TransformerProjECKERT_II> {
public:
    TransformerProjECKERT_II(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // The root is taken for the northern half and y is mirrored afterwards; a negative sine
        // would push t above 2. It runs from 2 on the equator to 1 at a pole, which puts the pole
        // line at y = kFyc with half the equator's length.
        const double t = std::sqrt(4.0 - 3.0 * std::sin(std::fabs(phi)));
        x = kFxc * lambda * t;
        y = kFyc * (2.0 - t);
        if (phi < 0.0)
            y = -y;
    }

    // Every |q| of 1 or more is a pole.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // Undoes y = kFyc (2 - t). On the pole line |y| = kFyc, so t = 1 and q = (4 - 1) / 3 = 1,
        // which is the pole.
        const double t = 2.0 - std::fabs(y) / kFyc;
        lambda = x / (kFxc * t);
        const double q = (4.0 - t * t) * kThird;
        phi = std::fabs(q) < 1.0 ? std::asin(q) : ov::PoleBySign(q, M_PI_2);
        // t was made from |y|, so q knows nothing of the hemisphere; the sign of y restores it.
        if (y < 0.0)
            phi = -phi;
    }

private:
    static constexpr double kFxc = 0.46065886596178063;
    static constexpr double kFyc = 1.4472025091165353;
    static constexpr double kThird = 0.3333333333333333;
};

class TransformerProjECKERT_III final : public ov::SquareRootFamily {
public:
    TransformerProjECKERT_III(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SquareRootFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The second constant is twice the first. The last is 4 / pi^2, which gives exactly 1 when
        // multiplied by the square of a polar latitude.
        SetConstants(0.4222382003157712, 0.8444764006315424, 1.0, 0.4052847345693511);
    }
};

class TransformerProjECKERT_IV final : public ProjectedFrame<TransformerProjECKERT_IV> {
public:
    TransformerProjECKERT_IV(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    // Six Newton steps from a close start; a latitude they do not settle (within about 0.001
    // degrees of a pole) lies on the pole line.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double p = kCp * std::sin(phi);
        const double v2 = phi * phi;
        double theta = phi * (0.895168 + v2 * (0.0218849 + v2 * 0.00826809));
        for (int i = 0; i < 6; ++i) {
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            // One Newton step for theta + sin(theta)(cos(theta) + 2) = kCp sin(phi), the divisor
            // being the derivative of the left side. That derivative falls to 0 at theta = 90
            // degrees, so close to a pole each step only about halves the error and six steps may
            // not reach 1e-7.
            const double v = (theta + s * (c + 2.0) - p) / (1.0 + c * (c + 2.0) - s * s);
            theta -= v;
            if (std::fabs(v) < 1e-7) {
                x = kCx * lambda * (1.0 + std::cos(theta));
                y = kCy * std::sin(theta);
                return;
            }
        }
        // With theta at 90 degrees the factor 1 + cos(theta) is 1, so it is left out here; the
        // sign of theta chooses the north or south line.
        x = kCx * lambda;
        y = ov::PoleBySign(theta, kCy);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // No iteration is needed this way round: y gives theta directly, and the equation Forward
        // solves is simply evaluated. At y = kCy, theta is pi / 2 and (pi / 2 + 2) / kCp = 1, the
        // pole.
        const double theta = SafeAsin(y / kCy);
        const double c = std::cos(theta);
        phi = SafeAsin((theta + std::sin(theta) * (c + 2.0)) / kCp);
        lambda = x / (kCx * (1.0 + c));
    }

private:
    static constexpr double kCx = 0.4222382003157712;
    static constexpr double kCy = 1.3265004281770023;
    static constexpr double kCp = 3.5707963267948966;   // 2 + pi / 2
};

class TransformerProjECKERT_V final : public ProjectedFrame<TransformerProjECKERT_V> {
public:
    TransformerProjECKERT_V(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // The factor 1 + cos(phi) goes from 2 on the equator to 1 at a pole, so the pole line is
        // half the equator's length.
        x = 0.4410127717245515 * lambda * (1.0 + std::cos(phi));
        y = 0.882025543449103 * phi;
    }

    // Above and below the map the latitude passes the pole as computed.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // The two multipliers here are the reciprocals of those in Forward and must change with
        // them. The latitude comes first because the width below depends on it.
        phi = 1.133754013619113 * y;
        lambda = 2.267508027238226 * x / (1.0 + std::cos(phi));
    }
};

class TransformerProjECKERT_VI final : public ov::SinusoidalSeriesFamily {
public:
    TransformerProjECKERT_VI(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SinusoidalSeriesFamily(geoInfo, manager)
    {
        m_es = 0.0;
        m_centralMeridian = Projection()->GetParam(0) * kDegreesToRadians;
        m_m = 1.0;
        m_n = 2.5707963267948966;   // 1 + pi / 2
        // The number under the root equals 2 / m_n, so a change to m_n has to be carried into it
        // by hand.
        m_cy = std::sqrt(0.7779690592966855);
        m_cx = m_cy / 2.0;
    }
};

const ProjectionKindRegistrar kEckertRegistrar{
    {14, "TransformerProjECKERT_I", &MakeProjectedKind<TransformerProjECKERT_I>},
    {15, "TransformerProjECKERT_II", &MakeProjectedKind<TransformerProjECKERT_II>},
    {16, "TransformerProjECKERT_III", &MakeProjectedKind<TransformerProjECKERT_III>},
    {20, "TransformerProjECKERT_IV", &MakeProjectedKind<TransformerProjECKERT_IV>},
    {21, "TransformerProjECKERT_V", &MakeProjectedKind<TransformerProjECKERT_V>},
    {29, "TransformerProjECKERT_VI", &MakeProjectedKind<TransformerProjECKERT_VI>},
};

}  // namespace
