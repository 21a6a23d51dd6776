// Saving documents as text DXF: the number formatter, the fixed content and its handles, the
// entities made from each kind of vector object, which layers are written, the answers and
// error codes, and the files as ezdxf, OGR and our own import read them back.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DxfExport.h"
#include "DxfFile.h"
#include "DxfPalette.h"
#include "DxfPluginApp.h"
#include "DxfTestSupport.h"
#include "DxfWriter.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "raster/FileInfo.h"
#include "services/FileManager.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/text/TextLayer.h"
#include "RequirePeers.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- reading what was written

struct Pair {
    int code;
    // The line exactly as written, padding included: a 16-bit 1 is held as "     1", and
    // expectations must spell out the blanks. Only the code is turned into a number.
    std::string value;
};

// One record that starts at a 0 group. Besides drawing entities it also holds the records of the
// TABLES and BLOCKS sections.
struct Entity {
    std::string name;
    std::vector<Pair> groups;   // after the 0 group

    std::string Value(int code, int nth = 0) const
    {
        // The counter goes down only on groups whose code matches, because the second operand is
        // not evaluated otherwise. With groups 10, 20, 10, 20, asking for code 10 with nth 1 gives
        // the second x.
        for (const Pair& p : groups)
            if (p.code == code && nth-- == 0)
                return p.value;
        return "<none>";
    }
    double Real(int code, int nth = 0) const { return std::strtod(Value(code, nth).c_str(), nullptr); }
    std::vector<std::pair<double, double>> Vertices() const
    {
        std::vector<std::pair<double, double>> out;
        // An x counts only if its y follows directly. Codes 11 and 21 are passed over, so the end
        // point of a LINE is not among the vertices.
        for (size_t i = 0; i + 1 < groups.size(); ++i)
            if (groups[i].code == 10 && groups[i + 1].code == 20)
                out.emplace_back(std::strtod(groups[i].value.c_str(), nullptr),
                                 std::strtod(groups[i + 1].value.c_str(), nullptr));
        return out;
    }
};

// The code and value lines of a file written with CR LF; `bad` is set when a line ends
// otherwise or the file ends inside a group.
std::vector<Pair> PairsOf(const std::string& bytes, bool* bad = nullptr)
{
    std::vector<Pair> out;
    std::vector<std::string> lines;
    size_t at = 0;
    bool broken = false;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        // Text after the last CR LF is not kept as a line; it only marks the file as broken.
        if (end == std::string::npos) {
            broken = true;
            break;
        }
        std::string line = bytes.substr(at, end - at);
        // The line was cut at a CR LF pair, so a CR or LF still inside it is a line end of the
        // wrong kind.
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
            broken = true;
        lines.push_back(std::move(line));
        at = end + 2;
    }
    if (lines.size() % 2)
        broken = true;
    // Stops before an unpaired last line, so with an odd number of lines the last one is dropped,
    // having been reported as broken just above.
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        out.push_back({std::atoi(lines[i].c_str()), lines[i + 1]});
    if (bad)
        *bad = broken;
    return out;
}

// The pairs of one section, without its SECTION, name and ENDSEC groups.
std::vector<Pair> SectionOf(const std::vector<Pair>& pairs, const std::string& name)
{
    // Takes the first section of that name. A missing section and an empty one both give an empty
    // list, so a test that expects emptiness has to prove the presence of the section by other
    // means.
    for (size_t i = 0; i + 1 < pairs.size(); ++i)
        if (pairs[i].code == 0 && pairs[i].value == "SECTION" && pairs[i + 1].value == name) {
            std::vector<Pair> out;
            for (size_t k = i + 2; k < pairs.size() && !(pairs[k].code == 0 && pairs[k].value == "ENDSEC"); ++k)
                out.push_back(pairs[k]);
            return out;
        }
    return {};
}

// Records of a section, split at its 0 groups.
std::vector<Entity> RecordsOf(const std::vector<Pair>& section)
{
    std::vector<Entity> out;
    // A 0 group opens a record and later groups join the newest one. Groups before the first 0
    // group have no record to join and are dropped.
    for (const Pair& p : section) {
        if (p.code == 0)
            out.push_back({p.value, {}});
        else if (!out.empty())
            out.back().groups.push_back(p);
    }
    return out;
}

std::vector<Entity> EntitiesOf(const std::string& bytes)
{
    return RecordsOf(SectionOf(PairsOf(bytes), "ENTITIES"));
}

// The value after "  9" name in the HEADER.
std::vector<Pair> VariableOf(const std::string& bytes, const std::string& name)
{
    const std::vector<Pair> header = SectionOf(PairsOf(bytes), "HEADER");
    std::vector<Pair> out;
    // Collects groups up to the next 9 group, because a variable can have several values: $EXTMIN
    // gives three pairs, $HANDSEED one. An unknown name gives an empty list, so check the size
    // before indexing.
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i].code == 9 && header[i].value == name)
            for (size_t k = i + 1; k < header.size() && header[k].code != 9; ++k)
                out.push_back(header[k]);
    return out;
}

// What dxf_export_peer.py reports of a file.
struct PeerReport {
    // Becomes true only when the script's last line was a JSON object. The raw output is kept for
    // the failure message.
    bool ran = false;
    std::string raw;
    QJsonObject json;
};

PeerReport EzdxfCheck(const std::string& path)
{
    PeerReport r;
    RunScript("dxf_export_peer.py", "'" + path + "'", r.raw);
    // Warnings may come first; the report is the last line.
    std::string last = r.raw;
    while (!last.empty() && last.back() == '\n')
        last.pop_back();
    // Without a line break the whole text is the last line, so the start is 0; otherwise it is one
    // past the break. The trailing breaks were removed first, or the last line would be empty.
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(last));
    r.ran = doc.isObject();
    r.json = doc.object();
    return r;
}

// ---------------------------------------------------------------- building documents

tagOV_POINT3DD P(double x, double y, double z = 0.0)
{
    return {x, y, z};
}

// The default colour 0xFF is pure red, as red lies in the low byte, and it becomes palette number
// 1 in the file. Objects made by these helpers are meant for Add, which deletes them.
Ckor_VectorObject* PointObject(CVectorLayer* layer, std::vector<tagOV_POINT3DD> points, uint32_t colour = 0xFF)
{
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
    o->GetObjPoint()->SetPoints(static_cast<int>(points.size()), points.data());
    VECTOR_POINT_STYLE s{colour, 5, 5.0, 0.0, 0, nullptr};
    o->GetObjPoint()->SetStyle(&s);
    return o;
}

Ckor_VectorObject* LineObject(CVectorLayer* layer, std::vector<std::vector<tagOV_POINT3DD>> sections,
                              uint32_t colour = 0xFF, int width = 1)
{
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
    // The number of sections is set before any is filled, as the points are then given by section
    // index. A section without points is still counted.
    o->GetObjLine()->SetNumSection(static_cast<int>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i)
        o->GetObjLine()->SetPoints(static_cast<int>(i), static_cast<int>(sections[i].size()), sections[i].data());
    // The width goes in both as an integer and as a real. The exporter's thickness group 39
    // follows it: a width of 3 is expected as "3.".
    VECTOR_LINE_STYLE s{colour, width, double(width), 0, nullptr};
    o->GetObjLine()->SetStyle(&s);
    return o;
}

Ckor_VectorObject* PolygonObject(CVectorLayer* layer, std::vector<std::vector<tagOV_POINT3DD>> rings,
                                 uint32_t colour = 0xFF)
{
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POLYGON);
    o->GetObjPolygon()->SetPolygonSize(static_cast<int>(rings.size()));
    // Empty rings are skipped here but counted in the polygon's size, so a ring after an empty one
    // keeps its index and the exporter meets a real empty ring.
    for (size_t i = 0; i < rings.size(); ++i)
        if (!rings[i].empty())
            o->GetObjPolygon()->AddPoints(static_cast<int>(i), static_cast<int>(rings[i].size()), rings[i].data());
    VECTOR_POLYGON_STYLE s{colour, 1, 1.0, 0, nullptr};
    o->GetObjPolygon()->SetStyle(&s);
    return o;
}

