// The blitters against independent implementations: Qt's composition modes, ImageMagick's
// point sampling and its colour-keyed composite. Fixtures are made at test time.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DibTestUtil.h"
#include "display/Blitters.h"

using namespace ovtest;

namespace {

// A DIB header over a QImage's 32-bit bytes. A whole-image blit maps memory row i to memory
// row i whichever way the rows are read, so the image bytes serve unchanged.
ov::BITMAPINFO HeaderOf(const QImage& img)
{
    ov::BITMAPINFO info{};
    // The height is passed as positive because the blitters draw nothing for top-down bitmaps. At
    // 32 bits a row is width * 4 bytes in both layouts, so no padding has to be matched.
    info.bmiHeader = ov::MakeDibHeader(img.width(), img.height(), 32);
    return info;
}

QImage RandomImage(QImage::Format format, std::mt19937& rng, bool randomAlpha)
{
    QImage img(256, 256, format);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Opaque images need alpha 255 explicitly: Format_RGB32 expects 0xFF in the unused
            // byte, and an ARGB32 source with any other value would be blended rather than copied.
            const int a = randomAlpha ? static_cast<int>(rng() & 0xFF) : 255;
            // C++ leaves the order in which these arguments are evaluated open, so compilers may
            // assign the random numbers to different channels. That does no harm, since both
            // implementations receive the same finished image.
            line[x] = qRgba(static_cast<int>(rng() & 0xFF), static_cast<int>(rng() & 0xFF),
                            static_cast<int>(rng() & 0xFF), a);
        }
    }
    return img;
}

// Largest per-channel difference between two RGB32 images.
int MaxDifference(const QImage& a, const QImage& b)
{
    // Alpha is left out of the comparison. The loops take their bounds from a, so b must be at
    // least as large.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                              std::abs(qBlue(la[x]) - qBlue(lb[x]))});
        }
    }
    return worst;
}

QImage QtBlend(const QImage& dst, const QImage& src, QPainter::CompositionMode mode)
{
    // The deep copy keeps dst unchanged, so every mode in the test starts from the same
    // background.
    QImage out = dst.copy();
    QPainter p(&out);
    p.setCompositionMode(mode);
    p.drawImage(0, 0, src);
    // The painter has to finish before the image it draws on is handed back.
    p.end();
    return out;
}

QImage OurBlend(const QImage& dst, const QImage& src, uint32_t mode)
{
    QImage out = dst.copy();
    const ov::BITMAPINFO di = HeaderOf(out);
    const ov::BITMAPINFO si = HeaderOf(src);
    // The sizes are equal, so this takes the unscaled path, and opacity 255 leaves the source's
    // own alpha as the only weight, as in the Qt call.
    OVStretchDIB(&di, out.bits(), 0, 0, out.width(), out.height(), 0, 0, src.width(), src.height(), &si,
                 src.constBits(), mode, 255);
    return out;
}

// The shell returns a non-zero status when the command does not exist, so this covers both a
// missing and a failing program.
bool HaveConvert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

}  // namespace

TEST(BlitterPeer, BlendModesAgreeWithQt)
{
    std::mt19937 rng(11);
    const QImage src = RandomImage(QImage::Format_ARGB32, rng, false);
    const QImage dst = RandomImage(QImage::Format_RGB32, rng, false);
    struct Case {
        QPainter::CompositionMode qt;
        uint32_t ours;
        int tolerance;
    };
    // Tolerance 0 is for modes that copy, choose or subtract whole channel values. The others
    // multiply and divide by 255, where rounding may differ: Multiply of 100 and 200 is 78.43,
    // which can come out as 78 or 79.
    const Case cases[] = {
        {QPainter::CompositionMode_SourceOver, 0, 0}, {QPainter::CompositionMode_Multiply, 2, 2},
        {QPainter::CompositionMode_Screen, 3, 2},     {QPainter::CompositionMode_Overlay, 4, 2},
        {QPainter::CompositionMode_HardLight, 6, 2},  {QPainter::CompositionMode_Darken, 9, 0},
        {QPainter::CompositionMode_Lighten, 10, 0},   {QPainter::CompositionMode_Difference, 11, 0},
    };
    for (const Case& c : cases) {
        EXPECT_LE(MaxDifference(QtBlend(dst, src, c.qt), OurBlend(dst, src, c.ours)), c.tolerance) << "mode " << c.ours;
    }

    // With alpha, Normal stays within 2 of source-over.
    const QImage translucent = RandomImage(QImage::Format_ARGB32, rng, true);
    EXPECT_LE(MaxDifference(QtBlend(dst, translucent, QPainter::CompositionMode_SourceOver),
                            OurBlend(dst, translucent, 0)),
              2);
}

