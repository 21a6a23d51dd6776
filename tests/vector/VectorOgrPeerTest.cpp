// A vector layer read through the OGR fixture plug-in against OGR's own tools: counts by kind,
// the extent and every cell against ogrinfo, the stored record after removals, and reprojection
// with both engines against ogr2ogr and gdaltransform.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/RegionCmx.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "vector/VectorColumn.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "GdalTransformPeer.h"
#include "RequirePeers.h"

namespace {

// The function-local static is built on first use and then shared, so the CSV, the GeoJSON files
// and the ogrinfo listing written by different tests of one run land in the same directory.
const std::string& OgrPeerDir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "vector-ogr");
    return dir;
}

// 2000 seeded features in 36-42 E, 50-60 N: points, multipoints, lines, polygons with a hole and
// points with a text (Cyrillic among them), with an integer, a real and a date; then GeoJSON by
// ogr2ogr. Empty when the tools are missing.
std::string MakeOgrFixture()
{
    // Holds the path only after ogr2ogr has succeeded. A failed attempt leaves it empty, so the
    // next caller builds the fixture again, while after a success later callers get the same file
    // at no cost.
    static std::string made;
    if (!made.empty())
        return made;
    const std::string csv = OgrPeerDir() + "/v.csv", json = OgrPeerDir() + "/v.geojson";
    // The fixed seed makes each run draw the same sequence. The order of the draws is part of the
    // fixture: adding or moving one changes the values of everything written after it.
    std::mt19937 random(53);
    std::uniform_real_distribution<double> lon(36.5, 41.5), lat(50.5, 59.5), step(0.001, 0.2);
    std::ofstream f(csv);
    f.precision(10);
    f << "WKT,N,R,D,TEXT\n";
    const char* words[] = {"Москва", "Tula", "Рязань 1", "Орёл", "Kaluga"};
    for (int i = 0; i < 2000; ++i) {
        const double x = lon(random), y = lat(random), d = step(random);
        std::ostringstream wkt;
        wkt.precision(10);
        std::string text;
        // The kind follows the row number, so the 2000 rows hold 400 of each case: 800 points
        // (single and multi), 400 lines, 400 polygons and 400 texts. The geometry test relies on
        // the 400 polygons with one hole each.
        switch (i % 5) {
        case 0: wkt << "POINT (" << x << ' ' << y << ')'; break;
        case 1: wkt << "MULTIPOINT ((" << x << ' ' << y << "),(" << x + d << ' ' << y - d << "))"; break;
        case 2: wkt << "LINESTRING (" << x << ' ' << y << ',' << x + d << ' ' << y + d << ',' << x + 2 * d << ' ' << y << ')'; break;
        case 3:
            // The outer ring is a square of side 4d given as five vertices, the last repeating the
            // first. The hole is a triangle from (x+d, y+d) given as four, closed the same way. A
            // polygon therefore has 9 vertices in two rings.
            wkt << "POLYGON ((" << x << ' ' << y << ',' << x + 4 * d << ' ' << y << ',' << x + 4 * d << ' ' << y + 4 * d
                << ',' << x << ' ' << y + 4 * d << ',' << x << ' ' << y << "),(" << x + d << ' ' << y + d << ','
                << x + 2 * d << ' ' << y + d << ',' << x + 2 * d << ' ' << y + 2 * d << ',' << x + d << ' ' << y + d
                << "))";
            break;
        default:
            wkt << "POINT (" << x << ' ' << y << ')';
            // The word moves on once per group of five rows, and the row number makes each text
            // unique: row 4 gets the first word and "4", row 9 gets "Tula 9". Other rows leave the
            // text empty, which is how ReadOgrInfo tells a text from a plain point.
            text = std::string(words[(i / 5) % 5]) + ' ' + std::to_string(i);
            break;
        }
        // The WKT is quoted because it contains commas itself. N runs from -100000 to 99999, so
        // negative integers are covered too.
        f << '"' << wkt.str() << "\"," << int(random() % 200000) - 100000 << ',' << (random() % 1000000) / 997.0 << ','
          << 1990 + int(random() % 30) << '-' << (random() % 9 + 1 < 10 ? "0" : "") << random() % 9 + 1 << "-1"
          << random() % 9 + 1 << ',' << text << '\n';
    }
    // Closing flushes the stream. Without it ogr2ogr could read a CSV whose last rows are still in
    // the buffer.
    f.close();
    std::remove(json.c_str());
    // GEOM_POSSIBLE_NAMES makes the WKT column the geometry, and AUTODETECT_TYPE gives N, R and D
    // their own types. Without the latter the CSV driver would hand every field over as a string
    // and the typed comparisons would have nothing to work on.
    if (!RunCommand("ogr2ogr -f GeoJSON -a_srs EPSG:4326 -oo GEOM_POSSIBLE_NAMES=WKT -oo AUTODETECT_TYPE=YES " + json +
                    " " + csv))
        return {};
    made = json;
    return made;
}

