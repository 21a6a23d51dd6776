// The rectangle approximation of a complex region: scan conversion of the contours into bands of
// rectangles, the set operations on those lists, and the outline of a list back into contours.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <list>
#include <map>

#include "core/RegionCmx.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kSlopeTolerance = 2.220446049250313e-10;
constexpr double kUnionTolerance = 2.220446049250313e-10;

// ---------------------------------------------------------------------------------------------
// Band merging

struct Node {
    tagOV_RECTD r;
    int source;   // 1 this region, 0 the other (difference and symmetric difference)
};
using NodeList = std::list<Node>;

bool KeyLess(const tagOV_RECTD& a, const tagOV_RECTD& b)
{
    return a.top < b.top || (a.top == b.top && a.left < b.left);
}

enum class Merge { Union, Reformation, Difference, SymmetricDifference };

// The output of a merge, with an index by bottom edge so that "an earlier rectangle ending where
// this band starts" is found without walking the whole output.
class BandOutput {
public:
    std::vector<tagOV_RECTD> rects;

    void Append(const tagOV_RECTD& r)
    {
        m_byBottom.emplace(r.bottom, rects.size());
        rects.push_back(r);
    }
    void SetBottom(size_t i, double bottom)
    {
        auto range = m_byBottom.equal_range(rects[i].bottom);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == i) {
                m_byBottom.erase(it);
                break;
            }
        }
        rects[i].bottom = bottom;
        m_byBottom.emplace(bottom, i);
    }
    // The last rectangle whose bottom lies within t of `bottom` and that satisfies `pred`.
    template <class Pred>
    long FindLast(double bottom, double t, Pred pred) const
    {
        long best = -1;
        for (auto it = m_byBottom.lower_bound(bottom - t); it != m_byBottom.end() && it->first <= bottom + t; ++it) {
            if (std::fabs(it->first - bottom) < t && static_cast<long>(it->second) > best && pred(rects[it->second]))
                best = static_cast<long>(it->second);
        }
        return best;
    }

private:
    std::multimap<double, size_t> m_byBottom;
};

class BandMerger {
public:
    explicit BandMerger(Merge mode)
        : m_mode(mode)
        , m_t(mode == Merge::Union ? kUnionTolerance : kEps)
        , m_tj(mode == Merge::Union ? kUnionTolerance : 0.0)
    {
    }

    // Takes a rectangle in (normalised; dropped when narrower or lower than the tolerance).
    void Take(const tagOV_RECTD& rect, int source)
    {
        COV_RectD r(rect);
        r.NormalizeRect();
        if (!(r.right - r.left >= m_t) || !(r.bottom - r.top >= m_t))
            return;
        m_input.push_back(Node{r, source});
    }
    bool Empty() const { return m_input.empty(); }

    std::vector<tagOV_RECTD> Run(bool sorted)
    {
        if (sorted)
            std::stable_sort(m_input.begin(), m_input.end(), [](const Node& a, const Node& b) { return KeyLess(a.r, b.r); });
        NodeList list(m_input.begin(), m_input.end());
        m_input.clear();
        BandOutput out;
        std::vector<NodeList::iterator> joined;
        while (!list.empty()) {
            const auto head = list.begin();
            double L = head->r.left, T = head->r.top, R = head->r.right, B = head->r.bottom;
            joined.assign(1, head);
            for (auto it = std::next(head); it != list.end(); ++it) {
                const tagOV_RECTD& n = it->r;
                if (std::fabs(n.top - T) < m_t && n.left <= R + m_tj) {
                    joined.push_back(it);
                    R = std::max(R, n.right);
                    B = std::min(B, n.bottom);
                    continue;
                }
                if (n.top >= B - m_tj)
                    break;
                const bool overlap = m_mode == Merge::Union ? (n.right >= L + m_tj && n.left <= R - m_tj)
                                                            : (n.right >= L && n.left <= R);
                if (!overlap)
                    continue;
                if (m_mode == Merge::SymmetricDifference || (m_mode == Merge::Difference && it->source == 0) ||
                    n.left < L - m_tj || n.right > R + m_tj) {
                    B = n.top;
                    break;
                }
                joined.push_back(it);
            }

            switch (m_mode) {
            case Merge::Union:
            case Merge::Reformation:
                EmitBand(out, L, T, R, B);
                break;
            case Merge::Difference:
                EmitDifference(out, joined, L, T, R, B);
                break;
            case Merge::SymmetricDifference:
                EmitSymmetric(out, joined, T, B);
                break;
            }

            // The band takes the covered part of every node that joined it.
            for (auto it : joined) {
                if (!(B > it->r.top))
                    continue;
                if (B >= it->r.bottom - m_tj) {
                    list.erase(it);
                    continue;
                }
                it->r.top = B;
                auto pos = std::next(it);
                while (pos != list.end() && !KeyLess(it->r, pos->r))
                    ++pos;
                list.splice(pos, list, it);
            }
        }
        return std::move(out.rects);
    }

private:
    void EmitBand(BandOutput& out, double L, double T, double R, double B)
    {
        for (size_t i = out.rects.size(); i-- > 0;) {
            const tagOV_RECTD& r = out.rects[i];
            if (!(std::fabs(r.bottom - T) < m_t))
                break;
            if (std::fabs(r.left - L) < m_t && std::fabs(r.right - R) < m_t) {
                out.SetBottom(i, B);
                return;
            }
        }
        out.Append(tagOV_RECTD{L, T, R, B});
    }

