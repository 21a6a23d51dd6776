#include "warp/GcpPolynomial.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "warp/WarpOutput.h"
#include "warp/WarpRaster.h"

namespace {

int TermCount(int order)
{
    // Never more than the point count once the order has been checked.
    return static_cast<int>((int64_t{order} + 1) * (int64_t{order} + 2) / 2);
}

// Writes the terms of (x, y) into `terms` (TermCount(order) values); `px` and `py` hold order + 1
// values of scratch each.
void FillTerms(double x, double y, int order, double* px, double* py, double* terms)
{
    px[0] = 1.0;
    py[0] = 1.0;
    for (int i = 1; i <= order; ++i) {
        px[i] = px[i - 1] * x;
        py[i] = py[i - 1] * y;
    }
    int t = 0;
    for (int i = 0; i <= order; ++i)
        for (int j = 0; j <= order - i; ++j)
            terms[t++] = px[i] * py[j];
}

}  // namespace

std::vector<double> GcpPolynomialTerms(double x, double y, int order)
{
    if (order < 1)
        return {};
    std::vector<double> px(static_cast<size_t>(order) + 1), py(static_cast<size_t>(order) + 1);
    std::vector<double> terms(static_cast<size_t>(TermCount(order)));
    FillTerms(x, y, order, px.data(), py.data(), terms.data());
    return terms;
}

GcpPolynomialTransform::GcpPolynomialTransform(const GCPoint* from, const GCPoint* to, int n, int order)
{
    if (n < 3 || !from || !to)
        throw std::exception();
    const int highest = static_cast<int>(std::floor((std::sqrt(8.0 * n + 1.0) - 3.0) / 2.0));
    if (order > highest)
        throw std::exception();
    m_order = order <= 0 ? 1 : order;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(from[i].x) || !std::isfinite(from[i].y) || !std::isfinite(to[i].x) ||
            !std::isfinite(to[i].y))
            throw std::exception();

    // Centre and scale of the from-points, so that every term lies within [-1, 1].
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += from[i].x;
        sy += from[i].y;
    }
    m_centreX = sx / n;
    m_centreY = sy / n;
    double deviation = 0.0;
    for (int i = 0; i < n; ++i)
        deviation = std::max({deviation, std::abs(from[i].x - m_centreX), std::abs(from[i].y - m_centreY)});
    m_scale = deviation > 0.0 && std::isfinite(deviation) ? deviation : 1.0;

    const int m = TermCount(m_order);
    Eigen::MatrixXd a(n, m);
    std::vector<double> px(static_cast<size_t>(m_order) + 1), py(static_cast<size_t>(m_order) + 1);
    std::vector<double> terms(static_cast<size_t>(m));
    for (int i = 0; i < n; ++i) {
        FillTerms((from[i].x - m_centreX) / m_scale, (from[i].y - m_centreY) / m_scale, m_order, px.data(), py.data(),
                  terms.data());
        for (int c = 0; c < m; ++c)
            a(i, c) = terms[static_cast<size_t>(c)];
    }

    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd sigma = svd.singularValues();
    const double largest = sigma.size() > 0 ? sigma.maxCoeff() : 0.0;
    const double tolerance = largest * static_cast<double>(sigma.size()) * std::ldexp(1.0, -52);
    bool fullRank = true;
    for (Eigen::Index i = 0; i < sigma.size(); ++i) {
        fullRank = fullRank && sigma(i) > tolerance;
        sigma(i) = sigma(i) > tolerance ? 1.0 / sigma(i) : 0.0;
    }
    const Eigen::MatrixXd pseudo = svd.matrixV() * sigma.asDiagonal() * svd.matrixU().transpose();

    // Map coordinates are large against their spread (millions of metres that vary by
    // hundreds): their mean, taken out before the pseudo-inverse and given back to the constant
    // term, keeps the rounding of the large part out of every coefficient. With all singular
    // values kept the pseudo-inverse maps the column of ones to the constant term, so the fit is
    // the same least-squares solution; a degenerate set keeps the plain product, whose solution
    // of smallest norm the shift would change.
    double meanX = 0.0, meanY = 0.0;
    if (fullRank) {
        for (int i = 0; i < n; ++i) {
            meanX += to[i].x;
            meanY += to[i].y;
        }
        meanX /= n;
        meanY /= n;
    }
    Eigen::VectorXd tx(n), ty(n);
    for (int i = 0; i < n; ++i) {
        tx(i) = to[i].x - meanX;
        ty(i) = to[i].y - meanY;
    }
    Eigen::VectorXd cx = pseudo * tx;
    Eigen::VectorXd cy = pseudo * ty;
    cx(0) += meanX;
    cy(0) += meanY;
    m_cx.assign(cx.data(), cx.data() + m);
    m_cy.assign(cy.data(), cy.data() + m);
}

