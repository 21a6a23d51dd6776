// A vector layer of 10^6 points and 10^5 polygons of 50 vertices with a six-column table (text,
// 32-bit integer, double, 16-bit integer, date, logical) in the own format, beside OGR:
// - the layer's save (OV_Save) and its read into a new layer (OV_Open, OV_Prepare, OV_Read)
//   beside OGR writing the same features to FlatGeobuf (OGR_L_CreateFeature, no spatial index,
//   as our writer builds none) and reading them back (OGR_L_GetNextFeature), in features/s;
// - the table's rows alone (the "Vector Table" read into a layer that holds the objects' rows)
//   beside OGR's attribute-only read of the same features in a GeoPackage, the geometry ignored
//   (OGR_L_SetIgnoredFields), in rows/s.
// Prints ours / anchor for each. Files go to OV_BENCH_DIR (default /tmp); the GeoPackage is
// written once and kept.
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "OrdBenchSupport.h"
#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/ModuleIdentify.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "raster/FileInfo.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

// These entry points are declared here and called directly, not looked up with dlsym, so the table
// benchmark can also reach ORD_CONTEXT and ReadVectorTable from OrdItems.h. The signatures must
// match the definitions.
OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path);
OV_PLUGIN_EXPORT int OV_Prepare(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*);
OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST* request);
OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file);
OV_PLUGIN_EXPORT int OV_Save(CKOR* app, COV_FileInfo* file, Ckor_Document* document, const char* path, int);

namespace {

constexpr int64_t kPoints = 1000000;
constexpr int64_t kPolygons = 100000;
constexpr int64_t kFeatures = kPoints + kPolygons;
// Counts distinct vertices. Our ring is given exactly 50, while the OGR ring gets a 51st that
// repeats the first to close it.
constexpr int kVertices = 50;

std::string OrdPath() { return ov::bench::FixtureDir() + "/bench_ord_vector.ord"; }
std::string FgbPath() { return ov::bench::FixtureDir() + "/bench_ord_vector.fgb"; }
std::string GpkgPath() { return ov::bench::FixtureDir() + "/bench_ord_vector.gpkg"; }

// Feature i: a point for i below kPoints, else a polygon of kVertices vertices around a centre.
double X(int64_t i) { return static_cast<double>(i % 1000) * 100.0 + 0.25; }
// Features sit on a grid 1000 wide with a step of 100: i 1002345 is at x 34500.25, y 100200.75.
// Points fill rows 0 to 999 and polygons rows 1000 to 1099. A polygon's radius of 40 is under half
// the step, so neighbours do not overlap.
double Y(int64_t i) { return static_cast<double>(i / 1000) * 100.0 + 0.75; }
double VertexX(int64_t i, int k) { return X(i) + 40.0 * std::cos(k * 2.0 * M_PI / kVertices); }
double VertexY(int64_t i, int k) { return Y(i) + 40.0 * std::sin(k * 2.0 * M_PI / kVertices); }

// The six cells of feature i.
struct Row {
    // Sixteen characters, the width of the name column, and the terminator. The names RowOf writes
    // take 10: the letter and nine digits.
    char name[17] = {};
    int32_t count = 0;
    double value = 0;
    int16_t code = 0;
    uint16_t date[3] = {};
    int32_t flag = 0;
};

// Computes the cells from i alone, so our writer, OGR's writer and the check in ReadOrdTable agree
// without sharing any stored data.
Row RowOf(int64_t i)
{
    Row r;
    std::snprintf(r.name, sizeof r.name, "f%09lld", static_cast<long long>(i));
    r.count = static_cast<int32_t>(i * 3 - 7);
    r.value = static_cast<double>(i) * 0.5 + 0.125;
    // The remainder is taken before the subtraction, so the code stays within -15000 to 14999 and
    // fits 16 bits; i 30001 gives -14999.
    r.code = static_cast<int16_t>(i % 30000 - 15000);
    r.date[0] = static_cast<uint16_t>(2000 + i % 20);
    r.date[1] = static_cast<uint16_t>(1 + i % 12);
    // The day stops at 28, so it exists in any month. For i 100 the three parts are 2000, 5 and
    // 17.
    r.date[2] = static_cast<uint16_t>(1 + i % 28);
    r.flag = static_cast<int32_t>(i % 2);
    return r;
}

// The order is what ties the code together: the indices 0 to 5 given to SetColumnValue, the OGR
// field list in WriteOgr and the column 1 that ReadOrdTable checks all rely on it.
const CVectorColumn kColumns[] = {
    {"name", 1, 16, 0}, {"count", 6, 0, 0}, {"value", 8, 0, 0}, {"code", 4, 0, 0}, {"day", 10, 0, 0}, {"flag", 11, 0, 0},
};

// The layer in the kernel, once.
struct Scene {
    // The app is declared before the document constructed from it, so the document is destroyed
    // first, with the app still there.
    ServicesApp app;
    OrdBenchDocument doc{app};
    CVectorLayer* layer = nullptr;

