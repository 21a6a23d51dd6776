// Space oblique Mercator for Landsat (kind 38): the map follows the satellite's ground track,
// fixed by the satellite and path numbers. The constructor integrates the projection's Fourier
// series along the track (Simpson's rule in 9-degree steps); both directions iterate. The kind
// has no false origin.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kQuarterPi;
constexpr double kThreeHalfPi = 4.71238898038469;
constexpr double kFiveHalfPi = 7.853981633974483;

// Satellite and path come from stored records and from other formats' files: a value that is
// not finite or lies outside the int32 range counts as 0 (Landsat 1 to 3, path 0); the others
// are truncated toward zero.
int ToInteger(double value)
{
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0)
        return 0;
    return static_cast<int>(value);
}

class TransformerProjSPACEOBLIQUEFORLANDSAT final : public ProjectedFrame<TransformerProjSPACEOBLIQUEFORLANDSAT> {
public:
    // Neither number is refused: a path outside the satellite's cycle only moves the origin.
    TransformerProjSPACEOBLIQUEFORLANDSAT(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_hasFalseOrigin = false;
        CGeoProjection* p = Projection();
        m_satellite = ToInteger(p->GetParam(0));
        m_path = ToInteger(p->GetParam(1));
        if (m_satellite > 3) {
            // 129.3 degrees - 2 pi path / 233, and the orbit of Landsat 4 and 5.
            m_centralMeridian = 2.256710722828668 - m_path * 0.026966460545835135;
            m_p22 = 98.8841202 / 1440.0;
            m_alpha = 1.7139133254584316;
        } else {
            // 128.87 degrees - 2 pi path / 251, the orbit of Landsat 1 to 3.
            m_centralMeridian = 2.2492058070450924 - m_path * 0.025032610785576042;
            m_p22 = 103.2669323 / 1440.0;
            m_alpha = 1.7294816623862208;
        }
        m_sa = std::sin(m_alpha);
        m_ca = std::cos(m_alpha);
        if (std::fabs(m_ca) < 1e-9)
            m_ca = 1e-9;
        m_esc = m_es * m_ca * m_ca;
        m_ess = m_es * m_sa * m_sa;
        const double w = (1.0 - m_esc) / m_oneEs;
        m_w = w * w - 1.0;
        m_q = m_ess / m_oneEs;
        m_t = m_ess * (2.0 - m_es) / (m_oneEs * m_oneEs);
        m_u = m_esc / m_oneEs;
        m_xj = m_oneEs * m_oneEs * m_oneEs;
        m_rlm = 1.6341348883592068;
        m_rlm2 = 7.917320195538793;

        SomSums sums;
        const auto term = [&](double degrees, double weight) {
            SomSeriesTerms(degrees, weight, m_p22, m_sa, m_t, m_w, m_q, m_ca, m_xj, sums);
        };
        term(0.0, 1.0);
        for (double degrees = 9.0; degrees <= 81.0; degrees += 18.0)
            term(degrees, 4.0);
        for (double degrees = 18.0; degrees <= 72.0; degrees += 18.0)
            term(degrees, 2.0);
        term(90.0, 1.0);
        m_a2 = sums.a2 / 30.0;
        m_a4 = sums.a4 / 60.0;
        m_b = sums.b / 30.0;
        m_c1 = sums.c1 / 15.0;
        m_c3 = sums.c3 / 45.0;
    }

