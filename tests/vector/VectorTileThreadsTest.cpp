// A crowded vector layer whose tiles a map view draws on several threads: the screen comes out
// as when the painting thread draws every tile itself. Objects of every kind the threads draw
// overlap the tile edges and one another (point stamps, lines up to many pixels wide, polygons
// with holes, objects smaller than a pixel, lines across the whole view), and the denser layer
// makes the tiles' passes stop at their draw limit. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "CrowdedLayer.h"
#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "display/ViewCompositor.h"
#include "vector/VectorLayer.h"

namespace {

class TileThreadsApp : public ServicesApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    texttest::TextStyleManager styles;
};

// A view of 4 x 3 tiles.
struct TileThreadsScene : ::testing::Test {
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 600;

    // The screen after a full redraw with so many tile threads.
    QImage Drawn(int threads)
    {
        view->GetCompositor()->SetTileThreads(threads);
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(60000));
        return Grab();
    }
    QImage Grab() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A composition of the screen alone (as for the overlays) shows it again from the tiles left
    // in the layer's surface.
    void ExpectRecomposedAlike(const QImage& screen, int round)
    {
        view->RedrawView(nullptr, 0, 0);
        EXPECT_TRUE(view->WaitIdle(60000));
        EXPECT_TRUE(Grab() == screen) << round;
    }
    // The screen of the drawing threads is the painting thread's, and each leaves in the layer's
    // surface only its tiles' own drawing: drawn tile after tile on one thread, a tile's drawing
    // must not reach into the tiles drawn and blended before it.
    void ExpectDrawnAsByOneThread()
    {
        const QImage screen = Drawn(1);
        int drawn = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                drawn += (screen.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(drawn, kWidth * kHeight / 8);
        ExpectRecomposedAlike(screen, -1);
        // Twice: the second paint's threads find the first one's scratch state.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(Drawn(4) == screen) << round;
            ExpectRecomposedAlike(screen, round);
        }
    }

    const bool gui = (texttest::EnsureGui(), true);
    TileThreadsApp app;
    VectorViewDocument document{app, kWidth, kHeight};
    std::unique_ptr<COrvView>& view = document.view;
    CVectorLayer* layer = document.layer;
};

}  // namespace

TEST_F(TileThreadsScene, CrowdedLayerDrawsAsOnOneThread)
{
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 3000, 60, false);
    ExpectDrawnAsByOneThread();
}

TEST_F(TileThreadsScene, LayerPastItsDrawLimitDrawsAsOnOneThread)
{
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 30000, 4, false);
    ExpectDrawnAsByOneThread();
}

// Two views of other sizes drawing one after the other take the tile threads' surfaces from one
// another: each screen is its own, as its painting thread alone draws it.
TEST_F(TileThreadsScene, ViewsOfOtherSizesDrawOneAfterTheOther)
{
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 3000, 60, false);
    VectorViewDocument other{app, 700, 500};
    ASSERT_NE(other.layer, nullptr);
    PopulateCrowdedLayer(other.layer, 700, 500, 2000, 40, false);
    const auto drawOther = [&](int threads) {
        other.view->GetCompositor()->SetTileThreads(threads);
        other.view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(other.view->WaitIdle(60000));
        return other.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage mine = Drawn(1);
    const QImage theirs = drawOther(1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Drawn(4) == mine) << round;
        EXPECT_TRUE(drawOther(4) == theirs) << round;
        ExpectRecomposedAlike(mine, round);
    }
}
