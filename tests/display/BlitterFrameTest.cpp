// Clipping, the source mapping of both paths, and calls that must not touch anything.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BlitCall.h"
#include "DibTestUtil.h"
#include "display/DissolveNoise.h"

using namespace ovtest;

namespace {

// A 24-bit source whose pixel (x, y) holds x in blue and y in green, so a destination pixel
// tells which source pixel it read.
TestDib IndexSource(int w, int h)
{
    // The third byte holds bits 8 to 11 of x in its low half and the same bits of y in its high
    // half, so coordinates up to 4095 survive. Column 300, row 5 is stored as 44, 5, 1.
    TestDib s(w, h, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            s.Set(x, y, {x & 0xFF, y & 0xFF, (x >> 8) | ((y >> 8) << 4)});
        }
    }
    return s;
}

// ColumnRead and RowRead undo that packing: blue 44 with third byte 1 gives 44 | (1 << 8) = 300.
// They only make sense where the source colours arrived unblended.
int ColumnRead(const TestDib& d, int x, int y) { return d.At(x, y)[0] | ((d.At(x, y)[2] & 0x0F) << 8); }
int RowRead(const TestDib& d, int x, int y) { return d.At(x, y)[1] | ((d.At(x, y)[2] >> 4) << 8); }

// Source columns read by destination columns 0 .. dw - 1 of a one-row blit (relative to sx).
std::vector<int> Columns(Blitter b, int sw, int dw)
{
    // The source rectangle starts at column 3 and ends at the bitmap's right edge. A blit that
    // ignored sx would give -3 for its first column instead of 0, and so would a pixel left
    // unwritten, since a new bitmap holds zeros.
    const TestDib src = IndexSource(sw + 3, 1);
    TestDib dst(dw, 1, 24);
    Blit(b, dst, {0, 0, dw, 1, 3, 0, sw, 1}, src);
    std::vector<int> cols;
    for (int x = 0; x < dw; ++x) {
        cols.push_back(ColumnRead(dst, x, 0) - 3);
    }
    return cols;
}

std::vector<int> Rows(Blitter b, int sh, int dh)
{
    // The same measurement turned on its side: the source rectangle starts at row 2, and the 2 is
    // taken off again below so that the result is relative to sy.
    const TestDib src = IndexSource(1, sh + 2);
    TestDib dst(1, dh, 24);
    Blit(b, dst, {0, 0, 1, dh, 0, 2, 1, sh}, src);
    std::vector<int> rows;
    for (int y = 0; y < dh; ++y) {
        rows.push_back(RowRead(dst, 0, y) - 2);
    }
    return rows;
}

}  // namespace

TEST(BlitterFrame, ScaledSequencesFollowTheTruncatedFraction)
{
    struct Case {
        int sw, dw;
        std::vector<int> cols;
    };
    // The step is cut to eight decimals, which shows where k * sw / dw is a whole number. For 3 ->
    // 9 the step is 0.33333333, so column 3 lands on 0.99999999 and reads 0, not 1, and column 6
    // reads 1, not 2. For 5 -> 10 the step 0.5 is exact and column 2 does read 1.
    const Case cases[] = {
        {3, 9, {0, 0, 0, 0, 1, 1, 1, 2, 2}},
        {5, 10, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {13, 6, {0, 2, 4, 6, 8, 10}},
        {7, 13, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}},
    };
    // DIB4A cannot take part because Columns and Rows draw into 24-bit bitmaps. Both are held to
    // the same list, so the two axes must round alike.
    for (Blitter b : {Blitter::Blt, Blitter::BltSkip0, Blitter::DIB, Blitter::Vector}) {
        for (const Case& c : cases) {
            EXPECT_EQ(Columns(b, c.sw, c.dw), c.cols) << Name(b) << " " << c.sw << " -> " << c.dw;
            EXPECT_EQ(Rows(b, c.sw, c.dw), c.cols) << Name(b) << " rows " << c.sw << " -> " << c.dw;
        }
    }
}

