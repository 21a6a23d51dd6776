// The rectangle approximation of a complex region: scan conversion of the contours into bands of
// rectangles, the set operations on those lists, and the outline of a list back into contours.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Lists are read four rectangles at a time where the processor has AVX2 (asked at run time).
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OV_READ_BANDS_WIDE 1
#endif

#include "core/EdgeCells.h"
#include "core/RegionCmx.h"
#include "core/RingOps.h"

namespace {

constexpr double kRectsEps = 2.220446049250313e-16;
constexpr double kSlopeTolerance = 2.220446049250313e-10;
constexpr double kUnionTolerance = 2.220446049250313e-10;

// ---------------------------------------------------------------------------------------------
// Band merging

struct Node {
    tagOV_RECTD r;
    int source;   // 1 this region, 0 the other (difference and symmetric difference)
};

bool KeyLess(const tagOV_RECTD& a, const tagOV_RECTD& b)
{
    return a.top < b.top || (a.top == b.top && a.left < b.left);
}

enum class Merge { Union, Reformation, Difference, SymmetricDifference };

// The output of a merge. Difference and symmetric difference look up "an earlier rectangle ending
// where this band starts (or ends)": for them the rectangles are indexed by exact bottom edge,
// each bottom holding its rectangles in output order, so a look-up visits only the rectangles
// ending there and not the whole output.
class BandOutput {
public:
    explicit BandOutput(bool indexed)
        : m_indexed(indexed)
    {
    }

    std::vector<tagOV_RECTD> rects;

    void Append(const tagOV_RECTD& r)
    {
        if (m_indexed)
            m_byBottom[r.bottom].push_back(rects.size());
        rects.push_back(r);
    }
    void SetBottom(size_t i, double bottom)
    {
        if (m_indexed) {
            auto at = m_byBottom.find(rects[i].bottom);
            std::vector<size_t>& from = at->second;
            from.erase(std::lower_bound(from.begin(), from.end(), i));
            if (from.empty())
                m_byBottom.erase(at);
            std::vector<size_t>& to = m_byBottom[bottom];
            to.insert(std::upper_bound(to.begin(), to.end(), i), i);
        }
        rects[i].bottom = bottom;
    }
    // The last rectangle whose bottom lies within t of `bottom` and that satisfies `pred`.
    template <class Pred>
    long FindLast(double bottom, double t, Pred pred) const
    {
        long best = -1;
        for (auto it = m_byBottom.lower_bound(bottom - t); it != m_byBottom.end() && it->first <= bottom + t; ++it) {
            if (!(std::fabs(it->first - bottom) < t))
                continue;
            const std::vector<size_t>& list = it->second;
            for (size_t k = list.size(); k-- > 0;) {
                if (static_cast<long>(list[k]) <= best)
                    break;
                if (pred(rects[list[k]])) {
                    best = static_cast<long>(list[k]);
                    break;
                }
            }
        }
        return best;
    }

private:
    bool m_indexed;
    std::map<double, std::vector<size_t>> m_byBottom;
};

// The band [L, R] from T to B, as the merge puts it out: it lengthens the rectangle of the same
// width among the last ones put out that end at T, or comes after them.
[[gnu::always_inline]] inline void PutBand(std::vector<tagOV_RECTD>& out, double L, double T, double R, double B)
{
    tagOV_RECTD* const first = out.data();
    for (tagOV_RECTD* r = first + out.size(); r != first && r[-1].bottom == T;) {
        --r;
        if ((r->left == L) & (r->right == R)) {
            r->bottom = B;
            return;
        }
    }
    out.push_back(tagOV_RECTD{L, T, R, B});
}

// The result of an operation on lists in bands, made where it is to stay: its room comes from
// malloc (as a region's list does), grows where it lies, and is handed whole to the region that
// takes the result, so that every rectangle is written once.
class BandRects {
public:
    size_t size() const { return m_size; }
    size_t capacity() const { return m_room; }
    tagOV_RECTD* data() { return m_rects.get(); }
    tagOV_RECTD& operator[](size_t i) { return m_rects[i]; }
    void clear() { m_size = 0; }
    void reserve(size_t room)
    {
        if (room > m_room)
            Grow(room);
    }
    void push_back(const tagOV_RECTD& r)
    {
        if (m_size == m_room)
            Grow(m_room < kFirst ? kFirst : 2 * m_room);
        m_rects[m_size++] = r;
    }
    // Gives the room back.
    void Release()
    {
        m_rects.reset();
        m_size = m_room = 0;
    }
    // The rectangles, in room of their own size; this is left empty, without room (an empty
    // list keeps its room and gives none).
    COV_RgnD::RectList Take()
    {
        if (m_size == 0)
            return nullptr;
        if (m_size != m_room) {
            // Giving back the room past the end leaves the rectangles where they are; should it
            // fail, the room is kept as it is.
            if (void* fitted = std::realloc(m_rects.get(), m_size * sizeof(tagOV_RECTD))) {
                (void)m_rects.release();
                m_rects.reset(static_cast<tagOV_RECTD*>(fitted));
            }
        }
        m_size = m_room = 0;
        return std::move(m_rects);
    }
    // The rectangles become the region's list in place of its own, as Take gives them.
    void StoreIn(COV_RgnD& rgn)
    {
        const uint32_t n = static_cast<uint32_t>(m_size);
        rgn.Adopt(Take(), n);
    }


private:
    // Throws std::bad_alloc when the room cannot be had; the rectangles so far stay.
    void Grow(size_t room)
    {
        if (room > std::numeric_limits<size_t>::max() / sizeof(tagOV_RECTD))
            throw std::bad_alloc();
        void* moved = std::realloc(m_rects.get(), room * sizeof(tagOV_RECTD));
        if (moved == nullptr)
            throw std::bad_alloc();
        (void)m_rects.release();
        m_rects.reset(static_cast<tagOV_RECTD*>(moved));
        m_room = room;
    }

    static constexpr size_t kFirst = 256;
    COV_RgnD::RectList m_rects;
    size_t m_size = 0, m_room = 0;
};

// PutBand for the pieces of stretches of height, given top down and each by left edge, into an
// output that holds nothing else. What PutBand looks through at a stretch's top, the last
// rectangles put out that end there, are then pieces of the stretch just above; they stand in
// the output by left edge, one for each left edge (a stretch lengthens rectangles further on
// than the last it lengthened, and puts new ones after them). So a piece that PutBand lengthens
// is found by one walk left to right; a piece that lengthens none comes after them, and every
// later piece of the stretch with it. Where those rectangles start is kept from one stretch to
// the next: the new ones and those lengthened at the end of the output, one after another.
class StretchJoin {
public:
    explicit StretchJoin(BandRects& out)
        : m_out(out)
    {
    }

    void Begin(double T, double B)
    {
        m_T = T;
        m_B = B;
        m_end = m_out.size();
        m_at = m_bottom == T ? m_from : m_end;
        m_next = kNone;
    }

    void Put(double L, double R)
    {
        tagOV_RECTD* const r = m_out.data();
        while (m_at < m_end && r[m_at].left < L)
            ++m_at;
        if (m_at < m_end && r[m_at].left == L && r[m_at].right == R) {
            r[m_at].bottom = m_B;
            if (m_at != m_next)
                m_chain = m_at;
            m_next = ++m_at;
            return;
        }
        m_at = m_end;
        m_out.push_back(tagOV_RECTD{L, m_T, R, m_B});
    }

    void End()
    {
        m_from = m_next == m_end ? m_chain : m_end;
        m_bottom = m_B;
    }

private:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    BandRects& m_out;
    double m_T = 0;
    double m_B = 0;
    double m_bottom = std::numeric_limits<double>::quiet_NaN();   // of the last stretch put out
    size_t m_from = 0;    // where its rectangles that PutBand would look through start
    size_t m_at = 0;
    size_t m_end = 0;
    size_t m_next = kNone;   // one past the last rectangle lengthened
    size_t m_chain = 0;      // where the run of lengthened ones that ends there starts
};

// Merges rectangles band by band. The rectangles wait in the order of their top edges, then
// their left edges, then their arrival; a band starts at the first of them, takes those that
// join it, and gives back, cut to start at the band's bottom, the rest of each one it took.
class BandMerger {
public:
    explicit BandMerger(Merge mode)
        : m_mode(mode)
        , m_t(mode == Merge::Union ? kUnionTolerance : kRectsEps)
        , m_tj(mode == Merge::Union ? kUnionTolerance : 0.0)
    {
    }

    // Takes the rectangles of a list in (normalised; dropped when narrower or lower than the
    // tolerance). The list is read again by Run and must stay as it is until then.
    void TakeList(const COV_RgnD* rgn, int source)
    {
        if (rgn != nullptr)
            TakeList(rgn->GetData(), rgn->GetSize(), source);
    }
    void TakeList(const tagOV_RECTD* rects, uint32_t count, int source)
    {
        if (rects == nullptr || count == 0)
            return;
        Source src{rects, count, 0, source, {}};
        // On whole numbers the list's top and bottom edges are gathered on the way (each run
        // of equal ones once).
        GridScratch& g = Scratch();
        if (m_sources.empty()) {
            g.ys.clear();
            g.bottoms.clear();
            g.runs.clear();
        }
        const size_t topsFrom = g.ys.size(), bottomsFrom = g.bottoms.size();
        bool grid = m_grid;
        if (grid) {
            g.ys.resize(topsFrom + count);
            g.bottoms.resize(bottomsFrom + count);
        }
        double* const tops = g.ys.data() + topsFrom;
        double* const bottoms = g.bottoms.data() + bottomsFrom;
        size_t nTops = 0, nBottoms = 0, admitted = 0;
        bool ordered = true, plain = true;
        tagOV_RECTD first{}, last{};
        const double t = m_t;
        for (uint32_t i = 0; i < count; ++i) {
            const tagOV_RECTD& in = rects[i];
            // As Admit, without its branches.
            const bool sx = in.left > in.right, sy = in.top > in.bottom;
            const tagOV_RECTD r{sx ? in.right : in.left, sy ? in.bottom : in.top, sx ? in.left : in.right,
                                sy ? in.top : in.bottom};
            if (!(r.right - r.left >= t && r.bottom - r.top >= t)) {
                plain = false;
                continue;
            }
            plain &= !(sx | sy);
            if (admitted == 0)
                first = r;
            else
                ordered &= !KeyLess(r, last);
            // Of the edges, the left and right ones are checked for whole numbers here; the top
            // and bottom ones once each run of equal ones is gathered, below.
            if (grid) {
                grid = Whole(r.left);
                grid &= Whole(r.right);
                tops[nTops] = r.top;
                nTops += nTops == 0 || tops[nTops - 1] != r.top;
                bottoms[nBottoms] = r.bottom;
                nBottoms += nBottoms == 0 || bottoms[nBottoms - 1] != r.bottom;
            }
            last = r;
            ++admitted;
        }
        if (m_grid) {
            for (size_t k = 0; k < nTops; ++k)
                grid &= Whole(tops[k]);
            for (size_t k = 0; k < nBottoms; ++k)
                grid &= Whole(bottoms[k]);
            g.ys.resize(topsFrom + nTops);
            g.bottoms.resize(bottomsFrom + nBottoms);
        }
        m_grid = grid;
        if (admitted == 0)
            return;
        m_count += admitted;
        if (m_grid)
            g.runs.emplace_back(topsFrom, bottomsFrom);
        src.plain = plain;
        m_ordered = m_ordered && ordered;
        // The lists run on one from the other as long as none goes back.
        if (!m_sources.empty() && m_chained)
            m_chained = !KeyLess(first, m_last);
        m_last = last;
        m_sources.push_back(src);
    }
    bool Empty() const { return m_count == 0; }
    // The merge takes no account of the order of the lists: every edge is a whole number.
    bool OrderFree() const { return m_grid; }

    // The merged list. `sorted`: the input is first put in order (ties keep the input order);
    // otherwise the caller vouches that it is in order already. A list that is not is put in
    // order all the same: a band could otherwise end above its own top and never leave.
    // The result stays valid until the next merge on this thread.
    const std::vector<tagOV_RECTD>& Run(bool sorted)
    {
        GridScratch& g = Scratch();
        if (m_grid && RunGrid(g))
            return g.out;
        if (m_ordered && (sorted || m_chained)) {
            g.out = RunOrdered();
            return g.out;
        }
        Materialise();
        std::stable_sort(m_input.begin(), m_input.end(), [](const Node& a, const Node& b) { return KeyLess(a.r, b.r); });
        m_sources.assign(1, Source{nullptr, 0, 0, -1, {}});
        g.out = RunOrdered();
        return g.out;
    }

private:
    // ---- The merge on whole numbers ----
    // When every edge is a whole number of modest size, two edges are equal or at least 1 apart,
    // and each comparison within a tolerance above answers as the exact comparison does. The
    // merge then runs level by level instead of through the waiting queue: a level holds the
    // pieces waiting with one top edge, by left edge, and is taken whole, span by span; a span
    // visits only the levels that start above its bottom, and there only the pieces within
    // reach of it. The order among pieces of equal keys changes no band, so levels do not keep
    // it. The result is the queue's, rectangle for rectangle.
    static constexpr double kGridLimit = 1048576.0;   // up to 2^20 adding a tolerance still moves an edge
    static constexpr size_t kKeptLevels = 65536;

public:
    // Whether an edge lets the merge run on whole numbers.
    static bool Whole(double v)
    {
        // Held within the limit (a value outside it, NaN included, is changed by that), a whole
        // number comes back unchanged from an integer; without branches. A negative zero is left
        // to the queue: levels keep one zero, and its sign would change.
        const double held = std::max(-kGridLimit, std::min(kGridLimit, v));
        return (held == v) & (static_cast<double>(static_cast<int32_t>(held)) == v) &
               (std::bit_cast<uint64_t>(v) != std::bit_cast<uint64_t>(-0.0));
    }

