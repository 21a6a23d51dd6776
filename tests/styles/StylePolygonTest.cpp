// Polygon styles and their items: the stack, Recalc and bulk changes, drawing order, outlines and
// their visible runs, records, binding, removed and detached styles, and hostile records.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FakeApp.h"
#include "LineStyleSupport.h"
#include "platform/ByteIO.h"
#include "styles/StylePolygon.h"

using namespace linetest;

namespace {

class PolygonStyleApp : public FakeApp {
public:
    // Binding and drawing reach the fallback styles through this: the tests below expect the
    // manager's realLine and realMarker where a style is unknown or removed.
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    LineStyleManager manager;
};

class PolygonStyles : public testing::Test {
protected:
    // Line and marker makers are needed besides the polygon one, because the helpers below create
    // those styles in the same set as outlines and pattern elements.
    void SetUp() override
    {
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
        ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
    }
    static CStylePolygon* NewPolygon(CStyleSet& set)
    {
        return dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    }
    // One solid item is enough for an outline or a hatch line. Colours have red in the low byte.
    static CStyleLine* NewLine(CStyleSet& set, uint32_t colour = 0x000000, double width = 1.0)
    {
        auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        line->AddSimple(colour, width, 0, OV_DASH_SOLID);
        return line;
    }
    static CStyleMarker* NewMarker(CStyleSet& set, double size = 6.0)
    {
        auto* m = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        m->AddSimple(0x000000, size, 0.0, 0, 1, 0.0, 0.0);
        return m;
    }
    // Serialize runs twice: with a null buffer it only returns the size, then it fills a buffer of
    // exactly that size. The third argument is 0 for writing; the tests pass 1 to read.
    static std::vector<uint8_t> Record(COV_StyleObject* style, CKOR* kor = nullptr)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(style->Serialize(kor, nullptr, 0, 0, 0)));
        EXPECT_EQ(style->Serialize(kor, bytes.data(), 0, 0, bytes.size()), static_cast<int>(bytes.size()));
        return bytes;
    }
};

// The colour of an upright pixel as 0x00RRGGBB.
uint32_t Rgb(const Surface& s, int x, int y)
{
    // The result has red on top, the reverse of a style's colour: a fill of 0x0000FF is read back
    // here as 0xFF0000.
    const uint8_t* p = s.Px(x, y);
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The closing edge is implied. A fill reaches the pixels 10 to 49 both ways, while a thin outline
// also marks 50.
const ov::POINT kSquare[4] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};

// --- The stack -------------------------------------------------------------------------------------

TEST_F(PolygonStyles, CreateItemMakesEveryTypeWithItsDefaults)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    for (int type = 0; type <= 5; ++type) {
        COV_StylePolygonItem* item = style->CreateItem(nullptr, type);
        ASSERT_NE(item, nullptr) << type;
        EXPECT_EQ(item->GetType(), type);
        EXPECT_EQ(item->GetColor(), 0u);
        EXPECT_EQ(item->GetWidth(), 0.0);
        EXPECT_EQ(item->GetFlags(), 0u);
        EXPECT_EQ(item->GetOutlineStyle(), nullptr);
        // Each typed getter answers only on its own type and gives null on the others, so a caller
        // can use it as a type test.
        EXPECT_EQ(item->GetSimpleItem() != nullptr, type == 1);
        EXPECT_EQ(item->GetLineItem() != nullptr, type == 2);
        EXPECT_EQ(item->GetMarkerItem() != nullptr, type == 3);
        EXPECT_EQ(item->GetGradientItem() != nullptr, type == 4);
        EXPECT_EQ(item->GetPictureItem() != nullptr, type == 5);
    }
    // Types outside 0 to 5 give null and leave the stack as it was, which the count of 6 confirms.
    EXPECT_EQ(style->CreateItem(nullptr, 6), nullptr);
    EXPECT_EQ(style->CreateItem(nullptr, -1), nullptr);
    EXPECT_EQ(style->GetItemCount(), 6);
    // CreateItem does not run Recalc: the style keeps its new-style width.
    EXPECT_EQ(style->GetWidth(), 1);

    auto* simple = style->GetItem(1)->GetSimpleItem();
    EXPECT_EQ(simple->GetFillColor(), 0xFFFFFFu);
    EXPECT_EQ(simple->GetHatchColor(), 0u);
    EXPECT_EQ(simple->GetHatchStyle(), -1);
    auto* line = style->GetItem(2)->GetLineItem();
    EXPECT_EQ(line->GetLineStyle(), nullptr);
    EXPECT_EQ(line->GetSpacing(), 0.0);
    auto* marker = style->GetItem(3)->GetMarkerItem();
    EXPECT_EQ(marker->GetGapX(), 0);
    EXPECT_EQ(marker->GetMarkerStyle(), nullptr);
    auto* gradient = style->GetItem(4)->GetGradientItem();
    EXPECT_EQ(gradient->GetColor1(), 0xFFFFFFu);
    EXPECT_EQ(gradient->GetColor2(), 0u);
    EXPECT_EQ(gradient->GetMode(), -1);
    auto* picture = style->GetItem(5)->GetPictureItem();
    EXPECT_EQ(picture->GetBitmap(), nullptr);
    EXPECT_EQ(picture->GetScaleX(), 1.0);
    EXPECT_EQ(picture->GetScaleY(), 1.0);

    // Moving, replacing and removing.
    COV_StylePolygonItem* first = style->GetItem(0);
    // Moving the first item up or the last one down has no effect, so callers need not check for
    // the ends.
    style->MoveItemUp(0);
    style->MoveItemDown(5);
    EXPECT_EQ(style->GetItem(0), first);
    style->MoveItemDown(0);
    EXPECT_EQ(style->GetItem(1), first);
    style->MoveItemUp(1);
    EXPECT_EQ(style->GetItem(0), first);
    // A null source or an index past the end gives null and changes nothing.
    EXPECT_EQ(style->ReplaceItem(0, nullptr), nullptr);
    EXPECT_EQ(style->GetItem(0), first);
    EXPECT_EQ(style->ReplaceItem(6, first), nullptr);
    // The item at 0 becomes a copy of the gradient; the source stays at 4. Only the returned
    // pointer stands for index 0 from here on, and `first` is not used again.
    COV_StylePolygonItem* copy = style->ReplaceItem(0, style->GetItem(4));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), 4);
    EXPECT_EQ(style->GetItem(-1), nullptr);
    EXPECT_EQ(style->GetItem(6), nullptr);
    // Index 9 is out of range and ignored. Removing index 0 then takes the gradient copy away, and
    // the simple item moves to the front.
    style->RemoveItem(9);
    style->RemoveItem(0);
    EXPECT_EQ(style->GetItemCount(), 5);
    EXPECT_EQ(style->GetItem(0)->GetType(), 1);
    EXPECT_EQ(style->AddItem(nullptr), nullptr);
    style->RemoveAll(false);
    EXPECT_EQ(style->GetItemCount(), 0);
    // An empty stack can be drawn and leaves the surface untouched.
    Surface s(64, 64);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_EQ(s.InkCount(), 0);
    style->Release();
}

