// Application services used from worker threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "FakeApp.h"
#include "services/AppVariables.h"

// Many threads work on one shared object while the test checks what they see. The first test
// proves that a counter gives out each number once, without gaps; the second rewrites settings in
// one thread while four others read them.
TEST(AppServicesThreads, SequenceValuesAreUniqueAndDenseAcrossThreads)
{
    FakeApp app;
    constexpr int kThreads = 16;
    constexpr int kEach = 5000;
    // Each thread appends only to its own inner vector, and the outer one is sized beforehand, so
    // recording needs no lock.
    std::vector<std::vector<uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                seen[static_cast<size_t>(t)].push_back(app.InitialID());
        });
    for (auto& t : threads)
        t.join();
    std::vector<uint64_t> all;
    for (const auto& s : seen) {
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
        all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    // After sorting, i + 1 at index i rules out gaps and repeats alike: 80000 calls give 1 to
    // 80000.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i + 1);
    EXPECT_EQ(app.InitialID(), static_cast<uint64_t>(kThreads * kEach + 1));
}

TEST(AppServicesThreads, VariablesAreReadByWorkersWhileSet)
{
    Ckor_AppVariables variables;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            variables.SetTempPath(i % 2 ? "/tmp/a" : "/var/tmp/b");
            variables.SetSnapMode(i % 3);
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const std::string t = variables.GetTempPath();
                // Empty is accepted because a reader may run before the writer's first
                // SetTempPath.
                EXPECT_TRUE(t.empty() || t == "/tmp/a" || t == "/var/tmp/b");
                EXPECT_LT(variables.GetSnapMode(), 3);
            }
        });
    for (auto& t : readers)
        t.join();
    stop = true;
    writer.join();
}
