/*
 * Checks a fixed table of 1024 noise values and the two-step lookup built on it. The first test
 * pins both ends of the table, its range and its repeats; the second rebuilds each expected lookup
 * from the table itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "display/DissolveNoise.h"

TEST(DissolveNoise, TableHasItsFixedShape)
{
    const CDissolveNoise noise;
    ASSERT_EQ(noise.Count(), 1024);
    const int32_t* t = noise.Table();
    const std::vector<int32_t> head(t, t + 16);
    const std::vector<int32_t> tail(t + 1016, t + 1024);
    EXPECT_EQ(head, (std::vector<int32_t>{0, 144, 49, 207, 149, 122, 89, 229, 210, 191, 44, 219, 181, 131, 77, 3}));
    EXPECT_EQ(tail, (std::vector<int32_t>{47, 91, 115, 47, 228, 159, 139, 233}));
    EXPECT_TRUE(std::all_of(t, t + 1024, [](int32_t v) { return v >= 0 && v <= 255; }));
    EXPECT_EQ(std::set<int32_t>(t, t + 1024).size(), 252u);
    EXPECT_EQ(std::count(t, t + 1024, 0), 6);
    // Some value repeats within each quarter, so no quarter is a permutation of 0 to 255.
    for (int q = 0; q < 4; ++q) {
        EXPECT_LT(std::set<int32_t>(t + 256 * q, t + 256 * (q + 1)).size(), 256u) << "quarter " << q;
    }
    // Every construction holds the same values.
    const CDissolveNoise other;
    EXPECT_TRUE(std::equal(t, t + 1024, other.Table()));
}

TEST(DissolveNoise, GetLooksUpTwice)
{
    const CDissolveNoise noise;
    const int32_t* t = noise.Table();
    EXPECT_EQ(noise.Get(0, 0), 0);
    for (int a : {0, 1, 5, 77, 1023, 1024, 5000}) {
        for (int b : {0, 3, 200, 1023, 1024, 4099}) {
            // Both steps wrap: a = 1 reads t[1] = 144, and b = 1023 then gives index (1023 + 144)
            // % 1024 = 143.
            EXPECT_EQ(noise.Get(a, b), t[(b + t[a % 1024]) % 1024]) << a << "," << b;
        }
    }
    EXPECT_EQ(noise.Get(1024, 5), noise.Get(0, 5));
    EXPECT_EQ(noise.Get(7, 1024 + 9), noise.Get(7, 9));
}
