// The DXF plug-in through the format registry and real documents: recognising files, drawings
// read into vector and text layers (placement of blocks, colours, line styles, polylines,
// ellipses, texts), layers and groups, and damaged or hostile files.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "DxfFormat.h"
#include "DxfImport.h"
#include "DxfPalette.h"
#include "DxfTestSupport.h"
#include "context/KernelMessage.h"
#include "DxfPluginApp.h"
#include "DxfTextCodes.h"
#include "SaveDocumentApp.h"
#include "TestApplication.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "styles/StyleManager.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"
#include "RequirePeers.h"

// Checks how DXF drawings come out as vector objects, text items and layers. Most tests list
// groups with Drawing and the helpers below, write the resulting text into the fixture's scratch
// folder and add that file to a new document through Load. ObjectsOf then copies the vector
// objects out for comparison, while texts are read from the text layer itself. Tests that need a
// return value, an error code or a message call OV_Open, OV_Read and OV_Close directly, in that
// order. The last tests compare the same import with what OGR and ezdxf report. One application
// object and one message list serve the whole process, so the fixture empties the list before each
// test.
constexpr double kPi30 = 3.14159265358979323846 / 6;

// The static makes the folder once and hands the same path to each later caller in the process,
// which is what lets the generated fixtures be shared between tests.
std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "dxf-plugin");
    return dir;
}

// Created at first use and never deleted, so its destructor does not run at process exit and it
// outlives the documents the tests open. Its module member is checked in SetUp before a test goes
// on.
DxfApp& App()
{
    static DxfApp* app = new DxfApp;
    return *app;
}

namespace {

using Read = OV_READ_PROC;
using Open = int (*)(CKOR*, COV_FileInfo*, const char*);
using Close = void (*)(COV_FileInfo*);

// A number as a group value, exactly.
std::string Num(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

std::string Name(Ckor_Layer* layer)
{
    return layer ? layer->GetLayerName() : std::string();
}

// Gives -1 when the layer, its attributes or the group attribute is absent, so a missing group
// shows up as a failed comparison and not as a crash. Two layers that both lack a group would
// compare equal.
int Group(Ckor_Layer* layer)
{
    Ckor_AttributeValue* g = layer && layer->GetAttributes() ? layer->GetAttributes()->Item("Группа") : nullptr;
    return g ? g->GetInt() : -1;
}

// A copy of what the tests compare, so they need not hold on to the stream's object. Which part is
// filled depends on kind: points for points, lines and polygons, rect for ellipses alone. The
// other part keeps its empty or zero start value.
struct Object {
    int kind = 0;
    std::vector<tagOV_POINT3DD> points;
    tagOV_RECT3DD rect{};
    VECTOR_DRAW_PARAMETERS values{};
    // Borrowed: ObjectsOf gives its reference back before returning, so the pointer is for use
    // while the document is still open.
    COV_StyleObject* style = nullptr;
};

// Walks the ids from 0 to the object count and keeps drawing order. An id for which the stream has
// no object is skipped, so a position in the result equals the id only when there are no gaps. For
// lines and polygons just part 0 is copied; further rings or parts would go unnoticed by the
// tests.
std::vector<Object> ObjectsOf(CVectorLayer* layer)
{
    std::vector<Object> out;
    Ckor_VectorObjectStream stream(layer, 1);
    const int64_t n = layer->GetVectorInfo()->GetObjectsCount();
    for (int64_t id = 0; id < n; ++id) {
        Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
        if (!o)
            continue;
        Object c;
        c.kind = o->GetType();
        o->GetDrawValues(&c.values);
        c.style = o->GetStyle();
        // GetStyle hands over a reference that has to be given back, or each object read would
        // leave one behind. The pointer stays in the copy for a later comparison of GUIDs.
        if (c.style)
            c.style->Release();
        switch (c.kind) {
        case OV_VECTOR_POINT:
            c.points.assign(o->GetObjPoint()->GetData(), o->GetObjPoint()->GetData() + o->GetObjPoint()->GetNumPoints());
            break;
        case OV_VECTOR_LINE:
            c.points.assign(o->GetObjLine()->GetData(0), o->GetObjLine()->GetData(0) + o->GetObjLine()->GetNumPoints(0));
            break;
        case OV_VECTOR_POLYGON: {
            const COV_PolygonD* ring = o->GetObjPolygon()->GetRegion()->GetPolygon(0);
            c.points.assign(ring->GetData(), ring->GetData() + ring->GetSize());
            break;
        }
        case OV_VECTOR_ELLIPSE:
            c.rect = *o->GetObjEllipse()->GetRect();
            break;
        }
        out.push_back(c);
    }
    return out;
}

// A drawing: LAYER and LTYPE entries, blocks and entities, as groups.
struct Drawing {
    Groups header;
    Groups layers;      // each entry from its 0/LAYER
    Groups blocks;      // each from its 0/BLOCK to its 0/ENDBLK
    Groups entities;

    // Puts the sections in the order HEADER, TABLES, BLOCKS, ENTITIES and closes each with ENDSEC,
    // so an empty Drawing is still a complete file. Extra header groups follow the version
    // variable. The groups are joined unchecked, which is how a test can leave out a SEQEND or let
    // a block insert itself.
    std::string Text() const
    {
        Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}};
        g.insert(g.end(), header.begin(), header.end());
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}});
        // Without entries the LAYER table is left out altogether, so such a drawing also covers
        // files whose entities name a layer that no table describes.
        if (!layers.empty()) {
            g.insert(g.end(), {{0, "TABLE"}, {2, "LAYER"}, {70, "1"}});
            g.insert(g.end(), layers.begin(), layers.end());
            g.push_back({0, "ENDTAB"});
        }
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}});
        g.insert(g.end(), blocks.begin(), blocks.end());
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
        g.insert(g.end(), entities.begin(), entities.end());
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
        return TextDxf(g);
    }
};

// A negative colour is written as it stands; in DXF it marks a layer that is switched off, which
// the colour test relies on with -5.
Groups Layer(const std::string& name, int colour, const std::string& linetype = "Continuous")
{
    return {{0, "LAYER"}, {2, name}, {70, "0"}, {62, std::to_string(colour)}, {6, linetype}};
}

// The extra groups go in after the default layer group and before the coordinates. An extra group
// 8 therefore comes second, and the tests count on the later one deciding: the "Dash" case would
// otherwise get the colour and line style of layer 0.
Groups Line(double x1, double y1, double x2, double y2, Groups extra = {})
{
    Groups g = {{0, "LINE"}, {8, "0"}};
    g.insert(g.end(), extra.begin(), extra.end());
    g.insert(g.end(), {{10, Num(x1)}, {20, Num(y1)}, {30, "0"}, {11, Num(x2)},
                       {21, Num(y2)}, {31, "0"}});
    return g;
}

// The extra groups follow the insertion point and carry scale (41, 42, 43) and rotation in degrees
// (50). A factor that is left out counts as 1, as the mirrored case of the placement test shows by
// giving only 41.
Groups Insert(const std::string& block, double x, double y, Groups extra = {})
{
    Groups g = {{0, "INSERT"}, {8, "0"}, {2, block}, {10, Num(x)}, {20, Num(y)}, {30, "0"}};
    g.insert(g.end(), extra.begin(), extra.end());
    return g;
}

