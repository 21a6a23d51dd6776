// Lambert azimuthal equal-area (kind 35) in its polar, equatorial and oblique aspects. On the
// ellipsoid the point goes through the authalic latitude beta and back through its series; on a
// sphere the formulas are the exact spherical ones.

#include <cmath>
#include <memory>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/kinds/AzimuthalAspect.h"

namespace {

using ov::kDegreesToRadians;
using ov::kHalfPi;
using ov::kQuarterPi;


class TransformerProjLAMBERTAZIMEQUALAREA final : public ProjectedFrame<TransformerProjLAMBERTAZIMEQUALAREA> {
public:
    TransformerProjLAMBERTAZIMEQUALAREA(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_centralMeridian = p->GetParam(0) * kDegreesToRadians;
        m_phi0 = p->GetParam(1) * kDegreesToRadians;
        m_falseEasting = p->GetParam(2);
        m_falseNorthing = p->GetParam(3);
        if (std::fabs(std::fabs(m_phi0) - kHalfPi) < m_tolerance)
            m_aspect = m_phi0 < 0.0 ? ov::SouthPolar : ov::NorthPolar;
        else if (std::fabs(m_phi0) < m_tolerance)
            m_aspect = ov::Equatorial;
        else
            m_aspect = ov::Oblique;

        const double sinPhi0 = std::sin(m_phi0);
        if (m_es == 0.0) {
            if (m_aspect == ov::Oblique) {
                m_sinBeta1 = sinPhi0;
                m_cosBeta1 = std::cos(m_phi0);
            }
            return;
        }
        m_coefficients = AuthalicCoefficients(m_es);
        if (!m_coefficients)
            return;
        m_qp = AuthalicQ(1.0, m_e, m_oneEs);
        switch (m_aspect) {
        case ov::NorthPolar:
        case ov::SouthPolar:
            m_dd = 1.0;
            break;
        case ov::Equatorial:
            m_rq = std::sqrt(0.5 * m_qp);
            m_dd = 1.0 / m_rq;
            m_xmf = 1.0;
            m_ymf = 0.5 * m_qp;
            break;
        case ov::Oblique:
            m_rq = std::sqrt(0.5 * m_qp);
            m_sinBeta1 = AuthalicQ(sinPhi0, m_e, m_oneEs) / m_qp;
            m_cosBeta1 = std::sqrt(1.0 - m_sinBeta1 * m_sinBeta1);
            m_dd = std::cos(m_phi0) / (std::sqrt(1.0 - m_es * sinPhi0 * sinPhi0) * m_rq * m_cosBeta1);
            m_ymf = m_rq / m_dd;
            m_xmf = m_rq * m_dd;
            break;
        }
    }

    bool Usable() const { return m_es == 0.0 || m_coefficients != nullptr; }

    // The antipode of the centre is not refused: its image is a circle, and what the formulas
    // give there is not a number.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (m_coefficients)
            EllipsoidForward(lambda, phi, x, y);
        else
            SphereForward(lambda, phi, x, y);
    }

    // Beyond the map's rim the arc sines are not clamped: such points are not numbers.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (m_coefficients)
            EllipsoidInverse(x, y, lambda, phi);
        else
            SphereInverse(x, y, lambda, phi);
    }