    // Whether every edge of a run of pairs does, as Whole; gathered without a branch or a test
    // per pair, and asked once at the end.
    class WholePairs {
    public:
        static constexpr double kLimit = kGridLimit;
#if defined(__SSE2__)
        void Take(const double& x, const double& y) { Take(_mm_loadh_pd(_mm_load_sd(&x), &y)); }
        void Take(__m128d v)
        {
            // Within the limit and, bit for bit, back unchanged from an integer (a value the
            // conversion cannot hold comes back as -2^31, outside the limit; a negative zero
            // comes back as a positive one).
            const __m128d within = _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(kGridLimit));
            const __m128i back = _mm_castpd_si128(_mm_cvtepi32_pd(_mm_cvttpd_epi32(v)));
            m_good = _mm_and_si128(m_good, _mm_and_si128(_mm_castpd_si128(within),
                                                         _mm_cmpeq_epi32(back, _mm_castpd_si128(v))));
        }
        bool All() const { return _mm_movemask_epi8(m_good) == 0xFFFF; }
#if defined(OV_READ_BANDS_WIDE)
        // The test of Take for four edges at once: a lane's bits all set when its edge passes.
        [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i Wide(__m256d v)
        {
            const __m256d within =
                _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), _mm256_set1_pd(kGridLimit), _CMP_LE_OQ);
            const __m256i back = _mm256_castpd_si256(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)));
            return _mm256_and_si256(_mm256_castpd_si256(within), _mm256_cmpeq_epi64(back, _mm256_castpd_si256(v)));
        }
        // Wide's test without the limit: a lane's bits all set when its edge comes back bit for
        // bit from an integer. Those within the limit that pass are those Wide passes.
        [[gnu::target("avx2"), gnu::always_inline]] static inline __m256i WideInt(__m256d v)
        {
            const __m256i back = _mm256_castpd_si256(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)));
            return _mm256_cmpeq_epi64(back, _mm256_castpd_si256(v));
        }
#endif

    private:
        __m128i m_good = _mm_set1_epi32(-1);
#else
        void Take(const double& x, const double& y) { m_good &= Whole(x) & Whole(y); }
        bool All() const { return m_good; }

    private:
        bool m_good = true;
#endif
    };