// The base point (bx, by) is the point of the content that lands on the insertion point. The
// content goes in unchanged, so it can hold INSERT groups of other blocks or of this one, and
// ENDBLK is added here and not by the caller.
Groups Block(const std::string& name, double bx, double by, const Groups& content)
{
    Groups g = {{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, Num(bx)}, {20, Num(by)},
                {30, "0"}, {3, name}};
    g.insert(g.end(), content.begin(), content.end());
    g.push_back({0, "ENDBLK"});
    return g;
}

void Append(Groups& to, const Groups& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The document after the file was added as a layer, and the layer read.
struct Opened {
    Ckor_Document* document = nullptr;
    CVectorLayer* layer = nullptr;
    int index = -1;
    ~Opened()
    {
        if (auto* d = dynamic_cast<COrvDoc*>(document))
            d->CloseDocument();
    }
};

// Filled by the sink that SetUp installs and read by the test of refused files. As a static it
// keeps its content from one test to the next unless it is cleared.
std::vector<std::string>& DxfMessages()
{
    static std::vector<std::string> m;
    return m;
}

class DxfImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ov_test::WidgetApp("test_dxf");   // texts are laid out with Qt's fonts
        ASSERT_NE(App().module, nullptr) << dlerror();
        // A refused file tells the user why; the messages are kept here, not shown.
        DxfMessages().clear();
        // The sink in force before is remembered and put back in TearDown, so tests outside this
        // fixture do not write into the list.
        m_previousSink = ov::SetKernelMessageSink([](const std::string& m) { DxfMessages().push_back(m); });
    }
    void TearDown() override { ov::SetKernelMessageSink(m_previousSink); }
    ov::KernelMessageSink m_previousSink = nullptr;

    // Returns the full path inside the fixture's own folder. The test of refused files uses one
    // name for all its cases, so a second write has to replace the first file completely.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir / name;
        WriteFile(path, bytes);
        return path;
    }
    // Returns nothing because ASSERT_NE can only be used in a function that returns void; the
    // results go into the caller's Opened. A failed assertion here ends just this function, not
    // the test, and a refused file leaves o.layer null, so callers check o.layer before using it.
    void Load(Opened& o, const std::string& path)
    {
        o.document = App().NewDocument();
        ASSERT_NE(o.document, nullptr);
        o.index = o.document->GetLayers()->AddLayer(path.c_str(), 1, 0, -1);
        // AddLayer answers with the index of the layer, negative when the file was refused. The
        // cast also leaves null when the layer at that index holds something other than a vector
        // layer.
        if (o.index >= 0)
            o.layer = dynamic_cast<CVectorLayer*>(o.document->GetLayers()->GetLayer(o.index)->GetObjectA());
    }

    ScratchDir dir;
};

// Compares to 1e-9 and not exactly, since rotated and scaled points pass through sines and
// cosines. Leaving out z means that a height of 0 is expected, not that it is ignored.
void ExpectPoint(const tagOV_POINT3DD& p, double x, double y, double z = 0.0)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

}  // namespace

TEST(DxfTextCodes, TextPercentCodes)
{
    // The code letters stand after two percent signs: d gives the degree sign, p plus-minus, and c
    // a question mark, as Windows-1251 has no diameter sign. Three digits give a character by its
    // decimal number, so %%065B becomes "AB". A third percent sign gives one percent sign, while
    // an unknown code or a lone sign stays as written. The literals are split after \xB0 and \xB1
    // because a hex escape would take the digits that follow as part of itself.
    const struct {
        const char* in;
        std::string out;
        bool underline;
    } cases[] = {
        {"%%uTitle", "Title", true},
        {"%%d45", "\xB0" "45", false},
        {"%%p5 %%c10 100%%%", "\xB1" "5 ?10 100%", false},
        {"a%%ub%%oc%%kd", "abcd", true},
        {"%", "%", false},
        {"%%", "%%", false},
        {"50% off", "50% off", false},
        {"%%065B", "AB", false},
        {"%%x", "%%x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const DxfPlainText plain = DxfDecodeText(c.in);
        EXPECT_EQ(plain.text, c.out);
        // Underlining is one flag for the whole text: in "a%%ub%%oc%%kd" the code comes after the
        // first letter and the result still counts as underlined.
        EXPECT_EQ(plain.underline, c.underline);
    }
}

TEST(DxfTextCodes, MtextWalk)
{
    // Joins the parts of a line with nothing between them and puts a line feed between lines, so
    // the table checks text and line breaks without depending on how a line is cut into parts.
    auto joined = [](const DxfMtextLines& lines) {
        std::string out;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (l)
                out += "\n";
            for (const DxfMtextPart& p : lines[l])
                out += p.text;
        }
        return out;
    };
    // A formatting code with an argument runs to its semicolon and vanishes with it; when the
    // semicolon is missing, the rest of the text goes too, so "\fArial|b1" gives nothing. An
    // unknown code loses just its backslash, which turns "\Xyz" into "Xyz". Escaped braces and
    // backslashes come out as characters, plain braces are dropped.
    const struct {
        const char* in;
        const char* text;
    } cases[] = {
        {"First\\PSecond", "First\nSecond"},
        {"{Hello}", "Hello"},
        {"{\\fArial|b1|i0|c204|p34;Bold} \\C1;red\\P{\\H2.5x;big} \\LU\\l end", "Bold red\nbig U end"},
        {"\\fArial;x", "x"},
        {"a\\\\b\\{c\\}", "a\\b{c}"},
        {"{", ""},
        {"\\", ""},
        {"\\f", ""},
        {"\\fArial|b1", ""},
        {"\\Xyz", "Xyz"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const DxfMtextLines lines = DxfWalkMtext(c.in);
        EXPECT_EQ(joined(lines), c.text);
        // Whatever the input, a line that is returned has at least one part, so a caller may look
        // at part 0 of it.
        for (const auto& line : lines)
            EXPECT_FALSE(line.empty());
    }
    // Fonts: the face and weight of \f, underline of \L ... \l; braces do not restore.
    const DxfMtextLines lines = DxfWalkMtext("{\\fArial|b1|i1|c204;Bold}x\\LA\\lB");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 3u);
    EXPECT_EQ(lines[0][0].text, "Boldx");
    EXPECT_EQ(lines[0][0].font.face, "Arial");
    EXPECT_EQ(lines[0][0].font.weight, 700);
    EXPECT_TRUE(lines[0][0].font.italic);
    EXPECT_TRUE(lines[0][1].font.underline);
    EXPECT_EQ(lines[0][1].text, "A");
    EXPECT_FALSE(lines[0][2].font.underline);
}

// The values hold blue in the high byte and red in the low one, so red, number 1, is 0x0000FF.
// Number 21 is 0x7F9FFF, that is red FF, green 9F, blue 7F. Number 256 lies past the last colour
// and gives 0.
TEST(DxfPalette, KnownEntries)
{
    EXPECT_EQ(DxfAciColour(1), 0x0000FFu);
    EXPECT_EQ(DxfAciColour(7), 0xFFFFFFu);
    EXPECT_EQ(DxfAciColour(8), 0x808080u);
    EXPECT_EQ(DxfAciColour(13), 0x5252A5u);
    EXPECT_EQ(DxfAciColour(21), 0x7F9FFFu);
    EXPECT_EQ(DxfAciColour(60), 0x00FFBFu);
    EXPECT_EQ(DxfAciColour(249), 0x171326u);
    EXPECT_EQ(DxfAciColour(250), 0x545454u);
    EXPECT_EQ(DxfAciColour(256), 0u);
}