    Scene()
    {
        COV_VectorInfo info(&app);
        layer = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(doc.layers.GetLayer(doc.layers.AddLayer(&info, 0))));
        CVectorTable* table = layer->GetTable();
        for (const CVectorColumn& c : kColumns)
            table->GetVectorColumns()->Add(&c);
        // The columns are complete and the table rebuilt before the first object is added, as the
        // loop below writes cells straight after each object.
        table->Rebuild();
        Ckor_VectorObjectStream stream(layer, 2);
        // One point and one polygon serve all the features: the loop rewrites their coordinates,
        // adds them again, and deletes the two objects at the end.
        Ckor_VectorObject* point = layer->CreateObject(OV_VECTOR_POINT);
        Ckor_VectorObject* polygon = layer->CreateObject(OV_VECTOR_POLYGON);
        polygon->GetObjPolygon()->SetPolygonSize(1);
        COV_PolygonD* ring = polygon->GetObjPolygon()->GetRegion()->GetPolygon(0);
        ring->SetSize(kVertices);
        for (int64_t i = 0; i < kFeatures; ++i) {
            Ckor_VectorObject* o = point;
            if (i < kPoints) {
                tagOV_POINT3DD p{X(i), Y(i), 0};
                point->GetObjPoint()->SetPoints(1, &p);
            } else {
                tagOV_POINT3DD* v = ring->GetData();
                for (int k = 0; k < kVertices; ++k)
                    v[k] = {VertexX(i, k), VertexY(i, k), 0};
                // The vertices were written through the raw pointer, past the ring's own methods,
                // so the bounds and then the region's external rings are brought up to date before
                // the object is added.
                ring->UpdateBoundRect();
                polygon->GetObjPolygon()->GetRegion()->DefineExternal();
                o = polygon;
            }
            // The id returned for the object is also the row its cells go to, so the object has to
            // be added before its values are set.
            const int64_t id = stream.AddObject(o, 0);
            const Row r = RowOf(i);
            // Cells are passed by address without a type, so each member of Row must have the
            // width its column expects. The name and the date are arrays and need no ampersand.
            table->SetColumnValue(id, 0, r.name);
            table->SetColumnValue(id, 1, &r.count);
            table->SetColumnValue(id, 2, &r.value);
            table->SetColumnValue(id, 3, &r.code);
            table->SetColumnValue(id, 4, r.date);
            table->SetColumnValue(id, 5, &r.flag);
        }
        Ckor_VectorObject::DeleteObject(point);
        Ckor_VectorObject::DeleteObject(polygon);
    }
};

// The first call builds 1,100,000 features, which takes a while; the benchmarks that need the
// scene reach it before their timed loops.
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

int SaveOrd()
{
    Scene& s = TheScene();
    COV_FileInfo file(&s.app);
    s.doc.layers.SetLayersFileInfo(&file);
    return OV_Save(s.app.GetKor(), &file, &s.doc, OrdPath().c_str(), 0);
}