private:
    struct GridPiece {
        // Left unset when made room for: a level grows by merging in place, and is written over.
        GridPiece() {}
        GridPiece(double l, double r, double b, int s)
            : left(l)
            , right(r)
            , bottom(b)
            , source(s)
            , dead(false)
        {
        }
        double left;
        double right;
        double bottom;
        int source;
        bool dead;   // taken into a span above: skipped, and dropped when the level's turn comes
    };
    struct GridLevel {
        std::vector<GridPiece> pieces;     // by left edge
        std::vector<GridPiece> incoming;   // waiting to join `pieces`, in any order
        double maxWidth = 0.0;             // of both
        bool hasDead = false;              // some of `pieces` are dead
    };
    // Working buffers kept from one merge to the next on a thread: a merge per tile or per
    // object would otherwise spend most of its time having fresh pages mapped.
    struct GridScratch {
        std::vector<double> bottoms;                   // each list's bottom edges, list after list
        std::vector<std::pair<size_t, size_t>> runs;   // where each list's tops and bottoms start
        std::vector<double> edges;
        std::vector<size_t> starts;
        std::vector<tagOV_RECTD> out;
        std::vector<double> ys;                        // every top and bottom edge, ascending
        std::vector<GridLevel> levels;                 // one per edge in ys
        // The output rectangles that came to end at each level, by left edge (then by their place
        // in the output) once the level's turn comes, for the look-ups of difference and
        // symmetric difference. A rectangle that moves on to end lower stays listed where it
        // was; its bottom level tells.
        std::vector<std::vector<std::pair<double, uint32_t>>> byLeft;
        std::vector<uint32_t> outBottom;               // each output rectangle's bottom level
        std::vector<uint32_t> dirty;                   // levels with pieces incoming
        // When the edges lie within a narrow range: a bit per whole number from the lowest edge,
        // and each edge's level by its distance from the lowest.
        bool dense = false;
        double lowest = 0.0;
        size_t span = 0;
        std::vector<uint64_t> marks;
        std::vector<uint32_t> levelAt;
        size_t above = 0;                              // where the level's look-ups have come to
        std::vector<std::pair<size_t, size_t>> contained;
        std::vector<std::pair<double, double>> pieces;
        std::vector<std::pair<double, int>> events;
    };
    // Not inlined: the compiler would otherwise look the thread's block up again at each use.
    [[gnu::noinline]] static GridScratch& Scratch()
    {
        static thread_local GridScratch scratch;
        return scratch;
    }

    // Every top and bottom edge, ascending, once each, from the runs TakeList gathered: each
    // list's tops are in order, its bottoms usually.
    static void GridEdges(GridScratch& g)
    {
        std::vector<double>& ys = g.ys;
        g.dense = false;
        if (ys.empty())
            return;
        // Edges within a range not much wider than their number are marked in a bitmap by their
        // distance from the lowest one (exact on whole numbers) and read back in order.
        double lo = ys[0], hi = ys[0];
        for (double v : ys) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        for (double v : g.bottoms) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi - lo <= 16.0 * static_cast<double>(ys.size() + g.bottoms.size()) + 4096.0) {
            const size_t n = static_cast<size_t>(hi - lo) + 1;
            g.marks.assign((n + 63) / 64, 0);
            auto mark = [&](double v) {
                const size_t k = static_cast<size_t>(v - lo);
                g.marks[k >> 6] |= uint64_t{1} << (k & 63);
            };
            for (double v : ys)
                mark(v);
            for (double v : g.bottoms)
                mark(v);
            ys.clear();
            for (size_t w = 0; w < g.marks.size(); ++w) {
                for (uint64_t m = g.marks[w]; m != 0; m &= m - 1)
                    ys.push_back(lo + static_cast<double>(w * 64 + static_cast<size_t>(std::countr_zero(m))));
            }
            g.dense = true;
            g.lowest = lo;
            g.span = n;
            return;
        }
        std::vector<size_t>& starts = g.starts;
        starts.clear();
        for (size_t k = 0; k < g.runs.size(); ++k) {
            const size_t from = g.runs[k].first, to = k + 1 < g.runs.size() ? g.runs[k + 1].first : ys.size();
            const auto b = ys.begin() + static_cast<std::ptrdiff_t>(from), e = ys.begin() + static_cast<std::ptrdiff_t>(to);
            if (!std::is_sorted(b, e))
                std::sort(b, e);
            starts.push_back(from);
        }
        const size_t bottomsAt = ys.size();
        for (size_t k = 0; k < g.runs.size(); ++k) {
            const size_t from = g.runs[k].second, to = k + 1 < g.runs.size() ? g.runs[k + 1].second : g.bottoms.size();
            const auto b = g.bottoms.begin() + static_cast<std::ptrdiff_t>(from), e = g.bottoms.begin() + static_cast<std::ptrdiff_t>(to);
            if (!std::is_sorted(b, e))
                std::sort(b, e);
            starts.push_back(bottomsAt + from);
        }
        ys.insert(ys.end(), g.bottoms.begin(), g.bottoms.end());
        starts.push_back(ys.size());
        std::vector<double>& merged = g.edges;
        for (size_t k = 1; k + 1 < starts.size(); ++k) {
            const auto first = ys.begin(), mid = ys.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       last = ys.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]);
            merged.resize(static_cast<size_t>(last - first));
            std::merge(first, mid, mid, last, merged.begin());
            std::copy(merged.begin(), merged.end(), first);
        }
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    }

    // A level for each edge in ys, with nothing waiting.
    static void EmptyLevels(GridScratch& g)
    {
        const size_t nLevels = g.ys.size();
        if (g.levels.size() < nLevels)
            g.levels.resize(nLevels);
        for (size_t k = 0; k < nLevels; ++k) {
            g.levels[k].pieces.clear();
            g.levels[k].incoming.clear();
            g.levels[k].maxWidth = 0.0;
            g.levels[k].hasDead = false;
        }
        g.dirty.clear();
    }

    bool RunGrid(GridScratch& g)
    {
        GridEdges(g);
        const std::vector<double>& ys = g.ys;
        const size_t nLevels = ys.size();
        EmptyLevels(g);
        // The lists merged as a stable sort of them one after the other would order them, each
        // rectangle into the level of its top.
        auto place = [&](size_t& c, const tagOV_RECTD& r, int source) {
            while (ys[c] < r.top)
                ++c;
            GridLevel& lv = g.levels[c];
            lv.pieces.push_back(GridPiece{r.left, r.right, r.bottom, source});
            lv.maxWidth = std::max(lv.maxWidth, r.right - r.left);
        };
        if (!m_ordered) {
            // Lists out of order: each rectangle to its level, and the levels then by left edge.
            // Out of order is mostly near order (the pieces of an intersection): the level is
            // looked for from the last one.
            size_t c = 0;
            if (g.dense) {
                // Each edge's level straight from its distance to the lowest edge.
                g.levelAt.resize(g.span);
                for (size_t k = 0; k < nLevels; ++k)
                    g.levelAt[static_cast<size_t>(ys[k] - g.lowest)] = static_cast<uint32_t>(k);
            }
            for (Source& s : m_sources) {
                for (s.i = 0; Advance(s);) {
                    const double top = s.cur.top;
                    if (g.dense)
                        c = g.levelAt[static_cast<size_t>(top - g.lowest)];
                    else if (c > 0 && !(ys[c - 1] < top))
                        c = static_cast<size_t>(std::lower_bound(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(c), top) - ys.begin());
                    else if (c + 4 < nLevels && ys[c + 4] < top)
                        c = static_cast<size_t>(std::lower_bound(ys.begin() + static_cast<std::ptrdiff_t>(c), ys.end(), top) - ys.begin());
                    place(c, s.cur, s.source);
                }
            }
            auto byLeft = [](const GridPiece& a, const GridPiece& b) { return a.left < b.left; };
            for (size_t k = 0; k < nLevels; ++k) {
                std::vector<GridPiece>& lv = g.levels[k].pieces;
                if (!std::is_sorted(lv.begin(), lv.end(), byLeft))
                    std::sort(lv.begin(), lv.end(), byLeft);
            }
            return RunGridLevels(g);
        }
        if (m_sources.size() <= 2 && m_sources.front().plain && m_sources.back().plain) {
            const Source& s0 = m_sources.front();
            const tagOV_RECTD *a = s0.p, *ae = s0.p + s0.n, *b = nullptr, *be = nullptr;
            if (m_sources.size() == 2) {
                b = m_sources.back().p;
                be = b + m_sources.back().n;
            }
            const int sa = s0.source, sb = m_sources.back().source;
            size_t c = 0;
            while (a != ae && b != be) {
                if (KeyLess(*b, *a))
                    place(c, *b++, sb);
                else
                    place(c, *a++, sa);
            }
            for (; a != ae; ++a)
                place(c, *a, sa);
            for (; b != be; ++b)
                place(c, *b, sb);
            return RunGridLevels(g);
        }
        m_heads.clear();
        for (Source& s : m_sources) {
            s.i = 0;
            if (Advance(s))
                m_heads.push_back(&s);
        }
        for (size_t c = 0; !m_heads.empty();) {
            size_t best = 0;
            for (size_t k = 1; k < m_heads.size(); ++k) {
                if (KeyLess(m_heads[k]->cur, m_heads[best]->cur))
                    best = k;
            }
            Source& s = *m_heads[best];
            place(c, s.cur, s.source);
            if (!Advance(s))
                m_heads.erase(m_heads.begin() + static_cast<std::ptrdiff_t>(best));
        }
        return RunGridLevels(g);
    }

    bool RunGridLevels(GridScratch& g)
    {
        const std::vector<double>& ys = g.ys;
        const size_t nLevels = ys.size();

        std::vector<tagOV_RECTD>& out = g.out;
        out.clear();
        out.reserve(m_count);
        const bool indexed = m_mode == Merge::Difference || m_mode == Merge::SymmetricDifference;
        if (indexed) {
            if (g.byLeft.size() < nLevels)
                g.byLeft.resize(nLevels);
            for (size_t k = 0; k < nLevels; ++k)
                g.byLeft[k].clear();
            g.outBottom.clear();
        }
        const bool strict = m_mode == Merge::Union;
        for (size_t t = 0; t < nLevels; ++t) {
            GridJoinIncoming(g);
            std::vector<GridPiece>& lv = g.levels[t].pieces;
            if (g.levels[t].hasDead) {
                lv.erase(std::remove_if(lv.begin(), lv.end(), [](const GridPiece& p) { return p.dead; }), lv.end());
                g.levels[t].hasDead = false;
            }
            const double T = ys[t];
            if (indexed && !lv.empty()) {
                if (!std::is_sorted(g.byLeft[t].begin(), g.byLeft[t].end(), PairLess))
                    std::sort(g.byLeft[t].begin(), g.byLeft[t].end(), PairLess);
                g.above = 0;
            }
            size_t i = 0;
            while (i < lv.size()) {
                const size_t first = i;
                const double L = lv[i].left;
                double R = lv[i].right, B = lv[i].bottom;
                for (++i; i < lv.size() && lv[i].left <= R; ++i) {
                    R = std::max(R, lv[i].right);
                    B = std::min(B, lv[i].bottom);
                }
                // The levels that start within the span's height: the first piece there that
                // reaches into the span and may not join it ends the span; those inside it below
                // that level join it. B is an edge in ys, so the walk stops in range.
                g.contained.clear();
                size_t b = t + 1;
                for (; ys[b] < B; ++b) {
                    const GridLevel& lj = g.levels[b];
                    if (lj.pieces.empty())
                        continue;
                    const size_t mark = g.contained.size();
                    bool cut = false;
                    const double reach = L - lj.maxWidth;
                    size_t k = static_cast<size_t>(
                        std::lower_bound(lj.pieces.begin(), lj.pieces.end(), reach,
                                         [](const GridPiece& p, double v) { return p.left < v; }) -
                        lj.pieces.begin());
                    for (; k < lj.pieces.size() && lj.pieces[k].left <= R; ++k) {
                        const GridPiece& p = lj.pieces[k];
                        if (p.dead)
                            continue;
                        const bool overlap = strict ? (p.right > L && p.left < R) : p.right >= L;
                        if (!overlap)
                            continue;
                        if (m_mode == Merge::SymmetricDifference || (m_mode == Merge::Difference && p.source == 0) ||
                            p.left < L || p.right > R) {
                            cut = true;
                            break;
                        }
                        g.contained.emplace_back(b, k);
                    }
                    if (cut) {
                        g.contained.resize(mark);
                        B = ys[b];
                        break;
                    }
                }

                switch (m_mode) {
                case Merge::Union:
                case Merge::Reformation:
                    PutBand(out, L, T, R, B);   // edges are whole numbers: joining is exact
                    break;
                case Merge::Difference:
                    GridEmitDifference(g, lv, first, i, L, t, R, b);
                    break;
                case Merge::SymmetricDifference:
                    GridEmitSymmetric(g, lv, first, i, t, b);
                    break;
                }

                // What is left of the span's pieces waits at level b. It joins that level's
                // pieces before the next level's turn: the later spans of this level lie to the
                // right of this one and cannot reach it.
                // Room is made for all of them at once and the rest written in place.
                GridLevel& to = g.levels[b];
                std::vector<GridPiece>& in = to.incoming;
                const size_t had = in.size();
                in.resize(had + (i - first) + g.contained.size());
                GridPiece* w = in.data() + had;
                double width = to.maxWidth;
                const double tj = m_tj;
                auto wait = [&](const GridPiece& p) {
                    if (B >= p.bottom - tj)
                        return;
                    *w = p;
                    w->dead = false;
                    ++w;
                    width = std::max(width, p.right - p.left);
                };
                for (size_t k = first; k < i; ++k)
                    wait(lv[k]);
                // Pieces taken in are marked rather than erased: a level's pieces are not moved
                // for each one.
                for (size_t k = g.contained.size(); k-- > 0;) {
                    GridLevel& from = g.levels[g.contained[k].first];
                    GridPiece& p = from.pieces[g.contained[k].second];
                    p.dead = true;
                    from.hasDead = true;
                    wait(p);
                }
                in.resize(static_cast<size_t>(w - in.data()));
                to.maxWidth = width;
                if (had == 0 && !in.empty())
                    g.dirty.push_back(static_cast<uint32_t>(b));
            }
            lv.clear();
        }
        // A very large merge does not leave its levels to the thread for good.
        if (nLevels > kKeptLevels) {
            std::vector<GridLevel>().swap(g.levels);
            std::vector<std::vector<std::pair<double, uint32_t>>>().swap(g.byLeft);
        }
        if (g.span > 16 * kKeptLevels) {
            std::vector<uint64_t>().swap(g.marks);
            std::vector<uint32_t>().swap(g.levelAt);
        }
        return true;
    }

    // The order of pairs of whole numbers, without the three-way comparison a pair of doubles
    // goes through otherwise.
    static constexpr auto PairLess = [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };

    // The pieces waiting to join a level join it, in order of their left edges. The order among
    // pieces of equal left edges changes no band.
    static void GridJoinIncoming(GridScratch& g)
    {
        auto byLeft = [](const GridPiece& a, const GridPiece& b) { return a.left < b.left; };
        for (uint32_t d : g.dirty) {
            GridLevel& lv = g.levels[d];
            std::vector<GridPiece>& in = lv.incoming;
            if (!std::is_sorted(in.begin(), in.end(), byLeft))
                std::sort(in.begin(), in.end(), byLeft);
            if (lv.pieces.empty()) {
                lv.pieces.swap(in);
            } else if (!(in.front().left < lv.pieces.back().left)) {
                lv.pieces.insert(lv.pieces.end(), in.begin(), in.end());
            } else {
                // Merged from the back, in place: the pieces before the first one to join stay.
                std::vector<GridPiece>& p = lv.pieces;
                size_t a = p.size(), b = in.size();
                p.resize(a + b);
                for (size_t w = a + b; b > 0;) {
                    if (a > 0 && in[b - 1].left < p[a - 1].left)
                        p[--w] = p[--a];
                    else
                        p[--w] = in[--b];
                }
            }
            in.clear();
        }
        g.dirty.clear();
    }

    // The output rectangle ending at level t from `l` to `r`, if there is one. Edges are whole
    // numbers here, so "within the tolerance" is "equal". The rectangles do not overlap, so no
    // two of those ending at a level share a left edge; and a level asks for ever larger left
    // edges (span after span, piece after piece), so its list is walked once.
    static long GridFindAbove(GridScratch& g, size_t t, double l, double r)
    {
        const std::vector<std::pair<double, uint32_t>>& index = g.byLeft[t];
        size_t& k = g.above;
        while (k < index.size() && index[k].first < l)
            ++k;
        if (k < index.size() && index[k].first == l) {
            const uint32_t i = index[k].second;
            if (g.outBottom[i] == t && g.out[i].right == r)
                return static_cast<long>(i);
        }
        return -1;
    }
    static void GridAppend(GridScratch& g, const tagOV_RECTD& r, size_t level)
    {
        const uint32_t i = static_cast<uint32_t>(g.out.size());
        g.byLeft[level].emplace_back(r.left, i);
        g.outBottom.push_back(static_cast<uint32_t>(level));
        g.out.push_back(r);
    }
    static void GridSetBottom(GridScratch& g, size_t i, size_t level)
    {
        tagOV_RECTD& o = g.out[i];
        g.byLeft[level].emplace_back(o.left, static_cast<uint32_t>(i));
        g.outBottom[i] = static_cast<uint32_t>(level);
        o.bottom = g.ys[level];
    }

    // On whole numbers a piece never meets the right edge of another rectangle of its own band
    // (the queue's merge may, within its tolerance): the pieces of a span are apart, and each
    // span starts to the right of the last one's end. So a piece extends the rectangle above it
    // or starts a new one.
    void GridEmitPiece(GridScratch& g, double l, size_t t, double r, size_t b) const
    {
        const long down = GridFindAbove(g, t, l, r);
        if (down >= 0)
            GridSetBottom(g, static_cast<size_t>(down), b);
        else
            GridAppend(g, tagOV_RECTD{l, g.ys[t], r, g.ys[b]}, b);
    }

    void GridEmitDifference(GridScratch& g, const std::vector<GridPiece>& lv, size_t first, size_t end, double L, size_t t,
                            double R, size_t b) const
    {
        g.pieces.clear();
        double cursor = L;
        for (size_t k = first; k < end; ++k) {
            if (lv[k].source != 0)
                continue;
            if (lv[k].left > cursor)
                g.pieces.emplace_back(cursor, lv[k].left);
            cursor = std::max(cursor, lv[k].right);
        }
        if (cursor < R)
            g.pieces.emplace_back(cursor, R);
        for (size_t i = 0; i < g.pieces.size(); ++i)
            GridEmitPiece(g, g.pieces[i].first, t, g.pieces[i].second, b);
    }

    void GridEmitSymmetric(GridScratch& g, const std::vector<GridPiece>& lv, size_t first, size_t end, size_t t,
                           size_t b) const
    {
        g.events.clear();
        for (size_t k = first; k < end; ++k) {
            g.events.emplace_back(lv[k].left, +1);
            g.events.emplace_back(lv[k].right, -1);
        }
        std::sort(g.events.begin(), g.events.end(), PairLess);
        g.pieces.clear();
        int depth = 0;
        for (size_t i = 0; i < g.events.size(); ++i) {
            const double x = g.events[i].first;
            depth += g.events[i].second;
            if (i + 1 < g.events.size() && g.events[i + 1].first == x)
                continue;
            const double next = i + 1 < g.events.size() ? g.events[i + 1].first : x;
            if (depth == 1 && next > x) {
                if (!g.pieces.empty() && g.pieces.back().second >= x)
                    g.pieces.back().second = next;
                else
                    g.pieces.emplace_back(x, next);
            }
        }
        const double T = g.ys[t];
        for (const auto& p : g.pieces) {
            const long down = GridFindAbove(g, t, p.first, p.second);
            if (down >= 0)
                GridSetBottom(g, static_cast<size_t>(down), b);
            else
                GridAppend(g, tagOV_RECTD{p.first, T, p.second, g.ys[b]}, b);
        }
    }

    // A waiting rectangle. The queue is a window of the first ones in order (taken out ones
    // stay there marked until the window is compacted), then the rest of the sorted input,
    // then those given back past the end of the window, in a heap.
    struct Item {
        tagOV_RECTD r;
        int source;
        bool dead;
    };
    struct Later {
        tagOV_RECTD r;
        int source;
        uint64_t seq;   // arrival: after every input rectangle and every earlier one given back
    };
    static bool LaterAfter(const Later& a, const Later& b)
    {
        return KeyLess(b.r, a.r) || (!KeyLess(a.r, b.r) && a.seq > b.seq);
    }

    // A list of rectangles in order (or, with a null list, the materialised input), read from
    // its position on.
    struct Source {
        const tagOV_RECTD* p;
        uint32_t n;
        uint32_t i;
        int source;
        tagOV_RECTD cur;   // the rectangle at the position, normalised
        bool plain = false;   // every rectangle is admitted as it stands
    };

    bool Admit(const tagOV_RECTD& in, tagOV_RECTD& r) const
    {
        r = in;
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.top > r.bottom)
            std::swap(r.top, r.bottom);
        return r.right - r.left >= m_t && r.bottom - r.top >= m_t;
    }

    // The next admitted rectangle of a source into its `cur`; false when it has none left.
    bool Advance(Source& s) const
    {
        if (s.p == nullptr) {
            if (s.i >= m_input.size())
                return false;
            s.cur = m_input[s.i].r;
            s.source = m_input[s.i].source;
            ++s.i;
            return true;
        }
        while (s.i < s.n) {
            if (Admit(s.p[s.i++], s.cur))
                return true;
        }
        return false;
    }

    void Materialise()
    {
        m_input.clear();
        m_input.reserve(m_count);
        for (Source& s : m_sources) {
            s.i = 0;
            while (Advance(s))
                m_input.push_back(Node{s.cur, s.source});
        }
    }

    // Moves the next waiting rectangle past the window into it; false when there is none.
    bool Pull()
    {
        // The first of the lists' next rectangles; on equal keys the earlier list's, as a stable
        // sort of the lists one after the other would have it.
        Source* best = nullptr;
        for (size_t k = 0; k < m_live; ++k) {
            if (best == nullptr || KeyLess(m_heads[k]->cur, best->cur))
                best = m_heads[k];
        }
        // An input rectangle goes before one given back with the same key: it arrived first.
        if (best != nullptr && (m_later.empty() || !KeyLess(m_later.front().r, best->cur))) {
            m_window.push_back(Item{best->cur, best->source, false});
            if (!Advance(*best)) {
                m_heads.erase(std::find(m_heads.begin(), m_heads.begin() + static_cast<std::ptrdiff_t>(m_live), best));
                --m_live;
            }
            return true;
        }
        if (m_later.empty())
            return false;
        std::pop_heap(m_later.begin(), m_later.end(), LaterAfter);
        const Later& l = m_later.back();
        m_window.push_back(Item{l.r, l.source, false});
        m_later.pop_back();
        return true;
    }

    // Puts a rectangle back, after every waiting one that does not come after it.
    void GiveBack(const Item& item)
    {
        const auto pos = std::upper_bound(m_window.begin() + static_cast<std::ptrdiff_t>(m_start), m_window.end(), item,
                                          [](const Item& a, const Item& b) { return KeyLess(a.r, b.r); });
        if (pos != m_window.end()) {
            m_window.insert(pos, item);
            return;
        }
        m_later.push_back(Later{item.r, item.source, m_seq++});
        std::push_heap(m_later.begin(), m_later.end(), LaterAfter);
    }

    std::vector<tagOV_RECTD> RunOrdered()
    {
        m_window.clear();
        m_later.clear();
        m_start = 0;
        m_seq = 0;
        m_heads.clear();
        for (Source& s : m_sources) {
            s.i = 0;
            if (Advance(s))
                m_heads.push_back(&s);
        }
        m_live = m_heads.size();
        BandOutput out(m_mode == Merge::Difference || m_mode == Merge::SymmetricDifference);
        out.rects.reserve(m_count);
        std::vector<size_t> joined;
        std::vector<Item> back;
        for (;;) {
            while (m_start < m_window.size() && m_window[m_start].dead)
                ++m_start;
            if (m_start == m_window.size()) {
                m_window.clear();
                m_start = 0;
                if (!Pull())
                    break;
            } else if (m_start >= 256 && m_start * 2 >= m_window.size()) {
                m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(m_start));
                m_start = 0;
            }
            const size_t head = m_start;
            const tagOV_RECTD& h = m_window[head].r;
            double L = h.left, T = h.top, R = h.right, B = h.bottom;
            joined.assign(1, head);
            for (size_t k = head + 1;; ++k) {
                if (k == m_window.size() && !Pull())
                    break;
                const Item& item = m_window[k];
                if (item.dead)
                    continue;
                const tagOV_RECTD& n = item.r;
                if (std::fabs(n.top - T) < m_t && n.left <= R + m_tj) {
                    joined.push_back(k);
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
                if (m_mode == Merge::SymmetricDifference || (m_mode == Merge::Difference && item.source == 0) ||
                    n.left < L - m_tj || n.right > R + m_tj) {
                    B = n.top;
                    break;
                }
                joined.push_back(k);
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

            // The band takes the covered part of every rectangle that joined it; the rest
            // waits again, in the order the joined ones came.
            back.clear();
            for (size_t k : joined) {
                Item& item = m_window[k];
                if (!(B > item.r.top))
                    continue;
                item.dead = true;
                if (B >= item.r.bottom - m_tj)
                    continue;
                back.push_back(item);
                back.back().r.top = B;
                back.back().dead = false;
            }
            for (const Item& item : back)
                GiveBack(item);
        }
        return std::move(out.rects);
    }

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

    void EmitDifference(BandOutput& out, const std::vector<size_t>& joined, double L, double T, double R, double B)
    {
        m_pieces.clear();
        double cursor = L;
        for (size_t k : joined) {
            const Item& it = m_window[k];
            if (it.source != 0)
                continue;
            if (it.r.left > cursor)
                m_pieces.emplace_back(cursor, it.r.left);
            cursor = std::max(cursor, it.r.right);
        }
        if (cursor < R)
            m_pieces.emplace_back(cursor, R);
        for (size_t i = 0; i < m_pieces.size(); ++i)
            EmitPiece(out, m_pieces[i].first, T, m_pieces[i].second, B, i + 1 == m_pieces.size());
    }

    void EmitSymmetric(BandOutput& out, const std::vector<size_t>& joined, double T, double B)
    {
        // The stretches covered by exactly one rectangle; touching stretches are joined.
        m_events.clear();
        for (size_t k : joined) {
            m_events.emplace_back(m_window[k].r.left, +1);
            m_events.emplace_back(m_window[k].r.right, -1);
        }
        std::sort(m_events.begin(), m_events.end());
        m_pieces.clear();
        int depth = 0;
        for (size_t i = 0; i < m_events.size(); ++i) {
            const double x = m_events[i].first;
            depth += m_events[i].second;
            if (i + 1 < m_events.size() && m_events[i + 1].first == x)
                continue;
            const double next = i + 1 < m_events.size() ? m_events[i + 1].first : x;
            if (depth == 1 && next > x) {
                if (!m_pieces.empty() && m_pieces.back().second >= x)
                    m_pieces.back().second = next;
                else
                    m_pieces.emplace_back(x, next);
            }
        }
        for (const auto& p : m_pieces) {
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
    std::vector<Source> m_sources;
    std::vector<Source*> m_heads;   // the sources with rectangles left
    size_t m_live = 0;
    size_t m_count = 0;         // admitted rectangles
    bool m_ordered = true;      // every list is in order
    bool m_grid = true;         // every edge is a whole number within kGridLimit
    bool m_chained = true;      // and each starts no earlier than the one before ends
    tagOV_RECTD m_last{};
    std::vector<Node> m_input;  // the admitted rectangles, when they have to be put in order
    std::vector<Item> m_window;
    size_t m_start = 0;
    std::vector<Later> m_later;
    uint64_t m_seq = 0;
    std::vector<std::pair<double, double>> m_pieces;
    std::vector<std::pair<double, int>> m_events;
};

// The intersection's working lists, kept from one call to the next on a thread.
struct CrossingBuffers {
    std::vector<std::vector<tagOV_RECTD>> lists;
    std::vector<tagOV_RECTD> pieces[2];
    std::vector<uint32_t> runEnd;   // of the other list: where the run of equal tops at each place ends
    std::vector<uint8_t> disjoint;  // and whether the run from there on follows on without overlaps
};
[[gnu::noinline]] CrossingBuffers& Crossing()
{
    static thread_local CrossingBuffers buffers;
    return buffers;
}

// ---------------------------------------------------------------------------------------------
// Lists in bands
//
// A list is in bands when the rectangles of a band share their top and bottom edges and follow
// one another by left edge without overlapping, and each band starts no higher than the one
// before it ends: a display region's list, or the pieces two such lists share. Two lists in
// bands on whole numbers are combined band by band, in one pass, with the result the merge on
// whole numbers gives: the merge's spans there are the pieces of one stretch of height.

struct Bands {
    const tagOV_RECTD* rects = nullptr;
    size_t count = 0;               // bands
    std::vector<uint32_t> starts;   // where each band starts, then the list's end (kept from list to list)
    std::vector<double> edges;      // each band's top and bottom edges, in turn (read for a union only)
    bool touching = false;          // whether a rectangle may start where the one before it in its band ends
    uint32_t Size() const { return starts[count]; }
};

// A level of the union of two lists in bands: its edge and the band of either list standing
// there (kNoBand: none).
constexpr uint32_t kNoBand = std::numeric_limits<uint32_t>::max();   // a list holds fewer bands
struct UnionLevel {
    double y;
    uint32_t a;
    uint32_t b;
};

// A span of a level of the union: its edges, and for each band the bottom edge it gives the
// span: the band's own when the span took pieces from it, else +inf. The span's bottom is the
// higher of the two.
struct LevelSpan {
    double left;
    double right;
    double bottoms[2];
    double Bottom() const { return std::min(bottoms[0], bottoms[1]); }
};

// Gathers a level's pieces, given in order of left edges, into spans: a piece starts one when it
// lies right of all before it, and a span reaches as far right as its pieces and as low as the
// highest of their bottoms. The spans are numbered on from `first`, and each piece's place is
// given the number of its span. The spans' lengths go either way at random, so a piece is taken
// without a branch on the edges: it writes the span it is in as it stands so far, and the last
// write stands.
//
// The pieces come from two bands, each band's by left edge without overlaps, so each band's
// right edges grow: the rightmost edge so far is the larger of the last right edges taken from
// either band. And a band's pieces share its bottom edge, so a span's bottom is the higher of
// the bottoms of the bands it took pieces from. Neither is then carried from piece to piece
// through a maximum or a minimum, which would make each piece wait for the one before it.
//
// Whatever starts a span is written, by every piece, to the span after the one in hand: its
// left edge, and +inf for the bottoms of both bands (the piece then gives the span it is in its
// own band's bottom). A piece that starts a span moves on to that one; any other leaves it to be
// written over by the piece that does. So the buffer holds one span more than the pieces.
class SpanGatherer {
public:
    // bottomA and bottomB: the bottom edges of the two bands.
    SpanGatherer(LevelSpan* spans, uint32_t first, double bottomA, double bottomB)
        : m_spans(spans)
        , m_first(first)
        , m_bottom{bottomA, bottomB}
    {
    }

    // A piece of the first band (which 0) or of the second (which 1).
    template <int which>
    void Take(const tagOV_RECTD& piece, uint32_t* place)
    {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        const double left = piece.left;
        LevelSpan& after = m_spans[m_c + 1];
        after.left = left;
        after.bottoms[0] = kInf;
        after.bottoms[1] = kInf;
        // Edges are whole numbers, never NaN, and every piece lies right of -inf.
        m_c += static_cast<uint32_t>(left > m_right);
        m_last[which] = piece.right;
        m_right = std::max(m_last[0], m_last[1]);
        LevelSpan& span = m_spans[m_c];
        span.right = m_right;
        span.bottoms[which] = m_bottom[which];
        *place = m_first + m_c;
    }
    size_t Count() const { return size_t{m_c + 1}; }

private:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    LevelSpan* m_spans;
    uint32_t m_first;
    uint32_t m_c = kNone;   // the span in hand: one before the first until a piece comes
    double m_bottom[2];
    // The last right edge taken from either band, and the larger of the two.
    double m_last[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    double m_right = -std::numeric_limits<double>::infinity();
};

struct BandsScratch {
    Bands a, b;
    BandRects out;
    // The pieces of the last stretch (as LeftOf left them) and where each stands in the output;
    // where each piece of this stretch stands.
    std::vector<std::pair<double, double>> above;
    std::vector<uint32_t> aboveAt, hereAt;
    std::vector<std::pair<double, double>> onlyA, onlyB, joined;
    // The union's levels; for each rectangle of either list, how far down the spans have
    // covered it: the number of the span that last took part of it (at first, one standing for
    // the top edge of its list's band in hand), the bottom edge of every span so far, the spans
    // of the level in hand and the rectangles a span takes in from the levels ahead. A rectangle is one of a level's
    // pieces when its span ends at the level's edge; once a span has covered all of it, its band
    // stands no more where that span ends.
    std::vector<UnionLevel> levels;
    std::vector<uint32_t> next[2];
    std::vector<double> ends;
    std::vector<LevelSpan> spans;
    std::vector<uint32_t*> taken;

    // A very large list does not leave its buffers to the thread for good: neither the union's
    // nor the working lists of the intersection and the differences.
    void Trim()
    {
        if (out.capacity() > kKept)
            out.Release();
        for (Bands* l : {&a, &b}) {
            Drop(l->starts);
            Drop(l->edges);
        }
        Drop(above);
        Drop(aboveAt);
        Drop(hereAt);
        Drop(onlyA);
        Drop(onlyB);
        Drop(joined);
        Drop(levels);
        Drop(next[0]);
        Drop(next[1]);
        Drop(ends);
        Drop(spans);
        Drop(taken);
    }

private:
    static constexpr size_t kKept = 65536;
    template <class V>
    static void Drop(V& v)
    {
        if (v.capacity() > kKept)
            V().swap(v);
    }
};
[[gnu::noinline]] BandsScratch& BandsWork()
{
    static thread_local BandsScratch scratch;
    return scratch;
}

#if defined(OV_READ_BANDS_WIDE)
// Each lane's edge of the rectangle before it: for the first lane, the last one of `last`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d BeforeWide(__m256d last, __m256d v)
{
    return _mm256_shuffle_pd(_mm256_permute2f128_pd(last, v, 0x21), v, 5);
}
// For each set of four bits, the places of the set ones packed to the front (the rest 0).
alignas(16) constexpr auto kPackedPlaces = [] {
    std::array<std::array<uint32_t, 4>, 16> table{};
    for (unsigned m = 0; m < 16; ++m) {
        unsigned n = 0;
        for (unsigned k = 0; k < 4; ++k) {
            if ((m >> k) & 1u)
                table[m][n++] = k;
        }
    }
    return table;
}();
// ReadBands' tests on four rectangles at a time, for processors with AVX2: the rectangles from
// the first up to a multiple of four. Gives the number of band starts noted in `starts`, and
// whether every rectangle passed and every left and right edge is a whole number as Whole has it,
// and whether one of them starts where the one before it on its band ends.
[[gnu::target("avx2")]] size_t ReadBandsWide(const tagOV_RECTD* rects, uint32_t count, uint32_t* starts, bool& ok,
                                             bool& touching)
{
    // The edges of the rectangle before the first: none.
    __m256d lastR = _mm256_set1_pd(-std::numeric_limits<double>::infinity()), lastB = lastR;
    __m256d lastT = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
    __m256i good = _mm256_set1_epi64x(-1), touch = _mm256_setzero_si256();
    // The leftmost left edge and the rightmost right edge in each lane (or 0, which lies within
    // the limit); the place of the first of the four rectangles in each lane.
    __m256d low = _mm256_setzero_pd(), high = low;
    __m128i place = _mm_setzero_si128();
    size_t n = 0;
    const tagOV_RECTD* r = rects;
    const tagOV_RECTD* const end = rects + (count & ~3u);
    for (; r != end; r += 4) {
        const __m256d v0 = _mm256_loadu_pd(&r[0].left), v1 = _mm256_loadu_pd(&r[1].left);
        const __m256d v2 = _mm256_loadu_pd(&r[2].left), v3 = _mm256_loadu_pd(&r[3].left);
        const __m256d a = _mm256_unpacklo_pd(v0, v1), b = _mm256_unpackhi_pd(v0, v1);
        const __m256d c = _mm256_unpacklo_pd(v2, v3), d = _mm256_unpackhi_pd(v2, v3);
        const __m256d L = _mm256_permute2f128_pd(a, c, 0x20), R = _mm256_permute2f128_pd(a, c, 0x31);
        const __m256d T = _mm256_permute2f128_pd(b, d, 0x20), B = _mm256_permute2f128_pd(b, d, 0x31);
        const __m256d pr = BeforeWide(lastR, R), pt = BeforeWide(lastT, T), pb = BeforeWide(lastB, B);
        // As ReadBands' bits: a rectangle the right way round that goes on the band of the one
        // before it (top and bottom the same bit for bit, left edge not before its right one),
        // or starts a band below it.
        const __m256i sameT = _mm256_cmpeq_epi64(_mm256_castpd_si256(T), _mm256_castpd_si256(pt));
        const __m256i sameB = _mm256_cmpeq_epi64(_mm256_castpd_si256(B), _mm256_castpd_si256(pb));
        const __m256i round = _mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(L, R, _CMP_LT_OQ), _mm256_cmp_pd(T, B, _CMP_LT_OQ)));
        const __m256i on = _mm256_and_si256(_mm256_and_si256(sameT, sameB), _mm256_castpd_si256(_mm256_cmp_pd(L, pr, _CMP_GE_OQ)));
        const __m256i below = _mm256_andnot_si256(sameT, _mm256_castpd_si256(_mm256_cmp_pd(T, pb, _CMP_GE_OQ)));
        good = _mm256_and_si256(good, _mm256_and_si256(round, _mm256_or_si256(on, below)));
        touch = _mm256_or_si256(touch, _mm256_and_si256(sameT, _mm256_castpd_si256(_mm256_cmp_pd(L, pr, _CMP_EQ_OQ))));
        good = _mm256_and_si256(good,
                                _mm256_and_si256(BandMerger::WholePairs::WideInt(L), BandMerger::WholePairs::WideInt(R)));
        low = _mm256_min_pd(low, L);
        high = _mm256_max_pd(high, R);
        // The rectangles that start a band, noted at once: their places among the four, packed
        // to the front, are written whole (the places past the last of them are written over
        // later; the four fit, as n is at most the place of the first of the four).
        const unsigned fresh = ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(sameT))) & 0xFu;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(starts + n),
                         _mm_add_epi32(place, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackedPlaces[fresh].data()))));
        place = _mm_add_epi32(place, _mm_set1_epi32(4));
        n += static_cast<size_t>(std::popcount(fresh));
        lastR = R;
        lastT = T;
        lastB = B;
    }
    // Each rectangle's left edge lies before its right one (or the list fails), so every left
    // and right edge lies within the limit when the leftmost and the rightmost do.
    const __m256d limit = _mm256_set1_pd(BandMerger::WholePairs::kLimit);
    const __m256d within = _mm256_and_pd(_mm256_cmp_pd(low, _mm256_sub_pd(_mm256_setzero_pd(), limit), _CMP_GE_OQ),
                                         _mm256_cmp_pd(high, limit, _CMP_LE_OQ));
    good = _mm256_and_si256(good, _mm256_castpd_si256(within));
    ok = _mm256_movemask_pd(_mm256_castsi256_pd(good)) == 0xF;
    touching = _mm256_movemask_pd(_mm256_castsi256_pd(touch)) != 0;
    return n;
}
#endif

