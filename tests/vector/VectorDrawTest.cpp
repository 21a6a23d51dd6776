// What an object's Draw hands the drawing context: the style it resolves (its own, a
// category's of the right kind, or the manager's default for a missing or removed one), the
// values of its record or of a category, the inverse colour of mode 8, the mode an inactive
// layer passes on. A painter that records the calls stands in for the drawing context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestStyleKinds.h"
#include "VectorStreamDoubles.h"
#include "FakeApp.h"
#include "context/Kor.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "VectorObjectPtr.h"

namespace {

// Last value of each kind that a painter was handed. Marker, line, polygon and text setters share
// the colour, pixel, ground, flag and mode slots, so a later draw overwrites an earlier one and a
// test checks its values before drawing again. The mode starts at -1 so that a passed mode 0 can
// be told from no call at all.
struct PaintLog {
    COV_StyleObject* style = nullptr;
    CVectorLayerData* layer = nullptr;
    // Kept apart from the pointer, so that a selection with null layer data would still show.
    bool layerSelected = false;
    uint32_t colour = 0;
    int pixel = 0;
    double ground = 0;
    double angle = 0;
    bool flag = false;
    int mode = -1;
    std::string drawn;
};
// Global because the painter maker takes no arguments, which leaves no way to hand a painter its
// log. It outlives both the painters and the tests, so the fixture clears it.
PaintLog g_paint;

// Holds no state of its own: each override writes into g_paint. The device context and view are
// dropped, and the tests pass null for both.
class RecordingPainter : public ov::VectorPainter {
public:
    void SelectDC(Ckor_MemoryDC*) override {}
    void SelectView(Ckor_View*) override {}
    void SelectLayer(CVectorLayerData* data) override
    {
        g_paint.layer = data;
        g_paint.layerSelected = true;
    }
    void SelectStyleObject(COV_StyleObject* style) override { g_paint.style = style; }
    void SetMarkerColor(uint32_t c) override { g_paint.colour = c; }
    void SetMarkerSizePixel(int s) override { g_paint.pixel = s; }
    void SetMarkerSizeGeo(double s) override { g_paint.ground = s; }
    void SetMarkerAngle(double a) override { g_paint.angle = a; }
    void SetMarkerFlag(bool f) override { g_paint.flag = f; }
    void SetMarkerMode(int m) override { g_paint.mode = m; }
    void SetLineColor(uint32_t c) override { g_paint.colour = c; }
    void SetLinePixelWidth(int w) override { g_paint.pixel = w; }
    void SetLineGeoWidth(double w) override { g_paint.ground = w; }
    void SetLineGeoFlag(bool f) override { g_paint.flag = f; }
    void SetLineMode(int m) override { g_paint.mode = m; }
    void SetPolygonOutlineColor(uint32_t c) override { g_paint.colour = c; }
    void SetPolygonOutlinePixel(int w) override { g_paint.pixel = w; }
    void SetPolygonOutlineGeo(double w) override { g_paint.ground = w; }
    void SetPolygonFlag(bool f) override { g_paint.flag = f; }
    void SetPolygonMode(int m) override { g_paint.mode = m; }
    void SetTextColor(uint32_t c) override { g_paint.colour = c; }
    void SetTextSizePixel(int s) override { g_paint.pixel = s; }
    void SetTextSizeGeo(double s) override { g_paint.ground = s; }
    void SetTextAngle(double a) override { g_paint.angle = a; }
    void SetTextFlag(bool f) override { g_paint.flag = f; }
    void SetTextMode(int m) override { g_paint.mode = m; }
    int DrawMarker(Ckor_VectorPoint* o) override { return Drawn("marker", o); }
    int DrawLine(Ckor_VectorLine* o) override { return Drawn("line", o); }
    int DrawPolygon(Ckor_VectorPolygon* o) override { return Drawn("polygon", o); }
    int DrawEllipse(Ckor_VectorEllipse* o) override { return Drawn("ellipse", o); }
    int DrawTextA(Ckor_VectorText* o) override { return Drawn("text", o); }

private:
    // Stores "null" for a missing object, so a check on the drawn name also proves that an object
    // was passed. The 1 is the result the tests expect back from Draw and DrawStyled.
    int Drawn(const char* what, const void* object)
    {
        g_paint.drawn = object ? what : "null";
        return 1;
    }
};

std::unique_ptr<ov::VectorPainter> MakeRecordingPainter()
{
    return std::make_unique<RecordingPainter>();
}

// Holds the style manager by value, so its default styles keep one address for the whole test and
// can be compared with the style the painter received.
struct DrawApp : FakeApp {
    FakeStyleManager manager{"/tmp/"};
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
};

// Swaps process-wide state for one test: the style kinds, the painter maker, and the application
// and frame of the external kernel. The old maker, application and frame are saved before they are
// replaced, and the destructor puts them back.
struct DrawScene : ::testing::Test {
    DrawScene()
    {
        InstallTestStyleKinds();
        oldMaker = ov::GetVectorPainterMaker();
        ov::SetVectorPainterMaker(&MakeRecordingPainter);
        // Without an external kernel both saved pointers stay null, and the destructor then
        // installs that null pair.
        if (CKOR* kor = GetExternalKor()) {
            oldApp = kor->GetApp();
            oldFrame = kor->GetMainFrame();
        }
        SetExternalKor(&app, nullptr);
        g_paint = PaintLog();
    }
    ~DrawScene() override
    {
        ov::SetVectorPainterMaker(oldMaker);
        SetExternalKor(oldApp, oldFrame);
        // The layer goes before the set it was built on, and both go before the style kinds are
        // removed. Left to the member destructors, they would outlive RemoveTestStyleKinds.
        layer.reset();
        set.reset();
        RemoveTestStyleKinds();
    }
    ov::VectorPainterMaker oldMaker = nullptr;
    Ckor_MainApp* oldApp = nullptr;
    Ckor_MainFrame* oldFrame = nullptr;
    DrawApp app;
    std::unique_ptr<CStyleSet> set = std::make_unique<CStyleSet>("draw");
    // Declared after app and set because its initializer uses both; members are built in
    // declaration order, before the constructor body runs.
    std::unique_ptr<FakeVectorLayer> layer = std::make_unique<FakeVectorLayer>(set.get(), &app);
};

using DrawObjectPtr = VectorObjectPtr;

}  // namespace