// Keeps a file that is already there. ReadOrd's row count exposes one with another number of
// features, but not one with the same number and other coordinates.
void EnsureOrd()
{
    if (!std::filesystem::exists(OrdPath()))
        SaveOrd();
}

// Writes every feature through OGR into a new file of the driver; false on a failure.
bool WriteOgr(const char* driverName, const std::string& path, char** layerOptions)
{
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!driver)
        return false;
    // An earlier file is removed so that the driver starts from nothing; a path that does not
    // exist is no error here.
    std::filesystem::remove(path);
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "features", nullptr, wkbUnknown, layerOptions);
    // From here on ok carries the first failure: later steps are skipped, but the cleanup at the
    // end still runs.
    bool ok = layer != nullptr;
    struct Field {
        const char* name;
        OGRFieldType type;
        OGRFieldSubType subtype;
        int width;
    };
    // Same order as kColumns. OGR has no separate field types for 16-bit integers and logicals, so
    // those two are integers with a subtype.
    const Field fields[] = {{"name", OFTString, OFSTNone, 16}, {"count", OFTInteger, OFSTNone, 0},
                            {"value", OFTReal, OFSTNone, 0},   {"code", OFTInteger, OFSTInt16, 0},
                            {"day", OFTDate, OFSTNone, 0},     {"flag", OFTInteger, OFSTBoolean, 0}};
    for (const Field& f : fields) {
        if (!ok)
            break;
        // The layer takes a copy of the definition, so it is destroyed here whether or not the
        // field was created.
        OGRFieldDefnH defn = OGR_Fld_Create(f.name, f.type);
        OGR_Fld_SetSubType(defn, f.subtype);
        OGR_Fld_SetWidth(defn, f.width);
        ok = OGR_L_CreateField(layer, defn, 1) == OGRERR_NONE;
        OGR_Fld_Destroy(defn);
    }
    // A GeoPackage commits once, as any bulk load into it does.
    const bool gpkg = std::strcmp(driverName, "GPKG") == 0;
    if (ok && gpkg)
        ok = GDALDatasetStartTransaction(ds, 0) == OGRERR_NONE;
    // One feature of each kind, its geometry moved in place for every feature.
    OGRFeatureDefnH defn = layer ? OGR_L_GetLayerDefn(layer) : nullptr;
    OGRFeatureH pointFeature = defn ? OGR_F_Create(defn) : nullptr;
    OGRFeatureH polygonFeature = defn ? OGR_F_Create(defn) : nullptr;
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // Runs to kVertices inclusive, which makes room for the closing point; after this the loop
    // just sets points in place and the ring never grows.
    for (int k = 0; k <= kVertices; ++k)
        OGR_G_AddPoint_2D(ring, 0, 0);
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    if (pointFeature && polygonFeature) {
        // The features take over the geometries here. That is why the cleanup destroys the
        // features alone when they exist, and the geometries themselves when they do not. The ring
        // already belongs to the polygon.
        OGR_F_SetGeometryDirectly(pointFeature, point);
        OGR_F_SetGeometryDirectly(polygonFeature, polygon);
    }
    for (int64_t i = 0; ok && i < kFeatures; ++i) {
        OGRFeatureH f = i < kPoints ? pointFeature : polygonFeature;
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        if (i < kPoints) {
            OGR_G_SetPoint_2D(g, 0, X(i), Y(i));
        } else {
            OGRGeometryH r = OGR_G_GetGeometryRef(g, 0);
            for (int k = 0; k < kVertices; ++k)
                OGR_G_SetPoint_2D(r, k, VertexX(i, k), VertexY(i, k));
            // The closing point is computed from vertex 0 again, so it equals the first point
            // exactly.
            OGR_G_SetPoint_2D(r, kVertices, VertexX(i, 0), VertexY(i, 0));
        }
        const Row row = RowOf(i);
        OGR_F_SetFieldString(f, 0, row.name);
        OGR_F_SetFieldInteger(f, 1, row.count);
        OGR_F_SetFieldDouble(f, 2, row.value);
        OGR_F_SetFieldInteger(f, 3, row.code);
        OGR_F_SetFieldDateTime(f, 4, row.date[0], row.date[1], row.date[2], 0, 0, 0, 0);
        OGR_F_SetFieldInteger(f, 5, row.flag);
        // Creating a feature writes the id it was given back into the feature. As the same feature
        // is used again, the id is cleared so that the driver assigns a new one instead of meeting
        // the previous id.
        OGR_F_SetFID(f, OGRNullFID);
        ok = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
    }
    if (pointFeature) {
        OGR_F_Destroy(pointFeature);
        OGR_F_Destroy(polygonFeature);
    } else {
        OGR_G_DestroyGeometry(point);
        OGR_G_DestroyGeometry(polygon);
    }
    // After a failure the transaction is not committed, and the function goes on to close the
    // dataset and return false.
    if (gpkg && ok)
        ok = GDALDatasetCommitTransaction(ds) == OGRERR_NONE;
    GDALClose(ds);
    return ok;
}

