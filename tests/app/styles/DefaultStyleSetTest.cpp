// The built-in style set and its catalogues: what they hold and where, what the built-in styles
// refuse, who owns what, and the kernel copies made of them.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BuiltInStylesSupport.h"
#include "core/VirtualMem.h"
#include "platform/Guid.h"
#include "styles/StyleText.h"

using namespace builtin;

namespace {

// Copies the raw bytes of the GUID into a string, so that keys can be compared with == and kept in
// a std::set. The length is passed explicitly because a GUID may contain zero bytes, which would
// otherwise end the string early.
std::string GuidKey(COV_StyleObject* style)
{
    ov::GUID g;
    style->GetGuid(&g);
    return std::string(reinterpret_cast<const char*>(&g), sizeof(g));
}

// Every style of the set, by kind, in table order.
std::vector<COV_StyleObject*> StylesOf(COV_StyleSet* set, int kind)
{
    std::vector<COV_StyleObject*> styles;
    switch (kind) {
    case OV_STYLE_LINE:
        for (int i = 0; i < set->GetLineCount(); ++i)
            styles.push_back(set->GetLine(i));
        break;
    case OV_STYLE_MARKER:
        for (int i = 0; i < set->GetMarkerCount(); ++i)
            styles.push_back(set->GetMarker(i));
        break;
    case OV_STYLE_POLYGON:
        for (int i = 0; i < set->GetPolygonCount(); ++i)
            styles.push_back(set->GetPolygon(i));
        break;
    default:
        for (int i = 0; i < set->GetTextCount(); ++i)
            styles.push_back(set->GetText(i));
        break;
    }
    return styles;
}

// The position goes to the getter unchecked, so an index outside the table gives whatever the
// getter answers. Callers have to test the result for null before using it.
COV_StyleObject* StyleAt(COV_StyleSet* set, int kind, int position)
{
    switch (kind) {
    case OV_STYLE_LINE: return set->GetLine(position);
    case OV_STYLE_MARKER: return set->GetMarker(position);
    case OV_STYLE_POLYGON: return set->GetPolygon(position);
    default: return set->GetText(position);
    }
}

// Each test gets a fresh catalogue set. One test may therefore append the manager's defaults and
// another may end the set early without disturbing the rest.
class DefaultStyleSetTest : public testing::Test {
protected:
    void SetUp() override { set = MakeCatalogueSet(); }
    COV_StyleLine* Line(int i) { return set->GetLine(i); }
    COV_StyleMarker* Marker(int i) { return set->GetMarker(i); }
    COV_StylePolygon* Polygon(int i) { return set->GetPolygon(i); }
    SetPtr set;
};

}  // namespace

TEST_F(DefaultStyleSetTest, CataloguesFillTheirPositions)
{
    EXPECT_EQ(set->GetName(), "orv");
    EXPECT_EQ(set->GetFileName(OV_STYLE_LINE), "orv.fls");
    EXPECT_EQ(set->GetMarkerCount(), 25);
    EXPECT_EQ(set->GetLineCount(), 134);
    EXPECT_EQ(set->GetPolygonCount(), 76);
    EXPECT_EQ(set->GetTextCount(), 16);

    // The positions that other catalogues and the format plug-ins use.
    struct Place {
        int kind;
        int position;
        const char* name;
    };
    const Place places[] = {
        {OV_STYLE_MARKER, 0, "Null"},          {OV_STYLE_MARKER, 1, "Circle"},
        {OV_STYLE_MARKER, 2, "Square"},        {OV_STYLE_MARKER, 3, "Diamond"},
        {OV_STYLE_MARKER, 4, "Triangle Up"},   {OV_STYLE_MARKER, 13, "Right angle"},
        {OV_STYLE_MARKER, 14, "Arc"},          {OV_STYLE_MARKER, 15, "Angle Up"},
        {OV_STYLE_MARKER, 17, "Rect-H"},       {OV_STYLE_MARKER, 18, "Pie"},
        {OV_STYLE_MARKER, 20, "Arrow"},        {OV_STYLE_MARKER, 24, "Degree"},
        {OV_STYLE_LINE, 0, "Null"},            {OV_STYLE_LINE, 1, "Simple"},
        {OV_STYLE_LINE, 5, "Dashed 8-2"},      {OV_STYLE_LINE, 9, "Dashed 1-7"},
        {OV_STYLE_LINE, 22, "Dashed 6-2-1-2"}, {OV_STYLE_LINE, 23, "Dashed 6-2-1-2-1-2"},
        {OV_STYLE_LINE, 28, "Rail 5-10-10"},   {OV_STYLE_LINE, 33, "Rail 5-10-10"},
        {OV_STYLE_LINE, 34, "Rail 5-10-10"},   {OV_STYLE_LINE, 126, "River"},
        {OV_STYLE_LINE, 133, "12-Red-4-12-Black-4"},
        {OV_STYLE_POLYGON, 0, "Green"},        {OV_STYLE_POLYGON, 8, "Green"},
        {OV_STYLE_POLYGON, 31, "Wetlands"},    {OV_STYLE_POLYGON, 32, "Black"},
        {OV_STYLE_POLYGON, 33, "Horisontal Hatch"},
        {OV_STYLE_POLYGON, 75, "DiagonalCross5 Hatch"},
        {OV_STYLE_TEXT, 1, "Country 2"},       {OV_STYLE_TEXT, 15, "Stream"},
    };
    for (const Place& p : places) {
        COV_StyleObject* style = StyleAt(set.get(), p.kind, p.position);
        // Stops the test here when a position is empty, since the next line calls through the
        // pointer.
        ASSERT_NE(style, nullptr) << p.kind << " " << p.position;
        EXPECT_STREQ(style->GetName(), p.name) << p.kind << " " << p.position;
    }
    // Valid line positions run from 0 to 133, so 134 is the first one past the end. That and a
    // negative index both answer null.
    EXPECT_EQ(set->GetLine(134), nullptr);
    EXPECT_EQ(set->GetMarker(-1), nullptr);

    // Every style is built-in, counts 1 and has a GUID of its own; names may repeat.
    std::set<std::string> guids;
    int styles = 0;
    // Relies on the four kind constants being consecutive. StylesOf answers the texts for a value
    // it does not list, so a gap between the constants would count the 16 texts more than once and
    // the total below would no longer be 251.
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        for (COV_StyleObject* style : StylesOf(set.get(), kind)) {
            ++styles;
            EXPECT_TRUE(style->IsDefault());
            EXPECT_EQ(Kernel(style)->GetRefCount(), 1);
            EXPECT_EQ(style->GetStyleSet(), set.get());
            guids.insert(GuidKey(style));
        }
    // 134 lines, 25 markers, 76 polygons and 16 texts make 251.
    EXPECT_EQ(styles, 251);
    // The std::set drops equal keys, so reaching the same number as the styles proves that no two
    // of them share a GUID.
    EXPECT_EQ(guids.size(), 251u);

    // The manager's defaults come last, one per kind, unnamed.
    AddManagerDefaults(set.get());
    EXPECT_EQ(set->GetLineCount(), 135);
    EXPECT_EQ(set->GetMarkerCount(), 26);
    EXPECT_EQ(set->GetPolygonCount(), 77);
    EXPECT_EQ(set->GetTextCount(), 17);
    BuiltInManager manager(set.get());
    EXPECT_STREQ(manager.GetDefaultStyleLine()->GetName(), "");
    EXPECT_EQ(manager.GetDefaultStylePolygon()->GetItem(0)->GetWidth(), 1.0);
    // The default polygon is outlined by the default line itself, the same instance and not an
    // equal copy.
    COV_StyleLine* outline = manager.GetDefaultStylePolygon()->GetOutlineStyle();
    EXPECT_EQ(outline, manager.GetDefaultStyleLine());
    EXPECT_STREQ(manager.GetDefaultStyleText()->GetFaceName(), "Arial Unicode MS");
}