// What ogrinfo -al prints of a file: the "Extent: (x0, y0) - (x1, y1)" line, and per feature its
// fields (name -> text) and the kind the plug-in makes of it.
struct OgrInfo {
    // In the order of ogrinfo's line: smallest x, smallest y, largest x, largest y. The values
    // mean something only when haveExtent is set.
    double extent[4] = {};
    bool haveExtent = false;
    std::vector<std::map<std::string, std::string>> fields;
    // Parallel to fields, one entry per feature in the order printed. An entry stays 0 when the
    // feature's geometry line is absent or of a kind not handled here.
    std::vector<int> kinds;
};

// `arguments` ends with the file's path; "-so PATH" prints the summary only.
OgrInfo ReadOgrInfo(const std::string& arguments)
{
    // A failed command returns this empty result, so callers have to check haveExtent or the
    // number of features before they use it.
    OgrInfo info;
    const std::string out = OgrPeerDir() + "/ogrinfo.txt";
    if (!RunCommand("ogrinfo -al " + arguments + " > " + out))
        return info;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        // The first extent line that parses wins. All four numbers must be read, otherwise
        // haveExtent stays false and a later line may still supply them.
        if (!info.haveExtent && line.rfind("Extent: (", 0) == 0) {
            info.haveExtent = std::sscanf(line.c_str(), "Extent: (%lf, %lf) - (%lf, %lf)", &info.extent[0],
                                          &info.extent[1], &info.extent[2], &info.extent[3]) == 4;
            continue;
        }
        // Each such line opens a new feature. The field and geometry lines that follow are
        // attached to the last entry, so both vectors have to grow together here.
        if (line.rfind("OGRFeature(", 0) == 0) {
            info.fields.emplace_back();
            info.kinds.push_back(0);
            continue;
        }
        // Skips the layer's summary before the first feature, where back() would have no element
        // to return, and lines that are not indented as feature content.
        if (info.fields.empty() || line.rfind("  ", 0) != 0)
            continue;
        // "  NAME (Type) = value", or the geometry "  KIND (...)".
        const size_t open = line.find(" ("), equals = line.find(") = ");
        // A field line has both " (" and, after it, ") = ". For "  N (Integer) = 5" open is 3 and
        // equals is 12, which gives the name "N" and the value "5". A geometry line such as "
        // POINT (39 55)" has no ") = " and falls through to the kind.
        if (open != std::string::npos && equals != std::string::npos && equals > open) {
            info.fields.back()[line.substr(2, open - 2)] = line.substr(equals + 4);
            continue;
        }
        const std::string kind = line.substr(2, line.find(' ', 2) - 2);
        int& k = info.kinds.back();
        // The text decides before the geometry's own kind, because a text feature is stored as a
        // POINT as well. This works because ogrinfo prints a feature's fields ahead of its
        // geometry, so TEXT is already in the map.
        if (info.fields.back().count("TEXT") && !info.fields.back()["TEXT"].empty())
            k = OV_VECTOR_TEXT;
        else if (kind == "POINT" || kind == "MULTIPOINT")
            k = OV_VECTOR_POINT;
        else if (kind == "LINESTRING" || kind == "MULTILINESTRING")
            k = OV_VECTOR_LINE;
        else if (kind == "POLYGON" || kind == "MULTIPOLYGON")
            k = OV_VECTOR_POLYGON;
    }
    return info;
}

