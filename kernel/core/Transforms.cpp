#include "core/Transforms.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Matrix.h"

namespace fncMath {

namespace {

// Determinant of `m` with column `col` replaced by `rhs`, on a copy.
double DetWithColumn(const CMatrix& m, unsigned col, const double* rhs)
{
    CMatrix c(m);
    for (unsigned r = 0; r < c.GetHeight(); ++r)
        c.SetElement(r, col, rhs[r]);
    return c.Det();
}

// The four-point fits are solved on points moved to their centroid and scaled so that their
// mean distance from it is sqrt(2): coordinates far from the origin then lose no digits to
// their common offset, and whether the system is singular no longer depends on the size of
// the figure. A pivot below this fraction of the largest element is taken for zero: well
// above what rounding leaves of an exactly singular system, well below that of any usable
// figure (a sliver a million times longer than wide keeps a ratio of about 1e-6).
constexpr double kPivotRatio = 1e-12;

// Solves the n by n system a·x = b for `columns` right-hand sides by Gaussian elimination with
// partial pivoting; a (row after row) and b (n rows of `columns`) are overwritten, b with x.
// False when a pivot is at most kPivotRatio times the largest element of a.
template <int n, int columns>
bool SolvePivoted(double (&a)[n][n], double (&b)[n][columns])
{
    double largest = 0.0;
    for (const auto& row : a)
        for (const double v : row)
            largest = std::max(largest, std::fabs(v));
    const double tiny = kPivotRatio * largest;
    for (int i = 0; i < n; ++i) {
        int p = i;
        for (int r = i + 1; r < n; ++r) {
            if (std::fabs(a[r][i]) > std::fabs(a[p][i]))
                p = r;
        }
        if (!(std::fabs(a[p][i]) > tiny))
            return false;
        if (p != i) {
            std::swap(a[p], a[i]);
            std::swap(b[p], b[i]);
        }
        for (int r = i + 1; r < n; ++r) {
            const double f = a[r][i] / a[i][i];
            if (f == 0.0)
                continue;
            for (int c = i; c < n; ++c)
                a[r][c] -= f * a[i][c];
            for (int c = 0; c < columns; ++c)
                b[r][c] -= f * b[i][c];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int c = 0; c < columns; ++c) {
            double v = b[i][c];
            for (int k = i + 1; k < n; ++k)
                v -= a[i][k] * b[k][c];
            b[i][c] = v / a[i][i];
        }
    }
    return true;
}

struct UnitFrame {
    double cx = 0.0;
    double cy = 0.0;
    double scale = 0.0;  // unit coordinates per input unit
};

// False when the points are not finite or have no extent (all equal: the frame then only
// moves them, with a scale of 1).
bool FrameOf(const tagOV_POINT3DD* p, UnitFrame& f)
{
    f.cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4.0;
    f.cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4.0;
    double spread = 0.0;
    for (int i = 0; i < 4; ++i)
        spread += std::hypot(p[i].x - f.cx, p[i].y - f.cy);
    spread /= 4.0;
    f.scale = 1.0;
    if (!(spread > 0.0) || !std::isfinite(spread))
        return false;
    f.scale = std::sqrt(2.0) / spread;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bilinear four-point mapping

C1DPolynom::C1DPolynom()
    : m_count(4), m_c0(0.0, 0.0), m_cx(1.0, 0.0), m_cy(0.0, 1.0), m_cxy(0.0, 0.0), m_origin(0.0, 0.0)
{
}

int C1DPolynom::SetParam(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination)
{
    UnitFrame src, dst;
    bool regular = FrameOf(source, src);
    double m[4][4];
    double rhs[4][2];
    if (regular) {
        // The span of 1, x, y and x·y is the same around any origin and at any scale, so the
        // fit in unit coordinates is the fit asked for.
        for (int i = 0; i < 4; ++i) {
            const double u = (source[i].x - src.cx) * src.scale;
            const double v = (source[i].y - src.cy) * src.scale;
            m[i][0] = 1.0;
            m[i][1] = u;
            m[i][2] = v;
            m[i][3] = u * v;
        }
        // The destination only moves to its centroid: its constant part then stays exact.
        FrameOf(destination, dst);
        for (int i = 0; i < 4; ++i) {
            rhs[i][0] = destination[i].x - dst.cx;
            rhs[i][1] = destination[i].y - dst.cy;
        }
        regular = SolvePivoted(m, rhs);
    }
    if (!regular) {
        // The factors stay as they were, now written about the origin, and the constant terms
        // become the translation between the midpoints of points 0 and 3.
        const double ox = m_origin.x, oy = m_origin.y;
        m_cx = CPare(m_cx.x - m_cxy.x * oy, m_cx.y - m_cxy.y * oy);
        m_cy = CPare(m_cy.x - m_cxy.x * ox, m_cy.y - m_cxy.y * ox);
        m_origin = CPare(0.0, 0.0);
        const double sx = (source[0].x + source[3].x) / 2.0;
        const double sy = (source[0].y + source[3].y) / 2.0;
        const double dx = (destination[0].x + destination[3].x) / 2.0;
        const double dy = (destination[0].y + destination[3].y) / 2.0;
        m_c0 = CPare(dx - sx, dy - sy);
        return -1;
    }
    // Back from unit coordinates to the caller's units, about the source centroid.
    const double k = src.scale;
    m_origin = CPare(src.cx, src.cy);
    m_c0 = CPare(dst.cx + rhs[0][0], dst.cy + rhs[0][1]);
    m_cx = CPare(rhs[1][0] * k, rhs[1][1] * k);
    m_cy = CPare(rhs[2][0] * k, rhs[2][1] * k);
    m_cxy = CPare(rhs[3][0] * k * k, rhs[3][1] * k * k);
    return 1;
}

int C1DPolynom::SetParam(const COV_PolygonD* source, const COV_PolygonD* destination)
{
    if (!source || !destination || source->GetSize() != 4 || destination->GetSize() != 4)
        return 0;
    return SetParam(source->GetData(), destination->GetData());
}

void C1DPolynom::GetValues(int count, const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
{
    for (int i = 0; i < count; ++i) {
        tagOV_POINT3DD r;
        GetValue(in + i, &r);
        out[i].x = r.x;
        out[i].y = r.y;
        out[i].z = 0.0;
    }
}

void C1DPolynom::GetValues(const COV_PolygonD* source, COV_PolygonD* destination) const
{
    const uint32_t n = source->GetSize();
    std::vector<tagOV_POINT3DD> mapped(n);
    GetValues(static_cast<int>(n), source->GetData(), mapped.data());
    destination->RemoveAll();
    destination->AddPoints(mapped.data(), n);
}

// ---------------------------------------------------------------------------------------------
// Projective mapping

Projective2DTransform::Projective2DTransform() : m_h{}, m_local{}, m_srcOrigin(0.0, 0.0), m_dstOrigin(0.0, 0.0) {}

int Projective2DTransform::SetCorners(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination)
{
    // With source corners 0, 1 and 2 on one line the system below is still solvable, but only
    // by scale factors of 0: a "fit" that sends every point onto destination corner 3. No
    // projective mapping exists, so the fit fails as any other singular one does.
    const double cross = (source[1].x - source[0].x) * (source[2].y - source[0].y) -
                         (source[1].y - source[0].y) * (source[2].x - source[0].x);
    if (cross == 0.0)
        return 0;
    UnitFrame src, dst;
    if (!FrameOf(source, src))
        return 0;
    // Destination corners all in one place still make a (degenerate) mapping onto that point.
    FrameOf(destination, dst);
    if (!std::isfinite(dst.cx) || !std::isfinite(dst.cy))
        return 0;
    double s[4][2], d[4][2];
    for (int k = 0; k < 4; ++k) {
        s[k][0] = (source[k].x - src.cx) * src.scale;
        s[k][1] = (source[k].y - src.cy) * src.scale;
        d[k][0] = (destination[k].x - dst.cx) * dst.scale;
        d[k][1] = (destination[k].y - dst.cy) * dst.scale;
    }

    // Unknowns h0..h8 and the scale factors w0, w1, w2 of the first three destination
    // corners; the fourth corner's scale is fixed at 1.
    double m[12][12] = {};
    for (int k = 0; k < 4; ++k) {
        for (int block = 0; block < 3; ++block) {
            const int row = k + 4 * block;
            m[row][3 * block + 0] = s[k][0];
            m[row][3 * block + 1] = s[k][1];
            m[row][3 * block + 2] = 1.0;
        }
    }
    for (int k = 0; k < 3; ++k) {
        m[k][9 + k] = -d[k][0];
        m[k + 4][9 + k] = -d[k][1];
        m[k + 8][9 + k] = -1.0;
    }
    double x[12][1] = {};
    x[3][0] = d[3][0];
    x[7][0] = d[3][1];
    x[11][0] = 1.0;
    if (!SolvePivoted(m, x))
        return 0;
    for (int j = 0; j < 9; ++j) {
        if (!std::isfinite(x[j][0]))
            return 0;
    }

    // In unit coordinates X' = (h0·u + h1·v + h2) / w with u = (x - cx)·ks, X' = (X - dx)·kd.
    // Kept for mapping: the same about the two centroids in the caller's units, which loses
    // nothing to the figures' offsets. The fourth corner's denominator stays 1.
    const double ks = src.scale, kd = dst.scale;
    double g[9];
    g[0] = x[0][0] * ks / kd;
    g[1] = x[1][0] * ks / kd;
    g[2] = x[2][0] / kd;
    g[3] = x[3][0] * ks / kd;
    g[4] = x[4][0] * ks / kd;
    g[5] = x[5][0] / kd;
    g[6] = x[6][0] * ks;
    g[7] = x[7][0] * ks;
    g[8] = x[8][0];
    // Read by callers: the coefficients of the mapping written about the origin.
    const double ox = src.cx, oy = src.cy, px = dst.cx, py = dst.cy;
    double h[9];
    h[6] = g[6];
    h[7] = g[7];
    h[8] = g[8] - g[6] * ox - g[7] * oy;
    h[0] = g[0] + px * g[6];
    h[1] = g[1] + px * g[7];
    h[2] = g[2] - g[0] * ox - g[1] * oy + px * h[8];
    h[3] = g[3] + py * g[6];
    h[4] = g[4] + py * g[7];
    h[5] = g[5] - g[3] * ox - g[4] * oy + py * h[8];
    for (int j = 0; j < 9; ++j) {
        m_h[j] = h[j];
        m_local[j] = g[j];
    }
    m_srcOrigin = CPare(ox, oy);
    m_dstOrigin = CPare(px, py);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Piecewise-affine mapping

namespace {

// Centre of mass of the closed outline: edge midpoints weighted by edge length.
tagOV_POINT3DD OutlineCenter(int n, const tagOV_POINT3DD* p)
{
    double sx = 0.0, sy = 0.0, total = 0.0;
    for (int i = 0; i < n; ++i) {
        const tagOV_POINT3DD& a = p[i];
        const tagOV_POINT3DD& b = p[(i + 1) % n];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        sx += len * (a.x + b.x) / 2.0;
        sy += len * (a.y + b.y) / 2.0;
        total += len;
    }
    return tagOV_POINT3DD{sx / total, sy / total, 0.0};
}

}  // namespace

AffineTransform::AffineTransform()
    : m_topCorner(0), m_startSector(0), m_srcCenter{0.0, 0.0, 0.0}, m_dstCenter{0.0, 0.0, 0.0}, m_count(0)
{
}

AffineTransform::~AffineTransform()
{
    ClearMemory();
}

void AffineTransform::ClearMemory()
{
    m_rayA.reset();
    m_rayB.reset();
    m_sign.reset();
    m_src.reset();
    m_dst.reset();
    m_c0.reset();
    m_cx.reset();
    m_cy.reset();
    m_count = 0;
}

int AffineTransform::SetCorners(int n, const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination)
{
    if (n < 3)
        return 0;
    if (n != m_count) {
        ClearMemory();
        const size_t sn = static_cast<size_t>(n);
        m_rayA = std::make_unique<CPare[]>(sn);
        m_rayB = std::make_unique<CPare[]>(sn);
        m_sign = std::make_unique<int[]>(sn);
        m_src = std::make_unique<tagOV_POINT3DD[]>(sn);
        m_dst = std::make_unique<tagOV_POINT3DD[]>(sn);
        m_c0 = std::make_unique<CPare[]>(sn);
        m_cx = std::make_unique<CPare[]>(sn);
        m_cy = std::make_unique<CPare[]>(sn);
        // An unfitted sector maps points to themselves.
        for (size_t i = 0; i < sn; ++i) {
            m_sign[i] = 0;
            m_cx[i] = CPare(1.0, 0.0);
            m_cy[i] = CPare(0.0, 1.0);
        }
        m_count = n;
    }
    for (int i = 0; i < n; ++i) {
        m_src[i] = source[i];
        m_dst[i] = destination[i];
    }
    m_srcCenter = OutlineCenter(n, m_src.get());
    m_dstCenter = OutlineCenter(n, m_dst.get());

    const tagOV_POINT3DD& cs = m_srcCenter;
    const tagOV_POINT3DD& cd = m_dstCenter;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const CPare a(m_src[i].x - cs.x, m_src[i].y - cs.y);
        const CPare b(m_src[j].x - cs.x, m_src[j].y - cs.y);
        m_rayA[i] = a;
        m_rayB[i] = b;
        const double c = a.x * b.y - a.y * b.x;
        if (c == 0.0)
            continue;
        m_sign[i] = c > 0.0 ? 1 : -1;

        const double rows[9] = {1.0, m_src[i].x, m_src[i].y, 1.0, m_src[j].x, m_src[j].y, 1.0, cs.x, cs.y};
        const CMatrix m(3, 3, rows);
        const double d = DetMatrix(m);
        if (std::fabs(d) <= 2.220446049250313e-16)
            continue;
        const double xs[3] = {m_dst[i].x, m_dst[j].x, cd.x};
        const double ys[3] = {m_dst[i].y, m_dst[j].y, cd.y};
        m_c0[i] = CPare(DetWithColumn(m, 0, xs) / d, DetWithColumn(m, 0, ys) / d);
        m_cx[i] = CPare(DetWithColumn(m, 1, xs) / d, DetWithColumn(m, 1, ys) / d);
        m_cy[i] = CPare(DetWithColumn(m, 2, xs) / d, DetWithColumn(m, 2, ys) / d);
    }
    return 1;
}

void AffineTransform::SetTopCorner(int k)
{
    m_topCorner = k;
    m_startSector = k == 0 ? m_count - 1 : k - 1;
}

void AffineTransform::GetValue(const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
{
    const int n = m_count;
    if (n == 0)
        return;
    const double dx = in->x - m_srcCenter.x;
    const double dy = in->y - m_srcCenter.y;
    const int start = ((m_startSector % n) + n) % n;
    int sector = (start + n - 1) % n;  // the last one tried, when no sector takes the point
    for (int t = 0; t < n; ++t) {
        const int i = (start + t) % n;
        const CPare& a = m_rayA[i];
        const CPare& b = m_rayB[i];
        const int s = m_sign[i];
        if ((dx * b.y - dy * b.x) * s >= 0.0 && (dx * a.y - dy * a.x) * s <= 0.0) {
            sector = i;
            break;
        }
    }
    const double x = in->x;
    const double y = in->y;
    out->x = m_c0[sector].x + m_cx[sector].x * x + m_cy[sector].x * y;
    out->y = m_c0[sector].y + m_cx[sector].y * x + m_cy[sector].y * y;
}

void AffineTransform::GetValues(int count, const tagOV_POINT3DD* in, tagOV_POINT3DD* out) const
{
    for (int i = 0; i < count; ++i)
        GetValue(in + i, out + i);
}

}  // namespace fncMath
