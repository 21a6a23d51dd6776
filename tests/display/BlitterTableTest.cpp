// Every blitter against the per-pixel model, over all source depths, both destination depths,
// all blend modes, the opacities 0, 1, 127 and 255, and same-size, scaled and clipped
// rectangles. The whole destination buffer is compared, so a byte written outside the
// clipped rectangle fails as well.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "BlitReference.h"
#include "DibTestUtil.h"
#include "display/Blitters.h"

using namespace ovtest;

namespace {

constexpr int kSrcW = 37;
constexpr int kSrcH = 29;
constexpr int kDstW = 23;
constexpr int kDstH = 19;
constexpr uint32_t kTableKey = 0x001E140A;  // red 10, green 20, blue 30; grey key 20

struct Geometry {
    const char* name;
    Call call;
};

const Geometry kGeometries[] = {
    {"same size inside", {2, 3, 15, 11, 5, 4, 15, 11}},
    {"same size clipped on all sides", {-3, -2, 30, 25, 2, 1, 30, 25}},
    {"enlarged", {1, 1, 20, 16, 3, 2, 7, 5}},
    {"reduced", {2, 2, 11, 9, 0, 0, 37, 29}},
    {"scaled and clipped", {-3, -4, 30, 27, 4, 3, 13, 20}},
    {"equal width, other height", {0, 0, 10, 15, 1, 1, 10, 7}},
    {"whole bitmaps, same size", {0, 0, 23, 19, 7, 5, 23, 19}},
};

const uint8_t kOpacities[] = {0, 1, 127, 255};

// Alpha bytes favour the values where the formulas change: 0, 255 and a few in between.
uint8_t SomeAlpha(std::mt19937& rng)
{
    const int pick = static_cast<int>(rng() % 6);
    if (pick == 0) {
        return 0;
    }
    if (pick == 1) {
        return 255;
    }
    if (pick == 2) {
        return static_cast<uint8_t>(1 + rng() % 2);
    }
    return static_cast<uint8_t>(rng() & 0xFF);
}

TestDib MakeSource(int bits, std::mt19937& rng, bool withKeys)
{
    TestDib s(kSrcW, kSrcH, bits);
    s.Randomise(rng);
    for (int y = 0; y < kSrcH; ++y) {
        for (int x = 0; x < kSrcW; ++x) {
            uint8_t* p = s.At(x, y);
            if (bits == 16) {
                p[1] = SomeAlpha(rng);
            } else if (bits == 32) {
                p[3] = SomeAlpha(rng);
            }
            if (withKeys && rng() % 4 == 0) {
                if (bits <= 16) {
                    p[0] = 20;
                } else {
                    p[0] = 30, p[1] = 20, p[2] = 10;
                    if (bits == 32) {
                        p[3] = rng() % 2 ? 0 : static_cast<uint8_t>(rng() & 0xFF);
                    }
                }
            }
        }
    }
    return s;
}

TestDib MakeDestination(int bits, std::mt19937& rng)
{
    TestDib d(kDstW, kDstH, bits);
    d.Randomise(rng);
    if (bits == 32) {
        for (int y = 0; y < kDstH; ++y) {
            for (int x = 0; x < kDstW; ++x) {
                d.At(x, y)[3] = SomeAlpha(rng);
            }
        }
    }
    return d;
}

// Returns the first differing byte as "x,y byte i: got/expected", or an empty string.
std::string FirstDifference(const TestDib& got, const TestDib& want)
{
    for (int y = 0; y < got.Height(); ++y) {
        for (int x = 0; x < got.Width(); ++x) {
            for (int i = 0; i < got.Bytes(); ++i) {
                if (got.At(x, y)[i] != want.At(x, y)[i]) {
                    return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") byte " + std::to_string(i) +
                           ": got " + std::to_string(got.At(x, y)[i]) + ", expected " +
                           std::to_string(want.At(x, y)[i]);
                }
            }
        }
    }
    if (got.bits != want.bits) {
        return "row padding differs";
    }
    return {};
}

template <class Fast, class Ref>
void Compare(const TestDib& dst0, const TestDib& src, const Geometry& g, const std::string& what, Fast fast, Ref ref)
{
    TestDib got = dst0;
    TestDib want = dst0;
    const Call& c = g.call;
    fast(got, c, src);
    ref(want, c, src);
    const std::string diff = FirstDifference(got, want);
    EXPECT_TRUE(diff.empty()) << what << ", " << g.name << ": " << diff;
}

std::string Describe(const char* blitter, int srcBits, int dstBits, int mode, int opacity)
{
    return std::string(blitter) + " " + std::to_string(srcBits) + "->" + std::to_string(dstBits) + " mode " +
           std::to_string(mode) + " opacity " + std::to_string(opacity);
}

const int kSourceDepths[] = {8, 16, 24, 32};

}  // namespace

