// The MapInfo plug-in through the format registry and real documents: MIF/MID files opened
// into vector layers (beside OGR's reading of the same files), documents saved to MIF and read
// back by OGR and by the plug-in, and the failures of both directions.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SaveDocumentApp.h"
#include "platform/Cp1251.h"
#include "context/KernelMessage.h"
#include "platform/Dib.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/XMLGeoProjection.h"
#include "services/FileManager.h"
#include "styles/StyleManager.h"
#include "styles/StyleObject.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"
#include "vector/VectorColumn.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "RequirePeers.h"

// The static is built on the first call and handed back on each later one, so the whole process
// works under one root folder and PluginScratch can number its subfolders there.
std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "mapinfo-plugin");
    return dir;
}

namespace {

namespace fs = std::filesystem;

// A fresh folder of one test under the process's test folder.
class PluginScratch {
public:
    // The counter is shared by the instances, so the first gets t0, the next t1 and so on. It is a
    // plain int, so instances have to be made on one thread. A folder of the same name is wiped
    // first, which keeps old files out of the test; nothing is removed afterwards, so the files of
    // a failed test can still be looked at.
    PluginScratch()
    {
        static int next = 0;
        m_path = TestDir() + "/t" + std::to_string(next++);
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // Joins the strings and touches no file, so the result can also name a file that must be
    // missing.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The bytes go out as they stand, which the tests rely on: they write Windows-1251 text, both
// kinds of line end and empty files.
void PutFile(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string GetFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path)
{
    return fs::exists(path);
}

// With FromCp1251 this bridges the two encodings of the tests: literals here and OGR's values are
// UTF-8, while cells and texts of a layer are Windows-1251.
std::string ToCp1251(const std::string& utf8)
{
    return ov::Utf8ToCp1251(utf8);
}

std::string FromCp1251(const std::string& cp1251)
{
    return ov::Cp1251ToUtf8(cp1251);
}

// The program as the plug-in sees it: documents, the format registry with fmt_mapinfo.so and
// the style manager with its built-in set. One for the whole process: the plug-in's pattern
// table points into the built-in set of the first manager it met.
class MifApp : public SaveApp {
public:
    // The members are built before this body runs, so the style manager already exists when the
    // plug-in is loaded. A failed load leaves module null, which the tests assert against before
    // they use an entry point.
    MifApp() { module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_mapinfo.so"); }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    CManagerVectorStyle manager;
    void* module = nullptr;
};

// The object is created on first use and deliberately not deleted: the plug-in keeps pointers into
// the manager's built-in set, and no destructor at process exit may pull that set away from it.
MifApp& App()
{
    static MifApp* app = new MifApp;
    return *app;
}

// Looks an exported function up by its name. T must match the function's real signature, as the
// cast checks nothing, and a missing symbol gives null. The module must be loaded first: on Linux
// a null handle makes dlsym search the whole process instead.
template <typename T>
T Entry(const char* name)
{
    return reinterpret_cast<T>(dlsym(App().module, name));
}

// Lets a style of a layer's own set be compared with the built-in one it came from, since these
// are found in different sets. A null style gives the all-zero GUID, so two nulls would look
// equal; the tests therefore assert first that the built-in style exists.
ov::GUID GuidOf(COV_StyleObject* style)
{
    ov::GUID g{};
    if (style)
        style->GetGuid(&g);
    return g;
}

// A vector layer of a document with what its objects are.
struct OpenedLayer {
    Ckor_Document* document = nullptr;
    // Borrowed from the document: it must not be used after CloseDocument. It is null when the
    // file did not open or its layer is not a vector one, while document may still be set.
    CVectorLayer* layer = nullptr;
};

// Adds the file as a layer by its path, so the format is found by the registry and not named here.
// A negative index means that nothing was added. The caller closes the document, also when layer
// came back null.
OpenedLayer OpenIntoDocument(const std::string& path)
{
    OpenedLayer out;
    out.document = App().NewDocument();
    if (!out.document)
        return out;
    const int index = out.document->GetLayers()->AddLayer(path.c_str(), 1, 0, -1);
    if (index >= 0)
        out.layer = dynamic_cast<CVectorLayer*>(out.document->GetLayers()->GetLayer(index)->GetObjectA());
    return out;
}

// The cast gives null for a null document, so this may be called for a document that was never
// made.
void CloseDocument(Ckor_Document* document)
{
    if (auto* d = dynamic_cast<COrvDoc*>(document))
        d->CloseDocument();
}

struct ObjectCopy {
    int kind = 0;
    // What a part is depends on the kind: all points of a point object together, one section of a
    // line, or one ring of a polygon. Texts fill text and anchor instead, and other kinds leave
    // the list empty.
    std::vector<std::vector<tagOV_POINT3DD>> parts;
    COV_StyleObject* style = nullptr;   // held only while the layer lives
    VECTOR_DRAW_PARAMETERS values;
    std::string text;
    tagOV_POINT3DD anchor{};
};

// Copies what the tests compare, so that coordinates and texts no longer depend on the stream. Ids
// run from 0 to the object count, and an id without an object is skipped. An index in the result
// is therefore also the table row only while no id was skipped, which the callers check through
// the size.
std::vector<ObjectCopy> ObjectsOf(CVectorLayer* layer)
{
    std::vector<ObjectCopy> out;
    Ckor_VectorObjectStream stream(layer, 1);
    const int64_t n = layer->GetVectorInfo()->GetObjectsCount();
    for (int64_t id = 0; id < n; ++id) {
        Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
        if (!o)
            continue;
        ObjectCopy c;
        c.kind = o->GetType();
        o->GetDrawValues(&c.values);
        c.style = o->GetStyle();
        // The reference that GetStyle handed out is given back at once, so an ObjectCopy needs no
        // clean-up. The pointer then lives on the reference held by the layer's style set.
        if (c.style)
            c.style->Release();
        switch (c.kind) {
        case OV_VECTOR_POINT: {
            Ckor_VectorPoint* p = o->GetObjPoint();
            // A point object without points still gives one part, an empty one.
            c.parts.emplace_back(p->GetData(), p->GetData() + p->GetNumPoints());
            break;
        }
        case OV_VECTOR_LINE: {
            Ckor_VectorLine* l = o->GetObjLine();
            for (uint32_t s = 0; s < l->GetNumSection(); ++s)
                c.parts.emplace_back(l->GetData(int(s)), l->GetData(int(s)) + l->GetNumPoints(int(s)));
            break;
        }
        case OV_VECTOR_POLYGON: {
            COV_RegionCmx* r = o->GetObjPolygon()->GetRegion();
            // A polygon without a region gives no parts. Empty rings are copied too, so part
            // numbers equal ring numbers; the save test drops them itself before it compares.
            for (int i = 0; r && i < r->GetPolygonSize(); ++i) {
                const COV_PolygonD* ring = r->GetPolygon(i);
                c.parts.emplace_back(ring->GetData(), ring->GetData() + ring->GetSize());
            }
            break;
        }
        case OV_VECTOR_TEXT:
            // The length is passed along, so the copy does not depend on a terminating zero.
            c.text.assign(o->GetObjText()->GetText(), size_t(o->GetObjText()->GetLength()));
            c.anchor = o->GetObjText()->GetTextPoint();
            break;
        default: break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Gives the fill colour of the first item of a polygon style, if that item is a simple one.
// Otherwise the answer is 0xFFFFFFFF, which no three-byte colour can equal, so a missing fill
// fails a comparison instead of passing as white or black.
ov::COLORREF FillOf(COV_StyleObject* style)
{
    COV_StylePolygon* polygon = style ? style->GetStylePolygon() : nullptr;
    if (!polygon || polygon->GetItemCount() < 1 || !polygon->GetItem(0)->GetSimpleItem())
        return 0xFFFFFFFFu;
    return polygon->GetItem(0)->GetSimpleItem()->GetFillColor();
}

// A hand-made file of every kind GDAL also reads, with three fills, two fonts and a wide pen.
const char* const kStyledMif =
    "Version 300\n"
    "Charset \"WindowsCyrillic\"\n"
    "Delimiter \",\"\n"
    "CoordSys Earth Projection 1, 0\n"
    "Columns 5\n"
    "  name Char(12)\n"
    "  ival Integer\n"
    "  dval Decimal(10,2)\n"
    "  dt Date\n"
    "  ok Logical\n"
    "Data\n"
    "\n"
    "Point 10.5 20.25\n"
    "    Symbol (35,16711680,12)\n"
    "Line 0 0 1.25 1\n"
    "    Pen (2,2,0)\n"
    "Pline 3\n"
    "0 0\n"
    "1 1\n"
    "2 0.000001\n"
    "    Pen (100,2,255)\n"
    "Region 1\n"
    "  5\n"
    "0 0\n10 0\n10 10\n0 10\n0 0\n"
    "    Pen (1,2,0)\n"
    "    Brush (2,255)\n"
    "Region 2\n"
    "  4\n"
    "20 0\n30 0\n30 10\n20 0\n"
    "  4\n"
    "22 1\n23 1\n23 2\n22 1\n"
    "    Pen (1,2,0)\n"
    "    Brush (2,65280)\n"
    "Region 1\n"
    "  4\n"
    "40 0\n41 0\n41 1\n40 0\n"
    "    Pen (1,2,0)\n"
    "    Brush (2,16711680,16777215)\n"
    "Text\n"
    "    \"\xcf\xf0\xe8\xe2\xe5\xf2\"\n"
    "    100 200 110 203\n"
    "    Font (\"DejaVu Sans\",1,0,255)\n"
    "    Justify Center\n"
    "Text\n"
    "    \"Second\"\n"
    "    0 0 10 3\n"
    "    Font (\"Liberation Serif\",2,0,0)\n"
    "    Angle 30\n";

// One row for each of the eight objects, matched by order alone. The first cell holds a comma and
// doubled quotes inside quotes: the comma must not split it, and each doubled quote stands for
// one. Rows with nothing between two commas test the empty date.
const char* const kStyledMid =
    "\"\xc4\xee\xec \"\"x\"\", y\",12,-3.14,20240305,T\n"
    "\"\xe0\xe1\xe2\",-4,2.5,19991231,F\n"
    "plain,0,0,,F\n"
    "r1,1,1.25,20000101,T\n"
    "r2,2,2,,F\n"
    "r3,3,3,,T\n"
    "t1,4,4,,F\n"
    "t2,5,-5.5,,T\n";

struct OgrFeature {
    // Laid out like ObjectCopy::parts, so the two can be compared part by part, except that a ring
    // here repeats its first point at the end.
    std::vector<std::vector<tagOV_POINT3DD>> parts;
    OGRwkbGeometryType type = wkbNone;
    std::string style;
    std::vector<std::string> values;
};

// Walks a geometry down to flat lists of points. A polygon gives its outer ring first and then its
// holes; multi-lines, multi-polygons and collections are taken apart by recursion. Two polygons,
// one of them with a hole, give three parts. Heights are dropped.
void FlattenOgr(const OGRGeometry* g, std::vector<std::vector<tagOV_POINT3DD>>& parts)
{
    // Reached for a polygon that has no outer ring as well as for a feature without geometry.
    if (!g)
        return;
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: parts.push_back({{g->toPoint()->getX(), g->toPoint()->getY(), 0}}); break;
    case wkbLineString:
    case wkbLinearRing: {
        const auto* l = g->toSimpleCurve();
        std::vector<tagOV_POINT3DD> part;
        for (int i = 0; i < l->getNumPoints(); ++i)
            part.push_back({l->getX(i), l->getY(i), 0});
        parts.push_back(part);
        break;
    }
    case wkbPolygon:
        FlattenOgr(g->toPolygon()->getExteriorRing(), parts);
        for (int i = 0; i < g->toPolygon()->getNumInteriorRings(); ++i)
            FlattenOgr(g->toPolygon()->getInteriorRing(i), parts);
        break;
    case wkbMultiPoint: {
        // One part of all the points, as a point object holds them.
        std::vector<tagOV_POINT3DD> part;
        for (int i = 0; i < g->toMultiPoint()->getNumGeometries(); ++i)
            part.push_back({g->toMultiPoint()->getGeometryRef(i)->getX(), g->toMultiPoint()->getGeometryRef(i)->getY(), 0});
        parts.push_back(part);
        break;
    }
    default:
        // Multi-lines and multi-polygons derive from the collection class, so this one cast serves
        // them all. Multi-points do too, but were caught above, because here they would give one
        // part for each point.
        if (const auto* c = dynamic_cast<const OGRGeometryCollection*>(g))
            for (int i = 0; i < c->getNumGeometries(); ++i)
                FlattenOgr(c->getGeometryRef(i), parts);
        break;
    }
}

// Returns an empty list when the file does not open or does not hold exactly one layer, so the
// callers check the size before they index. The spatial reference is copied out, because the
// layer's own goes away with the dataset at the end; it is left untouched when the layer has none.
std::vector<OgrFeature> ReadOgr(const std::string& path, OGRSpatialReference* srs = nullptr)
{
    std::vector<OgrFeature> out;
    // Registering the drivers again is harmless, so each call may do it.
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds || ds->GetLayerCount() != 1)
        return out;
    OGRLayer* layer = ds->GetLayer(0);
    if (srs && layer->GetSpatialRef())
        *srs = *layer->GetSpatialRef();
    const int fields = layer->GetLayerDefn()->GetFieldCount();
    for (auto& feature : *layer) {
        OgrFeature f;
        if (const OGRGeometry* g = feature->GetGeometryRef()) {
            FlattenOgr(g, f.parts);
            f.type = wkbFlatten(g->getGeometryType());
        }
        if (const char* s = feature->GetStyleString())
            f.style = s;
        // An unset or null field becomes an empty string, the same text that ExpectSameCell makes
        // of an all-zero date.
        for (int i = 0; i < fields; ++i)
            f.values.push_back(feature->IsFieldSetAndNotNull(i) ? feature->GetFieldAsString(i) : "");
        out.push_back(std::move(f));
    }
    return out;
}

int KindOfOgr(const OgrFeature& f)
{
    // This test has to come first: OGR gives a MIF text as a point geometry and tells it apart
    // just by the label in its style string, so by geometry type it would pass for a point.
    if (f.style.find("LABEL(") != std::string::npos)
        return OV_VECTOR_TEXT;
    switch (f.type) {
    case wkbPoint:
    case wkbMultiPoint: return OV_VECTOR_POINT;
    case wkbLineString:
    case wkbMultiLineString: return OV_VECTOR_LINE;
    case wkbPolygon:
    case wkbMultiPolygon: return OV_VECTOR_POLYGON;
    default: return 0;
    }
}

// Our cell against OGR's text of the same field.
void ExpectSameCell(CVectorTable* table, int64_t row, int column, const std::string& theirs)
{
    const CVectorColumn* c = table->GetVectorColumns()->Get(column);
    const void* cell = table->GetColumnValue(row, column);
    // An ASSERT leaves this helper and not the test that called it, so a missing cell is reported
    // and the caller goes on with the next one.
    ASSERT_NE(cell, nullptr);
    switch (c->type) {
    case 1: EXPECT_EQ(FromCp1251(static_cast<const char*>(cell)), theirs) << row; break;
    case 6: {
        int32_t v;
        // Cells are raw bytes with no promised alignment, so numbers are copied out and not read
        // through a cast pointer.
        std::memcpy(&v, cell, 4);
        EXPECT_EQ(std::to_string(v), theirs) << row;
        break;
    }
    case 9: {
        double v;
        std::memcpy(&v, cell, 8);
        double t = 0;
        // from_chars ignores the locale. Under ru_RU.UTF-8 the decimal mark is a comma, and strtod
        // would stop at the dot and read -3.14 as -3. An empty text leaves t at 0, so an empty
        // decimal has to be stored as zero.
        std::from_chars(theirs.data(), theirs.data() + theirs.size(), t);
        EXPECT_NEAR(v, t, 1e-12) << row;
        break;
    }
    case 10: {
        uint16_t d[3];
        std::memcpy(d, cell, 6);
        char text[24] = "";
        // A date is three 16-bit numbers: year, month, day. All zeros mean no date and leave the
        // text empty, as OGR shows it; 2024, 3, 5 gives 2024/03/05.
        if (d[0] || d[1] || d[2])
            std::snprintf(text, sizeof text, "%04d/%02d/%02d", d[0], d[1], d[2]);
        EXPECT_EQ(text, theirs) << row;
        break;
    }
    case 11: {
        int32_t v;
        std::memcpy(&v, cell, 4);
        EXPECT_EQ(v ? "T" : "F", theirs) << row;
        break;
    }
    // Fails loudly, so a column of another type cannot slip through unchecked.
    default: ADD_FAILURE() << "column type " << c->type;
    }
}

// The parameter is the name of the locale under which the whole test runs, so each test of this
// suite is run once for each locale listed at INSTANTIATE_TEST_SUITE_P.
class MifOpen : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_NE(App().module, nullptr) << dlerror();
        // setlocale answers null for a locale that is not installed. The setting belongs to the
        // whole process, which is why TearDown puts "C" back for the tests that follow.
        if (!std::setlocale(LC_ALL, GetParam()))
            OV_PEER_MISSING() << "locale " << GetParam() << " missing";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    PluginScratch dir;
};

// A hand-made file opened through the registry and through OGR: the same objects by kind,
// coordinates and cells; the three regions keep three fills and the texts their faces, every
// style belongs to the layer's set, the wide pen keeps its width and pattern.
TEST_P(MifOpen, OpensLikeOgrAndKeepsEachLook)
{
    // The same text goes through twice, with Unix and with DOS line ends. The second pass
    // overwrites the files of the first, which is why the document is closed at the end of each
    // pass.
    for (const char* lineEnd : {"\n", "\r\n"}) {
        // Shows up as 1 or 2 in a failure message, the length of the line end in use.
        SCOPED_TRACE(std::strlen(lineEnd));
        // Replaces each line feed by the line end of this pass, in both files alike.
        auto withEnds = [&](std::string text) {
            std::string out;
            for (char c : text)
                out += c == '\n' ? std::string(lineEnd) : std::string(1, c);
            return out;
        };
        PutFile(dir / "s.mif", withEnds(kStyledMif));
        PutFile(dir / "s.mid", withEnds(kStyledMid));
        const std::vector<OgrFeature> ogr = ReadOgr(dir / "s.mif");
        ASSERT_EQ(ogr.size(), 8u);

        OpenedLayer opened = OpenIntoDocument(dir / "s.mif");
        ASSERT_NE(opened.layer, nullptr);
        const std::vector<ObjectCopy> ours = ObjectsOf(opened.layer);
        ASSERT_EQ(ours.size(), ogr.size());
        CVectorTable* table = opened.layer->GetTable();
        ASSERT_EQ(table->GetVectorColumns()->GetSize(), 5);
        EXPECT_EQ(table->GetVectorColumns()->Get(0)->name, "name");
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ours[i].kind, KindOfOgr(ogr[i]));
            if (ours[i].kind != OV_VECTOR_TEXT) {
                ASSERT_EQ(ours[i].parts.size(), ogr[i].parts.size());
                for (size_t p = 0; p < ours[i].parts.size(); ++p) {
                    // OGR closes the rings that the layer keeps open.
                    std::vector<tagOV_POINT3DD> theirs = ogr[i].parts[p];
                    // The first region has five points in the file, the last equal to the first.
                    // OGR returns all five, the layer holds four, so the closing one is dropped
                    // before the sizes are compared.
                    if (ours[i].kind == OV_VECTOR_POLYGON)
                        theirs.pop_back();
                    ASSERT_EQ(ours[i].parts[p].size(), theirs.size());
                    for (size_t k = 0; k < theirs.size(); ++k) {
                        EXPECT_NEAR(ours[i].parts[p][k].x, theirs[k].x, 1e-9);
                        EXPECT_NEAR(ours[i].parts[p][k].y, theirs[k].y, 1e-9);
                    }
                }
            }
            for (int c = 0; c < 5; ++c)
                ExpectSameCell(table, int64_t(i), c, ogr[i].values[size_t(c)]);
            // Styles must come from the set of the layer itself. One that belonged to the built-in
            // set, or a missing one, shows up here as a different set.
            EXPECT_EQ(ours[i].style ? ours[i].style->GetStyleSet() : nullptr, opened.layer->GetStyleSet());
        }
        // Brush (2,255) is blue: 0xFF0000 as a colour reference.
        EXPECT_EQ(FillOf(ours[3].style), 0xFF0000u);
        EXPECT_EQ(FillOf(ours[4].style), 0x00FF00u);
        // MIF writes colours as red, green, blue and a colour reference holds them the other way
        // round. 16711680 is 0xFF0000, red in the file, and becomes 0x0000FF; 65280 is green in
        // the middle byte and reads the same either way.
        EXPECT_EQ(FillOf(ours[5].style), 0x0000FFu);
        ASSERT_NE(ours[6].style, nullptr);
        ASSERT_NE(ours[7].style, nullptr);
        EXPECT_STREQ(ours[6].style->GetStyleText()->GetFaceName(), "DejaVu Sans");
        // The two low flag bits carry the style number of the Font clause: 1 for the first text
        // and 2 for the second.
        EXPECT_EQ(ours[6].style->GetStyleText()->GetFontFlags() & 3, 1);
        EXPECT_EQ(ours[6].style->GetStyleText()->GetHAlign(), 1);
        EXPECT_STREQ(ours[7].style->GetStyleText()->GetFaceName(), "Liberation Serif");
        EXPECT_EQ(ours[7].style->GetStyleText()->GetFontFlags() & 3, 2);
        EXPECT_EQ(ours[6].text, ToCp1251("Привет"));
        // The anchor is the middle of the text's box: (100 + 110) / 2 = 105 and (200 + 203) / 2 =
        // 201.5.
        EXPECT_NEAR(ours[6].anchor.x, 105, 1e-12);
        EXPECT_NEAR(ours[6].anchor.y, 201.5, 1e-12);
        EXPECT_EQ(ours[6].values.colour, 0xFF0000u);
        EXPECT_EQ(ours[7].values.angle, 30.0);

        // Pen (100,2,255): 9 points, 12 pixels at 96 dpi, the built-in set's second line style.
        COV_StyleSet* builtIn = App().manager.GetDefaultStyleSet();
        COV_StyleLine* second = builtIn->GetLine(1);
        ASSERT_NE(second, nullptr);
        // Pen widths above 10 stand for tenths of a point plus 10: (100 - 10) / 10 = 9 points, and
        // 9 * 96 / 72 = 12 pixels. The object then holds this number multiplied by the width of
        // its line style.
        EXPECT_EQ(ours[2].values.pixel, 12 * second->GetWidth());
        EXPECT_EQ(ours[2].values.colour, 0xFF0000u);
        // Line and Pline both use pen pattern 2 with different widths and colours. They must end
        // on the same style, because width and colour are values of the object and not of the
        // style.
        EXPECT_TRUE(GuidOf(ours[2].style) == GuidOf(second));
        EXPECT_TRUE(GuidOf(ours[1].style) == GuidOf(second));
        // GetLine handed out a reference, which is given back once the last comparison with the
        // style is done.
        second->Release();
        // The two lines share their style: the miniature line style is set; the regions'
        // fills differ: the polygon miniature is not.
        EXPECT_EQ(opened.layer->GetMiniatureBackground(0), 0xFFFFFFu);
        EXPECT_EQ(opened.layer->GetMiniatureBackground(2), 0xC0C0C0u);
        CloseDocument(opened.document);
    }
}

// The second locale writes numbers with a decimal comma, so number reading that follows the locale
// would show up there while "C" passes.
INSTANTIATE_TEST_SUITE_P(Locales, MifOpen, testing::Values("C", "ru_RU.UTF-8"));

// Files GDAL writes open with the same objects, coordinates and cells as OGR reads them.
TEST_P(MifOpen, OpensWhatGdalWrites)
{
    if (!HaveTool("ogr2ogr"))
        OV_PEER_MISSING() << "ogr2ogr missing";
    PutFile(dir / "t.csv",
              "WKT,name,ival,dval,dt\n"
              "\"POINT (10 20)\",\"Дом \"\"x\"\", y\",12,-3.14159,2024/03/05\n"
              "\"LINESTRING (0 0,1.25 1)\",\"€5 «x»\",-4,2.5,\n"
              "\"MULTILINESTRING ((0 0,1 1),(2 2,3 3,4 4))\",,1,1,\n"
              "\"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))\",hole,2,2,1999/12/31\n"
              "\"MULTIPOINT ((1 2),(3 4))\",mp,3,3,\n");
    // Gives the CSV columns their types; without it the reader would treat them as text and the
    // MIF would not get integer, decimal and date columns.
    PutFile(dir / "t.csvt", "\"WKT\",\"String(20)\",\"Integer\",\"Real(10.2)\",\"Date\"\n");
    // The locale is set in front of the command, so ogr2ogr runs under the same one as the test.
    // The geometry type is left open because one file takes points, lines and a polygon, and the
    // text column with the geometry is not copied, which leaves four columns.
    ASSERT_TRUE(RunCommand(std::string("LC_ALL=") + GetParam() +
                           " ogr2ogr -f \"MapInfo File\" -dsco FORMAT=MIF -lco ENCODING=CP1251 -nlt GEOMETRY " +
                           (dir / "g.mif") + " " + (dir / "t.csv") +
                           " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO 2>/dev/null"));
    // GDAL writes the multipoint as two Points.
    const std::vector<OgrFeature> ogr = ReadOgr(dir / "g.mif");
    // Five CSV rows give six objects, as the multipoint of two points is written as two.
    ASSERT_EQ(ogr.size(), 6u);
    OpenedLayer opened = OpenIntoDocument(dir / "g.mif");
    ASSERT_NE(opened.layer, nullptr);
    const std::vector<ObjectCopy> ours = ObjectsOf(opened.layer);
    ASSERT_EQ(ours.size(), ogr.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].kind, KindOfOgr(ogr[i]));
        size_t points = 0, theirs = 0;
        for (const auto& p : ours[i].parts)
            points += p.size();
        for (const auto& p : ogr[i].parts)
            theirs += p.size();
        // Each ring of OGR has one closing point more than ours, so the number of rings is added.
        // The polygon with a hole has 4 + 3 = 7 points here, plus 2 rings is 9, and OGR counts 5 +
        // 4 = 9.
        EXPECT_EQ(points + (ours[i].kind == OV_VECTOR_POLYGON ? ours[i].parts.size() : 0), theirs);
        for (int c = 0; c < 4; ++c)
            ExpectSameCell(opened.layer->GetTable(), int64_t(i), c, ogr[i].values[size_t(c)]);
    }
    CloseDocument(opened.document);
}