TEST_F(PolygonStyles, RecalcAndBulkChanges)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    // With no items the colour is kept by the style itself: Recalc sets the width to 0 but leaves
    // 0x123456 in place.
    style->SetColor(0x123456);
    style->Recalc();
    EXPECT_EQ(style->GetWidth(), 0);
    EXPECT_EQ(style->GetColor(), 0x123456u);
    EXPECT_EQ(style->GetOutlineStyle(), nullptr);

    // Widths round up: 1.2 and 2.0 give 2, 0.5 alone 1 (a line style would give 1 and 1).
    auto* a = style->AddSimple(0, 0, -1, 0x0000FF, 1.2, nullptr, 0);
    auto* b = style->AddSimple(0, 0, -1, 0x00FF00, 2.0, nullptr, 0);
    EXPECT_EQ(style->GetWidth(), 2);
    // The style takes its colour from the first item whose colour is not fixed: item 0 here, and
    // item 1 once item 0 is marked as fixed.
    EXPECT_EQ(style->GetColor(), 0x0000FFu);
    a->SetFlags(OV_POLYGON_COLOR_FIXED);
    style->Recalc();
    EXPECT_EQ(style->GetColor(), 0x00FF00u);
    // This ends the life of `b` in the stack; the pointer must not be used after it.
    style->RemoveItem(1);
    a->SetWidth(0.5);
    style->Recalc();
    EXPECT_EQ(style->GetWidth(), 1);
    EXPECT_EQ(style->GetColor(), 0x0000FFu);   // all fixed: item 0's
    (void)b;

    // SetColor reaches the free items only; SetWidth from 0 sets every width, else scales.
    style->RemoveAll(false);
    auto* fixed = style->AddSimple(0, 0, -1, 0x0000FF, 2.0, nullptr, 0);
    auto* free = style->AddSimple(0, 0, -1, 0x00FF00, 2.0, nullptr, 0);
    // One item with both flags beside a free one shows in each step below which setters respect
    // the flags.
    fixed->SetFlags(OV_POLYGON_COLOR_FIXED | OV_POLYGON_WIDTH_FIXED);
    style->SetColor(0xABCDEF);
    EXPECT_EQ(fixed->GetColor(), 0x0000FFu);
    EXPECT_EQ(free->GetColor(), 0xABCDEFu);
    // The base class call changes only the style's stored width, not the items. SetWidth(4) then
    // scales from 2 to 4: the free item goes from 2.0 to 4.0 and the fixed one stays at 2.0.
    style->CStyleObject::SetWidth(2);
    style->SetWidth(4);
    EXPECT_EQ(fixed->GetWidth(), 2.0);
    EXPECT_EQ(free->GetWidth(), 4.0);
    // From a stored width of 0 no ratio can be formed, so SetWidth gives every item the new width,
    // even the fixed one.
    style->CStyleObject::SetWidth(0);
    style->SetWidth(3);
    EXPECT_EQ(fixed->GetWidth(), 3.0);
    EXPECT_EQ(free->GetWidth(), 3.0);
    // The second argument over the first is the factor: 3.0 x 4 / 2 = 6.0. The fixed item below
    // ignores the same call.
    free->ScaleRatio(2, 4);
    EXPECT_EQ(free->GetWidth(), 6.0);
    fixed->ScaleRatio(2, 4);
    EXPECT_EQ(fixed->GetWidth(), 3.0);
    // The flags toggle and clear as masks.
    fixed->ToggleFlags(OV_POLYGON_COLOR_FIXED | 8);
    EXPECT_EQ(fixed->GetFlags(), uint32_t{OV_POLYGON_WIDTH_FIXED | 8});
    fixed->ClearFlags(8);
    EXPECT_FALSE(fixed->IsColorFixed());
    EXPECT_TRUE(fixed->IsWidthFixed());
    style->Release();
}

// --- Drawing -------------------------------------------------------------------------------------

TEST_F(PolygonStyles, ItemsDrawLastFirstAndEachFillsThenOutlines)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* black = NewLine(set, 0x000000, 1.0);
    // Item 0 is drawn last and therefore lies on top.
    style->AddSimple(0x0000FF, 0, -1, 0, 1.0, nullptr, 0);   // red, item 0
    style->AddSimple(0xFF0000, 0, -1, 0, 3.0, black, 0);     // blue with an outline, item 1
    Surface s(64, 64);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_EQ(Rgb(s, 30, 30), 0xFF0000u);
    // Item 0's fill covers item 1's outline inside the square; outside the square it shows.
    EXPECT_EQ(Rgb(s, 11, 30), 0xFF0000u);
    // The outline of width 3 covers the columns 9 to 11. Item 0's fill begins at column 10, so
    // only column 9 still shows black.
    EXPECT_EQ(Rgb(s, 9, 30), 0x000000u);
    // The blue item becomes item 0 and is drawn last, so its fill and its outline now cover the
    // red one.
    style->MoveItemUp(1);
    s.Clear();
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_EQ(Rgb(s, 30, 30), 0x0000FFu);
    EXPECT_EQ(Rgb(s, 10, 30), 0x000000u);

    // A plain item outlines only; without an outline style it draws nothing at all.
    style->RemoveAll(false);
    // The same item is drawn without and then with an outline style, so the difference in ink
    // comes from the outline alone.
    COV_StylePolygonItem* plain = style->CreateItem(nullptr, 0);
    s.Clear();
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_EQ(s.InkCount(), 0);
    plain->SetOutlineStyle(black);
    s.Clear();
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_GT(s.InkCount(), 100);
    // The inside stays white: type 0 has no fill even when it has an outline.
    EXPECT_EQ(Rgb(s, 30, 30), 0xFFFFFFu);
    style->Release();
}