TEST_F(DxfImportTest, RecognisesTextAndBinaryFiles)
{
    // Kind 1 is text, 2 is binary and 0 is neither. Text is recognised with the group code padded
    // to three places; the same start without the blanks gives 0. The binary signature is accepted
    // with a different first letter and without its control characters at the end, while a file
    // that stops inside the signature gives 0. The length 22 is passed explicitly because the
    // string would otherwise end before its closing NUL.
    const struct {
        std::string bytes;
        int kind;
    } cases[] = {
        {"  0\nSECTION\n", 1},
        {"0\nSECTION\n", 0},
        {std::string("AutoCAD Binary DXF\r\n\x1A\0", 22), 2},
        {"Xu" + std::string("toCAD Binary DXF"), 2},
        {"AutoCAD", 0},
        {"A", 0},
        {"", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The counter gives each case a file of its own. It is raised here, after the trace above
        // has already taken its value.
        EXPECT_EQ(DxfProbe(Write("f" + std::to_string(n++) + ".dxf", c.bytes).c_str()), c.kind);
    }
    EXPECT_EQ(DxfProbe((dir / "missing.dxf").c_str()), 0);
}

TEST_F(DxfImportTest, OpenAndCloseLeaveNothing)
{
    // An empty drawing is enough here, as the test is about the file handle and not about the
    // content.
    const std::string path = Write("a.dxf", Drawing{}.Text());
    COV_FileInfo file(&App());
    ASSERT_EQ(Entry<Open>("OV_Open")(nullptr, &file, path.c_str()), 1);
    EXPECT_EQ(file.GetSize(), 1);
    // Open keeps the file open for the later read, so exactly one descriptor is expected until
    // Close, and none after it. The same COV_FileInfo is then used for a second attempt, which has
    // to fail with its own error code.
    EXPECT_EQ(OpenDescriptorsOf(path), 1);
    Entry<Close>("OV_Close")(&file);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(OpenDescriptorsOf(path), 0);
    EXPECT_EQ(Entry<Open>("OV_Open")(nullptr, &file, (dir / "none.dxf").c_str()), 0);
    EXPECT_EQ(file.error, OV_FILE_ERROR_OPEN);
}

TEST_F(DxfImportTest, ReadWithoutDocumentOrLayer)
{
    Drawing d;
    Append(d.entities, Line(0, 0, 1, 1));
    const std::string path = Write("a.dxf", d.Text());
    COV_FileInfo file(&App());
    ASSERT_EQ(Entry<Open>("OV_Open")(nullptr, &file, path.c_str()), 1);
    // With neither a document nor a layer there is nowhere to put the LINE, so Read must answer 0
    // and not follow the null pointers. The file stays open after that and still needs its Close.
    EXPECT_EQ(Entry<Read>("OV_Read")(&file, 0, nullptr, nullptr, nullptr), 0);
    Entry<Close>("OV_Close")(&file);
}

TEST_F(DxfImportTest, BlockPlacement)
{
    // A block with base point (5, 5) holding a LINE from (6, 6) to (7, 6): (1, 1) to (2, 1)
    // from the base.
    Drawing d;
    // Block N holds a reference to B, so the last INSERT below passes through two placements. The
    // INSERTs come out in the order in which they are added, and the expected rows rely on that.
    Append(d.blocks, Block("B", 5, 5, Line(6, 6, 7, 6)));
    Append(d.blocks, Block("N", 0, 0, Insert("B", 10, 0, {{41, "2"}, {42, "2"}})));
    Append(d.entities, Insert("B", 100, 0, {{41, "2"}, {42, "2"}, {43, "2"}}));
    Append(d.entities, Insert("B", 0, 0, {{50, "90"}}));
    Append(d.entities, Insert("B", 0, 0, {{41, "-1"}}));
    Append(d.entities, Insert("N", 0, 100, {{50, "90"}}));
    Opened o;
    Load(o, Write("a.dxf", d.Text()));
    ASSERT_NE(o.layer, nullptr);
    const std::vector<Object> objects = ObjectsOf(o.layer);
    ASSERT_EQ(objects.size(), 4u);
    // From the base point the line runs (1, 1) to (2, 1). Row one: doubled to (2, 2) and (4, 2),
    // then moved by 100. Row four: N first gives (12, 2) and (14, 2); turning by 90° makes (-2,
    // 12) and (-2, 14), and moving by (0, 100) gives the values listed. Moving before turning
    // would put the line elsewhere.
    const double expected[4][4] = {
        {102, 2, 104, 2},     // scaled about the insertion point, not the origin
        {-1, 1, -1, 2},       // turned by 90°
        {-1, 1, -2, 1},       // mirrored
        {-2, 112, -2, 114},   // nested: scale 2 at (10, 0), then 90° at (0, 100)
    };
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(objects[k].points.size(), 2u);
        ExpectPoint(objects[k].points[0], expected[k][0], expected[k][1]);
        ExpectPoint(objects[k].points[1], expected[k][2], expected[k][3]);
    }
}

TEST_F(DxfImportTest, ColoursAndLineStyles)
{
    Drawing d;
    // Layer 0 has colour 3 and a continuous line, so a case that falls back to its layer can be
    // told from one that uses a colour of its own. Layer "Dash" is switched off and dashed.
    Append(d.layers, Layer("0", 3));
    Append(d.layers, Layer("Dash", -5, "DASHED"));
    // An entity without a colour, or with 256, takes the colour of its layer, and an unknown layer
    // counts as layer 0. A negative number gives 0xFFFFFFFF and a number past the palette, such as
    // 300, is passed on as it is. Line is the index in the built-in style set; a line type that is
    // not known there, like HIDDEN, falls back to 1, the index used for continuous lines. BYBLOCK
    // outside a block does the same.
    const struct {
        Groups extra;
        uint32_t colour;
        int line;
    } cases[] = {
        {{{62, "1"}}, 0x0000FF, 1},
        {{{62, "7"}}, 0xFFFFFF, 1},
        {{}, DxfAciColour(3), 1},
        {{{62, "256"}}, DxfAciColour(3), 1},
        {{{62, "-3"}}, 0xFFFFFFFF, 1},
        {{{62, "300"}}, 300, 1},
        {{{8, "Missing"}}, DxfAciColour(3), 1},
        {{{8, "Dash"}}, 0xFFFFFFFF, 23},
        {{{6, "CONTINUOUS"}}, DxfAciColour(3), 1},
        {{{6, "DASHED"}}, DxfAciColour(3), 23},
        {{{6, "DOT"}}, DxfAciColour(3), 9},
        {{{6, "HIDDEN"}}, DxfAciColour(3), 1},
        {{{6, "ByLayer"}, {8, "Dash"}}, 0xFFFFFFFF, 23},
        {{{6, "BYBLOCK"}}, DxfAciColour(3), 1},
    };
    for (const auto& c : cases)
        Append(d.entities, Line(0, 0, 1, 1, c.extra));
    // ByBlock inside a block inserted with DASHED.
    Append(d.blocks, Block("B", 0, 0, Line(0, 0, 1, 1, {{6, "ByBlock"}})));
    // This INSERT is the extra object after the table: its line takes index 23 from the INSERT's
    // DASHED, and its colour from layer 0.
    Append(d.entities, Insert("B", 0, 0, {{6, "DASHED"}}));
    Opened o;
    Load(o, Write("a.dxf", d.Text()));
    ASSERT_NE(o.layer, nullptr);
    const std::vector<Object> objects = ObjectsOf(o.layer);
    ASSERT_EQ(objects.size(), std::size(cases) + 1);
    COV_StyleSet* builtIn = App().manager.GetDefaultStyleSet();
    // Styles are compared by GUID, since the object's style and the built-in one need not be the
    // same instance. A null style leaves the GUID at its start value, so an object without a style
    // does not crash the comparison.
    auto guid = [](COV_StyleObject* s) {
        ov::GUID g{};
        if (s)
            s->GetGuid(&g);
        return g;
    };
    auto lineGuid = [&](int index) {
        COV_StyleLine* line = builtIn->GetLine(index);
        const ov::GUID g = guid(line);
        // GetLine hands over a reference that is given back once the GUID has been copied.
        line->Release();
        return g;
    };
    // Runs one past the table on purpose; the last round checks the line from the block against
    // the fixed values in the two conditional expressions.
    for (size_t k = 0; k <= std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const uint32_t colour = k < std::size(cases) ? cases[k].colour : DxfAciColour(3);
        const int line = k < std::size(cases) ? cases[k].line : 23;
        EXPECT_EQ(objects[k].values.colour, colour);
        EXPECT_TRUE(guid(objects[k].style) == lineGuid(line));
    }
}

