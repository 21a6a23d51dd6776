// Shapefiles through the program's own paths (the registry loads fmt_shape.so, a document opens
// the file and saves it through its temporary name) against GDAL's OGR and shapelib's tools:
// what they write we read, what we write they read, and failed saves keep the user's files.
#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "ShapeFile.h"
#include "ShapeNames.h"
#include "ShapeStrings.h"
#include "ShapeTestSupport.h"
#include "context/KernelMessage.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "platform/CaseFold.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "raster/FileInfo.h"
#include "services/FileManager.h"
#include "vector/VectorColumn.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextLayer.h"
#include "RequirePeers.h"

namespace fs = std::filesystem;

namespace {

// The process holds a single QApplication, made on the first call and deliberately never deleted
// by this code. An application that already exists is taken over instead, since Qt allows only one
// at a time.
QApplication& Gui()
{
    // QApplication keeps a reference to argc and goes on using argv, so both must outlive it; as
    // plain locals they would be gone when this function returns.
    static int argc = 1;
    static char name[] = "test_shape";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

// A document that runs unattended: its questions get fixed answers instead of a dialog, and
// FrameworkClose does nothing, because the unique_ptr in the fixture's `documents` decides when a
// document dies.
class ShapeDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    int AskSavePath(const std::string&, const std::string&, int, std::string*, int*) override { return 0; }
    int Ask(const std::string&, int) override { return 1; }
    void FrameworkClose() override {}
};

// The application's document list is a plain vector that ShapePeer::Open fills. It borrows its
// pointers from the fixture's `documents`, so it must be emptied before those are destroyed.
// GetDocumentAt does not check its index.
class App : public ServicesApp {
public:
    std::vector<Ckor_Document*> open;

protected:
    int GetDocumentCount() override { return static_cast<int>(open.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return open[static_cast<size_t>(index)]; }
};

// Kernel messages land here in the order they are reported, through the sink that SetUp installs.
// The list is shared by the whole process, so a test that counts messages clears it before the
// save it is about.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> m;
    return m;
}

// Runs the command in a shell and returns its standard output. Error output is caught only when
// the command itself says 2>&1, the exit status is dropped, and a pipe that cannot be opened gives
// an empty string, so callers search the text for what they expect.
std::string Output(const std::string& command)
{
    std::string all;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // Each block is appended by its own length, so a short last block adds no stale bytes from
        // the one before it.
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            all.append(buffer, n);
        ::pclose(p);
    }
    return all;
}

// The folder is created on the first call and its path remembered. The fixtures in it are shared
// by the tests of a run, so a test that alters one works on a copy in its own folder.
const std::string& FixtureDir()
{
    static const std::string dir = [] {
        const std::string d = ShapeTestDir() + "/fixtures";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// One CSV per kind, each row with a text, a 32-bit and a 64-bit integer, a real and a date,
// made into ESRI shapefiles (Windows-1251, UTM 37N) by one GDAL script; false without it.
bool MakeFixtures()
{
    // The static makes the lambda run once per process. A failure is remembered just as a success
    // is, so later tests do not start the script again.
    static const bool made = [] {
        if (!fs::exists("/usr/bin/python3"))
            return false;
        // GDAL's CSV driver takes column types from a .csvt beside the .csv; without one the
        // columns would come in as text, and the number and date checks would have nothing to
        // test.
        const char* csvt = "\"WKT\",\"String(20)\",\"Integer(9)\",\"Integer64(18)\",\"Real(12.3)\",\"Date\"\n";
        struct Kind {
            const char* name;
            std::vector<const char*> wkt;
        };
        // The shapes cover a ring with a hole, several parts in one feature, and points of one or
        // more vertices. Fractions such as .125, .5 and .25 are exact in binary, which suits the
        // bit-for-bit comparison later.
        const std::vector<Kind> kinds = {
            {"poly",
             {"POLYGON ((500000 6000000,500000 6000100,500100 6000100,500100 6000000,500000 6000000),(500020 6000020,500080 "
              "6000020,500080 6000080,500020 6000080,500020 6000020))",
              "MULTIPOLYGON (((501000 6000000,501000 6000050,501050 6000050,501000 6000000)),((502000 6000000,502000 "
              "6000070,502070 6000070,502070 6000000,502000 6000000)))",
              "POLYGON ((503000.125 6000000.5,503000.125 6000010.25,503010.75 6000010.25,503000.125 6000000.5))"}},
            {"line", {"LINESTRING (500000 6000000,500010.5 6000020.25,500030 6000010)",
                      "MULTILINESTRING ((501000 6000000,501010 6000010),(501020 6000020,501030 6000030,501040 6000020))"}},
            {"point", {"POINT (500000.125 6000000.875)", "POINT (500001 6000002)", "POINT (-1.5 2.25)"}},
            {"mpoint", {"MULTIPOINT ((500000 6000000),(500005 6000006))", "MULTIPOINT ((1 2),(3 4),(5 6))"}},
        };
        for (const Kind& k : kinds) {
            const std::string base = FixtureDir() + "/" + k.name;
            std::ofstream csv(base + ".csv");
            csv << "WKT,NAME,SMALL,BIG,REAL,DAY\n";
            // For i = 1 the row ends in: text Дом "1" (quotes doubled as CSV wants), -8,
            // 123456789012, -2.142, 2009/03/06. Both values of BIG exceed 32 bits. The day is a
            // fixed 0 before 5 + i, so a kind can have at most five rows before the date goes
            // wrong.
            for (size_t i = 0; i < k.wkt.size(); ++i)
                csv << '"' << k.wkt[i] << "\",\"Дом \"\"" << i << "\"\"\"," << -7 - int(i) << ","
                    << (i % 2 ? "123456789012" : "4000000000") << "," << -3.142 + double(i) << ",2009/03/0" << 5 + i
                    << "\n";
            // Closed here so that the rows are on disk before the script, a separate process,
            // reads them.
            csv.close();
            std::ofstream(base + ".csvt") << csvt;
        }
        return RunCommand("/usr/bin/python3 " OV_TEST_SOURCE_DIR "/make_shape_fixtures.py '" + FixtureDir() +
                          "' >/dev/null 2>&1");
    }();
    return made;
}

// The first four names match the kinds in MakeFixtures. The two ending in _utf8 are expected in
// EPSG 4326 and the others in EPSG 32637, which ReadsWhatOgrWrites tells apart by the name.
std::vector<std::string> FixtureNames()
{
    return {"poly", "line", "point", "mpoint", "poly_utf8", "point_utf8"};
}

// Opens a file with OGR and points at its first layer. The dataset owns the layer, so `layer` is
// good only while this object lives. A file that does not open leaves it null, which callers check
// before they use it.
struct OgrSource {
    GDALDatasetUniquePtr dataset;
    OGRLayer* layer = nullptr;
    explicit OgrSource(const std::string& path)
        : dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY))
    {
        if (dataset)
            layer = dataset->GetLayer(0);
    }
};