TEST_F(PolygonStyles, CallerColourAndWidthGiveWayToFixedOnes)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* line = NewLine(set);
    COV_StylePolygonItem* item = style->CreateItem(nullptr, 0);
    item->SetOutlineStyle(line);
    item->SetColor(0x0000FF);
    item->SetWidth(1.0);
    struct Case {
        uint32_t flags;
        // In the order of Rgb, not of the style colours.
        uint32_t expected;
        bool wide;
    } cases[] = {
        {OV_POLYGON_COLOR_FIXED, 0xFF0000, true},        // red kept, caller's width 5
        {0, 0x0000FF, true},                             // caller's blue
        {OV_POLYGON_WIDTH_FIXED, 0x0000FF, false},       // own width 1
    };
    for (const Case& c : cases) {
        // All bits are cleared first, so that the flags of the case before do not carry over.
        item->ClearFlags(~0u);
        item->SetFlags(c.flags);
        Surface s(64, 64);
        // The caller asks for blue and width 5 against the item's own red and width 1; each flag
        // decides which of the two wins.
        style->DrawPolygonEx(s.dc, kSquare, 4, kSquare, 4, 0xFF0000, 5.0, nullptr);
        EXPECT_EQ(Rgb(s, 30, 10), c.expected) << c.flags;
        // The top edge lies on row 10. A stroke of width 5 covers the rows 8 to 12, one of width 1
        // does not reach row 12.
        EXPECT_EQ(s.Ink(30, 12), c.wide) << c.flags;
    }
    style->Release();
}

// The colour and width setters that line and polygon items share each make the item's cached
// pen again (a simple line item's stroke, a polygon item's ellipse outline), so that the next
// drawing shows the new value.
TEST_F(PolygonStyles, SharedSettersRemakeTheCachedPens)
{
    struct Change {
        const char* name;
        // Line and polygon items share the base COV_StyleItemWidth, so one function can make the
        // same change to either kind.
        void (*apply)(COV_StyleItemWidth& item);
        uint32_t rgb;   // the stroke's colour afterwards
        int rows;       // and its inked rows across
    };
    // Each width entry takes the item from 1.0 to 5.0: set directly, multiplied by 5, or scaled by
    // 10 / 2. Colour entries turn red to green and leave the width alone.
    const Change changes[] = {
        {"SetColor", [](COV_StyleItemWidth& i) { i.SetColor(0x00FF00); }, 0x00FF00, 1},
        {"SetColorIfFree", [](COV_StyleItemWidth& i) { i.SetColorIfFree(0x00FF00); }, 0x00FF00, 1},
        {"SetWidth", [](COV_StyleItemWidth& i) { i.SetWidth(5.0); }, 0xFF0000, 5},
        {"SetWidthIfFree", [](COV_StyleItemWidth& i) { i.SetWidthIfFree(5.0); }, 0xFF0000, 5},
        {"ScaleWidth", [](COV_StyleItemWidth& i) { i.ScaleWidth(5.0); }, 0xFF0000, 5},
        {"ScaleRatio", [](COV_StyleItemWidth& i) { i.ScaleRatio(2.0, 10.0); }, 0xFF0000, 5},
    };
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* outline = NewLine(set);
    CStyleLine* strokes = NewLine(set);
    // Counts along column 30 in the first 20 rows only. On the ellipse this takes in the top of
    // the outline at row 10 and leaves out the bottom at row 50.
    auto inkedRows = [](const Surface& s) {
        int rows = 0;
        for (int y = 0; y < 20; ++y)
            rows += s.Ink(30, y);
        return rows;
    };
    for (const Change& c : changes) {
        // A red item one pixel wide of each kind, both drawn across row 10 at column 30.
        strokes->RemoveAll(false);
        COV_StyleLineItemSimple* simple = strokes->AddSimple(0x0000FF, 1.0, 0, OV_DASH_SOLID);
        style->RemoveAll(false);
        COV_StylePolygonItem* item = style->CreateItem(nullptr, 0);
        // The red, one-pixel values are in place before the change is applied. A setter that did
        // not remake the pen would leave the stroke red or one row thick.
        item->SetOutlineStyle(outline);
        item->SetColor(0x0000FF);
        item->SetWidth(1.0);

        c.apply(*simple);
        Surface line(60, 20);
        ov::POINT points[2] = {{10, 10}, {50, 10}};
        // The item draws directly rather than through its style, so its own pen is what reaches
        // the surface.
        simple->Draw(line.dc, points, 2);
        EXPECT_EQ(Rgb(line, 30, 10), c.rgb) << "line item, " << c.name;
        EXPECT_EQ(inkedRows(line), c.rows) << "line item, " << c.name;

        c.apply(*item);
        Surface ellipse(60, 60);
        // The ellipse outline uses the polygon item's cached pen, unlike the outlines of rings,
        // which go through the outline style.
        item->DrawEllipseOutline(ellipse.dc, {10, 10, 50, 50}, nullptr);
        EXPECT_EQ(Rgb(ellipse, 30, 10), c.rgb) << "polygon item, " << c.name;
        EXPECT_EQ(inkedRows(ellipse), c.rows) << "polygon item, " << c.name;
    }
    style->Release();
}

