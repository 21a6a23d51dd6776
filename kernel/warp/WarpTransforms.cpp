#include "warp/WarpTransforms.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geo/TransformerManager.h"

namespace ov::warp {

// Resources lent one caller at a time. A borrower waits while every resource is out: the warp
// keeps as many concurrent callers as the pool has resources, so that wait is short.
template <class R>
class Lender {
public:
    void Put(R item)
    {
        std::lock_guard lock(m_mutex);
        m_all.push_back(item);
        m_free.push_back(item);
    }
    // A free resource, or the empty value once the pool is closed or when it has none.
    R Borrow()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || m_all.empty() || !m_free.empty(); });
        if (m_closed || m_free.empty())
            return R{};
        R item = m_free.back();
        m_free.pop_back();
        return item;
    }
    void GiveBack(R item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(item);
        }
        m_changed.notify_all();
    }
    // Refuses further borrowers, waits until every resource is back and hands them all over.
    std::vector<R> Close()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_free.size() == m_all.size(); });
        std::vector<R> all;
        all.swap(m_all);
        m_free.clear();
        return all;
    }
    size_t Size()
    {
        std::lock_guard lock(m_mutex);
        return m_all.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<R> m_all;
    std::vector<R> m_free;
    bool m_closed = false;
};

struct OgrTransformPool {
    Lender<OGRCoordinateTransformation*> lender;
    bool owned = false;

    ~OgrTransformPool() { Release(); }
    void Release()
    {
        for (OGRCoordinateTransformation* t : lender.Close())
            if (owned)
                OGRCoordinateTransformation::DestroyCT(t);
    }
};

struct ApproxState {
    WarpTransform exact;
    double perX = 1;  // result pixels per result map unit
    double perY = 1;
    double maxError = 0;
};

struct HeightPool {
    ITransformerManager* manager = nullptr;
    Lender<double*> lender;
    std::vector<std::unique_ptr<double[]>> arrays;
    int length = 1;
};

}  // namespace ov::warp

OgrWarpTransform::OgrWarpTransform(OGRCoordinateTransformation* transformation, int clones)
    : m_pool(std::make_shared<ov::warp::OgrTransformPool>())
{
    if (!transformation)
        return;
    if (clones <= 0) {
        m_pool->lender.Put(transformation);
        return;
    }
    m_pool->owned = true;
    for (int i = 0; i < clones; ++i) {
        OGRCoordinateTransformation* clone = transformation->Clone();
        if (!clone)
            continue;
        // A failed point is an answer (HUGE_VAL, result 0), not a message per point.
        clone->SetEmitErrors(false);
        m_pool->lender.Put(clone);
    }
}

int OgrWarpTransform::operator()(int count, double* x, double* y) const
{
    if (count <= 0)
        return 1;
    OGRCoordinateTransformation* t = m_pool->lender.Borrow();
    if (!t)
        return 0;
    int result = 0;
    try {
        result = t->Transform(count, x, y) ? 1 : 0;
    } catch (...) {
        result = 0;
    }
    m_pool->lender.GiveBack(t);
    return result;
}

void OgrWarpTransform::Release() const
{
    m_pool->Release();
}

int OgrWarpTransform::GetCloneCount() const
{
    return m_pool->owned ? static_cast<int>(m_pool->lender.Size()) : 0;
}

ManagerWarpTransform::ManagerWarpTransform(ITransformerManager* manager, int arrays, int length)
    : m_pool(std::make_shared<ov::warp::HeightPool>())
{
    m_pool->manager = manager;
    m_pool->length = std::max(length, 1);
    for (int i = 0; i < std::max(arrays, 1); ++i) {
        m_pool->arrays.push_back(std::make_unique<double[]>(static_cast<size_t>(m_pool->length)));
        m_pool->lender.Put(m_pool->arrays.back().get());
    }
}

int ManagerWarpTransform::operator()(int count, double* x, double* y) const
{
    ITransformerManager* manager = m_pool->manager;
    if (!manager)
        return 0;
    if (count <= 0)
        return 1;
    double* z = m_pool->lender.Borrow();
    if (!z)
        return 0;
    int result = 1;
    try {
        // Every chunk runs, also after one failed: the others' points are still wanted.
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, m_pool->length);
            std::fill(z, z + n, 0.0);
            if (!manager->Transform(x + done, y + done, z, n))
                result = 0;
            done += n;
        }
    } catch (...) {
        result = 0;
    }
    m_pool->lender.GiveBack(z);
    return result;
}

int ManagerWarpTransform::GetArrayCount() const
{
    return static_cast<int>(m_pool->arrays.size());
}

