// One transformer manager serves several threads at once: the transformers and the datum chain
// keep nothing that changes while they transform.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "TransformTestSupport.h"

// Computes a reference on one thread, then lets eight threads push the same points through the
// same manager and demands identical bits. Each pass of the loop covers another kind of target, so
// projected and geocentric paths are both exercised.
TEST(TransformThreads, OneManagerEightThreads)
{
    auto pulkovo = MakeGeodetic(Pulkovo());
    std::vector<std::unique_ptr<CGeoInfo>> targets;
    targets.push_back(MakeProjected(0, {0.0}, Earth(), 37));
    targets.push_back(MakeProjected(1, {39.0, 30.0, 7500000.0, 0.0, 0.9999}, Sphere(6370997.0)));
    targets.push_back(MakeProjected(76, {37.0, 55.0, 600000.0, 200000.0, 1.0}, Tokyo()));
    targets.push_back(MakeProjected(83, {37.0, 10.0, 0.0, 0.0, 2.0}));
    targets.push_back(MakeGeocentric());
    for (auto& target : targets) {
        auto m = MakeManager(*pulkovo, *target);
        std::vector<tagOV_POINT3DD> input;
        // A grid of 50 longitudes by 10 latitudes, from 30 to 44.7 and from 45 to 58.5 degrees,
        // with a different height at each point.
        for (int i = 0; i < 500; ++i)
            input.push_back({30.0 + (i % 50) * 0.3, 45.0 + (i / 50) * 1.5, 10.0 * i});
        input[250].y = 95.0;   // one point that cannot be converted
        std::vector<tagOV_POINT3DD> expected = input;
        m->Transform(expected.data(), static_cast<int>(expected.size()));

        // Each thread owns one slot, and the vector never grows while they run, so the captured
        // references stay valid.
        std::vector<std::vector<tagOV_POINT3DD>> results(8, input);
        std::vector<std::thread> threads;
        for (auto& r : results) {
            threads.emplace_back([&m, &r] {
                for (int repeat = 0; repeat < 4; ++repeat) {
                    std::vector<tagOV_POINT3DD> work = r;
                    // Half through the array form, half point by point.
                    if (repeat % 2 == 0) {
                        m->Transform(work.data(), static_cast<int>(work.size()));
                    } else {
                        for (auto& p : work)
                            m->Transform(&p.x, &p.y, &p.z, 1);
                    }
                    // Until the last repeat r is still the input that each repeat copies; storing
                    // earlier would transform converted points again.
                    if (repeat == 3)
                        r = work;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        for (const auto& r : results) {
            for (size_t i = 0; i < r.size(); ++i) {
                // The failed point can be compared like the others, because HUGE_VAL equals
                // itself.
                ASSERT_EQ(r[i].x, expected[i].x) << i;
                ASSERT_EQ(r[i].y, expected[i].y) << i;
                ASSERT_EQ(r[i].z, expected[i].z) << i;
            }
        }
    }
}
