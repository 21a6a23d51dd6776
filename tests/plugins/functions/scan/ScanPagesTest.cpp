// Pages gathered from what a device sends, and the pictures and DIBs made of them.

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <vector>

#include "ScanPages.h"

using namespace scan;

namespace {

FrameParams ScanFrame(int format, int ppl, int bpl, int lines, int depth, bool last = true)
{
    FrameParams p;
    p.format = format;
    p.pixelsPerLine = ppl;
    p.bytesPerLine = bpl;
    p.lines = lines;
    p.depth = depth;
    p.lastFrame = last;
    return p;
}

std::vector<uint8_t> Ramp(size_t n, int start = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(start + static_cast<int>(i));
    return v;
}

}  // namespace

// A line must hold its pixels at the frame's depth; anything else fails the page.
TEST(ScanPageAssembly, FrameLineMustHoldItsPixels)
{
    struct Case {
        int format, ppl, bpl, depth;
        bool ok;
    } cases[] = {
        {kFrameRgb, 10, 30, 8, true},   {kFrameRgb, 10, 29, 8, false}, {kFrameGray, 9, 2, 1, true},
        {kFrameGray, 9, 1, 1, false},   {kFrameRgb, 4, 24, 16, true},  {kFrameRgb, 4, 23, 16, false},
        {kFrameGray, 0, 10, 8, false},  {kFrameGray, 10, 0, 8, false}, {kFrameGray, 10, 10, 4, false},
        {kFrameGray, 1 << 30, 1 << 30, 16, false}, {7, 10, 10, 8, false},
    };
    for (const Case& c : cases) {
        PageAssembler a;
        EXPECT_EQ(a.BeginFrame(ScanFrame(c.format, c.ppl, c.bpl, 5, c.depth)), c.ok)
            << c.format << " " << c.ppl << " " << c.bpl << " " << c.depth;
    }
}

// The page's height is the whole lines that arrived; lines past a known count are dropped,
// and padding at the end of a line does not reach the page.
TEST(ScanPageAssembly, HeightFollowsTheBytesThatArrived)
{
    struct Case {
        int lines;       // announced
        size_t sent;     // bytes sent
        int height;      // expected
    } cases[] = {
        {-1, 5 * 8 + 3, 5},  // unknown count: whole lines only
        {3, 5 * 8, 3},       // more than announced: cut
        {6, 2 * 8 + 7, 2},   // fewer than announced: what arrived
        {-1, 7, 0},
    };
    for (const Case& c : cases) {
        PageAssembler a;
        ASSERT_TRUE(a.BeginFrame(ScanFrame(kFrameGray, 6, 8, c.lines, 8)));
        const std::vector<uint8_t> bytes = Ramp(c.sent);
        // In pieces that cross line ends.
        for (size_t at = 0; at < bytes.size(); at += 5)
            ASSERT_TRUE(a.Append(bytes.data() + at, std::min<size_t>(5, bytes.size() - at)));
        a.EndFrame();
        const ScannedPage page = a.Finish(75);
        EXPECT_EQ(page.kind, PageKind::Gray8);
        EXPECT_EQ(page.height, c.height) << c.lines << " " << c.sent;
        ASSERT_EQ(page.bytes.size(), static_cast<size_t>(6 * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(page.bytes[static_cast<size_t>(y * 6 + x)], static_cast<uint8_t>(y * 8 + x));
    }
}

TEST(ScanPageAssembly, ProgressIsZeroWhileTheLineCountIsUnknown)
{
    PageAssembler a;
    ASSERT_TRUE(a.BeginFrame(ScanFrame(kFrameGray, 4, 4, -1, 8)));
    const std::vector<uint8_t> b = Ramp(8);
    a.Append(b.data(), b.size());
    EXPECT_EQ(a.Progress(), 0.0);
    PageAssembler known;
    ASSERT_TRUE(known.BeginFrame(ScanFrame(kFrameGray, 4, 4, 4, 8)));
    known.Append(b.data(), b.size());
    EXPECT_DOUBLE_EQ(known.Progress(), 0.5);
}

// Three passes in any order make one RGB page; a pass missing makes none.
TEST(ScanPageAssembly, ThreePassFramesInterleave)
{
    PageAssembler a;
    const int order[] = {kFrameBlue, kFrameRed, kFrameGreen};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.BeginFrame(ScanFrame(order[i], 2, 3, 2, 8, i == 2)));
        const std::vector<uint8_t> b = Ramp(6, 100 * (order[i] - kFrameRed));
        a.Append(b.data(), b.size());
        a.EndFrame();
    }
    const ScannedPage page = a.Finish(300);
    ASSERT_EQ(page.kind, PageKind::Rgb8);
    ASSERT_EQ(page.width, 2);
    ASSERT_EQ(page.height, 2);
    // Row 1, pixel 1: byte 4 of each plane.
    EXPECT_EQ(page.bytes[9], 4);
    EXPECT_EQ(page.bytes[10], 104);
    EXPECT_EQ(page.bytes[11], 204);

    PageAssembler partial;
    for (int f : {kFrameRed, kFrameGreen}) {
        ASSERT_TRUE(partial.BeginFrame(ScanFrame(f, 2, 2, 1, 8, false)));
        partial.EndFrame();
    }
    EXPECT_EQ(partial.Finish(300).kind, PageKind::Unknown);
}

