#include "core/RegionCmx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/EdgeCells.h"
#include "core/RegionRecord.h"
#include "platform/ByteIO.h"

namespace {

constexpr int kContourGrowth = 100;
// The double epsilon: the rounding unit of coordinates relative to their magnitude.
constexpr double kRoundingUnit = 2.220446049250313e-16;

bool BoundIsZero(const COV_Rect3DD& b)
{
    return b.left == 0.0 && b.top == 0.0 && b.right == 0.0 && b.bottom == 0.0;
}

double BoundArea(const COV_Rect3DD& b)
{
    return (b.right - b.left) * (b.bottom - b.top);
}

// The cell of v among `count` cells of width 1 / perCell from `origin`, the first and last
// taking all before and beyond (and a NaN the first). It never decreases as v grows, which is
// all that the grids below rely on for their answers.
inline size_t CellOf(double v, double origin, double perCell, size_t count)
{
    const double f = (v - origin) * perCell;
    return f > 0 ? static_cast<size_t>(std::min(f, static_cast<double>(count - 1))) : size_t(0);
}

struct AreaKey {
    double area;
    uint32_t index;
};

// Whether (x, y) lies within `tol` of the edge from a to e.
inline bool NearEdge(const tagOV_POINT3DD& a, const tagOV_POINT3DD& e, double x, double y, double tol)
{
    const double dx = e.x - a.x, dy = e.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ox = a.x + t * dx - x, oy = a.y + t * dy - y;
    return ox * ox + oy * oy <= tol * tol;
}

// Whether the edge from a to b crosses the ray from (x, y) to the right: the even-odd count of
// the ring's own membership test, in its arithmetic.
inline bool CrossesRight(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double x, double y)
{
    return (a.y < y) != (b.y < y) && (b.x - a.x) * (y - a.y) / (b.y - a.y) > x - a.x;
}

// Where (x, y) lies against the ring of m points: -1 within `tol` of an edge, else the even-odd
// membership (1 inside).
int SideByEdges(const tagOV_POINT3DD* p, uint32_t m, double x, double y, double tol)
{
    // An edge whose box lies farther off than twice the tolerance (the coordinates' rounding
    // being far below it) is not within the tolerance: its distance is not worked out.
    const double far = 2.0 * tol;
    int state = 0;
    for (uint32_t k = 0; k < m; ++k) {
        const tagOV_POINT3DD& a = p[k];
        const tagOV_POINT3DD& b = p[k + 1 == m ? 0 : k + 1];
        const bool apart = x < std::min(a.x, b.x) - far || x > std::max(a.x, b.x) + far ||
                           y < std::min(a.y, b.y) - far || y > std::max(a.y, b.y) + far;
        if (!apart && NearEdge(a, b, x, y, tol))
            return -1;
        if (CrossesRight(a, b, x, y))
            state ^= 1;
    }
    return state;
}

// The even-odd crossing count of one ring, edge by edge: each vertex's height is compared once
// and the quotient worked out only for the edges that span y ("a below y, b not" is "a below y
// differs from b below y" for every pair of heights; with a NaN anywhere the quotient is NaN and
// nothing toggles either way). The heights are compared 64 vertices at a time into a mask, so
// that finding the few edges that span y costs no mispredicted branch for each of them.
int CrossingParity(const tagOV_POINT3DD* p, uint32_t n, double x, double y)
{
    int r = 0;
    if (n == 0)
        return 0;
    uint64_t before = p[n - 1].y < y ? 1 : 0;   // the vertex before the block
    for (uint32_t i = 0; i < n; i += 64) {
        const uint32_t m = std::min<uint32_t>(64, n - i);
        const tagOV_POINT3DD* q = p + i;
        uint64_t below = 0;
        uint32_t k = 0;
#if defined(__SSE2__)
        const __m128d yy = _mm_set1_pd(y);
        for (; k + 4 <= m; k += 4) {
            const __m128d y01 = _mm_loadh_pd(_mm_load_sd(&q[k].y), &q[k + 1].y);
            const __m128d y23 = _mm_loadh_pd(_mm_load_sd(&q[k + 2].y), &q[k + 3].y);
            const int bits = _mm_movemask_pd(_mm_cmplt_pd(y01, yy)) | (_mm_movemask_pd(_mm_cmplt_pd(y23, yy)) << 2);
            below |= static_cast<uint64_t>(bits) << k;
        }
#endif
        for (; k < m; ++k)
            below |= static_cast<uint64_t>(q[k].y < y) << k;
        // Edge k of the block runs from the vertex before q[k] to q[k].
        uint64_t span = below ^ ((below << 1) | before);
        if (m < 64)
            span &= (uint64_t{1} << m) - 1;
        while (span != 0) {
            const uint32_t k = static_cast<uint32_t>(std::countr_zero(span));
            span &= span - 1;
            const tagOV_POINT3DD* b = q + k;
            const tagOV_POINT3DD* a = i + k == 0 ? p + (n - 1) : b - 1;
            r ^= (b->x - a->x) * (y - a->y) / (b->y - a->y) > x - a->x ? 1 : 0;
        }
        before = (below >> (m - 1)) & 1;
    }
    return r;
}

// The edges of one long ring in a grid of rows and columns over its box, answering as
// SideByEdges does with far fewer edges looked at.
//
// An edge that runs right across a row (beyond its heights by a margin far above the rounding
// of any test) spans the height of every point of the row; within the row it keeps to an x range
// that can be worked out once. It is kept in the cells of that range (widened by the margin):
// a point of another cell of the row lies farther than the tolerance from it, and it crosses
// the point's ray exactly when its cells lie beyond the point's, which each cell counts ahead.
// The edges that end within a row are kept with the row and looked at one by one, but those
// whose box lies wholly beyond the point only need their heights compared. A point above or
// below the ring by more than the margin meets no edge.
//
// Built without a tolerance (BuildCrossings) it answers the even-odd crossing count alone, as
// CrossingParity does, with no test for the outline.
class OutlineIndex {
public:
    // The shortest ring worth an index, and how many questions it answers edge by edge first.
    static constexpr uint32_t kLeast = 64;
    static constexpr uint32_t kAskedBefore = 2;

