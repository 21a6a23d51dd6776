// Band-list changes of a raster layer: where bands go, what inserted and pasted bands hold,
// how display channels and the alpha band follow, status texts, stops that leave the raster
// as it was, and pasting bands from other layers and documents.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ExchangeSupport.h"
#include "TestApp.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "platform/Cp1251.h"
#include "raster/BandInfoCopy.h"

namespace {

struct PlainObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PlainObject); }
    static inline CRuntimeClass runtime{"PlainObject", &PlainObject::Make};
};

class RasterBandOps : public testing::Test {
protected:
    void SetUp() override
    {
        app.frame.bar = true;
        list.SetDocument(&document);
    }
    void TearDown() override { list.RemoveAll(0); }

    // A layer of `bands` bands of pattern pixels, 70 x 50 in blocks of 32.
    Ckor_Raster* AddRaster(Ckor_Layers& layers, int bands, int mode = -1, uint32_t type = OV_PIXEL_UCHAR)
    {
        auto d = MakeDescription(&app, 70, 50, bands, type, mode);
        d->SetBlockSize(32, 32);
        for (int b = 0; b < bands; ++b)
            ov::Utf8ToCp1251Field("канал " + std::to_string(b), d->GetBand(b)->name, sizeof(d->GetBand(b)->name));
        const int index = layers.AddLayer(d.get(), 0);
        Ckor_Raster* r = index >= 0 ? Ckor_Layer::GetRaster(layers.GetLayer(index)) : nullptr;
        if (r)
            FillPattern(r);
        return r;
    }
    static std::string Name(Ckor_Raster* r, int band)
    {
        return ov::Cp1251FieldToUtf8(r->GetImageInfo()->GetBand(band)->name, 128);
    }
    // True when band `band` of r holds the pattern of band `from`.
    static bool HoldsPattern(Ckor_Raster* r, int band, int from)
    {
        for (int64_t y = 0; y < r->GetHeight(); ++y)
            for (int64_t x = 0; x < r->GetWidth(); ++x)
                if (PixelValue(r, band, x, y) != PatternByte(from, x, y))
                    return false;
        return true;
    }
    static bool HoldsValue(Ckor_Raster* r, int band, double value)
    {
        for (int64_t y = 0; y < r->GetHeight(); ++y)
            for (int64_t x = 0; x < r->GetWidth(); ++x)
                if (PixelValue(r, band, x, y) != value)
                    return false;
        return true;
    }
    // True when the status line showed the text and was cleared right after.
    bool ShowedThenCleared(const std::string& text) const
    {
        const auto& t = app.frame.texts;
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i].first == 3 && t[i].second == text)
                return t[i + 1].first == 3 && t[i + 1].second.empty();
        return false;
    }
    static std::vector<int> Channels(Ckor_Raster* r)
    {
        Ckor_RasterViewBand* v = r->GetViewBand();
        std::vector<int> c;
        for (int j = 0; j < v->GetCount(); ++j)
            c.push_back(v->GetBand(j));
        c.push_back(v->alphaGetBand());
        return c;
    }

    ov::ResourceModuleScope scope{&TestProgramTexts()};
    LayerApp app;
    RasterDocument document{&app};
    Ckor_Layers list{&app};
};

