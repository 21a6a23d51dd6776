// The modified stereographic kinds: a complex polynomial over the oblique stereographic
// projection of a fixed centre. Lee's oblated stereographic of the Pacific (kind 44), Miller's
// of Europe and Africa (kind 43), the 48 United States (kind 45), the 50 United States (kind 47)
// and Alaska (kind 46). None reads a parameter.
//
// Kinds 44, 43 and 45 take the spheroid's eccentricity for each point's conformal latitude but
// the centre's latitude as its own conformal latitude, so on an ellipsoid their centre lies
// slightly off the origin: that is the published definition. Kinds 47 and 46 have a sphere and
// an ellipsoid variant, each with its own axis and coefficients.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

const ComplexValue kLee[] = {{0.721316, 0}, {0, 0}, {-0.0088162, -0.00617325}};
const ComplexValue kMillerOblated[] = {{0.9245, 0}, {0, 0}, {0.01943, 0}};
const ComplexValue k48Us[] = {{0.98879, 0}, {0, 0}, {-0.050909, 0}, {0, 0}, {0.075528, 0}};
const ComplexValue k50UsSphere[] = {
    {0.984299, 0},           {0.0211642, 0.0037608},  {-0.1036018, -0.0575102}, {-0.0329095, -0.0320119},
    {0.0499471, 0.1223335},  {0.026046, 0.0899805},   {0.0007388, -0.1435792},  {0.0075848, -0.1334108},
    {-0.0216473, 0.0776645}, {-0.0225161, 0.0853673},
};
const ComplexValue k50UsEllipsoid[] = {
    {0.9827497, 0},          {0.0210669, 0.0053804},  {-0.1031415, -0.0571664}, {-0.0323337, -0.0322847},
    {0.0502303, 0.1211983},  {0.0251805, 0.0895678},  {-0.0012315, -0.1416121}, {0.0072202, -0.1317091},
    {-0.0194029, 0.0759677}, {-0.0210072, 0.0834037},
};
const ComplexValue kAlaskaSphere[] = {
    {0.9972523, 0},          {0.0052513, -0.0041175}, {0.0074606, 0.0048125},
    {-0.0153783, -0.1968253}, {0.0636871, -0.1408027}, {0.3660976, -0.2937382},
};
const ComplexValue kAlaskaEllipsoid[] = {
    {0.9945303, 0},          {0.0052083, -0.0027404}, {0.0072721, 0.0048181},
    {-0.0151089, -0.1932526}, {0.0642675, -0.1381226}, {0.3582802, -0.2884586},
};

// The fixed axes and the eccentricity of the ellipsoid variants of kinds 47 and 46.
constexpr double kUsSphereRadius = 6370997.0;
constexpr double kClarke1866A = 6378206.4;
constexpr double kClarke1866Es = 0.00676866;

// The body of the five kinds; each kind's constructor sets the centre and the table.
class ModifiedStereographic : public ProjectedFrame<ModifiedStereographic> {
public:
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double chi = ConformalLatitude(phi);
        const double sinChi = std::sin(chi);
        const double cosChi = std::cos(chi);
        const double cosLambda = std::cos(lambda);
        const double s = 2.0 / (1.0 + m_sinChi0 * sinChi + m_cosChi0 * cosChi * cosLambda);
        const ComplexValue z{s * cosChi * std::sin(lambda), s * (m_cosChi0 * sinChi - m_sinChi0 * cosChi * cosLambda)};
        const ComplexValue w = ComplexPolynomial(z, m_table, m_n);
        x = w.re;
        y = w.im;
    }

    // A point whose Newton iteration or latitude does not settle in 20 steps gets HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        ComplexValue z{x, y};
        bool settled = false;
        for (int i = 0; i < 20; ++i) {
            ComplexValue derivative;
            const ComplexValue w = ComplexPolynomialDerivative(z, m_table, m_n, &derivative);
            const double fr = w.re - x;
            const double fi = w.im - y;
            const double den = derivative.re * derivative.re + derivative.im * derivative.im;
            const double dr = -(fr * derivative.re + fi * derivative.im) / den;
            const double di = -(fi * derivative.re - fr * derivative.im) / den;
            z.re += dr;
            z.im += di;
            if (std::fabs(dr) + std::fabs(di) <= m_tolerance) {
                settled = true;
                break;
            }
        }
        if (!settled) {
            lambda = phi = HUGE_VAL;
            return;
        }
        const double rho = std::hypot(z.re, z.im);
        const double c = 2.0 * std::atan(rho / 2.0);
        if (std::fabs(rho) <= m_tolerance) {
            lambda = 0.0;
            phi = m_phi0;
            return;
        }
        const double sinC = std::sin(c);
        const double cosC = std::cos(c);
        const double chi = SafeAsin(cosC * m_sinChi0 + z.im * sinC * m_cosChi0 / rho);
        double current = chi;
        settled = false;
        for (int i = 0; i < 20; ++i) {
            const double es = m_e * std::sin(current);
            const double next =
                2.0 * std::atan(std::tan((M_PI_2 + chi) / 2.0) * std::pow((1.0 + es) / (1.0 - es), m_e / 2.0)) - M_PI_2;
            const double d = next - current;
            current = next;
            if (std::fabs(d) <= m_tolerance) {
                settled = true;
                break;
            }
        }
        if (!settled) {
            lambda = phi = HUGE_VAL;
            return;
        }
        phi = current;
        lambda = std::atan2(z.re * sinC, rho * m_cosChi0 * cosC - z.im * m_sinChi0 * sinC);
    }