    // Nothing is built when a coordinate is not a finite number, nor for a ring without width
    // or height: then Built() is false.
    void Build(const tagOV_POINT3DD* p, uint32_t m, double tol);
    void BuildCrossings(const tagOV_POINT3DD* p, uint32_t m)
    {
        m_near = false;
        Build(p, m, 0.0);
    }
    bool Built() const { return m_rows != 0; }
    int Side(double x, double y) const;

private:
    struct Item {
        uint32_t row, c0, c1, edge;   // edge | kEnds: the edge ends within the row
    };
    struct Ending {
        double ay, by;   // the heights of the edge's ends
        uint32_t edge, c0, c1;
    };
    static constexpr uint32_t kEnds = 0x80000000u;

    size_t Row(double y) const { return CellOf(y, m_yLo, m_perRow, m_rows); }
    size_t Col(double x) const { return CellOf(x, m_xLo, m_perCol, m_cols); }

    const tagOV_POINT3DD* m_points = nullptr;
    uint32_t m_count = 0;
    double m_tol = 0;
    bool m_near = true;   // -1 for a point within the tolerance of an edge
    double m_yLo = 0, m_yHi = 0, m_xLo = 0, m_perRow = 0, m_perCol = 0;
    size_t m_rows = 0, m_cols = 0;
    std::vector<uint32_t> m_cellStart;   // by cell (row by row), into m_cellEdges
    std::vector<uint32_t> m_cellEdges;
    std::vector<uint8_t> m_beyondOdd;    // by cell: an odd number of row-crossing edges beyond it
    std::vector<uint32_t> m_rowStart;    // by row, into m_endings
    std::vector<Ending> m_endings;
};

void OutlineIndex::Build(const tagOV_POINT3DD* p, uint32_t m, double tol)
{
    m_rows = 0;
    if (m == 0 || m > (kEnds >> 8))
        return;
    double xMin, xMax, yMin, yMax;
    if (!ov::edgecells::FiniteBox(p, m, xMin, xMax, yMin, yMax))
        return;
    // Past the margin an edge is farther than the tolerance from a point with room to spare for
    // the rounding of the distance; the slack covers the rounding of the heights of the rows and
    // of the x ranges.
    const double margin = 4.0 * tol;
    const double slack = 1e-9 * (std::max({std::fabs(xMin), std::fabs(xMax), std::fabs(yMin), std::fabs(yMax)}) +
                                 std::max(xMax - xMin, yMax - yMin)) + margin;
    const double yLo = yMin - margin, yHi = yMax + margin;
    const double xLo = xMin - slack, xHi = xMax + slack;
    const double width = xHi - xLo, height = yHi - yLo;
    if (!std::isfinite(slack) || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
        return;
    // Some sixteen edges end within a row, and a cell holds about a quarter of an edge's worth.
    const size_t rows = std::clamp<size_t>(m / 16, 8, 4096);
    const size_t cols = std::clamp<size_t>(4 * m / rows, 1, 1024);
    m_points = p;
    m_count = m;
    m_tol = tol;
    m_yLo = yLo;
    m_yHi = yHi;
    m_xLo = xLo;
    m_rows = rows;
    m_cols = cols;
    m_perRow = static_cast<double>(rows) / height;
    m_perCol = static_cast<double>(cols) / width;
    const double rowStep = height / static_cast<double>(rows);
    if (!std::isfinite(m_perRow) || !std::isfinite(m_perCol)) {
        m_rows = 0;
        return;
    }

    // Edges that each run across a great many rows (a ring zigzagging from top to bottom) would
    // make the grid far larger than the ring: such a ring is asked edge by edge.
    const size_t budget = 64 * static_cast<size_t>(m) + 4096;
    size_t count = 0;
    for (uint32_t k = 0; k < m && count <= budget; ++k) {
        const tagOV_POINT3DD& a = p[k];
        const tagOV_POINT3DD& b = p[k + 1 == m ? 0 : k + 1];
        count += Row(std::max(a.y, b.y) + margin) - Row(std::min(a.y, b.y) - margin) + 1;
    }
    if (count > budget) {
        m_rows = 0;
        return;
    }
    std::vector<Item> items;
    items.reserve(count);
    size_t entries = 0;
    for (uint32_t k = 0; k < m; ++k) {
        const tagOV_POINT3DD& a = p[k];
        const tagOV_POINT3DD& b = p[k + 1 == m ? 0 : k + 1];
        const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        const size_t r0 = Row(y0 - margin), r1 = Row(y1 + margin);
        const uint32_t e0 = static_cast<uint32_t>(Col(std::min(a.x, b.x) - slack));
        const uint32_t e1 = static_cast<uint32_t>(Col(std::max(a.x, b.x) + slack));
        const double slope = (b.x - a.x) / (b.y - a.y);
        for (size_t r = r0; r <= r1; ++r) {
            const double bottom = yLo + static_cast<double>(r) * rowStep - slack;
            const double top = yLo + static_cast<double>(r + 1) * rowStep + slack;
            if (y0 < bottom && y1 > top) {
                const double xa = a.x + (bottom - a.y) * slope, xb = a.x + (top - a.y) * slope;
                const size_t c0 = Col(std::min(xa, xb) - slack), c1 = Col(std::max(xa, xb) + slack);
                items.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(c0), static_cast<uint32_t>(c1), k});
                entries += c1 - c0 + 1;
            } else {
                items.push_back({static_cast<uint32_t>(r), e0, e1, k | kEnds});
            }
        }
    }
    if (entries > budget) {
        m_rows = 0;
        return;
    }
    ov::edgecells::Lay(
        items, rows, cols, [](const Item& it) { return (it.edge & kEnds) != 0; },
        [p, m](const Item& it) {
            const uint32_t k = it.edge & ~kEnds;
            return Ending{p[k].y, p[k + 1 == m ? 0 : k + 1].y, k, it.c0, it.c1};
        },
        m_rowStart, m_endings, m_cellStart, m_cellEdges, m_beyondOdd);
}