// Each kind of page as the device import's picture and as the source import's DIB.
TEST(ScanPagePictures, KindsBecomeTheirFormats)
{
    struct Case {
        int format, depth, bpl;
        QImage::Format image;
        int dibBits;
    } cases[] = {
        {kFrameRgb, 8, 9, QImage::Format_BGR888, 24},
        {kFrameGray, 8, 3, QImage::Format_Indexed8, 8},
        {kFrameGray, 1, 1, QImage::Format_Mono, 1},
        {kFrameRgb, 16, 18, QImage::Format_RGBX64, 0},
        {kFrameGray, 16, 6, QImage::Format_Grayscale16, 0},
    };
    for (const Case& c : cases) {
        PageAssembler a;
        ASSERT_TRUE(a.BeginFrame(ScanFrame(c.format, 3, c.bpl, 2, c.depth)));
        const std::vector<uint8_t> b = Ramp(static_cast<size_t>(2 * c.bpl), 1);
        a.Append(b.data(), b.size());
        a.EndFrame();
        const ScannedPage page = a.Finish(150);
        const QImage image = PageToImage(page);
        ASSERT_EQ(image.format(), c.image) << c.format << " " << c.depth;
        EXPECT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.dotsPerMeterX(), 5906);
        const std::vector<uint8_t> dib = PageToDib(page);
        if (!c.dibBits) {
            EXPECT_TRUE(dib.empty());
            continue;
        }
        ASSERT_GE(dib.size(), 40u);
        EXPECT_EQ(dib[14], c.dibBits);
        int32_t ppm = 0;
        std::memcpy(&ppm, dib.data() + 24, 4);
        EXPECT_EQ(ppm, 5906);
    }
}

// Colour comes out as B, G, R in both; grey has a grey palette; bit 1 is black; DIB rows are
// bottom-up and padded to 4 bytes.
TEST(ScanPagePictures, BytesLandWhereTheFormatsPutThem)
{
    ScannedPage rgb;
    rgb.kind = PageKind::Rgb8;
    rgb.width = 2;
    rgb.height = 2;
    rgb.bytesPerLine = 6;
    rgb.dpi = 75;
    rgb.bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const QImage image = PageToImage(rgb);
    EXPECT_EQ(image.constScanLine(1)[0], 9);
    EXPECT_EQ(image.constScanLine(1)[2], 7);
    EXPECT_EQ(image.pixel(1, 0), qRgb(4, 5, 6));
    const std::vector<uint8_t> dib = PageToDib(rgb);
    ASSERT_EQ(dib.size(), 40u + 2 * 8);
    // The first stored row is the page's last: 9 8 7 12 11 10, then padding.
    const std::vector<uint8_t> first(dib.begin() + 40, dib.begin() + 48);
    EXPECT_EQ(first, (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 0, 0}));

    ScannedPage mono;
    mono.kind = PageKind::Mono;
    mono.width = 9;
    mono.height = 1;
    mono.bytesPerLine = 2;
    mono.bytes = {0x80, 0x00};
    const QImage picture = PageToImage(mono);
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(255, 255, 255));
    const std::vector<uint8_t> bits = PageToDib(mono);
    ASSERT_EQ(bits.size(), 40u + 8 + 4);
    EXPECT_EQ(bits[40], 255);  // entry 0 white
    EXPECT_EQ(bits[44], 0);    // entry 1 black
    EXPECT_EQ(bits[48], 0x80);

    ScannedPage empty;
    empty.kind = PageKind::Gray8;
    empty.width = 4;
    EXPECT_TRUE(PageToImage(empty).isNull());
    EXPECT_TRUE(PageToDib(empty).empty());
}
