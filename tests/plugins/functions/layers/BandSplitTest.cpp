// Splitting bands into documents against GDAL: a band split equals `gdal_translate -b`, with
// the source's pixel-centre corners and title; a complex split equals the real and imaginary
// parts GDAL reads; a block size changed between reading and splitting still copies whole
// blocks; a cancelled split leaves no document.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <complex>

#include "BandsTestSupport.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"

namespace {

// A file's first band as doubles (complex: the part asked for), rows from the top.
std::vector<double> GdalBand(const std::string& path, int part = 0)
{
    // An empty result marks a file that did not open or a read that failed, so a failure shows up
    // as a mismatch with the pixels it is compared to.
    std::vector<double> out;
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset)
        return out;
    const int w = dataset->GetRasterXSize(), h = dataset->GetRasterYSize();
    std::vector<std::complex<double>> values(static_cast<size_t>(w) * h);
    // Reading as CFloat64 serves real and complex files alike: GDAL converts the samples, and a
    // real band gets an imaginary part of 0. The two zero spacings ask for tightly packed rows.
    if (dataset->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_CFloat64, 0, 0) != CE_None)
        return out;
    // Only part 2 picks the imaginary values; 0 and 1 both give the real ones.
    for (const auto& v : values)
        out.push_back(part == 2 ? v.imag() : v.real());
    return out;
}

// Fixture with an application, the block-reading format module and a bands panel. Open must run
// before List, because scope is null until then. The panel works on app, so TearDown drops it
// while app is still alive.
class SplitWorld : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on the files and
    // the module being there.
    void SetUp() override
    {
        ASSERT_TRUE(BandFiles().made);
        module = app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_gdalblocks.so");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { scope.reset(); }
    FunctionTestDoc* Open(const std::string& path)
    {
        FunctionTestDoc* doc = app.OpenDoc(path);
        if (doc)
            doc->GetLayers()->SetLayerEdit(0, 1, 0);
        // The panel is built once the document is open and layer 0 is its edit layer, so its list
        // starts out on that layer.
        scope = std::make_unique<BandsPanelScope>(app);
        return doc;
    }
    CBandsListBox* List() const { return scope->List(); }

    LayersTestApp app;
    void* module = nullptr;
    std::unique_ptr<BandsPanelScope> scope;
};

}  // namespace

