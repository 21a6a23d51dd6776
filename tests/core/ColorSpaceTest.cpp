/*
 * Checks the conversions between RGB, HSB, HLS, XYZ, Lab, CMY and CMYK, first against values
 * worked out by hand and then against independent implementations. Little CMS is the reference for
 * Lab, QColor for the hue models and the transicc tool for conversions through ICC profiles.
 * Random inputs come from fixed seeds, so failures can be repeated. The last test covers the
 * functions that turn one colour into several models at once, with their rules for hue, clamping
 * and null outputs.
 */
#include <gtest/gtest.h>

#include <lcms2.h>

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ColorSpace.h"

using namespace fncMath;

namespace {

// Both transicc and the transforms built in the test read this profile, so their results can be
// compared; the test fails early when it is not installed.
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Hue is a circle, so the shorter way round counts: 359 and 1 differ by 358 directly, but by 360 -
// 358 = 2 across zero. Both hues must lie in 0 to 360.
double HueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// Runs transicc on whitespace-separated colours, one per line, and returns its numbers.
std::vector<std::vector<double>> RunTransicc(const std::string& args, const std::vector<std::vector<double>>& colours)
{
    // The process ID in the names keeps test processes that run at the same time from overwriting
    // each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("ov_transicc_in_" + std::to_string(::getpid()))).string();
    const std::string out = (dir / ("ov_transicc_out_" + std::to_string(::getpid()))).string();
    {
        // The stream lives in its own block so that it is flushed and closed before the command
        // reads the file.
        std::ofstream f(in);
        for (const auto& c : colours) {
            for (double v : c)
                f << v << ' ';
            f << '\n';
        }
    }
    const std::string cmd = "transicc -n " + args + " < " + in + " > " + out + " 2>/dev/null";
    // A failed command leaves the result empty; callers notice it by comparing the number of rows
    // with the number of colours they sent.
    const int rc = std::system(cmd.c_str());
    std::vector<std::vector<double>> result;
    if (rc == 0) {
        std::ifstream f(out);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream ls(line);
            std::vector<double> v;
            double d;
            // Reading stops at the first thing that is not a number, and lines without a leading
            // number are dropped, so each row kept is one colour.
            while (ls >> d)
                v.push_back(d);
            if (!v.empty())
                result.push_back(v);
        }
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

// Owns the two profiles and the transform and releases them when a test ends, even through a
// failed ASSERT. Null handles are skipped, so it may be only partly filled. It must not be copied,
// as both copies would release the same handles.
struct LcmsTransform {
    cmsHPROFILE in = nullptr;
    cmsHPROFILE out = nullptr;
    cmsHTRANSFORM t = nullptr;
    ~LcmsTransform()
    {
        if (t)
            cmsDeleteTransform(t);
        if (in)
            cmsCloseProfile(in);
        if (out)
            cmsCloseProfile(out);
    }
};

}  // namespace

TEST(ColorSpace, HueModelsOfGreysAndWhite)
{
    for (double g : {0.0, 0.25, 0.5, 1.0}) {
        // The outputs start at -1 so that one left unwritten is noticed. A grey has no hue and
        // would divide by a zero spread; the expected answer is exactly 0 for hue and saturation.
        double h = -1, s = -1, v = -1, l = -1;
        RGBtoHSB(g, g, g, h, s, v);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(v, g);
        RGBtoHLS(g, g, g, h, l, s);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(l, g);
    }
}

TEST(ColorSpace, HueModelsKnownColours)
{
    struct Case {
        double r, g, b;
        double hsbH, hsbS, hsbV;
        double hlsH, hlsL, hlsS;
    };
    // Last row: the maximum is 0.8, the minimum 0.2 and the spread 0.6. Hue is 240 + 60 * (0.2 -
    // 0.4) / 0.6 = 220, HSB saturation 0.6 / 0.8 = 0.75, lightness 0.5 and HLS saturation 0.6 / 1
    // = 0.6.
    const Case cases[] = {
        {1, 0, 0, 0, 1, 1, 0, 0.5, 1},
        {0, 1, 0, 120, 1, 1, 120, 0.5, 1},
        {0, 0, 1, 240, 1, 1, 240, 0.5, 1},
        {1, 0, 1, 300, 1, 1, 300, 0.5, 1},
        {0.5, 0.25, 0.25, 0, 0.5, 0.5, 0, 0.375, 1.0 / 3.0},
        {0.2, 0.4, 0.8, 220, 0.75, 0.8, 220, 0.5, 0.6},
    };
    for (const Case& c : cases) {
        double h, s, v, l;
        RGBtoHSB(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.hsbH, 1e-12);
        EXPECT_NEAR(s, c.hsbS, 1e-12);
        EXPECT_NEAR(v, c.hsbV, 1e-12);
        // Mind the order of the outputs: lightness comes before saturation here, while RGBtoHSB
        // gives saturation before brightness.
        RGBtoHLS(c.r, c.g, c.b, h, l, s);
        EXPECT_NEAR(h, c.hlsH, 1e-12);
        EXPECT_NEAR(l, c.hlsL, 1e-12);
        EXPECT_NEAR(s, c.hlsS, 1e-12);

        // The same row is then used backwards, so each pair of functions must also undo each
        // other.
        double r, g, b;
        HSBtoRGB(c.hsbH, c.hsbS, c.hsbV, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
        HLStoRGB(c.hlsH, c.hlsL, c.hlsS, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
    }
}

TEST(ColorSpace, HSBtoRGBWritesEveryHue)
{
    // The colour at hue 0 is the reference for 360, for the tiny negative hue and for hues that
    // are not finite.
    double r0, g0, b0;
    HSBtoRGB(0, 0.8, 0.9, r0, g0, b0);
    double r, g, b;
    HSBtoRGB(360, 0.8, 0.9, r, g, b);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
    EXPECT_EQ(b, b0);

    // Hues outside 0..360 are taken modulo 360 instead of leaving the outputs unwritten.
    struct Case {
        double hue, same;
    };
    // 1e-300 - 360 is exactly -360 in double precision, so that entry repeats the one before it.
    // The last entry lies inside the range and must pass through unchanged.
    const Case cases[] = {{-30, 330}, {400, 40}, {720, 0}, {-360, 0}, {1e-300 - 360, 0}, {359.9999, 359.9999}};
    for (const Case& c : cases) {
        double rw, gw, bw;
        HSBtoRGB(c.same, 0.7, 0.6, rw, gw, bw);
        // NaN fails any EXPECT_NEAR, so an output the function does not write cannot pass by
        // keeping an old value.
        r = g = b = std::numeric_limits<double>::quiet_NaN();
        HSBtoRGB(c.hue, 0.7, 0.6, r, g, b);
        EXPECT_NEAR(r, rw, 1e-9) << c.hue;
        EXPECT_NEAR(g, gw, 1e-9) << c.hue;
        EXPECT_NEAR(b, bw, 1e-9) << c.hue;
    }
    // A tiny negative hue rounds to 360 after the wrap and counts as 0.
    HSBtoRGB(-1e-20, 0.8, 0.9, r, g, b);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(b, b0);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        r = g = b = -1;
        HSBtoRGB(bad, 0.8, 0.9, r, g, b);
        EXPECT_EQ(r, r0);
        EXPECT_EQ(g, g0);
        EXPECT_EQ(b, b0);
    }
}

TEST(ColorSpace, HLSValueWrapsOnce)
{
    // The value climbs from the low to the high bound over 0 to 60, stays high until 180, falls
    // until 240 and then stays low. So -30 becomes 330 and gives 0.2, and 210 is halfway down: 0.2
    // + 0.6 * 30 / 60 = 0.5.
    EXPECT_DOUBLE_EQ(HLSValue(-30, 0.2, 0.8), HLSValue(330, 0.2, 0.8));
    EXPECT_DOUBLE_EQ(HLSValue(400, 0.2, 0.8), HLSValue(40, 0.2, 0.8));
    // -400 stays outside after one wrap and extrapolates the first ramp.
    EXPECT_DOUBLE_EQ(HLSValue(-400, 0.2, 0.8), 0.2 + 0.6 * -40.0 / 60.0);
    EXPECT_DOUBLE_EQ(HLSValue(120, 0.2, 0.8), 0.8);
    EXPECT_DOUBLE_EQ(HLSValue(210, 0.2, 0.8), 0.5);
    EXPECT_DOUBLE_EQ(HLSValue(300, 0.2, 0.8), 0.2);
}

TEST(ColorSpace, DeviceIndependentModels)
{
    double L, a, b;
    RGBtoLab(1, 1, 1, L, a, b);
    EXPECT_NEAR(L, 100, 1e-3);
    EXPECT_NEAR(a, 0, 0.02);
    EXPECT_NEAR(b, 0, 0.02);
    RGBtoLab(0, 0, 0, L, a, b);
    EXPECT_NEAR(L, 0, 1e-12);

    double r, g, bl;
    XYZtoRGB(10, 60, 5, r, g, bl);  // a saturated green outside the sRGB gamut
    // XYZ is on a scale of 0 to 100, and colours sRGB cannot show are returned as they come, with
    // channels below 0 or above 1. Clamping is left to the caller.
    EXPECT_TRUE(r < 0 || g > 1 || bl < 0);

    EXPECT_NEAR(GetLightness(1, 1, 1), 100, 1e-3);
    // A channel of 0.5 is about 0.214 in linear light, and 116 times its cube root minus 16 is
    // 53.39. Lightness therefore has to undo the sRGB curve first.
    EXPECT_NEAR(GetLightness(0.5, 0.5, 0.5), 53.39, 0.01);
    double X, Y, Z;
    RGBtoXYZ(0.5, 0.5, 0.5, X, Y, Z);
    XYZtoLab(X, Y, Z, L, a, b);
    // The shortcut must agree with the L from the full way through XYZ and Lab.
    EXPECT_NEAR(GetLightness(0.5, 0.5, 0.5), L, 1e-9);
    // The result is the weighted sum of the channels, so white gives the sum of the three weights.
    EXPECT_DOUBLE_EQ(GetBrigtness(1, 1, 1), 0.212671 + 0.71516 + 0.072169);
}

TEST(ColorSpace, LabRoundTrip)
{
    // The two sRGB matrices are rounded independently, so the way back differs from the input
    // by a few ten-thousandths: far below one step of an 8-bit channel.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    // Only the largest error over all colours and channels is kept, so one check covers the whole
    // run. The limit of 5e-4 is about an eighth of an 8-bit step, 1 / 255 = 0.0039.
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const double in[3] = {u(rng), u(rng), u(rng)};
        double L, a, b, out[3];
        RGBtoLab(in[0], in[1], in[2], L, a, b);
        LabtoRGB(L, a, b, out[0], out[1], out[2]);
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(out[c] - in[c]));
    }
    EXPECT_LT(worst, 5e-4);
}

