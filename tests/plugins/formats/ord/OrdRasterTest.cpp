// Raster layers saved and read back: pixels of every type at full resolution, the stored
// levels, levels deeper than the stored ones, the edges of the grid, the description and
// georeference, view bands, gradients and the histogram, and the progress of the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "geo/GeoInfo.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/PixelTypes.h"
#include "raster/ViewBand.h"

namespace {

// Level `level` of band `band` as the raster itself gives it, row after row.
std::vector<uint8_t> RasterLevel(Ckor_Raster* raster, int band, int level)
{
    const int64_t w = raster->GetWidth() >> level;
    const int64_t h = raster->GetHeight() >> level;
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    const int64_t ps = raster->GetPixelSize(band);
    std::vector<uint8_t> out(static_cast<size_t>(w * h * ps));
    std::vector<uint8_t> block(static_cast<size_t>(bw * bh * ps));
    for (int64_t by = 0; by * bh < h; ++by)
        for (int64_t bx = 0; bx * bw < w; ++bx) {
            raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), bx, by, block.data());
            for (int64_t y = 0; y < bh && by * bh + y < h; ++y) {
                const int64_t cols = std::min(bw, w - bx * bw);
                std::memcpy(out.data() + ((by * bh + y) * w + bx * bw) * ps, block.data() + y * bw * ps,
                            static_cast<size_t>(cols * ps));
            }
        }
    return out;
}

class OrdRaster : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return OrdTestDir() + "/" + name; }
    OrdApp app;
};

TEST_F(OrdRaster, EveryPixelTypeReadsBackAsStored)
{
    for (uint32_t type = OV_PIXEL_UCHAR; type <= OV_PIXEL_CDOUBLE; ++type) {
        SCOPED_TRACE("pixel type " + std::to_string(type));
        OrdDocument doc(app);
        auto d = Describe(&app, 300, 200, 2, type);
        Ckor_Raster* raster = doc.AddRaster(d.get());
        ASSERT_NE(raster, nullptr);
        FillPattern(raster);
        const std::string path = Path("types" + std::to_string(type) + ".ord");
        ASSERT_EQ(doc.Save(path), 2);

        OpenedOrd f(app, path);
        ASSERT_TRUE(f.Ok());
        ASSERT_EQ(f.File().GetSize(), 1);
        COV_ImageInfo* info = f.Image();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetBandCount(), 2);
        EXPECT_EQ(info->GetWidth(0), 300);
        EXPECT_EQ(info->GetHeight(0), 200);
        EXPECT_EQ(info->GetBand(1)->pixelType, type);
        EXPECT_EQ(info->GetBlockWidth(0), 128u);
        EXPECT_EQ(info->GetBand(0)->fixedBlock, 1);
        EXPECT_EQ(info->pyramid, 1);
        ASSERT_EQ(f.Prepare(), 1);
        const Dump dump = f.DumpLevel(0, 0);
        EXPECT_EQ(dump.failedReads, 0);
        for (int b = 0; b < 2; ++b)
            EXPECT_EQ(dump.bands[static_cast<size_t>(b)], RasterLevel(raster, b, 0)) << "band " << b;
        // Edge requests leave what lies outside the image zero.
        std::vector<std::vector<uint8_t>> buffers;
        ASSERT_EQ(f.Read(0, 0, 2, 1, 128, 128, &buffers), 1);
        const int64_t ps = ov::PixelSize(type);
        for (int64_t y = 0; y < 128; ++y) {
            for (int64_t x = 0; x < 128; ++x) {
                if (256 + x < 300 && 128 + y < 200)
                    continue;
                for (int64_t k = 0; k < ps; ++k)
                    ASSERT_EQ(buffers[0][static_cast<size_t>((y * 128 + x) * ps + k)], 0) << x << "," << y;
            }
        }
    }
}

