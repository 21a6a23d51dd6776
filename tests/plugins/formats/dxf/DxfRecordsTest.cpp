// Typed entity records built from hand-made group lists: defaults, joined texts, subclass
// markers, arrays made by counts (never larger than the values given), the DIMENSION subtypes,
// HATCH routing and the kinds whose groups are routed by occurrence.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DxfTestSupport.h"

namespace {

// Reads a drawing of one entity and builds its typed record.
class OneEntity {
public:
    // Puts the entity's own 0 group in front, wraps the list into a drawing, reads it and builds
    // the record. R must be the record type of the named kind, since the cast is not checked. The
    // record belongs to the reader inside this object, so it lives no longer than the object and
    // no longer than the next Read.
    template <class R>
    const R* Read(const std::string& name, Groups groups, const std::string& version = "AC1015")
    {
        groups.insert(groups.begin(), {0, name});
        EXPECT_EQ(ReadText(m_reader, TextDrawing(groups, version)), 1);
        // Anything but one entity means the group list did not read as intended, for instance
        // through a stray 0 group. The null makes the caller's ASSERT stop the test.
        if (m_reader.entities.size() != 1)
            return nullptr;
        m_reader.currentEntity = &m_reader.entities[0];
        return static_cast<const R*>(m_reader.ReadObject());
    }
    // For tests that look at the reader's own state after a Read, such as currentObject.
    CDXFFile& Reader() { return m_reader; }

private:
    CDXFFile m_reader;
};

TEST(DxfRecords, CreateEveryKindWithItsDefaults)
{
    // Goes through all kinds by number, so a kind added to the enumeration without a record or a
    // name fails here. The name is turned back into a number to show that both directions agree.
    for (int kind = 0; kind < DXF_KIND_COUNT; ++kind) {
        std::unique_ptr<DXF_RECORD> r = CDxfReader::CreateObject(kind);
        ASSERT_NE(r, nullptr) << kind;
        EXPECT_EQ(r->kind, kind);
        EXPECT_EQ(DxfEntityKindOf(DxfEntityKindName(kind)), kind);
    }
    // The numbers just below and just above the valid range give null instead of a record.
    EXPECT_EQ(CDxfReader::CreateObject(-1), nullptr);
    EXPECT_EQ(CDxfReader::CreateObject(DXF_KIND_COUNT), nullptr);
    EXPECT_EQ(DxfEntityKindOf("line"), DXF_KIND_NONE);   // case-sensitive
    EXPECT_EQ(DxfEntityKindOf("ARCC"), DXF_KIND_NONE);

    auto as = [](int kind) { return CDxfReader::CreateObject(kind); };
    auto line = as(DXF_KIND_LINE);
    EXPECT_EQ(static_cast<DXF_LINE_RECORD&>(*line).thickness, 1.0);
    // Each record type has its own thickness member, hence the switch. SOLID and TRACE share one
    // record type and fall to the default branch.
    for (int kind : {DXF_KIND_ARC, DXF_KIND_CIRCLE, DXF_KIND_POINT, DXF_KIND_POLYLINE, DXF_KIND_TEXT,
                     DXF_KIND_LWPOLYLINE, DXF_KIND_SOLID, DXF_KIND_TRACE}) {
        auto r = as(kind);
        double thickness = 0;
        switch (kind) {
        case DXF_KIND_ARC: thickness = static_cast<DXF_ARC_RECORD&>(*r).thickness; break;
        case DXF_KIND_CIRCLE: thickness = static_cast<DXF_CIRCLE_RECORD&>(*r).thickness; break;
        case DXF_KIND_POINT: thickness = static_cast<DXF_POINT_RECORD&>(*r).thickness; break;
        case DXF_KIND_POLYLINE: thickness = static_cast<DXF_POLYLINE_RECORD&>(*r).thickness; break;
        case DXF_KIND_TEXT: thickness = static_cast<DXF_TEXT_RECORD&>(*r).thickness; break;
        case DXF_KIND_LWPOLYLINE: thickness = static_cast<DXF_LWPOLYLINE_RECORD&>(*r).thickness; break;
        default: thickness = static_cast<DXF_SOLID_RECORD&>(*r).thickness; break;
        }
        EXPECT_EQ(thickness, 1.0) << DxfEntityKindName(kind);
    }
    auto insert = as(DXF_KIND_INSERT);
    // A reference into the record that the unique_ptr above owns; the pointer has to stay in scope
    // while the reference is used.
    const auto& in = static_cast<DXF_INSERT_RECORD&>(*insert);
    EXPECT_EQ(in.scaleX, 1.0);
    EXPECT_EQ(in.scaleY, 1.0);
    EXPECT_EQ(in.scaleZ, 1.0);
    auto attdef = as(DXF_KIND_ATTDEF);
    EXPECT_EQ(static_cast<DXF_ATTDEF_RECORD&>(*attdef).flags, 1);
    EXPECT_EQ(static_cast<DXF_ATTDEF_RECORD&>(*attdef).widthFactor, 1.0);
    EXPECT_EQ(static_cast<DXF_ATTDEF_RECORD&>(*attdef).textStyle, "STANDARD");
    // ATTDEF starts at 0 here while TEXT above starts at 1, so the two defaults cannot be merged.
    EXPECT_EQ(static_cast<DXF_ATTDEF_RECORD&>(*attdef).thickness, 0.0);
    auto proxy = as(DXF_KIND_ACAD_PROXY_ENTITY);
    EXPECT_EQ(static_cast<DXF_PROXY_RECORD&>(*proxy).customDataFormat, 1);
    EXPECT_EQ(static_cast<DXF_PROXY_RECORD&>(*proxy).proxyClassId, 498);
    EXPECT_EQ(static_cast<DXF_PROXY_RECORD&>(*proxy).appClassId, 500);
    auto body = as(DXF_KIND_BODY);
    EXPECT_EQ(static_cast<DXF_MODELER_RECORD&>(*body).version, 1);
    auto dim = as(DXF_KIND_DIMENSION);
    // The same starting value as MTEXT's line spacing factor below: a quarter, not 1.
    EXPECT_EQ(static_cast<DXF_DIMENSION_RECORD&>(*dim).lineSpacingFactor, 0.25);
    EXPECT_EQ(static_cast<DXF_DIMENSION_RECORD&>(*dim).attachment, 1);
    EXPECT_EQ(static_cast<DXF_DIMENSION_RECORD&>(*dim).lineSpacingStyle, 1);
    auto image = as(DXF_KIND_IMAGE);
    const auto& im = static_cast<DXF_IMAGE_RECORD&>(*image);
    EXPECT_EQ(im.displayFlags, 1);
    EXPECT_EQ(im.brightness, 50);
    EXPECT_EQ(im.contrast, 50);
    EXPECT_EQ(im.clipType, 1);
    auto leader = as(DXF_KIND_LEADER);
    EXPECT_EQ(static_cast<DXF_LEADER_RECORD&>(*leader).creation, 3);
    auto mtext = as(DXF_KIND_MTEXT);
    const auto& mt = static_cast<DXF_MTEXT_RECORD&>(*mtext);
    EXPECT_EQ(mt.attachment, 1);
    EXPECT_EQ(mt.direction, 1);
    EXPECT_EQ(mt.lineSpacingStyle, 1);
    EXPECT_EQ(mt.lineSpacingFactor, 0.25);
    EXPECT_EQ(mt.textStyle, "STANDARD");
    auto spline = as(DXF_KIND_SPLINE);
    EXPECT_EQ(static_cast<DXF_SPLINE_RECORD&>(*spline).knotTolerance, 1e-7);
    EXPECT_EQ(static_cast<DXF_SPLINE_RECORD&>(*spline).controlTolerance, 1e-7);
    // The fit tolerance is a thousand times smaller than the two tolerances above it.
    EXPECT_EQ(static_cast<DXF_SPLINE_RECORD&>(*spline).fitTolerance, 1e-10);
    auto vertex = as(DXF_KIND_VERTEX);
    // A vertex without a flags group therefore does not read as 0; code that tests its bits has to
    // expect this start value.
    EXPECT_EQ(static_cast<DXF_VERTEX_RECORD&>(*vertex).flags, 128);
    auto viewport = as(DXF_KIND_VIEWPORT);
    EXPECT_EQ(static_cast<DXF_VIEWPORT_RECORD&>(*viewport).statusFlags, 1);
    auto wipeout = as(DXF_KIND_WIPEOUT);
    EXPECT_EQ(static_cast<DXF_WIPEOUT_RECORD&>(*wipeout).displayFlags, 1);
    EXPECT_EQ(static_cast<DXF_WIPEOUT_RECORD&>(*wipeout).brightness, 50);
    EXPECT_EQ(static_cast<DXF_WIPEOUT_RECORD&>(*wipeout).contrast, 50);
}

TEST(DxfRecords, FieldsAndLastOccurrences)
{
    OneEntity one;
    // AcDbEntity comes first but is not kept: subclass takes the marker after it. The closing 10
    // comes without 20 and 30, so it changes x alone and the start point ends as (7, 2, 3).
    const auto* line = one.Read<DXF_LINE_RECORD>("LINE", {{100, "AcDbEntity"}, {8, "0"}, {100, "AcDbLine"},
                                                          {10, "1"}, {20, "2"}, {30, "3"}, {11, "4"}, {21, "5"},
                                                          {31, "6"}, {210, "0"}, {220, "0"}, {230, "1"}, {10, "7"}});
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->subclass, "AcDbLine");
    EXPECT_EQ(line->thickness, 1.0);   // no 39
    EXPECT_EQ(line->start.x, 7.0);     // the last 10 stays
    EXPECT_EQ(line->start.y, 2.0);
    EXPECT_EQ(line->end.z, 6.0);
    EXPECT_EQ(line->extrusion.z, 1.0);

