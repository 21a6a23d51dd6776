/*
 * Turns the band values under the cursor into the texts of the information pane. ConvertValues
 * scales the samples to 0 to 1 by their display ranges, takes them to RGB by the raster's own
 * mode, and from there to the mode shown; ChannelTexts puts the labels before the results.
 * SameInput lets a caller keep earlier texts while the input is unchanged. The other functions
 * format coordinates and image properties, and PixelIndex and ResolutionText refuse numbers that
 * do not fit their integer type. Nothing is kept between calls, so their order is free.
 */
#include "CursorReadout.h"

#include <cmath>
#include <cstring>
#include <string>

#include "NavigatorStrings.h"
#include "core/ColorSpace.h"
#include "platform/Numbers.h"

namespace navigator {

namespace {

// The labels of C0 to C3 by mode; 0 for a label that is empty.
constexpr int kReadoutLabels[7][kChannelCount] = {
    {0, 0, 0, 0},
    {IDS_NAV_LABEL_GREY, 0, 0, 0},
    {IDS_NAV_LABEL_RED, IDS_NAV_LABEL_GREEN, IDS_NAV_LABEL_BLUE, 0},
    {IDS_NAV_LABEL_HUE, IDS_NAV_LABEL_SATURATION, IDS_NAV_LABEL_BRIGHTNESS, 0},
    {IDS_NAV_LABEL_HUE, IDS_NAV_LABEL_LIGHTNESS, IDS_NAV_LABEL_SATURATION, 0},
    {IDS_NAV_LABEL_LAB_L, IDS_NAV_LABEL_LAB_A, IDS_NAV_LABEL_LAB_B, 0},
    {IDS_NAV_LABEL_CYAN, IDS_NAV_LABEL_MAGENTA, IDS_NAV_LABEL_YELLOW, IDS_NAV_LABEL_BLACK},
};

// Float, double and the complex types show decimals.
constexpr int kFirstFloatType = 7;

// printf's "%.<precision>f" of the value, written with ov::WriteFixed: the same text (both give
// the exactly rounded fixed form) without printf's cost, which the readout pays for every number
// at every mouse move.
void AppendFixed(std::string& text, double v, int precision)
{
    // Room for the largest double, 309 digits before the point, with sign, point and the few
    // decimals used here; when WriteFixed returns null, printf's formatting takes over.
    char digits[400];
    if (char* end = ov::WriteFixed(digits, digits + sizeof digits, v, precision))
        text.append(digits, end);
    else
        text += ov::FormatC("%.*f", precision, v);
}

std::string Fixed(double v, int precision)
{
    std::string text;
    AppendFixed(text, v, precision);
    return text;
}

std::string ReadoutPercent(double v)
{
    return Fixed(v, 1) + "%";
}

// A value of a band as a pixel value: decimals for the float types, whole numbers below.
std::string ReadoutValue(double v, const ChannelSample& channel)
{
    if (channel.band < 0)
        return {};
    return channel.pixelType >= kFirstFloatType ? Fixed(v, 2) : Fixed(v, 0);
}

}  // namespace

bool SameInput(const ReadoutInput& a, const ReadoutInput& b)
{
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (a.rasterMode != b.rasterMode || a.displayMode != b.displayMode || a.showPercent != b.showPercent ||
        a.valuesValid != b.valuesValid)
        return false;
    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelSample& x = a.channels[i];
        const ChannelSample& y = b.channels[i];
        if (x.band != y.band || x.pixelType != y.pixelType || !same(x.value, y.value) || !same(x.low, y.low) ||
            !same(x.high, y.high))
            return false;
    }
    return true;
}

int EffectiveMode(const ReadoutInput& input)
{
    const int mode = input.displayMode ? input.displayMode : input.rasterMode;
    // An unknown mode becomes grey, even when it came from displayMode: 9 gives 1, not the
    // raster's mode. The result also indexes kReadoutLabels, so it must stay within 1 to 6.
    return mode >= 1 && mode <= 6 ? mode : 1;
}