// Members are destroyed in reverse order, so the list goes before the document and the document
// before the application both were given. Keep app declared first.
struct OgrScene : ::testing::Test {
    void SetUp() override
    {
        if (!HaveTool("ogr2ogr") || !HaveTool("ogrinfo"))
            OV_PEER_MISSING() << "ogr2ogr or ogrinfo is not installed";
        path = MakeOgrFixture();
        // A fatal assertion here ends SetUp, and GoogleTest then does not run the test body, so
        // the tests can rely on a fixture path and a loaded plug-in.
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_ogrvector.so")) << dlerror();
        list.SetDocument(&document);
    }
    // Also runs after a test that stopped at a fatal assertion, so layers left open by an early
    // return are still removed while the application exists.
    void TearDown() override { list.RemoveAll(0); }
    // Returns null when the list refuses the file or when the object behind the new entry is not a
    // vector layer. The layer stays with the list: do not delete it, and do not use it after
    // RemoveAll.
    CVectorLayer* Open(const std::string& file)
    {
        const int index = list.AddLayer(file.c_str(), 0, 0, -1);
        if (index < 0)
            return nullptr;
        return dynamic_cast<CVectorLayer*>(list.GetLayer(index)->GetObjectA());
    }
    ServicesApp app;
    TestDocument document{&app};
    Ckor_Layers list{&app};
    std::string path;
};

// Returns the first column of that name, or -1. The position is looked up rather than assumed,
// since the plug-in decides which columns the table has and in what order.
int ColumnIndex(CVectorTable* table, const char* name)
{
    Ckor_VectorColumns* columns = table->GetVectorColumns();
    for (int i = 0; i < columns->GetSize(); ++i)
        if (columns->Get(i)->name == name)
            return i;
    return -1;
}

}  // namespace

