// Boolean combination of complex regions by their contours, and the splitting of a
// self-intersecting polygon into simple loops.
//
// The combination splits the edges of both operands at every crossing, classifies each piece
// of edge by whether its midpoint lies inside the other operand (or on its boundary), walks the
// kept pieces into closed contours and confirms each contour by an interior point. Every
// tolerance derives from the size of the operands.

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <new>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/RegionCmx.h"
#include "core/HeightGaps.h"
#include "core/RingOps.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Vertex flags.
enum : uint32_t {
    kInExcluded = 0x1,      // the incoming edge is excluded (or already used)
    kOutExcluded = 0x2,     // the outgoing edge is excluded (or already used)
    kInClassified = 0x4,
    kOutClassified = 0x8,
    kOutOnBoundary = 0x10,  // the outgoing edge lies on the other operand's boundary
    kInOnBoundary = 0x20,   // the incoming edge lies on the other operand's boundary
};

struct CrossVertex {
    tagOV_POINT3DD p;
    int prev = -1;
    int next = -1;
    int self = -1;
    int cross = 0;
    int contour = -1;
    uint32_t flags = 0;
};

struct Link {
    int side = -1;
    int index = -1;
};

// The links of a crossing record, in the order they came. A crossing found from several pairs
// of edges links the same two points once for each pair: an overlay of hundreds of thousands
// of crossings keeps millions of links, each held in 32 bits (the index above the side). The
// first four are kept in place; from the fifth on, all of them go to the heap, whose address
// then takes the place of those four.
class LinkList {
public:
    // Reads the links as Link values.
    class iterator {
    public:
        explicit iterator(const uint32_t* p)
            : m_p(p)
        {
        }
        Link operator*() const { return Link{static_cast<int>(*m_p & 1), static_cast<int>(*m_p >> 1)}; }
        struct Arrow {
            Link link;
            const Link* operator->() const { return &link; }
        };
        Arrow operator->() const { return Arrow{**this}; }
        iterator& operator++()
        {
            ++m_p;
            return *this;
        }
        bool operator==(const iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const iterator& o) const { return m_p != o.m_p; }
        std::ptrdiff_t operator-(const iterator& o) const { return m_p - o.m_p; }

    private:
        friend class LinkList;
        const uint32_t* m_p;
    };

    LinkList() = default;
    LinkList(const LinkList& o)
        : m_n(o.m_n)
    {
        if (o.m_capacity == 0) {
            m_store = o.m_store;
            return;
        }
        m_store.heap = new uint32_t[o.m_capacity];
        m_capacity = o.m_capacity;
        std::copy(o.Data(), o.Data() + o.m_n, m_store.heap);
    }
    LinkList(LinkList&& o) noexcept
        : m_store(o.m_store)
        , m_n(std::exchange(o.m_n, 0))
        , m_capacity(std::exchange(o.m_capacity, 0))
    {
    }
    LinkList& operator=(LinkList o) noexcept
    {
        std::swap(m_store, o.m_store);
        std::swap(m_n, o.m_n);
        std::swap(m_capacity, o.m_capacity);
        return *this;
    }
    ~LinkList()
    {
        if (m_capacity != 0)
            delete[] m_store.heap;
    }

    iterator begin() const { return iterator(Data()); }
    iterator end() const { return iterator(Data() + m_n); }
    size_t size() const { return m_n; }
    bool empty() const { return m_n == 0; }

    void push_back(const Link& l)
    {
        if (m_n == (m_capacity == 0 ? kInPlace : m_capacity)) {
            const uint32_t capacity = 2 * m_n;
            uint32_t* heap = new uint32_t[capacity];
            std::copy(Data(), Data() + m_n, heap);
            if (m_capacity != 0)
                delete[] m_store.heap;
            m_store.heap = heap;
            m_capacity = capacity;
        }
        Data()[m_n++] = static_cast<uint32_t>(l.index) << 1 | static_cast<uint32_t>(l.side);
    }
    void erase(iterator at)
    {
        uint32_t* p = Data() + (at.m_p - Data());
        std::copy(p + 1, Data() + m_n, p);
        --m_n;
    }
    // Puts `l` before the link at `at`.
    void insert(size_t at, const Link& l)
    {
        push_back(l);
        std::rotate(Data() + at, Data() + m_n - 1, Data() + m_n);
    }

private:
    uint32_t* Data() { return m_capacity == 0 ? m_store.in : m_store.heap; }
    const uint32_t* Data() const { return m_capacity == 0 ? m_store.in : m_store.heap; }

    static constexpr uint32_t kInPlace = 4;
    union Store {
        Store()
            : in{}
        {
        }
        uint32_t in[kInPlace];
        uint32_t* heap;
    };
    Store m_store;
    uint32_t m_n = 0;
    uint32_t m_capacity = 0;   // of the heap block; 0 while the links are in place
};

struct CrossPare {
    tagOV_POINT3DD p{0.0, 0.0, 0.0};
    LinkList links;
};

struct Ref {
    int side;
    int index;
    bool operator==(const Ref& o) const { return side == o.side && index == o.index; }
};

double Dist(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The first index given under each key, in a table of open addressing: a result of a hundred
// points asks it a few hundred times, which must not cost a heap block each. The table holds
// only the indices, each standing for the key it was given under, so that a result of
// hundreds of thousands of points touches a few bytes a slot.
class FirstByKey {
public:
    // The slots of a table for `count` indices.
    static size_t SlotsFor(size_t count)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        return size;
    }

    // Room for `count` indices, all earlier ones forgotten.
    void Reset(size_t count)
    {
        const size_t size = SlotsFor(count);
        m_slots.assign(size, kEmpty);
        m_mask = size - 1;
    }

    // The index first given under a key whose hash is `hash` and for which same(index) holds;
    // `value` when there was none, which it becomes. Equal keys must have equal hashes; a key
    // equal to no key, as a NaN, is only ever added.
    template <class Same>
    uint32_t Emplace(size_t hash, uint32_t value, Same&& same)
    {
        for (size_t h = hash & m_mask;; h = (h + 1) & m_mask) {
            const uint32_t at = m_slots[h];
            if (at == kEmpty) {
                m_slots[h] = value;
                return value;
            }
            if (same(at))
                return at;
        }
    }

    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();

private:
    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
};

// A float at or below d, a little below the nearest: a range held in floats is never narrower
// than the one worked out. Without a branch on the rounding, which goes either way as often.
// A NaN stays one.
inline float FloatBelow(double d)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax)
        return static_cast<float>(kMax);
    // Less than d by more than half a float's step at d: the nearest float is still below.
    const double down = d - std::fabs(d) * 0x1p-23 - 0x1p-149;
    if (down < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(down);
}

// A float at or above d.
inline float FloatAbove(double d) { return -FloatBelow(-d); }

// Spreads the bits of a key over the whole word, so that keys differing only in their high or
// low bits fall in different places of a FirstByKey table.
inline uint64_t MixBits(uint64_t v)
{
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return v;
}

// The edges of a set of rings grouped by horizontal slabs, so that a point test visits only the
// edges whose height range reaches the point's y. Each test applies the same arithmetic to each
// edge as the ring's own test does, so the answers are the same as walking every edge.
class RingSlabs {
public:
    // The horizontal slabs Build lays over a set of rings: `count` slabs of height `step` from
    // `lo` up, or none (count 0), when every test is to walk every edge. `low` and `high`: the
    // least and the greatest height of the rings.
    struct Bands {
        double lo = 0, step = 0;
        size_t count = 0;
        double low = 0, high = 0;
        // Whether y lies within the slabs: outside them no edge is met.
        bool Holds(double y) const { return y >= lo && y <= lo + step * static_cast<double>(count); }
    };

    static Bands Measure(const std::vector<const COV_PolygonD*>& rings, double reach)
    {
        Bands bands;
        double lo = 0, hi = 0;
        bool finite = true;
        size_t edges = 0;
        for (const COV_PolygonD* ring : rings) {
            if (!ring)
                continue;
            const tagOV_POINT3DD* p = ring->GetData();
            const uint32_t n = ring->GetSize();
            for (uint32_t k = 0; k < n; ++k) {
                const double ay = p[k].y, by = p[k + 1 == n ? 0 : k + 1].y;
                finite = finite && std::isfinite(ay) && std::isfinite(by);
                if (edges++ == 0) {
                    lo = std::min(ay, by);
                    hi = std::max(ay, by);
                }
                lo = std::min({lo, ay, by});
                hi = std::max({hi, ay, by});
            }
        }
        reach = std::fabs(reach);
        if (!finite || !std::isfinite(reach) || edges < 16 || !(hi > lo))
            return bands;
        const size_t k = std::min<size_t>(4096, edges / 4 + 1);
        const double from = lo - reach;
        const double step = (hi + reach - from) / static_cast<double>(k);
        if (!(step > 0) || !std::isfinite(step))
            return bands;
        return Bands{from, step, k, lo, hi};
    }

    // `reach`: how far beyond its ends an edge still takes part (the on-outline tolerance).
    // `tests`: about how many point tests are to come, where the caller knows.
    void Build(const std::vector<const COV_PolygonD*>& rings, double reach,
               size_t tests = std::numeric_limits<size_t>::max())
    {
        m_edges.clear();
        m_slabCount = 0;
        m_slabStart.clear();
        m_slabEdges.clear();
        m_leaves = 0;
        m_indexPending = false;
        m_walked = 0;
        size_t total = 0;
        for (const COV_PolygonD* ring : rings)
            total += ring ? ring->GetSize() : 0;
        m_edges.reserve(total);
        for (size_t c = 0; c < rings.size(); ++c) {
            const COV_PolygonD* ring = rings[c];
            if (!ring)
                continue;
            const tagOV_POINT3DD* p = ring->GetData();
            const uint32_t n = ring->GetSize();
            for (uint32_t k = 0; k < n; ++k) {
                const tagOV_POINT3DD& b = p[k + 1 == n ? 0 : k + 1];
                m_edges.push_back(Edge{{p[k].x, p[k].y}, {b.x, b.y}, static_cast<int>(c)});
            }
        }
        const Bands bands = Measure(rings, reach);
        if (bands.count == 0)
            return;   // every test walks every edge
        reach = std::fabs(reach);
        const double lo = bands.low, hi = bands.high;
        const size_t k = bands.count;
        m_lo = bands.lo;
        m_step = bands.step;
        m_slabCount = k;
        m_indexLo = lo;
        m_indexHi = hi;
        m_reach = reach;
        // Each slab's edges in the order of the edges, all slabs in one array: first where each
        // edge's run of slabs begins and ends.
        m_slabStart.assign(k + 1, 0);
        size_t entries = 0;
        for (size_t i = 0; i < m_edges.size(); ++i) {
            const Edge& e = m_edges[i];
            const size_t s0 = Slab(std::min(e.a.y, e.b.y) - reach);
            const size_t s1 = Slab(std::max(e.a.y, e.b.y) + reach);
            ++m_slabStart[s0 + 1];
            if (s1 + 1 < k)
                --m_slabStart[s1 + 2];
            entries += s1 - s0 + 1;
        }
        // Many edges, each standing in the lists of a great many slabs, or as many tests to come
        // as there are edges: the tests pay for the index at once. The index alone serves, the
        // edges of a slab being those that end in its leaf or run across a node above it.
        if (m_edges.size() >= kIndexAtOnce && (entries > kListsPerEdge * m_edges.size() || tests >= m_edges.size())) {
            BuildCrossIndex(lo, hi, reach);
            if (m_leaves != 0) {
                m_slabStart.clear();
                return;
            }
        }
        // The counts from those marks, then where each slab's list starts.
        for (size_t s = 0; s < k; ++s)
            m_slabStart[s + 1] += m_slabStart[s];
        for (size_t s = 0; s < k; ++s)
            m_slabStart[s + 1] += m_slabStart[s];
        m_slabEdges.resize(m_slabStart[k]);
        std::vector<uint32_t> fill(m_slabStart.begin(), m_slabStart.end() - 1);
        for (size_t i = 0; i < m_edges.size(); ++i) {
            const Edge& e = m_edges[i];
            const size_t s0 = Slab(std::min(e.a.y, e.b.y) - reach);
            const size_t s1 = Slab(std::max(e.a.y, e.b.y) + reach);
            for (size_t s = s0; s <= s1; ++s)
                m_slabEdges[fill[s]++] = static_cast<uint32_t>(i);
        }
        // The index pays for itself only after many tests: it is built once the tests have
        // walked the edges some dozens of times over.
        m_indexPending = true;
    }

    // The edges that may matter at height y: f(contour, a, b) for each.
    template <class F>
    void ForEdgesAt(double y, F&& f) const
    {
        EdgesAt(y, [&](int contour, const XY& a, const XY& b) { f(contour, Point(a), Point(b)); });
    }

    // As ForEdgesAt, with the ends as the slabs keep them.
    template <class F>
    void EdgesAt(double y, F&& f) const
    {
        if (m_slabCount == 0) {
            for (const Edge& e : m_edges)
                f(e.contour, e.a, e.b);
            return;
        }
        if (!(y >= m_lo) || !(y <= m_lo + m_step * static_cast<double>(m_slabCount)))
            return;   // above or below every edge, or not a number: no edge takes part
        if (m_slabStart.empty()) {
            const size_t s = Leaf(y);
            for (uint32_t k = m_partialStart[s]; k < m_partialStart[s + 1]; ++k) {
                const Edge& e = m_edges[m_partial[k]];
                f(e.contour, e.a, e.b);
            }
            for (size_t v = m_leaves + s; v >= 1; v >>= 1)
                for (uint32_t k = m_nodeStart[v]; k < m_nodeStart[v + 1]; ++k) {
                    const Edge& e = m_edges[m_entry[k]];
                    f(e.contour, e.a, e.b);
                }
            return;
        }
        const size_t s = Slab(y);
        for (uint32_t k = m_slabStart[s]; k < m_slabStart[s + 1]; ++k) {
            const Edge& e = m_edges[m_slabEdges[k]];
            f(e.contour, e.a, e.b);
        }
    }

    // As the region's PointLaysOnPolygon: 2 on an outline within the tolerance, else the
    // even-odd membership.
    int LaysOn(double x, double y, double tol, double lineTol)
    {
        int state = 0;
        bool on = false;
        auto edge = [&](const XY& from, const XY& to) {
            if (on)
                return;
            const tagOV_POINT3DD a = Point(from), b = Point(to);
            if (ov::ring::OnEdgeEnd(a, x, y, tol) || ov::ring::OnFlatEdge(a, b, x, y, tol)) {
                on = true;
                return;
            }
            if ((a.y < y) == (b.y >= y)) {
                if (ov::ring::OnEdgeLine(a, b, x, y, lineTol))
                    on = true;
                else if (x - a.x < (y - a.y) * (b.x - a.x) / (b.y - a.y))
                    state ^= 1;
            }
        };
        // The index stands for the edges of the point's slab only with the tolerance it was
        // built for.
        state ^= TestEdgesAt(x, y, tol == m_reach, edge) & 1;
        return on ? 2 : state;
    }

    // Even-odd membership, as the region's PointBelongRegion.
    int Belong(double x, double y)
    {
        int state = 0;
        auto edge = [&](const XY& a, const XY& b) {
            if ((a.y < y) == (y <= b.y) && (b.x - a.x) * (y - a.y) / (b.y - a.y) > x - a.x)
                state ^= 1;
        };
        state ^= TestEdgesAt(x, y, true, edge) & 1;
        return state;
    }

    // The least x, beyond x0, at which an edge crosses the height y (an edge crosses it when one
    // end lies below y and the other does not), worked as a.x + (y - a.y) * (b.x - a.x) /
    // (b.y - a.y); infinity when none does. With `bound`, the least of that and `bound`: no edge
    // whose crossings all lie beyond the bound need be asked.
    double NearestCrossingRight(double x0, double y, double bound = std::numeric_limits<double>::infinity())
    {
        double best = bound;
        auto edge = [&](const XY& a, const XY& b) {
            if ((a.y < y) == (b.y < y))
                return;
            const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > x0)
                best = std::min(best, x);
        };
        if (!IndexServes(x0, y)) {
            WalkAt(y, edge);
            return best;
        }
        const size_t s = Leaf(y);
        for (uint32_t k = m_partialStart[s]; k < m_partialStart[s + 1]; ++k)
            edge(m_edges[m_partial[k]].a, m_edges[m_partial[k]].b);
        for (size_t v = m_leaves + s; v >= 1; v >>= 1) {
            const uint32_t b = m_nodeStart[v], e = m_nodeStart[v + 1];
            if (b == e)
                continue;
            // In the order of their lower bounds, from the first that may lie beyond x0, up to
            // the first that lies beyond the best so far.
            const double from = x0 - m_nodeWidth[v];
            const auto first = std::lower_bound(m_entryLo.begin() + b, m_entryLo.begin() + e, from);
            uint32_t j = static_cast<uint32_t>(first - m_entryLo.begin());
            for (; j < e && !(m_entryLo[j] > best); ++j) {
                if (m_entryHi[j] < x0)
                    continue;
                const Edge& g = m_edges[m_entry[j]];
                edge(g.a, g.b);
            }
        }
        return best;
    }