protected:
    using ProjectedFrame::ProjectedFrame;

    // The centre, the polynomial, and whether the centre's conformal latitude is taken with the
    // eccentricity (kinds 47 and 46) or is the latitude itself (kinds 44, 43 and 45).
    void Setup(double lambda0, double phi0, const ComplexValue* table, int n, bool conformalCentre)
    {
        m_centralMeridian = lambda0;
        m_phi0 = phi0;
        m_table = table;
        m_n = n;
        m_chi0 = conformalCentre ? ConformalLatitude(phi0) : phi0;
        m_cosChi0 = std::cos(m_chi0);
        m_sinChi0 = std::sin(m_chi0);
    }

    // Kinds 47 and 46: the sphere variant on a sphere, the Clarke 1866 variant on any ellipsoid.
    void SetupUsVariant(double lambda0, double phi0, const ComplexValue* sphere, const ComplexValue* ellipsoid, int n)
    {
        if (m_es == 0.0) {
            m_fixedSemiMajor = kUsSphereRadius;
            m_e = 0.0;
            Setup(lambda0, phi0, sphere, n, false);
        } else {
            m_fixedSemiMajor = kClarke1866A;
            m_es = kClarke1866Es;
            m_e = std::sqrt(kClarke1866Es);
            Setup(lambda0, phi0, ellipsoid, n, true);
        }
    }

private:
    double ConformalLatitude(double phi) const
    {
        if (m_e == 0.0)
            return phi;
        const double es = m_e * std::sin(phi);
        return 2.0 * std::atan(std::tan((M_PI_2 + phi) / 2.0) * std::pow((1.0 - es) / (1.0 + es), m_e / 2.0)) - M_PI_2;
    }

    double m_phi0 = 0.0;
    const ComplexValue* m_table = kLee;
    double m_cosChi0 = 1.0;
    double m_sinChi0 = 0.0;
    int m_n = 0;
    double m_chi0 = 0.0;
};

class TransformerProjLEEOBLATEDSTEREOGRAPHIC final : public ModifiedStereographic {
public:
    TransformerProjLEEOBLATEDSTEREOGRAPHIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ModifiedStereographic(geoInfo, manager)
    {
        m_es = 0.0;
        Setup(-2.8797932657906435, -0.17453292519943295, kLee, 2, false);
    }
};

class TransformerProjMILLEROBLATEDSTEREOGRAPHIC final : public ModifiedStereographic {
public:
    TransformerProjMILLEROBLATEDSTEREOGRAPHIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ModifiedStereographic(geoInfo, manager)
    {
        m_es = 0.0;
        Setup(0.3490658503988659, 0.3141592653589793, kMillerOblated, 2, false);
    }
};

class TransformerProjMODSTEREOGRAPHICSOF48US final : public ModifiedStereographic {
public:
    TransformerProjMODSTEREOGRAPHICSOF48US(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ModifiedStereographic(geoInfo, manager)
    {
        m_es = 0.0;
        m_fixedSemiMajor = kUsSphereRadius;
        Setup(-1.6755160819145563, 0.6806784082777886, k48Us, 4, false);
    }
};

class TransformerProjMODSTEREOGRAPHICSOF50US final : public ModifiedStereographic {
public:
    TransformerProjMODSTEREOGRAPHICSOF50US(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ModifiedStereographic(geoInfo, manager)
    {
        SetupUsVariant(-2.0943951023931953, 0.7853981633974483, k50UsSphere, k50UsEllipsoid, 9);
    }
};

class TransformerProjMODSTEREOGRAPHICSOFALASKA final : public ModifiedStereographic {
public:
    TransformerProjMODSTEREOGRAPHICSOFALASKA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ModifiedStereographic(geoInfo, manager)
    {
        SetupUsVariant(-2.652900463031381, 1.117010721276371, kAlaskaSphere, kAlaskaEllipsoid, 5);
    }
};

const ProjectionKindRegistrar kModifiedStereographicRegistrar{
    {43, "TransformerProjMILLEROBLATEDSTEREOGRAPHIC", &MakeProjectedKind<TransformerProjMILLEROBLATEDSTEREOGRAPHIC>},
    {44, "TransformerProjLEEOBLATEDSTEREOGRAPHIC", &MakeProjectedKind<TransformerProjLEEOBLATEDSTEREOGRAPHIC>},
    {45, "TransformerProjMODSTEREOGRAPHICSOF48US", &MakeProjectedKind<TransformerProjMODSTEREOGRAPHICSOF48US>},
    {46, "TransformerProjMODSTEREOGRAPHICSOFALASKA", &MakeProjectedKind<TransformerProjMODSTEREOGRAPHICSOFALASKA>},
    {47, "TransformerProjMODSTEREOGRAPHICSOF50US", &MakeProjectedKind<TransformerProjMODSTEREOGRAPHICSOF50US>},
};

}  // namespace