// Whether a list is in bands, every rectangle the right way round and every edge one the merge
// on whole numbers takes; the bands are noted on the way, with their top and bottom edges in
// `edges` when `withEdges` (only the union asks for them).
bool ReadBands(const tagOV_RECTD* rects, uint32_t count, Bands& bands, bool withEdges = false)
{
    bands.rects = rects;
    if (bands.starts.size() < size_t{count} + 1)
        bands.starts.resize(size_t{count} + 1);
    uint32_t* const starts = bands.starts.data();
    size_t n = 0;
    // Without branches: a list is nearly always read to its end.
    bool ok = true;
    bool touching = false;
    double top = std::numeric_limits<double>::quiet_NaN(), bottom = -std::numeric_limits<double>::infinity(),
           right = bottom;
    // The left and right edges are checked for whole numbers rectangle by rectangle; the top and
    // bottom ones band by band, as a band's rectangles share them bit for bit (so that a negative
    // zero among positive ones is seen).
    BandMerger::WholePairs whole;
#if defined(__SSE2__)
    // Two edges at a time. The tests of a rectangle, as bits: 0 left < right, 1 top < bottom,
    // 2 left >= the last right, 3 top >= the last bottom, 4 top and 5 bottom the last ones bit
    // for bit. It is good with 0 and 1, and either 4, 5 and 2 (it goes on the last one's band)
    // or 3 without 4 (it starts a band below that one).
    constexpr uint64_t kGood = [] {
        uint64_t good = 0;
        for (unsigned m = 0; m < 64; ++m) {
            auto bit = [m](unsigned k) { return ((m >> k) & 1u) != 0; };
            if (bit(0) && bit(1) && ((bit(4) && bit(5) && bit(2)) || (!bit(4) && bit(3))))
                good |= uint64_t{1} << m;
        }
        return good;
    }();
    __m128d lastRB = _mm_set_pd(bottom, right);
    __m128i lastTB = _mm_castpd_si128(_mm_set_pd(bottom, top));
    uint32_t i = 0;
#if defined(OV_READ_BANDS_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && count >= 4) {
        n = ReadBandsWide(rects, count, starts, ok, touching);
        i = count & ~3u;
        lastRB = _mm_loadu_pd(&rects[i - 1].right);
        lastTB = _mm_castpd_si128(_mm_unpackhi_pd(_mm_loadu_pd(&rects[i - 1].left), lastRB));
    }
