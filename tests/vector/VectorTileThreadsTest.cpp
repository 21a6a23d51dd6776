// A crowded vector layer whose tiles a map view draws on several threads: the screen comes out
// as when the painting thread draws every tile itself. Objects of every kind the threads draw
// overlap the tile edges and one another (point stamps, lines up to many pixels wide, polygons
// with holes, objects smaller than a pixel, lines across the whole view), and the denser layer
// makes the tiles' passes stop at their draw limit. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "CrowdedLayer.h"
#include "ServicesApp.h"
#include "TextStyleSupport.h"
#include "TextTestSupport.h"
#include "VectorViewDocument.h"
#include "display/ViewCompositor.h"
#include "styles/StyleSet.h"
#include "vector/VectorCategory.h"
#include "vector/VectorColumn.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// A crowded layer with two text columns: a name (the object's number) to label it by, and for
// most objects (every third is left without) a letter of its kind for the categories.
void PopulateCrowdedLayerWithNames(CVectorLayer* layer, int width, int height, int count, bool texts)
{
    CVectorTable* table = layer->GetLayerData()->GetTable();
    const CVectorColumn name("NAME", 1, 16, 0);
    const CVectorColumn kind("KIND", 1, 4, 0);
    table->GetVectorColumns()->Add(&name);
    table->GetVectorColumns()->Add(&kind);
    PopulateCrowdedLayer(layer, width, height, count, 60, texts);
    Ckor_VectorObjectStream s(layer, 1);
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* o = s.GetVectorObject(id, nullptr, nullptr);
        if (!o)
            continue;
        const int type = o->GetType();
        table->SetColumnValue(id, 0, ("N" + std::to_string(id)).c_str());
        if (id % 3 != 2)
            table->SetColumnValue(id, 1, type == OV_VECTOR_LINE ? "L" : type == OV_VECTOR_POINT ? "P" : "G");
    }
    s.Stop();
}

// Categories by the letter of the kind: wide lines, large markers and outlined polygons,
// each drawn with the manager's default style of its kind and the category's values.
void CategoriseByName(CVectorLayer* layer)
{
    struct Kind {
        const char* letter;
        int kind;
        OV_CATEGORY_VALUES values;
    };
    const Kind kinds[] = {{"L", 1, {0x2040C0, 9, 0.0, 0.0, 0, 0}},
                          {"P", 2, {0xC02040, 17, 0.0, 30.0, 0, 0}},
                          {"G", 3, {0x40A020, 5, 0.0, 0.0, 0, 0}}};
    COV_VectorCategoryList* list = CreateVectorCategoryList();
    for (const Kind& k : kinds) {
        COV_VectorCategory* c = CreateVectorCategory();
        c->SetFieldValue(1, "KIND", 1, k.letter);
        c->SetValues(&k.values);
        c->SetKind(k.kind);
        list->Add(c);
    }
    layer->SetVectorCategoryList(list);
    list->Delete();
    layer->SetSymbology(SymbologyCategories);
}

// The default text style (labels, text objects) is a real text style.
class TileThreadsStyles : public texttest::TextStyleManager {
public:
    TileThreadsStyles()
    {
        // Large enough that labels and texts reach well past a tile edge.
        text = texttest::NewText(set);
        text->SetWidth(22);
        text->SetColor(0x303030);
    }
    COV_StyleText* GetDefaultStyleText() override { return text; }

    CStyleSet set{"defaults"};
    CStyleText* text = nullptr;
};

class TileThreadsApp : public ServicesApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    TileThreadsStyles styles;
};

// A view of 4 x 3 tiles.
struct TileThreadsScene : ::testing::Test {
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 600;

    // The screen after a full redraw with so many tile threads.
    QImage Drawn(int threads)
    {
        view->GetCompositor()->SetTileThreads(threads);
        view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view->WaitIdle(60000));
        return Grab();
    }
    QImage Grab() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A composition of the screen alone (as for the overlays) shows it again from the tiles left
    // in the layer's surface.
    void ExpectRecomposedAlike(const QImage& screen, int round)
    {
        view->RedrawView(nullptr, 0, 0);
        EXPECT_TRUE(view->WaitIdle(60000));
        EXPECT_TRUE(Grab() == screen) << round;
    }
    // The screen of the drawing threads is the painting thread's, and each leaves in the layer's
    // surface only its tiles' own drawing: drawn tile after tile on one thread, a tile's drawing
    // must not reach into the tiles drawn and blended before it.
    void ExpectDrawnAsByOneThread()
    {
        const QImage screen = Drawn(1);
        int drawn = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                drawn += (screen.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(drawn, kWidth * kHeight / 8);
        ExpectRecomposedAlike(screen, -1);
        // Twice: the second paint's threads find the first one's scratch state.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(Drawn(4) == screen) << round;
            ExpectRecomposedAlike(screen, round);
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
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 3000, 60, false);
    ExpectDrawnAsByOneThread();
}