int OutlineIndex::Side(double x, double y) const
{
    if (!(y >= m_yLo && y <= m_yHi))
        return 0;   // beyond the margin above or below every edge, or not a number
    if (!std::isfinite(x))
        return m_near ? SideByEdges(m_points, m_count, x, y, m_tol) : CrossingParity(m_points, m_count, x, y);
    const size_t r = Row(y), c = Col(x);
    const tagOV_POINT3DD* p = m_points;
    const uint32_t m = m_count;
    int state = m_beyondOdd[r * m_cols + c];
    for (uint32_t k = m_rowStart[r]; k < m_rowStart[r + 1]; ++k) {
        const Ending& e = m_endings[k];
        if (c < e.c0) {
            // Wholly beyond the point: crosses its ray when it spans its height.
            state ^= static_cast<int>((e.ay < y) != (e.by < y));
            continue;
        }
        if (c > e.c1)
            continue;
        const tagOV_POINT3DD& a = p[e.edge];
        const tagOV_POINT3DD& b = p[e.edge + 1 == m ? 0 : e.edge + 1];
        if (m_near && NearEdge(a, b, x, y, m_tol))
            return -1;
        if (CrossesRight(a, b, x, y))
            state ^= 1;
    }
    const size_t cell = r * m_cols + c;
    for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
        const uint32_t edge = m_cellEdges[k];
        const tagOV_POINT3DD& a = p[edge];
        const tagOV_POINT3DD& b = p[edge + 1 == m ? 0 : edge + 1];
        if (m_near && NearEdge(a, b, x, y, m_tol))
            return -1;
        if (CrossesRight(a, b, x, y))
            state ^= 1;
    }
    return state;
}

}  // namespace

namespace ov {

// What a region's membership test reads of its contours, made once for many questions: each
// contour's heights and right edge, beyond which no edge can count, and for a long contour the
// grid of its edges. The answers are those of the crossing count edge by edge.
class RegionProbe {
public:
    // Questions before a region makes its index: a long ring's index costs about as much as
    // this many walks of its edges.
    static constexpr uint32_t kAskedBefore = 32;

    explicit RegionProbe(const std::vector<std::unique_ptr<COV_PolygonD>>& contours)
    {
        m_rings.reserve(contours.size());
        for (const auto& c : contours) {
            if (!c || c->GetSize() == 0)
                continue;
            Ring ring;
            ring.polygon = c.get();
            ring.points = c->GetData();
            ring.count = c->GetSize();
            double xMin = ring.points[0].x, xMax = xMin, yMin = ring.points[0].y, yMax = yMin;
            bool finite = true;
            for (uint32_t k = 0; k < ring.count; ++k) {
                const tagOV_POINT3DD& q = ring.points[k];
                finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
                xMin = std::min(xMin, q.x);
                xMax = std::max(xMax, q.x);
                yMin = std::min(yMin, q.y);
                yMax = std::max(yMax, q.y);
            }
            // Past the slack the quotient of an edge that spans y lies on the far side of x
            // whatever its rounding (as the grid's own slack).
            const double slack = 1e-9 * (std::max({std::fabs(xMin), std::fabs(xMax), std::fabs(yMin), std::fabs(yMax)}) +
                                         std::max(xMax - xMin, yMax - yMin));
            ring.finite = finite && std::isfinite(slack);
            ring.yMin = yMin;
            ring.yMax = yMax;
            ring.xBefore = xMin - slack;
            ring.xBeyond = xMax + slack;
            if (ring.finite && ring.count >= OutlineIndex::kLeast) {
                ring.index = std::make_unique<OutlineIndex>();
                ring.index->BuildCrossings(ring.points, ring.count);
                if (!ring.index->Built())
                    ring.index.reset();
            }
            m_rings.push_back(std::move(ring));
        }
    }

    // For finite x and y.
    int Belong(double x, double y) const
    {
        int r = 0;
        for (const Ring& ring : m_rings) {
            // A contour whose points were replaced through a pointer handed out before the index
            // was made is walked as it is now rather than read through stale addresses.
            if (ring.polygon->GetData() != ring.points || ring.polygon->GetSize() != ring.count) {
                r ^= CrossingParity(ring.polygon->GetData(), ring.polygon->GetSize(), x, y);
                continue;
            }
            if (ring.finite) {
                // An edge spans y only when one end lies below it and the other not. Left of the
                // ring every edge that spans y counts, and a closed ring has an even number of them.
                if (!(y > ring.yMin && y <= ring.yMax) || x > ring.xBeyond || x < ring.xBefore)
                    continue;
                if (ring.index) {
                    r ^= ring.index->Side(x, y);
                    continue;
                }
            }
            r ^= CrossingParity(ring.points, ring.count, x, y);
        }
        return r;
    }

private:
    struct Ring {
        const COV_PolygonD* polygon = nullptr;
        const tagOV_POINT3DD* points = nullptr;
        uint32_t count = 0;
        bool finite = false;
        double yMin = 0, yMax = 0, xBefore = 0, xBeyond = 0;
        std::unique_ptr<OutlineIndex> index;
    };
    std::vector<Ring> m_rings;
};

}  // namespace ov

COV_RegionCmx::COV_RegionCmx() = default;

COV_RegionCmx::COV_RegionCmx(const COV_RegionCmx* source) : COV_RegionCmx()
{
    // Replacing by the source is a plain copy; a copy that runs out of memory throws rather
    // than leaving a region that silently lacks contours.
    if (source)
        *this = *source;
}

COV_RegionCmx::COV_RegionCmx(const COV_PolygonD* polygon) : COV_RegionCmx()
{
    if (polygon)
        Add(polygon, kReplace);
}

COV_RegionCmx::COV_RegionCmx(const COV_RegionCmx& source) : COV_RegionCmx(&source)
{
}

COV_RegionCmx::~COV_RegionCmx()
{
    Clear();
}

COV_RegionCmx& COV_RegionCmx::operator=(const COV_RegionCmx& other)
{
    if (this == &other)
        return *this;
    Changed();
    // Built aside first so that a failed allocation leaves this region as it was.
    std::vector<std::unique_ptr<COV_PolygonD>> copy;
    copy.reserve(other.m_contours.size());
    for (const auto& c : other.m_contours)
        copy.push_back(std::make_unique<COV_PolygonD>(*c));
    if (copy.size() != m_contours.size())
        m_capacity = static_cast<int32_t>(copy.size());
    m_contours = std::move(copy);
    RemoveRegions();
    m_bound = other.m_bound;
    return *this;
}

