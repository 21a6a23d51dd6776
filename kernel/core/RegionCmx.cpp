#include "core/RegionCmx.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RegionRecord.h"
#include "platform/ByteIO.h"

namespace {

constexpr int kContourGrowth = 100;

bool BoundIsZero(const COV_Rect3DD& b)
{
    return b.left == 0.0 && b.top == 0.0 && b.right == 0.0 && b.bottom == 0.0;
}

double BoundArea(const COV_Rect3DD& b)
{
    return (b.right - b.left) * (b.bottom - b.top);
}

double Orient(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, const tagOV_POINT3DD& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether two segments cross at a single point inside both.
bool ProperCrossing(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, const tagOV_POINT3DD& c,
                    const tagOV_POINT3DD& d)
{
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const double o1 = Orient(a, b, c), o2 = Orient(a, b, d);
    const double o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

}  // namespace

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
    m_contours.erase(m_contours.begin() + index);
    if (define)
        DefineExternal();
}

void COV_RegionCmx::RemovePolygons()
{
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
    for (auto& c : m_contours) {
        if (!c)
            continue;
        if (BoundIsZero(c->GetBoundRect()))
            c->UpdateBoundRect();
        c->SetExternal(1);
    }
    std::stable_sort(m_contours.begin(), m_contours.end(),
                     [](const std::unique_ptr<COV_PolygonD>& a, const std::unique_ptr<COV_PolygonD>& b) {
                         if (!a || !b)
                             return a && !b;
                         return BoundArea(a->GetBoundRect()) > BoundArea(b->GetBoundRect());
                     });

    // Nesting: a contour inside an odd number of larger ones is a hole. Each larger contour is
    // asked only about first vertices near its box: farther off, both of its tests answer 0.
    constexpr double kOnTolerance = 2.220446049250313e-10;
    const size_t n = m_contours.size();
    struct Reach {
        double left, top, right, bottom;
    };
    std::vector<Reach> reach(n);
    for (size_t i = 0; i < n; ++i) {
        const COV_PolygonD* c = m_contours[i].get();
        if (!c || c->GetSize() == 0)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        const uint32_t m = c->GetSize();
        double l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y, minDy = 0.0;
        for (uint32_t k = 0; k < m; ++k) {
            const tagOV_POINT3DD& a = p[k];
            const tagOV_POINT3DD& e = p[k + 1 == m ? 0 : k + 1];
            l = std::min(l, a.x);
            r = std::max(r, a.x);
            t = std::min(t, a.y);
            b = std::max(b, a.y);
            const double dy = std::fabs(e.y - a.y);
            if (dy >= kOnTolerance && (minDy == 0.0 || dy < minDy))
                minDy = dy;
        }
        // Off to the side by g, a point is at least g x |dy| from every steep edge in the
        // outline test's measure, so a margin of tolerance / |dy| keeps every answer of 2.
        const double mx = minDy > 0.0 ? kOnTolerance / minDy : 0.0;
        reach[i] = Reach{l - mx, t - kOnTolerance, r + mx, b + kOnTolerance};
    }
    // Each pair toggles the flag of the smaller contour on its own, so the pairs can be found in
    // any order: through a grid of the boxes when the coordinates allow one.
    auto test = [&](size_t i, size_t j) {
        const COV_PolygonD* ci = m_contours[i].get();
        COV_PolygonD* cj = m_contours[j].get();
        if (!ci || ci->GetSize() == 0 || !cj || cj->GetSize() < 2)
            return;   // a contour of fewer than two points has no test point: it stays outer
        const tagOV_POINT3DD* pts = cj->GetData();
        const Reach& box = reach[i];
        if (!(pts[0].x >= box.left && pts[0].x <= box.right && pts[0].y >= box.top && pts[0].y <= box.bottom))
            return;
        const tagOV_POINT3DD* point = ci->PointLaysOnPolygon(&pts[0], 0, kOnTolerance) ? &pts[1] : &pts[0];
        if (ci->Point3DBelongPolygon(point, 0))
            cj->SetExternal(cj->GetExternal() ? 0 : 1);
    };
    double gl = 0, gt = 0, gr = 0, gb = 0;
    bool any = false, finite = true;
    for (size_t i = 0; i < n; ++i) {
        if (!m_contours[i] || m_contours[i]->GetSize() == 0)
            continue;
        const Reach& b = reach[i];
        finite = finite && std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) && std::isfinite(b.bottom);
        gl = any ? std::min(gl, b.left) : b.left;
        gt = any ? std::min(gt, b.top) : b.top;
        gr = any ? std::max(gr, b.right) : b.right;
        gb = any ? std::max(gb, b.bottom) : b.bottom;
        any = true;
    }
    const size_t g = static_cast<size_t>(std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 512.0));
    const double cw = (gr - gl) / static_cast<double>(g), ch = (gb - gt) / static_cast<double>(g);
    if (n < 64 || !finite || !(cw > 0) || !(ch > 0) || !std::isfinite(cw) || !std::isfinite(ch)) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                test(i, j);
        return;
    }
    auto cell = [](double v, double origin, double step, size_t count) {
        const double f = std::floor((v - origin) / step);
        return f > 0 ? std::min(count - 1, static_cast<size_t>(f)) : size_t(0);
    };
    std::vector<std::vector<uint32_t>> cells(g * g);
    for (size_t i = 0; i < n; ++i) {
        if (!m_contours[i] || m_contours[i]->GetSize() == 0)
            continue;
        const Reach& b = reach[i];
        const size_t x0 = cell(b.left, gl, cw, g), x1 = cell(b.right, gl, cw, g);
        const size_t y0 = cell(b.top, gt, ch, g), y1 = cell(b.bottom, gt, ch, g);
        for (size_t y = y0; y <= y1; ++y)
            for (size_t x = x0; x <= x1; ++x)
                cells[y * g + x].push_back(static_cast<uint32_t>(i));
    }
    for (size_t j = 1; j < n; ++j) {
        const COV_PolygonD* cj = m_contours[j].get();
        if (!cj || cj->GetSize() < 2)
            continue;
        const tagOV_POINT3DD& p = cj->GetData()[0];
        if (!(p.x >= gl && p.x <= gr && p.y >= gt && p.y <= gb))
            continue;   // outside every box
        for (uint32_t i : cells[cell(p.y, gt, ch, g) * g + cell(p.x, gl, cw, g)]) {
            if (i < j)
                test(i, j);
        }
    }
}