namespace {

// Writes a one-row (or one-column) 16-bit PGM whose samples are their own indices.
void WriteIndexPgm(const std::string& path, int n, bool column)
{
    // Binary mode matters because a sample byte may equal a line-end character. With a maximum
    // above 255, PGM stores each sample as two bytes, high byte first, so index 300 is written as
    // 1, 44.
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << (column ? 1 : n) << " " << (column ? n : 1) << "\n65535\n";
    for (int i = 0; i < n; ++i) {
        f.put(static_cast<char>(i >> 8));
        f.put(static_cast<char>(i & 0xFF));
    }
}

std::vector<int> ReadPgmSamples(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the samples. Left unread, it would
    // shift every sample by a byte.
    f.get();
    std::vector<int> v;
    for (int i = 0; i < w * h; ++i) {
        const int hi = f.get();
        const int lo = f.get();
        // A file that ends early gives an empty list, and one that could not be opened does too,
        // because w and h stay 0. The caller's size check then fails.
        if (!f) {
            return {};
        }
        v.push_back(maxval > 255 ? (hi << 8) | lo : hi);
    }
    return v;
}

// Source positions that our nearest-neighbour mapping reads for sw -> dw, by blitting a
// 24-bit index bitmap (blue = low byte, green = high byte).
std::vector<int> OurPositions(int sw, int dw, bool column)
{
    TestDib src(column ? 1 : sw, column ? sw : 1, 24);
    TestDib dst(column ? 1 : dw, column ? dw : 1, 24);
    for (int i = 0; i < sw; ++i) {
        // Two bytes are enough for the sizes used here: index 4000 is stored as 160, 15 and read
        // back as 160 | (15 << 8).
        src.Set(column ? 0 : i, column ? i : 0, {i & 0xFF, i >> 8, 0});
    }
    OVStretchBlt(&dst.info, dst.bits.data(), 0, 0, dst.Width(), dst.Height(), 0, 0, src.Width(), src.Height(),
                 &src.info, src.bits.data());
    std::vector<int> v;
    for (int k = 0; k < dw; ++k) {
        const uint8_t* p = dst.At(column ? 0 : k, column ? k : 0);
        v.push_back(p[0] | (p[1] << 8));
    }
    return v;
}

// Closed form of the mapping: k * i + floor(k * f / 1e8) with the truncated fraction f.
int ClosedForm(int sw, int dw, int k)
{
    const double r = static_cast<double>(sw) / dw;
    const int64_t i = static_cast<int64_t>(r);
    // For 13 -> 6 the ratio 2.1666... splits into i = 2 and f = 16666666, so k = 5 gives 10 +
    // floor(0.8333333) = 10. For 3 -> 9, f = 33333333 and k = 3 gives floor(0.99999999) = 0. The
    // product k * f can reach about 4e11, hence the 64-bit integers.
    const int64_t f = static_cast<int64_t>((r - static_cast<double>(i)) * 1e8);
    return static_cast<int>(k * i + (k * f) / 100000000);
}

}  // namespace