// The conversions GDAL has no say in, one small file each.
TEST(MifImport, EdgeCasesOfTheConversion)
{
    ASSERT_NE(App().module, nullptr);
    PluginScratch dir;
    const std::string head = "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nColumns 4\n"
                             "  c Char(3)\n  d Date\n  l Logical\n  f Float\nData\n";
    // Seven objects, each chosen for one rule of the conversion. The Collection stands next to
    // last on purpose: if its row were not consumed, the Point after it would get the wrong cells.
    PutFile(dir / "e.mif", head +
                                 "Line 0 0 1 1\n"                              // no Pen
                                 "Arc 0 0 2 2\n 0 -90\n"                        // end below the centre
                                 "Text \"A\\nB\"\n 0 0 10 3\n"                 // size from the box
                                 "Region 2\n 5\n0 0\n1 0\n1 1\n0 1\n0 0\n 5\n2 2\n3 2\n3 3\n2 3\n2 2\n"
                                 "MultiPoint 0\n"
                                 "Collection 1\nMultipoint 1\n5 5\n"
                                 "Point 7 8\n");
    // One row for each of the seven objects, including the one that gives no layer object.
    PutFile(dir / "e.mid", "abcdef,2024-03-05,t,1.5\n"
                             "x,20240305,F,-2\n"
                             ",,T,1e3\n"
                             "y,,,\n"
                             "z,,,\n"
                             "skipped,,,\n"
                             "last,19000101,T,0.25\n");
    OpenedLayer opened = OpenIntoDocument(dir / "e.mif");
    ASSERT_NE(opened.layer, nullptr);
    const std::vector<ObjectCopy> o = ObjectsOf(opened.layer);
    std::string kinds;
    // The kinds in a row, shown if the count is wrong, tell which object is missing or extra.
    for (const ObjectCopy& c : o)
        kinds += std::to_string(c.kind);
    ASSERT_EQ(o.size(), 6u) << kinds;   // the Collection gives none, and its row is passed over

    // A Line without a Pen: the built-in set's 127th line style, width 0.
    COV_StyleLine* l127 = App().manager.GetDefaultStyleSet()->GetLine(126);
    ASSERT_NE(l127, nullptr);
    EXPECT_TRUE(GuidOf(o[0].style) == GuidOf(l127));
    l127->Release();
    EXPECT_EQ(o[0].values.pixel, 0);
    // -90 degrees is the point of 270: straight below the centre (1, 1).
    ASSERT_EQ(o[1].kind, OV_VECTOR_LINE);
    ASSERT_FALSE(o[1].parts.empty());
    // The box from (0, 0) to (2, 2) gives centre (1, 1) and radius 1. Angle 0 is the point (2, 1),
    // and -90 + 360 = 270 is (1, 0).
    EXPECT_NEAR(o[1].parts[0].front().x, 2.0, 1e-9);
    EXPECT_NEAR(o[1].parts[0].front().y, 1.0, 1e-9);
    // The end is compared loosely, since an arc becomes a chain of points: 0.05 on a radius of 1
    // lets the last point miss the exact angle by nearly 3 degrees.
    EXPECT_NEAR(o[1].parts.back().back().x, 1.0, 0.05);
    EXPECT_NEAR(o[1].parts.back().back().y, 0.0, 0.05);
    // A text of font size 0: the box height as size and ground size, drawn on the ground.
    EXPECT_EQ(o[2].text, "A\r\nB");
    // The box runs from 0 to 3 in height, which gives the size 3 both in pixels and on the ground.
    EXPECT_EQ(o[2].values.pixel, 3);
    EXPECT_EQ(o[2].values.ground, 3.0);
    EXPECT_EQ(o[2].values.groundFlag, 1);
    EXPECT_NEAR(o[2].anchor.x, 5.0, 1e-12);
    EXPECT_NEAR(o[2].anchor.y, 1.5, 1e-12);
    // Two closed polygons: two rings of four points.
    ASSERT_EQ(o[3].parts.size(), 2u);
    EXPECT_EQ(o[3].parts[0].size(), 4u);
    EXPECT_EQ(o[3].parts[1].size(), 4u);
    // An empty MultiPoint: a point object without points or style.
    EXPECT_EQ(o[4].kind, OV_VECTOR_POINT);
    EXPECT_TRUE(o[4].parts.empty() || o[4].parts[0].empty());
    EXPECT_EQ(o[4].style, nullptr);
    EXPECT_EQ(o[5].parts[0][0].x, 7.0);

    // Cells: cut to the width, dates only of eight digits, "T" alone is true, floats in the C
    // locale's notation; the Point after the Collection has the last row.
    CVectorTable* table = opened.layer->GetTable();
    EXPECT_STREQ(static_cast<const char*>(table->GetColumnValue(0, 0)), "abc");
    uint16_t date[3];
    std::memcpy(date, table->GetColumnValue(0, 1), 6);
    // The first row writes its date with dashes, ten characters, so it is not taken and the cell
    // stays zero. The second row has the same day as eight digits and is read.
    EXPECT_EQ(date[0] | date[1] | date[2], 0);
    std::memcpy(date, table->GetColumnValue(1, 1), 6);
    EXPECT_TRUE(date[0] == 2024 && date[1] == 3 && date[2] == 5);
    int32_t logical[3];
    for (int64_t r = 0; r < 3; ++r)
        std::memcpy(&logical[r], table->GetColumnValue(r, 2), 4);
    // The three rows hold "t", "F" and "T": the small letter does not count as true.
    EXPECT_EQ(logical[0], 0);
    EXPECT_EQ(logical[1], 0);
    EXPECT_EQ(logical[2], 1);
    float f;
    std::memcpy(&f, table->GetColumnValue(2, 3), 4);
    EXPECT_EQ(f, 1000.0f);
    std::memcpy(&f, table->GetColumnValue(5, 3), 4);
    EXPECT_EQ(f, 0.25f);
    // Row 5 must be the one that starts with "last", cut to three characters. "ski" here would
    // mean that the Collection's row was given to the Point.
    EXPECT_STREQ(static_cast<const char*>(table->GetColumnValue(5, 0)), "las");
    CloseDocument(opened.document);
}

