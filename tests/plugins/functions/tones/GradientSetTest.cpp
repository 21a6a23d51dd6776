// The gradient generator: the 24 built-in kinds, the key gradient (ends and inner keys for every
// key count), and sampling with classes, inversion and an empty interval.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GradientSet.h"

namespace {

using tones::CGradientSet;
using tones::CKeyGradient;
using tones::ColorWord;

// A set with the channel range and ramp size and no store behind it.
void RangeOnly(CGradientSet& set, int ramp, int low, int high)
{
    set.Init(nullptr, ramp, low, high);
}

std::vector<uint32_t> Kind(CGradientSet& set, int kind, int n, int reverse = 0)
{
    std::vector<uint32_t> table(static_cast<size_t>(n));
    set.FillKind(kind, table.data(), n, reverse);
    return table;
}

}  // namespace

TEST(GradientSet, BuiltInKindsAtTheirFirstMiddleAndLastEntries)
{
    // The middle column is entry 128. In kinds 0 to 12 a channel stays fixed or moves one level
    // per entry, so 128 appears there directly. Kinds from 15 on have fractional steps: kind 15
    // takes red from 128 to 255, and 128 + 127 * 128 / 255 = 191.7 is expected as 192.
    const struct {
        int kind;
        uint32_t first, middle, last;
    } rows[] = {
        {0, ColorWord(0, 0, 0), ColorWord(128, 128, 128), ColorWord(255, 255, 255)},
        {1, ColorWord(0, 0, 0), ColorWord(128, 0, 0), ColorWord(255, 0, 0)},
        {2, ColorWord(0, 0, 0), ColorWord(0, 128, 0), ColorWord(0, 255, 0)},
        {3, ColorWord(0, 0, 0), ColorWord(0, 0, 128), ColorWord(0, 0, 255)},
        {4, ColorWord(0, 0, 0), ColorWord(128, 128, 0), ColorWord(255, 255, 0)},
        {5, ColorWord(0, 0, 0), ColorWord(128, 0, 128), ColorWord(255, 0, 255)},
        {6, ColorWord(0, 0, 0), ColorWord(0, 128, 128), ColorWord(0, 255, 255)},
        {7, ColorWord(0, 255, 255), ColorWord(128, 255, 255), ColorWord(255, 255, 255)},
        {8, ColorWord(255, 0, 255), ColorWord(255, 128, 255), ColorWord(255, 255, 255)},
        {9, ColorWord(255, 255, 0), ColorWord(255, 255, 128), ColorWord(255, 255, 255)},
        {10, ColorWord(0, 0, 255), ColorWord(128, 128, 255), ColorWord(255, 255, 255)},
        {11, ColorWord(0, 255, 0), ColorWord(128, 255, 128), ColorWord(255, 255, 255)},
        {12, ColorWord(255, 0, 0), ColorWord(255, 128, 128), ColorWord(255, 255, 255)},
        {13, ColorWord(255, 0, 0), ColorWord(0, 249, 255), ColorWord(255, 0, 0)},
        {14, ColorWord(127, 0, 0), ColorWord(127, 128, 128), ColorWord(127, 255, 255)},
        {15, ColorWord(128, 64, 0), ColorWord(192, 160, 0), ColorWord(255, 255, 0)},
        {16, ColorWord(102, 0, 0), ColorWord(178, 128, 64), ColorWord(254, 255, 128)},
        {17, ColorWord(170, 64, 36), ColorWord(213, 149, 124), ColorWord(255, 232, 211)},
        {18, ColorWord(0, 127, 63), ColorWord(0, 191, 159), ColorWord(0, 255, 254)},
        {19, ColorWord(0, 102, 0), ColorWord(64, 179, 128), ColorWord(127, 254, 254)},
        {20, ColorWord(64, 170, 64), ColorWord(138, 213, 149), ColorWord(211, 255, 232)},
        {21, ColorWord(63, 0, 127), ColorWord(159, 0, 191), ColorWord(254, 0, 255)},
        {22, ColorWord(0, 0, 102), ColorWord(128, 64, 179), ColorWord(254, 127, 254)},
        {23, ColorWord(64, 64, 170), ColorWord(149, 138, 213), ColorWord(232, 211, 255)},
    };
    CGradientSet set;
    RangeOnly(set, 256, 0, 255);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto table = Kind(set, row.kind, 256);
        EXPECT_EQ(table[0], row.first);
        EXPECT_EQ(table[128], row.middle);
        EXPECT_EQ(table[255], row.last);
        // Reversed, the same table back to front.
        const auto reversed = Kind(set, row.kind, 256, 1);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(reversed[static_cast<size_t>(i)], table[static_cast<size_t>(255 - i)]) << i;
    }
    // The spectrum's sixths saturate at the next pure colour.
    const auto spectrum = Kind(set, 13, 256);
    // These values fit a step of 6 per entry. Entry 64 is 22 steps past entry 42, so red has
    // fallen to 255 - 132 = 123. Entry 254 is 42 steps past 212, so blue is down to 255 - 252 = 3;
    // one more step would give -3, hence the clamp at entry 255.
    EXPECT_EQ(spectrum[64], ColorWord(123, 255, 0));
    EXPECT_EQ(spectrum[192], ColorWord(132, 0, 255));
    EXPECT_EQ(spectrum[254], ColorWord(255, 0, 3));
    // Any other kind is kind 0; nothing is written for an empty table.
    EXPECT_EQ(Kind(set, 24, 256), Kind(set, 0, 256));
    EXPECT_EQ(Kind(set, -1, 256), Kind(set, 0, 256));
    // The start value 7 is not the black that kind 0 puts first, so even one stray write would
    // show.
    uint32_t untouched = 7;
    set.FillKind(0, &untouched, 0, 0);
    EXPECT_EQ(untouched, 7u);
}