#endif
    for (; i < count; ++i) {
        const __m128d lt = _mm_loadu_pd(&rects[i].left), rb = _mm_loadu_pd(&rects[i].right);
        const __m128i tb = _mm_castpd_si128(_mm_unpackhi_pd(lt, rb));
        const __m128i eq = _mm_cmpeq_epi32(tb, lastTB);
        const __m128i eq64 = _mm_and_si128(eq, _mm_shuffle_epi32(eq, _MM_SHUFFLE(2, 3, 0, 1)));
        const unsigned m = static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(lt, rb)) |
                                                 (_mm_movemask_pd(_mm_cmpge_pd(lt, lastRB)) << 2) |
                                                 (_mm_movemask_pd(_mm_castsi128_pd(eq64)) << 4));
        whole.Take(_mm_unpacklo_pd(lt, rb));
        ok &= ((kGood >> m) & 1) != 0;
        touching |= ((m >> 4) & static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_sd(lt, lastRB))) & 1) != 0;
        starts[n] = i;
        n += ((m >> 4) & 1) == 0;
        lastRB = rb;
        lastTB = tb;
    }
#else
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (uint32_t i = 0; i < count; ++i) {
        const tagOV_RECTD& r = rects[i];
        const bool same = bits(r.top) == bits(top);
        whole.Take(r.left, r.right);
        ok &= (r.left < r.right) & (r.top < r.bottom) &
              ((same & (bits(r.bottom) == bits(bottom)) & (r.left >= right)) | (!same & (r.top >= bottom)));
        touching |= same & (r.left == right);
        starts[n] = i;
        n += !same;
        top = r.top;
        bottom = r.bottom;
        right = r.right;
    }
#endif
    starts[n] = count;
    bands.count = n;
    bands.touching = touching;
    if (withEdges) {
        if (bands.edges.size() < 2 * n)
            bands.edges.resize(2 * n);
        double* const edges = bands.edges.data();
        for (size_t k = 0; k < n; ++k) {
            const tagOV_RECTD& r = rects[starts[k]];
            whole.Take(r.top, r.bottom);
            edges[2 * k] = r.top;
            edges[2 * k + 1] = r.bottom;
        }
    } else {
        for (size_t k = 0; k < n; ++k) {
            const tagOV_RECTD& r = rects[starts[k]];
            whole.Take(r.top, r.bottom);
        }
    }
    return ok && whole.All();
}

// The union of two lists in bands on whole numbers: the merge on whole numbers (BandMerger's
// levels, in union) run straight on the bands. A rectangle is one of a level's pieces from its
// band's level on until a span covers all of it; a span that takes part of it leaves the rest
// to the level where the span ends, skipping the levels between. So a level's pieces are those
// of the bands of either list standing there that are due at that level, merged by left edge;
// a span looks ahead at the pieces due at the levels it covers. Spans are taken in the same
// order and the same pieces join them, so the result is the merge's, rectangle for rectangle:
// - the order among pieces of equal left edges changes no span (they are in one span, whose
//   right and bottom edges are a maximum and a minimum) and no piece left over;
// - whether a level ahead cuts a span or joins it depends only on which of its pieces reach
//   into the span, not on their order;
// - a piece left over by a span of this level is due within that span's width, which a later
//   span of the level starts to the right of: seen by that span's look-ahead or not, it does
//   not reach into it.
// False, with nothing put out, for lists so large that the spans could not be numbered.
bool UniteBands(const Bands& a, const Bands& b, BandsScratch& s)
{
    // Each list's edges run down band by band (a band may start where the one before ends);
    // each level notes the band of either list standing there, from its top edge down to the
    // level above its bottom edge.
    std::vector<UnionLevel>& levels = s.levels;
    const size_t na = a.count, nb = b.count;
    if (levels.size() < 2 * (na + nb) + 1)
        levels.resize(2 * (na + nb) + 1);
    UnionLevel* const lv = levels.data();
    size_t nLevels = 0;
    // An edge of band k >> 1 of list `which` (a top when k is even).
    uint32_t standing[2] = {kNoBand, kNoBand};
    auto level = [&](double y, size_t k, int which) {
        if (nLevels == 0 || lv[nLevels - 1].y != y)
            lv[nLevels++] = UnionLevel{y, standing[0], standing[1]};
        standing[which] = (k & 1) == 0 ? static_cast<uint32_t>(k >> 1) : kNoBand;
        (which == 0 ? lv[nLevels - 1].a : lv[nLevels - 1].b) = standing[which];
    };
    const double *const ea = a.edges.data(), *const eb = b.edges.data();
    size_t i = 0, j = 0;
    while (i < 2 * na && j < 2 * nb) {
        if (ea[i] <= eb[j]) {
            level(ea[i], i, 0);
            ++i;
        } else {
            level(eb[j], j, 1);
            ++j;
        }
    }
    for (; i < 2 * na; ++i)
        level(ea[i], i, 0);
    for (; j < 2 * nb; ++j)
        level(eb[j], j, 1);
    const Bands* const lists[2] = {&a, &b};
    // The first two spans stand for the top edges of a's bands and of b's: a rectangle no span
    // has taken yet is due at its band's top edge, which the span of its list is given for the
    // band in hand (so the rectangles are given their first number with one fill per list, not
    // band by band).
    constexpr uint32_t kUntaken[2] = {0, 1};
    std::vector<double>& ends = s.ends;
    if (ends.size() < 2)
        ends.resize(2);
    uint32_t used = 2;
    for (int which = 0; which < 2; ++which) {
        const Bands& l = *lists[which];
        s.next[which].resize(l.Size());
        std::fill(s.next[which].begin(), s.next[which].begin() + l.Size(), kUntaken[which]);
    }
    // Each list's arrays, read at every level: fetched once, as nothing below moves them.
    struct ListArrays {
        const tagOV_RECTD* rects;
        const uint32_t* starts;
        const double* edges;
        uint32_t* next;
    };
    const ListArrays arrays[2] = {{a.rects, a.starts.data(), a.edges.data(), s.next[0].data()},
                                  {b.rects, b.starts.data(), b.edges.data(), s.next[1].data()}};
    // The top edge of band n of list `which` (NaN, which equals no level, for none).
    auto topOf = [&](int which, uint32_t n) {
        return n == kNoBand ? std::numeric_limits<double>::quiet_NaN() : arrays[which].edges[2 * size_t{n}];
    };

    BandRects& out = s.out;
    out.clear();
    out.reserve(size_t{a.Size()} + b.Size());

    // The rectangles of a band, and the places that say where each is next seen.
    auto range = [&](int which, uint32_t n, const tagOV_RECTD*& from, const tagOV_RECTD*& to, uint32_t*& next) {
        if (n == kNoBand) {
            from = to = nullptr;
            next = nullptr;
            return;
        }
        const ListArrays& l = arrays[which];
        from = l.rects + l.starts[n];
        to = l.rects + l.starts[n + 1];
        next = l.next + l.starts[n];
    };

    for (size_t t = 0; t < nLevels; ++t) {
        const double T = levels[t].y;
        const uint32_t standA = levels[t].a, standB = levels[t].b;
        // The level's pieces by left edge: the rectangles of the two bands due here.
        const tagOV_RECTD *p, *pe, *q, *qe;
        uint32_t *np, *nq;
        range(0, standA, p, pe, np);
        range(1, standB, q, qe, nq);
        // Grown only, never cleared: every place used is written first.
        const size_t most = static_cast<size_t>((pe - p) + (qe - q));
        if (most > std::numeric_limits<uint32_t>::max() - size_t{used}) {
            out.clear();
            return false;
        }
        if (s.spans.size() < most + 1)
            s.spans.resize(most + 1);
        if (ends.size() < used + most)
            ends.resize(std::max(used + most, 2 * ends.size()));
        double* const end = ends.data();
        end[kUntaken[0]] = topOf(0, standA);
        end[kUntaken[1]] = topOf(1, standB);
        LevelSpan* const sp = s.spans.data();
        SpanGatherer gather(sp, used, p != pe ? p->bottom : 0.0, q != qe ? q->bottom : 0.0);
        // Only the band that stepped on can have come to its end.
        if (p != pe && q != qe) {
            for (;;) {
                if (q->left < p->left) {
                    if (end[*nq] == T)
                        gather.Take<1>(*q, nq);
                    ++nq;
                    if (++q == qe)
                        break;
                } else {
                    if (end[*np] == T)
                        gather.Take<0>(*p, np);
                    ++np;
                    if (++p == pe)
                        break;
                }
            }
        }
        for (; p != pe; ++p, ++np) {
            if (end[*np] == T)
                gather.Take<0>(*p, np);
        }
        for (; q != qe; ++q, ++nq) {
            if (end[*nq] == T)
                gather.Take<1>(*q, nq);
        }
        const size_t spans = gather.Count();
        // PutBand for the level's spans: what it looks through are the rectangles at the end of
        // the output that end at T. The spans of the union do not overlap, so at most one of those
        // has a span's width; it is lengthened, and those before it are looked through no more
        // (PutBand stops at a rectangle that no longer ends at T). Once a span is put out after
        // them, none is looked through. So one walk left to right finds them all.
        size_t look = out.size();
        const size_t lookEnd = look;
        while (look != 0 && out[look - 1].bottom == T)
            --look;
        // Each span in turn looks ahead when it reaches below the next level, and is put out.
        // That the spans to its left are put out first changes nothing: a look-ahead reads the
        // ends only of rectangles taken in by spans that looked ahead before it (a span's own
        // pieces lie in bands that look-aheads pass over), and putting out reads none and sets
        // only the end of its own span, as its look-ahead did. (Whether a span looks ahead goes
        // either way, but seldom yes: the branch costs less than picking those that do first.)
        const double nextLevel = spans != 0 ? levels[t + 1].y : 0.0;
        for (size_t c = 0; c < spans; ++c) {
            const double L = sp[c].left, R = sp[c].right;
            double B = sp[c].Bottom();
            const uint32_t id = used + static_cast<uint32_t>(c);
            if (nextLevel < B) {
                // The levels that start within the span's height: the first one with a piece that
                // reaches into the span beyond its width ends it; the pieces of those above it that
                // reach into it join it. B is a level's edge, so the walk stops in range. The span's
                // own pieces, which its bands may still hold below, are not due there: its end is
                // not known yet, and a NaN equals no edge.
                size_t bl = t + 1;
                ends[id] = std::numeric_limits<double>::quiet_NaN();
                s.taken.clear();
                for (; levels[bl].y < B; ++bl) {
                    const double Y = levels[bl].y;
                    const size_t mark = s.taken.size();
                    bool cut = false;
                    // A band that stood at T as well gives the span nothing: of its pieces that
                    // reach into the span, those due at T are the span's own (due at no level
                    // until its end is known), and the others were taken by spans further up that
                    // reach below T and lie beside this one, as the union's spans do not overlap.
                    // So only a band of the other list that starts within the span's height is
                    // looked at. (A span's bottom is the highest bottom of the bands it took pieces
                    // from, so within its height only one list's bands change: which one goes either
                    // way, and is picked without a branch.)
                    auto lookAt = [&](int which, uint32_t band) {
                        const tagOV_RECTD *x, *xe;
                        uint32_t* nx;
                        range(which, band, x, xe, nx);
                        end[kUntaken[which]] = topOf(which, band);
                        // A band's rectangles follow one another: those ending at or left of L are passed.
                        for (; x != xe && x->right <= L; ++x)
                            ++nx;
                        for (; x != xe && x->left < R; ++x, ++nx) {
                            if (end[*nx] != Y)
                                continue;
                            if (x->left < L || x->right > R)
                                return true;
                            s.taken.push_back(nx);
                        }
                        return false;
                    };
                    const uint32_t bandA = levels[bl].a, bandB = levels[bl].b;
                    const bool newA = bandA != standA, newB = bandB != standB;
                    if (newA & newB) {
                        cut = lookAt(0, bandA) || lookAt(1, bandB);
                    } else if (newA | newB) {
                        cut = lookAt(newB ? 1 : 0, newB ? bandB : bandA);
                    }
                    if (cut) {
                        s.taken.resize(mark);
                        B = Y;
                        break;
                    }
                }
                // The pieces taken in are covered as far as the span.
                for (uint32_t* x : s.taken)
                    *x = id;
            }
            // Edges are whole numbers: joining is exact.
            size_t at = look;
            while (at != lookEnd && !(static_cast<int>(out[at].left == L) & static_cast<int>(out[at].right == R)))
                ++at;
            if (at != lookEnd) {
                out[at].bottom = B;
                look = at + 1;
            } else {
                out.push_back(tagOV_RECTD{L, T, R, B});
                look = lookEnd;
            }
            ends[id] = B;
        }
        used += static_cast<uint32_t>(spans);
    }
    return true;
}

