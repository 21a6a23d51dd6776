// The MIF/MID layer against GDAL's MapInfo driver: files ogr2ogr writes read by us and by OGR,
// files we write read by OGR and by us, in the C locale and in a Russian one.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <string>
#include <vector>

#include "MapInfoTestSupport.h"
#include "platform/Numbers.h"
#include "RequirePeers.h"

namespace {

using Part = std::vector<CNode>;

// ---------------------------------------------------------------------------------------------
// Geometry in comparable form: the parts of a geometry in order (rings of polygons one after
// the other, each point of a multipoint a part of its own).

void Flatten(const OGRGeometry* g, std::vector<Part>& parts)
{
    // A feature without geometry yields no parts. The recursion below relies on this too, as an
    // empty polygon has no exterior ring to give.
    if (!g)
        return;
    // wkbFlatten strips the Z and M flags from the type, so a geometry with heights takes the same
    // branch as a flat one. Heights are dropped throughout.
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
        const auto* p = g->toPoint();
        parts.push_back({CNode{p->getX(), p->getY(), 0}});
        break;
    }
    case wkbLineString:
    case wkbLinearRing: {
        const auto* l = g->toSimpleCurve();
        Part part;
        for (int i = 0; i < l->getNumPoints(); ++i)
            part.push_back(CNode{l->getX(i), l->getY(i), 0});
        parts.push_back(part);
        break;
    }
    case wkbPolygon: {
        const auto* p = g->toPolygon();
        // The exterior ring first, then the holes, as the polygons of a MIF region follow each
        // other. Parts are compared by index, so another order would count as a difference.
        Flatten(p->getExteriorRing(), parts);
        for (int i = 0; i < p->getNumInteriorRings(); ++i)
            Flatten(p->getInteriorRing(i), parts);
        break;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        // The four collection types share one base, and the recursion unpacks them to the level of
        // single points, lines and rings.
        const auto* c = g->toGeometryCollection();
        for (int i = 0; i < c->getNumGeometries(); ++i)
            Flatten(c->getGeometryRef(i), parts);
        break;
    }
    default: break;
    }
}

// Cuts the shared nodes list into one part per section. The starts hold only beginnings, so the
// length comes from Size, which is also what GetSectionSize-style lookups need for the last
// section.
std::vector<Part> Sections(const std::vector<int>& starts, const std::vector<CNode>& nodes)
{
    std::vector<Part> parts;
    for (size_t s = 0; s < starts.size(); ++s) {
        const int size = mapinfo_sections::Size(starts, nodes, static_cast<int>(s));
        parts.emplace_back(nodes.begin() + starts[s], nodes.begin() + starts[s] + size);
    }
    return parts;
}

void FlattenMultiPoint(const Cfmt_mapinfoMultiPoint& m, std::vector<Part>& parts)
{
    for (const auto& p : m.points)
        parts.push_back({p.point});
}

// The same form for our records. Rectangles, arcs, ellipses, texts and None give no parts, so a
// comparison through this function says nothing about their shape; the tests check those in other
// ways.
std::vector<Part> Flatten(const Cfmt_mapinfoObject& r)
{
    std::vector<Part> parts;
    switch (r.type) {
    case MIF_POINT: parts.push_back({static_cast<const Cfmt_mapinfoPoint&>(r).point}); break;
    case MIF_LINE: {
        const auto& l = static_cast<const Cfmt_mapinfoLine&>(r);
        parts.push_back({l.point1, l.point2});
        break;
    }
    case MIF_PLINE: {
        const auto& p = static_cast<const Cfmt_mapinfoPline&>(r);
        parts = Sections(p.sectionStarts, p.nodes);
        break;
    }
    case MIF_REGION: {
        const auto& p = static_cast<const Cfmt_mapinfoRegion&>(r);
        parts = Sections(p.polygonStarts, p.nodes);
        break;
    }
    case MIF_MULTIPOINT: FlattenMultiPoint(static_cast<const Cfmt_mapinfoMultiPoint&>(r), parts); break;
    // Region, pline, multipoint: this has to be the order in which OGR returns the members, since
    // CompareParts pairs them by index. A missing member simply adds nothing.
    case MIF_COLLECTION: {
        const auto& c = static_cast<const Cfmt_mapinfoCollection&>(r);
        if (c.region)
            for (auto& part : Sections(c.region->polygonStarts, c.region->nodes))
                parts.push_back(part);
        if (c.pline)
            for (auto& part : Sections(c.pline->sectionStarts, c.pline->nodes))
                parts.push_back(part);
        if (c.multiPoint)
            FlattenMultiPoint(*c.multiPoint, parts);
        break;
    }
    default: break;
    }
    return parts;
}