private:
    // An edge keeps only what the tests read of its ends: a large set of rings has hundreds of
    // thousands of them.
    struct XY {
        double x, y;
    };
    struct Edge {
        XY a, b;
        int contour;
    };

    static tagOV_POINT3DD Point(const XY& p) { return tagOV_POINT3DD{p.x, p.y, 0.0}; }

    size_t Slab(double y) const
    {
        const double f = std::floor((y - m_lo) / m_step);
        if (!(f > 0))
            return 0;
        return std::min(m_slabCount - 1, static_cast<size_t>(f));
    }

    size_t Leaf(double y) const
    {
        const double f = std::floor((y - m_lo) / m_leafStep);
        if (!(f > 0))
            return 0;
        return std::min(m_leaves - 1, static_cast<size_t>(f));
    }

    // The crossing index. Most edges of a slab run right across it; in a tree over the slabs
    // each such edge is kept in the few nodes that cover its run, with the x range it can take
    // within the node's heights widened by a margin far above the rounding of any test. A
    // point test then needs no arithmetic for an edge whose range lies wholly beyond the point
    // (the edge crosses the point's height there and passes far from the point: it counts, and
    // it is not near) or wholly before it (it does not count): the ones beyond are counted by a
    // search in the node, and only the edges whose range holds the point and the edges that end
    // in the point's slab are tested. The answers are those of the slab's edges one by one.
    void BuildCrossIndex(double lo, double hi, double reach)
    {
        m_leaves = 0;
        m_reach = reach;
        double xMin = 0, xMax = 0;
        for (size_t i = 0; i < m_edges.size(); ++i) {
            const Edge& e = m_edges[i];
            if (!std::isfinite(e.a.x) || !std::isfinite(e.b.x))
                return;
            xMin = i == 0 ? std::min(e.a.x, e.b.x) : std::min({xMin, e.a.x, e.b.x});
            xMax = i == 0 ? std::max(e.a.x, e.b.x) : std::max({xMax, e.a.x, e.b.x});
        }
        // Slabs of their own, finer than the lists' so that few edges end within one.
        size_t leaves = 16;
        while (leaves < m_edges.size() / 8 && leaves < (size_t{1} << 15))
            leaves *= 2;
        const size_t k = leaves;
        m_leafStep = (hi + reach - m_lo) / static_cast<double>(leaves);
        if (!(m_leafStep > 0) || !std::isfinite(m_leafStep))
            return;
        // A point of slab s lies strictly between bottom(s) and top(s); an edge reaching past
        // both (by more than the tolerance) runs across the slab.
        const double yMargin = 1e-9 * (std::max(std::fabs(lo), std::fabs(hi)) + (hi - lo)) + 2.0 * reach;
        m_xMargin = 1e-9 * (std::max(std::fabs(xMin), std::fabs(xMax)) + (xMax - xMin)) + 1e-300;
        m_xLimit = 4.0 * (std::max(std::fabs(xMin), std::fabs(xMax)) + (xMax - xMin));
        if (!std::isfinite(yMargin) || !std::isfinite(m_xMargin) || !std::isfinite(m_xLimit) || !std::isfinite(reach))
            return;
        m_leaves = leaves;   // from here on the build cannot fail
        auto bottom = [&](size_t s) { return m_lo + static_cast<double>(s) * m_leafStep - yMargin; };
        auto top = [&](size_t s) { return m_lo + static_cast<double>(s + 1) * m_leafStep + yMargin; };

        // The leaves an edge reaches, [s0, s1], and those it runs across, [f0, f1).
        // (At most 2^15 leaves: each fits in 16 bits, and a span in 8 bytes an edge, kept from
        // the counting pass for the filling one.)
        struct Span {
            uint16_t s0, s1, f0, f1;
        };
        auto spanOf = [&](const Edge& e) {
            const double y0 = std::min(e.a.y, e.b.y), y1 = std::max(e.a.y, e.b.y);
            const size_t s0 = Leaf(y0 - reach), s1 = Leaf(y1 + reach);
            size_t f0 = s0, f1 = s1 + 1;
            while (f0 < f1 && !(bottom(f0) > y0))
                ++f0;
            while (f1 > f0 && !(top(f1 - 1) < y1))
                --f1;
            return Span{static_cast<uint16_t>(s0), static_cast<uint16_t>(s1), static_cast<uint16_t>(f0),
                        static_cast<uint16_t>(f1)};
        };
        std::vector<Span> spans;
        spans.reserve(m_edges.size());
        // The nodes that cover the leaves [f0, f1), at most two a level, into `nodes`; how many.
        // (The leaves the edge ends in or only touches are [s0, f0) and [f1, s1]: [f0, f1) lies
        // within [s0, s1], or is empty at the place where f0 met f1.)
        size_t nodes[2 * 64];
        auto cover = [leaves, &nodes](const Span& r) {
            size_t count = 0;
            for (size_t l = r.f0 + leaves, h = r.f1 + leaves; l < h; l >>= 1, h >>= 1) {
                if (l & 1)
                    nodes[count++] = l++;
                if (h & 1)
                    nodes[count++] = --h;
            }
            return count;
        };
        // Two passes over the edges, the first counting and the second filling the final
        // arrays in place: a large set of rings builds no list of its own to copy from.
        m_partialStart.assign(k + 1, 0);
        m_nodeStart.assign(2 * leaves + 1, 0);
        for (const Edge& e : m_edges) {
            const Span r = spans.emplace_back(spanOf(e));
            for (size_t s = r.s0; s < r.f0; ++s)
                ++m_partialStart[s + 1];
            for (size_t s = r.f1; s <= r.s1; ++s)
                ++m_partialStart[s + 1];
            const size_t count = cover(r);
            for (size_t c = 0; c < count; ++c)
                ++m_nodeStart[nodes[c] + 1];
        }
        for (size_t s = 0; s < k; ++s)
            m_partialStart[s + 1] += m_partialStart[s];
        for (size_t v = 0; v < 2 * leaves; ++v)
            m_nodeStart[v + 1] += m_nodeStart[v];
        const size_t entries = m_nodeStart[2 * leaves];
        m_partial.resize(m_partialStart[k]);
        m_entryLo.resize(entries);
        m_entryHi.resize(entries);
        m_entry.resize(entries);
        m_nodeWidth.assign(2 * leaves, 0.0);
        {
            std::vector<uint32_t> partialFill(m_partialStart.begin(), m_partialStart.end() - 1);
            std::vector<uint32_t> nodeFill(m_nodeStart.begin(), m_nodeStart.end() - 1);
            for (size_t i = 0; i < m_edges.size(); ++i) {
                const Edge& e = m_edges[i];
                const double dy = e.b.y - e.a.y, dx = e.b.x - e.a.x, slope = dx / dy;
                const double slack = m_xMargin + 4.0 * reach / std::fabs(dy);
                const Span r = spans[i];
                for (size_t s = r.s0; s < r.f0; ++s)
                    m_partial[partialFill[s]++] = static_cast<uint32_t>(i);
                for (size_t s = r.f1; s <= r.s1; ++s)
                    m_partial[partialFill[s]++] = static_cast<uint32_t>(i);
                const size_t count = cover(r);
                for (size_t c = 0; c < count; ++c) {
                    const size_t v = nodes[c];
                    // The leaves under node v: v's level lies `down` levels above theirs.
                    const int down = std::bit_width(leaves) - std::bit_width(v);
                    const size_t first = v << down, last = ((v + 1) << down) - 1;
                    const double ya = bottom(first - leaves), yb = top(last - leaves);
                    const double xa = e.a.x + (ya - e.a.y) * slope, xb = e.a.x + (yb - e.a.y) * slope;
                    const float lo = FloatBelow(std::min(xa, xb) - slack), hi = FloatAbove(std::max(xa, xb) + slack);
                    const uint32_t j = nodeFill[v]++;
                    m_entryLo[j] = lo;
                    m_entryHi[j] = hi;
                    m_entry[j] = static_cast<uint32_t>(i);
                    m_nodeWidth[v] = std::max(m_nodeWidth[v], (static_cast<double>(hi) - lo) * 1.000001);
                }
            }
        }
        // Within each node by the lower end of the range.
        struct Entry {
            float lo, hi;
            uint32_t edge;
        };
        std::vector<Entry> sorted;
        for (size_t v = 1; v < 2 * leaves; ++v) {
            const uint32_t b = m_nodeStart[v], e = m_nodeStart[v + 1];
            if (e - b < 2)
                continue;
            sorted.clear();
            for (uint32_t j = b; j < e; ++j)
                sorted.push_back({m_entryLo[j], m_entryHi[j], m_entry[j]});
            std::sort(sorted.begin(), sorted.end(), [](const Entry& x, const Entry& y) { return x.lo < y.lo; });
            for (uint32_t j = b; j < e; ++j) {
                m_entryLo[j] = sorted[j - b].lo;
                m_entryHi[j] = sorted[j - b].hi;
                m_entry[j] = sorted[j - b].edge;
            }
        }
    }

    // edge(a, b) for every edge of y's slab, counted towards building the index.
    template <class F>
    void WalkAt(double y, F&& edge)
    {
        EdgesAt(y, [&](int, const XY& a, const XY& b) {
            ++m_walked;
            edge(a, b);
        });
    }

    // Calls edge(a, b) for the edges of y's slab that need testing and returns how many of the
    // others cross the height beyond x: through the index when `indexed` and it answers, else
    // every edge of the slab is tested and none is left to count.
    template <class F>
    int TestEdgesAt(double x, double y, bool indexed, F&& edge)
    {
        const int right = indexed ? CrossingsAt(x, y, edge) : -1;
        if (right >= 0)
            return right;
        WalkAt(y, edge);
        return 0;
    }

    void BuildIndexWhenDue()
    {
        if (m_indexPending && m_walked > 32 * m_edges.size()) {
            m_indexPending = false;
            BuildCrossIndex(m_indexLo, m_indexHi, m_reach);
        }
    }

    // Whether the index answers for a point (x, y) of the slabs' height range.
    bool IndexServes(double x, double y)
    {
        BuildIndexWhenDue();
        return m_leaves != 0 && std::fabs(x) <= m_xLimit && y >= m_lo &&
               y <= m_lo + m_step * static_cast<double>(m_slabCount);
    }

    // Calls `edge(a, b)` for the edges of the point's slab that need testing and returns how
    // many of the others cross the point's height beyond it; -1 when the index does not answer
    // and every edge of the slab is to be tested. Above or below every edge: 0.
    template <class F>
    int CrossingsAt(double x, double y, F&& edge)
    {
        BuildIndexWhenDue();
        if (m_leaves == 0 || !(std::fabs(x) <= m_xLimit))
            return -1;
        if (!(y >= m_lo) || !(y <= m_lo + m_step * static_cast<double>(m_slabCount)))
            return 0;
        const size_t s = Leaf(y);
        for (uint32_t k = m_partialStart[s]; k < m_partialStart[s + 1]; ++k)
            edge(m_edges[m_partial[k]].a, m_edges[m_partial[k]].b);
        int right = 0;
        for (size_t v = m_leaves + s; v >= 1; v >>= 1) {
            const uint32_t b = m_nodeStart[v], e = m_nodeStart[v + 1];
            if (b == e)
                continue;
            const auto past = std::upper_bound(m_entryLo.begin() + b, m_entryLo.begin() + e, x);
            const uint32_t beyond = static_cast<uint32_t>(past - m_entryLo.begin());
            right += static_cast<int>(e - beyond);
            const double from = x - m_nodeWidth[v];
            for (uint32_t j = beyond; j > b && m_entryLo[j - 1] >= from; --j) {
                if (m_entryHi[j - 1] >= x) {
                    const Edge& g = m_edges[m_entry[j - 1]];
                    edge(g.a, g.b);
                }
            }
        }
        return right;
    }

    std::vector<Edge> m_edges;
    static constexpr size_t kIndexAtOnce = 512;
    // Slab lists that hold each edge in no more than this many slabs on average are cheaper to
    // lay than the index, for fewer tests than edges; the index then waits until the tests have
    // shown they need it.
    static constexpr size_t kListsPerEdge = 32;
    size_t m_slabCount = 0;                // 0: no slabs, every test walks every edge
    std::vector<uint32_t> m_slabStart;     // by slab, into m_slabEdges
    std::vector<uint32_t> m_slabEdges;
    double m_lo = 0;
    double m_step = 0;
    // The crossing index (m_leaves 0: none).
    bool m_indexPending = false;
    size_t m_walked = 0;   // edges the tests have walked without the index
    double m_indexLo = 0, m_indexHi = 0;
    size_t m_leaves = 0;
    double m_leafStep = 0;
    double m_reach = 0;
    double m_xMargin = 0;
    double m_xLimit = 0;
    std::vector<uint32_t> m_partialStart;   // by slab, into m_partial
    std::vector<uint32_t> m_partial;        // the edges that end within a slab
    std::vector<uint32_t> m_nodeStart;      // by tree node, into the entries
    std::vector<double> m_nodeWidth;        // the widest entry of each node
    // Entries: the x range within the node, widened out to floats, by node and lo; the edge.
    std::vector<float> m_entryLo, m_entryHi;
    std::vector<uint32_t> m_entry;
};

// A set of edges that together pass every horizontal line an even number of times (closed
// rings, or what is left of two sets of rings once the edges they share are taken out), asked
// for the parity of the edges that pass the ray from a point to the right, edge by edge as the
// region's membership test counts them. Beyond the edges' box (across by more than the
// rounding of the test) that parity is even: to the right no edge passes the ray, to the left
// every edge that passes the point's height does.
class EdgeParity {
public:
    void Add(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b) { m_edges.push_back(Edge{a.x, a.y, b.x, b.y}); }
    size_t Size() const { return m_edges.size(); }

    // False when a coordinate is not a finite number: then the set cannot be asked.
    bool Build()
    {
        m_bandStart.clear();
        m_bandEdges.clear();
        m_count = 0;
        if (m_edges.empty())
            return true;
        double l = m_edges[0].ax, r = l, t = m_edges[0].ay, b = t;
        for (const Edge& e : m_edges) {
            if (!std::isfinite(e.ax) || !std::isfinite(e.ay) || !std::isfinite(e.bx) || !std::isfinite(e.by))
                return false;
            l = std::min({l, e.ax, e.bx});
            r = std::max({r, e.ax, e.bx});
            t = std::min({t, e.ay, e.by});
            b = std::max({b, e.ay, e.by});
        }
        const double magnitude = std::max({std::fabs(l), std::fabs(r), std::fabs(t), std::fabs(b)});
        const double margin = 1e-9 * (magnitude + (r - l) + (b - t)) + 1e-300;
        m_l = l - margin;
        m_r = r + margin;
        m_t = t;
        m_b = b;
        m_count = std::clamp<size_t>(m_edges.size() / 4, 1, 1024);
        m_step = (b - t) / static_cast<double>(m_count);
        if (!std::isfinite(margin) || !std::isfinite(m_step) || !(m_step > 0))
            m_count = 1;   // one band holds every edge
        m_bandStart.assign(m_count + 1, 0);
        for (const Edge& e : m_edges)
            for (size_t s = Band(std::min(e.ay, e.by)), last = Band(std::max(e.ay, e.by)); s <= last; ++s)
                ++m_bandStart[s + 1];
        for (size_t s = 0; s < m_count; ++s)
            m_bandStart[s + 1] += m_bandStart[s];
        m_bandEdges.resize(m_bandStart[m_count]);
        std::vector<uint32_t> fill(m_bandStart.begin(), m_bandStart.end() - 1);
        for (size_t i = 0; i < m_edges.size(); ++i) {
            const Edge& e = m_edges[i];
            for (size_t s = Band(std::min(e.ay, e.by)), last = Band(std::max(e.ay, e.by)); s <= last; ++s)
                m_bandEdges[fill[s]++] = static_cast<uint32_t>(i);
        }
        return true;
    }

    // Whether the edges pass the ray from (x, y) to the right an odd number of times.
    bool Odd(double x, double y) const
    {
        if (m_count == 0 || !(y >= m_t && y <= m_b && x >= m_l && x <= m_r))
            return false;
        bool odd = false;
        const size_t s = Band(y);
        for (uint32_t k = m_bandStart[s]; k < m_bandStart[s + 1]; ++k) {
            const Edge& e = m_edges[m_bandEdges[k]];
            if ((e.ay < y) == (y <= e.by) && (e.bx - e.ax) * (y - e.ay) / (e.by - e.ay) > x - e.ax)
                odd = !odd;
        }
        return odd;
    }

private:
    struct Edge {
        double ax, ay, bx, by;
    };

    // The band of height y; an edge is listed in the bands from its lower end's to its upper
    // end's, so every height it takes finds it.
    size_t Band(double y) const
    {
        if (m_count <= 1)
            return 0;
        const double f = std::floor((y - m_t) / m_step);
        if (!(f > 0))
            return 0;
        return std::min(m_count - 1, static_cast<size_t>(f));
    }

    std::vector<Edge> m_edges;
    std::vector<uint32_t> m_bandStart;
    std::vector<uint32_t> m_bandEdges;
    size_t m_count = 0;   // 0: not built, or no edges
    double m_l = 0, m_r = 0, m_t = 0, m_b = 0, m_step = 0;
};