int ManagerWarpTransform::GetArrayLength() const
{
    return m_pool->length;
}

namespace {

// A stretch of a line of points, from its first to its last point (both given before the
// stretch is tested): points first, first + stride, ... last. Along a row the points are
// placed by their input X, along a column by their input Y.
struct Stretch {
    int first;
    int last;
    int stride;
    bool column;

    int Steps() const { return (last - first) / stride; }
    int At(int step) const { return first + step * stride; }
};

// Stretches with fewer points between their ends than this are transformed exactly: the seven
// exact points of a test would save little.
constexpr int kFewestBetween = 15;

// One thread's working space, kept between calls.
struct ApproxScratch {
    std::vector<double> inX, inY;      // the input of the points that have a result
    std::vector<char> done;            // 1 once a point has a result or is sent for one
    std::vector<int> batch;            // the points of one exact call
    std::vector<int> later;            // the points left for the last exact call of a pass
    std::vector<double> batchX, batchY;
    std::vector<Stretch> pending, next;
    std::vector<Stretch> runs;
};

bool Finite(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// The last point of the run that starts at `first` (a point with finite input): the points
// after it while they keep its Y, their X grows strictly and stays finite.
int RunEnd(const double* x, const double* y, int first, int count)
{
    const double row = y[first];
    int last = first;
#if defined(__SSE2__)
    // Two points at a time with the same comparisons; the first pair that fails one is left
    // to the loop below. |x| < infinity is isfinite (NaN fails it as every comparison).
    const __m128d rowY = _mm_set1_pd(row);
    const __m128d infinity = _mm_set1_pd(HUGE_VAL);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    while (last + 2 < count) {
        const __m128d xs = _mm_loadu_pd(x + last + 1);
        const __m128d before = _mm_loadu_pd(x + last);
        const __m128d ok = _mm_and_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(y + last + 1), rowY), _mm_cmpgt_pd(xs, before)),
                                      _mm_cmplt_pd(_mm_and_pd(xs, magnitude), infinity));
        if (_mm_movemask_pd(ok) != 3)
            break;
        last += 2;
    }
#endif
    while (last + 1 < count && y[last + 1] == row && x[last + 1] > x[last] && std::isfinite(x[last + 1]))
        ++last;
    return last;
}

// Whether the `length` X values at `a` and at `b` are equal one by one (as ==: 0 equals -0,
// NaN equals nothing).
bool SameX(const double* a, const double* b, int length)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= length; k += 2)
        if (_mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k))) != 0)
            return false;
#endif
    for (; k < length; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

// The first marked point from `from` on, or `end` when there is none before it.
int NextMarked(const char* done, int from, int end)
{
    while (from + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, done + from, sizeof(word));
        if (word != 0)
            return from + (std::countr_zero(word) >> 3);
        from += 8;
    }
    while (from < end && !done[from])
        ++from;
    return from;
}

// The points a stretch is tested with: its ends and thirds, which carry the cubic, and the
// middles of its three thirds, where the cubic is checked (the error of a cubic through four
// points is largest in the outer thirds, not in the middle).
struct Nodes {
    int at[4];      // first, a third, two thirds, last
    int checks[3];  // a sixth, the middle, five sixths

    explicit Nodes(const Stretch& r)
    {
        const int n = r.Steps();
        at[0] = r.first;
        at[1] = r.At(n / 3);
        at[2] = r.At((2 * n) / 3);
        at[3] = r.last;
        checks[0] = r.At(n / 6);
        checks[1] = r.At(n / 2);
        checks[2] = r.At((5 * n) / 6);
    }
};

// The cubic through four points of a line, in Newton's form over the line's input coordinate
// measured from the first node: f(t) = f0 + (t - s0)·(d1 + (t - s1)·(d2 + (t - s2)·d3)).
struct Cubic {
    double s[3];
    double x[4];  // f0, d1, d2, d3 of the result's X
    double y[4];  // and of its Y
    double from;