// Returns an empty string when all parts agree, else a text about the first difference, so that a
// test can expect "" and show the reason when it fails. The tolerance is absolute and applies to x
// and y alone. Rings must also begin at the same node and run the same way.
std::string CompareParts(const std::vector<Part>& ours, const std::vector<Part>& theirs, double tolerance)
{
    if (ours.size() != theirs.size())
        return "parts " + std::to_string(ours.size()) + " != " + std::to_string(theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].size() != theirs[i].size())
            return "part " + std::to_string(i) + ": points " + std::to_string(ours[i].size()) +
                   " != " + std::to_string(theirs[i].size());
        for (size_t j = 0; j < ours[i].size(); ++j)
            if (std::fabs(ours[i][j].x - theirs[i][j].x) > tolerance || std::fabs(ours[i][j].y - theirs[i][j].y) > tolerance)
                return "part " + std::to_string(i) + " point " + std::to_string(j) + ": " +
                       ov::FormatShortest(ours[i][j].x) + " " + ov::FormatShortest(ours[i][j].y) + " != " +
                       ov::FormatShortest(theirs[i][j].x) + " " + ov::FormatShortest(theirs[i][j].y);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Styles

// The value of a parameter of a style tool ("t", "f", "c", "a" ...) in OGR's style string,
// without quotes; empty when absent.
std::string StyleParam(const std::string& style, const std::string& tool, const std::string& name)
{
    // In LABEL(t:"a,b",c:#ff0000) the search for c reads the quoted value of t first, so the comma
    // inside it does not end the value, and then returns #ff0000.
    const size_t start = style.find(tool + "(");
    if (start == std::string::npos)
        return "";
    size_t pos = start + tool.size() + 1;
    // At each turn pos stands at the first letter of a key; the closing parenthesis or the end of
    // the string ends the search.
    while (pos < style.size() && style[pos] != ')') {
        const size_t colon = style.find(':', pos);
        if (colon == std::string::npos)
            return "";
        const std::string key = style.substr(pos, colon - pos);
        size_t end = colon + 1;
        std::string value;
        if (end < style.size() && style[end] == '"') {
            // A quoted value; a backslash takes the next character as it is.
            ++end;
            while (end < style.size() && style[end] != '"') {
                if (style[end] == '\\' && end + 1 < style.size())
                    ++end;
                value += style[end++];
            }
            // Steps over the closing quote, so that the comma test below looks at the character
            // behind the value. With an unclosed quote this goes past the end, which the size
            // tests allow for.
            ++end;
        } else {
            while (end < style.size() && style[end] != ',' && style[end] != ')')
                value += style[end++];
        }
        if (key == name)
            return value;
        pos = end < style.size() && style[end] == ',' ? end + 1 : end;
    }
    return "";
}

std::string HexColour(COLORREF c)
{
    // Eight bytes are '#', six digits and the final zero. A COLORREF has red in its lowest byte,
    // so 0x0000FF prints as #ff0000.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Values

// Our value against OGR's text of a field of the given MIF column type.
std::string CompareValue(int type, const std::string& oursUtf8, const std::string& theirs)
{
    // An empty date is not eight characters long and falls through to the plain comparison, where
    // it must meet an empty string. 20240305 becomes 2024/03/05.
    if (type == 6 && oursUtf8.size() == 8) {
        // The MID holds YYYYMMDD; OGR shows YYYY/MM/DD.
        const std::string date = oursUtf8.substr(0, 4) + "/" + oursUtf8.substr(4, 2) + "/" + oursUtf8.substr(6, 2);
        return date == theirs ? "" : date + " != " + theirs;
    }
    // Decimals and floats may be spelled differently, as in 1.5e-07 and 1.5e-7, so unequal texts
    // are compared as numbers.
    if ((type == 4 || type == 5) && oursUtf8 != theirs) {
        const double a = ov::ParseLeadingDouble(oursUtf8);
        const double b = ov::ParseLeadingDouble(theirs);
        // The tolerance is relative for large values and 1e-12 flat for those below 1, where it is
        // looser in proportion: for 1.5e-7 it is about seven millionths of the value.
        return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a)) ? "" : oursUtf8 + " != " + theirs;
    }
    return oursUtf8 == theirs ? "" : "\"" + oursUtf8 + "\" != \"" + theirs + "\"";
}

// A copy of one feature with nothing pointing back into OGR, so it stays usable after the dataset
// is closed. The type stays wkbNone when there is no geometry.
struct OgrFeatureView {
    std::vector<Part> parts;
    OGRwkbGeometryType type = wkbNone;
    OGREnvelope envelope;
    std::string style;
    std::vector<std::string> values;
};

// The four field vectors run in parallel, one entry per field. The flag opened is set last, so
// check it before anything else: a file that does not open, or has other than one layer, returns
// with empty vectors.
struct OgrLayerView {
    bool opened = false;
    std::vector<std::string> names;
    std::vector<OGRFieldType> types;
    std::vector<int> widths;
    std::vector<int> precisions;
    std::vector<OgrFeatureView> features;
};

