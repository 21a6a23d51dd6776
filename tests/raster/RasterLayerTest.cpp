// The raster layer object on rasters made in memory: initialisation, geometry, pixels,
// pyramid updates with their change message, the block cache, the use count, the colour mode
// and its commands, and the operations that replace the layer's store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RasterLayerSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/LayerMerge.h"
#include "raster/BlockCache.h"
#include "raster/Raster.h"
#include "raster/RasterArguments.h"

namespace {

// Each test gets its own application in `app`. Rasters are locals of the test body, so they are
// destroyed before the fixture's application, which they were built with.
class RasterLayer : public testing::Test {
protected:
    // Makes a raster with an edit store through NewRaster. The description dies on return, so the
    // raster is used afterwards without it. A refused description leaves the holder with a null
    // raster, hence the checks for null in tests that depend on it.
    OwnedRaster Make(int64_t w, int64_t h, int bands = 3, uint32_t type = OV_PIXEL_UCHAR, int mode = -1)
    {
        auto d = MakeDescription(&app, w, h, bands, type, mode);
        return OwnedRaster(Ckor_Raster::NewRaster(d.get(), nullptr));
    }
    // A read-through layer object initialised from the description, without a file.
    OwnedRaster ReadThrough(COV_ImageInfo* d)
    {
        // The null edit argument to Init asks for read-through. The result of Init is not looked
        // at here, so a description it refuses would still come back as an object.
        auto* r = new CRasterChif(&app);
        r->Init(app.GetKor(), d, nullptr);
        return OwnedRaster(r);
    }
    LayerApp app;
};

TEST_F(RasterLayer, BlockSizeRule)
{
    // Each side is judged by itself. In these cases 32, 64, 512, 2048 and 4096 are kept, while 0,
    // 16, 33, 100 and 8192 give way to 64 << setting: setting 2 gives 256, setting 4 gives 1024.
    // Setting 7 does not shift that far and falls back to 64, so 33 x 4096 becomes 64 x 4096.
    const struct {
        uint32_t width, height;
        int setting;
        uint32_t expectW, expectH;
    } cases[] = {
        {100, 100, 2, 256, 256}, {512, 64, 2, 512, 64}, {512, 100, 3, 512, 512}, {8192, 16, 4, 1024, 1024},
        {0, 0, 1, 128, 128},     {33, 4096, 7, 64, 4096}, {32, 2048, 0, 32, 2048},
    };
    for (const auto& c : cases) {
        app.SetInt("Изображение\\Общие", "Размер блока изображения", c.setting);
        auto d = MakeDescription(&app, 1000, 700, 1);
        d->SetBlockSize(c.width, c.height);
        OwnedRaster r = ReadThrough(d.get());
        EXPECT_EQ(r->GetBlockWidth(), c.expectW) << c.width << "x" << c.height;
        EXPECT_EQ(r->GetBlockHeight(), c.expectH) << c.width << "x" << c.height;
    }
    // With no setting stored, the default is 64, the same as setting 0. The fixture's constructor
    // put 1 there, so it has to be removed first.
    app.settings.Remove("Изображение\\Общие", "Размер блока изображения");
    auto d = MakeDescription(&app, 100, 100, 1);
    EXPECT_EQ(ReadThrough(d.get())->GetBlockWidth(), 64u);
}

TEST_F(RasterLayer, BandRangesAreCompletedAtInit)
{
    // Four bands, each incomplete in another way: band 0 has no role or range, band 1 has a
    // display range but too many levels, band 2 has only statistics, and band 3 is complete and
    // must come through untouched.
    auto d = MakeDescription(&app, 50, 40, 4, OV_PIXEL_USHORT, OV_COLOR_RGB);
    RE_BAND_IMAGE_INFO* b = d->bands;
    b[0].role = 0;  // takes the colour bit
    b[1].displayMinimum = 10;
    b[1].displayMaximum = 20;
    b[1].levels = 16000000;
    b[2].statistics.minimum = 5;
    b[2].statistics.maximum = 500;
    b[2].levels = 77;
    b[3].role = OV_BAND_ALPHA;
    b[3].displayMinimum = 0;
    b[3].displayMaximum = 1000;
    b[3].levels = 1001;
    OwnedRaster r = ReadThrough(d.get());
    const RE_BAND_IMAGE_INFO* got = r->GetImageInfo()->bands;
    EXPECT_EQ(got[0].role, OV_BAND_COLOR);
    EXPECT_EQ(got[0].displayMinimum, 0.0);
    EXPECT_EQ(got[0].displayMaximum, 65535.0);
    // 65536 is the number of values an unsigned 16-bit pixel can take. Bands 1 and 2 also end up
    // with it: their 16000000 and 77 are replaced by the type's count, not by the width of their
    // display range. Band 3 keeps 1001, which is 1000 - 0 + 1.
    EXPECT_EQ(got[0].levels, 65536);
    EXPECT_EQ(got[1].displayMinimum, 10.0);
    EXPECT_EQ(got[1].displayMaximum, 20.0);
    EXPECT_EQ(got[1].levels, 65536);
    EXPECT_EQ(got[2].displayMinimum, 5.0);
    EXPECT_EQ(got[2].displayMaximum, 500.0);
    EXPECT_EQ(got[2].levels, 65536);
    EXPECT_EQ(got[3].role, OV_BAND_ALPHA);
    EXPECT_EQ(got[3].levels, 1001);
    // The gradient takes the last band's levels; the visible colour channels are the edit bands.
    EXPECT_EQ(r->GetViewBand()->GetGradient()->GetGradientData(0)->levels, 1001u);
    EXPECT_EQ(r->GetViewBand()->alphaGetBand(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r->IsEditBand(i), 1) << i;
    // The alpha band is not editable by default, and a band past the last one answers 0 instead of
    // throwing.
    EXPECT_EQ(r->IsEditBand(3), 0);
    EXPECT_EQ(r->IsEditBand(4), 0);
    // The edit flags of the bands say nothing about the store: this object is read-through, so it
    // is not in edit mode although three bands are marked editable.
    EXPECT_EQ(r->IsModeEdit(), 0);
    EXPECT_EQ(r->IsModified(), 1);
}

TEST_F(RasterLayer, InitRefusesWhatCannotBeALayer)
{
    // One description was never initialised and the other has a width of 0. Both must be refused
    // with and without an edit store, since the two ways of calling Init could fail at different
    // steps.
    auto empty = std::make_unique<COV_ImageInfo>(&app);
    auto zero = MakeDescription(&app, 0, 10, 1);
    auto good = MakeDescription(&app, 10, 10, 1);
    int edit = 1;
    for (COV_ImageInfo* d : {empty.get(), zero.get()}) {
        CRasterChif r(&app);
        EXPECT_EQ(r.Init(app.GetKor(), d, &edit), 0);
        EXPECT_EQ(r.Init(app.GetKor(), d, nullptr), 0);
    }
    CRasterChif noParts;  // the run-time class's object
    // The description is a good one, so the refusal can only come from the object, which was built
    // without an application.
    EXPECT_EQ(noParts.Init(app.GetKor(), good.get(), &edit), 0);
    EXPECT_EQ(Ckor_Raster::NewRaster(zero.get(), nullptr), nullptr);
    EXPECT_EQ(Ckor_Raster::NewRaster(nullptr, nullptr), nullptr);
}

TEST_F(RasterLayer, GeoreferenceIsMadeOrRepaired)
{
    auto none = MakeDescription(&app, 40, 30, 1);
    // The pointer is cleared straight after the delete, so that neither Init nor the description's
    // own clean-up meets a dangling one.
    delete none->geoInfo;
    none->geoInfo = nullptr;
    OwnedRaster a = ReadThrough(none.get());
    ASSERT_NE(a->GetGeoInfoA(), nullptr);
    EXPECT_TRUE(a->GetGeoInfoA()->IsCorrect());

    // Here the lower right corner lies left of and above the upper left one, which no raster can
    // have. The whole georeference is replaced, so the old origin of 500050 is gone and upperLeftX
    // is 0.
    auto wrong = MakeDescription(&app, 40, 30, 1);
    wrong->geoInfo->lowerRightX = wrong->geoInfo->upperLeftX - 1;
    wrong->geoInfo->lowerRightY = wrong->geoInfo->upperLeftY + 1;
    OwnedRaster b = ReadThrough(wrong.get());
    EXPECT_TRUE(b->GetGeoInfoA()->IsCorrect());
    EXPECT_EQ(b->GetGeoInfoA()->upperLeftX, 0.0);

    // This corner is on the proper side but does not agree with the raster size. The origin and
    // pixel size are kept and only the corner is worked out again. Corners are pixel centres, so
    // 40 pixels make 39 steps: 500050 + 3900 = 503950.
    auto off = MakeDescription(&app, 40, 30, 1);
    off->geoInfo->lowerRightX += 12345;
    OwnedRaster c = ReadThrough(off.get());
    EXPECT_DOUBLE_EQ(c->GetGeoInfoA()->lowerRightX, 500050.0 + 39 * 100);
    EXPECT_DOUBLE_EQ(c->GetGeoInfoA()->lowerRightY, 4599950.0 - 29 * 100);
}

TEST_F(RasterLayer, GeometryOfBlocksAndLevels)
{
    auto d = MakeDescription(&app, 1000, 700, 1);
    OwnedRaster r = ReadThrough(d.get());
    // Block counts round up and level sizes round down. At level 1 the image is 500 x 350, which
    // takes 4 x 3 blocks of 128. At level 0, 1000 / 128 is 7.8 and 700 / 128 is 5.5, giving 8 x 6.
    // At level 3, 700 / 8 is 87.5 and becomes 87.
    EXPECT_EQ(r->GetNumberBlocks(0, 1), COV_Point64(4, 3));
    EXPECT_EQ(r->GetNumberBlocks(0, 0), COV_Point64(8, 6));
    EXPECT_EQ(r->GetWHPyramid(3), COV_Point64(125, 87));
    EXPECT_EQ(r->GetWidth(), 1000);
    EXPECT_EQ(r->GetHeight(), 700);
    EXPECT_THROW(r->GetNumberBlocks(1, 0), std::out_of_range);

    // The level is the base-2 logarithm of a / b. For 1000 / 300 it is about 1.74, which truncates
    // to 1 and rounds to 2; 1000 / 125 is exactly 8, so level 3. Ratios below 1 and a zero on
    // either side give level 0, so there is no division by zero.
    const struct {
        int64_t a, b;
        int truncate, expected;
    } pyramids[] = {{1000, 300, 1, 1}, {1000, 300, 0, 2}, {100, 300, 0, 0}, {1000, 125, 0, 3},
                    {1024, 256, 1, 2}, {0, 10, 0, 0},     {10, 0, 1, 0}};
    for (const auto& p : pyramids)
        EXPECT_EQ(Ckor_Raster::GetPyramid(p.a, p.b, p.truncate), p.expected) << p.a << "/" << p.b;

    OwnedRaster e = Make(1000, 700, 1);
    EXPECT_EQ(e->GetNumberBlocks(0, 1), COV_Point64(4, 3));
    // A block has its full size in bytes even where the image ends inside it. With one-byte pixels
    // that is 128 * 128.
    EXPECT_EQ(e->GetBlockSize(0), 128u * 128u);
    EXPECT_THROW(e->GetBlockSize(1), std::out_of_range);
    EXPECT_THROW(e->GetPixelType(-1), std::out_of_range);
}

TEST_F(RasterLayer, PixelsAtLevels)
{
    OwnedRaster r = Make(300, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    FillPattern(r.get());
    // FillPattern writes level 0 only, so the levels must be rebuilt before level 1 is read below.
    ASSERT_EQ(r->UpdateImage(-1, false), 1);
    for (int b = 0; b < 3; ++b) {
        uint8_t v = 0;
        double value = -1;
        // The pattern wraps at 256: in band 0, 17 * 3 + 33 * 7 = 282 is stored as 26. The raw byte
        // and the double must both show the wrapped value.
        ASSERT_EQ(r->GetPixel(b, 0, 17, 33, &v, &value), 1);
        EXPECT_EQ(v, PatternByte(b, 17, 33));
        EXPECT_EQ(value, PatternByte(b, 17, 33));
        // Level 1 of full-resolution (5, 7) is level pixel (2, 3), made from (4, 6).
        ASSERT_EQ(r->GetPixel(b, 1, 5, 7, &v, nullptr), 1);
        EXPECT_EQ(v, PatternByte(b, 4, 6));
    }
    uint8_t v = 0;
    // Positions are given in full-resolution pixels at every level. At level 1, x = 300 becomes
    // 150, one past the last column 149, so the call gives 0. Bad positions and levels are
    // answered with 0, but a bad band throws.
    EXPECT_EQ(r->GetPixel(0, 1, 300, 10, &v, nullptr), 0);
    EXPECT_EQ(r->GetPixel(0, 0, 299, 199, &v, nullptr), 1);
    EXPECT_EQ(r->GetPixel(0, 0, 300, 199, &v, nullptr), 0);
    EXPECT_EQ(r->GetPixel(0, 1, -1, 5, &v, nullptr), 0);
    EXPECT_EQ(r->GetPixel(0, 70, 0, 0, &v, nullptr), 0);
    EXPECT_THROW(r->GetPixel(3, 0, 0, 0, &v, nullptr), std::out_of_range);

    // The map point of pixel (17, 33)'s centre.
    COV_Point3DD geo(500050.0 + 17 * 100, 4599950.0 - 33 * 100, 0);
    ASSERT_EQ(r->GetPixel(1, 0, geo, &v, nullptr), 1);
    EXPECT_EQ(v, PatternByte(1, 17, 33));
    // 51 / 255 = 0.2: the value is placed within the display range, which for these bytes is 0 to
    // 255.
    EXPECT_DOUBLE_EQ(static_cast<CRasterChif*>(r.get())->GetNormalisedValue(0, 51.0), 0.2);
}

TEST_F(RasterLayer, PixelValuesPassThroughTheChannelsGradient)
{
    OwnedRaster r = Make(16, 16, 1, OV_PIXEL_FLOAT, OV_COLOR_GRAY);
    RE_BAND_IMAGE_INFO& band = *r->GetImageInfo()->GetBand(0);
    // The display range is fixed by hand, because the expected positions in the table depend on
    // it: 25 in 0..100 is position 0.25.
    band.displayMinimum = 0;
    band.displayMaximum = 100;
    float pixels[2] = {25.0f, std::nanf("")};
    // The two floats land at the start of the block's first row, so they are pixels (0, 0) and (1,
    // 0). The block must be released after writing, as each Get_lpBlock is paired with a
    // ReleaseLPBlock.
    char* block = r->Get_lpBlock(0, 0, 0, 0);
    std::memcpy(block, pixels, sizeof pixels);
    r->ReleaseLPBlock(0, 0, 0, 0);
    Ckor_Gradient* g = r->GetViewBand()->GetGradient();
    g->SetRange(0, 0, 10, 1);  // table 0 maps 0..1 to 0..10
    double value = 0;
    ASSERT_EQ(r->GetPixel(0, 0, 0, 0, nullptr, &value), 1);
    // At position 0.25 the table holds 2.5, a quarter of its 0..10, which maps back to 25 in band
    // units. The tolerance leaves room for the table's finite steps.
    EXPECT_NEAR(value, 25.0, 0.01);
    // No-data: position 0 of the table.
    ASSERT_EQ(r->GetPixel(0, 0, 1, 0, nullptr, &value), 1);
    EXPECT_EQ(value, 0.0);
    // Without a channel showing the band the raw value comes back.
    r->GetViewBand()->SetBand(0, -1);
    ASSERT_EQ(r->GetPixel(0, 0, 0, 0, nullptr, &value), 1);
    EXPECT_EQ(value, 25.0);
}

TEST_F(RasterLayer, UpdatesRebuildLevelsAndAnnounceTheChange)
{
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    // The sizes are chosen around the progress limit: 10,000 pixels are rebuilt silently, 20,000
    // with progress.
    auto small = MakeDescription(&app, 100, 100, 1);
    auto wide = MakeDescription(&app, 200, 100, 1);
    ASSERT_EQ(list.AddLayer(small.get(), 0), 0);
    ASSERT_EQ(list.AddLayer(wide.get(), 0), 1);
    Ckor_Raster* a = Ckor_Layer::GetRaster(list.GetLayer(0));
    Ckor_Raster* b = Ckor_Layer::GetRaster(list.GetLayer(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->IsModeEdit(), 1);
    EXPECT_EQ(Ckor_Layer::GetRaster(nullptr), nullptr);

    // AddLayer has already run, so messages and progress from adding the layers are dropped before
    // counting starts.
    app.sent.clear();
    app.frame.starts = 0;
    EXPECT_EQ(a->UpdateImage(-1, true), 1);
    EXPECT_EQ(app.frame.starts, 0);  // 10,000 pixels: no progress
    EXPECT_EQ(b->UpdateImage(-1, true), 1);
    EXPECT_GT(app.frame.starts, 0);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    ASSERT_EQ(app.sent.size(), 2u);
    EXPECT_EQ(app.sent[0].message, FNMSG_LAYER_CHANGED);
    // The first word of the message is the layer's index in the list, which is how a receiver
    // tells the two rasters apart.
    EXPECT_EQ(app.sent[0].w1, 0);
    EXPECT_EQ(app.sent[1].w1, 1);
    EXPECT_EQ(app.sent[1].object, static_cast<void*>(&document));

    app.sent.clear();
    // Rectangle corners are inclusive here: (199, 99) is the last pixel of the 200 x 100 raster.
    COV_Rect64 rects[2] = {COV_Rect64(0, 0, 10, 10), COV_Rect64(150, 50, 199, 99)};
    // The last argument of these three calls decides whether the change is announced. The two
    // rectangles of the first call share one message, the second call is silent and the third
    // sends one, which makes the two counted below.
    EXPECT_EQ(b->UpdateImageRects(-1, 2, rects, false, true), 1);
    EXPECT_EQ(b->UpdateImageRect(0, rects[0], false, false), 1);
    EXPECT_EQ(b->UpdateBlocks(0, COV_Rect64(0, 0, 1, 0), false, true), 1);
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 2);
    EXPECT_EQ(b->UpdateImage(5, true), 0);  // no such band: the store fails, nothing announced
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 2);

    // A raster in no layer rebuilds without a message.
    OwnedRaster free = Make(20, 20, 1);
    EXPECT_EQ(free->UpdateImage(-1, true), 1);
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 2);
    // The layers are removed while the document and application they belong to are still alive.
    list.RemoveAll(0);
}

TEST_F(RasterLayer, BlockCacheSlotsAndEviction)
{
    app.SetInt("Изображение\\Общие", "Размер блока изображения", 2);  // 256 x 256: 65,536 bytes
    // 17 x 16 blocks make 272, more than the 256 slots the cache turns out to have, so filling it
    // up and going past it are both possible.
    OwnedRaster r = Make(256 * 17, 256 * 16, 1);
    ASSERT_NE(r.get(), nullptr);
    const COV_Point64 n = r->GetNumberBlocks(0, 0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            char* p = r->Get_lpBlock(0, 0, col, row);
            // Each block is filled with its index modulo 251. Because 251 is not 256, block 256
            // holds 5 and cannot be mistaken for block 0. Reading any byte of a block then tells
            // which block was served.
            std::memset(p, static_cast<int>((row * n.x + col) % 251), 65536);
            r->ReleaseLPBlock(0, 0, col, row);
        }

    CBlockCache probe(r.chif());
    // Asking for 1000 blocks gives 256 slots here, and asking for 0 still gives one. Starting
    // again without an End in between is allowed, and after End a lookup gives null.
    probe.Start(1000, 0, 0);
    EXPECT_EQ(probe.GetSlotCount(), 256);
    probe.Start(0, 0, 0);
    EXPECT_EQ(probe.GetSlotCount(), 1);
    probe.End();
    EXPECT_EQ(probe.Get(0, 0, 0), nullptr);

    ASSERT_EQ(r->StartCashing(1000, 0, 0), 1);
    std::vector<uint8_t> changed(65536, 250);
    auto first = [&] { return r->ReadBlockCash(0, 0, 0)[100]; };
    EXPECT_EQ(first(), 0);
    // WriteBlock changes the store but not the cached copy. That is what the test relies on: 0
    // from block 0 means the cache answered, 250 means the store was read again.
    r->WriteBlock(0, 0, 0, 0, changed.data(), 0);
    // Block 0 already takes one slot, so blocks 1 to 255 fill the other 255 without pushing
    // anything out.
    for (int64_t k = 1; k < 256; ++k)
        ASSERT_EQ(r->ReadBlockCash(0, k % n.x, k / n.x)[7], k % 251);
    EXPECT_EQ(first(), 0);  // still cached
    // Block 256 is column 1, row 15. It takes the slot of block 0 although block 0 was read just
    // before: the block loaded longest ago goes, not the one used longest ago.
    ASSERT_EQ(r->ReadBlockCash(0, 256 % n.x, 256 / n.x)[0], 256 % 251);
    EXPECT_EQ(first(), 250);  // evicted by the 257th block and read again
    // With the ring wrapped, entries on both sides of the oldest one are still served.
    r->WriteBlock(0, 0, 2 % n.x, 2 / n.x, changed.data(), 0);
    // The cache now holds blocks 2 to 255, then 256 and the reloaded 0 in the first two slots.
    // Block 2 is the oldest entry and 256 sits before it in the ring. Both are changed in the
    // store, so getting 2 and 5 back below proves they came from the cache.
    r->WriteBlock(0, 0, 256 % n.x, 256 / n.x, changed.data(), 0);
    EXPECT_EQ(r->ReadBlockCash(0, 2 % n.x, 2 / n.x)[7], 2);
    EXPECT_EQ(r->ReadBlockCash(0, 256 % n.x, 256 / n.x)[7], 256 % 251);
    EXPECT_THROW(r->ReadBlockCash(1, 0, 0), std::out_of_range);
    r->EndCashing();
    // After EndCashing there is no cache to read through, and the call gives null instead of
    // falling back to the store.
    EXPECT_EQ(r->ReadBlockCash(0, 0, 0), nullptr);
}

TEST_F(RasterLayer, UseCountAndEditBands)
{
    OwnedRaster r = Make(10, 10, 2);
    // An Unlock without a Lock must leave the count at 0. Had it gone to -1, the two locks and one
    // unlock that follow would end at 0, and the check for 1 would fail.
    r->Unlock();
    EXPECT_EQ(r->IsLock(), 0);
    r->Lock();
    r->Lock();
    r->Unlock();
    EXPECT_EQ(r->IsLock(), 1);
    r->Unlock();
    r->Unlock();
    EXPECT_EQ(r->IsLock(), 0);

    r->SetEditBand(1, 0);
    EXPECT_EQ(r->IsEditBand(1), 0);
    r->SetEditBand(1, 1);
    EXPECT_EQ(r->IsEditBand(1), 1);
    // Setting the flag of a band that does not exist is ignored, and asking for it gives 0;
    // neither throws.
    r->SetEditBand(9, 1);
    r->SetEditBand(-1, 1);
    EXPECT_EQ(r->IsEditBand(9), 0);
    EXPECT_EQ(r->IsEditBand(-1), 0);
}

// A colour-mode command's argument object as a colour-mode plug-in makes it.
struct ColorModeArgs : ICarg_ColorMode {
    void SetRaster(Ckor_Raster* r) override { raster = r; }
    // Stays null unless the command's execute function stores a raster, so a command that does
    // nothing reads as a failed conversion.
    Ckor_Raster* GetResultRaster() override { return result; }
    Ckor_Raster* raster = nullptr;
    Ckor_Raster* result = nullptr;
};
// The command is made of lambdas without captures, so what they record and the raster they hand
// out have to live in globals.
int g_colorRuns = 0;
int g_lastCallMode = -1;
Ckor_Raster* g_converted = nullptr;

TEST_F(RasterLayer, ColourModeWithAndWithoutConversion)
{
    OwnedRaster r = Make(10, 10, 3);
    r->GetImageInfo()->SetColorMode(OV_COLOR_NONE);
    // The return value is the mode before the call. From OV_COLOR_NONE the mode is simply set,
    // even though conversion is asked for and no command is registered yet.
    EXPECT_EQ(r->SetColorModeInterface(OV_COLOR_RGB, 1), OV_COLOR_NONE);
    EXPECT_EQ(r->GetColorMode(), OV_COLOR_RGB);
    // Without conversion the raster is only relabelled and the same object comes back. The
    // gradient follows the mode: in LAB its second channel starts at -128.
    EXPECT_EQ(Ckor_Raster::SetColorMode(r.get(), OV_COLOR_LAB, 0), r.get());
    EXPECT_EQ(r->GetColorMode(), OV_COLOR_LAB);
    EXPECT_EQ(r->GetViewBand()->GetGradient()->GetMinColor(1), -128.0);
    // No command registered: no conversion.
    EXPECT_EQ(Ckor_Raster::SetColorMode(r.get(), OV_COLOR_GRAY, 1), nullptr);
    EXPECT_EQ(Ckor_Raster::SetColorMode(nullptr, OV_COLOR_GRAY, 1), nullptr);

    // The holder keeps ownership of this raster; the command only lends it out through
    // g_converted, so the result compared below must not be deleted by the test.
    OwnedRaster converted = Make(10, 10, 1);
    g_converted = converted.get();
    OV_FUNCTION_IDENTIFY record = MakeRecord("ConvertToGray");
    record.createArguments = [](CKOR*, int) -> Ckor_Arguments* { return new ColorModeArgs; };
    record.execute = [](CKOR*, OV_PARAM* p) {
        ++g_colorRuns;
        g_lastCallMode = p->callMode;
        // The cast fails on null or foreign arguments, and the command then leaves no result. The
        // result is also null if SetRaster was not called first, so a returned raster shows that
        // the source was handed over before the command ran.
        if (auto* a = dynamic_cast<ColorModeArgs*>(p->arguments))
            a->result = a->raster ? g_converted : nullptr;
        return true;
    };
    app.Functions().RegisterFunction(nullptr, &record, 0);
    OV_FUNCTION_IDENTIFY bare = MakeRecord("ConvertToRGB");
    app.Functions().RegisterFunction(nullptr, &bare, 0);

    EXPECT_EQ(Ckor_Raster::SetColorMode(r.get(), OV_COLOR_GRAY, 1), converted.get());
    EXPECT_EQ(g_lastCallMode, OV_CALL_PROGRAM);
    EXPECT_EQ(Ckor_Raster::SetColorMode(r.get(), OV_COLOR_RGB, 1), nullptr);  // no argument factory
    EXPECT_EQ(Ckor_Raster::SetColorMode(r.get(), 7, 1), nullptr);
    // Neither the conversion that worked nor the ones that failed changed the source raster: the
    // result is a separate object.
    EXPECT_EQ(r->GetColorMode(), OV_COLOR_LAB);

    // Through the interface the command runs as a user command and the mode is left to it.
    const int runs = g_colorRuns;
    EXPECT_EQ(r->SetColorModeInterface(OV_COLOR_GRAY, 1), OV_COLOR_LAB);
    EXPECT_EQ(g_colorRuns, runs + 1);
    EXPECT_EQ(g_lastCallMode, OV_CALL_USER);
    EXPECT_EQ(r->GetColorMode(), OV_COLOR_LAB);
}

TEST_F(RasterLayer, DescriptionAccess)
{
    OwnedRaster r = Make(30, 20, 2);
    COV_ImageInfo copy(&app);
    ASSERT_EQ(r->GetRasterInfo(&copy), 1);
    EXPECT_EQ(copy.GetWidth(0), 30);
    // GetRasterInfo fills a separate copy, so this 9 does not reach the raster. GetImageInfo gives
    // the live description, and the 4 written there is what the fill below uses.
    copy.GetBand(0)->background = 9;
    EXPECT_EQ(r->GetImageInfo()->GetBand(0)->background, 0.0);
    r->GetImageInfo()->GetBand(0)->background = 4;
    // A typed null pointer picks the overload that takes values. Null means each band is filled
    // with its own background.
    double* none = nullptr;
    ASSERT_EQ(r->FillBackground(none), 1);
    uint8_t v = 0;
    r->GetPixel(0, 0, 3, 3, &v, nullptr);
    EXPECT_EQ(v, 4);
    double seven = 7;
    // Band 1, level -1, value 7. The pixel is read at level 2 below, so the fill has to reach the
    // upper levels and not just level 0.
    ASSERT_EQ(r->FillBackground(1, -1, &seven), 1);
    r->GetPixel(1, 2, 0, 0, &v, nullptr);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(r->GetRasterInfo(nullptr), 0);
    r->SetPrintResolution(CPare(300, 150), 0);
    EXPECT_EQ(r->GetImageInfo()->resolutionX, 300.0);
    Ckor_Raster::DeleteRaster(nullptr);
    EXPECT_EQ(r.chif()->WndProc(nullptr, nullptr, 2, 0, 0), true);
    EXPECT_EQ(r.chif()->IsAlphaEnable(), 1);
    EXPECT_EQ(r.chif()->IsRasterizable(), 0);
}

TEST_F(RasterLayer, SetRasterRefusesBeforeChangingAnything)
{
    OwnedRaster r = Make(40, 30, 3);
    // The pattern is the witness that refused calls leave the pixels alone. In band 2, pixel (5,
    // 6) holds 100 + 15 + 42 = 157.
    FillPattern(r.get());
    EXPECT_EQ(r->SetRaster(nullptr), 0);
    EXPECT_EQ(r->SetRaster(r.get()), 0);
    auto d = MakeDescription(&app, 40, 30, 1);
    OwnedRaster unusable = ReadThrough(d.get());  // no edit store built
    EXPECT_EQ(r->SetRaster(unusable.get()), 0);
    uint8_t v = 0;
    ASSERT_EQ(r->GetPixel(2, 0, 5, 6, &v, nullptr), 1);
    EXPECT_EQ(v, PatternByte(2, 5, 6));

    // A usable store is taken over with its description, channels and gradient.
    OwnedRaster other = Make(70, 50, 1, OV_PIXEL_USHORT, OV_COLOR_GRAY);
    FillPattern(other.get());
    other->GetViewBand()->GetGradient()->PowX(0, 2.0);
    other->GetViewBand()->GetGradient()->SetModify(1);
    // Cleared so that the flag found set further down can only come from SetRaster.
    r->SetModified(0);
    // On success the raster takes over the other object, so the holder must let go of it; with
    // get() it would be deleted a second time. The refused calls above use get(), because
    // ownership stays with the caller there.
    ASSERT_EQ(r->SetRaster(other.release()), 1);
    EXPECT_EQ(r->GetWidth(), 70);
    EXPECT_EQ(r->GetHeight(), 50);
    EXPECT_EQ(r.chif()->GetBandCount(), 1);
    EXPECT_EQ(r->GetPixelType(0), static_cast<int>(OV_PIXEL_USHORT));
    EXPECT_EQ(r->IsModified(), 1);
    EXPECT_EQ(r->GetViewBand()->GetGradient()->IsModify(), 1);
    // The new store has a single grey band, so the second channel that used to show band 1 must
    // now show nothing.
    EXPECT_EQ(r->GetViewBand()->GetBand(1), -1);
    // The variable has to match the new pixel type, because GetPixel writes a raw 16-bit value
    // into it. The pattern itself is still a byte: 198 + 308 = 506 wraps to 250.
    uint16_t w = 0;
    ASSERT_EQ(r->GetPixel(0, 0, 66, 44, &w, nullptr), 1);
    EXPECT_EQ(w, PatternByte(0, 66, 44));
}

TEST_F(RasterLayer, AddAlphaBandKeepsThePixels)
{
    app.frame.bar = true;
    OwnedRaster r = Make(130, 70, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    FillPattern(r.get());
    // Drops what making the raster left in the trace, so the entry looked for below belongs to
    // AddAlphaBand.
    app.TakeTrace();
    ASSERT_EQ(r->AddAlphaBand(true), 1);
    ASSERT_EQ(r.chif()->GetBandCount(), 4);
    EXPECT_EQ(r->GetImageInfo()->GetBand(3)->role, OV_BAND_ALPHA);
    EXPECT_EQ(r->GetViewBand()->alphaGetBand(), 3);
    for (int b = 0; b < 3; ++b) {
        uint8_t v = 0;
        // This is the last pixel of the raster. At 130 pixels wide and blocks of 128 it lies in
        // the second, mostly empty block column, where a copy that stops at whole blocks would go
        // wrong.
        r->GetPixel(b, 0, 129, 69, &v, nullptr);
        EXPECT_EQ(v, PatternByte(b, 129, 69));
    }
    uint8_t alpha = 0;
    r->GetPixel(3, 0, 64, 33, &alpha, nullptr);
    // The new band starts fully opaque, so adding it does not change how the image looks.
    EXPECT_EQ(alpha, 255);
    ASSERT_GE(app.frame.texts.size(), 2u);
    EXPECT_EQ(app.frame.texts.front(), std::make_pair(3, std::string("Установка редактируемости...")));
    EXPECT_EQ(app.frame.texts.back(), std::make_pair(3, std::string()));
    const std::vector<std::string> trace = app.TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "documents 2001003"), trace.end());
    EXPECT_EQ(app.frame.starts, app.frame.ends);
}

