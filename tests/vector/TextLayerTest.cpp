// The text layer in a document and a view: its item list, selection, editing modes and
// overlay, hit testing, attributes, copying into another text layer, and drawing through the
// compositor at two zooms and while printing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TextScene.h"
#include "context/Layer.h"

using texttest::ItemText;

namespace {

TEST(TextLayer, MadeByTheLayerListWithItsDescription)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetClassID(), OV_CLASS_TEXT);
    ASSERT_NE(layer->GetGeoInfoA(), nullptr);
    // Update without items puts both corners at (0, 0).
    layer->Update();
    EXPECT_EQ(layer->GetGeoInfoA()->upperLeftY, 0);
    EXPECT_EQ(layer->GetGeoInfoA()->lowerRightX, 0);
    CTextItem* item = TextScene::Build(layer, "abc", 100, 900);
    // Bound to the layer, the item takes the document's pixel size.
    EXPECT_EQ(item->GetLayer(), layer);
    EXPECT_EQ(item->GetPixelSize()->width, 1);
    const COV_Rect3DD r = item->GeoBoundItem();
    EXPECT_DOUBLE_EQ(layer->GetGeoInfoA()->upperLeftX, r.left);
    EXPECT_DOUBLE_EQ(layer->GetGeoInfoA()->lowerRightY, r.bottom);
    EXPECT_EQ(layer->GetNumItem(item), 0);
    EXPECT_EQ(layer->GetAt(5), nullptr);
    layer->RemoveAt(7, 1);
    EXPECT_EQ(layer->GetCount(), 1);
    layer->Move(tagPARE{5, -5});
    EXPECT_EQ(item->GetBinding()->x, 105);
}

TEST(TextLayer, SelectionAndEditingModes)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* a = TextScene::Build(layer, "first", 100, 900);
    CTextItem* b = TextScene::Build(layer, "second", 300, 700);
    layer->SelectItem(0, 0);
    ASSERT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0), 1);
    EXPECT_EQ(layer->IsEditingMode(OV_TEXT_MODE_FRAME), &s.view);
    EXPECT_GE(s.view.overlays.Find(&CTextLayer::DrawSelectedTextItems, layer), 0);
    layer->SelectItem(-1, 0);
    EXPECT_EQ(a->GetState() & 0x17u, OV_TEXT_SELECTED | OV_TEXT_FRAME | OV_TEXT_OVERLAY);
    EXPECT_TRUE(b->GetState() & OV_TEXT_FRAME);
    // The same modes again add nothing.
    EXPECT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0), 0);

    // Text editing needs an item of this layer.
    CTextItem stranger;
    EXPECT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_TEXT, &s.view, &stranger, nullptr, 0), 0);
    EXPECT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_TEXT, &s.view, nullptr, nullptr, 0), 0);
    ASSERT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_TEXT, &s.view, b, nullptr, 0), 1);
    EXPECT_EQ(layer->GetEditingItem(), b);
    EXPECT_TRUE(b->GetState() & OV_TEXT_CARET);
    EXPECT_EQ(b->IsCaretShown(), 1);
    EXPECT_EQ(layer->GetCaretTimerItem(), b);
    // During text editing the edited item is hit anywhere.
    EXPECT_EQ(layer->HitTest(CPare{100, 900}, &s.view), 1);
    EXPECT_EQ(b->HitTest(CPare{-5000, -5000}, &s.view), 11);

    // Deselecting the last selected item leaves every mode and the overlay.
    layer->DeselectItem(0, 1, 0);
    EXPECT_NE(layer->IsEditingMode(OV_TEXT_MODE_ALL), nullptr);
    layer->DeselectItem(1, 1, 0);
    EXPECT_EQ(layer->IsEditingMode(OV_TEXT_MODE_ALL), nullptr);
    EXPECT_EQ(layer->GetEditingItem(), nullptr);
    EXPECT_EQ(b->GetState() & (OV_TEXT_CARET | OV_TEXT_SELECTED | OV_TEXT_OVERLAY), 0u);
    EXPECT_EQ(s.view.overlays.Find(&CTextLayer::DrawSelectedTextItems, layer), -1);
    EXPECT_EQ(layer->GetCaretTimer(), nullptr);
}

