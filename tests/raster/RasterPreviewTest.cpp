// Previews of a raster layer: the fast preview's copy of the blocks a view shows at its level,
// its refresh and rebuild, and the detail preview drawn in place of the layer.
#include <gtest/gtest.h>

#include <vector>

#include "FakeRasterView.h"
#include "RasterLayerSupport.h"
#include "raster/RasterDraw.h"
#include "raster/RasterPreview.h"

namespace {

constexpr double kPreviewLeft = 500000;
constexpr double kPreviewTop = 4600000;

class RasterPreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        layer.raster = Ckor_Raster::NewRaster(MakeDescription(&app, 1024, 1024, 1).get(), nullptr);
        ASSERT_NE(layer.get(), nullptr);
        FillPattern(layer.get());
        layer->UpdateImage(-1, false);
        layer.chif()->GetDrawRaster()->SetThreadCount(1);
    }
    // A 100 x 100 view at zoom 0.5 (level 1, 200 m per client pixel) whose corner shows level
    // pixel (x, y).
    std::unique_ptr<FakeRasterView> ViewAt(double x, double y)
    {
        auto v = std::make_unique<FakeRasterView>(&app, 100, kPreviewLeft + x * 200, kPreviewTop - y * 200, 100, 100);
        v->zoom = 0.5;
        return v;
    }
    std::vector<char> Block(Ckor_Raster* r, uint32_t level, int64_t c, int64_t row)
    {
        std::vector<char> b(r->GetBlockSize(0));
        r->ReadBlock(0, level, c, row, b.data());
        return b;
    }

    LayerApp app;
    OwnedRaster layer;
};

TEST_F(RasterPreviewTest, FastPreviewHoldsTheVisibleBlocksOfTheLevel)
{
    auto view = ViewAt(400, 270);
    Ckor_RasterPreview* preview = layer->GetPreview();
    Ckor_RasterPreviewFast* fast = preview->GetFastPreview();
    ASSERT_EQ(fast->StartPreview(view.get(), 0), 1);
    EXPECT_EQ(view->paintOff, 0);
    EXPECT_EQ(preview->GetPyramid(), 1);
    COV_Rect64 blocks;
    preview->GetViewBlocks(&blocks);
    EXPECT_EQ(blocks, COV_Rect64(3, 2, 3, 2));
    Ckor_Raster* copy = preview->GetRaster();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 128);
    EXPECT_EQ(copy->GetHeight(), 128);
    EXPECT_EQ(Block(copy, 0, 0, 0), Block(layer.get(), 1, 3, 2));
    COV_Rect64 visible;
    fast->GetViewRect(&visible);
    EXPECT_EQ(fast->GetPreviewImgOffset(), COV_Point64(visible.left, visible.top));
    EXPECT_EQ(fast->GetPreviewBlockOffset(), COV_Point64(visible.left - 3 * 128, visible.top - 2 * 128));
    EXPECT_EQ(fast->GetPreviewBlockOffset(), COV_Point64(15, 13));
    // The copy lies where the blocks it holds lie: its first pixel is the centre of level pixel
    // (384, 256).
    const CGeoInfo* geo = copy->GetGeoInfoA();
    EXPECT_DOUBLE_EQ(geo->pixelWidth, 200);
    EXPECT_DOUBLE_EQ(geo->upperLeftX, kPreviewLeft + 100 + 3 * 128 * 200);
    EXPECT_DOUBLE_EQ(geo->upperLeftY, kPreviewTop - 100 - 2 * 128 * 200);

    // Drawn in the view, the preview replaces the layer.
    FillPattern(copy);
    char* p = copy->Get_lpBlock(0, 0, 0, 0);
    std::fill(p, p + copy->GetBlockSize(0), char(7));
    copy->ReleaseLPBlock(0, 0, 0, 0);
    TestSurface surface(100, 100);
    layer.chif()->DrawInto(view.get(), surface.Get());
    EXPECT_EQ(surface.At(50, 50)[0], 7);

    preview->EndPreview(1);
    EXPECT_EQ(preview->GetRaster(), nullptr);
    EXPECT_EQ(preview->GetView(), nullptr);
    EXPECT_EQ(view->paintOff, 0);
}

