// The tile renderer's workers: a paint composed of neighbouring draws gives the same bytes on
// one worker and on sixteen, while the workers share the edge-column cache.
#include <gtest/gtest.h>

#include "FakeRasterView.h"
#include "RasterLayerSupport.h"
#include "raster/RasterDraw.h"

namespace {

// Every screen tile of two paints, 256 x 256 each, into one surface.
std::vector<uint8_t> PaintTwice(LayerApp& app, CRasterChif* layer, int threads, int mode)
{
    // The layer sits 64 pixels right of and 32 below the view's corner, so that screen tiles
    // cut block columns.
    FakeRasterView view(&app, 100, 500000 - 6400, 4600000 + 3200, 1024, 768);
    view.zoom = mode == 0 ? 1.0 : 0.7;
    TestSurface surface(1024, 768, 24, 0);
    layer->GetDrawRaster()->SetThreadCount(threads);
    for (int paint = 0; paint < 2; ++paint) {
        ++view.generation;
        for (int y = 0; y < 768; y += 256)
            for (int x = 0; x < 1024; x += 256) {
                view.update = ov::RECT{x, y, x + 255, y + 255};
                layer->DrawInto(&view, surface.Get());
            }
    }
    return surface.bytes;
}

TEST(RasterDrawThreads, SixteenWorkersGiveTheBytesOfOne)
{
    LayerApp app;
    for (const int mode : {0, 1}) {
        OwnedRaster one(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
        OwnedRaster many(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
        FillPattern(one.get());
        FillPattern(many.get());
        one->UpdateImage(-1, false);
        many->UpdateImage(-1, false);
        const std::vector<uint8_t> a = PaintTwice(app, one.chif(), 1, mode);
        const std::vector<uint8_t> b = PaintTwice(app, many.chif(), 16, mode);
        EXPECT_EQ(a, b) << "zoom mode " << mode;
        EXPECT_EQ(many.chif()->GetDrawRaster()->GetThreadCount(), 16);
        // The surface was drawn on, not left as it was.
        EXPECT_NE(std::count(a.begin(), a.end(), 0), static_cast<long>(a.size()));
    }
}

}  // namespace