    OneEntity arc;
    // The second marker is longer than its field and is cut to seven characters, which turns
    // AcDbArcLonger into AcDbArc. The thickness comes from the 39 that stands under the first
    // marker.
    const auto* a = arc.Read<DXF_ARC_RECORD>("ARC", {{100, "AcDbEntity"}, {100, "AcDbCircle"}, {39, "2"}, {40, "5"}, {100, "AcDbArcLonger"},
                                                     {50, "10"}, {51, "20"}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->subclass, "AcDbCircle");
    EXPECT_EQ(a->subclass2, "AcDbArc");   // 7 characters
    EXPECT_EQ(a->thickness, 2.0);
    EXPECT_EQ(a->endAngle, 20.0);

    OneEntity text;
    // The 40-letter style name is cut to 31 characters, and the later group 1 replaces the earlier
    // one. Groups 72 and 73 stand under different markers, yet both reach the record. No 41 is
    // given, so the width factor keeps its default.
    const auto* t = text.Read<DXF_TEXT_RECORD>("TEXT", {{100, "AcDbEntity"}, {100, "AcDbText"}, {1, "first"}, {7, std::string(40, 'S')},
                                                        {72, "1"}, {100, "AcDbText"}, {73, "2"}, {1, "last"}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "last");
    EXPECT_EQ(t->textStyle, std::string(31, 'S'));
    EXPECT_EQ(t->hJustify, 1);
    EXPECT_EQ(t->vJustify, 2);
    EXPECT_EQ(t->widthFactor, 1.0);
    EXPECT_EQ(t->subclass2, "AcDbText");

    OneEntity insert;
    // There are no subclass markers at all and the fields still fill. Only the x scale is given; y
    // and z keep 1 and do not follow it.
    const auto* in = insert.Read<DXF_INSERT_RECORD>("INSERT", {{2, "Door"}, {10, "100"}, {20, "0"}, {41, "2"}});
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->blockName, "Door");
    EXPECT_EQ(in->scaleX, 2.0);
    EXPECT_EQ(in->scaleY, 1.0);
    EXPECT_EQ(in->scaleZ, 1.0);

    // 280-299 keep their low byte.
    OneEntity image;
    const auto* im = image.Read<DXF_IMAGE_RECORD>("IMAGE", {{281, "300"}, {282, "60"}, {14, "1"}, {24, "2"}});
    ASSERT_NE(im, nullptr);
    // 300 does not fit into a byte: 300 - 256 leaves 44.
    EXPECT_EQ(im->brightness, 300 % 256);
    EXPECT_EQ(im->contrast, 60);
    EXPECT_EQ(im->clipY, 2.0);

    // VIEWPORT keeps 61 and 63 as floats.
    OneEntity viewport;
    const auto* vp = viewport.Read<DXF_VIEWPORT_RECORD>("VIEWPORT", {{61, "7"}, {63, "250"}, {331, "FrozenLayerName"}});
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->elevation, 7.0);
    EXPECT_EQ(vp->ambientColour, 250.0);
    // The name field holds nine characters, so FrozenLayerName loses its last six.
    EXPECT_EQ(vp->frozenLayer, "FrozenLay");
}

