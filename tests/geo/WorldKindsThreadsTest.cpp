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

}  // namespace

TEST(WorldKindsThreads, OneManagerOfEachKindEightThreads)
{
    auto geodetic = MakeGeodetic();
    for (const WorldKind& k : WorldKinds()) {
        SCOPED_TRACE(k.name);
        auto system = MakeWorldKind(k);
        auto forward = MakeManager(*geodetic, *system);
        auto inverse = MakeManager(*system, *geodetic);
        ASSERT_NE(forward, nullptr);
        ASSERT_NE(inverse, nullptr);
        // Every seventh point of the world lattice, there and back.
        const std::vector<tagOV_POINT3DD> lattice = WorldLattice(k);
        std::vector<tagOV_POINT3DD> input;
        for (size_t i = 0; i < lattice.size(); i += 7)
            input.push_back(lattice[i]);
        std::vector<tagOV_POINT3DD> projected = input;
        forward->Transform(projected.data(), static_cast<int>(projected.size()));
        std::vector<tagOV_POINT3DD> back = projected;
        inverse->Transform(back.data(), static_cast<int>(back.size()));

        std::vector<std::vector<tagOV_POINT3DD>> there(8, input);
        std::vector<std::vector<tagOV_POINT3DD>> home(8, projected);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                forward->Transform(there[t].data(), static_cast<int>(there[t].size()));
                inverse->Transform(home[t].data(), static_cast<int>(home[t].size()));
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (int t = 0; t < 8; ++t) {
            for (size_t i = 0; i < input.size(); ++i) {
                ASSERT_TRUE(SameBits(there[t][i], projected[i])) << t << " " << i;
                ASSERT_TRUE(SameBits(home[t][i], back[i])) << t << " " << i;
            }
        }
    }
}
