// Pixel readers and writers, colour-mode conversions and blend procedures; the common blend
// modes are checked against Qt's compositing on an opaque destination.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

#include "core/ColorSpace.h"
#include "core/RandomSeq.h"
#include "raster/RasterProcs.h"

namespace {

RASTER_BLEND_DATA Pixel(int mode, int channels, double alpha, double c0, double c1 = 0, double c2 = 0, double c3 = 0)
{
    RASTER_BLEND_DATA p{};
    p.convertIn = CRasterPROCS::PointerConvertProc(mode, mode);
    p.convertBack = p.convertIn;
    p.colorMode = mode;
    p.channelCount = channels;
    p.alpha = alpha;
    p.channel[0] = c0;
    p.channel[1] = c1;
    p.channel[2] = c2;
    p.channel[3] = c3;
    return p;
}

// One grey blend: result channel and alpha.
std::pair<double, double> BlendGrey(int mode, double d, double ad, double s, double as)
{
    RASTER_BLEND_DATA dst = Pixel(1, 1, ad, d);
    RASTER_BLEND_DATA src = Pixel(1, 1, as, s);
    CRasterPROCS::GetBlendingFunction(mode)(&dst, &src);
    return {dst.channel[0], dst.alpha};
}

}  // namespace

TEST(RasterProcs, ReadersByTypeAndSelector)
{
    unsigned char bytes[32] = {};
    uint32_t i = 0;
    // Type 7 with selector 1 reads opaque, type 3 with selector -1 reads empty, type 11 is unknown.
    std::memset(bytes, 0x7f, sizeof bytes);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(7, 1)(bytes, i), 1.0);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(3, -1)(bytes, i), 0.0);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(11, 0)(bytes, i), 0.0);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(0, 0)(bytes, i), 0.0);

    const double cd[4] = {0, 0, 3, 4};
    std::memcpy(bytes, cd, sizeof cd);
    i = 1;
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(10, 0)(bytes, i), 5.0);
    const float cf[4] = {0, 0, 3, 4};
    std::memcpy(bytes, cf, sizeof cf);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(9, 0)(bytes, i), 5.0);

    const int16_t sh[2] = {7, -300};
    std::memcpy(bytes, sh, sizeof sh);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(4, 0)(bytes, i), -300.0);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(3, 0)(bytes, i), 65236.0);
    const uint8_t ch[2] = {1, 0xff};
    std::memcpy(bytes, ch, sizeof ch);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(1, 0)(bytes, i), 255.0);
    EXPECT_EQ(CRasterPROCS::PointerGetValueProc(2, 0)(bytes, i), -1.0);
}

TEST(RasterProcs, WritersTruncateAndKeepLowBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int type;
        double value;
        uint64_t stored;  // the bytes of the element, little-endian
    };
    const Case cases[] = {
        {1, 255.9, 255}, {1, 256.0, 0}, {1, -1.0, 255}, {1, -0.9, 0}, {1, 511.5, 255},
        {2, 200.0, 200}, {2, -128.7, 0x80},
        {3, 65536.0 + 7, 7}, {3, -2.0, 0xfffe}, {4, -1.5, 0xffff},
        {5, 4294967296.0 + 9, 9}, {5, -1.0, 0xffffffff}, {6, 2147483648.0, 0x80000000},
        // Values the hardware cannot convert store 0.
        {1, nan, 0}, {1, inf, 0}, {1, -inf, 0}, {3, 1e19, 0}, {5, -1e300, 0},
        {6, 9223372036854775808.0, 0},
        // The lowest 64-bit value converts: its low 32 bits are 0 anyway, one step up is not.
        {5, -9223372036854775808.0 + 4096.0, 4096},
    };
    for (const Case& c : cases) {
        unsigned char bytes[16];
        std::memset(bytes, 0xcc, sizeof bytes);
        uint32_t i = 1;
        double v = c.value;
        CRasterPROCS::PointerSetValueProc(c.type, 0)(bytes, i, v);
        const int width = c.type <= 2 ? 1 : (c.type <= 4 ? 2 : 4);
        uint64_t got = 0;
        std::memcpy(&got, bytes + width, width);
        EXPECT_EQ(got, c.stored) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(bytes[0], 0xcc) << "element 0 untouched";
    }

    // Complex writers store (value, 0); floats round; selector -1 and unknown types store nothing.
    unsigned char bytes[32];
    std::memset(bytes, 0xcc, sizeof bytes);
    uint32_t i = 0;
    double v = 2.5;
    CRasterPROCS::PointerSetValueProc(10, 0)(bytes, i, v);
    double cd[2];
    std::memcpy(cd, bytes, sizeof cd);
    EXPECT_EQ(cd[0], 2.5);
    EXPECT_EQ(cd[1], 0.0);
    v = 1e300;
    CRasterPROCS::PointerSetValueProc(9, 0)(bytes, i, v);
    float cf[2];
    std::memcpy(cf, bytes, sizeof cf);
    EXPECT_TRUE(std::isinf(cf[0]));
    EXPECT_EQ(cf[1], 0.0f);
    std::memset(bytes, 0xcc, sizeof bytes);
    CRasterPROCS::PointerSetValueProc(1, -1)(bytes, i, v);
    CRasterPROCS::PointerSetValueProc(11, 0)(bytes, i, v);
    EXPECT_EQ(bytes[0], 0xcc);
}