OgrLayerView ReadWithOgr(const std::string& path)
{
    OgrLayerView view;
    // The pointer closes the dataset when the function returns, which is why every string and
    // point is copied into the view.
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds || ds->GetLayerCount() != 1)
        return view;
    OGRLayer* layer = ds->GetLayer(0);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const OGRFieldDefn* f = defn->GetFieldDefn(i);
        view.names.push_back(f->GetNameRef());
        view.types.push_back(f->GetType());
        view.widths.push_back(f->GetWidth());
        view.precisions.push_back(f->GetPrecision());
    }
    layer->ResetReading();
    // The loop frees each feature at the end of its turn, together with its geometry and style
    // string.
    for (auto& feature : *layer) {
        OgrFeatureView f;
        if (const OGRGeometry* g = feature->GetGeometryRef()) {
            Flatten(g, f.parts);
            f.type = wkbFlatten(g->getGeometryType());
            g->getEnvelope(&f.envelope);
        }
        if (const char* s = feature->GetStyleString())
            f.style = s;
        // An unset and a null field both become an empty string, to match the empty value our
        // reader gives for an empty MID field.
        for (int i = 0; i < defn->GetFieldCount(); ++i)
            f.values.push_back(feature->IsFieldSetAndNotNull(i) ? feature->GetFieldAsString(i) : "");
        view.features.push_back(std::move(f));
    }
    view.opened = true;
    return view;
}

// ---------------------------------------------------------------------------------------------

class MapInfoPeer : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The peer tool is needed by the reading test, but the check is made for the whole
        // fixture.
        if (!HaveTool("ogr2ogr"))
            OV_PEER_MISSING() << "ogr2ogr missing";
        // Sets the locale of this process, where both our code and the GDAL library run. The
        // Russian one writes decimals with a comma, which must not reach the files. A null result
        // means the locale is not installed and the old one still holds, so going on would merely
        // repeat the C run.
        if (!std::setlocale(LC_ALL, GetParam()))
            OV_PEER_MISSING() << "locale " << GetParam() << " missing";
        // Without registered drivers Open would find none for the file. Calling it again for each
        // test does no harm.
        GDALAllRegister();
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // ogr2ogr under the test's locale.
    bool Ogr2ogr(const std::string& arguments)
    {
        // setlocale does not reach a child process, so the locale is passed in the command's
        // environment. The messages of the tool are thrown away; only its success counts.
        return RunCommand(std::string("LC_ALL=") + GetParam() + " ogr2ogr " + arguments + " 2>/dev/null");
    }

    // A fixture object is made anew for each test, so every test and locale has a directory of its
    // own.
    ScratchDir m_dir;
};

// The CSV that ogr2ogr turns into MIF/MID files: every geometry kind GDAL writes, a label
// that becomes a Text, and columns of five types.
const char* const kCsv =
    "WKT,name,ival,dval,fval,dt,OGR_STYLE\n"
    "\"POINT (10 20)\",\"Дом \"\"x\"\", y\",12,-3.14159,1.5e-7,2024/03/05,\n"
    "\"LINESTRING (0 0,1.25 1)\",\"€5 «x»\",-4,2.5,3.25,,\n"
    "\"LINESTRING (0 0,1 1,2 0.000001)\",plain,0,0,0,1999/12/31,\n"
    "\"MULTILINESTRING ((0 0,1 1),(2 2,3 3,4 4))\",,1,1,1,,\n"
    "\"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))\",hole,2,2,2,,\n"
    "\"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))\",mp,3,3,3,,\n"
    "\"POINT (5 6)\",label,4,4,4,,\"LABEL(t:\"\"Привет\"\",f:\"\"Arial\"\",s:12pt,c:#ff0000,a:30)\"\n";