// Rings of an OGR (multi)polygon, exterior flags beside them.
void RingsOf(const OGRGeometry* g, std::vector<const OGRLinearRing*>& rings, std::vector<int>& exterior)
{
    // Both lists grow in step: entry r of `exterior` describes entry r of `rings`. The rings still
    // belong to the geometry. A multipolygon is handled by calling this for each member, and a
    // geometry of another kind adds nothing, so the ring count then fails to match.
    if (auto* p = dynamic_cast<const OGRPolygon*>(g)) {
        rings.push_back(p->getExteriorRing());
        exterior.push_back(1);
        for (int i = 0; i < p->getNumInteriorRings(); ++i) {
            rings.push_back(p->getInteriorRing(i));
            exterior.push_back(0);
        }
    } else if (auto* m = dynamic_cast<const OGRMultiPolygon*>(g)) {
        for (int i = 0; i < m->getNumGeometries(); ++i)
            RingsOf(m->getGeometryRef(i), rings, exterior);
    }
}

// Copies a curve into the program's point type with z set to 0. OGR repeats a ring's first point
// at its end while the region's rings do not, so rings are compared with dropLast set: a square of
// five OGR points gives four.
std::vector<tagOV_POINT3DD> Section(const OGRSimpleCurve* c, bool dropLast)
{
    std::vector<tagOV_POINT3DD> out;
    for (int i = 0; i < c->getNumPoints() - (dropLast ? 1 : 0); ++i)
        out.push_back({c->getX(i), c->getY(i), 0});
    return out;
}

std::vector<tagOV_POINT3DD> Points(const tagOV_POINT3DD* p, uint32_t n)
{
    return std::vector<tagOV_POINT3DD>(p, p + n);
}

// Bit for bit, x and y.
bool Same(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    // No tolerance is allowed, and even 0.0 and -0.0 count as different, since both readers start
    // from the same eight bytes in the file. z is left out.
    return std::memcmp(&a.x, &b.x, 8) == 0 && std::memcmp(&a.y, &b.y, 8) == 0;
}

// Order counts as well as the values: a ring that starts at another vertex or runs the other way
// is not the same.
bool Same(const std::vector<tagOV_POINT3DD>& a, const std::vector<tagOV_POINT3DD>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i]))
            return false;
    return true;
}

// The objects and cells of a layer against OGR's reading of the same file.
void ExpectSameAsOgr(CVectorLayer* layer, const std::string& path)
{
    // The ASSERTs leave only this function, so the calling test goes on after a failure here. The
    // layer is used without a null check; the caller must have made sure of it.
    OgrSource ogr(path);
    ASSERT_NE(ogr.layer, nullptr) << path;
    // Mode 1 is what these tests use where objects are only read; where they add objects they open
    // the stream with 2.
    Ckor_VectorObjectStream stream(layer, 1);
    CVectorTable* table = static_cast<CVectorTable*>(layer->GetVectorTable());
    const CVectorColumns& columns = table->GetCurrentColumns();
    OGRFeatureDefn* defn = ogr.layer->GetLayerDefn();
    ASSERT_EQ(columns.GetSize(), defn->GetFieldCount());
    // Counts the features OGR delivers and does not use OGR's own ids. With the first of three
    // records deleted OGR delivers two features, and they are held against objects 0 and 1.
    int64_t id = 0;
    for (auto& f : *ogr.layer) {
        SCOPED_TRACE("feature " + std::to_string(id));
        Ckor_VectorObject* o = stream.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        const OGRGeometry* g = f->GetGeometryRef();
        // wkbFlatten removes the Z and M variants of a type, so the cases below need only the flat
        // names.
        switch (wkbFlatten(g->getGeometryType())) {
        case wkbPoint: {
            ASSERT_EQ(o->GetType(), OV_VECTOR_POINT);
            ASSERT_EQ(o->GetObjPoint()->GetNumPoints(), 1u);
            EXPECT_TRUE(Same(o->GetObjPoint()->GetData()[0], tagOV_POINT3DD{g->toPoint()->getX(), g->toPoint()->getY(), 0}));
            break;
        }
        case wkbMultiPoint: {
            // A multipoint has the same object type as a single point; only the number of its
            // points tells them apart.
            ASSERT_EQ(o->GetType(), OV_VECTOR_POINT);
            const OGRMultiPoint* m = g->toMultiPoint();
            ASSERT_EQ(int(o->GetObjPoint()->GetNumPoints()), m->getNumGeometries());
            for (int i = 0; i < m->getNumGeometries(); ++i)
                EXPECT_TRUE(Same(o->GetObjPoint()->GetData()[i],
                                 tagOV_POINT3DD{m->getGeometryRef(i)->getX(), m->getGeometryRef(i)->getY(), 0}));
            break;
        }
        case wkbLineString:
        case wkbMultiLineString: {
            ASSERT_EQ(o->GetType(), OV_VECTOR_LINE);
            // A line and a multiline are brought to one list of parts, so that one loop can check
            // both: part s must be section s, in the same order.
            std::vector<const OGRLineString*> parts;
            if (auto* l = dynamic_cast<const OGRLineString*>(g))
                parts.push_back(l);
            else
                for (auto* l : *g->toMultiLineString())
                    parts.push_back(l);
            Ckor_VectorLine* line = o->GetObjLine();
            ASSERT_EQ(line->GetNumSection(), parts.size());
            for (size_t s = 0; s < parts.size(); ++s)
                EXPECT_TRUE(Same(Points(line->GetData(int(s)), line->GetNumPoints(int(s))), Section(parts[s], false)));
            break;
        }
        default: {
            ASSERT_EQ(o->GetType(), OV_VECTOR_POLYGON);
            std::vector<const OGRLinearRing*> rings;
            std::vector<int> exterior;
            RingsOf(g, rings, exterior);
            COV_RegionCmx* region = o->GetObjPolygon()->GetRegion();
            // The region orders its rings by size: each of OGR's is found among them.
            ASSERT_EQ(size_t(region->GetPolygonSize()), rings.size());
            for (size_t r = 0; r < rings.size(); ++r) {
                const std::vector<tagOV_POINT3DD> expected = Section(rings[r], true);
                // The search ends at the first ring that agrees in its vertices, start and
                // direction. Its outer or hole flag is compared only after that, so a wrong flag
                // is reported as such and not as a missing ring.
                int found = -1;
                for (int q = 0; q < region->GetPolygonSize() && found < 0; ++q)
                    if (Same(Points(region->GetPolygon(q)->GetData(), region->GetPolygon(q)->GetSize()), expected))
                        found = q;
                ASSERT_GE(found, 0) << "ring " << r;
                EXPECT_EQ(region->GetPolygon(found)->GetExternal() != 0, exterior[r] != 0) << "ring " << r;
            }
            break;
        }
        }
        for (int k = 0; k < columns.GetSize(); ++k) {
            const CVectorColumn& c = columns.At(k);
            // A cell is expected even where the file has no value; the reader then gives an empty
            // text or a zero instead of a null pointer.
            const void* cell = table->GetColumnValue(id, k);
            ASSERT_NE(cell, nullptr);
            const std::string expected = f->GetFieldAsString(k);
            switch (c.type) {
            case 1: {
                // Texts keep the blanks that pad them in the file; OGR drops them.
                std::string text = ov::Cp1251ToUtf8(static_cast<const char*>(cell));
                // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0,
                // so the whole text is erased and equals OGR's empty string.
                text.erase(text.find_last_not_of(' ') + 1);
                EXPECT_EQ(text, expected) << c.name;
                break;
            }
            case 6: {
                // Cells lie packed in the row, at any address.
                int32_t v;
                std::memcpy(&v, cell, 4);
                EXPECT_EQ(std::to_string(v), expected) << c.name;
                break;
            }
            case 9: {
                double v;
                std::memcpy(&v, cell, 8);
                // The value is printed with the column's own number of decimals to match OGR's
                // text: -3.142 in a column of 3 decimals gives "-3.142", and 4000000000 in one of
                // 0 gives "4000000000".
                EXPECT_EQ(ov::FormatFixed(v, c.decimals), expected) << c.name;
                break;
            }
            case 10: {
                int y, m, d, h, mi, tz;
                float s;
                f->GetFieldAsDateTime(k, &y, &m, &d, &h, &mi, &s, &tz);
                // A date cell is three 16-bit numbers in the order year, month, day: 2009/03/05 is
                // {2009, 3, 5}. The time that OGR also fills in is not compared.
                uint16_t date[3];
                std::memcpy(date, cell, sizeof(date));
                EXPECT_EQ(date[0], y);
                EXPECT_EQ(date[1], m);
                EXPECT_EQ(date[2], d);
                break;
            }
            // A column type without a case fails the test, so its cells cannot pass unchecked.
            default: ADD_FAILURE() << "column type " << c.type << " of " << c.name;
            }
        }
        ++id;
    }
    // One index past OGR's last feature there must be no object; this catches a layer that holds
    // more than OGR reads.
    EXPECT_EQ(stream.GetVectorObject(id, nullptr, nullptr), nullptr);
}