// The contours of a set whose boxes hold a point. A contour whose box lies apart from the
// point (by far more than the rounding of the membership test) passes the ray from the point to
// the right an even number of times, or never: only the others need asking. A large contour is
// asked through slabs of its own; the edges of one too wide for the cells also stand in the
// cells they pass, for the nearest crossing.
class ContourBoxes {
public:
    // False when a coordinate is not finite: then every contour is to be asked.
    bool Build(const std::vector<std::unique_ptr<COV_PolygonD>>& rings)
    {
        const size_t n = rings.size();
        m_boxes.assign(n, Box{});
        m_large.clear();
        m_large.resize(n);
        m_cellStart.clear();
        m_cellEntries.clear();
        m_wide.clear();
        bool any = false;
        double l = 0, r = 0, t = 0, b = 0;
        for (size_t c = 0; c < n; ++c) {
            const tagOV_POINT3DD* p = rings[c]->GetData();
            const uint32_t size = rings[c]->GetSize();
            Box& box = m_boxes[c];
            for (uint32_t k = 0; k < size; ++k) {
                if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y))
                    return false;
                if (k == 0)
                    box = Box{p[k].x, p[k].x, p[k].y, p[k].y, true};
                box.l = std::min(box.l, p[k].x);
                box.r = std::max(box.r, p[k].x);
                box.t = std::min(box.t, p[k].y);
                box.b = std::max(box.b, p[k].y);
            }
            if (!box.used)
                continue;
            if (!any) {
                l = box.l, r = box.r, t = box.t, b = box.b;
                any = true;
            }
            l = std::min(l, box.l);
            r = std::max(r, box.r);
            t = std::min(t, box.t);
            b = std::max(b, box.b);
        }
        const double magnitude = std::max({std::fabs(l), std::fabs(r), std::fabs(t), std::fabs(b)});
        m_margin = 1e-9 * (magnitude + (r - l) + (b - t)) + 1e-300;
        m_n = static_cast<size_t>(std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 512.0));
        m_l = l - m_margin;
        m_t = t - m_margin;
        m_w = (r - l + 2 * m_margin) / static_cast<double>(m_n);
        m_h = (b - t + 2 * m_margin) / static_cast<double>(m_n);
        if (!std::isfinite(m_margin) || !(m_w > 0) || !(m_h > 0) || !std::isfinite(m_w) || !std::isfinite(m_h))
            return false;
        // Each cell's contours in the order of the contours, all cells in one array: counted,
        // then placed.
        m_cellStart.assign(m_n * m_n + 1, 0);
        auto place = [&](auto&& f) {
            for (size_t c = 0; c < n; ++c) {
                const Box& box = m_boxes[c];
                if (!box.used)
                    continue;
                const size_t x0 = Cell(box.l - m_margin, m_l, m_w), x1 = Cell(box.r + m_margin, m_l, m_w);
                const size_t y0 = Cell(box.t - m_margin, m_t, m_h), y1 = Cell(box.b + m_margin, m_t, m_h);
                if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) {
                    f(c, m_n * m_n);
                    continue;
                }
                for (size_t y = y0; y <= y1; ++y)
                    for (size_t x = x0; x <= x1; ++x)
                        f(c, y * m_n + x);
            }
        };
        place([&](size_t c, size_t cell) {
            if (cell == m_n * m_n)
                m_wide.push_back(static_cast<int>(c));
            else
                ++m_cellStart[cell + 1];
        });
        for (size_t cell = 0; cell < m_n * m_n; ++cell)
            m_cellStart[cell + 1] += m_cellStart[cell];
        m_cellEntries.resize(m_cellStart[m_n * m_n]);
        std::vector<uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
        place([&](size_t c, size_t cell) {
            if (cell == m_n * m_n)
                return;
            const Box& box = m_boxes[c];
            m_cellEntries[fill[cell]++] = CellEntry{FloatBelow(box.l - m_margin), FloatAbove(box.r + m_margin), FloatBelow(box.t),
                                                    FloatAbove(box.b),  static_cast<uint32_t>(c),
                                                    rings[c]->GetSize(), rings[c]->GetData()};
        });
        m_rings = &rings;
        PlaceWideEdges(rings);
        return true;
    }

    // The contours too wide for the cells: any point may lie in them.
    const std::vector<int>& Wide() const { return m_wide; }

    // Whether contour c's box, widened by the margin, holds (x, y).
    bool Holds(int c, double x, double y) const
    {
        const Box& box = m_boxes[static_cast<size_t>(c)];
        return box.used && y >= box.t && y <= box.b && x >= box.l - m_margin && x <= box.r + m_margin;
    }

    // f(c, odd) for each contour but the wide ones whose box, widened by the margin, holds
    // (x, y), each once; odd() is Odd(c, x, y).
    template <class F>
    void ForCellHolders(double x, double y, F&& f) const
    {
        if (!(x >= m_l && y >= m_t))
            return;
        const size_t cell = Cell(y, m_t, m_h) * m_n + Cell(x, m_l, m_w);
        for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
            const CellEntry& e = m_cellEntries[k];
            if (y >= e.t && y <= e.b && x >= e.l && x <= e.r && Holds(static_cast<int>(e.c), x, y))
                f(static_cast<int>(e.c), [&] {
                    return e.n > kLarge ? Large(e.c)->Belong(x, y) != 0 : OddEdges(e.p, e.n, x, y);
                });
        }
    }

    // The least x, beyond x0, at which an edge of one of the rings crosses the height y, worked
    // as RingSlabs::NearestCrossingRight works it; infinity when none does. The cells of y's row
    // are asked from x0's on, up to a cell that begins beyond the best crossing found so far: a
    // contour or a wide contour's edge first met there lies wholly beyond it, by more than the
    // margin. With `bound` and `known`, the least of that and `bound`, contour `known` not asked:
    // `bound` holds its answer.
    double NearestCrossingRight(const std::vector<std::unique_ptr<COV_PolygonD>>& rings, double x0, double y,
                                double bound = std::numeric_limits<double>::infinity(), size_t known = SIZE_MAX)
    {
        double best = bound;
        if (m_seen.size() < rings.size())
            m_seen.resize(rings.size(), 0);
        if (++m_stamp == 0) {
            std::fill(m_seen.begin(), m_seen.end(), 0);
            m_stamp = 1;
        }
        if (known < m_seen.size())
            m_seen[known] = m_stamp;
        // A contour whose box the entry turned away has no crossing to offer.
        auto ask = [&](const CellEntry& e) {
            const size_t k = e.c;
            if (m_seen[k] == m_stamp)
                return;
            m_seen[k] = m_stamp;
            if (e.n > kLarge) {
                best = Large(k)->NearestCrossingRight(x0, y, best);
                return;
            }
            const tagOV_POINT3DD* p = e.p;
            const uint32_t n = e.n;
            for (uint32_t j = 0; j < n; ++j) {
                const tagOV_POINT3DD& a = p[j];
                const tagOV_POINT3DD& b = p[j + 1 == n ? 0 : j + 1];
                if ((a.y < y) == (b.y < y))
                    continue;
                const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x > x0)
                    best = std::min(best, x);
            }
        };
        const size_t row = Cell(y, m_t, m_h);
        for (size_t col = Cell(x0, m_l, m_w); col < m_n; ++col) {
            if (best <= m_l + static_cast<double>(col) * m_w)
                break;
            const size_t cell = row * m_n + col;
            for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                const CellEntry& e = m_cellEntries[k];
                if (y >= e.t && y <= e.b && !(e.r < x0) && !(e.l > best))
                    ask(e);
            }
            for (uint32_t k = m_wideStart[cell]; k < m_wideStart[cell + 1]; ++k) {
                const WideEdge& e = m_wideEdges[m_wideEntry[k]];
                if ((e.a.y < y) == (e.b.y < y))
                    continue;
                const double x = e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
                if (x > x0)
                    best = std::min(best, x);
            }
        }
        return best;
    }

    // Whether contour c passes the ray from (x, y) to the right an odd number of times, by
    // the region's membership test edge by edge.
    bool Odd(const COV_PolygonD& ring, size_t c, double x, double y) const
    {
        if (ring.GetSize() > kLarge && m_boxes[c].used)
            return Large(c)->Belong(x, y) != 0;
        return OddEdges(ring.GetData(), ring.GetSize(), x, y);
    }

    // Odd for a contour asked about a point or two: through its slabs when it has them, else
    // edge by edge, which gives the same answer without laying them.
    bool OddOnce(const COV_PolygonD& ring, size_t c, double x, double y) const
    {
        if (m_large[c])
            return m_large[c]->Belong(x, y) != 0;
        return OddEdges(ring.GetData(), ring.GetSize(), x, y);
    }

private:
    static bool OddEdges(const tagOV_POINT3DD* p, uint32_t n, double x, double y)
    {
        bool odd = false;
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD& a = p[k];
            const tagOV_POINT3DD& b = p[k + 1 == n ? 0 : k + 1];
            if ((a.y < y) == (y <= b.y) && (b.x - a.x) * (y - a.y) / (b.y - a.y) > x - a.x)
                odd = !odd;
        }
        return odd;
    }

    struct Box {
        double l = 0, r = 0, t = 0, b = 0;
        bool used = false;
    };

    size_t Cell(double v, double origin, double step) const
    {
        const double f = std::floor((v - origin) / step);
        if (!(f > 0))
            return 0;
        return std::min(m_n - 1, static_cast<size_t>(f));
    }

    // The edges of the contours too wide for the cells, each listed in the cells it passes
    // within its rows, by far more than the rounding of a crossing: a search along a row meets
    // them where they cross it, as it meets the small contours, and needs no slabs of theirs.
    // A row's part of an edge spans the x the edge takes over the row's heights (widened by the
    // margin); an edge that stays within two rows is listed by its whole box.
    void PlaceWideEdges(const std::vector<std::unique_ptr<COV_PolygonD>>& rings)
    {
        m_wideEdges.clear();
        m_wideStart.assign(m_n * m_n + 1, 0);
        m_wideEntry.clear();
        size_t edges = 0;
        for (int c : m_wide)
            edges += rings[static_cast<size_t>(c)]->GetSize();
        m_wideEdges.reserve(edges);
        for (int c : m_wide) {
            const tagOV_POINT3DD* p = rings[static_cast<size_t>(c)]->GetData();
            const uint32_t n = rings[static_cast<size_t>(c)]->GetSize();
            for (uint32_t k = 0; k < n; ++k)
                m_wideEdges.push_back(WideEdge{p[k], p[k + 1 == n ? 0 : k + 1]});
        }
        if (m_wideEdges.empty())
            return;
        // The cells of each row an edge is listed in, worked once for both the count and the
        // listing.
        struct Span {
            uint32_t row, c0, c1, edge;
        };
        std::vector<Span> spans;
        spans.reserve(m_wideEdges.size() + m_wideEdges.size() / 4);
        auto cells = [&](const WideEdge& e, uint32_t edge) {
            const double ylo = std::min(e.a.y, e.b.y), yhi = std::max(e.a.y, e.b.y);
            const double xlo = std::min(e.a.x, e.b.x) - m_margin, xhi = std::max(e.a.x, e.b.x) + m_margin;
            const size_t r0 = Cell(ylo - m_margin, m_t, m_h), r1 = Cell(yhi + m_margin, m_t, m_h);
            for (size_t r = r0; r <= r1; ++r) {
                double from = xlo, to = xhi;
                if (r1 - r0 >= 2) {
                    // The heights of the row (with the margin) the edge takes, and its x there.
                    const double ya = std::max(ylo, m_t + static_cast<double>(r) * m_h - m_margin);
                    const double yb = std::min(yhi, m_t + static_cast<double>(r + 1) * m_h + m_margin);
                    const double xa = e.a.x + (ya - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
                    const double xb = e.a.x + (yb - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
                    if (std::isfinite(xa) && std::isfinite(xb)) {
                        from = std::max(from, std::min(xa, xb) - m_margin);
                        to = std::min(to, std::max(xa, xb) + m_margin);
                    }
                }
                const size_t c0 = Cell(from, m_l, m_w), c1 = Cell(to, m_l, m_w);
                spans.push_back(Span{static_cast<uint32_t>(r), static_cast<uint32_t>(c0), static_cast<uint32_t>(c1), edge});
            }
        };
        for (size_t i = 0; i < m_wideEdges.size(); ++i)
            cells(m_wideEdges[i], static_cast<uint32_t>(i));
        for (const Span& sp : spans)
            for (size_t col = sp.c0; col <= sp.c1; ++col)
                ++m_wideStart[sp.row * m_n + col + 1];
        for (size_t cell = 0; cell < m_n * m_n; ++cell)
            m_wideStart[cell + 1] += m_wideStart[cell];
        m_wideEntry.resize(m_wideStart[m_n * m_n]);
        std::vector<uint32_t> fill(m_wideStart.begin(), m_wideStart.end() - 1);
        for (const Span& sp : spans)
            for (size_t col = sp.c0; col <= sp.c1; ++col)
                m_wideEntry[fill[sp.row * m_n + col]++] = sp.edge;
    }

    struct WideEdge {
        tagOV_POINT3DD a, b;
    };

    // A contour in a cell, with its box (widened by the margin across) rounded outwards to
    // floats and its vertices: a search reads a cell's contours in a row, leaves most of them
    // there and walks the others' edges without a detour through the contour.
    struct CellEntry {
        float l, r, t, b;
        uint32_t c;
        uint32_t n;
        const tagOV_POINT3DD* p;
    };

    static constexpr uint32_t kLarge = 256;   // more vertices: slabs of the contour's own
    std::vector<Box> m_boxes;
    // The slabs of a contour of more than kLarge vertices, laid when it is first asked.
    RingSlabs* Large(size_t c) const
    {
        if (!m_large[c]) {
            m_large[c] = std::make_unique<RingSlabs>();
            m_large[c]->Build({(*m_rings)[c].get()}, m_margin);
        }
        return m_large[c].get();
    }

    const std::vector<std::unique_ptr<COV_PolygonD>>* m_rings = nullptr;
    mutable std::vector<std::unique_ptr<RingSlabs>> m_large;
    std::vector<uint32_t> m_cellStart;     // by cell, into m_cellEntries
    std::vector<CellEntry> m_cellEntries;  // the contours whose box meets each cell, but the wide ones
    std::vector<int> m_wide;
    std::vector<WideEdge> m_wideEdges;   // the edges of the wide contours
    std::vector<uint32_t> m_wideStart;   // by cell, into m_wideEntry
    std::vector<uint32_t> m_wideEntry;   // the wide edges listed in each cell
    std::vector<unsigned> m_seen;   // by contour: the search that last asked it
    unsigned m_stamp = 0;
    size_t m_n = 0;
    double m_l = 0, m_t = 0, m_w = 0, m_h = 0;
    double m_margin = 0;
};

std::vector<const COV_PolygonD*> Contours(const COV_RegionCmx& r)
{
    std::vector<const COV_PolygonD*> c;
    for (int i = 0; i < r.GetPolygonSize(); ++i)
        c.push_back(r.GetPolygon(i));
    return c;
}

// The edges of the second operand in a uniform grid of cells, so that each edge of the first
// operand is tested only against edges whose boxes can meet its own. Each cell keeps a coarse
// box of its edges, which only turns away edges that cannot meet; the exact test is the
// caller's.
class EdgeGrid {
public:
    void Build(const std::vector<CrossVertex>& v)
    {
        m_cells.clear();
        if (v.empty())
            return;
        double l = v[0].p.x, r = l, t = v[0].p.y, b = t;
        for (const CrossVertex& c : v) {
            l = std::min(l, c.p.x);
            r = std::max(r, c.p.x);
            t = std::min(t, c.p.y);
            b = std::max(b, c.p.y);
        }
        const double side = std::sqrt(static_cast<double>(v.size()));
        m_n = static_cast<size_t>(std::clamp(side, 1.0, 1024.0));
        m_l = l;
        m_t = t;
        m_w = (r - l) / static_cast<double>(m_n);
        m_h = (b - t) / static_cast<double>(m_n);
        if (!std::isfinite(m_w) || !std::isfinite(m_h)) {
            m_n = 0;   // no grid: every edge is a candidate
            return;
        }
        // An edge split later keeps its cells and only shrinks; its split points may stray
        // from the line by the rounding of the coordinates, far within this margin.
        m_margin = 1e-9 * (std::max({std::fabs(l), std::fabs(r), std::fabs(t), std::fabs(b)}) + (r - l) + (b - t));
        m_sx = r > l ? kCodes / (r - l) : 0.0;
        m_sy = b > t ? kCodes / (b - t) : 0.0;
        // Each cell's room is counted first: grown entry by entry, the cells would be copied
        // and reallocated over and over. Edges split later add a few entries on top.
        std::vector<uint32_t> count(m_n * m_n, 0);
        size_t places = 0;
        for (size_t j = 0; j < v.size(); ++j) {
            size_t x0, x1, y0, y1;
            CellsOf(v, j, x0, x1, y0, y1);
            for (size_t y = y0; y <= y1; ++y)
                for (size_t x = x0; x <= x1; ++x)
                    ++count[y * m_n + x];
            places += (x1 - x0 + 1) * (y1 - y0 + 1);
        }
        m_cells.resize(m_n * m_n);
        for (size_t c = 0; c < m_cells.size(); ++c) {
            m_cells[c].clear();
            m_cells[c].reserve(count[c] + count[c] / 4 + 2);
        }
        m_first.clear();
        m_first.reserve(3 * v.size());
        m_first.assign(v.size(), -1);
        m_places.clear();
        m_places.reserve(places + places / 2 + 16);
        m_free.clear();
        for (size_t j = 0; j < v.size(); ++j)
            Insert(v, j);
    }

    void Insert(const std::vector<CrossVertex>& v, size_t j)
    {
        if (m_n == 0)
            return;
        const tagOV_POINT3DD& a = v[j].p;
        const tagOV_POINT3DD& b = v[static_cast<size_t>(v[j].next)].p;
        size_t x0, x1, y0, y1;
        CellsOf(v, j, x0, x1, y0, y1);
        const Box box = Codes(std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y));
        if (m_first.size() <= j)
            m_first.resize(j + 1, -1);
        for (size_t y = y0; y <= y1; ++y)
            for (size_t x = x0; x <= x1; ++x) {
                std::vector<Entry>& cell = m_cells[y * m_n + x];
                const Place place{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint32_t>(cell.size()), m_first[j]};
                // The places of entries gone from their cells are taken again first: the
                // edges split off would otherwise grow the places several times over.
                if (m_free.empty()) {
                    m_first[j] = static_cast<int>(m_places.size());
                    m_places.push_back(place);
                } else {
                    m_first[j] = m_free.back();
                    m_free.pop_back();
                    m_places[static_cast<size_t>(m_first[j])] = place;
                }
                cell.push_back(Entry{box, static_cast<int>(j), static_cast<uint32_t>(m_first[j])});
            }
    }

    // Edge j has been split: the boxes its cells keep shrink to what is left of it, and the
    // cells that box (widened by the margin) no longer reaches let it go.
    void Shrink(const std::vector<CrossVertex>& v, size_t j)
    {
        if (m_n == 0 || j >= m_first.size())
            return;
        const tagOV_POINT3DD& a = v[j].p;
        const tagOV_POINT3DD& b = v[static_cast<size_t>(v[j].next)].p;
        const double l = std::min(a.x, b.x) - m_margin, r = std::max(a.x, b.x) + m_margin;
        const double t = std::min(a.y, b.y) - m_margin, bo = std::max(a.y, b.y) + m_margin;
        size_t x0, x1, y0, y1;
        Range(l, r, m_l, m_w, x0, x1);
        Range(t, bo, m_t, m_h, y0, y1);
        const Box box = Codes(std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y));
        int* link = &m_first[j];
        while (*link >= 0) {
            const int index = *link;
            Place& place = m_places[static_cast<size_t>(index)];
            const size_t at = place.y * m_n + place.x;
            std::vector<Entry>& cell = m_cells[at];
            if (place.x >= x0 && place.x <= x1 && place.y >= y0 && place.y <= y1) {
                cell[place.pos].box = box;
                link = &place.next;
                continue;
            }
            // Out of this cell: the cell's last entry takes its slot.
            const uint32_t pos = place.pos;
            if (pos + 1 != cell.size()) {
                cell[pos] = cell.back();
                m_places[cell[pos].place].pos = pos;
            }
            cell.pop_back();
            *link = place.next;
            m_free.push_back(index);
        }
    }

    // A box on a lattice of 2^16 steps over the grid's bound, each side at the step at or
    // below it, where it stays. The step never falls as the coordinate rises (and a side that
    // is not a number takes the step that can never be apart), so boxes whose steps are apart
    // (one's right step less than the other's left step) are apart too: such boxes turn pairs
    // away early without reading the edges, and those that meet go on to the exact test.
    struct Box {
        uint16_t l, r, t, b;
    };

    // The box of left-right, top-bottom on the lattice; a side that is not a number reaches to
    // the end of the lattice.
    Box Codes(double l, double r, double t, double b) const
    {
        if (m_n == 0)
            return Box{0, kTop, 0, kTop};
        return Box{Step(l, m_l, m_sx, 0), Step(r, m_l, m_sx, kTop), Step(t, m_t, m_sy, 0), Step(b, m_t, m_sy, kTop)};
    }

    static bool Apart(const Box& p, const Box& q) { return p.r < q.l || q.r < p.l || p.b < q.t || q.b < p.t; }

    // Looks for the edges whose cells meet the box, which Next then hands over each once, in
    // ascending order, each with the box kept of it (the lattice box of the edge as it is now).
    // With `filter` (left, top, right, bottom), edges whose kept boxes are apart from it are
    // left out. The edges added after the search are not among them.
    void Search(double l, double t, double r, double b, const double* filter, size_t count)
    {
        // What the last search left unread.
        for (; m_hitAt < m_hit.size(); ++m_hitAt)
            m_seen[m_hit[m_hitAt]] = 0;
        m_hit.clear();
        m_hitAt = 0;
        m_bits = 0;
        m_all = 0;
        m_count = count;
        if (m_n == 0)
            return;
        // The edges met so far, one bit each, and a bit for each word of those that is not
        // zero: small enough to stay in the nearest cache, they are read back in ascending
        // order of edge and cleared on the way.
        if (m_seen.size() * 64 < count) {
            m_seen.resize(count / 64 + 1, 0);
            m_seenWords.resize(m_seen.size() / 64 + 1, 0);
            m_metBox.resize(m_seen.size() * 64);
        }
        size_t x0, x1, y0, y1;
        Range(l, r, m_l, m_w, x0, x1);
        Range(t, b, m_t, m_h, y0, y1);
        const Box f = filter ? Codes(filter[0], filter[2], filter[1], filter[3]) : Box{0, kTop, 0, kTop};
#if defined(__SSE2__)
        // By the sides of a box (left, right, top, bottom): what each side may not exceed, and
        // what it may not fall below.
        auto lane = [](uint16_t v) { return static_cast<short>(v); };
        const __m128i below = _mm_setr_epi16(lane(f.r), -1, lane(f.b), -1, lane(f.r), -1, lane(f.b), -1);
        const __m128i above = _mm_setr_epi16(0, lane(f.l), 0, lane(f.t), 0, lane(f.l), 0, lane(f.t));
#endif
        for (size_t y = y0; y <= y1; ++y)
            for (size_t x = x0; x <= x1; ++x) {
                // Whether a box meets the filter is as good as random: the entries that do are
                // gathered without a branch, then marked met.
                const std::vector<Entry>& cell = m_cells[y * m_n + x];
                if (m_meet.size() < cell.size())
                    m_meet.resize(cell.size());
                size_t met = 0;
                const Entry* e = cell.data();
                const size_t n = cell.size();
                size_t k = 0;
#if defined(__SSE2__)
                // Two boxes at a time: a side that passes the filter's side leaves nothing
                // when one is taken from the other with saturation.
                for (; k + 2 <= n; k += 2) {
                    const __m128i two = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e[k].box)),
                                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e[k + 1].box)));
                    const __m128i left = _mm_or_si128(_mm_subs_epu16(two, below), _mm_subs_epu16(above, two));
                    const int meets = _mm_movemask_epi8(_mm_cmpeq_epi16(left, _mm_setzero_si128()));
                    m_meet[met] = &e[k];
                    met += static_cast<size_t>((meets & 0xff) == 0xff);
                    m_meet[met] = &e[k + 1];
                    met += static_cast<size_t>((meets & 0xff00) == 0xff00);
                }