    void EmitPiece(BandOutput& out, double l, double T, double r, double B, bool last)
    {
        const double t = m_t;
        const long down = out.FindLast(T, t, [&](const tagOV_RECTD& o) {
            return std::fabs(o.left - l) < t && std::fabs(o.right - r) < t;
        });
        long right = -1;
        if (last) {
            right = out.FindLast(B, t, [&](const tagOV_RECTD& o) {
                return std::fabs(o.right - l) < t && std::fabs(o.top - T) < t;
            });
        }
        if (down >= 0 && down >= right) {
            out.SetBottom(static_cast<size_t>(down), B);
        } else if (right >= 0) {
            out.rects[static_cast<size_t>(right)].right = r;
        } else {
            out.Append(tagOV_RECTD{l, T, r, B});
        }
    }

    void EmitDifference(BandOutput& out, const std::vector<NodeList::iterator>& joined, double L, double T, double R,
                        double B)
    {
        std::vector<std::pair<double, double>> pieces;
        double cursor = L;
        for (auto it : joined) {
            if (it->source != 0)
                continue;
            if (it->r.left > cursor)
                pieces.emplace_back(cursor, it->r.left);
            cursor = std::max(cursor, it->r.right);
        }
        if (cursor < R)
            pieces.emplace_back(cursor, R);
        for (size_t i = 0; i < pieces.size(); ++i)
            EmitPiece(out, pieces[i].first, T, pieces[i].second, B, i + 1 == pieces.size());
    }

    void EmitSymmetric(BandOutput& out, const std::vector<NodeList::iterator>& joined, double T, double B)
    {
        // The stretches covered by exactly one node; touching stretches are joined.
        std::vector<std::pair<double, int>> events;
        for (auto it : joined) {
            events.emplace_back(it->r.left, +1);
            events.emplace_back(it->r.right, -1);
        }
        std::sort(events.begin(), events.end());
        std::vector<std::pair<double, double>> pieces;
        int depth = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const double x = events[i].first;
            depth += events[i].second;
            if (i + 1 < events.size() && events[i + 1].first == x)
                continue;
            const double next = i + 1 < events.size() ? events[i + 1].first : x;
            if (depth == 1 && next > x) {
                if (!pieces.empty() && pieces.back().second >= x)
                    pieces.back().second = next;
                else
                    pieces.emplace_back(x, next);
            }
        }
        for (const auto& p : pieces) {
            const double t = m_t;
            const long down = out.FindLast(T, t, [&](const tagOV_RECTD& o) {
                return std::fabs(o.left - p.first) < t && std::fabs(o.right - p.second) < t;
            });
            if (down >= 0)
                out.SetBottom(static_cast<size_t>(down), B);
            else
                out.Append(tagOV_RECTD{p.first, T, p.second, B});
        }
    }

    Merge m_mode;
    double m_t;
    double m_tj;
    std::vector<Node> m_input;
};