TEST_F(RasterBandOps, InsertBandPlacesFillsAndShiftsChannels)
{
    struct Case {
        int position;
        int at;
        std::vector<int> channels;  // red, green, blue, alpha
    };
    const Case cases[] = {{-1, 3, {0, 1, 2, -1}}, {3, 3, {0, 1, 2, -1}}, {9, 3, {0, 1, 2, -1}},
                          {0, 0, {1, 2, 3, -1}}, {1, 1, {0, 2, 3, -1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Ckor_Raster* r = AddRaster(list, 3, OV_COLOR_RGB);
        ASSERT_NE(r, nullptr);
        RE_BAND_IMAGE_INFO band = *r->GetImageInfo()->GetBand(0);
        ov::Utf8ToCp1251Field("новый", band.name, sizeof(band.name));
        band.background = 7.9;
        ASSERT_EQ(r->InsertBand(&band, c.position), 1);
        ASSERT_EQ(r->GetImageInfo()->GetBandCount(), 4);
        EXPECT_EQ(Name(r, c.at), "новый");
        EXPECT_TRUE(HoldsValue(r, c.at, 7));
        for (int old = 0; old < 3; ++old)
            EXPECT_TRUE(HoldsPattern(r, old < c.at ? old : old + 1, old)) << old;
        EXPECT_EQ(Channels(r), c.channels);
        EXPECT_EQ(r->IsLock(), 0);
        list.RemoveAll(0);
    }
    // The status line names the band, then is cleared.
    EXPECT_TRUE(ShowedThenCleared("Вставка канала 'новый' в растр"));
}

TEST_F(RasterBandOps, InsertedBandsTakeTheirBackgroundAndTheAlphaRole)
{
    struct Fill {
        uint32_t type;
        double background;
        double stored;
    };
    for (const Fill& f : {Fill{OV_PIXEL_UCHAR, 7.9, 7}, Fill{OV_PIXEL_SHORT, -1.5, -1}, Fill{OV_PIXEL_UCHAR, 300, 44},
                          Fill{OV_PIXEL_FLOAT, 2.25, 2.25}}) {
        Ckor_Raster* r = AddRaster(list, 1, OV_COLOR_GRAY);
        RE_BAND_IMAGE_INFO band = *r->GetImageInfo()->GetBand(0);
        band.pixelType = f.type;
        band.background = f.background;
        ASSERT_EQ(r->InsertBand(&band, -1), 1);
        EXPECT_EQ(r->GetPixelType(1), static_cast<int>(f.type));
        EXPECT_TRUE(HoldsValue(r, 1, f.stored)) << f.background;
        list.RemoveAll(0);
    }
    // A band of role 2 becomes the alpha band; an ordinary band below the alpha band moves it.
    Ckor_Raster* r = AddRaster(list, 3, OV_COLOR_RGB);
    RE_BAND_IMAGE_INFO alpha = *r->GetImageInfo()->GetBand(0);
    alpha.role = OV_BAND_ALPHA;
    ASSERT_EQ(r->InsertBand(&alpha, 1), 1);
    EXPECT_EQ(Channels(r), (std::vector<int>{0, 2, 3, 1}));
    RE_BAND_IMAGE_INFO plain = *r->GetImageInfo()->GetBand(0);
    ASSERT_EQ(r->InsertBand(&plain, 0), 1);
    EXPECT_EQ(Channels(r), (std::vector<int>{1, 3, 4, 2}));
}

TEST_F(RasterBandOps, DuplicateAndDeleteFollowTheirBands)
{
    Ckor_Raster* r = AddRaster(list, 3, OV_COLOR_RGB);
    r->GetViewBand()->ShowBand(1, 0);
    for (int argument : {-1, 3}) {
        const int before = r->GetImageInfo()->GetBandCount();
        ASSERT_EQ(r->DuplicateBand(argument), 1);
        EXPECT_EQ(r->GetImageInfo()->GetBandCount(), before + 1);
        EXPECT_EQ(Name(r, before), Name(r, before - 1));
        EXPECT_TRUE(HoldsPattern(r, before, 2));
    }
    // Every channel is shown again after a band operation.
    EXPECT_EQ(r->GetViewBand()->IsShowBand(1), 1);
    // Bands 0 1 2 2 2, channels 0 1 4; the copy of band 0 pushes every channel up.
    ASSERT_EQ(r->DuplicateBand(0), 1);
    EXPECT_EQ(Channels(r), (std::vector<int>{1, 2, 5, -1}));
    EXPECT_TRUE(HoldsPattern(r, 0, 0));
    EXPECT_TRUE(HoldsPattern(r, 1, 0));
    EXPECT_TRUE(HoldsPattern(r, 2, 1));
    EXPECT_TRUE(ShowedThenCleared("Дублирование канала 'канал 0'"));

    // Bands now 0 0 1 2 2 2, channels 1 2 5. Deleting the red channel's band leaves it empty.
    r->GetViewBand()->alphaSetBand(5);
    ASSERT_EQ(r->DeleteBand(1), 1);
    EXPECT_EQ(Channels(r), (std::vector<int>{-1, 1, 4, 4}));
    EXPECT_TRUE(HoldsPattern(r, 1, 1));
    ASSERT_EQ(r->DeleteBand(99), 1);  // the last band: the blue channel's and the alpha band
    EXPECT_EQ(Channels(r), (std::vector<int>{-1, 1, -1, -1}));
    EXPECT_EQ(r->GetImageInfo()->GetBandCount(), 4);
    EXPECT_TRUE(ShowedThenCleared("Удаление канала 'канал 2'"));

    Ckor_Raster* single = AddRaster(list, 1, OV_COLOR_GRAY);
    EXPECT_EQ(single->DeleteBand(0), 0);
    EXPECT_EQ(single->GetImageInfo()->GetBandCount(), 1);
}

TEST_F(RasterBandOps, StoppedOperationsLeaveTheRasterAsItWas)
{
    Ckor_Raster* r = AddRaster(list, 3, OV_COLOR_RGB);
    RE_BAND_IMAGE_INFO band = *r->GetImageInfo()->GetBand(0);
    document.CancelSignal(1);
    EXPECT_EQ(r->InsertBand(&band, 0), 1);
    EXPECT_EQ(r->DuplicateBand(0), 1);
    EXPECT_EQ(r->GetImageInfo()->GetBandCount(), 3);
    // Delete does not look at the document's signal.
    EXPECT_EQ(r->DeleteBand(2), 1);
    EXPECT_EQ(r->GetImageInfo()->GetBandCount(), 2);
    document.CancelSignal(0);

    // Esc stops a delete before the next block position: 0, nothing changed.
    app.frame.checks = 0;
    app.frame.cancelAt = 1;
    EXPECT_EQ(r->DeleteBand(0), 0);
    app.frame.cancelAt = 0;
    EXPECT_EQ(r->GetImageInfo()->GetBandCount(), 2);
    EXPECT_TRUE(HoldsPattern(r, 0, 0));
    EXPECT_EQ(r->IsLock(), 0);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    // Esc does not stop the other operations.
    app.frame.checks = 0;
    app.frame.cancelAt = 1;
    EXPECT_EQ(r->DuplicateBand(0), 1);
    app.frame.cancelAt = 0;
    EXPECT_EQ(r->GetImageInfo()->GetBandCount(), 3);

    // Outside a document nothing but a failure stops an operation.
    OwnedRaster loose = MakeRaster(&app, 40, 40, 1);
    EXPECT_EQ(loose->DuplicateBand(0), 1);
    EXPECT_EQ(loose.chif()->GetBandCount(), 2);
}

TEST_F(RasterBandOps, CopyBandsPastesUsableEntriesAndFillsTheOthers)
{
    ASSERT_EQ(app.RegisterClassA("PLAINLAYER", &PlainObject::runtime), 1);
    Ckor_Raster* target = AddRaster(list, 2, OV_COLOR_GRAY);
    Ckor_Raster* source = AddRaster(list, 3, OV_COLOR_RGB, OV_PIXEL_USHORT);
    COV_ObjectInfo plainInfo(&app, "PLAINLAYER", -1);
    const int plain = list.AddLayer(&plainInfo, 0);
    ASSERT_GE(plain, 0);
    source->GetImageInfo()->GetBand(2)->background = 5;
    source->GetImageInfo()->GetBand(2)->statistics.mean = 3;
    target->GetImageInfo()->GetBand(0)->background = 9;

    RE_BAND_INFO_COPY entries[] = {
        {&document, list.GetLayer(1), 2},      // pasted pixel for pixel (same georeference)
        {&document, list.GetLayer(plain), 0},  // not a raster layer
        {&document, list.GetLayer(1), 3},      // no such band
        {nullptr, list.GetLayer(1), 0},        // no document
    };
    EXPECT_EQ(target->CopyBands(entries, 0, 0), 0);
    EXPECT_EQ(target->CopyBands(nullptr, 2, 0), 0);
    ASSERT_EQ(target->CopyBands(entries, 4, 1), 1);
    ASSERT_EQ(target->GetImageInfo()->GetBandCount(), 6);
    EXPECT_TRUE(HoldsPattern(target, 0, 0));
    EXPECT_EQ(target->GetPixelType(1), static_cast<int>(OV_PIXEL_USHORT));
    EXPECT_TRUE(HoldsPattern(target, 1, 2));
    EXPECT_EQ(target->GetImageInfo()->GetBand(1)->statistics.mean, 0.0);
    EXPECT_EQ(target->GetImageInfo()->GetBand(1)->width, 70);
    // Unusable entries still add bands, holding the background of the record they got.
    for (int b = 2; b <= 4; ++b)
        EXPECT_TRUE(HoldsValue(target, b, target->GetImageInfo()->GetBand(b)->background)) << b;
    EXPECT_TRUE(HoldsPattern(target, 5, 1));
    EXPECT_EQ(target->GetViewBand()->GetBand(0), 0);
}

TEST_F(RasterBandOps, CopyBandsSamplesShiftedSourcesAndLocksOtherDocuments)
{
    Ckor_Raster* target = AddRaster(list, 1, OV_COLOR_GRAY);
    RasterDocument other(&app);
    Ckor_Layers otherList(&app);
    otherList.SetDocument(&other);
    Ckor_Raster* source = AddRaster(otherList, 1, OV_COLOR_GRAY);
    CGeoInfo* geo = source->GetGeoInfoA();
    // Two thirds of a pixel right and down: columns and rows land one short of the target's,
    // and the first column's quotient between -1 and 0 still takes column 0.
    geo->upperLeftX += geo->pixelWidth * 2 / 3;
    geo->upperLeftY -= geo->pixelHeight * 2 / 3;
    geo->CheckLowerRight(70, 50);
    source->GetImageInfo()->GetBand(0)->background = 250;
    RE_BAND_INFO_COPY entry{&other, otherList.GetLayer(0), 0};

    ASSERT_EQ(other.LockDocument(4, &entry, 0, 1), 1);
    EXPECT_EQ(target->CopyBands(&entry, 1, -1), 0);
    EXPECT_EQ(target->GetImageInfo()->GetBandCount(), 1);
    other.UnlockDocument(4, &entry, 0);

    ASSERT_EQ(target->CopyBands(&entry, 1, -1), 1);
    EXPECT_EQ(other.IsLockDocument(2), 0);
    int wrong = 0;
    for (int64_t y = 0; y < 50; ++y)
        for (int64_t x = 0; x < 70; ++x) {
            const int64_t sx = x == 0 ? 0 : x - 1;
            const int64_t sy = y == 0 ? 0 : y - 1;
            wrong += PixelValue(target, 1, x, y) != PatternByte(0, sx, sy);
        }
    EXPECT_EQ(wrong, 0);

    // A source without a usable pixel size adds a band of its background.
    geo->pixelWidth = 0;
    ASSERT_EQ(target->CopyBands(&entry, 1, -1), 1);
    EXPECT_TRUE(HoldsValue(target, 2, target->GetImageInfo()->GetBand(2)->background));
    otherList.RemoveAll(0);
}

}  // namespace