TEST(BlitterFrame, ClippedScaledStartKeepsTheFullRectanglesMapping)
{
    // dx = -3, dw = 11, sw = 9: destination column 0 is column 3 of the full rectangle and reads
    // trunc(3 * 9 / 11) = 2.
    const TestDib src = IndexSource(9, 1);
    TestDib dst(3, 1, 24);
    // The next two columns are 4 and 5 of the full rectangle: 4 * 9 / 11 = 3.27 reads 3 and 5 * 9
    // / 11 = 4.09 reads 4. A mapping restarted at the clipped edge would read 0, 0, 1 instead.
    OVStretchBlt(&dst.info, dst.bits.data(), -3, 0, 11, 1, 0, 0, 9, 1, &src.info, src.bits.data());
    EXPECT_EQ(ColumnRead(dst, 0, 0), 2);
    EXPECT_EQ(ColumnRead(dst, 1, 0), 3);
    EXPECT_EQ(ColumnRead(dst, 2, 0), 4);
}

TEST(BlitterFrame, SameWidthOtherHeightMapsColumnsOneToOne)
{
    const TestDib src = IndexSource(10, 7);
    TestDib dst(10, 15, 24);
    // Only the height is scaled, by 7 / 15 = 0.466. The last row, 14, maps to 14 * 0.466 = 6.53
    // and reads row 6, the last one of the source, while the columns must stay unscaled.
    OVStretchBlt(&dst.info, dst.bits.data(), 0, 0, 10, 15, 0, 0, 10, 7, &src.info, src.bits.data());
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(ColumnRead(dst, x, 14), x);
    }
    EXPECT_EQ(RowRead(dst, 0, 14), 6);
}

TEST(BlitterFrame, ThumbnailReadsEveryFourthPixel)
{
    const TestDib src = IndexSource(200, 100);
    TestDib dst(50, 25, 24);
    // The ratio is exactly 4 on both axes, so there is no fraction to lose: the last pixel reads
    // column 196 and row 96. Mode 0 at opacity 255 copies this source unchanged, which lets the
    // index be read back.
    OVStretchDIB(&dst.info, dst.bits.data(), 0, 0, 50, 25, 0, 0, 200, 100, &src.info, src.bits.data(), 0, 255);
    for (int j = 0; j < 25; ++j) {
        for (int k = 0; k < 50; ++k) {
            ASSERT_EQ(ColumnRead(dst, k, j), 4 * k);
            ASSERT_EQ(RowRead(dst, k, j), 4 * j);
        }
    }
}

TEST(BlitterFrame, RectangleStickingOutOnAllSides)
{
    const TestDib src = IndexSource(20, 20);
    for (Blitter b : kAllBlitters) {
        TestDib dst(8, 6, 32);
        // This fill reads back as column 257, which the source does not have, so a pixel the blit
        // missed cannot pass for a drawn one.
        dst.Fill({1, 1, 1, 255});
        // Same size, 12 x 10 placed at (-2, -3): every destination pixel is covered.
        Blit(b, dst, {-2, -3, 12, 10, 4, 5, 12, 10}, src);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Two columns and three rows are clipped off before the bitmap begins, and the
                // source start must move by as much: pixel (0, 0) reads column 4 + 2 = 6 and row 5
                // + 3 = 8.
                EXPECT_EQ(ColumnRead(dst, x, y), 4 + 2 + x) << Name(b);
                EXPECT_EQ(RowRead(dst, x, y), 5 + 3 + y) << Name(b);
            }
        }
    }
}

TEST(BlitterFrame, OnlyTheClippedRectangleChanges)
{
    // A 24-bit destination 5 pixels wide has rows of 16 bytes: the padding and every pixel
    // outside the rectangle keep their bytes.
    const TestDib src = IndexSource(5, 4);
    for (Blitter b : kAllBlitters) {
        if (b == Blitter::DIB4A) {
            continue;  // draws into 32-bit bitmaps only
        }
        TestDib dst(5, 4, 24);
        // Five pixels take 15 bytes and rows are rounded up to a multiple of 4, which leaves one
        // padding byte at index 15. The row arithmetic below depends on this stride.
        ASSERT_EQ(dst.Stride(), 16);
        // No source pixel holds 0xEE, as the columns end at 4 and the rows at 3, so a surviving
        // 0xEE means the byte was not drawn over.
        for (auto& v : dst.bits) {
            v = 0xEE;
        }
        Blit(b, dst, {1, 1, 3, 2, 0, 0, 3, 2}, src);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                if (inside) {
                    EXPECT_EQ(ColumnRead(dst, x, y), x - 1) << Name(b);
                    EXPECT_EQ(RowRead(dst, x, y), y - 1) << Name(b);
                } else {
                    EXPECT_EQ(dst.At(x, y)[0], 0xEE) << Name(b) << " " << x << "," << y;
                }
            }
            // Here y counts rows in memory order, which may differ from the order At uses; all
            // four rows are visited, so the padding check holds either way.
            const uint8_t* row = dst.bits.data() + y * 16;
            EXPECT_EQ(row[15], 0xEE) << Name(b);
        }
    }
}