// Every test gets a fresh application with the plug-in loaded, a kernel object, a message sink and
// an empty folder. Open and SaveDirect are the two ways in: the first goes through the document,
// the second calls the plug-in's save function itself.
class ShapePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gui();
        GDALAllRegister();
        if (!MakeFixtures())
            OV_PEER_MISSING() << "python3 with GDAL missing";
        module = app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_shape.so");
        // The handle is kept because Entry looks up the plug-in's functions in it; dlerror gives
        // the loader's reason when there is none.
        ASSERT_NE(module, nullptr) << dlerror();
        // Sets the program's temporary folder to the system's. The size passed with the text is
        // its length plus one, for the terminating zero.
        app.settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)
            ->SetData(fs::temp_directory_path().c_str(), fs::temp_directory_path().string().size() + 1, 0);
        kor = std::make_unique<CKOR>(&app, &app.frame);
        // Cleared after the plug-in has loaded and just before the sink is installed, so a test
        // that expects exactly one message starts from none.
        Messages().clear();
        previousSink = ov::SetKernelMessageSink([](const std::string& text) { Messages().push_back(text); });
        // The folder bears the test's name and is wiped first; a file left by an earlier run would
        // otherwise be taken for one that this save wrote or forgot to remove.
        folder = fs::path(ShapeTestDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The former sink goes back first, then the borrowed pointers in `open` are dropped before
        // `documents` destroys what they point at.
        ov::SetKernelMessageSink(previousSink);
        app.open.clear();
        documents.clear();
    }
    // Gives null when the file does not open or does not yield exactly one layer. Even then the
    // document stays in both lists until TearDown. The pointer remains good when `documents`
    // grows, since only the unique_ptrs move.
    ShapeDoc* Open(const std::string& path)
    {
        documents.push_back(std::make_unique<ShapeDoc>(kor.get()));
        ShapeDoc* d = documents.back().get();
        app.open.push_back(d);
        if (d->OnOpenDocument(path.c_str()) != 1 || d->GetLayers()->GetNumberLayers() != 1)
            return nullptr;
        d->SetPathName(path, false);
        return d;
    }
    // Null when the first layer's object is not a vector layer. The document keeps the object, so
    // the pointer must not be deleted or used after TearDown.
    static CVectorLayer* VectorOf(ShapeDoc* d)
    {
        return dynamic_cast<CVectorLayer*>(d->GetLayers()->GetLayer(0)->GetObjectA());
    }
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        // rfind with position 0 can match only at the start of the name, so this is a prefix test
        // for "~fn". Only the test's own folder is searched, which is where the saves put their
        // targets.
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("~fn", 0) == 0)
                found.push_back(e.path().filename().string());
        return found;
    }

    // The cast is unchecked: the caller must name the function type that really belongs to the
    // entry point. A missing symbol comes back as a null pointer.
    template <class Proc>
    Proc Entry(const char* name) const
    {
        return reinterpret_cast<Proc>(::dlsym(module, name));
    }
    // OV_Save straight to `path` on the document's own description, as the document's save
    // runs it; the error code in `error`.
    int SaveDirect(Ckor_Document* d, const std::string& path, int* error)
    {
        CFileInfo file(&app);
        // The description is filled from the document's layers before the call; the plug-in gets
        // its list of what to save from it. DoSave and its temporary name are bypassed, so the
        // target is written in place.
        d->GetLayers()->SetLayersFileInfo(&file);
        const int answer = Entry<OV_SaveProc>("OV_Save")(kor.get(), &file, d, path.c_str(), 0);
        *error = file.error;
        // Whatever the outcome, the plug-in must leave no state of its own in the description.
        EXPECT_EQ(file.context, nullptr);
        return answer;
    }

    // Members die in reverse order: the documents go before the kernel object they were built
    // with, and that before the application it points to. Reordering these fields would break
    // this.
    App app;
    void* module = nullptr;
    std::unique_ptr<CKOR> kor;
    std::vector<std::unique_ptr<ShapeDoc>> documents;
    fs::path folder;
    ov::KernelMessageSink previousSink = nullptr;
};

}  // namespace