TEST_F(PolygonStyles, OutlinesDrawTheRunsThatMeetTheClip)
{
    // VisibleRuns takes a closed ring, with the first point repeated as the fifth. Edge i joins
    // the points i and i + 1, so the left edge is the pair 3 and 4.
    const ov::POINT ring[5] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    struct Case {
        ov::RECT clip;
        // Each pair is the index of the first point and the number of points: {0, 4} covers the
        // points 0 to 3, which are three edges.
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {{50, -10, 200, 200}, {{0, 4}}},              // top, right and bottom edges, left one not
        {{-10, -10, 200, 200}, {{0, 5}}},             // all inside: the whole ring
        {{300, 300, 400, 400}, {}},                   // far away: nothing
        {{-10, 40, 10, 60}, {{3, 2}}},                // only the left edge: both its ends lie outside
        {{40, -10, 60, 10}, {{0, 2}}},                // only across the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStylePolygonItem::VisibleRuns(ring, 5, c.clip), c.runs) << c.clip.left << "," << c.clip.top;

    // Drawn: a zero clip draws nothing, no frame everything, the clip its runs in full.
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    style->CreateItem(nullptr, 0)->SetOutlineStyle(NewLine(set));
    const ov::POINT square[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    Surface s(110, 110);
    // A frame whose clip is all zero is not the same as no frame: the first draws no outline, a
    // null frame draws all of it.
    VECTOR_DRAW_FRAME frame{};
    style->DrawPolygon(s.dc, square, 4, square, 4, &frame);
    EXPECT_EQ(s.InkCount(), 0);
    // The surface needs no Clear here, because the drawing before left no ink.
    frame.clip = {50, -10, 200, 200};
    style->DrawPolygon(s.dc, square, 4, square, 4, &frame);
    EXPECT_TRUE(s.Ink(10, 0));     // the top edge is drawn in full, also left of the clip
    EXPECT_TRUE(s.Ink(10, 100));
    EXPECT_TRUE(s.Ink(100, 50));
    EXPECT_FALSE(s.Ink(0, 50));
    // The left edge, missing under the clip, has to come from the next drawing alone.
    s.Clear();
    style->DrawPolygon(s.dc, square, 4, square, 4, nullptr);
    EXPECT_TRUE(s.Ink(0, 50));
    style->Release();
}

TEST_F(PolygonStyles, PathsLeaveHolesAndOutlineEveryRing)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    style->AddSimple(0x00FF00, 0, -1, 0, 1.0, NewLine(set, 0x000000, 1.0), 0);
    // Both rings run in the same direction, so the hole in the middle comes from the odd-even rule
    // and not from opposite winding.
    const ov::POINT points[8] = {{5, 5}, {55, 5}, {55, 55}, {5, 55}, {20, 20}, {40, 20}, {40, 40}, {20, 40}};
    const int sizes[2] = {4, 4};
    Surface s(64, 64);
    style->DrawPath(s.dc, points, sizes, 2, points, sizes, nullptr);
    EXPECT_EQ(Rgb(s, 10, 10), 0x00FF00u);
    // (30, 30) lies inside both rings and stays ground, while the two outline checks below show
    // that the inner ring is stroked like the outer one.
    EXPECT_EQ(Rgb(s, 30, 30), 0xFFFFFFu);
    EXPECT_EQ(Rgb(s, 30, 5), 0x000000u);
    EXPECT_EQ(Rgb(s, 30, 20), 0x000000u);
    // DrawPathEx: the caller's colour.
    s.Clear();
    style->DrawPathEx(s.dc, points, sizes, 2, points, sizes, 0x0000FF, 1.0, nullptr);
    EXPECT_EQ(Rgb(s, 30, 20), 0xFF0000u);
    // Ellipses outline with the item's own pen, but only when it has an outline style.
    s.Clear();
    // DrawEllipse takes the box directly; (25, 18) is its centre and (25, 10) the top of the
    // curve.
    style->DrawEllipse(s.dc, {10, 10, 40, 26}, nullptr);
    EXPECT_EQ(Rgb(s, 25, 18), 0x00FF00u);
    EXPECT_EQ(Rgb(s, 25, 10), 0x000000u);
    s.Clear();
    style->DrawEllipseEx(s.dc, {10, 10, 40, 26}, 0x0000FF, 1.0, nullptr);
    EXPECT_EQ(Rgb(s, 25, 10), 0xFF0000u);
    // The fill itself reaches the top row, so without an outline style the pixel that was black
    // shows the green fill.
    style->GetItem(0)->SetOutlineStyle(nullptr);
    s.Clear();
    style->DrawEllipse(s.dc, {10, 10, 40, 26}, nullptr);
    EXPECT_EQ(Rgb(s, 25, 10), 0x00FF00u);
    style->Release();
}

TEST_F(PolygonStyles, PreviewInsetsByHalfTheWidth)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    // The caller owns the image that CreatePreview returns. A style without items still gives a
    // full white picture of 48 x 36 rather than null.
    std::unique_ptr<QImage> empty(style->CreatePreview(nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), QSize(48, 36));
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(empty->pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
    // Width 4 (no outline style, so only the fill shows): the ring (2, 2) .. (45, 33).
    style->AddSimple(0x000000, 0, -1, 0, 4.0, nullptr, 0);
    // The pixel positions below depend on this width: half of 4 is an inset of 2, so the right
    // edge is 48 - 1 - 2 = 45 and the lower one 36 - 1 - 2 = 33.
    ASSERT_EQ(style->GetWidth(), 4);
    std::unique_ptr<QImage> preview(style->CreatePreview(nullptr));
    EXPECT_EQ(preview->pixel(2, 2) & 0xFFFFFF, 0u);
    // The fill ends one pixel before the ring's right and lower edges, so (44, 32) is the last
    // black pixel and 45 and 33 are white again.
    EXPECT_EQ(preview->pixel(44, 32) & 0xFFFFFF, 0u);
    EXPECT_EQ(preview->pixel(1, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(preview->pixel(45, 32) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(preview->pixel(44, 33) & 0xFFFFFF, 0xFFFFFFu);
    style->Release();
}

// --- Records -------------------------------------------------------------------------------------

TEST_F(PolygonStyles, RecordsHaveTheirSizesAndBytes)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    // All types begin with the 32 bytes of the plain item: colour 4, width 8, flags 4 and the
    // outline's GUID 16. The simple item adds 12 for two colours and a hatch style; the gradient
    // adds 20 for two colours, an angle and a mode.
    const int expected[6] = {32, 44, 84, 92, 52, 60};
    for (int type = 0; type <= 5; ++type)
        EXPECT_EQ(style->CreateItem(nullptr, type)->Serialize(nullptr, nullptr, 0, 0, 0), expected[type]) << type;

    // A plain item: FF 00 00 00, the double 2.0, 02 00 00 00, sixteen zero bytes.
    COV_StylePolygonItem* plain = style->GetItem(0);
    plain->SetColor(0x0000FF);
    plain->SetWidth(2.0);
    plain->SetFlags(2);
    uint8_t bytes[32];
    ASSERT_EQ(plain->Serialize(nullptr, bytes, 0, 0, sizeof bytes), 32);
    uint8_t want[32] = {0xFF, 0, 0, 0};
    const double two = 2.0;
    std::memcpy(want + 4, &two, 8);
    want[12] = 2;
    EXPECT_EQ(std::memcmp(bytes, want, 32), 0);
    // A buffer one byte short gives 0 instead of a partial record.
    EXPECT_EQ(plain->Serialize(nullptr, bytes, 0, 0, 31), 0);

    // A picture item without a picture: n = 0 and the three doubles.
    uint8_t pic[60];
    ASSERT_EQ(style->GetItem(5)->Serialize(nullptr, pic, 0, 0, sizeof pic), 60);
    // Starts at -1 so that a zero read back must have come from the record.
    int32_t n = -1;
    std::memcpy(&n, pic + 32, 4);
    EXPECT_EQ(n, 0);
    double sx = 0;
    // After the count at 32 come the angle at 36, the horizontal scale at 44 and the vertical one
    // at 52.
    std::memcpy(&sx, pic + 44, 8);
    EXPECT_EQ(sx, 1.0);
    style->Release();
}

TEST_F(PolygonStyles, ASolidAndAGradientRoundTripIn208Bytes)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    // A name outside ASCII has to survive the trip as well.
    style->SetName("Заливка");
    style->AddSimple(0x00FF00, 0x0000FF, 3, 0x111111, 1.5, nullptr, 0)->SetFlags(2);
    style->AddGradient(0xFF0000, 0x00FFFF, 33.0, -1, 0x222222, 2.5, nullptr, 0);
    const std::vector<uint8_t> bytes = Record(style);
    // 100 bytes of style header, 4 for the item count, then 4 for the type before each item: 104 +
    // 4 + 44 + 4 + 52 = 208.
    ASSERT_EQ(bytes.size(), 208u);

    CStylePolygon* read = NewPolygon(set);
    read->CreateItem(nullptr, 3);   // replaced by what is read
    // Reading and writing share one function with a writable buffer, hence the cast; with 1 as the
    // third argument the bytes are read.
    ASSERT_EQ(read->Serialize(nullptr, const_cast<uint8_t*>(bytes.data()), 1, 0, bytes.size()), 208);
    ASSERT_EQ(read->GetItemCount(), 2);
    EXPECT_STREQ(read->GetName(), "Заливка");
    auto* simple = read->GetItem(0)->GetSimpleItem();
    auto* gradient = read->GetItem(1)->GetGradientItem();
    ASSERT_NE(simple, nullptr);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(simple->GetFillColor(), 0x00FF00u);
    EXPECT_EQ(simple->GetHatchColor(), 0x0000FFu);
    EXPECT_EQ(simple->GetHatchStyle(), 3);
    EXPECT_EQ(simple->GetFlags(), 2u);
    EXPECT_EQ(simple->GetWidth(), 1.5);
    EXPECT_EQ(gradient->GetColor1(), 0xFF0000u);
    EXPECT_EQ(gradient->GetAngle(), 33.0);
    EXPECT_EQ(gradient->GetMode(), -1);
    // Writing the copy again catches fields that no getter above has looked at.
    EXPECT_EQ(Record(read), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The brushes are rebuilt: the read style draws as the written one.
    Surface a(64, 64), b(64, 64);
    style->DrawPolygon(a.dc, kSquare, 4, kSquare, 4, nullptr);
    read->DrawPolygon(b.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_EQ(std::memcmp(a.dc->GetBits(), b.dc->GetBits(), 64 * 64 * 4), 0);
    style->Release();
    read->Release();
}

TEST_F(PolygonStyles, PatternRecordsRoundTrip)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* line = NewLine(set);
    CStyleMarker* marker = NewMarker(set);
    // The same line style serves as hatch and as outline, so its GUID has to appear twice in the
    // record.
    style->AddLine(0x0000FF, 1.5, 30.0, 3.0, 7.0, line, 0, 1.0, line, 0);
    style->AddMarker(0x00FF00, 6.0, 15.0, 1.0, 2.0, 2, 5, marker, 0, 1.0, nullptr, 0);
    QImage picture(13, 9, QImage::Format_ARGB32);
    // The colour depends on the position, so swapped rows or columns would be noticed.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            picture.setPixel(x, y, qRgb(x * 19, y * 28, (x * y * 7) & 255));
    style->AddPicture(nullptr, &picture, 20.0, 1.5, 0.75, 0, 0.0, nullptr, 0);
    const std::vector<uint8_t> bytes = Record(style);
    // The picture item is 60 bytes plus a description of 24 and 13 x 9 pixels of 4 bytes, and the
    // whole record comes to 844 bytes. The offsets below count on this layout.
    ASSERT_EQ(bytes.size(), size_t{104 + 4 + 84 + 4 + 92 + 4 + 60 + 24 + 13 * 9 * 4});
    // The GUIDs of the line style (outline at 16 and fill at 68) and of the marker style (76).
    const ov::GUID lg = GuidOf(line), mg = GuidOf(marker);
    // The first item starts at 108, after header, count and type; the marker item follows at 108 +
    // 84 + 4 = 196.
    EXPECT_EQ(std::memcmp(bytes.data() + 108 + 16, &lg, 16), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 108 + 68, &lg, 16), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 108 + 84 + 4 + 76, &mg, 16), 0);
    // The picture description: type 0, 13, 9, 52, planes 1, 32 bits, bits 0.
    const uint8_t* desc = bytes.data() + 108 + 84 + 4 + 92 + 4 + 36;
    int32_t fields[4];
    std::memcpy(fields, desc, 16);
    EXPECT_EQ(fields[0], 0);
    EXPECT_EQ(fields[1], 13);
    EXPECT_EQ(fields[2], 9);
    // Bytes to a row: 13 pixels of 4 bytes.
    EXPECT_EQ(fields[3], 52);

    CStylePolygon* read = NewPolygon(set);
    ASSERT_EQ(read->Serialize(nullptr, const_cast<uint8_t*>(bytes.data()), 1, 0, bytes.size()),
              static_cast<int>(bytes.size()));
    auto* pic = read->GetItem(2)->GetPictureItem();
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->GetBitmap(), nullptr);
    ASSERT_EQ(pic->GetBitmap()->size(), QSize(13, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(pic->GetBitmap()->pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(pic->GetAngle(), 20.0);
    EXPECT_EQ(pic->GetScaleY(), 0.75);
    auto* lf = read->GetItem(0)->GetLineItem();
    EXPECT_EQ(lf->GetSpacing(), 7.0);
    EXPECT_EQ(lf->GetOffset(), 3.0);
    auto* mf = read->GetItem(1)->GetMarkerItem();
    EXPECT_EQ(mf->GetGapY(), 5);
    EXPECT_EQ(mf->GetOffsetY(), 2.0);
    // Unbound until bound, and still written with the GUIDs they were read with.
    EXPECT_EQ(lf->GetLineStyle(), nullptr);
    EXPECT_EQ(read->GetItem(0)->GetOutlineStyle(), nullptr);
    EXPECT_EQ(Record(read), bytes);
    // `read` is in the same set as the styles it names, so the GUIDs resolve there to the very
    // same objects and no application is needed.
    read->BindItemStyles(nullptr);
    COV_StyleLine* bound = lf->GetLineStyle();
    COV_StyleMarker* boundMarker = mf->GetMarkerStyle();
    COV_StyleLine* outline = read->GetOutlineStyle();
    EXPECT_EQ(bound, line);
    EXPECT_EQ(boundMarker, marker);
    EXPECT_EQ(outline, line);
    // The style getters hand out a counted reference, so each result has to be released by whoever
    // asked for it.
    bound->Release();
    boundMarker->Release();
    outline->Release();
    style->Release();
    read->Release();
}

TEST_F(PolygonStyles, BindingFallsBackToTheManagersStylesAndRegistersThem)
{
    PolygonStyleApp app;
    // Gives the styles their way to the application, and through it to the manager with the
    // fallback styles.
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* line = NewLine(set);
    CStyleMarker* marker = NewMarker(set);
    style->AddLine(0, 1.0, 0.0, 0.0, 4.0, line, 0, 1.0, line, 0);
    style->AddMarker(0, 6.0, 0.0, 0.0, 0.0, 1, 1, marker, 0, 1.0, nullptr, 0);
    std::vector<uint8_t> bytes = Record(style);
    // A new GUID matches neither the set nor the manager. It is written over the outline, the
    // hatch line and the marker, so all three lookups have to fall back.
    const ov::GUID unknown = ov::NewGuid();
    for (size_t at : {size_t{108 + 16}, size_t{108 + 68}, size_t{108 + 84 + 4 + 76}})
        std::memcpy(bytes.data() + at, &unknown, 16);

    // A set without lines or markers, so that the counts below show exactly what binding has
    // added.
    CStyleSet fresh;
    CStylePolygon* read = NewPolygon(fresh);
    ASSERT_GT(read->Serialize(&kor, bytes.data(), 1, 0, bytes.size()), 0);
    read->BindItemStyles(&kor);
    COV_StyleLine* outline = read->GetItem(0)->GetOutlineStyle();
    COV_StyleLine* fillLine = read->GetItem(0)->GetLineItem()->GetLineStyle();
    COV_StyleMarker* fillMarker = read->GetItem(1)->GetMarkerItem()->GetMarkerStyle();
    ASSERT_NE(outline, nullptr);
    ASSERT_NE(fillMarker, nullptr);
    // The GUID is the manager's, but the style belongs to `fresh`: the fallback is registered in
    // the set of the polygon style.
    EXPECT_EQ(GuidOf(outline), GuidOf(&app.manager.realLine));
    // Outline and hatch fall back to one and the same object, which is why the set ends up with a
    // single line style.
    EXPECT_EQ(fillLine, outline);
    EXPECT_EQ(GuidOf(fillMarker), GuidOf(&app.manager.realMarker));
    EXPECT_EQ(outline->GetStyleSet(), &fresh);
    EXPECT_EQ(fresh.GetLineCount(), 1);
    EXPECT_EQ(fresh.GetMarkerCount(), 1);
    outline->Release();
    fillLine->Release();
    fillMarker->Release();
    read->Release();
    style->Release();
}

TEST_F(PolygonStyles, RemovedStylesAreReplacedWhenDrawn)
{
    PolygonStyleApp app;
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleLine* line = NewLine(set, 0x00FF00, 1.0);
    CStyleMarker* marker = NewMarker(set);
    auto* lf = style->AddLine(0, 1.0, 0.0, 0.0, 4.0, line, 0, 1.0, line, 0);
    auto* mf = style->AddMarker(0, 6.0, 0.0, 0.0, 0.0, 1, 1, marker, 0, 1.0, nullptr, 0);
    // The items still refer to both styles after the removal; the replacement is looked for when
    // the style is drawn.
    set.RemoveStyle(line);
    set.RemoveStyle(marker);
    // The surface carries the CKOR, since the draw call itself has no other way to reach the
    // manager.
    Surface s(64, 64, &kor);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    // Asked only after the drawing, because that is the step which puts the replacements in place.
    COV_StyleLine* nowLine = lf->GetLineStyle();
    COV_StyleLine* nowOutline = style->GetItem(0)->GetOutlineStyle();
    COV_StyleMarker* nowMarker = mf->GetMarkerStyle();
    EXPECT_EQ(GuidOf(nowLine), GuidOf(&app.manager.realLine));
    EXPECT_EQ(GuidOf(nowOutline), GuidOf(&app.manager.realLine));
    EXPECT_EQ(GuidOf(nowMarker), GuidOf(&app.manager.realMarker));
    EXPECT_FALSE(nowLine->IsRemoved());
    // The default styles draw: the outline along the top edge, the fill inside.
    EXPECT_TRUE(s.Ink(30, 10));
    nowLine->Release();
    nowOutline->Release();
    nowMarker->Release();
    style->Release();
}

// A style built before any set holds it keeps the outline, hatch line and marker its items are
// given, draws with them, and hands them to the set that takes it in.
TEST_F(PolygonStyles, AStyleNotYetInASetKeepsItsItemsStyles)
{
    CStyleSet lines;
    CStyleLine* line = NewLine(lines);
    CStyleMarker* marker = NewMarker(lines);
    // A null set: the style is created on its own, while its line and marker belong to `lines`.
    auto* style = new CStylePolygon(nullptr);
    auto* simple = style->AddSimple(0, 0, -1, 0, 1.0, line, 0);
    auto* lf = style->AddLine(0, 1.0, 0.0, 0.0, 4.0, line, 0, 1.0, line, 0);
    auto* mf = style->AddMarker(0, 6.0, 0.0, 0.0, 0.0, 1, 1, marker, 0, 1.0, nullptr, 0);
    COV_StylePolygonItem* plain = style->CreateItem(nullptr, 0);
    plain->SetOutlineStyle(line);
    // Covers the outline given through AddSimple, through SetOutlineStyle and through AddLine.
    for (COV_StylePolygonItem* item : {static_cast<COV_StylePolygonItem*>(simple), plain,
                                       static_cast<COV_StylePolygonItem*>(lf)}) {
        COV_StyleLine* held = item->GetOutlineStyle();
        EXPECT_EQ(held, line) << item->GetType();
        // The null checks let a failed expectation be reported without a crash on the next line.
        if (held)
            held->Release();
    }
    COV_StyleLine* hatch = lf->GetLineStyle();
    COV_StyleMarker* grid = mf->GetMarkerStyle();
    EXPECT_EQ(hatch, line);
    EXPECT_EQ(grid, marker);
    if (hatch)
        hatch->Release();
    if (grid)
        grid->Release();
    // Only the outline draws: the simple fill is white on white.
    auto* outlineOnly = new CStylePolygon(nullptr);
    outlineOnly->AddSimple(0xFFFFFF, 0xFFFFFF, -1, 0, 1.0, line, 0);
    Surface s(64, 64);
    outlineOnly->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    EXPECT_GT(s.InkCount(), 0);
    outlineOnly->Release();

    // The set that takes the style in registers what its items hold.
    CStyleSet taker;
    // AddStyle returns the set's own copy. The original stays with the test, which changes `plain`
    // and releases `style` further down.
    auto* added = dynamic_cast<CStylePolygon*>(taker.AddStyle(style));
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->GetItemCount(), 4);
    COV_StyleLine* outline = added->GetItem(0)->GetOutlineStyle();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->GetStyleSet(), &taker);
    // The copied outline keeps its GUID although it is now another object in another set.
    EXPECT_EQ(GuidOf(outline), GuidOf(line));
    COV_StyleMarker* copiedGrid = added->GetItem(2)->GetMarkerItem()->GetMarkerStyle();
    ASSERT_NE(copiedGrid, nullptr);
    EXPECT_EQ(copiedGrid->GetStyleSet(), &taker);
    // Four uses of the line, three as outline and one as hatch, lead to one entry in the set and
    // not to four.
    EXPECT_EQ(taker.GetLineCount(), 1);
    EXPECT_EQ(taker.GetMarkerCount(), 1);
    outline->Release();
    copiedGrid->Release();
    // Taking the outline away works without a set too.
    plain->SetOutlineStyle(nullptr);
    EXPECT_EQ(plain->GetOutlineStyle(), nullptr);
    style->Release();
}

TEST_F(PolygonStyles, ItemsOfADetachedStyleKeepWhatTheyHold)
{
    // On the heap, so that the set can be destroyed while its styles live on.
    auto* doomed = new CStyleSet;
    CStylePolygon* style = NewPolygon(*doomed);
    CStyleLine* line = NewLine(*doomed);
    CStyleMarker* marker = NewMarker(*doomed);
    auto* lf = style->AddLine(0, 1.0, 0.0, 0.0, 4.0, line, 0, 1.0, line, 0);
    auto* mf = style->AddMarker(0, 6.0, 0.0, 0.0, 0.0, 1, 1, marker, 0, 1.0, nullptr, 0);
    // These references have to be taken before the delete; without them the styles could go down
    // with the set.
    style->AddRef();   // the holder that outlives the set
    line->AddRef();
    marker->AddRef();
    delete doomed;
    // Destroying the set clears the style's pointer to it, and the checks below rest on that
    // state.
    ASSERT_EQ(style->GetStyleSet(), nullptr);

    CStyleSet other;
    CStyleLine* foreign = NewLine(other);
    // On a detached style neither a style from another set nor null replaces what an item holds,
    // and the marker item, which has no outline, does not gain one. A style that was never in a
    // set behaves differently: it accepts what it is given.
    lf->SetOutlineStyle(foreign);
    lf->SetLineStyle(nullptr);
    mf->SetMarkerStyle(nullptr);
    mf->SetOutlineStyle(foreign);
    COV_StyleLine* outline = lf->GetOutlineStyle();
    COV_StyleLine* fill = lf->GetLineStyle();
    COV_StyleMarker* grid = mf->GetMarkerStyle();
    EXPECT_EQ(outline, line);
    EXPECT_EQ(fill, line);
    EXPECT_EQ(grid, marker);
    EXPECT_EQ(mf->GetOutlineStyle(), nullptr);
    for (COV_StyleObject* s : std::initializer_list<COV_StyleObject*>{outline, fill, grid})
        s->Release();
    // New items and binding register nothing without a set.
    COV_StylePolygonItemSimple* simple = style->AddSimple(0, 0, -1, 0, 1.0, foreign, 0);
    ASSERT_NE(simple, nullptr);
    // The item itself is made; only the foreign outline is turned away.
    EXPECT_EQ(simple->GetOutlineStyle(), nullptr);
    // The GUID can be stored, but without a set there is nowhere to look it up, so binding leaves
    // the outline null.
    simple->SetOutlineStyleGuid(1, 2, 3, 4);
    style->BindItemStyles(nullptr);
    EXPECT_EQ(simple->GetOutlineStyle(), nullptr);
    Surface s(64, 64);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    // The line and marker that the items still hold are enough to draw with.
    EXPECT_GT(s.InkCount(), 0);
    style->Release();
    line->Release();
    marker->Release();
}

// --- Hostile records -----------------------------------------------------------------------------

// A style record with one picture item whose description and count are given.
std::vector<uint8_t> PictureRecord(int32_t type, int32_t width, int32_t height, int32_t widthBytes, uint16_t planes,
                                   uint16_t bits, int32_t n, size_t pixelBytes, size_t extra = 0)
{
    // An empty style supplies a valid 100-byte header through the base class; the count and the
    // item are then appended by hand, so that their fields can disagree with each other.
    CStylePolygon header(nullptr);
    std::vector<uint8_t> bytes(100);
    header.CStyleObject::Serialize(nullptr, bytes.data(), 0, 0, bytes.size());
    ov::ByteWriter out(bytes);
    out.I32(1);
    out.I32(OV_POLYGON_ITEM_PICTURE);
    // The shared part of an item: colour, width, flags and outline GUID, all zero.
    out.WriteZeros(32);
    out.I32(n);
    // The count covers the description and the pixels. It is written as given, even when
    // `pixelBytes` supplies fewer or more bytes than it promises.
    if (n != 0) {
        out.I32(type);
        out.I32(width);
        out.I32(height);
        out.I32(widthBytes);
        out.U16(planes);
        out.U16(bits);
        out.U32(0);
        out.WriteZeros(pixelBytes);
    }
    // The angle and then the two scales. They come after the pixels, so a reader has to step over
    // exactly n bytes to find them.
    out.F64(0.0);
    out.F64(1.0);
    out.F64(1.0);
    out.WriteZeros(extra);
    return bytes;
}

TEST_F(PolygonStyles, PictureDescriptionsAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        int32_t width, height, widthBytes;
        uint16_t planes, bits;
        int64_t n;           // -1: 24 + widthBytes × |height|
        size_t pixels;       // bytes actually present
        // Two grades of failure: a count that is negative, smaller than the description or larger
        // than the record refuses the whole style. A count that fits with a description that makes
        // no sense costs only the picture, because the reader still knows how far to skip.
        bool refused;        // the style record is refused
        bool picture;        // the item keeps a picture
    } cases[] = {
        {"fine 32 bits", 3, 2, 12, 1, 32, -1, 24, false, true},
        {"fine top-down 24 bits", 3, -2, 12, 1, 24, -1, 24, false, true},
        {"fine 16 bits", 3, 2, 8, 1, 16, -1, 16, false, true},
        {"100,000 square", 100000, 100000, 400000, 1, 32, 24 + 64, 64, false, false},
        {"height 0", 4, 0, 16, 1, 32, 24 + 16, 16, false, false},
        {"rows shorter than pixels", 4, 2, 12, 1, 32, -1, 24, false, false},
        {"8 bits without palette", 4, 2, 4, 1, 8, -1, 8, false, false},
        {"two planes", 2, 2, 8, 2, 32, -1, 16, false, false},
        {"count unlike the rows", 2, 2, 8, 1, 32, 24 + 20, 20, false, false},
        {"count past the record", 2, 2, 8, 1, 32, 24 + 4000, 16, true, false},
        {"count below the description", 2, 2, 8, 1, 32, 7, 0, true, false},
        {"negative count", 2, 2, 8, 1, 32, -50, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are counted by the absolute height, as a negative one means top-down: 12 bytes x 2
        // rows + 24 = 48. The product is formed in 64 bits before it is narrowed.
        const int32_t n = static_cast<int32_t>(c.n == -1 ? 24 + int64_t{c.widthBytes} * std::abs(c.height) : c.n);
        std::vector<uint8_t> bytes = PictureRecord(0, c.width, c.height, c.widthBytes, c.planes, c.bits, n, c.pixels);
        if (n < 24)
            bytes.resize(bytes.size() + 24);   // the description's bytes, so the count alone decides
        CStyleSet set;
        CStylePolygon* style = NewPolygon(set);
        const int used = style->Serialize(nullptr, bytes.data(), 1, 0, bytes.size());
        if (c.refused) {
            EXPECT_EQ(used, 0);
            EXPECT_EQ(style->GetItemCount(), 0);
        } else {
            // Even with its picture dropped the item uses up its full record, so whatever follows
            // would still be read from the right place.
            EXPECT_EQ(used, static_cast<int>(bytes.size()));
            ASSERT_EQ(style->GetItemCount(), 1);
            QImage* picture = style->GetItem(0)->GetPictureItem()->GetBitmap();
            EXPECT_EQ(picture != nullptr, c.picture);
            if (picture) {
                // A top-down picture comes out with a positive height.
                EXPECT_EQ(picture->size(), QSize(c.width, std::abs(c.height)));
            }
        }
        style->Release();
    }
}

TEST_F(PolygonStyles, HostileRecordsAreRefusedWhole)
{
    CStyleSet set;
    CStylePolygon* source = NewPolygon(set);
    // Null line and marker styles keep the record valid; the cases then damage one field each.
    source->AddLine(0, 1.0, 0.0, 0.0, 4.0, nullptr, 0, 1.0, nullptr, 0);
    source->AddMarker(0, 6.0, 0.0, 0.0, 0.0, 1, 1, nullptr, 0, 1.0, nullptr, 0);
    const std::vector<uint8_t> good = Record(source);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // Offsets into the record: the item count is at 100, the first item's type at 104 and its
        // fields from 108, the marker item's from 196.
        size_t at;
        // Empty means that a double is written: infinity when the name contains "infinite",
        // otherwise NaN.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"type 6", 104, {6, 0, 0, 0}},
        {"negative type", 104, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the bytes", 100, {0x00, 0x00, 0x01, 0x00}},
        {"negative count", 100, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"NaN spacing", 108 + 60, {}},
        {"infinite outline width", 108 + 4, {}},
        {"NaN marker size", 108 + 84 + 4 + 36, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.bytes.empty())
            std::memcpy(bytes.data() + c.at, std::strstr(c.name, "infinite") ? &inf : &nan, 8);
        else
            std::memcpy(bytes.data() + c.at, c.bytes.data(), c.bytes.size());
        CStylePolygon* style = NewPolygon(set);
        // An item from before the reading shows that a refused record leaves the style empty
        // rather than as it was.
        style->CreateItem(nullptr, 1);
        EXPECT_EQ(style->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
        EXPECT_EQ(style->GetItemCount(), 0);
        style->Release();
    }
    // Every cut of a good record is refused, never read past.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        // The copy holds exactly `cut` bytes, so the reader has nothing of the rest behind it and
        // must go by the size it is given.
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
        CStylePolygon* style = NewPolygon(set);
        EXPECT_EQ(style->Serialize(nullptr, part.data(), 1, 0, part.size()), 0) << cut;
        style->Release();
    }
    source->Release();
}

TEST_F(PolygonStyles, TilesAreClamped)
{
    struct LineCase {
        double extent;
        // When the extent is not valid, 10 takes its place: 10 x 2.0 gives a width of 20.
        bool valid;
        double width, spacing;
        int w, h;
    } lines[] = {
        {0.0, false, 0.05, 4.0, 1, 4},          // 10 × 0.05 is below a pixel
        {0.0, false, 2.0, 0.5, 20, 1},
        {6.0, true, 2.0, 1000.0, 12, 512},
        {1e9, true, 1e9, 1e300, 1024, 512},
        {6.0, true, -3.0, -7.0, 1, 1},
    };
    for (const LineCase& c : lines) {
        int w = 0, h = 0;
        // Width is extent times line width, held to 1 to 1024; height is the spacing, held to 1 to
        // 512. So 6 x 2.0 gives 12, a spacing of 1000 gives 512, and negative results end at 1.
        CStylePolygonItemLine::TileSize(c.extent, c.valid, c.width, c.spacing, &w, &h);
        EXPECT_EQ(w, c.w) << c.width;
        EXPECT_EQ(h, c.h) << c.spacing;
    }
    // The side is gap plus box, held to 1 to 1024: 2 + 9 = 11 and -50 + 9 becomes 1. The box is 64
    // bits wide, and INT32_MAX + 9 has to end at 1024 rather than wrap to a negative number.
    struct MarkerCase {
        int gap;
        int64_t box;
        int side;
    } markers[] = {{0, 9, 9}, {2, 9, 11}, {-50, 9, 1}, {1000000, 9, 1024}, {INT32_MIN, 9, 1}, {INT32_MAX, 9, 1024}};
    for (const MarkerCase& c : markers)
        EXPECT_EQ(CStylePolygonItemMarker::TileSide(c.gap, c.box), c.side) << c.gap;

    // Hostile gaps draw in bounded time and memory.
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    CStyleMarker* marker = NewMarker(set);
    // One gap below zero and one far above the limit, so that both clamps work in the same tile.
    auto* mf = style->AddMarker(0xFF0000, 6.0, 0.0, 0.0, 0.0, -50, 1000000, marker, 0, 1.0, nullptr, 0);
    Surface s(64, 64);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    // The gaps change after a first drawing, so a tile kept from it has to give way to one for the
    // new extremes. The pixels are not examined; the test is that both drawings finish.
    mf->SetGapX(INT32_MAX);
    mf->SetGapY(INT32_MIN);
    style->DrawPolygon(s.dc, kSquare, 4, kSquare, 4, nullptr);
    style->Release();
}

}  // namespace
