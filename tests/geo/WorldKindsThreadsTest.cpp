// One transformer manager of each pseudocylindrical and world kind serves eight threads at once:
// the kinds keep nothing that changes while they transform.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "WorldKindsSupport.h"

namespace {

bool SameBits(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The managers of one kind, both ways, with what they give on one thread.
struct KindRun {
    std::unique_ptr<CGeoInfo> system;
    ManagerPtr forward;
    ManagerPtr inverse;
    std::vector<tagOV_POINT3DD> input;
    std::vector<tagOV_POINT3DD> projected;
    std::vector<tagOV_POINT3DD> back;
};

}  // namespace

TEST(WorldKindsThreads, OneManagerOfEachKindEightThreads)
{
    auto geodetic = MakeGeodetic();
    std::vector<KindRun> runs;
    for (const WorldKind& k : WorldKinds()) {
        KindRun r;
        r.system = MakeWorldKind(k);
        r.forward = MakeManager(*geodetic, *r.system);
        r.inverse = MakeManager(*r.system, *geodetic);
        ASSERT_NE(r.forward, nullptr) << k.name;
        ASSERT_NE(r.inverse, nullptr) << k.name;
        // Every seventh point of the world lattice, there and back.
        const std::vector<tagOV_POINT3DD> lattice = WorldLattice(k);
        for (size_t i = 0; i < lattice.size(); i += 7)
            r.input.push_back(lattice[i]);
        r.projected = r.input;
        r.forward->Transform(r.projected.data(), static_cast<int>(r.projected.size()));
        r.back = r.projected;
        r.inverse->Transform(r.back.data(), static_cast<int>(r.back.size()));
        runs.push_back(std::move(r));
    }

    // Each thread runs every kind's managers, so that all eight share each of them at once.
    std::vector<std::vector<std::vector<tagOV_POINT3DD>>> there(8);
    std::vector<std::vector<std::vector<tagOV_POINT3DD>>> home(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        for (const KindRun& r : runs) {
            there[t].push_back(r.input);
            home[t].push_back(r.projected);
        }
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < runs.size(); ++k) {
                runs[k].forward->Transform(there[t][k].data(), static_cast<int>(there[t][k].size()));
                runs[k].inverse->Transform(home[t][k].data(), static_cast<int>(home[t][k].size()));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < runs.size(); ++k) {
        int unlike = 0;
        for (int t = 0; t < 8; ++t) {
            for (size_t i = 0; i < runs[k].input.size(); ++i)
                unlike += !SameBits(there[t][k][i], runs[k].projected[i]) || !SameBits(home[t][k][i], runs[k].back[i]);
        }
        EXPECT_EQ(unlike, 0) << WorldKinds()[k].name;
    }
}