TEST_F(RasterLayer, FlutterBurnsTheDisplayCurveIn)
{
    OwnedRaster r = Make(40, 40, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    FillPattern(r.get());
    EXPECT_EQ(r->Flutter(), 0);  // gradient not switched on
    Ckor_Gradient* g = r->GetViewBand()->GetGradient();
    // Positions up to 0.25 go to the bottom of the range and those from 0.75 to the top, with a
    // stretch in between.
    g->Equalize(0, 0.25, 0.75);
    g->SetModify(1);
    // The block as seen through the curve is saved before Flutter runs, because afterwards the
    // original pixels are gone.
    std::vector<uint8_t> expected(r->GetBlockSize(0));
    r->ReadBlockGrad(0, 0, 0, 0, expected.data());
    ASSERT_EQ(r->Flutter(), 1);
    // The gradient must be switched off once the curve is in the pixels, or it would be applied to
    // them a second time on display.
    EXPECT_EQ(r->GetViewBand()->GetGradient()->IsModify(), 0);
    std::vector<uint8_t> got(r->GetBlockSize(0));
    r->ReadBlock(0, 0, 0, 0, got.data());
    // Only the 40 x 40 image pixels are compared, not the padding of the block. Rows are still 128
    // apart, the width of the block.
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 40; ++x)
            ASSERT_EQ(got[y * 128 + x], expected[y * 128 + x]) << x << "," << y;
    // Dark pixels went to 0, bright ones to 255.
    EXPECT_EQ(expected[0], 0);
    // Pixel (10, 25) holds 30 + 175 = 205, which is 0.80 of 255 and so above the 0.75 limit.
    EXPECT_EQ(expected[25 * 128 + 10], 255);
}