TEST(TextLayer, EditingModesOnAnEmptyLayerAndTheModeCallback)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    EXPECT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0), 0);
    EXPECT_EQ(layer->IsEditingMode(OV_TEXT_MODE_ALL), nullptr);
    static int calls = 0, lastModes = 0;
    calls = 0;
    auto callback = [](Ckor_Document*, int, int modes) {
        ++calls;
        lastModes = modes;
    };
    TextScene::Build(layer, "x", 10, 10);
    layer->SelectItem(0, 0);
    ASSERT_EQ(layer->SetEditingMode(1, OV_TEXT_MODE_FRAME | OV_TEXT_MODE_THIRD, &s.view, nullptr, callback, 0), 1);
    EXPECT_EQ(layer->SetEditingMode(0, OV_TEXT_MODE_THIRD, &s.view, nullptr, callback, 0), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(layer->SetEditingMode(0, OV_TEXT_MODE_ALL, &s.view, nullptr, callback, 0), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lastModes, static_cast<int>(OV_TEXT_MODE_FRAME));
}

TEST(TextLayer, HitTestPrefersSelectedItemsAndFrameHandles)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* a = TextScene::Build(layer, "Overlap", 100, 900);
    TextScene::Build(layer, "Overlap", 100, 900);
    EXPECT_EQ(layer->HitTest(CPare{100, 900}, &s.view), 0);
    layer->SelectItem(1, 0);
    EXPECT_EQ(layer->HitTest(CPare{100, 900}, &s.view), 1);
    EXPECT_EQ(layer->HitTest(CPare{900, 100}, &s.view), -1);
    // With frame editing, the binding point's handle wins over a close corner.
    layer->SelectItem(0, 0);
    layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0);
    const COV_Rect3DD r = a->GeoBoundItem();
    EXPECT_EQ(a->HitTest(CPare{100, 900}, &s.view), 9);
    EXPECT_EQ(a->HitTest(CPare{r.right + 3, r.top}, &s.view), 2);
    // The middle of an edge, on an item tall and wide enough that no corner is near it.
    CTextItem* tall = TextScene::Build(layer, "Tall tall tall\\nTall tall tall\\nTall tall tall\\nTall", 400, 500);
    layer->SelectItem(2, 0);
    tall->AddStateFlags(OV_TEXT_FRAME);
    const COV_Rect3DD t = tall->GeoBoundItem();
    EXPECT_EQ(tall->HitTest(CPare{t.left - 2, (t.top + t.bottom) / 2}, &s.view), 8);
    EXPECT_EQ(tall->HitTest(CPare{(t.left + t.right) / 2, t.bottom - 2}, &s.view), 7);
    a->SetVisible(0);
    EXPECT_EQ(a->HitTest(CPare{100, 900}, &s.view), -1);
}

TEST(TextLayer, AttributesOfTheSelectionAndPixelSizes)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* a = TextScene::Build(layer, "a", 10, 10);
    CTextItem* b = TextScene::Build(layer, "b", 20, 20);
    a->SetPixelSize(0.5, 2);
    b->SetPixelSize(3, 0.25);
    OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    t.pixelWidth = 4;
    t.pixelHeight = 4;
    // Nothing selected: the georeference takes the given size, then the smallest of the items.
    EXPECT_EQ(layer->SetAttributes(t, 0), 0);
    EXPECT_EQ(layer->GetGeoInfoA()->pixelWidth, 0.5);
    EXPECT_EQ(layer->GetGeoInfoA()->pixelHeight, 0.25);
    // Merging the selection's fonts clears what differs.
    a->Lines()[0].Parts()[0].GetAttributes()->lf.lfItalic = 1;
    layer->SelectItem(-1, 0);
    OV_TEXT_ATTRIBUTES got{};
    ASSERT_EQ(layer->GetAttributes(got, 1), 1);
    EXPECT_EQ(got.font.lf.lfItalic, 0);
    EXPECT_EQ(got.font.size, 240);
}