void TakeList(BandMerger& merger, const COV_RgnD* rgn, int source)
{
    if (rgn == nullptr)
        return;
    for (uint32_t i = 0; i < rgn->GetSize(); ++i)
        merger.Take(rgn->GetData()[i], source);
}

void StoreList(COV_RgnD& rgn, const std::vector<tagOV_RECTD>& rects)
{
    if (!rgn.SetSize(static_cast<uint32_t>(rects.size())))
        return;
    std::copy(rects.begin(), rects.end(), rgn.GetData());
}

std::vector<COV_RegionCmx*> Collect(unsigned long count, va_list args)
{
    std::vector<COV_RegionCmx*> regions;
    for (unsigned long i = 0; i < count; ++i)
        regions.push_back(va_arg(args, COV_RegionCmx*));
    return regions;
}

// ---------------------------------------------------------------------------------------------
// Scan conversion

struct ScanEdge {
    int contour;
    tagOV_POINT3DD lo;   // the vertex with the smaller y
    tagOV_POINT3DD hi;   // the vertex with the larger y
};

struct ActiveEdge {
    double x;       // x at the scan line
    double slope;   // dx / dy (the line's -b / a)
    bool vertical;
    int contour;
};

}  // namespace

COV_RgnD& COV_RegionCmx::EnsureRgn()
{
    if (!m_rgn)
        CreateRegion();
    if (!m_rgn)
        m_rgn = std::make_unique<COV_RgnD>();
    return *m_rgn;
}

