// Robinson (kind 69): the compromise world projection given by Robinson's table of the length of
// each parallel (X) and its distance from the equator (Y) every 5 degrees of latitude, with a
// cubic in the degrees past each node between them. It has no false origin.

#include <array>
#include <cmath>

#include "geo/AngleConstants.h"
#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

using ov::kRadiansToDegrees;
using ov::kDegreesToRadians;
// value(d) = c0 + d (c1 + d (c2 + d c3)), d in degrees past the node (0 to 5).
struct Cubic {
    double c0, c1, c2, c3;
    double Value(double d) const { return c0 + d * (c1 + d * (c2 + d * c3)); }
    double Slope(double d) const { return c1 + d * (2.0 * c2 + 3.0 * c3 * d); }
};

constexpr int kNodes = 19;   // 0, 5, ... 90 degrees
constexpr double kStep = 5.0;

const Cubic kX[kNodes] = {
    {1.0, -5.67239e-12, -7.15511e-05, 3.11028e-06},
    {0.9986, -0.000482241, -2.4897e-05, -1.33094e-06},
    {0.9954, -0.000831031, -4.4861e-05, -9.86588e-07},
    {0.99, -0.00135363, -5.96598e-05, 3.67749e-06},
    {0.9822, -0.00167442, -4.4975e-06, -5.72394e-06},
    {0.973, -0.00214869, -9.03565e-05, 1.88767e-08},
    {0.96, -0.00305084, -9.00732e-05, 1.64869e-06},
    {0.9427, -0.00382792, -6.53428e-05, -2.61493e-06},
    {0.9216, -0.00467747, -0.000104566, 4.8122e-06},
    {0.8962, -0.00536222, -3.23834e-05, -5.43445e-06},
    {0.8679, -0.00609364, -0.0001139, 3.32521e-06},
    {0.835, -0.00698325, -6.40219e-05, 9.34582e-07},
    {0.7986, -0.00755337, -5.00038e-05, 9.35532e-07},
    {0.7597, -0.00798325, -3.59716e-05, -2.27604e-06},
    {0.7186, -0.00851366, -7.0112e-05, -8.63072e-06},
    {0.6732, -0.00986209, -0.000199572, 1.91978e-05},
    {0.6213, -0.010418, 8.83948e-05, 6.24031e-06},
    {0.5722, -0.00906601, 0.000181999, 6.24033e-06},
    {0.5322, 0.0, 0.0, 0.0},
};

// Robinson's published distances of the parallels from the equator, in units of the pole's.
constexpr double kPublishedY[kNodes] = {0.0,    0.062,  0.124,  0.186,  0.248,  0.31,   0.372,
                                        0.434,  0.4958, 0.5571, 0.6176, 0.6769, 0.7346, 0.7903,
                                        0.8435, 0.8936, 0.9394, 0.9761, 1.0};

// The Y cubics are the spline through the published values, with no curvature at the equator
// (the map is symmetric about it) and the last two cubics one curve (not-a-knot at 85 degrees).
// The last node's cubic is never evaluated and keeps only its value.
constexpr std::array<Cubic, kNodes> SplineThroughPublishedY()
{
    // Second derivatives m[k] at the nodes: m[0] = 0; m[k-1] + 4 m[k] + m[k+1] = r[k] inside;
    // not-a-knot m[16] - 2 m[17] + m[18] = 0, which with row 17 gives m[17] = r[17] / 6.
    std::array<double, kNodes> r{};
    for (int k = 1; k < kNodes - 1; ++k)
        r[k] = 6.0 * (kPublishedY[k + 1] - 2.0 * kPublishedY[k] + kPublishedY[k - 1]) / (kStep * kStep);
    std::array<double, kNodes> m{};
    m[17] = r[17] / 6.0;
    // Rows 1 to 16 are tridiagonal (1, 4, 1) in m[1..16]: forward sweep, then back.
    std::array<double, kNodes> diagonal{};
    std::array<double, kNodes> rhs{};
    for (int k = 1; k <= 16; ++k) {
        diagonal[k] = 4.0;
        rhs[k] = r[k];
    }
    rhs[16] -= m[17];
    for (int k = 2; k <= 16; ++k) {
        const double w = 1.0 / diagonal[k - 1];
        diagonal[k] -= w;
        rhs[k] -= w * rhs[k - 1];
    }
    m[16] = rhs[16] / diagonal[16];
    for (int k = 15; k >= 1; --k)
        m[k] = (rhs[k] - m[k + 1]) / diagonal[k];
    m[18] = 2.0 * m[17] - m[16];

    std::array<Cubic, kNodes> y{};
    for (int k = 0; k < kNodes - 1; ++k) {
        y[k].c0 = kPublishedY[k];
        y[k].c1 = (kPublishedY[k + 1] - kPublishedY[k]) / kStep - kStep * (2.0 * m[k] + m[k + 1]) / 6.0;
        y[k].c2 = m[k] / 2.0;
        y[k].c3 = (m[k + 1] - m[k]) / (6.0 * kStep);
    }
    y[kNodes - 1] = {kPublishedY[kNodes - 1], 0.0, 0.0, 0.0};
    return y;
}