TEST(BlitterTable, StretchDIBMatchesModel)
{
    std::mt19937 rng(1);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, false);
        for (int db : {24, 32}) {
            const TestDib dst = MakeDestination(db, rng);
            for (uint32_t mode = 0; mode <= 16; ++mode) {
                for (uint8_t op : kOpacities) {
                    for (const Geometry& g : kGeometries) {
                        Compare(
                            dst, src, g, Describe("OVStretchDIB", sb, db, static_cast<int>(mode), op),
                            [&](TestDib& d, const Call& c, const TestDib& s) {
                                OVStretchDIB(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                                             &s.info, s.bits.data(), mode, op);
                            },
                            [&](TestDib& d, const Call& c, const TestDib& s) { RefStretchDIB(d, c, s, mode, op); });
                    }
                }
            }
        }
    }
}

TEST(BlitterTable, StretchDIB4AMatchesModel)
{
    std::mt19937 rng(2);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, false);
        const TestDib dst = MakeDestination(32, rng);
        for (uint32_t mode = 0; mode <= 16; ++mode) {
            for (uint8_t op : kOpacities) {
                for (const Geometry& g : kGeometries) {
                    Compare(
                        dst, src, g, Describe("OVStretchDIB4A", sb, 32, static_cast<int>(mode), op),
                        [&](TestDib& d, const Call& c, const TestDib& s) {
                            OVStretchDIB4A(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                                           &s.info, s.bits.data(), mode, op);
                        },
                        [&](TestDib& d, const Call& c, const TestDib& s) { RefStretchDIB4A(d, c, s, mode, op); });
                }
            }
        }
    }
}

TEST(BlitterTable, StretchVectorMatchesModel)
{
    std::mt19937 rng(3);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, true);
        for (int db : {24, 32}) {
            const TestDib dst = MakeDestination(db, rng);
            for (uint32_t mode = 0; mode <= 16; ++mode) {
                for (uint8_t op : kOpacities) {
                    for (const Geometry& g : kGeometries) {
                        Compare(
                            dst, src, g, Describe("OVStretchVector", sb, db, static_cast<int>(mode), op),
                            [&](TestDib& d, const Call& c, const TestDib& s) {
                                OVStretchVector(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw,
                                                c.sh, &s.info, s.bits.data(), mode, op, kTableKey);
                            },
                            [&](TestDib& d, const Call& c, const TestDib& s) {
                                RefStretchVector(d, c, s, mode, op, kTableKey);
                            });
                    }
                }
            }
        }
    }
}

// The transparency-colour blitter writes what the general blitter writes from a source that
// carries the derived alpha (0 on key pixels, 255 elsewhere) in a 16- or 32-bit pixel.
TEST(BlitterTable, StretchVectorEqualsStretchDIBWithDerivedAlpha)
{
    std::mt19937 rng(4);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, true);
        TestDib withAlpha(kSrcW, kSrcH, sb <= 16 ? 16 : 32);
        for (int y = 0; y < kSrcH; ++y) {
            for (int x = 0; x < kSrcW; ++x) {
                const uint8_t* p = src.At(x, y);
                uint8_t* q = withAlpha.At(x, y);
                if (sb <= 16) {
                    q[0] = p[0];
                    q[1] = p[0] == 20 ? 0 : 255;
                } else {
                    q[0] = p[0], q[1] = p[1], q[2] = p[2];
                    const bool key = p[0] == 30 && p[1] == 20 && p[2] == 10 && (sb == 24 || p[3] == 0);
                    q[3] = key ? 0 : 255;
                }
            }
        }
        for (int db : {24, 32}) {
            const TestDib dst = MakeDestination(db, rng);
            for (uint32_t mode = 0; mode <= 16; ++mode) {
                for (uint8_t op : kOpacities) {
                    for (const Geometry& g : kGeometries) {
                        const Call& c = g.call;
                        TestDib a = dst;
                        TestDib b = dst;
                        OVStretchVector(&a.info, a.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                                        &src.info, src.bits.data(), mode, op, kTableKey);
                        OVStretchDIB(&b.info, b.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                                     &withAlpha.info, withAlpha.bits.data(), mode, op);
                        EXPECT_TRUE(a.bits == b.bits) << Describe("vector/dib", sb, db, static_cast<int>(mode), op)
                                                      << ", " << g.name;
                    }
                }
            }
        }
    }
}

