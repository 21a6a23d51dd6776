// Spreading decoded pixels over a band list, for pixel counts around the 16-pixel steps of the
// vector path and for lists in any order, with repeats, or of one band.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "MrSidState.h"

namespace {

TEST(MrSidSpread, MatchesSampleBySampleCopies)
{
    // An empty list leaves the checks below nothing to compare, so that case only shows that the
    // call returns.
    const std::vector<std::vector<int32_t>> lists = {{0, 1, 2}, {2, 0, 1}, {1, 1, 0}, {2}, {0, 2}, {}};
    std::mt19937 random(5);
    // 47 is two steps of 16 with 15 pixels left over, and 1000 is 62 steps with 8 left, so steps
    // and remainder run in one call.
    for (size_t pixels : {0u, 1u, 15u, 16u, 17u, 47u, 1000u}) {
        std::vector<uint8_t> decoded(pixels * 3);
        for (auto& b : decoded)
            b = static_cast<uint8_t>(random());
        for (int mode : {1, 2})
            for (const auto& bands : lists) {
                // The extra byte at index `pixels` keeps 0xEE unless the spreading runs over its
                // end.
                std::vector<std::vector<uint8_t>> buffers(bands.size(), std::vector<uint8_t>(pixels + 1, 0xEE));
                std::vector<void*> pointers;
                for (auto& b : buffers)
                    pointers.push_back(b.data());
                std::vector<int32_t> indices = bands;
                RE_BAND_LIST list{static_cast<int32_t>(bands.size()), indices.data(), pointers.data()};
                ov::mrsid::SpreadSamples(decoded.data(), mode, pixels, list);
                for (size_t i = 0; i < bands.size(); ++i) {
                    for (size_t j = 0; j < pixels; ++j) {
                        // Mode 1 gives every entry the same byte, whatever its band number. In
                        // mode 2 pixel j starts at 3 * j, so band 2 of pixel 5 is byte 17.
                        const uint8_t want = mode == 1 ? decoded[j] : decoded[3 * j + static_cast<size_t>(bands[i])];
                        ASSERT_EQ(buffers[i][j], want) << "mode " << mode << " pixels " << pixels << " entry " << i
                                                       << " pixel " << j;
                    }
                    EXPECT_EQ(buffers[i][pixels], 0xEE) << "written past the block";
                }
            }
    }
}

}  // namespace