TEST_F(DxfImportTest, PolylinesAndThickness)
{
    Drawing d;
    // Builds three vertices, (0, 0), (1, 0) and (1, 1). The extra groups for elevation (38) and
    // thickness (39) are put before the first vertex, since they belong to the whole polyline. Bit
    // 1 of the flags closes it, so 129, which is 128 + 1, gives a polygon.
    auto lw = [](int flags, Groups extra) {
        Groups g = {{0, "LWPOLYLINE"}, {8, "0"}, {90, "3"}, {70, std::to_string(flags)}};
        Append(g, extra);
        Append(g, {{10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {10, "1"}, {20, "1"}});
        return g;
    };
    Append(d.entities, lw(0, {{38, "10"}, {39, "2.7"}}));   // polyline at z 10, width 2
    Append(d.entities, lw(129, {}));                        // polygon
    Append(d.entities, lw(2, {}));                          // curve-fit: nothing
    Append(d.entities, Line(0, 0, 1, 0, {{39, "1e10"}}));  // width clamped to 255
    Append(d.entities, Line(0, 0, 1, 0, {{39, "-2"}}));    // 0
    Append(d.entities, Line(0, 0, std::numeric_limits<double>::infinity(), 0));  // not finite: nothing
    // A 3D POLYLINE with its vertices and SEQEND, then one without SEQEND.
    Groups poly = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "8"}};
    for (int k = 0; k < 3; ++k)
        Append(poly, {{0, "VERTEX"}, {8, "0"}, {10, std::to_string(k)}, {20, "1"}, {30, "2"}, {70, "32"}});
    Append(poly, {{0, "SEQEND"}, {8, "0"}});
    Append(d.entities, poly);
    // Closed, with three vertices and no SEQEND. The next entity that is not a VERTEX has to end
    // the run, and the LINE added below must still be read as an entity of its own.
    Append(d.entities, {{0, "POLYLINE"}, {8, "0"}, {70, "1"}, {0, "VERTEX"}, {8, "0"}, {10, "5"}, {20, "5"},
                        {0, "VERTEX"}, {8, "0"}, {10, "6"}, {20, "5"}, {0, "VERTEX"}, {8, "0"}, {10, "6"},
                        {20, "6"}});
    Append(d.entities, Line(9, 9, 8, 8));
    Opened o;
    Load(o, Write("a.dxf", d.Text()));
    ASSERT_NE(o.layer, nullptr);
    const std::vector<Object> objects = ObjectsOf(o.layer);
    // Nine entities are written and seven arrive: the curve-fit polyline and the line with an
    // infinite coordinate give nothing. The indices below count without those two, so index 2 is
    // already the line with thickness 1e10.
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(objects[0].kind, OV_VECTOR_LINE);
    ExpectPoint(objects[0].points[2], 1, 1, 10);
    // The thickness 2.7 is cut to 2, not rounded to 3.
    EXPECT_EQ(objects[0].values.pixel, 2);
    EXPECT_EQ(objects[1].kind, OV_VECTOR_POLYGON);
    EXPECT_EQ(objects[2].values.pixel, 255);
    EXPECT_EQ(objects[3].values.pixel, 0);
    EXPECT_EQ(objects[3].values.ground, 0.0);
    EXPECT_EQ(objects[4].kind, OV_VECTOR_LINE);
    ASSERT_EQ(objects[4].points.size(), 3u);
    // The last vertex of the 3D polyline, written as x 2, y 1, z 2: heights come from the vertices
    // themselves, unlike the flat polyline, where one elevation holds for all points.
    ExpectPoint(objects[4].points[2], 2, 1, 2);
    EXPECT_EQ(objects[5].kind, OV_VECTOR_POLYGON);
    EXPECT_EQ(objects[5].points.size(), 3u);
    ExpectPoint(objects[6].points[0], 9, 9);   // the LINE after a run without SEQEND
}

