// Stereographic (kind 77), the conformal azimuthal projection in its polar, equatorial and
// oblique aspects, on the ellipsoid through the conformal latitude or on the sphere; and the
// universal polar stereographic (kind 78), which the kind table lists but which transforms
// nothing.
//
// The equatorial and oblique inverse is the exact inverse of the forward (the conformal
// latitude, longitudes unscaled), so that vector layers projected forward and rasters warped
// through the inverse land on the same ground, and both agree with GDAL's engine.

#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;
using ov::kQuarterPi;


class TransformerProjSTEREOGRAPHIC final : public ProjectedFrame<TransformerProjSTEREOGRAPHIC> {
public:
    // k0 = 0 collapses every point onto the false origin; nothing is refused.
    TransformerProjSTEREOGRAPHIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        m_k0 = p->GetParam(4);
        if (std::fabs(std::fabs(m_phi0) - M_PI_2) < m_tolerance)
            m_aspect = m_phi0 >= 0.0 ? ov::NorthPolar : ov::SouthPolar;
        else if (std::fabs(m_phi0) <= m_tolerance)
            m_aspect = ov::Equatorial;
        else
            m_aspect = ov::Oblique;

        // The polar aspects are true to scale at the pole.
        m_polarFactor = std::sqrt(std::pow(1.0 + m_e, 1.0 + m_e) * std::pow(1.0 - m_e, 1.0 - m_e));
        const double s = std::sin(m_phi0);
        if (m_es == 0.0) {
            m_k = 2.0 * m_k0;
            if (m_aspect == ov::Oblique) {
                m_sinX1 = s;
                m_cosX1 = std::cos(m_phi0);
            }
        } else if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            m_k = 2.0 * m_k0 / m_polarFactor;
        } else if (m_aspect == ov::Equatorial) {
            m_k = 2.0 * m_k0;
        } else {
            const double chi1 = 2.0 * std::atan(StereographicS(m_phi0, s, m_e)) - M_PI_2;
            m_k = 2.0 * m_k0 * std::cos(m_phi0) / std::sqrt(1.0 - m_es * s * s);
            m_sinX1 = std::sin(chi1);
            m_cosX1 = std::cos(chi1);
        }
        const double e4 = m_es * m_es;
        const double e6 = e4 * m_es;
        const double e8 = e6 * m_es;
        m_series[0] = m_es / 2.0 + 5.0 * e4 / 24.0 + e6 / 12.0 + 13.0 * e8 / 360.0;
        m_series[1] = 7.0 * e4 / 48.0 + 29.0 * e6 / 240.0 + 811.0 * e8 / 11520.0;
        m_series[2] = 7.0 * e6 / 120.0 + 81.0 * e8 / 1120.0;
        m_series[3] = 4279.0 * e8 / 161280.0;
    }

    // The antipode of the origin has no image: the division by zero gives non-finite values.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const double sinLambda = std::sin(lambda);
        const double cosLambda = std::cos(lambda);
        const double sinPhi = std::sin(phi);
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            double rho = 0.0;
            if (m_es == 0.0)
                rho = m_k * std::tan(m_aspect == ov::NorthPolar ? kQuarterPi - phi / 2.0 : kQuarterPi + phi / 2.0);
            else if (m_aspect == ov::NorthPolar)
                rho = m_k * ConformalT(phi, sinPhi, m_e);
            else
                rho = m_k * ConformalT(-phi, -sinPhi, m_e);
            x = rho * sinLambda;
            y = m_aspect == ov::NorthPolar ? -rho * cosLambda : rho * cosLambda;
            return;
        }
        double sinChi = sinPhi;
        double cosChi = std::cos(phi);
        double scale = 1.0;
        if (m_es != 0.0) {
            const double chi = 2.0 * std::atan(StereographicS(phi, sinPhi, m_e)) - M_PI_2;
            sinChi = std::sin(chi);
            cosChi = std::cos(chi);
            scale = m_cosX1;
        }
        if (m_aspect == ov::Equatorial) {
            const double a = m_k / (1.0 + cosChi * cosLambda);
            x = a * cosChi * sinLambda;
            y = a * sinChi;
        } else {
            const double a = m_k / (scale * (1.0 + m_sinX1 * sinChi + m_cosX1 * cosChi * cosLambda));
            x = a * cosChi * sinLambda;
            y = a * (m_cosX1 * sinChi - m_sinX1 * cosChi * cosLambda);
        }
    }

    // Offsets in metres: the polar aspects test their pole direction against 1e-10 m.
    void InverseMetres(double x, double y, double a, double& lambda, double& phi) const
    {
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            const double rho = std::hypot(x, y);
            const double t = rho * m_polarFactor / (2.0 * a * m_k0);
            const double chi = M_PI_2 - 2.0 * std::atan(t);
            phi = chi + m_series[0] * std::sin(2.0 * chi) + m_series[1] * std::sin(4.0 * chi) +
                  m_series[2] * std::sin(6.0 * chi) + m_series[3] * std::sin(8.0 * chi);
            const double theta = Atan2Tol(-y, x);
            if (m_aspect == ov::NorthPolar) {
                lambda = theta;
            } else {
                phi = -phi;
                lambda = M_PI - theta;
            }
            return;
        }
        x /= a;
        y /= a;
        const double rho = std::hypot(x, y);
        if (rho == 0.0) {
            lambda = 0.0;
            phi = ConformalToGeodetic(m_es == 0.0 ? m_phi0 : std::asin(m_sinX1));
            return;
        }
        const double c = 2.0 * std::atan2(m_es == 0.0 ? rho : rho * m_cosX1, m_k);
        const double sinC = std::sin(c);
        const double cosC = std::cos(c);
        const double chi = std::asin(cosC * m_sinX1 + y * sinC * m_cosX1 / rho);
        lambda = std::atan2(x * sinC, rho * m_cosX1 * cosC - y * m_sinX1 * sinC);
        phi = ConformalToGeodetic(chi);
    }