private:
    void EllipsoidForward(double lambda, double phi, double& x, double& y) const
    {
        const double sinLambda = std::sin(lambda);
        const double cosLambda = std::cos(lambda);
        const double sinPhi = std::sin(phi);
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            // qp + q(phi) for the south is taken as qp - q(-phi), q being odd: then the south
            // pole cancels exactly, as the north pole does, instead of leaving a rounding
            // residue whose square root puts the pole centimetres off the origin.
            const double qq = m_aspect == ov::NorthPolar ? m_qp - AuthalicQ(sinPhi, m_e, m_oneEs)
                                                     : m_qp - AuthalicQ(-sinPhi, m_e, m_oneEs);
            // Rounding can leave a small negative remainder at the aspect's own pole.
            if (qq < 0.0) {
                x = y = 0.0;
                return;
            }
            const double r = std::sqrt(qq);
            x = r * sinLambda;
            y = m_aspect == ov::NorthPolar ? -r * cosLambda : r * cosLambda;
            return;
        }
        const double sinBeta = AuthalicQ(sinPhi, m_e, m_oneEs) / m_qp;
        const double cosBeta = std::sqrt(1.0 - sinBeta * sinBeta);
        if (m_aspect == ov::Equatorial) {
            const double b = std::sqrt(2.0 / (1.0 + cosBeta * cosLambda));
            x = m_xmf * b * cosBeta * sinLambda;
            y = m_ymf * b * sinBeta;
            return;
        }
        const double b = std::sqrt(2.0 / (1.0 + m_sinBeta1 * sinBeta + m_cosBeta1 * cosBeta * cosLambda));
        x = m_xmf * b * cosBeta * sinLambda;
        y = m_ymf * b * (m_cosBeta1 * sinBeta - m_sinBeta1 * cosBeta * cosLambda);
    }

    void SphereForward(double lambda, double phi, double& x, double& y) const
    {
        const double sinPhi = std::sin(phi);
        const double cosPhi = std::cos(phi);
        const double cosLambda = std::cos(lambda);
        if (m_aspect == ov::NorthPolar || m_aspect == ov::SouthPolar) {
            const double w = kQuarterPi - 0.5 * phi;
            const double t = m_aspect == ov::NorthPolar ? 2.0 * std::sin(w) : 2.0 * std::cos(w);
            x = t * std::sin(lambda);
            y = m_aspect == ov::NorthPolar ? -t * cosLambda : t * cosLambda;
            return;
        }
        const double t = m_aspect == ov::Equatorial ? 1.0 + cosPhi * cosLambda
                                                : 1.0 + m_sinBeta1 * sinPhi + m_cosBeta1 * cosPhi * cosLambda;
        const double k = std::sqrt(2.0 / t);
        x = k * cosPhi * std::sin(lambda);
        y = m_aspect == ov::Equatorial ? k * sinPhi : k * (m_cosBeta1 * sinPhi - m_sinBeta1 * cosPhi * cosLambda);
    }

    void EllipsoidInverse(double x, double y, double& lambda, double& phi) const
    {
        double b = 0.0;
        if (m_aspect == ov::Equatorial || m_aspect == ov::Oblique) {
            x /= m_dd;
            y *= m_dd;
            const double rho = std::hypot(x, y);
            if (rho < m_tolerance) {
                lambda = 0.0;
                phi = m_phi0;
                return;
            }
            double s = 2.0 * std::asin(0.5 * rho / m_rq);
            const double c = std::cos(s);
            s = std::sin(s);
            x *= s;
            if (m_aspect == ov::Oblique) {
                b = c * m_sinBeta1 + y * s * m_cosBeta1 / rho;
                y = rho * m_cosBeta1 * c - y * m_sinBeta1 * s;
            } else {
                b = y * s / rho;
                y = rho * c;
            }
        } else {
            if (m_aspect == ov::NorthPolar)
                y = -y;
            const double q = x * x + y * y;
            if (q == 0.0) {
                lambda = 0.0;
                phi = m_phi0;
                return;
            }
            b = 1.0 - q / m_qp;
            if (m_aspect == ov::SouthPolar)
                b = -b;
        }
        lambda = std::atan2(x, y);
        phi = AuthalicToGeodetic(std::asin(b), m_coefficients.get());
    }

    void SphereInverse(double x, double y, double& lambda, double& phi) const
    {
        const double rho = std::hypot(x, y);
        const double z = 2.0 * std::asin(0.5 * rho);
        switch (m_aspect) {
        case ov::Equatorial: {
            const double sinZ = std::sin(z);
            phi = std::fabs(rho) <= m_tolerance ? 0.0 : std::asin(y * sinZ / rho);
            x *= sinZ;
            y = std::cos(z) * rho;
            break;
        }
        case ov::Oblique: {
            const double sinZ = std::sin(z);
            const double cosZ = std::cos(z);
            phi = std::fabs(rho) <= m_tolerance ? m_phi0 : std::asin(cosZ * m_sinBeta1 + y * sinZ * m_cosBeta1 / rho);
            x *= sinZ * m_cosBeta1;
            y = (cosZ - std::sin(phi) * m_sinBeta1) * rho;
            break;
        }
        case ov::NorthPolar:
            y = -y;
            phi = kHalfPi - z;
            break;
        case ov::SouthPolar:
            phi = z - kHalfPi;
            break;
        }
        // Only the centre itself has no direction; a point 90 degrees of longitude from the
        // centre of an oblique map has y = 0 exactly but lies off the central meridian.
        lambda = (x == 0.0 && y == 0.0 && (m_aspect == ov::Equatorial || m_aspect == ov::Oblique)) ? 0.0 : std::atan2(x, y);
    }

    double m_phi0 = 0.0;
    // The authalic series' coefficients; none on a sphere.
    std::unique_ptr<double[]> m_coefficients;
    ov::AzimuthalAspect m_aspect = ov::Oblique;
    double m_qp = 0.0;          // q at the pole
    double m_sinBeta1 = 0.0;    // of the centre's authalic latitude (its latitude on a sphere)
    double m_cosBeta1 = 1.0;
    double m_xmf = 0.0;
    double m_ymf = 0.0;
    double m_dd = 0.0;
    double m_rq = 0.0;          // radius of the authalic sphere
};

const ProjectionKindRegistrar kLambertAzimuthalEqualAreaRegistrar{
    {35, "TransformerProjLAMBERTAZIMEQUALAREA", &MakeUsableProjectedKind<TransformerProjLAMBERTAZIMEQUALAREA>},
};

}  // namespace