// Open, read and close as the registry calls them, and the failures of each.
TEST(MifEntries, OpenReadCloseAndTheirFailures)
{
    ASSERT_NE(App().module, nullptr);
    auto open = Entry<OV_OpenProc>("OV_Open");
    auto close = Entry<OV_CloseProc>("OV_Close");
    auto read = Entry<OV_READ_PROC>("OV_Read");
    ASSERT_TRUE(open && close && read);
    PluginScratch dir;
    PutFile(dir / "empty.mif", "");
    PutFile(dir / "nodata.mif", "Version 300\nColumns 1\n  a Integer\n");
    // A file that is not there and one of zero bytes fail alike: answer 0, the open error, no
    // layer described and no context left, so the caller has nothing to close.
    for (const std::string name : {"missing.mif", "empty.mif"}) {
        CFileInfo fi(&App());
        EXPECT_EQ(open(App().GetKor(), &fi, (dir / name).c_str()), 0) << name;
        EXPECT_EQ(fi.error, OV_FILE_ERROR_OPEN);
        EXPECT_EQ(fi.GetSize(), 0);
        EXPECT_EQ(fi.context, nullptr);
    }
    CFileInfo fi(&App());
    // A header without a Data section still opens and describes one vector layer. This also
    // supplies the open file for the checks on read and close below.
    ASSERT_EQ(open(App().GetKor(), &fi, (dir / "nodata.mif").c_str()), 1);
    ASSERT_EQ(fi.GetSize(), 1);
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(fi.GetItem(0)->GetRegisterClass(), "VECTOR"));
    // Without a document and a layer the read has to answer 0 and must leave the file open for the
    // close.
    EXPECT_EQ(read(&fi, 0, nullptr, nullptr, nullptr), 0);
    // Closing drops the context and the layer descriptions together, which is what makes the
    // second close below harmless.
    close(&fi);
    EXPECT_EQ(fi.context, nullptr);
    EXPECT_EQ(fi.GetSize(), 0);
    // A second close and a read after the close find nothing to work on.
    close(&fi);
    // A real document and a real layer are passed this time, so just the closed file can be the
    // reason for the answer 0.
    Ckor_Document* document = App().NewDocument();
    COV_VectorInfo info(&App());
    const int index = document->GetLayers()->AddLayer(&info, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(read(&fi, 0, document, document->GetLayers()->GetLayer(index)->GetObjectA(), nullptr), 0);
    CloseDocument(document);
}