// Calls that must return without writing. Every buffer has its exact size, so a read or
// write outside it is caught by the address sanitizer as well.
TEST(BlitterFrame, CallsThatDrawNothing)
{
    // A negative srcH or dstH makes a top-down bitmap. The call is given separately from the
    // bitmap sizes so that either can be invalid on its own.
    struct Case {
        const char* name;
        int srcW, srcH, srcBits;
        int dstW, dstH, dstBits;
        Call call;
    };
    // Most rows break one condition of an otherwise drawable call. The negative source width 5, -3
    // spans columns inside the bitmap, so it is the sign that must reject it. The INT_MAX rows
    // check edge sums: 3 + INT_MAX does not fit in an int, and a wrapped negative sum would seem
    // to lie inside the bitmap.
    const Case cases[] = {
        {"source width 0", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 0, 0, 0, 5}},
        {"source height 0", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 0}},
        {"negative source width", 6, 5, 24, 6, 5, 32, {0, 0, 3, 5, 5, 0, -3, 5}},
        {"negative source height", 6, 5, 24, 6, 5, 32, {0, 0, 6, 3, 0, 4, 6, -3}},
        {"source left of the bitmap", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, -1, 0, 6, 5}},
        {"source above the bitmap", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 0, -1, 6, 5}},
        {"source past the right edge", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 1, 0, 6, 5}},
        {"source past the bottom edge", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 0, 1, 6, 5}},
        {"scaled source past the edge", 6, 5, 24, 6, 5, 32, {0, 0, 3, 3, 4, 0, 3, 5}},
        {"huge source rectangle", 6, 5, 24, 6, 5, 32, {0, 0, 6, 5, 3, 0, INT_MAX, 5}},
        {"top-down source", 6, -5, 24, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"source of width 0", 0, 5, 24, 6, 5, 32, {0, 0, 6, 5, 0, 0, 1, 1}},
        {"1-bit source", 16, 5, 1, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"4-bit source", 16, 5, 4, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"15-bit source", 6, 5, 15, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"48-bit source", 6, 5, 48, 6, 5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"destination width 0", 6, 5, 24, 6, 5, 32, {0, 0, 0, 5, 0, 0, 6, 5}},
        {"negative destination width", 6, 5, 24, 6, 5, 32, {3, 0, -3, 5, 0, 0, 6, 5}},
        {"destination right of the bitmap", 6, 5, 24, 6, 5, 32, {6, 0, 6, 5, 0, 0, 6, 5}},
        {"destination below the bitmap", 6, 5, 24, 6, 5, 32, {0, 5, 6, 5, 0, 0, 6, 5}},
        {"destination far right, huge width", 6, 5, 24, 6, 5, 32, {INT_MAX - 1, 0, INT_MAX, 5, 0, 0, 6, 5}},
        {"destination far left, huge width", 6, 5, 24, 6, 5, 32, {INT_MIN, 0, INT_MAX, 5, 0, 0, 6, 5}},
        {"top-down destination", 6, 5, 24, 6, -5, 32, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"8-bit destination", 6, 5, 24, 6, 5, 8, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"16-bit destination", 6, 5, 32, 6, 5, 16, {0, 0, 6, 5, 0, 0, 6, 5}},
        {"48-bit destination", 6, 5, 32, 6, 5, 48, {0, 0, 6, 5, 0, 0, 6, 5}},
    };
    for (const Case& c : cases) {
        TestDib src(c.srcW, c.srcH, c.srcBits);
        // The bytes vary from pixel to pixel, so a blit that did draw would hardly reproduce the
        // uniform 0x5A of the destination.
        for (size_t i = 0; i < src.bits.size(); ++i) {
            src.bits[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        for (Blitter b : kAllBlitters) {
            TestDib dst(c.dstW, c.dstH, c.dstBits);
            for (auto& v : dst.bits) {
                v = 0x5A;
            }
            const std::vector<uint8_t> before = dst.bits;
            // Mode 0 at full opacity and mode 1, the dissolve, at partial opacity are both tried.
            // One comparison after the two is enough, because neither may change a byte.
            Blit(b, dst, c.call, src, 0, 255, 0);
            Blit(b, dst, c.call, src, 1, 127, 0);
            EXPECT_EQ(dst.bits, before) << Name(b) << ": " << c.name;
        }
    }
}

TEST(BlitterFrame, NullPointersDrawNothing)
{
    TestDib src(4, 4, 32);
    TestDib dst(4, 4, 32);
    const Call c{0, 0, 4, 4, 0, 0, 4, 4};
    // Each of the four calls passes null for a different pointer, and each goes through a
    // different function: destination header, destination bits, source header, source bits.
    OVStretchBlt(nullptr, dst.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &src.info, src.bits.data());
    OVStretchDIB(&dst.info, nullptr, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &src.info, src.bits.data(), 0, 255);
    OVStretchDIB4(&dst.info, dst.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, nullptr, src.bits.data(),
                  255);
    OVStretchVector(&dst.info, dst.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &src.info, nullptr, 0,
                    255, 0);
    EXPECT_EQ(dst.bits, std::vector<uint8_t>(dst.bits.size(), 0));
}

// A huge enlargement whose full rectangle lies far left of the destination: positions and
// sums are 64-bit, and the far end of the mapping stays inside the source.
TEST(BlitterFrame, HugeEnlargementStaysInsideTheSource)
{
    const TestDib src = IndexSource(4, 3);
    for (Blitter b : kAllBlitters) {
        TestDib dst(5, 2, 32);
        const int dw = INT_MAX;
        // Destination column 0 is column 2147483642 of the full rectangle. Times 4 that is about
        // 8.6e9, too large for 32 bits, and divided by 2147483647 it is just under 4, so the last
        // source column, 3, is read. Column 4 of the bitmap is the rectangle's last column.
        Blit(b, dst, {-(INT_MAX - 5), 0, dw, 2, 0, 0, 4, 2}, src);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(ColumnRead(dst, x, 0), 3) << Name(b);
        }
    }
}

