// The modified polyconic of the International Map of the World (kind 33): the sheet's two
// standard parallels are true to scale, and so are the two meridians lambda1 either side of the
// central one. The forward is closed; the inverse walks the point in by secants.

#include <cmath>
#include <memory>
#include <utility>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"

namespace {

using ov::kDegreesToRadians;

class TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC final
    : public ProjectedFrame<TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC> {
public:
    TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        CGeoProjection* p = Projection();
        m_phi1 = p->GetParam(0) * kDegreesToRadians;
        m_phi2 = p->GetParam(1) * kDegreesToRadians;
        m_centralMeridian = p->GetParam(2) * kDegreesToRadians;
        m_falseEasting = p->GetParam(3);
        m_falseNorthing = p->GetParam(4);
        m_coefficients = MeridianDistanceCoefficients(m_es);
        if (!m_coefficients)
            return;
        const double* en = m_coefficients.get();
        // The mean parallel is compared in the degrees the record holds, so that a sheet centred
        // on 60 degrees gets the 2-degree meridians whatever the rounding of radians.
        const double sigma = std::fabs(0.5 * (p->GetParam(0) + p->GetParam(1)));
        if (m_phi2 < m_phi1)
            std::swap(m_phi1, m_phi2);
        m_lambda1 = (sigma <= 60.0 ? 2.0 : sigma <= 76.0 ? 4.0 : 8.0) * kDegreesToRadians;

        m_k.e2 = m_es;
        m_k.mode = 0;
        double x1 = 0.0;
        double y1 = 0.0;
        if (m_phi1 == 0.0) {
            m_k.mode = 1;
            x1 = m_lambda1;
        } else {
            const ImwRadius r = ImwPolyconicRadius(m_es, m_lambda1, m_phi1);
            x1 = r.x;
            y1 = r.y;
            m_k.sinPhi1 = r.sinPhi;
            m_k.r1 = r.r;
        }
        double x2 = 0.0;
        double t2 = 0.0;
        if (m_phi2 == 0.0) {
            m_k.mode = -1;
            x2 = m_lambda1;
        } else {
            const ImwRadius r = ImwPolyconicRadius(m_es, m_lambda1, m_phi2);
            x2 = r.x;
            t2 = r.y;
            m_k.sinPhi2 = r.sinPhi;
            m_k.r2 = r.r;
        }
        const double m1 = MeridianDistance(m_phi1, m_k.sinPhi1, std::cos(m_phi1), en);
        const double m2 = MeridianDistance(m_phi2, m_k.sinPhi2, std::cos(m_phi2), en);
        // Coincident parallels (t = 0) are not refused: their constants are not numbers.
        const double t = m2 - m1;
        const double s = x2 - x1;
        const double y2 = std::sqrt(t * t - s * s) + y1;
        m_k.c2 = y2 - t2;
        m_k.p = (m2 * y1 - m1 * y2) / t;
        m_k.q = (y2 - y1) / t;
        m_k.pPrime = (m2 * x1 - m1 * x2) / t;
        m_k.qPrime = (x2 - x1) / t;
    }

    bool Usable() const { return m_coefficients != nullptr; }

    void Forward(double lambda, double phi, double& x, double& y) const
    {
        const ImwPoint p = ImwPolyconicPoint(lambda, phi, m_coefficients.get(), m_k);
        x = p.x;
        y = p.y;
    }

    // Secant steps on the latitude between the southern standard parallel and the current
    // guess, and on the longitude along the current parallel. A step whose divisor is zero is
    // skipped (on the central meridian the longitude is already right), and a point that does
    // not settle within a bounded number of steps, far off the sheet, gets no point.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        phi = m_phi2;
        lambda = x / std::cos(m_phi2);
        for (int step = 0; step < kMaxSteps; ++step) {
            const ImwPoint t = ImwPolyconicPoint(lambda, phi, m_coefficients.get(), m_k);
            if (t.y != t.yc)
                phi = (phi - m_phi1) * (y - t.yc) / (t.y - t.yc) + m_phi1;
            const bool xSettled = std::fabs(t.x - x) <= m_tolerance;
            if (t.x != 0.0 && !xSettled)
                lambda = lambda * x / t.x;
            if (xSettled && std::fabs(t.y - y) <= m_tolerance)
                return;
        }
        lambda = phi = HUGE_VAL;
    }

private:
    static constexpr int kMaxSteps = 1000;

    // The meridian-distance coefficients.
    std::unique_ptr<double[]> m_coefficients;
    double m_phi1 = 0.0;      // the southern standard parallel
    double m_phi2 = 0.0;      // the northern one
    double m_lambda1 = 0.0;   // the true-scale meridians' distance from the central one
    ImwConstants m_k;
};

const ProjectionKindRegistrar kImwPolyconicRegistrar{
    {33, "TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC",
     &MakeUsableProjectedKind<TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC>},
};

}  // namespace