// Two documents open two files on two threads at once; the pattern table is filled once.
TEST(MifEntries, TwoDocumentsOpenOnTwoThreads)
{
    ASSERT_NE(App().module, nullptr);
    PluginScratch dir;
    std::string mif = "Version 300\nColumns 1\n  a Integer\nData\n";
    std::string mid;
    for (int i = 0; i < 200; ++i) {
        // Pen patterns go round from 1 to 5, so both threads need several entries of the shared
        // pattern table right from the start.
        mif += "Pline 2\n0 " + std::to_string(i) + "\n1 1\n    Pen (2," + std::to_string(i % 5 + 1) + ",0)\n";
        mid += std::to_string(i) + "\n";
    }
    for (const char* name : {"a", "b"}) {
        PutFile(dir / (std::string(name) + ".mif"), mif);
        PutFile(dir / (std::string(name) + ".mid"), mid);
    }
    auto open = Entry<OV_OpenProc>("OV_Open");
    auto close = Entry<OV_CloseProc>("OV_Close");
    auto read = Entry<OV_READ_PROC>("OV_Read");
    int64_t counts[2] = {};
    uint32_t miniatures[2] = {};
    // Runs on a thread of its own with its own file description and layer; the two share the
    // application and the plug-in. It makes no test assertion: on a failure its slots stay 0, and
    // the checks after the joins report that.
    auto work = [&](int k) {
        CFileInfo fi(&App());
        const std::string path = dir / (k ? "b.mif" : "a.mif");
        if (!open(App().GetKor(), &fi, path.c_str()))
            return;
        // The layer is made outside of any document, so this pointer owns it and frees it on
        // leaving, after the file was closed.
        std::unique_ptr<COV_Object> layer(Ckor_Layer::CreateLayer(App().GetKor(), nullptr, fi.GetItem(0)));
        auto* vector = dynamic_cast<CVectorLayer*>(static_cast<Ckor_Layer*>(layer.get())->GetObjectA());
        int dummy = 0;
        if (vector && read(&fi, 0, reinterpret_cast<Ckor_Document*>(&dummy), vector, nullptr))
            counts[k] = vector->GetLineCount(), miniatures[k] = vector->GetMiniatureBackground(0);
        close(&fi);
    };
    // The test's main frame records progress without locks; the program's passes it to the
    // user-interface thread.
    App().withMainFrame = false;
    // The application was built by the assertion at the top of the test, so the threads find it
    // ready. Each thread writes its own array element, and the elements are read after both joins.
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    App().withMainFrame = true;
    EXPECT_EQ(counts[0], 200);
    EXPECT_EQ(counts[1], 200);
    // Five pens among the lines: no miniature line style.
    EXPECT_EQ(miniatures[0], 0xC0C0C0u);
    EXPECT_EQ(miniatures[1], 0xC0C0C0u);
}