#endif
                for (; k < n; ++k) {
                    const Box& box = e[k].box;
                    m_meet[met] = &e[k];
                    met += static_cast<size_t>((box.r >= f.l) & (f.r >= box.l) & (box.b >= f.t) & (f.b >= box.t));
                }
                // An edge met in several cells keeps the same box in each: marking it again
                // changes nothing, and costs less than asking first.
                for (size_t k = 0; k < met; ++k) {
                    const Entry& e = *m_meet[k];
                    const size_t j = static_cast<size_t>(e.edge);
                    m_seen[j / 64] |= uint64_t{1} << (j % 64);
                    m_seenWords[j / 4096] |= uint64_t{1} << (j / 64 % 64);
                    m_metBox[j] = e.box;
                }
            }
        for (size_t g = 0; g < m_seenWords.size(); ++g) {
            for (uint64_t words = m_seenWords[g]; words != 0; words &= words - 1)
                m_hit.push_back(static_cast<uint32_t>(g * 64 + static_cast<size_t>(std::countr_zero(words))));
            m_seenWords[g] = 0;
        }
    }

    // The next edge the search found, read as the caller goes: the caller's own box may have
    // shrunk meanwhile, and the edges it turns away are never listed. False after the last.
    bool Next(size_t& j, Box& box)
    {
        if (m_n == 0) {
            if (m_all == m_count)
                return false;
            j = m_all++;
            box = Box{0, kTop, 0, kTop};
            return true;
        }
        while (m_bits == 0) {
            if (m_hitAt == m_hit.size())
                return false;
            m_word = m_hit[m_hitAt++];
            m_bits = m_seen[m_word];
            m_seen[m_word] = 0;
        }
        j = m_word * 64 + static_cast<size_t>(std::countr_zero(m_bits));
        m_bits &= m_bits - 1;
        box = m_metBox[j];
        return true;
    }

    bool Active() const { return m_n != 0; }

private:
    // The cells edge j passes through.
    void CellsOf(const std::vector<CrossVertex>& v, size_t j, size_t& x0, size_t& x1, size_t& y0, size_t& y1) const
    {
        const tagOV_POINT3DD& a = v[j].p;
        const tagOV_POINT3DD& b = v[static_cast<size_t>(v[j].next)].p;
        Range(std::min(a.x, b.x), std::max(a.x, b.x), m_l, m_w, x0, x1);
        Range(std::min(a.y, b.y), std::max(a.y, b.y), m_t, m_h, y0, y1);
    }

    void Range(double lo, double hi, double origin, double step, size_t& c0, size_t& c1) const
    {
        auto cell = [&](double v) -> size_t {
            if (!(step > 0))
                return 0;
            const double f = std::floor((v - origin) / step);
            if (!(f > 0))
                return 0;
            return std::min(m_n - 1, static_cast<size_t>(f));
        };
        c0 = cell(lo);
        c1 = cell(hi);
        if (c1 < c0)
            c1 = c0;
    }

    // The step of v on a lattice starting at `origin` with `scale` steps a unit; `nan` for a
    // v that is not a number.
    static uint16_t Step(double v, double origin, double scale, uint16_t nan)
    {
        const double f = (v - origin) * scale;
        if (f > 0 && f < kCodes)
            return static_cast<uint16_t>(f);
        if (f != f)
            return nan;
        return f > 0 ? kTop : 0;
    }

    static constexpr uint16_t kTop = std::numeric_limits<uint16_t>::max();
    static constexpr double kCodes = kTop;

    // An edge in a cell, with its box on the lattice and its place.
    struct Entry {
        Box box;
        int edge;
        uint32_t place;
    };

    size_t m_n = 0;
    double m_l = 0, m_t = 0, m_w = 0, m_h = 0;
    double m_margin = 0;
    double m_sx = 0, m_sy = 0;   // lattice steps a unit
    std::vector<std::vector<Entry>> m_cells;
    // Where each edge's entries are: the first by edge, then a chain through the places.
    struct Place {
        uint16_t x, y;
        uint32_t pos;
        int next;
    };
    std::vector<int> m_first;
    std::vector<Place> m_places;
    std::vector<int> m_free;   // places of entries gone from their cells
    std::vector<uint64_t> m_seen;
    std::vector<uint64_t> m_seenWords;
    std::vector<Box> m_metBox;   // by edge, while its bit is set
    std::vector<const Entry*> m_meet;
    // The words of marks the search found, those before `m_hitAt` read (and cleared), and the
    // marks of word `m_word` still to hand over.
    std::vector<uint32_t> m_hit;
    size_t m_hitAt = 0;
    size_t m_word = 0;
    uint64_t m_bits = 0;
    size_t m_all = 0, m_count = 0;   // without cells: the next edge, and the end
};

// The combined bound of the operands' points, with y upward: the scale of every tolerance.
// Widens (l, b, rt, t) over the region's vertices; with `finite`, also clears it when a vertex
// is not finite.
void WidenBound(const COV_RegionCmx& r, bool& any, double& l, double& b, double& rt, double& t, bool* finite = nullptr)
{
    for (int i = 0; i < r.GetPolygonSize(); ++i) {
        const COV_PolygonD* c = r.GetPolygon(i);
        if (!c)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        for (uint32_t k = 0; k < c->GetSize(); ++k) {
            if (finite)
                *finite = *finite && std::isfinite(p[k].x) && std::isfinite(p[k].y);
            if (!any) {
                l = rt = p[k].x;
                b = t = p[k].y;
                any = true;
            }
            l = std::min(l, p[k].x);
            rt = std::max(rt, p[k].x);
            b = std::min(b, p[k].y);
            t = std::max(t, p[k].y);
        }
    }
}

// The split edges and the crossing records of one combination run to hundreds of thousands of
// elements for large operands: grown element by element and freed at the end each time, their
// copies and the first touch of fresh pages cost a good part of the work. A thread keeps the
// room of the last combination for the next one (the three of a symmetric difference, or the
// next call), unless it grew very large.
struct CombineRoom {
    std::vector<CrossVertex> v[2];
    std::vector<CrossPare> cross;

    static CombineRoom& OfThread()
    {
        static thread_local CombineRoom room;
        return room;
    }

    // Empty room, of what the thread kept if it kept any.
    template <class T>
    static std::vector<T> Take(std::vector<T>& kept)
    {
        std::vector<T> room = std::exchange(kept, {});
        room.clear();
        return room;
    }

    // Room for `want` elements in `v`, grown by half again at least: a region that grows by a
    // little at each of many combinations then finds the room the thread kept from the last
    // one large enough, instead of taking (and faulting in) fresh pages every time.
    template <class T>
    static void Reserve(std::vector<T>& v, size_t want)
    {
        if (v.capacity() < want)
            v.reserve(std::max(want, v.capacity() + v.capacity() / 2));
    }

    // Gives `used` back for the next combination, emptied, when it is larger than what is kept
    // and not beyond what is worth keeping.
    template <class T>
    static void Keep(std::vector<T>& kept, std::vector<T>& used)
    {
        constexpr size_t kKeepBytes = size_t{64} << 20;
        used.clear();
        if (used.capacity() > kept.capacity() && used.capacity() * sizeof(T) <= kKeepBytes)
            kept.swap(used);
    }
};

class Combiner {
public:
    // `nested`: b is the intersection and a the union of two regions, both assembled from one
    // splitting of those regions' edges (see RunTwice), to be combined by difference. Their
    // outlines then meet only at points that splitting made, and a piece of either outline
    // that is not on the other lies outside b (a's) or inside a (b's).
    Combiner(const COV_RegionCmx& a, const COV_RegionCmx& b, int type, bool nested = false)
        : m_op{&a, &b}
        , m_type(type)
        , m_nested(nested)
    {
        CombineRoom& room = CombineRoom::OfThread();
        m_v[0] = CombineRoom::Take(room.v[0]);
        m_v[1] = CombineRoom::Take(room.v[1]);
        m_cross = CombineRoom::Take(room.cross);
        bool any = false;
        double l = 0, bo = 0, r = 0, t = 0;
        WidenBound(a, any, l, bo, r, t);
        WidenBound(b, any, l, bo, r, t);
        const double s = std::sqrt((r - l) * (t - bo));
        m_dist = s * 2.220446049250313e-08;
        // Two computations of one crossing differ by the rounding of the coordinates.
        const double magnitude = std::max({std::fabs(l), std::fabs(r), std::fabs(bo), std::fabs(t)});
        m_scale = magnitude + std::max(r - l, t - bo);
        m_rounding = 1000.0 * kEps * magnitude;
        m_joinTolerance = std::max(m_dist, m_rounding);
        m_param = s * 2.220446049250313e-13;
        // The test of a point against an edge's line weighs its distance by the edge's length,
        // an area: its tolerance grows with the square of the extent. At an extent of 200 units,
        // the size the tolerances were set at, it equals the point tolerance.
        m_lineParam = m_param * s / 200.0;
        m_edgeLimit = kEps;
    }

    ~Combiner()
    {
        CombineRoom& room = CombineRoom::OfThread();
        CombineRoom::Keep(room.v[0], m_v[0]);
        CombineRoom::Keep(room.v[1], m_v[1]);
        CombineRoom::Keep(room.cross, m_cross);
    }

    Combiner(const Combiner&) = delete;
    Combiner& operator=(const Combiner&) = delete;

    // Builds the result contours; throws std::bad_alloc when memory runs out.
    std::vector<std::unique_ptr<COV_PolygonD>> Run()
    {
        Split();
        return Assemble(true);
    }

    // The results of two types from one splitting of the edges: the crossings do not depend on
    // the type, only the classification and the walks that use up the flags and links do.
    void RunTwice(int first, int second, std::vector<std::unique_ptr<COV_PolygonD>>& firstResult,
                  std::vector<std::unique_ptr<COV_PolygonD>>& secondResult)
    {
        Split();
        // Assembling changes nothing of the split edges but their flags and the links of the
        // crossing records.
        std::vector<uint32_t> flags[2];
        for (int side = 0; side < 2; ++side) {
            flags[side].reserve(m_v[side].size());
            for (const CrossVertex& v : m_v[side])
                flags[side].push_back(v.flags);
        }
        // The links the first walk takes are noted and put back in their places after it: far
        // fewer than the links of all records, which a copy would hold twice.
        std::vector<TakenLink> taken;
        m_taken = &taken;
        // Where a piece of edge lies does not depend on the type either: the second
        // classification takes the first one's answers.
        for (int side = 0; side < 2; ++side)
            m_placed[side].assign(m_v[side].size(), kUnplaced);
        m_type = first;
        firstResult = Assemble(false);
        m_taken = nullptr;
        for (int side = 0; side < 2; ++side)
            for (size_t k = 0; k < m_v[side].size(); ++k)
                m_v[side][k].flags = flags[side][k];
        for (auto t = taken.rbegin(); t != taken.rend(); ++t)
            m_cross[t->record].links.insert(t->at, t->link);
        m_keys.clear();
        m_type = second;
        secondResult = Assemble(true);
        m_placed[0].clear();
        m_placed[1].clear();
    }

private:
    // Both operands' edges split at every crossing, with the crossing records.
    void Split()
    {
        BuildRings(0);
        BuildRings(1);
        // Each operand is asked about the pieces of the other's edges and about the contours of
        // the result.
        const size_t contours = static_cast<size_t>(m_op[0]->GetPolygonSize()) + static_cast<size_t>(m_op[1]->GetPolygonSize());
        m_testsA = m_v[1].size() + contours;
        m_slabs[0].Build(RingsNearB(), m_param, m_testsA);
        m_slabs[1].Build(Contours(*m_op[1]), m_param, m_v[0].size() + contours);
        // Each record of nested operands links a point of either outline, which meet nearly
        // only at their points.
        CombineRoom::Reserve(m_cross, m_nested ? std::min(m_v[0].size(), m_v[1].size()) + 1 : m_v[0].size() + m_v[1].size() + 1);
        m_cross.emplace_back();   // record 0: the sentinel without links
        if (m_nested && JoinCrossings())
            return;
        if (m_nested) {
            // Not as nested operands are: searched anew from the unsplit edges.
            m_v[0].clear();
            m_v[1].clear();
            m_cross.clear();
            BuildRings(0);
            BuildRings(1);
            m_cross.emplace_back();
        }
        FindCrossings();
    }