// Checks sample rows of each table against literal values. Comparisons of pointers, such as with
// Marker(13) or Line(1), also prove that a row refers to the set's own instance and not to a
// look-alike.
TEST_F(DefaultStyleSetTest, CatalogueValuesAsTabled)
{
    // Markers: one kernel item each, black, nothing fixed.
    for (COV_StyleObject* style : StylesOf(set.get(), OV_STYLE_MARKER)) {
        COV_StyleMarker* m = style->GetStyleMarker();
        ASSERT_EQ(m->GetItemCount(), 1) << style->GetName();
        EXPECT_EQ(m->GetItem(0)->GetColor(), 0u);
        EXPECT_EQ(m->GetItem(0)->GetFlags(), 0u);
        EXPECT_EQ(m->GetItem(0)->GetOffsetX(), 0.0);
    }
    // The last column is read according to the type column: a shape number for simple markers, a
    // ratio for arrows, a character code for characters. A double holds the small integers
    // exactly, so EXPECT_EQ is sound for all three.
    struct MarkerRow {
        int position;
        int type;
        double size, angle;
        double shapeOrRatio;   // shape, ratio, or character code
    };
    // Some rows differ in one value only: markers 4 and 5 share type, size and shape 4, and differ
    // in the angle, 0 against 180. Likewise 19 and 21 are the same arrow with ratios 0.5 and 2.0.
    const MarkerRow markers[] = {
        {0, OV_MARKER_ITEM_SIMPLE, 0.0, 0.0, 0},    {4, OV_MARKER_ITEM_SIMPLE, 7.0, 0.0, 4},
        {5, OV_MARKER_ITEM_SIMPLE, 7.0, 180.0, 4},  {8, OV_MARKER_ITEM_SIMPLE, 6.0, 0.0, 7},
        {10, OV_MARKER_ITEM_SIMPLE, 7.0, 180.0, 8}, {18, OV_MARKER_ITEM_SIMPLE, 7.0, 0.0, 16},
        {19, OV_MARKER_ITEM_ARROW, 10.0, 0.0, 0.5}, {21, OV_MARKER_ITEM_ARROW, 10.0, 0.0, 2.0},
        {22, OV_MARKER_ITEM_CHARACTER, 20.0, 0.0, 35}, {24, OV_MARKER_ITEM_CHARACTER, 20.0, 0.0, 176},
    };
    for (const MarkerRow& r : markers) {
        // Adds the marker's position to any failure message in this round, as the checks
        // themselves print only values.
        SCOPED_TRACE(r.position);
        COV_StyleMarkerItem* item = Marker(r.position)->GetItem(0);
        EXPECT_EQ(item->GetType(), r.type);
        EXPECT_EQ(item->GetSize(), r.size);
        EXPECT_EQ(item->GetAngle(), r.angle);
        // The accessor has to match the item's type. The last branch takes whatever is neither
        // simple nor arrow as a character, so a row of a further type needs a branch of its own.
        if (r.type == OV_MARKER_ITEM_SIMPLE)
            EXPECT_EQ(item->GetSimple()->GetShape(), r.shapeOrRatio);
        else if (r.type == OV_MARKER_ITEM_ARROW)
            EXPECT_EQ(item->GetArrow()->GetRatio(), r.shapeOrRatio);
        else
            EXPECT_EQ(item->GetCharacter()->GetCharCode(), r.shapeOrRatio);
    }
    EXPECT_STREQ(Marker(24)->GetItem(0)->GetCharacter()->GetFaceName(), "Symbol");
    EXPECT_STREQ(Marker(23)->GetItem(0)->GetCharacter()->GetFaceName(), "Arial");

    // Lines: items by kind, widths, caps, offsets, templates and end markers.
    COV_StyleLine* null = Line(0);
    // The "Null" line is not empty: it holds one simple item with no dash and width 0. Code that
    // reads item 0 of a line therefore works on it as on the other rows.
    ASSERT_EQ(null->GetItemCount(), 1);
    ASSERT_NE(null->GetItem(0)->GetItemSimple(), nullptr);
    EXPECT_EQ(null->GetItem(0)->GetItemSimple()->GetDashStyle(), OV_DASH_NONE);
    EXPECT_EQ(null->GetItem(0)->GetBaseWidth(), 0.0);

    COV_StyleLine* rail = Line(28);
    ASSERT_EQ(rail->GetItemCount(), 3);
    COV_StyleLineItemNormal* first = rail->GetItem(0)->GetItemNormal();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCap(), OV_CAP_FLAT);
    // The two outer items carry the same offset with opposite signs, which puts them on either
    // side of the line.
    EXPECT_EQ(first->GetLineProperty()->GetOffset(), 1.500001);
    EXPECT_EQ(rail->GetItem(1)->GetItemNormal()->GetLineProperty()->GetOffset(), -1.500001);
    COV_StyleLineTemplate* tmpl = first->GetTemplate();
    // The count is in elements of two values each, so a count of 2 goes with the four floats read
    // below.
    ASSERT_EQ(tmpl->GetCount(), 2);
    // Thirds have no exact binary form, so the values are compared with EXPECT_FLOAT_EQ, which
    // allows for rounding in the last places. The offsets above are plain constants and are
    // compared exactly.
    const float expected[4] = {1e-9f, 5.0f / 3, 1.0f / 3, 14.0f / 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(tmpl->GetValues()[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(tmpl->GetScale(), 1.0f / 3);
    // The third item has a template object too, but an empty one: the template is there to be
    // asked and its count is 0.
    EXPECT_EQ(rail->GetItem(2)->GetItemNormal()->GetTemplate()->GetCount(), 0);
    // The widest item counts its offset on both sides: 3 + 2 × 1.500001.
    EXPECT_EQ(rail->GetWidth(), 6);

    COV_StyleLine* cup = Line(61);
    EXPECT_FLOAT_EQ(cup->GetItem(0)->GetItemNormal()->GetTemplate()->GetValues()[1], 16777215.0f);
    // Item 1 keeps its colour fixed while item 0 is free. The flag decides which items take part
    // when the style is asked for its colour or given a new one.
    EXPECT_EQ(cup->GetItem(1)->GetFlags(), OV_LINE_COLOR_FIXED);
    EXPECT_EQ(cup->GetItem(0)->GetFlags(), 0u);

    // The colour of a style is its first free item's.
    EXPECT_EQ(Line(62)->GetColor(), 0x0000FFu);
    EXPECT_EQ(Line(120)->GetColor(), 0x00FFFFu);
    EXPECT_EQ(Line(126)->GetColor(), 0xFF7F00u);
    EXPECT_EQ(Line(131)->GetItem(0)->GetColor(), 0xFFBFFFu);

    COV_StyleLineProperty* ends = Line(60)->GetItem(0)->GetItemNormal()->GetLineProperty();
    EXPECT_EQ(ends->GetStartMarker(), Marker(13));
    EXPECT_EQ(ends->GetEndMarker(), Marker(13));
    // The start and end use the same marker, turned by -45 and 135 degrees. The two angles are 180
    // degrees apart, so the markers at the two ends face opposite ways.
    EXPECT_EQ(ends->GetStartAngle(), -45.0);
    EXPECT_EQ(ends->GetEndAngle(), 135.0);
    EXPECT_EQ(ends->GetEndSize(), 5.0);
    EXPECT_EQ(Line(77)->GetItem(0)->GetItemNormal()->GetLineProperty()->GetStartColor(), 0x0000FFu);
    // The two ends are independent: this row has no marker at its end, and the getter then answers
    // null.
    EXPECT_EQ(Line(77)->GetItem(0)->GetItemNormal()->GetLineProperty()->GetEndMarker(), nullptr);

    COV_StyleLine* shore = Line(110);
    ASSERT_EQ(shore->GetItemCount(), 2);
    // The item accessors answer null when the item is of another kind, so the assertion checks the
    // kind and guards the calls that follow.
    COV_StyleLineItemMarker* arc = shore->GetItem(1)->GetItemMarker();
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->GetMarkerStyle(), Marker(14));
    EXPECT_EQ(arc->GetAngle(), 180.0);
    // Offset -5 here and 5 on item 0 place the two marker rows at equal distances on opposite
    // sides of the line.
    EXPECT_EQ(arc->GetLineProperty()->GetOffset(), -5.0);
    EXPECT_EQ(shore->GetItem(0)->GetItemMarker()->GetLineProperty()->GetOffset(), 5.0);

    COV_StyleLineItemHash* cross = Line(37)->GetItem(1)->GetItemHash();
    ASSERT_NE(cross, nullptr);
    // A hash item has two widths that are easily confused: the hash width, 1 here, and the base
    // width, 6 here.
    EXPECT_EQ(cross->GetAngle(), 135.0);
    EXPECT_EQ(cross->GetHashWidth(), 1.0);
    EXPECT_EQ(cross->GetBaseWidth(), 6.0);

    // Polygons.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Polygon(i)->GetItem(0)->GetOutlineStyle(), nullptr) << i;
    EXPECT_EQ(Polygon(3)->GetItem(0)->GetColor(), 0xEB6540u);
    // Polygons 0 to 2 have no outline and this one has, so code that walks the fills must accept a
    // null outline style.
    EXPECT_EQ(Polygon(3)->GetItem(0)->GetOutlineStyle(), Line(1));
    EXPECT_EQ(Polygon(4)->GetItem(0)->GetColor(), 0x000000u);
    // Polygons 0 and 8 are both called "Green" but have different fills, 0x73B273 and 0xBEFFD3.
    // Looking either up by name alone would be ambiguous.
    EXPECT_EQ(Polygon(0)->GetItem(0)->GetSimpleItem()->GetFillColor(), 0x73B273u);
    EXPECT_EQ(Polygon(8)->GetItem(0)->GetSimpleItem()->GetFillColor(), 0xBEFFD3u);
    COV_StylePolygon* wetlands = Polygon(31);
    ASSERT_EQ(wetlands->GetItemCount(), 3);
    // The plain fill comes last in the item list, after the pattern items. The hatch polygons
    // further down keep the same order.
    ASSERT_NE(wetlands->GetItem(2)->GetSimpleItem(), nullptr);
    EXPECT_EQ(wetlands->GetItem(2)->GetSimpleItem()->GetFillColor(), 0xF2DB97u);
    EXPECT_EQ(wetlands->GetItem(0)->GetLineItem()->GetOffset(), 1.0);
    COV_StylePolygon* chemical = Polygon(26);
    // This polygon has no plain fill at all: its three items are all line fills, so its last item
    // has no simple part.
    ASSERT_EQ(chemical->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(chemical->GetItem(i)->GetLineItem(), nullptr) << i;
    EXPECT_EQ(chemical->GetItem(0)->GetLineItem()->GetLineStyle(), Line(22));
    EXPECT_EQ(chemical->GetItem(1)->GetLineItem()->GetLineStyle(), Line(23));
    EXPECT_EQ(Polygon(23)->GetItem(1)->GetLineItem()->GetLineStyle(), Line(5));
    EXPECT_EQ(Polygon(23)->GetItem(1)->GetOutlineStyle(), nullptr);
    EXPECT_EQ(Polygon(35)->GetItem(0)->GetSimpleItem()->GetHatchStyle(), 3);
    EXPECT_EQ(Polygon(39)->GetItem(0)->GetSimpleItem()->GetHatchStyle(), 17);
    // Rows 46 to 75 are 30 polygons in six groups of five variants, so the expected values can be
    // computed from the row number.
    for (int i = 46; i < 76; ++i) {
        COV_StylePolygon* p = Polygon(i);
        COV_StylePolygonItemSimple* bottom = p->GetItem(p->GetItemCount() - 1)->GetSimpleItem();
        ASSERT_NE(bottom, nullptr) << i;
        EXPECT_EQ(bottom->GetFillColor(), 0xFFFFFFu) << i;
        // The first four groups, rows 46 to 65, have one line fill over the white one. The last
        // two groups, rows 66 to 75, have one more item, which makes three.
        EXPECT_EQ(p->GetItemCount(), i >= 66 ? 3 : 2) << i;
        // Variants 1 to 5: width 1, 4 (2 for the single diagonals), 1, 2, 1.
        const int variant = (i - 46) % 5, group = (i - 46) / 5;
        // Only the second entry depends on the group, which is why the array is built again for
        // each row.
        const double widths[5] = {1.0, group == 2 || group == 3 ? 2.0 : 4.0, 1.0, 2.0, 1.0};
        const double spacings[5] = {8.0, 8.0, 4.0, 4.0, 2.0};
        EXPECT_EQ(p->GetItem(0)->GetLineItem()->GetLineWidth(), widths[variant]) << i;
        EXPECT_EQ(p->GetItem(0)->GetLineItem()->GetSpacing(), spacings[variant]) << i;
    }

    // Texts: centred, unturned; the five water names blue and italic; one shadow.
    int italic = 0, shadows = 0;
    for (COV_StyleObject* style : StylesOf(set.get(), OV_STYLE_TEXT)) {
        COV_StyleText* t = style->GetStyleText();
        EXPECT_EQ(t->GetHAlign(), 1);
        EXPECT_EQ(t->GetVAlign(), 1);
        EXPECT_EQ(t->GetAngle(), 0.0);
        EXPECT_EQ(t->GetOffsetX(), 0.0);
        // Compares the whole flag value, so a text that is italic and something else as well would
        // not be counted here.
        if (t->GetFontFlags() == OV_TEXT_ITALIC) {
            ++italic;
            // Colours keep blue in the high byte and red in the low one: 0xE65C00 is blue E6,
            // green 5C, red 00.
            EXPECT_EQ(style->GetColor(), 0xE65C00u) << style->GetName();
        }
        if (t->GetProperties()->GetShadowOffsetX() != 0.0) {
            ++shadows;
            EXPECT_STREQ(style->GetName(), "Country 2");
            EXPECT_EQ(t->GetProperties()->GetShadowColor(), 0xD5D5D6u);
        }
    }
    // The totals give the conditional checks above their force. If no text were italic or
    // shadowed, those checks would simply not run and the loop would pass.
    EXPECT_EQ(italic, 5);
    EXPECT_EQ(shadows, 1);
    EXPECT_STREQ(set->GetText(0)->GetFaceName(), "Times New Roman");
    EXPECT_EQ(set->GetText(0)->GetWidth(), 14);
}

// Every style an item refers to is the set's own instance; the builders register nothing new.
TEST_F(DefaultStyleSetTest, ItemsReferToTheSetsOwnStyles)
{
    std::set<COV_StyleMarker*> markers;
    for (COV_StyleObject* m : StylesOf(set.get(), OV_STYLE_MARKER))
        markers.insert(m->GetStyleMarker());
    std::set<COV_StyleLine*> lines;
    for (COV_StyleObject* l : StylesOf(set.get(), OV_STYLE_LINE))
        lines.insert(l->GetStyleLine());
    int hashes = 0, markerItems = 0, endMarkers = 0, outlines = 0;
    for (COV_StyleLine* line : lines)
        for (int i = 0; i < line->GetItemCount(); ++i) {
            COV_StyleLineItem* item = line->GetItem(i);
            // An item answers its accessor only for its own kind, so the pointer doubles as the
            // kind test.
            if (COV_StyleLineItemHash* h = item->GetItemHash()) {
                ++hashes;
                EXPECT_EQ(h->GetLineStyle(), Line(1)) << line->GetName();
            }
            // Stays null for hash and simple items. Marker and normal items set it, and only for
            // these are the start and end markers examined.
            COV_StyleLineProperty* property = nullptr;
            if (COV_StyleLineItemMarker* m = item->GetItemMarker()) {
                ++markerItems;
                EXPECT_EQ(markers.count(m->GetMarkerStyle()), 1u) << line->GetName();
                property = m->GetLineProperty();
            }
            if (COV_StyleLineItemNormal* n = item->GetItemNormal())
                property = n->GetLineProperty();
            if (property)
                for (COV_StyleMarker* end : {property->GetStartMarker(), property->GetEndMarker()})
                    if (end) {
                        // Counts ends and not items, so a line with markers at both ends adds two.
                        // A missing end is allowed and skipped.
                        ++endMarkers;
                        EXPECT_EQ(markers.count(end), 1u) << line->GetName();
                    }
        }
    for (COV_StyleObject* p : StylesOf(set.get(), OV_STYLE_POLYGON))
        for (int i = 0; i < p->GetStylePolygon()->GetItemCount(); ++i) {
            COV_StylePolygonItem* item = p->GetStylePolygon()->GetItem(i);
            if (COV_StyleLine* outline = item->GetOutlineStyle()) {
                // Outlines are counted per fill item, so a polygon with several outlined items
                // adds more than one.
                ++outlines;
                EXPECT_EQ(lines.count(outline), 1u);
            }
            if (COV_StylePolygonItemLine* hatch = item->GetLineItem()) {
                EXPECT_EQ(lines.count(hatch->GetLineStyle()), 1u);
            }
        }
    // Exact totals keep the loops from passing on nothing, for example when an accessor answered
    // null throughout. The outline sum comes to 73.
    EXPECT_EQ(hashes, 4);
    EXPECT_EQ(markerItems, 26);
    EXPECT_EQ(endMarkers, 20);
    EXPECT_EQ(outlines, 1 + 18 + 10 + 1 + 13 + 30);
    // Nothing the items attached made the tables grow.
    EXPECT_EQ(set->GetMarkerCount(), 25);
    EXPECT_EQ(set->GetLineCount(), 134);
    // The 26 marker items and 20 line ends above refer to these markers, yet each marker still
    // counts 1: references among built-in styles are not counted.
    for (COV_StyleMarker* m : markers)
        EXPECT_EQ(Kernel(m)->GetRefCount(), 1);
}

// Everything that would change a built-in style through the interfaces changes nothing.
TEST_F(DefaultStyleSetTest, RefusedOperationsChangeNothing)
{
    // Ordinary kernel styles serve as the material to attach. They do count their references, so
    // an attachment that went through would show in the counts checked after the loop.
    CStyleSet kernelSet;
    COV_StyleLine* other = kernelSet.CreateStyle(OV_STYLE_LINE)->GetStyleLine();
    COV_StyleMarker* otherMarker = kernelSet.CreateStyle(OV_STYLE_MARKER)->GetStyleMarker();
    // Gives both helper styles an item, so that the AddItem and ReplaceItem calls are offered a
    // real one and are not refused merely for a null pointer.
    other->AddSimple(0, 1.0, 0, 0);
    otherMarker->AddSimple(0, 5.0, 0.0, 0, 1, 0.0, 0.0);
    // The rows are chosen for what they hold: 37 has hash items, 60 has markers at its ends, 53
    // has a marker item, and polygon 22 has line fills with outlines.
    COV_StyleLine* cross = Line(37);
    COV_StyleLine* dashed = Line(60);
    COV_StyleLine* markerLine = Line(53);
    COV_StyleMarker* marker = Marker(20);
    COV_StylePolygon* overlay = Polygon(22);
    COV_StyleLineItem* item = other->GetItem(0);

    // An operation that returns nothing either reads the value back inside its call or, like
    // RemoveAll, returns true outright. For the latter only the item count compared in the loop
    // can tell that nothing was removed.
    struct Refusal {
        const char* what;
        std::function<bool()> call;   // true: the answer is the refusal's
        COV_StyleObject* style;
    };
    // The lambdas capture by reference and run only in the loop below, while the local styles they
    // use are still alive.
    const std::vector<Refusal> refusals = {
        {"line AddItem", [&] { return !cross->AddItem(item); }, cross},
        {"line CreateItem", [&] { return !cross->CreateItem(OV_LINE_ITEM_NORMAL); }, cross},
        {"line AddHash", [&] { return !cross->AddHash(0, 1, 0, other, 0, 1, 0); }, cross},
        {"line AddMarker", [&] { return !cross->AddMarker(0, 1, 0, otherMarker, 0, 0); }, cross},
        {"line AddNormal", [&] { return !cross->AddNormal(0, 1, 0, 0, 0, 0); }, cross},
        {"line AddSimple", [&] { return !cross->AddSimple(0, 1, 0, 0); }, cross},
        {"line RemoveAll", [&] { cross->RemoveAll(false); return true; }, cross},
        {"line ReplaceItem", [&] { return !cross->ReplaceItem(0, item); }, cross},
        {"marker AddItem", [&] { return !marker->AddItem(otherMarker->GetItem(0)); }, marker},
        {"marker CreateItem", [&] { return !marker->CreateItem(1); }, marker},
        {"marker AddArrow", [&] { return !marker->AddArrow(0, 1, 0, 0, 1, 0, 0); }, marker},
        {"marker AddCharacter", [&] { return !marker->AddCharacter(65, "Arial", 0, 1, 0, 0, 0, 0); }, marker},
        {"marker AddSimple", [&] { return !marker->AddSimple(0, 1, 0, 0, 1, 0, 0); }, marker},
        {"marker RemoveAll", [&] { marker->RemoveAll(); return true; }, marker},
        {"marker ReplaceItem", [&] { return !marker->ReplaceItem(0, otherMarker->GetItem(0)); }, marker},
        {"polygon AddItem", [&] { return !overlay->AddItem(overlay->GetItem(0)); }, overlay},
        {"polygon CreateItem", [&] { return !overlay->CreateItem(nullptr, 1); }, overlay},
        {"polygon AddGradient", [&] { return !overlay->AddGradient(0, 0, 0, -1, 0, 0, nullptr, 0); }, overlay},
        {"polygon AddLine", [&] { return !overlay->AddLine(0, 1, 0, 0, 8, other, 0, 0, nullptr, 0); }, overlay},
        {"polygon AddMarker",
         [&] { return !overlay->AddMarker(0, 1, 0, 0, 0, 1, 1, otherMarker, 0, 0, nullptr, 0); }, overlay},
        {"polygon AddPicture", [&] { return !overlay->AddPicture(nullptr, nullptr, 0, 1, 1, 0, 0, nullptr, 0); },
         overlay},
        {"polygon AddSimple", [&] { return !overlay->AddSimple(0, 0, -1, 0, 0, nullptr, 0); }, overlay},
        {"polygon RemoveAll", [&] { overlay->RemoveAll(false); return true; }, overlay},
        {"polygon ReplaceItem", [&] { return !overlay->ReplaceItem(0, overlay->GetItem(1)); }, overlay},
        {"hash SetLineStyle",
         [&] { cross->GetItem(0)->GetItemHash()->SetLineStyle(other); return cross->GetItem(0)->GetItemHash()->GetLineStyle() == Line(1); },
         cross},
        {"marker item SetMarkerStyle",
         [&] {
             markerLine->GetItem(0)->GetItemMarker()->SetMarkerStyle(otherMarker);
             return markerLine->GetItem(0)->GetItemMarker()->GetMarkerStyle() == Marker(13);
         },
         markerLine},
        {"property SetStartMarker",
         [&] {
             COV_StyleLineProperty* p = dashed->GetItem(0)->GetItemNormal()->GetLineProperty();
             // Tries one end with another marker and the other with null, since replacing and
             // clearing must both be refused.
             p->SetStartMarker(otherMarker);
             p->SetEndMarker(nullptr);
             return p->GetStartMarker() == Marker(13) && p->GetEndMarker() == Marker(13);
         },
         dashed},
        {"end marker SetMarkerStyle",
         [&] {
             auto* property = static_cast<CDefaultStyleLineProperty*>(dashed->GetItem(0)->GetItemNormal()->GetLineProperty());
             return !property->Start()->SetMarkerStyle(otherMarker) && property->Start()->PeekMarkerStyle() == Marker(13);
         },
         dashed},
        {"fill SetOutlineStyle",
         [&] { overlay->GetItem(0)->SetOutlineStyle(other); return overlay->GetItem(0)->GetOutlineStyle() == Line(1); },
         overlay},
        {"fill SetLineStyle",
         [&] {
             overlay->GetItem(0)->GetLineItem()->SetLineStyle(nullptr);
             return overlay->GetItem(0)->GetLineItem()->GetLineStyle() == Line(1);
         },
         overlay},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Only line, marker and polygon styles are expected: anything else lands in the polygon
        // branch. A text refusal would need a branch of its own here and in the second count
        // below.
        const int items = r.style->GetKind() == OV_STYLE_LINE     ? r.style->GetStyleLine()->GetItemCount()
                          : r.style->GetKind() == OV_STYLE_MARKER ? r.style->GetStyleMarker()->GetItemCount()
                                                                   : r.style->GetStylePolygon()->GetItemCount();
        // The call has to stay between the two counts, because for the operations without an
        // answer their comparison is the actual test.
        EXPECT_TRUE(r.call());
        const int after = r.style->GetKind() == OV_STYLE_LINE     ? r.style->GetStyleLine()->GetItemCount()
                          : r.style->GetKind() == OV_STYLE_MARKER ? r.style->GetStyleMarker()->GetItemCount()
                                                                   : r.style->GetStylePolygon()->GetItemCount();
        EXPECT_EQ(after, items);
        EXPECT_EQ(Kernel(r.style)->GetRefCount(), 1);
    }
    // Still held by their own set alone, so none of the refused calls kept a reference to them.
    EXPECT_EQ(Kernel(other)->GetRefCount(), 1);
    EXPECT_EQ(Kernel(otherMarker)->GetRefCount(), 1);

    // The marker and picture fills: only the append operations make them.
    CDefaultStyleSet own("own");
    auto* fills = new CDefaultStylePolygon(&own, "fills");
    // Registering hands the style over to the set, so the test does not destroy it. Items may be
    // added before or after: this polygon is filled after it is registered, the marker below
    // before.
    ov::RegisterBuiltIn(&own, fills);
    auto* m = new CDefaultStyleMarker(&own, "m");
    m->AppendSimple(0, 5.0, 0.0, 0, 1);
    ov::RegisterBuiltIn(&own, m);
    COV_StylePolygonItemMarker* markerFill =
        fills->AppendMarker(0xFF, 6.0, 10.0, 1.0, 2.0, 3, 4, m, 0, 0.0, nullptr, 99);
    ASSERT_NE(markerFill, nullptr);
    EXPECT_EQ(markerFill->GetMarkerStyle(), m);
    EXPECT_EQ(markerFill->GetGapY(), 4);
    // The closing argument 99 does not end up in the flags, which stay 0.
    EXPECT_EQ(markerFill->GetFlags(), 0u);
    markerFill->SetMarkerStyle(otherMarker);
    EXPECT_EQ(markerFill->GetMarkerStyle(), m);
    QImage picture(4, 4, QImage::Format_ARGB32);
    // A QImage made from a size and a format has undefined pixels until it is filled.
    picture.fill(Qt::red);
    COV_StylePolygonItemPicture* pictureFill =
        fills->AppendPicture(nullptr, &picture, 0.0, 1.0, 1.0, 0, 0.0, nullptr, 0);
    ASSERT_NE(pictureFill, nullptr);
    QImage* held = pictureFill->GetBitmap();
    ASSERT_NE(held, nullptr);
    pictureFill->SetBitmap(new QImage(2, 2, QImage::Format_ARGB32));   // refused, and not leaked
    EXPECT_EQ(pictureFill->GetBitmap(), held);
    // Both fills are still there: the refused setters neither replaced nor dropped an item.
    EXPECT_EQ(fills->GetItemCount(), 2);
}

// The set takes built-in styles only, creates nothing, removes nothing and reads no record.
TEST_F(DefaultStyleSetTest, SetRefusesWhatWouldChangeIt)
{
    // One style of each kind, so that the record stored further down would offer something to
    // every table if it were read.
    CStyleSet kernelSet;
    COV_StyleObject* kernelLine = kernelSet.CreateStyle(OV_STYLE_LINE);
    kernelLine->GetStyleLine()->AddSimple(0, 1.0, 0, 0);
    kernelSet.CreateStyle(OV_STYLE_MARKER);
    kernelSet.CreateStyle(OV_STYLE_POLYGON);
    kernelSet.CreateStyle(OV_STYLE_TEXT);
    // Reads the set anew on each call, so it gives the state at that moment and not the one at its
    // definition.
    auto counts = [&] {
        return std::vector<int>{set->GetLineCount(), set->GetMarkerCount(), set->GetPolygonCount(),
                                set->GetTextCount()};
    };
    const std::vector<int> before = counts();

    EXPECT_EQ(set->AddStyle(kernelLine), nullptr);
    EXPECT_EQ(set->AddStyle(nullptr), nullptr);
    EXPECT_EQ(set->AddLine(kernelLine->GetStyleLine()), nullptr);
    EXPECT_EQ(set->CreateStyle(OV_STYLE_LINE), nullptr);
    EXPECT_EQ(set->CreateStyleWithGuid(OV_STYLE_LINE, 1, 2, 3, 4), nullptr);
    set->RemoveStyle(Line(0));
    set->RemoveAllLines();
    set->RemoveAllMarkers();
    set->RemoveAllPolygons();
    set->RemoveAllTexts();
    // The built-in set survives its own Delete and can be asked right afterwards. For a kernel set
    // the same call ends the set, as the test of the copies uses it.
    set->Delete();
    EXPECT_EQ(counts(), before);
    EXPECT_STREQ(Line(0)->GetName(), "Null");
    EXPECT_FALSE(Line(0)->IsRemoved());

    // A second built-in style under a present GUID answers the present one.
    CDefaultStyleSet own("own");
    auto* twin = new CDefaultStyleLine(nullptr, "twin");
    uint32_t words[4];
    CStyleObject::GuidToWords(Kernel(Line(7))->StoredGuid(), words);
    twin->SetGuid(words[0], words[1], words[2], words[3]);
    // This is not answered like the refusals above: the caller gets the style that already holds
    // the GUID, not null and not the twin.
    EXPECT_EQ(set->AddStyle(twin), Line(7));
    EXPECT_EQ(counts(), before);
    // The set did not take the twin over, so the test has to destroy it.
    twin->Destroy();

    // A stored set record (flat or paged) read into the built-in set adds nothing.
    const int size = kernelSet.Serialize(nullptr, nullptr, 0, 0, 0);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> record(static_cast<size_t>(size));
    ASSERT_EQ(kernelSet.Serialize(nullptr, record.data(), 0, 0, record.size()), size);
    // The third argument turns the call from writing, 0, to reading, 1. The record is valid and of
    // full length, so the 0 comes from the built-in set and not from damaged input.
    EXPECT_EQ(set->Serialize(nullptr, record.data(), 1, 0, record.size()), 0);
    EXPECT_EQ(counts(), before);
    // The name is checked as well, because a set record could otherwise replace it even while no
    // style is added.
    EXPECT_EQ(set->GetName(), "orv");
    const std::string folder = std::filesystem::temp_directory_path().string();
    Ckor_VirtualMem memory;
    ASSERT_EQ(memory.InitMemory(0, folder.c_str(), nullptr, 1), 1);
    ASSERT_EQ(kernelSet.SerializeVM(nullptr, &memory, 0, 0, 1), size);
    // Reads from the place just written, with the fourth argument now 1 for reading. The paged
    // path has its own entry point, so refusing the flat record does not cover it.
    EXPECT_EQ(set->SerializeVM(nullptr, &memory, 0, 1, 1), 0);
    EXPECT_EQ(counts(), before);
    // Writing stays the kernel's.
    EXPECT_GT(set->Serialize(nullptr, nullptr, 0, 0, 0), 0);
}

// Counting changes nothing on a built-in style; its GUID never renews.
TEST_F(DefaultStyleSetTest, BuiltInStylesDoNotCount)
{
    // The casts give the list one element type, without which the loop could not deduce it from
    // four different pointer types.
    for (COV_StyleObject* style : {static_cast<COV_StyleObject*>(Line(3)), static_cast<COV_StyleObject*>(Marker(3)),
                                   static_cast<COV_StyleObject*>(Polygon(3)),
                                   static_cast<COV_StyleObject*>(set->GetText(3))}) {
        SCOPED_TRACE(style->GetKind());
        // One Release too many would end a counted style at count 1. A million of them shows that
        // the number is really ignored and not just started high.
        for (int i = 0; i < 1000000; ++i)
            style->Release();
        EXPECT_EQ(style->Release(), 1);
        EXPECT_EQ(style->AddRef(), 1);
        const std::string guid = GuidKey(style);
        style->SetGuidPending(true);
        // The key is read before and after the request for a new GUID, so that a renewal on the
        // next read would be noticed.
        EXPECT_EQ(GuidKey(style), guid);
        Kernel(style)->SetRemoved(true);
        EXPECT_FALSE(style->IsRemoved());
        EXPECT_EQ(style->GetStyleSet(), set.get());
    }
}

// What still works on a built-in style, the builders' edges, and attaching without a set.
TEST_F(DefaultStyleSetTest, BuildersAndKernelOperations)
{
    CDefaultStyleSet own("own");
    auto* line = new CDefaultStyleLine(&own, "line");
    ov::RegisterBuiltIn(&own, line);
    // A line without items answers width 1, not 0.
    EXPECT_EQ(line->GetWidth(), 1);
    line->AddItemNormal(0x0000FF, 2.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0);
    line->AddItemSimple(0x00FF00, 7.0, OV_LINE_COLOR_FIXED, OV_DASH_SOLID);
    // The width is that of the widest item, 7 against 2. The colour still comes from item 0,
    // because item 1 is fixed.
    EXPECT_EQ(line->GetWidth(), 7);
    EXPECT_EQ(line->GetColor(), 0x0000FFu);
    line->MoveItemDown(0);
    // Moving item 0 down brings the item of width 7 to the front, and moving item 1 up puts the
    // first order back. The checks after this depend on that order.
    EXPECT_EQ(line->GetItem(0)->GetBaseWidth(), 7.0);
    line->MoveItemUp(1);
    EXPECT_EQ(line->GetItem(0)->GetBaseWidth(), 2.0);
    line->SetColor(0x123456);
    // SetColor reaches the free item only; the fixed one keeps 0x00FF00.
    EXPECT_EQ(line->GetItem(0)->GetColor(), 0x123456u);
    EXPECT_EQ(line->GetItem(1)->GetColor(), 0x00FF00u);
    // Removing a single item works on a built-in style, although RemoveAll is refused. The item of
    // width 2 remains, and the last check of this test counts it again.
    line->RemoveItem(1);
    EXPECT_EQ(line->GetItemCount(), 1);

    auto* marker = new CDefaultStyleMarker(&own, "marker");
    ov::RegisterBuiltIn(&own, marker);
    EXPECT_NE(marker->AppendCharacter(176, "Symbol", 0, 20.0, 0.0, 0), nullptr);
    EXPECT_GT(marker->GetWidth(), 0);
    struct MakeCase {
        int kind;
        int type;   // -1: nothing made
    };
    // CreateDefaultItem does make items where the interface's CreateItem refuses. Kinds 0 to 3 are
    // valid, while 4 and -1 lie just outside and must add nothing.
    for (const MakeCase& c : {MakeCase{0, OV_MARKER_ITEM_PLAIN}, MakeCase{1, OV_MARKER_ITEM_SIMPLE},
                              MakeCase{2, OV_MARKER_ITEM_CHARACTER}, MakeCase{3, OV_MARKER_ITEM_ARROW},
                              MakeCase{4, -1}, MakeCase{-1, -1}}) {
        const int n = marker->GetItemCount();
        COV_StyleMarkerItem* made = marker->CreateDefaultItem(c.kind);
        EXPECT_EQ(made ? made->GetType() : -1, c.type) << c.kind;
        EXPECT_EQ(marker->GetItemCount(), n + (made ? 1 : 0));
    }
    marker->RemoveItem(0);
    // One character and four made items are five, less the one removed.
    EXPECT_EQ(marker->GetItemCount(), 4);

    auto* polygon = new CDefaultStylePolygon(&own, "polygon");
    ov::RegisterBuiltIn(&own, polygon);
    COV_StylePolygonItemGradient* gradient = polygon->AppendGradient(0x0000FF, 0xFF0000, 30.0, -1, 0x00FF00, 3.0, line, 0);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->GetColor2(), 0xFF0000u);
    EXPECT_EQ(gradient->GetOutlineStyle(), line);
    // Appending recomputes the style: its width follows the outline.
    EXPECT_EQ(polygon->GetWidth(), 3);
    // Kinds 0 to 5 each add one item and 6 is the first that does not exist. The same upper limit
    // has to be kept here if a kind is added.
    for (int kind = 0; kind <= 6; ++kind) {
        const int n = polygon->GetItemCount();
        COV_StylePolygonItem* made = polygon->CreateDefaultItem(nullptr, kind);
        SCOPED_TRACE(kind);
        if (kind > 5) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetType(), kind);
        EXPECT_EQ(polygon->GetItemCount(), n + 1);
        EXPECT_EQ(made->GetOutlineStyle(), nullptr);
        const bool builtInClass = dynamic_cast<CDefaultStylePolygonItemLine*>(made) ||
                                  dynamic_cast<CDefaultStylePolygonItemMarker*>(made) ||
                                  dynamic_cast<CDefaultStylePolygonItemGradient*>(made);
        // Only the line, marker and gradient fills, kinds 2 to 4, have a built-in class of their
        // own. The other kinds are made as items of a different class.
        EXPECT_EQ(builtInClass, kind >= 2 && kind <= 4);
    }
    EXPECT_EQ(polygon->CreateDefaultItem(nullptr, -1), nullptr);
    // Item 0 is the gradient and the loop appended kind 0 at 1 and kind 1 at 2, so this is the
    // simple fill. It starts white with hatch style -1.
    COV_StylePolygonItemSimple* simple = polygon->GetItem(2)->GetSimpleItem();
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->GetFillColor(), 0xFFFFFFu);
    EXPECT_EQ(simple->GetHatchStyle(), -1);

    // An owner without a set attaches nothing.
    CDefaultStyleLine loose(nullptr, "loose");
    // The line style passed in is a valid one. The reference stays empty because the owner has no
    // set in which it could be found.
    auto* hash = new CDefaultStyleLineItemHash(&loose, 0, 5.0, 0, line, 45.0, 1.0, 0.0);
    EXPECT_EQ(hash->GetLineStyle(), nullptr);
    auto* along = new CDefaultStyleLineItemMarker(&loose, 0, 5.0, 0, marker, 0.0, 2.0);
    EXPECT_EQ(along->GetMarkerStyle(), nullptr);
    // Plain values such as the offset are kept even without a set; only references to other styles
    // are left empty.
    EXPECT_EQ(along->GetLineProperty()->GetOffset(), 2.0);
    along->GetProperty()->SetStartMarkerStyle(marker);
    EXPECT_EQ(along->GetLineProperty()->GetStartMarker(), nullptr);
    EXPECT_TRUE(loose.AppendItem(hash));
    EXPECT_TRUE(loose.AppendItem(along));
    CDefaultStylePolygon loosePolygon(nullptr, "loose");
    EXPECT_EQ(loosePolygon.AppendSimple(0, 0, -1, 0, 1.0, line, 0)->GetOutlineStyle(), nullptr);

    // Destroy takes a style out of its set; the styles it referred to keep their count.
    const int lines = own.GetLineCount();
    auto* user = new CDefaultStyleLine(&own, "user");
    // The item is built with its owner, through which it reaches the set and finds the line style
    // there. So the owner must already know its set, though it need not be registered yet.
    user->AppendItem(new CDefaultStyleLineItemHash(user, 0, 5.0, 0, line, 45.0, 1.0, 0.0));
    ov::RegisterBuiltIn(&own, user);
    EXPECT_EQ(own.GetLineCount(), lines + 1);
    user->Destroy();
    EXPECT_EQ(own.GetLineCount(), lines);
    // The hash item of the destroyed style referred to this line without counting it, so there was
    // nothing to give back.
    EXPECT_EQ(line->GetRefCount(), 1);
    EXPECT_EQ(line->GetItemCount(), 1);
}