TEST_F(RasterLayer, DisplayCurveOnEveryPixelType)
{
    const uint32_t types[] = {OV_PIXEL_CHAR, OV_PIXEL_SHORT, OV_PIXEL_ULONG, OV_PIXEL_DOUBLE, OV_PIXEL_CFLOAT,
                              OV_PIXEL_CDOUBLE};
    for (uint32_t type : types) {
        OwnedRaster r = Make(8, 8, 1, type, OV_COLOR_GRAY);
        RE_BAND_IMAGE_INFO& band = *r->GetImageInfo()->GetBand(0);
        // One range for every type makes the expected result the same for all six, and 0..100 also
        // fits a signed byte.
        band.displayMinimum = 0;
        band.displayMaximum = 100;
        char* p = r->Get_lpBlock(0, 0, 0, 0);
        const int ps = r->GetPixelSize(0);
        // All 64 values go into the first row of the 128-wide block, although the raster is only 8
        // pixels wide. Offset 50 is thus outside the image but inside the block, which
        // ReadBlockGrad converts as a whole.
        for (int i = 0; i < 64; ++i)
            ov::DoubleToPixel(i, p + i * ps, type);
        r->ReleaseLPBlock(0, 0, 0, 0);
        Ckor_Gradient* g = r->GetViewBand()->GetGradient();
        g->SetRange(0, 0, 1, 1);
        g->PowX(0, 2.0);
        g->SetModify(1);
        std::vector<char> out(r->GetBlockSize(0));
        r->ReadBlockGrad(0, 0, 0, 0, out.data());
        // Value 50 is position 0.5, looked up as 0.25 of the table's 0..1, mapped back: 25.
        const double v = ov::PixelToDouble(out.data() + 50 * ps, type);
        // The tolerance of one unit leaves room for rounding in the integer types.
        EXPECT_NEAR(v, 25.0, 1.0) << type;
        // An empty table range maps to the bottom of the display range.
        g->SetRange(0, 3, 3, 1);
        r->ReadBlockGrad(0, 0, 0, 0, out.data());
        EXPECT_EQ(ov::PixelToDouble(out.data() + 50 * ps, type), 0.0) << type;
    }
}