    Cubic(const std::vector<double>& input, const double* px, const double* py, const Nodes& nodes)
    {
        from = input[static_cast<size_t>(nodes.at[0])];
        double t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = input[static_cast<size_t>(nodes.at[i])] - from;
        for (int i = 0; i < 3; ++i)
            s[i] = t[i];
        Differences(t, px, nodes, x);
        Differences(t, py, nodes, y);
    }
    static void Differences(const double* t, const double* v, const Nodes& nodes, double* d)
    {
        double f[4];
        for (int i = 0; i < 4; ++i)
            f[i] = v[nodes.at[i]];
        for (int level = 1; level < 4; ++level)
            for (int i = 3; i >= level; --i)
                f[i] = (f[i] - f[i - 1]) / (t[i] - t[i - level]);
        for (int i = 0; i < 4; ++i)
            d[i] = f[i];
    }
    void At(double input, double& rx, double& ry) const
    {
        const double t = input - from;
        const double a = t - s[0], b = t - s[1], c = t - s[2];
        rx = x[0] + a * (x[1] + b * (x[2] + c * x[3]));
        ry = y[0] + a * (y[1] + b * (y[2] + c * y[3]));
    }
    // At for `count` consecutive points of a row, each X its input: the same operations point
    // by point, in a loop of arithmetic alone that the compiler may run on several points at once.
    void AtRow(double* rx, double* ry, int count) const
    {
        const double f = from, s0 = s[0], s1 = s[1], s2 = s[2];
        const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
        const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
        for (int k = 0; k < count; ++k) {
            const double t = rx[k] - f;
            const double a = t - s0, b = t - s1, c = t - s2;
            rx[k] = x0 + a * (x1 + b * (x2 + c * x3));
            ry[k] = y0 + a * (y1 + b * (y2 + c * y3));
        }
    }
};

// The rows of a call laid out as a warp block lays them: runs of one length, one after the
// other, each with the X values of the first, their Y strictly monotone from run to run.
bool IsGrid(const std::vector<Stretch>& runs, const double* x, const double* y)
{
    if (runs.size() < static_cast<size_t>(kFewestBetween) + 2)
        return false;
    const Stretch& first = runs.front();
    const int length = first.last - first.first + 1;
    const double step = y[runs[1].first] - y[first.first];
    for (size_t r = 1; r < runs.size(); ++r) {
        const Stretch& run = runs[r];
        if (run.first != runs[r - 1].last + 1 || run.last - run.first + 1 != length)
            return false;
        const double d = y[run.first] - y[runs[r - 1].first];
        if (!(step > 0 ? d > 0 : d < 0))
            return false;
        if (!SameX(x + run.first, x + first.first, length))
            return false;
    }
    return true;
}

}  // namespace

ApproxWarpTransform::ApproxWarpTransform(WarpTransform exact, double pixelWidth, double pixelHeight,
                                         double maxError)
{
    auto state = std::make_shared<ov::warp::ApproxState>();
    state->exact = std::move(exact);
    const bool sized = std::isfinite(pixelWidth) && std::isfinite(pixelHeight) && pixelWidth != 0
        && pixelHeight != 0;
    state->perX = sized ? 1 / std::abs(pixelWidth) : 1;
    state->perY = sized ? 1 / std::abs(pixelHeight) : 1;
    state->maxError = sized && std::isfinite(maxError) ? maxError : 0;
    m_state = std::move(state);
}