// ImageMagick's point sampling with offset 0 picks the same columns and rows, except that at
// positions where k * sw / dw is a whole number it may read one lower; there our truncated
// fraction is checked against its closed form instead.
TEST(BlitterPeer, ScaledPathAgreesWithImageMagickSampling)
{
    ASSERT_TRUE(HaveConvert()) << "ImageMagick's convert is needed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed pairs cover whole-number ratios, ratios just above and below 1, and extreme
    // reductions and enlargements. Random pairs then fill the list up to 40, with sides from 1 to
    // 4000.
    std::vector<std::pair<int, int>> pairs = {{3, 9}, {5, 10}, {13, 6}, {7, 13}, {1, 7}, {256, 255}, {255, 256},
                                              {1000, 3}, {3, 1000}, {4000, 3999}, {640, 1920}};
    std::mt19937 rng(12);
    while (pairs.size() < 40) {
        pairs.emplace_back(1 + static_cast<int>(rng() % 4000), 1 + static_cast<int>(rng() % 4000));
    }
    const std::string base = dir.path().toStdString() + "/";
    // One run of convert samples every image, each in its own parenthesised list.
    std::ostringstream cmd;
    // By default ImageMagick samples the middle of each cell. Offset 0 moves the sample to the
    // cell's start, which is where k * sw / dw points.
    cmd << "convert -define sample:offset=0";
    for (size_t n = 0; n < pairs.size(); ++n) {
        for (int column = 0; column < 2; ++column) {
            const auto [sw, dw] = pairs[n];
            const std::string in = base + "in" + std::to_string(n) + "_" + std::to_string(column) + ".pgm";
            const std::string out = base + "out" + std::to_string(n) + "_" + std::to_string(column) + ".pgm";
            WriteIndexPgm(in, sw, column != 0);
            // The "!" added to this size below forces it exactly; otherwise convert would keep the
            // aspect ratio and a 1-pixel side could not stay 1 while the other changes.
            const std::string size = column ? "1x" + std::to_string(dw) : std::to_string(dw) + "x1";
            cmd << " \\( '" << in << "' -sample '" << size << "!' -depth 16 -write '" << out << "' \\)";
        }
    }
    // The results are already written inside the parentheses. Convert still needs an image and an
    // output to finish, so the list is emptied and a dummy image goes to null.
    cmd << " -delete 0--1 xc: null:";
    ASSERT_EQ(std::system(cmd.str().c_str()), 0);

    int exactPositions = 0;
    for (size_t n = 0; n < pairs.size(); ++n) {
        for (int column = 0; column < 2; ++column) {
            const auto [sw, dw] = pairs[n];
            const std::vector<int> theirs =
                ReadPgmSamples(base + "out" + std::to_string(n) + "_" + std::to_string(column) + ".pgm");
            const std::vector<int> ours = OurPositions(sw, dw, column != 0);
            ASSERT_EQ(theirs.size(), ours.size()) << sw << " -> " << dw;
            for (int k = 0; k < dw; ++k) {
                if (theirs[k] == ours[k]) {
                    continue;
                }
                // For 5 -> 10 at k = 2, 2 * 5 % 10 is 0, so a difference is allowed there, but
                // ours must still equal the closed form, floor(2 * 0.5) = 1. Any difference at a
                // fractional position fails.
                const bool whole = (static_cast<int64_t>(k) * sw) % dw == 0;
                EXPECT_TRUE(whole) << sw << " -> " << dw << " at " << k << ": ImageMagick " << theirs[k] << ", ours "
                                   << ours[k];
                EXPECT_EQ(ours[k], ClosedForm(sw, dw, k)) << sw << " -> " << dw << " at " << k;
                exactPositions += whole;
            }
        }
    }
    std::printf("positions where ImageMagick read one lower: %d\n", exactPositions);
}

TEST(BlitterPeer, KeyedBlitAgreesWithImageMagickComposite)
{
    ASSERT_TRUE(HaveConvert()) << "ImageMagick's convert is needed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 rng(13);
    const int w = 97, h = 61;
    TestDib src(w, h, 24);
    TestDib dst(w, h, 24);
    src.Randomise(rng);
    dst.Randomise(rng);
    QImage srcImg(w, h, QImage::Format_RGB32);
    QImage dstImg(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* s = src.At(x, y);
            // Random 24-bit colours would almost never hit the key, so about one pixel in five is
            // set to it. This has to come before the copy into srcImg, so that both sides see the
            // same keyed pixels.
            if (rng() % 5 == 0) {
                s[0] = 30, s[1] = 20, s[2] = 10;  // blue, green, red of the key
            }
            srcImg.setPixel(x, y, qRgb(s[2], s[1], s[0]));
            const uint8_t* d = dst.At(x, y);
            dstImg.setPixel(x, y, qRgb(d[2], d[1], d[0]));
        }
    }
    const QString base = dir.path() + "/";
    ASSERT_TRUE(srcImg.save(base + "src.png"));
    ASSERT_TRUE(dstImg.save(base + "dst.png"));
    // Without a fuzz setting, -transparent clears only exact matches of the key. Composited with
    // Over, those pixels show the destination and the rest, being opaque, replace it.
    const std::string cmd = "convert '" + (base + "dst.png").toStdString() + "' \\( '" +
                            (base + "src.png").toStdString() +
                            "' -transparent 'rgb(10,20,30)' \\) -compose Over -composite '" +
                            (base + "out.png").toStdString() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A PNG may load in another pixel format. Converting to RGB32 sets alpha to 255, which the
    // comparison with qRgb below relies on.
    const QImage theirs = QImage(base + "out.png").convertToFormat(QImage::Format_RGB32);
    // An image that failed to load has size 0 x 0 and is stopped here.
    ASSERT_EQ(theirs.size(), dstImg.size());

    // The key's bytes are 0x1E = 30 for blue, 0x14 = 20 for green and 0x0A = 10 for red, the same
    // colour as rgb(10,20,30) in the command. Mode 0 at opacity 255 copies every other pixel.
    OVStretchVector(&dst.info, dst.bits.data(), 0, 0, w, h, 0, 0, w, h, &src.info, src.bits.data(), 0, 255,
                    0x001E140A);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* d = dst.At(x, y);
            differing += theirs.pixel(x, y) != qRgb(d[2], d[1], d[0]);
        }
    }
    EXPECT_EQ(differing, 0);
}
