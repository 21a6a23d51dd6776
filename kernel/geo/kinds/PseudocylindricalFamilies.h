#pragma once
// Operation bodies that several spherical pseudocylindrical kinds share, each as a base class
// holding the constants that make it one kind or another. A kind's constructor reads its own
// parameters and sets these constants; the body never knows which kind it serves.
//
// Every family here is spherical with radius a: the constructor clears e2 and keeps 1 - e2 for
// the frame's geocentric-latitude tag.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/Transformer.h"

namespace ov {

// Reads a kind's central meridian (degrees, at parameter meridianIndex) and its false easting
// and northing (metres, at originIndex and the one after).
inline void ReadMeridianAndOrigin(CGeoProjection* p, int meridianIndex, int originIndex, double& centralMeridian,
                                  double& falseEasting, double& falseNorthing)
{
    centralMeridian = p->GetParam(meridianIndex) * kDegreesToRadians;
    falseEasting = p->GetParam(originIndex);
    falseNorthing = p->GetParam(originIndex + 1);
}

// The pole that a value's sign picks, for an iteration that gave up; a value that is not a
// number stays so, so that a point that came in broken never leaves as a plausible pole.
inline double PoleBySign(double value, double pole)
{
    if (value >= 0.0)
        return pole;
    if (value < 0.0)
        return -pole;
    return value;
}

// Mollweide and Wagner IV and V: x = Cx lambda cos t, y = Cy sin t with
// 2t + sin 2t = Cp sin phi.
class MollweideFamily : public ProjectedFrame<MollweideFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double k = m_cp * std::sin(phi);
        double theta = phi;
        // Where Cp sin phi reaches pi (Mollweide's own pole) the root is theta = pi itself, at
        // which Newton's derivative vanishes: take it at once.
        if (std::fabs(phi) == M_PI_2 && std::fabs(k) >= M_PI) {
            theta = phi;
        } else {
            // Near that root the steps shrink only linearly; 30 settle every latitude up to
            // 1e-6 degrees from the pole.
            bool settled = false;
            for (int i = 0; i < 30; ++i) {
                const double v = (theta + std::sin(theta) - k) / (1.0 + std::cos(theta));
                theta -= v;
                if (std::fabs(v) < 1e-7) {
                    settled = true;
                    break;
                }
            }
            theta = settled ? theta / 2.0 : PoleBySign(theta, M_PI_2);
        }
        x = m_cx * lambda * std::cos(theta);
        y = m_cy * std::sin(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double theta = SafeAsin(y / m_cy);
        lambda = x / (m_cx * std::cos(theta));
        phi = SafeAsin((2.0 * theta + std::sin(2.0 * theta)) / m_cp);
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    // The constants from the parallel p whose band keeps its true area: r = sqrt(2 pi sin p /
    // (2p + sin 2p)), Cx = 2r / pi, Cy = r / sin p, Cp = 2p + sin 2p.
    void SetFromParallel(double p)
    {
        const double r = std::sqrt(2.0 * M_PI * std::sin(p) / (2.0 * p + std::sin(2.0 * p)));
        m_cx = 2.0 * r / M_PI;
        m_cy = r / std::sin(p);
        m_cp = 2.0 * p + std::sin(2.0 * p);
    }

    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_cp = 0.0;
};

// Eckert III, Putnins P1, Wagner VI and Kavraisky VII: x = Cx lambda (A + sqrt(1 - B phi^2)),
// y = Cy phi.
class SquareRootFamily : public ProjectedFrame<SquareRootFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_cx * lambda * (m_a + SafeSqrt(1.0 - m_b * phi * phi));
        y = m_cy * phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y / m_cy;
        lambda = x / (m_cx * (m_a + SafeSqrt(1.0 - m_b * phi * phi)));
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    void SetConstants(double cx, double cy, double a, double b)
    {
        m_cx = cx;
        m_cy = cy;
        m_a = a;
        m_b = b;
    }

    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_a = 0.0;
    double m_b = 0.0;
};