TEST(TextLayer, CopyIntoAnotherTextLayerBindsEveryItem)
{
    TextScene s;
    CTextLayer* from = s.AddTextLayer();
    CTextLayer* to = s.AddTextLayer();
    TextScene::Build(from, "one", 10, 10);
    TextScene::Build(from, "two", 50, 50);
    from->GetGeoInfoA()->pixelWidth = 7;
    Ckor_Layer* target = s.document->layers.GetLayer(1);
    ASSERT_EQ(from->PutToLayer(target, 1), 1);
    ASSERT_EQ(to->GetCount(), 2);
    EXPECT_EQ(to->GetAt(0)->GetLayer(), to);
    EXPECT_EQ(ItemText(*static_cast<CTextItem*>(to->GetAt(1))), "two");
    EXPECT_NEAR(s.app.frame.percent, 100.0, 1e-9);
    ov::BITMAPINFO* h = nullptr;
    uint8_t* bits = nullptr;
    to->GetAt(0)->GetRepresent(h, bits);
    EXPECT_NE(bits, nullptr);
    // Cancelled between items.
    s.app.frame.cancelAt = s.app.frame.checks + 1;
    EXPECT_EQ(from->PutToLayer(target, 0), 2);
    EXPECT_EQ(to->GetCount(), 3);
    EXPECT_EQ(from->PutToLayer(nullptr, 0), 0);
    // A layer does not copy into itself.
    EXPECT_EQ(from->PutToLayer(s.document->layers.GetLayer(0), 0), 0);
    EXPECT_EQ(from->GetCount(), 2);
}

// --- drawing in a view ---------------------------------------------------------------------

int InkedPixels(TextScene& s)
{
    ov::BITMAPINFO* info = s.compositor->GetScreenBitmapInfo();
    const uint8_t* bits = s.compositor->GetScreenBits();
    const int bpp = info->bmiHeader.biBitCount / 8;
    const int stride = static_cast<int>(ov::DibRowBytes(info->bmiHeader.biWidth, info->bmiHeader.biBitCount));
    int n = 0;
    for (int y = 0; y < info->bmiHeader.biHeight; ++y)
        for (int x = 0; x < info->bmiHeader.biWidth; ++x) {
            const uint8_t* p = bits + y * stride + x * bpp;
            n += !(p[0] == 255 && p[1] == 255 && p[2] == 255);
        }
    return n;
}

TEST(TextLayerView, ItemsKeepTheirScreenSizeUnlessGroundSized)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* screen = TextScene::Build(layer, "Screen", 100, 950);
    CTextItem* ground = TextScene::Build(layer, "Ground", 200, 920, true);
    ov::RECT s1{}, g1{}, s2{}, g2{};
    screen->GetTextClientRect(&s.view, &s1);
    ground->GetTextClientRect(&s.view, &g1);
    s.view.zoom = 2;
    screen->GetTextClientRect(&s.view, &s2);
    ground->GetTextClientRect(&s.view, &g2);
    EXPECT_NEAR(s2.right - s2.left, s1.right - s1.left, 1);
    EXPECT_NEAR(s2.bottom - s2.top, s1.bottom - s1.top, 1);
    EXPECT_NEAR(g2.right - g2.left, 2 * (g1.right - g1.left), 2);
    EXPECT_NEAR(g2.bottom - g2.top, 2 * (g1.bottom - g1.top), 2);

    // Painted through the compositor, the ink lands about the binding point.
    s.view.zoom = 1;
    CDC windowDC;
    s.view.Paint(*s.compositor, &windowDC);
    const int zoom1 = InkedPixels(s);
    EXPECT_GT(zoom1, 100);
    s.view.zoom = 2;
    s.compositor->InvalidateAll();
    s.view.Paint(*s.compositor, &windowDC);
    const int zoom2 = InkedPixels(s);
    // One item keeps its pixels, the other covers four times as many.
    EXPECT_GT(zoom2, zoom1 * 3 / 2);
    EXPECT_LT(zoom2, zoom1 * 3);
}