TEST_F(DxfImportTest, CirclesAndEllipses)
{
    Drawing d;
    Append(d.entities, {{0, "CIRCLE"}, {8, "0"}, {10, "10"}, {20, "20"}, {30, "0"}, {40, "5"}});
    // The first two values are the end of the major half-axis measured from the centre, ratio is
    // the minor half-axis divided by the major one, and t0 to t1 is the range of the parameter in
    // radians. The centre is at the origin.
    auto ellipse = [](double ax, double ay, double ratio, double t0, double t1) {
        return Groups{{0, "ELLIPSE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, Num(ax)},
                      {21, Num(ay)}, {31, "0"}, {40, Num(ratio)},
                      {41, Num(t0)}, {42, Num(t1)}};
    };
    const double pi2 = 6.283185307179586;
    Append(d.entities, ellipse(0, 8, 0.5, 0, pi2));                    // vertical: rectangle 4 by 8
    Append(d.entities, ellipse(8 * std::cos(0.5), 8 * std::sin(0.5), 0.5, 0, pi2));   // rotated: polygon
    Append(d.entities, ellipse(8, 0, 0.5, 0, 1.5707963267948966));     // quarter: polyline
    // A circle stretched unevenly and turned by 30°: a polygon.
    Append(d.blocks, Block("C", 0, 0, {{0, "CIRCLE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}}));
    // Only the x factor is given, so the circle of radius 1 becomes an ellipse with half-axes 2
    // and 1. Turned by 30° it no longer fits a rectangle parallel to the axes, which is why a
    // polygon is expected and not an ellipse object.
    Append(d.entities, Insert("C", 0, 0, {{41, "2"}, {50, "30"}}));
    Opened o;
    Load(o, Write("a.dxf", d.Text()));
    ASSERT_NE(o.layer, nullptr);
    const std::vector<Object> objects = ObjectsOf(o.layer);
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[0].kind, OV_VECTOR_ELLIPSE);
    const tagOV_RECT3DD& r = objects[0].rect;
    EXPECT_DOUBLE_EQ(r.left, 5);
    EXPECT_DOUBLE_EQ(r.right, 15);
    // The larger and smaller value are taken so that the check does not depend on whether top or
    // bottom holds the greater y. With centre y 20 and radius 5 they are 25 and 15.
    EXPECT_DOUBLE_EQ(std::max(r.top, r.bottom), 25);
    EXPECT_DOUBLE_EQ(std::min(r.top, r.bottom), 15);
    EXPECT_EQ(objects[1].kind, OV_VECTOR_ELLIPSE);
    // The half-axes are 4 and 8, so the rectangle is 8 wide and 16 high.
    EXPECT_NEAR(std::fabs(objects[1].rect.right - objects[1].rect.left), 8, 1e-6);
    EXPECT_NEAR(std::fabs(objects[1].rect.top - objects[1].rect.bottom), 16, 1e-6);
    EXPECT_EQ(objects[2].kind, OV_VECTOR_POLYGON);
    for (const tagOV_POINT3DD& p : objects[2].points) {
        // Turns the point back by the 0.5 radians of the ellipse, so u and v are measured along
        // its axes. A point on the curve then gives u²/64 + v²/16 = 1, for half-axes 8 and 4.
        // Points set on chords between curve points would fall short of 1.
        const double u = p.x * std::cos(0.5) + p.y * std::sin(0.5), v = -p.x * std::sin(0.5) + p.y * std::cos(0.5);
        EXPECT_NEAR(u * u / 64 + v * v / 16, 1.0, 1e-9);
    }
    EXPECT_GE(objects[2].points.size(), 90u);
    EXPECT_EQ(objects[3].kind, OV_VECTOR_LINE);
    // The parameter runs from 0 to a quarter turn: it starts at the end of the major half-axis (8,
    // 0) and ends at that of the minor one (0, 4).
    ExpectPoint(objects[3].points.front(), 8, 0);
    ExpectPoint(objects[3].points.back(), 0, 4);
    EXPECT_EQ(objects[4].kind, OV_VECTOR_POLYGON);
}

TEST_F(DxfImportTest, LayersGroupsAndTexts)
{
    Drawing d;
    Append(d.layers, Layer("0", 7));
    Append(d.layers, Layer("Walls", 1));
    Append(d.layers, Layer("Doors", 2));
    Append(d.entities, Line(0, 0, 1, 1));
    Append(d.entities, {{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "2.5"}, {1, "%%uTitle"},
                        {72, "1"}});
    Append(d.entities, {{0, "MTEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {71, "5"},
                        {50, "90"}, {1, "First\\PSecond"}});
    // Texts of a block inserted 3 times share the one text layer.
    Append(d.blocks, Block("L", 0, 0, {{0, "TEXT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"},
                                       {1, "label"}}));
    for (int k = 0; k < 3; ++k)
        Append(d.entities, Insert("L", k, 0, {{50, "30"}}));
    const std::string path = Write("Streets.dxf", d.Text());

    Opened o;
    o.document = App().NewDocument();
    ASSERT_NE(o.document, nullptr);
    Ckor_Layers* layers = o.document->GetLayers();
    // A layer of another file already in group 4.
    ASSERT_GE(layers->AddLayer(path.c_str(), 1, 0, -1), 0);
    // The first import is there to occupy group numbers. Its last layer is put into group 4, so
    // the second import has to go on from 5 and not begin again.
    layers->GetLayer(layers->GetNumberLayers() - 1)->GetAttributes()->Item("Группа")->SetInt(4, 0);
    const int before = layers->GetNumberLayers();
    ASSERT_GE(layers->AddLayer(path.c_str(), 1, 0, -1), 0);
    // Four layers are added by the second import: one each for Walls and Doors, then the text
    // layer, then the layer that was read, which stands for layer 0. The old count is also the
    // index of the first of them. The text layer shares group 7 and its name with the drawing it
    // belongs to.
    ASSERT_EQ(layers->GetNumberLayers(), before + 4);
    EXPECT_EQ(Name(layers->GetLayer(before)), "Walls");
    EXPECT_EQ(Group(layers->GetLayer(before)), 5);
    EXPECT_EQ(Name(layers->GetLayer(before + 1)), "Doors");
    EXPECT_EQ(Group(layers->GetLayer(before + 1)), 6);
    Ckor_Layer* textLayer = layers->GetLayer(before + 2);
    Ckor_Layer* read = layers->GetLayer(before + 3);
    EXPECT_EQ(Group(textLayer), 7);
    EXPECT_EQ(Group(read), 7);
    EXPECT_EQ(Name(textLayer), Name(read));
    auto* text = dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(textLayer));
    ASSERT_NE(text, nullptr);
    // One TEXT, one MTEXT and three labels from the INSERTs. They keep the order of the entities,
    // so the labels are items 2 to 4.
    ASSERT_EQ(text->GetCount(), 5);

    OV_TEXT_ATTRIBUTES a{};
    Ckor_TextItem* title = text->GetAt(0);
    // The structure is filled anew for each item checked below; the expected values belong to the
    // call just before them.
    title->GetAttributes(a, 0);
    EXPECT_EQ(a.alignH, 6u);
    EXPECT_EQ(a.alignV, 24u);
    Ckor_PartItem* part = title->GetLine(0)->GetPart(0);
    EXPECT_STREQ(part->GetString(), "Title");
    EXPECT_EQ(part->GetAttributes()->lf.lfUnderline, 1);
    EXPECT_EQ(part->GetAttributes()->lf.lfCharSet, 204);
    // The height 2.5 arrives as size 50. A height that is far too large is covered by the next
    // test.
    EXPECT_EQ(part->GetAttributes()->size, 50);

    Ckor_TextItem* mtext = text->GetAt(1);
    mtext->GetAttributes(a, 0);
    // The rotation of 90 is in degrees in the file and stays so in the attributes. Attachment 5 is
    // the middle centre, so the MTEXT is aligned to its centre in both directions.
    EXPECT_NEAR(a.angle, 90.0, 1e-9);
    EXPECT_EQ(a.alignH, 6u);
    EXPECT_EQ(a.alignV, 6u);
    ASSERT_EQ(mtext->GetLinesCount(), 2);
    EXPECT_STREQ(mtext->GetLine(1)->GetPart(0)->GetString(), "Second");

    text->GetAt(3)->GetAttributes(a, 0);
    // The label has no rotation of its own; the 30° come from the INSERT that places it.
    EXPECT_NEAR(a.angle, 30.0, 1e-9);
}

TEST_F(DxfImportTest, OnlyLayerZeroKeepsTexts)
{
    Drawing d;
    Append(d.layers, Layer("0", 7));
    Append(d.entities, {{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "1"}, {1, "x"}});
    // A height past the font size's range is clamped; a text at no finite point is dropped.
    Append(d.entities, {{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "1e9"}, {1, "big"}});
    Append(d.entities, {{0, "TEXT"}, {8, "0"}, {10, "nan"}, {20, "2"}, {30, "0"}, {40, "1"}, {1, "lost"}});
    Opened o;
    Load(o, Write("a.dxf", d.Text()));
    ASSERT_NE(o.layer, nullptr);
    Ckor_Layers* layers = o.document->GetLayers();
    // Just the text layer and the drawing's own layer: layer 0 gets no extra one. The drawing's
    // layer exists although it received no vector object, and the text layer stands before it.
    ASSERT_EQ(layers->GetNumberLayers(), 2);
    auto* text = dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layers->GetLayer(0)));
    ASSERT_NE(text, nullptr);
    // The third text has an x that is not a number and is dropped, so index 1 below is the text
    // with the height 1e9.
    ASSERT_EQ(text->GetCount(), 2);
    EXPECT_EQ(text->GetAt(1)->GetLine(0)->GetPart(0)->GetAttributes()->size, 32767);
    EXPECT_EQ(Group(layers->GetLayer(0)), Group(layers->GetLayer(1)));
}

TEST_F(DxfImportTest, HostileAndDamagedFiles)
{
    // A block that inserts itself: read, the cycle expanded to nothing.
    Drawing self;
    // The content is one LINE and a reference to the block itself. The outer INSERT gives the line
    // once and the inner one adds nothing, hence the single object expected in the table.
    Groups selfContent = Line(0, 0, 1, 1);
    Append(selfContent, Insert("S", 1, 0));
    Append(self.blocks, Block("S", 0, 0, selfContent));
    Append(self.entities, Insert("S", 0, 0));
    // 40 levels, each inserting the next twice: 2^40 objects asked for.
    Drawing fan;
    for (int k = 0; k < 40; ++k) {
        Groups content;
        if (k == 39) {
            content = Line(0, 0, 1, 1);
        } else {
            Append(content, Insert("F" + std::to_string(k + 1), 0, 0));
            Append(content, Insert("F" + std::to_string(k + 1), 1, 0));
        }
        Append(fan.blocks, Block("F" + std::to_string(k), 0, 0, content));
    }
    Append(fan.entities, Insert("F0", 0, 0));
    // A file cut inside ENTITIES.
    Drawing cut;
    Append(cut.layers, Layer("0", 7));
    Append(cut.layers, Layer("Walls", 1));
    Append(cut.entities, Line(0, 0, 1, 1));
    std::string cutText = cut.Text();
    // Keeps 30 bytes from the start of the section's name, so the file stops among the first
    // groups of the LINE and has neither ENDSEC nor EOF.
    cutText.resize(cutText.find("ENTITIES") + 30);

    const struct {
        const char* name;
        std::string bytes;
        int result;
        size_t objects;
    } cases[] = {
        {"self", self.Text(), 1, 1},
        {"fan", fan.Text(), 0, 0},
        {"cut", cutText, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(std::string(c.name) + ".dxf", c.bytes);
        Ckor_Document* document = App().NewDocument();
        ASSERT_NE(document, nullptr);
        COV_FileInfo file(&App());
        ASSERT_EQ(Entry<Open>("OV_Open")(nullptr, &file, path.c_str()), 1);
        // The test supplies its own layer and calls Read directly, so the error code and whatever
        // was left in the layer can be looked at after a refusal. Load would hide both, since it
        // reports a refused file only by a null layer.
        CVectorLayer layer(&App());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Entry<Read>("OV_Read")(&file, 0, document, &layer, nullptr), c.result);
        // Bounds the time of the read alone. A reader that expanded the nested blocks one by one
        // would not finish within it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (!c.result) {
            EXPECT_EQ(file.error, OV_FILE_ERROR_DATA);
        }
        // Neither a refusal nor a success may leave layers behind here. The cut drawing names a
        // layer "Walls" before the break, so this also shows that layers are not added to the
        // document before the whole file has been read.
        EXPECT_EQ(document->GetLayers()->GetNumberLayers(), 0);
        EXPECT_EQ(size_t(layer.GetVectorInfo()->GetObjectsCount()), c.objects);
        Entry<Close>("OV_Close")(&file);
        dynamic_cast<COrvDoc*>(document)->CloseDocument();
    }
}

// A refused file tells the user where it broke (the line of the group) and what was expected
// there, beside the error code of its kind.
TEST_F(DxfImportTest, RefusedFilesSayWhereAndWhatWasExpected)
{
    Drawing good;
    Append(good.layers, Layer("0", 7));
    Append(good.entities, Line(0, 0, 1, 1));
    Append(good.entities, Line(2, 2, 3, 3));
    // The valid text serves as the base of all three cases, so each of them has exactly one defect
    // and the line number in its message can be worked out.
    const std::string text = good.Text();
    // The lines without their ends and blanks.
    std::vector<std::string> lines;
    // When the text ends with a line feed, the next start equals its size and the loop stops, so
    // no empty line is added at the end. Without one the last piece reaches to the end of the
    // text.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
        lines.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // Writes the lines back without padding, so the file begins with a bare "0". DxfProbe gives 0
    // for that start, which does not matter here because the test calls OV_Open itself and does
    // not go through the registry.
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& l : v)
            out += l + "\n";
        return out;
    };
    // The code line of the second LINE (1-based line numbers).
    size_t second = 0;
    for (size_t i = 0, seen = 0; i < lines.size(); ++i)
        if (lines[i] == "LINE" && ++seen == 2)
            second = i;   // the value line; its code line is line `second` counted from 1
    ASSERT_GT(second, 0u);
    std::vector<std::string> noNumber = lines;
    // The value "LINE" has index second counted from 0, so its code line has index second - 1,
    // which is line number second counted from 1. That is the number the message has to name.
    noNumber[second - 1] = "abc";
    // Cut after the code line of the second LINE's first coordinate.
    size_t x = second;
    // Finds the code line of group 10, searching from the second LINE onwards. Its index is x, so
    // its line number is x + 1.
    while (x + 1 < lines.size() && lines[x] != "10")
        ++x;
    ASSERT_LT(x + 1, lines.size());
    // Keeps x + 1 lines: the code 10 is the last one and its value is missing. The next list keeps
    // x lines and so ends after a complete group; the missing group would begin at the same line x
    // + 1, but what is expected there is ENDSEC.
    const std::vector<std::string> cutInGroup(lines.begin(), lines.begin() + long(x) + 1);
    const std::vector<std::string> cutAtGroup(lines.begin(), lines.begin() + long(x));
    const struct {
        const char* name;
        std::string bytes;
        size_t line;
        const char* expected;
    } cases[] = {
        {"a code line that is no number", join(noNumber), second, "ожидался код группы (целое число от -32768 до 65535), прочитано «abc»"},
        {"a group without its value", join(cutInGroup), x + 1, "ожидалось значение группы 10, файл кончился"},
        // A file that ends names the line where the group it lacks would begin.
        {"the file ends inside ENTITIES", join(cutAtGroup), x + 1, "ожидалось 0 ENDSEC секции ENTITIES, файл кончился"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("refused.dxf", c.bytes);
        Ckor_Document* document = App().NewDocument();
        ASSERT_NE(document, nullptr);
        COV_FileInfo file(&App());
        ASSERT_EQ(Entry<Open>("OV_Open")(nullptr, &file, path.c_str()), 1);
        CVectorLayer layer(&App());
        // Cleared after the file was opened, so the single message counted below must come from
        // the read of this case.
        DxfMessages().clear();
        EXPECT_EQ(Entry<Read>("OV_Read")(&file, 0, document, &layer, nullptr), 0);
        EXPECT_EQ(file.error, OV_FILE_ERROR_DATA);
        ASSERT_EQ(DxfMessages().size(), 1u);
        // The whole text is compared, so a change in the wording of the reader's message has to be
        // made in the table as well.
        EXPECT_EQ(DxfMessages()[0], "Файл DXF повреждён: строка " + std::to_string(c.line) + ": " + c.expected);
        Entry<Close>("OV_Close")(&file);
        dynamic_cast<COrvDoc*>(document)->CloseDocument();
    }
}

