// Putnins' pseudocylindrical projections: P1 (kind 17, a member of the square-root family), P2
// (60), P3 and P3' (61, 62), P4' (63, sharing its forward with Werenskiold I), P5 and P5' (65,
// 66) and P6 and P6' (67, 68). The primed kinds share their unprimed partners' formulas with
// other constants.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Turns longitude from the central meridian and latitude, both in radians, into plane coordinates
// and back for nine related map kinds. Constructors zero m_es, read the meridian and false origin,
// and fix the constants; Forward and Inverse are const and only read that state. Where a pair of
// kinds shares a formula, a base class holds it and the two leaf classes supply constants. Most
// bodies are closed forms, but two forwards must solve for an auxiliary angle theta by Newton's
// method, while their inverses get theta straight from y. The registrar at the end ties kind
// numbers to these classes.
class TransformerProjPUTNINS_P1 final : public ov::SquareRootFamily {
public:
    TransformerProjPUTNINS_P1(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SquareRootFamily(geoInfo, manager)
    {
        m_es = 0.0;
        // Parameter 0 is the central meridian, and the false easting and northing follow at 1 and
        // 2; the other kinds here read the same layout.
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // With A = -0.5 the parallels shrink to a point at the pole: at phi = pi / 2, B phi^2 is
        // 0.75, the root is 0.5 and the sum is 0. On the equator the sum is 0.5, so x = 0.94745
        // lambda, the same factor as Cy.
        SetConstants(1.8949, 0.94745, -0.5, 0.3039635509270133);
    }
};

// P2: x = Cx lambda (cos theta - 1/2), y = Cy sin theta, with theta + sin theta (cos theta - 1) =
// Cp sin phi.
class TransformerProjPUTNINS_P2 final : public ProjectedFrame<TransformerProjPUTNINS_P2> {
public:
    TransformerProjPUTNINS_P2(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The iteration cannot settle right at a pole, so latitudes snap to it from further out.
        m_poleSnap = m_tolerance;
    }

    // Ten Newton steps; a latitude they do not settle takes the pole line's theta = pi / 3.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double p = kCp * std::sin(phi);
        const double phi2 = phi * phi;
        // The starting guess is odd in phi, so both hemispheres iterate alike. At phi = pi / 2 it
        // gives about 1.0467, just short of the root pi / 3 = 1.0472.
        double theta = phi * (0.615709 + phi2 * (0.00909953 + phi2 * 0.0046292));
        bool settled = false;
        for (int i = 0; i < 10; ++i) {
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            // The divisor is the derivative of the numerator. It falls to 1 - 0.25 - 0.75 = 0 at
            // theta = pi / 3, so close to a pole the steps roughly halve the error instead of
            // squaring it.
            const double v = (theta + s * (c - 1.0) - p) / (1.0 + c * (c - 1.0) - s * s);
            theta -= v;
            if (std::fabs(v) < m_tolerance) {
                settled = true;
                break;
            }
        }
        // A latitude that is not a number also ends here, since its step never compares below the
        // tolerance; PoleBySign passes it through unchanged.
        if (!settled)
            theta = ov::PoleBySign(theta, 1.0471975511965976);
        x = kCx * lambda * (std::cos(theta) - 0.5);
        y = kCy * std::sin(theta);
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double theta = SafeAsin(y / kCy);
        const double c = std::cos(theta);
        lambda = x / (kCx * (c - 0.5));
        // No iteration is needed this way: theta is known, so the forward's equation yields sin
        // phi directly.
        phi = SafeAsin((theta + std::sin(theta) * (c - 1.0)) / kCp);
    }

private:
    static constexpr double kCx = 1.8949;
    static constexpr double kCy = 1.71848;
    // The equation's left side at theta = pi / 3: 1.0471976 - 0.8660254 * 0.5 = 0.6141848. It must
    // match the pole angle used in Forward, or sin phi = 1 would no longer land there.
    static constexpr double kCp = 0.6141848493043784;
};