// Kavraisky V, McBryde-Thomas flat-polar sine and the quartic authalic:
// x = Cx lambda cos phi / cos(Cp phi), y = Cy sin(Cp phi), from a pair (p, q) with Cx = q / p,
// Cy = p, Cp = 1 / q. Foucaut is the family's tangent member, with its own pair of formulas:
// x = Cx lambda cos phi cos^2(Cp phi), y = Cy tan(Cp phi).
class SineFamily : public ProjectedFrame<SineFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double psi = m_cp * phi;
        if (m_tangent) {
            const double c = std::cos(psi);
            x = m_cx * lambda * std::cos(phi) * c * c;
            y = m_cy * std::tan(psi);
            return;
        }
        const double t = m_cx * lambda * std::cos(phi);
        y = m_cy * std::sin(psi);
        x = t / std::cos(psi);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_tangent) {
            const double psi = std::atan(y / m_cy);
            const double c = std::cos(psi);
            phi = psi / m_cp;
            lambda = x / (m_cx * std::cos(phi)) / (c * c);
            return;
        }
        const double theta = SafeAsin(y / m_cy);
        const double c = std::cos(theta);
        phi = theta / m_cp;
        lambda = x * c / (m_cx * std::cos(phi));
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    void SetConstants(double cx, double cy, double cp, double p, double q)
    {
        m_cx = cx;
        m_cy = cy;
        m_cp = cp;
        m_p = p;
        m_q = q;
    }

    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_cp = 0.0;
    double m_p = 0.0;
    double m_q = 0.0;
    bool m_tangent = false;
};

// Eckert VI, the general sinusoidal series and McBryde-Thomas flat-polar sinusoidal:
// x = Cx lambda (m + cos psi), y = Cy psi with m psi + sin psi = n sin phi. These kinds have no
// false origin.
class SinusoidalSeriesFamily : public ProjectedFrame<SinusoidalSeriesFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double psi = phi;
        if (m_m == 0.0) {
            psi = m_n == 1.0 ? phi : SafeAsin(m_n * std::sin(phi));
        } else {
            // After 8 steps the last value stands: the series settles long before, and an
            // unsettled point is one far outside the map.
            const double k = m_n * std::sin(phi);
            for (int i = 0; i < 8; ++i) {
                const double v = (m_m * psi + std::sin(psi) - k) / (m_m + std::cos(psi));
                psi -= v;
                if (std::fabs(v) < 1e-7)
                    break;
            }
        }
        x = m_cx * lambda * (m_m + std::cos(psi));
        y = m_cy * psi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double psi = y / m_cy;
        if (m_m != 0.0)
            phi = SafeAsin((m_m * psi + std::sin(psi)) / m_n);
        else
            phi = m_n == 1.0 ? psi : SafeAsin(std::sin(psi) / m_n);
        lambda = x / (m_cx * (m_m + std::cos(psi)));
    }

protected:
    SinusoidalSeriesFamily(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_hasFalseOrigin = false;
    }

    // Cy = sqrt((m + 1) / n) and Cx = Cy / (m + 1); n = 0 or (m + 1) / n < 0 gives constants
    // that are not finite, and so points that are not.
    void SetSeries(double m, double n)
    {
        m_m = m;
        m_n = n;
        m_cy = std::sqrt((m + 1.0) / n);
        m_cx = m_cy / (m + 1.0);
    }

    double m_m = 0.0;
    double m_n = 0.0;
    double m_cx = 0.0;
    double m_cy = 0.0;
};

// Urmaev flat-polar sinusoidal and Wagner I: x = Cx lambda cos phi', y = Cy phi' with
// sin phi' = n sin phi, Cy = 1.139753528477 / n.
class FlatPolarSinusoidalFamily : public ProjectedFrame<FlatPolarSinusoidalFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double phiPrime = SafeAsin(m_n * std::sin(phi));
        x = m_cx * lambda * std::cos(phiPrime);
        y = m_cy * phiPrime;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double phiPrime = y / m_cy;
        phi = SafeAsin(std::sin(phiPrime) / m_n);
        lambda = x / (m_cx * std::cos(phiPrime));
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    // n = 0 is kept: its Cy is infinite and its points not finite.
    void SetN(double n)
    {
        m_n = n;
        m_cy = kCy / n;
        m_cx = 0.8773826753;
    }

    static constexpr double kCy = 1.139753528477;
    double m_n = 0.0;
    double m_cy = 0.0;
    double m_cx = 0.0;
};

// Putnins P4' and Werenskiold I: theta = asin(0.883883476 sin phi),
// x = Cx lambda cos theta / cos(theta / 3), y = Cy sin(theta / 3).
class PutninsP4PrimeFamily : public ProjectedFrame<PutninsP4PrimeFamily> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double phiPrime = SafeAsin(0.883883476 * std::sin(phi));
        // The factor as published, not 1/3 exactly.
        const double t = 0.333333333333333 * phiPrime;
        x = m_cx * lambda * std::cos(phiPrime) / std::cos(t);
        y = m_cy * std::sin(t);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double theta = SafeAsin(y / m_cy);
        const double tripled = 3.0 * theta;
        lambda = x * std::cos(theta) / m_cx / std::cos(tripled);
        phi = SafeAsin(1.13137085 * std::sin(tripled));
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    void SetConstants(double cx, double cy)
    {
        m_cx = cx;
        m_cy = cy;
    }

    double m_cx = 0.0;
    double m_cy = 0.0;
};

}  // namespace ov