namespace {

// The drawings of make_import_fixture.py, written once per process; empty without ezdxf.
const std::string& ImportFixtures()
{
    static const std::string folder = [] {
        const std::string d = TestDir() + "/import-fixtures";
        std::filesystem::create_directories(d);
        std::string output;
        const std::string command =
            "/usr/bin/python3 '" OV_TEST_SOURCE_DIR "/make_import_fixture.py' '" + d + "' 2>&1";
        return RunShell(command, &output) == 0 ? d : std::string();
    }();
    return folder;
}

// OGR's geometries of a file in feature order, block references flattened, leaving out the
// kinds the import gives nothing for.
std::vector<OGRGeometry*> OgrParts(GDALDataset* data)
{
    std::vector<OGRGeometry*> out;
    OGRLayer* layer = data->GetLayer(0);
    for (auto& feature : *layer) {
        const std::string classes = feature->GetFieldAsString("SubClasses");
        if (classes.find("AcDbArc") != std::string::npos || classes.find("AcDbSpline") != std::string::npos)
            continue;
        OGRGeometry* g = feature->GetGeometryRef();
        if (!g)
            continue;
        if (auto* collection = dynamic_cast<OGRGeometryCollection*>(g)) {
            // A feature owns its geometry and is gone after its turn of the loop, so the members
            // are cloned. One level of collection is opened, which is how a block reference
            // arrives as its separate parts.
            for (auto* member : *collection)
                out.push_back(member->clone());
        } else {
            out.push_back(g->clone());
        }
    }
    return out;
}

}  // namespace