// P3 and P3': x = C lambda (1 - A phi^2), y = C phi.
class PutninsP3Family : public ProjectedFrame<PutninsP3Family> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        x = m_c * lambda * (1.0 - m_a * phi * phi);
        y = m_c * phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        // Latitude comes first because the length of the parallel, which divides x, depends on it.
        phi = y / m_c;
        lambda = x / (m_c * (1.0 - m_a * phi * phi));
    }

protected:
    PutninsP3Family(CGeoInfo* geoInfo, CGeoTransformerManager* manager, double a)
        : ProjectedFrame(geoInfo, manager)
        , m_a(a)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

private:
    double m_a;
    // One constant scales both axes, so along the equator x and y grow at the same rate per
    // radian.
    double m_c = 0.79788456;
};

class TransformerProjPUTNINS_P3 final : public PutninsP3Family {
public:
    // A phi^2 reaches 1 at phi = pi / 2, so the parallel's length falls to 0 and the pole is a
    // point.
    TransformerProjPUTNINS_P3(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP3Family(geoInfo, manager, 4.0 * 0.1013211836)
    {
    }
};

class TransformerProjPUTNINS_P3P final : public PutninsP3Family {
public:
    // Half of P3's A: at the pole 1 - 0.5 leaves a line half as long as the equator.
    TransformerProjPUTNINS_P3P(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP3Family(geoInfo, manager, 2.0 * 0.1013211836)
    {
    }
};

class TransformerProjPUTNINS_P4P final : public ov::PutninsP4PrimeFamily {
public:
    TransformerProjPUTNINS_P4P(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP4PrimeFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // The pole is a line half the equator's length: there sin theta = 0.8839, and cos theta /
        // cos(theta / 3) = 0.4677 / 0.9354 = 0.5.
        SetConstants(0.874038744, 3.883251825);
    }
};

// P5 and P5': x = C lambda (A - B sqrt(1 + D phi^2)), y = C phi.
class PutninsP5Family : public ProjectedFrame<PutninsP5Family> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        // A plain square root is enough, because with D positive its argument is never below 1.
        x = m_c * lambda * (m_a - m_b * std::sqrt(1.0 + m_d * phi * phi));
        y = m_c * phi;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = y / m_c;
        lambda = x / (m_c * (m_a - m_b * std::sqrt(1.0 + m_d * phi * phi)));
    }

protected:
    PutninsP5Family(CGeoInfo* geoInfo, CGeoTransformerManager* manager, double a, double b)
        : ProjectedFrame(geoInfo, manager)
        , m_a(a)
        , m_b(b)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

private:
    double m_a;
    double m_b;
    double m_c = 1.01346;
    double m_d = 1.2158542;
};

