// Cassini (kind 9): the transverse aspect of the equidistant cylindrical projection. Exact on
// the sphere; on the ellipsoid the series of the USGS working manual, both ways.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

// Turns longitude and latitude into Cassini plane coordinates and back, with closed formulas on a
// sphere and truncated series on an ellipsoid. The constructor reads the origin latitude and, on
// an ellipsoid, makes the meridian-distance coefficients and then the origin's own distance, which
// Forward takes off and Inverse adds back. Both methods pick their branch by whether the
// coefficients exist, so an ellipsoidal object for which Usable() is false must not be run: it
// would silently take the spherical formulas.
class TransformerProjCASSINI final : public ProjectedFrame<TransformerProjCASSINI> {
public:
    TransformerProjCASSINI(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        if (m_es == 0.0)
            return;
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (m_coefficients)
            m_m0 = MeridianDistance(m_phi0, std::sin(m_phi0), std::cos(m_phi0), m_coefficients.get());
    }

    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!m_coefficients) {
            x = std::asin(std::cos(phi) * std::sin(lambda));
            // atan2 keeps the quadrant, so points more than 90 degrees from the central meridian
            // carry on over the pole. Latitude 60 at longitude 180 gives 120 degrees before the
            // origin latitude is taken off, and Inverse turns 120 back into 60 and 180.
            y = std::atan2(std::tan(phi), std::cos(lambda)) - m_phi0;
            return;
        }
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        const double m = MeridianDistance(phi, s, c, m_coefficients.get());
        const double n = 1.0 / std::sqrt(1.0 - m_es * s * s);
        const double tn = std::tan(phi);
        const double t = tn * tn;
        const double a = lambda * c;
        const double cc = m_es * c * c / (1.0 - m_es);
        const double a2 = a * a;
        // x = N (A - T A^3 / 6 - (8 - T + 8C) T A^5 / 120): the fifth-order term is subtracted.
        x = n * a * (1.0 - a2 * t * (0.16666666666666666 + (8.0 - t + 8.0 * cc) * a2 * 0.008333333333333333));
        y = m - (m_m0 - n * tn * a2 * (0.5 + (5.0 - t + 6.0 * cc) * a2 * 0.041666666666666664));
    }

    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (!m_coefficients) {
            const double d = y + m_phi0;
            phi = std::asin(std::sin(d) * std::cos(x));
            lambda = std::atan2(std::tan(x), std::cos(d));
            return;
        }
        // The latitude at which the central meridian has the point's northing; the series below
        // correct it by powers of d, the easting in units of n.
        const double phi1 = InverseMeridianDistance(m_m0 + y, m_es, m_coefficients.get());
        const double tn = std::tan(phi1);
        const double t = tn * tn;
        const double s = std::sin(phi1);
        double r = 1.0 / (1.0 - m_es * s * s);
        const double n = std::sqrt(r);
        // Makes r the meridian's radius of curvature, (1 - es) n^3. It relies on r still holding
        // n^2, so n has to be taken first.
        r *= (1.0 - m_es) * n;
        const double d = x / n;
        const double d2 = d * d;
        phi = phi1 - (n * tn / r) * d2 * (0.5 - (1.0 + 3.0 * t) * d2 * 0.041666666666666664);
        lambda = d * (1.0 + t * d2 * (-0.3333333333333333 + (1.0 + 3.0 * t) * d2 * 0.06666666666666667)) / std::cos(phi1);
    }

private:
    double m_phi0 = 0.0;
    // The meridian-distance coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
    double m_m0 = 0.0;   // the meridian distance of the origin
};

const ProjectionKindRegistrar kCassiniRegistrar{
    {9, "TransformerProjCASSINI", &MakeUsableProjectedKind<TransformerProjCASSINI>},
};

}  // namespace
