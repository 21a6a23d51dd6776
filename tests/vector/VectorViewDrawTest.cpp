// The vector layer drawn by a real map view through its compositor: a black line and a filled
// polygon with a hole reach the screen, symbology 2 hides them, the miniature keeps its border
// and the grey backgrounds of its regions, and a crowded layer draws the same whether or not the
// pass may trust the grid's entry bounds.

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

#include "CrowdedLayer.h"
#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/DibPicture.h"
#include "display/MemoryDC.h"
#include "display/ViewCompositor.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

namespace {

class VectorViewApp : public ServicesApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    texttest::TextStyleManager styles;
};

struct VectorViewScene : ::testing::Test {
    // A black horizontal line at ground y and, when asked, a polygon (green fill, black outline)
    // over x 120 .. 180, y 10 .. 40 with a hole over x 140 .. 160, y 20 .. 30.
    void AddObjects(double y, bool polygon)
    {
        Ckor_VectorObjectStream s(layer, 2);
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD p[2] = {{10, y, 0}, {100, y, 0}};
        o->GetObjLine()->SetNumSection(1);
        o->GetObjLine()->SetPoints(0, 2, p);
        o->GetObjLine()->SetStyle(0x000000, 1);
        s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
        if (polygon) {
            o = layer->CreateObject(OV_VECTOR_POLYGON);
            tagOV_POINT3DD outer[5] = {{120, 10, 0}, {180, 10, 0}, {180, 40, 0}, {120, 40, 0}, {120, 10, 0}};
            tagOV_POINT3DD hole[5] = {{140, 20, 0}, {160, 20, 0}, {160, 30, 0}, {140, 30, 0}, {140, 20, 0}};
            o->GetObjPolygon()->SetPolygonSize(2);
            o->GetObjPolygon()->AddPoints(0, 5, outer);
            o->GetObjPolygon()->AddPoints(1, 5, hole);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        CGeoInfo* g = layer->GetGeoInfoA();
        g->pixelWidth = g->pixelHeight = 1;
        layer->UpdateGrid(&s);
    }
    QImage Screen()
    {
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(5000));
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static int Count(const QImage& shot, QRgb colour)
    {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }

    // The application object comes before any widget.
    const bool gui = (texttest::EnsureGui(), true);
    VectorViewApp app;
    VectorViewDocument document{app};
    CViewDoc* doc = document.doc;
    std::unique_ptr<COrvView>& view = document.view;
    CVectorLayer* layer = document.layer;
};

}  // namespace