// Copies in a kernel set are kernel styles with kernel items that count their references; the
// kernel set ends first, then the built-in set, and nothing is left behind.
TEST_F(DefaultStyleSetTest, CopiesInAKernelSetAreKernelStyles)
{
    // Made with new because the Delete call at the end of the test ends it; a set on the stack
    // would then be destroyed twice.
    auto* kernelSet = new CStyleSet("layer");
    std::vector<COV_StyleObject*> copies;
    for (int row : {37, 53, 60, 113})
        copies.push_back(kernelSet->AddStyle(Line(row)));
    copies.push_back(kernelSet->AddStyle(Polygon(22)));
    copies.push_back(kernelSet->AddStyle(set->GetText(1)));
    for (COV_StyleObject* copy : copies) {
        ASSERT_NE(copy, nullptr);
        SCOPED_TRACE(copy->GetName());
        EXPECT_FALSE(copy->IsDefault());
        EXPECT_EQ(copy->GetStyleSet(), kernelSet);
        // An answer of 2 means the count was 1 before: only the set holds the copy, and AddStyle
        // gave the caller no reference to release. The Release after it restores that state for
        // the checks below.
        EXPECT_EQ(copy->AddRef(), 2);
        EXPECT_EQ(copy->Release(), 1);
    }
    EXPECT_EQ(dynamic_cast<CDefaultStyleLine*>(copies[0]), nullptr);
    EXPECT_EQ(dynamic_cast<CDefaultStylePolygon*>(copies[4]), nullptr);
    EXPECT_EQ(dynamic_cast<CDefaultStyleText*>(copies[5]), nullptr);
    EXPECT_EQ(copies[5]->GetStyleText()->GetProperties()->GetShadowColor(), 0xD5D5D6u);

    // Row 37: two hash items over a kernel copy of "Simple", which they count.
    COV_StyleLine* cross = copies[0]->GetStyleLine();
    ASSERT_EQ(cross->GetItemCount(), 3);
    EXPECT_EQ(dynamic_cast<CDefaultStyleLineItemHash*>(cross->GetItem(0)), nullptr);
    // On a kernel item this getter hands out a counted reference, unlike on a built-in one. Each
    // such call here needs a Release, or the counts compared below would be off.
    COV_StyleLine* simple = cross->GetItem(0)->GetItemHash()->GetLineStyle();
    ASSERT_NE(simple, nullptr);
    EXPECT_NE(simple, Line(1));
    EXPECT_FALSE(simple->IsDefault());
    EXPECT_EQ(simple->GetStyleSet(), kernelSet);
    simple->Release();
    // Both hash items share one copy of "Simple": adding the line brought the referred style in
    // once.
    EXPECT_EQ(cross->GetItem(1)->GetItemHash()->GetLineStyle(), simple);
    simple->Release();
    // Their setters work, and the items count: the items are the kernel's.
    const int held = Kernel(simple)->GetRefCount();
    EXPECT_GE(held, 3);   // the set and the two hash items at least
    cross->GetItem(0)->GetItemHash()->SetLineStyle(nullptr);
    // Clearing the style on one hash item drops exactly one reference. The other hash item and the
    // set still hold the copy, so the pointer stays valid.
    EXPECT_EQ(Kernel(simple)->GetRefCount(), held - 1);

    // Row 53: a marker item over a kernel copy of "Right angle"; row 60: end markers.
    COV_StyleMarker* rightAngle = copies[1]->GetStyleLine()->GetItem(0)->GetItemMarker()->GetMarkerStyle();
    ASSERT_NE(rightAngle, nullptr);
    EXPECT_FALSE(rightAngle->IsDefault());
    rightAngle->Release();
    COV_StyleLineProperty* ends = copies[2]->GetStyleLine()->GetItem(0)->GetItemNormal()->GetLineProperty();
    COV_StyleMarker* start = ends->GetStartMarker();
    EXPECT_EQ(start, rightAngle);
    start->Release();
    ends->SetStartMarker(nullptr);
    EXPECT_EQ(ends->GetStartMarker(), nullptr);
    EXPECT_EQ(copies[3]->GetStyleLine()->GetItem(0)->GetItemMarker()->GetLineProperty()->GetOffset(), 1.0);

    // Polygon 22: kernel fill items over the kernel copy of "Simple".
    COV_StylePolygonItem* fill = copies[4]->GetStylePolygon()->GetItem(0);
    EXPECT_EQ(dynamic_cast<CDefaultStylePolygonItemLine*>(fill), nullptr);
    COV_StyleLine* outline = fill->GetOutlineStyle();
    // The polygon uses the same copy of "Simple" as the cross line, so sharing also holds between
    // styles of different kinds.
    EXPECT_EQ(outline, simple);
    outline->Release();
    fill->SetOutlineStyle(nullptr);
    EXPECT_EQ(fill->GetOutlineStyle(), nullptr);

    // None of the pointers to the copies may be used after this. The built-in set is independent
    // of its copies and still has its 134 lines.
    kernelSet->Delete();
    EXPECT_EQ(set->GetLineCount(), 134);
    // Ends the built-in set inside the test, after the kernel set, instead of leaving it to the
    // fixture.
    set.reset();
}