std::array<double, kChannelCount> ConvertValues(const ReadoutInput& input)
{
    double lo[kChannelCount];
    double span[kChannelCount];
    double n[kChannelCount];
    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelSample& c = input.channels[i];
        lo[i] = c.low;
        span[i] = c.high - c.low;
        // With a range of 0 to 255, a value of 51 becomes 0.2. A range of zero width would divide
        // by zero, so there the bare distance from low is used. Values outside the range are not
        // clamped here and give results below 0 or above 1.
        n[i] = span[i] != 0 ? (c.value - lo[i]) / span[i] : c.value - lo[i];
    }
    // 1. The source colour in 0 to 1 by the raster's own mode.
    double r = 0;
    double g = 0;
    double b = 0;
    switch (input.rasterMode) {
    case 2:
        r = n[0];
        g = n[1];
        b = n[2];
        break;
    case 3:
        fncMath::HSBtoRGB(360 * n[0], n[1], n[2], r, g, b);
        break;
    case 4:
        fncMath::HLStoRGB(360 * n[0], n[1], n[2], r, g, b);
        break;
    case 5:
        // L runs from 0 to 100, a and b from -128 to 127, so a sample halfway through its range
        // gives L = 50 or a = -0.5.
        fncMath::LabtoRGB(100 * n[0], 255 * n[1] - 128, 255 * n[2] - 128, r, g, b);
        break;
    case 6:
        fncMath::CMYKtoRGB(n[0], n[1], n[2], n[3], r, g, b);
        break;
    default:
        // Grey: one band stands for all three.
        r = g = b = n[0];
        // The other two channels take over the grey band's range, because a display in RGB scales
        // the three results by lo and span: 51 on a range of 0 to 255 then comes back as 51 for
        // red, green and blue alike.
        lo[1] = lo[2] = lo[0];
        span[1] = span[2] = span[0];
        break;
    }
    // 2. The values in the mode shown.
    const bool percent = input.showPercent != 0;
    std::array<double, kChannelCount> c{};
    switch (EffectiveMode(input)) {
    case 2: {
        const double rgb[3] = {r, g, b};
        // Values go back to the band's own range: 0.25 on a range of 0 to 1000 gives 250, or 25 as
        // a percentage.
        for (int k = 0; k < 3; ++k)
            c[k] = percent ? 100 * rgb[k] : lo[k] + rgb[k] * span[k];
        break;
    }
    case 3: {
        double h = 0, s = 0, v = 0;
        fncMath::RGBtoHSB(r, g, b, h, s, v);
        c = {h, percent ? 100 * s : s, percent ? 100 * v : v, 0};
        break;
    }
    case 4: {
        double h = 0, l = 0, s = 0;
        fncMath::RGBtoHLS(r, g, b, h, l, s);
        c = {h, percent ? 100 * l : l, percent ? 100 * s : s, 0};
        break;
    }
    case 5: {
        double L = 0, A = 0, B = 0;
        fncMath::RGBtoLab(r, g, b, L, A, B);
        // L already runs to 100; a and b are moved from -128..127 onto 0 to 100, so a neutral a of
        // 0 reads about 50.2 percent.
        c = percent ? std::array<double, 4>{L, (A + 128) * 100 / 255, (B + 128) * 100 / 255, 0}
                    : std::array<double, 4>{L, A, B, 0};
        break;
    }
    case 6: {
        double C = 0, M = 0, Y = 0, K = 0;
        fncMath::RGBtoCMYK(r, g, b, C, M, Y, K);
        const double f = percent ? 100 : 1;
        c = {C * f, M * f, Y * f, K * f};
        break;
    }
    default: {
        // The average, as the readout has always shown grey.
        const double m = (r + g + b) / 3;
        for (int k = 0; k < 3; ++k)
            c[k] = percent ? 100 * m : lo[k] + m * span[k];
        break;
    }
    }
    return c;
}

