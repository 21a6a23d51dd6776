/*
 * Checks a gradient made of five tables, each with a range, a row of values and a row of colours.
 * A position from 0 to 1 picks a value, and the low byte of that value picks a colour. The tests
 * reshape the values by range, equalisation and power curve, then store, restore, copy and reduce
 * them. The last ones write the tables to a byte record and read it back, including records that
 * are damaged or cut short.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "raster/Gradient.h"
#include "raster/PixelTypes.h"

namespace {

// A gradient as a new view band has it: five linear 0..255 tables of 256 levels.
struct FreshGradient {
    FreshGradient() { g.InitRange(0.0, 255.0, 256); }
    // The operators reach the gradient through its base interface; tests that need the derived
    // class, as for records, use the member g directly.
    Ckor_Gradient& operator*() { return g; }
    Ckor_Gradient* operator->() { return &g; }
    CGradientImage g;
};

std::vector<uint8_t> Record(CGradientImage& g)
{
    // A null buffer only asks for the size. The second argument is 0 to write a record and 1 to
    // read one.
    std::vector<uint8_t> bytes(static_cast<size_t>(g.Serialize(nullptr, 0, 0)));
    EXPECT_EQ(g.Serialize(bytes.data(), 0, bytes.size()), static_cast<int64_t>(bytes.size()));
    return bytes;
}

TEST(Gradient, FreshTablesMapPositionsLinearly)
{
    FreshGradient g;
    ASSERT_EQ(g->GetCount(), 5);
    for (int band = 0; band < 5; ++band) {
        EXPECT_EQ(g->GetScreenValue(0.0, band), 0.0);
        EXPECT_EQ(g->GetScreenValue(1.0, band), 255.0);
        // 0.5 * 255 is 127.5, and the lookup takes the lower entry.
        EXPECT_EQ(g->GetScreenValue(0.5, band), 127.0);
        EXPECT_EQ(g->GetColorSize(band), 256);
        EXPECT_EQ(*g->GetRGBValue(band, 1.0), 0xFFFFFFu);
    }
    EXPECT_EQ(g->GetGradientData(5), nullptr);
    EXPECT_EQ(g->GetGradientData(-1), nullptr);
    // The stored tables do not exist until Store is called.
    EXPECT_EQ(g->GetStoreGradientData(0), nullptr);
}

TEST(Gradient, InitSetsTheRangesOfTheColourMode)
{
    FreshGradient g;
    g->Init(65536, OV_COLOR_LAB);
    // Minimum and maximum of each table; the last two keep 0..255 in this colour mode.
    const double expected[5][2] = {{0, 100}, {-128, 127}, {-128, 127}, {0, 255}, {0, 255}};
    for (int band = 0; band < 5; ++band) {
        const tagGRADIENT_DATA* d = g->GetGradientData(band);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->levels, 65536u);
        EXPECT_EQ(d->values[0], expected[band][0]);
        EXPECT_DOUBLE_EQ(d->values[65535], expected[band][1]);
        EXPECT_NEAR(d->values[1] - d->values[0], (expected[band][1] - expected[band][0]) / 65535.0, 1e-12);
    }
    const int modes[] = {OV_COLOR_HSB, OV_COLOR_CMYK, OV_COLOR_RGB};
    const double table0Max[] = {360, 1, 255};
    for (int i = 0; i < 3; ++i) {
        // The mode changes the range of table 0, while table 4 stays at 255.
        g->ResetColorMode(modes[i]);
        EXPECT_EQ(g->GetMaxColor(0), table0Max[i]);
        EXPECT_EQ(g->GetMaxColor(4), 255.0);
    }
}

TEST(Gradient, LookupsHoldThePositionToTheTable)
{
    FreshGradient g;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite positions are held to 0..1, so 7 reads the last entry, but both infinities and NaN
    // read the first. 0.999 * 255 is 254.7 and reads entry 254.
    const struct {
        double x;
        double value;
    } cases[] = {{-3, 0}, {7, 255}, {nan, 0}, {inf, 0}, {-inf, 0}, {0.999, 254}};
    for (const auto& c : cases)
        EXPECT_EQ(g->GetScreenValue(c.x, 0), c.value) << c.x;
    // A position that stands for an entry, as a pixel value times the reciprocal of its display
    // range gives it, reads that entry (53 * (1 / 255) * 255 is a little below 53); a position
    // between two entries reads the lower one.
    const tagGRADIENT_DATA* table = g->GetGradientData(0);
    int wrong = 0;
    for (int v = 0; v < 256; ++v)
        wrong += g->GetScreenValue(v * (1.0 / 255.0), 0) != table->values[v];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(g->GetScreenValue(53.5 / 255.0, 0), table->values[53]);
    // This variant interpolates, giving 127.5 where GetScreenValue gives 127.
    EXPECT_EQ(g->GetScreenValueLine(0.5, 1), 127.5);
    EXPECT_EQ(g->GetScreenValueLine(9, 1), 255.0);
    // A table whose values were taken away answers its minimum.
    tagGRADIENT_DATA* d = g->GetGradientData(2);
    double* values = d->values;
    d->values = nullptr;
    EXPECT_EQ(g->GetScreenValue(0.7, 2), 0.0);
    EXPECT_EQ(g->GetScreenValue(nan, 2), 0.0);
    // The array goes back before the gradient is destroyed, so the table is whole again.
    d->values = values;
}

TEST(Gradient, RangesWithAndWithoutRelinearising)
{
    FreshGradient g;
    // The maximum comes before the minimum, and band -1 means all tables. With a last argument of
    // 0 only the range changes; the values still run to 255.
    g->SetRange(-1, 10, 0, 0);
    for (int band = 0; band < 5; ++band) {
        EXPECT_EQ(g->GetMinColor(band), 0.0);
        EXPECT_EQ(g->GetMaxColor(band), 10.0);
        EXPECT_EQ(g->GetGradientData(band)->values[255], 255.0);
    }
    // With a last argument of 1 the values are laid out anew, from -20 to 20.
    g->SetRange(2, 20, -20, 1);
    EXPECT_EQ(g->GetGradientData(2)->values[0], -20.0);
    EXPECT_EQ(g->GetGradientData(2)->values[255], 20.0);
    g->SetRange(7, 0, 1, 1);  // no such band: nothing
    // Here the minimum comes first, unlike in SetRange.
    EXPECT_EQ(g->SetScreenRange(3, 5, 9), 1);
    EXPECT_EQ(g->GetMaxColor(3), 9.0);
    EXPECT_EQ(g->SetScreenRange(5, 5, 9), 0);
    // Mapping a table value into a band range and back through a position.
    EXPECT_DOUBLE_EQ(g->GetImageValueLine(0, 5.0, 100, 200), 150.0);
    // Table 0 still has the range 0..10, so 5 lies halfway and gives 150. Values outside the range
    // are held to the ends of the band range.
    EXPECT_EQ(g->GetImageValueLine(0, -5.0, 100, 200), 100.0);
    EXPECT_EQ(g->GetImageValueLine(0, 50.0, 100, 200), 200.0);
    EXPECT_EQ(g->GetImageValueNew(0, 255, 0, 1000), 1000.0);
    // A fresh gradient is needed because the ranges of g were changed above.
    FreshGradient linear;
    EXPECT_DOUBLE_EQ(linear->GetImageValueNewEx(0, 128.0, 0.0, 255.0), 128.0);
    EXPECT_DOUBLE_EQ(linear->GetImageValueNewEx(0, 300.0, 0.0, 255.0), 255.0);
    EXPECT_EQ(linear->GetImageValueNewEx(0, std::nan(""), 0.0, 255.0), 0.0);
}

TEST(Gradient, EqualizeStretchesBetweenTheBounds)
{
    FreshGradient g;
    // The bounds fall on entries 64 and 192. The slope is 255 / (192 - 64 + 1), so entry 191
    // reaches about 251.05 and entry 192 jumps to 255.
    g->Equalize(0, 0.25, 0.75);
    const double* v = g->GetGradientData(0)->values;
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(v[i], 0.0) << i;
    for (int i = 64; i < 192; ++i)
        EXPECT_NEAR(v[i], 255.0 / 129.0 * (i - 64), 1e-9) << i;
    for (int i = 192; i < 256; ++i)
        EXPECT_EQ(v[i], 255.0) << i;
    EXPECT_EQ(g->GetGradientData(1)->values[10], 10.0);  // other tables untouched

    // Bounds outside 0..1 (a typed minimum below the range) are held to the table; a bound that
    // is not a number counts as 0.
    FreshGradient wide;
    // Both bounds become 0, so no entry lies below or between them and all read 255. Band -1
    // reaches all five tables.
    wide->Equalize(-1, -0.5, std::nan(""));
    for (int band = 0; band < 5; ++band)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(wide->GetGradientData(band)->values[i], 255.0);
    FreshGradient below;
    // The lower bound is held to entry 0 and the upper one falls on entry 128, so the ramp starts
    // with the first entry.
    below->Equalize(1, -0.25, 0.5);
    EXPECT_EQ(below->GetGradientData(1)->values[0], 0.0);
    EXPECT_NEAR(below->GetGradientData(1)->values[127], 255.0 / 129.0 * 127, 1e-9);
    EXPECT_EQ(below->GetGradientData(1)->values[128], 255.0);
    FreshGradient four;
    // Table 4 is left alone when it is named by its index, though -1 does reach it.
    four->Equalize(4, 0.25, 0.75);
    EXPECT_EQ(four->GetGradientData(4)->values[10], 10.0);
}

TEST(Gradient, PowerCurveKeepsTheTableRange)
{
    FreshGradient g;
    g->PowX(0, 2.0);
    const double* v = g->GetGradientData(0)->values;
    EXPECT_DOUBLE_EQ(v[255], 255.0);
    // 255 * (127 / 255)^2 is 63.25.
    EXPECT_NEAR(v[127], 63.25, 0.01);
    EXPECT_EQ(g->GetGradientData(1)->values[127], 127.0);

    // A table that does not start at 0 keeps its ends.
    FreshGradient lab;
    lab->Init(256, OV_COLOR_LAB);
    lab->PowX(-1, 2.0);
    const double* a = lab->GetGradientData(1)->values;
    EXPECT_DOUBLE_EQ(a[255], 127.0);
    EXPECT_DOUBLE_EQ(a[0], -128.0);
    // The curve works on the share of the range, not on the value itself: 128/255 squared is
    // 0.252, which gives -128 + 64.25 = -63.75.
    EXPECT_NEAR(a[128], -128.0 + 255.0 * std::pow(128.0 / 255.0, 2.0), 1e-9);
    // A table without width stays.
    FreshGradient flat;
    // Minimum and maximum are equal, so a value has no share of the range to raise to a power.
    flat->SetRange(0, 5, 5, 1);
    flat->PowX(0, 2.0);
    EXPECT_EQ(flat->GetGradientData(0)->values[200], 5.0);
}

TEST(Gradient, ColourTables)
{
    FreshGradient g;
    // More colours than the table holds: the first 256 are taken and the rest ignored.
    std::vector<uint32_t> colours(300, 0x123456);
    EXPECT_EQ(g->SetColorGradient(0, colours.data(), 300), 1);
    EXPECT_EQ(g->GetGradientData(0)->colors[255], 0x123456u);
    std::vector<uint32_t> ten(10, 0xABCDEF);
    EXPECT_EQ(g->SetColorGradient(1, ten.data(), 10), 1);
    EXPECT_EQ(g->GetGradientData(1)->colors[9], 0xABCDEFu);
    // Entries past the given ten keep the default grey, in which all three bytes equal the index.
    EXPECT_EQ(g->GetGradientData(1)->colors[10], 0x0A0A0Au);
    EXPECT_EQ(g->SetColorGradient(1, nullptr, 10), 0);
    g->ResetColorGradient(0);
    EXPECT_EQ(g->GetGradientData(0)->colors[255], 0xFFFFFFu);

    // A value of 300 reads colour 44, its low byte.
    g->GetGradientData(2)->values[255] = 300.0;
    // The address is compared, since the lookup returns a pointer into the table and not a copy.
    EXPECT_EQ(g->GetRGBValue(2, 1.0), &g->GetGradientData(2)->colors[44]);
    // A negative value keeps its low byte too.
    g->GetGradientData(2)->values[0] = -3.0;
    // -3 modulo 256 is 253.
    EXPECT_EQ(g->GetRGBValue(2, 0.0), &g->GetGradientData(2)->colors[253]);
}

TEST(Gradient, ShortColourTablesAreNeverReadPast)
{
    // A stored record can give a table fewer than 256 colours (and none at all).
    // Table 0 with 16 colours, table 1 with none, written by hand.
    std::vector<uint8_t> edited;
    auto put = [&](const void* p, size_t n) { edited.insert(edited.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    // The record is a table count, then for each table its level count, minimum, maximum, colour
    // count, colours and values, and a modify flag at the end.
    int32_t count = 5;
    put(&count, 4);
    for (int t = 0; t < 5; ++t) {
        int32_t n = 256, c = t == 0 ? 16 : (t == 1 ? 0 : 256);
        double mn = 0, mx = 255;
        put(&n, 4);
        put(&mn, 8);
        put(&mx, 8);
        put(&c, 4);
        for (int i = 0; i < c; ++i) {
            uint32_t colour = 0x010101u * static_cast<uint32_t>(i);
            put(&colour, 4);
        }
        for (int i = 0; i < n; ++i) {
            double v = i;
            put(&v, 8);
        }
    }
    int32_t flag = 1;
    put(&flag, 4);
    CGradientImage g;
    ASSERT_EQ(g.Serialize(edited.data(), 1, edited.size()), static_cast<int64_t>(edited.size()));
    EXPECT_EQ(g.IsModify(), 1);
    EXPECT_EQ(g.GetColorSize(0), 16);
    // The value 255 would pick colour 255, but with 16 colours the index is held to 15.
    EXPECT_EQ(g.GetRGBValue(0, 1.0), &g.GetGradientData(0)->colors[15]);
    EXPECT_EQ(*g.GetRGBValue(1, 1.0), 0u);  // no colours: black
}

TEST(Gradient, StoreRestoreAndCopies)
{
    FreshGradient g;
    g->Restore();  // nothing stored yet: nothing changes
    EXPECT_EQ(g->GetScreenValue(1.0, 0), 255.0);
    g->Store();
    ASSERT_NE(g->GetStoreGradientData(0), nullptr);
    g->PowX(-1, 3.0);
    // The flag is set after Store and is still set after Restore, so it is not part of what is
    // stored.
    g->SetModify(1);
    EXPECT_NE(g->GetScreenValue(0.5, 0), 127.0);
    g->Restore();
    EXPECT_EQ(g->GetScreenValue(0.5, 0), 127.0);
    EXPECT_EQ(g->IsModify(), 1);

    // Table 0 is bent first; otherwise a copy with default tables would pass too.
    g->Equalize(0, 0.1, 0.2);
    Ckor_Gradient* copy = g->CreateObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsModify(), 1);
    // The copy takes the current tables and the flag but not the stored tables.
    EXPECT_EQ(copy->GetStoreGradientData(0), nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(copy->GetGradientData(0)->values[i], g->GetGradientData(0)->values[i]);

    // A copy onto tables of another size rebuilds them first.
    FreshGradient big;
    big->Init(65536, OV_COLOR_RGB);
    big->SetGradient(copy);
    EXPECT_EQ(big->GetGradientData(0)->levels, 256u);
    EXPECT_EQ(big->GetGradientData(0)->values[255], 255.0);
    // What CreateObject returns is released here, and a null pointer is accepted.
    Ckor_Gradient::DestroyObject(copy);
    Ckor_Gradient::DestroyObject(nullptr);

    // Fewer levels: values sampled from the old table, palette kept.
    big.g.Init(65536, OV_COLOR_RGB);
    // The default colour 7 would be 0x070707, so red shows that the palette survives.
    big->GetGradientData(0)->colors[7] = 0xFF0000;
    big.g.Reduce(256);
    EXPECT_EQ(big->GetGradientData(0)->levels, 256u);
    // The old table has 65535 / 255 = 257 steps for each new one, so new entry 1 reads old entry
    // 257, a value of 1.
    EXPECT_NEAR(big->GetGradientData(0)->values[1], 255.0 / 65535.0 * 257, 1e-9);
    EXPECT_EQ(big->GetGradientData(0)->colors[7], 0xFF0000u);
}

TEST(Gradient, RecordRoundTrip)
{
    FreshGradient g;
    // Each table takes 24 bytes of header, 1024 of colours and 2048 of values, 3096 in all. Five
    // of them with the count and the flag make 4 + 15480 + 4 = 15488.
    EXPECT_EQ(g.g.Serialize(nullptr, 0, 0), 15488);
    g->PowX(1, 0.5);
    g->GetGradientData(3)->colors[3] = 0x00FF00;
    g->SetModify(1);
    std::vector<uint8_t> bytes = Record(g.g);
    ASSERT_EQ(bytes.size(), 15488u);
    EXPECT_EQ(g.g.GetSerializeSize(bytes.data(), 1, bytes.size()), 15488);
    CGradientImage back;
    ASSERT_EQ(back.Serialize(bytes.data(), 1, bytes.size()), 15488);
    EXPECT_EQ(back.IsModify(), 1);
    for (int t = 0; t < 5; ++t) {
        const tagGRADIENT_DATA* a = g->GetGradientData(t);
        const tagGRADIENT_DATA* b = back.GetGradientData(t);
        ASSERT_EQ(a->levels, b->levels);
        // The comparison is byte for byte, so the record must keep doubles exactly.
        ASSERT_EQ(0, std::memcmp(a->values, b->values, 8 * a->levels));
        ASSERT_EQ(0, std::memcmp(a->colors, b->colors, 4 * a->colorCount));
    }
    // Writing into too small a buffer fails.
    EXPECT_EQ(g.g.Serialize(bytes.data(), 0, bytes.size() - 1), 0);
}

TEST(Gradient, BadRecordsAreRefusedAndChangeNothing)
{
    FreshGradient g;
    std::vector<uint8_t> good = Record(g.g);
    // Returns a copy of the good record with one 32-bit number overwritten at the given byte.
    auto patch = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    // Table 1 starts after the count and table 0, at byte 3100. Within a table the colour count
    // follows the level count and two doubles, hence the offset 4 + 20 above the start of the
    // record.
    const size_t table1 = 4 + 3096;
    const std::vector<std::vector<uint8_t>> bad = {
        patch(0, 4),                    // four tables
        patch(0, 6),                    // six tables
        patch(4, 1),                    // one level
        patch(4, 16000000),             // too many levels
        patch(4, -2),
        patch(4 + 20, -1),              // negative colour count
        patch(4 + 20, 1 << 29),         // colours beyond the record
        patch(table1, 15999999),        // levels beyond the record
    };
    CGradientImage target;
    target.InitRange(0, 255, 256);
    // An unusual flag and a bent table make any partial change to the target visible.
    target.SetModify(7);
    target.PowX(0, 2.0);
    const double before = target.GetGradientData(0)->values[127];
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(target.Serialize(const_cast<uint8_t*>(bad[i].data()), 1, bad[i].size()), 0) << i;
        EXPECT_EQ(target.GetSerializeSize(bad[i].data(), 1, bad[i].size()), 0) << i;
    }
    // Every cut of the record is refused.
    for (size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 97))
        ASSERT_EQ(target.Serialize(good.data(), 1, n), 0) << n;
    // The last cut tried is 64 + 159 * 97 = 15487 bytes, one short of the full record. All tables
    // are complete there and only the flag is damaged, yet nothing may have been taken over.
    EXPECT_EQ(target.IsModify(), 7);
    EXPECT_EQ(target.GetGradientData(0)->values[127], before);
}

}  // namespace