TEST_F(DxfImportTest, GeometryAgreesWithOgr)
{
    if (ImportFixtures().empty())
        OV_PEER_MISSING() << "ezdxf missing";
    GDALAllRegister();
    // GDAL does not read binary DXF: the binary twin is compared with OGR's reading of the text file.
    for (const char* name : {"geometry.dxf", "geometry_crlf.dxf", "geometry_bin.dxf"}) {
        SCOPED_TRACE(name);
        const std::string path = ImportFixtures() + "/" + name;
        // OGR reads this path while the import reads the other one. All three files hold the same
        // drawing, so the same expectations apply to each.
        const std::string text = std::string(name) == "geometry_bin.dxf" ? ImportFixtures() + "/geometry.dxf" : path;
        Opened o;
        Load(o, path);
        ASSERT_NE(o.layer, nullptr);
        const std::vector<Object> objects = ObjectsOf(o.layer);
        GDALDataset* data = static_cast<GDALDataset*>(GDALOpenEx(text.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        ASSERT_NE(data, nullptr);
        std::vector<OGRGeometry*> parts = OgrParts(data);
        // Must hold before the loop, which uses one index for both lists. One entity too many on
        // either side would shift all the later pairs.
        ASSERT_EQ(objects.size(), parts.size());
        for (size_t k = 0; k < objects.size(); ++k) {
            SCOPED_TRACE(k);
            const Object& ours = objects[k];
            OGRGeometry* theirs = parts[k];
            if (ours.kind == OV_VECTOR_POINT) {
                auto* p = dynamic_cast<OGRPoint*>(theirs);
                ASSERT_NE(p, nullptr);
                ExpectPoint(ours.points[0], p->getX(), p->getY(), p->getZ());
                continue;
            }
            auto* line = dynamic_cast<OGRLineString*>(theirs);
            ASSERT_NE(line, nullptr);
            if (ours.kind == OV_VECTOR_ELLIPSE) {
                // OGR's approximation meets the extremes of the major axis exactly, those of
                // the minor one within its 4° step.
                OGREnvelope e;
                line->getEnvelope(&e);
                EXPECT_NEAR(ours.rect.left, e.MinX, 1e-2);
                EXPECT_NEAR(ours.rect.right, e.MaxX, 1e-2);
                EXPECT_NEAR(std::min(ours.rect.top, ours.rect.bottom), e.MinY, 1e-2);
                EXPECT_NEAR(std::max(ours.rect.top, ours.rect.bottom), e.MaxY, 1e-2);
                continue;
            }
            // The number of points tells curves broken into segments from plain polylines in these
            // fixtures. OGR may divide a curve differently, so its points cannot be compared one
            // by one.
            if (ours.points.size() > 20)
                continue;   // an ellipse as a polygon or an arc: checked against ezdxf below
            // A closed polyline is OGR's ring less its repeated point.
            ASSERT_EQ(line->getNumPoints(), int(ours.points.size()) + (ours.kind == OV_VECTOR_POLYGON ? 1 : 0));
            for (size_t i = 0; i < ours.points.size(); ++i)
                ExpectPoint(ours.points[i], line->getX(int(i)), line->getY(int(i)), line->getZ(int(i)));
        }
        // The clones belong to this test and are deleted before the next file is read.
        for (OGRGeometry* g : parts)
            delete g;
        GDALClose(data);

        // The rotated ellipse lies on its curve; the partial one ends where ezdxf says.
        size_t polygons = 0, arcs = 0;
        for (const Object& ours : objects) {
            if (ours.kind == OV_VECTOR_POLYGON && ours.points.size() > 20) {
                ++polygons;
                // The rotated ellipse has its centre at (90, 0), half-axes 8 and 4, and is turned
                // by 30°. Moving the point to the centre and turning it back by π/6 must give a
                // point on the ellipse equation.
                const double c = std::cos(kPi30), s = std::sin(kPi30);
                for (const tagOV_POINT3DD& p : ours.points) {
                    const double x = p.x - 90, y = p.y;
                    const double u = x * c + y * s, v = -x * s + y * c;
                    EXPECT_NEAR(u * u / 64 + v * v / 16, 1.0, 1e-9);
                }
            }
            if (ours.kind == OV_VECTOR_LINE && ours.points.size() > 20) {
                ++arcs;
                // The arc is centred at (100, 0) and runs from parameter 0.3 to 2.0, so its ends
                // are the centre plus (8 cos t, 4 sin t) for these two values. Comparing front and
                // back also fixes its direction.
                ExpectPoint(ours.points.front(), 100 + 8 * std::cos(0.3), 4 * std::sin(0.3));
                ExpectPoint(ours.points.back(), 100 + 8 * std::cos(2.0), 4 * std::sin(2.0));
            }
        }
        // Without these counts the checks above would pass when no such object was found.
        EXPECT_EQ(polygons, 1u);
        EXPECT_EQ(arcs, 1u);
    }
}

TEST_F(DxfImportTest, ColoursAgreeWithOgr)
{
    // Every colour number, then BYLAYER on a sample of layers (each added layer costs time).
    std::vector<int> expected;
    Drawing d;
    for (int c = 1; c <= 255; ++c) {
        Append(d.entities, Line(c, 0, c, 1, {{62, std::to_string(c)}}));
        expected.push_back(c);
    }
    Append(d.layers, Layer("0", 7));
    for (int c = 1; c <= 255; c += 23) {
        Append(d.layers, Layer("L" + std::to_string(c), c));
        Append(d.entities, Line(c, 2, c, 3, {{8, "L" + std::to_string(c)}}));
        expected.push_back(c);
    }
    const std::string path = Write("colours.dxf", d.Text());
    Opened o;
    Load(o, path);
    ASSERT_NE(o.layer, nullptr);
    const std::vector<Object> objects = ObjectsOf(o.layer);
    ASSERT_EQ(objects.size(), expected.size());
    GDALAllRegister();
    GDALDataset* data = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_NE(data, nullptr);
    size_t k = 0;
    for (auto& feature : *data->GetLayer(0)) {
        // Stops before expected and objects are read past their ends if OGR gives more features
        // than were written; the check after the loop covers the case of fewer.
        ASSERT_LT(k, objects.size());
        const int aci = expected[k];
        const std::string style = feature->GetStyleString() ? feature->GetStyleString() : "";
        const size_t at = style.find("c:#");
        ASSERT_NE(at, std::string::npos);
        // OGR writes the colour as c:# and six hex digits, red first. The import stores blue in
        // the high byte, so the next line swaps the outer two: #FF7F00 becomes 0x007FFF.
        const uint32_t rgb = uint32_t(std::stoul(style.substr(at + 3, 6), nullptr, 16));
        const uint32_t windows = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        // 7 is white here and black in OGR; 8 and 9 are the greys 128 and 192, OGR's 127 and 191.
        if (aci != 7 && aci != 8 && aci != 9) {
            EXPECT_EQ(objects[k].values.colour, windows) << "colour " << aci;
        }
        ++k;
    }
    EXPECT_EQ(k, objects.size());
    GDALClose(data);
}

namespace {

// The parts of an item, lines joined by "\n", in Windows-1251.
std::string TextOf(Ckor_TextItem* item)
{
    std::string out;
    for (int l = 0; l < item->GetLinesCount(); ++l) {
        if (l)
            out += "\n";
        Ckor_LineItem* line = item->GetLine(l);
        for (int p = 0; p < line->GetPartsCount(); ++p)
            out += line->GetPart(p)->GetString();
    }
    return out;
}

// Plain copies, so the result can still be used after ReadTexts has closed its document. The two
// flags start as true and turn false at the first part that breaks the rule.
struct TextResult {
    std::vector<std::string> texts;
    std::vector<double> angles;
    bool noColour204 = true;
    bool charset204 = true;
    COV_Point3DD blockAnchor{0, 0, 0};
};

// Imports the file into a document of its own and collects the items of the first text layer
// found. When the import fails or there is no text layer, the lists come back empty, which the
// caller's check of the count notices before any index is used.
TextResult ReadTexts(const std::string& path)
{
    TextResult out;
    Opened o;
    o.document = App().NewDocument();
    Ckor_Layers* layers = o.document->GetLayers();
    if (layers->AddLayer(path.c_str(), 1, 0, -1) < 0)
        return out;
    Ckor_Text* text = nullptr;
    for (int i = 0; i < layers->GetNumberLayers() && !text; ++i)
        text = dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layers->GetLayer(i)));
    if (!text)
        return out;
    for (int k = 0; k < text->GetCount(); ++k) {
        Ckor_TextItem* item = text->GetAt(k);
        out.texts.push_back(TextOf(item));
        OV_TEXT_ATTRIBUTES a{};
        item->GetAttributes(a, 0);
        out.angles.push_back(a.angle);
        for (int l = 0; l < item->GetLinesCount(); ++l)
            for (int p = 0; p < item->GetLine(l)->GetPartsCount(); ++p) {
                const tagOV_FONT_ATTRIBUTES* f = item->GetLine(l)->GetPart(p)->GetAttributes();
                // The fixtures' character set number 204 has to arrive in lfCharSet and not in the
                // colour, so both places are checked for every part.
                out.noColour204 = out.noColour204 && f->color != 204;
                out.charset204 = out.charset204 && f->lf.lfCharSet == 204;
            }
    }
    // The last item is the TEXT of the block: its binding less the half box.
    Ckor_TextItem* last = text->GetAt(text->GetCount() - 1);
    const COV_Rect3DD r = last->GetRect();
    const COV_Point3DD* b = last->GetBinding();
    out.blockAnchor = COV_Point3DD(b->x - (r.right - r.left) / 2, b->y - (r.top - r.bottom) / 2,
                                   b->z - (r.zBottom - r.zTop) / 2);
    return out;
}

}  // namespace