TEST_F(SplitWorld, CurrentBandEqualsGdalTranslateOfTheBand)
{
    FunctionTestDoc* source = Open(BandFiles().s);
    ASSERT_NE(source, nullptr);
    Ckor_Raster* raster = RasterAt(source, 0);
    const size_t before = app.docs.size();
    ASSERT_EQ(raster->GetImageInfo()->GetBandCount(), 5);
    // A grey raster has no composite row, so band 3 sits in row 3. In a colour raster row 0 is the
    // composite and each band moves down by one, to row 4.
    const int row = raster->GetColorMode() == OV_COLOR_GRAY ? 3 : 4;
    ASSERT_TRUE(ChooseFromMenu(List(), row, "Отделить текущий канал"));
    ASSERT_EQ(app.docs.size(), before + 1);
    FunctionTestDoc* made = app.docs.back();
    ASSERT_EQ(made->GetLayers()->GetNumberLayers(), 1);
    Ckor_Raster* copy = RasterAt(made, 0);
    EXPECT_EQ(copy->GetColorMode(), OV_COLOR_GRAY);
    EXPECT_EQ(copy->GetPixelType(0), OV_PIXEL_USHORT);
    // Band indices here start at 0 while the GDAL files are named from 1, so band 3 is compared
    // with b4.
    EXPECT_EQ(BandPixels(copy, 0), GdalBand(BandFiles().b4));
    // The corner is the centre of the upper left pixel, not its outer edge.
    EXPECT_DOUBLE_EQ(copy->GetGeoInfoA()->upperLeftX, 500005.0);
    EXPECT_DOUBLE_EQ(copy->GetGeoInfoA()->upperLeftY, 5999995.0);
    EXPECT_EQ(made->GetTitle(), BandNameOf(raster, 3) + " (" +
                                    Ckor_RasterViewBand::GetAssociatedName(&app.kor, raster->GetColorMode(), 3) + ")");
    EXPECT_EQ(made->GetLayers()->GetNumFirstEditLayer(), 0);

    // The marked bands 1 and 4, each into a document of its own.
    for (int b = 0; b < 5; ++b)
        raster->SetEditBand(b, b == 1 || b == 4);
    // The marks decide what is split here; the row only serves to open the menu. One document from
    // the first split plus two now gives before + 3, in rising band order: band 1 (b2), then band
    // 4 (b5).
    ASSERT_TRUE(ChooseFromMenu(List(), row, "Отделить выделенные каналы"));
    ASSERT_EQ(app.docs.size(), before + 3);
    EXPECT_EQ(BandPixels(RasterAt(app.docs[before + 1], 0), 0), GdalBand(BandFiles().b2));
    EXPECT_EQ(BandPixels(RasterAt(app.docs[before + 2], 0), 0), GdalBand(BandFiles().b5));

    // Cancelled at its first block, a split leaves nothing behind.
    const int closes = app.closes;
    // The signal is raised before the call, so the split meets it as soon as it asks. The result
    // is 0, and the extra close counted below shows that a document was created and then closed
    // again.
    source->CancelSignal(1);
    EXPECT_EQ(layersfx::SplitBandToDocument(&app.kor, source, source->GetLayers()->GetLayer(0), 2), 0);
    source->CancelSignal(0);
    EXPECT_EQ(app.docs.size(), before + 3);
    EXPECT_EQ(app.closes, closes + 1);
    // Without marked bands there is nothing to split, and that is no failure.
    for (int b = 0; b < 5; ++b)
        raster->SetEditBand(b, 0);
    // Band -1 stands for the marked bands. With none marked the call returns 1 and makes nothing,
    // whereas 5, one past the last index of a five-band raster, returns 0.
    EXPECT_EQ(layersfx::SplitBandToDocument(&app.kor, source, source->GetLayers()->GetLayer(0), -1), 1);
    EXPECT_EQ(layersfx::SplitBandToDocument(&app.kor, source, source->GetLayers()->GetLayer(0), 5), 0);
    EXPECT_EQ(app.docs.size(), before + 3);
}

TEST_F(SplitWorld, BlockSizeChangedAfterReadingStillCopiesWholeBlocks)
{
    // The setting has to be in place before Open, since the raster takes its block size when it is
    // read: value 3 gives the 512 checked below.
    app.settings.Item("Изображение\\Общие", "Размер блока изображения")->SetInt(3, 0);
    FunctionTestDoc* source = Open(BandFiles().s);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(RasterAt(source, 0)->GetBlockWidth(), 512u);
    app.settings.Item("Изображение\\Общие", "Размер блока изображения")->SetInt(0, 0);
    const size_t before = app.docs.size();
    EXPECT_EQ(layersfx::SplitBandToDocument(&app.kor, source, source->GetLayers()->GetLayer(0), 3), 1);
    ASSERT_EQ(app.docs.size(), before + 1);
    Ckor_Raster* copy = RasterAt(app.docs.back(), 0);
    // The copy keeps the source raster's 512 although the setting has changed since, so the split
    // follows the raster and not the current setting.
    EXPECT_EQ(copy->GetBlockWidth(), 512u);
    EXPECT_EQ(BandPixels(copy, 0), GdalBand(BandFiles().b4));
}