// ---------------------------------------------------------------------------------------------
// Saving

class MifSave : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(App().module, nullptr);
        document = App().NewDocument();
        ASSERT_NE(document, nullptr);
    }
    // Also runs when SetUp stopped at an assertion; the document may still be null then, which
    // CloseDocument accepts.
    void TearDown() override { CloseDocument(document); }

    // Appends an empty vector layer that belongs to the document. Null means that it was not added
    // or is of another kind, so the tests assert on the result.
    CVectorLayer* AddVector()
    {
        COV_VectorInfo info(&App());
        const int index = document->GetLayers()->AddLayer(&info, 0);
        return index < 0 ? nullptr
                         : dynamic_cast<CVectorLayer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    }
    // Takes the object over: the layer stores its contents, the caller's object is deleted here
    // and must not be used again. The grid is brought up to date through the same stream before
    // that closes. The returned id is also the row of the table.
    int64_t Add(CVectorLayer* layer, Ckor_VectorObject* object)
    {
        Ckor_VectorObjectStream s(layer, 2);
        const int64_t id = s.AddObject(object, 0);
        Ckor_VectorObject::DeleteObject(object);
        layer->UpdateGrid(&s);
        return id;
    }
    // OV_Save with the document's description, as the document's save makes it.
    int Save(const std::string& path, int* error = nullptr, std::vector<std::string>* names = nullptr)
    {
        CFileInfo file(&App());
        // Describes the document's layers to the plug-in, which has to happen before the call of
        // OV_Save.
        document->GetLayers()->SetLayersFileInfo(&file);
        // The tests expect 0 when nothing was written, be it a failure, a cancel or no vector
        // layer, 2 when the vector layer alone was written, and 3 when texts went with it. The
        // error code tells the cases of 0 apart.
        const int answer = Entry<OV_SaveProc>("OV_Save")(App().GetKor(), &file, document, path.c_str(), 0);
        if (error)
            *error = file.error;
        if (names)
            *names = file.GetNames();
        // Checked at every save, good or failed: a context left behind would have no one to free
        // it, as no close follows.
        EXPECT_EQ(file.context, nullptr);
        return answer;
    }

    SaveDoc* document = nullptr;
    PluginScratch dir;
};

