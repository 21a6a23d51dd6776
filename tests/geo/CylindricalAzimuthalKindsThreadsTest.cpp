// One transformer of each cylindrical, oblique, stereographic and perspective kind serves eight
// threads at once, in each direction: the kinds keep nothing that changes while they transform.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "TransformTestSupport.h"

// Compares what eight threads get from one shared manager with what the same manager gave
// beforehand on a single thread. For each row a forward and an inverse manager are built between a
// geodetic system and the row's projected one. The forward pass starts from a lattice of 200
// points, and its single-threaded output becomes the input of the inverse pass, so the two
// directions must run in that order. Threads share the manager alone; each has its own points and
// its own answer.
TEST(CylindricalAzimuthalKindsThreads, OneManagerPerKindEightThreads)
{
    struct Row {
        int kind;
        std::vector<double> params;
        double lon0, lat0;   // where the points lie
    };
    const Row rows[] = {
        {2, {10.0, 30.0, 1000.0, 2000.0}, 0.0, 30.0},
        {3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9996}, 5.0, 40.0},
        {11, {10.0, 30.0, 100.0, 200.0}, 0.0, 30.0},
        {22, {10.0, 0.5, 100.0, 200.0}, 0.0, 30.0},
        {26, {10.0, 100.0, 200.0}, 0.0, 30.0},
        {34, {46.437229, -18.9, 18.9 * kDeg, 400000.0, 800000.0, 0.9995}, 44.0, -25.0},
        {38, {5.0, 30.0}, -110.0, 25.0},
        {42, {10.0, 100.0, 200.0}, 0.0, 30.0},
        {43, {}, 10.0, 10.0},
        {44, {}, -170.0, -20.0},
        {45, {}, -110.0, 30.0},
        {46, {}, -160.0, 58.0},
        {47, {}, -130.0, 35.0},
        {53, {10.0, 30.0, 100.0, 200.0, 35800000.0}, 0.0, 20.0},
        {54, {10.0, 30.0, 100.0, 200.0, 35800000.0, 30.0, 45.0}, 0.0, 20.0},
        {55, {}, 168.0, -46.0},
        {56, {1.0, 30.0, 20.0, 0.0, 0.0, 1000.0, 2000.0, 0.9}, 10.0, 0.0},
        {57, {10.0, 30.0, 100.0, 200.0, 2.0, 1.0, 0.3}, 0.0, 20.0},
        {58, {10.0, 30.0, 100.0, 200.0}, 0.0, 20.0},
        {77, {5.0, 52.0, 155000.0, 463000.0, 0.9999}, 0.0, 45.0},
        {78, {}, 0.0, 80.0},
    };
    auto pulkovo = MakeGeodetic(Pulkovo());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        auto target = MakeProjected(row.kind, row.params);
        // Twenty columns half a degree apart and ten rows one degree apart, each point with its
        // own height: i = 47 gives lon0 + 3.5, lat0 + 2 and height 470.
        std::vector<tagOV_POINT3DD> input;
        for (int i = 0; i < 200; ++i)
            input.push_back({row.lon0 + (i % 20) * 0.5, row.lat0 + (i / 20) * 1.0, 10.0 * i});
        // Forward on the geodetic lattice, then the inverse on the projected points it gave.
        auto forward = MakeManager(*pulkovo, *target);
        auto inverse = MakeManager(*target, *pulkovo);
        for (ITransformerManager* m : {forward.get(), inverse.get()}) {
            std::vector<tagOV_POINT3DD> expected = input;
            const int expectedResult = m->Transform(expected.data(), static_cast<int>(expected.size()));

            // Both vectors get their full size before a thread starts, so no element moves while
            // threads write to their own index.
            std::vector<std::vector<tagOV_POINT3DD>> results(8, input);
            std::vector<int> answers(8, -1);
            std::vector<std::thread> threads;
            for (size_t k = 0; k < results.size(); ++k) {
                // The manager pointer and k are copied because the loops change them; the vectors
                // are captured by reference and outlive the threads, which are joined below.
                threads.emplace_back([m, &results, &answers, k] {
                    for (int repeat = 0; repeat < 3; ++repeat) {
                        // Each repeat works on a fresh copy, and results[k] stays the untouched
                        // input until the last one stores its output.
                        std::vector<tagOV_POINT3DD> work = results[k];
                        answers[k] = m->Transform(work.data(), static_cast<int>(work.size()));
                        if (repeat == 2)
                            results[k] = work;
                    }
                });
            }
            for (auto& t : threads)
                t.join();
            for (size_t k = 0; k < results.size(); ++k) {
                EXPECT_EQ(answers[k], expectedResult);
                // Compared bit for bit, without a tolerance.
                EXPECT_EQ(std::memcmp(results[k].data(), expected.data(), expected.size() * sizeof(tagOV_POINT3DD)),
                          0);
            }
            input = expected;
        }
    }
}