    // The crossings of nested operands (see the constructor). Their outlines meet only where
    // the one splitting put a point, which both have up to the rounding of a crossing worked
    // out along either of its edges: the pairs of edges that can meet are those with ends near
    // each other, found through a table of the second operand's vertices by cell instead of
    // the grid over all edges. The pairs go to RunPair in the order of the full double loop,
    // each edge split off on the way among them as FindCrossings takes it up, so that the
    // crossing records and their links come out the same (pairs that do not meet leave RunPair
    // at its box test). False, with the split edges and records to be thrown away, when a
    // split leaves the order in doubt, too many edges split, or the coordinates do not suit
    // the table.
    bool JoinCrossings()
    {
        std::vector<CrossVertex>& A = m_v[0];
        std::vector<CrossVertex>& B = m_v[1];
        const double reach = 4.0 * m_joinTolerance;
        // Cells far wider than the reach: a vertex's neighbourhood nearly always lies in one.
        const double cell = 64.0 * reach;
        if (!(reach > 0.0) || !std::isfinite(cell))
            return false;
        constexpr double kCellLimit = 1.0e18;
        bool fits = true;
        auto cellOf = [&](double c) {
            const double k = std::floor(c / cell);
            fits = fits && std::fabs(k) < kCellLimit;
            return fits ? static_cast<int64_t>(k) : int64_t{0};
        };
        auto key = [](int64_t cx, int64_t cy) {
            return MixBits(static_cast<uint64_t>(cx) * 0x9e3779b97f4a7c15ull ^ MixBits(static_cast<uint64_t>(cy)));
        };
        const size_t sizeA = A.size(), sizeB = B.size();
        std::vector<std::pair<uint64_t, int>> table;
        table.reserve(sizeB);
        for (size_t j = 0; j < sizeB; ++j)
            table.push_back({key(cellOf(B[j].p.x), cellOf(B[j].p.y)), static_cast<int>(j)});
        if (!fits)
            return false;
        std::sort(table.begin(), table.end());
        // The edges of B with an end within reach of p, in `out` (unsorted, maybe twice): the
        // vertices of the table, then those split off later, one by one.
        auto edgesNear = [&](const tagOV_POINT3DD& p, std::vector<int>& out) {
            auto take = [&](int w) {
                const tagOV_POINT3DD& q = B[static_cast<size_t>(w)].p;
                if (std::fabs(q.x - p.x) <= reach && std::fabs(q.y - p.y) <= reach) {
                    out.push_back(w);
                    out.push_back(B[static_cast<size_t>(w)].prev);
                }
            };
            const int64_t x0 = cellOf(p.x - reach), x1 = cellOf(p.x + reach);
            const int64_t y0 = cellOf(p.y - reach), y1 = cellOf(p.y + reach);
            if (!fits)
                return;
            for (int64_t cx = x0; cx <= x1; ++cx) {
                for (int64_t cy = y0; cy <= y1; ++cy) {
                    const uint64_t k = key(cx, cy);
                    auto it = std::lower_bound(table.begin(), table.end(), std::pair<uint64_t, int>{k, -1});
                    for (; it != table.end() && it->first == k; ++it)
                        take(it->second);
                }
            }
            for (size_t w = sizeB; w < B.size(); ++w)
                take(static_cast<int>(w));
        };
        // The end of one edge is the start of the next: its vertices near are kept for it.
        std::vector<int> kept;
        size_t keptVertex = static_cast<size_t>(-1), keptSizeB = 0;
        auto edgesAt = [&](size_t vertex, std::vector<int>& out) {
            if (vertex != keptVertex || B.size() != keptSizeB) {
                kept.clear();
                edgesNear(A[vertex].p, kept);
                keptVertex = vertex;
                keptSizeB = B.size();
            }
            out.insert(out.end(), kept.begin(), kept.end());
        };
        // Splits are rare between nested operands; many of them would make the vertices split
        // off, which are looked through one by one, too many.
        constexpr size_t kSplitLimit = 256;
        std::vector<int> pairs, found;
        for (size_t i = 0; i < A.size(); ++i) {
            const tagOV_POINT3DD s1 = A[i].p;
            const tagOV_POINT3DD s2 = A[static_cast<size_t>(A[i].next)].p;
            const double bl = std::min(s1.x, s2.x), br = std::max(s1.x, s2.x);
            const double bt = std::min(s1.y, s2.y), bb = std::max(s1.y, s2.y);
            pairs.clear();
            edgesAt(i, pairs);
            edgesAt(static_cast<size_t>(A[i].next), pairs);
            if (!fits)
                return false;
            std::sort(pairs.begin(), pairs.end());
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
            size_t knownA = A.size(), knownB = B.size();
            for (size_t c = 0; c < pairs.size(); ++c) {
                const int j = pairs[c];
                RunPair(i, static_cast<size_t>(j));
                if (A.size() + B.size() > sizeA + sizeB + kSplitLimit)
                    return false;
                // Edge i now ends at a new point: the edges of B there meet it too. Those after
                // this pair join the pairs still to come; one before it that is not among the
                // pairs done met the longer edge in the full loop, which this cannot tell.
                for (; knownA < A.size(); ++knownA) {
                    found.clear();
                    edgesNear(A[knownA].p, found);
                    for (const int e : found) {
                        const auto done = pairs.begin() + static_cast<std::ptrdiff_t>(c) + 1;
                        if (e <= j) {
                            if (!std::binary_search(pairs.begin(), done, e))
                                return false;
                            continue;
                        }
                        const auto at = std::lower_bound(done, pairs.end(), e);
                        if (at == pairs.end() || *at != e)
                            pairs.insert(at, e);
                    }
                }
                // An edge split off B that meets this edge's box comes last, as in the full
                // loop (unless the new end of this edge already brought it in, as the last).
                for (; knownB < B.size(); ++knownB) {
                    const tagOV_POINT3DD& q1 = B[knownB].p;
                    const tagOV_POINT3DD& q2 = B[static_cast<size_t>(B[knownB].next)].p;
                    if (!(std::max(q1.x, q2.x) < bl || br < std::min(q1.x, q2.x) || std::max(q1.y, q2.y) < bt ||
                          bb < std::min(q1.y, q2.y)) &&
                        !std::binary_search(pairs.begin() + static_cast<std::ptrdiff_t>(c) + 1, pairs.end(),
                                            static_cast<int>(knownB)))
                        pairs.push_back(static_cast<int>(knownB));
                }
                if (m_stopEdge)
                    break;
            }
        }
        return true;
    }

    // The contours of the result of this type from the split edges. `last`: no other type is
    // to be assembled from them.
    std::vector<std::unique_ptr<COV_PolygonD>> Assemble(bool last)
    {
        Classify(0);
        Classify(1);
        std::vector<std::unique_ptr<COV_PolygonD>> result;
        WalkContours(result);
        CheckResult(result);
        if (last) {
            // The operands' slabs are asked no more: their room serves the untangling and
            // the region the result becomes.
            m_slabs[0] = RingSlabs();
            m_slabs[1] = RingSlabs();
            m_slabsOfAll = RingSlabs();
            m_windowed = false;
        }
        Untangle(result);
        return result;
    }

    CrossVertex& V(const Ref& r) { return m_v[r.side][static_cast<size_t>(r.index)]; }
    bool HasLinks(const CrossVertex& v) const { return v.cross != 0 && !m_cross[static_cast<size_t>(v.cross)].links.empty(); }

    void BuildRings(int side)
    {
        const COV_RegionCmx& region = *m_op[side];
        std::vector<CrossVertex>& v = m_v[side];
        size_t total = 0;
        for (int i = 0; i < region.GetPolygonSize(); ++i)
            total += region.GetPolygon(i) ? region.GetPolygon(i)->GetSize() : 0;
        // Room for the points the splitting adds. Nested operands gain few, and the room a
        // thread kept from the splitting that made them then serves without fresh pages.
        CombineRoom::Reserve(v, m_nested ? total + total / 16 + 16 : total * 2);
        m_ringBase[side].assign(static_cast<size_t>(std::max(region.GetPolygonSize(), 0)), -1);
        for (int c = 0; c < region.GetPolygonSize(); ++c) {
            const COV_PolygonD* contour = region.GetPolygon(c);
            if (!contour || contour->GetSize() < 3)
                continue;
            const int base = static_cast<int>(v.size());
            m_ringBase[side][static_cast<size_t>(c)] = base;
            const int n = static_cast<int>(contour->GetSize());
            for (int k = 0; k < n; ++k) {
                CrossVertex cv;
                cv.p = contour->GetData()[k];
                cv.prev = base + k - 1;
                cv.next = base + k + 1;
                cv.self = base + k;
                cv.contour = c;
                v.push_back(cv);
            }
            v[static_cast<size_t>(base)].prev = base + n - 1;
            v[static_cast<size_t>(base + n - 1)].next = base;
        }
        m_ringVertices[side] = v.size();
    }

    // Position of P along start-end, by x, or by y for an edge standing on one x; in [0, 1].
    double PosAlong(const tagOV_POINT3DD& s, const tagOV_POINT3DD& e, const tagOV_POINT3DD& p) const
    {
        double t;
        if (std::fabs(e.x - s.x) <= m_param)
            t = (p.y - s.y) / (e.y - s.y);
        else
            t = (p.x - s.x) / (e.x - s.x);
        if (!(t > 0.0))
            return 0.0;
        return t < 1.0 ? t : 1.0;
    }

    // PosAlong for an end of one of two collinear edges: a point within the point tolerance of
    // an end is at that end. (A share of the length alone leaves a copy of an end a hair off it
    // on a short edge, whose split there makes a stub that marks the edge it touches as running
    // along it.)
    double EndPosAlong(const tagOV_POINT3DD& s, const tagOV_POINT3DD& e, const tagOV_POINT3DD& p) const
    {
        if (ov::ring::OnEdgeEnd(s, p.x, p.y, m_param))
            return 0.0;
        if (ov::ring::OnEdgeEnd(e, p.x, p.y, m_param))
            return 1.0;
        return PosAlong(s, e, p);
    }

    // The crossing parameter along p1-p2 from the signed distances of its ends from the other
    // edge's line; false when the edge does not reach across that line.
    bool CrossParam(double d1, double d2, double& t) const
    {
        if (std::fabs(d1) <= m_dist) {
            t = 0.0;
            return true;
        }
        if (std::fabs(d2) <= m_dist) {
            t = 1.0;
            return true;
        }
        if (d1 * d2 > 0.0 || std::fabs(d1 - d2) <= m_dist)
            return false;
        t = d1 < d2 ? d1 / (d1 - d2) : 1.0 - d2 / (d2 - d1);
        t = std::clamp(t, 0.0, 1.0);
        return true;
    }

    // The vertex for parameter t on the edge starting at `e`: its start, its end, or a new vertex
    // linked in between.
    int Choose(int side, int e, double t)
    {
        std::vector<CrossVertex>& v = m_v[side];
        if (t <= m_tParam)
            return e;
        const int end = v[static_cast<size_t>(e)].next;
        if (t >= 1.0 - m_tParam)
            return end;
        const tagOV_POINT3DD a = v[static_cast<size_t>(e)].p;
        const tagOV_POINT3DD b = v[static_cast<size_t>(end)].p;
        CrossVertex nv;
        nv.p = tagOV_POINT3DD{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        nv.prev = e;
        nv.next = end;
        nv.self = static_cast<int>(v.size());
        nv.contour = v[static_cast<size_t>(e)].contour;
        v.push_back(nv);
        v[static_cast<size_t>(end)].prev = nv.self;
        v[static_cast<size_t>(e)].next = nv.self;
        return nv.self;
    }

    // One candidate of a pair; false when the pair is to be left.
    bool Candidate(int i, int j, double tA, double tB, bool collinear, bool same, uint32_t flagsA, uint32_t flagsB)
    {
        const bool startA = tA <= m_tParam, endA = !startA && tA >= 1.0 - m_tParam;
        const bool startB = tB <= m_tParam, endB = !startB && tB >= 1.0 - m_tParam;
        if (collinear) {
            // Collinear edges that touch at one point only share no stretch.
            bool drop;
            if (same)
                drop = (startA && tB >= 1.0 - m_tParam) || (endA && tB <= m_tParam) ||
                       (startB && tA >= 1.0 - m_tParam) || (endB && tA <= m_tParam);
            else
                drop = (startA && tB <= m_tParam) || (endA && tB >= 1.0 - m_tParam) || (startB && tA <= m_tParam) ||
                       (endB && tA >= 1.0 - m_tParam);
            if (drop)
                return false;
        }
        const int ia = Choose(0, i, tA);
        const int ib = Choose(1, j, tB);
        CrossVertex& va = m_v[0][static_cast<size_t>(ia)];
        CrossVertex& vb = m_v[1][static_cast<size_t>(ib)];
        va.flags |= flagsA;
        vb.flags |= flagsB;
        int rec;
        if (va.cross != 0) {
            if (vb.cross != 0 && vb.cross != va.cross)
                return false;
            rec = va.cross;
        } else if (vb.cross != 0) {
            rec = vb.cross;
        } else {
            rec = static_cast<int>(m_cross.size());
            m_cross.emplace_back();
        }
        va.cross = rec;
        vb.cross = rec;
        CrossPare& cp = m_cross[static_cast<size_t>(rec)];
        cp.p = va.p;
        cp.links.push_back(Link{0, ia});
        cp.links.push_back(Link{1, ib});
        return true;
    }

    void FindCrossings()
    {
        std::vector<CrossVertex>& A = m_v[0];
        std::vector<CrossVertex>& B = m_v[1];
        // Pairs are visited in the order of the full double loop; the grid only leaves out
        // pairs whose boxes cannot meet, which the loop would skip anyway.
        EdgeGrid grid;
        grid.Build(B);
        std::vector<int> split;   // edges split off B during the pairs of one A edge
        std::vector<EdgeGrid::Box> splitBoxes;   // their lattice boxes, at the same places
        // The box of B's vertices so far, those split off included: every edge of B lies in
        // it, so an edge of A whose widened box lies apart from it meets none.
        double Bl = 0, Br = 0, Bt = 0, Bb = 0;
        bool Bfinite = !B.empty();
        size_t boxed = 0;
        for (size_t i = 0; i < A.size(); ++i) {
            for (; boxed < B.size(); ++boxed) {
                const tagOV_POINT3DD& q = B[boxed].p;
                Bfinite = Bfinite && std::isfinite(q.x) && std::isfinite(q.y);
                Bl = boxed == 0 ? q.x : std::min(Bl, q.x);
                Br = boxed == 0 ? q.x : std::max(Br, q.x);
                Bt = boxed == 0 ? q.y : std::min(Bt, q.y);
                Bb = boxed == 0 ? q.y : std::max(Bb, q.y);
            }
            const tagOV_POINT3DD s1 = A[i].p;
            const tagOV_POINT3DD s2 = A[static_cast<size_t>(A[i].next)].p;
            const double bl = std::min(s1.x, s2.x), br = std::max(s1.x, s2.x);
            const double bt = std::min(s1.y, s2.y), bb = std::max(s1.y, s2.y);
            // A cell holds every edge that passes through it, most of which miss this edge's
            // box. Such a pair would leave at once (a pair of boxes apart does nothing), so it
            // is left out: by the grid's coarse boxes first, then by the exact box of each edge
            // found. The edges met split only at points of themselves, which stay within their
            // boxes up to the rounding of the coordinates: the box is widened by a thousand such
            // units, so no pair that meets is lost.
            const double m = m_joinTolerance;
            const bool finiteBox = std::isfinite(bl) && std::isfinite(br) && std::isfinite(bt) && std::isfinite(bb) &&
                                   std::isfinite(m);
            const double fl = bl - m, fr = br + m, ft = bt - m, fb = bb + m;
            const double filter[4] = {fl, ft, fr, fb};
            // Every edge the search could find would be turned away by its exact box below.
            if (finiteBox && Bfinite && grid.Active() && (fr < Bl || Br < fl || fb < Bt || Bb < ft))
                continue;
            grid.Search(bl, bt, br, bb, finiteBox ? filter : nullptr, B.size());
            const bool keepFound = finiteBox && grid.Active();
            // This edge shrinks at each split: the box it has now turns away, by the box each
            // candidate brought along, pairs whose own box test would fail, without reading the
            // other edge.
            size_t knownA = A.size();
            EdgeGrid::Box shrunk = grid.Codes(bl, br, bt, bb);
            size_t known = B.size();
            split.clear();
            splitBoxes.clear();
            size_t nextSplit = 0;
            for (;;) {
                // The edges found come first, then those split off B on the way, as in the
                // full loop.
                size_t j;
                EdgeGrid::Box box;
                const bool found = grid.Next(j, box);
                if (!found) {
                    if (nextSplit == split.size())
                        break;
                    j = static_cast<size_t>(split[nextSplit]);
                    box = splitBoxes[nextSplit];
                    ++nextSplit;
                }
                if (EdgeGrid::Apart(box, shrunk))
                    continue;
                if (found && keepFound) {
                    const tagOV_POINT3DD& q1 = B[j].p;
                    const tagOV_POINT3DD& q2 = B[static_cast<size_t>(B[j].next)].p;
                    if (std::max(q1.x, q2.x) < fl || fr < std::min(q1.x, q2.x) || std::max(q1.y, q2.y) < ft ||
                        fb < std::min(q1.y, q2.y))
                        continue;
                }
                RunPair(i, j);
                if (A.size() != knownA) {
                    knownA = A.size();
                    const tagOV_POINT3DD& e = A[static_cast<size_t>(A[i].next)].p;
                    shrunk = grid.Codes(std::min(s1.x, e.x), std::max(s1.x, e.x), std::min(s1.y, e.y), std::max(s1.y, e.y));
                }
                // Edges split off B on the way are edges of their own, later in the order.
                for (; known < B.size(); ++known) {
                    // The vertex splits the edge before it, which the grid learns is shorter.
                    grid.Shrink(B, static_cast<size_t>(B[known].prev));
                    grid.Insert(B, known);
                    const tagOV_POINT3DD& q1 = B[known].p;
                    const tagOV_POINT3DD& q2 = B[static_cast<size_t>(B[known].next)].p;
                    if (!(std::max(q1.x, q2.x) < bl || br < std::min(q1.x, q2.x) || std::max(q1.y, q2.y) < bt ||
                          bb < std::min(q1.y, q2.y))) {
                        split.push_back(static_cast<int>(known));
                        splitBoxes.push_back(grid.Codes(std::min(q1.x, q2.x), std::max(q1.x, q2.x), std::min(q1.y, q2.y),
                                                   std::max(q1.y, q2.y)));
                    }
                }
                if (m_stopEdge)
                    break;
            }
        }
    }

    // One pair of edges: A edge i against B edge j.
    void RunPair(size_t i, size_t j)
    {
        std::vector<CrossVertex>& A = m_v[0];
        std::vector<CrossVertex>& B = m_v[1];
        m_stopEdge = false;
        {
            {
                // The A edge shrinks as it is split; its remainder is an edge of its own that
                // the outer loop reaches later.
                const tagOV_POINT3DD p1 = A[i].p;
                const tagOV_POINT3DD p2 = A[static_cast<size_t>(A[i].next)].p;
                const double a1 = p1.y - p2.y, b1 = p2.x - p1.x;
                const double L1 = std::sqrt(a1 * a1 + b1 * b1);
                if (L1 <= m_edgeLimit) {
                    m_stopEdge = true;
                    return;
                }
                const tagOV_POINT3DD q1 = B[j].p;
                const tagOV_POINT3DD q2 = B[static_cast<size_t>(B[j].next)].p;
                if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
                    std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
                    return;
                // Signed distances from a line, worked from a point of it so that large
                // coordinates do not cancel.
                auto distA = [&](const tagOV_POINT3DD& P) { return (a1 * (P.x - p1.x) + b1 * (P.y - p1.y)) / L1; };
                // Most pairs whose boxes meet have the B edge wholly to one side of the A edge's
                // line: both tests below would turn such a pair away (the crossing one by these
                // very distances, the collinear one by the first of them), so it leaves before
                // the B edge's own length and line are worked out.
                const double dq1 = distA(q1), dq2 = distA(q2);
                if (std::fabs(dq1) > m_dist && std::fabs(dq2) > m_dist && dq1 * dq2 > 0.0)
                    return;
                const double a2 = q1.y - q2.y, b2 = q2.x - q1.x;
                const double L2 = std::sqrt(a2 * a2 + b2 * b2);
                if (L2 <= m_edgeLimit)
                    return;
                auto distB = [&](const tagOV_POINT3DD& P) { return (a2 * (P.x - q1.x) + b2 * (P.y - q1.y)) / L2; };
                // How far either edge turns across the other's line over its own length: a
                // length, like the tolerance. Edges that stay within it of each other's lines
                // run together; any other pair crosses at most once, however small its angle.
                const double sine = std::fabs(b2 * a1 - a2 * b1) / (L1 * L2);
                if (sine * std::max(L1, L2) > m_dist) {
                    double tA, tB;
                    if (!CrossParam(distB(p1), distB(p2), tA) || !CrossParam(dq1, dq2, tB))
                        return;
                    Candidate(static_cast<int>(i), static_cast<int>(j), tA, tB, false, false, 0, 0);
                    return;
                }
                if (std::fabs(dq1) > m_dist)
                    return;
                const double dot = a1 * a2 + b1 * b2;
                const bool same = dot > 0.0;
                if (!same && !(dot < 0.0))
                    return;
                for (int k = 0; k < 2; ++k) {
                    const tagOV_POINT3DD s1 = A[i].p;
                    const tagOV_POINT3DD s2 = A[static_cast<size_t>(A[i].next)].p;
                    const tagOV_POINT3DD r1 = B[j].p;
                    const tagOV_POINT3DD r2 = B[static_cast<size_t>(B[j].next)].p;
                    const double tA = EndPosAlong(s1, s2, k == 0 ? r1 : r2);
                    const tagOV_POINT3DD& own = same ? (k == 0 ? s1 : s2) : (k == 0 ? s2 : s1);
                    const double tB = EndPosAlong(r1, r2, own);
                    uint32_t fA, fB;
                    if (same) {
                        fA = fB = k == 0 ? (kOutOnBoundary | kOutExcluded) : (kInOnBoundary | kInExcluded);
                    } else {
                        fA = k == 0 ? (kInOnBoundary | kInExcluded) : (kOutOnBoundary | kOutExcluded);
                        fB = k == 0 ? (kOutOnBoundary | kOutExcluded) : (kInOnBoundary | kInExcluded);
                    }
                    if (!Candidate(static_cast<int>(i), static_cast<int>(j), tA, tB, true, same, fA, fB))
                        break;
                }
            }
        }
    }

    bool Excluded(int side, int inside) const
    {
        switch (m_type) {
        case COV_RegionCmx::kIntersection:
            return inside == 0;
        case COV_RegionCmx::kDifference:
            return side == 0 ? inside == 1 : inside == 0;
        case COV_RegionCmx::kUnion:
            return inside == 1;
        default:
            return false;
        }
    }

    // Where the midpoint of the piece of edge from vertex `from` (at p) to the next one (at q)
    // lies against the other operand, as RingSlabs::LaysOn answers; taken from an earlier
    // classification of the same split edges when there is one.
    int PlaceOfPiece(int side, size_t from, const tagOV_POINT3DD& p, const tagOV_POINT3DD& q)
    {
        std::vector<int8_t>& placed = m_placed[side];
        if (from < placed.size() && placed[from] != kUnplaced)
            return placed[from];
        const double x = (p.x + q.x) / 2.0, y = (p.y + q.y) / 2.0;
        if (m_nested && !NearLinkedEdge(side, from, x, y))
            return side == 0 ? 0 : 1;
        const int r = (side == 1 ? SlabsOfA(x, y) : m_slabs[1]).LaysOn(x, y, m_param, m_lineParam);
        if (from < placed.size())
            placed[from] = static_cast<int8_t>(r);
        return r;
    }

    // Where the answers are kept and none is known yet, the pieces of the side that end at a
    // crossing are placed beforehand, in the order of the heights of their midpoints (by bands
    // of height), so that one question after another reads the same slabs of the other
    // operand. Most of them are asked in the end (each stretch between crossings is asked
    // once), and when the crossings lie close together they are nearly all the pieces; the
    // answers are those the pieces get when asked.
    void PlaceByHeight(int side)
    {
        const std::vector<CrossVertex>& v = m_v[side];
        const std::vector<int8_t>& placed = m_placed[side];
        if (placed.size() != v.size() || v.size() < 4096 || placed[0] != kUnplaced)
            return;
        double lo = 0, hi = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            lo = i == 0 ? v[i].p.y : std::min(lo, v[i].p.y);
            hi = i == 0 ? v[i].p.y : std::max(hi, v[i].p.y);
        }
        const size_t bands = 4096;
        const double step = (hi - lo) / static_cast<double>(bands);
        if (!(step > 0) || !std::isfinite(step))
            return;
        auto band = [&](size_t i) {
            const double y = (v[i].p.y + v[static_cast<size_t>(v[i].next)].p.y) / 2.0;
            const double f = std::floor((y - lo) / step);
            return !(f > 0) ? size_t{0} : std::min(bands - 1, static_cast<size_t>(f));
        };
        auto atCrossing = [&](size_t i) { return v[i].cross != 0 || v[static_cast<size_t>(v[i].next)].cross != 0; };
        std::vector<uint32_t> start(bands + 1, 0);
        for (size_t i = 0; i < v.size(); ++i)
            if (atCrossing(i))
                ++start[band(i) + 1];
        for (size_t b = 0; b < bands; ++b)
            start[b + 1] += start[b];
        std::vector<uint32_t> order(start[bands]);
        for (size_t i = 0; i < v.size(); ++i)
            if (atCrossing(i))
                order[start[band(i)]++] = static_cast<uint32_t>(i);
        for (uint32_t i : order)
            PlaceOfPiece(side, i, v[i].p, v[static_cast<size_t>(v[i].next)].p);
    }