bool WriteFgb()
{
    // A null list makes CSLSetNameValue start a new one, which is freed here once the file is
    // written.
    char** options = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "NO");
    const bool ok = WriteOgr("FlatGeobuf", FgbPath(), options);
    CSLDestroy(options);
    return ok;
}

// Reads every feature of the file's first layer; the count read, -1 when it cannot be opened.
int64_t ReadOgr(const std::string& path, bool attributesOnly)
{
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return -1;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    if (attributesOnly) {
        // OGR_GEOMETRY is OGR's reserved name for the geometry among the ignored fields. The list
        // must end with a null pointer.
        const char* ignored[] = {"OGR_GEOMETRY", nullptr};
        OGR_L_SetIgnoredFields(layer, ignored);
    }
    OGR_L_ResetReading(layer);
    int64_t n = 0;
    int64_t sum = 0;
    // Each feature returned belongs to the caller and is destroyed within the loop. The sum uses
    // what was read, so the compiler cannot drop the work.
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        sum += OGR_F_GetFieldAsInteger(f, 1);
        if (!attributesOnly && OGR_F_GetGeometryRef(f))
            sum += OGR_G_GetPointCount(OGR_F_GetGeometryRef(f));
        OGR_F_Destroy(f);
        ++n;
    }
    benchmark::DoNotOptimize(sum);
    GDALClose(ds);
    return n;
}