TEST_F(SplitWorld, ComplexPartsEqualWhatGdalReads)
{
    // The loop runs over pointers so that the address comparison below can tell the
    // single-precision file from the double-precision one.
    for (const std::string* path : {&BandFiles().c32, &BandFiles().c64}) {
        SCOPED_TRACE(*path);
        FunctionTestDoc* source = Open(*path);
        ASSERT_NE(source, nullptr);
        const bool single = path == &BandFiles().c32;
        const size_t before = app.docs.size();
        // Starts as false, so the check below passes only if the menu reports the entry as
        // enabled.
        bool enabled = false;
        ASSERT_TRUE(ChooseFromMenu(List(), 0, "Все значения", &enabled));
        EXPECT_TRUE(enabled);
        ASSERT_EQ(app.docs.size(), before + 1);
        Ckor_Layers* layers = app.docs.back()->GetLayers();
        ASSERT_EQ(layers->GetNumberLayers(), 2);
        // The imaginary part is layer 0 and the real part layer 1, so edit layer 1 below is the
        // real one.
        const std::string im = layers->GetLayer(0)->GetLayerName(), re = layers->GetLayer(1)->GetLayerName();
        EXPECT_EQ(im.substr(im.size() - 3), "_IM");
        EXPECT_EQ(re.substr(re.size() - 3), "_RE");
        EXPECT_EQ(layers->GetNumFirstEditLayer(), 1);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(RasterAt(app.docs.back(), i)->GetPixelType(0), single ? OV_PIXEL_FLOAT : OV_PIXEL_DOUBLE);
        EXPECT_EQ(BandPixels(RasterAt(app.docs.back(), 0), 0), GdalBand(*path, 2));
        EXPECT_EQ(BandPixels(RasterAt(app.docs.back(), 1), 0), GdalBand(*path, 1));

        ASSERT_TRUE(ChooseFromMenu(List(), 0, "Мнимые значения"));
        ASSERT_EQ(app.docs.size(), before + 2);
        EXPECT_EQ(app.docs.back()->GetLayers()->GetNumberLayers(), 1);
        // A document with the imaginary part alone has no edit layer, hence -1.
        EXPECT_EQ(app.docs.back()->GetLayers()->GetNumFirstEditLayer(), -1);
        // Without this, the next Open would construct its new panel scope while the old one still
        // existed, because the assignment destroys the old scope only afterwards.
        scope.reset();
    }
}

TEST_F(SplitWorld, ComplexEntriesNeedAComplexBandsName)
{
    ASSERT_NE(Open(BandFiles().s), nullptr);
    // Starts as true so that the menu has to clear it. The entry is still found on an integer
    // band, but disabled.
    bool enabled = true;
    ASSERT_TRUE(ChooseFromMenu(List(), 1, "Вещественные значения", &enabled));
    EXPECT_FALSE(enabled);
}

TEST(BandSplit, EditBandRunOverAComplexAndAnIntegerBandMakesOneDocument)
{
    LayersTestApp app;
    FunctionTestDoc* doc = app.NewDocument();
    ASSERT_GE(AddTestRaster(app, doc, 40, 20, 1, OV_PIXEL_CFLOAT, OV_COLOR_GRAY,
                            [](int, int64_t x, int64_t y) { return static_cast<double>(x - y); }), 0);
    Ckor_Raster* raster = RasterAt(doc, 0);
    // A copy of the complex band's record, changed to an integer type, gives the raster a second
    // band of another type; -1 appends it, as index 1.
    RE_BAND_IMAGE_INFO record = *raster->GetImageInfo()->GetBand(0);
    record.pixelType = OV_PIXEL_USHORT;
    record.background = 9;
    ASSERT_EQ(raster->InsertBand(&record, -1), 1);
    // The raster is fetched from the layer again instead of keeping the pointer from before
    // InsertBand.
    raster = RasterAt(doc, 0);
    raster->SetEditBand(0, 1);
    raster->SetEditBand(1, 1);
    const size_t before = app.docs.size();
    // Band -1 takes both marked bands and part 1 asks for real values. The integer band adds no
    // document and does not turn the result into a failure, so only one document appears.
    EXPECT_EQ(layersfx::SplitComplexBandToDocument(&app.kor, doc, doc->GetLayers()->GetLayer(0), -1, 1), 1);
    ASSERT_EQ(app.docs.size(), before + 1);
    Ckor_Raster* real = RasterAt(app.docs.back(), 0);
    // The source holds x - y, so pixel (5, 2) must read 5 - 2 = 3.
    EXPECT_EQ(PixelValue(real, 0, 5, 2), 3.0);
}
