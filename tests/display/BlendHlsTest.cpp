/*
 * Checks the integer conversions between RGB and a hue, lightness and saturation that each run
 * from 0 to 252. Fixed cases pin exact values first, in both directions. Then all 16,777,216
 * colours are converted, held against Qt's HSL within set tolerances, and converted back. The last
 * test demands equality instead: the blitters' own conversions must give what the Blend functions
 * give, for every colour and for every HLS triple. The tests share no state, and the two
 * exhaustive ones count all mismatches but report only the first ten.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/BlendHls.h"
#include "display/HlsBlendOps.h"

namespace {

struct Hls {
    int h, l, s;
};

Hls ToHls(int r, int g, int b)
{
    int16_t h, l, s;
    BlendRGBToHLS(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), &h, &l, &s);
    return {h, l, s};
}

}  // namespace

TEST(BlendHls, ExactCases)
{
    struct Case {
        int r, g, b;
        Hls hls;
    };
    // The expected values follow from max and min scaled to 252. For 40,120,90 the sum of max and
    // min is 160, so lightness is 160 * 252 / 510 = 79. Saturation is 80 / 160 * 252 = 126, and
    // the hue of 157.5 degrees becomes 110.25, kept as 110. Greys have no hue or saturation, and
    // both are expected as 0.
    const Case cases[] = {
        {255, 0, 0, {0, 126, 252}},     {0, 255, 0, {84, 126, 252}},   {0, 0, 255, {168, 126, 252}},
        {128, 128, 128, {0, 126, 0}},   {255, 255, 255, {0, 252, 0}},  {0, 0, 0, {0, 0, 0}},
        {200, 50, 50, {0, 124, 151}},   {40, 120, 90, {110, 79, 126}},
    };
    for (const Case& c : cases) {
        const Hls got = ToHls(c.r, c.g, c.b);
        EXPECT_EQ(got.h, c.hls.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.l, c.hls.l) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.s, c.hls.s) << c.r << "," << c.g << "," << c.b;
    }
    struct Back {
        Hls hls;
        int r, g, b;
    };
    const Back backs[] = {
        {{0, 126, 0}, 127, 127, 127},   // grey 128 comes back as 126 * 255 / 252
        {{0, 252, 0}, 255, 255, 255},   {{0, 0, 0}, 0, 0, 0},
        {{0, 126, 252}, 255, 0, 0},     {{84, 126, 252}, 0, 255, 0}, {{168, 126, 252}, 0, 0, 255},
    };
    for (const Back& c : backs) {
        uint8_t r, g, b;
        BlendHLSToRGB(static_cast<int16_t>(c.hls.h), static_cast<int16_t>(c.hls.l), static_cast<int16_t>(c.hls.s), &r,
                      &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(BlendHls, HueToValueRamp)
{
    // The ramp has corners at 42, 126 and 168, which are a sixth, a half and two thirds of the
    // circle of 252. It rises from the first value to the second, stays there, falls back and then
    // stays low. At 21 it gives 10 + 1785 / 42 = 52, the added 21 being half the divisor for
    // rounding.
    EXPECT_EQ(BlendHueToValue(10, 94, 0), 10);
    EXPECT_EQ(BlendHueToValue(10, 94, 21), 10 + (84 * 21 + 21) / 42);
    EXPECT_EQ(BlendHueToValue(10, 94, 42), 94);
    EXPECT_EQ(BlendHueToValue(10, 94, 125), 94);
    EXPECT_EQ(BlendHueToValue(10, 94, 147), 10 + (84 * 21 + 21) / 42);
    EXPECT_EQ(BlendHueToValue(10, 94, 168), 10);
    EXPECT_EQ(BlendHueToValue(10, 94, 252), 10);
    // Hues outside the circle wrap once: -84 + 252 = 168 and 336 - 252 = 84.
    EXPECT_EQ(BlendHueToValue(10, 94, -84), BlendHueToValue(10, 94, 168));
    EXPECT_EQ(BlendHueToValue(10, 94, 336), BlendHueToValue(10, 94, 84));
}

// Every 24-bit colour against Qt's floating-point and integer HSL, and back again.
TEST(BlendHls, AgreesWithQtOverAllColours)
{
    double worstL = 0, worstH = 0, worstS = 0;
    int worstBack = 0;
    int failures = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const Hls o = ToHls(r, g, b);
                const QColor c = QColor::fromRgb(r, g, b);
                float qh, qs, ql;
                c.getHslF(&qh, &qs, &ql);

                const double dl = std::abs(o.l - ql * 252.0);
                worstL = std::max(worstL, dl);
                // Two yardsticks: half a unit against Qt's floating-point lightness, and one step
                // of 0 to 255 against its integer one.
                bool bad = dl > 0.5 || std::abs(o.l * 255.0 / 252.0 - c.lightness()) > 1.0;
                // The hue of a near-grey means little, and Qt reports -1 for a true grey, so
                // weakly saturated colours are left out.
                if (qs > 0.05f) {
                    double dh = std::abs(o.h - qh * 252.0);
                    // Hue is a circle, so the shorter way round counts: 251 against 1 is 2 apart,
                    // not 250.
                    dh = std::min(dh, 252.0 - dh);
                    worstH = std::max(worstH, dh);
                    // Half-way hues round up here, while Qt keeps its hue in hundredths of a
                    // degree (0.007 of our units), which puts it a hair either side.
                    bad = bad || dh > 0.51;
                }
                // At either end of the lightness scale saturation divides by almost nothing, so it
                // is compared only in between.
                if (o.l > 0 && o.l < 252) {
                    const double ds = std::abs(o.s - qs * 252.0);
                    worstS = std::max(worstS, ds);
                    bad = bad || ds > 2.5;
                }
                if (o.s >= 32) {
                    // One hue unit is 360 / 252, about 1.43 degrees, and Qt's integer hue is in
                    // whole degrees, hence the wider tolerance of 2.
                    double dh = std::abs(o.h * 360.0 / 252.0 - c.hslHue());
                    dh = std::min(dh, 360.0 - dh);
                    bad = bad || dh > 2.0;
                    // At lightness 252 the few colours one step from white are fully saturated
                    // here, while Qt rounds their saturation to 0.
                    if (o.l < 252) {
                        bad = bad || std::abs(o.s * 255.0 / 252.0 - c.hslSaturation()) > 3.0;
                    }
                }

                uint8_t r2, g2, b2;
                BlendHLSToRGB(static_cast<int16_t>(o.h), static_cast<int16_t>(o.l), static_cast<int16_t>(o.s), &r2,
                              &g2, &b2);
                // The trip back can't be exact, as 253 lightness steps stand for 256 levels: grey
                // 128 becomes 126 and returns as 127. The channel that is furthest off decides.
                const int back = std::max({std::abs(r2 - r), std::abs(g2 - g), std::abs(b2 - b)});
                worstBack = std::max(worstBack, back);
                bad = bad || back > 4;
                // The increment sits behind the test of bad, so each bad colour is counted once,
                // and those after the tenth are counted without a message.
                if (bad && ++failures <= 10) {
                    ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": ours " << o.h << "/" << o.l << "/"
                                  << o.s << ", Qt " << qh * 252 << "/" << ql * 252 << "/" << qs * 252 << ", back "
                                  << int(r2) << "," << int(g2) << "," << int(b2);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
    std::printf("worst differences: lightness %.3f, hue %.3f, saturation %.3f, round trip %d\n", worstL, worstH, worstS,
                worstBack);
}

// The blitters' branch-free conversions give the very values of the reference functions, for
// every colour and for every hue, lightness and saturation.
TEST(BlendHls, BlitterConversionsMatchTheReferenceEverywhere)
{
    // One counter serves both loops, so if the first uses up the ten messages, mismatches in the
    // second show only in the final count.
    int failures = 0;
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t g = 0; g < 256; ++g) {
            for (uint32_t b = 0; b < 256; ++b) {
                const Hls want = ToHls(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
                const ov::blit::HlsValue got = ov::blit::HlsOf(r, g, b);
                if ((static_cast<int>(got.h) != want.h || static_cast<int>(got.l) != want.l ||
                     static_cast<int>(got.s) != want.s) &&
                    ++failures <= 10) {
                    ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": " << got.h << "/" << got.l << "/"
                                  << got.s << " against " << want.h << "/" << want.l << "/" << want.s;
                }
            }
        }
    }
    // All 253 * 253 * 253 triples are tried, including those that no RGB colour converts to,
    // because the HLS blend modes combine components of two different colours.
    for (uint32_t h = 0; h <= 252; ++h) {
        for (uint32_t l = 0; l <= 252; ++l) {
            for (uint32_t s = 0; s <= 252; ++s) {
                uint8_t r, g, b;
                BlendHLSToRGB(static_cast<int16_t>(h), static_cast<int16_t>(l), static_cast<int16_t>(s), &r, &g, &b);
                uint32_t fb, fg, fr;
                // The results come out blue first, while BlendHLSToRGB gives red first.
                ov::blit::RgbOf(h, l, s, fb, fg, fr);
                if ((fr != r || fg != g || fb != b) && ++failures <= 10) {
                    ADD_FAILURE() << "hls " << h << "/" << l << "/" << s << ": " << fr << "," << fg << "," << fb
                                  << " against " << int(r) << "," << int(g) << "," << int(b);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}