TEST(ColorSpace, RGBtoLabMatchesLittleCms)
{
    LcmsTransform x;
    x.in = cmsCreate_sRGBProfile();
    x.out = cmsCreateXYZProfile();
    x.t = cmsCreateTransform(x.in, TYPE_RGB_DBL, x.out, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(x.t, nullptr);
    // Little CMS delivers XYZ relative to D50, while the expected Lab values refer to D65. Each
    // colour is therefore adapted to this white point before it becomes Lab; without that step
    // even neutral colours would differ.
    const cmsCIEXYZ d65{0.95047, 1.0, 1.08883};

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        const double rgb[3] = {u(rng), u(rng), u(rng)};
        cmsCIEXYZ xyz, adapted;
        cmsDoTransform(x.t, rgb, &xyz, 1);
        cmsAdaptToIlluminant(&adapted, cmsD50_XYZ(), &d65, &xyz);
        cmsCIELab ref;
        cmsXYZ2Lab(&d65, &ref, &adapted);
        double L, a, b;
        RGBtoLab(rgb[0], rgb[1], rgb[2], L, a, b);
        // The error is the straight-line distance in Lab, so L, a and b are judged together.
        worst = std::max(worst, std::sqrt((L - ref.L) * (L - ref.L) + (a - ref.a) * (a - ref.a) +
                                          (b - ref.b) * (b - ref.b)));
    }
    EXPECT_LE(worst, 0.05);
}