constexpr std::array<Cubic, kNodes> kY = SplineThroughPublishedY();

constexpr double kFxc = 0.8487;
constexpr double kFyc = 1.3523;
constexpr double kNodesPerRadian = 11.459155902616464;   // 36 / pi
constexpr double kRadiansPerNode = 0.08726646259971647;

class TransformerProjROBINSON final : public ProjectedFrame<TransformerProjROBINSON> {
public:
    TransformerProjROBINSON(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : ProjectedFrame(geoInfo, manager)
    {
        m_es = 0.0;
        m_hasFalseOrigin = false;
        m_centralMeridian = Projection()->GetParam(0) * kDegreesToRadians;
    }

    // A point that is not finite gets HUGE_VAL before its latitude becomes a node index.
    void Forward(double lambda, double phi, double& x, double& y) const
    {
        if (!std::isfinite(lambda) || !std::isfinite(phi)) {
            x = y = HUGE_VAL;
            return;
        }
        const double a = std::fabs(phi);
        // The pole is the end of node 17's cubic; latitudes past it stay on that cubic too.
        const double node = std::floor(a * kNodesPerRadian);
        const int i = node >= kNodes - 2 ? kNodes - 2 : static_cast<int>(node);
        const double d = (a - kRadiansPerNode * i) * kRadiansToDegrees;
        x = kX[i].Value(d) * kFxc * lambda;
        y = kY[i].Value(d) * kFyc;
        if (phi < 0.0)
            y = -y;
    }

    // Beyond the pole line, for a point that is not finite, and where Newton's search on the Y
    // cubic does not settle, there is no point: HUGE_VAL.
    void Inverse(double x, double y, double& lambda, double& phi) const
    {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            lambda = phi = HUGE_VAL;
            return;
        }
        lambda = x / kFxc;
        const double f = std::fabs(y / kFyc);
        if (f >= 1.0) {
            if (f > 1.000001) {
                lambda = phi = HUGE_VAL;
                return;
            }
            phi = y < 0.0 ? -M_PI_2 : M_PI_2;
            lambda /= kX[kNodes - 1].c0;
            return;
        }
        // 0 <= f < 1: the node whose Y interval holds f, at most one node away from 18 f.
        int i = static_cast<int>(std::floor(f * (kNodes - 1)));
        for (int step = 0; step < kNodes; ++step) {
            if (kY[i].c0 > f)
                --i;
            else if (kY[i + 1].c0 <= f)
                ++i;
            else
                break;
        }
        const Cubic& c = kY[i];
        double t = kStep * (f - c.c0) / (kY[i + 1].c0 - c.c0);
        bool settled = false;
        for (int step = 0; step < 100; ++step) {
            const double dt = (c.Value(t) - f) / c.Slope(t);
            t -= dt;
            if (std::fabs(dt) < m_poleTolerance) {
                settled = true;
                break;
            }
        }
        if (!settled) {
            lambda = phi = HUGE_VAL;
            return;
        }
        phi = (kStep * i + t) * kDegreesToRadians;
        if (y < 0.0)
            phi = -phi;
        lambda /= kX[i].Value(t);
    }
};

const ProjectionKindRegistrar kRobinsonRegistrar{
    {69, "TransformerProjROBINSON", &MakeProjectedKind<TransformerProjROBINSON>},
};

}  // namespace
