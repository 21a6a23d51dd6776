// A fast raster preview limited to a selection: the preview's alpha band keeps its value inside
// the selection, falls to the band's display minimum outside it, and moves part of the way for
// a pixel the selection covers in part.

#include <gtest/gtest.h>

#include <memory>

#include "../raster/FakeRasterView.h"
#include "../raster/RasterLayerSupport.h"
#include "context/Kor.h"
#include "document/Selection.h"
#include "raster/PixelTypes.h"
#include "raster/RasterPreview.h"

namespace {

// Layer pixels are 100 m: pixel (i, j) spans x 500000 + 100 i .. + 100, y 4600000 - 100 j down.
constexpr double kLeft = 500000;
constexpr double kTop = 4600000;

double AlphaAt(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    char* block = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, 0, 0);
    const uint32_t type = static_cast<uint32_t>(raster->GetPixelType(band));
    const int size = raster->GetPixelSize(band);
    const double v = ov::PixelToDouble(block + (y * raster->GetBlockWidth() + x) * size, type);
    raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, 0, 0);
    return v;
}

void FillBand(Ckor_Raster* raster, int band, double value)
{
    const uint32_t type = static_cast<uint32_t>(raster->GetPixelType(band));
    const int size = raster->GetPixelSize(band);
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t r = 0; r < n.y; ++r)
        for (int64_t c = 0; c < n.x; ++c) {
            char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, c, r);
            for (int64_t i = 0; p && i < raster->GetBlockWidth() * raster->GetBlockHeight(); ++i)
                ov::DoubleToPixel(value, p + i * size, type);
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, c, r);
        }
}

struct AlphaCase {
    uint32_t type;
    double halfCovered;  // 10 + (201 - 10) / 2 = 105.5, truncated for integer pixels
};

}  // namespace

TEST(SelectionPreviewAlpha, ScalesTheAlphaBandByTheCoveredShare)
{
    for (const AlphaCase& test : {AlphaCase{OV_PIXEL_UCHAR, 105.0}, AlphaCase{OV_PIXEL_FLOAT, 105.5}}) {
        SCOPED_TRACE(test.type);
        LayerApp app;
        CKOR kor(&app, &app.frame);
        auto description = MakeDescription(&app, 256, 256, 2, test.type);
        description->SetAlpha(1);
        OwnedRaster layer(Ckor_Raster::NewRaster(description.get(), nullptr));
        ASSERT_NE(layer.get(), nullptr);
        layer.chif()->Info()->GetBand(1)->displayMinimum = 10;
        FillBand(layer.get(), 0, 50);
        FillBand(layer.get(), 1, 201);

        FakeRasterView view(&app, 100, kLeft, kTop, 100, 100);
        Ckor_RasterPreviewFast* fast = layer->GetPreview()->GetFastPreview();
        ASSERT_EQ(fast->StartPreview(&view, 1), 1);
        Ckor_Raster* preview = fast->GetRaster();
        ASSERT_NE(preview, nullptr);

        // Columns 0 and half of 1, rows 0 to 2.
        CSelectionLayer selection(&app);
        selection.Init(&kor, nullptr, nullptr);
        COV_PolygonD rect;
        rect.CreateRectPolygon(kLeft, kTop, kLeft + 150, kTop - 300);
        selection.Add(&rect, 0);
        fast->SetAlpha(&selection);

        EXPECT_EQ(AlphaAt(preview, 1, 0, 0), 201);
        EXPECT_EQ(AlphaAt(preview, 1, 0, 2), 201);
        EXPECT_EQ(AlphaAt(preview, 1, 1, 1), test.halfCovered);
        EXPECT_EQ(AlphaAt(preview, 1, 2, 0), 10);
        EXPECT_EQ(AlphaAt(preview, 1, 0, 3), 10);
        // The colour band is left alone, and the layer itself too.
        EXPECT_EQ(AlphaAt(preview, 0, 5, 5), 50);
        EXPECT_EQ(AlphaAt(layer.get(), 1, 5, 5), 201);
        layer->GetPreview()->EndPreview(0);
    }
}

TEST(SelectionPreviewAlpha, WithoutAnAlphaBandNothingChanges)
{
    LayerApp app;
    CKOR kor(&app, &app.frame);
    OwnedRaster layer(Ckor_Raster::NewRaster(MakeDescription(&app, 128, 128, 1).get(), nullptr));
    ASSERT_NE(layer.get(), nullptr);
    FillBand(layer.get(), 0, 77);
    FakeRasterView view(&app, 100, kLeft, kTop, 100, 100);
    Ckor_RasterPreviewFast* fast = layer->GetPreview()->GetFastPreview();
    CSelectionLayer selection(&app);
    selection.Init(&kor, nullptr, nullptr);
    COV_PolygonD rect;
    rect.CreateRectPolygon(kLeft, kTop, kLeft + 100, kTop - 100);
    selection.Add(&rect, 0);
    fast->SetAlpha(&selection);  // no preview yet: nothing to limit
    ASSERT_EQ(fast->StartPreview(&view, 0), 1);
    fast->SetAlpha(&selection);
    EXPECT_EQ(AlphaAt(fast->GetRaster(), 0, 50, 50), 77);
    layer->GetPreview()->EndPreview(0);
}