int COV_RegionCmx::CreateRegion()
{
    if (m_contours.empty()) {
        if (!m_rgn)
            m_rgn = std::make_unique<COV_RgnD>();
        return 0;
    }
    // The bound from the contours' own bounds.
    bool seeded = false;
    for (const auto& c : m_contours) {
        if (!c)
            continue;
        const COV_Rect3DD b = c->GetBoundRect();
        if (!seeded) {
            m_bound.CopyRect(&b);
            seeded = true;
        } else {
            m_bound.left = std::min(m_bound.left, b.left);
            m_bound.top = std::min(m_bound.top, b.top);
            m_bound.right = std::max(m_bound.right, b.right);
            m_bound.bottom = std::max(m_bound.bottom, b.bottom);
        }
    }
    m_bound.zTop = 0.0;
    m_bound.zBottom = 0.0;

    std::vector<ScanEdge> edges;
    for (size_t i = 0; i < m_contours.size(); ++i) {
        const COV_PolygonD* c = m_contours[i].get();
        if (!c || c->GetSize() == 0)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        const uint32_t n = c->GetSize();
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD& v = p[k];
            const tagOV_POINT3DD& prev = p[k == 0 ? n - 1 : k - 1];
            const tagOV_POINT3DD& next = p[k + 1 == n ? 0 : k + 1];
            if (prev.y > v.y)
                edges.push_back(ScanEdge{static_cast<int>(i), v, prev});
            if (next.y > v.y)
                edges.push_back(ScanEdge{static_cast<int>(i), v, next});
        }
    }
    std::stable_sort(edges.begin(), edges.end(), [](const ScanEdge& a, const ScanEdge& b) { return a.lo.y < b.lo.y; });

    const double W = std::fabs(m_bound.right - m_bound.left);
    const double H = std::fabs(m_bound.bottom - m_bound.top);
    const double minStep = std::sqrt(H * W) * 1e-06;
    const double e = kSlopeTolerance;
    std::vector<tagOV_RECTD> rects;
    rects.reserve(1000);
    std::vector<size_t> started;   // edges whose lower end the scan has passed, in sorted order
    std::vector<ActiveEdge> active;
    size_t next = 0;
    double y = m_bound.top;
    while (y < m_bound.bottom) {
        while (next < edges.size() && edges[next].lo.y <= y)
            started.push_back(next++);
        // An edge whose upper end the scan line has reached never becomes active again.
        started.erase(std::remove_if(started.begin(), started.end(),
                                     [&](size_t k) { return !(y < edges[k].hi.y) || !(edges[k].hi.y - edges[k].lo.y > e); }),
                      started.end());
        double nextY = next < edges.size() ? edges[next].lo.y : m_bound.bottom;
        active.clear();
        for (size_t k : started) {
            const ScanEdge& s = edges[k];
            const double slope = (s.hi.x - s.lo.x) / (s.hi.y - s.lo.y);
            active.push_back(ActiveEdge{s.lo.x + (y - s.lo.y) * slope, slope, std::fabs(s.hi.x - s.lo.x) < e, s.contour});
            nextY = std::min(nextY, s.hi.y);
        }
        // Ordered by x; edges leaving one vertex by their slope, so that the order also holds
        // lower in the band, where the spans are measured (in the order of the sorted edges
        // two such edges could make neighbouring spans overlap).
        std::stable_sort(active.begin(), active.end(), [](const ActiveEdge& a, const ActiveEdge& b) {
            return a.x < b.x || (a.x == b.x && a.slope < b.slope);
        });
        if (active.empty()) {
            if (next >= edges.size())
                break;   // nothing starts further down: the scan is over
            y = edges[next].lo.y;
            continue;
        }
        double S;
        if (active.size() == 1) {
            S = e;
        } else {
            S = std::numeric_limits<double>::infinity();
            for (size_t j = 1; j < active.size(); ++j) {
                const ActiveEdge& a = active[j - 1];
                const ActiveEdge& b = active[j];
                double candidate;
                if (a.vertical && b.vertical) {
                    candidate = nextY - y;
                } else {
                    const double step = 2.0 * H * std::sqrt(1e-06 / (std::fabs(b.slope) + std::fabs(a.slope)));
                    if (step > minStep)
                        candidate = step;
                    else
                        candidate = nextY - y >= minStep ? nextY - y : minStep;
                }
                S = std::min(S, std::max(candidate, minStep));
            }
            S = std::max(S, e);
        }
        double height = std::max(S, minStep);
        // A band ends at the next vertex at the latest: past it the edges' lines no longer bound
        // the region, and spans measured on them overlap their neighbours. (There are only as
        // many such short bands as vertices.)
        if (nextY > y && nextY - y < height) {
            S = nextY - y;
            height = S;
        }
        const double ym = y + S / 2.0;
        for (size_t j = 1; j < active.size(); ++j) {
            const ActiveEdge& a = active[j - 1];
            const ActiveEdge& b = active[j];
            const double xa = a.x + a.slope * S / 2.0;
            const double xb = b.x + b.slope * S / 2.0;
            const COV_PolygonD* c = m_contours[static_cast<size_t>(a.contour)].get();
            const int r = c->PointLaysOnPolygon((xa + xb) / 2.0, ym, 0, e);
            const bool filled = c->GetExternal() ? r == 1 : r == 0;
            if (!filled || xa == xb)
                continue;
            rects.push_back(tagOV_RECTD{std::min(xa, xb), y, std::max(xa, xb), y + height});
        }
        const double ny = y + height;
        if (!(ny > y))
            break;   // the step is below the resolution of y here: no further band can be made
        y = ny;
    }

    if (!m_rgn)
        m_rgn = std::make_unique<COV_RgnD>();
    if (!m_rgn->SetSize(static_cast<uint32_t>(rects.size())))
        return 0;
    std::copy(rects.begin(), rects.end(), m_rgn->GetData());
    UpdateBoundRect();
    return 1;
}

int COV_RegionCmx::UpdateRegion()
{
    CreateRegion();
    return 0;
}

int COV_RegionCmx::UnionRegion(unsigned long count, COV_RegionCmx** regions)
{
    std::vector<COV_RegionCmx*> others;
    for (unsigned long i = 0; regions && i < count; ++i) {
        if (regions[i])
            others.push_back(regions[i]);
    }
    COV_RgnD& own = EnsureRgn();
    for (COV_RegionCmx* r : others)
        r->EnsureRgn();
    BandMerger merger(Merge::Union);
    TakeList(merger, &own, 1);
    for (COV_RegionCmx* r : others)
        TakeList(merger, r->m_rgn.get(), 1);
    if (merger.Empty())
        return 0;
    const std::vector<tagOV_RECTD> rects = merger.Run(true);
    for (COV_RegionCmx* r : others) {
        COV_RectD u;
        u.UnionRect(m_bound, r->m_bound);
        m_bound.CopyRect(&u);
    }
    StoreList(*m_rgn, rects);
    m_rgn->SetBoundRect(COV_RectD(m_bound.left, m_bound.top, m_bound.right, m_bound.bottom));
    return 1;
}