TEST(ColorSpace, HueModelsMatchQColor)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        const double r = byte(rng) / 255.0, g = byte(rng) / 255.0, b = byte(rng) / 255.0;
        // QColor works in single precision and stores 16-bit components, hence tolerances of 1e-4
        // instead of the 1e-12 used for exact values.
        const QColor q = QColor::fromRgbF(float(r), float(g), float(b));

        float qh, qs, qv, ql;
        q.getHsvF(&qh, &qs, &qv);
        double h, s, v;
        RGBtoHSB(r, g, b, h, s, v);
        EXPECT_NEAR(s, qs, 1e-4);
        EXPECT_NEAR(v, qv, 1e-4);
        // QColor gives hue as a fraction of a turn, so it is multiplied by 360, and the limit of
        // 360e-4 degrees is the same 1e-4 of a turn. The distance is taken round the circle
        // because a hue near 0 may come out near 360 on the other side.
        if (qh < 0)
            EXPECT_EQ(h, 0);  // Qt reports -1 for greys, we report 0
        else
            EXPECT_LT(HueDistance(h, 360.0 * qh), 360e-4);

        q.getHslF(&qh, &qs, &ql);
        double l;
        RGBtoHLS(r, g, b, h, l, s);
        EXPECT_NEAR(s, qs, 1e-4);
        EXPECT_NEAR(l, ql, 1e-4);
        if (qh < 0)
            EXPECT_EQ(h, 0);
        else
            EXPECT_LT(HueDistance(h, 360.0 * qh), 360e-4);
    }

    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 20000; ++i) {
        // The factor 0.9999 keeps h / 360 below 1 even after it is narrowed to float. x serves as
        // brightness in the first comparison and as lightness in the second.
        const double h = 360.0 * u(rng) * 0.9999, s = u(rng), x = u(rng);
        double r, g, b;
        float qr, qg, qb;
        HSBtoRGB(h, s, x, r, g, b);
        QColor::fromHsvF(float(h / 360.0), float(s), float(x)).getRgbF(&qr, &qg, &qb);
        EXPECT_NEAR(r, qr, 1e-4);
        EXPECT_NEAR(g, qg, 1e-4);
        EXPECT_NEAR(b, qb, 1e-4);
        // The argument orders differ: HLStoRGB takes lightness before saturation, fromHslF takes
        // saturation first.
        HLStoRGB(h, x, s, r, g, b);
        QColor::fromHslF(float(h / 360.0), float(s), float(x)).getRgbF(&qr, &qg, &qb);
        EXPECT_NEAR(r, qr, 1e-4);
        EXPECT_NEAR(g, qg, 1e-4);
        EXPECT_NEAR(b, qb, 1e-4);
    }
}