    // Whether (x, y), the midpoint of the piece of edge from vertex `from`, lies on an edge of
    // the other operand at a crossing of either end of the piece by the measure of LaysOn (its
    // test of an edge's line taken whether or not the edge spans y). Nested operands meet only
    // there: a piece whose midpoint is on none of these edges lies off the other outline, on
    // the side the nesting tells.
    bool NearLinkedEdge(int side, size_t from, double x, double y) const
    {
        const std::vector<CrossVertex>& own = m_v[side];
        const std::vector<CrossVertex>& other = m_v[1 - side];
        for (const size_t end : {from, static_cast<size_t>(own[from].next)}) {
            const int rec = own[end].cross;
            if (rec == 0)
                continue;
            int last = -1;
            for (const Link& l : m_cross[static_cast<size_t>(rec)].links) {
                // Each pair of edges that met there linked the same two vertices once more.
                if (l.side == side || l.index == last)
                    continue;
                last = l.index;
                const CrossVertex& w = other[static_cast<size_t>(l.index)];
                for (const tagOV_POINT3DD* b : {&other[static_cast<size_t>(w.next)].p, &other[static_cast<size_t>(w.prev)].p}) {
                    if (ov::ring::OnEdgeEnd(w.p, x, y, m_param) || ov::ring::OnEdgeEnd(*b, x, y, m_param) ||
                        ov::ring::OnFlatEdge(w.p, *b, x, y, m_param) || ov::ring::OnFlatEdge(*b, w.p, x, y, m_param) ||
                        ov::ring::OnEdgeLine(w.p, *b, x, y, m_lineParam) || ov::ring::OnEdgeLine(*b, w.p, x, y, m_lineParam))
                        return true;
                }
            }
        }
        return false;
    }

    void Classify(int side)
    {
        std::vector<CrossVertex>& v = m_v[side];
        const size_t guard = v.size() + 1;
        PlaceByHeight(side);
        for (size_t idx = 0; idx < v.size(); ++idx) {
            if (!(v[idx].flags & (kOutClassified | kOutOnBoundary))) {
                const CrossVertex& a = v[idx];
                const CrossVertex& b = v[static_cast<size_t>(a.next)];
                const int r = PlaceOfPiece(side, idx, a.p, b.p);
                if (r == 2) {
                    v[idx].flags |= kOutOnBoundary | kOutExcluded;
                    v[static_cast<size_t>(a.next)].flags |= kInOnBoundary | kInExcluded;
                } else {
                    const uint32_t e = Excluded(side, r) ? 1 : 0;
                    size_t cur = idx;
                    for (size_t n = 0; n < guard; ++n) {
                        v[cur].flags |= 2 * e + kOutClassified;
                        const size_t nx = static_cast<size_t>(v[cur].next);
                        v[nx].flags |= e + kInClassified;
                        cur = nx;
                        if (HasLinks(v[cur]) || (v[cur].flags & kOutClassified))
                            break;
                    }
                }
            }
            if (!(v[idx].flags & (kInClassified | kInOnBoundary))) {
                const CrossVertex& a = v[idx];
                const CrossVertex& b = v[static_cast<size_t>(a.prev)];
                const int r = PlaceOfPiece(side, static_cast<size_t>(a.prev), a.p, b.p);
                if (r == 2) {
                    v[idx].flags |= kInOnBoundary | kInExcluded;
                    v[static_cast<size_t>(a.prev)].flags |= kOutOnBoundary | kOutExcluded;
                } else if (!(v[idx].flags & kInExcluded)) {
                    const uint32_t e = Excluded(side, r) ? 1 : 0;
                    size_t cur = idx;
                    for (size_t n = 0; n < guard; ++n) {
                        v[cur].flags |= e + kInClassified;
                        const size_t pv = static_cast<size_t>(v[cur].prev);
                        v[pv].flags |= 2 * e + kOutClassified;
                        cur = pv;
                        if (HasLinks(v[cur]) || (v[cur].flags & kInExcluded))
                            break;
                    }
                }
            }
        }
    }

    // In the crossing record of `at`: removes the first link to `at` itself and gives the first
    // link to the other side.
    bool TakeLink(const Ref& at, Ref& target)
    {
        const int rec = V(at).cross;
        if (rec == 0)
            return false;
        LinkList& links = m_cross[static_cast<size_t>(rec)].links;
        bool found = false;
        for (const Link& l : links) {
            if (l.side != at.side) {
                target = Ref{l.side, l.index};
                found = true;
                break;
            }
        }
        for (auto it = links.begin(); it != links.end(); ++it) {
            if (it->side == at.side && it->index == at.index) {
                if (m_taken)
                    m_taken->push_back({static_cast<uint32_t>(rec), static_cast<uint32_t>(it - links.begin()), *it});
                links.erase(it);
                break;
            }
        }
        return found;
    }

    void WalkContours(std::vector<std::unique_ptr<COV_PolygonD>>& result)
    {
        std::vector<tagOV_POINT3DD> buf;
        buf.reserve(m_v[0].size() + m_v[1].size());
        // Which point of the operands each buffered point is: a crossing by its record, any
        // other vertex by its own place. A walk may pass one crossing more than once.
        std::vector<int64_t> keys;
        keys.reserve(buf.capacity());
        const int64_t sideSpan = static_cast<int64_t>(m_v[0].size()) + 1;
        auto keep = [&](const Ref& at) {
            const CrossVertex& v = V(at);
            buf.push_back(v.p);
            keys.push_back(v.cross != 0 ? v.cross : -(at.side * sideSpan + at.index + 1));
        };

        COV_PolygonD scratch;
        std::vector<std::pair<Ref, uint32_t>> cleared;
        // Every step uses up a flag or a link, moves along a ring or appends a point; a walk
        // that runs longer than this is going round without end and is given up.
        const size_t maxSteps = 4 * (m_v[0].size() + m_v[1].size()) + 16;
        for (int side0 = 0; side0 < 2; ++side0) {
            for (size_t sidx = 0; sidx < m_v[side0].size(); ++sidx) {
                const Ref S{side0, static_cast<int>(sidx)};
                const uint32_t f = V(S).flags;
                bool boundary = false;
                int dir;
                if ((f & (kInExcluded | kOutExcluded)) == (kInExcluded | kOutExcluded)) {
                    if (side0 == 1)
                        continue;
                    if (f & kOutOnBoundary)
                        dir = 1;
                    else if (f & kInOnBoundary)
                        dir = -1;
                    else
                        continue;
                    boundary = true;
                } else {
                    dir = (f & kOutExcluded) ? -1 : 1;
                }
                buf.clear();
                keys.clear();
                cleared.clear();
                Ref cur = S;
                bool undecided = false;
                bool closed = false;
                bool ended = false;
                for (size_t steps = 0; steps < maxSteps && !closed && !ended; ++steps) {
                    CrossVertex& v = V(cur);
                    const uint32_t onBoundary = dir > 0 ? kOutOnBoundary : kInOnBoundary;
                    const uint32_t used = dir > 0 ? kOutExcluded : kInExcluded;
                    const uint32_t mark = dir > 0 ? kInExcluded : kOutExcluded;
                    if (boundary) {
                        if (!(v.flags & onBoundary)) {
                            ended = true;
                            break;
                        }
                        cleared.push_back({cur, v.flags});
                        v.flags &= ~(kOutOnBoundary | kInOnBoundary);
                        keep(cur);
                        cur.index = dir > 0 ? v.next : v.prev;
                    } else if (v.flags & onBoundary) {
                        bool found = false;
                        if (v.cross != 0) {
                            for (const Link& l : m_cross[static_cast<size_t>(v.cross)].links) {
                                const Ref r{l.side, l.index};
                                const uint32_t lf = V(r).flags;
                                if ((lf & (kInExcluded | kOutExcluded)) != (kInExcluded | kOutExcluded) || r == S) {
                                    cur = r;
                                    found = true;
                                    break;
                                }
                            }
                        }
                        if (found) {
                            undecided = true;
                        } else {
                            keep(cur);
                            cur.index = dir > 0 ? v.next : v.prev;
                        }
                    } else if (!(v.flags & used)) {
                        // Only the edge taken is used up here. The walk may have come by a
                        // link rather than along the edge in; where one record joins two
                        // crossings within the tolerance (an edge through the tip of a narrow
                        // spike), that edge belongs to another contour of the result, whose
                        // walk would find it closed and jump along the ring instead.
                        v.flags |= used;
                        keep(cur);
                        const int nx = dir > 0 ? v.next : v.prev;
                        m_v[cur.side][static_cast<size_t>(nx)].flags |= mark;
                        cur.index = nx;
                    } else {
                        v.flags |= kInExcluded | kOutExcluded;
                        Ref target{};
                        if (TakeLink(cur, target))
                            cur = target;
                        undecided = true;
                    }

                    // Settle where the walk goes on from here.
                    for (size_t n = 0; n < maxSteps; ++n) {
                        if (cur == S) {
                            closed = true;
                            break;
                        }
                        if (!undecided)
                            break;
                        const uint32_t wf = V(cur).flags;
                        if (!(wf & kOutExcluded)) {
                            dir = 1;
                            undecided = false;
                            break;
                        }
                        if (!(wf & kInExcluded)) {
                            dir = -1;
                            undecided = false;
                            break;
                        }
                        Ref target{};
                        if (TakeLink(cur, target)) {
                            cur = target;
                            continue;
                        }
                        // No link leads on: the nearest usable vertex of this ring, either way.
                        const tagOV_POINT3DD from = V(cur).p;
                        Ref F = cur, G = cur;
                        double dF = 0.0, dG = 0.0;
                        bool settled = false;
                        for (size_t m = 0; m < maxSteps; ++m) {
                            if (!(V(F).flags & kOutExcluded)) {
                                cur = F;
                                dir = 1;
                                settled = true;
                                break;
                            }
                            if (dF < dG) {
                                F.index = V(F).next;
                                dF = Dist(from, V(F).p);
                            } else {
                                G.index = V(G).prev;
                                dG = Dist(from, V(G).p);
                            }
                            if (F == G)
                                break;
                            if (!(V(G).flags & kInExcluded)) {
                                cur = G;
                                dir = -1;
                                settled = true;
                                break;
                            }
                        }
                        if (!settled) {
                            ended = true;
                            break;
                        }
                        undecided = false;
                    }
                }
                if (!closed && boundary) {
                    // A stretch of shared boundary that does not close on itself is part of a
                    // longer outline: the ordinary walks still need its boundary marks.
                    for (auto it = cleared.rbegin(); it != cleared.rend(); ++it)
                        V(it->first).flags = it->second;
                }
                if (!closed || buf.size() < 3)
                    continue;
                AddLoop(buf, &keys, scratch, result, &m_keys);
            }
        }
    }

    // A closed loop becomes a contour when it holds at least three points and encloses more
    // than the rounding of its points can make: its mean width (twice its area over its
    // perimeter) is above the rounding of the coordinates. No size relative to the operands
    // is asked: operands with detail finer than any such share of their extent (thousands
    // of spikes) give that many small contours of their own, each as real as a large one.
    // Its `keys` (see WalkContours) go to `keyList` with it.
    void AddLoop(const std::vector<tagOV_POINT3DD>& loop, const std::vector<int64_t>* keys, COV_PolygonD& scratch,
                 std::vector<std::unique_ptr<COV_PolygonD>>& result, std::vector<std::vector<int64_t>>* keyList) const
    {
        if (loop.size() < 3)
            return;
        double s2 = 0.0, perimeter = 0.0;
        for (size_t k = 0; k < loop.size(); ++k) {
            const tagOV_POINT3DD& p = loop[k];
            const tagOV_POINT3DD& q = loop[k == 0 ? loop.size() - 1 : k - 1];
            s2 += (q.y - p.y) * (p.x + q.x);
            perimeter += std::hypot(p.x - q.x, p.y - q.y);
        }
        if (!(std::fabs(s2) > m_rounding * perimeter))
            return;
        scratch.SetSize(static_cast<uint32_t>(loop.size()));
        std::copy(loop.begin(), loop.end(), scratch.GetData());
        scratch.UpdateData();
        result.push_back(std::make_unique<COV_PolygonD>(scratch));
        if (keyList && keys)
            keyList->push_back(*keys);
    }

    // A point inside contour `c` (even-odd) with no boundary of any contour of the result between
    // it and c's own boundary: on a horizontal line through the widest gap between the vertex
    // heights of the result (`ys`, sorted), halfway from c's leftmost crossing to the next
    // crossing of any contour. So the point is inside exactly c and the contours that enclose c.
    // (The point near the leftmost vertex may instead land in a hole of c, on the far edge of a
    // triangle, or outside an outline that passes through one vertex twice.)
    // `nearestRight(x0, y, own)`: the least x beyond x0 at which an edge of the result crosses y,
    // where `own` is the least of c's own crossings beyond x0.
    template <class NearestRight>
    static COV_Point3DD TestPoint(const COV_PolygonD& c, const ov::HeightGaps& ys, NearestRight&& nearestRight)
    {
        const uint32_t n = c.GetSize();
        const tagOV_POINT3DD* P = c.GetData();
        if (n == 0)
            return COV_Point3DD();
        double lo = P[0].y, hi = P[0].y;
        for (uint32_t k = 1; k < n; ++k) {
            lo = std::min(lo, P[k].y);
            hi = std::max(hi, P[k].y);
        }
        double gap, y;
        ys.Widest(lo, hi, gap, y);
        if (!(gap > 0.0) || !(y > lo) || !(y < hi))
            return COV_Point3DD(P[0].x, P[0].y, 0.0);
        auto crossing = [y](const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double& x) {
            if ((a.y < y) == (b.y < y))
                return false;
            x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            return true;
        };
        const double inf = std::numeric_limits<double>::infinity();
        double x0 = inf, own = inf, x;   // the least crossing and the least beyond it
        for (uint32_t k = 0; k < n; ++k) {
            if (crossing(P[k], P[k + 1 == n ? 0 : k + 1], x)) {
                if (x < x0) {
                    own = x0;
                    x0 = x;
                } else if (x > x0 && x < own) {
                    own = x;
                }
            }
        }
        const double x1 = nearestRight(x0, y, own);
        if (!std::isfinite(x0) || !std::isfinite(x1))
            return COV_Point3DD(P[0].x, P[0].y, 0.0);
        return COV_Point3DD(x0 + (x1 - x0) / 2.0, y, 0.0);
    }