TEST_F(DrawScene, ModeEightInvertsOrSwapsTheStyle)
{
    COV_StyleObject* lineStyle = set->CreateStyle(OV_STYLE_LINE);
    DrawObjectPtr line(CreateVectorItem(OV_VECTOR_LINE));
    static_cast<CVectorItemObject*>(line.get())->SetColor(0x00102030);
    static_cast<CVectorItemObject*>(line.get())->SetPixel(2);
    line->SetStyle(lineStyle);
    // The mode is 8 | 4 = 12. The 8 asks for the inversion, yet the painter receives the whole 12
    // below, not just the remaining 4.
    EXPECT_EQ(line->Draw(nullptr, nullptr, layer.get(), 8 | 4), 1);
    EXPECT_EQ(g_paint.drawn, "line");
    // Each of the three colour bytes is taken from FF: 10 gives EF, 20 gives DF, 30 gives CF. The
    // top byte stays 00.
    EXPECT_EQ(g_paint.colour, 0x00EFDFCFu);
    EXPECT_EQ(g_paint.pixel, 2);
    EXPECT_EQ(g_paint.mode, 12);
    EXPECT_EQ(g_paint.style, lineStyle);
    EXPECT_EQ(g_paint.layer, &layer->data);

    // A polygon in mode 8 draws with the manager's default polygon style, 1 pixel, no ground.
    DrawObjectPtr polygon(CreateVectorItem(OV_VECTOR_POLYGON));
    static_cast<CVectorItemObject*>(polygon.get())->SetColor(0x00102030);
    static_cast<CVectorItemObject*>(polygon.get())->SetPixel(5);
    // Five pixels and a set ground flag differ from the expected 1 and false, so those results
    // cannot come from the record. The colour does come from it, and is not inverted as the line's
    // was.
    static_cast<CVectorItemObject*>(polygon.get())->SetGroundFlag(1);
    EXPECT_EQ(polygon->Draw(nullptr, nullptr, layer.get(), 8), 1);
    EXPECT_EQ(g_paint.drawn, "polygon");
    EXPECT_EQ(g_paint.style, static_cast<COV_StyleObject*>(&app.manager.polygon));
    EXPECT_EQ(g_paint.colour, 0x00102030u);
    EXPECT_EQ(g_paint.pixel, 1);
    EXPECT_FALSE(g_paint.flag);

    // A point set selects no layer; an inactive layer passes mode 0.
    DrawObjectPtr points(CreateVectorItem(OV_VECTOR_POINT));
    layer->data.SetActive(0);
    // The line's draw has already set layerSelected, so the log must be cleared for its absence to
    // mean anything. With mode back at -1, the 0 below also proves that the mode was passed, in
    // place of the requested 4.
    g_paint = PaintLog();
    EXPECT_EQ(points->Draw(nullptr, nullptr, layer.get(), 4), 1);
    EXPECT_EQ(g_paint.drawn, "marker");
    EXPECT_FALSE(g_paint.layerSelected);
    EXPECT_EQ(g_paint.mode, 0);
    line.reset();
}