TEST_F(OgrScene, ReadingAgreesWithOgrinfo)
{
    CVectorLayer* layer = Open(path);
    ASSERT_NE(layer, nullptr);
    const OgrInfo ogr = ReadOgrInfo(path);
    const std::vector<int>& kinds = ogr.kinds;
    // This must be fatal: it proves that the listing was read completely before the counts and the
    // per-row lookups below depend on it.
    ASSERT_EQ(kinds.size(), 2000u);
    // Indexed by the kind itself, with 0 collecting features whose kind was not recognised. Such a
    // feature would show up as a shortfall in one of the four counts.
    int64_t counts[6] = {};
    for (int k : kinds)
        ++counts[k];
    EXPECT_EQ(layer->GetPointCount(), counts[OV_VECTOR_POINT]);
    EXPECT_EQ(layer->GetLineCount(), counts[OV_VECTOR_LINE]);
    EXPECT_EQ(layer->GetPolygonCount(), counts[OV_VECTOR_POLYGON]);
    EXPECT_EQ(layer->GetTextCount(), counts[OV_VECTOR_TEXT]);

    ASSERT_TRUE(ogr.haveExtent);
    const double* e = ogr.extent;
    const CGeoInfo* geo = layer->GetGeoInfoA();
    // ogrinfo gives minimum and maximum, the layer gives corners with y pointing up. The lower
    // right corner therefore holds the smallest y, e[1], and the upper left the largest, e[3].
    EXPECT_NEAR(geo->upperLeftX, e[0], 1e-6);
    EXPECT_NEAR(geo->lowerRightY, e[1], 1e-6);
    EXPECT_NEAR(geo->lowerRightX, e[2], 1e-6);
    EXPECT_NEAR(geo->upperLeftY, e[3], 1e-6);

    // Every cell against ogrinfo's text of it.
    const auto& features = ogr.fields;
    ASSERT_EQ(features.size(), 2000u);
    CVectorTable* table = layer->GetTable();
    Ckor_VectorColumns* columns = table->GetVectorColumns();
    int checked = 0;
    for (int64_t row = 0; row < 2000; ++row) {
        for (int c = 0; c < columns->GetSize(); ++c) {
            const CVectorColumn* column = columns->Get(c);
            // Fields are matched by name, not position. A column that ogrinfo does not list is
            // passed over here, and the total after the loops guards against passing over too
            // many.
            const auto it = features[size_t(row)].find(column->name);
            if (it == features[size_t(row)].end())
                continue;
            const void* cell = table->GetColumnValue(row, c);
            ASSERT_NE(cell, nullptr);
            const std::string text =
                Ckor_VectorTable::BuildStringValue(cell, column->type, column->GetSize(), column->decimals, column->GetSize());
            // Numbers are compared as numbers because the two sides may format the same value
            // differently, for example with other trailing digits. Types without a case of their
            // own must match character for character.
            switch (column->type) {
            case 6: EXPECT_EQ(std::stoll(text), std::stoll(it->second)) << row; break;
            case 8: EXPECT_NEAR(std::stod(text), std::stod(it->second), 1e-6) << row; break;
            case 10: {
                // The cell holds year, month and day as three 16-bit values. They are copied out
                // because a cell inside a packed row need not be aligned for uint16_t.
                uint16_t d[3];
                std::memcpy(d, cell, 6);
                int y = 0, m = 0, day = 0;
                ASSERT_EQ(std::sscanf(it->second.c_str(), "%d/%d/%d", &y, &m, &day), 3) << it->second;
                EXPECT_TRUE(d[0] == y && d[1] == m && d[2] == day) << row << ' ' << it->second;
                break;
            }
            default: EXPECT_EQ(text, it->second) << row; break;
            }
            ++checked;
        }
    }
    // The four attributes N, R, D and TEXT alone would give exactly 8000 comparisons, so passing
    // needs further cells to have matched by name. It keeps the loop from succeeding by skipping.
    EXPECT_GT(checked, 2000 * 4);

    // Every tenth object removed; the stored record reads back densely, rows with their objects.
    const int n = ColumnIndex(table, "N");
    ASSERT_GE(n, 0);
    {
        // The inner scope ends the editing stream before the layer is serialized. Identifiers 0,
        // 10, ... 1990 go, which is 200 objects and leaves 1800.
        Ckor_VectorObjectStream s(layer, 2);
        for (int64_t id = 0; id < 2000; id += 10)
            s.RemoveObject(id);
    }
    Ckor_VirtualMem memory;
    ASSERT_TRUE(memory.InitMemory(0, nullptr, nullptr, 1));
    // With 0 as the third argument the layer writes itself to memory, and with 1 below it reads
    // itself back. Both directions report a size, and the sizes must agree, so a record read short
    // or too far fails here.
    const int64_t written = layer->Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(written, 0);
    COV_ObjectInfo info(&app, "VECTOR", -1);
    // The unique_ptr owns the outer layer. The vector layer taken from it below is borrowed and
    // stays valid only as long as this owner does.
    std::unique_ptr<COV_Object> copyLayer(Ckor_Layer::CreateLayer(app.GetKor(), nullptr, &info));
    auto* copy = dynamic_cast<CVectorLayer*>(static_cast<Ckor_Layer*>(copyLayer.get())->GetObjectA());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Serialize(&memory, 0, 1, nullptr, 0), written);
    EXPECT_EQ(copy->GetVectorInfo()->GetObjectsCount(), 1800);
    EXPECT_EQ(copy->GetTable()->GetRowCount(), 1800);
    Ckor_VectorObjectStream r(copy, 1);
    // Position in the dense copy, while id runs over the original numbering. Identifier 1 is found
    // at 0, 9 at 8, and 11 at 9 because 10 was removed. Kind and N are both checked, so a row that
    // slipped against its object is noticed.
    int64_t next = 0;
    for (int64_t id = 0; id < 2000; ++id) {
        if (id % 10 == 0)
            continue;
        ASSERT_NE(r.GetVectorObject(next, nullptr, nullptr), nullptr);
        EXPECT_EQ(r.GetVectorObject(next, nullptr, nullptr)->GetType(), kinds[size_t(id)]);
        int32_t v = 0;
        std::memcpy(&v, copy->GetTable()->GetColumnValue(next, n), 4);
        EXPECT_EQ(v, std::stoll(features[size_t(id)].at("N"))) << id;
        ++next;
    }
}