int COV_RegionCmx::UnionRegion(unsigned long count, ...)
{
    va_list args;
    va_start(args, count);
    std::vector<COV_RegionCmx*> regions = Collect(count, args);
    va_end(args);
    return UnionRegion(count, regions.data());
}

void COV_RegionCmx::UnionRect()
{
    UnionRegion(0ul, static_cast<COV_RegionCmx**>(nullptr));
}

int COV_RegionCmx::CrossingRegion(unsigned long count, COV_RegionCmx** regions)
{
    if (count == 0 || regions == nullptr)
        return 0;
    std::vector<COV_RegionCmx*> all{this};
    for (unsigned long i = 0; i < count; ++i) {
        if (regions[i])
            all.push_back(regions[i]);
    }
    for (COV_RegionCmx* r : all)
        r->EnsureRgn();

    auto emptyResult = [this] {
        m_rgn->SetSize(0);
        m_rgn->SetBoundRect(COV_RectD());
        m_bound = COV_Rect3DD();
        return 1;
    };
    COV_RectD window(m_bound.left, m_bound.top, m_bound.right, m_bound.bottom);
    for (size_t i = 1; i < all.size(); ++i) {
        const COV_Rect3DD& b = all[i]->m_bound;
        window.SubtractRect(window, COV_RectD(b.left, b.top, b.right, b.bottom));
    }
    if (window.right <= window.left || window.bottom <= window.top)
        return emptyResult();

    std::vector<std::vector<tagOV_RECTD>> lists;
    for (COV_RegionCmx* r : all) {
        std::vector<tagOV_RECTD> in;
        const COV_RgnD& rgn = *r->m_rgn;
        for (uint32_t k = 0; k < rgn.GetSize(); ++k) {
            const tagOV_RECTD& q = rgn.GetData()[k];
            if (q.left < window.right && q.right > window.left && q.top < window.bottom && q.bottom > window.top &&
                q.right - q.left >= kEps && q.bottom - q.top >= kEps)
                in.push_back(q);
        }
        if (in.empty())
            return emptyResult();
        std::stable_sort(in.begin(), in.end(), KeyLess);
        lists.push_back(std::move(in));
    }
    std::vector<tagOV_RECTD> current = std::move(lists[0]);
    for (size_t i = 1; i < lists.size(); ++i) {
        std::vector<tagOV_RECTD> fresh;
        // Both lists run down by top edge: a rectangle of the other list that ends above this
        // one's top meets none of the later ones either, so the scan of the other list starts
        // past the run of such rectangles at its head (from its head again if a top goes back).
        const std::vector<tagOV_RECTD>& other = lists[i];
        size_t start = 0;
        double lastTop = -std::numeric_limits<double>::infinity();
        for (const tagOV_RECTD& c : current) {
            if (c.bottom <= window.top)
                continue;
            if (c.top >= window.bottom)
                break;
            if (!(c.top >= lastTop))
                start = 0;
            lastTop = c.top;
            while (start < other.size() && other[start].bottom <= c.top)
                ++start;
            for (size_t k = start; k < other.size(); ++k) {
                const tagOV_RECTD& q = other[k];
                if (q.top >= c.bottom)
                    break;
                const tagOV_RECTD x{std::max(c.left, q.left), std::max(c.top, q.top), std::min(c.right, q.right),
                                    std::min(c.bottom, q.bottom)};
                if (x.left < x.right && x.top < x.bottom)
                    fresh.push_back(x);
            }
        }
        std::stable_sort(fresh.begin(), fresh.end(), KeyLess);
        current = std::move(fresh);
    }
    StoreList(*m_rgn, current);
    UpdateBoundRect();
    ReformationRegion(1);
    return 1;
}

