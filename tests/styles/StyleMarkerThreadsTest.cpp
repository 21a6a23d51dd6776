// Two views drawing one fresh marker style at once: the lazily measured extents must not race.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <thread>
#include <vector>

#include "display/MemoryDC.h"
#include "styles/StyleMarker.h"

TEST(MarkerThreads, TwoViewsDrawOneFreshStyle)
{
    static int argc = 1;
    static char name[] = "test_styles_threads";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    // Fontconfig and HarfBuzz set themselves up on first use without instrumented locks; a
    // glyph measured here first keeps that one-time set-up out of the race under test.
    CStyleMarkerItemCharacter warm(nullptr, '#', "DejaVu Sans", 0, 9.0, 0.0, 0, 0.0, 0.0);
    ov::RECT unused;
    warm.GetBoundRect(&unused, nullptr, false);
    CStyleMarker* style = new CStyleMarker(nullptr);
    style->AddSimple(0x0000FF, 8.0, 15.0, 0, 4, 1.0, 0.0);
    style->AddArrow(0x00FF00, 6.0, 30.0, 0, 1.5, 0.0, 2.0);
    style->AddCharacter('#', "DejaVu Sans", 0xFF0000, 9.0, 0.0, 0, 0.0, 0.0);
    style->GetItem(0)->GetEffects()->SetValue(100, OV_StyleValue{});
    std::vector<std::vector<uint8_t>> results(2);
    auto paint = [&](int k) {
        Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
        ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 48, 48, 32), 1);
        for (int i = 0; i < 300; ++i) {
            std::memset(dc->GetBits(), 255, 48 * 48 * 4);
            ov::RECT bound;
            const ov::POINT anchor{24, 24};
            style->GetBoundRect(&bound, dc, &anchor, 0, style->GetWidth(), true, false);
            style->Draw(dc, 24, 24);
        }
        results[k].assign(dc->GetBits(), dc->GetBits() + 48 * 48 * 4);
        Ckor_MemoryDC::DeleteObject(dc);
    };
    std::thread a(paint, 0), b(paint, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], results[1]);
    style->Release();
}
