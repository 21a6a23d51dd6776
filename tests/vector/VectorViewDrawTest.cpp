// The vector layer drawn by a real map view through its compositor: a black line and a filled
// polygon with a hole reach the screen, symbology 2 hides them, and the miniature keeps its
// border and the grey backgrounds of its regions.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/DibPicture.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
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