TEST(RasterProcs, Conversions)
{
    // Equal modes and modes outside 1..6 change nothing.
    for (auto [from, to] : {std::pair{2, 2}, {6, 6}, {0, 9}, {7, 2}, {3, 0}}) {
        RASTER_BLEND_DATA p = Pixel(2, 3, 1, 0.1, 0.2, 0.3, 0.4);
        CRasterPROCS::PointerConvertProc(from, to)(&p);
        EXPECT_EQ(p.channel[0], 0.1);
        EXPECT_EQ(p.channel[1], 0.2);
        EXPECT_EQ(p.channel[2], 0.3);
        EXPECT_EQ(p.channel[3], 0.4);
    }
    // RGB to grey is the plain mean; the other channels stay.
    RASTER_BLEND_DATA p = Pixel(2, 3, 1, 1, 0, 0, 0.7);
    CRasterPROCS::PointerConvertProc(2, 1)(&p);
    EXPECT_DOUBLE_EQ(p.channel[0], 1.0 / 3.0);
    EXPECT_EQ(p.channel[3], 0.7);
    // Grey to RGB copies the level into the second and third channels.
    p = Pixel(1, 1, 1, 0.25, 9, 9, 9);
    CRasterPROCS::PointerConvertProc(1, 2)(&p);
    EXPECT_EQ(p.channel[1], 0.25);
    EXPECT_EQ(p.channel[2], 0.25);
    EXPECT_EQ(p.channel[3], 9);
    EXPECT_EQ(p.channelCount, 1);

    // Every pair round-trips through RGB on a colour that every model holds exactly enough.
    const double rgb[3] = {0.8, 0.3, 0.55};
    for (int mode = 3; mode <= 6; ++mode) {
        RASTER_BLEND_DATA q = Pixel(2, 3, 1, rgb[0], rgb[1], rgb[2]);
        CRasterPROCS::PointerConvertProc(2, mode)(&q);
        for (int other = 3; other <= 6; ++other) {
            if (other == mode)
                continue;
            RASTER_BLEND_DATA r = q;
            CRasterPROCS::PointerConvertProc(mode, other)(&r);
            CRasterPROCS::PointerConvertProc(other, 2)(&r);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(r.channel[c], rgb[c], 1e-4) << mode << " -> " << other;
        }
    }
    // Normalised channels: HSB hue is divided by 360, Lab a and b are shifted by 128 over 255.
    p = Pixel(2, 3, 1, 0, 0, 1);
    CRasterPROCS::PointerConvertProc(2, 3)(&p);
    EXPECT_NEAR(p.channel[0], 240.0 / 360.0, 1e-12);
    p = Pixel(2, 3, 1, 0.5, 0.5, 0.5);
    CRasterPROCS::PointerConvertProc(2, 5)(&p);
    double L, a, b;
    fncMath::RGBtoLab(0.5, 0.5, 0.5, L, a, b);
    EXPECT_NEAR(p.channel[0], L / 100.0, 1e-12);
    EXPECT_NEAR(p.channel[1], (a + 128.0) / 255.0, 1e-12);
}