// An ellipse in the rectangle left, top, right, bottom.
Ckor_VectorObject* EllipseObject(CVectorLayer* layer, double left, double top, double right, double bottom,
                                 uint32_t colour = 0xFF, int width = 2)
{
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_ELLIPSE);
    // Top is the larger y. The call with 0, 10, 10, 0 is a square of side 10 with its centre at
    // (5, 5).
    tagOV_RECT3DD r{left, top, right, bottom, 0.0, 0.0};
    o->GetObjEllipse()->SetRect(&r);
    VECTOR_ELLIPSE_STYLE s{colour, width, double(width), 0, nullptr};
    o->GetObjEllipse()->SetStyle(&s);
    return o;
}

Ckor_VectorObject* TextObject(CVectorLayer* layer)
{
    // Text objects have no entity in the export; this one serves to show that such an object is
    // left out without harm.
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_TEXT);
    o->GetObjText()->SetText(std::string("text"));
    o->GetObjText()->SetTextPoint(P(1, 1));
    return o;
}

struct OgrSource {
    explicit OgrSource(const std::string& path)
    {
        GDALAllRegister();
        // Only the DXF driver may open the file, so no other driver can accept it in its place.
        const char* drivers[] = {"DXF", nullptr};
        data = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
        // A failed open leaves the layer null as well, so tests need to check the layer alone. The
        // layer belongs to the dataset and is valid only as long as this object lives.
        layer = data ? data->GetLayer(0) : nullptr;
    }
    ~OgrSource() { GDALClose(data); }
    GDALDataset* data = nullptr;
    OGRLayer* layer = nullptr;
};

class DxfExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked first, since every save calls into the plugin module; dlerror tells why loading
        // failed.
        ASSERT_NE(App().module, nullptr) << dlerror();
        document = App().NewDocument();
        ASSERT_NE(document, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when there may be no document yet.
        if (document)
            document->CloseDocument();
    }

    CVectorLayer* AddVector()
    {
        COV_VectorInfo info(&App());
        const int index = document->GetLayers()->AddLayer(&info, 0);
        // Null if the layer could not be added or its object is not a vector layer, so callers
        // assert on the pointer. AddText, in contrast, answers the layer's index.
        return index < 0 ? nullptr
                         : dynamic_cast<CVectorLayer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    }
    int AddText()
    {
        COV_TextInfo info(&App());
        return document->GetLayers()->AddLayer(&info, 0);
    }
    void Add(CVectorLayer* layer, std::vector<Ckor_VectorObject*> objects)
    {
        // Takes over the objects: each is deleted right after it was added to the stream, so the
        // caller's pointers are dead when this returns. The grid is updated once, after the last
        // object.
        Ckor_VectorObjectStream s(layer, 2);
        for (Ckor_VectorObject* o : objects) {
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&s);
    }
    void Activate(int index) { document->GetLayers()->SetLayerActive(index, 0); }
    // OV_Save with the description the document's layers make, as the host calls it.
    int Save(const std::string& path, int* error = nullptr)
    {
        // Each save gets a fresh description, so an error read from it belongs to this save. The
        // layers fill in the items first, as a description without items is refused.
        CFileInfo file(&App());
        document->GetLayers()->SetLayersFileInfo(&file);
        const int answer = Entry<OV_SaveProc>("OV_Save")(App().GetKor(), &file, document, path.c_str(), 0);
        if (error)
            *error = file.error;
        // Holds for failed and refused saves as well: the exporter must leave no context behind.
        // The items, however, have to be gone only after success.
        EXPECT_EQ(file.context, nullptr);
        if (answer) {
            EXPECT_EQ(file.GetSize(), 0);
        }
        return answer;
    }
    // Saves to a fresh name and answers the bytes.
    std::string Saved(int* answer = nullptr)
    {
        // Every call uses a new name because the exporter refuses a file that exists. The counter
        // stays readable, so a test can rebuild the path of the last file.
        const std::string path = dir / ("out" + std::to_string(++saves) + ".dxf");
        const int a = Save(path);
        if (answer)
            *answer = a;
        return ReadFile(path);
    }

    SaveDoc* document = nullptr;
    ScratchDir dir;
    int saves = 0;
};

// ---------------------------------------------------------------- numbers

TEST(DxfWriter, Reals)
{
    // The rows fix the notation: there is always a point, even without decimals; minus zero loses
    // its sign; exponents have a sign and three digits. The switch to an exponent lies between
    // 0.05 and 0.1 at the small end, and between 99999999 and 100000000 at the large end.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1."},
        {0.5, "0.5"},
        {0.0, "0."},
        {-0.0, "0."},
        {0.05, "5.e-002"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1.8, "1.8"},
        {420.0, "420."},
        {1.23456789e8, "1.23456789e+008"},
        {1e8, "1.e+008"},
        {99999999.0, "99999999."},
        {6123456.78, "6123456.78"},
        {7412345.67, "7412345.67"},
        {123456789.123, "1.23456789123e+008"},
        {1e-7, "1.e-007"},
        {-2.5e-12, "-2.5e-012"},
        {1e300, "1.e+300"},
        {2454768.560207512, "2454768.560207512"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DxfFormatReal(c.value), c.text);
    }
    // Every double reads back as itself.
    std::mt19937_64 random(7);
    // The fixed seed makes a failure repeatable. Exponents are spread evenly, so values near 1e-30
    // are as frequent as those near 1e30, and every second value is negative.
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::pow(10.0, exponent(random)) * (i % 2 ? -1.0 : 1.0);
        const std::string text = DxfFormatReal(v);
        // Compared for equality, not nearness: the text must carry enough digits to give back the
        // same double, as 0.1 + 0.2 with its 17 digits does.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
}

TEST(DxfWriter, IntegersCodesAndHandles)
{
    // 16-bit values are right-aligned in six columns, which -32768 just fills; codes take three
    // columns. Handles are lower-case hexadecimal without padding.
    EXPECT_EQ(DxfFormatInt16(-3), "    -3");
    EXPECT_EQ(DxfFormatInt16(1), "     1");
    EXPECT_EQ(DxfFormatInt16(-32768), "-32768");
    EXPECT_EQ(DxfFormatCode(0), "  0");
    EXPECT_EQ(DxfFormatCode(10), " 10");
    EXPECT_EQ(DxfFormatCode(100), "100");
    EXPECT_EQ(DxfHandleText(0xEC), "ec");
    EXPECT_EQ(DxfHandleText(0x25), "25");
}

// The writer's buffer reports a full disk with its errno and keeps going without a crash.
TEST(DxfWriter, OutputReportsAFullDisk)
{
    // Every write to this device fails with ENOSPC, which gives a full disk without filling one.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    CDxfOutput out(fd);
    // The result of each line is ignored, as the exporter may do too. The failure must therefore
    // be remembered and still be reported by the last Flush.
    for (int i = 0; i < 20000; ++i)
        out.Line("some text of a group");
    EXPECT_EQ(out.Flush(), 0);
    EXPECT_EQ(out.Error(), ENOSPC);
    ::close(fd);
}

