// Undo of raster edits: rectangle snapshots of a raster layer in a document, undone and redone
// through the history, with the snapshot memory holding only the edited blocks.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../raster/RasterLayerSupport.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "registry/ObjectInfo.h"

namespace {

struct UndoPlainObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new UndoPlainObject); }
    static inline CRuntimeClass runtime{"UndoPlainObject", &UndoPlainObject::Make};
};

class UndoKeptDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    void FrameworkClose() override {}
};

// Every pixel of band 0, row by row.
std::vector<uint8_t> Pixels(Ckor_Raster* raster)
{
    const int64_t w = raster->GetWidth();
    const int64_t h = raster->GetHeight();
    std::vector<uint8_t> out(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t v = 0;
            raster->GetPixel(0, 0, x, y, &v, nullptr);
            out[static_cast<size_t>(y * w + x)] = v;
        }
    return out;
}

// Sets every pixel of the rectangle (right and bottom excluded) to the value.
void Fill(Ckor_Raster* raster, const COV_Rect64& r, uint8_t value)
{
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int64_t row = r.top / bh; row <= (r.bottom - 1) / bh; ++row)
        for (int64_t col = r.left / bw; col <= (r.right - 1) / bw; ++col) {
            char* p = raster->Get_lpBlock(0, 0, col, row);
            for (int64_t y = 0; p && y < bh; ++y)
                for (int64_t x = 0; x < bw; ++x) {
                    const int64_t px = col * bw + x;
                    const int64_t py = row * bh + y;
                    if (px >= r.left && px < r.right && py >= r.top && py < r.bottom)
                        p[y * bw + x] = static_cast<char>(value);
                }
            raster->ReleaseLPBlock(0, 0, col, row);
        }
}

TEST(RasterUndo, RectangleEditsUndoAndRedoWithinTheirBlocks)
{
    LayerApp app;
    app.RegisterClassA("RASTER", nullptr);
    app.RegisterClassA("PLAIN", &UndoPlainObject::runtime);
    CKOR kor(&app, &app.frame);
    auto document = std::make_unique<UndoKeptDoc>(&kor);
    document->OnNewDocument();

    auto description = MakeDescription(&app, 700, 500, 1);
    Ckor_Raster* made = Ckor_Raster::NewRaster(description.get(), nullptr);
    ASSERT_NE(made, nullptr);
    FillPattern(made);
    // A layer that then takes the raster as its object, and with it the class "RASTER".
    COV_ObjectInfo info(&app, "PLAIN", -1);
    Ckor_Layers* layers = document->GetLayers();
    const int index = layers->AddLayer(&info, 0);
    if (index != 0)
        Ckor_Raster::DeleteRaster(made);
    ASSERT_EQ(index, 0);
    ASSERT_EQ(layers->GetLayer(0)->SetLayerObject(static_cast<CRasterChif*>(made)), 1);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layers->GetLayer(0));
    ASSERT_EQ(raster, made);
    const std::vector<uint8_t> original = Pixels(raster);

    // Rectangles of several sizes, some crossing block edges, one beyond the image.
    CHistory& history = document->History();
    int64_t records = 0;
    const int edits = 40;
    for (int i = 0; i < edits; ++i) {
        const int64_t x = (i * 97) % 650;
        const int64_t y = (i * 61) % 460;
        COV_Rect64 rect(x, y, x + 10 + (i % 7) * 23, y + 5 + (i % 5) * 31);
        if (i == edits - 1)
            rect = COV_Rect64(600, 400, 900, 900);
        ASSERT_GE(history.AddItem("fill", OV_HISTORY_CHANGED, 0, static_cast<COV_Object*>(static_cast<CRasterChif*>(raster)),
                                  0, &rect, nullptr, 0),
                  0);
        auto* item = static_cast<CHistoryItem*>(history.GetItem(history.GetCurSel()));
        ASSERT_EQ(item->GetActionCount(), 1);
        ASSERT_GT(item->GetAction(0)->GetBeforeSize(), 0);
        records += item->GetAction(0)->GetBeforeSize();
        COV_Rect64 clamped(rect.left, rect.top, std::min<int64_t>(rect.right, 700), std::min<int64_t>(rect.bottom, 500));
        Fill(raster, clamped, static_cast<uint8_t>(200 + i));
    }
    // Each record holds only the blocks its rectangle meets; the reserved rest went back.
    EXPECT_LE(history.GetTop(), records + records / 10);
    EXPECT_LT(records, edits * (700 * 500));
    const std::vector<uint8_t> edited = Pixels(raster);
    ASSERT_NE(edited, original);

    ASSERT_EQ(history.SetCurSel(0, 0), 1);
    EXPECT_EQ(Pixels(raster), original);
    ASSERT_EQ(history.SetCurSel(edits, 0), 1);
    EXPECT_EQ(Pixels(raster), edited);

    document->History().RemoveAllItems(0);
    layers->RemoveAll(0);
}

}  // namespace