TEST(RasterProcs, BlendEdgeCases)
{
    struct Case {
        int mode;
        double d, ad, s, as;
        double channel, alpha;
    };
    const Case cases[] = {
        {0, 0.3, 0.0, 0.8, 0.0, 0.0, 0.0},     // nothing opaque: cleared
        {0, 0.3, 0.2, 0.8, 1.0, 0.8, 1.0},     // opaque source wins whatever the destination
        {2, 0.5, 1.0, 0.5, 1.0, 0.25, 1.0},    // Multiply
        {12, 0.2, 1.0, 0.6, 1.0, 0.5, 1.0},    // Exclusion (house formula)
        {8, 0.6, 1.0, 0.2, 1.0, 0.0, 1.0},     // ColorBurn (house formula)
        {7, 0.6, 1.0, 0.7, 1.0, 1.0, 1.0},     // ColorDodge (house formula)
        {5, 0.2, 1.0, 0.2, 1.0, 2 * 0.35 * 0.2, 1.0},  // SoftLight pulls s toward 0.5 first
        {99, 0.3, 0.2, 0.8, 1.0, 0.8, 1.0},    // an unknown mode is Normal
        {-3, 0.3, 0.2, 0.8, 1.0, 0.8, 1.0},
        {11, 0.3, 1.0, 0.8, 0.5, 0.3 + 0.5 * (0.5 - 0.3), 1.0},  // Difference at half alpha
    };
    for (const Case& c : cases) {
        auto [ch, al] = BlendGrey(c.mode, c.d, c.ad, c.s, c.as);
        EXPECT_NEAR(ch, c.channel, 1e-12) << "mode " << c.mode;
        EXPECT_NEAR(al, c.alpha, 1e-12) << "mode " << c.mode;
    }
}

// A combined alpha of exactly 1/255 is blended, also where the doubles put it a few units of
// rounding below; the next step of byte alphas at whole-percent opacities below it is cleared.
TEST(RasterProcs, BlendAlphaFloor)
{
    const double k = 1.0 / 255.0, step = 1.0 / (255.0 * 25500.0);
    struct Case {
        double ad, as;
        double channel;  // -1: cleared
    };
    const Case cases[] = {
        {0.0, k, 0.9},        {k, 0.0, 0.4},        {0.0, 2.0 / 255.0 * 0.5, 0.9},
        {0.0, k - step, -1},  {k - step, 0.0, -1},  {0.0, 1.0 / 255.0 * 0.5, -1},
    };
    for (const Case& c : cases) {
        auto [ch, al] = BlendGrey(0, 0.4, c.ad, 0.9, c.as);
        if (c.channel < 0) {
            EXPECT_EQ(ch, 0.0) << c.ad << " " << c.as;
            EXPECT_LT(al, k - step / 2) << c.ad << " " << c.as;
        } else {
            EXPECT_NEAR(ch, c.channel, 1e-9) << c.ad << " " << c.as;
            EXPECT_NEAR(al, k, 1e-15) << c.ad << " " << c.as;
        }
    }
}

TEST(RasterProcs, DissolveDrawsFromTheSequence)
{
    fncMath::Cfnc_RandomSeqD seq;
    seq.BuildRandomArray(64);
    int landed = 0;
    for (int i = 0; i < 64; ++i) {
        RASTER_BLEND_DATA d = Pixel(1, 1, 0.3, 0.1);
        RASTER_BLEND_DATA s = Pixel(1, 1, 0.5, 0.9);
        s.random = &seq;
        const double expect = seq.GetNext();
        seq.SetShift(i);  // put the position back to the value just read
        CRasterPROCS::Dissolve(&d, &s);
        if (expect <= 0.5) {
            ++landed;
            EXPECT_EQ(d.channel[0], 0.9);
            EXPECT_EQ(d.alpha, 1.0);
        } else {
            EXPECT_EQ(d.channel[0], 0.1);
            EXPECT_EQ(d.alpha, 0.3);
        }
        EXPECT_EQ(seq.GetPosition(), i + 1);
    }
    EXPECT_GT(landed, 0);
    EXPECT_LT(landed, 64);
}