TEST(DxfWriter, NearestPaletteEntry)
{
    const struct {
        // 0x0A0AFA is thus red 250, green 10, blue 10, and 0x7F7FFF is a light red (255, 127,
        // 127), not a light blue.
        uint32_t colour;   // red in the low byte
        int number;
    } cases[] = {
        {0x0000FF, 1},     // pure red: entries 1 and 10, the lower wins
        {0xFFFFFF, 7},     // white: 7 and 255
        {0x000000, 256},   // black
        {0x030201, 256},   // RGB (1, 2, 3): nearest to black
        {0x0A0AFA, 1},     // RGB (250, 10, 10)
        {0x808080, 8},
        {0x7F7FFF, 11},    // an exact entry keeps its number
        {0x545454, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(DxfColorNumber(c.colour), c.number);
    }
    // Every entry's own colour gives the first entry of that colour.
    for (int i = 1; i <= 256; ++i) {
        // Several numbers share a colour. Entry 10 is the same red as entry 1, so the inner loop
        // finds 1 for it, and that is what the search for the nearest entry must answer.
        int first = i;
        for (int k = 1; k < i; ++k)
            if (DxfAciColour(k) == DxfAciColour(i)) {
                first = k;
                break;
            }
        EXPECT_EQ(DxfColorNumber(DxfAciColour(i)), first) << i;
    }
}

// ---------------------------------------------------------------- the fixed content

TEST(DxfWriter, HeaderTableFollowsTheList)
{
    std::ifstream in(std::string(OV_TEST_SOURCE_DIR) + "/data/header_variables.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    // Must hold before the loop, because the index also runs through the table of defaults.
    ASSERT_EQ(names.size(), 250u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], DXF_HEADER_DEFAULTS[i].name) << i;

    // A row of each kind of code.
    const struct {
        const char* name;
        int code;
        double number;
        const char* text;
    } rows[] = {
        {"$ACADVER", 1, 0, "AC1021"},      {"$DWGCODEPAGE", 3, 0, "ANSI_1251"}, {"$HANDSEED", 5, 0, "10B"},
        {"$CMATERIAL", 347, 0, "EC"},      {"$INTERFEREOBJVS", 345, 0, "F9"},   {"$INTERFEREVPVS", 346, 0, "F6"},
        {"$DRAGVS", 349, 0, ""},           {"$CEPSNID", 390, 0, ""},            {"$DIMLWD", 70, -2, ""},
        {"$TREEDEPTH", 70, 3020, ""},      {"$SORTENTS", 280, 127, ""},         {"$XEDIT", 290, 1, ""},
        {"$LONGITUDE", 40, -122.394, ""},  {"$TDCREATE", 40, 2454768.560207512, ""},
        {"$CECOLOR", 62, 256, ""},         {"$CELWEIGHT", 370, 0, ""},          {"$CEPSNTYPE", 380, 0, ""},
        {"$PUCSYDIR", 10, 0, ""},          {"$USERR5", 40, 0, ""},              {"$FINGERPRINTGUID", 2, 0,
                                                                                  "{F768080D-85DD-404E-AFDC-76853E8E56EE}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Looked up by name, since the rows are not in table order. Text variables have number 0
        // and numeric ones an empty text, so both fields can be compared for every row.
        const DXF_HEADER_DEFAULT* found = nullptr;
        for (const DXF_HEADER_DEFAULT& d : DXF_HEADER_DEFAULTS)
            if (std::string(d.name) == r.name)
                found = &d;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code, r.code);
        EXPECT_EQ(found->number, r.number);
        EXPECT_STREQ(found->text, r.text);
    }
}

// The tail is whole, CR LF throughout, and takes exactly the handles it lists.
TEST(DxfWriter, TailBlock)
{
    bool bad = false;
    const std::vector<Pair> pairs = PairsOf(std::string(DXF_TAIL_BLOCK), &bad);
    EXPECT_FALSE(bad);
    ASSERT_GE(pairs.size(), 4u);
    EXPECT_EQ(pairs.front().value, "SECTION");
    EXPECT_EQ(pairs[1].value, "OBJECTS");
    EXPECT_EQ(pairs.back().code, 0);
    EXPECT_EQ(pairs.back().value, "EOF");
    std::vector<uint32_t> handles;
    // Only code 5 defines a handle; other codes in the block may refer to the same handles and
    // must not be counted.
    for (const Pair& p : pairs)
        if (p.code == 5)
            handles.push_back(static_cast<uint32_t>(std::stoul(p.value, nullptr, 16)));
    // DxfTailHandles has to be in ascending order, because other tests search it with
    // binary_search. Sorting the collected handles makes the comparison check that order too.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, DxfTailHandles());
    // None of them is a handle of the fixed content (1 to 23 but these).
    for (uint32_t h : handles)
        EXPECT_TRUE(h > 0x23 || h == 0x3 || h == 0x5 || h == 0x7 || h == 0xA || h == 0xF || h == 0x12 ||
                    h == 0x15 || h == 0x1A)
            << std::hex << h;
}

// An empty vector layer gives the five sections with the fixed content, an empty ENTITIES
// section and the tail; the handles are those every file carries.
TEST_F(DxfExportTest, EmptyDocumentFixedContent)
{
    ASSERT_NE(AddVector(), nullptr);
    int answer = 0;
    const std::string bytes = Saved(&answer);
    // The saves in these tests answer 2 when only vector layers are in the written range, and 3
    // when a text layer is among them.
    EXPECT_EQ(answer, 2);
    bool bad = false;
    const std::vector<Pair> pairs = PairsOf(bytes, &bad);
    EXPECT_FALSE(bad) << "every line ends CR LF";

    std::vector<std::string> sections;
    for (size_t i = 0; i + 1 < pairs.size(); ++i)
        if (pairs[i].code == 0 && pairs[i].value == "SECTION")
            sections.push_back(pairs[i + 1].value);
    // The order counts as well. This also proves that ENTITIES is present, which the check for an
    // empty section below could not show by itself.
    EXPECT_EQ(sections, (std::vector<std::string>{"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}));
    EXPECT_TRUE(SectionOf(pairs, "ENTITIES").empty());
    // With a shorter file the subtraction below would wrap around and substr would throw, so the
    // size is asserted first.
    ASSERT_GE(bytes.size(), DXF_TAIL_BLOCK.size());
    EXPECT_EQ(bytes.substr(bytes.size() - DXF_TAIL_BLOCK.size()), DXF_TAIL_BLOCK);

    // The header: 250 variables in the table's order.
    std::vector<std::string> variables;
    for (const Pair& p : SectionOf(pairs, "HEADER"))
        if (p.code == 9)
            variables.push_back(p.value);
    ASSERT_EQ(variables.size(), 250u);
    for (size_t i = 0; i < variables.size(); ++i)
        EXPECT_EQ(variables[i], DXF_HEADER_DEFAULTS[i].name);

    // Compared as raw bytes, because reading into pairs loses the padding of the codes. The
    // $LIMMAX fragment runs on into the next variable's name, which shows that only two values are
    // written and no 30 group follows.
    const struct {
        const char* text;
    } exact[] = {
        {"  9\r\n$ACADMAINTVER\r\n 70\r\n     1\r\n"},
        {"  9\r\n$ACADVER\r\n  1\r\nAC1021\r\n"},
        {"  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_1251\r\n"},
        {"  9\r\n$LIMMAX\r\n 10\r\n420.\r\n 20\r\n297.\r\n  9\r\n$ANGBASE"},
        {"  9\r\n$PLIMMAX\r\n 10\r\n12.\r\n 20\r\n9.\r\n  9\r\n$PLIMMIN"},
        {"  9\r\n$DIMALTF\r\n 40\r\n4.e-002\r\n"},
        {"  9\r\n$EXTNAMES\r\n290\r\n1\r\n"},
        {" 41\r\n1.8\r\n 42\r\n50.\r\n"},
        {"  0\r\nLTYPE\r\n  5\r\nc\r\n330\r\nb\r\n100\r\nAcDbSymbolTableRecord\r\n100\r\nAcDbLinetypeTableRecord\r\n"
         "  2\r\nByBlock\r\n"},
        {"  0\r\nCLASS\r\n  1\r\nVISUALSTYLE\r\n  2\r\nAcDbVisualStyle\r\n  3\r\nObjectDBX Classes\r\n"
         " 90\r\n  4095\r\n 91\r\n    16\r\n280\r\n     0\r\n281\r\n     0\r\n"},
        {"  0\r\nTABLE\r\n  2\r\nDIMSTYLE\r\n  5\r\n13\r\n330\r\n0\r\n100\r\nAcDbSymbolTable\r\n 70\r\n     1\r\n"
         "100\r\nAcDbDimStyleTable\r\n 71\r\n     1\r\n340\r\n\r\n  0\r\nDIMSTYLE\r\n105\r\n14\r\n"},
        {"  0\r\nBLOCK\r\n  5\r\n20\r\n330\r\n18\r\n100\r\nAcDbEntity\r\n 67\r\n     1\r\n  8\r\n0\r\n"
         "100\r\nAcDbBlockBegin\r\n  2\r\n*Paper_Space\r\n 70\r\n     0\r\n 10\r\n0.\r\n 20\r\n0.\r\n 30\r\n0.\r\n"
         "  3\r\n*Paper_Space\r\n  1\r\n\r\n  0\r\nENDBLK\r\n  5\r\n21\r\n330\r\n18\r\n100\r\nAcDbEntity\r\n"
         " 67\r\n     1\r\n  8\r\n0\r\n100\r\nAcDbBlockEnd\r\n"},
        {"  0\r\nAPPID\r\n  5\r\n1d\r\n330\r\n1b\r\n100\r\nAcDbSymbolTableRecord\r\n100\r\nAcDbRegAppTableRecord\r\n"
         "  2\r\nACAD_PSEXT\r\n 70\r\n     0\r\n  0\r\nENDTAB\r\n"},
        {"  2\r\n0\r\n 70\r\n     0\r\n 62\r\n     7\r\n  6\r\nContinuous\r\n370\r\n    -3\r\n390\r\nF\r\n347\r\nEE\r\n"},
    };
    for (const auto& e : exact)
        EXPECT_NE(bytes.find(e.text), std::string::npos) << e.text;

    // Handles of tables, their entries and the blocks.
    std::map<std::string, std::string> handles;
    const std::vector<Entity> tables = RecordsOf(SectionOf(pairs, "TABLES"));
    for (const Entity& r : tables) {
        if (r.name == "ENDTAB")
            continue;
        const std::string name = r.name == "TABLE" ? "table " + r.Value(2) : r.Value(2);
        // A DIMSTYLE entry has its handle under code 105, while the DIMSTYLE table itself uses 5
        // like the others. The "table " prefix keeps the names of tables apart from those of their
        // entries.
        handles[name] = r.name == "DIMSTYLE" ? r.Value(105) : r.Value(5);
    }
    // Remembers the name of the open block, because ENDBLK has none of its own and is filed under
    // the block it closes.
    std::string block;
    for (const Entity& r : RecordsOf(SectionOf(pairs, "BLOCKS"))) {
        if (r.name == "BLOCK")
            handles["block " + (block = r.Value(2))] = r.Value(5);
        else if (r.name == "ENDBLK")
            handles["end " + block] = r.Value(5);
    }
    // These 27 handles lie between 1 and 23 hexadecimal. The eight free ones (3, 5, 7, a, f, 12,
    // 15 and 1a) are those the TailBlock test lets the tail use.
    const std::map<std::string, std::string> expected = {
        {"table VPORT", "1"},          {"*Active", "2"},        {"table VIEW", "4"},
        {"table UCS", "6"},            {"table STYLE", "8"},    {"Standard", "9"},
        {"table LTYPE", "b"},          {"ByBlock", "c"},        {"ByLayer", "d"},
        {"Continuous", "e"},           {"table LAYER", "10"},   {"0", "11"},
        {"table DIMSTYLE", "13"},      {"ISO-25", "14"},        {"table BLOCK_RECORD", "16"},
        {"*Model_Space", "17"},        {"*Paper_Space", "18"},  {"*Paper_Space0", "19"},
        {"table APPID", "1b"},         {"ACAD", "1c"},          {"ACAD_PSEXT", "1d"},
        {"block *Model_Space", "1e"},  {"block *Paper_Space", "20"}, {"block *Paper_Space0", "22"},
        {"end *Model_Space", "1f"},    {"end *Paper_Space", "21"},   {"end *Paper_Space0", "23"},
    };
    // Whole maps are compared, so a record too many fails just as a missing one does.
    EXPECT_EQ(handles, expected);

    // The next free handle lies past the tail's objects.
    const std::vector<Pair> seed = VariableOf(bytes, "$HANDSEED");
    ASSERT_EQ(seed.size(), 1u);
    EXPECT_EQ(seed[0].value, DxfHandleText(DxfTailLastHandle() + 1));

    // ezdxf finds nothing to mend in it.
    const std::string path = dir / ("out" + std::to_string(saves) + ".dxf");
    const PeerReport report = EzdxfCheck(path);
    // Has to come before the checks below: without a report the JSON object is empty, a missing
    // "audit" reads as an empty array, and the file would seem to have passed.
    ASSERT_TRUE(report.ran) << report.raw;
    EXPECT_TRUE(report.json["audit"].toArray().isEmpty()) << report.raw;
    EXPECT_TRUE(report.json["handles"].toArray().isEmpty()) << report.raw;
    OgrSource ogr(path);
    ASSERT_NE(ogr.layer, nullptr);
    EXPECT_EQ(ogr.layer->GetFeatureCount(), 0);
}

// ---------------------------------------------------------------- objects to entities

struct Expected {
    const char* name;
    std::vector<Pair> groups;   // after the colour group
};

TEST_F(DxfExportTest, EntitiesOfEachKind)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    const struct {
        const char* what;
        // Builds the object only when the case runs. The layer is captured by reference, so each
        // object is made in the layer current at that moment and not in the one that existed when
        // the table was set up.
        std::function<Ckor_VectorObject*()> make;
        // The number of points picks the entity: one gives POINT, two LINE, three or more
        // LWPOLYLINE, none nothing. The polyline carries no height, so the z of 7 is absent. For
        // ellipses, 11 and 21 are the longer half axis and 40 is the ratio: 10 x 4 gives (5, 0)
        // and 2 / 5 = 0.4.
        std::vector<Expected> entities;
    } cases[] = {
        {"point", [&] { return PointObject(layer, {P(1, 2, 3)}); },
         {{"POINT", {{100, "AcDbPoint"}, {10, "1."}, {20, "2."}, {30, "3."}}}}},
        {"point set", [&] { return PointObject(layer, {P(1, 2), P(3, 4), P(5, 6)}); },
         {{"POINT", {{100, "AcDbPoint"}, {10, "1."}, {20, "2."}, {30, "0."}}},
          {"POINT", {{100, "AcDbPoint"}, {10, "3."}, {20, "4."}, {30, "0."}}},
          {"POINT", {{100, "AcDbPoint"}, {10, "5."}, {20, "6."}, {30, "0."}}}}},
        {"two-point polyline", [&] { return LineObject(layer, {{P(0, 0, 1), P(10, 5, 2)}}, 0xFF, 3); },
         {{"LINE", {{100, "AcDbLine"}, {39, "3."}, {10, "0."}, {20, "0."}, {30, "1."},
                    {11, "10."}, {21, "5."}, {31, "2."}}}}},
        {"three-point polyline", [&] { return LineObject(layer, {{P(0, 0, 7), P(1, 1, 7), P(2, 0, 7)}}); },
         {{"LWPOLYLINE", {{100, "AcDbPolyline"}, {90, "3"}, {70, "     0"}, {43, "0."}, {10, "0."}, {20, "0."},
                          {10, "1."}, {20, "1."}, {10, "2."}, {20, "0."}}}}},
        {"polyline of four sections",
         [&] { return LineObject(layer, {{P(0, 0), P(1, 0)}, {P(5, 5), P(6, 6), P(7, 5)}, {P(9, 9)}, {}}, 0xFF, 1); },
         {{"LINE", {{100, "AcDbLine"}, {39, "1."}, {10, "0."}, {20, "0."}, {30, "0."},
                    {11, "1."}, {21, "0."}, {31, "0."}}},
          {"LWPOLYLINE", {{100, "AcDbPolyline"}, {90, "3"}, {70, "     0"}, {43, "0."}, {10, "5."}, {20, "5."},
                          {10, "6."}, {20, "6."}, {10, "7."}, {20, "5."}}},
          {"POINT", {{100, "AcDbPoint"}, {10, "9."}, {20, "9."}, {30, "0."}}}}},
        {"polygon with a hole and an empty ring",
         [&] {
             // Each ring becomes a closed polyline of its own, with 70 set to 1 and the first
             // vertex not repeated. The empty middle ring gives no entity, so two are expected
             // from three rings.
             return PolygonObject(layer, {{P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, {}, {P(2, 2), P(3, 2), P(3, 3)}});
         },
         {{"LWPOLYLINE", {{100, "AcDbPolyline"}, {90, "4"}, {70, "     1"}, {43, "0."}, {10, "0."}, {20, "0."},
                          {10, "10."}, {20, "0."}, {10, "10."}, {20, "10."}, {10, "0."}, {20, "10."}}},
          {"LWPOLYLINE", {{100, "AcDbPolyline"}, {90, "3"}, {70, "     1"}, {43, "0."}, {10, "2."}, {20, "2."},
                          {10, "3."}, {20, "2."}, {10, "3."}, {20, "3."}}}}},
        {"circle", [&] { return EllipseObject(layer, 0, 10, 10, 0, 0xFF, 4); },
         {{"CIRCLE", {{100, "AcDbCircle"}, {10, "5."}, {20, "5."}, {30, "0."}, {39, "4."}, {40, "5."}}}}},
        {"ellipse 10 x 4", [&] { return EllipseObject(layer, 0, 4, 10, 0); },
         {{"ELLIPSE", {{100, "AcDbEllipse"}, {10, "5."}, {20, "2."}, {30, "0."}, {11, "5."}, {21, "0."},
                       {31, "0."}, {40, "0.4"}}}}},
        {"ellipse 4 x 10", [&] { return EllipseObject(layer, 0, 10, 4, 0); },
         {{"ELLIPSE", {{100, "AcDbEllipse"}, {10, "2."}, {20, "5."}, {30, "0."}, {11, "0."}, {21, "5."},
                       {31, "0."}, {40, "0.4"}}}}},
        {"flat ellipse 0 x 6", [&] { return EllipseObject(layer, 3, 6, 3, 0, 0xFF, 2); },
         {{"LINE", {{100, "AcDbLine"}, {39, "2."}, {10, "3."}, {20, "0."}, {30, "0."},
                    {11, "3."}, {21, "6."}, {31, "0."}}}}},
        {"ellipse of no size", [&] { return EllipseObject(layer, 3, 6, 3, 6); },
         {{"POINT", {{100, "AcDbPoint"}, {10, "3."}, {20, "6."}, {30, "0."}}}}},
        {"text", [&] { return TextObject(layer); }, {}},
        {"empty point set", [&] { return PointObject(layer, {}); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in a layer of its own.
        for (int i = document->GetLayers()->GetNumberLayers() - 1; i >= 0; --i)
            document->GetLayers()->RemoveLayer(i, 0, 0);
        // Assigns the variable that the lambdas captured, so the object made below belongs to the
        // new layer. The old pointer is dead, as all layers have just been removed.
        layer = AddVector();
        ASSERT_NE(layer, nullptr);
        Activate(0);
        Add(layer, {c.make()});
        const std::vector<Entity> entities = EntitiesOf(Saved());
        ASSERT_EQ(entities.size(), c.entities.size());
        for (size_t i = 0; i < entities.size(); ++i) {
            SCOPED_TRACE(i);
            const Entity& e = entities[i];
            EXPECT_EQ(e.name, c.entities[i].name);
            ASSERT_GE(e.groups.size(), 4u);
            EXPECT_EQ(e.groups[0].code, 5);
            // Numbering starts again at 25 hexadecimal in every file, so the entity's index gives
            // its handle directly. No case has enough entities to reach a handle of the tail.
            EXPECT_EQ(e.groups[0].value, DxfHandleText(0x25 + static_cast<uint32_t>(i)));
            EXPECT_EQ(e.groups[1].value, "AcDbEntity");
            EXPECT_EQ(e.groups[2].code, 8);
            EXPECT_EQ(e.groups[2].value, "0");
            EXPECT_EQ(e.groups[3].code, 62);
            EXPECT_EQ(e.groups[3].value, "     1");
            // Pair has no comparison of its own, so the groups are copied into standard pairs. One
            // comparison then covers codes, values, their order and their number.
            std::vector<std::pair<int, std::string>> own, want;
            for (size_t k = 4; k < e.groups.size(); ++k)
                own.emplace_back(e.groups[k].code, e.groups[k].value);
            for (const Pair& p : c.entities[i].groups)
                want.emplace_back(p.code, p.value);
            EXPECT_EQ(own, want);
        }
    }
}

// Entity handles count from 25 and pass over the tail's handles; $HANDSEED follows the
// largest handle of the file.
TEST_F(DxfExportTest, HandlesSkipTheTail)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    std::vector<Ckor_VectorObject*> points;
    for (int i = 0; i < 3; ++i)
        points.push_back(PointObject(layer, {P(i, i)}));
    Add(layer, points);
    std::string bytes = Saved();
    std::vector<Entity> entities = EntitiesOf(bytes);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0].Value(5), "25");
    EXPECT_EQ(entities[2].Value(5), "27");
    // Three entities end at 27, below the tail's last handle, so the tail still decides the next
    // free one.
    EXPECT_EQ(VariableOf(bytes, "$HANDSEED")[0].value, DxfHandleText(DxfTailLastHandle() + 1));

    // Add has deleted these objects, so the old pointers must not be passed to it a second time.
    points.clear();
    for (int i = 0; i < 297; ++i)
        points.push_back(PointObject(layer, {P(i, i)}));
    Add(layer, points);
    bytes = Saved();
    entities = EntitiesOf(bytes);
    ASSERT_EQ(entities.size(), 300u);
    std::vector<uint32_t> used;
    for (const Entity& e : entities)
        used.push_back(static_cast<uint32_t>(std::stoul(e.Value(5), nullptr, 16)));
    // Strictly rising handles are also distinct, so no separate check for duplicates is needed.
    for (size_t i = 1; i < used.size(); ++i)
        EXPECT_LT(used[i - 1], used[i]);
    for (uint32_t h : used)
        EXPECT_FALSE(std::binary_search(DxfTailHandles().begin(), DxfTailHandles().end(), h)) << std::hex << h;
    // 300 handles from 25 on, past the tail's handles in that range.
    const auto skipped = std::count_if(DxfTailHandles().begin(), DxfTailHandles().end(),
                                       [&](uint32_t h) { return h >= 0x25 && h < used.back(); });
    // Makes sure that the entities really reach the tail's range; otherwise nothing would have
    // been skipped and the test would show nothing.
    EXPECT_GT(skipped, 0);
    // 25 hexadecimal is 37, so 300 handles in a row would end at 37 + 299 = 336, or 150
    // hexadecimal. Each handle of the tail that is passed over moves the end up by one.
    EXPECT_EQ(used.back(), 0x25u + 300 - 1 + uint32_t(skipped));
    EXPECT_EQ(VariableOf(bytes, "$HANDSEED")[0].value, DxfHandleText(used.back() + 1));
}

TEST_F(DxfExportTest, ColoursOfEntities)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    // One object of each kind, each giving exactly one entity, so the index of the entity is that
    // of the object and each conversion is seen to pass on its own colour.
    Add(layer, {PointObject(layer, {P(0, 0)}, 0x0000FF), PointObject(layer, {P(0, 0)}, 0x000000),
                LineObject(layer, {{P(0, 0), P(1, 1)}}, 0xFFFFFF), PolygonObject(layer, {{P(0, 0), P(1, 0), P(1, 1)}}, 0x030201),
                EllipseObject(layer, 0, 1, 1, 0, 0x808080)});
    const std::vector<Entity> entities = EntitiesOf(Saved());
    ASSERT_EQ(entities.size(), 5u);
    // Black has number 256. The polygon's RGB (1, 2, 3) is no palette colour and goes to the
    // nearest entry, which is black too.
    const char* colours[] = {"     1", "   256", "     7", "   256", "     8"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(entities[i].Value(62), colours[i]) << i;
}

// The document's georeference sets the extents and the viewport.
TEST_F(DxfExportTest, ExtentsAndViewportFollowTheDocument)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    CGeoInfo* geo = document->GetDocGeoInfo();
    ASSERT_NE(geo, nullptr);
    // The upper left corner has the smaller x and the larger y. The minimum is therefore put
    // together from ul.x and lr.y, and the maximum from lr.x and ul.y.
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter(), lr = geo->GetLowerRightCenter();
    const std::string bytes = Saved();
    const std::vector<Pair> extmin = VariableOf(bytes, "$EXTMIN"), extmax = VariableOf(bytes, "$EXTMAX");
    ASSERT_EQ(extmin.size(), 3u);
    ASSERT_EQ(extmax.size(), 3u);
    // The extents reach 200 units beyond the corners on every side. The expected text comes from
    // the exporter's own formatter, so the comparison is exact to the last digit.
    EXPECT_EQ(extmin[0].value, DxfFormatReal(ul.x - 200));
    EXPECT_EQ(extmin[1].value, DxfFormatReal(lr.y - 200));
    EXPECT_EQ(extmin[2].value, "0.");
    EXPECT_EQ(extmax[0].value, DxfFormatReal(lr.x + 200));
    EXPECT_EQ(extmax[1].value, DxfFormatReal(ul.y + 200));
    const std::vector<Entity> tables = RecordsOf(SectionOf(PairsOf(bytes), "TABLES"));
    // Matches the VPORT entry only: the record that opens the table is named TABLE and has VPORT
    // merely as its group 2.
    const Entity* vport = nullptr;
    for (const Entity& r : tables)
        if (r.name == "VPORT")
            vport = &r;
    ASSERT_NE(vport, nullptr);
    EXPECT_EQ(vport->Value(12), DxfFormatReal((ul.x + lr.x) / 2));
    EXPECT_EQ(vport->Value(22), DxfFormatReal((ul.y + lr.y) / 2));
    // Half the height and a margin of 50: a document with y from 0 to 1000 gives 550.
    EXPECT_EQ(vport->Value(40), DxfFormatReal((ul.y - lr.y) / 2 + 50));
}

// ---------------------------------------------------------------- layers and answers

TEST_F(DxfExportTest, LayersFromTheActiveOneToTheEnd)
{
    // The order of adding fixes the indices: 0 is the layer that must not appear, 1 and 3 are
    // vector layers, and 2 is the text layer between them. Each point has its own x, by which it
    // is recognised in the file.
    CVectorLayer* before = AddVector();
    CVectorLayer* first = AddVector();
    ASSERT_NE(AddText(), -1);
    CVectorLayer* last = AddVector();
    ASSERT_TRUE(before && first && last);
    Add(before, {PointObject(before, {P(-1, -1)})});
    Add(first, {PointObject(first, {P(1, 1)}), PointObject(first, {P(2, 2)})});
    Add(last, {PointObject(last, {P(3, 3)})});
    Activate(1);
    int answer = 0;
    std::vector<Entity> entities = EntitiesOf(Saved(&answer));
    // 3 although the points were written: the text layer in the range gives no entities but must
    // not stop the layer after it.
    EXPECT_EQ(answer, 3);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0].Value(10), "1.");
    EXPECT_EQ(entities[1].Value(10), "2.");
    EXPECT_EQ(entities[2].Value(10), "3.");
    // The last vector layer alone when it is the active one.
    Activate(3);
    entities = EntitiesOf(Saved());
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].Value(10), "3.");
}