TEST(BlitterFrame, DissolveNoiseDecidesPerSourcePixel)
{
    const CDissolveNoise noise;
    const TestDib src = IndexSource(64, 48);
    TestDib blank(64, 48, 24);
    // White marks the untouched pixels: the source's blue ends at 63 and its green at 47, so a
    // copied pixel differs from it in both channels.
    blank.Fill({255, 255, 255});

    // Same size at opacity 0: exactly the pixels whose noise is 0 are copied; (0, 0) is one.
    TestDib same = blank;
    OVStretchDIB(&same.info, same.bits.data(), 0, 0, 64, 48, 0, 0, 64, 48, &src.info, src.bits.data(), 1, 0);
    int copied = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool changed = same.At(x, y)[0] != 255 || same.At(x, y)[1] != 255;
            // Get takes the row first and the column second, the reverse of At.
            EXPECT_EQ(changed, noise.Get(y, x) == 0) << x << "," << y;
            copied += changed;
        }
    }
    // Without this, noise that was nowhere 0 would let the loop pass with nothing drawn.
    EXPECT_GT(copied, 0);
    EXPECT_EQ(same.At(0, 0)[0], 0);

    // Scaled at opacity 0: none.
    TestDib scaled = blank;
    // The scaled path draws where the noise is less than the opacity, and no value is less than 0,
    // so even the zero-noise pixels copied above stay white here.
    OVStretchDIB(&scaled.info, scaled.bits.data(), 0, 0, 64, 48, 0, 0, 32, 24, &src.info, src.bits.data(), 1, 0);
    EXPECT_EQ(scaled.bits, blank.bits);

    // Enlarged twice at opacity 127: a source pixel is chosen or not as a whole block.
    TestDib big(128, 96, 24);
    big.Fill({255, 255, 255});
    OVStretchDIB(&big.info, big.bits.data(), 0, 0, 128, 96, 0, 0, 64, 48, &src.info, src.bits.data(), 1, 127);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The noise is looked up at the source position, not the destination one, so the four
            // pixels from (2x, 2y) to (2x + 1, 2y + 1) share one decision.
            const bool chosen = noise.Get(y, x) < 127;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const uint8_t* p = big.At(2 * x + i, 2 * y + j);
                    EXPECT_EQ(p[0] != 255 || p[1] != 255, chosen) << x << "," << y;
                }
            }
        }
    }
}