int COV_RegionCmx::PointBelongRegion(double x, double y) const
{
    int r = 0;
    for (const auto& c : m_contours) {
        if (c)
            r ^= c->PointBelongPolygon(x, y, 0);
    }
    return r;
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

    // Vertices of one region inside and outside the other; stops once both have been seen.
    auto scan = [](const COV_RegionCmx& points, const COV_RegionCmx& against, bool& in, bool& out) {
        for (const auto& c : points.m_contours) {
            if (!c)
                continue;
            const tagOV_POINT3DD* p = c->GetData();
            for (uint32_t k = 0; k < c->GetSize(); ++k) {
                if (against.PointBelongRegion(p[k].x, p[k].y))
                    in = true;
                else
                    out = true;
                if (in && out)
                    return;
            }
        }
    };
    bool in1 = false, out1 = false, in2 = false, out2 = false;
    scan(*other, *this, in1, out1);
    if (in1 && out1)
        return 1;
    scan(*this, *other, in2, out2);
    if (in2 && out2)
        return 1;
    if (in1 && !out1 && !in2 && out2)
        return 2;
    if (!in1 && out1 && !in2 && out2) {
        // No vertex of either lies inside the other, yet their edges may still cross (two bars
        // laid over each other as a plus sign): a crossing means they overlap.
        for (const auto& ca : m_contours) {
            if (!ca || ca->GetSize() < 2)
                continue;
            const tagOV_POINT3DD* pa = ca->GetData();
            const uint32_t na = ca->GetSize();
            for (const auto& cb : other->m_contours) {
                if (!cb || cb->GetSize() < 2)
                    continue;
                const tagOV_POINT3DD* pb = cb->GetData();
                const uint32_t nb = cb->GetSize();
                for (uint32_t i = 0; i < na; ++i) {
                    const tagOV_POINT3DD& a1 = pa[i];
                    const tagOV_POINT3DD& a2 = pa[i + 1 == na ? 0 : i + 1];
                    for (uint32_t j = 0; j < nb; ++j) {
                        if (ProperCrossing(a1, a2, pb[j], pb[j + 1 == nb ? 0 : j + 1]))
                            return 1;
                    }
                }
            }
        }
        return 0;
    }
    return 1;
}

void COV_RegionCmx::Offset(const COV_Point3DD& d)
{
    for (auto& c : m_contours) {
        if (c)
            c->Offset(d);
    }
    m_bound += d;
}

void COV_RegionCmx::TurningRegion(const tagPARE& centre, double angle)
{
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
    m_decrease = decrease;
    for (auto& c : m_contours) {
        if (c)
            c->SetDecrease(decrease);
    }
}

int COV_RegionCmx::DecreasePoints()
{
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
    m_contours = std::move(contours);
    m_capacity = static_cast<int32_t>(m_contours.size());
    m_serializedSize = static_cast<int32_t>(view.GetTotalSize());
    m_decrease = view.GetDecrease();
    m_cancel.store(cancel, std::memory_order_relaxed);
    m_bound = view.GetBoundRect();
    return used;
}