TEST_F(DxfExportTest, ATextLayerAloneGivesNoEntities)
{
    const int text = AddText();
    ASSERT_GE(text, 0);
    Activate(text);
    int answer = 0;
    const std::string bytes = Saved(&answer);
    // A save without any entity still succeeds and gives a complete file.
    EXPECT_EQ(answer, 3);
    EXPECT_TRUE(SectionOf(PairsOf(bytes), "ENTITIES").empty());
    EXPECT_NE(bytes.find("  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nOBJECTS"), std::string::npos);
}

TEST_F(DxfExportTest, RefusedSaves)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    Add(layer, {PointObject(layer, {P(1, 1)})});
    auto save = Entry<OV_SaveProc>("OV_Save");

    // An existing file is not touched.
    const std::string existing = dir / "existing.dxf";
    WriteFile(existing, "user's file");
    int error = 0;
    EXPECT_EQ(Save(existing, &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_CREATE);
    // The exporter must not even open the existing file for writing, as that could already empty
    // it.
    EXPECT_EQ(ReadFile(existing), "user's file");

    // No items, no document.
    {
        // This description is not filled from the layers, so the missing items are the one thing
        // wrong with the call.
        CFileInfo file(&App());
        EXPECT_EQ(save(App().GetKor(), &file, document, (dir / "a.dxf").c_str(), 0), 0);
        EXPECT_EQ(file.error, OV_FILE_ERROR_DATA);
        // Now the items are there and only the document is missing. The error is set back to 0
        // first, or the value left by the previous call would satisfy the check.
        document->GetLayers()->SetLayersFileInfo(&file);
        file.error = 0;
        EXPECT_EQ(save(App().GetKor(), &file, nullptr, (dir / "a.dxf").c_str(), 0), 0);
        EXPECT_EQ(file.error, OV_FILE_ERROR_DATA);
        EXPECT_FALSE(fs::exists(dir / "a.dxf"));
    }
    // A cancelled save answers 0 without an error.
    document->CancelSignal(1);
    EXPECT_EQ(Save(dir / "cancelled.dxf", &error), 0);
    // The variable still held the error of the earlier save. Save overwrites it from a fresh
    // description, so this 0 is the answer of the cancelled save itself.
    EXPECT_EQ(error, 0);
    // The signal stays set until it is cleared, and would otherwise hide the reason for which the
    // next save is refused.
    document->CancelSignal(0);

    // No active vector or text layer.
    static_cast<CLayer*>(document->GetLayers()->GetLayer(0))->SetActive(0, 0);
    EXPECT_EQ(Save(dir / "b.dxf", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_DATA);
}

// A save that the file-size limit stops (as a full disk would) answers "Ошибка записи!"; through
// the document's save the user's file stays as it was and no temporary is left.
TEST_F(DxfExportTest, FailedWritesKeepTheUsersFile)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    std::vector<Ckor_VectorObject*> lines;
    // 300 polylines make a file far larger than the 4096 bytes allowed below, so the write must
    // fail partway through.
    for (int i = 0; i < 300; ++i)
        lines.push_back(LineObject(layer, {{P(i, 0), P(i, 1), P(i + 1, 1)}}));
    Add(layer, lines);
    const std::string out = dir / "user.dxf";
    ASSERT_EQ(document->DoSave(out, -1, 0, 0), 1);
    const std::string before = ReadFile(out);
    ASSERT_GT(before.size(), 40000u);

    // Output still in the buffers would be copied into the child, which could then print it a
    // second time.
    std::fflush(nullptr);
    // The limit is set in a child because it holds for the whole process; in this one it would
    // also hit the later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets write fail with an error that the exporter can report.
        std::signal(SIGXFSZ, SIG_IGN);
        int error = 0;
        // Failed expectations in the child do not reach the parent's test result. The outcome is
        // therefore packed into the exit status, and _exit leaves without running the test
        // program's normal shutdown a second time.
        const int direct = Save(dir / "direct.dxf", &error);
        const int saved = document->DoSave(out, -1, 0, 0);
        ::_exit(direct == 0 && error == OV_FILE_ERROR_WRITE && saved == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the saves did not fail with a write error";
    // The child tried to save over this very file. Its old content must survive, so the new data
    // may replace it only once it has been written completely.
    EXPECT_EQ(ReadFile(out), before);
    EXPECT_FALSE(fs::exists(dir / "~fnuser.dxf"));
}

// ---------------------------------------------------------------- peers

// The colour of a feature's PEN(c:#rrggbb) style, or empty.
std::string PenColour(OGRFeature& f)
{
    const char* style = f.GetStyleString();
    const std::string s = style ? style : "";
    // Steps over the three characters of the mark and takes six digits: "PEN(c:#ff0000)" gives
    // "ff0000". A feature without a style gives an empty string, which matches no expected colour.
    const size_t at = s.find("c:#");
    return at == std::string::npos ? std::string() : s.substr(at + 3, 6);
}

// Every vertex of a geometry, whatever its nesting.
void CollectVertices(OGRGeometryH g, std::vector<OGRRawPoint>& out)
{
    const int parts = OGR_G_GetGeometryCount(g);
    // Collections and polygons hold parts, the latter their rings, so the walk goes down to
    // geometries without parts; only those have points to read.
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            CollectVertices(OGR_G_GetGeometryRef(g, i), out);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(g); ++i) {
        double x, y, z;
        OGR_G_GetPoint(g, i, &x, &y, &z);
        // Height is dropped. For a circle with thickness, which OGR turns into a cylinder, top and
        // bottom thus fall on the same circle in the plane.
        out.push_back(OGRRawPoint(x, y));
    }
}

