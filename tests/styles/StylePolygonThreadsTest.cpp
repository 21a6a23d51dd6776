// Two surfaces filled from one polygon style at once, as two views print or paint one layer:
// tiles, brushes and pens are per call, marker items refresh their caches while printing, and
// the line and marker styles removed from the set are replaced by the first fill that meets them.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "FakeApp.h"
#include "LineStyleSupport.h"
#include "styles/StylePolygon.h"

namespace {

// Paints one polygon style from two threads, each on its own memory surface, and expects
// byte-identical pictures. The style is built on the main thread with five fills, some leaning on
// a line and a marker style that are then removed from the set. Both threads share the style, the
// points and the CKOR, and write to separate result slots that are compared after the joins.
class ThreadsStyleApp : public FakeApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    linetest::LineStyleManager manager;
};

}  // namespace

TEST(PolygonThreads, TwoSurfacesFillFromOneStyle)
{
    // QGuiApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "test_styles_threads";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> qapp;
    // Qt allows one application object per process, so an existing instance is reused.
    if (!QGuiApplication::instance())
        qapp = std::make_unique<QGuiApplication>(argc, argv);
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
    ThreadsStyleApp app;
    CKOR kor(&app, &app.frame);
    {
        // The set lives in an inner block, so it is destroyed before kor and app.
        CStyleSet set;
        auto* outline = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        outline->AddSimple(0x000000, 1.0, 0, OV_DASH_SOLID);
        auto* doomedLine = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        doomedLine->AddNormal(0x000000, 1.0, 0, OV_CAP_FLAT, OV_JOIN_MITER, 0.0)->GetTemplate()->SetPattern1(3, 2);
        auto* doomedMarker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        doomedMarker->AddSimple(0x000000, 5.0, 0.0, 0, 1, 0.0, 0.0);
        doomedMarker->AddArrow(0x0000FF, 6.0, 30.0, 0, 1.5, 0.0, 0.0);
        auto* style = dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
        QImage picture(7, 5, QImage::Format_ARGB32);
        picture.fill(qRgb(200, 40, 90));
        style->AddSimple(0x00FF00, 0xFF0000, 40, 0, 1.0, outline, 0);
        style->AddGradient(0x0000FF, 0xFF0000, 25.0, -1, 0, 2.0, outline, 0);
        style->AddLine(0x800000, 1.0, 30.0, 1.0, 5.0, doomedLine, 0, 1.0, doomedLine, 0);
        style->AddMarker(0x008000, 5.0, 10.0, 0.0, 0.0, 2, 2, doomedMarker, 0, 1.0, nullptr, 0);
        style->AddPicture(&kor, &picture, 15.0, 1.5, 1.0, 0, 1.0, outline, 0);
        // Both styles are removed only after the fills were built on them, so the threads start
        // with removed styles.
        set.RemoveStyle(doomedLine);
        set.RemoveStyle(doomedMarker);
        // Two rings of four points: an outer quadrilateral and an inner square from (30,20) to
        // (60,50). DrawPolygonEx below is given a count of 4 and so covers the outer ring alone.
        const ov::POINT points[8] = {{4, 4}, {92, 6}, {90, 70}, {6, 66}, {30, 20}, {60, 20}, {60, 50}, {30, 50}};
        const int sizes[2] = {4, 4};
        std::vector<std::vector<uint8_t>> results(2);
        auto paint = [&](int k) {
            Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(&kor);
            // A failed ASSERT returns from the lambda only, leaving this thread's result empty.
            ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 96, 72, 32), 1);
            const VECTOR_DRAW_FRAME frame{{0, 0, 96, 72}, {4, 4, 92, 70}, k};
            for (int i = 0; i < 20; ++i) {
                // Each round starts from the same all-255 pixels, so the final bytes show the last
                // round alone.
                std::memset(dc->GetBits(), 255, 96 * 72 * 4);
                style->DrawPath(dc, points, sizes, 2, points, sizes, &frame);
                style->DrawPolygonEx(dc, points, 4, points, 4, 0x0000FF, 2.0, &frame);
                style->DrawEllipse(dc, {20, 10, 70, 40}, &frame);
            }
            // The vector already has two elements and each thread assigns its own, so no lock is
            // needed. The pixels are copied before the surface is deleted.
            results[static_cast<size_t>(k)].assign(dc->GetBits(), dc->GetBits() + 96 * 72 * 4);
            Ckor_MemoryDC::DeleteObject(dc);
        };
        std::thread a(paint, 0), b(paint, 1);
        a.join();
        b.join();
        EXPECT_EQ(results[0], results[1]);
        // Item 2 is the line fill, added third after the simple and gradient fills.
        COV_StyleLine* now = style->GetItem(2)->GetLineItem()->GetLineStyle();
        ASSERT_NE(now, nullptr);
        EXPECT_FALSE(now->IsRemoved());
        now->Release();
    }
}