int GcpPolynomialTransform::operator()(int count, double* x, double* y) const
{
    if (count < 1)
        return 1;
    const int m = static_cast<int>(m_cx.size());
    // The usual orders fit on the stack; the warp's jobs call this for every output row.
    constexpr int kStackOrder = 16;
    double pxStack[kStackOrder + 1], pyStack[kStackOrder + 1], termStack[(kStackOrder + 1) * (kStackOrder + 2) / 2];
    std::vector<double> heap;
    double* px = pxStack;
    double* py = pyStack;
    double* terms = termStack;
    if (m_order > kStackOrder) {
        heap.resize(static_cast<size_t>(2 * (m_order + 1) + m));
        px = heap.data();
        py = px + m_order + 1;
        terms = py + m_order + 1;
    }
    const double inverse = 1.0 / m_scale;
    const double* a = m_cx.data();
    const double* b = m_cy.data();
    // The usual orders written out: the warp's jobs call this for every output row.
    switch (m_order) {
    case 1:
        for (int i = 0; i < count; ++i) {
            const double u = (x[i] - m_centreX) * inverse, v = (y[i] - m_centreY) * inverse;
            x[i] = a[0] + a[1] * v + a[2] * u;
            y[i] = b[0] + b[1] * v + b[2] * u;
        }
        return 1;
    case 2:
        for (int i = 0; i < count; ++i) {
            const double u = (x[i] - m_centreX) * inverse, v = (y[i] - m_centreY) * inverse;
            const double vv = v * v, uv = u * v, uu = u * u;
            x[i] = a[0] + a[1] * v + a[2] * vv + a[3] * u + a[4] * uv + a[5] * uu;
            y[i] = b[0] + b[1] * v + b[2] * vv + b[3] * u + b[4] * uv + b[5] * uu;
        }
        return 1;
    case 3:
        for (int i = 0; i < count; ++i) {
            const double u = (x[i] - m_centreX) * inverse, v = (y[i] - m_centreY) * inverse;
            const double vv = v * v, uv = u * v, uu = u * u;
            const double t[10] = {1.0, v, vv, vv * v, u, uv, uv * v, uu, uu * v, uu * u};
            double rx = 0.0, ry = 0.0;
            for (int k = 0; k < 10; ++k) {
                rx += t[k] * a[k];
                ry += t[k] * b[k];
            }
            x[i] = rx;
            y[i] = ry;
        }
        return 1;
    default:
        break;
    }
    for (int i = 0; i < count; ++i) {
        FillTerms((x[i] - m_centreX) * inverse, (y[i] - m_centreY) * inverse, m_order, px, py, terms);
        double rx = 0.0, ry = 0.0;
        for (int t = 0; t < m; ++t) {
            rx += terms[t] * m_cx[static_cast<size_t>(t)];
            ry += terms[t] * m_cy[static_cast<size_t>(t)];
        }
        x[i] = rx;
        y[i] = ry;
    }
    return 1;
}

namespace {

WarpTransform AsWarpTransform(const std::shared_ptr<const GcpPolynomialTransform>& fit)
{
    return [fit](int count, double* x, double* y) { return (*fit)(count, x, y); };
}

}  // namespace

Ckor_Raster* WarpRasterGCP(CKOR* kor, Ckor_Raster* source, GCPoint* sourcePoints, GCPoint* targetPoints, int n,
                           int order, tagOV_MAPINFO* output)
{
    auto forward = std::make_shared<const GcpPolynomialTransform>(sourcePoints, targetPoints, n, order);
    // A fit of its own in the other direction, as the algebraic inverse of a polynomial is none.
    auto inverse = std::make_shared<const GcpPolynomialTransform>(targetPoints, sourcePoints, n, order);
    return WarpRaster(kor, source, GetActiveInterpolationType(kor), AsWarpTransform(forward), AsWarpTransform(inverse),
                      output);
}

tagOV_MAPINFO SuggestWarpRasterGCPOutput(CKOR* kor, Ckor_Raster* source, GCPoint* sourcePoints,
                                         GCPoint* targetPoints, int n, int order, int step)
{
    auto forward = std::make_shared<const GcpPolynomialTransform>(sourcePoints, targetPoints, n, order);
    return SuggestWarpRasterOutput(kor, source, AsWarpTransform(forward), step);
}