std::string Hex(uint32_t colour)
{
    char buffer[8];
    // Turns the order round, since red is in the low byte: 0x0000FF gives "ff0000", the form used
    // in OGR's styles.
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return buffer;
}

// A layer of 300 objects of every kind and colours on and off the palette: ezdxf's auditor finds
// nothing, the handles are distinct and below $HANDSEED, and OGR reads one feature per entity
// with the same coordinates and colours.
TEST_F(DxfExportTest, PeersReadTheFileWhole)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    // Seven colours against ten kinds of object: the two cycles have no common factor, so after 70
    // objects every kind has had every colour.
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFFFFFF, 0x000000, 0x3366CC, 0x0A0AFA, 0x808080};
    std::vector<Ckor_VectorObject*> objects;
    for (int i = 0; objects.size() < 300; ++i) {
        const uint32_t c = colours[i % 7];
        // Steps of 10.5 and 0.25 are exact in binary, so the coordinates can be compared for
        // equality further down.
        const double x = 1000.0 + i * 10.5, y = 2000.0 - i * 0.25;
        switch (i % 10) {
        case 0: objects.push_back(PointObject(layer, {P(x, y, 1.5)}, c)); break;
        case 1: objects.push_back(PointObject(layer, {P(x, y), P(x + 1, y), P(x + 2, y + 0.125)}, c)); break;
        case 2: objects.push_back(LineObject(layer, {{P(x, y, 2), P(x + 3, y + 4, 5)}}, c, 2)); break;
        case 3:
            objects.push_back(
                LineObject(layer, {{P(x, y), P(x + 1, y + 1), P(x + 2, y), P(x + 3, y + 1), P(x + 4, y)}}, c));
            break;
        case 4: objects.push_back(LineObject(layer, {{P(x, y), P(x + 1, y)}, {P(x, y + 1), P(x + 1, y + 2), P(x, y + 3)}}, c)); break;
        case 5:
            objects.push_back(PolygonObject(layer, {{P(x, y), P(x + 10, y), P(x + 10, y + 10), P(x, y + 10)},
                                                    {P(x + 1, y + 1), P(x + 2, y + 1), P(x + 2, y + 2)},
                                                    {P(x + 5, y + 5), P(x + 6, y + 5), P(x + 6, y + 6)}}, c));
            break;
        case 6: objects.push_back(EllipseObject(layer, x, y + 8, x + 8, y, c)); break;
        case 7: objects.push_back(EllipseObject(layer, x, y + 4, x + 10, y, c)); break;
        case 8: objects.push_back(EllipseObject(layer, x, y + 10, x + 4, y, c)); break;
        case 9: objects.push_back(EllipseObject(layer, x, y + 6, x, y, c)); break;
        }
    }
    Add(layer, objects);
    const std::string path = dir / "peers.dxf";
    ASSERT_EQ(Save(path), 2);
    const std::string bytes = ReadFile(path);
    const std::vector<Entity> entities = EntitiesOf(bytes);
    // Point sets, lines of two sections and polygons give several entities each. Every ten objects
    // make 15 entities, so 300 objects make 450.
    ASSERT_GT(entities.size(), 300u);

    const PeerReport report = EzdxfCheck(path);
    ASSERT_TRUE(report.ran) << report.raw;
    EXPECT_TRUE(report.json["audit"].toArray().isEmpty()) << report.raw.substr(0, 2000);
    EXPECT_TRUE(report.json["handles"].toArray().isEmpty()) << report.raw.substr(0, 2000);
    EXPECT_EQ(report.json["entities"].toArray().size(), static_cast<qsizetype>(entities.size()));

    OgrSource ogr(path);
    ASSERT_NE(ogr.layer, nullptr);
    ASSERT_EQ(ogr.layer->GetFeatureCount(), static_cast<GIntBig>(entities.size()));
    ogr.layer->ResetReading();
    // Features are matched to entities by position alone. Each pass must take exactly one feature,
    // or all later comparisons would be made against the wrong entity.
    for (const Entity& e : entities) {
        SCOPED_TRACE(e.name + " " + e.Value(5));
        // The caller owns a feature from GetNextFeature, so the pointer frees it at the end of
        // each pass.
        std::unique_ptr<OGRFeature> f(ogr.layer->GetNextFeature());
        ASSERT_TRUE(f);
        const OGRGeometry* g = f->GetGeometryRef();
        ASSERT_NE(g, nullptr);
        if (e.name == "POINT") {
            const OGRPoint* p = g->toPoint();
            EXPECT_EQ(p->getX(), e.Real(10));
            EXPECT_EQ(p->getY(), e.Real(20));
            EXPECT_EQ(p->getZ(), e.Real(30));
        } else if (e.name == "LINE") {
            const OGRLineString* l = g->toLineString();
            ASSERT_EQ(l->getNumPoints(), 2);
            EXPECT_EQ(l->getX(0), e.Real(10));
            EXPECT_EQ(l->getY(0), e.Real(20));
            EXPECT_EQ(l->getZ(0), e.Real(30));
            EXPECT_EQ(l->getX(1), e.Real(11));
            EXPECT_EQ(l->getY(1), e.Real(21));
            EXPECT_EQ(l->getZ(1), e.Real(31));
        } else if (e.name == "LWPOLYLINE") {
            const auto vertices = e.Vertices();
            const bool closed = e.Value(70) == "     1";
            // A closed polyline may arrive as a polygon or as a line; in the first case its outer
            // ring holds the vertices.
            const OGRLineString* l = wkbFlatten(g->getGeometryType()) == wkbPolygon
                                         ? g->toPolygon()->getExteriorRing()
                                         : g->toLineString();
            ASSERT_EQ(l->getNumPoints(), static_cast<int>(vertices.size() + (closed ? 1 : 0)));
            for (size_t k = 0; k < static_cast<size_t>(l->getNumPoints()); ++k) {
                // OGR repeats the first vertex to close a ring. With four vertices it has five
                // points, and the index 4 wraps round to 0.
                EXPECT_EQ(l->getX(int(k)), vertices[k % vertices.size()].first);
                EXPECT_EQ(l->getY(int(k)), vertices[k % vertices.size()].second);
            }
        } else {
            // Circles and ellipses (a circle with a thickness is a cylinder to OGR): every vertex
            // of OGR's approximation lies on the curve, and its envelope is the object's
            // rectangle up to the sag of OGR's steps (4 degrees).
            const double cx = e.Real(10), cy = e.Real(20);
            double hx, hy;
            if (e.name == "CIRCLE") {
                hx = hy = e.Real(40);
            } else {
                // The longer axis lies along x or y, so one of the two parts is 0 and the other
                // half width comes from the ratio. For the axis (0, 5) and 0.4, hx is 5 * 0.4 = 2
                // and hy is 5.
                const double mx = std::fabs(e.Real(11)), my = std::fabs(e.Real(21)), ratio = e.Real(40);
                hx = mx > 0 ? mx : my * ratio;
                hy = my > 0 ? my : mx * ratio;
            }
            std::vector<OGRRawPoint> vertices;
            CollectVertices(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(g)), vertices);
            // With no vertices collected, the loop below would check nothing and still pass.
            ASSERT_GT(vertices.size(), 8u);
            for (const OGRRawPoint& p : vertices) {
                const double u = (p.x - cx) / hx, v = (p.y - cy) / hy;
                EXPECT_NEAR(u * u + v * v, 1.0, 1e-9);
            }
            OGREnvelope env;
            g->getEnvelope(&env);
            // The vertices may straddle the outermost point of the curve, at worst by a small
            // fraction of the half axis: for 5 units the tolerance is 5 * (1 - cos 4°), about
            // 0.012.
            const double sag = std::max(hx, hy) * (1.0 - std::cos(4.0 * M_PI / 180.0));
            EXPECT_NEAR(env.MinX, cx - hx, sag);
            EXPECT_NEAR(env.MaxX, cx + hx, sag);
            EXPECT_NEAR(env.MinY, cy - hy, sag);
            EXPECT_NEAR(env.MaxY, cy + hy, sag);
        }
        const int number = std::atoi(e.Value(62).c_str());
        // OGR shows colour 7 as black, and the greys 8 and 9 one step darker.
        const std::string pen = PenColour(*f);
        if (number == 7)
            EXPECT_EQ(pen, "000000");
        else if (number == 8 || number == 9)
            EXPECT_EQ(pen, Hex(DxfAciColour(number) - 0x010101));
        else
            EXPECT_EQ(pen, Hex(DxfAciColour(number)));
    }
}