// Visits the stretches of height in which neither list's bands start or end and at least one
// list has a band, top down, each with the rectangles of either list there (an empty range for
// a list without a band there).
template <class Visit>
void ForEachStretch(const Bands& a, const Bands& b, Visit visit)
{
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const size_t na = a.count, nb = b.count;
    size_t ia = 0, ib = 0;
    double y = -kNone;
    while (ia < na || ib < nb) {
        const tagOV_RECTD* fa = ia < na ? a.rects + a.starts[ia] : nullptr;
        const tagOV_RECTD* fb = ib < nb ? b.rects + b.starts[ib] : nullptr;
        const bool inA = fa != nullptr && fa->top <= y, inB = fb != nullptr && fb->top <= y;
        const double nextA = fa == nullptr ? kNone : inA ? fa->bottom : fa->top;
        const double nextB = fb == nullptr ? kNone : inB ? fb->bottom : fb->top;
        const double y1 = std::min(nextA, nextB);
        if (inA || inB) {
            visit(y, y1, inA ? fa : nullptr, inA ? a.rects + a.starts[ia + 1] : nullptr, inB ? fb : nullptr,
                  inB ? b.rects + b.starts[ib + 1] : nullptr);
        }
        ia += inA && nextA == y1;
        ib += inB && nextB == y1;
        y = y1;
    }
}

// As ForEachStretch, only the stretches where the first list has a band. The others give a
// difference no pieces, and the stretch after one of them (or after a gap) does not start where
// the last one visited ended: either way it finds no pieces above it to lengthen.
template <class Visit>
void ForEachStretchOfFirst(const Bands& a, const Bands& b, Visit visit)
{
    const size_t nb = b.count;
    size_t ib = 0;
    for (size_t ia = 0; ia < a.count; ++ia) {
        const tagOV_RECTD* const a0 = a.rects + a.starts[ia];
        const tagOV_RECTD* const a1 = a.rects + a.starts[ia + 1];
        const double bottom = a0->bottom;
        double y = a0->top;
        while (ib < nb && b.rects[b.starts[ib]].bottom <= y)
            ++ib;
        while (y < bottom) {
            const tagOV_RECTD* const fb = ib < nb ? b.rects + b.starts[ib] : nullptr;
            if (fb != nullptr && fb->top <= y) {
                const double y1 = std::min(bottom, fb->bottom);
                visit(y, y1, a0, a1, fb, b.rects + b.starts[ib + 1]);
                ib += fb->bottom == y1;
                y = y1;
            } else {
                const double y1 = fb != nullptr ? std::min(bottom, fb->top) : bottom;
                visit(y, y1, a0, a1, nullptr, nullptr);
                y = y1;
            }
        }
    }
}

// Whether a rectangle lies partly within the window (edges on its edges do not count).
bool Within(const tagOV_RECTD& q, const COV_RectD& window)
{
    return q.left < window.right && q.right > window.left && q.top < window.bottom && q.bottom > window.top;
}

bool AnyWithin(const Bands& bands, const COV_RectD& window)
{
    const tagOV_RECTD* const end = bands.rects + bands.Size();
    return std::find_if(bands.rects, end, [&](const tagOV_RECTD& q) { return Within(q, window); }) != end;
}

// The rectangles of a band within the window's width: in a band they follow one another, so
// these are the ones between those ending left of it and those starting right of it.
void KeepWithin(const tagOV_RECTD*& from, const tagOV_RECTD*& to, const COV_RectD& window)
{
    while (from != to && !(from->right > window.left))
        ++from;
    while (to != from && !(to[-1].left < window.right))
        --to;
}

// The bands of a list that reach into the window's height, [from, to): bands run down one below
// another, so they lie between those ending at or above its top and those starting at or below
// its bottom.
void BandsWithin(const Bands& l, const COV_RectD& window, size_t& from, size_t& to)
{
    from = 0;
    to = l.count;
    while (from != to && !(l.rects[l.starts[from]].bottom > window.top))
        ++from;
    while (to != from && !(l.rects[l.starts[to - 1]].top < window.bottom))
        --to;
}

// The intersection of two lists in bands, of their rectangles within the window: the pieces they
// share, joined where they touch within a stretch, and each stretch's joined pieces put out as
// bands. Only the stretches of height where both lists have a band hold pieces: the two lists'
// bands are walked together, a band passed once the other list's band reaches below it, and each
// pair of bands that overlap gives the stretch they share. (Kept out of its caller, whose other
// paths would otherwise take the registers the walk over two bands needs.)
[[gnu::noinline]] void CrossBands(const Bands& a, const Bands& b, const COV_RectD& window, BandsScratch& s)
{
    BandRects& out = s.out;
    out.clear();
    out.reserve(size_t{a.Size()} + b.Size());
    std::vector<std::pair<double, double>>& pieces = s.joined;
    StretchJoin join(out);
    // Pieces can touch only where rectangles of one band do.
    const bool mayTouch = a.touching || b.touching;
    size_t ia, ea, ib, eb;
    BandsWithin(a, window, ia, ea);
    BandsWithin(b, window, ib, eb);
    while (ia < ea && ib < eb) {
        const tagOV_RECTD* a0 = a.rects + a.starts[ia];
        const tagOV_RECTD* b0 = b.rects + b.starts[ib];
        const double aBottom = a0->bottom, bBottom = b0->bottom;
        if (aBottom <= b0->top) {
            ++ia;
            continue;
        }
        if (bBottom <= a0->top) {
            ++ib;
            continue;
        }
        const double T = std::max(a0->top, b0->top), B = std::min(aBottom, bBottom);
        const tagOV_RECTD* a1 = a.rects + a.starts[ia + 1];
        const tagOV_RECTD* b1 = b.rects + b.starts[ib + 1];
        ia += aBottom == B;
        ib += bBottom == B;
        KeepWithin(a0, a1, window);
        KeepWithin(b0, b1, window);
        if (a0 == a1 || b0 == b1)
            continue;
        // The pieces the two share come by left edge. Whether two rectangles meet goes either
        // way at random: each piece is written whether or not it is empty, and kept by moving
        // the end of those kept past it. (Which list steps on is left to a branch: a step
        // without one would wait for the edges the step before it loaded. Putting each piece out
        // as it comes, with a branch on its being empty, runs fewer instructions but slower.)
        const size_t most = static_cast<size_t>((a1 - a0) + (b1 - b0));
        if (pieces.size() < most)
            pieces.resize(std::max(most, 2 * pieces.size()));
        std::pair<double, double>* const p = pieces.data();
        std::pair<double, double>* kept = p;
        do {
            const double l = std::max(a0->left, b0->left), r = std::min(a0->right, b0->right);
            *kept = {l, r};
            kept += l < r;
            if (a0->right < b0->right)
                ++a0;
            else
                ++b0;
        } while (a0 != a1 && b0 != b1);
        const size_t n = static_cast<size_t>(kept - p);
        if (n == 0)
            continue;
        join.Begin(T, B);
        if (!mayTouch) {
            // Each piece lies within a rectangle of either band, and the next one within a later
            // rectangle of one band at least: past a gap, so none touch.
            for (size_t k = 0; k < n; ++k)
                join.Put(p[k].first, p[k].second);
            join.End();
            continue;
        }
        // Pieces that touch are joined.
        double L = p[0].first, R = p[0].second;
        for (size_t k = 1; k < n; ++k) {
            if (p[k].first <= R) {
                R = std::max(R, p[k].second);
            } else {
                join.Put(L, R);
                L = p[k].first;
                R = p[k].second;
            }
        }
        join.Put(L, R);
        join.End();
    }
}

// What of the rectangles [a0, a1) the rectangles [b0, b1) leave: the stretches of width covered
// by the first and not the second, those that touch joined; their number, at the head of `p`
// (with room for a piece for each rectangle of either range, and one more). They are what the
// first list's rectangles share with the gaps the second list's leave (from -inf to the first,
// between two, from the last to +inf): the two are walked together as the intersection walks
// two bands, each step putting a piece and passing the rectangle or the gap that ends first. A
// piece is written whether or not it is empty and kept by the count, without a branch on edges
// that go either way at random. Pieces of one gap from rectangles that touch touch too, and are
// joined after (`mayTouch`: the first list's bands may hold rectangles that touch; without,
// there are none to join).
template <bool mayTouch>
[[gnu::always_inline]] inline size_t LeftOf(const tagOV_RECTD* a0, const tagOV_RECTD* a1, const tagOV_RECTD* b0,
                                            const tagOV_RECTD* b1, std::pair<double, double>* const p)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    size_t n = 0;
    double gapL = -kInf, gapR = b0 != b1 ? b0->left : kInf;
    bool touching = false;
    double lastRight = -kInf;
    while (a0 != a1) {
        const double l = std::max(a0->left, gapL), r = std::min(a0->right, gapR);
        p[n] = {l, r};
        n += l < r;
        if (a0->right <= gapR) {
            if constexpr (mayTouch) {
                touching |= a0->left == lastRight;
                lastRight = a0->right;
            }
            ++a0;
        } else {
            gapL = b0->right;
            ++b0;
            gapR = b0 != b1 ? b0->left : kInf;
        }
    }
    if (!mayTouch || !touching)
        return n;
    size_t kept = 0;
    for (size_t k = 1; k < n; ++k) {
        if (p[k].first == p[kept].second)
            p[kept].second = p[k].second;
        else
            p[++kept] = p[k];
    }
    return n == 0 ? 0 : kept + 1;
}

// The difference (or, `symmetric`, the symmetric difference) of two lists in bands. Within a
// stretch the pieces are the stretches of width covered by the first list only (or by one list
// only, those that touch joined); a piece lengthens the rectangle of the same width ending where
// the stretch starts, or starts a new one. New rectangles come in order of top, then left edge.
// `mayTouch`: whether a list whose pieces are taken may hold rectangles that touch on a band.
template <bool symmetric, bool mayTouch>
void SubtractBands(const Bands& a, const Bands& b, BandsScratch& s)
{
    BandRects& out = s.out;
    out.clear();
    out.reserve(size_t{a.Size()} + b.Size());
    // The working lists get room once, for the widest bands: a stretch has at most a piece for
    // each rectangle of the two bands there, and one more; the pieces of both lists joined (the
    // symmetric difference), twice as many.
    auto widest = [](const Bands& l) {
        uint32_t w = 0;
        for (size_t k = 0; k < l.count; ++k)
            w = std::max(w, l.starts[k + 1] - l.starts[k]);
        return size_t{w};
    };
    const size_t room = widest(a) + widest(b) + 1, joinedRoom = symmetric ? 2 * room : 0;
    for (std::vector<std::pair<double, double>>* v : {&s.onlyA, &s.above})
        v->resize(std::max(v->size(), std::max(room, joinedRoom)));
    for (std::vector<uint32_t>* v : {&s.hereAt, &s.aboveAt})
        v->resize(std::max(v->size(), std::max(room, joinedRoom)));
    if constexpr (symmetric) {
        s.onlyB.resize(std::max(s.onlyB.size(), room));
        s.joined.resize(std::max(s.joined.size(), joinedRoom));
    }
    // The pieces of this stretch and of the one above, and where each stands in the output (they
    // change places from one stretch to the next).
    std::pair<double, double>* here = s.onlyA.data();
    std::pair<double, double>* above = s.above.data();
    std::pair<double, double>* joined = s.joined.data();
    uint32_t* hereAt = s.hereAt.data();
    uint32_t* aboveAt = s.aboveAt.data();
    double aboveBottom = std::numeric_limits<double>::quiet_NaN();
    auto stretch = [&](double T, double B, const tagOV_RECTD* a0, const tagOV_RECTD* a1, const tagOV_RECTD* b0,
                       const tagOV_RECTD* b1) {
        size_t n = LeftOf<mayTouch>(a0, a1, b0, b1, here);
        if constexpr (symmetric) {
            const std::pair<double, double>* const pb = s.onlyB.data();
            const size_t nB = LeftOf<mayTouch>(b0, b1, a0, a1, s.onlyB.data());
            // Both in order of left edge; those of one list touching those of the other join.
            const std::pair<double, double>* const pa = here;
            size_t nJoined = 0;
            for (size_t i = 0, j = 0; i < n || j < nB;) {
                const bool fromA = j == nB || (i < n && pa[i].first < pb[j].first);
                const std::pair<double, double>& p = fromA ? pa[i++] : pb[j++];
                if (nJoined != 0 && joined[nJoined - 1].second >= p.first)
                    joined[nJoined - 1].second = p.second;
                else
                    joined[nJoined++] = p;
            }
            std::swap(here, joined);
            n = nJoined;
        }
        // The pieces of the stretch above end in one that lies right of every piece (and that
        // none is taken for); when that stretch does not end here, there are none. The pieces
        // stay where LeftOf put them (with room for one more after them), and become the ones
        // above the next stretch.
        std::pair<double, double>* const pieces = here;
        if (!(aboveBottom == T))
            above[0].first = std::numeric_limits<double>::infinity();
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            const double l = pieces[i].first, r = pieces[i].second;
            while (above[k].first < l)
                ++k;
#if defined(__SSE2__)
            // Both edges at once: edges are never NaN, and 0 and -0 are the same edge.
            const bool same = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(&above[k].first),
                                                           _mm_loadu_pd(&pieces[i].first))) == 3;
#else
            const bool same = above[k].first == l && above[k].second == r;
#endif
            if (same) {
                out[aboveAt[k]].bottom = B;
                hereAt[i] = aboveAt[k];
                // The next piece starts right of this one: the piece above it is passed at once.
                ++k;
            } else {
                hereAt[i] = static_cast<uint32_t>(out.size());
                out.push_back(tagOV_RECTD{l, T, r, B});
            }
        }
        pieces[n].first = std::numeric_limits<double>::infinity();
        std::swap(above, here);
        std::swap(aboveAt, hereAt);
        aboveBottom = B;
    };
    if constexpr (symmetric)
        ForEachStretch(a, b, stretch);
    else
        ForEachStretchOfFirst(a, b, stretch);
}

