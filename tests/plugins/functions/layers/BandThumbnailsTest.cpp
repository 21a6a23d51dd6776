// The band list's thumbnails against GDAL's scaling, Python's colorsys and an ImageMagick
// picture: grey and colour pictures of constant rasters, the colour models, the margins, and
// descriptions that disagree with the raster.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <cmath>
#include <sstream>

#include "BandThumbnails.h"
#include "BandsTestSupport.h"
#include "raster/ImageInfo.h"

namespace {

// The reference points at the row's own thumbnail, so take it again after a refill, as the tests
// below do.
const BandDib& Thumb(CBandsListBox* list, int row)
{
    // Static, so that the reference returned for an absent row or thumbnail outlives the call.
    static const BandDib none(1, 1, 0);
    BAND_ROW* data = list->RowData(row);
    return data && data->thumbnail ? *data->thumbnail : none;
}

// Blue, green, red of a thumbnail pixel (x from the left, y from the top).
std::array<int, 3> Bgr(const BandDib& dib, int x, int y)
{
    // Row is not a const method, hence the cast; nothing is written through it. Pixels are three
    // bytes wide, blue first.
    const uint8_t* p = const_cast<BandDib&>(dib).Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// Every pixel of the fitted rectangle (1, 1) .. (30, 22) has the colour; the margins the fill.
void ExpectFilled(const BandDib& dib, std::array<int, 3> colour, int margin, int tolerance)
{
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            // The thumbnail is 32 x 24 and the picture takes 30 x 22 of it, which leaves a margin
            // one pixel wide on each side.
            const bool inside = x >= 1 && x <= 30 && y >= 1 && y <= 22;
            const std::array<int, 3> got = Bgr(dib, x, y);
            for (int c = 0; c < 3; ++c) {
                const int want = inside ? colour[static_cast<size_t>(c)] : margin;
                // The tolerance applies to the picture only; the margin must match exactly. The
                // assertion leaves this helper at the first wrong component, so a bad thumbnail
                // gives one message instead of thousands.
                ASSERT_LE(std::abs(got[static_cast<size_t>(c)] - want), inside ? tolerance : 0)
                    << "x " << x << " y " << y << " component " << c;
            }
        }
}

// Makes one band per value, so the length of the list sets the band count. The lambda holds its
// own copy of the values. The result is that of AddTestRaster, which callers check for being at
// least 0.
int ConstantRaster(LayersTestApp& app, Ckor_Document* doc, uint32_t type, int mode, std::vector<double> values)
{
    return AddTestRaster(app, doc, 22, 22, static_cast<int>(values.size()), type, mode,
                         [values](int b, int64_t, int64_t) { return values[static_cast<size_t>(b)]; });
}

// Sets the range that is stretched to 0 .. 255 in every band. The tests call it before they open
// the panel, so that the list makes its thumbnails with the range already in place.
void SetDisplayRange(Ckor_Raster* raster, double lo, double hi)
{
    for (int b = 0; b < raster->GetImageInfo()->GetBandCount(); ++b) {
        raster->GetImageInfo()->GetBand(b)->displayMinimum = lo;
        raster->GetImageInfo()->GetBand(b)->displayMaximum = hi;
    }
}

}  // namespace