    // The rings of the first operand for its slabs. A union or a difference asks the first
    // operand only about points near the second one: the pieces of the second operand's edges,
    // and points of the result inside the second operand. A ring whose box lies farther from
    // the second operand's box than any rounding reaches, and whose edges are all long enough
    // that no point that far away lies on them by the measure of LaysOn (its test of the
    // edge's line weighs the distance by the edge's length), counts no crossing to the right
    // of such a point, or an even number, and lies on no outline near it: it is left out, and
    // a point beyond the window is asked of slabs of every ring (SlabsOfA).
    std::vector<const COV_PolygonD*> RingsNearB()
    {
        std::vector<const COV_PolygonD*> rings = Contours(*m_op[0]);
        m_windowed = false;
        m_slabsOfAllBuilt = false;
        if (m_nested || (m_type != COV_RegionCmx::kUnion && m_type != COV_RegionCmx::kDifference))
            return rings;
        const double gap = 1e-6 * m_scale;
        if (!std::isfinite(gap) || !(gap > 8.0 * m_param) || !(gap > 0.0))
            return rings;
        const double shortest = 8.0 * m_lineParam / gap;
        bool any = false, finite = true;
        double l = 0, r = 0, t = 0, b = 0;
        // Here t is the lowest y and b the highest.
        WidenBound(*m_op[1], any, l, t, r, b, &finite);
        if (!any || !finite)
            return rings;
        std::vector<const COV_PolygonD*> near;
        near.reserve(rings.size());
        size_t left = 0;
        for (const COV_PolygonD* ring : rings) {
            bool far = ring != nullptr && ring->GetSize() > 0;
            if (far) {
                const tagOV_POINT3DD* p = ring->GetData();
                const uint32_t n = ring->GetSize();
                double rl = p[0].x, rr = p[0].x, rt = p[0].y, rb = p[0].y;
                for (uint32_t k = 0; k < n && far; ++k) {
                    const tagOV_POINT3DD& a = p[k];
                    const tagOV_POINT3DD& e = p[k + 1 == n ? 0 : k + 1];
                    far = std::isfinite(a.x) && std::isfinite(a.y) &&
                          std::max(std::fabs(e.x - a.x), std::fabs(e.y - a.y)) >= shortest;
                    rl = std::min(rl, a.x);
                    rr = std::max(rr, a.x);
                    rt = std::min(rt, a.y);
                    rb = std::max(rb, a.y);
                }
                far = far && (rl > r + 2.0 * gap || rr < l - 2.0 * gap || rt > b + 2.0 * gap || rb < t - 2.0 * gap);
            }
            if (far)
                ++left;
            else
                near.push_back(ring);
        }
        if (left == 0)
            return rings;
        m_windowed = true;
        m_window[0] = l - gap;
        m_window[1] = r + gap;
        m_window[2] = t - gap;
        m_window[3] = b + gap;
        return near;
    }

    // The first operand's slabs that answer for (x, y).
    RingSlabs& SlabsOfA(double x, double y)
    {
        if (!m_windowed || (x >= m_window[0] && x <= m_window[1] && y >= m_window[2] && y <= m_window[3]))
            return m_slabs[0];
        if (!m_slabsOfAllBuilt) {
            m_slabsOfAll.Build(Contours(*m_op[0]), m_param, m_testsA);
            m_slabsOfAllBuilt = true;
        }
        return m_slabsOfAll;
    }

    // The edges of the result and of the first operand, but those both have: an edge of the
    // result is the operand's when the walk took it from one vertex of the operand to the
    // next one of its ring, unsplit, and each edge of the operand is taken so once at most.
    // False when a coordinate is not a finite number.
    bool ChangedEdges(const std::vector<std::unique_ptr<COV_PolygonD>>& result, EdgeParity& changed) const
    {
        const std::vector<CrossVertex>& A = m_v[0];
        const std::vector<int>& base = m_ringBase[0];
        const size_t original = m_ringVertices[0];
        if (m_keys.size() != result.size() || original > A.size())
            return false;
        std::vector<uint8_t> shared(original, 0);   // by vertex: the edge it starts is in the result
        std::vector<uint32_t> sharedOf(base.size(), 0);   // by contour: how many of its edges are
        // The vertex of the operand behind a key, unsplit and not at a crossing; else SIZE_MAX.
        auto vertexOf = [&](int64_t key) {
            if (key >= 0)
                return SIZE_MAX;
            const uint64_t at = static_cast<uint64_t>(-(key + 1));
            return at < original ? static_cast<size_t>(at) : SIZE_MAX;
        };
        auto nextOf = [&](size_t u) {
            const int c = A[u].contour;
            const int first = base[static_cast<size_t>(c)];
            const size_t n = m_op[0]->GetPolygon(c)->GetSize();
            return u + 1 == static_cast<size_t>(first) + n ? static_cast<size_t>(first) : u + 1;
        };
        for (size_t i = 0; i < result.size(); ++i) {
            const tagOV_POINT3DD* q = result[i]->GetData();
            const uint32_t m = result[i]->GetSize();
            const std::vector<int64_t>& keys = m_keys[i];
            const bool named = keys.size() == m;
            for (uint32_t k = 0; k < m; ++k) {
                const uint32_t k2 = k + 1 == m ? 0 : k + 1;
                if (named) {
                    const size_t u = vertexOf(keys[k]), w = vertexOf(keys[k2]);
                    // A ring's vertices lie in a row: the next one is the one after, but at the
                    // ring's end.
                    if (u != SIZE_MAX && w != SIZE_MAX && !shared[u] &&
                        ((w == u + 1 && A[w].contour == A[u].contour) || nextOf(u) == w) && q[k].x == A[u].p.x &&
                        q[k].y == A[u].p.y && q[k2].x == A[w].p.x && q[k2].y == A[w].p.y) {
                        shared[u] = 1;
                        ++sharedOf[static_cast<size_t>(A[u].contour)];
                        continue;
                    }
                }
                changed.Add(q[k], q[k2]);
            }
        }
        const COV_RegionCmx& a = *m_op[0];
        for (int c = 0; c < a.GetPolygonSize(); ++c) {
            const COV_PolygonD* ring = a.GetPolygon(c);
            if (!ring)
                continue;
            const tagOV_POINT3DD* p = ring->GetData();
            const uint32_t n = ring->GetSize();
            const int first = base[static_cast<size_t>(c)];
            if (first >= 0 && sharedOf[static_cast<size_t>(c)] == n)
                continue;   // the whole ring is in the result
            for (uint32_t k = 0; k < n; ++k)
                if (first < 0 || !shared[static_cast<size_t>(first) + k])
                    changed.Add(p[k], p[k + 1 == n ? 0 : k + 1]);
        }
        return changed.Build();
    }

    void CheckResult(std::vector<std::unique_ptr<COV_PolygonD>>& result)
    {
        std::vector<const COV_PolygonD*> rings;
        std::vector<double> ys;
        size_t total = 0;
        for (const auto& c : result)
            total += c->GetSize();
        rings.reserve(result.size());
        ys.reserve(total);
        for (const auto& c : result) {
            rings.push_back(c.get());
            for (uint32_t k = 0; k < c->GetSize(); ++k)
                ys.push_back(c->GetData()[k].y);
        }
        ov::SortHeights(ys);
        ov::HeightGaps gaps;
        gaps.Build(ys);
        // The contours' boxes answer most questions; the slabs of every edge are only laid
        // when they cannot.
        const RingSlabs::Bands bands = RingSlabs::Measure(rings, 0.0);
        ContourBoxes boxes;
        const bool boxed = bands.count != 0 && boxes.Build(result);
        RingSlabs slabs;
        if (!boxed)
            slabs.Build(rings, 0.0);
        // The test points, and the operands' answers there, hang on no decision: they are all
        // worked first, and the operands are asked in the order of the points' heights, so that
        // one question after another reads the same slabs.
        const size_t count = result.size();
        std::vector<COV_Point3DD> points(count);
        for (size_t i = 0; i < count; ++i)
            points[i] = TestPoint(*result[i], gaps, [&](double x0, double y, double own) {
                return boxed ? boxes.NearestCrossingRight(result, x0, y, own, i)
                             : slabs.NearestCrossingRight(x0, y, own);
            });
        std::vector<uint32_t> byHeight(count);
        for (size_t i = 0; i < count; ++i)
            byHeight[i] = static_cast<uint32_t>(i);
        std::sort(byHeight.begin(), byHeight.end(), [&](uint32_t a, uint32_t b) {
            const double ya = points[a].y, yb = points[b].y;
            return !std::isnan(ya) && (std::isnan(yb) || ya < yb);
        });
        // Most contours of a result that changes a large region little are the first operand's
        // own. Counted edge by edge, the result then differs from the first operand only by
        // the few edges either has and the other lacks: at a point, the result's contours hold
        // it an odd number of times when the first operand does, unless those edges say
        // otherwise. A point so asked (`direct`) needs the first operand only where the second
        // operand's answer leaves the type's rule open.
        EdgeParity changed;
        const bool byChange = boxed && ChangedEdges(result, changed);
        std::vector<char> direct(count, 0);
        if (byChange)
            for (size_t i = 0; i < count; ++i)
                direct[i] = std::isfinite(points[i].x) && bands.Holds(points[i].y);
        const bool askB = m_type == COV_RegionCmx::kIntersection || m_type == COV_RegionCmx::kDifference ||
                          m_type == COV_RegionCmx::kUnion;
        // Whether the rule's answer given the second operand's still turns on the first's.
        auto needsA = [&](bool inB) {
            switch (m_type) {
            case COV_RegionCmx::kIntersection:
                return !inB;
            case COV_RegionCmx::kDifference:
            case COV_RegionCmx::kUnion:
                return inB;
            default:
                return true;
            }
        };
        // The second operand is asked only when its answer decides.
        std::vector<char> inside(count, 0);   // bit 0: in the first operand, bit 1: in the second
        if (askB && byChange)
            for (uint32_t i : byHeight)
                if (direct[i] && m_slabs[1].Belong(points[i].x, points[i].y) != 0)
                    inside[i] = 2;
        for (uint32_t i : byHeight)
            if ((!direct[i] || needsA(inside[i] != 0)) && SlabsOfA(points[i].x, points[i].y).Belong(points[i].x, points[i].y) != 0)
                inside[i] |= 1;
        if (askB) {
            const char decides = m_type == COV_RegionCmx::kUnion ? 0 : 1;
            for (uint32_t i : byHeight)
                if (!direct[i] && inside[i] == decides && m_slabs[1].Belong(points[i].x, points[i].y) != 0)
                    inside[i] |= 2;
        }
        // So are the first wide contours' answers, by one bit each.
        constexpr size_t kWideAtOnce = 8;
        const std::vector<int>& wide = boxes.Wide();
        std::vector<uint8_t> wideOdd;
        if (boxed && !wide.empty()) {
            wideOdd.assign(count, 0);
            for (uint32_t i : byHeight) {
                const COV_Point3DD& p = points[i];
                if (direct[i] || !std::isfinite(p.x) || !bands.Holds(p.y))
                    continue;
                for (size_t j = 0; j < std::min(wide.size(), kWideAtOnce); ++j) {
                    const int c = wide[j];
                    if (static_cast<size_t>(c) != i && boxes.Holds(c, p.x, p.y) &&
                        boxes.Odd(*result[static_cast<size_t>(c)], static_cast<size_t>(c), p.x, p.y))
                        wideOdd[i] |= static_cast<uint8_t>(1u << j);
                }
            }
        }
        std::vector<char> removed(count, 0);
        std::vector<size_t> removedList;
        std::vector<char> parity(count, 0);
        std::vector<int> touched;
        for (size_t i = 0; i < count; ++i) {
            const COV_Point3DD& p = points[i];
            const bool inA = (inside[i] & 1) != 0, inB = (inside[i] & 2) != 0;
            int expected;
            switch (m_type) {
            case COV_RegionCmx::kIntersection:
                expected = inA && inB;
                break;
            case COV_RegionCmx::kDifference:
                expected = inA && !inB;
                break;
            case COV_RegionCmx::kUnion:
                expected = inA || inB;
                break;
            default:
                expected = 1;
                break;
            }
            if (direct[i]) {
                // The others still in the result hold the point as often as all contours of
                // the result do, less this one and those already taken out; all of them as
                // often as the first operand does and the changed edges pass.
                bool keep = needsA(inB) && (expected != 0) != inA;
                keep ^= changed.Odd(p.x, p.y);
                keep ^= boxes.Holds(static_cast<int>(i), p.x, p.y) && boxes.OddOnce(*result[i], i, p.x, p.y);
                for (const size_t k : removedList)
                    keep ^= boxes.Holds(static_cast<int>(k), p.x, p.y) && boxes.OddOnce(*result[k], k, p.x, p.y);
                if (!keep) {
                    removed[i] = 1;
                    removedList.push_back(i);
                }
                continue;
            }
            // Inverted once for every other contour still in the result that holds the point.
            if (boxed && std::isfinite(p.x)) {
                if (bands.Holds(p.y)) {
                    for (size_t j = 0; j < wide.size(); ++j) {
                        const size_t k = static_cast<size_t>(wide[j]);
                        if (k == i || removed[k])
                            continue;
                        const bool odd = j < kWideAtOnce ? (wideOdd[i] >> j & 1) != 0
                                                         : boxes.Holds(wide[j], p.x, p.y) && boxes.Odd(*result[k], k, p.x, p.y);
                        if (odd)
                            expected = !expected;
                    }
                    boxes.ForCellHolders(p.x, p.y, [&](int c, auto&& odd) {
                        const size_t k = static_cast<size_t>(c);
                        if (k != i && !removed[k] && odd())
                            expected = !expected;
                    });
                }
                if (!expected) {
                    removed[i] = 1;
                    removedList.push_back(i);
                }
                continue;
            }
            touched.clear();
            slabs.ForEdgesAt(p.y, [&](int c, const tagOV_POINT3DD& a, const tagOV_POINT3DD& b) {
                if (static_cast<size_t>(c) == i || removed[static_cast<size_t>(c)])
                    return;
                if ((a.y < p.y) == (p.y <= b.y) && (b.x - a.x) * (p.y - a.y) / (b.y - a.y) > p.x - a.x) {
                    parity[static_cast<size_t>(c)] ^= 1;
                    touched.push_back(c);
                }
            });
            for (int c : touched) {
                if (parity[static_cast<size_t>(c)])
                    expected = !expected;
                parity[static_cast<size_t>(c)] = 0;
            }
            if (!expected) {
                removed[i] = 1;
                removedList.push_back(i);
            }
        }
        size_t kept = 0;
        for (size_t i = 0; i < result.size(); ++i) {
            if (!removed[i]) {
                if (kept != i) {
                    m_keys[kept] = std::move(m_keys[i]);
                    result[kept] = std::move(result[i]);
                }
                ++kept;
            }
        }
        result.resize(kept);
        m_keys.resize(kept);
    }