// Codes where a field of one code sits beside a point's family, runs of codes that fill one
// field or an array, and codes whose first group and later groups fill different fields.
TEST(DxfRecords, CodesBesidePointsRangesAndFirstGroups)
{
    OneEntity image;
    // In IMAGE 12, 22 and 32 make a point, while the neighbouring 13 and 23 are two plain numbers.
    // A rule that treated each code from 10 to 18 as an x coordinate would misplace the size.
    const auto* im = image.Read<DXF_IMAGE_RECORD>("IMAGE", {{12, "1"}, {22, "2"}, {32, "3"}, {13, "640"}, {23, "480"},
                                                            {14, "-0.5"}, {24, "7.5"}, {340, "2A"}, {281, "300"}});
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->v.x, 1.0);
    EXPECT_EQ(im->v.z, 3.0);
    EXPECT_EQ(im->sizeX, 640.0);   // 13 and 23 are the size, not a point
    EXPECT_EQ(im->sizeY, 480.0);
    EXPECT_EQ(im->clipX, -0.5);
    EXPECT_EQ(im->clipY, 7.5);
    EXPECT_EQ(im->definitionHandle, "2A");
    EXPECT_EQ(im->brightness, 300 & 0xFF);

    OneEntity viewport;
    // Here 12 and 22 are a pair without z, whereas 16, 26, 36 and 111, 121, 131 are full vectors.
    const auto* vp = viewport.Read<DXF_VIEWPORT_RECORD>("VIEWPORT", {{12, "4"}, {22, "5"}, {16, "0"}, {26, "0"}, {36, "1"},
                                                                     {61, "9"}, {111, "1"}, {121, "2"}, {131, "3"}});
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->viewCentreX, 4.0);
    EXPECT_EQ(vp->viewCentreY, 5.0);
    EXPECT_EQ(vp->viewDirection.z, 1.0);
    EXPECT_EQ(vp->elevation, 9.0);   // 61 as well as 146
    EXPECT_EQ(vp->ucsXAxis.y, 2.0);
    EXPECT_EQ(vp->ucsXAxis.z, 3.0);

    OneEntity table;
    // Codes 171 to 178 go into an array at the index code - 171, so 178 lands at 7. Their
    // neighbours 170 and 179 have fields of their own and must not be indexed. 276 and 287 lie
    // inside runs of codes that share one field.
    const auto* tb = table.Read<DXF_TABLE_RECORD>("TABLE", {{171, "11"}, {178, "18"}, {170, "7"}, {179, "9"},
                                                            {276, "4"}, {287, "5"}});
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->values171[0], 11);
    EXPECT_EQ(tb->values171[7], 18);
    EXPECT_EQ(tb->value170, 7);
    EXPECT_EQ(tb->value179, 9);
    EXPECT_EQ(tb->value274, 4);
    EXPECT_EQ(tb->value284, 5);

    OneEntity mtext;
    // The first 63 gives the background colour, 5. Later ones go to second63, each replacing the
    // one before, so 2 is lost and 3 stays.
    const auto* mt = mtext.Read<DXF_MTEXT_RECORD>("MTEXT", {{63, "5"}, {63, "2"}, {63, "3"}, {425, "255"},
                                                            {437, "red"}, {441, "6"}});
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->backgroundColour, 5);
    EXPECT_EQ(mt->second63, 3.0);
    EXPECT_EQ(mt->trueColour, 255);
    EXPECT_EQ(mt->colourName, "red");
    EXPECT_EQ(mt->transparency, 6);
}