TEST_F(RasterPreviewTest, ResetRefreshesUnchangedBlocksAndRebuildsOtherwise)
{
    auto view = ViewAt(400, 270);
    Ckor_RasterPreviewFast* fast = layer->GetPreview()->GetFastPreview();
    ASSERT_EQ(fast->StartPreview(view.get(), 0), 1);
    Ckor_Raster* made = fast->GetRaster();
    // The function changes the copy; a refresh brings the layer's pixels back into the same raster.
    char* p = made->Get_lpBlock(0, 0, 0, 0);
    std::fill(p, p + made->GetBlockSize(0), char(9));
    made->ReleaseLPBlock(0, 0, 0, 0);
    EXPECT_EQ(fast->ResetPreview(), 1);
    EXPECT_EQ(fast->GetRaster(), made);
    EXPECT_EQ(Block(made, 0, 0, 0), Block(layer.get(), 1, 3, 2));

    // Another raster installed: the next refresh builds from scratch.
    Ckor_Raster* other = layer->NewRasterCopy(true, false, false, false, false);
    ASSERT_NE(other, nullptr);
    Ckor_Raster* old = fast->SetRaster(other, 0);
    EXPECT_EQ(old, made);
    old->DeleteObject();
    EXPECT_EQ(fast->ResetPreview(), 1);
    ASSERT_NE(fast->GetRaster(), nullptr);
    EXPECT_EQ(fast->GetRaster()->GetWidth(), 128);
    EXPECT_EQ(Block(fast->GetRaster(), 0, 0, 0), Block(layer.get(), 1, 3, 2));

    // Scrolled to other blocks: a rebuild that fails is reported as a failure.
    auto moved = ViewAt(100, 10);
    moved->window = 0;
    layer.chif()->GetDrawRaster()->Draw(moved.get(), nullptr);
    view->window = 0;
    EXPECT_EQ(fast->ResetPreview(), 0);
    view->window = 1;
    view->state = 2;
    EXPECT_EQ(fast->ResetPreview(), 0);
    layer->GetPreview()->EndPreview(0);
    EXPECT_EQ(fast->GetRaster(), nullptr);
}

TEST_F(RasterPreviewTest, DetailPreviewDrawsItsReplacement)
{
    auto view = ViewAt(0, 0);
    Ckor_RasterPreview* preview = layer->GetPreview();
    // Ending a preview that has no view does nothing.
    preview->EndPreview(1);
    EXPECT_EQ(view->redraws, 0);

    Ckor_RasterPreviewDetail* detail = preview->GetDetailPreview();
    ASSERT_EQ(detail->StartPreview(view.get(), nullptr), 1);
    EXPECT_EQ(preview->GetPyramid(), 0);
    Ckor_Raster* replacement = preview->GetRaster();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement, detail->GetRaster());
    COV_Rect64 blocks;
    preview->GetViewBlocks(&blocks);
    EXPECT_EQ(blocks, COV_Rect64(0, 0, 7, 7));

    EXPECT_EQ(detail->ResetPreview(), 1);
    EXPECT_EQ(Block(replacement, 0, 2, 3), Block(layer.get(), 0, 2, 3));
    for (int64_t r = 0; r < 8; ++r)
        for (int64_t c = 0; c < 8; ++c) {
            char* p = replacement->Get_lpBlock(0, 0, c, r);
            std::fill(p, p + replacement->GetBlockSize(0), char(42));
            replacement->ReleaseLPBlock(0, 0, c, r);
        }
    replacement->UpdateImage(-1, false);
    TestSurface surface(100, 100);
    layer.chif()->DrawInto(view.get(), surface.Get());
    EXPECT_EQ(surface.At(10, 10)[0], 42);

    // Hidden, the layer itself draws again.
    preview->ShowPreview(0);
    ++view->generation;
    layer.chif()->DrawInto(view.get(), surface.Get());
    EXPECT_EQ(surface.At(10, 10)[0], PatternByte(0, 20, 20));
    preview->EndPreview(0);
    EXPECT_EQ(detail->GetRaster(), nullptr);
}

}  // namespace
