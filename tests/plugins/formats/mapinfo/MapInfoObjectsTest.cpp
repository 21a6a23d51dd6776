// Parsing MIF objects into records: bodies, clauses, the transform and damaged counts.
#include "platform/Sanitizers.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "MapInfoTestSupport.h"

#if defined(OV_UNDER_ASAN)
// The sanitizer runtime's allocation hooks (its header does not ship with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
// Defined only when the sanitizer hooks are declared. Elsewhere the name is unknown to the
// preprocessor and counts as 0 in #if, so the allocation limits drop out while the checks on the
// records stay.
#define OV_HAVE_ALLOCATION_HOOKS 1
#endif

namespace {

// Wraps object text into a whole MIF: the header, the word Data, a blank line, the objects. The
// default header has no columns, and no MID is written. The directory object ends with this call,
// so the records returned have to stand on their own.
std::vector<ReadObjectResult> ReadData(const std::string& data, const std::string& header = "Columns 0\n")
{
    ScratchDir dir;
    return ReadText(dir, header + "Data\n\n" + data, "", false);
}

CNode P(double x, double y)
{
    return CNode{x, y, 0.0};
}

TEST(MapInfoObjects, PointsAndLinesWithTheirOneClauseLine)
{
    auto objects = ReadData("Point 10 20\n    Symbol (35,0,12)\n"
                            "Line 0 0 1 1\n    Pen (1,2,0)\n"
                            "Line 0 0 1 1\n    Pen (15,2,255)\n"
                            "Point 1 2\n    Pen (1,2,0)\n"   // not a point's clause: put back and skipped
                            "Arc 0 0 4 2 90 180.5\n  Pen(3,1,65280)\n"
                            "Point 5 6\nSymbol (\"pin.bmp\",16711680,24,3)\n"
                            "Point 7 8 Symbol (40,255,10,\"Map Symbols\",1,45.5)\n");
    // Clause lines must not count as objects, not even the Pen after the second Point, which no
    // point takes.
    ASSERT_EQ(objects.size(), 7u);

    // The expected record starts from the defaults and sets only what the clause changes, so the
    // comparison also shows up any field the parser touched without need. Kind 0 is the form with
    // three numbers: shape, colour, size.
    Cfmt_mapinfoPoint p1;
    p1.point = P(10, 20);
    p1.symbol.kind = 0;
    p1.symbol.shape = 35;
    p1.symbol.size = 12;
    EXPECT_EQ(DiffRecords(*objects[0].record, p1), "");

    const auto& l1 = As<Cfmt_mapinfoLine>(objects[1]);
    EXPECT_EQ(l1.pen.width, 1);
    EXPECT_EQ(l1.pen.pattern, 2);
    EXPECT_EQ(l1.pen.colour, 0u);
    const auto& l2 = As<Cfmt_mapinfoLine>(objects[2]);
    // Above 10 a width is in tenths of a point: 15 is (15 - 10) / 10 = 0.5 point, which at 96
    // pixels per 72 points is 0.67 and rounds to 1.
    EXPECT_EQ(l2.pen.width, static_cast<int>(0.5 * 96.0 / 72.0 + 0.5));
    EXPECT_EQ(l2.pen.colour, 0xFF0000u);   // the file's 255 is pure blue

    // Kind -1 means that no Symbol clause was read, so it has to be tested before the other symbol
    // fields are used.
    EXPECT_EQ(As<Cfmt_mapinfoPoint>(objects[3]).symbol.kind, -1);

    const auto& arc = As<Cfmt_mapinfoArc>(objects[4]);
    EXPECT_EQ(arc.corner2.x, 4.0);
    EXPECT_EQ(arc.startAngle, 90.0f);
    EXPECT_EQ(arc.endAngle, 180.5f);
    EXPECT_EQ(arc.pen.width, 3);
    // 65280 is 0x00FF00. Red and blue trade places, but green is the middle byte and stays where
    // it is.
    EXPECT_EQ(arc.pen.colour, 0x00FF00u);

    const auto& s2 = As<Cfmt_mapinfoPoint>(objects[5]).symbol;
    // Kind 2 is the bitmap form: file name, colour, size, style. The colour 16711680 is 0xFF0000
    // in the file and so 0x0000FF here.
    EXPECT_EQ(s2.kind, 2);
    EXPECT_EQ(s2.fileName, "pin.bmp");
    EXPECT_EQ(s2.colour, 0x0000FFu);
    EXPECT_EQ(s2.size, 24);
    EXPECT_EQ(s2.style, 3);

    // The clause on the point's own line.
    const auto& s1 = As<Cfmt_mapinfoPoint>(objects[6]).symbol;
    // Kind 1 is the font form with six values: shape, colour, size, font name, style and rotation.
    EXPECT_EQ(s1.kind, 1);
    EXPECT_EQ(s1.shape, 40);
    EXPECT_EQ(s1.colour, 0xFF0000u);
    EXPECT_EQ(s1.size, 10);
    EXPECT_EQ(s1.fontName, "Map Symbols");
    EXPECT_EQ(s1.style, 1);
    EXPECT_EQ(s1.rotation, 45.5);
}

TEST(MapInfoObjects, PenWidthsInPixelsAndTenthsOfAPoint)
{
    Cfmt_mapinfoFile file;
    // Two pixels per point keep the expected numbers easy to check by hand.
    file.pixelsPerPoint = 2.0;
    // Widths 1 to 7 are pixels and stay. From 11 to 2047 they are tenths of a point plus 10: 13
    // gives 0.3 * 2 + 0.5 = 1.1, so 1, and 2047 gives 203.7 * 2 + 0.5 = 407.9, so 407. 11 gives
    // 0.7 and thus 0, a width callers have to expect. Anything else becomes 1.
    const int cases[][2] = {{1, 1}, {7, 7}, {0, 1}, {8, 1}, {10, 1}, {-3, 1}, {11, 0}, {13, 1}, {20, 2}, {2047, 407}, {2048, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(file.PenWidthToPixels(c[0]), c[1]) << c[0];
}

TEST(MapInfoObjects, PlinesAndRegionsWithSectionsAndClauses)
{
    // The input mixes layouts on purpose: one coordinate pair per line, four pairs on one line,
    // clauses in either order, and a Pline of no sections followed by two stray numbers, which are
    // skipped.
    auto objects = ReadData("Pline Multiple 2\n  3\n0 0\n1 1\n2 2\n  2\n5 5\n6 6\n  Pen (1,2,0)\n  Smooth\n"
                            "PLINE 4\n0 0 1 1 2 2 3 3\n"
                            "Region 2\n 4\n0 0\n1 0\n1 1\n0 0\n 3\n5 5\n6 5\n6 6\n"
                            "  Pen (2,2,0) Brush (2,255)\n  Center 0.5 0.25\n"
                            "Region 1\n 3\n0 0\n1 0\n0 1\nBrush (2,255,16777215)\nPen(1,3,255)\n"
                            "Pline Multiple 0\n0 0\n");
    ASSERT_EQ(objects.size(), 5u);

    const auto& pl = As<Cfmt_mapinfoPline>(objects[0]);
    // The starts are indexes into the one shared nodes list. A section ends where the next one
    // begins or where the list ends: 3 - 0 = 3 nodes and 5 - 3 = 2.
    EXPECT_EQ(pl.sectionStarts, (std::vector<int>{0, 3}));
    EXPECT_EQ(pl.nodes.size(), 5u);
    EXPECT_EQ(pl.GetSectionSize(0), 3);
    EXPECT_EQ(pl.GetSectionSize(1), 2);
    ASSERT_NE(pl.GetNode(1, 1), nullptr);
    EXPECT_EQ(pl.GetNode(1, 1)->x, 6.0);
    // Out of range gives null, for a node past its section as well as for a section past the last,
    // so callers have to check the pointer.
    EXPECT_EQ(pl.GetNode(1, 2), nullptr);
    EXPECT_EQ(pl.GetNode(2, 0), nullptr);
    EXPECT_EQ(pl.smooth, 1);
    EXPECT_EQ(pl.pen.pattern, 2);

    const auto& p4 = As<Cfmt_mapinfoPline>(objects[1]);
    EXPECT_EQ(p4.sectionStarts, (std::vector<int>{0}));
    EXPECT_EQ(p4.nodes.size(), 4u);
    EXPECT_EQ(p4.pen.pattern, -1);

    const auto& r = As<Cfmt_mapinfoRegion>(objects[2]);
    EXPECT_EQ(r.polygonStarts, (std::vector<int>{0, 4}));
    EXPECT_EQ(r.nodes.size(), 7u);
    EXPECT_EQ(r.nodes[3].x, 0.0);   // the closing node stays
    EXPECT_EQ(r.pen.width, 2);
    EXPECT_EQ(r.brush.pattern, -1);   // on the pen's line: lost
    // Losing the Brush does not stop the clauses: Center stands on the next line and is still
    // read.
    EXPECT_EQ(r.hasCentre, 1);
    EXPECT_EQ(r.centre.x, 0.5);
    EXPECT_EQ(r.centre.y, 0.25);

    // Here Brush comes before Pen, each on its own line, and both are kept. The third number of
    // Brush is the background colour.
    const auto& r2 = As<Cfmt_mapinfoRegion>(objects[3]);
    EXPECT_EQ(r2.brush.pattern, 2);
    EXPECT_EQ(r2.brush.foreColour, 0xFF0000u);
    EXPECT_EQ(r2.brush.backColour, 0xFFFFFFu);
    EXPECT_EQ(r2.pen.pattern, 3);
    EXPECT_EQ(r2.hasCentre, 0);

    EXPECT_TRUE(As<Cfmt_mapinfoPline>(objects[4]).sectionStarts.empty());
}

TEST(MapInfoObjects, RectanglesEllipsesAndBrushes)
{
    auto objects = ReadData("Rect 0 0 10 5\n Pen (1,2,0)\n Brush (2,65280)\n"
                            "RoundRect 0 0 10 5\n 1.5\n Brush (3,1,2)\n"
                            "Ellipse -1 -2 3 4\n");
    ASSERT_EQ(objects.size(), 3u);
    const auto& rect = As<Cfmt_mapinfoRect>(objects[0]);
    EXPECT_EQ(rect.corner2.y, 5.0);
    EXPECT_EQ(rect.brush.foreColour, 0x00FF00u);
    // A Brush with two numbers has no background. The marker keeps that apart from 0, which is
    // black.
    EXPECT_EQ(rect.brush.backColour, kMapInfoNoColour);
    const auto& rr = As<Cfmt_mapinfoRoundRect>(objects[1]);
    EXPECT_EQ(rr.radius, 1.5f);
    EXPECT_EQ(rr.brush.pattern, 3);
    // The file's 2 sits in the lowest byte and moves to the highest, giving 0x020000.
    EXPECT_EQ(rr.brush.backColour, 0x020000u);
    const auto& e = As<Cfmt_mapinfoEllipse>(objects[2]);
    EXPECT_EQ(e.corner1.y, -2.0);
    EXPECT_EQ(e.pen.pattern, -1);
}

TEST(MapInfoObjects, TextsWithTheirLayoutClauses)
{
    auto objects = ReadData("Text\n    \"Two\\nlines \\\"q\\\" \\\\\"\n    1 2 3 4\n"
                            "    Font (\"Arial\",1,10,255,16777215)\n    Justify Center\n    Angle 30.5\n"
                            "    Spacing 1.5\n    Label Line Arrow 1.5 2.5\n"
                            "Text \"plain\"\n0 0 1 1\nJustify Sideways\nLabel Line simple 0.1 0.2\n");
    ASSERT_EQ(objects.size(), 2u);
    const auto& t = As<Cfmt_mapinfoText>(objects[0]);
    EXPECT_EQ(t.text, "Two\nlines \"q\" \\");
    EXPECT_EQ(t.corner1.x, 1.0);
    EXPECT_EQ(t.corner2.y, 4.0);
    EXPECT_EQ(t.font.name, "Arial");
    EXPECT_EQ(t.font.style, 1);
    EXPECT_EQ(t.font.size, 10);
    EXPECT_EQ(t.font.foreColour, 0xFF0000u);
    EXPECT_EQ(t.font.backColour, 0xFFFFFFu);
    EXPECT_EQ(t.justify, 2);
    EXPECT_EQ(t.angle, 30.5f);
    EXPECT_EQ(t.spacing, 1.5f);
    EXPECT_EQ(t.labelLine, 2);
    EXPECT_EQ(t.labelPoint.x, 1.5);
    EXPECT_EQ(t.labelPoint.y, 2.5);

    const auto& t2 = As<Cfmt_mapinfoText>(objects[1]);
    EXPECT_EQ(t2.text, "plain");
    // "Sideways" is no known word, so the justification stays at 0, and the Label line after it is
    // still read.
    EXPECT_EQ(t2.justify, 0);
    EXPECT_EQ(t2.spacing, 1.0f);
    EXPECT_EQ(t2.labelLine, 1);
    // 0.1 has no exact binary form, so the value read through a float differs from the double 0.1;
    // comparing with 0.1 itself would fail.
    EXPECT_EQ(t2.labelPoint.x, static_cast<double>(0.1f));   // single precision
    EXPECT_TRUE(t2.font.name.empty());
    EXPECT_EQ(t2.font.backColour, kMapInfoNoColour);
}

TEST(MapInfoObjects, MultiPointsAndCollections)
{
    auto objects = ReadData("MultiPoint 3\n1 2\n3 4 5 6\n    Symbol (34,255,9)\n"
                            "MultiPoint 0\n    Symbol (34,255,9)\n"
                            "Collection 3\n  Region 1\n 3\n0 0\n1 0\n0 1\n  Pen (1,2,0)\n"
                            "  Pline 2\n0 0\n5 5\n  MultiPoint 2\n7 7\n8 8\n"
                            "Collection 2\n  Pline 2\n0 0\n5 5\n  MultiPoint 1\n7 7\n"
                            "None\n");
    // The regions, plines and multipoints inside a Collection are part of it and must not show up
    // as objects of their own.
    ASSERT_EQ(objects.size(), 5u);
    const auto& mp = As<Cfmt_mapinfoMultiPoint>(objects[0]);
    ASSERT_EQ(mp.points.size(), 3u);
    EXPECT_EQ(mp.points[2].point.y, 6.0);
    // The one Symbol clause of a MultiPoint is stored with the first point; the others keep kind
    // -1.
    EXPECT_EQ(mp.points[0].symbol.kind, 0);
    EXPECT_EQ(mp.points[0].symbol.colour, 0xFF0000u);
    EXPECT_EQ(mp.points[1].symbol.kind, -1);
    // With no points there is nowhere to store the Symbol that follows, and the clause must not
    // create a point.
    EXPECT_TRUE(As<Cfmt_mapinfoMultiPoint>(objects[1]).points.empty());

    const auto& c3 = As<Cfmt_mapinfoCollection>(objects[2]);
    ASSERT_EQ(c3.GetPartCount(), 3);
    EXPECT_EQ(c3.region->nodes.size(), 3u);
    EXPECT_EQ(c3.region->pen.pattern, 2);
    EXPECT_EQ(c3.pline->nodes.size(), 2u);
    EXPECT_EQ(c3.multiPoint->points.size(), 2u);

    // Parts out of their places are not read; their keywords are consumed, not taken as objects.
    EXPECT_EQ(As<Cfmt_mapinfoCollection>(objects[3]).GetPartCount(), 0);
    EXPECT_EQ(objects[4].type, MIF_NONE);
}

TEST(MapInfoObjects, TransformScalesAndShiftsEveryCoordinate)
{
    auto objects = ReadData("Point 1 5\nRegion 1\n 2\n1 1\n2 2\nLine 1 1 2 2\nText \"t\"\n1 1 2 2\nLabel Line simple 1 1\n"
                            "Collection 2\n Region 1\n 1\n1 1\n Pline 2\n1 1\n2 2\n",
                            "Transform 2, 0, 100, 0\nColumns 0\n");
    ASSERT_EQ(objects.size(), 5u);
    const auto& p = As<Cfmt_mapinfoPoint>(objects[0]).point;
    // x is 1 * 2 + 100 = 102. The y multiplier of 0 counts as 1, otherwise the y of 5 would become
    // 0.
    EXPECT_EQ(p.x, 102.0);
    EXPECT_EQ(p.y, 5.0);
    const auto& r = As<Cfmt_mapinfoRegion>(objects[1]);
    EXPECT_EQ(r.nodes[1].x, 104.0);
    // Only hasCentre tells whether a centre was given: without the clause the point is 0 * 2 + 100
    // = 100 and looks like a real one.
    EXPECT_EQ(r.centre.x, 100.0);   // transformed also without a Center clause
    EXPECT_EQ(As<Cfmt_mapinfoLine>(objects[2]).point2.x, 104.0);
    const auto& t = As<Cfmt_mapinfoText>(objects[3]);
    EXPECT_EQ(t.corner1.x, 102.0);
    EXPECT_EQ(t.labelPoint.x, 102.0);
    const auto& c = As<Cfmt_mapinfoCollection>(objects[4]);
    // A part of a Collection is transformed once: 1 gives 102, while a second pass would give 304.
    EXPECT_EQ(c.region->nodes[0].x, 102.0);
    EXPECT_EQ(c.pline->nodes[1].x, 104.0);
}

TEST(MapInfoObjects, CountsLargerThanTheNumbersReadZerosWithinTheFile)
{
    // Four nodes need eight numbers and the file has four. The clause's two words fill the third
    // node, and the end of the file stops the count before a fourth.
    auto objects = ReadData("Pline 4\n1 1\n2 2\n  Pen (1,2,0)\n");
    ASSERT_EQ(objects.size(), 1u);
    const auto& pl = As<Cfmt_mapinfoPline>(objects[0]);
    // "Pen" and "(1,2,0)" read as zeros, as does the rest up to the end of the file.
    ASSERT_EQ(pl.nodes.size(), 3u);
    EXPECT_EQ(pl.nodes[2].x, 0.0);
    EXPECT_EQ(pl.nodes[2].y, 0.0);
}

#if OV_HAVE_ALLOCATION_HOOKS
// Atomic, because the runtime calls the hook from whichever thread allocates.
std::atomic<size_t> g_largestAllocation{0};
std::atomic<bool> g_watching{false};

void OnMalloc(const volatile void*, size_t size)
{
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
        // Raises the maximum without a lock. A failed exchange loads the current value into seen,
        // so the loop ends once the size is stored or another thread has stored one at least as
        // large.
        while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
}
// The hooks are installed as a pair; frees need no tracking here.
void OnFree(const volatile void*) {}
#endif

TEST(MapInfoObjects, DamagedCountsStopAtTheEndOfTheFileWithBoundedMemory)
{
#if OV_HAVE_ALLOCATION_HOOKS
    // The static initialiser runs once per process, so running the test repeatedly does not
    // install the hooks again.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
#endif
    // Counts far beyond the data, with the nodes the file really holds. A negative count must read
    // as none.
    const struct {
        const char* label;
        std::string data;
        size_t nodes;
    } cases[] = {
        {"pline count at the end", "Pline 1000000000\n1 2\n3 4", 2},
        {"pline sections", "Pline Multiple 1000000000\n2\n1 2\n3 4\n", 2},
        {"region polygons", "Region 1000000000\n 2\n1 2\n3 4\n", 2},
        {"region nodes", "Region 1\n 2000000000\n1 2\n3 4", 2},
        {"multipoint", "MultiPoint 2000000000\n1 2 3 4", 2},
        {"collection", "Collection 3\nRegion 1000000000\n", 0},
        {"negative", "Pline -5\nRegion -7\n", 0},
    };
    for (const auto& c : cases) {
#if OV_HAVE_ALLOCATION_HOOKS
        // Cleared before watching begins, so that the value covers this case alone.
        g_largestAllocation = 0;
        g_watching = true;
#endif
        auto objects = ReadData(c.data);
#if OV_HAVE_ALLOCATION_HOOKS
        // Watching stops before the expectations, whose messages allocate too. The limit of 1 MiB
        // is far below what reserving by count would take: 1000000000 nodes of at least two
        // doubles each are 16 GB.
        g_watching = false;
        EXPECT_LT(g_largestAllocation.load(), size_t(1) << 20) << c.label;
#endif
        ASSERT_FALSE(objects.empty()) << c.label;
        const Cfmt_mapinfoObject& r = *objects[0].record;
        size_t nodes = 0;
        // Holds the number of section or polygon starts, which must follow the sections found and
        // not the declared count. One start beyond the data is accepted; types without sections
        // leave it at 0.
        size_t capacity = 0;
        if (r.type == MIF_PLINE) {
            nodes = static_cast<const Cfmt_mapinfoPline&>(r).nodes.size();
            capacity = static_cast<const Cfmt_mapinfoPline&>(r).sectionStarts.size();
        } else if (r.type == MIF_REGION) {
            nodes = static_cast<const Cfmt_mapinfoRegion&>(r).nodes.size();
            capacity = static_cast<const Cfmt_mapinfoRegion&>(r).polygonStarts.size();
        } else if (r.type == MIF_MULTIPOINT) {
            nodes = static_cast<const Cfmt_mapinfoMultiPoint&>(r).points.size();
        }
        EXPECT_EQ(nodes, c.nodes) << c.label;
        EXPECT_LE(capacity, 2u) << c.label;
    }
}

TEST(MapInfoObjects, WordsAndLinesRunAcrossBlockBoundaries)
{
    const std::string body = "Region 1\n 2\n123456.75 -2\n3 4\nText\n\"across\"\n0 0 1 1\n";
    // The first block ends inside the number, then inside the text line.
    for (const char* marker : {"123456.75", "\"across"}) {
        // Four bytes into the marker. "Data\n" and the blanks fill the file up to kBlockSize -
        // split, so this spot of the body falls exactly on kBlockSize: the first block ends after
        // "1234" and the second begins with "56.75".
        const size_t split = body.find(marker) + 4;
        std::string data = "Data\n";
        data += std::string(static_cast<size_t>(CTextFile::kBlockSize) - split - data.size(), ' ');
        data += body;
        ScratchDir dir;
        auto objects = ReadText(dir, data, "", false);
        ASSERT_EQ(objects.size(), 2u) << marker;
        const auto& r = As<Cfmt_mapinfoRegion>(objects[0]);
        ASSERT_EQ(r.nodes.size(), 2u) << marker;
        EXPECT_EQ(r.nodes[0].x, 123456.75) << marker;
        EXPECT_EQ(r.nodes[0].y, -2.0) << marker;
        EXPECT_EQ(As<Cfmt_mapinfoText>(objects[1]).text, "across") << marker;
    }
}

TEST(MapInfoObjects, RecordsAreFreedByTheNextReadAndByReset)
{
    ScratchDir dir;
    WriteFile(dir / "t.mif", "Data\nPoint 1 1\nPoint 2 2\n");
    Cfmt_mapinfoFile file;
    ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
    file.BeginData();
    // The file owns the record. Kept as a bare address for the comparison below: once ReadObject
    // is called again it points to a freed record and must not be followed.
    void* first = file.ReadObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(file.currentObject.get(), first);
    file.NextObject();
    EXPECT_NE(file.ReadObject(), nullptr);
    file.NextObject();
    EXPECT_TRUE(file.IsEnd());
    // At the end ReadObject gives null and also lets go of the record read before, so
    // currentObject is empty even before Reset.
    EXPECT_EQ(file.ReadObject(), nullptr);
    EXPECT_EQ(file.currentObject, nullptr);
    file.Reset();
    EXPECT_EQ(file.currentObject, nullptr);
}

TEST(MapInfoRecords, KeywordsAndRecordCreation)
{
    // Keywords match as whole words in any case: "Points" is none although Point is. Since 0 is
    // the valid type None, a word that is no keyword gives -1 and has to be tested as such.
    const struct {
        const char* word;
        int type;
    } cases[] = {{"None", 0},  {"point", 1},     {"LINE", 2},       {"Pline", 3},          {"Region", 4},
                 {"Rect", 5},  {"RoundRect", 6}, {"Arc", 7},        {"Ellipse", 8},        {"TEXT", 9},
                 {"multipoint", 10}, {"Collection", 11}, {"Points", -1}, {"Pen", -1},   {"12", -1},
                 {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TypeFromKeyword(c.word), c.type) << c.word;
    // The type numbers run from 0 to 11 without gaps and each has a record that carries its own
    // number. The pointer type takes ownership of what the function returns.
    for (int t = 0; t <= 11; ++t) {
        MapInfoRecordPtr r(NewMapInfoRecord(t));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, t);
    }
    EXPECT_EQ(NewMapInfoRecord(12), nullptr);
    EXPECT_EQ(NewMapInfoRecord(-1), nullptr);
    DeleteMapInfoRecord(nullptr);
    // The three low bytes 12 34 56 turn into 56 34 12, and the top byte AB is dropped. Applying it
    // twice therefore restores only values that fit in 24 bits.
    EXPECT_EQ(SwapRedBlue(0xAB123456u), 0x563412u);
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x123456u)), 0x123456u);
}

}  // namespace