TEST_F(DxfImportTest, TextsAgreeWithEzdxf)
{
    if (ImportFixtures().empty())
        OV_PEER_MISSING() << "ezdxf missing";
    QFile file(QString::fromStdString(ImportFixtures() + "/texts.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    // One entry for each fixture file, keyed by its name. The check also stops a JSON file that
    // could not be parsed from passing as an empty loop.
    ASSERT_EQ(all.size(), 4);
    std::vector<std::string> first;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const std::string name = it.key().toStdString();
        SCOPED_TRACE(name);
        const QJsonObject expected = it.value().toObject();
        const TextResult got = ReadTexts(ImportFixtures() + "/" + name);
        const QJsonArray plain = expected["plain"].toArray();
        // The list from ezdxf leaves out the block's TEXT, which the import adds as the last item;
        // hence the one more. Its place and angle are checked separately below.
        ASSERT_EQ(got.texts.size(), size_t(plain.size()) + 1);
        for (int k = 0; k < plain.size(); ++k)
            EXPECT_EQ(got.texts[size_t(k)], ov::Utf8ToCp1251(plain[k].toString().toStdString())) << k;
        EXPECT_TRUE(got.noColour204);
        EXPECT_TRUE(got.charset204);
        EXPECT_NEAR(got.angles[3], 90.0, 1e-9);   // text direction (0, 1, 0)
        EXPECT_NEAR(got.angles[4], 90.0, 1e-9);   // rotation 90
        EXPECT_NEAR(got.angles[5], 30.0, 1e-9);   // the block's TEXT turns with its INSERT
        const QJsonArray anchor = expected["block_text"].toArray()[0].toArray();
        EXPECT_NEAR(got.blockAnchor.x, anchor[0].toDouble(), 1e-9);
        EXPECT_NEAR(got.blockAnchor.y, anchor[1].toDouble(), 1e-9);
        EXPECT_NEAR(got.blockAnchor.z, anchor[2].toDouble(), 1e-9);
        // The same under a Russian locale.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because the string that setlocale returned may be overwritten by the
        // next call.
        const std::string saved = previous ? previous : "C";
        // That locale writes decimals with a comma, so this shows that reading the file does not
        // depend on it. When it is not installed, setlocale returns null and changes nothing, and
        // this part is passed over.
        if (std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
            EXPECT_EQ(ReadTexts(ImportFixtures() + "/" + name).texts, got.texts);
            // The locale belongs to the whole process, and Num formats its numbers with it; left
            // as it is, later tests would write decimal commas into their drawings.
            std::setlocale(LC_ALL, saved.c_str());
        }
    }
}