TEST(GradientSet, NarrowChannelRange)
{
    CGradientSet set;
    RangeOnly(set, 256, 10, 200);
    const auto grey = Kind(set, 0, 256);
    EXPECT_EQ(grey.front(), ColorWord(10, 10, 10));
    EXPECT_EQ(grey.back(), ColorWord(200, 200, 200));
    // Kind 14 holds red at the middle of the channel range: (10 + 200) / 2 = 105 here, 127 for 0
    // to 255. The shift keeps everything above bit 15, so the top byte must be zero too.
    for (uint32_t c : Kind(set, 14, 256))
        ASSERT_EQ(c >> 16, 105u);
}

TEST(KeyGradient, KeysStandAtTheSegmentEnds)
{
    const uint32_t black = ColorWord(0, 0, 0);
    const uint32_t white = ColorWord(255, 255, 255);
    CKeyGradient grey;
    // A new key gradient runs from black to white over two keys. With 8 entries the level is i *
    // 255 / 7 rounded down, so entry 2 is 72.86 and gives 72.
    grey.SetSize(8);
    std::vector<int> levels;
    for (int i = 0; i < 8; ++i) {
        const uint32_t c = grey.GetColors()[i];
        ASSERT_EQ(c, ColorWord(static_cast<int>(c & 0xFF), static_cast<int>(c & 0xFF), static_cast<int>(c & 0xFF)));
        levels.push_back(static_cast<int>(c & 0xFF));
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 36, 72, 109, 145, 182, 218, 255}));

    CKeyGradient rgb;
    rgb.SetSize(12);
    // The count is raised before the keys are set because key indexes are held to the keys in use;
    // with the two default keys, index 2 would land on key 1.
    rgb.SetKeys(3);
    // SetKey takes red in the low byte, the reverse of the ColorWord layout, so 0x0000FF comes
    // back from GetKey as pure red.
    rgb.SetKey(0, 0x0000FF);
    rgb.SetKey(1, 0x00FF00);
    rgb.SetKey(2, 0xFF0000);
    EXPECT_EQ(rgb.GetKey(0), ColorWord(255, 0, 0));
    // Two segments share the 12 entries, 0 to 5 and 6 to 11. Each reaches its own end keys, so the
    // inner key fills both entry 5 and entry 6.
    EXPECT_EQ(rgb.GetColors()[5], ColorWord(0, 255, 0));
    EXPECT_EQ(rgb.GetColors()[6], ColorWord(0, 255, 0));
    EXPECT_EQ(rgb.GetColors()[11], ColorWord(0, 0, 255));

    // Four alternating keys over 256 colours: the inner keys at 85/86 and 170/171, the last at 255.
    CKeyGradient four;
    four.SetKeys(4);
    const uint32_t* c = four.GetColors();
    const struct {
        int entry;
        uint32_t color;
    } at[] = {{0, black}, {85, white}, {86, white}, {170, black}, {171, black}, {255, white}};
    for (const auto& a : at)
        EXPECT_EQ(c[a.entry], a.color) << a.entry;

    // Every key count: the first entry is key 0 and the last entry the last key.
    CKeyGradient any;
    // Keys alternate black and white from key 0, so an odd count ends on black and an even one on
    // white. At 255 keys there are 254 segments for 256 entries, which leaves hardly any room for
    // blending.
    for (int m = 2; m <= 255; ++m) {
        any.SetKeys(m);
        ASSERT_EQ(any.GetColors()[0], black) << m;
        ASSERT_EQ(any.GetColors()[255], m % 2 ? black : white) << m;
    }
}