namespace {

// The assertion is fatal for this helper alone: on failure it returns to the test, which carries
// on with the projection unchanged.
void SetOgrPeerEpsg(CGeoInfo* geo, int code)
{
    OGRSpatialReference srs;
    ASSERT_EQ(srs.importFromEPSG(code), OGRERR_NONE);
    // EPSG:4326 officially puts latitude first. The traditional order keeps x as longitude and y
    // as latitude, which is how the fixture's coordinates are written.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
}

// Every eleventh of the fixture's features (every kind among them) plus, last, a point at
// latitude 95; and ogr2ogr's reprojection of them.
bool MakeReprojectFixture(std::string* source, std::string* projected)
{
    // Set only when both commands succeeded, so a failure is tried again by the next test. The two
    // output paths are filled in before this is looked at, because callers need them on the cached
    // path too.
    static bool made = false;
    const std::string csv = OgrPeerDir() + "/w.csv";
    *source = OgrPeerDir() + "/w.geojson";
    *projected = OgrPeerDir() + "/u.geojson";
    if (made)
        return true;
    if (MakeOgrFixture().empty())
        return false;
    std::ifstream in(OgrPeerDir() + "/v.csv");
    std::ofstream out(csv);
    std::string line;
    for (int row = 0; std::getline(in, line); ++row)
        if (row == 0 || (row - 1) % 11 == 0)
            out << line << '\n';
    out << "\"POINT (39 95)\",1,1,2000-01-01,\n";
    out.close();
    std::remove(source->c_str());
    std::remove(projected->c_str());
    // The second command needs the first one's output. With -skipfailures ogr2ogr goes on past the
    // point it cannot project, and the messages it prints about it are discarded.
    made = RunCommand("ogr2ogr -f GeoJSON -a_srs EPSG:4326 -oo GEOM_POSSIBLE_NAMES=WKT -oo AUTODETECT_TYPE=YES " +
                      *source + " " + csv) &&
           RunCommand("ogr2ogr -skipfailures -t_srs EPSG:32637 " + *projected + " " + *source + " 2>/dev/null");
    return made;
}

// Picks 0 to 1991 in steps of 11 give 1991 / 11 + 1 = 182. The value doubles as the identifier of
// the extra point, which follows them. Changing the step or the number of features means changing
// this too.
constexpr int kReprojected = 182;  // features of the sample before the point at latitude 95

// The vertices a comparison looks at: points of point sets, lines and polygons' rings, the
// ellipse's corners and the text anchor.
std::vector<std::pair<double, double>> VerticesOf(Ckor_VectorObject* o)
{
    std::vector<std::pair<double, double>> v;
    switch (o->GetType()) {
    case OV_VECTOR_POINT:
        for (uint32_t k = 0; k < o->GetObjPoint()->GetNumPoints(); ++k)
            v.emplace_back(o->GetObjPoint()->GetData()[k].x, o->GetObjPoint()->GetData()[k].y);
        break;
    case OV_VECTOR_LINE:
        for (uint32_t s = 0; s < o->GetObjLine()->GetNumSection(); ++s)
            for (uint32_t k = 0; k < o->GetObjLine()->GetNumPoints(int(s)); ++k)
                v.emplace_back(o->GetObjLine()->GetData(int(s))[k].x, o->GetObjLine()->GetData(int(s))[k].y);
        break;
    case OV_VECTOR_POLYGON: {
        COV_RegionCmx* region = o->GetObjPolygon()->GetRegion();
        for (int r = 0; region && r < region->GetPolygonSize(); ++r)
            for (uint32_t k = 0; region->GetPolygon(r) && k < region->GetPolygon(r)->GetSize(); ++k)
                v.emplace_back(region->GetPolygon(r)->GetData()[k].x, region->GetPolygon(r)->GetData()[k].y);
        break;
    }
    case OV_VECTOR_TEXT:
        v.emplace_back(o->GetObjText()->GetTextPoint().x, o->GetObjText()->GetTextPoint().y);
        break;
    default:
        break;
    }
    return v;
}

// OGR's vertices of a geometry in the same order.
std::vector<std::pair<double, double>> VerticesOf(const OGRGeometry* g)
{
    std::vector<std::pair<double, double>> v;
    if (auto* p = dynamic_cast<const OGRPoint*>(g)) {
        v.emplace_back(p->getX(), p->getY());
    } else if (auto* m = dynamic_cast<const OGRMultiPoint*>(g)) {
        for (int k = 0; k < m->getNumGeometries(); ++k)
            v.emplace_back(m->getGeometryRef(k)->getX(), m->getGeometryRef(k)->getY());
    } else if (auto* l = dynamic_cast<const OGRLineString*>(g)) {
        for (int k = 0; k < l->getNumPoints(); ++k)
            v.emplace_back(l->getX(k), l->getY(k));
    } else if (auto* poly = dynamic_cast<const OGRPolygon*>(g)) {
        // Index -1 stands for the outer ring so that one loop covers it and the holes, in the same
        // outer-first order as the layer's region.
        for (int r = -1; r < poly->getNumInteriorRings(); ++r) {
            const OGRLinearRing* ring = r < 0 ? poly->getExteriorRing() : poly->getInteriorRing(r);
            for (int k = 0; ring && k < ring->getNumPoints(); ++k)
                v.emplace_back(ring->getX(k), ring->getY(k));
        }
    }
    return v;
}

}  // namespace