void COV_RegionCmx::AppendContour(std::unique_ptr<COV_PolygonD> contour)
{
    Changed();
    if (static_cast<int32_t>(m_contours.size()) >= m_capacity)
        m_capacity += kContourGrowth;
    m_contours.push_back(std::move(contour));
}

int COV_RegionCmx::AddPolygon(const COV_PolygonD* polygon, int define)
{
    if (polygon == nullptr)
        return GetPolygonSize() - 1;
    auto copy = std::make_unique<COV_PolygonD>(*polygon);
    if (BoundIsZero(copy->GetBoundRect()))
        copy->UpdateBoundRect();
    AppendContour(std::move(copy));
    if (define)
        DefineExternal();
    return GetPolygonSize() - 1;
}

void COV_RegionCmx::RemovePolygon(int index, int define)
{
    if (index < 0 || index >= GetPolygonSize())
        return;
    Changed();
    m_contours.erase(m_contours.begin() + index);
    if (define)
        DefineExternal();
}

void COV_RegionCmx::RemovePolygons()
{
    Changed();
    m_contours.clear();
    m_contours.shrink_to_fit();
    m_capacity = 0;
}

void COV_RegionCmx::RemoveRegions()
{
    m_rgn.reset();
}

void COV_RegionCmx::Clear()
{
    RemovePolygons();
    RemoveRegions();
}

void COV_RegionCmx::SetPolygonSize(int n, bool create)
{
    RemovePolygons();
    if (n <= 0)
        return;
    m_contours.resize(static_cast<size_t>(n));
    if (create) {
        for (auto& c : m_contours)
            c = std::make_unique<COV_PolygonD>();
    }
    m_capacity = n;
}

COV_PolygonD* COV_RegionCmx::GetPolygon(int index)
{
    // The caller may change the contour it is handed.
    Changed();
    return index >= 0 && index < GetPolygonSize() ? m_contours[static_cast<size_t>(index)].get() : nullptr;
}

const COV_PolygonD* COV_RegionCmx::GetPolygon(int index) const
{
    return index >= 0 && index < GetPolygonSize() ? m_contours[static_cast<size_t>(index)].get() : nullptr;
}

void COV_RegionCmx::SetBoundRect(const COV_RectD& bound)
{
    m_bound.CopyRect(&bound);
}

COV_Rect3DD COV_RegionCmx::GetGeoBoundRect() const
{
    COV_Rect3DD r;
    r.left = std::min(m_bound.left, m_bound.right);
    r.right = std::max(m_bound.left, m_bound.right);
    r.top = std::max(m_bound.top, m_bound.bottom);
    r.bottom = std::min(m_bound.top, m_bound.bottom);
    return r;
}

void COV_RegionCmx::UpdateBoundRect()
{
    Changed();
    if (m_contours.empty())
        return;
    bool seeded = false;
    for (auto& c : m_contours) {
        if (!c)
            continue;
        c->UpdateBoundRect();
        const COV_Rect3DD b = c->GetBoundRect();
        const double t = std::min(b.top, b.bottom), bo = std::max(b.top, b.bottom);
        if (!seeded) {
            m_bound.left = std::min(b.left, b.right);
            m_bound.right = std::max(b.left, b.right);
            m_bound.top = t;
            m_bound.bottom = bo;
            seeded = true;
        }
        m_bound.left = std::min(m_bound.left, b.left);
        m_bound.right = std::max(m_bound.right, b.right);
        m_bound.top = std::min(m_bound.top, t);
        m_bound.bottom = std::max(m_bound.bottom, bo);
    }
    if (m_rgn)
        m_rgn->SetBoundRect(COV_RectD(m_bound.left, m_bound.top, m_bound.right, m_bound.bottom));
}