    // A point whose ground-track iteration does not settle in 50 steps gets HUGE_VAL.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        phi = std::fmin(std::fmax(phi, -M_PI_2), M_PI_2);
        double start = phi >= 0.0 ? M_PI_2 : kThreeHalfPi;
        const double tt = m_oneEs * std::tan(phi) * m_sa;
        double lambdaPP = 0.0;
        double lambdaT = 0.0;
        for (int pass = 0; pass < 3; ++pass) {
            double sav = start;
            const double cl = std::cos(lambda + m_p22 * start);
            const double fac = start - std::sin(start) * (cl < 0.0 ? -M_PI_2 : M_PI_2);
            bool settled = false;
            for (int i = 0; i < 50; ++i) {
                lambdaT = lambda + m_p22 * sav;
                const double c = std::cos(lambdaT);
                if (std::fabs(c) < 1e-7)
                    lambdaT -= 1e-7;
                lambdaPP = std::atan((tt + std::sin(lambdaT) * m_ca) / c) + fac;
                if (std::fabs(std::fabs(sav) - std::fabs(lambdaPP)) < 1e-7) {
                    settled = true;
                    break;
                }
                sav = lambdaPP;
            }
            if (!settled) {
                x = y = HUGE_VAL;
                return;
            }
            if (pass == 2 || (lambdaPP > m_rlm && lambdaPP < m_rlm2))
                break;
            if (lambdaPP <= m_rlm)
                start = kFiveHalfPi;
            else if (lambdaPP >= m_rlm2)
                start = M_PI_2;
        }
        const double sp = std::sin(phi);
        const double phiPP =
            SafeAsin((m_oneEs * m_ca * sp - m_sa * std::cos(phi) * std::sin(lambdaT)) / std::sqrt(1.0 - m_es * sp * sp));
        const double l = std::log(std::tan(kQuarterPi + phiPP / 2.0));
        const double sd = std::sin(lambdaPP);
        const double s = S(lambdaPP);
        const double d = std::sqrt(m_xj * m_xj + s * s);
        x = m_b * lambdaPP + m_a2 * std::sin(2.0 * lambdaPP) + m_a4 * std::sin(4.0 * lambdaPP) - l * s / d;
        y = m_c1 * sd + m_c3 * std::sin(3.0 * lambdaPP) + l * m_xj / d;
    }

    // The ground-track longitude keeps its last value when 50 steps do not settle it.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        double lambdaPP = x / m_b;
        double s = 0.0;
        for (int i = 0; i < 50; ++i) {
            const double sav = lambdaPP;
            s = S(lambdaPP);
            lambdaPP = (x + y * s / m_xj - m_a2 * std::sin(2.0 * lambdaPP) - m_a4 * std::sin(4.0 * lambdaPP) -
                        (s / m_xj) * (m_c1 * std::sin(lambdaPP) + m_c3 * std::sin(3.0 * lambdaPP))) /
                       m_b;
            if (std::fabs(lambdaPP - sav) < 1e-7)
                break;
        }
        const double fac = std::exp(std::sqrt(1.0 + s * s / (m_xj * m_xj)) *
                                    (y - m_c1 * std::sin(lambdaPP) - m_c3 * std::sin(3.0 * lambdaPP)));
        const double phiPP = 2.0 * (std::atan(fac) - kQuarterPi);
        const double sl = std::sin(lambdaPP);
        const double dd = sl * sl;
        if (std::fabs(std::cos(lambdaPP)) < 1e-7)
            lambdaPP -= 1e-7;
        const double sp = std::sin(phiPP);
        const double sp2 = sp * sp;
        const double cosPP = std::cos(lambdaPP);
        double lambdaT = std::atan(((1.0 - sp2 / m_oneEs) * std::tan(lambdaPP) * m_ca -
                                    sp * m_sa * std::sqrt((1.0 + m_q * dd) * (1.0 - sp2) - sp2 * m_u) / cosPP) /
                                   (1.0 - sp2 * (1.0 + m_u)));
        const double signT = lambdaT >= 0.0 ? 1.0 : -1.0;
        const double signCos = cosPP >= 0.0 ? 1.0 : -1.0;
        lambdaT -= M_PI_2 * (1.0 - signCos) * signT;
        lambda = lambdaT - m_p22 * lambdaPP;
        if (std::fabs(m_sa) < 1e-7)
            phi = SafeAsin(sp / std::sqrt(m_oneEs * m_oneEs + m_es * sp2));
        else
            phi = std::atan((std::tan(lambdaPP) * std::cos(lambdaT) - m_ca * std::sin(lambdaT)) / (m_oneEs * m_sa));
    }

private:
    // The auxiliary s of a ground-track longitude.
    double S(double lambdaPP) const
    {
        const double d = std::sin(lambdaPP) * std::sin(lambdaPP);
        return m_p22 * m_sa * std::cos(lambdaPP) * std::sqrt((1.0 + m_t * d) / ((1.0 + m_w * d) * (1.0 + m_q * d)));
    }

    double m_a2 = 0.0;
    double m_a4 = 0.0;
    double m_b = 0.0;
    double m_c1 = 0.0;
    double m_c3 = 0.0;
    double m_q = 0.0;
    double m_t = 0.0;
    double m_u = 0.0;
    double m_w = 0.0;
    double m_p22 = 0.0;
    double m_sa = 0.0;
    double m_ca = 0.0;
    double m_xj = 0.0;
    double m_rlm = 0.0;
    double m_rlm2 = 0.0;
    int m_satellite = 0;
    int m_path = 0;
    double m_alpha = 0.0;
    double m_esc = 0.0;
    double m_ess = 0.0;
};

const ProjectionKindRegistrar kSpaceObliqueMercatorRegistrar{
    {38, "TransformerProjSPACEOBLIQUEFORLANDSAT", &MakeProjectedKind<TransformerProjSPACEOBLIQUEFORLANDSAT>},
};

}  // namespace