TEST(BlitterFrame, VectorDissolveThresholdIsTheOpacity)
{
    const CDissolveNoise noise;
    TestDib src(512, 8, 24);
    src.Fill({1, 2, 3});
    TestDib dst(512, 8, 24);
    dst.Fill({200, 200, 200});
    // The key 0x001E140A is blue 30, green 20, red 10. The source colour 1, 2, 3 differs from it,
    // so the noise alone decides which pixels are drawn.
    OVStretchVector(&dst.info, dst.bits.data(), 0, 0, 512, 8, 0, 0, 512, 8, &src.info, src.bits.data(), 1, 144,
                    0x001E140A);
    std::set<int> seen;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 512; ++x) {
            const int n = noise.Get(y, x);
            // Only the two values around opacity 144 matter: 143 is below it and draws the
            // source's blue 1, while 144 is not and leaves 200.
            if (n == 143 || n == 144) {
                seen.insert(n);
                EXPECT_EQ(dst.At(x, y)[0], n == 143 ? 1 : 200) << "noise " << n;
            }
        }
    }
    // Both values must occur in the 512 x 8 area, otherwise one side of the threshold would go
    // unchecked.
    EXPECT_EQ(seen.size(), 2u);
}

// Both paths of the alpha-over blitter give an opaque result alpha 255, and a transparent
// source leaves the destination alpha as it was.
TEST(BlitterFrame, AlphaOverAgreesOnBothPaths)
{
    TestDib opaque(2, 2, 32);
    opaque.Fill({10, 20, 30, 255});
    TestDib clear(2, 2, 32);
    clear.Fill({10, 20, 30, 0});
    for (bool scaled : {false, true}) {
        // A 2 x 2 source drawn at 2 x 2 takes the same-size path and at 3 x 3 the scaled one.
        // Pixel (1, 1) is covered in both cases.
        const int dw = scaled ? 3 : 2;
        TestDib d1(3, 3, 32);
        // The destination starts at alpha 9, so the 255 expected below has to come from the blit.
        d1.Fill({1, 2, 3, 9});
        OVStretchDIB4(&d1.info, d1.bits.data(), 0, 0, dw, dw, 0, 0, 2, 2, &opaque.info, opaque.bits.data(), 255);
        EXPECT_EQ(d1.At(1, 1)[3], 255) << scaled;
        EXPECT_EQ(d1.At(1, 1)[0], 10) << scaled;
        TestDib d2(3, 3, 32);
        d2.Fill({1, 2, 3, 200});
        const std::vector<uint8_t> before = d2.bits;
        OVStretchDIB4(&d2.info, d2.bits.data(), 0, 0, dw, dw, 0, 0, 2, 2, &clear.info, clear.bits.data(), 255);
        EXPECT_EQ(d2.bits, before) << scaled;
        // Repeated drawing does not wear the alpha down.
        for (int i = 0; i < 10; ++i) {
            // A rounding loss of even one step per draw would add up to 10 over these repeats, so
            // the comparison afterwards catches an error too small to see in a single draw.
            OVStretchDIB4(&d2.info, d2.bits.data(), 0, 0, dw, dw, 0, 0, 2, 2, &clear.info, clear.bits.data(), 77);
        }
        EXPECT_EQ(d2.bits, before) << scaled;
    }
}

TEST(BlitterFrame, ColourTableOfAnEightBitSourceIsIgnored)
{
    TestDib src(1, 1, 8);
    src.info.bmiHeader.biClrUsed = 1;
    src.info.bmiColors[0] = {9, 99, 199, 0};
    src.At(0, 0)[0] = 42;
    TestDib dst(1, 1, 24);
    OVStretchBlt(&dst.info, dst.bits.data(), 0, 0, 1, 1, 0, 0, 1, 1, &src.info, src.bits.data());
    // The pixel's own value goes to blue, green and red alike, so 42 becomes the grey 42, 42, 42
    // and nothing of the table's 9, 99, 199 appears.
    EXPECT_EQ(std::vector<int>(dst.At(0, 0), dst.At(0, 0) + 3), (std::vector<int>{42, 42, 42}));
}
