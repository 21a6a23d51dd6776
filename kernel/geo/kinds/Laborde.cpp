// Laborde (kind 34): the oblique Mercator of Madagascar, a conformal sphere through the origin,
// series in the longitude, and a rotation of the grid by the azimuth of the central line. The
// forward and inverse series miss each other by up to a decimetre at the island's edges; that is
// the published method's own accuracy.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kQuarterPi;

// Carries the latitude to a conformal sphere, expands the plane coordinates in powers of the
// longitude, and then adds a cubic correction that bends the grid to the azimuth. The constructor
// derives all the constants, and both methods only read them. Inverse goes backwards: it removes
// the correction by a series, finds the latitude on the central meridian by iteration, and then
// applies a series in the distance from that meridian. Coordinates are in units of the semi-major
// axis.
class TransformerProjLABORDE final : public ProjectedFrame<TransformerProjLABORDE> {
public:
    // An origin on the equator makes A = 0/0 and every point not a number; nothing is refused.
    TransformerProjLABORDE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_azimuth = p->GetParam(2);   // radians as stored
        m_falseEasting = p->GetParam(3);
        m_falseNorthing = p->GetParam(4);
        m_k0 = p->GetParam(5);

        const double s = std::sin(m_phi0);
        const double t = 1.0 - m_es * s * s;
        const double n = 1.0 / std::sqrt(t);
        const double r = m_oneEs * n / t;
        // n and r are the radii of curvature across and along the meridian at the origin; the
        // sphere's radius is their geometric mean times the scale.
        m_kRg = m_k0 * std::sqrt(n * r);
        m_p0s = std::atan(std::sqrt(r / n) * std::tan(m_phi0));
        m_a = s / std::sin(m_p0s);
        // This constant makes Forward's ps equal m_p0s at the origin, so that y starts from 0
        // there.
        m_c = 0.5 * m_e * m_a * std::log((1.0 + m_e * s) / (1.0 - m_e * s)) -
              m_a * std::log(std::tan(kQuarterPi + 0.5 * m_phi0)) + std::log(std::tan(kQuarterPi + 0.5 * m_p0s));
        const double twoAz = 2.0 * m_azimuth;
        const double cb0 = 1.0 / (12.0 * m_kRg * m_kRg);
        // With azimuth 0 all four coefficients are 0 and the correction vanishes in both
        // directions.
        m_ca = (1.0 - std::cos(twoAz)) * cb0;
        m_cb = cb0 * std::sin(twoAz);
        m_cc = 3.0 * (m_ca * m_ca - m_cb * m_cb);
        m_cd = 6.0 * m_ca * m_cb;
    }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        double v1 = m_a * std::log(std::tan(kQuarterPi + 0.5 * phi));
        const double es = m_e * std::sin(phi);
        double v2 = 0.5 * m_e * m_a * std::log((1.0 + es) / (1.0 - es));
        const double ps = 2.0 * (std::atan(std::exp(v1 - v2 + m_c)) - kQuarterPi);

        const double i1 = ps - m_p0s;
        const double c = std::cos(ps);
        const double s = std::sin(ps);
        const double a2 = m_a * m_a;
        const double i4 = m_a * c;
        const double i2 = 0.5 * m_a * i4 * s;
        const double i3 = i2 * a2 * (5.0 * c * c - s * s) / 12.0;
        double i6 = i4 * a2;
        // i5 needs i6 as it stands here; the next statement multiplies it on to its final value.
        const double i5 = i6 * (c * c - s * s) / 6.0;
        i6 *= a2 * (5.0 * c * c * c * c + s * s * (s * s - 18.0 * c * c)) / 120.0;

        const double l = lambda * lambda;
        // x has only odd powers of the longitude and y only even ones, so before the correction
        // the map is symmetric about the central meridian.
        x = m_kRg * lambda * (i4 + l * (i5 + l * i6));
        y = m_kRg * (i1 + l * (i2 + l * i3));

        const double x2 = x * x;
        const double y2 = y * y;
        // v2 and v1 are the real and imaginary parts of (y + ix) cubed, and the correction
        // multiplies them by m_ca + i m_cb, which keeps the map conformal. Both must be formed
        // before x and y are changed.
        v1 = 3.0 * x * y2 - x * x2;
        v2 = y * y2 - 3.0 * x2 * y;
        x += m_ca * v1 + m_cb * v2;
        y += m_ca * v2 - m_cb * v1;
    }

    // The latitude of the conformal sphere is inverted in at most 20 steps; the last value stands.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        const double x2 = x * x;
        const double y2 = y * y;
        const double v1 = 3.0 * x * y2 - x * x2;
        const double v2 = y * y2 - 3.0 * x2 * y;
        const double v3 = x * (5.0 * y2 * y2 + x2 * (x2 - 10.0 * y2));
        const double v4 = y * (5.0 * x2 * x2 + y2 * (y2 - 10.0 * x2));
        // v4 and v3 are the parts of the fifth power. The cubic term is subtracted and a
        // fifth-power term with three times its squared coefficient is added, which reverts
        // Forward's correction up to that order.
        const double xr = x - m_ca * v1 - m_cb * v2 + m_cc * v3 + m_cd * v4;
        const double yr = y + m_cb * v1 - m_ca * v2 - m_cd * v3 + m_cc * v4;

        const double ps = m_p0s + yr / m_kRg;
        // The first guess assumes the same offset between the two latitudes as at the origin,
        // where it is exact and the loop ends after one step.
        double pe = ps + m_phi0 - m_p0s;
        for (int i = 0; i < 20; ++i) {
            const double w1 = m_a * std::log(std::tan(kQuarterPi + 0.5 * pe));
            const double es = m_e * std::sin(pe);
            const double w2 = 0.5 * m_e * m_a * std::log((1.0 + es) / (1.0 - es));
            const double d = ps - 2.0 * (std::atan(std::exp(w1 - w2 + m_c)) - kQuarterPi);
            // The whole remaining difference on the sphere is added to the latitude, without a
            // derivative, because the two latitudes change at nearly the same rate.
            pe += d;
            if (std::fabs(d) < m_poleTolerance)
                break;
        }

        double t = m_e * std::sin(pe);
        t = 1.0 - t * t;
        // This is the meridian's radius of curvature at pe, not at the origin, so it has to wait
        // until the iteration is over.
        const double re = m_oneEs / (t * std::sqrt(t));
        const double tp = std::tan(ps);
        const double tp2 = tp * tp;
        const double s = m_kRg * m_kRg;
        const double d = re * m_k0 * m_kRg;
        const double i7 = tp / (2.0 * d);
        const double i8 = tp * (5.0 + 3.0 * tp2) / (24.0 * d * s);
        const double d2 = std::cos(ps) * m_kRg * m_a;
        const double i9 = 1.0 / d2;
        const double i10 = (1.0 + 2.0 * tp2) / (6.0 * d2 * s);
        const double i11 = (5.0 + tp2 * (28.0 + 24.0 * tp2)) / (120.0 * d2 * s * s);

        const double xx = xr * xr;
        // On the central meridian xr is 0, so the latitude is pe itself and the longitude 0. Away
        // from it, the leading term -i7 * xx draws the latitude towards the equator.
        phi = pe + xx * (i8 * xx - i7);
        lambda = xr * (i9 + xx * (i11 * xx - i10));
    }

private:
    double m_phi0 = 0.0;
    double m_k0 = 1.0;
    double m_azimuth = 0.0;
    double m_kRg = 1.0;
    double m_p0s = 0.0;
    double m_a = 1.0;
    double m_c = 0.0;
    double m_ca = 0.0;
    double m_cb = 0.0;
    double m_cc = 0.0;
    double m_cd = 0.0;
};

const ProjectionKindRegistrar kLabordeRegistrar{
    {34, "TransformerProjLABORDE", &MakeProjectedKind<TransformerProjLABORDE>},
};

}  // namespace