TEST(ColorSpace, SubtractiveModels)
{
    struct Case {
        double r, g, b;
        double c, m, y, k;
    };
    // Black is the smallest of the three inks and is subtracted from each, without rescaling the
    // rest. For 0.2, 0.5, 0.8 the inks are 0.8, 0.5, 0.2, so black is 0.2 and 0.6, 0.3, 0 remain.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1},
        {1, 0, 0, 0, 1, 1, 0},
        {0.2, 0.5, 0.8, 0.6, 0.3, 0, 0.2},
        {1.5, 1.2, 1.1, -0.5, -0.2, -0.1, 0},  // black is never negative
    };
    for (const Case& t : cases) {
        double c, m, y, k;
        RGBtoCMYK(t.r, t.g, t.b, c, m, y, k);
        EXPECT_NEAR(c, t.c, 1e-12);
        EXPECT_NEAR(m, t.m, 1e-12);
        EXPECT_NEAR(y, t.y, 1e-12);
        EXPECT_NEAR(k, t.k, 1e-12);
    }
    double r, g, b;
    CMYKtoRGB(0.6, 0.3, 0, 0.2, r, g, b);
    EXPECT_NEAR(r, 0.2, 1e-12);
    EXPECT_NEAR(g, 0.5, 1e-12);
    EXPECT_NEAR(b, 0.8, 1e-12);
    // 0.9 + 0.5 = 1.4 would give a red of -0.4; capping the sum at 1 gives 0.
    CMYKtoRGB(0.9, 0, 0, 0.5, r, g, b);
    EXPECT_EQ(r, 0);  // the sum is capped at full ink

    RGBtoCMY(0.25, 0.5, 1, r, g, b);
    EXPECT_EQ(r, 0.75);
    // The same variables are input and output, which must not disturb the result: 0.75 turns back
    // into 0.25 and 0 into 1.
    CMYtoRGB(r, g, b, r, g, b);
    EXPECT_EQ(r, 0.25);
    EXPECT_EQ(b, 1);
}

