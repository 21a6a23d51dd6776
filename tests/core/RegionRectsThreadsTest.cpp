// The rectangle-list merges keep their working buffers per thread: merges running at once on
// several threads give each the list it gives alone. A region asked from several threads at once
// makes its membership index once and answers each thread as it answers one.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/RegionCmx.h"

namespace {

using ThreadList = std::vector<tagOV_RECTD>;

void FillThreaded(COV_RegionCmx& r, const ThreadList& rects)
{
    r.CreateRegion();
    COV_RgnD* rgn = r.GetRgn();
    rgn->SetSize(static_cast<uint32_t>(rects.size()));
    std::copy(rects.begin(), rects.end(), rgn->GetData());
    rgn->UpdateBoundRect();
    r.SetBoundRect(rgn->GetBoundRect());
}

// Whole-number rectangles (the merge's own way) or, with `fraction`, rectangles off the grid.
ThreadList Random(std::mt19937& rng, int count, bool fraction)
{
    std::uniform_int_distribution<int> pos(0, 60), size(1, 20);
    ThreadList l;
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng) + (fraction ? 0.25 : 0.0), y = pos(rng);
        l.push_back({x, y, x + size(rng), y + size(rng)});
    }
    return l;
}

ThreadList Combine(int op, const ThreadList& a, const ThreadList& b)
{
    COV_RegionCmx r, o;
    FillThreaded(r, a);
    FillThreaded(o, b);
    COV_RegionCmx* others[] = {&o};
    switch (op) {
    case 0: r.UnionRegion(1ul, others); break;
    case 1: r.CrossingRegion(1ul, others); break;
    case 2: r.DifferenceRegion(&o); break;
    default: r.SimmetricDiffRegion(&o); break;
    }
    return ThreadList(r.GetRgn()->GetData(), r.GetRgn()->GetData() + r.GetRgn()->GetSize());
}

bool Same(const ThreadList& a, const ThreadList& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(tagOV_RECTD)) == 0);
}

}  // namespace

TEST(RegionRectsThreads, MergesOnSeveralThreadsGiveWhatEachGivesAlone)
{
    struct Job {
        int op;
        ThreadList a, b, expected;
    };
    std::mt19937 rng(5);
    std::vector<Job> jobs;
    for (int i = 0; i < 16; ++i) {
        Job j{i % 4, Random(rng, 40 + i * 5, i % 3 == 0), Random(rng, 30 + i * 3, false), {}};
        j.expected = Combine(j.op, j.a, j.b);
        jobs.push_back(std::move(j));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round)
                for (size_t k = static_cast<size_t>(t); k < jobs.size() + static_cast<size_t>(t); ++k) {
                    const Job& j = jobs[k % jobs.size()];
                    wrong[static_cast<size_t>(t)] += Same(Combine(j.op, j.a, j.b), j.expected) ? 0 : 1;
                }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(RegionThreads, FirstQuestionsFromSeveralThreadsAtOnce)
{
    // Regions asked by four threads at once from their first question on: each thread may make
    // the index and only one stands; every answer is that of the contours edge by edge.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> radius(40, 100), probe(-110, 110);
    for (int round = 0; round < 20; ++round) {
        std::vector<tagOV_POINT3DD> pts;
        for (int i = 0; i < 700; ++i) {
            const double a = 2 * M_PI * i / 700, k = radius(rng);
            pts.push_back({k * std::cos(a), k * std::sin(a), 0});
        }
        COV_PolygonD ring;
        ring.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
        const COV_RegionCmx region(&ring);
        std::vector<tagPARE> points(400);
        for (tagPARE& p : points)
            p = {probe(rng), probe(rng)};
        std::vector<int> expected;
        for (const tagPARE& p : points)
            expected.push_back(ring.PointBelongPolygon(p.x, p.y, 0));
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (size_t i = 0; i < points.size(); ++i)
                    if (region.PointBelongRegion(points[i].x, points[i].y) != expected[i])
                        ++wrong;
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
    }
}