void COV_RegionCmx::DefineExternal()
{
    // Ordered by bounding-box area, largest first; equal areas keep their order.
    Changed();
    const size_t n = m_contours.size();
    // A lone contour has nothing to be ordered against or nested in: it is outer (most regions
    // are one ring, and a layer read makes them by the hundred thousand).
    if (n == 1) {
        if (COV_PolygonD* c = m_contours[0].get()) {
            if (BoundIsZero(c->GetBoundRect()))
                c->UpdateBoundRect();
            c->SetExternal(1);
        }
        return;
    }
    std::vector<AreaKey> keys;
    keys.reserve(n);
    bool ordered = true;   // the areas are numbers: sorting them sorts the contours
    for (size_t i = 0; i < n; ++i) {
        COV_PolygonD* c = m_contours[i].get();
        if (!c)
            continue;
        if (BoundIsZero(c->GetBoundRect()))
            c->UpdateBoundRect();
        c->SetExternal(1);
        const double area = BoundArea(c->GetBoundRect());
        ordered = ordered && !std::isnan(area);
        keys.push_back({area, static_cast<uint32_t>(i)});
    }
    if (ordered) {
        // The same order as sorting the contours themselves, with each area read once; the
        // contours without a polygon follow in their order.
        std::stable_sort(keys.begin(), keys.end(), [](const AreaKey& a, const AreaKey& b) { return a.area > b.area; });
        std::vector<std::unique_ptr<COV_PolygonD>> sorted;
        sorted.reserve(n);
        for (const AreaKey& k : keys)
            sorted.push_back(std::move(m_contours[k.index]));
        sorted.resize(n);
        m_contours = std::move(sorted);
    } else {
        std::stable_sort(m_contours.begin(), m_contours.end(),
                         [](const std::unique_ptr<COV_PolygonD>& a, const std::unique_ptr<COV_PolygonD>& b) {
                             if (!a || !b)
                                 return a && !b;
                             return BoundArea(a->GetBoundRect()) > BoundArea(b->GetBoundRect());
                         });
    }

    // Nesting: a contour inside an odd number of others is a hole. Contours of a region do not
    // cross, but they may touch, share vertices and run along each other: whether contour i
    // holds contour j is read at a point of j's outline that does not lie on i's, where j is
    // either inside i or outside it throughout. A contour can only hold one whose box lies in
    // its own, so each is asked only about first vertices near its box.
    constexpr double kOnTolerance = 2.220446049250313e-10;
    // Each contour's box widened by its tolerance, in one record with what the tests read.
    struct Reach {
        double left, top, right, bottom, area, tolerance;
        const tagOV_POINT3DD* points;
        uint32_t size;    // 0 for a missing contour
        uint32_t asked;   // questions so far, edge by edge
        bool finite;      // every coordinate a finite number
    };
    std::vector<Reach> reach(n, Reach{0, 0, 0, 0, 0, 0, nullptr, 0, 0, false});
    for (size_t i = 0; i < n; ++i) {
        const COV_PolygonD* c = m_contours[i].get();
        if (!c || c->GetSize() == 0)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        const uint32_t m = c->GetSize();
        double l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
        bool finite = true;
        for (uint32_t k = 0; k < m; ++k) {
            l = std::min(l, p[k].x);
            r = std::max(r, p[k].x);
            t = std::min(t, p[k].y);
            b = std::max(b, p[k].y);
            finite = finite && std::isfinite(p[k].x) && std::isfinite(p[k].y);
        }
        // Vertices that a combination placed on this outline are off it by the rounding of
        // coordinates of this magnitude: a thousand units of their last place.
        const double magnitude = std::max({std::fabs(l), std::fabs(r), std::fabs(t), std::fabs(b)});
        const double tol = std::max(kOnTolerance, 1000.0 * kRoundingUnit * magnitude);
        reach[i] = Reach{l - tol, t - tol, r + tol, b + tol, (r - l) * (b - t), tol, p, m, 0, finite};
    }

    // Where a point of j lies against i's outline: -1 on it, else 1 inside, 0 outside. A long
    // contour asked about many points is asked through an index of its edges, which gives the
    // answers of the edges one by one.
    std::vector<std::unique_ptr<OutlineIndex>> indexes(n);
    auto side = [&](size_t i, double x, double y) {
        Reach& c = reach[i];
        // Beyond the box of a closed ring by more than the tolerance: farther than twice the
        // tolerance from every edge, where the even-odd count is that of the exact geometry,
        // outside. (A coordinate that is not a number breaks the ring, whose edges are then
        // counted one by one.)
        if (c.finite && (x < c.left - c.tolerance || x > c.right + c.tolerance || y < c.top - c.tolerance ||
                         y > c.bottom + c.tolerance))
            return 0;
        if (c.size >= OutlineIndex::kLeast && ++c.asked > OutlineIndex::kAskedBefore) {
            if (!indexes[i]) {
                indexes[i] = std::make_unique<OutlineIndex>();
                indexes[i]->Build(c.points, c.size, c.tolerance);
            }
            if (indexes[i]->Built())
                return indexes[i]->Side(x, y);
        }
        return SideByEdges(c.points, c.size, x, y, c.tolerance);
    };
    // Whether contour i holds contour j, whose first point is `first`; each holder toggles the
    // flag of the held contour on its own, so the pairs can be found in any order: through a
    // grid of the boxes when the coordinates allow one.
    std::vector<uint8_t> inside(n, 0);   // held by an odd number of contours
    auto test = [&](size_t i, size_t j, double fx, double fy) {
        const Reach& box = reach[i];
        // A contour of fewer than two points has no test point: it stays outer.
        if (i == j || box.size < 3)
            return;
        if (!(fx >= box.left && fx <= box.right && fy >= box.top && fy <= box.bottom))
            return;
        // A box smaller than j's cannot hold j (the margin allows for rounding).
        if (box.area < reach[j].area * (1.0 - 1e-9))
            return;
        const tagOV_POINT3DD* pts = reach[j].points;
        const uint32_t m = reach[j].size;
        int held = -1;
        for (uint32_t k = 0; k < m && held < 0; ++k)
            held = side(i, pts[k].x, pts[k].y);
        for (uint32_t k = 0; k < m && held < 0; ++k) {
            const tagOV_POINT3DD& a = pts[k];
            const tagOV_POINT3DD& e = pts[k + 1 == m ? 0 : k + 1];
            held = side(i, a.x + (e.x - a.x) / 2.0, a.y + (e.y - a.y) / 2.0);
        }
        // j runs all along i: the same outline twice, of which the later one is the hole.
        if (held < 0)
            held = i < j ? 1 : 0;
        inside[j] ^= static_cast<uint8_t>(held);
    };
    auto finish = [&] {
        for (size_t j = 0; j < n; ++j)
            if (inside[j])
                m_contours[j]->SetExternal(0);
    };
    double gl = 0, gt = 0, gr = 0, gb = 0;
    bool any = false, finite = true;
    for (size_t i = 0; i < n; ++i) {
        const Reach& b = reach[i];
        if (b.size == 0)
            continue;
        finite = finite && std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) && std::isfinite(b.bottom);
        gl = any ? std::min(gl, b.left) : b.left;
        gt = any ? std::min(gt, b.top) : b.top;
        gr = any ? std::max(gr, b.right) : b.right;
        gb = any ? std::max(gb, b.bottom) : b.bottom;
        any = true;
    }
    const size_t g = static_cast<size_t>(std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 512.0));
    const double cw = (gr - gl) / static_cast<double>(g), ch = (gb - gt) / static_cast<double>(g);
    const double perW = 1.0 / cw, perH = 1.0 / ch;
    if (n < 64 || !finite || !(cw > 0) || !(ch > 0) || !std::isfinite(perW) || !std::isfinite(perH) ||
        !std::isfinite(cw) || !std::isfinite(ch)) {
        for (size_t j = 0; j < n; ++j) {
            if (reach[j].size < 2)
                continue;
            const tagOV_POINT3DD first = reach[j].points[0];
            for (size_t i = 0; i < n; ++i)
                test(i, j, first.x, first.y);
        }
        finish();
        return;
    }
    // The possible holders (three points or more) by the cells their boxes cover, and the
    // contours to place (two points or more) by the cell of their first point, each in one array
    // in the order of the cells; the contours of a cell are then asked of its holders together,
    // whose records the neighbouring cells mostly share.
    std::vector<uint32_t> holderStart(g * g + 1, 0), holders, placedStart(g * g + 1, 0), fill;
    struct Placed {
        double x, y;
        uint32_t contour;
    };
    std::vector<Placed> placed;
    std::vector<uint32_t> placedCell(n, UINT32_MAX);
    for (size_t j = 0; j < n; ++j) {
        if (reach[j].size < 2)
            continue;
        const tagOV_POINT3DD& p = reach[j].points[0];
        if (!(p.x >= gl && p.x <= gr && p.y >= gt && p.y <= gb))
            continue;   // outside every box
        placedCell[j] = static_cast<uint32_t>(CellOf(p.y, gt, perH, g) * g + CellOf(p.x, gl, perW, g));
        ++placedStart[placedCell[j] + 1];
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            const Reach& b = reach[i];
            if (b.size < 3)
                continue;
            const size_t x0 = CellOf(b.left, gl, perW, g), x1 = CellOf(b.right, gl, perW, g);
            const size_t y0 = CellOf(b.top, gt, perH, g), y1 = CellOf(b.bottom, gt, perH, g);
            for (size_t y = y0; y <= y1; ++y)
                for (size_t x = x0; x <= x1; ++x) {
                    if (pass == 0)
                        ++holderStart[y * g + x + 1];
                    else
                        holders[fill[y * g + x]++] = static_cast<uint32_t>(i);
                }
        }
        if (pass == 0) {
            for (size_t k = 0; k < g * g; ++k)
                holderStart[k + 1] += holderStart[k];
            holders.resize(holderStart[g * g]);
            fill.assign(holderStart.begin(), holderStart.end() - 1);
        }
    }
    for (size_t k = 0; k < g * g; ++k)
        placedStart[k + 1] += placedStart[k];
    placed.resize(placedStart[g * g]);
    fill.assign(placedStart.begin(), placedStart.end() - 1);
    for (size_t j = 0; j < n; ++j)
        if (placedCell[j] != UINT32_MAX)
            placed[fill[placedCell[j]]++] = Placed{reach[j].points[0].x, reach[j].points[0].y, static_cast<uint32_t>(j)};
    // A cell's holders are in the order of the contours. When their boxes' areas do not grow
    // along that order (as when the boxes are up to date), the holders of a contour are a
    // first part of the list: past the first too small for it, all are.
    bool shrinking = true;
    double last = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n && shrinking; ++i) {
        if (reach[i].size < 3)
            continue;
        shrinking = reach[i].area <= last;
        last = reach[i].area;
    }
    for (size_t k = 0; k < g * g; ++k)
        for (uint32_t q = placedStart[k]; q < placedStart[k + 1]; ++q) {
            const Placed& p = placed[q];
            const double least = reach[p.contour].area * (1.0 - 1e-9);
            for (uint32_t h = holderStart[k]; h < holderStart[k + 1]; ++h) {
                if (shrinking && reach[holders[h]].area < least)
                    break;
                test(holders[h], p.contour, p.x, p.y);
            }
        }
    finish();
}