TEST(ColorSpace, ByteForms)
{
    int r, g, b;
    // 0.5 * 255 = 127.5 is rounded up to 128, and values outside 0 to 1 end at the nearest bound.
    RGBToColor(0.5, -0.2, 1.3, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
    // Converting a NaN or a huge double straight to int is undefined in C++, so the limits have to
    // apply before the conversion; NaN counts as 0.
    RGBToColor(std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);

    // Channels go to the nearest multiple of 51. 25 / 51 is just under a half and gives 0, 26 / 51
    // is just over and gives 51, and 230 / 51 = 4.51 gives 5 * 51 = 255.
    RGBToWebColor(25, 26, 230, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 51);
    EXPECT_EQ(b, 255);
    // Input outside 0 to 255 still lands on the scale's ends; 128 / 51 = 2.51 gives 3 * 51 = 153.
    RGBToWebColor(-100, 300, 128, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 153);
}

TEST(ColorSpace, CmykToByteColourSaturates)
{
    unsigned char r, g, b;
    // Each ink is added to black before being taken from 255, so green and blue keep 255 - 153 =
    // 102.
    CMYKtoCOLOR_RGB_T(0.6, 0, 0, 0.6, r, g, b, nullptr);
    EXPECT_EQ(r, 0);  // 153 + 153 is cut to 255
    EXPECT_EQ(g, 102);
    EXPECT_EQ(b, 102);
    // Half ink must leave 128; rounding the ink up to 128 first would leave 127.
    CMYKtoCOLOR_RGB_T(0, 0.5, 1, 0, r, g, b, nullptr);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
    // Out-of-range components saturate instead of wrapping round (1.01 would keep 1 of 257).
    CMYKtoCOLOR_RGB_T(1.01, -0.5, std::numeric_limits<double>::quiet_NaN(), 0, r, g, b, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
}

TEST(ColorSpace, TransformFunctionsWithoutATransform)
{
    // A null transform selects the plain formulas. RGB to RGB then has nothing to convert and
    // passes values through unclamped, so 1.5 stays 1.5.
    double c, m, y, k, c2, m2, y2, k2;
    RGBtoCMYK_T(0.2, 0.5, 0.8, c, m, y, k, nullptr);
    RGBtoCMYK(0.2, 0.5, 0.8, c2, m2, y2, k2);
    EXPECT_EQ(c, c2);
    EXPECT_EQ(k, k2);
    double r, g, b;
    CMYKtoRGB_T(0.6, 0.3, 0, 0.2, r, g, b, nullptr);
    EXPECT_NEAR(g, 0.5, 1e-12);
    RGBtoRGB_T(0.1, 0.2, 1.5, r, g, b, nullptr);
    EXPECT_EQ(r, 0.1);
    EXPECT_EQ(b, 1.5);
}

TEST(ColorSpace, TransformFunctionsMatchTransicc)
{
    ASSERT_TRUE(std::filesystem::exists(kCmykProfile)) << "install libgs-common";
    LcmsTransform toCmyk, toRgb, rgbToRgb;
    toCmyk.in = cmsCreate_sRGBProfile();
    toCmyk.out = cmsOpenProfileFromFile(kCmykProfile, "r");
    ASSERT_NE(toCmyk.out, nullptr);
    // Unoptimised, so the 16-bit transforms evaluate the profiles as transicc does rather than
    // through a precalculated grid.
    toCmyk.t = cmsCreateTransform(toCmyk.in, TYPE_RGB_16, toCmyk.out, TYPE_CMYK_16, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOOPTIMIZE);
    // The profile is opened a second time because each LcmsTransform closes its own handles.
    toRgb.in = cmsOpenProfileFromFile(kCmykProfile, "r");
    toRgb.out = cmsCreate_sRGBProfile();
    toRgb.t = cmsCreateTransform(toRgb.in, TYPE_CMYK_16, toRgb.out, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                 cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(toCmyk.t, nullptr);
    ASSERT_NE(toRgb.t, nullptr);

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 100);
    // Black, white and full ink come first, followed by 200 random colours. The numbers are in
    // transicc's units, 0 to 255 for RGB and 0 to 100 for ink, and are divided by these when
    // passed to the functions under test.
    std::vector<std::vector<double>> rgbIn{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 128, 255}};
    std::vector<std::vector<double>> cmykIn{{0, 0, 0, 0}, {100, 100, 100, 100}, {60, 0, 0, 60}, {0, 50, 100, 0}};
    for (int i = 0; i < 200; ++i) {
        rgbIn.push_back({double(byte(rng)), double(byte(rng)), double(byte(rng))});
        cmykIn.push_back({double(percent(rng)), double(percent(rng)), double(percent(rng)), double(percent(rng))});
    }
    // Intent 1 is relative colorimetric, the same as in the transforms above; another intent would
    // give different colours. The quotes keep the shell from expanding the asterisk.
    const auto cmykRef = RunTransicc(std::string("-t1 -i'*sRGB' -o") + kCmykProfile, rgbIn);
    auto rgbRef = RunTransicc(std::string("-t1 -i") + kCmykProfile + " -o'*sRGB'", cmykIn);
    ASSERT_EQ(cmykRef.size(), rgbIn.size()) << "transicc (liblcms2-utils) did not run";
    ASSERT_EQ(rgbRef.size(), cmykIn.size());

    // transicc works unbounded: colours outside the sRGB gamut come out below 0 or above 255,
    // where a 16-bit transform saturates. Compare with the saturated value.
    for (auto& c : rgbRef)
        for (double& v : c)
            v = std::clamp(v, 0.0, 255.0);
    const double tol = 1.0 / 255.0;
    for (size_t i = 0; i < rgbIn.size(); ++i) {
        double c, m, y, k;
        RGBtoCMYK_T(rgbIn[i][0] / 255, rgbIn[i][1] / 255, rgbIn[i][2] / 255, c, m, y, k, toCmyk.t);
        // The row's length is checked before it is indexed, as transicc's output decides how many
        // numbers it has.
        ASSERT_EQ(cmykRef[i].size(), 4u);
        EXPECT_NEAR(c, cmykRef[i][0] / 100, tol) << i;
        EXPECT_NEAR(m, cmykRef[i][1] / 100, tol) << i;
        EXPECT_NEAR(y, cmykRef[i][2] / 100, tol) << i;
        EXPECT_NEAR(k, cmykRef[i][3] / 100, tol) << i;
    }
    for (size_t i = 0; i < cmykIn.size(); ++i) {
        const double* in = cmykIn[i].data();
        double r, g, b;
        CMYKtoRGB_T(in[0] / 100, in[1] / 100, in[2] / 100, in[3] / 100, r, g, b, toRgb.t);
        ASSERT_EQ(rgbRef[i].size(), 3u);
        EXPECT_NEAR(r, rgbRef[i][0] / 255, tol) << i;
        EXPECT_NEAR(g, rgbRef[i][1] / 255, tol) << i;
        EXPECT_NEAR(b, rgbRef[i][2] / 255, tol) << i;
        unsigned char rb, gb, bb;
        CMYKtoCOLOR_RGB_T(in[0] / 100, in[1] / 100, in[2] / 100, in[3] / 100, rb, gb, bb, toRgb.t);
        // Bytes are the high eight bits of the words: up to one level below 255 x the value.
        EXPECT_NEAR(rb, rgbRef[i][0], 1.5) << i;
        EXPECT_NEAR(gb, rgbRef[i][1], 1.5) << i;
        EXPECT_NEAR(bb, rgbRef[i][2], 1.5) << i;
    }

    // Out-of-range components are clamped before the 16-bit scaling.
    double c1, m1, y1, k1, c2, m2, y2, k2;
    // 1.2 must act as 1 and -0.3 as 0. A plain scaling to 16 bits would leave the range of a word.
    RGBtoCMYK_T(1.2, -0.3, 0.5, c1, m1, y1, k1, toCmyk.t);
    RGBtoCMYK_T(1.0, 0.0, 0.5, c2, m2, y2, k2, toCmyk.t);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(k1, k2);

    // RGB to RGB through an sRGB-to-sRGB transform is (nearly) the identity.
    rgbToRgb.in = cmsCreate_sRGBProfile();
    rgbToRgb.out = cmsCreate_sRGBProfile();
    // This transform may be optimised by Little CMS, so the result is held to 2e-3, about half an
    // 8-bit step, and not to equality.
    rgbToRgb.t = cmsCreateTransform(rgbToRgb.in, TYPE_RGB_16, rgbToRgb.out, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    double r, g, b;
    RGBtoRGB_T(0.25, 0.5, 0.75, r, g, b, rgbToRgb.t);
    EXPECT_NEAR(r, 0.25, 2e-3);
    EXPECT_NEAR(g, 0.5, 2e-3);
    EXPECT_NEAR(b, 0.75, 2e-3);

    // A transform whose formats do not fit the direction falls back to the plain conversion.
    RGBtoCMYK_T(0.2, 0.5, 0.8, c1, m1, y1, k1, toRgb.t);
    RGBtoCMYK(0.2, 0.5, 0.8, c2, m2, y2, k2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(k1, k2);
}

TEST(ColorSpace, EveryModelAtOnce)
{
    double grey;
    HSB hsb;
    HLS hls;
    LAB lab;
    CMYK cmyk;
    // Pure red shows the grey value to be the red weight alone, and its inks are full magenta and
    // yellow without black.
    RGBToOther(ov::RGB(255, 0, 0), &grey, &hsb, &hls, &lab, &cmyk);
    EXPECT_DOUBLE_EQ(grey, 0.212671);
    EXPECT_EQ(hsb.hue, 0);
    EXPECT_EQ(hsb.saturation, 1);
    EXPECT_EQ(hls.lightness, 0.5);
    EXPECT_NEAR(lab.L, 53.24, 0.01);
    EXPECT_EQ(cmyk.magenta, 1);
    EXPECT_EQ(cmyk.black, 0);

    // The whole-degree hue: a computed hue of 119.99999 reads 120; the HLS hue follows it.
    double r, g, b;
    HSBtoRGB(119.99999995, 1, 1, r, g, b);
    int rb, gb, bb;
    RGBToColor(r, g, b, rb, gb, bb);
    COLORREF colour = 0;
    HSB hsbOut;
    // Inks of 1 - r, 1 - g and 1 - b with no black describe the same colour as r, g, b, so the
    // colour returned must match the bytes from RGBToColor.
    CMYKToOther(CMYK{1 - r, 1 - g, 1 - b, 0}, &grey, &colour, &hsbOut, &hls, &lab);
    EXPECT_EQ(hsbOut.hue, 120);
    EXPECT_EQ(hls.hue, 120);
    EXPECT_EQ(colour, ov::RGB(uint8_t(rb), uint8_t(gb), uint8_t(bb)));

    // 359.5 reads 359, so the hue is cut to whole degrees and not rounded; only a value a hair
    // below the next degree, such as the one above, moves up.
    HSBtoRGB(359.5, 1, 1, r, g, b);
    CMYKToOther(CMYK{1 - r, 1 - g, 1 - b, 0}, nullptr, nullptr, &hsbOut, &hls, nullptr);
    EXPECT_EQ(hsbOut.hue, 359);
    EXPECT_EQ(hls.hue, 359);

    // A source that carries a hue hands it to the other hue model unchanged.
    HSBToOther(HSB{200.5, 0.5, 0.5}, nullptr, nullptr, &hls, nullptr, nullptr);
    EXPECT_EQ(hls.hue, 200.5);
    HLSToOther(HLS{33.25, 0.5, 0.5}, nullptr, nullptr, &hsbOut, nullptr, nullptr);
    EXPECT_EQ(hsbOut.hue, 33.25);

    // Grey is clamped; Lab out of gamut is clamped per channel before reporting.
    GrayToOther(1.7, &colour, &hsbOut, &hls, &lab, &cmyk);
    EXPECT_EQ(colour, ov::RGB(255, 255, 255));
    EXPECT_EQ(cmyk.black, 0);
    EXPECT_NEAR(lab.L, 100, 1e-3);
    // This Lab colour needs a negative green channel. It is set to 0 before the other models are
    // computed, which also keeps grey between 0 and 1.
    LabToOther(LAB{50, 120, -120}, &grey, &colour, &hsbOut, &hls, &cmyk);
    EXPECT_GE(grey, 0);
    EXPECT_LE(grey, 1);
    EXPECT_EQ(ov::GetGValue(colour), 0);

    // Null outputs are skipped.
    RGBToOther(ov::RGB(1, 2, 3), nullptr, nullptr, nullptr, nullptr, nullptr);
}