private:
    // The geodetic latitude of a conformal latitude: at most 8 steps, the last one kept.
    double ConformalToGeodetic(double chi) const
    {
        if (m_e == 0.0)
            return chi;
        const double t = std::tan(kQuarterPi + chi / 2.0);
        double phi = chi;
        for (int i = 0; i < 8; ++i) {
            const double es = m_e * std::sin(phi);
            const double next = 2.0 * std::atan(t * std::pow((1.0 + es) / (1.0 - es), m_e / 2.0)) - M_PI_2;
            const double change = next - phi;
            phi = next;
            if (std::fabs(change) < m_tolerance)
                break;
        }
        return phi;
    }

    double m_phi0 = 0.0;
    double m_k0 = 1.0;
    ov::AzimuthalAspect m_aspect = ov::Oblique;
    double m_k = 2.0;
    // Sine and cosine of the origin's latitude in the oblique forward and the inverse: the
    // geodetic one on the sphere, the conformal one on the ellipsoid, the equator in the
    // equatorial aspect.
    double m_sinX1 = 0.0;
    double m_cosX1 = 1.0;
    double m_polarFactor = 1.0;
    // The series from the conformal latitude to the geodetic one of the polar inverse.
    double m_series[4] = {};
};

// Listed in the kind table but transforming nothing: both directions answer 0 and leave the
// points, so the transformer manager reports the whole transformation as failed.
class TransformerProjUNIVERSALPOLARSTEREOGRAPHIC final : public TransformerProjected {
public:
    using TransformerProjected::TransformerProjected;
    int ToGeodetic(tagOV_POINT3DD*, int) const override { return 0; }
    int FromGeodetic(tagOV_POINT3DD*, int) const override { return 0; }
};

const ProjectionKindRegistrar kStereographicRegistrar{
    {77, "TransformerProjSTEREOGRAPHIC", &MakeProjectedKind<TransformerProjSTEREOGRAPHIC>},
    {78, "TransformerProjUNIVERSALPOLARSTEREOGRAPHIC", &MakeProjectedKind<TransformerProjUNIVERSALPOLARSTEREOGRAPHIC>},
};

}  // namespace