// Two lists in bands, the second taken from the first (or, `symmetric`, each from the other)
// band by band; null when either list is not in bands.
BandRects* SubtractInBands(const COV_RgnD& own, const COV_RgnD& other, bool symmetric)
{
    BandsScratch& s = BandsWork();
    if (!ReadBands(own.GetData(), own.GetSize(), s.a) || !ReadBands(other.GetData(), other.GetSize(), s.b))
        return nullptr;
    if (symmetric && (s.a.touching || s.b.touching))
        SubtractBands<true, true>(s.a, s.b, s);
    else if (symmetric)
        SubtractBands<true, false>(s.a, s.b, s);
    else if (s.a.touching)
        SubtractBands<false, true>(s.a, s.b, s);
    else
        SubtractBands<false, false>(s.a, s.b, s);
    return &s.out;
}

void StoreList(COV_RgnD& rgn, const std::vector<tagOV_RECTD>& rects)
{
    rgn.Assign(rects.data(), static_cast<uint32_t>(rects.size()));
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
    uint32_t edge;  // index into the sorted scan edges
};

// The scan line's order: by x, edges leaving one vertex by their slope, and the earlier scan
// edge first. A total order while x and slope are numbers, so that every way of sorting gives
// the same sequence.
inline bool ScanBefore(const ActiveEdge& a, const ActiveEdge& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.slope != b.slope)
        return a.slope < b.slope;
    return a.edge < b.edge;
}

// Orders the active edges of a new band. The first `kept` are those of the band above in its
// order, at their new x: they seldom change places (edges of non-crossing contours keep their
// order between vertices), so they are sorted by insertion while that stays cheap; the edges
// that start at this band are few and are merged in. Without a NaN the comparison is a total
// order and the result is the one sort that order allows; with one, the edges are ordered as
// they came (by scan edge) and then stably by x and slope alone, as a full sort over them does.
void OrderActive(std::vector<ActiveEdge>& active, size_t kept)
{
    bool numbers = true;
    for (const ActiveEdge& a : active)
        numbers = numbers && !std::isnan(a.x) && !std::isnan(a.slope);
    if (!numbers) {
        std::sort(active.begin(), active.end(), [](const ActiveEdge& a, const ActiveEdge& b) { return a.edge < b.edge; });
        std::stable_sort(active.begin(), active.end(), [](const ActiveEdge& a, const ActiveEdge& b) {
            return a.x < b.x || (a.x == b.x && a.slope < b.slope);
        });
        return;
    }
    const auto first = active.begin(), middle = active.begin() + static_cast<std::ptrdiff_t>(kept);
    size_t moves = 0;
    const size_t limit = 4 * kept + 64;
    for (auto i = first + (kept > 0 ? 1 : 0); i < middle; ++i) {
        if (!ScanBefore(*i, *(i - 1)))
            continue;
        const ActiveEdge moving = *i;
        auto j = i;
        do {
            *j = *(j - 1);
            --j;
            ++moves;
        } while (j != first && ScanBefore(moving, *(j - 1)));
        *j = moving;
        if (moves > limit) {
            std::sort(first, middle, ScanBefore);
            break;
        }
    }
    if (middle == active.end())
        return;
    std::sort(middle, active.end(), ScanBefore);
    if (kept > 0)
        std::inplace_merge(first, middle, active.end(), ScanBefore);
}

// Where a point lies against one contour by the outline test's measure, as
// ov::ring::PointLaysOn answers: 2 within the tolerance of the outline, else the even-odd count.
// An edge takes part only at heights within the tolerance of its own (its ends are tested within
// it, and it counts only where it spans the height), and the answer does not depend on the order
// in which the edges are asked: so the edges are kept in rows of height, each in the rows its
// heights widened by twice the tolerance meet, and a point asks the edges of its row alone.
//
// Within a row the edges are placed by columns too. An edge that runs right across the row
// spans the height of every point of it; a point farther than a margin left or right of where
// it crosses the point's height is not on it (its cross product, the rise times that distance,
// exceeds the tolerance) and is counted by it exactly when the edge lies to its right: each cell
// counts those ahead, and keeps the edges whose crossings come near it. An edge that ends within
// the row is looked at when the point's cell meets its box widened by a margin beyond which no
// test can find the point on it: its ends lie farther than the tolerance, and a point on its line
// by the cross-product measure lies within tolerance / length of it, which for an edge longer
// than the square root of the tolerance is below the margin. Shorter edges are always looked at.
class RowedRing {
public:
    // The shortest ring worth rows.
    static constexpr uint32_t kLeast = 64;

    RowedRing(const tagOV_POINT3DD* p, uint32_t n, double tol)
        : m_points(p)
        , m_count(n)
        , m_tol(tol)
    {
        if (n < kLeast)
            return;
        double xMin, xMax, yMin, yMax;
        if (!ov::edgecells::FiniteBox(p, n, xMin, xMax, yMin, yMax))
            return;
        // Rounding to the nearest keeps the order of numbers: a height y within the tolerance of
        // an end, or spanned by the edge, is at least the rounded lower end less the pad, and its
        // row is at least that end's.
        const double pad = 4.0 * tol;
        const double lo = yMin - pad, hi = yMax + pad;
        const double height = hi - lo;
        // About four edges end in a row; but edges that each run across many rows (spikes, a
        // ring zigzagging up and down) make the rows taller, so that each edge lies in a few
        // rows on average.
        double rise = 0;
        for (uint32_t k = 0; k < n; ++k)
            rise += std::fabs(p[k + 1 == n ? 0 : k + 1].y - p[k].y) + 2 * pad;
        const double byRise = 4.0 * static_cast<double>(n) * height / rise;
        const size_t rows = std::clamp<size_t>(
            std::min<size_t>(n / 4, byRise >= 1 ? static_cast<size_t>(std::min(byRise, 1e9)) : 1), 1, size_t(1) << 16);
        const double perRow = static_cast<double>(rows) / height;
        if (!std::isfinite(height) || !(height > 0) || !std::isfinite(perRow) || !std::isfinite(rise))
            return;
        // The slack covers the rounding of the rows' heights, of the crossings and of the tests,
        // all far below a billionth of the coordinates' size.
        const double slack = 1e-9 * (std::max({std::fabs(xMin), std::fabs(xMax), std::fabs(yMin), std::fabs(yMax)}) +
                                     std::max(xMax - xMin, yMax - yMin));
        const double rowStep = height / static_cast<double>(rows);
        const double shortest = std::sqrt(tol);
        const double endMargin = 4.0 * shortest + tol + slack;
        const double crossMargin = 4.0 * tol / rowStep + slack;
        const double xMargin = std::max(endMargin, crossMargin);
        const double xLo = xMin - xMargin, width = xMax + xMargin - xLo;
        if (!std::isfinite(slack) || !std::isfinite(width) || !(width > 0))
            return;
        m_lo = lo;
        m_hi = hi;
        m_perRow = perRow;
        m_rows = rows;
        m_xLo = xLo;
        const size_t budget = 16 * static_cast<size_t>(n) + 4096;
        for (size_t cols : {std::clamp<size_t>(4 * static_cast<size_t>(n) / rows, 1, 1024), size_t(1)}) {
            m_cols = cols;
            m_perCol = static_cast<double>(cols) / width;
            if (!std::isfinite(m_perCol))
                m_cols = 1, m_perCol = 0;
            if (Place(pad, slack, rowStep, shortest, endMargin, crossMargin, budget))
                return;
        }
        m_rows = 0;
    }

    int LaysOn(double x, double y) const
    {
        if (m_rows == 0 || !std::isfinite(x) || !std::isfinite(y))
            return ov::ring::PointLaysOn(Points{m_points, m_count}, x, y, m_tol);
        if (!(y >= m_lo && y <= m_hi))
            return 0;   // farther than the tolerance below or above every edge
        const size_t r = Row(y), c = Col(x);
        int state = m_beyondOdd[r * m_cols + c];
        for (uint32_t k = m_rowStart[r]; k < m_rowStart[r + 1]; ++k) {
            const Ending& e = m_endings[k];
            if (c < e.c0) {
                state ^= static_cast<int>((m_points[e.edge].y < y) != (m_points[Next(e.edge)].y < y));
                continue;
            }
            if (c > e.c1)
                continue;
            if (Edge(e.edge, x, y, state))
                return 2;
        }
        const size_t cell = r * m_cols + c;
        for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k)
            if (Edge(m_cellEdges[k], x, y, state))
                return 2;
        return state;
    }

private:
    struct Points {
        const tagOV_POINT3DD* p;
        uint32_t n;
        uint32_t size() const { return n; }
        tagOV_POINT3DD operator[](uint32_t i) const { return p[i]; }
    };
    struct Ending {
        uint32_t edge, c0, c1;
    };

    uint32_t Next(uint32_t i) const { return i + 1 == m_count ? 0 : i + 1; }

    // The outline test of one edge: true on it; else its crossing toggles the state.
    bool Edge(uint32_t i, double x, double y, int& state) const
    {
        const tagOV_POINT3DD& a = m_points[i];
        const tagOV_POINT3DD& b = m_points[Next(i)];
        if (ov::ring::OnEdgeEnd(a, x, y, m_tol) || ov::ring::OnFlatEdge(a, b, x, y, m_tol))
            return true;
        if ((a.y < y) == (b.y >= y)) {
            if (ov::ring::OnEdgeLine(a, b, x, y, m_tol))
                return true;
            if (x - a.x < (y - a.y) * (b.x - a.x) / (b.y - a.y))
                state ^= 1;
        }
        return false;
    }

    // Places every edge in its rows and cells; false when they would take more than the budget.
    bool Place(double pad, double slack, double rowStep, double shortest, double endMargin, double crossMargin,
               size_t budget)
    {
        const tagOV_POINT3DD* p = m_points;
        const uint32_t n = m_count;
        const size_t rows = m_rows, cols = m_cols;
        struct Item {
            uint32_t row, c0, c1, edge;
            bool crossing;
        };
        std::vector<Item> items;
        size_t cells = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD& a = p[k];
            const tagOV_POINT3DD& b = p[Next(k)];
            const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
            const size_t r0 = Row(y0 - pad), r1 = Row(y1 + pad);
            const double dx = b.x - a.x, dy = b.y - a.y;
            const bool isShort = !(std::sqrt(dx * dx + dy * dy) >= shortest);
            const uint32_t e0 = isShort ? 0 : static_cast<uint32_t>(Col(std::min(a.x, b.x) - endMargin));
            const uint32_t e1 = isShort ? static_cast<uint32_t>(cols - 1) : static_cast<uint32_t>(Col(std::max(a.x, b.x) + endMargin));
            for (size_t r = r0; r <= r1; ++r) {
                const double bottom = m_lo + static_cast<double>(r) * rowStep - slack - pad;
                const double top = m_lo + static_cast<double>(r + 1) * rowStep + slack + pad;
                if (y0 < bottom && y1 > top) {
                    const double slope = dx / dy;
                    const double xa = a.x + (bottom - a.y) * slope, xb = a.x + (top - a.y) * slope;
                    const size_t c0 = Col(std::min(xa, xb) - crossMargin), c1 = Col(std::max(xa, xb) + crossMargin);
                    items.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(c0), static_cast<uint32_t>(c1), k, true});
                    cells += c1 - c0 + 1;
                } else {
                    items.push_back({static_cast<uint32_t>(r), e0, e1, k, false});
                    ++cells;
                }
                if (cells > budget)
                    return false;
            }
        }
        ov::edgecells::Lay(
            items, rows, cols, [](const Item& it) { return !it.crossing; },
            [](const Item& it) { return Ending{it.edge, it.c0, it.c1}; }, m_rowStart, m_endings, m_cellStart,
            m_cellEdges, m_beyondOdd);
        return true;
    }

    // Never decreasing as y (x) grows; the first and last rows (columns) take all before and
    // beyond.
    size_t Row(double y) const
    {
        const double f = (y - m_lo) * m_perRow;
        return f > 0 ? static_cast<size_t>(std::min(f, static_cast<double>(m_rows - 1))) : size_t(0);
    }
    size_t Col(double x) const
    {
        const double f = (x - m_xLo) * m_perCol;
        return f > 0 ? static_cast<size_t>(std::min(f, static_cast<double>(m_cols - 1))) : size_t(0);
    }

    const tagOV_POINT3DD* m_points;
    uint32_t m_count;
    double m_tol;
    double m_lo = 0, m_hi = 0, m_perRow = 0, m_xLo = 0, m_perCol = 0;
    size_t m_rows = 0, m_cols = 1;
    std::vector<uint32_t> m_rowStart;   // by row, into m_endings
    std::vector<Ending> m_endings;
    std::vector<uint32_t> m_cellStart;  // by cell (row by row), into m_cellEdges
    std::vector<uint32_t> m_cellEdges;
    std::vector<uint8_t> m_beyondOdd;   // by cell: an odd number of crossing edges beyond it
};

// Active edges of each contour in the band: all, and those left of the span at hand.
struct ContourCount {
    uint32_t total = 0, left = 0;
};

