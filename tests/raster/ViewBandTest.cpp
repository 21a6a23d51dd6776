/*
 * Checks how a raster's view band assigns bands to its five channels, four for colour and the last
 * for alpha, and how it hides, copies and stores them. Defaults come from the band roles of an
 * image description; later calls change single channels or the whole table. The gradient belongs
 * to the view band and is saved in the same record, so the last tests cover both together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RasterLayerSupport.h"
#include "TestApp.h"
#include "raster/ViewBand.h"

namespace {

// A description whose bands carry the given role bits.
std::unique_ptr<COV_ImageInfo> Roles(Ckor_MainApp* app, int mode, std::vector<uint32_t> roles)
{
    auto d = MakeDescription(app, 10, 10, static_cast<int>(roles.size()), OV_PIXEL_UCHAR, mode);
    // Overwrites whatever roles MakeDescription gave the bands, so a case sees only its own bits.
    for (size_t i = 0; i < roles.size(); ++i)
        d->GetBand(static_cast<int>(i))->role = roles[i];
    return d;
}

struct Channels {
    int c0, c1, c2, c3, alpha;
};

// Position 4 of the channel table is alpha.
Channels Read(Ckor_RasterViewBand& v)
{
    return {v.GetBand(0), v.GetBand(1), v.GetBand(2), v.GetBand(3), v.GetBand(4)};
}

class ViewBand : public testing::Test {
protected:
    // A raster of the colour mode whose view band the test works on.
    OwnedRaster Raster(int mode, int bands = 3)
    {
        auto d = MakeDescription(&app, 16, 16, bands, OV_PIXEL_UCHAR, mode);
        return OwnedRaster(Ckor_Raster::NewRaster(d.get(), nullptr));
    }
    LayerApp app;
};

TEST_F(ViewBand, ANewViewBandHasNoChannels)
{
    CViewBand v(nullptr);
    EXPECT_EQ(v.GetCount(), 1);
    // Goes one past the last channel, so index 5 covers the out-of-range answer as well.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(v.GetBand(c), -1);
        EXPECT_EQ(v.IsShowBand(c), 0);
    }
    EXPECT_EQ(v.alphaIsShow(), 0);
    EXPECT_EQ(v.GetGradient()->GetScreenValue(1.0, 4), 255.0);
}

TEST_F(ViewBand, ChannelsOutsideTheTableAreRefused)
{
    CViewBand v(nullptr);
    EXPECT_EQ(v.SetBand(5, 3), -1);
    EXPECT_EQ(v.SetBand(-1, 3), -1);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(v.GetBand(c), -1);
    // SetBand answers the band the channel had before. Here -1 means the channel was empty, not a
    // refusal as above; only GetBand tells the two apart.
    EXPECT_EQ(v.SetBand(2, 3), -1);
    EXPECT_EQ(v.GetBand(2), 3);
    EXPECT_EQ(v.SetBand(2, 1), 3);
    v.ShowBand(-1, 0);
    v.ShowBand(7, 0);
    v.ShowBand(2, 0);
    EXPECT_EQ(v.IsShowBand(2), 0);
    v.ShowBand(2, 1);
    EXPECT_EQ(v.IsShowBand(2), 1);
    // The reverse lookup, from band to channel: band 1 sits in channel 2.
    EXPECT_EQ(v.GetIndex(1), 2);
    EXPECT_EQ(v.GetIndex(9), -1);
}

TEST_F(ViewBand, DefaultChannelsFollowTheBandRoles)
{
    // A band tagged for a channel wins; otherwise the channel takes the colour band at its own
    // position, and the first one if there are too few. So two untagged RGB bands give 0, 1, 0,
    // and in the partly tagged HSB case band 1 serves channel 0 by its tag and channel 1 by its
    // position. Alpha bands are passed over, unless no colour band exists.
    const struct {
        const char* what;
        int mode;
        std::vector<uint32_t> roles;
        Channels expected;
    } cases[] = {
        {"rgb tagged blue, green, red", OV_COLOR_RGB, {1 | 32, 1 | 16, 1 | 8}, {2, 1, 0, -1, -1}},
        {"rgb untagged, two bands", OV_COLOR_RGB, {1, 1}, {0, 1, 0, -1, -1}},
        {"grey with alpha first", OV_COLOR_GRAY, {2, 1}, {1, -1, -1, -1, 0}},
        {"lab tagged b, a, l", OV_COLOR_LAB, {1 | 256, 1 | 128, 1 | 64}, {2, 1, 0, -1, -1}},
        {"cmyk untagged with alpha", OV_COLOR_CMYK, {1, 1, 1, 1, 2}, {0, 1, 2, 3, 4}},
        {"hsb partly tagged", OV_COLOR_HSB, {1, 1 | 4096, 1}, {1, 1, 2, -1, -1}},
        {"no mode", 9, {1, 1, 1}, {0, 1, 2, -1, -1}},
        {"no colour band", OV_COLOR_GRAY, {2}, {0, -1, -1, -1, 0}},
    };
    for (const auto& c : cases) {
        CViewBand v(nullptr);
        auto d = Roles(&app, c.mode, c.roles);
        v.SetDefaultBands(d.get());
        const Channels got = Read(v);
        EXPECT_EQ(got.c0, c.expected.c0) << c.what;
        EXPECT_EQ(got.c1, c.expected.c1) << c.what;
        EXPECT_EQ(got.c2, c.expected.c2) << c.what;
        EXPECT_EQ(got.c3, c.expected.c3) << c.what;
        EXPECT_EQ(got.alpha, c.expected.alpha) << c.what;
    }
}

TEST_F(ViewBand, PerModeMembersActOnlyInTheirMode)
{
    OwnedRaster lab = Raster(OV_COLOR_LAB);
    Ckor_RasterViewBand& v = *lab->GetViewBand();
    EXPECT_EQ(v.GetCount(), 3);
    EXPECT_EQ(v.labGetL(), 0);
    // In a Lab raster the RGB setters do nothing and the getters answer -1, although both modes
    // would use channel 0.
    v.rgbSetRed(2);
    EXPECT_EQ(v.rgbGetRed(), -1);
    EXPECT_EQ(v.GetBand(0), 0);
    v.rgbShowRed(0);
    EXPECT_EQ(v.labIsShowL(), 1);
    v.labShowL(0);
    EXPECT_EQ(v.labIsShowL(), 0);
    EXPECT_EQ(v.rgbIsShowRed(), 0);
    // Two channels may share a band: band 0 already serves L.
    v.labSetB(0);
    EXPECT_EQ(v.labGetB(), 0);
    // The grey setter works in a Lab raster too, and empties channels 1 to 3.
    v.graySetBand(1);
    EXPECT_EQ(v.grayGetBand(), 1);
    EXPECT_EQ(v.GetBand(1), -1);
    EXPECT_EQ(v.GetBand(2), -1);
    EXPECT_EQ(v.GetBand(3), -1);

    OwnedRaster cmyk = Raster(OV_COLOR_CMYK, 4);
    Ckor_RasterViewBand& c = *cmyk->GetViewBand();
    EXPECT_EQ(c.GetCount(), 4);
    EXPECT_EQ(c.cmykGetK(), 3);
    c.cmykSetK(0);
    EXPECT_EQ(c.cmykGetK(), 0);
    EXPECT_EQ(c.hlsGetH(), -1);
    OwnedRaster grey = Raster(OV_COLOR_GRAY, 1);
    EXPECT_EQ(grey->GetViewBand()->GetCount(), 1);
}

TEST_F(ViewBand, BandIndicesTheLayerDoesNotHaveShowNothing)
{
    OwnedRaster rgb = Raster(OV_COLOR_RGB);
    Ckor_RasterViewBand& v = *rgb->GetViewBand();
    // Each entry holds a band and its hidden flag. No entry is hidden, so a 0 from IsShowBand
    // below can only come from the band number.
    RE_VIEW_BANDS_ROW table{};
    table.channels[0] = {7, 0};   // no band 7
    table.channels[1] = {1, 0};
    table.channels[2] = {3, 0};   // one past the last band
    table.channels[3] = {-5, 0};
    table.channels[4] = {2, 0};
    v.SetViewBands(&table);
    EXPECT_EQ(v.GetBand(0), 7);  // the stored value is still answered
    EXPECT_EQ(v.IsShowBand(0), 0);
    EXPECT_EQ(v.IsShowBand(1), 1);
    EXPECT_EQ(v.IsShowBand(2), 0);
    EXPECT_EQ(v.IsShowBand(3), 0);
    // Nothing downstream reads a missing band: role bits, edit-band marks and pixel values.
    EXPECT_EQ(rgb->GetBandType(0), -1);
    EXPECT_EQ(rgb->GetBandType(1), 16);
    EXPECT_EQ(rgb->GetBandType(2), 2);
    double value = 0;
    EXPECT_EQ(rgb->GetPixel(1, 0, 3, 3, nullptr, &value), 1);
    rgb->GetViewBand()->GetGradient()->SetModify(1);
    std::vector<uint8_t> block(rgb->GetBlockSize(0));
    // Nothing is compared afterwards; the read has to get through with channels that point at
    // missing bands.
    rgb->ReadBlockGrad(0, 0, 0, 0, block.data());
}

TEST_F(ViewBand, ChannelNames)
{
    CKOR kor(&app, &app.frame);
    // Grey gives the same name for any channel number, while other modes answer an empty name
    // outside their channels. Without a CKOR the leading word is dropped but its space stays, as
    // in " K".
    const struct {
        CKOR* kor;
        int mode;
        int channel;
        const char* name;
    } cases[] = {
        {&kor, OV_COLOR_GRAY, 7, "Канал Grayscale"},
        {&kor, OV_COLOR_GRAY, 0, "Канал Grayscale"},
        {&kor, OV_COLOR_RGB, 3, ""},
        {&kor, OV_COLOR_RGB, 1, "Канал G"},
        {&kor, OV_COLOR_HLS, 2, "Канал S"},
        {&kor, OV_COLOR_LAB, 1, "Канал a"},
        {&kor, OV_COLOR_LAB, -1, ""},
        {nullptr, OV_COLOR_CMYK, 3, " K"},
        {&kor, 8, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ckor_RasterViewBand::GetAssociatedName(c.kor, c.mode, c.channel), c.name) << c.mode << " " << c.channel;
}

// GetTypeBand goes by position in the mode: the colours first, then one place for alpha, then -1.
// Grey therefore has alpha at 1, RGB at 3 and CMYK at 4.
TEST_F(ViewBand, RoleOfAPosition)
{
    OwnedRaster grey = Raster(OV_COLOR_GRAY, 1);
    OwnedRaster rgb = Raster(OV_COLOR_RGB);
    OwnedRaster cmyk = Raster(OV_COLOR_CMYK, 4);
    EXPECT_EQ(grey->GetViewBand()->GetTypeBand(1), 2);
    EXPECT_EQ(grey->GetViewBand()->GetTypeBand(2), -1);
    EXPECT_EQ(rgb->GetViewBand()->GetTypeBand(1), 16);
    EXPECT_EQ(rgb->GetViewBand()->GetTypeBand(3), 2);
    EXPECT_EQ(cmyk->GetViewBand()->GetTypeBand(4), 2);
    EXPECT_EQ(cmyk->GetViewBand()->GetTypeBand(5), -1);
    // The band's own roles as the view shows it: red and alpha at once.
    rgb->GetViewBand()->alphaSetBand(0);
    // GetBandType goes by band and joins the roles of the channels that show it: 8 for red plus 2
    // for alpha.
    EXPECT_EQ(rgb->GetBandType(0), 10);
    EXPECT_EQ(rgb->GetBandType(9), -1);
}

TEST_F(ViewBand, SafeCopyKeepsItsOwnAlpha)
{
    OwnedRaster own = Raster(OV_COLOR_RGB, 4);
    own->GetViewBand()->alphaSetBand(3);
    // Hidden on purpose, so the test can see that the flag is kept along with the band.
    own->GetViewBand()->alphaShow(0);
    OwnedRaster without = Raster(OV_COLOR_RGB);
    without->GetViewBand()->SetBand(0, 2);
    // The source has no alpha channel, so only the colour channels are taken over.
    own->GetViewBand()->SetSafeViewBands(without.get());
    EXPECT_EQ(own->GetViewBand()->GetBand(0), 2);
    EXPECT_EQ(own->GetViewBand()->alphaGetBand(), 3);
    EXPECT_EQ(own->GetViewBand()->GetViewBands()->channels[4].hidden, 1);

    OwnedRaster with = Raster(OV_COLOR_RGB, 4);
    with->GetViewBand()->alphaSetBand(1);
    // This source has alpha, so both its band and its visible state replace the hidden band 3.
    own->GetViewBand()->SetSafeViewBands(with.get());
    EXPECT_EQ(own->GetViewBand()->alphaGetBand(), 1);
    EXPECT_EQ(own->GetViewBand()->GetViewBands()->channels[4].hidden, 0);
}

TEST_F(ViewBand, RecordRoundTripAndRefusals)
{
    CViewBand v(nullptr);
    // A null buffer asks for the size: 40 bytes for five channels of band and hidden flag, then
    // the gradient.
    EXPECT_EQ(v.Serialize(nullptr, 0, 0), 40 + 15488);
    v.SetBand(0, 2);
    v.SetBand(4, 1);
    v.ShowBand(1, 0);
    v.GetGradient()->PowX(0, 2.0);
    v.GetGradient()->SetModify(1);
    std::vector<uint8_t> bytes(static_cast<size_t>(v.Serialize(nullptr, 0, 0)));
    // The second argument chooses the direction, 0 to write and 1 to read. Both answer the bytes
    // used, or 0 on refusal.
    ASSERT_EQ(v.Serialize(bytes.data(), 0, bytes.size()), static_cast<int64_t>(bytes.size()));

    CViewBand back(nullptr);
    ASSERT_EQ(back.Serialize(bytes.data(), 1, bytes.size()), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(back.GetBand(0), 2);
    EXPECT_EQ(back.GetBand(4), 1);
    EXPECT_EQ(back.GetViewBands()->channels[1].hidden, 1);
    EXPECT_EQ(back.GetGradient()->IsModify(), 1);
    EXPECT_EQ(back.GetGradient()->GetScreenValue(0.5, 0), v.GetGradient()->GetScreenValue(0.5, 0));

    // A cut record or a bad gradient changes neither table nor gradient.
    CViewBand target(nullptr);
    // The cuts fall one byte short of the channel table, right behind it, inside the gradient's
    // start and one byte before the end.
    for (size_t n : {size_t(0), size_t(39), size_t(40), size_t(44), bytes.size() - 1})
        EXPECT_EQ(target.Serialize(bytes.data(), 1, n), 0) << n;
    std::vector<uint8_t> bad = bytes;
    bad[40] = 4;  // four tables
    EXPECT_EQ(target.Serialize(bad.data(), 1, bad.size()), 0);
    // The channel table in the bad record is sound and would set band 2 here, so -1 shows that
    // nothing is applied until the gradient has been accepted too.
    EXPECT_EQ(target.GetBand(0), -1);
    EXPECT_EQ(target.GetGradient()->IsModify(), 0);
}

TEST_F(ViewBand, ReduceGradientFitsTheBandLevels)
{
    auto d = MakeDescription(&app, 16, 16, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    OwnedRaster wide(Ckor_Raster::NewRaster(d.get(), nullptr));
    ASSERT_NE(wide.get(), nullptr);
    EXPECT_EQ(wide->GetViewBand()->GetGradient()->GetGradientData(0)->levels, 65536u);
    wide->GetImageInfo()->GetBand(0)->levels = 1000;
    wide->GetImageInfo()->GetBand(1)->levels = 300;
    wide->GetImageInfo()->GetBand(2)->levels = 20;
    // All five tables get the largest level count among the bands: 1000 out of 1000, 300 and 20.
    wide->GetViewBand()->ReduceGradient();
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(wide->GetViewBand()->GetGradient()->GetGradientData(t)->levels, 1000u);
    // Never more than a table already has.
    wide->GetImageInfo()->GetBand(0)->levels = 5000;
    wide->GetViewBand()->ReduceGradient();
    EXPECT_EQ(wide->GetViewBand()->GetGradient()->GetGradientData(0)->levels, 1000u);
}

}  // namespace