TEST(DxfRecords, JoinedTexts)
{
    struct Case {
        Groups groups;
        const char* text;
    };
    // A group 1 after 3s is added to them, but after another 1 it replaces it. A 3 after a 1
    // starts the text afresh, so "first" is dropped and "ab" remains. No groups at all give an
    // empty text.
    const Case cases[] = {
        {{{3, "one "}, {3, "two "}, {1, "three"}}, "one two three"},
        {{{1, "alone"}}, "alone"},
        {{{1, "first"}, {1, "second"}}, "second"},
        {{{1, "first"}, {3, "a"}, {3, "b"}}, "ab"},
        {{}, ""},
    };
    // The same lists go through MTEXT and BODY, since both have to join their texts by the same
    // rule.
    for (const Case& c : cases) {
        OneEntity mtext;
        const auto* m = mtext.Read<DXF_MTEXT_RECORD>("MTEXT", c.groups);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->text, c.text);
        OneEntity body;
        const auto* b = body.Read<DXF_MODELER_RECORD>("BODY", c.groups);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->modelerData, c.text);
    }
    // REGION appends every later one.
    OneEntity region;
    // With the rule used for BODY this list would give "c", because the 3 would throw away what
    // the 1s had left.
    const auto* r = region.Read<DXF_MODELER_RECORD>("REGION", {{1, "a"}, {1, "b"}, {3, "c"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->modelerData, "abc");
    // A TABLE cell text holds at most 249 characters.
    OneEntity table;
    const auto* tb = table.Read<DXF_TABLE_RECORD>("TABLE", {{1, std::string(200, 'a')}, {3, std::string(100, 'b')}});
    ASSERT_NE(tb, nullptr);
    // 200 + 100 characters are 51 too many. The first part is kept whole and the second is cut
    // after 49, so the limit applies to the joined text and not to each group.
    EXPECT_EQ(tb->cellText, std::string(200, 'a') + std::string(49, 'b'));
}

// Arrays made by count groups never hold more elements than the values given, and keep the
// count of those they hold.
TEST(DxfRecords, CountsFromTheFile)
{
    struct Case {
        const char* what;
        Groups groups;
        std::vector<double> xs;
    };
    // A point is taken only after a count has made room for it, so pairs before the 90 are lost.
    // The count 2 with one pair after it ends as 1, and the huge count ends as 2. A new count
    // drops the points gathered so far. A last x without its y does not make a vertex.
    const Case cases[] = {
        {"three of four pairs", {{90, "3"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "2"}, {10, "3"}, {20, "3"}, {10, "4"}, {20, "4"}}, {1, 2, 3}},
        {"pairs before the count", {{10, "1"}, {20, "1"}, {90, "2"}, {10, "5"}, {20, "5"}}, {5}},
        {"a huge count", {{90, "2147483647"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "4"}}, {1, 3}},
        {"a negative count", {{90, "-5"}, {10, "1"}, {20, "2"}}, {}},
        {"a later count replaces", {{90, "2"}, {10, "1"}, {20, "1"}, {90, "1"}, {10, "9"}, {20, "9"}}, {9}},
        {"an x without its y", {{90, "2"}, {10, "1"}, {20, "1"}, {10, "2"}}, {1}},
    };
    for (const Case& c : cases) {
        OneEntity one;
        const auto* p = one.Read<DXF_LWPOLYLINE_RECORD>("LWPOLYLINE", c.groups);
        ASSERT_NE(p, nullptr) << c.what;
        // The sizes are asserted before the loop below indexes the vertices.
        ASSERT_EQ(p->vertices.size(), c.xs.size()) << c.what;
        // The stored count is what the array holds and not what the file said, so code that loops
        // up to vertexCount stays inside the array.
        EXPECT_EQ(p->vertexCount, static_cast<int32_t>(c.xs.size())) << c.what;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_EQ(p->vertices[i].x, c.xs[i]) << c.what;
            // The groups hold x and y only, so z has to be 0 and not a leftover.
            EXPECT_EQ(p->vertices[i].z, 0.0);
        }
    }
    // The bulge and widths are single fields: the last value stays.
    OneEntity widths;
    // The second 42 replaces 0.5 although it follows another vertex: these values belong to the
    // record and not to a vertex. The 40 is given once and stays.
    const auto* w = widths.Read<DXF_LWPOLYLINE_RECORD>("LWPOLYLINE", {{90, "2"}, {10, "0"}, {20, "0"}, {42, "0.5"},
                                                                      {40, "1"}, {10, "1"}, {20, "0"}, {42, "0.25"}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->bulge, 0.25);
    EXPECT_EQ(w->startWidth, 1.0);

    OneEntity spline;
    // Three counts are tried at once. 72 claims 30000 knots and ends at the 3 given. 73 allows two
    // control points, so the third, (7, 8, 9), is dropped. 74 is negative, so the fit point at 11,
    // 21, 31 is not stored. Group 41 is a single field and keeps the last weight.
    const auto* s = spline.Read<DXF_SPLINE_RECORD>(
        "SPLINE", {{72, "30000"}, {73, "2"}, {74, "-1"}, {40, "0"}, {40, "0.5"}, {40, "1"}, {10, "1"}, {20, "2"},
                   {30, "3"}, {10, "4"}, {20, "5"}, {30, "6"}, {10, "7"}, {20, "8"}, {30, "9"}, {11, "1"}, {21, "1"},
                   {31, "1"}, {41, "0.5"}, {41, "0.75"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->knotCount, 3);
    EXPECT_EQ(s->knots, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(s->controlCount, 2);
    ASSERT_EQ(s->controls.size(), 2u);
    EXPECT_EQ(s->controls[1].z, 6.0);
    EXPECT_EQ(s->fitCount, 0);
    EXPECT_TRUE(s->fits.empty());
    EXPECT_EQ(s->weight, 0.75);

    OneEntity wipeout;
    // Five clip vertices are announced and two follow, so both the count and the array end at 2.
    const auto* wo = wipeout.Read<DXF_WIPEOUT_RECORD>("WIPEOUT", {{91, "5"}, {14, "1"}, {24, "2"}, {14, "3"}, {24, "4"}});
    ASSERT_NE(wo, nullptr);
    EXPECT_EQ(wo->clipCount, 2);
    ASSERT_EQ(wo->clipVertices.size(), 2u);
    EXPECT_EQ(wo->clipVertices[1].y, 4.0);

    OneEntity section;
    // The count of one is used up by the first point, so the 12 at the end adds no second vertex.
    const auto* se = section.Read<DXF_SECTION_RECORD>("SECTION", {{93, "1"}, {12, "1"}, {22, "2"}, {32, "3"}, {12, "9"}});
    ASSERT_NE(section.Reader().currentObject, nullptr);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->backCount, 1);
    EXPECT_EQ(se->backVertices[0].z, 3.0);
    EXPECT_EQ(se->vertexCount, 0);   // its 92 is a common group of the entity

    OneEntity underlay;
    // This list has no count group. Each 11 opens a boundary point and its 21 completes it, so the
    // last 11, which has no partner, leaves two points.
    const auto* u = underlay.Read<DXF_UNDERLAY_RECORD>("UNDERLAY", {{11, "1"}, {21, "2"}, {11, "3"}, {21, "4"}, {11, "5"}});
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->boundary.size(), 2u);
    EXPECT_EQ(u->boundary[1].x, 3.0);
}

TEST(DxfRecords, DimensionSubtypes)
{
    // The value tells the code it came from: 13 carries 1, 14 carries 2, 15 carries 3 and 16
    // carries 4, the same on all three axes. A point that lands in the wrong field shows at once.
    const Groups points = {{13, "1"}, {23, "1"}, {33, "1"}, {14, "2"}, {24, "2"}, {34, "2"},
                           {15, "3"}, {25, "3"}, {35, "3"}, {16, "4"}, {26, "4"}, {36, "4"}};
    struct Case {
        const char* marker;
        int subtype;
    };
    // The marker alone selects the subtype. The last one is unknown to the reader and has to give
    // DXF_DIM_NONE, not the subtype of an earlier dimension.
    const Case cases[] = {{"AcDbAlignedDimension", DXF_DIM_ALIGNED},      {"AcDbRadialDimension", DXF_DIM_RADIAL},
                          {"AcDbDiametricDimension", DXF_DIM_DIAMETRIC}, {"AcDb3PointAngularDimension", DXF_DIM_ANGULAR},
                          {"AcDbOrdinateDimension", DXF_DIM_ORDINATE},   {"AcDbOtherDimension", DXF_DIM_NONE}};
    for (const Case& c : cases) {
        Groups g = {{100, "AcDbEntity"}, {100, "AcDbDimension"}, {2, "*D1"}, {10, "9"}, {1, "<>abcdef"},
                    {3, std::string(40, 'S')}, {100, c.marker}};
        // The points come after the subtype's marker, because the reader must know the subtype
        // before it can choose their fields.
        g.insert(g.end(), points.begin(), points.end());
        OneEntity one;
        const auto* d = one.Read<DXF_DIMENSION_RECORD>("DIMENSION", g);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->subclass, "AcDbDimension");
        EXPECT_EQ(d->subtype, c.subtype) << c.marker;
        EXPECT_EQ(d->blockName, "*D1");
        EXPECT_EQ(d->defPoint.x, 9.0);
        EXPECT_EQ(d->textOverride, "<>ab");   // four characters
        // The 40 letters are cut to 29, a shorter limit than the 31 of a TEXT style.
        EXPECT_EQ(d->styleName, std::string(29, 'S'));
        EXPECT_EQ(d->arc16.x, 4.0);           // kept for every subtype
        // Factors of 1 for the subtype's own fields and 0 for the others, so one set of checks
        // serves all six cases. For the angular marker angular15.y is expected to be 3 * 1 = 3 and
        // aligned14.z to be 2 * 0 = 0: points of a foreign subtype leave its fields at zero.
        const double aligned = c.subtype == DXF_DIM_ALIGNED ? 1 : 0;
        const double angular = c.subtype == DXF_DIM_ANGULAR ? 1 : 0;
        const double ordinate = c.subtype == DXF_DIM_ORDINATE ? 1 : 0;
        EXPECT_EQ(d->aligned13.z, aligned);
        EXPECT_EQ(d->aligned14.z, 2 * aligned);
        EXPECT_EQ(d->angular13.x, angular);
        EXPECT_EQ(d->angular15.y, 3 * angular);
        EXPECT_EQ(d->ordinate14.x, 2 * ordinate);
        // Radial keeps no 15; diametric keeps it as its point.
        EXPECT_EQ(d->diametric15.x, c.subtype == DXF_DIM_DIAMETRIC ? 3.0 : 0.0) << c.marker;
    }
    OneEntity four;
    // Exactly four characters, the limit seen above, are kept whole. No marker is given, so the
    // field does not depend on one.
    const auto* d = four.Read<DXF_DIMENSION_RECORD>("DIMENSION", {{1, "abcd"}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textOverride, "abcd");
}

TEST(DxfRecords, HatchRouting)
{
    // Elevation, two edge paths (a line and a spline edge), a pattern of two lines, seeds and a
    // gradient; the groups the entity keeps as common fields (92, 330) never reach the record.
    const Groups g = {
        {100, "AcDbHatch"}, {10, "0"}, {20, "0"}, {30, "7.5"}, {210, "0"}, {220, "0"}, {230, "1"},
        {2, "ANSI31"}, {70, "0"}, {71, "1"}, {91, "2"},
        {92, "1"}, {93, "1"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "0"}, {97, "1"}, {330, "AB"},
        {92, "1"}, {93, "2"}, {72, "4"}, {94, "3"}, {73, "0"}, {74, "0"}, {95, "3"}, {96, "2"},
        {40, "0"}, {40, "0.5"}, {40, "1"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "4"}, {10, "99"}, {20, "99"},
        {72, "2"}, {10, "5"}, {20, "5"}, {40, "2.5"}, {50, "0"}, {51, "180"}, {73, "1"}, {97, "0"},
        {75, "1"}, {76, "1"}, {52, "45"}, {41, "2"}, {77, "0"}, {78, "2"},
        {53, "45"}, {43, "0"}, {44, "0"}, {45, "-1"}, {46, "1"}, {79, "2"}, {49, "0.5"}, {49, "-0.25"},
        {53, "135"}, {43, "1"}, {44, "1"}, {45, "1"}, {46, "1"}, {79, "0"},
        {98, "2"}, {10, "3"}, {20, "4"}, {10, "5"}, {20, "6"}, {10, "7"}, {20, "8"},
        {450, "1"}, {451, "0"}, {452, "1"}, {453, "2"}, {460, "0.5"}, {470, "LINEAR"},
    };
    // Codes such as 10, 40 and 97 change their meaning along the list, so the reader routes them
    // by the groups that came before. Moving a group in the list can therefore move its value into
    // another field.
    OneEntity one;
    const auto* h = one.Read<DXF_HATCH_RECORD>("HATCH", g);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->elevation.z, 7.5);
    // The first 10 and 20 set this point. The many later ones belong to edges and seeds; had one
    // leaked back, x would be 5 or 99 or the like.
    EXPECT_EQ(h->elevation.x, 0.0);
    EXPECT_EQ(h->extrusion.z, 1.0);
    EXPECT_EQ(h->patternName, "ANSI31");
    EXPECT_EQ(h->associativity, 1);
    ASSERT_EQ(h->pathCount, 2);
    ASSERT_EQ(h->paths.size(), 2u);
    // The 93 of the first path announces one edge, and the 72 after it opens that edge and gives
    // its type.
    ASSERT_EQ(h->paths[0].edgeCount, 1);
    EXPECT_EQ(h->paths[0].edges[0].type, 1);
    EXPECT_EQ(h->paths[0].edges[0].p11.x, 5.0);
    // From group 97, which closes the path. The 330 after it is a common field of the entity, so
    // the path keeps the count without the handle.
    EXPECT_EQ(h->paths[0].sourceCount, 1);
    const DXF_HATCH_PATH& p = h->paths[1];
    ASSERT_EQ(p.edgeCount, 2);
    const DXF_HATCH_EDGE& spline = p.edges[0];
    EXPECT_EQ(spline.type, 4);
    EXPECT_EQ(spline.degree, 3);
    // Inside a spline edge 40 is a knot, and 95 allows three. In the edge that follows, the same
    // code fills value40 instead.
    EXPECT_EQ(spline.knots, (std::vector<double>{0, 0.5, 1}));
    // 96 allows two control points, so the third pair, (99, 99), is dropped and does not spill
    // into the next edge.
    ASSERT_EQ(spline.controlCount, 2);
    EXPECT_EQ(spline.controls[1].y, 4.0);
    // The second 72 ends the spline and opens this edge; without that step its 40 would be taken
    // as a fourth knot and be lost.
    EXPECT_EQ(p.edges[1].type, 2);
    EXPECT_EQ(p.edges[1].value40, 2.5);
    EXPECT_EQ(p.edges[1].endAngle, 180.0);
    EXPECT_EQ(p.edges[1].value73, 1);
    EXPECT_EQ(h->hatchStyle, 1);
    EXPECT_EQ(h->patternType, 1);
    EXPECT_EQ(h->patternScale, 2.0);
    ASSERT_EQ(h->patternLineCount, 2);
    // Each 53 opens a pattern line and 79 makes room for its dashes. The second line has a 79 of
    // zero and stays without dashes.
    EXPECT_EQ(h->patternLines[0].dashCount, 2);
    EXPECT_EQ(h->patternLines[0].dashes, (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(h->patternLines[1].angle, 135.0);
    EXPECT_EQ(h->patternLines[1].dashCount, 0);
    // 98 allows two seeds. They arrive as 10 and 20 like the edge points, and the third pair, (7,
    // 8), is left out.
    ASSERT_EQ(h->seedCount, 2);
    EXPECT_EQ(h->seeds[1].y, 6.0);
    EXPECT_EQ(h->gradient450, 1);
    EXPECT_EQ(h->gradient452, 1);
    EXPECT_EQ(h->gradient453, 2);
    EXPECT_EQ(h->gradient460, 0.5);
    EXPECT_EQ(h->gradientName, "LINEAR");

    // Counts beyond the values given, and boundary data without paths, fill nothing.
    OneEntity hostile;
    // No 92 is given, so the 93 opens the first path and the first 97 ends it. The second 97 opens
    // and ends another, and the 72 behind it opens the third. The 49 has no pattern line to go to,
    // because no 53 came before it.
    const auto* x = hostile.Read<DXF_HATCH_RECORD>(
        "HATCH", {{91, "2147483647"}, {93, "-1"}, {72, "1"}, {10, "1"}, {95, "1000000"}, {97, "0"}, {97, "0"},
                  {72, "4"}, {78, "70000"}, {49, "1"}, {98, "-3"}, {10, "1"}, {20, "1"}});
    ASSERT_NE(x, nullptr);
    // Each 97 ends a path and the next boundary group opens the next: three paths.
    EXPECT_EQ(x->paths.size(), 3u);
    // The file claimed 2147483647 paths; the count is brought down to the three that exist.
    EXPECT_EQ(x->pathCount, static_cast<int32_t>(x->paths.size()));
    for (const DXF_HATCH_PATH& path : x->paths)
        EXPECT_TRUE(path.edges.empty());
    // 78 announces 70000 lines, but a line comes into being with its 53 and not with the count.
    EXPECT_TRUE(x->patternLines.empty());
    EXPECT_TRUE(x->seeds.empty());
}

TEST(DxfRecords, SurfaceByOccurrence)
{
    // The record has arrays instead of named fields, and the position of a group among those of
    // its code chooses the slot. The order of this list is therefore part of the test.
    Groups g = {{100, "AcDbEntity"}, {100, "AcDbModelerGeometry"}, {70, "1"}, {1, "abc"}, {3, "def"},
                {100, "AcDbSurface"}, {71, "0"}, {100, "AcDbExtrudedSurface"}, {90, "18"},
                {10, "1"}, {20, "2"}, {30, "3"}, {10, "4"}, {20, "5"}, {30, "6"}, {10, "7"}};
    // Two values more than the matrix has room for. Each value equals its own position, so an
    // element off by one shows.
    for (int i = 0; i < 18; ++i)
        g.push_back({40, std::to_string(i)});
    // The values 10 to 13: the first two go to values41 and the third starts matrix41.
    for (int i = 0; i < 4; ++i)
        g.push_back({41, std::to_string(10 + i)});
    g.insert(g.end(), {{290, "1"}, {290, "0"}, {290, "1"}, {100, "M4"}, {100, "M5"}, {100, "M6"}, {100, "M7"}});
    OneEntity one;
    const auto* s = one.Read<DXF_SURFACE_RECORD>("SURFACE", g);
    ASSERT_NE(s, nullptr);
    // AcDbEntity is not counted, so the first slot holds the marker after it.
    EXPECT_EQ(s->markers[0], "AcDbModelerGeometry");
    EXPECT_EQ(s->markers[4], "M5");
    // The last slot is reused: M6 is the sixth stored marker and M7 then overwrites it.
    EXPECT_EQ(s->markers[5], "M7");
    // Here a 3 after a 1 is added to it, unlike in MTEXT and BODY, where it would start the text
    // afresh.
    EXPECT_EQ(s->modelerData, "abcdef");
    EXPECT_EQ(s->values70[0], 1);
    EXPECT_EQ(s->values90[0], 18);
    EXPECT_EQ(s->points10[0].z, 3.0);
    EXPECT_EQ(s->points10[1].x, 7.0);   // the later ones share the second point
    // The third 10 comes without 20 and 30 and changes x alone, so the second point ends as (7, 5,
    // 6).
    EXPECT_EQ(s->points10[1].z, 6.0);
    EXPECT_EQ(s->matrix40[15], 15.0);   // 16 values; the rest are passed over
    EXPECT_EQ(s->values41[1], 11.0);
    EXPECT_EQ(s->matrix41[0], 12.0);    // from the third 41 on
    EXPECT_EQ(s->matrix41[1], 13.0);
    // The third 290, found by its position among the groups of the same code. The middle one is 0,
    // so a slip by one would show.
    EXPECT_EQ(s->values29x[0][2], 1);
}

TEST(DxfRecords, KindsOutsideTheTableAndSeqend)
{
    CDXFFile reader;
    // An entity of an unknown kind is still kept in the entity list with its groups; it merely has
    // no typed record. That is why SEQEND stands at index 1.
    ASSERT_EQ(ReadText(reader, TextDrawing({{0, "ARCC"}, {10, "1"}, {0, "SEQEND"}, {8, "0"}})), 1);
    reader.currentEntity = &reader.entities[0];
    EXPECT_EQ(reader.ReadObject(), nullptr);
    // The kind is checked as well as the null, since a caller may branch on currentKind.
    EXPECT_EQ(reader.currentKind, DXF_KIND_NONE);
    reader.currentEntity = &reader.entities[1];
    // Checked through the base record type, as kind is all that this test needs from it.
    const auto* seqend = static_cast<const DXF_RECORD*>(reader.ReadObject());
    ASSERT_NE(seqend, nullptr);
    EXPECT_EQ(seqend->kind, DXF_KIND_SEQEND);
    EXPECT_EQ(reader.currentKind, DXF_KIND_SEQEND);
    // A record left unfreed is freed by the next ReadObject and by Reset.
    EXPECT_NE(reader.ReadObject(), nullptr);
    // After this call the reader no longer holds a record, and pointers that earlier ReadObject
    // calls returned must not be used.
    reader.Reset();
    EXPECT_EQ(reader.currentObject, nullptr);
}

// Name fields of a UTF-8 drawing are cut before a character, never inside one.
TEST(DxfRecords, NamesCutOnCharacters)
{
    // The letter takes two bytes in UTF-8, so each odd length falls inside a letter, and the 31
    // bytes of the style field are such a length.
    std::string style;
    for (int i = 0; i < 20; ++i)
        style += "Ш";   // 40 bytes
    // AC1018 is older than UTF-8 drawings, so its text is plain bytes and is cut at 31. In AC1032
    // the sixteenth letter would be split at 31, so the cut moves back to 30 bytes, which is 15
    // whole letters.
    for (const char* version : {"AC1018", "AC1032"}) {
        OneEntity one;
        const auto* t = one.Read<DXF_TEXT_RECORD>("TEXT", {{7, style}}, version);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->textStyle, style.substr(0, std::string(version) == "AC1032" ? 30 : 31)) << version;
    }
}

}  // namespace