TEST(BandThumbnails, ComponentBytesTruncateAndMapNotANumber)
{
    // The component is clamped to 0 .. 1, multiplied by 255 and cut off: 0.5 gives 127.5 and so
    // 127, 0.999 gives 254.7 and so 254. NaN has no place in that range and yields the byte the
    // caller passes.
    const struct {
        double c;
        uint8_t nanByte;
        int want;
    } cases[] = {{-0.5, 0, 0}, {0.0, 0, 0}, {0.5, 0, 127}, {0.999, 0, 254}, {1.0, 0, 255}, {7.0, 0, 255},
                 {NAN, 0, 0}, {NAN, 255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(layersfx::ComponentByte(c.c, c.nanByte), c.want) << c.c;
    // A complex sample counts by its modulus: the square root of 9 + 16 is 5.
    const float pair[2] = {3.0f, -4.0f};
    EXPECT_DOUBLE_EQ(layersfx::BandRawValue(reinterpret_cast<const uint8_t*>(pair), OV_PIXEL_CFLOAT, 0), 5.0);
}

TEST(BandThumbnails, FloatBandsMatchGdalScaling)
{
    ASSERT_TRUE(BandFiles().made);
    GDALAllRegister();
    std::unique_ptr<GDALDataset> scaled(GDALDataset::Open(BandFiles().fb.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_NE(scaled, nullptr);
    // The values -1 and 2 lie outside the display range 0 .. 1 and test the clamping at both ends.
    const std::vector<double> values = {-1, 0, 0.25, 0.5, 1, 2};
    ASSERT_EQ(scaled->GetRasterCount(), 6);

    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(ConstantRaster(app, doc, OV_PIXEL_FLOAT, OV_COLOR_GRAY, values), 0);
    SetDisplayRange(RasterAt(doc, 0), 0.0, 1.0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_EQ(list->count(), 6);
    for (int b = 0; b < 6; ++b) {
        uint8_t peer = 0;
        // GDAL counts bands from 1 and the list from 0; a grey raster has no composite row, so row
        // b is band b. The bands are constant, so one pixel stands for the whole band.
        ASSERT_EQ(scaled->GetRasterBand(b + 1)->RasterIO(GF_Read, 10, 10, 1, 1, &peer, 1, 1, GDT_Byte, 0, 0), CE_None);
        SCOPED_TRACE(values[static_cast<size_t>(b)]);
        // The tolerance of 1 leaves room for rounding: 0.5 * 255 = 127.5 is 127 when cut off and
        // 128 when rounded.
        ExpectFilled(Thumb(list, b), {peer, peer, peer}, 0, 1);
    }
}

TEST(BandThumbnails, NotANumberIsBlackInGreyAndWhiteInColour)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(ConstantRaster(app, doc, OV_PIXEL_FLOAT, OV_COLOR_RGB, {NAN, NAN, NAN, NAN}), 0);
    SetDisplayRange(RasterAt(doc, 0), 0.0, 1.0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    // Four bands and the composite row. Row 0 is drawn in colour, with NaN as white and a margin
    // of 192; row 4 is band 3, which no channel shows, so it is drawn in grey, with NaN and margin
    // both 0.
    ASSERT_EQ(list->count(), 5);
    ExpectFilled(Thumb(list, 0), {255, 255, 255}, 192, 0);
    ExpectFilled(Thumb(list, 4), {0, 0, 0}, 0, 0);
}

TEST(BandThumbnails, CompositeFollowsTheColourModel)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    const std::vector<double> p = {0.6, 0.7, 0.45};
    ASSERT_GE(ConstantRaster(app, doc, OV_PIXEL_DOUBLE, OV_COLOR_RGB, p), 0);
    Ckor_Raster* raster = RasterAt(doc, 0);
    SetDisplayRange(raster, 0.0, 1.0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    SCOPED_TRACE("RGB");
    // In blue, green, red order: 0.45 * 255 = 114.75 gives 114, 0.7 * 255 = 178.5 gives 178, and
    // 0.6 * 255 gives 153.
    ExpectFilled(Thumb(list, 0), {114, 178, 153}, 192, 1);
    // The red band's own picture is red alone; a grey band in no channel stays grey.
    ExpectFilled(Thumb(list, 1), {0, 0, 153}, 192, 1);

    // Python cuts off with int() as the thumbnails do. For HSV it prints 34 66 114, for HLS 144
    // 171 212, each in red, green, blue order.
    const std::string peer = LayersCapture(
        "/usr/bin/python3 -c \"import colorsys as c; print(*[int(v * 255) for v in "
        "c.hsv_to_rgb(0.6, 0.7, 0.45) + c.hls_to_rgb(0.6, 0.7, 0.45)])\"");
    std::istringstream in(peer);
    int hsb[3], hls[3];
    ASSERT_TRUE(in >> hsb[0] >> hsb[1] >> hsb[2] >> hls[0] >> hls[1] >> hls[2]) << peer;
    raster->SetColorModeInterface(OV_COLOR_HSB, 0);
    // The existing thumbnails were made for the previous colour model, so the list has to be
    // filled again after each change of mode.
    list->Refill();
    SCOPED_TRACE("HSB");
    // The indices run backwards because Python gives red first and the thumbnail stores blue
    // first.
    ExpectFilled(Thumb(list, 0), {hsb[2], hsb[1], hsb[0]}, 192, 1);
    // Outside RGB a single band has no colour of its own, so its picture is grey, 0.6 * 255 = 153,
    // with the black margin of grey pictures.
    ExpectFilled(Thumb(list, 1), {153, 153, 153}, 0, 1);
    raster->SetColorModeInterface(OV_COLOR_HLS, 0);
    list->Refill();
    SCOPED_TRACE("HLS");
    ExpectFilled(Thumb(list, 0), {hls[2], hls[1], hls[0]}, 192, 1);
}

TEST(BandThumbnails, QuadrantPictureAtAReducedLevel)
{
    const std::string dir = FunctionTestDir();
    const std::string png = dir + "/q.png", tif = dir + "/q.tif";
    // Builds a 640 x 480 picture: red and lime on top, blue and white below.
    ASSERT_TRUE(LayersShell("convert -size 320x240 xc:red xc:lime +append \\( -size 320x240 xc:blue xc:white +append \\) "
                            "-append " + png));
    // Expanding to RGB turns a palette PNG into three colour bands. The corners give square 10 m
    // pixels: 6400 / 640 and 4800 / 480.
    ASSERT_TRUE(LayersShell("gdal_translate -q -expand rgb -a_srs EPSG:32633 -a_ullr 500000 6000000 506400 5995200 " + png + " " + tif));
    LayersTestApp app;
    ASSERT_NE(app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_gdalblocks.so"), nullptr);
    FunctionTestDoc* doc = app.OpenDoc(tif);
    ASSERT_NE(doc, nullptr);
    Ckor_Raster* raster = RasterAt(doc, 0);
    // Going from 640 to 32 pixels is a twentyfold reduction, between 2^4 = 16 and 2^5 = 32, which
    // fits level 4. This confirms that the thumbnail is drawn from a reduced level.
    ASSERT_EQ(Ckor_Raster::GetPyramid(640, 32, 1), 4);
    if (!raster->IsModeEdit()) {
        ASSERT_TRUE(raster->RasterToEditMode(false, false));
    }
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_GE(list->count(), 4);
    const BandDib& dib = Thumb(list, 0);
    // The four points lie well inside their quadrants, away from the seams where a reduced level
    // may mix colours, so the comparison can be exact.
    EXPECT_EQ(Bgr(dib, 8, 6), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(Bgr(dib, 23, 6), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(Bgr(dib, 8, 17), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(Bgr(dib, 23, 17), (std::array<int, 3>{255, 255, 255}));
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(Bgr(dib, x, 0), (std::array<int, 3>{192, 192, 192})) << x;
        EXPECT_EQ(Bgr(dib, x, 23), (std::array<int, 3>{192, 192, 192})) << x;
    }
    // Opposite corners of the fitted rectangle must already belong to the picture; one drawn too
    // small would show the margin's 192 here.
    EXPECT_NE(Bgr(dib, 1, 1), (std::array<int, 3>{192, 192, 192}));
    EXPECT_NE(Bgr(dib, 30, 22), (std::array<int, 3>{192, 192, 192}));
}

TEST(BandThumbnails, DescriptionsThatDisagreeWithTheRasterDrawSafely)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(AddTestRaster(app, doc, 300, 200, 3, OV_PIXEL_USHORT, OV_COLOR_RGB,
                            [](int b, int64_t x, int64_t) { return static_cast<double>(b * 1000 + x); }), 0);
    Ckor_Raster* raster = RasterAt(doc, 0);
    BandsPanelScope scope(app);
    CBandsListBox* list = scope.List();
    ASSERT_EQ(list->count(), 4);
    // The list's copy holds another block size than the raster's store, and the stored channel
    // table names a band the raster does not have.
    for (int b = 0; b < 3; ++b) {
        // Only the list's own copy of the description changes; the raster keeps the block size its
        // data is stored with.
        list->imageInfo->GetBand(b)->blockWidth = 1024;
        list->imageInfo->GetBand(b)->blockHeight = 1024;
    }
    // The raster has bands 0 .. 2, so band 7 does not exist.
    raster->GetViewBand()->GetViewBands()->channels[1].band = 7;
    for (int row = 0; row < 4; ++row) {
        // Both makers are called for each row, the composite included, whatever kind the list
        // itself would choose; a picture must come back every time.
        EXPECT_NE(layersfx::MakeColourThumbnail(list, row), nullptr) << row;
        EXPECT_NE(layersfx::MakeGreyThumbnail(list, row), nullptr) << row;
    }
    // No result is checked here: rebuilding and painting at once only have to run to the end with
    // the mismatched descriptions.
    list->RebuildThumbnails();
    list->viewport()->repaint();
    // Puts the channel back on an existing band before the panel and the document are torn down.
    raster->GetViewBand()->GetViewBands()->channels[1].band = 1;
}