TEST_F(TileThreadsScene, LayerPastItsDrawLimitDrawsAsOnOneThread)
{
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 30000, 4, false);
    ExpectDrawnAsByOneThread();
}

// Layers that the painting thread draws alone still leave in their surface only each tile's own
// drawing: labels centred on objects near the tile edges, categories of wide lines and large
// markers, text objects (drawn in every tile's pass) each reach into tiles blended before.
struct LayerKinds {
    const char* name;
    bool labels;
    bool categories;
    bool texts;
};

struct TileThreadsKinds : TileThreadsScene, ::testing::WithParamInterface<LayerKinds> {};

// A crowded layer of those kinds over a view of `width` × `height` pixels.
void PopulateLayerOfKinds(CVectorLayer* layer, int width, int height, const LayerKinds& k)
{
    PopulateCrowdedLayerWithNames(layer, width, height, 1500, k.texts);
    if (k.categories)
        CategoriseByName(layer);
    if (k.labels) {
        if (!k.categories)
            layer->SetSymbology(SymbologyNone);
        layer->SetLabelField(0);
        layer->SetDrawLabelsFlag(1);
    }
}

TEST_P(TileThreadsKinds, LayerRecomposesAsFirstDrawn)
{
    ASSERT_NE(layer, nullptr);
    PopulateLayerOfKinds(layer, kWidth, kHeight, GetParam());
    ExpectDrawnAsByOneThread();
}

INSTANTIATE_TEST_SUITE_P(, TileThreadsKinds,
                         ::testing::Values(LayerKinds{"Labels", true, false, false},
                                           LayerKinds{"Categories", false, true, false},
                                           LayerKinds{"Texts", false, false, true},
                                           LayerKinds{"CategoriesLabelsAndTexts", true, true, true}),
                         [](const ::testing::TestParamInfo<LayerKinds>& info) { return std::string(info.param.name); });

// A tile's surface holds, beside the tile, what the tiles drawn on it before left there (another
// view's, as the surfaces go from view to view). A tile drawn again after another view drew
// comes out as in the first screen: labels blended over the layer's objects near the tile's
// edge do not take up what lies beside it, so the same map shows the same screen whatever was
// drawn before it.
TEST_F(TileThreadsScene, TileDrawnAgainAfterAnotherViewComesOutAsFirstDrawn)
{
    ASSERT_NE(layer, nullptr);
    PopulateLayerOfKinds(layer, kWidth, kHeight, LayerKinds{"CategoriesLabelsAndTexts", true, true, true});
    const QImage first = Drawn(1);
    // A view of the same size that leaves its tile surface all but clear.
    VectorViewDocument sparse{app, kWidth, kHeight};
    ASSERT_NE(sparse.layer, nullptr);
    PopulateCrowdedLayer(sparse.layer, kWidth, kHeight, 2, 1, false);
    sparse.view->GetCompositor()->SetTileThreads(1);
    sparse.view->RedrawView(nullptr, 1, -1);
    EXPECT_TRUE(sparse.view->WaitIdle(60000));
    // Inside the tile of the third column and row alone, whose labels reach across its left edge.
    const ov::RECT inTile{520, 520, 700, 590};
    view->RedrawView(&inTile, 1, -1);
    EXPECT_TRUE(view->WaitIdle(60000));
    EXPECT_TRUE(Grab() == first);
}

// Two views of other sizes drawing one after the other take the tile threads' surfaces from one
// another: each screen is its own, as its painting thread alone draws it.
TEST_F(TileThreadsScene, ViewsOfOtherSizesDrawOneAfterTheOther)
{
    ASSERT_NE(layer, nullptr);
    PopulateCrowdedLayer(layer, kWidth, kHeight, 3000, 60, false);
    VectorViewDocument other{app, 700, 500};
    ASSERT_NE(other.layer, nullptr);
    PopulateCrowdedLayer(other.layer, 700, 500, 2000, 40, false);
    const auto drawOther = [&](int threads) {
        other.view->GetCompositor()->SetTileThreads(threads);
        other.view->RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(other.view->WaitIdle(60000));
        return other.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage mine = Drawn(1);
    const QImage theirs = drawOther(1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Drawn(4) == mine) << round;
        EXPECT_TRUE(drawOther(4) == theirs) << round;
        ExpectRecomposedAlike(mine, round);
    }
}