// The registry must show one format with the right extension, abilities and layer class before the
// fixtures are opened. The application is new for this test, so the count of 1 is the plug-in's
// doing.
TEST_F(ShapePeer, ReadsWhatOgrWrites)
{
    ASSERT_EQ(app.files.GetFormatCount(), 1);
    EXPECT_EQ(app.files.GetFormat(0)->extension, "shp");
    EXPECT_EQ(app.files.GetFormat(0)->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
    EXPECT_EQ(app.files.GetFormat(0)->classes, std::vector<std::string>{"VECTOR"});
    for (const std::string& name : FixtureNames()) {
        SCOPED_TRACE(name);
        const std::string path = FixtureDir() + "/" + name + ".shp";
        ShapeDoc* d = Open(path);
        ASSERT_NE(d, nullptr);
        CVectorLayer* layer = VectorOf(d);
        ASSERT_NE(layer, nullptr);
        ExpectSameAsOgr(layer, path);

        // The coordinate system of the .prj.
        OGRSpatialReference back, expected;
        ConvertGeoProjectionToOGR(layer->GetGeoInfoA()->GetGeoProjection(), &back);
        expected.importFromEPSG(name.find("utf8") != std::string::npos ? 4326 : 32637);
        // IsSame also compares how data axes map to the system's axes. EPSG 4326 defines latitude
        // first, so without this line the expected system would differ from one set to longitude
        // first, although both name the same system.
        expected.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        EXPECT_TRUE(back.IsSame(&expected)) << name;
    }
}

// Numbers and texts do not depend on the user's locale.
TEST_F(ShapePeer, ReadsTheSameUnderARussianLocale)
{
    // Copied into a string at once, because the next setlocale call may overwrite the buffer that
    // this pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null and changes nothing when the locale is not installed. The Russian
    // locale writes a decimal comma, so a locale-bound parser would stop at the point in "-3.142"
    // and return -3.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        OV_PEER_MISSING() << "no ru_RU.UTF-8 locale";
    const std::string path = FixtureDir() + "/poly.shp";
    ShapeDoc* d = Open(path);
    // Restored before the first assertion, so that a failed open cannot leave later tests in the
    // Russian locale, and OGR's side of the comparison is made in the usual one.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_NE(d, nullptr);
    ExpectSameAsOgr(VectorOf(d), path);
}

// A shapelib file: a null shape between two points, and a table that ends before the shapes;
// a table whose first record is flagged deleted.
TEST_F(ShapePeer, NullShapesShortTablesAndDeletedRecords)
{
    if (!HaveTool("shpcreate") || !HaveTool("dbfadd"))
        OV_PEER_MISSING() << "shapelib's tools missing";
    const std::string n = (folder / "n").string();
    // The && chain stops at the first tool that fails. It leaves three shapes, (1, 2), a null
    // shape and (3, 4), but a table with a single record.
    ASSERT_TRUE(RunCommand("cd '" + folder.string() +
                           "' && shpcreate n point && shpadd n 1 2 && shpadd n && shpadd n 3 4 && dbfcreate n -s name 10 "
                           "-n id 12 0 && dbfadd n abc 4000000000 >/dev/null"));
    // Confirms that shapelib really stored a null shape; otherwise the checks below would prove
    // nothing about skipping one.
    ASSERT_NE(Output("shpdump '" + n + ".shp'").find("Null"), std::string::npos);
    ShapeDoc* d = Open(n + ".shp");
    ASSERT_NE(d, nullptr);
    CVectorLayer* layer = VectorOf(d);
    Ckor_VectorObjectStream stream(layer, 1);
    ASSERT_NE(stream.GetVectorObject(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(stream.GetVectorObject(2, nullptr, nullptr), nullptr);
    // The null shape takes no place among the objects: object 1 is the file's third shape, with x
    // = 3, and there is no object 2.
    EXPECT_EQ(stream.GetVectorObject(1, nullptr, nullptr)->GetObjPoint()->GetData()[0].x, 3);
    CVectorTable* table = static_cast<CVectorTable*>(layer->GetVectorTable());
    ASSERT_EQ(table->GetCurrentColumns().GetSize(), 2);
    EXPECT_STREQ(static_cast<const char*>(table->GetColumnValue(0, 0)), "abc       ");   // blank-padded
    double id;
    std::memcpy(&id, table->GetColumnValue(0, 1), 8);
    // 4000000000 is above the 32-bit limit of 2147483647, so a field declared 12 digits wide has
    // to be read as a double to survive.
    EXPECT_EQ(id, 4000000000.0);   // dbfdump shows the same
    EXPECT_NE(Output("dbfdump '" + n + ".dbf'").find("4000000000"), std::string::npos);
    // The shape after the table's end: no values.
    EXPECT_STREQ(static_cast<const char*>(table->GetColumnValue(1, 0)), "");
    std::memcpy(&id, table->GetColumnValue(1, 1), 8);
    EXPECT_EQ(id, 0.0);

    // The polygons with their first record deleted: OGR skips it, and so do we.
    for (const char* ext : {"shp", "shx", "dbf", "prj", "cpg"})
        fs::copy_file(FixtureDir() + "/poly." + ext, folder / (std::string("del.") + ext));
    std::vector<uint8_t> dbf = ReadBytes((folder / "del.dbf").string());
    uint16_t headerLength;
    // A dBASE header stores its own length as two little-endian bytes at offset 8, and the first
    // record starts right after the header. A record's first byte is its flag: a blank for a live
    // one, '*' for a deleted one.
    std::memcpy(&headerLength, dbf.data() + 8, 2);
    dbf[headerLength] = '*';
    WriteBytes((folder / "del.dbf").string(), dbf);
    ShapeDoc* deleted = Open((folder / "del.shp").string());
    ASSERT_NE(deleted, nullptr);
    ExpectSameAsOgr(VectorOf(deleted), (folder / "del.shp").string());
}

// Every fixture saved through the document into out.shp: OGR reads the same features, shapelib
// finds every ring wound right, and the table's fields are what the column types make.
TEST_F(ShapePeer, OgrAndShapelibReadWhatWeWrite)
{
    // The _utf8 fixtures are not in this list; the check on the coordinate system below expects
    // UTM 37N.
    for (const std::string& name : {std::string("poly"), std::string("line"), std::string("point"), std::string("mpoint")}) {
        SCOPED_TRACE(name);
        const std::string source = FixtureDir() + "/" + name + ".shp";
        ShapeDoc* d = Open(source);
        ASSERT_NE(d, nullptr);
        const std::string out = (folder / (name + "_out.shp")).string();
        ASSERT_EQ(d->DoSave(out, -1, 0, 0), 1);
        // The save went through a temporary name, and after success nothing of that name may
        // remain beside the target.
        EXPECT_TRUE(Temporaries().empty());
        OgrSource a(source), b(out);
        ASSERT_NE(b.layer, nullptr);
        ASSERT_EQ(b.layer->GetFeatureCount(), a.layer->GetFeatureCount());
        OGRSpatialReference utm;
        utm.importFromEPSG(32637);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        ASSERT_NE(b.layer->GetSpatialRef(), nullptr);
        EXPECT_TRUE(b.layer->GetSpatialRef()->IsSame(&utm));
        for (int64_t i = 0; i < a.layer->GetFeatureCount(); ++i) {
            // GetFeature hands each feature over to the caller, hence the unique_ptrs.
            std::unique_ptr<OGRFeature> fa(a.layer->GetFeature(i)), fb(b.layer->GetFeature(i));
            ASSERT_TRUE(fa && fb);
            // Equal as point sets (through GEOS): the rings may come in another order.
            const OGRGeometry* ga = fa->GetGeometryRef();
            const OGRGeometry* gb = fb->GetGeometryRef();
            // Each lying within the other means that both cover the same points, whatever the
            // order of the rings or the vertex they start from.
            EXPECT_TRUE(ga->Within(gb) && gb->Within(ga)) << i;
            // Texts (Cyrillic through the .cpg) and dates as texts, numbers as values.
            for (int k : {0, 4})
                EXPECT_STREQ(fa->GetFieldAsString(k), fb->GetFieldAsString(k)) << k;
            // Compared as doubles since the field types may differ between the two files. The
            // largest integer here, 123456789012, is far below 2^53, so the conversion loses
            // nothing.
            for (int k : {1, 2, 3})
                EXPECT_EQ(fa->GetFieldAsDouble(k), fb->GetFieldAsDouble(k)) << k;
        }
        if (HaveTool("shpdump")) {
            const std::string validate = Output("shpdump -validate '" + out + "' 2>&1");
            EXPECT_NE(validate.find("0 object has invalid ring orderings."), std::string::npos) << validate;
        }
        if (HaveTool("dbfdump")) {
            const std::string fields = Output("dbfdump -h '" + ov::ReplaceExtension(out, "dbf") + "' 2>&1");
            // The widths come from the program's column types and not always from the source:
            // SMALL has nine digits in the .csvt and is written 15 wide, while REAL keeps its 12
            // and 3.
            for (const char* field : {"Type=C/String, Title=`NAME', Width=20, Decimals=0",
                                      "Type=N/Double, Title=`SMALL', Width=15, Decimals=0",
                                      "Type=N/Double, Title=`BIG', Width=18, Decimals=0",
                                      "Type=N/Double, Title=`REAL', Width=12, Decimals=3",
                                      "Type=D/Double, Title=`DAY', Width=8, Decimals=0"})
                EXPECT_NE(fields.find(field), std::string::npos) << field << "\n" << fields;
        }
        const auto shx = ReadBytes(ov::ReplaceExtension(out, "shx"));
        // A .shx is a 100-byte header and 8 bytes per shape, so three features make 124 bytes. A
        // missing or doubled index record would show here.
        EXPECT_EQ(shx.size(), 100 + 8 * size_t(a.layer->GetFeatureCount()));
    }
}

// Rings drawn in any direction are written outer clockwise, holes counter-clockwise: OGR then
// reads one polygon with its hole, not two overlapping ones.
TEST_F(ShapePeer, HolesWoundLikeTheirOuterRingAreWrittenRight)
{
    // The part starts 0 and 5 split ten points into two closed rings of five: a square of side 10
    // and, inside it, one of side 6. Shapefile readers take the direction to tell holes from outer
    // rings, so the saving side has to turn the first ring.
    const std::string source = ShpOf(5, {PolyContent(5, {0, 5}, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0,   // both
                                                                2, 2, 8, 2, 8, 8, 2, 8, 2, 2})})       // anticlockwise
                                   .Write(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                          "/wound.shp");
    ShapeDoc* d = Open(source);
    ASSERT_NE(d, nullptr);
    const std::string out = (folder / "wound_out.shp").string();
    ASSERT_EQ(d->DoSave(out, -1, 0, 0), 1);
    OgrSource b(out);
    ASSERT_NE(b.layer, nullptr);
    std::unique_ptr<OGRFeature> f(b.layer->GetNextFeature());
    ASSERT_TRUE(f);
    // A hole left with the outer direction would make OGR see two outer rings; a plain polygon
    // with one interior ring proves that the outer one was turned.
    ASSERT_EQ(wkbFlatten(f->GetGeometryRef()->getGeometryType()), wkbPolygon);
    EXPECT_EQ(f->GetGeometryRef()->toPolygon()->getNumInteriorRings(), 1);
    if (HaveTool("shpdump")) {
        const std::string validate = Output("shpdump -validate '" + out + "' 2>&1");
        EXPECT_NE(validate.find("0 object has invalid ring orderings."), std::string::npos) << validate;
    }
}

// A save that the file-size limit stops (as a full disk would) answers "Ошибка записи!", and the
// shapefile it was to replace stays as it was, with no temporary left.
TEST_F(ShapePeer, FailedSaveKeepsTheUsersFiles)
{
    // 10,000 points with an identifier.
    const std::string many = (folder / "many.shp").string();
    {
        // Written straight with CShapeFile, in an inner block so that the file is closed before
        // the document opens it. The fields are added before WriteHeader because the table's
        // header lists them.
        CShapeFile file;
        ASSERT_EQ(file.Create(many.c_str()), 1);
        file.GetTable().AddField("ID", 'N', 9, 0);
        file.GetTable().WriteHeader();
        CShapePoint p;
        for (int i = 0; i < 10000; ++i) {
            // One point object serves for all shapes, changed before each WriteShape. A record
            // follows each shape, which keeps shapes and table rows in step.
            p.x = i;
            p.y = 2 * i;
            file.WriteShape(&p);
            file.GetTable().SetFieldText(0, std::to_string(i));
            file.GetTable().WriteRecord();
        }
        ASSERT_EQ(file.Close(), 1);
    }
    ShapeDoc* d = Open(many);
    ASSERT_NE(d, nullptr);
    const std::string out = (folder / "out.shp").string();
    // This first save must succeed: it creates the shapefile that the failing save will try to
    // replace.
    ASSERT_EQ(d->DoSave(out, -1, 0, 0), 1);
    // The order matters below: before[0] is the .shp and before[4] the .cpg.
    const std::vector<std::string> companions = {"shp", "shx", "dbf", "prj", "cpg"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& e : companions)
        before.push_back(ReadBytes(ov::ReplaceExtension(out, e)));
    // The .shp must be larger than the limit, or the save would not fail. A point record takes 28
    // bytes, so 100 + 10,000 × 28 gives 280,100 bytes against a limit of 65,536.
    ASSERT_GT(before[0].size(), 64u * 1024);
    ASSERT_FALSE(before[4].empty());

    // Pending output is flushed before the fork, so that the child does not inherit a copy which
    // could be printed twice.
    std::fflush(nullptr);
    // The limit is set in a child because it applies to a whole process, and an ordinary process
    // cannot raise its hard limit again; later tests would inherit it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ kills a process that exceeds the limit. Ignored, it lets the write
        // return an error, which is what a full disk gives.
        std::signal(SIGXFSZ, SIG_IGN);
        Messages().clear();
        const int saved = d->DoSave(out, -1, 0, 0);
        // The child's copy of the messages is not visible to the parent, so both findings travel
        // in the exit code: 0 only if the save answered 0 and reported exactly this one message.
        // _exit leaves without running the test framework's end or static destructors a second
        // time.
        const bool reported = Messages().size() == 1 && Messages()[0] == "Ошибка записи!";
        ::_exit(saved == 0 && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, so a crash during the failed save is not taken for an
    // orderly refusal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with a write error";
    // Compared byte for byte, companions included: a save that had replaced even one of the five
    // files before failing would be caught.
    for (size_t i = 0; i < companions.size(); ++i)
        EXPECT_EQ(ReadBytes(ov::ReplaceExtension(out, companions[i])), before[i]) << companions[i];
    EXPECT_TRUE(Temporaries().empty());
}

// A layer without objects shows its message, a layer of ellipses has no shape type: neither
// leaves a file behind.
TEST_F(ShapePeer, LayersWithNothingToWriteLeaveNoFile)
{
    // A point shapefile of no shapes. It opens as a document with one layer, but that layer has no
    // object from which a shape type could be taken.
    const std::string empty = ShpOf(1, {}).Write(
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/empty.shp");
    ShapeDoc* d = Open(empty);
    ASSERT_NE(d, nullptr);
    const std::string out = (folder / "out.shp").string();
    EXPECT_EQ(d->DoSave(out, -1, 0, 0), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], ShapeString(IDS_SHAPE_NO_OBJECTS));

    CVectorLayer* layer = VectorOf(d);
    {
        // The inner block ends the stream before the document is saved. UpdateGrid is called once,
        // after the last object has been added and while the stream is still open.
        Ckor_VectorObjectStream stream(layer, 2);
        for (int i = 0; i < 2; ++i) {
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_ELLIPSE);
            tagOV_RECT3DD r{double(i), 10, 5, 0, 0, 0};
            o->GetObjEllipse()->SetRect(&r);
            stream.AddObject(o, 0);
            // The code that creates an object also deletes it, after AddObject; the same holds for
            // the point further down.
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&stream);
    }
    // Cleared so that the single message counted next belongs to this save and not to the one
    // before.
    Messages().clear();
    EXPECT_EQ(d->DoSave(out, -1, 0, 0), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Invalid data");

    // With a point beside the ellipses the kinds differ.
    {
        // The layer now holds two ellipses and a point. The answer changes from "Invalid data" to
        // the message about mixed kinds, so the mixture is what gets reported although ellipses
        // alone have no shape type.
        Ckor_VectorObjectStream stream(layer, 2);
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD p{1, 2, 0};
        o->GetObjPoint()->SetPoints(1, &p);
        stream.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
        layer->UpdateGrid(&stream);
    }
    Messages().clear();
    EXPECT_EQ(d->DoSave(out, -1, 0, 0), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], ShapeString(IDS_SHAPE_MIXED_KINDS));

    // Wider than Temporaries: any name with "out" in it or starting with '~' counts, so a stray
    // out.prj or out.dbf is found as well. The source, empty.shp, does not match.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find("out") != std::string::npos || e.path().filename().string()[0] == '~')
            left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty());
}

// A save that the user cancels answers 0 and leaves neither the target nor a temporary.
TEST_F(ShapePeer, CancelledSaveLeavesNoFile)
{
    ShapeDoc* d = Open(FixtureDir() + "/point.shp");
    ASSERT_NE(d, nullptr);
    // Set only after the document has opened, so that the cancellation falls into the save and not
    // into the opening.
    app.frame.cancelAt = 2;
    const std::string out = (folder / "out.shp").string();
    EXPECT_EQ(d->DoSave(out, -1, 0, 0), 0);
    EXPECT_FALSE(fs::exists(out));
    // The .prj is a file of its own and could survive when only the .shp is removed, so it is
    // checked separately.
    EXPECT_FALSE(fs::exists(ov::ReplaceExtension(out, "prj")));
    EXPECT_TRUE(Temporaries().empty());
}

// The answer tells the registry what the file holds: 2 when the description is the one vector
// layer, 3 when it holds more. With a text layer as the active layer nothing is written and no
// error is reported.
TEST_F(ShapePeer, AnswersByWhatTheDescriptionHolds)
{
    ShapeDoc* d = Open(FixtureDir() + "/point.shp");
    ASSERT_NE(d, nullptr);
    // Starts at a value that stands for no success, so a 0 afterwards comes from the call.
    int error = -1;
    EXPECT_EQ(SaveDirect(d, (folder / "one.shp").string(), &error), 2);
    EXPECT_EQ(error, 0);

    Ckor_Layers* layers = d->GetLayers();
    COV_TextInfo text(&app);
    const int t = layers->AddLayer(&text, 0);
    ASSERT_GE(t, 0);
    // The vector layer at index 0 is made active for this save; the added text layer only makes
    // the description hold more, and that turns the answer from 2 into 3.
    layers->SetLayerActive(0, 0);
    EXPECT_EQ(SaveDirect(d, (folder / "two.shp").string(), &error), 3);
    EXPECT_EQ(error, 0);
    // The temporary OgrSource lives to the end of this statement, long enough for its layer to be
    // asked. The count is the three points of the fixture.
    EXPECT_EQ(OgrSource((folder / "two.shp").string()).layer->GetFeatureCount(), 3);

    // Two steps are needed: the vector layer's own active mark is taken off, then the text layer
    // is made active. The ASSERT makes sure that no vector layer counts as active any more.
    static_cast<CLayer*>(layers->GetLayer(0))->SetActive(0, 0);
    layers->SetLayerActive(t, 0);
    ASSERT_LT(layers->GetLayerActive("VECTOR"), 0);
    // An answer of 0 with error 0 means that there was nothing to write. A failed save also
    // answers 0 but sets an error, so callers have to look at both.
    EXPECT_EQ(SaveDirect(d, (folder / "text.shp").string(), &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fs::exists(folder / "text.shp"));
    EXPECT_FALSE(fs::exists(folder / "text.prj"));
}

// A .prj or .cpg that cannot be created (a folder stands in its way) fails the save with
// error 8.
TEST_F(ShapePeer, CompanionThatCannotBeCreatedGivesErrorEight)
{
    ShapeDoc* d = Open(FixtureDir() + "/point.shp");
    ASSERT_NE(d, nullptr);
    for (const char* blocked : {"prj", "cpg"}) {
        SCOPED_TRACE(blocked);
        // Each round has its own base name, out_prj or out_cpg, so the folder that blocks one
        // companion is not in the way in the other round.
        const fs::path out = folder / (std::string("out_") + blocked + ".shp");
        fs::create_directories(ov::ReplaceExtension(out.string(), blocked));
        int error = -1;
        EXPECT_EQ(SaveDirect(d, out.string(), &error), 0);
        EXPECT_EQ(error, OV_FILE_ERROR_CREATE);
    }
}

// Memory that cannot be had while reading stops at the plug-in's boundary as error 5.
TEST_F(ShapePeer, MemoryThatCannotBeHadGivesErrorFive)
{
    // Throws as soon as the reader asks for the table, which imitates exhausted memory at a fixed
    // point without really using it up.
    struct StarvedLayer : CVectorLayer {
        using CVectorLayer::CVectorLayer;
        Ckor_VectorTable* GetVectorTable() override { throw std::bad_alloc(); }
    };
    // This document is not opened, since Open would run the whole reading path with an ordinary
    // layer. Here the plug-in's functions are called one by one to slip the starved layer in.
    documents.push_back(std::make_unique<ShapeDoc>(kor.get()));
    CFileInfo file(&app);
    const std::string path = FixtureDir() + "/poly.shp";
    ASSERT_EQ(Entry<OV_OpenProc>("OV_Open")(kor.get(), &file, path.c_str()), 1);
    auto* layer = new StarvedLayer(&app);
    // The exception must not cross the plug-in's C-style boundary; it has to come back as answer 0
    // and a code in `file.error`.
    EXPECT_EQ(Entry<OV_READ_PROC>("OV_Read")(&file, 0, documents.back().get(), layer, nullptr), 0);
    EXPECT_EQ(file.error, OV_FILE_ERROR_MEMORY);
    // A failed read does not release the open file by itself here: OV_Close is still called, and
    // after it the description holds no context.
    Entry<OV_CloseProc>("OV_Close")(&file);
    EXPECT_EQ(file.context, nullptr);
    layer->DeleteObject();
}

// Parts of fewer than two points read as rings without points; written back, those rings are
// left out, and a polygon left with none becomes a Polygon of no parts.
TEST_F(ShapePeer, RingsWithoutPointsAreLeftOut)
{
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The first polygon has parts starting at points 0 and 1: one lone point (50, 50), then a
    // closed square of five. The second polygon is the single point (1, 1). After saving this
    // should be one part with five points, then no parts and no points.
    const std::string source =
        ShpOf(5, {PolyContent(5, {0, 1}, {50, 50, 0, 0, 0, 10, 10, 10, 10, 0, 0, 0}), PolyContent(5, {0}, {1, 1})})
            .Write(name + "/rings.shp");
    ShapeDoc* d = Open(source);
    ASSERT_NE(d, nullptr);
    const std::string out = (folder / "rings_out.shp").string();
    int error = -1;
    ASSERT_EQ(SaveDirect(d, out, &error), 2);
    CShapeFile back;
    ASSERT_EQ(back.Open(out.c_str()), 1);
    // The loop reads a shape before it moves on, so it relies on the file having at least one. The
    // counts are taken from the shape before Next is called.
    back.First();
    std::vector<std::pair<size_t, size_t>> shapes;   // parts, points
    do {
        const auto* p = dynamic_cast<const CShapePoly*>(back.ReadShape());
        // The cast succeeds only for a polygon, so the emptied shape must still be of that type
        // and not a null shape.
        ASSERT_NE(p, nullptr);
        shapes.emplace_back(p->parts.size(), p->points.size());
    } while (back.Next());
    // The extra parentheses keep the commas in the braces from being taken as separators of the
    // macro's arguments.
    EXPECT_EQ(shapes, (std::vector<std::pair<size_t, size_t>>{{1, 5}, {0, 0}}));
}

// A point at the origin read first is inside the saved file's extent: OGR's spatial filter around
// the origin, which trusts the header's bounds, finds it, and the header's box holds both points.
TEST_F(ShapePeer, APointAtTheOriginStaysInTheSavedExtent)
{
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The origin comes first on purpose: code that took a zero box for one not yet started would
    // begin again at the second point and save the bounds 10..10 by 5..5.
    const std::string source = ShpOf(1, {PointContent(0, 0), PointContent(10, 5)}).Write(name + "/origin.shp");
    ShapeDoc* d = Open(source);
    ASSERT_NE(d, nullptr);
    const std::string out = (folder / "origin_out.shp").string();
    ASSERT_EQ(d->DoSave(out, -1, 0, 0), 1);
    OgrSource back(out);
    ASSERT_NE(back.layer, nullptr);
    OGREnvelope extent;
    // FALSE asks for the extent only if it is cheap to get, so OGR answers from the file's header
    // and does not go through the points.
    ASSERT_EQ(back.layer->GetExtent(&extent, FALSE), OGRERR_NONE);
    EXPECT_EQ(extent.MinX, 0);
    EXPECT_EQ(extent.MinY, 0);
    EXPECT_EQ(extent.MaxX, 10);
    EXPECT_EQ(extent.MaxY, 5);
    back.layer->SetSpatialFilterRect(-0.5, -0.5, 0.5, 0.5);
    back.layer->ResetReading();
    int found = 0;
    // reset deletes the previous feature as it takes the next one, and the loop ends at the null
    // that follows the last. Only the point at the origin lies in the filter; (10, 5) does not.
    for (std::unique_ptr<OGRFeature> f(back.layer->GetNextFeature()); f; f.reset(back.layer->GetNextFeature()))
        ++found;
    EXPECT_EQ(found, 1);
}

// OGR's shapefile of 64-bit integers from the extremes down, 32-bit integers and reals of
// every magnitude, whose columns are then renamed to 11 to 20 characters (Latin and Cyrillic)
// with shared beginnings: saved back, OGR reads every number as it was (integers as integers,
// never in exponent form) and the names OGR itself gives such columns, and the message bar
// names what became of each.
TEST_F(ShapePeer, WideNumbersAndLongNamesWrittenAsOgrWritesThem)
{
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 random(106);
    const std::string source = (folder / "numbers.shp").string();
    // The names share beginnings longer than the ten characters a dBASE field name can hold, so
    // cutting them makes duplicates. Name k later goes to column k of the source, so this list and
    // `defs` must stay equally long.
    const std::vector<std::string> longNames = {
        "temperature_max", "temperature_min", "temperature_avg",   "population_2020",
        "population_2021", "температура_макс", "температура_мин", "abcdefghijklmnopqrst"};
    std::vector<std::vector<double>> values(longNames.size());
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        ASSERT_NE(driver, nullptr);
        // The dataset is closed at the end of this block, which completes the file before the
        // document opens it.
        GDALDatasetUniquePtr ds(driver->Create(source.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_TRUE(ds);
        OGRLayer* l = ds->CreateLayer("numbers", nullptr, wkbPoint, nullptr);
        ASSERT_NE(l, nullptr);
        struct Def {
            const char* name;
            OGRFieldType type;
            int width, precision;
        };
        // The order here is the field index in the SetField calls below. A width of 0 leaves the
        // width to OGR.
        const Def defs[] = {{"big", OFTInteger64, 0, 0},  {"mid", OFTInteger64, 18, 0}, {"i", OFTInteger, 0, 0},
                            {"r", OFTReal, 0, 0},         {"rr", OFTReal, 12, 3},       {"k", OFTInteger64, 19, 0},
                            {"s", OFTInteger64, 11, 0},   {"q", OFTReal, 20, 6}};
        for (const Def& d : defs) {
            OGRFieldDefn f(d.name, d.type);
            f.SetWidth(d.width);
            f.SetPrecision(d.precision);
            ASSERT_EQ(l->CreateField(&f), OGRERR_NONE);
        }
        // The limits of 64 bits are joined by 2^53 = 9007199254740992 and its negative, beyond
        // which a double no longer holds every integer. They fill the first rows of field 0.
        const std::vector<int64_t> extremes = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                               -594077122298254, 9007199254740992, -9007199254740992, 0, -1};
        for (int row = 0; row < 60; ++row) {
            OGRFeature f(l->GetLayerDefn());
            // 64-bit integers of 1 to 19 digits, the extremes first.
            const int digits = 1 + row % 18;
            // Gives a number below 10^n in size with a random sign: n = 3 gives -999 to 999. n
            // must not exceed 18, because 10^19 does not fit in 64 bits; `digits` runs from 1 to
            // 18.
            auto wide = [&](int n) {
                const int64_t span = static_cast<int64_t>(std::pow(10.0, n));
                const int64_t v = static_cast<int64_t>(random() % static_cast<uint64_t>(span));
                return random() % 2 ? -v : v;
            };
            const int64_t big = row < int(extremes.size()) ? extremes[size_t(row)] : wide(digits);
            f.SetField(0, static_cast<GIntBig>(big));
            f.SetField(1, static_cast<GIntBig>(wide(std::min(digits, 16))));
            // Stays within 60 of either end of the 32-bit range; row 0 gives exactly -2147483648
            // or 2147483647.
            f.SetField(2, static_cast<int>(random() % 2 ? std::numeric_limits<int32_t>::min() + row
                                                         : std::numeric_limits<int32_t>::max() - row));
            // A whole number below one million is scaled by 2^-10 to 2^29, so sizes run from about
            // 0.001 to about 5 × 10^14, with zero possible.
            f.SetField(3, (random() % 2 ? -1.0 : 1.0) * std::ldexp(double(random() % 1000000), int(random() % 40) - 10));
            f.SetField(4, double(wide(std::min(digits, 8))) / 1000.0);
            f.SetField(5, static_cast<GIntBig>(wide(std::min(digits, 15))));
            // Ten digits and a minus sign just fill the field's width of 11; the other limits of
            // digits likewise keep the values inside their fields.
            f.SetField(6, static_cast<GIntBig>(wide(std::min(digits, 10))));
            f.SetField(7, double(wide(std::min(digits, 12))) / 1e6);
            OGRPoint p(row, -row);
            f.SetGeometry(&p);
            ASSERT_EQ(l->CreateFeature(&f), OGRERR_NONE);
        }
    }
    // What OGR itself names such columns: a shapefile of them made by OGR.
    std::vector<std::string> ogrNames;
    {
        const std::string named = (folder / "named.shp").string();
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")
                                    ->Create(named.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        // A writable array, because the option list is of type char** and does not accept a string
        // literal. With this encoding a Cyrillic letter in a name takes one byte, as it does in
        // the table the program writes.
        char encoding[] = "ENCODING=CP1251";
        char* options[] = {encoding, nullptr};
        OGRLayer* l = ds->CreateLayer("named", nullptr, wkbPoint, options);
        for (const std::string& name : longNames) {
            OGRFieldDefn f(name.c_str(), OFTReal);
            ASSERT_EQ(l->CreateField(&f), OGRERR_NONE);
        }
        // Closing the dataset writes the table out; only then can it be opened again below.
        ds.reset();
        // As OGR reads them back (right after creation it holds the bytes it wrote).
        OgrSource back(named);
        ASSERT_NE(back.layer, nullptr);
        for (int k = 0; k < back.layer->GetLayerDefn()->GetFieldCount(); ++k)
            ogrNames.push_back(ov::Cp1251ToUtf8(
                ov::UpperCaseCp1251(ov::Utf8ToCp1251(back.layer->GetLayerDefn()->GetFieldDefn(k)->GetNameRef()))));
    }
    ASSERT_EQ(ogrNames.size(), longNames.size());
    // "temperature_min" cut to ten characters equals the cut "temperature_max", so OGR keeps eight
    // and adds "_1". This confirms that the names really clash.
    EXPECT_EQ(ogrNames[1], "TEMPERAT_1");

    ShapeDoc* d = Open(source);
    ASSERT_NE(d, nullptr);
    auto* table = static_cast<CVectorTable*>(VectorOf(d)->GetVectorTable());
    // Only the open document's table is renamed; the source file keeps its short names and serves
    // unchanged as the reference for the values.
    for (int k = 0; k < int(longNames.size()); ++k)
        ASSERT_EQ(table->RenameCurrentColumn(k, longNames[size_t(k)].c_str()), 1);
    app.frame.bar = true;
    const std::string out = (folder / "numbers_out.shp").string();
    ASSERT_EQ(d->DoSave(out, -1, 0, 0), 1);

    OgrSource a(source);
    // The table carries no code page mark: its names are read as the Windows-1251 they are.
    const char* const encoding[] = {"ENCODING=CP1251", nullptr};
    GDALDatasetUniquePtr written(GDALDataset::Open(out.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, encoding));
    ASSERT_TRUE(written);
    struct {
        OGRLayer* layer;
    } b{written->GetLayer(0)};
    ASSERT_NE(b.layer, nullptr);
    OGRFeatureDefn* defn = b.layer->GetLayerDefn();
    ASSERT_EQ(defn->GetFieldCount(), int(longNames.size()));
    std::string report;
    // The text for the message bar may arrive in several pieces, so those for this pane are joined
    // before the search.
    for (const auto& [pane, text] : app.frame.texts)
        if (pane == ov::kStatusPane)
            report += text;
    for (int k = 0; k < defn->GetFieldCount(); ++k) {
        EXPECT_EQ(defn->GetFieldDefn(k)->GetNameRef(), ogrNames[size_t(k)]);
        EXPECT_NE(report.find(longNames[size_t(k)] + " → " + ogrNames[size_t(k)]), std::string::npos)
            << longNames[size_t(k)] << "\n" << report;
    }
    ASSERT_EQ(b.layer->GetFeatureCount(), a.layer->GetFeatureCount());
    for (int64_t i = 0; i < a.layer->GetFeatureCount(); ++i) {
        std::unique_ptr<OGRFeature> fa(a.layer->GetFeature(i)), fb(b.layer->GetFeature(i));
        ASSERT_TRUE(fa && fb);
        for (int k = 0; k < defn->GetFieldCount(); ++k) {
            SCOPED_TRACE(testing::Message() << "row " << i << " field " << k << " " << fa->GetFieldAsString(k) << " / "
                                            << fb->GetFieldAsString(k));
            const OGRFieldDefn* fd = defn->GetFieldDefn(k);
            const std::string text = fb->GetFieldAsString(k);
            // Shapefile numbers are text, and an exponent would show that a value too wide for its
            // field had been squeezed in.
            EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
            if (a.layer->GetLayerDefn()->GetFieldDefn(k)->GetType() != OFTReal) {
                // Integers: the table holds them as doubles, so the value read back is the
                // source's nearest double, written as an integer.
                EXPECT_EQ(fd->GetPrecision(), 0);
                // The largest 64-bit integer, 9223372036854775807, has 2^63 = 9223372036854775808
                // as its nearest double. Converting the source in the same way makes the two sides
                // equal.
                EXPECT_EQ(fb->GetFieldAsDouble(k), double(fa->GetFieldAsInteger64(k)));
            } else {
                // The written text can be off by half of its last decimal: with 3 decimals the
                // step is 0.001 and the allowance 0.0005. The small share of the value itself
                // covers the rounding of large doubles.
                const double step = std::pow(10.0, -fd->GetPrecision());
                EXPECT_LE(std::fabs(fb->GetFieldAsDouble(k) - fa->GetFieldAsDouble(k)),
                          step / 2 + std::fabs(fa->GetFieldAsDouble(k)) * 1e-15);
            }
        }
    }
}