// Builds a line of one or more sections, not yet in the layer; the caller hands it to Add or
// deletes it after AddObject. The width is given both as a whole number and as a double. The
// sections come by value because SetPoints is given a writable pointer into them.
Ckor_VectorObject* LineObject(CVectorLayer* layer, std::vector<std::vector<tagOV_POINT3DD>> sections, int width,
                        COV_StyleLine* style = nullptr)
{
    Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
    o->GetObjLine()->SetNumSection(int(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i)
        o->GetObjLine()->SetPoints(int(i), int(sections[i].size()), sections[i].data());
    VECTOR_LINE_STYLE s{0x0000FF, width, double(width), 0, style};
    o->GetObjLine()->SetStyle(&s);
    return o;
}

// The document of a vector layer (every kind, eight column types) and a text layer of its
// group in EPSG:32637, saved and read back by OGR and by the plug-in.
TEST_F(MifSave, GdalReadsWhatWeSave)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);

    Ckor_VectorColumns* columns = layer->GetTable()->GetVectorColumns();
    // Name, type, width and decimals. The type fixes the bytes that SetColumnValue takes below:
    // 16-bit integer for 4, 32-bit for 6 and 11, float for 7, double for 8 and 9, three 16-bit
    // numbers for 10.
    const CVectorColumn defs[] = {{"name", 1, 10, 0}, {"small", 4, 0, 0}, {"count", 6, 0, 0}, {"real", 7, 0, 0},
                                  {"wide", 8, 0, 0},  {"dec", 9, 10, 2},  {"day", 10, 0, 0},  {"flag", 11, 0, 0}};
    for (const CVectorColumn& c : defs)
        columns->Add(&c);

    COV_StyleSet* set = layer->GetStyleSet();
    // The built-in style is first added to the layer's own set, and the objects use the style that
    // this gives back.
    COV_StyleLine* second = set->AddStyle(App().manager.GetDefaultStyleSet()->GetLine(1))->GetStyleLine();
    std::vector<int64_t> ids;
    {
        Ckor_VectorObject* p = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD pt{500000.5, 6000000.25, 0};
        p->GetObjPoint()->SetPoints(1, &pt);
        VECTOR_POINT_STYLE s{0x00FF00, 9, 9.0, 0.0, 0, nullptr};
        p->GetObjPoint()->SetStyle(&s);
        ids.push_back(Add(layer, p));
    }
    // The same style at 3 and at 12 pixels: the first has to be saved as a pixel width, the second
    // as a width in points.
    ids.push_back(Add(layer, LineObject(layer, {{{0, 0, 0}, {10, 10, 0}}}, 3, second)));
    ids.push_back(Add(layer, LineObject(layer, {{{0, 0, 0}, {10, 10, 0}, {20, 0, 0}}}, 12, second)));
    ids.push_back(Add(layer, LineObject(layer, {{{0, 0, 0}, {1, 1, 0}}, {{5, 5, 0}, {6, 6, 0}, {7, 5, 0}}}, 1)));
    {
        Ckor_VectorObject* g = layer->CreateObject(OV_VECTOR_POLYGON);
        g->GetObjPolygon()->SetPolygonSize(3);
        tagOV_POINT3DD outer[4] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
        tagOV_POINT3DD hole[3] = {{10, 10, 0}, {20, 10, 0}, {20, 20, 0}};
        g->GetObjPolygon()->AddPoints(0, 4, outer);
        g->GetObjPolygon()->AddPoints(2, 3, hole);   // ring 1 stays empty
        COV_StylePolygon* fill = set->CreateStyle(OV_STYLE_POLYGON)->GetStylePolygon();
        fill->AddSimple(0x123456, 0, -1, 0, 1.0, nullptr, 0);
        VECTOR_POLYGON_STYLE s{0, 2, 2.0, 0, fill};
        g->GetObjPolygon()->SetStyle(&s);
        ids.push_back(Add(layer, g));
    }
    {
        Ckor_VectorObject* e = layer->CreateObject(OV_VECTOR_ELLIPSE);
        tagOV_RECT3DD r{1, 9, 5, 3, 0, 0};
        e->GetObjEllipse()->SetRect(&r);
        ids.push_back(Add(layer, e));
    }
    {
        Ckor_VectorObject* p = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD pts[3] = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
        p->GetObjPoint()->SetPoints(3, pts);
        ids.push_back(Add(layer, p));
    }
    {
        // Only an empty ring: no record and no row.
        Ckor_VectorObject* g = layer->CreateObject(OV_VECTOR_POLYGON);
        g->GetObjPolygon()->SetPolygonSize(1);
        ids.push_back(Add(layer, g));
    }
    CVectorTable* table = layer->GetTable();
    // Each row gets values that follow from its index, so a row that slips by one is noticed. Row
    // 0 is the special one: Cyrillic with quotes that have to be doubled in the MID, and a decimal
    // with more places than its column keeps.
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string name = i == 0 ? ToCp1251("Дом \"x\"") : "n" + std::to_string(i);
        table->SetColumnValue(ids[i], 0, name.c_str());
        const int16_t small = int16_t(-int(i));
        table->SetColumnValue(ids[i], 1, &small);
        const int32_t count = int32_t(i * 1000);
        table->SetColumnValue(ids[i], 2, &count);
        const float real = 0.5f + float(i);
        table->SetColumnValue(ids[i], 3, &real);
        // Eighths are exact in binary, so the value itself carries no rounding.
        const double wide = 1e6 + double(i) / 8;
        table->SetColumnValue(ids[i], 4, &wide);
        const double dec = i == 0 ? -3.14159 : double(i);
        table->SetColumnValue(ids[i], 5, &dec);
        const uint16_t day[3] = {2009, 3, uint16_t(5 + i)};
        table->SetColumnValue(ids[i], 6, day);
        const int32_t flag = int32_t(i % 2);
        table->SetColumnValue(ids[i], 7, &flag);
    }

    COV_TextInfo textInfo(&App());
    const int t = document->GetLayers()->AddLayer(&textInfo, 0);
    ASSERT_GE(t, 0);
    auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->GetLayers()->GetLayer(t)));
    ASSERT_NE(text, nullptr);
    tagOV_FONT_ATTRIBUTES font{};
    font.size = 240;
    font.lf.lfWeight = 700;
    // The structure was zeroed and one byte less than the field is copied, so the name stays
    // terminated.
    std::strncpy(font.lf.lfFaceName, "Liberation Sans", sizeof font.lf.lfFaceName - 1);
    for (const char* words : {"A", "C"}) {
        Ckor_TextItem* item = text->GetAt(text->Add(0));
        item->AddString(words, font);
        // This name hides the line style of the same name above, which is used again after the
        // loop for the widths.
        Ckor_LineItem* second = item->InsertLine(1);
        ASSERT_NE(second, nullptr);
        Ckor_PartItem* part = second->InsertPart(0);
        part->SetString(words[0] == 'A' ? "B" : "D");
        part->SetAttributes(font);
        const CPare at{50, 60};
        item->SetBinding(&at);
    }
    document->GetLayers()->SetLayerActive(0, 0);
    OGRSpatialReference utm;
    ASSERT_EQ(utm.importFromEPSG(32637), OGRERR_NONE);
    CGeoInfo* geo = document->GetDocGeoInfo();
    // The projection is written into the document's own geo description, so utm stays free for the
    // comparison with what OGR reads back.
    ASSERT_NE(geo, nullptr);
    ConvertOGRToGeoProjection(&utm, geo->GetGeoProjection());
    ASSERT_EQ(text->GetAt(0)->GetLinesCount(), 2);

    const std::string out = dir / "out.mif";
    int error = -1;
    std::vector<std::string> names;
    EXPECT_EQ(Save(out, &error, &names), 3);
    EXPECT_EQ(error, 0);
    // The list names the files written beside the MIF, here the MID.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], dir / "out.mid");

    OGRSpatialReference srs;
    const std::vector<OgrFeature> ogr = ReadOgr(out, &srs);
    // Seven objects (the empty polygon gives none) and two texts, each with its row.
    ASSERT_EQ(ogr.size(), 9u);
    // A projected document keeps its projection: its coordinates are metres.
    EXPECT_TRUE(srs.IsSame(&utm)) << GetFile(out).substr(0, 200);
    EXPECT_EQ(ogr[0].values[0], "Дом \"x\"");
    EXPECT_EQ(ogr[0].values[5], "-3.14");
    EXPECT_EQ(ogr[0].values[6], "2009/03/05");
    EXPECT_EQ(ogr[0].values[7], "F");
    EXPECT_EQ(ogr[1].values[7], "T");
    EXPECT_EQ(ogr[1].values[2], "1000");
    // Every geometry but the ellipse's (OGR makes a polygon of it), empty rings left out and
    // OGR's closing points dropped.
    const std::vector<ObjectCopy> written = ObjectsOf(layer);
    // Index 5 is the ellipse and is left out. The empty polygon was the last object, so these
    // indices are the same in the layer and in the file.
    for (size_t i : {0, 1, 2, 3, 4, 6}) {
        SCOPED_TRACE(i);
        std::vector<std::vector<tagOV_POINT3DD>> ours;
        for (const auto& part : written[i].parts)
            if (!part.empty())
                ours.push_back(part);
        ASSERT_EQ(ogr[i].parts.size(), ours.size());
        for (size_t p = 0; p < ours.size(); ++p) {
            std::vector<tagOV_POINT3DD> theirs = ogr[i].parts[p];
            if (written[i].kind == OV_VECTOR_POLYGON)
                theirs.pop_back();
            ASSERT_EQ(theirs.size(), ours[p].size());
            for (size_t k = 0; k < theirs.size(); ++k) {
                // Half a unit of the sixth decimal: the saved coordinates have to be right to six
                // places, also for values in the millions.
                EXPECT_NEAR(theirs[k].x, ours[p][k].x, 5e-7);
                EXPECT_NEAR(theirs[k].y, ours[p][k].y, 5e-7);
            }
        }
    }
    EXPECT_NE(ogr[1].style.find("PEN(w:3px"), std::string::npos) << ogr[1].style;
    // 12 pixels at 96 dpi are 12 * 72 / 96 = 9 points.
    EXPECT_NE(ogr[2].style.find("PEN(w:9pt"), std::string::npos) << ogr[2].style;
    // The colour reference 0x123456 has red in its low byte: 56, then 34, then 12, which OGR
    // writes in the order red, green, blue.
    EXPECT_NE(ogr[4].style.find("BRUSH(fc:#563412"), std::string::npos) << ogr[4].style;
    // The ellipse was given no style and comes out with a white fill.
    EXPECT_NE(ogr[5].style.find("BRUSH(fc:#ffffff"), std::string::npos) << ogr[5].style;
    ASSERT_EQ(ogr[4].parts.size(), 2u);   // the hole; the empty ring is left out
    EXPECT_EQ(ogr[3].parts.size(), 2u);
    EXPECT_EQ(ogr[6].parts[0].size(), 3u);
    EXPECT_NE(ogr[7].style.find("LABEL("), std::string::npos) << ogr[7].style;
    // The two lines of one text item are joined by a line break in a single text.
    EXPECT_NE(ogr[7].style.find("A\nB"), std::string::npos) << ogr[7].style;
    // Texts have no attributes, so their rows hold empty cells that keep the MID in step with the
    // MIF.
    EXPECT_EQ(ogr[8].values[0], "");

    // Back through the plug-in: the same geometry, the 12-pixel line still 12 pixels.
    OpenedLayer back = OpenIntoDocument(out);
    ASSERT_NE(back.layer, nullptr);
    const std::vector<ObjectCopy> again = ObjectsOf(back.layer);
    ASSERT_EQ(again.size(), 9u);
    // Reading multiplies the pen width by the width of the line style, so the style's width is a
    // factor here as well.
    EXPECT_EQ(again[1].values.pixel, 3 * second->GetWidth());
    EXPECT_EQ(again[2].values.pixel, 12 * second->GetWidth());
    EXPECT_TRUE(GuidOf(again[2].style) == GuidOf(second));
    EXPECT_EQ(again[4].parts.size(), 2u);
    EXPECT_EQ(FillOf(again[4].style), 0x123456u);
    EXPECT_EQ(again[7].kind, OV_VECTOR_TEXT);
    EXPECT_EQ(again[7].text, "A\r\nB");
    CloseDocument(back.document);
}

