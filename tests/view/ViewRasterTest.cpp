// A real raster layer in a real map view: the view's drawing worker reaches the layer's tiles
// through the drawing links the view installs, and the picture shows the layer's pixels.

#include <gtest/gtest.h>

#include <QImage>

#include "ViewFixture.h"
#include "raster/ImageInfo.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"

TEST(ViewRaster, ARasterLayerShowsItsPixels)
{
    ViewApp app;
    constexpr int64_t kSide = 256;
    CViewDoc* doc = MakeDocument(app, kSide, kSide);
    // An RGB layer over the document: left half red, right half blue.
    COV_ImageInfo info(&app);
    info.Init(3, OV_PIXEL_UCHAR, -1, 0);
    info.SetImageSize(kSide, kSide);
    // Blocks of 64 pixels: four block columns, shared out among the layer's tile workers.
    info.SetBlockSize(64, 64);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = 1;
    geo->pixelHeight = 1;
    geo->upperLeftX = 0;
    geo->upperLeftY = 0;
    geo->CheckLowerRight(kSide, kSide);
    Ckor_Layers* layers = doc->GetLayers();
    const int index = layers->AddLayer(&info, 0);
    ASSERT_GE(index, 0);
    auto* raster = dynamic_cast<CRasterChif*>(static_cast<Ckor_LayerObject*>(layers->GetLayer(index)->GetObjectA()));
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(raster->GetBlockWidth(), 64u);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (uint32_t band = 0; band < 3; ++band) {
        const COV_Point64 blocks = raster->GetNumberBlocks(band, 0);
        for (int64_t r = 0; r < blocks.y; ++r)
            for (int64_t c = 0; c < blocks.x; ++c) {
                char* p = raster->Get_lpBlock(band, 0, c, r);
                ASSERT_NE(p, nullptr);
                for (int64_t y = 0; y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        const bool left = c * bw + x < kSide / 2;
                        const int value = band == 0 ? (left ? 255 : 0) : band == 2 ? (left ? 0 : 255) : 0;
                        p[y * bw + x] = static_cast<char>(value);
                    }
                raster->ReleaseLPBlock(band, 0, c, r);
            }
    }
    raster->UpdateImage(-1, false);

    COrvView view(&app);
    view.resize(kSide, kSide);
    view.show();
    view.SetDocument(doc);
    view.SetZoom(1.0, 0);
    view.RedrawView(nullptr, 1, -1);
    ASSERT_TRUE(view.WaitIdle(10000));
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(shot.pixel(40, 100)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(200, 100)), QColor(0, 0, 255));
    view.SetDocument(nullptr);
    CloseDocument(doc);
}