TEST_F(VectorViewScene, ObjectsReachTheScreenAndSymbologyTwoHidesThem)
{
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Count(Screen(), qRgb(0, 0, 0)), 0);
    AddObjects(50, true);
    const QImage shot = Screen();
    // The line (the default polygon style has no outline).
    const int black = Count(shot, qRgb(0, 0, 0));
    EXPECT_GE(black, 90);
    EXPECT_LE(black, 92);
    // The fill covers the ring (61 x 31 less the 21 x 11 hole, outlines aside) and not the hole.
    const int green = Count(shot, qRgb(0, 255, 0));
    EXPECT_GT(green, 1200);
    EXPECT_LT(green, 61 * 31 - 21 * 11);
    layer->SetSymbology(SymbologyNone);
    const QImage hidden = Screen();
    EXPECT_EQ(Count(hidden, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(Count(hidden, qRgb(0, 255, 0)), 0);
}

// Lines and texts: the line sample in the left half, the text's region on the right; both
// regions keep their opaque grey back under the samples, and the border is 0x606B77.
TEST_F(VectorViewScene, MiniatureKeepsBorderAndBackgrounds)
{
    ASSERT_NE(layer, nullptr);
    AddObjects(50, false);
    {
        Ckor_VectorObjectStream s(layer, 2);
        Ckor_VectorObject* t = layer->CreateObject(OV_VECTOR_TEXT);
        t->GetObjText()->SetText("A", 1);
        t->GetObjText()->SetTextPoint(tagOV_POINT3DD{20, 20, 0});
        s.AddObject(t, 0);
        Ckor_VectorObject::DeleteObject(t);
    }
    int flag = 0;
    std::unique_ptr<ov::DibPicture> picture(static_cast<ov::DibPicture*>(layer->GetMiniature(ov::SIZE{32, 24}, &flag)));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->BitCount(), 32);
    const QImage mini = picture->ToQImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(mini.width(), 32);
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(mini.pixel(x, 0) & 0xFFFFFF, 0x606B77u) << x;
        EXPECT_EQ(mini.pixel(x, 23) & 0xFFFFFF, 0x606B77u) << x;
    }
    for (int y = 0; y < 24; ++y)
        EXPECT_EQ(mini.pixel(31, y) & 0xFFFFFF, 0x606B77u) << y;
    // Off the diagonal of the line sample (which runs from the lower left to the top of the half).
    EXPECT_EQ(mini.pixel(12, 20) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(mini.pixel(2, 3) & 0xFFFFFF, 0xC0C0C0u);
    // The right half's corner, away from the text at its centre.
    EXPECT_EQ(mini.pixel(29, 2) & 0xFFFFFF, 0xC0C0C0u);
    // And the sample itself is there.
    int dark = 0;
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 16; ++x)
            dark += qGray(mini.pixel(x, y)) < 64;
    EXPECT_GT(dark, 8);
}

namespace {

// A view of 4 x 3 tiles over a crowded layer: lines, polygons with holes, point pairs, texts,
// objects smaller than a pixel and lines across the whole view, all overlapping one another so
// that the drawing order shows, and one object being edited (drawn last).
struct CrowdedViewScene : ::testing::Test {
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 600;

    void SetUp() override { Populate(3000); }
    // `count` objects; lines `widths` wide at most; without `texts` every seventh object is a
    // polygon instead of a text.
    void Populate(int count, int widths = 4, bool texts = true)
    {
        ASSERT_NE(layer, nullptr);
        PopulateCrowdedLayer(layer, kWidth, kHeight, count, widths, texts);
        layer->SetActiveMode(1, 2, 0);
    }
    // The screen and the layer's surface after a full redraw.
    std::pair<QImage, QByteArray> Drawn()
    {
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(20000));
        Ckor_MemoryDC* surface = view->GetLayerMemDC(0);
        const ov::BITMAPINFOHEADER& h = surface->GetBitmapInfo()->bmiHeader;
        const QByteArray bits(reinterpret_cast<const char*>(surface->GetBits()),
                              qsizetype(h.biWidth) * std::abs(h.biHeight) * 4);
        return {view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32), bits};
    }

    const bool gui = (texttest::EnsureGui(), true);
    VectorViewApp app;
    VectorViewDocument document{app, kWidth, kHeight};
    std::unique_ptr<COrvView>& view = document.view;
    CVectorLayer* layer = document.layer;
};

}  // namespace

