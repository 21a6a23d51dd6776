// Single-pixel results of the blitters: one source pixel over one destination pixel, same
// size. The expected bytes are worked out by hand from the blend and compositing rules.
// A 1 x 1 source at (0, 0) has Dissolve noise 0, the smallest value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlitCall.h"
#include "DibTestUtil.h"

using namespace ovtest;

namespace {

// Each table row becomes a 1 x 1 source drawn over a 1 x 1 destination through Blit, and the
// destination's bytes are compared with literal expected values. ModeCases generates the rows that
// walk the blend modes, kCases holds the edge cases, and RunCase takes both through the same
// steps. Rows share no state, because each gets fresh bitmaps, so their order does not matter. The
// key goes into each call, and the expected bytes of the Vector rows depend on its three colour
// bytes, so changing it means reworking those rows. The last test repeats the Vector rows with
// another top byte in the key.
constexpr uint32_t kKey = 0x001E140A;  // red 10, green 20, blue 30; grey key (10 + 20 + 30) / 3 = 20

// Rows are filled by position from brace lists, so inserting or moving a field changes the meaning
// of the existing rows. Pixel bytes are int rather than uint8_t because hi[m] and lo[m] are not
// constant expressions and braces reject narrowing them. It also makes a failed comparison print
// plain numbers.
struct PixelCase {
    const char* name;
    Blitter blitter;
    int srcBits;
    // One value per byte of the pixel: grey for 8 bits, grey then alpha for 16, blue, green, red
    // for 24, and the same plus alpha for 32. The Vector rows read the extra byte differently: a
    // 16-bit pixel is copied even when its second byte is 0, and a 32-bit pixel matches the key
    // only when its fourth byte is 0.
    std::vector<int> src;
    // The depth can change what a blitter does: by the rows below, DIB4A leaves a 24-bit
    // destination alone, while DIB4 blends into 24 bits as Normal and leaves 16 bits alone.
    int dstBits;
    std::vector<int> dst;
    // The full 32-bit range is needed, since one row passes 4294967295 to check that values beyond
    // 16 draw nothing. The Blt, BltSkip0 and DIB4 rows keep this at 0.
    uint32_t mode;
    // Must stay within 0 to 255, because RunCase casts it to uint8_t and 256 would wrap to 0. For
    // DIB, 127 counts as an exact half: 200 over 100 gives 150, where a weight of 127/255 would
    // truncate to 149.
    int opacity;
    // Needs as many values as dst. RunCase reads back only this many bytes, so three values for a
    // 32-bit destination would leave its fourth byte unchecked.
    std::vector<int> expected;
};

// Blend values with s = 200 and d = 100, then s = 100 and d = 200, in every mode.
std::vector<PixelCase> ModeCases()
{
    // Indexed by mode number. Multiply (2) is 200 * 100 / 255, truncated to 78, and Screen (3) is
    // 200 + 100 - 78 = 222. SoftLight (5) pulls 200 to t = 164, and (100 * 165) >> 7 = 128.
    // Exclusion (12) agrees with the larger value less half the smaller, 200 - 50 = 150, as does
    // the row below where 255 with 255 gives 255 - 127 = 128.
    const int hi[17] = {200, 200, 78, 222, 157, 128, 188, 255, 100, 100, 200, 100, 150, 100, 100, 100, 200};
    // The swapped order exposes modes that depend on which side is larger. Mode 10 gives 200 both
    // times, so it cannot be a plain copy of the source, which the first table alone would not
    // show. Mode 4 and HardLight (6) trade their results, 157 and 188, when s and d trade places.
    // With grey on both sides, modes 13 to 15 return d and Luminosity (16) returns s.
    const int lo[17] = {100, 100, 78, 222, 188, 194, 157, 255, 0, 100, 200, 100, 150, 200, 200, 200, 100};
    std::vector<PixelCase> cases;
    // The bound must match the length of both arrays. The counter is uint32_t like the mode field,
    // since a signed variable would be a narrowing conversion inside the braces.
    for (uint32_t m = 0; m < 17; ++m) {
        cases.push_back({"200 over 100", Blitter::DIB, 24, {200, 200, 200}, 24, {100, 100, 100}, m, 255,
                         {hi[m], hi[m], hi[m]}});
        cases.push_back({"100 over 200", Blitter::DIB, 24, {100, 100, 100}, 24, {200, 200, 200}, m, 255,
                         {lo[m], lo[m], lo[m]}});
    }
    return cases;
}

// Some rows are best read in pairs. Hue gives 39, 39, 120 for both the red source and the grey
// one, because a source with equal green and blue below red has hue 0, the hue the grey is given.
// A key pixel under Dissolve is copied at opacity 255 but left out at 254, although the noise is 0
// in both.
const PixelCase kCases[] = {
    // Extremes of the shift forms.
    {"HardLight 0 over 255", Blitter::DIB, 8, {0}, 24, {255, 255, 255}, 6, 255, {1, 1, 1}},
    {"HardLight 255 over 0", Blitter::DIB, 8, {255}, 24, {0, 0, 0}, 6, 255, {254, 254, 254}},
    {"Exclusion 255 with 255", Blitter::DIB, 8, {255}, 24, {255, 255, 255}, 12, 255, {128, 128, 128}},
    {"Multiply by 255 keeps d", Blitter::DIB, 8, {255}, 24, {7, 130, 254}, 2, 255, {7, 130, 254}},
    {"Screen with 0 keeps d", Blitter::DIB, 8, {0}, 24, {7, 130, 254}, 3, 255, {7, 130, 254}},
    // SoftLight pulls s to t = 63, 127, 128, 191, then overlays d = 100: (100 (t + 1)) >> 7.
    {"SoftLight s 0", Blitter::DIB, 8, {0}, 24, {100, 100, 100}, 5, 255, {50, 50, 50}},
    {"SoftLight s 127", Blitter::DIB, 8, {127}, 24, {100, 100, 100}, 5, 255, {100, 100, 100}},
    {"SoftLight s 128", Blitter::DIB, 8, {128}, 24, {100, 100, 100}, 5, 255, {100, 100, 100}},
    {"SoftLight s 255", Blitter::DIB, 8, {255}, 24, {100, 100, 100}, 5, 255, {150, 150, 150}},
    // Source red 200, green 50, blue 50 over red 40, green 120, blue 90 (bytes are b, g, r).
    {"Hue", Blitter::DIB, 24, {50, 50, 200}, 24, {90, 120, 40}, 13, 255, {39, 39, 120}},
    {"Saturation", Blitter::DIB, 24, {50, 50, 200}, 24, {90, 120, 40}, 14, 255, {91, 128, 32}},
    {"Color", Blitter::DIB, 24, {50, 50, 200}, 24, {90, 120, 40}, 15, 255, {32, 32, 128}},
    {"Luminosity", Blitter::DIB, 24, {50, 50, 200}, 24, {90, 120, 40}, 16, 255, {141, 188, 63}},
    {"grey source, Hue: hue 0 at the destination's L and S", Blitter::DIB, 8, {77}, 24, {90, 120, 40}, 13, 255,
     {39, 39, 120}},
    {"grey source, Color: grey of the destination's L", Blitter::DIB, 8, {77}, 24, {90, 120, 40}, 15, 255,
     {79, 79, 79}},
    // Opacity and alpha weights.
    {"Normal at opacity 127", Blitter::DIB, 24, {200, 200, 200}, 24, {100, 100, 100}, 0, 127, {150, 150, 150}},
    {"Normal at opacity 0", Blitter::DIB, 24, {200, 200, 200}, 24, {100, 100, 100}, 0, 0, {100, 100, 100}},
    {"Multiply at opacity 0", Blitter::DIB, 24, {200, 200, 200}, 24, {100, 100, 100}, 2, 0, {100, 100, 100}},
    {"16-bit alpha 128", Blitter::DIB, 16, {200, 128}, 24, {100, 100, 100}, 0, 255, {150, 150, 150}},
    {"16-bit alpha 128 at opacity 127", Blitter::DIB, 16, {200, 128}, 24, {100, 100, 100}, 0, 127, {125, 125, 125}},
    // A 50 % layer weighs 128 of 256 and truncates both halves: an odd destination keeps its
    // upper half, so 72 over 73 stays 73 where an exact half would round to 72 or 73.
    {"32-bit alpha 255 at opacity 127: halves truncated", Blitter::DIB, 32, {72, 71, 200, 255}, 24, {73, 73, 101}, 0,
     127, {73, 72, 151}},
    {"16-bit alpha 0", Blitter::DIB, 16, {200, 0}, 24, {100, 100, 100}, 0, 255, {100, 100, 100}},
    {"16-bit alpha 255", Blitter::DIB, 16, {200, 255}, 24, {100, 100, 100}, 0, 255, {200, 200, 200}},
    {"32-bit alpha 0, Multiply", Blitter::DIB, 32, {200, 200, 200, 0}, 24, {100, 100, 100}, 2, 255, {100, 100, 100}},
    {"32-bit alpha 255, Multiply", Blitter::DIB, 32, {200, 200, 200, 255}, 24, {100, 100, 100}, 2, 255, {78, 78, 78}},
    {"compositor: 32-bit alpha 100, Multiply", Blitter::DIB, 32, {10, 150, 250, 100}, 24, {200, 100, 50}, 2, 255,
     {125, 83, 50}},
    {"8-bit grey into 24", Blitter::DIB, 8, {77}, 24, {1, 2, 3}, 0, 255, {77, 77, 77}},
    {"8-bit grey into 32 keeps the fourth byte", Blitter::DIB, 8, {77}, 32, {1, 2, 3, 99}, 0, 255, {77, 77, 77, 99}},
    {"24-bit into 32 keeps the fourth byte", Blitter::DIB, 24, {5, 6, 7}, 32, {1, 2, 3, 99}, 0, 255, {5, 6, 7, 99}},
    {"32-bit alpha 255 copies the colours", Blitter::DIB, 32, {5, 6, 7, 255}, 32, {1, 2, 3, 99}, 0, 255,
     {5, 6, 7, 99}},
    {"32-bit alpha 0 changes nothing", Blitter::DIB, 32, {5, 6, 7, 0}, 32, {1, 2, 3, 99}, 4, 255, {1, 2, 3, 99}},
    {"mode 17 draws nothing", Blitter::DIB, 24, {5, 6, 7}, 24, {1, 2, 3}, 17, 255, {1, 2, 3}},
    {"mode 4294967295 draws nothing", Blitter::DIB, 24, {5, 6, 7}, 24, {1, 2, 3}, 4294967295u, 255, {1, 2, 3}},
    // Dissolve where the noise is 0.
    {"Dissolve, opacity 0, noise 0: copied", Blitter::DIB, 24, {5, 6, 7}, 24, {1, 2, 3}, 1, 0, {5, 6, 7}},
    {"Dissolve, alpha 0, noise 0: copied unmixed", Blitter::DIB, 32, {5, 6, 7, 0}, 24, {1, 2, 3}, 1, 255, {5, 6, 7}},
    {"Dissolve, alpha 100, opacity 127: unmixed", Blitter::DIB, 32, {5, 6, 7, 100}, 24, {1, 2, 3}, 1, 127,
     {5, 6, 7}},

    // Plain blitters.
    {"Blt 16-bit alpha 128 over 24", Blitter::Blt, 16, {200, 128}, 24, {100, 100, 100}, 0, 255, {150, 150, 150}},
    {"Blt 16-bit alpha 0 over 24", Blitter::Blt, 16, {200, 0}, 24, {100, 100, 100}, 0, 255, {100, 100, 100}},
    {"Skip0 16-bit alpha 0 over 24", Blitter::BltSkip0, 16, {200, 0}, 24, {100, 100, 100}, 0, 255, {100, 100, 100}},
    {"Blt 16-bit alpha 255 over 24", Blitter::Blt, 16, {200, 255}, 24, {100, 100, 100}, 0, 255, {200, 200, 200}},
    {"Blt 16-bit into 32", Blitter::Blt, 16, {200, 7}, 32, {1, 2, 3, 4}, 0, 255, {200, 200, 200, 7}},
    {"Blt 8-bit into 32", Blitter::Blt, 8, {200}, 32, {1, 2, 3, 4}, 0, 255, {200, 200, 200, 255}},
    {"Blt 24-bit into 32", Blitter::Blt, 24, {5, 6, 7}, 32, {1, 2, 3, 4}, 0, 255, {5, 6, 7, 255}},
    {"Blt 32 into 32 copies alpha 0", Blitter::Blt, 32, {5, 6, 7, 0}, 32, {1, 2, 3, 4}, 0, 255, {5, 6, 7, 0}},
    {"Skip0 32 into 32 skips alpha 0", Blitter::BltSkip0, 32, {5, 6, 7, 0}, 32, {1, 2, 3, 4}, 0, 255, {1, 2, 3, 4}},
    {"Skip0 32 into 32 copies alpha 1", Blitter::BltSkip0, 32, {5, 6, 7, 1}, 32, {1, 2, 3, 4}, 0, 255, {5, 6, 7, 1}},
    {"Skip0 16 into 32 skips alpha 0", Blitter::BltSkip0, 16, {9, 0}, 32, {1, 2, 3, 4}, 0, 255, {1, 2, 3, 4}},
    {"Skip0 copies an 8-bit 0", Blitter::BltSkip0, 8, {0}, 32, {1, 2, 3, 4}, 0, 255, {0, 0, 0, 255}},
    {"Skip0 copies a 24-bit black", Blitter::BltSkip0, 24, {0, 0, 0}, 24, {1, 2, 3}, 0, 255, {0, 0, 0}},

    // Alpha-keeping blitter.
    {"4A 16-bit alpha 128 over alpha 0", Blitter::DIB4A, 16, {200, 128}, 32, {100, 100, 100, 0}, 0, 255,
     {150, 150, 150, 128}},
    {"4A 16-bit alpha 128 over alpha 255", Blitter::DIB4A, 16, {200, 128}, 32, {100, 100, 100, 255}, 0, 255,
     {150, 150, 150, 255}},
    {"4A 32-bit alpha 128 over alpha 40", Blitter::DIB4A, 32, {100, 50, 200, 128}, 32, {10, 20, 30, 40}, 0, 255,
     {55, 35, 115, 148}},
    {"4A 32-bit alpha 128 over alpha 40, opacity 100", Blitter::DIB4A, 32, {100, 50, 200, 128}, 32,
     {10, 20, 30, 40}, 0, 100, {28, 26, 64, 58}},
    {"4A source alpha 0 leaves the pixel", Blitter::DIB4A, 32, {100, 50, 200, 0}, 32, {10, 20, 30, 77}, 3, 255,
     {10, 20, 30, 77}},
    {"4A source alpha 255 gives alpha 255", Blitter::DIB4A, 32, {100, 50, 200, 255}, 32, {10, 20, 30, 77}, 0, 255,
     {100, 50, 200, 255}},
    {"4A alpha 128 over alpha 128", Blitter::DIB4A, 32, {1, 2, 3, 128}, 32, {1, 2, 3, 128}, 0, 255, {1, 2, 3, 191}},
    {"4A alpha 255 over 0 at opacity 127", Blitter::DIB4A, 32, {1, 2, 3, 255}, 32, {1, 2, 3, 0}, 0, 127,
     {1, 2, 3, 127}},
    {"4A alpha 0 over 200 at opacity 127", Blitter::DIB4A, 32, {90, 90, 90, 0}, 32, {1, 2, 3, 200}, 0, 127,
     {1, 2, 3, 100}},
    {"4A no alpha at 255 keeps the alpha", Blitter::DIB4A, 24, {9, 8, 7}, 32, {1, 2, 3, 200}, 11, 255,
     {8, 6, 4, 200}},
    {"4A no alpha at 127 halves the alpha", Blitter::DIB4A, 8, {50}, 32, {1, 2, 3, 200}, 0, 127, {26, 26, 27, 100}},
    {"4A no alpha at 254", Blitter::DIB4A, 8, {50}, 32, {1, 2, 3, 255}, 0, 254, {50, 50, 50, 254}},
    {"4A opacity 0: colours kept, alpha 0", Blitter::DIB4A, 24, {9, 8, 7}, 32, {1, 2, 3, 200}, 6, 0, {1, 2, 3, 0}},
    {"4A opacity 0 with alpha: colours kept, alpha 0", Blitter::DIB4A, 32, {9, 8, 7, 255}, 32, {1, 2, 3, 200}, 16, 0,
     {1, 2, 3, 0}},
    {"4A Dissolve chosen: unmixed, alpha recomputed", Blitter::DIB4A, 32, {9, 8, 7, 128}, 32, {1, 2, 3, 128}, 1, 255,
     {9, 8, 7, 191}},
    {"4A mode 17", Blitter::DIB4A, 24, {9, 8, 7}, 32, {1, 2, 3, 4}, 17, 255, {1, 2, 3, 4}},
    {"4A into 24 bits draws nothing", Blitter::DIB4A, 24, {9, 8, 7}, 24, {1, 2, 3}, 0, 255, {1, 2, 3}},

    // Alpha-over blitter.
    {"DIB4 24-bit at 255: copied, alpha 255", Blitter::DIB4, 24, {9, 8, 7}, 32, {1, 2, 3, 0}, 0, 255,
     {9, 8, 7, 255}},
    {"DIB4 24-bit at 128 over alpha 0", Blitter::DIB4, 24, {90, 80, 70}, 32, {1, 2, 3, 0}, 0, 128,
     {90, 80, 70, 128}},
    {"DIB4 alpha 255 at 255", Blitter::DIB4, 32, {90, 80, 70, 255}, 32, {1, 2, 3, 9}, 0, 255, {90, 80, 70, 255}},
    {"DIB4 alpha 0 over alpha 0", Blitter::DIB4, 32, {90, 80, 70, 0}, 32, {1, 2, 3, 0}, 0, 255, {1, 2, 3, 0}},
    {"DIB4 alpha 0 over alpha 200", Blitter::DIB4, 32, {90, 80, 70, 0}, 32, {1, 2, 3, 200}, 0, 255, {1, 2, 3, 200}},
    {"DIB4 alpha 0 over alpha 255 at 127", Blitter::DIB4, 32, {90, 80, 70, 0}, 32, {1, 2, 3, 255}, 0, 127,
     {1, 2, 3, 255}},
    {"DIB4 8-bit at opacity 0 over alpha 255", Blitter::DIB4, 8, {90}, 32, {1, 2, 3, 255}, 0, 0, {1, 2, 3, 255}},
    {"DIB4 16-bit at 100 over opaque black", Blitter::DIB4, 16, {90, 200}, 32, {0, 0, 0, 255}, 0, 100,
     {27, 27, 27, 255}},
    {"DIB4 16-bit at 100 over transparent", Blitter::DIB4, 16, {90, 200}, 32, {0, 0, 0, 0}, 0, 100, {90, 90, 90, 78}},
    {"DIB4 half over half", Blitter::DIB4, 32, {200, 100, 0, 128}, 32, {0, 100, 200, 128}, 0, 255,
     {133, 100, 66, 191}},
    {"DIB4 into 24 is Normal", Blitter::DIB4, 16, {200, 128}, 24, {100, 100, 100}, 0, 255, {150, 150, 150}},
    {"DIB4 into 16 draws nothing", Blitter::DIB4, 16, {200, 128}, 16, {100, 100}, 0, 255, {100, 100}},

    // Transparency-colour blitter, key red 10, green 20, blue 30.
    {"Vector 24-bit key pixel", Blitter::Vector, 24, {30, 20, 10}, 24, {1, 2, 3}, 0, 255, {1, 2, 3}},
    {"Vector 24-bit near the key", Blitter::Vector, 24, {30, 20, 11}, 24, {1, 2, 3}, 0, 255, {30, 20, 11}},
    {"Vector 32-bit key with fourth byte 0", Blitter::Vector, 32, {30, 20, 10, 0}, 24, {1, 2, 3}, 0, 255, {1, 2, 3}},
    {"Vector 32-bit key with fourth byte 255", Blitter::Vector, 32, {30, 20, 10, 255}, 24, {1, 2, 3}, 0, 255,
     {30, 20, 10}},
    {"Vector 16-bit grey key", Blitter::Vector, 16, {20, 255}, 24, {1, 2, 3}, 0, 255, {1, 2, 3}},
    {"Vector 16-bit other grey, second byte 0", Blitter::Vector, 16, {21, 0}, 24, {1, 2, 3}, 0, 255, {21, 21, 21}},
    {"Vector 8-bit grey key", Blitter::Vector, 8, {20}, 24, {1, 2, 3}, 0, 255, {1, 2, 3}},
    {"Vector opacity 0", Blitter::Vector, 24, {90, 80, 70}, 24, {1, 2, 3}, 0, 0, {1, 2, 3}},
    {"Vector opacity 127", Blitter::Vector, 24, {201, 201, 201}, 24, {101, 101, 101}, 0, 127, {151, 151, 151}},
    {"Vector Multiply", Blitter::Vector, 24, {200, 200, 200}, 24, {100, 100, 100}, 2, 255, {78, 78, 78}},
    {"Vector Multiply on a key pixel", Blitter::Vector, 24, {30, 20, 10}, 24, {100, 100, 100}, 2, 255,
     {100, 100, 100}},
    {"Vector keeps the fourth byte", Blitter::Vector, 24, {90, 80, 70}, 32, {1, 2, 3, 4}, 12, 255, {90, 79, 69, 4}},
    {"Vector Dissolve key pixel with noise 0", Blitter::Vector, 24, {30, 20, 10}, 24, {1, 2, 3}, 1, 255,
     {30, 20, 10}},
    {"Vector Dissolve key pixel below 255", Blitter::Vector, 24, {30, 20, 10}, 24, {1, 2, 3}, 1, 254, {1, 2, 3}},
    {"Vector mode 17", Blitter::Vector, 24, {90, 80, 70}, 24, {1, 2, 3}, 17, 255, {1, 2, 3}},
};

// Draws one row and checks it. The key is a parameter so that the same rows can run again with
// another key value and still expect the same bytes.
void RunCase(const PixelCase& pc, uint32_t key)
{
    TestDib src(1, 1, pc.srcBits);
    TestDib dst(1, 1, pc.dstBits);
    // The list length is not checked against srcBits, so a list longer than the pixel would write
    // beyond it.
    for (size_t i = 0; i < pc.src.size(); ++i) {
        src.At(0, 0)[i] = static_cast<uint8_t>(pc.src[i]);
    }
    for (size_t i = 0; i < pc.dst.size(); ++i) {
        dst.At(0, 0)[i] = static_cast<uint8_t>(pc.dst[i]);
    }
    // The rectangle lists destination x, y, width and height, then the same four for the source.
    // Equal sizes mean no scaling, and nothing is clipped, so only the pixel arithmetic is under
    // test.
    Blit(pc.blitter, dst, {0, 0, 1, 1, 0, 0, 1, 1}, src, pc.mode, static_cast<uint8_t>(pc.opacity), key);
    // Copies the bytes out as int so that they compare directly with the expected vector. Row
    // padding is not looked at here.
    std::vector<int> got(dst.At(0, 0), dst.At(0, 0) + pc.expected.size());
    // A failed EXPECT lets the remaining rows run. The message has to name the row, because all
    // rows of a test fail at this same source position.
    EXPECT_EQ(got, pc.expected) << Name(pc.blitter) << ": " << pc.name << " (mode " << pc.mode << ", opacity "
                                << pc.opacity << ")";
}

}  // namespace

TEST(BlitterPixel, ModesAtFullOpacity)
{
    // The loop keeps the returned vector alive until it ends, so the reference to each row stays
    // valid.
    for (const PixelCase& pc : ModeCases()) {
        RunCase(pc, kKey);
    }
}

TEST(BlitterPixel, HandWorkedCases)
{
    for (const PixelCase& pc : kCases) {
        RunCase(pc, kKey);
    }
}

// Only red, green and blue of the key count; its highest byte is ignored.
TEST(BlitterPixel, KeyHighByteIgnored)
{
    for (const PixelCase& pc : kCases) {
        // The other blitters are left out because the key has no part in their results.
        if (pc.blitter == Blitter::Vector) {
            // The key becomes 0xAB1E140A while the expected bytes stay the same. If the top byte
            // took part in the comparison, the pixel 30, 20, 10 would no longer match and would be
            // drawn instead of leaving 1, 2, 3. If it entered the grey average, 171 + 60 = 231
            // over 3 would give 77, and the grey 20 rows would fail.
            RunCase(pc, kKey | 0xAB000000u);
        }
    }
}
