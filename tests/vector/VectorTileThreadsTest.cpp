// A crowded vector layer whose tiles a map view draws on several threads: the screen comes out
// as when the painting thread draws every tile itself. Objects of every
// kind the threads draw overlap the tile edges and one another (point stamps, lines up to many
// pixels wide, polygons with holes, objects smaller than a pixel, lines across the whole view),
// and the denser layer makes the tiles' passes stop at their draw limit. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <random>

#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "display/ViewCompositor.h"
#include "geo/GeoInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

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

    // `count` objects, lines up to `widths` pixels wide.
    void Populate(int count, int widths)
    {
        ASSERT_NE(layer, nullptr);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> x(-20, kWidth + 20), y(-20, kHeight + 20), size(0.2, 24);
        Ckor_VectorObjectStream s(layer, 2);
        for (int i = 0; i < count; ++i) {
            const double x0 = x(random), y0 = y(random);
            // Every tenth object spans less than a pixel; every hundredth crosses the view.
            const double d = i % 10 == 0 ? 0.3 : i % 100 == 1 ? kWidth : size(random);
            const int kind = OV_VECTOR_POINT + i % 3;
            Ckor_VectorObject* o = layer->CreateObject(kind);
            if (kind == OV_VECTOR_POINT) {
                tagOV_POINT3DD p[2] = {{x0, y0, 0}, {x0 + d, y0 - d, 0}};
                o->GetObjPoint()->SetPoints(2, p);
            } else if (kind == OV_VECTOR_LINE) {
                tagOV_POINT3DD p[3] = {{x0, y0, 0}, {x0 + d, y0 + d / 3, 0}, {x0 + d / 2, y0 - d, 0}};
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, 3, p);
                o->GetObjLine()->SetStyle(0x0000FFu * uint32_t(i % 5) + 0x101010u, 1 + i % widths);
            } else {
                tagOV_POINT3DD outer[4] = {{x0, y0, 0}, {x0 + d, y0, 0}, {x0 + d, y0 - d, 0}, {x0, y0 - d, 0}};
                tagOV_POINT3DD hole[4] = {{x0 + d / 4, y0 - d / 4, 0}, {x0 + d / 2, y0 - d / 4, 0},
                                          {x0 + d / 2, y0 - d / 2, 0}, {x0 + d / 4, y0 - d / 2, 0}};
                o->GetObjPolygon()->SetPolygonSize(2);
                o->GetObjPolygon()->AddPoints(0, 4, outer);
                o->GetObjPolygon()->AddPoints(1, 4, hole);
            }
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        CGeoInfo* g = layer->GetGeoInfoA();
        g->pixelWidth = g->pixelHeight = 1;
        layer->UpdateGrid(&s);
        s.Stop();
    }
    // The screen after a full redraw with so many tile threads.
    QImage Drawn(int threads)
    {
        view->GetCompositor()->SetTileThreads(threads);
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(60000));
        return Grab();
    }
    QImage Grab() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The screen of the drawing threads is the painting thread's, and a composition of the
    // screen alone (as for the overlays) shows it again from the tiles they left in the layer's
    // surface. (Drawn tile after tile on one thread, the tiles' drawing reaches into tiles
    // drawn before them, whose blend is on the screen already.)
    void ExpectDrawnAsByOneThread()
    {
        const QImage screen = Drawn(1);
        int drawn = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                drawn += (screen.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(drawn, kWidth * kHeight / 8);
        // Twice: the second paint's threads find the first one's scratch state.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(Drawn(4) == screen) << round;
            view->RedrawView(nullptr, 0, 0);
            EXPECT_TRUE(view->WaitIdle(60000));
            EXPECT_TRUE(Grab() == screen) << round;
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
    Populate(3000, 60);
    ExpectDrawnAsByOneThread();
}

TEST_F(TileThreadsScene, LayerPastItsDrawLimitDrawsAsOnOneThread)
{
    Populate(30000, 4);
    ExpectDrawnAsByOneThread();
}