// A 32-bit surface with a pattern, for drawing decorations on.
struct Surface {
    explicit Surface(CKOR* kor)
        : dc(Ckor_MemoryDC::CreateMemoryDC(kor))
    {
        dc->CreateObjectMemDC(nullptr, 400, 300, 32);
        uint8_t* bits = dc->GetBits();
        // Opaque, as the composed screen is.
        for (int i = 0; i < 400 * 300 * 4; ++i)
            bits[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 7 + i / 1600);
    }
    ~Surface() { Ckor_MemoryDC::DeleteObject(dc); }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(dc->GetBits(), dc->GetBits() + 400 * 300 * 4); }
    // Blue, green and red only: the raster operations make a pixel they touch opaque.
    std::vector<uint8_t> Colours() const
    {
        std::vector<uint8_t> c;
        for (int i = 0; i < 400 * 300 * 4; ++i)
            if (i % 4 != 3)
                c.push_back(dc->GetBits()[i]);
        return c;
    }
    Ckor_MemoryDC* dc;
};

TEST(TextLayerView, FramesUndoThemselvesAndPrintingDrawsNoDecorations)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    CTextItem* item = TextScene::Build(layer, "Frame", 100, 900);
    item->SetAngle(20);
    item->UpdateItem(nullptr);
    // Without a picture only the decorations draw.
    ov::BITMAPINFO bad = ov::text::BitmapHeader(4, 4);
    bad.bmiHeader.biBitCount = 24;
    uint8_t junk[64] = {};
    item->SetRepresent(&bad, junk);
    layer->SelectItem(0, 0);
    layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0);
    Surface surface(s.app.GetKor());
    const std::vector<uint8_t> before = surface.Bytes();
    s.view.update = ov::RECT{0, 0, 0, 0};
    item->Draw(&s.view, surface.dc, true);
    EXPECT_NE(surface.Bytes(), before);
    // Outline only (frame editing off) twice: the surface comes back byte for byte.
    layer->SetEditingMode(0, OV_TEXT_MODE_ALL, &s.view, nullptr, nullptr, 0);
    layer->SelectItem(0, 0);
    Surface clean(s.app.GetKor());
    const std::vector<uint8_t> start = clean.Colours();
    item->Draw(&s.view, clean.dc);
    EXPECT_NE(clean.Colours(), start);
    item->Draw(&s.view, clean.dc);
    EXPECT_EQ(clean.Colours(), start);
    // A printing view draws no caret, selection or frame.
    s.view.printing = 1;
    const std::vector<uint8_t> printed = clean.Bytes();
    item->Draw(&s.view, clean.dc);
    EXPECT_EQ(clean.Bytes(), printed);
}

TEST(TextLayerView, OverlayItemsAreDrawnOnlyByTheOverlay)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    TextScene::Build(layer, "Moving", 100, 900);
    layer->SelectItem(0, 0);
    layer->SetEditingMode(1, OV_TEXT_MODE_THIRD, &s.view, nullptr, nullptr, 0);
    Surface surface(s.app.GetKor());
    const std::vector<uint8_t> before = surface.Bytes();
    s.view.update = ov::RECT{0, 0, 0, 0};
    layer->Draw(&s.view, surface.dc, nullptr);
    EXPECT_EQ(surface.Bytes(), before);
    CTextLayer::DrawSelectedTextItems(&s.view, surface.dc, layer);
    EXPECT_NE(surface.Bytes(), before);
    EXPECT_TRUE(static_cast<CTextItem*>(layer->GetAt(0))->GetState() & OV_TEXT_OVERLAY);
}

// The layer's destructor takes its overlay callback out of a living view.
TEST(TextLayerView, ADeletedLayerLeavesNoOverlayBehind)
{
    TextScene s;
    CTextLayer* layer = s.AddTextLayer();
    TextScene::Build(layer, "x", 10, 10);
    layer->SelectItem(0, 0);
    layer->SetEditingMode(1, OV_TEXT_MODE_FRAME, &s.view, nullptr, nullptr, 0);
    ASSERT_EQ(s.view.overlays.GetCount(), 1);
    s.document->layers.RemoveAll(0);
    EXPECT_EQ(s.view.overlays.GetCount(), 0);
}

}  // namespace