// A merge that records what it was handed.
struct MergeCall {
    // The defaults are values the test does not pass, so a merge that was not called cannot look
    // like one that was.
    int blend = -1;
    double opacity = -1;
    int flag = -1;
    Ckor_Raster* target = nullptr;
};
MergeCall g_merge;

TEST_F(RasterLayer, PutToLayerMergesIntoAnEditModeRaster)
{
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    auto d = MakeDescription(&app, 20, 20, 3);
    // The same description is added twice, which gives a source and a target of equal size and
    // type.
    ASSERT_EQ(list.AddLayer(d.get(), 0), 0);
    ASSERT_EQ(list.AddLayer(d.get(), 0), 1);
    Ckor_Layer* source = list.GetLayer(0);
    Ckor_Layer* target = list.GetLayer(1);
    // Blend mode and opacity are read from the source layer's attributes, not passed by the
    // caller. Opacity is kept in percent, so 40 reaches the merge as 0.4.
    source->GetAttributes()->Item("Режим наложения")->SetInt(3, 0);
    source->GetAttributes()->Item("Непрозрачность")->SetInt(40, 0);
    auto* chif = static_cast<CRasterChif*>(Ckor_Layer::GetRaster(source));

    // The kernel's raster-onto-raster merge is installed when the library loads.
    EXPECT_EQ(chif->PutToLayer(target, 0), 1);
    // The merge hook is shared by the whole process. The checks after this point are EXPECT ones
    // that do not leave the test early, so the restoring call at the end is reached and later
    // tests find the kernel's merge again.
    ov::SetRasterLayerMerge(nullptr);
    EXPECT_EQ(chif->PutToLayer(target, 1), 0);  // no merge installed
    ov::SetRasterLayerMerge([](CKOR*, Ckor_LayerObject*, Ckor_Raster* t, int blend, double opacity, int flag) {
        g_merge = {blend, opacity, flag, t};
        return 1;
    });
    EXPECT_EQ(chif->PutToLayer(target, 1), 1);
    EXPECT_EQ(g_merge.blend, 3);
    EXPECT_DOUBLE_EQ(g_merge.opacity, 0.4);
    EXPECT_EQ(g_merge.flag, 1);
    EXPECT_EQ(g_merge.target, Ckor_Layer::GetRaster(target));
    EXPECT_EQ(chif->PutToLayer(nullptr, 1), 0);
    ov::SetRasterLayerMerge(&ov::MergeRasterOntoRaster);
    list.RemoveAll(0);
}

