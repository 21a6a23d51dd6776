// The information pane's conversions and texts: band values in every colour mode, as values
// and as percentages, and the coordinate, size and image texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "CursorReadout.h"

namespace {

using navigator::ChannelSample;
using navigator::ReadoutInput;

ChannelSample Band(int band, double value, double low, double high, int pixelType = 1)
{
    ChannelSample s;
    s.band = band;
    s.value = value;
    s.low = low;
    s.high = high;
    s.pixelType = pixelType;
    return s;
}

ReadoutInput Rgb(double r, double g, double b, int displayMode = 0, int percent = 0, int pixelType = 1)
{
    ReadoutInput in;
    in.rasterMode = 2;
    in.displayMode = displayMode;
    in.showPercent = percent;
    in.channels[0] = Band(0, r, 0, 255, pixelType);
    in.channels[1] = Band(1, g, 0, 255, pixelType);
    in.channels[2] = Band(2, b, 0, 255, pixelType);
    in.valuesValid = true;
    return in;
}

ReadoutInput Grey(double v, double low = 0, double high = 255)
{
    ReadoutInput in;
    in.rasterMode = 1;
    in.channels[0] = Band(0, v, low, high);
    in.valuesValid = true;
    return in;
}

struct TextRow {
    const char* name;
    ReadoutInput input;
    std::string c0, c1, c2, c3;
};

TEST(NavigatorReadout, ChannelTextsByModeAndKind)
{
    const TextRow rows[] = {
        {"rgb bytes, own mode", Rgb(255, 0, 0), "R : 255", "G : 0", "B : 0", ""},
        {"rgb percent", Rgb(255, 0, 0, 0, 1), "R : 100.0%", "G : 0.0%", "B : 0.0%", ""},
        {"rgb float shows decimals", Rgb(127.5, 0, 255, 0, 0, 7), "R : 127.50", "G : 0.00", "B : 255.00", ""},
        {"rgb as grey: the average", Rgb(255, 0, 0, 1), "K : 85", "", "", ""},
        {"rgb as grey percent", Rgb(255, 0, 0, 1, 1), "K : 33.3%", "", "", ""},
        {"rgb as hsb", Rgb(255, 0, 0, 3), "H : 0.0\u00B0", "S : 1.00", "B : 1.00", ""},
        {"rgb as hsb percent", Rgb(0, 0, 255, 3, 1), "H : 240.0\u00B0", "S : 100.0%", "B : 100.0%", ""},
        {"rgb as hls percent", Rgb(0, 255, 0, 4, 1), "H : 120.0\u00B0", "L : 50.0%", "S : 100.0%", ""},
        {"rgb as cmyk", Rgb(255, 0, 0, 6), "C : 0.00", "M : 1.00", "Y : 1.00", "K : 0.00"},
        {"rgb as cmyk percent", Rgb(0, 0, 0, 6, 1), "C : 0.0%", "M : 0.0%", "Y : 0.0%", "K : 100.0%"},
        {"black as lab", Rgb(0, 0, 0, 5), "L : 0.0", "a : 0.00", "b : 0.00", ""},
        {"black as lab percent", Rgb(0, 0, 0, 5, 1), "L : 0.0%", "a : 50.2%", "b : 50.2%", ""},
        {"grey as hsb has no hue", [] { auto g = Grey(200); g.displayMode = 3; return g; }(), "H : 0.0\u00B0",
         "S : 0.00", "B : 0.78", ""},
        {"grey at its low end is 0 %", [] { auto g = Grey(-40, -40, 900); g.showPercent = 1; return g; }(),
         "K : 0.0%", "", "", ""},
        {"grey of an empty range: the difference", [] { auto g = Grey(12, 10, 10); g.showPercent = 1; return g; }(),
         "K : 200.0%", "", "", ""},
        {"outside the image: labels alone", [] { auto g = Rgb(1, 2, 3); g.valuesValid = false; return g; }(), "R : ",
         "G : ", "B : ", ""},
    };
    for (const TextRow& row : rows) {
        const auto t = navigator::ChannelTexts(row.input);
        EXPECT_EQ(t[0], row.c0) << row.name;
        EXPECT_EQ(t[1], row.c1) << row.name;
        EXPECT_EQ(t[2], row.c2) << row.name;
        EXPECT_EQ(t[3], row.c3) << row.name;
    }
}

TEST(NavigatorReadout, MissingBandLeavesItsNumberEmpty)
{
    // A displayed band the raster does not have reads as band -1: value 0, no number.
    ReadoutInput in = Rgb(255, 128, 0);
    in.channels[2] = ChannelSample{};
    const auto t = navigator::ChannelTexts(in);
    EXPECT_EQ(t[0], "R : 255");
    EXPECT_EQ(t[1], "G : 128");
    EXPECT_EQ(t[2], "B : ");
}

TEST(NavigatorReadout, NumbersAreInTheCLocale)
{
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    // A locale with a decimal comma would turn "0.50" into "0,50"; the pane never does.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
        EXPECT_EQ(navigator::CoordinateText(4000, 0.5), "X : 0.500");
        EXPECT_EQ(navigator::ChannelTexts(Rgb(127.5, 0, 0, 0, 0, 7))[0], "R : 127.50");
    }
    std::setlocale(LC_NUMERIC, "C");
}