TEST(BlitterTable, StretchBltAndSkip0MatchModel)
{
    std::mt19937 rng(5);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, false);
        for (int db : {24, 32}) {
            const TestDib dst = MakeDestination(db, rng);
            for (bool skip0 : {false, true}) {
                for (const Geometry& g : kGeometries) {
                    Compare(
                        dst, src, g, Describe(skip0 ? "OVStretchBltSkip0" : "OVStretchBlt", sb, db, 0, 255),
                        [&](TestDib& d, const Call& c, const TestDib& s) {
                            (skip0 ? OVStretchBltSkip0 : OVStretchBlt)(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh,
                                                                       c.sx, c.sy, c.sw, c.sh, &s.info, s.bits.data());
                        },
                        [&](TestDib& d, const Call& c, const TestDib& s) { RefStretchBlt(d, c, s, skip0); });
                }
            }
        }
    }
}

TEST(BlitterTable, StretchDIB4MatchesModel)
{
    std::mt19937 rng(6);
    for (int sb : kSourceDepths) {
        const TestDib src = MakeSource(sb, rng, false);
        for (int db : {24, 32}) {
            const TestDib dst = MakeDestination(db, rng);
            for (uint8_t op : kOpacities) {
                for (const Geometry& g : kGeometries) {
                    Compare(
                        dst, src, g, Describe("OVStretchDIB4", sb, db, 0, op),
                        [&](TestDib& d, const Call& c, const TestDib& s) {
                            OVStretchDIB4(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh,
                                          &s.info, s.bits.data(), op);
                        },
                        [&](TestDib& d, const Call& c, const TestDib& s) { RefStretchDIB4(d, c, s, op); });
                }
            }
        }
    }
}

// The alpha-over blitter divides by the coverage J for every pair of source alpha a and
// destination alpha Ad; its results must be the truncated integer quotients for all 65536
// pairs, with extreme and random colours.
TEST(BlitterTable, StretchDIB4IsExactForEveryCoverage)
{
    std::mt19937 rng(7);
    TestDib src(256, 256, 16);
    TestDib dst(256, 256, 32);
    const int extremes[] = {0, 1, 127, 128, 254, 255};
    for (int round = 0; round < 12; ++round) {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const int s = round < 6 ? extremes[round] : static_cast<int>(rng() & 0xFF);
                const int c = round < 6 ? extremes[5 - round] : static_cast<int>(rng() & 0xFF);
                src.Set(x, y, {s, x});
                dst.Set(x, y, {c, 255 - c, s, y});
            }
        }
        TestDib want = dst;
        OVStretchDIB4(&dst.info, dst.bits.data(), 0, 0, 256, 256, 0, 0, 256, 256, &src.info, src.bits.data(), 255);
        RefStretchDIB4(want, {0, 0, 256, 256, 0, 0, 256, 256}, src, 255);
        const std::string diff = FirstDifference(dst, want);
        ASSERT_TRUE(diff.empty()) << "round " << round << ": " << diff;
    }
}