// Which layer is written, what the answer is, and the substitute column.
TEST_F(MifSave, AnswersAndTheChosenLayer)
{
    auto canSave = Entry<OV_CanSaveProc>("OV_CanSave");
    EXPECT_EQ(canSave(document), 0);
    int error = 0;
    // A document without layers is an error, unlike the text layer alone below, which answers 0
    // with error 0.
    EXPECT_EQ(Save(dir / "none.mif", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_DATA);

    // A text layer alone may be saved, but the save writes nothing and reports no error.
    COV_TextInfo textInfo(&App());
    ASSERT_EQ(document->GetLayers()->AddLayer(&textInfo, 0), 0);
    EXPECT_EQ(canSave(document), 1);
    EXPECT_EQ(Save(dir / "text.mif", &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(Exists(dir / "text.mif"));
    // Takes the text layer out again, so the vector layer added next is alone and the answer can
    // be 2.
    document->GetLayers()->RemoveLayer(0, 0, 0);

    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    Add(layer, LineObject(layer, {{{0, 0, 0}, {1, 1, 0}}}, 1));
    Add(layer, layer->CreateObject(OV_VECTOR_POINT));   // no points: no Symbol either
    EXPECT_EQ(Save(dir / "one.mif"), 2);
    const std::string mif = GetFile(dir / "one.mif");
    // The layer has no columns of its own, so the save puts in one called id.
    EXPECT_NE(mif.find("Columns 1\r\nid integer"), std::string::npos) << mif;
    EXPECT_NE(mif.find("MultiPoint 0\r\n\r\n"), std::string::npos) << mif;
    EXPECT_EQ(mif.find("Symbol"), std::string::npos) << mif;
    // One empty row for each of the two objects: the substitute column has no values, but the row
    // count still has to match.
    EXPECT_EQ(GetFile(dir / "one.mid"), "\r\n\r\n");
    // The document's coordinate system is the kernel's default: GDAL can express it or not,
    // but the file always has a CoordSys line.
    EXPECT_NE(mif.find("CoordSys "), std::string::npos);

    // A cancelled save answers 0 without an error.
    document->CancelSignal(1);
    EXPECT_EQ(Save(dir / "cancelled.mif", &error), 0);
    EXPECT_EQ(error, 0);
    // The signal stays set until it is taken back, and the next save has to reach its own failure
    // instead of being cancelled.
    document->CancelSignal(0);

    // The MID cannot be made: the save fails with error 8.
    fs::create_directories(dir / "blocked.mid");
    EXPECT_EQ(Save(dir / "blocked.mif", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_CREATE);
}

// A file size limit far below the layer's size (2,000 lines give about 150 KiB of MIF): the
// save answers 0 with error 9 and the files it would replace stay.
TEST_F(MifSave, FailedWritesLeaveTheOldFiles)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    {
        // One stream takes all the objects and the grid is updated once at the end, where Add
        // would do both again for each line.
        Ckor_VectorObjectStream s(layer, 2);
        for (int i = 0; i < 2000; ++i) {
            Ckor_VectorObject* o = LineObject(layer, {{{double(i), 0, 0}, {double(i), 1, 0}, {0, 0, 0}}}, 1);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&s);
    }
    const std::string out = dir / "out.mif";
    PutFile(out, "old mif");
    PutFile(dir / "out.mid", "old mid");
    // Output still waiting in the buffers would be copied into the child and might be written
    // twice.
    std::fflush(nullptr);
    // The size limit holds for a whole process and a lowered hard limit cannot be raised again
    // without privileges, so it is set in a child and the test process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the limit. Ignored, it makes the write fail
        // with an error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int bound = 0;
        // Two ways to the same failure: the document's own save over the old files, and below it
        // the plug-in called directly, where the error code can be read.
        const int saved = document->SaveLayers(out, -1, 0, &bound, 0, 0);
        CFileInfo file(&App());
        document->GetLayers()->SetLayersFileInfo(&file);
        const int answer =
            Entry<OV_SaveProc>("OV_Save")(App().GetKor(), &file, document, (dir / "direct.mif").c_str(), 0);
        // The child reports by its exit status alone, since a test failure recorded in it would
        // not reach the parent. _exit skips the exit handlers and buffers inherited from the
        // parent.
        _exit(saved == 0 && answer == 0 && file.error == OV_FILE_ERROR_WRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, for example at the size limit; the status below would
    // mean nothing then.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(GetFile(out), "old mif");
    EXPECT_EQ(GetFile(dir / "out.mid"), "old mid");
}

// The texts saved are those of the first text layer in the chosen layer's group: a text layer
// of another group is passed over, and of two in the group only the first is written.
TEST_F(MifSave, TextsComeFromTheFirstTextLayerOfTheGroup)
{
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    Add(layer, LineObject(layer, {{{0, 0, 0}, {1, 1, 0}}}, 1));
    Ckor_Layers* layers = document->GetLayers();
    // The attribute holds the group number. The vector layer goes into group 1, as do two of the
    // three text layers below.
    layers->GetLayer(0)->GetAttributes()->Item("Группа")->SetInt(1, 0);
    tagOV_FONT_ATTRIBUTES font{};
    font.size = 240;
    std::strncpy(font.lf.lfFaceName, "Liberation Sans", sizeof font.lf.lfFaceName - 1);
    // The order matters: the layer of the other group comes first, so a save that takes the first
    // text layer it meets writes OTHER and fails the test.
    for (const auto& [words, group] : {std::pair{"OTHER", 2}, std::pair{"FIRST", 1}, std::pair{"SECOND", 1}}) {
        COV_TextInfo info(&App());
        const int t = layers->AddLayer(&info, 0);
        ASSERT_GE(t, 0);
        layers->GetLayer(t)->GetAttributes()->Item("Группа")->SetInt(group, 0);
        auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(layers->GetLayer(t)));
        ASSERT_NE(text, nullptr);
        Ckor_TextItem* item = text->GetAt(text->Add(0));
        item->AddString(words, font);
        const CPare at{5, 6};
        item->SetBinding(&at);
    }
    layers->SetLayerActive(0, 0);
    ASSERT_EQ(Save(dir / "group.mif"), 3);
    const std::string mif = GetFile(dir / "group.mif");
    EXPECT_NE(mif.find("\"FIRST\""), std::string::npos) << mif;
    EXPECT_EQ(mif.find("OTHER"), std::string::npos) << mif;
    EXPECT_EQ(mif.find("SECOND"), std::string::npos) << mif;
}

// A disk that fills up while saving (both files on /dev/full) answers error 10, not a
// plain write error.
TEST_F(MifSave, AFullDiskGivesItsOwnError)
{
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CVectorLayer* layer = AddVector();
    ASSERT_NE(layer, nullptr);
    {
        Ckor_VectorObjectStream s(layer, 2);
        for (int i = 0; i < 2000; ++i) {
            Ckor_VectorObject* o = LineObject(layer, {{{double(i), 0, 0}, {double(i), 1, 0}}}, 1);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&s);
    }
    // Writing to /dev/full fails with "no space left on device". The links give it a MIF and a MID
    // name, and 2,000 lines make sure that more than a buffer's worth is written.
    fs::create_symlink("/dev/full", dir / "full.mif");
    fs::create_symlink("/dev/full", dir / "full.mid");
    int error = 0;
    EXPECT_EQ(Save(dir / "full.mif", &error), 0);
    EXPECT_EQ(error, OV_FILE_ERROR_DISK_FULL);
}

}  // namespace

namespace {

// Collects the kernel's messages for the test below. The sink is a lambda without captures, so the
// list has to be reachable from a function.
std::vector<std::string>& MifMessages()
{
    static std::vector<std::string> m;
    return m;
}

}  // namespace

// Longitude/latitude files of Cyrillic names as OGR writes them, under "Neutral" (UTF-8 bytes)
// and "WindowsCyrillic", and a "Neutral" file of Windows-1251 bytes: each reads the names OGR
// shows for the first two (the third as its Windows-1251), and saved back, OGR reads the same
// names and longitude/latitude from our files, whose charset names the bytes in them.
TEST(MifCharsets, NamesAndLongitudeLatitudeSurviveTheRoundTrip)
{
    if (!HaveTool("ogr2ogr"))
        GTEST_SKIP() << "ogr2ogr missing";
    ASSERT_NE(App().module, nullptr);
    PluginScratch dir;
    // Chosen to stress the encoding: letters outside the main Cyrillic run, angle quotes, plain
    // Latin and an empty name.
    const std::vector<std::string> names = {"Озеро Байкал", "Ёлкино", "река «Обь»", "plain", "Щучье-2", ""};
    std::string csv = "WKT,name,n\n";
    // Point i lies at (30.5 + i, 50.25 + i), fractions that are exact in binary and can be
    // compared exactly after the round trip.
    for (size_t i = 0; i < names.size(); ++i)
        csv += "\"POINT (" + std::to_string(30 + i) + ".5 " + std::to_string(50 + i) + ".25)\",\"" + names[i] +
               "\"," + std::to_string(i) + "\n";
    PutFile(dir / "t.csv", csv);
    PutFile(dir / "t.csvt", "\"WKT\",\"String(30)\",\"Integer\"\n");
    const std::string common = " ogr2ogr -f \"MapInfo File\" -dsco FORMAT=MIF -a_srs EPSG:4326 -nlt POINT ";
    const std::string options = " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO 2>/dev/null";
    ASSERT_TRUE(RunCommand(common + (dir / "neutral.mif") + " " + (dir / "t.csv") + options));
    ASSERT_TRUE(RunCommand(common + "-lco ENCODING=CP1251 " + (dir / "cyrillic.mif") + " " + (dir / "t.csv") + options));
    const std::string neutralHeader = GetFile(dir / "neutral.mif");
    // Makes sure that GDAL wrote the charset and the datum number this test builds on; with others
    // the checks below would prove nothing.
    ASSERT_NE(neutralHeader.find("Charset \"Neutral\""), std::string::npos) << neutralHeader.substr(0, 200);
    ASSERT_NE(neutralHeader.find("Earth Projection 1, 104"), std::string::npos);
    // The Windows-1251 bytes under "Neutral".
    std::string single = GetFile(dir / "cyrillic.mif");
    const size_t at = single.find("Charset \"WindowsCyrillic\"");
    ASSERT_NE(at, std::string::npos);
    // Just the charset name in the header changes. The bytes of the MID are copied as they are, so
    // the header no longer tells their encoding.
    single.replace(at, std::strlen("Charset \"WindowsCyrillic\""), "Charset \"Neutral\"");
    PutFile(dir / "neutral1251.mif", single);
    PutFile(dir / "neutral1251.mid", GetFile(dir / "cyrillic.mid"));

    for (const char* name : {"neutral", "cyrillic", "neutral1251"}) {
        SCOPED_TRACE(name);
        const std::string source = dir / (std::string(name) + ".mif");
        // The third file is left out here, because the UTF-8 names are not what OGR is expected to
        // show for Windows-1251 bytes under "Neutral".
        if (std::string(name) != "neutral1251") {
            const std::vector<OgrFeature> ogr = ReadOgr(source);
            ASSERT_EQ(ogr.size(), names.size());
            for (size_t i = 0; i < names.size(); ++i)
                ASSERT_EQ(ogr[i].values[0], names[i]);   // what OGR shows is what we expect
        }
        OpenedLayer opened = OpenIntoDocument(source);
        ASSERT_NE(opened.layer, nullptr);
        for (size_t i = 0; i < names.size(); ++i)
            ExpectSameCell(opened.layer->GetTable(), int64_t(i), 0, names[i]);

        const std::string out = dir / (std::string(name) + "_out.mif");
        CFileInfo file(&App());
        opened.document->GetLayers()->SetLayersFileInfo(&file);
        ASSERT_EQ(Entry<OV_SaveProc>("OV_Save")(App().GetKor(), &file, opened.document, out.c_str(), 0), 2);  // the document holds only the vector layer
        const std::string header = GetFile(out);
        // The saved file names Windows-1251 whatever charset the source had, because that is how
        // the layer holds its texts.
        EXPECT_NE(header.find("Charset \"WindowsCyrillic\""), std::string::npos);
        // The files of GDAL carry datum number 104, ours are written with 0; that both are
        // longitude and latitude is checked through OGR below.
        EXPECT_NE(header.find("CoordSys Earth Projection 1, 0"), std::string::npos) << header.substr(0, 200);
        OGRSpatialReference srs;
        const std::vector<OgrFeature> back = ReadOgr(out, &srs);
        ASSERT_EQ(back.size(), names.size());
        EXPECT_TRUE(srs.IsGeographic());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(back[i].values[0], names[i]) << i;
            ASSERT_EQ(back[i].parts.size(), 1u);
            EXPECT_DOUBLE_EQ(back[i].parts[0][0].x, 30.5 + double(i));
            EXPECT_DOUBLE_EQ(back[i].parts[0][0].y, 50.25 + double(i));
        }
        CloseDocument(opened.document);
    }
}

// A damaged file whose polyline and region have no points: they are left out with a message,
// and what is saved OGR reads whole.
TEST(MifCharsets, LinesAndRegionsWithoutPointsAreLeftOutWithAMessage)
{
    ASSERT_NE(App().module, nullptr);
    PluginScratch dir;
    // Five objects: a point, a polyline and a region without points, a good polyline, and a region
    // whose first ring is empty and whose second is a triangle. The last one has to stay, as it
    // still has something to draw.
    PutFile(dir / "d.mif", "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nCoordSys Earth Projection 1, 0\n"
                           "Columns 1\n  n Integer\nData\n\n"
                           "Point 1 2\nPline 0\nRegion 1\n  0\nPline 2\n0 0\n1 1\nRegion 2\n  0\n  3\n0 0\n1 0\n1 1\n");
    PutFile(dir / "d.mid", "1\n2\n3\n4\n5\n");
    MifMessages().clear();
    // The sink is replaced just for the opening and put back before the first assertion that
    // follows, so a failed assertion cannot leave it in place for other tests.
    const ov::KernelMessageSink previous =
        ov::SetKernelMessageSink([](const std::string& text) { MifMessages().push_back(text); });
    OpenedLayer opened = OpenIntoDocument(dir / "d.mif");
    ov::SetKernelMessageSink(previous);
    ASSERT_NE(opened.layer, nullptr);
    const std::vector<ObjectCopy> ours = ObjectsOf(opened.layer);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0].kind, OV_VECTOR_POINT);
    EXPECT_EQ(ours[1].kind, OV_VECTOR_LINE);
    EXPECT_EQ(ours[2].kind, OV_VECTOR_POLYGON);
    // Each kept object has its own row.
    ExpectSameCell(opened.layer->GetTable(), 0, 0, "1");
    // The rows of the two dropped objects, 2 and 3, are consumed with them, so the second kept
    // object has row 4.
    ExpectSameCell(opened.layer->GetTable(), 1, 0, "4");
    ExpectSameCell(opened.layer->GetTable(), 2, 0, "5");
    // One message for the whole file and not one for each object; it gives the number left out,
    // here 2.
    ASSERT_EQ(MifMessages().size(), 1u);
    EXPECT_NE(MifMessages()[0].find("2"), std::string::npos) << MifMessages()[0];

    const std::string out = dir / "d_out.mif";
    CFileInfo file(&App());
    opened.document->GetLayers()->SetLayersFileInfo(&file);
    ASSERT_EQ(Entry<OV_SaveProc>("OV_Save")(App().GetKor(), &file, opened.document, out.c_str(), 0), 2);  // the document holds only the vector layer
    // OGR has to find the three kept objects, the region with its empty ring among them, which
    // shows that the saved file is whole.
    EXPECT_EQ(ReadOgr(out).size(), 3u);
    CloseDocument(opened.document);
}
