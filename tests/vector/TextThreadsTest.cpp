// A view's paint worker draws a text item while the user-interface thread types into it,
// re-renders it and blinks its caret: the worker only ever sees whole pictures.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TextScene.h"

namespace {

TEST(TextThreads, DrawingWhileTypingAndBlinking)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* item = TextScene::Build(layer, "Typing", 100, 900);
    layer->SelectItem(0, 0);
    // The fatal assertions stand before the thread starts: returning from the test with a joinable
    // std::thread would terminate the process.
    ASSERT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_TEXT | OV_TEXT_MODE_FRAME, &s.view, item, nullptr, 0), 1);
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(s.app.GetKor());
    ASSERT_EQ(dc->CreateObjectMemDC(nullptr, 400, 300, 32), 1);
    s.view.update = ov::RECT{0, 0, 0, 0};

    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::thread painter([&] {
        while (!stop.load()) {
            layer->Draw(&s.view, dc, nullptr);
            CTextLayer::DrawSelectedTextItems(&s.view, dc, layer);
            draws.fetch_add(1);
        }
    });
    const OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    OV_TEXT_ATTRIBUTES typed = t;
    typed.font = texttest::Font("Liberation Sans", 240, 0x0000FF);
    for (int i = 0; i < 40; ++i) {
        // The letters run from a to z and wrap at i = 26. A deletion follows at i = 6, 13, 20, 27
        // and 34, five in all.
        item->InsertSymbol(static_cast<uint32_t>('a' + i % 26), typed);
        if (i % 7 == 6)
            item->DeleteSymbol(0);
        item->StatusCaret(2);
        item->UpdateItem(nullptr);
    }
    // The typing may finish before the painter has run, so the test waits for at least five draws.
    while (draws.load() < 5)
        std::this_thread::yield();
    // The painter uses the layer, the view and the DC by reference, so it must be joined before
    // the DC is deleted.
    stop.store(true);
    painter.join();
    Ckor_MemoryDC::DeleteObject(dc);
    // "Typing" has 6 symbols, so 6 + 40 - 5 = 41 remain.
    EXPECT_EQ(item->GetLine(0)->GetCountSymbol(), 6u + 40u - 5u);
}

}  // namespace