// Whether the spans of a band can be placed by counting edges instead of asking their contour.
// The band runs from the scan line down by `S`, no further than the next vertex (`room` below
// the line), and every span is measured at its middle height. Every vertex lies at or above
// the line, within the tolerance below it, or at the next vertex's height or beyond (a vertex
// between would be an end of an active edge or of one starting below the line), so when the
// band is well above four tolerances high the middle height is farther than the tolerance from
// every vertex, and the edges of a contour that span it are exactly its active edges. Where
// those, at the middle height, stand in the order of the scan line, a point farther than the
// returned reach from both its neighbours is farther from every edge than the outline test's
// tolerance, with room for the rounding of every way of working out where an edge crosses that
// height: the contour's answer is then the parity of its edges to the right. The reach allows
// four times over for the tolerance weighed by the edge's rise (the outline test weighs the
// distance by it) and for the rounding of the coordinates' size. Returns -1 where the spans are
// to be asked; otherwise `perContour` holds each contour's count of active edges.
double CountedReach(const std::vector<ActiveEdge>& active, double S, double room, double magnitude, double e,
                    std::vector<ContourCount>& perContour)
{
    constexpr double kRound = 2.220446049250313e-16;
    if (active.size() < 2 || !std::isfinite(magnitude) || !(S <= room) ||
        !(S >= 8.0 * e + 16.0 * kRound * magnitude))
        return -1.0;
    double reach = 0.0, before = -std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < active.size(); ++j) {
        const ActiveEdge& a = active[j];
        const double x = a.x + a.slope * S / 2.0;
        if (!(x >= before))
            return -1.0;   // edges that change places within the band, or not numbers
        before = x;
        // An active edge rises by S at least.
        reach = std::max(reach, e / S + (100.0 + 4.0 * std::fabs(a.slope)) * kRound * magnitude);
    }
    reach *= 4.0;
    if (!std::isfinite(reach))
        return -1.0;
    for (const ActiveEdge& a : active)
        ++perContour[static_cast<size_t>(a.contour)].total;
    ++perContour[static_cast<size_t>(active[0].contour)].left;
    return reach;
}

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
    double magnitude = 0.0;   // the largest coordinate; infinite when one is not a number
    for (size_t i = 0; i < m_contours.size(); ++i) {
        const COV_PolygonD* c = m_contours[i].get();
        if (!c || c->GetSize() == 0)
            continue;
        const tagOV_POINT3DD* p = c->GetData();
        const uint32_t n = c->GetSize();
        for (uint32_t k = 0; k < n; ++k) {
            const double m = std::max(std::fabs(p[k].x), std::fabs(p[k].y));
            magnitude = std::isfinite(p[k].x) && std::isfinite(p[k].y) ? std::max(magnitude, m)
                                                                      : std::numeric_limits<double>::infinity();
        }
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
    // Millions of rectangles, whose number is known only at the end: gathered in one array that
    // the list then takes as it is. It grows by realloc, which for room this large moves the
    // pages rather than copying them, so each rectangle is written and each page faulted in once.
    BandRects rects;
    // Each contour's rows, made when a span first asks it.
    std::vector<std::unique_ptr<RowedRing>> rowed(m_contours.size());
    // The edges whose lower end the scan has passed and whose upper end it has not reached, in
    // the order of the scan line.
    std::vector<ActiveEdge> active;
    std::vector<ContourCount> perContour(m_contours.size());
    size_t next = 0;
    double y = m_bound.top;
    while (y < m_bound.bottom) {
        // An edge whose upper end the scan line has reached never becomes active again.
        size_t kept = 0;
        double nextY = m_bound.bottom;
        for (const ActiveEdge& a : active) {
            const ScanEdge& s = edges[a.edge];
            if (!(y < s.hi.y))
                continue;
            ActiveEdge& moved = active[kept++];
            moved = a;
            moved.x = s.lo.x + (y - s.lo.y) * a.slope;
        }
        active.resize(kept);
        while (next < edges.size() && edges[next].lo.y <= y) {
            const ScanEdge& s = edges[next];
            if (y < s.hi.y && s.hi.y - s.lo.y > e) {
                const double slope = (s.hi.x - s.lo.x) / (s.hi.y - s.lo.y);
                active.push_back(ActiveEdge{s.lo.x + (y - s.lo.y) * slope, slope, std::fabs(s.hi.x - s.lo.x) < e, s.contour,
                                            static_cast<uint32_t>(next)});
            }
            ++next;
        }
        if (next < edges.size())
            nextY = edges[next].lo.y;
        for (const ActiveEdge& a : active)
            nextY = std::min(nextY, edges[a.edge].hi.y);
        // Ordered by x; edges leaving one vertex by their slope, so that the order also holds
        // lower in the band, where the spans are measured (in the order of the sorted edges
        // two such edges could make neighbouring spans overlap).
        OrderActive(active, kept);
        if (active.empty()) {
            if (next >= edges.size())
                break;   // nothing starts further down: the scan is over
            y = edges[next].lo.y;
            continue;
        }
        // The band's height: the least over the neighbouring pairs. A pair not both upright
        // asks a step that shrinks as the sum of its slopes grows, so the steepest sum gives the
        // least of them whenever that stays above the least step; else every pair is asked.
        double S;
        if (active.size() == 1) {
            S = e;
        } else {
            double steepest = -1.0;
            bool upright = false, plain = true;
            for (size_t j = 1; j < active.size(); ++j) {
                const ActiveEdge& a = active[j - 1];
                const ActiveEdge& b = active[j];
                if (a.vertical && b.vertical) {
                    upright = true;
                    continue;
                }
                const double sum = std::fabs(b.slope) + std::fabs(a.slope);
                plain = plain && !std::isnan(sum);
                steepest = std::max(steepest, sum);
            }
            const double least = steepest >= 0.0 ? 2.0 * H * std::sqrt(1e-06 / steepest) : 0.0;
            if (plain && steepest >= 0.0 && std::isfinite(least) && least > minStep) {
                S = least;
                if (upright)
                    S = std::min(S, std::max(nextY - y, minStep));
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
        const double reach = CountedReach(active, S, nextY - y, magnitude, e, perContour);
        for (size_t j = 1; j < active.size(); ++j) {
            const ActiveEdge& a = active[j - 1];
            const ActiveEdge& b = active[j];
            const double xa = a.x + a.slope * S / 2.0;
            const double xb = b.x + b.slope * S / 2.0;
            const COV_PolygonD* c = m_contours[static_cast<size_t>(a.contour)].get();
            const size_t ci = static_cast<size_t>(a.contour);
            int r;
            if (reach >= 0.0 && (xb - xa) / 2.0 > reach) {
                // The point is far from every edge of its contour, which are all among the
                // active edges: it lies inside when an odd number of them pass to its right.
                r = static_cast<int>((perContour[ci].total - perContour[ci].left) & 1u);
            } else {
                std::unique_ptr<RowedRing>& rows = rowed[ci];
                if (!rows)
                    rows = std::make_unique<RowedRing>(c->GetData(), c->GetSize(), e);
                r = rows->LaysOn((xa + xb) / 2.0, ym);
            }
            if (reach >= 0.0)
                ++perContour[static_cast<size_t>(b.contour)].left;
            const bool filled = c->GetExternal() ? r == 1 : r == 0;
            if (!filled || xa == xb)
                continue;
            rects.push_back(tagOV_RECTD{std::min(xa, xb), y, std::max(xa, xb), y + height});
        }
        if (reach >= 0.0)
            for (const ActiveEdge& a : active)
                perContour[static_cast<size_t>(a.contour)] = ContourCount{};
        const double ny = y + height;
        if (!(ny > y))
            break;   // the step is below the resolution of y here: no further band can be made
        y = ny;
    }

    if (!m_rgn)
        m_rgn = std::make_unique<COV_RgnD>();
    const uint32_t count = static_cast<uint32_t>(rects.size());
    if (!m_rgn->Adopt(rects.Take(), count))
        return 0;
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
    if (others.size() == 1) {
        BandsScratch& s = BandsWork();
        const COV_RgnD& second = others[0]->EnsureRgn();
        if (ReadBands(own.GetData(), own.GetSize(), s.a, true) &&
            ReadBands(second.GetData(), second.GetSize(), s.b, true)) {
            if (own.GetSize() == 0 && second.GetSize() == 0)
                return 0;
            const bool done = UniteBands(s.a, s.b, s);
            if (done) {
                COV_RectD u;
                u.UnionRect(m_bound, others[0]->m_bound);
                m_bound.CopyRect(&u);
                s.out.StoreIn(*m_rgn);
                m_rgn->SetBoundRect(COV_RectD(m_bound.left, m_bound.top, m_bound.right, m_bound.bottom));
            }
            s.Trim();
            if (done)
                return 1;
        }
    }
    BandMerger merger(Merge::Union);
    merger.TakeList(&own, 1);
    for (COV_RegionCmx* r : others)
        merger.TakeList(r->m_rgn.get(), 1);
    if (merger.Empty())
        return 0;
    const std::vector<tagOV_RECTD>& rects = merger.Run(true);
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

    if (all.size() == 2) {
        // Two lists in bands are read where they stand, the window's test made on the way.
        BandsScratch& s = BandsWork();
        const COV_RgnD &first = *all[0]->m_rgn, &second = *all[1]->m_rgn;
        if (ReadBands(first.GetData(), first.GetSize(), s.a) && ReadBands(second.GetData(), second.GetSize(), s.b)) {
            if (!AnyWithin(s.a, window) || !AnyWithin(s.b, window))
                return emptyResult();
            CrossBands(s.a, s.b, window, s);
            UpdateBoundRect();
            s.out.StoreIn(*m_rgn);
            s.Trim();
            return 1;
        }
    }

    CrossingBuffers& buf = Crossing();
    std::vector<std::vector<tagOV_RECTD>>& lists = buf.lists;
    if (lists.size() < all.size())
        lists.resize(all.size());
    for (size_t li = 0; li < all.size(); ++li) {
        std::vector<tagOV_RECTD>& in = lists[li];
        in.clear();
        const COV_RgnD& rgn = *all[li]->m_rgn;
        in.reserve(rgn.GetSize());
        for (uint32_t k = 0; k < rgn.GetSize(); ++k) {
            const tagOV_RECTD& q = rgn.GetData()[k];
            if (q.left < window.right && q.right > window.left && q.top < window.bottom && q.bottom > window.top &&
                q.right - q.left >= kRectsEps && q.bottom - q.top >= kRectsEps)
                in.push_back(q);
        }
        if (in.empty())
            return emptyResult();
        if (!std::is_sorted(in.begin(), in.end(), KeyLess))
            std::stable_sort(in.begin(), in.end(), KeyLess);
    }
    std::vector<tagOV_RECTD>* current = &lists[0];
    bool ordered = true;
    for (size_t i = 1; i < all.size(); ++i) {
        std::vector<tagOV_RECTD>& fresh = current == &buf.pieces[0] ? buf.pieces[1] : buf.pieces[0];
        fresh.clear();
        // Lists that do not overlap themselves meet in about as many pieces as they hold.
        fresh.reserve(current->size() + lists[i].size());
        // Both lists run down by top edge: a rectangle of the other list that ends above this
        // one's top meets none of the later ones either, so the scan of the other list starts
        // past the run of such rectangles at its head (from its head again if a top goes back).
        const std::vector<tagOV_RECTD>& other = lists[i];
        // Runs of equal tops whose rectangles follow one another without overlapping: in such a
        // run the ones that can meet a rectangle are found by halving.
        std::vector<uint32_t>& runEnd = buf.runEnd;
        runEnd.resize(other.size());
        std::vector<uint8_t>& disjoint = buf.disjoint;
        disjoint.resize(other.size());
        for (size_t k = other.size(); k-- > 0;) {
            const bool joined = k + 1 < other.size() && other[k + 1].top == other[k].top;
            runEnd[k] = joined ? runEnd[k + 1] : static_cast<uint32_t>(k + 1);
            disjoint[k] = joined ? static_cast<uint8_t>(disjoint[k + 1] && other[k].right <= other[k + 1].left) : 1;
        }
        size_t start = 0;
        double lastTop = -std::numeric_limits<double>::infinity();
        for (const tagOV_RECTD& c : *current) {
            if (c.bottom <= window.top)
                continue;
            if (c.top >= window.bottom)
                break;
            if (!(c.top >= lastTop))
                start = 0;
            lastTop = c.top;
            while (start < other.size() && other[start].bottom <= c.top)
                ++start;
            auto meet = [&](const tagOV_RECTD& q) {
                const tagOV_RECTD x{std::max(c.left, q.left), std::max(c.top, q.top), std::min(c.right, q.right),
                                    std::min(c.bottom, q.bottom)};
                if (x.left < x.right && x.top < x.bottom)
                    fresh.push_back(x);
            };
            for (size_t k = start; k < other.size();) {
                if (other[k].top >= c.bottom)
                    break;
                const size_t end = runEnd[k];
                if (disjoint[k] && end - k > 4) {
                    // Those ending at or left of c's left edge, and those starting at or right of
                    // its right edge, share nothing with it.
                    size_t j = static_cast<size_t>(
                        std::partition_point(other.begin() + static_cast<std::ptrdiff_t>(k), other.begin() + static_cast<std::ptrdiff_t>(end),
                                             [&](const tagOV_RECTD& q) { return q.right <= c.left; }) -
                        other.begin());
                    for (; j < end && other[j].left < c.right; ++j)
                        meet(other[j]);
                    k = end;
                    continue;
                }
                meet(other[k]);
                ++k;
            }
        }
        ordered = std::is_sorted(fresh.begin(), fresh.end(), KeyLess);
        // The last pieces are put in order only if the merge needs it (below).
        if (!ordered && i + 1 < all.size()) {
            std::stable_sort(fresh.begin(), fresh.end(), KeyLess);
            ordered = true;
        }
        current = &fresh;
    }
    UpdateBoundRect();
    // The pieces are put together again as a reformation of the stored list would; a list
    // that gives the merge nothing is stored as it is.
    {
        BandMerger merger(Merge::Reformation);
        merger.TakeList(current->data(), static_cast<uint32_t>(current->size()), 1);
        if (ordered || (merger.OrderFree() && !merger.Empty())) {
            StoreList(*m_rgn, merger.Empty() ? *current : merger.Run(true));
            return 1;
        }
    }
    std::stable_sort(current->begin(), current->end(), KeyLess);
    BandMerger merger(Merge::Reformation);
    merger.TakeList(current->data(), static_cast<uint32_t>(current->size()), 1);
    StoreList(*m_rgn, merger.Empty() ? *current : merger.Run(true));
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
    if (BandRects* rects = SubtractInBands(own, *other->m_rgn, false)) {
        if (own.GetSize() == 0 && other->m_rgn->GetSize() == 0)
            return 0;
        rects->StoreIn(*m_rgn);
        BandsWork().Trim();
        UpdateBoundRect();
        return 1;
    }
    BandMerger merger(Merge::Difference);
    merger.TakeList(&own, 1);
    merger.TakeList(other->m_rgn.get(), 0);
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
    if (BandRects* rects = SubtractInBands(own, *other->m_rgn, true)) {
        if (own.GetSize() == 0 && other->m_rgn->GetSize() == 0)
            return 0;
        rects->StoreIn(*m_rgn);
        BandsWork().Trim();
        UpdateBoundRect();
        return 1;
    }
    BandMerger merger(Merge::SymmetricDifference);
    merger.TakeList(&own, 1);
    merger.TakeList(other->m_rgn.get(), 0);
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
    merger.TakeList(m_rgn.get(), 1);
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
