// One transformer of each conic, polyconic, azimuthal, Bonne, Cassini and sinusoidal kind
// serves eight threads at once: the kinds keep nothing that changes while they transform.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "TransformTestSupport.h"

// For one kind after another, builds a single pair of managers, there and back, and sends a
// lattice of points through both. The serial round trip runs first and its result is the
// reference; eight threads then repeat it through the same two managers. The workers share those
// managers by reference, write to separate slots, and are joined before the comparison.
TEST(ConicAzimuthalKindsThreads, OneManagerOfEachKindEightThreads)
{
    struct Kind {
        int kind;
        std::vector<double> params;
    };
    const std::vector<Kind> kinds = {
        {4, {20, 60, 40, 40, 0, 0}},   {5, {0, 30, 40, 40, 0, 0}},       {6, {40, 50, 0, 0}},
        {7, {1, 40, 0, 0}},            {8, {40, 40, 0, 0}},              {9, {40, 50, 0, 0}},
        {23, {20, 60, 40, 40, 0, 0}},  {28, {40}},                       {31, {40, 50, 0, 0}},
        {33, {44, 52, 40, 0, 0}},      {35, {40, 50, 0, 0}},             {36, {33, 45, 40, 40, 0, 0, 1}},
        {59, {40, 50, 0, 0}},          {70, {0.5, 1.0, 40, 40, 0, 0}},   {71, {0.5, 1.0, 40, 40, 0, 0}},
        {72, {0.5, 1.0, 40, 40, 0, 0}}, {73, {0.5, 1.0, 40, 40, 0, 0}}, {74, {0.5, 1.0, 40, 40, 0, 0}},
        {75, {0.5, 1.0, 40, 40, 0, 0}},
    };
    auto geodetic = MakeGeodetic();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto system = MakeProjected(k.kind, k.params);
        auto there = MakeManager(*geodetic, *system);
        auto back = MakeManager(*system, *geodetic);
        ASSERT_NE(there, nullptr);
        ASSERT_NE(back, nullptr);
        std::vector<tagOV_POINT3DD> input;
        // i % 20 steps the longitude and i / 20 the latitude: i = 199 gives 35 + 19 * 0.5 = 44.5
        // and 45 + 9 = 54.
        for (int i = 0; i < 200; ++i)
            input.push_back({35.0 + (i % 20) * 0.5, 45.0 + (i / 20) * 1.0, 0.0});
        std::vector<tagOV_POINT3DD> expected = input;
        there->Transform(expected.data(), static_cast<int>(expected.size()));
        back->Transform(expected.data(), static_cast<int>(expected.size()));

        // Sized before the first thread starts, so the references the workers hold stay valid.
        std::vector<std::vector<tagOV_POINT3DD>> results(8, input);
        std::vector<std::thread> threads;
        for (auto& r : results) {
            threads.emplace_back([&there, &back, &r] {
                for (int repeat = 0; repeat < 3; ++repeat) {
                    // Transform works in place, so each repeat needs a fresh copy; r must keep the
                    // input until the last repeat.
                    std::vector<tagOV_POINT3DD> work = r;
                    there->Transform(work.data(), static_cast<int>(work.size()));
                    back->Transform(work.data(), static_cast<int>(work.size()));
                    if (repeat == 2)
                        r = work;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        for (const auto& r : results) {
            for (size_t i = 0; i < r.size(); ++i) {
                // Exact equality, no tolerance: the same arithmetic on the same input must give
                // the same doubles.
                ASSERT_EQ(r[i].x, expected[i].x) << i;
                ASSERT_EQ(r[i].y, expected[i].y) << i;
            }
        }
    }
}