// A stamp narrower than a run (a marker's picture) is blended pixel by pixel, with shorter
// roads for a clear or solid source and for a clear or opaque destination. Every pair of source
// alpha and destination alpha, at full and partial opacity, must give the model's bytes.
TEST(BlitterTable, StretchDIB4NarrowStampIsExactForEveryCoverage)
{
    std::mt19937 rng(10);
    constexpr int kW = 13;
    constexpr int kH = (65536 + kW - 1) / kW;
    TestDib src(kW, kH, 32);
    TestDib dst(kW, kH, 32);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int pair = (y * kW + x) & 0xFFFF;
            const int r = static_cast<int>(rng() & 0xFFFFFF);
            src.Set(x, y, {r & 0xFF, (r >> 8) & 0xFF, r >> 16, pair & 0xFF});
            dst.Set(x, y, {(r >> 4) & 0xFF, (r >> 12) & 0xFF, (r >> 2) & 0xFF, pair >> 8});
        }
    }
    for (uint8_t op : {uint8_t{255}, uint8_t{200}}) {
        TestDib got = dst;
        TestDib want = dst;
        OVStretchDIB4(&got.info, got.bits.data(), 0, 0, kW, kH, 0, 0, kW, kH, &src.info, src.bits.data(), op);
        RefStretchDIB4(want, {0, 0, kW, kH, 0, 0, kW, kH}, src, op);
        const std::string diff = FirstDifference(got, want);
        EXPECT_TRUE(diff.empty()) << "opacity " << int(op) << ": " << diff;
    }
}

// Source-over takes a shorter road through runs of pixels whose destination is opaque; runs
// that hold one translucent pixel, and the row ends, take the general one. Both must give the
// model's bytes for every source depth and opacity.
TEST(BlitterTable, StretchDIB4OverOpaqueRunsMatchesModel)
{
    std::mt19937 rng(8);
    constexpr int kW = 40;  // two runs of 16 and a tail of 8
    constexpr int kH = 6;
    for (int sb : kSourceDepths) {
        TestDib src(kW, kH, sb);
        src.Randomise(rng);
        if (sb == 16 || sb == 32) {
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    src.At(x, y)[sb / 8 - 1] = SomeAlpha(rng);
                }
            }
        }
        TestDib dst(kW, kH, 32);
        dst.Randomise(rng);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Row 2 has one translucent pixel in its second run; row 4 in its tail.
                const bool translucent = (y == 2 && x == 20) || (y == 4 && x == 37);
                dst.At(x, y)[3] = translucent ? static_cast<uint8_t>(1 + rng() % 254) : 255;
            }
        }
        for (uint8_t op : kOpacities) {
            TestDib got = dst;
            TestDib want = dst;
            OVStretchDIB4(&got.info, got.bits.data(), 0, 0, kW, kH, 0, 0, kW, kH, &src.info, src.bits.data(), op);
            RefStretchDIB4(want, {0, 0, kW, kH, 0, 0, kW, kH}, src, op);
            const std::string diff = FirstDifference(got, want);
            EXPECT_TRUE(diff.empty()) << "source " << sb << " bits, opacity " << int(op) << ": " << diff;
        }
    }
}

// A copy whose rows fill both bitmaps' rows end to end goes in one piece; the rows a source
// rectangle picks, a destination offset and row padding each keep it row by row. All must
// give the model's bytes.
TEST(BlitterTable, StretchBltWholeRowCopiesMatchModel)
{
    std::mt19937 rng(9);
    struct Case {
        int bits, w, srcH, dstH;
        Call call;
    };
    const Case cases[] = {
        {32, 16, 8, 8, {0, 0, 16, 8, 0, 0, 16, 8}},    // whole bitmaps
        {32, 16, 12, 9, {0, 2, 16, 5, 0, 6, 16, 5}},   // a band of rows into another band
        {24, 8, 6, 6, {0, 1, 8, 4, 0, 1, 8, 4}},       // 24 bytes a row, no padding
        {24, 5, 6, 6, {0, 0, 5, 6, 0, 0, 5, 6}},       // 15 bytes and a pad byte a row
        {32, 16, 8, 8, {0, 0, 15, 8, 1, 0, 15, 8}},    // one column short: row by row
    };
    for (const Case& c : cases) {
        TestDib src(c.w, c.srcH, c.bits);
        TestDib dst(c.w, c.dstH, c.bits);
        src.Randomise(rng);
        dst.Randomise(rng);
        TestDib want = dst;
        const Call& k = c.call;
        OVStretchBlt(&dst.info, dst.bits.data(), k.dx, k.dy, k.dw, k.dh, k.sx, k.sy, k.sw, k.sh, &src.info,
                     src.bits.data());
        RefStretchBlt(want, k, src, false);
        const std::string diff = FirstDifference(dst, want);
        EXPECT_TRUE(diff.empty()) << c.bits << " bits, " << c.w << " wide: " << diff;
    }
}