TEST_F(OrdRaster, DescriptionGeoreferenceViewBandsAndGradientComeBack)
{
    OrdDocument doc(app);
    auto d = Describe(&app, 140, 90, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    std::strcpy(d->GetBand(1)->name, "\xc7\xe5\xeb\xb8\xed\xfb\xe9");  // "Зелёный" in Windows-1251
    d->GetBand(2)->role = 4;
    d->GetBand(0)->displayMinimum = 3;
    d->GetBand(0)->displayMaximum = 4000;
    d->GetBand(0)->levels = 1024;
    d->GetBand(0)->background = 17;
    d->GetBand(0)->statistics = {1, 2, 3, 4, 5, 6};
    d->SetPrintResolution(1, 118.0, 119.5);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    CGeoInfo* geo = raster->GetImageInfo()->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    geo->GetGeoProjection()->SetName("WGS 84 / UTM zone 37N");
    geo->GetGeoProjection()->SetModelType(2);
    geo->GetGeoProjection()->SetUnit(9001);
    geo->GetGeoProjection()->SetZone(37);
    raster->GetViewBand()->SetBand(0, 2);
    raster->GetViewBand()->SetBand(2, 0);
    raster->GetViewBand()->ShowBand(1, 0);
    tagGRADIENT_DATA* g1 = raster->GetViewBand()->GetGradient()->GetGradientData(1);
    ASSERT_NE(g1, nullptr);
    for (uint32_t i = 0; i < g1->levels; ++i)
        g1->values[i] = 255.0 - i;
    const std::string path = Path("description.ord");
    ASSERT_EQ(doc.Save(path), 2);
    // The layer's description as saved (the layer fixes its own block size and ranges).
    COV_FileInfo saved(&app);
    doc.layers.SetLayersFileInfo(&saved);
    auto* before = dynamic_cast<COV_ImageInfo*>(saved.GetItem(0));
    ASSERT_NE(before, nullptr);

    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    COV_ImageInfo* info = f.Image();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetColorMode(), OV_COLOR_RGB);
    EXPECT_STREQ(info->GetBand(1)->name, before->GetBand(1)->name);
    EXPECT_EQ(info->GetBand(2)->role, before->GetBand(2)->role);
    EXPECT_EQ(info->GetBand(0)->displayMinimum, before->GetBand(0)->displayMinimum);
    EXPECT_EQ(info->GetBand(0)->displayMaximum, before->GetBand(0)->displayMaximum);
    EXPECT_EQ(info->GetBand(0)->levels, before->GetBand(0)->levels);
    EXPECT_EQ(info->GetBand(0)->background, 17.0);
    // The six statistics come back in the band record's order; the fifth is the mid-range.
    EXPECT_EQ(std::memcmp(&info->GetBand(0)->statistics, &before->GetBand(0)->statistics, 48), 0);
    EXPECT_EQ(info->resolutionUnit, 1);
    EXPECT_EQ(info->resolutionX, 118.0);
    EXPECT_EQ(info->resolutionY, 119.5);
    EXPECT_EQ(info->pyramid, 0);  // 140 x 90 needs no reduced level of 128-pixel blocks
    ASSERT_NE(info->GetGeoInfoA(), nullptr);
    CGeoInfo* back = info->GetGeoInfoA();
    const double expect[6] = {geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY,
                              geo->pixelWidth, geo->pixelHeight};
    const double got[6] = {back->upperLeftX, back->upperLeftY, back->lowerRightX, back->lowerRightY,
                           back->pixelWidth, back->pixelHeight};
    EXPECT_EQ(std::memcmp(expect, got, sizeof(expect)), 0);
    EXPECT_EQ(back->GetGeoProjection()->GetName(), "WGS 84 / UTM zone 37N");
    EXPECT_EQ(back->GetGeoProjection()->GetModelType(), 2);
    EXPECT_EQ(back->GetGeoProjection()->GetUnit(), 9001);
    EXPECT_EQ(back->GetGeoProjection()->GetZone(), 37);

    // Prepare with a layer restores the view bands and the gradient curves into it.
    OrdDocument target(app);
    auto copy = Describe(&app, 140, 90, 3, OV_PIXEL_USHORT, OV_COLOR_RGB);
    Ckor_Raster* layer = target.AddRaster(copy.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(f.Prepare(0, &target, dynamic_cast<Ckor_LayerObject*>(layer)), 1);
    Ckor_RasterViewBand* view = layer->GetViewBand();
    EXPECT_EQ(view->GetBand(0), 2);
    EXPECT_EQ(view->GetBand(2), 0);
    EXPECT_EQ(view->IsShowBand(1), 0);
    tagGRADIENT_DATA* read1 = view->GetGradient()->GetGradientData(1);
    ASSERT_NE(read1, nullptr);
    ASSERT_EQ(read1->levels, g1->levels);
    EXPECT_EQ(read1->values[0], 255.0);
    EXPECT_EQ(read1->values[10], 245.0);
}

// The layer's histogram goes into the file whole and comes back into the reading layer only
// when it has the band count the kernel gives that layer: one per colour band, and one more from
// three colour bands on. Any other count leaves the layer's histogram empty; a layer without a
// histogram stores none, and the reading layer's own is left as it was.
TEST_F(OrdRaster, HistogramComesBackOnlyWithTheLayersBandCount)
{
    struct Case {
        int bands;
        int mode;
        uint32_t stored;  // histogram bands given to the saved layer; 0 none
        bool kept;
    } cases[] = {
        {1, OV_COLOR_GRAY, 1, true},   {1, OV_COLOR_GRAY, 2, false}, {2, OV_COLOR_GRAY, 2, true},
        {2, OV_COLOR_GRAY, 3, false},  {3, OV_COLOR_RGB, 4, true},   {3, OV_COLOR_RGB, 3, false},
        {1, OV_COLOR_GRAY, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands, histogram of " + std::to_string(c.stored));
        OrdDocument doc(app);
        auto d = Describe(&app, 140, 90, c.bands, OV_PIXEL_UCHAR, c.mode);
        Ckor_Raster* raster = doc.AddRaster(d.get());
        ASSERT_NE(raster, nullptr);
        FillPattern(raster);
        Ckor_Histogram* h = raster->GetHistogram();
        if (c.stored) {
            ASSERT_EQ(h->Init(c.stored), 1);
            // Bands of different sizes, counts and statistics that tell bands and bins apart.
            for (uint32_t b = 0; b < c.stored; ++b) {
                h->SetHistogramSize(b, 200 + 30 * b);
                for (uint32_t i = 0; i < h->GetHistogramSize(b); ++i)
                    h->GetHistogramData(b)[i] = (uint64_t(b) << 40) + i * 7;
                *h->GetStatistics(b) = {1.0 + b, 2.0 + b, 3.5, 4.25, 5.0, 6.125 + b};
            }
        }
        const std::string path = Path("histogram.ord");
        ASSERT_EQ(doc.Save(path), 2);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        const bool itemWritten =
            std::search(bytes.begin(), bytes.end(), std::begin("Image Histogram"), std::end("Image Histogram")) != bytes.end();
        EXPECT_EQ(itemWritten, c.stored != 0);

        OpenedOrd f(app, path);
        ASSERT_TRUE(f.Ok());
        OrdDocument target(app);
        auto copy = Describe(&app, 140, 90, c.bands, OV_PIXEL_UCHAR, c.mode);
        Ckor_Raster* layer = target.AddRaster(copy.get());
        ASSERT_NE(layer, nullptr);
        // A histogram the layer already has, to tell "left alone" from "emptied".
        Ckor_Histogram* back = layer->GetHistogram();
        ASSERT_EQ(back->Init(1), 1);
        back->SetHistogramSize(0, 7);
        EXPECT_EQ(f.Prepare(0, &target, dynamic_cast<Ckor_LayerObject*>(layer)), 1);
        if (!c.stored) {
            ASSERT_EQ(back->GetCount(), 1u);
            EXPECT_EQ(back->GetHistogramSize(0), 7u);
            continue;
        }
        if (!c.kept) {
            EXPECT_EQ(back->IsEmpty(), 1);
            continue;
        }
        ASSERT_EQ(back->GetCount(), c.stored);
        for (uint32_t b = 0; b < c.stored; ++b) {
            ASSERT_EQ(back->GetHistogramSize(b), h->GetHistogramSize(b)) << "band " << b;
            EXPECT_EQ(std::memcmp(back->GetHistogramData(b), h->GetHistogramData(b), h->GetHistogramSize(b) * 8), 0)
                << "band " << b;
            EXPECT_EQ(std::memcmp(back->GetStatistics(b), h->GetStatistics(b), sizeof(RE_STATISTICS)), 0) << "band " << b;
        }
    }
}

// A histogram the kernel counted itself survives the round trip unchanged.
TEST_F(OrdRaster, CalculatedHistogramOfAGreyLayerComesBack)
{
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    Ckor_Histogram* h = raster->GetHistogram();
    ASSERT_EQ(h->CalcHistogram(app.GetKor(), 0), 1);
    ASSERT_EQ(h->GetCount(), 1u);
    const uint32_t bins = h->GetHistogramSize(0);
    ASSERT_GT(bins, 0u);
    uint64_t total = 0;
    for (uint32_t i = 0; i < bins; ++i)
        total += h->GetHistogramData(0)[i];
    ASSERT_EQ(total, 300u * 200u);
    const std::string path = Path("calculated.ord");
    ASSERT_EQ(doc.Save(path), 2);

    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    OrdDocument target(app);
    auto copy = Describe(&app, 300, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* layer = target.AddRaster(copy.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(f.Prepare(0, &target, dynamic_cast<Ckor_LayerObject*>(layer)), 1);
    Ckor_Histogram* back = layer->GetHistogram();
    ASSERT_EQ(back->GetCount(), 1u);
    ASSERT_EQ(back->GetHistogramSize(0), bins);
    EXPECT_EQ(std::memcmp(back->GetHistogramData(0), h->GetHistogramData(0), bins * 8), 0);
    EXPECT_EQ(std::memcmp(back->GetStatistics(0), h->GetStatistics(0), sizeof(RE_STATISTICS)), 0);
}

// 1000 x 800 with 128-pixel blocks stores levels 1 (500 x 400) and 2 (250 x 200). Stored levels
// read back as the raster's own; deeper ones take every 2^k-th pixel of the deepest stored one
// from the block origin.
TEST_F(OrdRaster, StoredAndDeeperLevels)
{
    OrdDocument doc(app);
    auto d = Describe(&app, 1000, 800, 1);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    const std::string path = Path("levels.ord");
    app.frame.starts = app.frame.ends = 0;
    app.frame.percent = 0;
    ASSERT_EQ(doc.Save(path), 2);
    // One stage per "Image Blocks" item, all of them used.
    EXPECT_EQ(app.frame.starts, 3);
    EXPECT_EQ(app.frame.ends, 3);
    EXPECT_NEAR(app.frame.percent, 300.0, 1e-6);

    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    EXPECT_EQ(f.Image()->pyramid, 1);
    ASSERT_EQ(f.Prepare(), 1);
    for (int level : {1, 2}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const Dump dump = f.DumpLevel(0, level);
        EXPECT_EQ(dump.failedReads, 0);
        EXPECT_EQ(dump.bands[0], RasterLevel(raster, 0, level));
    }
    const Dump level2 = f.DumpLevel(0, 2);
    for (int level : {3, 4}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const int step = 1 << (level - 2);
        const Dump deep = f.DumpLevel(0, level);
        EXPECT_EQ(deep.failedReads, 0);
        for (int64_t y = 0; y < deep.height; ++y)
            for (int64_t x = 0; x < deep.width; ++x)
                ASSERT_EQ(deep.bands[0][static_cast<size_t>(y * deep.width + x)],
                          level2.bands[0][static_cast<size_t>(y * step * level2.width + x * step)])
                    << x << "," << y;
    }
    // One past the grid: 0, and the buffers stay zero.
    std::vector<std::vector<uint8_t>> buffers;
    EXPECT_EQ(f.Read(0, 0, 8, 0, 128, 128, &buffers), 0);
    EXPECT_EQ(buffers[0], std::vector<uint8_t>(128 * 128, 0));
    EXPECT_EQ(f.Read(0, 0, 0, 7, 128, 128, &buffers), 0);
}

// Without reduced levels a deep request subsamples the full resolution.
TEST_F(OrdRaster, DeepLevelOfAOneBlockImageSubsamplesFullResolution)
{
    OrdDocument doc(app);
    auto d = Describe(&app, 100, 90, 1);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    FillPattern(raster);
    const std::string path = Path("deep.ord");
    ASSERT_EQ(doc.Save(path), 2);
    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    ASSERT_EQ(f.Prepare(), 1);
    const Dump full = f.DumpLevel(0, 0);
    const Dump deep = f.DumpLevel(0, 3);
    ASSERT_EQ(deep.width, 12);
    for (int64_t y = 0; y < deep.height; ++y)
        for (int64_t x = 0; x < deep.width; ++x)
            ASSERT_EQ(deep.bands[0][static_cast<size_t>(y * 12 + x)], full.bands[0][static_cast<size_t>(y * 8 * 100 + x * 8)]);
}

TEST_F(OrdRaster, CancelDuringBlocksFailsTheSaveAndClearsThePane)
{
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 300, 2);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    app.frame.bar = true;
    app.frame.cancelAt = 4;
    app.frame.checks = 0;
    const std::string path = Path("cancelled.ord");
    EXPECT_EQ(doc.Save(path), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(app.frame.panes[3], "");
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    bool shown = false;
    for (const auto& [pane, text] : app.frame.texts)
        shown = shown || (pane == 3 && text == "Запись изображения: пирамида 0 канал 0");
    EXPECT_TRUE(shown);
}

}  // namespace
