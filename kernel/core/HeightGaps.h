#pragma once
// The widest gap between neighbouring heights of a sorted list within a span, answered for
// many spans of one list.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov {

// The sorted vertex heights of a region, for the widest gap between neighbouring heights within
// a span. A region of tens of thousands of contours asks once per contour, and a tall contour's
// span can hold a good part of all the heights: the largest gap of every block of heights is
// kept, and of every group of blocks, so that a span is read group by group but for its two
// ends, which are read block by block and height by height. The gap found is the one a walk over
// the heights finds: the first of the widest, its size worked as the difference of its heights.
class HeightGaps {
public:
    // `ys` sorted; it must outlive the index.
    void Build(const std::vector<double>& ys)
    {
        m_ys = &ys;
        m_blockGap.clear();
        m_blockAt.clear();
        m_groupGap.clear();
        m_groupAt.clear();
        m_indexed = std::none_of(ys.begin(), ys.end(), [](double y) { return std::isnan(y); });
        if (!m_indexed)
            return;   // no order to search: every span is walked
        const size_t blocks = (ys.size() + kBlock - 1) / kBlock;
        m_blockGap.assign(blocks, 0.0);
        m_blockAt.assign(blocks, 0);
        for (size_t j = 1; j < ys.size(); ++j) {
            const double gap = ys[j] - ys[j - 1];
            const size_t b = j / kBlock;
            if (gap > m_blockGap[b]) {
                m_blockGap[b] = gap;
                m_blockAt[b] = j;
            }
        }
        const size_t groups = (blocks + kBlock - 1) / kBlock;
        m_groupGap.assign(groups, 0.0);
        m_groupAt.assign(groups, 0);
        for (size_t b = 0; b < blocks; ++b) {
            const size_t g = b / kBlock;
            if (m_blockGap[b] > m_groupGap[g]) {
                m_groupGap[g] = m_blockGap[b];
                m_groupAt[g] = m_blockAt[b];
            }
        }
    }

    // The widest gap between the heights above `lo` up to `hi`, the first of them counted from
    // `lo` itself: its size (0 when there is none) and the height halfway across it.
    void Widest(double lo, double hi, double& gap, double& y) const
    {
        const std::vector<double>& ys = *m_ys;
        gap = 0.0;
        y = lo;
        const auto from = std::upper_bound(ys.begin(), ys.end(), lo);
        if (!m_indexed) {
            double prev = lo;
            for (auto it = from; it != ys.end() && *it <= hi; ++it) {
                if (*it - prev > gap) {
                    gap = *it - prev;
                    y = prev + gap / 2.0;
                }
                prev = *it;
            }
            return;
        }
        const size_t s = static_cast<size_t>(from - ys.begin());
        const size_t e = std::max(s, static_cast<size_t>(std::upper_bound(ys.begin(), ys.end(), hi) - ys.begin()));
        if (s == e)
            return;
        if (ys[s] - lo > gap) {
            gap = ys[s] - lo;
            y = lo + gap / 2.0;
        }
        size_t at = 0;   // where the widest gap after the first ends; 0: none wider
        auto one = [&](size_t j) {
            if (ys[j] - ys[j - 1] > gap) {
                gap = ys[j] - ys[j - 1];
                at = j;
            }
        };
        auto block = [&](size_t b) {
            if (m_blockGap[b] > gap) {
                gap = m_blockGap[b];
                at = m_blockAt[b];
            }
        };
        constexpr size_t kGroup = kBlock * kBlock;   // heights in a group of blocks
        size_t j = s + 1;
        for (; j < e && j % kBlock != 0; ++j)
            one(j);
        for (; j + kBlock <= e && j % kGroup != 0; j += kBlock)
            block(j / kBlock);
        for (; j + kGroup <= e; j += kGroup) {
            const size_t g = j / kGroup;
            if (m_groupGap[g] > gap) {
                gap = m_groupGap[g];
                at = m_groupAt[g];
            }
        }
        for (; j + kBlock <= e; j += kBlock)
            block(j / kBlock);
        for (; j < e; ++j)
            one(j);
        if (at != 0)
            y = ys[at - 1] + gap / 2.0;
    }

private:
    static constexpr size_t kBlock = 64;
    const std::vector<double>* m_ys = nullptr;
    bool m_indexed = false;
    std::vector<double> m_blockGap;   // by block: its widest gap, 0 when none is positive
    std::vector<size_t> m_blockAt;    // by block: the upper end of that gap
    std::vector<double> m_groupGap;   // the same by group of kBlock blocks
    std::vector<size_t> m_groupAt;
};

// Sorts heights into ascending order, as std::sort does (but that -0 comes before +0). A long
// list is sorted by the bits of its heights, eight bits at a time: a few passes over the list
// instead of a comparison per height and level. A list holding a NaN has no order, and is left
// to std::sort.
inline void SortHeights(std::vector<double>& ys)
{
    const size_t n = ys.size();
    if (n < 4096 || std::any_of(ys.begin(), ys.end(), [](double y) { return std::isnan(y); })) {
        std::sort(ys.begin(), ys.end());
        return;
    }
    // As unsigned keys: a negative height's bits all inverted, a positive one's sign set.
    static_assert(sizeof(double) == sizeof(uint64_t));
    auto key = [](double y) {
        const uint64_t b = std::bit_cast<uint64_t>(y);
        return b & (uint64_t{1} << 63) ? ~b : b | (uint64_t{1} << 63);
    };
    auto height = [](uint64_t k) {
        return std::bit_cast<double>(k & (uint64_t{1} << 63) ? k & ~(uint64_t{1} << 63) : ~k);
    };
    // The keys pass back and forth between the list itself (held as bits) and one more array.
    std::vector<uint64_t> other(n);
    std::vector<size_t> count(8 * 256, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = key(ys[i]);
        ys[i] = std::bit_cast<double>(k);
        for (size_t d = 0; d < 8; ++d)
            ++count[d * 256 + ((k >> (8 * d)) & 0xff)];
    }
    bool inList = true;
    for (size_t d = 0; d < 8; ++d) {
        size_t* c = &count[d * 256];
        if (*std::max_element(c, c + 256) == n)
            continue;   // one value of this byte throughout: the pass would keep the order
        size_t at = 0;
        for (size_t v = 0; v < 256; ++v) {
            const size_t k = c[v];
            c[v] = at;
            at += k;
        }
        if (inList) {
            for (size_t i = 0; i < n; ++i) {
                const uint64_t k = std::bit_cast<uint64_t>(ys[i]);
                other[c[(k >> (8 * d)) & 0xff]++] = k;
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                ys[c[(other[i] >> (8 * d)) & 0xff]++] = std::bit_cast<double>(other[i]);
        }
        inList = !inList;
    }
    for (size_t i = 0; i < n; ++i)
        ys[i] = height(inList ? std::bit_cast<uint64_t>(ys[i]) : other[i]);
}

}  // namespace ov