TEST_P(MapInfoPeer, ReadsWhatGdalWrites)
{
    WriteFile(m_dir / "t.csv", kCsv);
    // The CSV driver takes the field types from this companion file; without it the numbers and
    // dates would arrive as strings. Real(10.2) gives the decimal column the width and precision
    // compared below.
    WriteFile(m_dir / "t.csvt", "\"WKT\",\"String(20)\",\"Integer\",\"Real(10.2)\",\"Real\",\"Date\"\n");
    // FORMAT=MIF asks the driver for the text pair, and -nlt GEOMETRY lets points, lines and
    // polygons share one layer.
    const std::string common = "-f \"MapInfo File\" -dsco FORMAT=MIF -a_srs EPSG:32637 -nlt GEOMETRY ";
    const std::string options = " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO";
    // The first letter of a name stands for the encoding, c for Windows-1251 and l for
    // Windows-1252. The checks below go by that letter, so new files must keep to it.
    ASSERT_TRUE(Ogr2ogr(common + "-lco ENCODING=CP1251 " + (m_dir / "c.mif") + " " + (m_dir / "t.csv") + options));
    ASSERT_TRUE(Ogr2ogr(common + "-lco ENCODING=CP1252 " + (m_dir / "l.mif") + " " + (m_dir / "t.csv") + options));
    // CR LF twins of both, and a MID with CR line ends.
    for (const char* base : {"c", "l"})
        for (const char* ext : {".mif", ".mid"})
            ASSERT_TRUE(RunCommand("sed 's/$/\\r/' " + (m_dir / (std::string(base) + ext)) + " > " +
                                   (m_dir / (std::string(base) + "crlf" + ext))));
    // Only the MID gets CR ends. The MIF is copied unchanged under the new name, because the pair
    // is found by its common base name.
    ASSERT_TRUE(RunCommand("cp " + (m_dir / "c.mif") + " " + (m_dir / "ccr.mif") + " && tr '\\n' '\\r' < " +
                           (m_dir / "c.mid") + " > " + (m_dir / "ccr.mid")));

    for (const char* name : {"c", "l", "ccrlf", "lcrlf", "ccr"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / (std::string(name) + ".mif");
        // OGR reads the very file we read, not the CSV. Whatever ogr2ogr changed on the way is
        // thus the same for both sides.
        const OgrLayerView ogr = ReadWithOgr(path);
        ASSERT_TRUE(ogr.opened);
        Cfmt_mapinfoFile file;
        std::vector<ReadObjectResult> objects;
        ASSERT_EQ(ReadAll(file, path, objects), 1);
        EXPECT_EQ(file.charset, name[0] == 'c' ? "WindowsCyrillic" : "WindowsLatin1");

        // Columns as OGR defines its fields.
        ASSERT_EQ(file.columns.size(), ogr.names.size());
        for (size_t i = 0; i < file.columns.size(); ++i) {
            const Cfmt_mapinfoColumn& c = file.columns[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(U(c.name), ogr.names[i]);
            // The CSV yields no Logical column and no unknown type, so any number outside 1 to 6
            // is a failure. SmallInt and Integer both show up as OGR's integer.
            switch (c.type) {
            case 1:
                EXPECT_EQ(ogr.types[i], OFTString);
                EXPECT_EQ(c.width, ogr.widths[i]);
                break;
            case 2:
            case 3: EXPECT_EQ(ogr.types[i], OFTInteger); break;
            case 4:
                EXPECT_EQ(ogr.types[i], OFTReal);
                EXPECT_EQ(c.width, ogr.widths[i]);
                EXPECT_EQ(c.decimals, ogr.precisions[i]);
                break;
            case 5: EXPECT_EQ(ogr.types[i], OFTReal); break;
            case 6: EXPECT_EQ(ogr.types[i], OFTDate); break;
            default: ADD_FAILURE() << "column type " << c.type;
            }
        }

        ASSERT_EQ(objects.size(), ogr.features.size());
        // One entry per CSV row. A line of two points becomes a Line, a longer one a Pline, and a
        // multi-line a Pline with sections. A polygon with a hole and a multipolygon both become a
        // Region, and the point with a LABEL style becomes a Text.
        const int expectedTypes[] = {MIF_POINT, MIF_LINE, MIF_PLINE, MIF_PLINE, MIF_REGION, MIF_REGION, MIF_TEXT};
        // Keeps the loop within the table if a CSV row is added without an entry here.
        ASSERT_EQ(objects.size(), std::size(expectedTypes));
        for (size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE("object " + std::to_string(i));
            const ReadObjectResult& ours = objects[i];
            const OgrFeatureView& theirs = ogr.features[i];
            ASSERT_TRUE(ours.record);
            EXPECT_EQ(ours.type, expectedTypes[i]);
            // A Text gives no parts to compare, and OGR describes it in the style string, so the
            // checks go through the LABEL parameters.
            if (ours.type == MIF_TEXT) {
                const auto& t = As<Cfmt_mapinfoText>(ours);
                EXPECT_EQ(U(t.text), StyleParam(theirs.style, "LABEL", "t"));
                EXPECT_EQ(U(t.font.name), StyleParam(theirs.style, "LABEL", "f"));
                EXPECT_EQ(HexColour(t.font.foreColour), StyleParam(theirs.style, "LABEL", "c"));
                EXPECT_NEAR(t.angle, ov::ParseLeadingDouble(StyleParam(theirs.style, "LABEL", "a")), 1e-6);
                // Windows-1252 has no Cyrillic letters, so in the l files the original words
                // cannot be expected, only agreement with OGR.
                if (name[0] == 'c') {
                    EXPECT_EQ(U(t.text), "Привет");
                }
            } else {
                const std::vector<Part> parts = Flatten(*ours.record);
                // Both sides parse the same decimal text, so almost no difference is allowed.
                EXPECT_EQ(CompareParts(parts, theirs.parts, 1e-9), "");
                if (ours.type == MIF_PLINE) {
                    // OGR has two types where MIF has one; the number of sections decides which is
                    // expected.
                    EXPECT_EQ(theirs.type, parts.size() == 1 ? wkbLineString : wkbMultiLineString);
                }
                if (ours.type == MIF_REGION) {   // rings keep their closing node
                    for (const Part& ring : parts)
                        EXPECT_TRUE(ring.front().x == ring.back().x && ring.front().y == ring.back().y);
                }
            }
            ASSERT_EQ(ours.values.size(), theirs.values.size());
            for (size_t j = 0; j < ours.values.size(); ++j)
                EXPECT_EQ(CompareValue(file.columns[j].type, U(ours.values[j]), theirs.values[j]), "")
                    << "column " << j;
        }
        if (name[0] == 'c') {
            EXPECT_EQ(U(objects[0].values[0]), "Дом \"x\", y");
        }
        EXPECT_EQ(U(objects[1].values[0]), "€5 «x»");   // the euro sign sits elsewhere in Windows-1252
    }
}

// ---------------------------------------------------------------------------------------------
// What we write

struct WrittenCase {
    // Owns the record. The values follow the order of WrittenColumns, one for each column.
    MapInfoRecordPtr record;
    std::vector<std::string> values;   // Windows-1251
};

CNode PeerNode(double x, double y, double z = 0.0)
{
    return CNode{x, y, z};
}

// One record per object type and clause form, with values for the seven column types.
std::vector<WrittenCase> WrittenCases()
{
    std::vector<WrittenCase> cases;
    // Takes ownership at once. Callers may go on using their raw pointer, as region3 and the
    // collection do for their copies: when the vector grows it moves the owning pointers, not the
    // records. The values come from the index: record 9 gets 905, -10, the date 20240310 and T.
    // The day is the index plus one, so the dates are valid for up to 31 records.
    auto add = [&](Cfmt_mapinfoObject* r) {
        const size_t i = cases.size();
        const std::string n = std::to_string(i);
        cases.push_back({MapInfoRecordPtr(r),
                         {W("Дом \"x\", y " + n), std::to_string(i * 100 + 5), std::to_string(-static_cast<int>(i) - 1), "-3.14", "1.5e-07",
                          "202403" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1), i % 2 ? "T" : "F"}});
    };
    // One symbol for each clause form. Fields that a form does not carry stay at their defaults,
    // otherwise the record read back could not equal the one written.
    auto symbol = [](int kind) {
        Cfmt_mapinfoSymbol s;
        s.kind = kind;
        s.shape = kind == 1 ? 40 : kind == 0 ? 35 : 0;   // a bitmap symbol has no shape
        s.colour = 0x0000FF;
        s.size = 12;
        if (kind == 1) {
            s.fontName = "Map Symbols";
            s.style = 1;
            s.rotation = 45;
        }
        if (kind == 2)
            s.fileName = "pin.bmp";
        return s;
    };
    for (int kind = 0; kind <= 2; ++kind) {
        auto* p = new Cfmt_mapinfoPoint;
        // The z of 7 has no place in a MIF point; AfterRoundTrip expects 0 in its stead.
        p->point = PeerNode(10.5 + kind, 20.25, 7);
        p->symbol = symbol(kind);
        add(p);
    }
    auto* line = new Cfmt_mapinfoLine;
    line->point1 = PeerNode(0, 0);
    line->point2 = PeerNode(100.125, -50.5);
    // Width, pattern, colour. 0x0000FF is red in a COLORREF, and the test later looks for
    // "w:3px,c:#ff0000" in OGR's style.
    line->pen = {3, 2, 0x0000FF};
    add(line);
    auto* pline = new Cfmt_mapinfoPline;
    // AddSection comes before the nodes it opens, since a section is known by where it starts in
    // the shared list.
    pline->AddSection();
    // The last y is twice the tolerance of 5e-7 used later, so writing it as 0 would be noticed.
    pline->nodes = {PeerNode(0, 0), PeerNode(1, 1.5), PeerNode(2, -0.000001)};
    pline->pen = {15, 2, 0x00FF00};   // 0.5 point
    add(pline);
    auto* multiple = new Cfmt_mapinfoPline;
    multiple->AddSection();
    multiple->nodes = {PeerNode(0, 0), PeerNode(1, 1)};
    multiple->AddSection();
    // Appended, not assigned: the list already holds the two nodes of the first section.
    multiple->nodes.insert(multiple->nodes.end(), {PeerNode(2, 2), PeerNode(3, 3), PeerNode(4, 4)});
    multiple->smooth = 1;
    multiple->pen = {1, 2, 0};
    add(multiple);
    auto* region = new Cfmt_mapinfoRegion;
    region->AddSection();
    // Each ring ends with its first node again. OGR returns closed rings, and the comparison
    // counts the points.
    region->nodes = {PeerNode(0, 0), PeerNode(1, 0), PeerNode(1, 1), PeerNode(0, 0)};
    region->AddSection();
    region->nodes.insert(region->nodes.end(), {PeerNode(5, 5), PeerNode(6, 5), PeerNode(6, 6), PeerNode(5, 5)});
    region->hasCentre = 1;
    region->centre = PeerNode(3, 3);
    region->pen = {2, 2, 0};
    // With no background colour the Brush clause has two numbers; region3 sets one and so covers
    // the longer form.
    region->brush = {2, 0x00FF00, kMapInfoNoColour};
    add(region);
    auto* region3 = new Cfmt_mapinfoRegion(*region);
    region3->hasCentre = 0;
    // Back to zero, because without a Center clause, and with no transform in this file, the
    // reader leaves the centre there.
    region3->centre = CNode{};
    region3->brush.backColour = 0xFFFFFF;
    add(region3);
    auto* rect = new Cfmt_mapinfoRect;
    // corner1 holds the smaller coordinates and corner2 the larger; the envelope checks pair them
    // with the minimum and maximum directly.
    rect->corner1 = PeerNode(1, 2);
    rect->corner2 = PeerNode(11, 7);
    rect->pen = {1, 2, 0};
    rect->brush = {2, 0x00FF00, kMapInfoNoColour};
    add(rect);
    auto* rr = new Cfmt_mapinfoRoundRect;
    rr->corner2 = PeerNode(10, 6);
    rr->radius = 1;
    rr->pen = {1, 2, 0};
    add(rr);
    auto* arc = new Cfmt_mapinfoArc;
    arc->corner2 = PeerNode(10, 6);
    // From 0 to 90 degrees, so the points lie in the first quadrant, as the test checks.
    arc->startAngle = 0;
    arc->endAngle = 90;
    arc->pen = {1, 2, 0};
    add(arc);
    auto* ellipse = new Cfmt_mapinfoEllipse;
    ellipse->corner1 = PeerNode(-5, -3);
    ellipse->corner2 = PeerNode(5, 3);
    ellipse->brush = {2, 0x00FF00, kMapInfoNoColour};
    add(ellipse);
    auto* text = new Cfmt_mapinfoText;
    text->text = W("Привет, \\\"мир\\\"");   // escaped by the caller
    text->corner1 = PeerNode(0, 0);
    text->corner2 = PeerNode(20, 4);
    text->font = {"Arial", 1, 12, 0x0000FF, kMapInfoNoColour};
    // Not one of 1.0, 1.5 and 2.0, so it is read back as 1.0.
    text->spacing = 1.25f;
    text->justify = 2;
    text->angle = 30;
    text->labelLine = 1;
    // Neither number is exact in a float, so the loss of precision on reading is put to the test.
    text->labelPoint = PeerNode(5.1, 3.3);
    add(text);
    auto* mp = new Cfmt_mapinfoMultiPoint;
    mp->points.resize(3);
    for (int i = 0; i < 3; ++i) {
        mp->points[static_cast<size_t>(i)].point = PeerNode(i, i * 2, 1);
        // The points carry different symbols to show that just the first one comes back.
        mp->points[static_cast<size_t>(i)].symbol = symbol(i == 0 ? 0 : 1);
    }
    add(mp);
    auto* collection = new Cfmt_mapinfoCollection;
    // Copies, since the originals already belong to earlier cases; sharing the pointers would free
    // them twice.
    collection->region = std::make_unique<Cfmt_mapinfoRegion>(*region3);
    collection->pline = std::make_unique<Cfmt_mapinfoPline>(*multiple);
    collection->multiPoint = std::make_unique<Cfmt_mapinfoMultiPoint>(*mp);
    add(collection);
    // An object without geometry still has a MID record, so it must keep its place in the
    // sequence.
    add(new Cfmt_mapinfoNone);
    return cases;
}

std::vector<Cfmt_mapinfoColumn> WrittenColumns()
{
    // One column for each type from 1 to 7. The first name is Cyrillic, so the header text goes
    // through the character conversion as well.
    return {{W("Имя"), 1, 40, 0}, {"N", 2, 0, 0}, {"S", 3, 0, 0}, {"D", 4, 10, 2},
            {"F", 5, 0, 0},       {"Day", 6, 0, 0}, {"L", 7, 0, 0}};
}

// What our reader gives back for a written record.
MapInfoRecordPtr AfterRoundTrip(const Cfmt_mapinfoObject& written, const Cfmt_mapinfoFile& reader)
{
    // Starts from a copy of the record and changes only what the format loses. Any other
    // difference after reading is then a failure.
    MapInfoRecordPtr r = CopyRecord(written);
    auto node = [](CNode& n) { n.z = 0; };
    // The file keeps the width as written, but the reader returns pixels, so the reader's own
    // conversion is applied: it depends on that object's pixelsPerPoint. Pattern -1 means no Pen
    // was written, and then the width stays at its default.
    auto pen = [&](Cfmt_mapinfoPen& p) {
        if (p.pattern != -1)
            p.width = reader.PenWidthToPixels(p.width);
    };
    auto multiPoint = [&](Cfmt_mapinfoMultiPoint& m) {
        for (size_t i = 0; i < m.points.size(); ++i) {
            node(m.points[i].point);
            // Only the first symbol is written, so the other points fall back to the default
            // symbol.
            if (i > 0)
                m.points[i].symbol = Cfmt_mapinfoSymbol();
        }
    };
    // Among the records of WrittenCases only points and multipoints have a z other than 0, so the
    // other branches have no nodes to flatten.
    switch (r->type) {
    case MIF_POINT: node(static_cast<Cfmt_mapinfoPoint&>(*r).point); break;
    case MIF_LINE: pen(static_cast<Cfmt_mapinfoLine&>(*r).pen); break;
    case MIF_PLINE: pen(static_cast<Cfmt_mapinfoPline&>(*r).pen); break;
    case MIF_REGION: pen(static_cast<Cfmt_mapinfoRegion&>(*r).pen); break;
    case MIF_RECT: pen(static_cast<Cfmt_mapinfoRect&>(*r).pen); break;
    case MIF_ROUNDRECT: pen(static_cast<Cfmt_mapinfoRoundRect&>(*r).pen); break;
    case MIF_ARC: pen(static_cast<Cfmt_mapinfoArc&>(*r).pen); break;
    case MIF_ELLIPSE: pen(static_cast<Cfmt_mapinfoEllipse&>(*r).pen); break;
    case MIF_TEXT: {
        auto& t = static_cast<Cfmt_mapinfoText&>(*r);
        // The label point is read in single precision, so the expected value takes the same way
        // through a float.
        t.labelPoint.x = static_cast<float>(t.labelPoint.x);
        t.labelPoint.y = static_cast<float>(t.labelPoint.y);
        // Any spacing besides these three is lost on the way, and the default of 1.0 comes back.
        if (t.spacing != 1.0f && t.spacing != 1.5f && t.spacing != 2.0f)
            t.spacing = 1.0f;
        // The text as it is after the reader has resolved the escapes.
        t.text = W("Привет, \"мир\"");
        break;
    }
    case MIF_MULTIPOINT: multiPoint(static_cast<Cfmt_mapinfoMultiPoint&>(*r)); break;
    case MIF_COLLECTION: {
        auto& c = static_cast<Cfmt_mapinfoCollection&>(*r);
        // All three members are used without a null check, since the one collection written has
        // them all.
        pen(c.region->pen);
        pen(c.pline->pen);
        multiPoint(*c.multiPoint);
        break;
    }
    default: break;
    }
    return r;
}

TEST_P(MapInfoPeer, GdalReadsWhatWeWriteAndSoDoWe)
{
    const std::vector<WrittenCase> cases = WrittenCases();
    const std::string path = m_dir / "w.mif";
    {
        Cfmt_mapinfoFile file;
        // Set before WriteHeader, because the header lists the columns.
        file.columns = WrittenColumns();
        ASSERT_EQ(file.WriteHeader(path.c_str()), 1);
        for (const WrittenCase& c : cases) {
            // The object, then its values, then the MID record, in this order for each record.
            // Objects and MID records are matched by position alone, so leaving out one
            // WriteAttributes would shift the values of every later object.
            EXPECT_EQ(file.WriteObject(*c.record), 1);
            for (size_t j = 0; j < c.values.size(); ++j)
                file.SetAttribute(static_cast<int>(j), c.values[j]);
            EXPECT_EQ(file.WriteAttributes(), 1);
        }
        // Closes both files before GDAL opens them, so that it finds them complete. The failure
        // flag is read after that and not before.
        file.Reset();
        EXPECT_EQ(file.HasFailed(), 0);
    }

    // GDAL.
    const OgrLayerView ogr = ReadWithOgr(path);
    ASSERT_TRUE(ogr.opened);
    // One feature for each record, the None included. The loop below pairs them by index.
    ASSERT_EQ(ogr.features.size(), cases.size());
    ASSERT_EQ(ogr.names.size(), 7u);
    EXPECT_EQ(ogr.names[0], "Имя");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Cfmt_mapinfoObject& r = *cases[i].record;
        const OgrFeatureView& f = ogr.features[i];
        SCOPED_TRACE("record " + std::to_string(i) + " " + KeywordOfType(r.type) + " " + f.style);
        switch (r.type) {
        case MIF_POINT:
            EXPECT_EQ(f.type, wkbPoint);
            EXPECT_NE(f.style.find("SYMBOL("), std::string::npos);
            break;
        case MIF_RECT:
        case MIF_ROUNDRECT: {
            // The two record types have corners of the same name but are separate classes, so each
            // corner needs its own cast. Rounding the corners does not change the box, hence one
            // check for both.
            const CNode& c1 = r.type == MIF_RECT ? static_cast<const Cfmt_mapinfoRect&>(r).corner1
                                                 : static_cast<const Cfmt_mapinfoRoundRect&>(r).corner1;
            const CNode& c2 = r.type == MIF_RECT ? static_cast<const Cfmt_mapinfoRect&>(r).corner2
                                                 : static_cast<const Cfmt_mapinfoRoundRect&>(r).corner2;
            EXPECT_EQ(f.type, wkbPolygon);
            EXPECT_NEAR(f.envelope.MinX, c1.x, 1e-9);
            EXPECT_NEAR(f.envelope.MinY, c1.y, 1e-9);
            EXPECT_NEAR(f.envelope.MaxX, c2.x, 1e-9);
            EXPECT_NEAR(f.envelope.MaxY, c2.y, 1e-9);
            break;
        }
        case MIF_ARC: {
            // The arc's points lie on the ellipse of the box, in its first quadrant.
            const auto& arc = static_cast<const Cfmt_mapinfoArc&>(r);
            EXPECT_EQ(f.type, wkbLineString);
            ASSERT_EQ(f.parts.size(), 1u);
            EXPECT_GT(f.parts[0].size(), 2u);
            // For the box from (0, 0) to (10, 6) the centre is (5, 3) and the radii are 5 and 3,
            // so the arc runs from (10, 3) to (5, 6).
            const double cx = (arc.corner1.x + arc.corner2.x) / 2, cy = (arc.corner1.y + arc.corner2.y) / 2;
            const double rx = (arc.corner2.x - arc.corner1.x) / 2, ry = (arc.corner2.y - arc.corner1.y) / 2;
            for (const CNode& n : f.parts[0]) {
                EXPECT_NEAR((n.x - cx) * (n.x - cx) / (rx * rx) + (n.y - cy) * (n.y - cy) / (ry * ry), 1.0, 1e-6);
                EXPECT_GE(n.x, cx - 1e-9);
                EXPECT_GE(n.y, cy - 1e-9);
            }
            break;
        }
        case MIF_ELLIPSE: {
            const auto& e = static_cast<const Cfmt_mapinfoEllipse&>(r);
            EXPECT_EQ(f.type, wkbPolygon);
            const double w = e.corner2.x - e.corner1.x, h = e.corner2.y - e.corner1.y;
            // OGR gives the ellipse as a polygon, whose corners may miss the outermost points a
            // little. A thousandth of the size is allowed, here 0.01 for the width of 10.
            EXPECT_NEAR(f.envelope.MinX, e.corner1.x, w * 0.001);
            EXPECT_NEAR(f.envelope.MaxX, e.corner2.x, w * 0.001);
            EXPECT_NEAR(f.envelope.MinY, e.corner1.y, h * 0.001);
            EXPECT_NEAR(f.envelope.MaxY, e.corner2.y, h * 0.001);
            EXPECT_NE(f.style.find("BRUSH(fc:#00ff00"), std::string::npos);
            break;
        }
        case MIF_TEXT: {
            const auto& t = static_cast<const Cfmt_mapinfoText&>(r);
            EXPECT_EQ(StyleParam(f.style, "LABEL", "f"), "Arial");
            EXPECT_EQ(StyleParam(f.style, "LABEL", "c"), "#ff0000");
            EXPECT_NEAR(ov::ParseLeadingDouble(StyleParam(f.style, "LABEL", "a")), t.angle, 1e-6);
            EXPECT_EQ(StyleParam(f.style, "LABEL", "t"), "Привет, \"мир\"");
            break;
        }
        case MIF_NONE: EXPECT_EQ(f.type, wkbNone); break;
        // Lines, plines, regions, multipoints and collections come here, and Flatten knows the
        // parts of each of them.
        default: EXPECT_EQ(CompareParts(Flatten(r), f.parts, 5e-7), ""); break;
        }
        if (r.type == MIF_LINE) {
            EXPECT_NE(f.style.find("PEN(w:3px,c:#ff0000"), std::string::npos);
        }
        if (r.type == MIF_REGION) {
            EXPECT_NE(f.style.find("BRUSH(fc:#00ff00"), std::string::npos);
        }
        if (r.type == MIF_PLINE) {
            const bool single = static_cast<const Cfmt_mapinfoPline&>(r).GetSectionCount() == 1;
            EXPECT_EQ(f.type, single ? wkbLineString : wkbMultiLineString);
        }
        if (r.type == MIF_COLLECTION) {
            EXPECT_EQ(f.type, wkbGeometryCollection);
        }
        ASSERT_EQ(f.values.size(), 7u);
        for (size_t j = 0; j < 7; ++j)
            EXPECT_EQ(CompareValue(WrittenColumns()[j].type, U(cases[i].values[j]), f.values[j]), "") << "column " << j;
    }

    // Ours: the records as written, but for what the format cannot carry back.
    Cfmt_mapinfoFile reader;
    std::vector<ReadObjectResult> objects;
    ASSERT_EQ(ReadAll(reader, path, objects), 1);
    ASSERT_EQ(objects.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_TRUE(objects[i].record);
        // Built with the reader that read the file, since the expected pen widths depend on its
        // settings.
        const MapInfoRecordPtr expected = AfterRoundTrip(*cases[i].record, reader);
        EXPECT_EQ(DiffRecords(*objects[i].record, *expected, 5e-7), "");
        // Values are compared as they were set, in Windows-1251. The quotes and the comma in the
        // first column must survive being quoted in the MID.
        EXPECT_EQ(objects[i].values, cases[i].values);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, MapInfoPeer, testing::Values("C", "ru_RU.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "ru_RU.UTF-8" cannot serve as one. The first letter is enough to
                             // tell the two locales apart; a third one would need a name of its
                             // own.
                             return std::string(info.param[0] == 'C' ? "C" : "Russian");
                         });

}  // namespace
