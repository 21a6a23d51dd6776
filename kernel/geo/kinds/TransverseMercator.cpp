// Transverse Mercator (kind 1) and Universal Transverse Mercator (kind 0): the ellipsoidal
// series of the USGS working manual on the meridian distance, and the spherical transverse
// Mercator on a sphere. UTM is the same projection with the constants of its zone.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;
using ov::kPi;

// The body that both kinds share: k0, the latitude of origin and the constants derived from
// them; each kind's constructor sets these through Setup.
class TransverseMercatorSeries : public ProjectedFrame<TransverseMercatorSeries> {
public:
    // Spherical forward at 90 degrees from the central meridian on the equator has no image:
    // that point gets HUGE_VAL.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_coefficients) {
            const double b = std::cos(phi) * std::sin(lambda);
            if (std::fabs(std::fabs(b) - 1.0) <= 1e-10) {
                x = y = HUGE_VAL;
                return;
            }
            x = m_halfK0 * std::log((1.0 + b) / (1.0 - b));
            const double r = std::cos(phi) * std::cos(lambda) / std::sqrt(1.0 - b * b);
            double angle = std::fabs(r) < 1.0 ? std::acos(r) : 0.0;
            if (phi < 0.0)
                angle = -angle;
            y = m_k0 * (angle - m_phi0);
            return;
        }
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        const double t = std::fabs(c) > 1e-10 ? (s / c) * (s / c) : 0.0;
        const double a = c * lambda;
        const double a2 = a * a;
        const double l = a / std::sqrt(1.0 - m_es * s * s);
        const double nn = m_esp * c * c;
        x = m_k0 * l *
            (1.0 + a2 / 6.0 *
                       (1.0 - t + nn +
                        a2 / 20.0 *
                            (5.0 + t * (t - 18.0) + nn * (14.0 - 58.0 * t) +
                             a2 / 42.0 * (61.0 + t * (t * (179.0 - t) - 479.0)))));
        y = m_k0 * (MeridianDistance(phi, s, c, m_coefficients.get()) - m_m0 +
                    s * l * lambda * 0.5 *
                        (1.0 + a2 / 12.0 *
                                   (5.0 - t + nn * (9.0 + 4.0 * nn) +
                                    a2 / 30.0 *
                                        (61.0 + t * (t - 58.0) + nn * (270.0 - 330.0 * t) +
                                         a2 / 56.0 * (1385.0 + t * (t * (543.0 - t) - 3111.0))))));
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (!m_coefficients) {
            const double h = std::exp(x / m_k0);
            const double g = 0.5 * (h - 1.0 / h);
            const double dd = m_phi0 + y / m_k0;
            const double d = std::cos(dd);
            phi = std::asin(std::sqrt((1.0 - d * d) / (1.0 + g * g)));
            // The latitude lies on the side of the equator that the angle from it says, which
            // is not the sign of y when the origin is off the equator.
            if (dd < 0.0)
                phi = -phi;
            lambda = (g != 0.0 || d != 0.0) ? std::atan2(g, d) : 0.0;
            return;
        }
        const double phi1 = InverseMeridianDistance(m_m0 + y / m_k0, m_es, m_coefficients.get());
        if (std::fabs(phi1) >= M_PI_2) {
            phi = y >= 0.0 ? M_PI_2 : -M_PI_2;
            lambda = 0.0;
            return;
        }
        const double s = std::sin(phi1);
        const double c = std::cos(phi1);
        const double t = std::fabs(c) > 1e-10 ? s / c : 0.0;
        const double nn = m_esp * c * c;
        const double q = 1.0 - m_es * s * s;
        const double d = x * std::sqrt(q) / m_k0;
        const double d2 = d * d;
        const double tt = t * t;
        // The eighth-order term of the latitude is Redfearn's 1385 + 3633 T + 4095 T^2 + 1575 T^3.
        phi = phi1 - (q * t * d2 / (1.0 - m_es)) * 0.5 *
                         (1.0 - d2 / 12.0 *
                                    (5.0 + tt * (3.0 - 9.0 * nn) + nn * (1.0 - 4.0 * nn) -
                                     d2 / 30.0 *
                                         (61.0 + tt * (90.0 - 252.0 * nn + 45.0 * tt) + 46.0 * nn -
                                          d2 / 56.0 * (1385.0 + tt * (3633.0 + tt * (4095.0 + 1575.0 * tt))))));
        lambda = d *
                 (1.0 - d2 / 6.0 *
                            (1.0 + 2.0 * tt + nn -
                             d2 / 20.0 *
                                 (5.0 + tt * (28.0 + 24.0 * tt + 8.0 * nn) + 6.0 * nn -
                                  d2 / 42.0 * (61.0 + tt * (662.0 + tt * (1320.0 + 720.0 * tt)))))) /
                 c;
    }

    bool Usable() const { return m_usable; }

protected:
    using ProjectedFrame::ProjectedFrame;

    void Setup(double k0, double phi0)
    {
        m_k0 = k0;
        m_phi0 = phi0;
        if (m_es == 0.0) {
            m_halfK0 = k0 / 2.0;
            return;
        }
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (!m_coefficients) {
            m_usable = false;
            return;
        }
        m_m0 = MeridianDistance(phi0, std::sin(phi0), std::cos(phi0), m_coefficients.get());
        m_esp = m_es / (1.0 - m_es);
    }

    double m_k0 = 1.0;
    double m_phi0 = 0.0;
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
    double m_m0 = 0.0;
    double m_esp = 0.0;
    double m_halfK0 = 0.5;   // the sphere's k0 / 2
    bool m_usable = true;
};

class TransformerProjTRANSVERSEMERCATOR final : public TransverseMercatorSeries {
public:
    TransformerProjTRANSVERSEMERCATOR(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : TransverseMercatorSeries(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        Setup(p->GetParam(4), p->GetParam(1) * kDegreesToRadians);
    }
};

class TransformerProjUTM final : public TransverseMercatorSeries {
public:
    TransformerProjUTM(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : TransverseMercatorSeries(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        const int zone = p->GetZone();
        m_falseEasting = 500000.0;
        m_falseNorthing = p->GetParam(0) == 1.0 ? 10000000.0 : 0.0;
        m_centralMeridian = ((zone - 1) + 0.5) * kPi / 30.0 - kPi;
        Setup(0.9996, 0.0);
        // Zones 1 to 60 are the only ones there are; another number has no central meridian.
        if (zone < 1 || zone > 60)
            m_usable = false;
    }
};

const ProjectionKindRegistrar kTransverseMercatorRegistrar{
    {0, "TransformerProjUTM", &MakeUsableProjectedKind<TransformerProjUTM>},
    {1, "TransformerProjTRANSVERSEMERCATOR", &MakeUsableProjectedKind<TransformerProjTRANSVERSEMERCATOR>},
};

}  // namespace