    // The contours as walked meet at crossings, where each walk went on by the first link it
    // found: two contours may cross there, or one may wind round itself, which the even-odd
    // rule does not mind but outer and hole flags cannot describe. Where more than two edges
    // of the result meet, they are paired again by their directions, each with its neighbour
    // in turn, so that no two contours cross; every contour that then passes one point more
    // than once is split there. The edges stay the same, and so does the area.
    void Untangle(std::vector<std::unique_ptr<COV_PolygonD>>& result)
    {
        // Occurrences of points are numbered in 32 bits, and so are the two ends of each edge:
        // half the bytes of the tables below, which a large result touches afresh each time.
        size_t total = 0;
        for (const auto& c : result)
            total += c->GetSize();
        if (total >= std::numeric_limits<uint32_t>::max() / 2)
            throw std::bad_alloc();
        const uint32_t n = static_cast<uint32_t>(total);
        if (n == 0)
            return;
        // Points of the result that are one point: the same crossing, or the same coordinates.
        // Each occurrence is read where the result holds it.
        std::vector<const tagOV_POINT3DD*> points;
        std::vector<uint32_t> first;   // each contour's first occurrence
        std::vector<uint32_t> parent;
        auto root = [&parent](uint32_t i) {
            while (parent[i] != i) {
                parent[i] = parent[parent[i]];
                i = parent[i];
            }
            return i;
        };
        points.reserve(n);
        parent.reserve(n);
        first.reserve(result.size() + 1);
        {
            // The keys name crossing records and split points, which nearly fill a range of a
            // few times the count of occurrences: over such a range, the first occurrence of
            // each key is kept by its place in the range, without hashing or probing.
            int64_t lowest = 0, highest = 0;
            for (size_t c = 0; c < result.size(); ++c)
                for (uint32_t k = 0; k < result[c]->GetSize(); ++k) {
                    const int64_t key = m_keys[c][k];
                    lowest = c == 0 && k == 0 ? key : std::min(lowest, key);
                    highest = c == 0 && k == 0 ? key : std::max(highest, key);
                }
            const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
            const bool ranged = span < FirstByKey::SlotsFor(n);
            std::vector<uint32_t> firstInRange(ranged ? span + 1 : 0, FirstByKey::kEmpty);
            std::vector<int64_t> keys;   // each occurrence's key, when hashed
            FirstByKey byKey, byPoint;
            if (!ranged) {
                keys.reserve(n);
                byKey.Reset(n);
            }
            byPoint.Reset(n);
            for (size_t c = 0; c < result.size(); ++c) {
                first.push_back(static_cast<uint32_t>(points.size()));
                const tagOV_POINT3DD* p = result[c]->GetData();
                for (uint32_t k = 0; k < result[c]->GetSize(); ++k) {
                    const uint32_t i = static_cast<uint32_t>(points.size());
                    const int64_t key = m_keys[c][k];
                    points.push_back(p + k);
                    parent.push_back(i);
                    // A crossing record may also link a vertex that the numbers placed near but
                    // not at the crossing: only what lies at the point joins it.
                    uint32_t sameKey;
                    if (ranged) {
                        uint32_t& at = firstInRange[static_cast<uint64_t>(key) - static_cast<uint64_t>(lowest)];
                        sameKey = at = at == FirstByKey::kEmpty ? i : at;
                    } else {
                        keys.push_back(key);
                        sameKey = byKey.Emplace(static_cast<size_t>(MixBits(static_cast<uint64_t>(key))), i,
                                                [&](uint32_t at) { return keys[at] == key; });
                    }
                    const bool near = std::fabs(points[sameKey]->x - p[k].x) <= m_joinTolerance &&
                                      std::fabs(points[sameKey]->y - p[k].y) <= m_joinTolerance;
                    // -0 and +0 are one coordinate.
                    const double x = p[k].x == 0.0 ? 0.0 : p[k].x, y = p[k].y == 0.0 ? 0.0 : p[k].y;
                    uint64_t bx, by;
                    std::memcpy(&bx, &x, sizeof bx);
                    std::memcpy(&by, &y, sizeof by);
                    const uint32_t samePoint =
                        byPoint.Emplace(static_cast<size_t>(MixBits(bx * 31 + MixBits(by))), i, [&](uint32_t at) {
                            return points[at]->x == p[k].x && points[at]->y == p[k].y;
                        });
                    for (uint32_t other : {near ? sameKey : i, samePoint}) {
                        const uint32_t a = root(i), b = root(other);
                        if (a != b)
                            parent[a] = b;
                    }
                }
            }
        }
        first.push_back(n);
        // Edge e runs from occurrence e to the next one of its contour; its two ends are 2e
        // (leaving e's start) and 2e + 1 (arriving at its end).
        std::vector<uint32_t> next(n);
        for (size_t c = 0; c + 1 < first.size(); ++c)
            for (uint32_t i = first[c]; i < first[c + 1]; ++i)
                next[i] = i + 1 < first[c + 1] ? i + 1 : first[c];
        // By node: the ends at it, in the order of the edges, all nodes in one array. Every
        // point of a contour brings two edge ends to its node: more than two ends meet only
        // where contours touch or a contour passes one point twice.
        std::vector<uint32_t> endStart(size_t{n} + 1, 0);
        for (uint32_t e = 0; e < n; ++e) {
            ++endStart[root(e) + 1];
            ++endStart[root(next[e]) + 1];
        }
        bool tangled = false;
        for (uint32_t k = 0; k < n; ++k) {
            tangled = endStart[k + 1] > 2 || tangled;
            endStart[k + 1] += endStart[k];
        }
        if (!tangled)
            return;
        std::vector<uint32_t> ends(2 * size_t{n});
        {
            std::vector<uint32_t> fill(endStart.begin(), endStart.end() - 1);
            for (uint32_t e = 0; e < n; ++e) {
                ends[fill[root(e)]++] = 2 * e;
                ends[fill[root(next[e])]++] = 2 * e + 1;
            }
        }
        // The end paired with each end at its node.
        std::vector<uint32_t> partner(2 * size_t{n});
        std::vector<std::pair<double, uint32_t>> around;
        for (uint32_t node = 0; node < n; ++node) {
            if (endStart[node + 1] - endStart[node] == 2) {
                // Two ends pair with each other whatever their directions.
                const uint32_t e0 = ends[endStart[node]], e1 = ends[endStart[node] + 1];
                partner[e0] = e1;
                partner[e1] = e0;
                continue;
            }
            around.clear();
            for (uint32_t k = endStart[node]; k < endStart[node + 1]; ++k) {
                const uint32_t end = ends[k];
                const uint32_t e = end / 2;
                const tagOV_POINT3DD& at = *points[end % 2 ? next[e] : e];
                const tagOV_POINT3DD& to = *points[end % 2 ? e : next[e]];
                const double angle = std::atan2(to.y - at.y, to.x - at.x);
                around.push_back({std::isnan(angle) ? 0.0 : angle, end});
            }
            std::sort(around.begin(), around.end());
            for (size_t k = 0; k + 1 < around.size(); k += 2) {
                partner[around[k].second] = around[k + 1].second;
                partner[around[k + 1].second] = around[k].second;
            }
        }
        // Trace the contours anew: along an edge, then on by the partner of the end reached.
        std::vector<char> used(n, 0);
        std::vector<uint32_t> path;
        // By node: its place in the path of the walk under way, or none. Each walk leaves it
        // empty again by the nodes of its own path, so that the next starts without a sweep
        // over every node.
        constexpr uint32_t kNowhere = std::numeric_limits<uint32_t>::max();
        std::vector<uint32_t> where(n, kNowhere);
        std::vector<tagOV_POINT3DD> loop;
        COV_PolygonD scratch;
        std::vector<std::unique_ptr<COV_PolygonD>> traced;
        traced.reserve(result.size());
        size_t contour = 0;   // the contour of `start`
        for (uint32_t start = 0; start < n; ++start) {
            while (first[contour + 1] <= start)
                ++contour;
            if (start == first[contour]) {
                // A contour that meets no other and passes no point twice would be traced as
                // it stands: it is taken over as it is.
                uint32_t i = start;
                while (i < first[contour + 1] && endStart[root(i) + 1] - endStart[root(i)] == 2)
                    ++i;
                if (i == first[contour + 1]) {
                    traced.push_back(std::move(result[contour]));
                    start = i - 1;
                    continue;
                }
            }
            if (used[start])
                continue;
            // Walk, noting each point's node; a node met again closes a loop.
            path.clear();
            uint32_t end = 2 * start;   // leaving the start of edge `start`
            for (size_t guard = 0; guard <= 2 * size_t{n}; ++guard) {
                const uint32_t e = end / 2;
                if (used[e])
                    break;
                used[e] = 1;
                const uint32_t from = end % 2 ? next[e] : e;   // the occurrence the edge leaves
                const uint32_t node = root(from);
                const uint32_t at = where[node];
                if (at != kNowhere) {
                    CloseLoop(points, path, at, loop, scratch, traced);
                    for (size_t j = at + 1; j < path.size(); ++j)
                        where[root(path[j])] = kNowhere;
                    path.resize(at + 1);
                } else {
                    where[node] = static_cast<uint32_t>(path.size());
                    path.push_back(from);
                }
                end = partner[end ^ 1];   // the other end of this edge, then its partner
            }
            if (!path.empty())
                CloseLoop(points, path, 0, loop, scratch, traced);
            for (uint32_t from : path)
                where[root(from)] = kNowhere;
        }
        result.swap(traced);
    }

    // The points of `path` from `from` on become a contour; `loop` and `scratch` are room to
    // work in.
    void CloseLoop(const std::vector<const tagOV_POINT3DD*>& points, const std::vector<uint32_t>& path, size_t from,
                   std::vector<tagOV_POINT3DD>& loop, COV_PolygonD& scratch, std::vector<std::unique_ptr<COV_PolygonD>>& out) const
    {
        loop.clear();
        for (size_t j = from; j < path.size(); ++j)
            loop.push_back(*points[path[j]]);
        AddLoop(loop, nullptr, scratch, out, nullptr);
    }

    const COV_RegionCmx* m_op[2];
    int m_type;
    double m_rounding = 0.0;   // the rounding of the operands' coordinates, widened a thousandfold
    double m_dist = 0.0;
    double m_param = 0.0;
    double m_tParam = 2.220446049250313e-11;   // a share of an edge's length: the same at any scale
    double m_lineParam = 0.0;
    double m_edgeLimit = kEps;
    double m_joinTolerance = 0.0;
    bool m_stopEdge = false;
    bool m_nested = false;
    RingSlabs m_slabs[2];
    // The first operand's slabs of every ring, when m_slabs[0] holds only those near the second
    // operand (m_windowed) and a point beyond m_window (left, right, top, bottom) is asked.
    RingSlabs m_slabsOfAll;
    bool m_slabsOfAllBuilt = false;
    bool m_windowed = false;
    double m_window[4] = {0, 0, 0, 0};
    size_t m_testsA = 0;
    double m_scale = 0;   // the operands' largest coordinate and extent together
    // By contour of each operand: where BuildRings put its first vertex, -1 for a contour it
    // left out; and how many vertices it put, before any splitting.
    std::vector<int> m_ringBase[2];
    size_t m_ringVertices[2] = {0, 0};
    std::vector<CrossVertex> m_v[2];
    std::vector<CrossPare> m_cross;
    // While set, where each link TakeLink removes stood.
    struct TakenLink {
        uint32_t record;
        uint32_t at;
        Link link;
    };
    std::vector<TakenLink>* m_taken = nullptr;
    // By vertex of each side, while the edges are classified more than once: the answer of
    // LaysOn for the piece of edge that leaves it, or kUnplaced.
    static constexpr int8_t kUnplaced = -1;
    std::vector<int8_t> m_placed[2];
    // The points of each contour of the result, as WalkContours names them.
    std::vector<std::vector<int64_t>> m_keys;
};

// ---------------------------------------------------------------------------------------------
// Simple loops of one polygon

struct CrossPare3D {
    int edge;
    int other;
    double dist;
    tagOV_POINT3DD p;
    bool visited;
    bool crossing;
};

}  // namespace

int COV_RegionCmx::Add(const COV_RegionCmx* other, int type)
{
    if (other == nullptr)
        return GetPolygonSize();
    try {
        if (other == this) {
            // The operand must survive the rebuilding of this region.
            const COV_RegionCmx copy(*this);
            return Combine(copy, type);
        }
        return Combine(*other, type);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int COV_RegionCmx::Combine(const COV_RegionCmx& other, int type)
{
    if (type == kReplace || (type == kUnion && m_capacity == 0)) {
        *this = other;
        return GetPolygonSize();
    }
    if (type == kSymmetricDifference) {
        COV_RegionCmx both(*this);
        COV_RegionCmx common(*this);
        if (both.m_capacity == 0) {
            common.Combine(other, kIntersection);
            both.Combine(other, kUnion);
            both.Combine(common, kDifference);
        } else {
            {
                // The intersection and the union share the operands and so their crossings.
                Combiner combiner(*this, other, kIntersection);
                std::vector<std::unique_ptr<COV_PolygonD>> inCommon, inBoth;
                combiner.RunTwice(kIntersection, kUnion, inCommon, inBoth);
                common.Adopt(std::move(inCommon));
                both.Adopt(std::move(inBoth));
            }
            // Both come from that one splitting, which the last step can rely on.
            Combiner nested(both, common, kDifference, true);
            both.Adopt(nested.Run());
        }
        Changed();
        m_contours.swap(both.m_contours);
        m_capacity = both.m_capacity;
        m_bound = both.m_bound;
        RemoveRegions();
        return GetPolygonSize();
    }
    // This region is only read until the result is complete, so it serves as its own working
    // copy.
    Combiner combiner(*this, other, type);
    Adopt(combiner.Run());
    return GetPolygonSize();
}

void COV_RegionCmx::Adopt(std::vector<std::unique_ptr<COV_PolygonD>> contours)
{
    COV_RegionCmx built;
    built.m_contours = std::move(contours);
    built.m_bound = m_bound;   // an empty result leaves the bound as it was
    built.DefineExternal();
    built.UpdateBoundRect();
    // Nothing below allocates: the region changes only once the result is complete.
    RemoveRegions();
    Changed();
    m_contours.swap(built.m_contours);
    m_capacity = m_contours.empty() ? 0 : static_cast<int32_t>((m_contours.size() + 99) / 100 * 100);
    m_bound = built.m_bound;
}

int COV_RegionCmx::Add(const COV_PolygonD* polygon, int type)
{
    if (polygon == nullptr)
        return GetPolygonSize();
    try {
        if (type == kReplace) {
            BuildSimplePolygons(polygon);
            return GetPolygonSize();
        }
        if (type < kIntersection || type > kSymmetricDifference)
            return GetPolygonSize();
        COV_RegionCmx loops;
        loops.BuildSimplePolygons(polygon);
        return Add(&loops, type);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int COV_RegionCmx::BuildSimplePolygons(const COV_PolygonD* polygon)
{
    if (polygon == nullptr || polygon->GetData() == nullptr || polygon->GetSize() < 3) {
        RemovePolygons();
        return -1;
    }
    const int n = static_cast<int>(polygon->GetSize());
    const tagOV_POINT3DD* P = polygon->GetData();
    std::vector<std::vector<CrossPare3D>> lists(static_cast<size_t>(n));
    std::vector<char> done(static_cast<size_t>(n), 0);
    auto startRecord = [&](int e) {
        return CrossPare3D{e, e, 0.0, P[e], false, false};
    };
    constexpr double kDet = 2.220446049250313e-10;
    constexpr double kDegenerate = 2.220446049250313e-10;
    constexpr double kHigh = 1.0000000002220446;
    // Position of X along s-t measured from the end t: 1 at s, 0 at t.
    auto position = [](const tagOV_POINT3DD& s, const tagOV_POINT3DD& t, double X, double Y, double& px, double& py) {
        const bool degX = std::fabs(t.x - s.x) <= kDegenerate;
        const bool degY = std::fabs(t.y - s.y) <= kDegenerate;
        px = degX ? 1.0 : (t.x - X) / (t.x - s.x);
        py = degY ? 1.0 : (t.y - Y) / (t.y - s.y);
        if (degX && !degY)
            px = py;
        if (degY && !degX)
            py = px;
    };
    for (int e = 0; e < n; ++e) {
        std::vector<CrossPare3D>& le = lists[static_cast<size_t>(e)];
        if (le.empty())
            le.push_back(startRecord(e));
        const int e1 = (e + 1) % n;
        const double dxe = P[e1].x - P[e].x, dye = P[e1].y - P[e].y;
        for (int d = 0; d < n; ++d) {
            const int d1 = (d + 1) % n;
            if (done[static_cast<size_t>(d)] || d == e || d == e1 || d1 == e)
                continue;
            std::vector<CrossPare3D>& ld = lists[static_cast<size_t>(d)];
            if (ld.empty())
                ld.push_back(startRecord(d));
            const double dxd = P[d1].x - P[d].x, dyd = P[d1].y - P[d].y;
            // a_e b_d - a_d b_e of the lines a = y_s - y_t, b = x_t - x_s.
            const double det = dxe * dyd - dye * dxd;
            if (!(std::fabs(det) > kDet))
                continue;
            // The crossing, worked from e's start so that large coordinates do not cancel.
            const double t = ((P[d].x - P[e].x) * dyd - (P[d].y - P[e].y) * dxd) / det;
            const double X = P[e].x + t * dxe;
            const double Y = P[e].y + t * dye;
            double pxe, pye, pxd, pyd;
            position(P[e], P[e1], X, Y, pxe, pye);
            position(P[d], P[d1], X, Y, pxd, pyd);
            if ((pxe <= 0.0 && pye <= 0.0) || (pxe > kHigh && pye > kHigh))
                continue;
            if ((pxd <= 0.0 && pyd <= 0.0) || pxd > kHigh || pyd > kHigh)
                continue;
            const tagOV_POINT3DD x{X, Y, 0.0};
            const CrossPare3D re{e, d, Dist(P[e], x), x, false, true};
            auto ie = le.begin() + 1;
            while (ie != le.end() && ie->crossing && !(ie->dist > re.dist))
                ++ie;
            le.insert(ie, re);
            const CrossPare3D rd{d, e, Dist(P[d], x), x, false, true};
            auto id = ld.begin() + 1;
            while (id != ld.end() && id->crossing && id->dist < rd.dist)
                ++id;
            ld.insert(id, rd);
        }
        le.push_back(CrossPare3D{e1, e1, 0.0, P[e1], false, false});
        done[static_cast<size_t>(e)] = 1;
    }

    // Trace loops from the start of edge 0 and from every crossing the walks pass.
    struct At {
        int e;
        size_t k;
    };
    std::vector<At> starts{At{0, 0}};
    std::vector<std::unique_ptr<COV_PolygonD>> loops;
    std::vector<tagOV_POINT3DD> pts;
    size_t records = 0;
    for (const auto& l : lists)
        records += l.size();
    for (size_t s = 0; s < starts.size(); ++s) {
        const At R = starts[s];
        if (lists[static_cast<size_t>(R.e)][R.k].visited)
            continue;
        const tagOV_POINT3DD P0 = lists[static_cast<size_t>(R.e)][R.k].p;
        pts.clear();
        At cur = R;
        for (size_t guard = 0; guard <= records; ++guard) {
            CrossPare3D& r = lists[static_cast<size_t>(cur.e)][cur.k];
            pts.push_back(r.p);
            r.visited = true;
            if (r.crossing) {
                const int te = r.other;
                const std::vector<CrossPare3D>& lt = lists[static_cast<size_t>(te)];
                size_t twin = 0;
                for (size_t q = 1; q + 1 < lt.size(); ++q) {
                    if (lt[q].edge == te && lt[q].other == cur.e) {
                        twin = q;
                        break;
                    }
                }
                if (twin == 0)
                    break;
                if (!lt[twin].visited)
                    starts.push_back(At{te, twin});
                if (!lt[twin + 1].crossing)
                    cur = At{(te + 1) % n, 0};
                else
                    cur = At{te, twin + 1};
            } else {
                const std::vector<CrossPare3D>& lv = lists[static_cast<size_t>(r.edge)];
                if (lv.size() > 1 && lv[1].crossing)
                    cur = At{r.edge, 1};
                else
                    cur = At{(r.edge + 1) % n, 0};
            }
            const CrossPare3D& nx = lists[static_cast<size_t>(cur.e)][cur.k];
            if ((nx.p.x == P0.x && nx.p.y == P0.y) || nx.visited)
                break;
        }
        if (pts.size() < 3)
            continue;
        auto loop = std::make_unique<COV_PolygonD>();
        loop->AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
        loops.push_back(std::move(loop));
    }

    // Drop degenerate loops and loops lying inside another of the same sense.
    std::vector<int> dir(loops.size());
    std::vector<char> alive(loops.size(), 1);
    for (size_t i = 0; i < loops.size(); ++i) {
        dir[i] = loops[i]->DirectionPolygon();
        if (dir[i] == 0)
            alive[i] = 0;
    }
    auto area = [](const COV_PolygonD& p) {
        const COV_Rect3DD b = p.GetBoundRect();
        return (b.right - b.left) * (b.bottom - b.top);
    };
    for (size_t i = 0; i < loops.size(); ++i) {
        for (size_t m = 0; m < i && alive[i]; ++m) {
            if (!alive[m] || dir[m] != dir[i])
                continue;
            const size_t small = area(*loops[m]) < area(*loops[i]) ? m : i;
            const size_t big = small == m ? i : m;
            const COV_Point3DD p = loops[small]->GetRandomPoint();
            if (loops[big]->Point3DBelongPolygon(&p, 0))
                alive[small] = 0;
        }
    }
    std::vector<std::unique_ptr<COV_PolygonD>> kept;
    for (size_t i = 0; i < loops.size(); ++i) {
        if (alive[i])
            kept.push_back(std::move(loops[i]));
    }
    RemoveRegions();
    RemovePolygons();
    if (kept.empty())
        return -1;
    Changed();
    m_contours = std::move(kept);
    m_capacity = static_cast<int32_t>(m_contours.size());
    DefineExternal();
    UpdateBoundRect();
    return GetPolygonSize();
}