// Each catalogue registers only its own kind; one that finds the styles it refers to missing
// leaves those references empty.
TEST(DefaultCatalogues, EachFillsItsOwnKindAndToleratesMissingReferences)
{
    // Markers come before lines and lines before polygons, because each catalogue looks up the
    // styles it refers to in what is already registered. The counts of the earlier kinds are
    // checked again after a later step to show that a lookup adds nothing.
    CDefaultStyleSet steps("steps");
    FillDefaultMarkerStyles(&steps);
    EXPECT_EQ(steps.GetMarkerCount(), 25);
    FillDefaultLineStyles(&steps);
    EXPECT_EQ(steps.GetMarkerCount(), 25);
    EXPECT_EQ(steps.GetLineCount(), 134);
    FillDefaultPolygonStyles(&steps);
    EXPECT_EQ(steps.GetLineCount(), 134);
    EXPECT_EQ(steps.GetMarkerCount(), 25);
    EXPECT_EQ(steps.GetPolygonCount(), 76);
    FillDefaultTextStyles(&steps);
    EXPECT_EQ(steps.GetTextCount(), 16);
    EXPECT_EQ(steps.GetPolygonCount(), 76);

    // Lines without markers: marker items and end markers hold none; hashes still find "Simple".
    CDefaultStyleSet linesOnly("lines");
    FillDefaultLineStyles(&linesOnly);
    EXPECT_EQ(linesOnly.GetLineCount(), 134);
    EXPECT_EQ(linesOnly.GetMarkerCount(), 0);
    EXPECT_EQ(linesOnly.GetLine(53)->GetItem(0)->GetItemMarker()->GetMarkerStyle(), nullptr);
    EXPECT_EQ(linesOnly.GetLine(60)->GetItem(0)->GetItemNormal()->GetLineProperty()->GetStartMarker(), nullptr);
    EXPECT_EQ(linesOnly.GetLine(37)->GetItem(0)->GetItemHash()->GetLineStyle(), linesOnly.GetLine(1));

    // Polygons without lines: no outlines and no hatch lines, and no outline pen.
    CDefaultStyleSet polygonsOnly("polygons");
    FillDefaultPolygonStyles(&polygonsOnly);
    EXPECT_EQ(polygonsOnly.GetPolygonCount(), 76);
    EXPECT_EQ(polygonsOnly.GetPolygon(3)->GetItem(0)->GetOutlineStyle(), nullptr);
    EXPECT_EQ(polygonsOnly.GetPolygon(22)->GetItem(0)->GetLineItem()->GetLineStyle(), nullptr);

    // A kernel set copies what a catalogue registers and keeps nothing of it twice.
    CStyleSet kernelSet("kernel");
    // The same catalogue function also works on a kernel set, which stores copies instead of the
    // built-in objects handed to it.
    FillDefaultMarkerStyles(&kernelSet);
    EXPECT_EQ(kernelSet.GetMarkerCount(), 25);
    COV_StyleMarker* copy = kernelSet.GetMarker(20);
    EXPECT_FALSE(copy->IsDefault());
    EXPECT_STREQ(copy->GetName(), "Arrow");
    // The getter of a kernel set returned a counted reference, which has to be given back before
    // the set ends.
    copy->Release();
}