int COV_RegionCmx::PointBelongRegion(double x, double y) const
{
    if (std::isfinite(x) && std::isfinite(y))
        if (const ov::RegionProbe* probe = Probe())
            return probe->Belong(x, y);
    int r = 0;
    for (const auto& c : m_contours)
        if (c)
            r ^= CrossingParity(c->GetData(), c->GetSize(), x, y);
    return r;
}

const ov::RegionProbe* COV_RegionCmx::Probe() const
{
    const ov::RegionProbe* probe = m_probe.load(std::memory_order_acquire);
    if (probe || m_asked.load(std::memory_order_relaxed) >= ov::RegionProbe::kAskedBefore + 1)
        return probe;
    if (m_asked.fetch_add(1, std::memory_order_relaxed) < ov::RegionProbe::kAskedBefore)
        return nullptr;
    // Questions may come from several threads at once: each may make an index, the first
    // published stands and the others are dropped.
    std::unique_ptr<ov::RegionProbe> made;
    try {
        made = std::make_unique<ov::RegionProbe>(m_contours);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const ov::RegionProbe* expected = nullptr;
    if (m_probe.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return made.release();
    return expected;
}

void COV_RegionCmx::Changed()
{
    delete m_probe.exchange(nullptr, std::memory_order_acq_rel);
    m_asked.store(0, std::memory_order_relaxed);
}

int COV_RegionCmx::PointLaysOnPolygon(const tagOV_POINT3DD* point, double tolerance) const
{
    int r = 0;
    for (const auto& c : m_contours) {
        if (!c)
            continue;
        const int a = c->PointLaysOnPolygon(point, 0, tolerance);
        if (a == 2)
            return 2;
        r ^= a;
    }
    return r;
}

int COV_RegionCmx::HitTestPoint(const COV_Point3DD* point, double tolerance, int* contour, int* vertex,
                                COV_Point3DD* found) const
{
    const int from = contour && *contour > 0 ? *contour : 0;
    for (int i = from; i < GetPolygonSize(); ++i) {
        const COV_PolygonD* c = m_contours[static_cast<size_t>(i)].get();
        if (c && c->HitTestPoint(point, tolerance, vertex, found)) {
            if (contour)
                *contour = i;
            return 1;
        }
    }
    return 0;
}

int COV_RegionCmx::HitTestPoint(const CPare* point, double tolerance, int* contour, int* vertex,
                                COV_Point3DD* found) const
{
    const COV_Point3DD p(point->x, point->y, 0.0);
    return HitTestPoint(&p, tolerance, contour, vertex, found);
}

int COV_RegionCmx::HitTestLine(const COV_Point3DD* point, double tolerance, int* contour, int* edge,
                               COV_Point3DD* found) const
{
    if (contour)
        *contour = 0;
    if (edge)
        *edge = 0;
    for (int i = 0; i < GetPolygonSize(); ++i) {
        const COV_PolygonD* c = m_contours[static_cast<size_t>(i)].get();
        if (!c)
            continue;
        const int r = c->HitTestLine(point, tolerance, found);
        if (r >= 0) {
            if (contour)
                *contour = i;
            if (edge)
                *edge = r;
            return 1;
        }
    }
    return 0;
}

int COV_RegionCmx::HitTestLine(const CPare* point, double tolerance, int* contour, int* edge,
                               COV_Point3DD* found) const
{
    const COV_Point3DD p(point->x, point->y, 0.0);
    return HitTestLine(&p, tolerance, contour, edge, found);
}

namespace {

// One region's outline as seen by the overlap test of another region: which pieces of an
// edge lie inside it, outside it or on its outline.
class OutlineProbe {
public:
    OutlineProbe(const COV_RegionCmx& region, const COV_Rect3DD& bound, double tol)
        : m_region(region)
        , m_tol(tol)
        , m_left(std::min(bound.left, bound.right) - tol)
        , m_right(std::max(bound.left, bound.right) + tol)
        , m_top(std::min(bound.top, bound.bottom) - tol)
        , m_bottom(std::max(bound.top, bound.bottom) + tol)
    {
    }

    // What the pieces of segment a.b between its meetings with the outline are: some inside,
    // some outside, and whether a stretch along the outline has both regions on one side.
    // `own` is the region the segment belongs to.
    struct Pieces {
        bool inside = false;
        bool outside = false;
        bool sharedSide = false;
    };

    void Classify(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, const COV_RegionCmx& own, Pieces& out)
    {
        if (std::max(a.x, b.x) < m_left || std::min(a.x, b.x) > m_right || std::max(a.y, b.y) < m_top ||
            std::min(a.y, b.y) > m_bottom) {
            out.outside = true;
            return;
        }
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double len = std::sqrt(len2);
        if (!(len > m_tol))
            return;   // a point: it has no pieces of its own
        // Where the segment meets the outline, as positions 0..1 along it.
        m_cuts.assign({0.0, 1.0});
        auto at = [&](const tagOV_POINT3DD& p) { return ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2; };
        auto add = [&](double t) {
            if (t > 0.0 && t < 1.0)
                m_cuts.push_back(t);
        };
        for (int c = 0; c < m_region.GetPolygonSize(); ++c) {
            const COV_PolygonD* contour = m_region.GetPolygon(c);
            if (!contour)
                continue;
            const tagOV_POINT3DD* p = contour->GetData();
            const uint32_t m = contour->GetSize();
            for (uint32_t k = 0; k < m; ++k) {
                const tagOV_POINT3DD& r = p[k];
                const tagOV_POINT3DD& s = p[k + 1 == m ? 0 : k + 1];
                if (std::max(r.x, s.x) < std::min(a.x, b.x) - m_tol || std::min(r.x, s.x) > std::max(a.x, b.x) + m_tol ||
                    std::max(r.y, s.y) < std::min(a.y, b.y) - m_tol || std::min(r.y, s.y) > std::max(a.y, b.y) + m_tol)
                    continue;
                // Distances of r and s from the segment's line.
                const double dr = (dx * (r.y - a.y) - dy * (r.x - a.x)) / len;
                const double ds = (dx * (s.y - a.y) - dy * (s.x - a.x)) / len;
                const bool rOn = std::fabs(dr) <= m_tol, sOn = std::fabs(ds) <= m_tol;
                if (rOn)
                    add(at(r));
                if (sOn)
                    add(at(s));
                if (rOn || sOn || (dr > 0) == (ds > 0))
                    continue;   // ends on the line are cut above; otherwise it stays on one side
                // r.s crosses the line: where, and whether within the segment.
                const double f = dr / (dr - ds);
                const tagOV_POINT3DD x{r.x + f * (s.x - r.x), r.y + f * (s.y - r.y), 0.0};
                add(at(x));
            }
        }
        std::sort(m_cuts.begin(), m_cuts.end());
        for (size_t k = 0; k + 1 < m_cuts.size(); ++k) {
            const double t0 = m_cuts[k], t1 = m_cuts[k + 1];
            const double pieceLen = (t1 - t0) * len;
            if (!(pieceLen > 2.0 * m_tol))
                continue;
            const double tm = (t0 + t1) / 2.0;
            const double mx = a.x + tm * dx, my = a.y + tm * dy;
            if (!OnOutline(mx, my)) {
                if (m_region.PointBelongRegion(mx, my))
                    out.inside = true;
                else
                    out.outside = true;
                continue;
            }
            // Along the outline: the regions overlap here when both lie on one side of it.
            const double d = std::min(1000.0 * m_tol, pieceLen / 4.0);
            const double nx = -dy / len * d, ny = dx / len * d;
            for (int side : {-1, 1}) {
                const double px = mx + side * nx, py = my + side * ny;
                if (m_region.PointBelongRegion(px, py) && own.PointBelongRegion(px, py))
                    out.sharedSide = true;
            }
        }
    }

private:
    bool OnOutline(double x, double y) const
    {
        for (int c = 0; c < m_region.GetPolygonSize(); ++c) {
            const COV_PolygonD* contour = m_region.GetPolygon(c);
            if (!contour)
                continue;
            const tagOV_POINT3DD* p = contour->GetData();
            const uint32_t m = contour->GetSize();
            for (uint32_t k = 0; k < m; ++k) {
                const tagOV_POINT3DD& a = p[k];
                const tagOV_POINT3DD& e = p[k + 1 == m ? 0 : k + 1];
                const double dx = e.x - a.x, dy = e.y - a.y;
                const double len2 = dx * dx + dy * dy;
                const double t = len2 > 0.0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
                const double ox = a.x + t * dx - x, oy = a.y + t * dy - y;
                if (ox * ox + oy * oy <= m_tol * m_tol)
                    return true;
            }
        }
        return false;
    }

    const COV_RegionCmx& m_region;
    double m_tol;
    double m_left, m_right, m_top, m_bottom;
    std::vector<double> m_cuts;
};

}  // namespace

int COV_RegionCmx::IsIntersect(const COV_RegionCmx* other) const
{
    if (other == nullptr)
        return 0;
    COV_RectD a(m_bound.left, m_bound.top, m_bound.right, m_bound.bottom);
    COV_RectD b(other->m_bound.left, other->m_bound.top, other->m_bound.right, other->m_bound.bottom);
    a.NormalizeRect();
    b.NormalizeRect();
    COV_RectD overlap;
    if (!overlap.IntersectRect(a, b))
        return 0;

    // Each region's outline is cut where it meets the other's and every piece is placed:
    // inside the other region, outside it, or along its outline. A piece inside means the
    // regions overlap; so does a stretch along both outlines with both regions on one side.
    // Vertices alone cannot tell: regions on a grid touch at corners and share edges, and
    // every corner then lies on the other's outline.
    const double magnitude = std::max({std::fabs(a.left), std::fabs(a.right), std::fabs(a.top), std::fabs(a.bottom),
                                       std::fabs(b.left), std::fabs(b.right), std::fabs(b.top), std::fabs(b.bottom)});
    const double tol = std::max(2.220446049250313e-10, 1000.0 * kRoundingUnit * magnitude);
    auto scan = [tol](const COV_RegionCmx& edges, const COV_RegionCmx& against, OutlineProbe::Pieces& seen, bool stopAtInside) {
        OutlineProbe probe(against, against.m_bound, tol);
        for (const auto& c : edges.m_contours) {
            if (!c || c->GetSize() < 2)
                continue;
            const tagOV_POINT3DD* p = c->GetData();
            const uint32_t n = c->GetSize();
            for (uint32_t k = 0; k < n; ++k) {
                probe.Classify(p[k], p[k + 1 == n ? 0 : k + 1], edges, seen);
                if ((seen.inside && seen.outside) || (stopAtInside && seen.inside))
                    return;
            }
        }
    };
    // I1 / O1: pieces of the other region's outline inside / outside this one; I2 / O2 the same
    // the other way round.
    OutlineProbe::Pieces first, second;
    scan(*other, *this, first, false);
    if (first.inside && first.outside)
        return 1;
    scan(*this, *other, second, true);
    if (first.inside && !first.outside && !second.inside && second.outside)
        return 2;   // the other region lies inside this one
    if (first.inside || second.inside || first.sharedSide || second.sharedSide)
        return 1;
    return 0;
}

void COV_RegionCmx::Offset(const COV_Point3DD& d)
{
    Changed();
    for (auto& c : m_contours) {
        if (c)
            c->Offset(d);
    }
    m_bound += d;
}

void COV_RegionCmx::TurningRegion(const tagPARE& centre, double angle)
{
    Changed();
    const double c = std::cos(angle), s = std::sin(angle);
    for (auto& contour : m_contours) {
        if (!contour)
            continue;
        tagOV_POINT3DD* p = contour->GetData();
        for (uint32_t k = 0; k < contour->GetSize(); ++k) {
            const double dx = p[k].x - centre.x, dy = p[k].y - centre.y;
            p[k].x = centre.x + c * dx - s * dy;
            p[k].y = centre.y + s * dx + c * dy;
        }
    }
}

void COV_RegionCmx::SetDecrease(double decrease)
{
    Changed();
    m_decrease = decrease;
    for (auto& c : m_contours) {
        if (c)
            c->SetDecrease(decrease);
    }
}

int COV_RegionCmx::DecreasePoints()
{
    Changed();
    for (auto& c : m_contours) {
        if (!c)
            continue;
        c->SetDecrease(m_decrease);
        if (!c->DecreasePoints())
            return 0;
    }
    return 1;
}

int COV_RegionCmx::DecreasePoints(double decrease)
{
    SetDecrease(decrease);
    return DecreasePoints();
}

int COV_RegionCmx::ChangeVolume(double distance, double factor)
{
    Changed();
    for (auto& c : m_contours) {
        if (c)
            c->ChangeVolume(distance, factor);
    }
    return 1;
}

int64_t COV_RegionCmx::GetSerializeSize(const void* record, int read, size_t length) const
{
    if (record && read) {
        ov::ByteReader in(record, length);
        return in.U32();
    }
    int64_t size = int64_t(kRecordHead) + 4 * int64_t(m_contours.size());
    for (const auto& c : m_contours)
        size += c ? c->GetSerializeSize() : int64_t(COV_PolygonD::kRecordHead);
    return size;
}

int64_t COV_RegionCmx::Serialize(void* record, int read, size_t length)
{
    if (record == nullptr) {
        const int64_t size = GetSerializeSize();
        m_serializedSize = size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(size);
        return size;
    }
    if (!read) {
        const int64_t size = GetSerializeSize();
        // Sizes and offsets are i32 in the record: a larger region cannot be written truthfully.
        if (size > std::numeric_limits<int32_t>::max() || static_cast<uint64_t>(size) > length)
            return 0;
        const int32_t count = GetPolygonSize();
        ov::ByteWriter out(record, length);
        out.I32(static_cast<int32_t>(size));
        out.I32(0);
        out.F64(m_decrease);
        out.I32(m_cancel.load(std::memory_order_relaxed));
        out.I32(0);
        out.F64(m_bound.left);
        out.F64(m_bound.top);
        out.F64(m_bound.right);
        out.F64(m_bound.bottom);
        out.F64(m_bound.zTop);
        out.F64(m_bound.zBottom);
        out.I32(count);
        out.I32(count);
        out.I32(static_cast<int32_t>(kRecordHead));
        out.I32(0);
        int64_t offset = int64_t(kRecordHead) + 4 * int64_t(count);
        for (const auto& c : m_contours) {
            out.I32(static_cast<int32_t>(offset));
            offset += c ? c->GetSerializeSize() : int64_t(COV_PolygonD::kRecordHead);
        }
        if (!out.Ok())
            return 0;
        uint8_t* bytes = static_cast<uint8_t*>(record);
        offset = int64_t(kRecordHead) + 4 * int64_t(count);
        for (const auto& c : m_contours) {
            COV_PolygonD empty;
            COV_PolygonD& contour = c ? *c : empty;
            const int64_t written = contour.Serialize(bytes + offset, 0, length - static_cast<size_t>(offset));
            if (written == 0)
                return 0;
            offset += written;
        }
        m_serializedSize = static_cast<int32_t>(size);
        return size;
    }

    ov::RegionRecordView view;
    const int64_t used = view.Open(record, length);
    if (used == 0)
        return 0;
    std::vector<std::unique_ptr<COV_PolygonD>> contours;
    contours.reserve(static_cast<size_t>(view.GetPolygonSize()));
    for (int i = 0; i < view.GetPolygonSize(); ++i) {
        auto c = std::make_unique<COV_PolygonD>();
        view.GetPolygon(i).CopyTo(*c);
        contours.push_back(std::move(c));
    }
    ov::ByteReader head(record, length);
    head.Skip(16);
    const int32_t cancel = head.I32();
    RemoveRegions();
    Changed();
    m_contours = std::move(contours);
    m_capacity = static_cast<int32_t>(m_contours.size());
    m_serializedSize = static_cast<int32_t>(view.GetTotalSize());
    m_decrease = view.GetDecrease();
    m_cancel.store(cancel, std::memory_order_relaxed);
    m_bound = view.GetBoundRect();
    return used;
}