void WriteOrd(benchmark::State& state)
{
    TheScene();
    // OV_Save reports success here as 2, while OV_Read is checked against 1 below.
    for (auto _ : state)
        if (SaveOrd() != 2)
            state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

void ReadOrd(benchmark::State& state)
{
    EnsureOrd();
    Scene& s = TheScene();
    for (auto _ : state) {
        COV_FileInfo file(&s.app);
        auto* layer = new CVectorLayer(&s.app);
        // The chain stops at the first step that fails. The row count at its end makes a read that
        // returns 1 but brings too few rows count as a failure.
        const bool ok = OV_Open(s.app.GetKor(), &file, OrdPath().c_str()) && OV_Prepare(&file, 0, nullptr, layer) &&
                        OV_Read(&file, 0, nullptr, layer, nullptr) == 1 &&
                        layer->GetTable()->GetRowCount() == kFeatures;
        // The file is closed and the layer deleted before the result is looked at, so a failed
        // iteration releases them too. Both are within the timed part.
        OV_Close(&file);
        layer->DeleteObject();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

// The table alone, into a layer that already holds one empty row per object as the object read
// leaves it.
void ReadOrdTable(benchmark::State& state)
{
    EnsureOrd();
    Scene& s = TheScene();
    // Maps row i of the file to row i of the layer, as the rows added below are numbered from 0 in
    // the same order.
    std::vector<int64_t> ids(kFeatures);
    for (int64_t i = 0; i < kFeatures; ++i)
        ids[static_cast<size_t>(i)] = i;
    for (auto _ : state) {
        // Adding 1,100,000 empty rows and opening the file are kept out of the time; the clock
        // runs for ReadVectorTable alone.
        state.PauseTiming();
        auto* layer = new CVectorLayer(&s.app);
        for (int64_t i = 0; i < kFeatures; ++i)
            layer->GetTable()->AddRow();
        COV_FileInfo file(&s.app);
        bool ok = OV_Open(s.app.GetKor(), &file, OrdPath().c_str()) && OV_Prepare(&file, 0, nullptr, layer);
        auto* context = static_cast<ORD_CONTEXT*>(file.context);
        state.ResumeTiming();
        // The test of ok comes first, so after a failed open or prepare the context is not
        // touched. The saved document holds one layer, and its item is the first.
        ok = ok && ReadVectorTable(*context->state, layer, context->state->items[0].get(), ids) == 1;
        state.PauseTiming();
        int32_t last = 0;
        // Checks the last row's count, 1099999 * 3 - 7 = 3299990, to show that the rows were read
        // through to the end. A missing cell leaves last at 0, which does not match.
        if (const void* cell = layer->GetTable()->GetColumnValue(kFeatures - 1, 1))
            std::memcpy(&last, cell, 4);
        ok = ok && last == RowOf(kFeatures - 1).count;
        OV_Close(&file);
        layer->DeleteObject();
        // The clock has to run again before the loop goes round, since the next iteration starts
        // by pausing it.
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("table read failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

void WriteFlatGeobuf(benchmark::State& state)
{
    for (auto _ : state)
        if (!WriteFgb())
            state.SkipWithError("FlatGeobuf write failed");
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

void ReadFlatGeobuf(benchmark::State& state)
{
    if (!std::filesystem::exists(FgbPath()))
        WriteFgb();
    // ReadOgr's -1 for a file that cannot be opened differs from kFeatures as well, so one
    // comparison covers both failures.
    for (auto _ : state)
        if (ReadOgr(FgbPath(), false) != kFeatures) {
            state.SkipWithError("FlatGeobuf read failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

void ReadGeoPackageAttributes(benchmark::State& state)
{
    // Written just when absent, ahead of the timed loop. Delete the file after a change to the
    // features, or the old rows are read.
    if (!std::filesystem::exists(GpkgPath()) && !WriteOgr("GPKG", GpkgPath(), nullptr)) {
        state.SkipWithError("GeoPackage write failed");
        return;
    }
    for (auto _ : state)
        if (ReadOgr(GpkgPath(), true) != kFeatures) {
            state.SkipWithError("GeoPackage read failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}

// The iteration count and the real-time flag are part of the names that main looks up, so change
// them there too.
BENCHMARK(WriteOrd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(WriteFlatGeobuf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadOrd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadFlatGeobuf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadOrdTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadGeoPackageAttributes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Registers the drivers once for all the benchmarks here; without it GDALGetDriverByName finds
    // none and WriteOgr returns false.
    GDALAllRegister();
    ov::bench::RateReporter rates("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&rates);
    // These are ratios of rates, not of times, so above 1 ours is the faster.
    PrintOrdRatio(rates, "write features/s", "WriteOrd/iterations:3/real_time", "WriteFlatGeobuf/iterations:3/real_time");
    PrintOrdRatio(rates, "read features/s", "ReadOrd/iterations:3/real_time", "ReadFlatGeobuf/iterations:3/real_time");
    PrintOrdRatio(rates, "table rows/s", "ReadOrdTable/iterations:3/real_time",
               "ReadGeoPackageAttributes/iterations:3/real_time");
    benchmark::Shutdown();
    return 0;
}