TEST(NavigatorReadout, CoordinateAndImageTexts)
{
    const int64_t pixel = -12345678901234LL;
    EXPECT_EQ(navigator::CoordinateText(4000, 1234.56789), "X : 1234.568");
    EXPECT_EQ(navigator::PixelText(4001, &pixel), "Y : -12345678901234");
    EXPECT_EQ(navigator::PixelText(4002, nullptr), "W :");
    EXPECT_EQ(navigator::ImageSizeText(255, 255, "м"), "255.0 X 255.0  м");
    EXPECT_EQ(navigator::ResolutionText(299.6), "300  dpi");
    EXPECT_EQ(navigator::BitsText(8), "8  Бит/Канал");
}

// The numbers are exactly what printf writes with the same precision, for halves that round
// either way, signs, the extremes, infinities and not-a-number.
TEST(NavigatorReadout, NumbersAsPrintfWritesThem)
{
    const double values[] = {0.0, -0.0, 0.0005, 0.0015, 0.125, -2.5, 1234.56789, 127.5, 254.995,
                             -6000000.0004999997, 9.2233720368547758e18, 1.7976931348623157e308, -4.9e-324,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    const auto printed = [](const char* format, double v) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, format, v);
        return std::string(buffer);
    };
    for (double v : values) {
        EXPECT_EQ(navigator::CoordinateText(4000, v), "X :" + printed(" %.3f", v)) << v;
        // A red value of an integer band (no decimals) and of a float band, over a 0 to 1 range
        // so that the value passes through unchanged (a negative zero or a not-a-number would not
        // keep its sign through the arithmetic).
        if (std::isnan(v) || (v == 0 && std::signbit(v)))
            continue;
        for (const auto& [pixelType, format] : {std::pair{1, "%.f"}, std::pair{7, "%.2f"}}) {
            ReadoutInput rgb = Rgb(v, 0, 0, 0, 0, pixelType);
            rgb.channels[0].high = 1;
            EXPECT_EQ(navigator::ChannelTexts(rgb)[0], "R : " + printed(format, v)) << v << " " << pixelType;
        }
    }
    for (int64_t p : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(navigator::PixelText(4001, &p), "Y : " + std::to_string(p));
}

TEST(NavigatorReadout, ValuesFromFilesNeverReachIntegerConversionsUnchecked)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double dpi : {nan, inf, -inf, 3e9, -3e9})
        EXPECT_EQ(navigator::ResolutionText(dpi), "") << dpi;
    int64_t index = 7;
    struct {
        double offset, size;
        bool ok;
        int64_t expect;
    } rows[] = {
        {5.2, 1, true, 5}, {-0.4, 1, true, 0}, {-0.6, 1, true, -1}, {10, 0, false, 0}, {0, 0, false, 0},
        {1e300, 1e-300, false, 0}, {nan, 1, false, 0}, {4.0, 2.0, true, 2},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(navigator::PixelIndex(r.offset, r.size, &index), r.ok) << r.offset << " / " << r.size;
        if (r.ok) {
            EXPECT_EQ(index, r.expect) << r.offset;
        }
    }
}

}  // namespace

// The pane keeps the channel texts while the input stays the same: any field that changes the
// texts must make the input another one, -0 against 0 too ("-0" and "0"); a NaN read again is
// the same input.
TEST(NavigatorReadout, SameInputSeesEveryFieldThatChangesTheTexts)
{
    using Change = void (*)(ReadoutInput&);
    const std::pair<const char*, Change> changes[] = {
        {"raster mode", [](ReadoutInput& in) { in.rasterMode = 3; }},
        {"display mode", [](ReadoutInput& in) { in.displayMode = 6; }},
        {"percent", [](ReadoutInput& in) { in.showPercent = 1; }},
        {"valid", [](ReadoutInput& in) { in.valuesValid = false; }},
        {"band", [](ReadoutInput& in) { in.channels[2].band = -1; }},
        {"pixel type", [](ReadoutInput& in) { in.channels[1].pixelType = 7; }},
        {"value", [](ReadoutInput& in) { in.channels[0].value = 11; }},
        {"low", [](ReadoutInput& in) { in.channels[1].low = 1; }},
        {"high", [](ReadoutInput& in) { in.channels[2].high = 254; }},
        {"fourth channel", [](ReadoutInput& in) { in.channels[3].value = 1; }},
    };
    const ReadoutInput base = Rgb(10, 20, 30);
    EXPECT_TRUE(navigator::SameInput(base, Rgb(10, 20, 30)));
    for (const auto& [name, change] : changes) {
        ReadoutInput other = base;
        change(other);
        EXPECT_FALSE(navigator::SameInput(base, other)) << name;
        EXPECT_FALSE(navigator::SameInput(other, base)) << name;
    }
    // As percentages the sign of a 0 reaches the text.
    ReadoutInput zero = Rgb(0, 0, 0, 0, 1, 7);
    ReadoutInput negativeZero = zero;
    negativeZero.channels[0].value = -0.0;
    EXPECT_NE(navigator::ChannelTexts(zero)[0], navigator::ChannelTexts(negativeZero)[0]);
    EXPECT_FALSE(navigator::SameInput(zero, negativeZero));
    ReadoutInput nan = zero;
    nan.channels[1].value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(navigator::SameInput(nan, nan));
}
