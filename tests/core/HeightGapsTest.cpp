#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/HeightGaps.h"

namespace {

// The walk the index stands for: every height above lo up to hi, the first of the widest gaps,
// the first gap measured from lo.
void WalkWidest(const std::vector<double>& ys, double lo, double hi, double& gap, double& y)
{
    gap = 0.0;
    y = lo;
    double prev = lo;
    for (auto it = std::upper_bound(ys.begin(), ys.end(), lo); it != ys.end() && *it <= hi; ++it) {
        if (*it - prev > gap) {
            gap = *it - prev;
            y = prev + gap / 2.0;
        }
        prev = *it;
    }
}

// Bit for bit, so that a NaN equals the same NaN and -0 differs from +0.
uint64_t Bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}

struct Heights {
    std::string name;
    std::vector<double> ys;
};

std::vector<Heights> Lists()
{
    std::mt19937 rng(7);
    std::vector<Heights> lists;
    // Whole heights, so that gaps of one size are equal to the bit: mostly steps of 1 or none,
    // and now and then a step of 7, which ties with the other 7s of a span in other blocks and
    // groups. The first of them is the answer.
    std::vector<double> ties;
    double at = 0;
    for (int i = 0; i < 12000; ++i) {
        const unsigned r = rng() % 1500;
        at += r == 0 ? 7.0 : r < 500 ? 0.0 : 1.0;
        ties.push_back(at);
    }
    lists.push_back({"ties", ties});
    // Distinct heights: one widest gap, which may lie in a block, a group or an end of a span.
    std::uniform_real_distribution<double> fine(-1e3, 1e3);
    std::vector<double> spread;
    for (int i = 0; i < 10000; ++i)
        spread.push_back(fine(rng));
    lists.push_back({"spread", spread});
    // A few heights only, and infinities whose differences are not numbers.
    lists.push_back({"short", {-2.0, 1.0, 1.5, 4.0}});
    lists.push_back({"infinite", {-std::numeric_limits<double>::infinity(), -1.0, 0.0, 3.0, 3.0,
                                  std::numeric_limits<double>::infinity()}});
    lists.push_back({"empty", {}});
    for (Heights& h : lists)
        std::sort(h.ys.begin(), h.ys.end());
    return lists;
}

}  // namespace

// Spans that start and end on heights of the list, as a contour's own lowest and highest vertex
// do, and spans between them; short and long, so that the blocks and groups of heights (and
// their edges) are met. The answer is the walk's, bit for bit.
TEST(HeightGaps, WidestGapIsTheWalksOwn)
{
    std::mt19937 rng(11);
    for (const Heights& h : Lists()) {
        ov::HeightGaps gaps;
        gaps.Build(h.ys);
        const size_t n = h.ys.size();
        for (int q = 0; q < 3000; ++q) {
            double lo, hi;
            if (n == 0) {
                lo = -1.0;
                hi = 1.0;
            } else if (q % 3 != 2) {
                const size_t a = rng() % n;
                const size_t len = q % 2 ? rng() % 200 : rng() % n;
                lo = h.ys[a];
                hi = h.ys[std::min(n - 1, a + len)];
            } else {
                const double first = std::isfinite(h.ys.front()) ? h.ys.front() : -5.0;
                const double last = std::isfinite(h.ys.back()) ? h.ys.back() : 5.0;
                std::uniform_real_distribution<double> any(first - 1.0, last + 1.0);
                lo = any(rng);
                hi = lo + std::fabs(any(rng));
            }
            double gap, y, wantGap, wantY;
            gaps.Widest(lo, hi, gap, y);
            WalkWidest(h.ys, lo, hi, wantGap, wantY);
            ASSERT_EQ(Bits(gap), Bits(wantGap)) << h.name << " [" << lo << ", " << hi << "]";
            ASSERT_EQ(Bits(y), Bits(wantY)) << h.name << " [" << lo << ", " << hi << "]";
        }
    }
}

// A height that is not a number leaves no order to search: every span is walked as it stands.
TEST(HeightGaps, NotANumberIsWalked)
{
    const std::vector<double> ys = {0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 5.0, 6.0};
    ov::HeightGaps gaps;
    gaps.Build(ys);
    double gap, y, wantGap, wantY;
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{0.0, 6.0}, {-1.0, 1.0}, {1.0, 5.0}}) {
        gaps.Widest(lo, hi, gap, y);
        WalkWidest(ys, lo, hi, wantGap, wantY);
        EXPECT_EQ(Bits(gap), Bits(wantGap));
        EXPECT_EQ(Bits(y), Bits(wantY));
    }
}

// Long lists are sorted by their bits: the order must be std::sort's, bit for bit, with -0 before
// +0 (std::sort leaves equal zeros in any order). Lists of one sign and a narrow range leave most
// bytes alike, so that passes are skipped; a short list goes to std::sort.
TEST(HeightGaps, SortHeightsIsAscending)
{
    std::mt19937 rng(5);
    const double inf = std::numeric_limits<double>::infinity();
    auto random = [&](size_t n, double lo, double hi) {
        std::uniform_real_distribution<double> d(lo, hi);
        std::vector<double> v(n);
        for (double& y : v)
            y = d(rng);
        return v;
    };
    std::vector<Heights> lists;
    std::vector<double> mixed = random(20000, -1e3, 1e3);
    for (double y : {0.0, -0.0, 0.0, -0.0, inf, -inf, 4.9e-324, -4.9e-324, 1e300, -1e300})
        mixed.push_back(y);
    for (size_t i = 0; i < 3000; ++i)
        mixed.push_back(mixed[rng() % mixed.size()]);   // repeated heights
    lists.push_back({"mixed", mixed});
    lists.push_back({"narrow", random(10000, 5.0, 6.0)});
    lists.push_back({"negative", random(10000, -1e6, -1e-6)});
    lists.push_back({"short", random(100, -1.0, 1.0)});
    for (Heights& h : lists) {
        std::shuffle(h.ys.begin(), h.ys.end(), rng);
        std::vector<double> want = h.ys;
        std::sort(want.begin(), want.end(), [](double a, double b) {
            return a < b || (a == b && std::signbit(a) && !std::signbit(b));
        });
        ov::SortHeights(h.ys);
        ASSERT_EQ(h.ys.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(Bits(h.ys[i]), Bits(want[i])) << h.name << " at " << i;
    }
}