// Coordinates that need more than eight digits come back as the same doubles through ezdxf, OGR
// and our own import, and the file does not depend on the locale.
TEST_F(DxfExportTest, RoundTripKeepsEveryDigit)
{
    const double values[] = {6123456.78, 7412345.67, 1e-7, -0.5, 123456789.123};
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    std::vector<Ckor_VectorObject*> objects;
    // Each value makes a point, a line of two points and one of three, in this order. Entity 3 * i
    // + k of the file, the features of OGR and the imported ids all rely on it.
    for (double v : values) {
        objects.push_back(PointObject(layer, {P(v, -v, v)}));
        objects.push_back(LineObject(layer, {{P(v, v), P(-v, v)}}));
        objects.push_back(LineObject(layer, {{P(v, 1), P(2, v), P(v, v)}}));
    }
    Add(layer, objects);

    const std::string path = dir / "precise.dxf";
    const char* const old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string returned by setlocale may be overwritten by the next
    // call.
    const std::string saved = old ? old : "C";
    // In this locale the decimal sign is a comma, so a formatter that follows the locale would
    // write a different file.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        OV_PEER_MISSING() << "no ru_RU.UTF-8 locale";
    const int answer = Save(dir / "russian.dxf");
    // Back to the point as decimal sign before the second save, which gives the file the Russian
    // one is compared with.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(answer, 2);
    ASSERT_EQ(Save(path), 2);
    std::setlocale(LC_ALL, saved.c_str());
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(ReadFile(dir / "russian.dxf"), bytes);

    // Our own lines, then ezdxf's floats of the same lines.
    const std::vector<Entity> entities = EntitiesOf(bytes);
    ASSERT_EQ(entities.size(), 15u);
    for (size_t i = 0; i < 5; ++i) {
        const double v = values[i];
        EXPECT_EQ(entities[3 * i].Real(10), v);
        EXPECT_EQ(entities[3 * i].Real(20), -v);
        EXPECT_EQ(entities[3 * i].Real(30), v);
        EXPECT_EQ(entities[3 * i + 1].Real(10), v);
        EXPECT_EQ(entities[3 * i + 1].Real(11), -v);
        const auto vertices = entities[3 * i + 2].Vertices();
        ASSERT_EQ(vertices.size(), 3u);
        EXPECT_EQ(vertices[1].second, v);
    }
    const PeerReport report = EzdxfCheck(path);
    ASSERT_TRUE(report.ran) << report.raw;
    EXPECT_TRUE(report.json["audit"].toArray().isEmpty()) << report.raw;
    const QJsonArray theirs = report.json["entities"].toArray();
    ASSERT_EQ(theirs.size(), 15);
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        const QJsonArray pairs = theirs[i].toObject()["values"].toArray();
        const Entity& e = entities[size_t(i)];
        std::vector<double> mine;
        // Codes 10 to 59 hold the real values: coordinates, the thickness 39 and the width 43. The
        // integers 62, 70 and 90 stay out. The script's list must have the same length and order
        // for the comparison by index.
        for (const Pair& p : e.groups)
            if (p.code >= 10 && p.code <= 59)
                mine.push_back(std::strtod(p.value.c_str(), nullptr));
        ASSERT_EQ(pairs.size(), static_cast<qsizetype>(mine.size())) << i;
        for (qsizetype k = 0; k < pairs.size(); ++k)
            EXPECT_EQ(pairs[k].toArray()[1].toDouble(), mine[size_t(k)]) << i << " " << k;
    }

    // OGR.
    OgrSource ogr(path);
    ASSERT_NE(ogr.layer, nullptr);
    for (size_t i = 0; i < 5; ++i) {
        const double v = values[i];
        // Declarators in one declaration are initialised from left to right, so the three pointers
        // receive consecutive features in the order in which the objects were written.
        std::unique_ptr<OGRFeature> point(ogr.layer->GetNextFeature()), line(ogr.layer->GetNextFeature()),
            poly(ogr.layer->GetNextFeature());
        ASSERT_TRUE(point && line && poly);
        EXPECT_EQ(point->GetGeometryRef()->toPoint()->getX(), v);
        EXPECT_EQ(point->GetGeometryRef()->toPoint()->getY(), -v);
        EXPECT_EQ(line->GetGeometryRef()->toLineString()->getX(1), -v);
        EXPECT_EQ(poly->GetGeometryRef()->toLineString()->getY(2), v);
    }

    // Our import: the same kinds, the same doubles.
    SaveDoc* back = App().NewDocument();
    ASSERT_NE(back, nullptr);
    const int index = back->GetLayers()->AddLayer(path.c_str(), 1, 0, -1);
    auto* read = index >= 0 ? dynamic_cast<CVectorLayer*>(back->GetLayers()->GetLayer(index)->GetObjectA()) : nullptr;
    // Covers both a refused import, which gives a negative index, and a layer that is not a vector
    // layer.
    ASSERT_NE(read, nullptr);
    {
        // The stream has a block of its own, so it is gone before the document whose layer it
        // reads is closed.
        Ckor_VectorObjectStream stream(read, 1);
        ASSERT_EQ(read->GetVectorInfo()->GetObjectsCount(), 15);
        for (int64_t id = 0; id < 15; ++id) {
            Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
            ASSERT_NE(o, nullptr);
            // Three ids belong to each value: id 7 is the line of values[2], as 7 / 3 is 2 and 7 %
            // 3 is 1.
            const double v = values[id / 3];
            switch (id % 3) {
            case 0:
                ASSERT_EQ(o->GetType(), OV_VECTOR_POINT);
                EXPECT_EQ(o->GetObjPoint()->GetData()[0].x, v);
                EXPECT_EQ(o->GetObjPoint()->GetData()[0].y, -v);
                break;
            case 1:
                ASSERT_EQ(o->GetType(), OV_VECTOR_LINE);
                EXPECT_EQ(o->GetObjLine()->GetData(0)[0].x, v);
                EXPECT_EQ(o->GetObjLine()->GetData(0)[1].x, -v);
                break;
            case 2:
                // LINE and LWPOLYLINE both come back as line objects. The number of points tells
                // them apart, and is checked before the third point is read.
                ASSERT_EQ(o->GetType(), OV_VECTOR_LINE);
                ASSERT_EQ(o->GetObjLine()->GetNumPoints(0), 3u);
                EXPECT_EQ(o->GetObjLine()->GetData(0)[1].y, v);
                EXPECT_EQ(o->GetObjLine()->GetData(0)[2].x, v);
                break;
            }
        }
    }
    // This second document is not the fixture's, so TearDown does not close it.
    back->CloseDocument();
}

}  // namespace
