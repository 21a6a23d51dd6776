// Two surfaces drawn from one text style at once, as two views paint one layer: fonts, brushes
// and the text's scratch image are per call and per thread, and the first draw that meets a
// background marker removed from the set replaces it by the manager's default.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "TextStyleSupport.h"

TEST(TextStyleThreads, TwoSurfacesDrawFromOneStyle)
{
    static int argc = 1;
    static char name[] = "test_styles_threads";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> qapp;
    if (!QGuiApplication::instance())
        qapp = std::make_unique<QGuiApplication>(argc, argv);
    texttest::InstallKernelKinds();
    texttest::TextStyleApp app;
    CKOR kor(&app, &app.frame);
    {
        CStyleSet set;
        auto* doomed = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        doomed->AddSimple(0x0000FF, 8.0, 0.0, 0, 1, 0.0, 0.0);
        auto* style = dynamic_cast<CStyleText*>(set.CreateStyle(OV_STYLE_TEXT));
        style->SetAll(0x000000, 11, "DejaVu Sans", 20.0, 0, 0, OV_TEXT_BOLD, 1, 1);
        COV_StyleTextProperties* props = style->GetProperties();
        props->SetShadow(0x808080, 2.0, 1.0);
        props->SetBackgroundEnabled(1);
        props->CreateBackground(1)->GetBgrdMarker()->SetMarkerStyle(doomed);
        set.RemoveStyle(doomed);
        // Fontconfig and HarfBuzz set themselves up on first use without instrumented locks;
        // both fonts drawn here first keep that one-time set-up out of the race under test.
        {
            Ckor_MemoryDC* warm = Ckor_MemoryDC::CreateMemoryDC(&kor);
            ASSERT_EQ(warm->CreateObjectMemDC(nullptr, 16, 16, 32), 1);
            CStyleText plain(nullptr, *style);
            plain.GetProperties()->SetBackgroundEnabled(0);
            plain.DrawText(warm, 8, 8, "Labels", 6);
            plain.DrawTextScaled(warm, 8, 8, "Labels", 6, 0xFF, 9.0, -10.0);
            Ckor_MemoryDC::DeleteObject(warm);
        }
        std::vector<std::vector<uint8_t>> results(2);
        auto paint = [&](int k) {
            Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(&kor);
            ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 96, 48, 32), 1);
            for (int i = 0; i < 20; ++i) {
                std::memset(dc->GetBits(), 255, 96 * 48 * 4);
                style->DrawText(dc, 48, 24, "Labels", 6);
                style->DrawTextScaled(dc, 48, 24, "Labels", 6, 0xFF, 9.0, -10.0);
            }
            style->DrawText(dc, 48, 24, "Labels", 6);
            results[static_cast<size_t>(k)].assign(dc->GetBits(), dc->GetBits() + 96 * 48 * 4);
            Ckor_MemoryDC::DeleteObject(dc);
        };
        std::thread a(paint, 0), b(paint, 1);
        a.join();
        b.join();
        EXPECT_EQ(results[0], results[1]);
        COV_StyleMarker* now = props->GetBackground()->GetBgrdMarker()->GetMarkerStyle();
        ASSERT_NE(now, nullptr);
        EXPECT_FALSE(now->IsRemoved());
        EXPECT_STREQ(now->GetName(), "Маркер");
        now->Release();
    }
}
