// The stored curves and levels records: written and read back, and refused (object unchanged)
// when a count runs past the bytes, the total is not the bytes given, a curve lacks its end
// points, its limits are reversed or a number is not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CurveArguments.h"

namespace {

Carg_CURVES_DATA TwoCurves()
{
    Carg_CURVES_DATA a;
    a.curves.resize(2);
    a.curves[0].points = {CPare(0, 0), CPare(1, 1), CPare(0.5, 0.25)};
    a.curves[1].points = {CPare(0.1, 0), CPare(0.9, 1)};
    // The limits are taken from the first two points, the curve's end points, so both records pass
    // the limit checks; the third point of the first curve is an inner one.
    for (tones::CCurve& c : a.curves) {
        c.limits[tones::kInMin] = c.points[0].x;
        c.limits[tones::kInMax] = c.points[1].x;
        c.limits[tones::kOutMin] = c.points[0].y;
        c.limits[tones::kOutMax] = c.points[1].y;
    }
    return a;
}

// Asks for the size first, then writes (mode 0) into a buffer of just that size. The two calls
// must agree, or the write would run past the vector.
std::vector<uint8_t> Bytes(Ckor_Arguments& a)
{
    std::vector<uint8_t> out(static_cast<size_t>(a.GetSerializeSize(nullptr, 0)));
    EXPECT_EQ(a.Serialize(out.data(), 0), static_cast<int>(out.size()));
    return out;
}

void PutF64(std::vector<uint8_t>& b, size_t at, double v)
{
    // memcpy, because the doubles in a record do not start on multiples of 8: the first point is
    // at offset 12.
    std::memcpy(b.data() + at, &v, 8);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

}  // namespace

TEST(CurveRecords, CurvesRoundTripAndRefusals)
{
    Carg_CURVES_DATA a = TwoCurves();
    const std::vector<uint8_t> good = Bytes(a);
    // 8 + (36 + 48) + (36 + 32).
    ASSERT_EQ(good.size(), 160u);
    Carg_CURVES_DATA back;
    // Serialize takes a pointer to writable bytes even when reading (mode 1), so the constant
    // record is copied.
    std::vector<uint8_t> copy = good;
    EXPECT_EQ(back.Serialize(copy.data(), 1), 160);
    EXPECT_EQ(back.GetSerializeSize(copy.data(), 1), 160);
    ASSERT_EQ(back.curves.size(), 2u);
    EXPECT_EQ(back.curves[0].points[2].y, 0.25);
    EXPECT_EQ(back.curves[1].limits[tones::kInMin], 0.1);
    EXPECT_EQ(back.curves[1].limits[tones::kOutMax], 1.0);

    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // Offsets: total at 0, curve count at 4, first curve at 8 with its point count, three points
    // from 12 and four limits from 60 (input minimum, maximum, output minimum, maximum); the
    // second curve starts at 92. The huge counts also test the arithmetic: 0x0FFFFFFF points of 16
    // bytes plus 36 would wrap to 20 in 32 bits.
    const Case cases[] = {
        {"total above the bytes", [](std::vector<uint8_t>& b) { PutU32(b, 0, 161); }},
        {"curve count past the end", [](std::vector<uint8_t>& b) { PutU32(b, 4, 0x10000000); }},
        {"point count past the end", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0x0FFFFFFF); }},
        {"walk ends short", [](std::vector<uint8_t>& b) { PutU32(b, 4, 1); }},
        {"one point only", [](std::vector<uint8_t>& b) {
             // The second curve claims one point; the bytes left over make the walk end early.
             PutU32(b, 92, 1);
         }},
        {"input limits reversed", [](std::vector<uint8_t>& b) { PutF64(b, 8 + 4 + 48, 2.0); }},
        {"output limits reversed", [](std::vector<uint8_t>& b) { PutF64(b, 8 + 4 + 48 + 16, 2.0); }},
        {"a point not a number", [](std::vector<uint8_t>& b) { PutF64(b, 12, std::nan("")); }},
        {"an infinite limit", [](std::vector<uint8_t>& b) {
             // An infinite input maximum still lies above the minimum, so the order check lets it
             // through and the test for finite numbers has to catch it.
             PutF64(b, 8 + 4 + 48 + 8, std::numeric_limits<double>::infinity());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        Carg_CURVES_DATA target = TwoCurves();
        // The spoilt records hold 0.25 here in the cases that leave this point alone. Starting
        // from 0.75 shows whether a refused read had already overwritten part of the object.
        target.curves[0].points[2].y = 0.75;
        EXPECT_EQ(target.ReadRecord(bad.data(), bad.size()), 0);
        EXPECT_EQ(target.curves[0].points[2].y, 0.75);
    }
    // Short records and a total of fewer than 8 bytes.
    Carg_CURVES_DATA target;
    for (size_t n : {0u, 4u, 7u, 159u})
        EXPECT_EQ(target.ReadRecord(good.data(), n), 0) << n;
    // Just the header, with a total of 8 and no curves, is a valid record and reads as an empty
    // list.
    std::vector<uint8_t> empty(8, 0);
    PutU32(empty, 0, 8);
    EXPECT_EQ(target.ReadRecord(empty.data(), empty.size()), 1);
    EXPECT_TRUE(target.curves.empty());
}

TEST(CurveRecords, LevelsRoundTripAndRefusals)
{
    Carg_HISTOGRAM_DATA a;
    a.SetCount(3);
    for (int e = 0; e < 3; ++e) {
        a.inputMinima[static_cast<size_t>(e)] = 0.2;
        a.inputMaxima[static_cast<size_t>(e)] = 0.8;
        // The middles differ by entry (0.5, 0.51, 0.52), so entries read back in the wrong order
        // would show.
        a.inputMiddles[static_cast<size_t>(e)] = 0.5 + e * 0.01;
        a.outputMinima[static_cast<size_t>(e)] = 0.1;
        a.outputMaxima[static_cast<size_t>(e)] = 0.9;
    }
    const std::vector<uint8_t> good = Bytes(a);
    // 8 bytes of header and five doubles, 40 bytes, for each of the three entries: 8 + 120.
    ASSERT_EQ(good.size(), 128u);
    Carg_HISTOGRAM_DATA back;
    std::vector<uint8_t> copy = good;
    EXPECT_EQ(back.Serialize(copy.data(), 1), 128);
    ASSERT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(back.inputMiddles[2], 0.52);
    EXPECT_EQ(back.outputMaxima[0], 0.9);

    struct Case {
        const char* name;
        size_t size;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // A count of 0x20000000 times 40 bytes is a multiple of 2^32, so a size computed in 32 bits
    // would come out as 8 and seem to fit. A count of 2 needs 88 bytes, which the total of 128
    // contradicts; the third case turns that round.
    const Case cases[] = {
        {"count past the end", 128, [](std::vector<uint8_t>& b) { PutU32(b, 4, 0x20000000); }},
        {"count short of the total", 128, [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }},
        {"total not the bytes", 128, [](std::vector<uint8_t>& b) { PutU32(b, 0, 88); }},
        {"bytes short of the total", 127, [](std::vector<uint8_t>&) {}},
        {"a fraction not a number", 128, [](std::vector<uint8_t>& b) { PutF64(b, 8 + 24 * 2, std::nan("")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        Carg_HISTOGRAM_DATA target;
        // The target differs from the record in count (1, not 3) and in value (0.3, not 0.2), so a
        // partial read would be noticed.
        target.SetCount(1);
        target.inputMinima[0] = 0.3;
        EXPECT_EQ(target.ReadRecord(bad.data(), c.size), 0);
        EXPECT_EQ(target.GetCount(), 1u);
        EXPECT_EQ(target.inputMinima[0], 0.3);
    }
}