// The object pass turns candidates away by the bounds the grid keeps beside its entries; once
// those are no longer vouched for it opens every candidate. Both ways draw the same pixels, on
// the screen and in the layer's surface (where a tile's pass also draws beyond its tile).
TEST_F(CrowdedViewScene, PassByEntryBoundsDrawsAsOpeningEveryCandidate)
{
    const auto [screen, surface] = Drawn();
    int drawn = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            drawn += (screen.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(drawn, kWidth * kHeight / 4);
    layer->GetGridIndex()->DistrustEntryBounds();
    const auto [slowScreen, slowSurface] = Drawn();
    EXPECT_TRUE(screen == slowScreen);
    EXPECT_TRUE(surface == slowSurface);
}

// Drawing objects of every kind (an edited one too) reads the view but never takes its screen
// surface: the compositor keeps following the window, telling it only what changed, instead of
// turning the whole exposed picture upright at every paint as it must once the surface is
// handed out for others to draw into.
TEST_F(CrowdedViewScene, DrawnObjectsLeaveTheWindowCopyFollowingTheScreen)
{
    Drawn();
    // Hit tests on a point and a text measure on the screen surface and draw nothing there.
    for (const int kind : {OV_VECTOR_POINT, OV_VECTOR_TEXT}) {
        Ckor_VectorObject* o = layer->CreateObject(kind);
        ASSERT_NE(o, nullptr);
        tagOV_POINT3DD p{450, 300, 0};
        if (kind == OV_VECTOR_POINT) {
            o->GetObjPoint()->SetPoints(1, &p);
        } else {
            o->GetObjText()->SetText("Wg", 2);
            o->GetObjText()->SetTextPoint(p);
        }
        COV_Point3DD geo(p);
        ov::POINT client{0, 0};
        view->GetCoordView()->GeoPointsToClient(&geo, &client, 1);
        const int hit = o->IsPointBelongScreen(view.get(), &client, 2);
        if (kind == OV_VECTOR_POINT) {
            EXPECT_EQ(hit, 1);
        }
        ov::POINT far{client.x + 300, client.y + 200};
        EXPECT_EQ(o->IsPointBelongScreen(view.get(), &far, 2), 0);
        Ckor_VectorObject::DeleteObject(o);
    }
    Drawn();
    QPoint shift;
    QRegion changed;
    EXPECT_TRUE(view->GetCompositor()->TakeWindowChanges(view->viewport()->size(), &shift, &changed));
}

namespace {

// FNV-1a over the colour of every pixel, row by row.
uint64_t PixelDigest(const QImage& image)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFF;
            for (int k = 0; k < 3; ++k) {
                h ^= (c >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

}  // namespace

// The screen of the crowded layer is pinned: objects of every kind overlap the tile edges and
// one another, and an object is edited. The reference is the
// screen that was drawn while every tile's pass drew every object near the tile, also those
// that leave no pixel in it; a pass that turns more objects away must still draw the same.
TEST_F(CrowdedViewScene, ScreenStaysAsEveryTileDrawingAllItsNeighbours)
{
    const auto [screen, surface] = Drawn();
    (void)surface;
    EXPECT_EQ(PixelDigest(screen), 18126481339405352931ull);
}

namespace {

// So many objects that the pass of an inner tile exceeds its draw limit and leaves the finer
// levels out: what it counts towards the limit decides what the tile shows.
struct DenseViewScene : CrowdedViewScene {
    void SetUp() override { Populate(40000); }
};

// Lines up to 60 pixels wide, whose strokes reach into tiles their points keep away from.
struct WideLineViewScene : CrowdedViewScene {
    void SetUp() override { Populate(2000, 60); }
};

// As dense, without texts: a crowded cell is then visited only where its entries lie near the
// tile's pass.
struct DenseShapesViewScene : CrowdedViewScene {
    void SetUp() override { Populate(20000, 4, false); }
};

}  // namespace

TEST_F(DenseShapesViewScene, PassByCellBinsDrawsAsOpeningEveryCandidate)
{
    const auto [screen, surface] = Drawn();
    layer->GetGridIndex()->DistrustEntryBounds();
    const auto [slowScreen, slowSurface] = Drawn();
    EXPECT_TRUE(screen == slowScreen);
    EXPECT_TRUE(surface == slowSurface);
}

TEST_F(WideLineViewScene, ScreenStaysAsEveryTileDrawingAllItsNeighbours)
{
    const auto [screen, surface] = Drawn();
    (void)surface;
    EXPECT_EQ(PixelDigest(screen), 13745376924412458727ull);
}

TEST_F(DenseViewScene, ScreenStaysAsEveryTileDrawingAllItsNeighbours)
{
    const auto [screen, surface] = Drawn();
    (void)surface;
    EXPECT_EQ(PixelDigest(screen), 14470590469381871658ull);
}