class TransformerProjPUTNINS_P5 final : public PutninsP5Family {
public:
    // At the pole D phi^2 is 3 and the root is 2, so 2 - 2 = 0 gives a point; on the equator the
    // factor is 2 - 1 = 1.
    TransformerProjPUTNINS_P5(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP5Family(geoInfo, manager, 2.0, 1.0)
    {
    }
};

class TransformerProjPUTNINS_P5P final : public PutninsP5Family {
public:
    // The equator's factor is again 1, but the pole keeps 1.5 - 0.5 * 2 = 0.5, a line half as
    // long.
    TransformerProjPUTNINS_P5P(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP5Family(geoInfo, manager, 1.5, 0.5)
    {
    }
};

// P6 and P6': x = Cx lambda (D - sqrt(1 + theta^2)), y = Cy theta with
// (A - sqrt(1 + theta^2)) theta - ln(theta + sqrt(1 + theta^2)) = B sin phi.
class PutninsP6Family : public ProjectedFrame<PutninsP6Family> {
public:
    // Ten Newton steps; a latitude they do not settle takes the pole line's theta = sqrt 3.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double p = m_b * std::sin(phi);
        // The guess is exact at the pole: 1.10265779 * pi / 2 = 1.73205, which is sqrt 3.
        double theta = 1.10265779 * phi;
        bool settled = false;
        for (int i = 0; i < 10; ++i) {
            const double r = std::sqrt(1.0 + theta * theta);
            // The derivative collapses to A - 2r, because the root's and the logarithm's terms
            // combine into one more -r. At theta = sqrt 3, r is 2: P6 (A = 4) divides by nearly 0
            // there, while P6' (A = 6) still has 2.
            const double v = ((m_a - r) * theta - std::log(theta + r) - p) / (m_a - 2.0 * r);
            theta -= v;
            if (std::fabs(v) < m_tolerance) {
                settled = true;
                break;
            }
        }
        // The sign comes from p, which follows the latitude because B is positive, and not from
        // theta, which a failed search may have thrown to the wrong side.
        if (!settled)
            theta = ov::PoleBySign(p, 1.732050807568877);
        x = m_cx * lambda * (m_d - std::sqrt(1.0 + theta * theta));
        y = m_cy * theta;
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double theta = y / m_cy;
        const double r = std::sqrt(1.0 + theta * theta);
        lambda = x / (m_cx * (m_d - r));
        phi = SafeAsin(((m_a - r) * theta - std::log(theta + r)) / m_b);
    }

protected:
    PutninsP6Family(CGeoInfo* geoInfo, CGeoTransformerManager* manager, double cx, double cy, double a, double b,
                    double d)
        : ProjectedFrame(geoInfo, manager)
        , m_cx(cx)
        , m_cy(cy)
        , m_a(a)
        , m_b(b)
        , m_d(d)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
    }

private:
    double m_cx;
    double m_cy;
    double m_a;
    double m_b;
    double m_d;
};

class TransformerProjPUTNINS_P6 final : public PutninsP6Family {
public:
    // B is the equation's left side at theta = sqrt 3: (4 - 2) * 1.73205 - ln 3.73205 = 2.14714.
    // Changing A requires a new B. D = 2 equals r there, so the pole is a point.
    TransformerProjPUTNINS_P6(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP6Family(geoInfo, manager, 1.01346, 0.9191, 4.0, 2.147143718212938, 2.0)
    {
    }
};

class TransformerProjPUTNINS_P6P final : public PutninsP6Family {
public:
    // Here (6 - 2) * 1.73205 - 1.31696 = 5.61125 gives B, and D - r runs from 2 on the equator to
    // 1 at the pole, a line half as long.
    TransformerProjPUTNINS_P6P(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP6Family(geoInfo, manager, 0.44329, 0.80404, 6.0, 5.61125, 3.0)
    {
    }
};

// Being a namespace-scope object, it is constructed during static initialization. The number, name
// and factory in a row must all refer to the same class.
const ProjectionKindRegistrar kPutninsRegistrar{
    {17, "TransformerProjPUTNINS_P1", &MakeProjectedKind<TransformerProjPUTNINS_P1>},
    {60, "TransformerProjPUTNINS_P2", &MakeProjectedKind<TransformerProjPUTNINS_P2>},
    {61, "TransformerProjPUTNINS_P3", &MakeProjectedKind<TransformerProjPUTNINS_P3>},
    {62, "TransformerProjPUTNINS_P3P", &MakeProjectedKind<TransformerProjPUTNINS_P3P>},
    {63, "TransformerProjPUTNINS_P4P", &MakeProjectedKind<TransformerProjPUTNINS_P4P>},
    {65, "TransformerProjPUTNINS_P5", &MakeProjectedKind<TransformerProjPUTNINS_P5>},
    {66, "TransformerProjPUTNINS_P5P", &MakeProjectedKind<TransformerProjPUTNINS_P5P>},
    {67, "TransformerProjPUTNINS_P6", &MakeProjectedKind<TransformerProjPUTNINS_P6>},
    {68, "TransformerProjPUTNINS_P6P", &MakeProjectedKind<TransformerProjPUTNINS_P6P>},
};

}  // namespace