int COV_RegionCmx::CrossingRegion(unsigned long count, ...)
{
    va_list args;
    va_start(args, count);
    std::vector<COV_RegionCmx*> regions = Collect(count, args);
    va_end(args);
    return CrossingRegion(count, regions.data());
}

int COV_RegionCmx::DifferenceRegion(COV_RegionCmx* other)
{
    if (other == nullptr)
        return 1;
    COV_RgnD& own = EnsureRgn();
    other->EnsureRgn();
    BandMerger merger(Merge::Difference);
    TakeList(merger, &own, 1);
    TakeList(merger, other->m_rgn.get(), 0);
    if (merger.Empty())
        return 0;
    StoreList(*m_rgn, merger.Run(true));
    UpdateBoundRect();
    return 1;
}

int COV_RegionCmx::SimmetricDiffRegion(COV_RegionCmx* other)
{
    if (other == nullptr)
        return 1;
    COV_RgnD& own = EnsureRgn();
    other->EnsureRgn();
    BandMerger merger(Merge::SymmetricDifference);
    TakeList(merger, &own, 1);
    TakeList(merger, other->m_rgn.get(), 0);
    if (merger.Empty())
        return 0;
    StoreList(*m_rgn, merger.Run(true));
    UpdateBoundRect();
    return 1;
}

int COV_RegionCmx::ReformationRegion(int sorted)
{
    if (!m_rgn)
        return 0;
    BandMerger merger(Merge::Reformation);
    TakeList(merger, m_rgn.get(), 1);
    if (merger.Empty())
        return 0;
    StoreList(*m_rgn, merger.Run(sorted != 0));
    return 1;
}