int ApproxWarpTransform::operator()(int count, double* x, double* y) const
{
    const ov::warp::ApproxState& s = *m_state;
    if (count <= 0)
        return 1;
    if (!s.exact)
        return 0;
    if (!(s.maxError > 0))
        return s.exact(count, x, y);

    thread_local ApproxScratch scratch;
    ApproxScratch& w = scratch;
    const size_t n = static_cast<size_t>(count);
    // A point keeps its input until it is given its result, once.
    if (w.inX.size() < n) {
        w.inX.resize(n);
        w.inY.resize(n);
    }
    w.done.assign(n, 0);
    w.runs.clear();
    w.later.clear();
    int result = 1;

    const auto want = [&](int i, std::vector<int>& list) {
        if (!w.done[static_cast<size_t>(i)]) {
            w.done[static_cast<size_t>(i)] = 1;
            list.push_back(i);
        }
    };
    // Sends the points listed in the batch to the exact transform in one call, in place.
    // Answers whether every result is finite; `called` takes the call's own answer.
    const auto runBatch = [&](bool& called) {
        called = true;
        if (w.batch.empty())
            return true;
        const size_t m = w.batch.size();
        w.batchX.resize(m);
        w.batchY.resize(m);
        for (size_t k = 0; k < m; ++k) {
            const int i = w.batch[k];
            w.batchX[k] = w.inX[static_cast<size_t>(i)] = x[i];
            w.batchY[k] = w.inY[static_cast<size_t>(i)] = y[i];
        }
        called = s.exact(static_cast<int>(m), w.batchX.data(), w.batchY.data()) != 0;
        if (!called)
            result = 0;
        bool finite = true;
        for (size_t k = 0; k < m; ++k) {
            x[w.batch[k]] = w.batchX[k];
            y[w.batch[k]] = w.batchY[k];
            finite = finite && Finite(w.batchX[k], w.batchY[k]);
        }
        return finite;
    };

    // Level by level, the test points of every open stretch in one call. A stretch whose cubic
    // through its ends and thirds meets the three checks within half of `threshold` (the
    // checks sample the error, and near a rim of the projection it peaks between them) is
    // filled from that cubic; otherwise its two halves are tested the same way. The points of
    // stretches that fail or grow short are transformed exactly at the end, in one call.
    const auto approximate = [&](double threshold) {
        while (!w.pending.empty()) {
            w.batch.clear();
            for (const Stretch& r : w.pending) {
                const Nodes nodes(r);
                for (int i : nodes.at)
                    want(i, w.batch);
                for (int i : nodes.checks)
                    want(i, w.batch);
            }
            bool called = true;
            const bool finite = runBatch(called);
            // A failed call that marks nothing says nothing about which point failed: none is
            // trusted.
            const bool trusted = called || !finite;
            w.next.clear();
            for (const Stretch& r : w.pending) {
                const Nodes nodes(r);
                bool usable = trusted;
                for (int i : nodes.at)
                    usable = usable && Finite(x[i], y[i]);
                for (int i : nodes.checks)
                    usable = usable && Finite(x[i], y[i]);
                if (!usable) {
                    for (int i = r.first + r.stride; i < r.last; i += r.stride)
                        want(i, w.later);
                    continue;
                }
                const std::vector<double>& input = r.column ? w.inY : w.inX;
                const Cubic cubic(input, x, y, nodes);
                bool close = true;
                for (int c : nodes.checks) {
                    double cx, cy;
                    cubic.At(input[static_cast<size_t>(c)], cx, cy);
                    // Written so that a NaN error is no pass.
                    close = close && std::abs(cx - x[c]) * s.perX + std::abs(cy - y[c]) * s.perY <= threshold / 2;
                }
                if (close && !r.column && r.stride == 1) {
                    // A row: the stretches of points without a result between those that have one.
                    char* done = w.done.data();
                    for (int i = r.first + 1; i < r.last;) {
                        if (done[i]) {
                            ++i;
                            continue;
                        }
                        const int end = NextMarked(done, i + 1, r.last);
                        cubic.AtRow(x + i, y + i, end - i);
                        std::memset(done + i, 1, static_cast<size_t>(end - i));
                        i = end;
                    }
                    continue;
                }
                if (close) {
                    for (int i = r.first + r.stride; i < r.last; i += r.stride) {
                        if (w.done[static_cast<size_t>(i)])
                            continue;
                        w.done[static_cast<size_t>(i)] = 1;
                        if (r.column) {
                            // A point of a column tests a row later: its input is kept. Rows
                            // share no points.
                            w.inX[static_cast<size_t>(i)] = x[i];
                            w.inY[static_cast<size_t>(i)] = y[i];
                            cubic.At(y[i], x[i], y[i]);
                        } else {
                            cubic.At(x[i], x[i], y[i]);
                        }
                    }
                    continue;
                }
                const int middle = nodes.checks[1];
                for (const Stretch half : {Stretch{r.first, middle, r.stride, r.column},
                                           Stretch{middle, r.last, r.stride, r.column}}) {
                    if (half.Steps() - 1 >= kFewestBetween) {
                        w.next.push_back(half);
                    } else {
                        for (int i = half.first + half.stride; i < half.last; i += half.stride)
                            want(i, w.later);
                    }
                }
            }
            w.pending.swap(w.next);
        }
        w.batch.swap(w.later);
        w.later.clear();
        bool called = true;
        runBatch(called);
    };

    // The runs: one Y, X strictly increasing, every input finite. What is too short for a run
    // is transformed exactly.
    for (int i = 0; i < count;) {
        const int last = Finite(x[i], y[i]) ? RunEnd(x, y, i, count) : i;
        if (last - i - 1 >= kFewestBetween) {
            w.runs.push_back({i, last, 1, false});
        } else {
            for (int k = i; k <= last; ++k)
                want(k, w.later);
        }
        i = last + 1;
    }

    // Rows of a warp block share their X: the points that test the rows first come down the
    // block's columns the same way, within an eighth of the threshold, so that a block asks the
    // exact transform for a few dozen points where the projection is smooth.
    w.pending.clear();
    if (IsGrid(w.runs, x, y)) {
        const Stretch& top = w.runs.front();
        const int length = top.last - top.first + 1;
        const Nodes row(Stretch{0, length - 1, 1, false});
        for (int offset : {row.at[0], row.at[1], row.at[2], row.at[3], row.checks[0], row.checks[1], row.checks[2]})
            w.pending.push_back({top.first + offset, w.runs.back().first + offset, length, true});
        approximate(s.maxError / 8);
    }
    w.pending = w.runs;
    approximate(s.maxError);
    return result;
}