TEST(RasterProcs, HlsModesTakeTheirChannels)
{
    // Destination and source in RGB, blended in HLS as the layer merge sets them up.
    auto setUp = [](RASTER_BLEND_DATA& p) {
        p.convertIn = CRasterPROCS::PointerConvertProc(2, 4);
        p.convertBack = CRasterPROCS::PointerConvertProc(4, 2);
    };
    const double dRgb[3] = {0.2, 0.6, 0.4};
    const double sRgb[3] = {0.9, 0.1, 0.3};
    double dh, dl, ds, sh, sl, ss;
    fncMath::RGBtoHLS(dRgb[0], dRgb[1], dRgb[2], dh, dl, ds);
    fncMath::RGBtoHLS(sRgb[0], sRgb[1], sRgb[2], sh, sl, ss);
    struct Case {
        int mode;
        double h, l, s;
    };
    const Case cases[] = {{13, sh, dl, ds}, {14, dh, dl, ss}, {15, sh, dl, ss}, {16, dh, sl, ds}};
    for (const Case& c : cases) {
        RASTER_BLEND_DATA d = Pixel(2, 3, 1.0, dRgb[0], dRgb[1], dRgb[2]);
        RASTER_BLEND_DATA s = Pixel(2, 3, 1.0, sRgb[0], sRgb[1], sRgb[2]);
        setUp(d);
        setUp(s);
        CRasterPROCS::GetBlendingFunction(c.mode)(&d, &s);
        double r, g, b;
        fncMath::HLStoRGB(c.h, c.l, c.s, r, g, b);
        EXPECT_NEAR(d.channel[0], r, 1e-9) << c.mode;
        EXPECT_NEAR(d.channel[1], g, 1e-9) << c.mode;
        EXPECT_NEAR(d.channel[2], b, 1e-9) << c.mode;
    }
    // Too transparent: the destination is cleared in its own mode before any conversion.
    RASTER_BLEND_DATA d = Pixel(2, 3, 0.0, 0.5, 0.5, 0.5);
    RASTER_BLEND_DATA s = Pixel(2, 3, 0.0, 0.5, 0.5, 0.5);
    setUp(d);
    setUp(s);
    CRasterPROCS::Luminosity(&d, &s);
    EXPECT_EQ(d.channel[0], 0.0);
    EXPECT_EQ(d.channel[2], 0.0);
    EXPECT_EQ(s.channel[0], 0.5);  // the source was not converted
}

// Qt's composition modes on an opaque destination against the matching procedures; with an
// opaque destination the procedures' alpha rule is the W3C one Qt follows.
TEST(RasterProcs, BlendsMatchQtCompositing)
{
    struct Pair {
        QPainter::CompositionMode qt;
        int mode;
    };
    const Pair pairs[] = {
        {QPainter::CompositionMode_SourceOver, 0}, {QPainter::CompositionMode_Multiply, 2},
        {QPainter::CompositionMode_Screen, 3},     {QPainter::CompositionMode_Overlay, 4},
        {QPainter::CompositionMode_HardLight, 6},  {QPainter::CompositionMode_Darken, 9},
        {QPainter::CompositionMode_Lighten, 10},   {QPainter::CompositionMode_Difference, 11},
    };
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> byte(0, 255);
    QImage dst(1, 1, QImage::Format_ARGB32);
    QImage src(1, 1, QImage::Format_ARGB32);
    for (const Pair& p : pairs) {
        int worst = 0;
        for (int n = 0; n < 10000 / 8 + 1; ++n) {
            const QRgb dc = qRgba(byte(rng), byte(rng), byte(rng), 255);
            const QRgb sc = qRgba(byte(rng), byte(rng), byte(rng), byte(rng));
            dst.setPixel(0, 0, dc);
            src.setPixel(0, 0, sc);
            {
                QPainter painter(&dst);
                painter.setCompositionMode(p.qt);
                painter.drawImage(0, 0, src);
            }
            const QRgb q = dst.pixel(0, 0);
            RASTER_BLEND_DATA d = Pixel(2, 3, 1.0, qRed(dc) / 255.0, qGreen(dc) / 255.0, qBlue(dc) / 255.0);
            RASTER_BLEND_DATA s = Pixel(2, 3, qAlpha(sc) / 255.0, qRed(sc) / 255.0, qGreen(sc) / 255.0,
                                        qBlue(sc) / 255.0);
            CRasterPROCS::GetBlendingFunction(p.mode)(&d, &s);
            ASSERT_EQ(d.alpha, 1.0);
            const int ours[3] = {static_cast<int>(std::lround(d.channel[0] * 255)),
                                 static_cast<int>(std::lround(d.channel[1] * 255)),
                                 static_cast<int>(std::lround(d.channel[2] * 255))};
            const int theirs[3] = {qRed(q), qGreen(q), qBlue(q)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(ours[c] - theirs[c]));
        }
        EXPECT_LE(worst, 1) << "mode " << p.mode;
    }
}