int COV_RegionCmx::CreatePolygon(int define)
{
    const COV_RgnD& rgn = EnsureRgn();
    const uint32_t n = rgn.GetSize();
    if (n == 0) {
        RemovePolygons();
        return 1;
    }
    RemovePolygons();
    m_cancel.store(0, std::memory_order_relaxed);
    auto cancelled = [this] {
        if (m_cancel.load(std::memory_order_relaxed) == 0)
            return false;
        m_cancel.store(0, std::memory_order_relaxed);
        return true;
    };

    enum : uint32_t { kLeft = 1, kRight = 2 };
    struct Record {
        uint32_t flags;
        tagOV_RECTD r;
        std::vector<uint32_t> top;      // rectangles touching the top edge, by left
        std::vector<uint32_t> bottom;   // rectangles touching the bottom edge, by left
    };
    std::vector<Record> recs(n);
    const tagOV_RECTD* rects = rgn.GetData();
    for (uint32_t i = 0; i < n; ++i)
        recs[i] = Record{kLeft | kRight, rects[i], {}, {}};

    // Rectangles touch when one's bottom lies within 1e-8 of the other's top and they overlap
    // in x; found through the rectangles ordered by bottom.
    constexpr double kTouch = 1e-08;
    std::vector<uint32_t> byBottom(n);
    for (uint32_t i = 0; i < n; ++i)
        byBottom[i] = i;
    std::sort(byBottom.begin(), byBottom.end(), [&](uint32_t a, uint32_t b) { return rects[a].bottom < rects[b].bottom; });
    for (uint32_t i = 0; i < n; ++i) {
        if (cancelled())
            return 0;
        const tagOV_RECTD& ri = rects[i];
        auto it = std::lower_bound(byBottom.begin(), byBottom.end(), ri.top - kTouch,
                                   [&](uint32_t k, double v) { return rects[k].bottom < v; });
        for (; it != byBottom.end() && rects[*it].bottom <= ri.top + kTouch; ++it) {
            const uint32_t j = *it;
            const tagOV_RECTD& rj = rects[j];
            if (j == i || !(std::fabs(ri.top - rj.bottom) < kTouch) || !(ri.left < rj.right && rj.left < ri.right))
                continue;
            recs[i].top.push_back(j);
            recs[j].bottom.push_back(i);
        }
    }
    auto byLeft = [&](uint32_t a, uint32_t b) { return rects[a].left < rects[b].left || (rects[a].left == rects[b].left && a < b); };
    for (Record& rec : recs) {
        std::sort(rec.top.begin(), rec.top.end(), byLeft);
        std::sort(rec.bottom.begin(), rec.bottom.end(), byLeft);
    }

    auto sideX = [&](uint32_t k, uint32_t side) { return side == kLeft ? rects[k].left : rects[k].right; };
    auto oppositeX = [&](uint32_t k, uint32_t side) { return side == kLeft ? rects[k].right : rects[k].left; };
    auto other = [](uint32_t side) { return side == kLeft ? kRight : kLeft; };
    std::vector<tagOV_POINT3DD> pts;
    pts.reserve(10000);
    // Each step clears a side bit or turns; a walk longer than this cannot come from a list of
    // rectangles that do not overlap, and is given up rather than run for ever.
    const uint64_t maxSteps = 8ull * n + 16;
    for (uint32_t d = 0; d < n; ++d) {
        while (recs[d].flags & (kLeft | kRight)) {
            const uint32_t startSide = (recs[d].flags & kLeft) ? kLeft : kRight;
            uint32_t P = d;
            uint32_t s = startSide;
            bool down = true;
            long V = -1;
            bool turned = false;
            uint64_t steps = 0;
            bool complete = false;
            pts.clear();
            for (uint64_t guard = 0; guard < maxSteps; ++guard) {
                if (cancelled())
                    return 0;
                if (V >= 0) {
                    const std::vector<uint32_t>& list = down ? recs[P].top : recs[P].bottom;
                    const double vLeft = rects[V].left;
                    long Q = -1;
                    if (s == kLeft) {
                        for (size_t k = list.size(); k-- > 0;) {
                            if (rects[list[k]].left < vLeft) {
                                Q = list[k];
                                break;
                            }
                        }
                    } else {
                        for (uint32_t q : list) {
                            if (rects[q].left > vLeft) {
                                Q = q;
                                break;
                            }
                        }
                    }
                    if (Q >= 0) {
                        const uint32_t v = static_cast<uint32_t>(V), q = static_cast<uint32_t>(Q);
                        pts.push_back({sideX(v, s), down ? rects[v].bottom : rects[v].top, 0.0});
                        pts.push_back({oppositeX(q, s), down ? rects[q].bottom : rects[q].top, 0.0});
                        s = other(s);
                        V = P;
                        P = q;
                        down = !down;
                        turned = true;
                        continue;
                    }
                    if (turned) {
                        turned = false;
                    } else {
                        const uint32_t v = static_cast<uint32_t>(V);
                        if (sideX(P, s) - sideX(v, s) != 0.0) {
                            pts.push_back({sideX(v, s), down ? rects[v].bottom : rects[v].top, 0.0});
                            pts.push_back({sideX(P, s), down ? rects[P].top : rects[P].bottom, 0.0});
                        } else {
                            pts.push_back({sideX(v, s), (rects[v].top + rects[v].bottom) / 2.0, 0.0});
                        }
                    }
                }
                if (P == d && s == startSide && steps != 0) {
                    complete = true;
                    break;
                }
                ++steps;
                const std::vector<uint32_t>& onward = down ? recs[P].bottom : recs[P].top;
                if (!onward.empty()) {
                    recs[P].flags &= ~s;
                    V = P;
                    P = s == kLeft ? onward.front() : onward.back();
                    continue;
                }
                const double yEdge = down ? rects[P].bottom : rects[P].top;
                pts.push_back({sideX(P, s), yEdge, 0.0});
                pts.push_back({oppositeX(P, s), yEdge, 0.0});
                recs[P].flags &= ~s;
                down = !down;
                s = other(s);
                V = -1;
                if (!(recs[P].flags & s)) {
                    complete = true;
                    break;
                }
            }
            // A walk given up must not start again from the same side.
            recs[d].flags &= ~startSide;
            if (!complete || pts.empty())
                continue;
            COV_PolygonD contour;
            contour.SetDecrease(m_decrease);
            contour.CreatePolygon(static_cast<int>(pts.size()), pts.data(), 1);
            AddPolygon(&contour, 0);
        }
    }
    RemoveRegions();
    if (define)
        DefineExternal();
    return 1;
}