std::array<std::string, kChannelCount> ChannelTexts(const ReadoutInput& input)
{
    const int mode = EffectiveMode(input);
    std::array<std::string, kChannelCount> numbers;
    if (input.valuesValid) {
        const std::array<double, kChannelCount> c = ConvertValues(input);
        const bool percent = input.showPercent != 0;
        switch (mode) {
        case 1:
            numbers[0] = percent ? ReadoutPercent(c[0]) : ReadoutValue(c[0], input.channels[0]);
            break;
        case 2:
            for (int k = 0; k < 3; ++k)
                numbers[k] = percent ? ReadoutPercent(c[k]) : ReadoutValue(c[k], input.channels[k]);
            break;
        case 3:
        case 4:
            // Hue stays in degrees even when percentages are asked for; only the other two numbers
            // follow the setting.
            numbers[0] = Fixed(c[0], 1) + "\u00B0";
            for (int k = 1; k < 3; ++k)
                numbers[k] = percent ? ReadoutPercent(c[k]) : Fixed(c[k], 2);
            break;
        case 5:
            if (percent) {
                for (int k = 0; k < 3; ++k)
                    numbers[k] = ReadoutPercent(c[k]);
            } else {
                numbers[0] = Fixed(c[0], 1);
                numbers[1] = Fixed(c[1], 2);
                numbers[2] = Fixed(c[2], 2);
            }
            break;
        case 6:
            for (int k = 0; k < 4; ++k)
                numbers[k] = percent ? ReadoutPercent(c[k]) : Fixed(c[k], 2);
            break;
        default:
            break;
        }
    }
    std::array<std::string, kChannelCount> texts;
    for (int k = 0; k < kChannelCount; ++k) {
        const int label = kReadoutLabels[mode][k];
        texts[k] = (label ? Text(label) : std::string()) + numbers[k];
    }
    return texts;
}

std::string CoordinateText(int labelId, double value)
{
    // Built in one string: the coordinates are written at every mouse move.
    std::string text = Text(labelId);
    text += ' ';
    AppendFixed(text, value, 3);
    return text;
}

std::string PixelText(int labelId, const int64_t* value)
{
    if (!value)
        return Text(labelId);
    return Text(labelId) + " " + std::to_string(*value);
}

bool PixelIndex(double offset, double pixelSize, int64_t* index)
{
    // Half a pixel is added because the offset is measured from a pixel's centre: with pixels of
    // 10, offsets from -5 up to just under 5 give 0, and 14 gives (14 + 5) / 10 = 1.9, so 1. Using
    // floor rather than a bare cast puts -6 in pixel -1 instead of 0.
    const double q = std::floor((offset + pixelSize / 2) / pixelSize);
    // 2^63 is the first double past the range.
    if (!std::isfinite(q) || q < -9223372036854775808.0 || q >= 9223372036854775808.0)
        return false;
    *index = static_cast<int64_t>(q);
    return true;
}

std::string ImageSizeText(double width, double height, const std::string& unitName)
{
    return ov::FormatC("%.1f X %.1f  %s", width, height, unitName.c_str());
}

std::string ResolutionText(double dotsPerInch)
{
    const double rounded = dotsPerInch + 0.5;
    // A resolution read from a file may be anything; only an int-sized one is shown.
    if (!std::isfinite(rounded) || rounded <= -2147483649.0 || rounded >= 2147483648.0)
        return {};
    // The cast cuts off the fraction, so 299.6 becomes 300.1 and shows 300; the limits above are
    // exclusive because a value just over -2147483649 still truncates to the lowest int.
    return ov::FormatC("%i  %s", static_cast<int>(rounded), Text(IDS_NAV_DPI).c_str());
}

std::string BitsText(int bitsPerChannel)
{
    return ov::FormatC("%i  %s", bitsPerChannel, Text(IDS_NAV_BITS_PER_CHANNEL).c_str());
}

}  // namespace navigator