TEST(KeyGradient, KeyCountAndIndexAreHeld)
{
    CKeyGradient g;
    EXPECT_EQ(g.GetKeyCount(), 2);
    EXPECT_EQ(g.GetColorCount(), 256);
    // Key counts are held to the range 2 to 255: 1 becomes 2 and 300 becomes 255.
    g.SetKeys(1);
    EXPECT_EQ(g.GetKeyCount(), 2);
    EXPECT_EQ(g.GetKey(1), ColorWord(255, 255, 255));
    g.SetKeys(300);
    EXPECT_EQ(g.GetKeyCount(), 255);
    // Indexes are held to the existing keys: 999 reaches the last one, 254, and -4 reaches key 0,
    // which is still black.
    g.SetKey(999, 0x123456);
    EXPECT_EQ(g.GetKey(254), ColorWord(0x56, 0x34, 0x12));
    EXPECT_EQ(g.GetKey(-4), ColorWord(0, 0, 0));
}

TEST(GradientSet, SamplingCopiesQuantisesInvertsAndHoldsAnEmptyInterval)
{
    CGradientSet set;
    RangeOnly(set, 256, 0, 255);
    CGradientSet ramp;
    RangeOnly(ramp, 256, 0, 255);
    std::vector<uint32_t> colors = Kind(ramp, 13, 256);
    GRADIENT_FILE_ITEM item{};
    item.count = 256;
    item.colors = colors.data();
    set.AddItem(item);
    ASSERT_EQ(set.GetCount(), 1);
    auto out = [&] { return std::vector<uint32_t>(set.Output(), set.Output() + set.GetOutputSize()); };

    // The arguments are output size, entry, invert flag, the two ends of the interval and the
    // number of classes, 0 for none. With 256 outputs over 0 to 255, each output lands on its own
    // table entry. Sample takes the same arguments without the size and keeps the size set here.
    set.SampleTo(256, 0, 0, 0, 255, 0);
    EXPECT_EQ(out(), colors);
    set.Sample(0, 1, 0, 255, 0);
    EXPECT_EQ(out(), std::vector<uint32_t>(colors.rbegin(), colors.rend()));
    set.Sample(0, 0, 0, 255, 2);
    for (size_t j = 0; j < 256; ++j)
        ASSERT_EQ(out()[j], j < 128 ? colors.front() : colors.back()) << j;
    // An interval inside the output: the first colour before it, the last after it.
    set.SampleTo(300, 0, 0, 20, 275, 0);
    EXPECT_EQ(out()[0], colors.front());
    EXPECT_EQ(out()[20], colors.front());
    EXPECT_EQ(out()[275], colors.back());
    EXPECT_EQ(out()[299], colors.back());
    // An empty interval divides by nothing.
    set.SampleTo(8, 0, 0, 3, 3, 0);
    EXPECT_EQ(out(), (std::vector<uint32_t>{colors.front(), colors.front(), colors.front(), colors.front(),
                                            colors.back(), colors.back(), colors.back(), colors.back()}));
}

TEST(GradientSet, NamesAndEntriesOutsideTheList)
{
    CGradientSet set;
    RangeOnly(set, 4, 0, 255);
    uint32_t colors[4] = {1, 2, 3, 4};
    GRADIENT_FILE_ITEM item{};
    item.count = 4;
    item.colors = colors;
    set.AddItem(item);
    set.SetName(0, std::string(200, 'x'));
    EXPECT_EQ(std::string(set.GetName(0)), std::string(127, 'x'));
    set.SetName(0, "Радуга");
    // SetName takes UTF-8 and the entry holds Windows-1251, so these six letters are six bytes in
    // GetName, while GetNameUtf8 converts them back.
    EXPECT_EQ(std::string(set.GetName(0)), "\xD0\xE0\xE4\xF3\xE3\xE0");
    EXPECT_EQ(set.GetNameUtf8(0), "Радуга");
    // Outside the list GetName answers null, whereas the colour, rename, sample and remove calls
    // throw.
    EXPECT_EQ(set.GetName(1), nullptr);
    EXPECT_THROW(set.GetColors(1), std::out_of_range);
    EXPECT_THROW(set.SetName(-1, "a"), std::out_of_range);
    EXPECT_THROW(set.Sample(3, 0, 0, 3, 0), std::out_of_range);
    EXPECT_THROW(set.RemoveItem(1), std::out_of_range);
    // The entry owns a copy of its colours.
    colors[0] = 99;
    EXPECT_EQ(set.GetColors(0)[0], 1u);
    set.RemoveItem(0);
    EXPECT_EQ(set.GetCount(), 0);
}
