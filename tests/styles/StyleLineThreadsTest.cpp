// Two views drawing one line style at once: pens, scratch images, stamps and hash nesting are
// per call or per thread, and the style and its items are only read.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "display/MemoryDC.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StyleSet.h"

// Two threads paint one shared line style a hundred times into surfaces of their own, and the two
// final images must match byte for byte. The marker, the hash line and the drawn line are all
// built before either thread starts. While painting, the threads share the style and the path for
// reading, and each stores its result in its own slot.
TEST(LineThreads, TwoViewsDrawOneStyle)
{
    static int argc = 1;
    static char name[] = "test_styles_threads";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, argv);
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    {
        CStyleSet set;
        auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        marker->AddSimple(0x000000, 6.0, 0.0, 0, 1, 0.0, 0.0);
        auto* marks = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        marks->AddSimple(0, 1.0, 0, 0);
        auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        line->AddNormal(0x0000FF, 3.0, 0, OV_CAP_SQUARE, OV_JOIN_MITER, 2.0)->GetTemplate()->SetPattern1(3, 1);
        line->AddSimple(0x00FF00, 1.0, 0, OV_DASH_DOT);
        line->AddHash(0xFF0000, 8.0, 0, marks, 90.0, 1.0, 0.0)->GetTemplate()->SetPattern1(1, 2);
        line->AddMarker(0x808080, 6.0, 0, marker, 0.0, 0.0)->GetTemplate()->SetPattern1(1, 3);
        const std::vector<ov::POINT> path = {{4, 60}, {40, 8}, {80, 70}, {120, 20}};
        // Sized before the threads start, so results[0] and results[1] are separate vectors and
        // need no lock.
        std::vector<std::vector<uint8_t>> results(2);
        auto paint = [&](int k) {
            Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
            ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 128, 80, 32), 1);
            std::vector<ov::POINT> work(path.size());
            for (int i = 0; i < 100; ++i) {
                // Refilling on each pass keeps blended edges from piling up, so the stored bytes
                // show one chunked and one plain polyline.
                std::memset(dc->GetBits(), 255, 128 * 80 * 4);
                line->DrawPolylineChunked(dc, path.data(), work.data(), static_cast<int>(path.size()), 0x0000FF,
                                          line->GetWidth() * 1.5);
                line->DrawPolyline(dc, path.data(), static_cast<int>(path.size()));
            }
            results[k].assign(dc->GetBits(), dc->GetBits() + 128 * 80 * 4);
            Ckor_MemoryDC::DeleteObject(dc);
        };
        std::thread a(paint, 0), b(paint, 1);
        // Both joins must come before the comparison and before the locals captured by reference
        // go out of scope.
        a.join();
        b.join();
        EXPECT_EQ(results[0], results[1]);
    }
}