TEST_F(RasterLayer, ProjectionChangeGoesThroughTheWarpAndTakesTheTarget)
{
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    auto d = MakeDescription(&app, 20, 20, 1);
    // Both projections need a model type other than 0, otherwise the transformation does nothing,
    // as the last part of the test shows.
    d->geoInfo->GetGeoProjection()->SetModelType(2);
    d->geoInfo->GetGeoProjection()->SetName("source");
    ASSERT_EQ(list.AddLayer(d.get(), 0), 0);
    auto* chif = static_cast<CRasterChif*>(Ckor_Layer::GetRaster(list.GetLayer(0)));
    CGeoInfo target(&app);
    target.GetGeoProjection()->SetModelType(2);
    target.GetGeoProjection()->SetName("target");
    target.GetGeoProjection()->SetZone(33);

    // The document is locked with draw permission 5 beforehand, so that the checks after the
    // transformation can tell whether it put back the lock and permission it found.
    ASSERT_EQ(document.LockDocument(4, nullptr, 0, 5), 1);
    app.sent.clear();
    // Null comes back both when the projection is changed and when nothing is done, so the result
    // alone says little. The projection name and the change message tell the two apart.
    EXPECT_EQ(chif->TransformProjection(&target, 0), nullptr);
    EXPECT_EQ(chif->GetGeoInfoA()->GetGeoProjection()->GetName(), "target");
    EXPECT_EQ(chif->GetGeoInfoA()->GetGeoProjection()->GetZone(), 33);
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 1);
    EXPECT_EQ(document.IsLockDocument(4), 1);
    EXPECT_EQ(document.GetDrawPermission(), 5);
    document.UnlockDocument(4, nullptr, 0);

    // Model type 0 on either side: nothing happens.
    target.GetGeoProjection()->SetModelType(0);
    target.GetGeoProjection()->SetName("other");
    EXPECT_EQ(chif->TransformProjection(&target, 0), nullptr);
    EXPECT_EQ(chif->GetGeoInfoA()->GetGeoProjection()->GetName(), "target");
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 1);
    list.RemoveAll(0);
}

}  // namespace
