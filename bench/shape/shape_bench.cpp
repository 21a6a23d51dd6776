// Shapefiles made by ogr2ogr (100,000 polygons of about 40 vertices with one hole, and
// 1,000,000 points, each with five fields): read into a vector layer beside OGR's loop (the
// feature, its geometry, every field) and shapelib's (SHPReadObject and the DBFRead*
// attributes); the geometry reader alone beside SHPReadObject alone; and the layers saved
// beside OGR's CreateFeature into a new "ESRI Shapefile" layer and shapelib's SHPWriteObject
// with DBFWrite*Attribute. Prints ours / anchor of the times.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <shapefil.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "ShapeFile.h"
#include "ShapeFormat.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "platform/Numbers.h"
#include "raster/FileInfo.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"
#include "vector/VectorLayer.h"

namespace {

// MakeFile compares data.count with this value to choose polygon or point geometry, so the two
// counts must stay different.
constexpr int kPolygons = 100000;
constexpr int kPoints = 1000000;

// Handed by value to each benchmark: name becomes part of the fixture's file name, count is both
// the number of rows written and the items counted per iteration.
struct Data {
    const char* name;
    int count;
};
// A changed count takes effect only after the old fixture is deleted, because MakeFile finds files
// by name and does not look at how many records they hold.
const Data kPolygonData{"polygons", kPolygons};
const Data kPointData{"points", kPoints};

using ov::bench::FileExists;
using ov::bench::FixtureDir;

// Builds one WKT ring in parentheses, n segments on a circle. The last point repeats the first:
// the tiny error of the sine at a full turn vanishes when added to a centre coordinate in the
// millions, so both print as the same text.
std::string Ring(double cx, double cy, double r, int n, bool reverse)
{
    std::string s = "(";
    // The inclusive bound gives n + 1 points: 30 for the outer ring with n = 29 and 10 for the
    // hole with n = 9, together the 40 vertices of a polygon.
    for (int k = 0; k <= n; ++k) {
        // Counting the angle down turns the ring the other way, so that the hole runs opposite to
        // its outer ring.
        const double a = 2 * M_PI * (reverse ? n - k : k) / n;
        if (k)
            s += ',';
        s += ov::FormatShortest(cx + r * std::cos(a)) + " " + ov::FormatShortest(cy + r * std::sin(a));
    }
    return s + ")";
}

// The fixture of one kind, made once with ogr2ogr from a CSV.
std::string MakeFile(const Data& data)
{
    // The name carries no count or format, so all benchmarks of one kind share the same fixture.
    const std::string base = FixtureDir() + "/bench_shape_" + data.name;
    if (FileExists(base + ".shp") && FileExists(base + ".dbf"))
        return base + ".shp";
    FILE* f = std::fopen((base + ".csv").c_str(), "wb");
    std::fprintf(f, "WKT,name,code,area,ratio,day\n");
    for (int i = 0; i < data.count; ++i) {
        // A grid of 1000 columns at a step of 150; circles of radius 60 leave gaps of 30, so
        // neighbours do not touch. For i = 1234 the centre is (400000 + 234 * 150, 6000000 + 1 *
        // 150) = (435100, 6000150).
        const double cx = 400000.0 + (i % 1000) * 150.0, cy = 6000000.0 + (i / 1000) * 150.0;
        // Points also get i / 1000 added to x, which puts fractional digits into the coordinates:
        // i = 1234 gives 435101.234.
        const std::string wkt = data.count == kPolygons
                                    ? "POLYGON (" + Ring(cx, cy, 60, 29, false) + "," + Ring(cx, cy, 20, 9, true) + ")"
                                    : "POINT (" + ov::FormatShortest(cx + i * 1e-3) + " " + ov::FormatShortest(cy) + ")";
        // The WKT is quoted because it contains commas. The day stays within 1 to 28, valid in any
        // month, and code begins at -3, so negative numbers are covered too.
        std::fprintf(f, "\"%s\",\"Участок %d\",%d,%s,%s,2024/03/%02d\n", wkt.c_str(), i, i * 7 - 3,
                     ov::FormatFixed(i * 0.25, 2).c_str(), ov::FormatShortest(i / 3.0).c_str(), i % 28 + 1);
    }
    std::fclose(f);
    // The .csvt sidecar tells the CSV driver the column types, in the order of the header line
    // above. Without it the columns would arrive as strings and the DBF would have no numeric or
    // date fields.
    FILE* t = std::fopen((base + ".csvt").c_str(), "wb");
    std::fprintf(t, "\"WKT\",\"String(30)\",\"Integer\",\"Real(12.2)\",\"Real\",\"Date\"\n");
    std::fclose(t);
    // The WKT column becomes the geometry and is then dropped from the attributes, which leaves
    // five fields. CP1251 stores a Cyrillic letter in one byte, and the single quotes keep a path
    // with spaces in one shell argument.
    const std::string command = "ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1251 -a_srs EPSG:32637 '" + base +
                                ".shp' '" + base + ".csv' -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO";
    // A non-zero exit status yields an empty path instead of the name of a file that may be
    // incomplete.
    if (std::system(command.c_str()) != 0)
        return "";
    return base + ".shp";
}

// A document that holds its layer collection as a member, so the layers live exactly as long as
// the document and can point back to it.
class BenchDocument : public Ckor_Document {
public:
    explicit BenchDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
        , layers(app)
    {
        layers.SetDocument(this);
    }
    // The layers are removed in the destructor's body, while both the collection and the document
    // they refer to still exist; the member itself is destroyed afterwards.
    ~BenchDocument() override { layers.RemoveAll(0); }
    Ckor_Layers* GetLayers() override { return &layers; }
    Ckor_Layers layers;
};

// ---------------------------------------------------------------------------------------------
// Reading

void OursRead(benchmark::State& state, Data data)
{
    // The fixture is made ahead of the loop, so a first run does not time ogr2ogr.
    const std::string path = MakeFile(data);
    ServicesApp app;
    BenchDocument document(&app);
    int64_t count = 0;
    for (auto _ : state) {
        // Opening, reading, deleting the layer and closing all count towards the time, as opening
        // and closing do in the OGR and shapelib loops.
        COV_FileInfo file(&app);
        if (!ShapeOpen(&file, path.c_str()))
            return state.SkipWithError("open failed");
        auto* layer = new CVectorLayer(&app);
        ShapeRead(&file, &document, layer);
        // Adding the two counts lets one check serve both the point and the polygon fixture.
        count = layer->GetPointCount() + layer->GetPolygonCount();
        layer->DeleteObject();
        ShapeClose(&file);
    }
    // Checks the count of the last iteration, so a fast but incomplete read is reported as an
    // error and not as a good time.
    if (count != data.count)
        state.SkipWithError("wrong object count");
    state.SetItemsProcessed(state.iterations() * data.count);
}

// The dataset is opened inside the loop and closed by its smart pointer at the end of the
// iteration, so both are timed.
void OgrRead(benchmark::State& state, Data data)
{
    // GDALDataset::Open finds a driver only among the registered ones.
    GDALAllRegister();
    const std::string path = MakeFile(data);
    for (auto _ : state) {
        GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        OGRLayer* layer = ds->GetLayer(0);
        double sum = 0;
        for (auto& f : *layer) {
            OGRGeometry* g = f->GetGeometryRef();
            benchmark::DoNotOptimize(g);
            // Asking for text makes OGR convert numbers and dates as well. The first character
            // goes into the sum to keep the call alive; an empty string adds its terminator, 0.
            for (int k = 0; k < f->GetFieldCount(); ++k)
                sum += f->GetFieldAsString(k)[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

// Walks geometry and attributes by record number, since record i of the .shp belongs to row i of
// the .dbf.
void ShapelibRead(benchmark::State& state, Data data)
{
    const std::string path = MakeFile(data);
    for (auto _ : state) {
        SHPHandle shp = SHPOpen(path.c_str(), "rb");
        // shapelib replaces the extension itself, so the .shp path opens the .dbf beside it.
        DBFHandle dbf = DBFOpen(path.c_str(), "rb");
        int n = 0;
        SHPGetInfo(shp, &n, nullptr, nullptr, nullptr);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            SHPObject* o = SHPReadObject(shp, i);
            sum += o->nVertices;
            SHPDestroyObject(o);
            // Fields 0 to 4 are name, code, area, ratio and day, the CSV order without WKT. The
            // returned text sits in a buffer that the library reuses, so its first character is
            // taken at once.
            sum += DBFReadStringAttribute(dbf, i, 0)[0];
            sum += DBFReadDoubleAttribute(dbf, i, 1) + DBFReadDoubleAttribute(dbf, i, 2) +
                   DBFReadDoubleAttribute(dbf, i, 3);
            sum += DBFReadStringAttribute(dbf, i, 4)[0];
        }
        DBFClose(dbf);
        SHPClose(shp);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

// Geometry alone: CShapeFile is used directly, with no application, document or layer around it.
void OursReadShape(benchmark::State& state, Data data)
{
    const std::string path = MakeFile(data);
    for (auto _ : state) {
        CShapeFile file;
        file.Open(path.c_str());
        size_t n = 0;
        file.First();
        // The record is read before Next is called, so the loop counts on First having a record to
        // stand on; the fixtures are not empty.
        do {
            n += file.ReadShape() != nullptr;
        } while (file.Next());
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

// The vertex sum gives the compiler a result that depends on each object read; allocating and
// freeing the objects is part of the measured cost.
void ShapelibReadShape(benchmark::State& state, Data data)
{
    const std::string path = MakeFile(data);
    for (auto _ : state) {
        SHPHandle shp = SHPOpen(path.c_str(), "rb");
        int n = 0;
        SHPGetInfo(shp, &n, nullptr, nullptr, nullptr);
        size_t v = 0;
        for (int i = 0; i < n; ++i) {
            SHPObject* o = SHPReadObject(shp, i);
            v += size_t(o->nVertices);
            SHPDestroyObject(o);
        }
        SHPClose(shp);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

// ---------------------------------------------------------------------------------------------
// Writing

void OursWrite(benchmark::State& state, Data data)
{
    const std::string path = MakeFile(data);
    ServicesApp app;
    // The format plug-in is loaded before AddLayer, which is given no more than a path.
    if (!app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_shape.so"))
        return state.SkipWithError("fmt_shape.so not loaded");
    app.withMainFrame = false;
    BenchDocument document(&app);
    // The layer is opened once, ahead of the loop, so reading the source stays out of the write
    // time. A negative index means that it failed.
    const int index = document.layers.AddLayer(path.c_str(), 0, 0, -1);
    if (index < 0)
        return state.SkipWithError("the layer did not open");
    static_cast<CLayer*>(document.layers.GetLayer(index))->SetActive(1, 0);
    const std::string out = FixtureDir() + "/bench_shape_ours.shp";
    for (auto _ : state) {
        // Each save starts from a new file info filled from the document's layers, and writes to
        // the same output name as the one before.
        COV_FileInfo file(&app);
        document.layers.SetLayersFileInfo(&file);
        if (!ShapeSave(&file, &document, out.c_str()))
            return state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

// Holds the source features in memory, then per iteration creates the dataset, its layer, the
// fields and the features. The source stays open throughout, because the loop takes the spatial
// reference, geometry type and field definitions from it.
void OgrWrite(benchmark::State& state, Data data)
{
    GDALAllRegister();
    const std::string path = MakeFile(data);
    GDALDatasetUniquePtr source(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* in = source->GetLayer(0);
    std::vector<std::unique_ptr<OGRFeature>> features;
    // The iterator frees its feature as it moves on, so clones are kept.
    for (auto& f : *in)
        features.emplace_back(f->Clone());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    const std::string out = FixtureDir() + "/bench_shape_ogr.shp";
    // The previous output is deleted first so that Create starts on a free name. The result is
    // ignored because the first pass may find nothing to delete.
    for (auto _ : state) {
        (void)driver->Delete(out.c_str());
        // Zero sizes and GDT_Unknown are how GDAL is asked for a vector dataset. Its pointer goes
        // out of scope with the iteration, so flushing and closing the file are timed.
        GDALDatasetUniquePtr ds(driver->Create(out.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        const char* options[] = {"ENCODING=CP1251", nullptr};
        OGRLayer* layer = ds->CreateLayer("out", in->GetSpatialRef(), in->GetGeomType(), const_cast<char**>(options));
        // The fields must exist before the first feature is built, since the features below take
        // their shape from this layer's definition.
        for (int k = 0; k < in->GetLayerDefn()->GetFieldCount(); ++k)
            layer->CreateField(in->GetLayerDefn()->GetFieldDefn(k));
        for (auto& f : features) {
            // A source clone belongs to another definition, so its contents are copied into a
            // feature of the target layer; this copy is part of the time.
            std::unique_ptr<OGRFeature> copy(OGRFeature::CreateFeature(layer->GetLayerDefn()));
            copy->SetFrom(f.get());
            if (layer->CreateFeature(copy.get()) != OGRERR_NONE)
                return state.SkipWithError("CreateFeature failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * data.count);
}

void ShapelibWrite(benchmark::State& state, Data data)
{
    const std::string path = MakeFile(data);
    // Everything read first, so that only the writing is timed.
    SHPHandle shp = SHPOpen(path.c_str(), "rb");
    DBFHandle dbf = DBFOpen(path.c_str(), "rb");
    // The shape type is read here and passed to SHPCreate, so that the output holds the same kind
    // of geometry.
    int n = 0, type = 0;
    SHPGetInfo(shp, &n, &type, nullptr, nullptr);
    std::vector<SHPObject*> objects;
    std::vector<std::string> names, days;
    std::vector<double> codes, areas, ratios;
    for (int i = 0; i < n; ++i) {
        objects.push_back(SHPReadObject(shp, i));
        // Strings are copied, because the next attribute read may overwrite the library's buffer.
        names.emplace_back(DBFReadStringAttribute(dbf, i, 0));
        codes.push_back(DBFReadDoubleAttribute(dbf, i, 1));
        areas.push_back(DBFReadDoubleAttribute(dbf, i, 2));
        ratios.push_back(DBFReadDoubleAttribute(dbf, i, 3));
        days.emplace_back(DBFReadStringAttribute(dbf, i, 4));
    }
    DBFClose(dbf);
    SHPClose(shp);
    const std::string out = FixtureDir() + "/bench_shape_shapelib";
    for (auto _ : state) {
        // The name has no extension: shapelib adds .shp, .shx and .dbf itself, and replaces the
        // files of the previous iteration.
        SHPHandle o = SHPCreate(out.c_str(), type);
        DBFHandle t = DBFCreate(out.c_str());
        // The order of these calls fixes the field numbers 0 to 4 used by the writes below.
        DBFAddField(t, "name", FTString, 30, 0);
        DBFAddField(t, "code", FTInteger, 10, 0);
        DBFAddField(t, "area", FTDouble, 12, 2);
        DBFAddField(t, "ratio", FTDouble, 24, 15);
        // The day is a native DBF date of eight characters: the CSV's 2024/03/05 is read and
        // written back as 20240305.
        DBFAddNativeFieldType(t, "day", 'D', 8, 0);
        for (int i = 0; i < n; ++i) {
            // -1 appends the shape, which keeps it level with row i of the attribute table.
            SHPWriteObject(o, -1, objects[size_t(i)]);
            DBFWriteStringAttribute(t, i, 0, names[size_t(i)].c_str());
            // The codes were read as doubles; the largest, 999999 * 7 - 3 = 6999990, converts back
            // exactly.
            DBFWriteIntegerAttribute(t, i, 1, int(codes[size_t(i)]));
            DBFWriteDoubleAttribute(t, i, 2, areas[size_t(i)]);
            DBFWriteDoubleAttribute(t, i, 3, ratios[size_t(i)]);
            DBFWriteStringAttribute(t, i, 4, days[size_t(i)].c_str());
        }
        DBFClose(t);
        SHPClose(o);
    }
    // The objects are written again in every iteration, so they can be freed only after the loop.
    for (SHPObject* o : objects)
        SHPDestroyObject(o);
    state.SetItemsProcessed(state.iterations() * data.count);
}

// The capture name and the fixed iteration count both enter the benchmark's name, for example
// OursRead/polygons/iterations:3. PrintRatio spells the same names, so a change here must be made
// there too.
#define OV_SHAPE_BENCH(f)                                                                                              \
    BENCHMARK_CAPTURE(f, polygons, kPolygonData)->Unit(benchmark::kMillisecond)->Iterations(3);                        \
    BENCHMARK_CAPTURE(f, points, kPointData)->Unit(benchmark::kMillisecond)->Iterations(3)

OV_SHAPE_BENCH(OursRead);
OV_SHAPE_BENCH(OgrRead);
OV_SHAPE_BENCH(ShapelibRead);
OV_SHAPE_BENCH(OursReadShape);
OV_SHAPE_BENCH(ShapelibReadShape);
OV_SHAPE_BENCH(OursWrite);
OV_SHAPE_BENCH(OgrWrite);
OV_SHAPE_BENCH(ShapelibWrite);

// Prints one line per fixture kind. The value is a ratio of times, so 30 ms against 20 ms prints
// 1.50 and a value below 1 means ours is faster.
void PrintRatio(const ov::bench::RateReporter& reporter, const std::string& ours, const std::string& anchor)
{
    for (const char* kind : {"polygons", "points"}) {
        const std::string a = ours + "/" + kind + "/iterations:3", b = anchor + "/" + kind + "/iterations:3";
        reporter.Pair(a, b);
        // A benchmark left out by a command-line filter has no time; its line is skipped, which
        // also avoids dividing by zero.
        if (reporter.HasTime(a) && reporter.Time(b) > 0)
            std::printf("%s / %s = %.2f\n", a.c_str(), b.c_str(), reporter.Time(a) / reporter.Time(b));
    }
}

}  // namespace

// The ratios are printed after the run, from the results that the reporter gathered; OursRead and
// OursWrite are each set against two anchors.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "OursRead", "OgrRead");
    PrintRatio(reporter, "OursRead", "ShapelibRead");
    PrintRatio(reporter, "OursReadShape", "ShapelibReadShape");
    PrintRatio(reporter, "OursWrite", "OgrWrite");
    PrintRatio(reporter, "OursWrite", "ShapelibWrite");
    benchmark::Shutdown();
    return 0;
}
