#include "core/Transforms.h"

#include <cmath>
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bilinear four-point mapping

C1DPolynom::C1DPolynom()
    : m_count(4), m_c0(0.0, 0.0), m_cx(1.0, 0.0), m_cy(0.0, 1.0), m_cxy(0.0, 0.0)
{
}

int C1DPolynom::SetParam(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination)
{
    CMatrix m(4, 4, nullptr);
    for (unsigned i = 0; i < 4; ++i) {
        m.SetElement(i, 0, 1.0);
        m.SetElement(i, 1, source[i].x);
        m.SetElement(i, 2, source[i].y);
        m.SetElement(i, 3, source[i].x * source[i].y);
    }
    const double d = DetMatrix(m);
    if (d == 0.0) {
        const double sx = (source[0].x + source[3].x) / 2.0;
        const double sy = (source[0].y + source[3].y) / 2.0;
        const double dx = (destination[0].x + destination[3].x) / 2.0;
        const double dy = (destination[0].y + destination[3].y) / 2.0;
        m_c0 = CPare(dx - sx, dy - sy);
        return -1;
    }
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        xs[i] = destination[i].x;
        ys[i] = destination[i].y;
    }
    CPare* coef[4] = {&m_c0, &m_cx, &m_cy, &m_cxy};
    for (unsigned col = 0; col < 4; ++col) {
        coef[col]->x = DetWithColumn(m, col, xs) / d;
        coef[col]->y = DetWithColumn(m, col, ys) / d;
    }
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

Projective2DTransform::Projective2DTransform() : m_h{} {}

int Projective2DTransform::SetCorners(const tagOV_POINT3DD* source, const tagOV_POINT3DD* destination)
{
    // With source corners 0, 1 and 2 on one line the system below is still solvable, but only
    // by scale factors of 0: a "fit" that sends every point onto destination corner 3. No
    // projective mapping exists, so the fit fails as any other singular one does.
    const double cross = (source[1].x - source[0].x) * (source[2].y - source[0].y) -
                         (source[1].y - source[0].y) * (source[2].x - source[0].x);
    if (cross == 0.0)
        return 0;

    // Unknowns h0..h8 and the scale factors w0, w1, w2 of the first three destination
    // corners; the fourth corner's scale is fixed at 1.
    CMatrix m(12, 12, nullptr);
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned block = 0; block < 3; ++block) {
            const unsigned row = k + 4 * block;
            m.SetElement(row, 3 * block + 0, source[k].x);
            m.SetElement(row, 3 * block + 1, source[k].y);
            m.SetElement(row, 3 * block + 2, 1.0);
        }
    }
    for (unsigned k = 0; k < 3; ++k) {
        m.SetElement(k, 9 + k, -destination[k].x);
        m.SetElement(k + 4, 9 + k, -destination[k].y);
        m.SetElement(k + 8, 9 + k, -1.0);
    }
    double rhs[12] = {};
    rhs[3] = destination[3].x;
    rhs[7] = destination[3].y;
    rhs[11] = 1.0;

    const double d = DetMatrix(m);
    if (!(std::fabs(d) >= 2.220446049250313e-08))
        return 0;
    double h[9];
    for (unsigned j = 0; j < 9; ++j)
        h[j] = DetWithColumn(m, j, rhs) / d;
    for (int j = 0; j < 9; ++j)
        m_h[j] = h[j];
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
