// New Zealand Map Grid (kind 55): a complex polynomial over a power series in latitude, on the
// International 1924 axis with its own origin and false origin, whatever the record says.

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

const ComplexValue kGrid[] = {
    {0.7557853228, 0},         {0.249204646, 0.003371507}, {-0.001541739, 0.04105856},
    {-0.10162907, 0.01727609}, {-0.26623489, -0.36249218}, {-0.6870983, -1.1651967},
};
// The latitude series forward (to isometric latitude) and inverse, in units of 1e5 seconds of arc.
const double kForward[] = {0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                           -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
const double kInverse[] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                           0.007317,     0.0122,       0.00394,     -0.0013};
constexpr double kRadiansTo1e5Seconds = 2.0626480624709638;
constexpr double k1e5SecondsToRadians = 0.484813681109536;

class TransformerProjNEWZEALANDMAPGRID final : public ProjectedFrame<TransformerProjNEWZEALANDMAPGRID> {
public:
    TransformerProjNEWZEALANDMAPGRID(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_fixedSemiMajor = 6378388.0;
        m_falseEasting = 2510000.0;
        m_falseNorthing = 6023150.0;
        m_centralMeridian = 3.01941960595019;
        m_phi0 = -0.7155849933176751;
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double delta = (phi - m_phi0) * kRadiansTo1e5Seconds;
        double psi = kForward[9];
        for (int i = 8; i >= 0; --i)
            psi = kForward[i] + delta * psi;
        psi *= delta;
        const ComplexValue w = ComplexPolynomial(ComplexValue{psi, lambda}, kGrid, 5);
        x = w.im;
        y = w.re;
    }

    // The northing is the real part; a point whose Newton iteration does not settle in 20 steps
    // gets HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        ComplexValue z{y, x};
        for (int i = 0; i < 20; ++i) {
            ComplexValue derivative;
            const ComplexValue w = ComplexPolynomialDerivative(z, kGrid, 5, &derivative);
            const double fr = w.re - y;
            const double fi = w.im - x;
            const double den = derivative.re * derivative.re + derivative.im * derivative.im;
            const double dr = -(fr * derivative.re + fi * derivative.im) / den;
            const double di = -(fi * derivative.re - fr * derivative.im) / den;
            z.re += dr;
            z.im += di;
            if (std::fabs(dr) + std::fabs(di) <= m_tolerance) {
                double series = kInverse[8];
                for (int k = 7; k >= 0; --k)
                    series = kInverse[k] + z.re * series;
                lambda = z.im;
                phi = m_phi0 + z.re * series * k1e5SecondsToRadians;
                return;
            }
        }
        lambda = phi = HUGE_VAL;
    }

private:
    double m_phi0 = 0.0;
};

const ProjectionKindRegistrar kNewZealandMapGridRegistrar{
    {55, "TransformerProjNEWZEALANDMAPGRID", &MakeProjectedKind<TransformerProjNEWZEALANDMAPGRID>},
};

}  // namespace