TEST_F(DrawScene, MissingOrRemovedStylesGiveWayToTheDefault)
{
    // No style: the default is registered in the layer's set and kept by the object.
    DrawObjectPtr text(CreateVectorItem(OV_VECTOR_TEXT));
    EXPECT_EQ(text->Draw(nullptr, nullptr, layer.get(), 0), 1);
    EXPECT_EQ(set->GetTextCount(), 1);
    // The pointer from GetStyle is paired with a Release once the comparisons are done; the same
    // holds for the other non-null styles fetched in these tests.
    COV_StyleObject* kept = text->GetStyle();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(g_paint.style, kept);
    kept->Release();

    // Without layer data the default draws once, registered nowhere.
    DrawObjectPtr ellipse(CreateVectorItem(OV_VECTOR_ELLIPSE));
    // The third argument is the layer. An ellipse takes the polygon default, which is why the
    // polygon count of the set is the one checked.
    EXPECT_EQ(ellipse->Draw(nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_paint.style, static_cast<COV_StyleObject*>(&app.manager.polygon));
    EXPECT_EQ(ellipse->GetStyle(), nullptr);
    EXPECT_EQ(set->GetPolygonCount(), 0);

    // A style removed from its set is replaced when the object draws next.
    COV_StyleObject* doomed = set->CreateStyle(OV_STYLE_MARKER);
    DrawObjectPtr points(CreateVectorItem(OV_VECTOR_POINT));
    points->SetStyle(doomed);
    // The object took the style while it was still in the set. After this call doomed serves only
    // as an address to compare with and is not dereferenced.
    set->RemoveStyle(doomed);
    EXPECT_EQ(points->Draw(nullptr, nullptr, layer.get(), 0), 1);
    COV_StyleObject* now = points->GetStyle();
    EXPECT_NE(now, doomed);
    EXPECT_EQ(g_paint.style, now);
    now->Release();

    // Without a painter nothing draws.
    ov::SetVectorPainterMaker(nullptr);
    // This text drew with the same layer at the start of the test, so the 0 is due to the absent
    // painter. The fixture's destructor restores the earlier maker.
    EXPECT_EQ(text->Draw(nullptr, nullptr, layer.get(), 0), 0);
}

TEST_F(DrawScene, StyledDrawingTakesTheCategoryValues)
{
    COV_StyleObject* own = set->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* category = set->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* wrongKind = set->CreateStyle(OV_STYLE_MARKER);
    DrawObjectPtr line(CreateVectorItem(OV_VECTOR_LINE));
    line->SetStyle(own);
    // The painter should receive these as colour, 6 pixels, 2.5 on the ground and, from the last
    // 1, a true flag.
    const VECTOR_DRAW_PARAMETERS values{0x00ABCDEF, 6, 2.5, 0, 1};
    EXPECT_EQ(line->DrawStyled(nullptr, &layer->data, nullptr, 0, category, &values), 1);
    EXPECT_EQ(g_paint.style, category);
    EXPECT_EQ(g_paint.colour, 0x00ABCDEFu);
    EXPECT_EQ(g_paint.pixel, 6);
    EXPECT_EQ(g_paint.ground, 2.5);
    EXPECT_TRUE(g_paint.flag);
    // A marker style cannot serve a line, so the object's own style is used and the draw still
    // succeeds. A null category is different: the next call returns 0 even though the line has a
    // style of its own.
    EXPECT_EQ(line->DrawStyled(nullptr, &layer->data, nullptr, 0, wrongKind, &values), 1);
    EXPECT_EQ(g_paint.style, own);
    EXPECT_EQ(line->DrawStyled(nullptr, &layer->data, nullptr, 0, nullptr, &values), 0);

    // A record in place draws the same way, and takes the default into the set in place.
    {
        // The block ends the writing stream before the reader opens on the same layer. AddObject
        // returns index 0, which is the index the reader asks for.
        Ckor_VectorObjectStream stream(layer.get(), 2);
        DrawObjectPtr bare(CreateVectorItem(OV_VECTOR_LINE));
        ASSERT_EQ(stream.AddObject(bare.get(), 0), 0);
    }
    Ckor_VectorObjectStream reader(layer.get(), 1);
    Ckor_VectorObject* record = reader.GetVectorObject(0, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    // The null here shows that the style found after the draw was bound by that draw and not
    // stored with the record.
    EXPECT_EQ(record->GetStyle(), nullptr);
    EXPECT_EQ(record->Draw(nullptr, nullptr, layer.get(), 0), 1);
    EXPECT_EQ(g_paint.drawn, "line");
    COV_StyleObject* bound = record->GetStyle();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(g_paint.style, bound);
    bound->Release();
    line.reset();
}