// Both engines against ogr2ogr on a bounded sample: every vertex of points, lines and polygons,
// text anchors against gdaltransform; the point at latitude 95 is removed with its row kept and
// the new extent is ogrinfo's.
TEST_F(OgrScene, ReprojectionAgreesWithOgr2ogr)
{
    if (!HaveTool("gdaltransform"))
        OV_PEER_MISSING() << "gdaltransform is not installed";
    std::string source, projected;
    ASSERT_TRUE(MakeReprojectFixture(&source, &projected));
    GDALAllRegister();
    std::unique_ptr<GDALDataset> u(
        static_cast<GDALDataset*>(GDALOpenEx(projected.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(u);
    std::vector<std::unique_ptr<OGRGeometry>> expected;
    OGRLayer* ul = u->GetLayer(0);
    for (std::unique_ptr<OGRFeature> f(ul->GetNextFeature()); f; f.reset(ul->GetNextFeature()))
        expected.emplace_back(f->StealGeometry());
    ASSERT_EQ(expected.size(), size_t(kReprojected + 1));
    EXPECT_EQ(expected.back(), nullptr);  // the point at latitude 95 keeps no geometry
    const OgrInfo ogr = ReadOgrInfo("-so " + projected);
    ASSERT_TRUE(ogr.haveExtent);

    for (int engine : {0, 1}) {
        SCOPED_TRACE(engine ? "own engine" : "GDAL");
        // In the target's units, which are metres for EPSG:32637. GDAL is compared with itself and
        // must agree almost exactly, while the own engine is allowed a centimetre.
        const double bound = engine ? 0.01 : 1e-6;
        app.settings.Add("География", "Тип преобразования проекции", OV_ATTR_ENUM, 0, 0)->SetInt(engine, 0);
        CVectorLayer* layer = Open(source);
        ASSERT_NE(layer, nullptr);
        SetOgrPeerEpsg(layer->GetGeoInfoA(), 4326);
        std::vector<int64_t> textIds;
        std::vector<std::pair<double, double>> anchors;
        {
            // Text anchors are taken before the transformation, while they are still in degrees,
            // because gdaltransform needs the source coordinates. The scope ends this stream
            // before the layer is changed.
            Ckor_VectorObjectStream r(layer, 1);
            for (int64_t id = 0; id < kReprojected; ++id)
                if (Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr); o && o->GetType() == OV_VECTOR_TEXT) {
                    textIds.push_back(id);
                    anchors.push_back(VerticesOf(o).front());
                }
        }
        ASSERT_FALSE(textIds.empty());
        const std::vector<std::pair<double, double>> wantAnchors = GdalTransformToUtm37(anchors, OgrPeerDir());
        // The results are matched to the texts by position, so a line missing from gdaltransform's
        // output has to stop the test here.
        ASSERT_EQ(wantAnchors.size(), anchors.size());
        // Starts from the layer's own description and replaces the projection, so the rest of the
        // target is what the layer already has.
        CGeoInfo target(*layer->GetGeoInfoA());
        SetOgrPeerEpsg(&target, 32637);
        layer->TransformProjection(&target, 0);
        {
            Ckor_VectorObjectStream r(layer, 1);
            // The own engine answers latitude 95 with a finite point (its transverse Mercator does
            // not refuse it), so only GDAL's failure is checked here.
            if (engine == 0) {
                EXPECT_EQ(r.GetVectorObject(kReprojected, nullptr, nullptr), nullptr);
            }
            // The row count includes the extra point with either engine: losing the object must
            // not take its table row along.
            EXPECT_EQ(layer->GetTable()->GetRowCount(), kReprojected + 1);
            // Counts the vertices that are off in x or y instead of reporting each one, so a wrong
            // projection gives one failure with a number and not thousands of messages.
            int far = 0;
            for (int64_t id = 0; id < kReprojected; ++id) {
                Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr);
                ASSERT_NE(o, nullptr) << id;
                const std::vector<std::pair<double, double>> got = VerticesOf(o);
                const std::vector<std::pair<double, double>> want = VerticesOf(expected[size_t(id)].get());
                ASSERT_EQ(got.size(), want.size()) << id;
                for (size_t k = 0; k < got.size(); ++k)
                    far += std::fabs(got[k].first - want[k].first) > bound ||
                           std::fabs(got[k].second - want[k].second) > bound;
            }
            EXPECT_EQ(far, 0);
            for (size_t t = 0; t < textIds.size(); ++t) {
                const auto got = VerticesOf(r.GetVectorObject(textIds[t], nullptr, nullptr)).front();
                EXPECT_NEAR(got.first, wantAnchors[t].first, bound) << textIds[t];
                EXPECT_NEAR(got.second, wantAnchors[t].second, bound) << textIds[t];
            }
        }
        if (engine == 0) {
            const CGeoInfo* geo = layer->GetGeoInfoA();
            EXPECT_NEAR(geo->upperLeftX, ogr.extent[0], 1e-6);
            EXPECT_NEAR(geo->lowerRightY, ogr.extent[1], 1e-6);
            EXPECT_NEAR(geo->lowerRightX, ogr.extent[2], 1e-6);
            EXPECT_NEAR(geo->upperLeftY, ogr.extent[3], 1e-6);
        }
        // Drops the reprojected layer, so the second pass opens the source file again and starts
        // from degrees rather than from the first engine's result.
        list.RemoveAll(0);
    }
}

namespace {

// The rings (or parts) of an object, each as its vertices: one ring per point set, line section
// or polygon contour; OGR's in the same order.
using Rings = std::vector<std::vector<std::pair<double, double>>>;

// Lines and polygons are split by part. Points and texts have no parts to tell apart, so they go
// through VerticesOf and count as a single ring.
Rings RingsOf(Ckor_VectorObject* o)
{
    Rings rings;
    switch (o->GetType()) {
    case OV_VECTOR_LINE:
        for (uint32_t s = 0; s < o->GetObjLine()->GetNumSection(); ++s) {
            rings.emplace_back();
            for (uint32_t k = 0; k < o->GetObjLine()->GetNumPoints(int(s)); ++k)
                rings.back().emplace_back(o->GetObjLine()->GetData(int(s))[k].x, o->GetObjLine()->GetData(int(s))[k].y);
        }
        break;
    case OV_VECTOR_POLYGON: {
        COV_RegionCmx* region = o->GetObjPolygon()->GetRegion();
        for (int r = 0; region && r < region->GetPolygonSize(); ++r) {
            // The ring is added before its polygon is looked at, so a missing contour appears as
            // an empty ring and fails the length check instead of shifting the rings after it.
            rings.emplace_back();
            for (uint32_t k = 0; region->GetPolygon(r) && k < region->GetPolygon(r)->GetSize(); ++k)
                rings.back().emplace_back(region->GetPolygon(r)->GetData()[k].x, region->GetPolygon(r)->GetData()[k].y);
        }
        break;
    }
    default:
        rings.push_back(VerticesOf(o));
        break;
    }
    return rings;
}

// A polygon is split into its outer ring and holes. Any other geometry becomes one ring, which
// matches the layer's side for the fixture's points, multipoints and single-part lines.
Rings RingsOf(const OGRGeometry* g)
{
    Rings rings;
    if (auto* poly = dynamic_cast<const OGRPolygon*>(g)) {
        for (int r = -1; r < poly->getNumInteriorRings(); ++r) {
            const OGRLinearRing* ring = r < 0 ? poly->getExteriorRing() : poly->getInteriorRing(r);
            rings.emplace_back();
            for (int k = 0; ring && k < ring->getNumPoints(); ++k)
                rings.back().emplace_back(ring->getX(k), ring->getY(k));
        }
    } else {
        rings.push_back(VerticesOf(g));
    }
    return rings;
}

}  // namespace

// Every feature's geometry as read, ring by ring and vertex by vertex, against OGR's reading of
// the same file: the kind, the number of rings, each ring's length and each coordinate.
TEST_F(OgrScene, GeometryAgreesWithOgrVertexByVertex)
{
    CVectorLayer* layer = Open(path);
    ASSERT_NE(layer, nullptr);
    GDALAllRegister();
    std::unique_ptr<GDALDataset> source(
        static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(source);
    OGRLayer* features = source->GetLayer(0);
    Ckor_VectorObjectStream r(layer, 1);
    int64_t id = 0;
    int polygons = 0, holes = 0;
    // Features and objects are paired by order alone: the n-th feature OGR returns is compared
    // with identifier n. The borrowed geometry is valid until reset() replaces the feature.
    for (std::unique_ptr<OGRFeature> f(features->GetNextFeature()); f; f.reset(features->GetNextFeature()), ++id) {
        const OGRGeometry* g = f->GetGeometryRef();
        ASSERT_NE(g, nullptr) << id;
        Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr) << id;
        const Rings got = RingsOf(o);
        const Rings want = RingsOf(g);
        if (o->GetType() == OV_VECTOR_POLYGON) {
            ++polygons;
            // Taken from OGR's rings, so the totals at the end describe what the file contains and
            // not what the layer made of it. The size comparison below then ties the layer to it.
            holes += int(want.size()) - 1;
        }
        ASSERT_EQ(got.size(), want.size()) << id;
        for (size_t ring = 0; ring < got.size(); ++ring) {
            ASSERT_EQ(got[ring].size(), want[ring].size()) << id << " ring " << ring;
            for (size_t k = 0; k < got[ring].size(); ++k) {
                // EXPECT_DOUBLE_EQ allows four units in the last place, so both readers must
                // arrive at practically the same double from the same text.
                EXPECT_DOUBLE_EQ(got[ring][k].first, want[ring][k].first) << id << " ring " << ring << " vertex " << k;
                EXPECT_DOUBLE_EQ(got[ring][k].second, want[ring][k].second) << id << " ring " << ring << " vertex " << k;
            }
        }
    }
    // The loop is driven by OGR's features, so without this total an early end of the reading
    // would pass unnoticed.
    EXPECT_EQ(id, 2000);
    // The fixture's polygons each have a hole, so rings beyond the outer one were compared.
    EXPECT_EQ(polygons, 400);
    EXPECT_EQ(holes, 400);
}

// A target that no transformation reaches (GDAL has no geocentric system in the kernel's terms):
// every coordinate stays, and the layer still takes the target's projection.
TEST_F(OgrScene, UnreachableTargetLeavesCoordinates)
{
    std::string source, projected;
    ASSERT_TRUE(MakeReprojectFixture(&source, &projected));
    CVectorLayer* layer = Open(source);
    ASSERT_NE(layer, nullptr);
    SetOgrPeerEpsg(layer->GetGeoInfoA(), 4326);
    const int64_t count = layer->GetVectorInfo()->GetObjectsCount();
    // Plain copies of the coordinates, taken before the call, since the objects themselves belong
    // to the layer that is about to be transformed.
    std::vector<std::vector<std::pair<double, double>>> before;
    {
        Ckor_VectorObjectStream r(layer, 1);
        for (int64_t id = 0; id < count; ++id)
            before.push_back(VerticesOf(r.GetVectorObject(id, nullptr, nullptr)));
    }
    CGeoInfo target(*layer->GetGeoInfoA());
    target.GetGeoProjection()->SetModelType(3);
    layer->TransformProjection(&target, 0);
    EXPECT_TRUE(layer->GetGeoInfoA()->GetGeoProjection()->IsEqual(target.GetGeoProjection(), 0));
    Ckor_VectorObjectStream r(layer, 1);
    for (int64_t id = 0; id < count; ++id) {
        Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr) << id;
        // Exact equality of the doubles, without tolerance: even a transformation there and back
        // would usually change last digits and be seen.
        EXPECT_EQ(VerticesOf(o), before[size_t(id)]) << id;
    }
}
