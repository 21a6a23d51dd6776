// A MIF/MID pair of 100,000 Regions of 40 nodes with five columns, made by ogr2ogr: read with
// ReadObject and GetAttribute beside OGR's loop over the same file (the feature, its geometry,
// style string and every field), and the same records written with WriteObject, SetAttribute
// and WriteAttributes beside OGR's CreateFeature into a "MapInfo File" layer with FORMAT=MIF.
// The plug-in's OV_Read of the same file into a vector layer stands beside the same OGR loop, and
// its OV_Save of that layer beside OGR's CreateFeature. Prints ours / anchor of the times.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "MapInfoFile.h"
#include "SaveDocumentApp.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "platform/Numbers.h"
#include "services/FileManager.h"
#include "styles/StyleManager.h"
#include "support/RateReporter.h"
#include "vector/VectorLayer.h"

// This one stands outside the anonymous namespace and so has external linkage, while the
// benchmarks below use Dir(), which makes the same lookup.
std::string TestDir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

namespace {

constexpr int kObjects = 100000;
// The count includes the closing node, so a ring has 39 distinct points.
constexpr int kNodes = 40;

std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

// A file counts as present only if it can be opened for reading.
bool Exists(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// Ring i: 39 points on a circle around its own centre, closed by the first.
std::vector<CNode> Ring(int i)
{
    std::vector<CNode> ring;
    // Centres lie on a grid 1000 columns wide with a step of 150. Ring 2345 is in column 345 and
    // row 2, which gives cx = 451750 and cy = 6000300.
    const double cx = 400000.0 + (i % 1000) * 150.0;
    const double cy = 6000000.0 + (i / 1000) * 150.0;
    for (int k = 0; k < kNodes - 1; ++k) {
        const double a = 2 * M_PI * k / (kNodes - 1);
        // The terms in k pull the circle out of shape, by up to 4.69 in x and -24.86 in y at k =
        // 38. A ring is then about 133 high, still less than the step of 150, so neighbours do not
        // overlap.
        ring.push_back(CNode{cx + 60 * std::cos(a) + 0.123456 * k, cy + 60 * std::sin(a) - 0.654321 * k, 0});
    }
    // The closing node is a copy and not a computed point, so it equals the first one exactly.
    ring.push_back(ring.front());
    return ring;
}

// The values of record i in the columns name, code, area, ratio, day.
std::vector<std::string> Values(int i)
{
    // Record 8 gives code 53, area 2.00 and day 2024/03/09. The zero is added while i % 28 is
    // below 9 because the printed day is one higher: 8 becomes "09" and 9 becomes "10". Days stay
    // within 1 to 28.
    return {"Участок " + std::to_string(i), std::to_string(i * 7 - 3), ov::FormatFixed(i * 0.25, 2),
            ov::FormatShortest(i / 3.0), "2024/03/" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1)};
}

// The fixture, made once with ogr2ogr from a CSV.
std::string MakeFile()
{
    const std::string mif = Dir() + "/bench_mapinfo.mif";
    // Presence of both files is the only test. A change to kObjects, Ring or Values reaches the
    // fixture only after the old pair has been deleted.
    if (Exists(mif) && Exists(Dir() + "/bench_mapinfo.mid"))
        return mif;
    const std::string csv = Dir() + "/bench_mapinfo.csv";
    FILE* f = std::fopen(csv.c_str(), "wb");
    std::fprintf(f, "WKT,name,code,area,ratio,day\n");
    for (int i = 0; i < kObjects; ++i) {
        std::string wkt = "POLYGON ((";
        bool first = true;
        for (const CNode& n : Ring(i)) {
            if (!first)
                wkt += ',';
            first = false;
            wkt += ov::FormatShortest(n.x) + " " + ov::FormatShortest(n.y);
        }
        wkt += "))";
        const std::vector<std::string> v = Values(i);
        // The geometry is quoted because its points are separated by commas, which would otherwise
        // split it into columns.
        std::fprintf(f, "\"%s\",\"%s\",%s,%s,%s,%s\n", wkt.c_str(), v[0].c_str(), v[1].c_str(), v[2].c_str(),
                     v[3].c_str(), v[4].c_str());
    }
    std::fclose(f);
    // The .csvt beside the CSV gives the column types. Without it the CSV driver would take the
    // columns as strings, and the MIF would lose its integer, real and date columns.
    FILE* t = std::fopen((Dir() + "/bench_mapinfo.csvt").c_str(), "wb");
    std::fprintf(t, "\"WKT\",\"String(30)\",\"Integer\",\"Real(12.2)\",\"Real\",\"Date\"\n");
    std::fclose(t);
    // GEOM_POSSIBLE_NAMES turns the WKT column into the geometry and KEEP_GEOM_COLUMNS=NO drops it
    // from the attributes, so five columns remain. The names arrive as UTF-8 and are stored as
    // CP1251.
    const std::string command = "ogr2ogr -f \"MapInfo File\" -dsco FORMAT=MIF -lco ENCODING=CP1251 -nlt POLYGON " + mif +
                                " " + csv + " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO";
    // An empty path tells the caller that the conversion failed.
    if (std::system(command.c_str()) != 0)
        return "";
    return mif;
}

// Each iteration reads the whole pair with a new file object: the header, BeginData, then for each
// record the object, its attributes and NextObject, until IsEnd.
void OursRead(benchmark::State& state)
{
    const std::string path = MakeFile();
    int64_t objects = 0;
    for (auto _ : state) {
        Cfmt_mapinfoFile file;
        if (!file.ReadHeader(path.c_str())) {
            state.SkipWithError("ReadHeader failed");
            return;
        }
        file.BeginData();
        std::string value;
        size_t nodes = 0;
        // The count restarts in every iteration, so the check after the loop looks at the last
        // pass alone.
        objects = 0;
        while (!file.IsEnd()) {
            // ReadObject may give null or another type. Such a record adds no nodes but is still
            // counted as an object and has its attributes read.
            if (auto* r = static_cast<Cfmt_mapinfoObject*>(file.ReadObject()); r && r->type == MIF_REGION)
                nodes += static_cast<Cfmt_mapinfoRegion*>(r)->nodes.size();
            // One string takes all the values, so its storage can be reused from call to call.
            for (size_t c = 0; c < file.columns.size(); ++c)
                file.GetAttribute(static_cast<int>(c), value);
            file.NextObject();
            ++objects;
        }
        file.Reset();
        // The node total is used for nothing else. Handing it over here keeps the compiler from
        // dropping the work that produced it.
        benchmark::DoNotOptimize(nodes);
    }
    if (objects != kObjects)
        state.SkipWithError("wrong object count");
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void OgrRead(benchmark::State& state)
{
    GDALAllRegister();
    const std::string path = MakeFile();
    for (auto _ : state) {
        GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!ds) {
            state.SkipWithError("OGR open failed");
            return;
        }
        OGRLayer* layer = ds->GetLayer(0);
        const int fields = layer->GetLayerDefn()->GetFieldCount();
        size_t nodes = 0;
        size_t chars = 0;
        // GetNextFeature hands the feature to the caller, so each one has to be destroyed at the
        // end of the loop body.
        while (OGRFeature* feature = layer->GetNextFeature()) {
            // wkbFlatten removes the Z and M flags, so a polygon with heights would be counted
            // too.
            if (const OGRGeometry* g = feature->GetGeometryRef(); g && wkbFlatten(g->getGeometryType()) == wkbPolygon)
                nodes += static_cast<size_t>(g->toPolygon()->getExteriorRing()->getNumPoints());
            if (const char* s = feature->GetStyleString())
                chars += std::char_traits<char>::length(s);
            // Asking for each field as a string makes OGR format the numbers and the date, as the
            // other reader also delivers text.
            for (int i = 0; i < fields; ++i)
                chars += std::char_traits<char>::length(feature->GetFieldAsString(i));
            OGRFeature::DestroyFeature(feature);
        }
        benchmark::DoNotOptimize(nodes);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The records and values that both writers write.
struct Records {
    std::vector<std::unique_ptr<Cfmt_mapinfoRegion>> regions;
    std::vector<std::vector<std::string>> values;   // Windows-1251
    Records()
    {
        for (int i = 0; i < kObjects; ++i) {
            auto r = std::make_unique<Cfmt_mapinfoRegion>();
            r->AddSection();
            r->nodes = Ring(i);
            r->pen = {1, 2, 0};
            r->brush = {2, 0xFFFFFF, kMapInfoNoColour};
            regions.push_back(std::move(r));
            std::vector<std::string> v = Values(i);
            // The Cyrillic name gives way to Latin letters, whose bytes are the same in
            // Windows-1251 and UTF-8, so both writers can take the string unconverted.
            v[0] = "Uchastok " + std::to_string(i);
            // The later slash goes first, so that position 4 is still right for the other:
            // 2024/03/09 becomes 2024/0309 and then 20240309.
            v[4].erase(7, 1).erase(4, 1);   // the MID's YYYYMMDD
            values.push_back(std::move(v));
        }
    }
};

// The records are built once, at the first call. Both writers fetch them before their loops, so
// building the 100,000 rings is not timed.
const Records& TheRecords()
{
    static const Records records;
    return records;
}

void OursWrite(benchmark::State& state)
{
    const Records& records = TheRecords();
    const std::string path = Dir() + "/bench_mapinfo_ours.mif";
    for (auto _ : state) {
        Cfmt_mapinfoFile file;
        // The columns stand in the order of Values(), because SetAttribute below addresses them by
        // position.
        file.columns = {{"name", 1, 30, 0}, {"code", 2, 0, 0}, {"area", 4, 12, 2}, {"ratio", 5, 0, 0}, {"day", 6, 0, 0}};
        if (!file.WriteHeader(path.c_str())) {
            state.SkipWithError("WriteHeader failed");
            return;
        }
        for (int i = 0; i < kObjects; ++i) {
            // One record is an object, then its five values, then WriteAttributes. Keeping this
            // order in each pass pairs the n-th object with the n-th row of attributes.
            file.WriteObject(*records.regions[static_cast<size_t>(i)]);
            const std::vector<std::string>& v = records.values[static_cast<size_t>(i)];
            for (size_t c = 0; c < v.size(); ++c)
                file.SetAttribute(static_cast<int>(c), v[c]);
            file.WriteAttributes();
        }
        file.Reset();
        // Failure is asked for once per file, after Reset, and not for each record.
        if (file.HasFailed())
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void OgrWrite(benchmark::State& state)
{
    GDALAllRegister();
    const Records& records = TheRecords();
    // The geometries are converted before the loop, so the anchor's time leaves out building them
    // from nodes.
    std::vector<std::unique_ptr<OGRPolygon>> polygons;
    for (const auto& r : records.regions) {
        auto ring = std::make_unique<OGRLinearRing>();
        for (const CNode& n : r->nodes)
            ring->addPoint(n.x, n.y);
        auto polygon = std::make_unique<OGRPolygon>();
        // addRingDirectly takes over the ring, hence release(): the unique_ptr must not delete it
        // a second time.
        polygon->addRingDirectly(ring.release());
        polygons.push_back(std::move(polygon));
    }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
    const std::string path = Dir() + "/bench_mapinfo_ogr.mif";
    for (auto _ : state) {
        // The file of the previous iteration, or of an earlier run, is removed first so that
        // Create starts with a free path.
        driver->Delete(path.c_str());
        const char* options[] = {"FORMAT=MIF", nullptr};
        // The dataset is closed by its unique_ptr at the end of the loop body, so flushing and
        // closing the file are part of the measured time.
        GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(options)));
        if (!ds) {
            state.SkipWithError("OGR create failed");
            return;
        }
        OGRLayer* layer = ds->CreateLayer("bench_mapinfo_ogr", nullptr, wkbPolygon, nullptr);
        OGRFieldDefn name("name", OFTString);
        name.SetWidth(30);
        OGRFieldDefn area("area", OFTReal);
        area.SetWidth(12);
        area.SetPrecision(2);
        OGRFieldDefn code("code", OFTInteger), ratio("ratio", OFTReal), day("day", OFTDate);
        // The definitions are declared in another order, but this list sets the field indexes:
        // name 0, code 1, area 2, ratio 3, day 4, as in Values().
        for (OGRFieldDefn* f : {&name, &code, &area, &ratio, &day})
            layer->CreateField(f);
        for (int i = 0; i < kObjects; ++i) {
            OGRFeature feature(layer->GetLayerDefn());
            // SetGeometry stores a copy, so the same polygons serve every iteration.
            feature.SetGeometry(polygons[static_cast<size_t>(i)].get());
            feature.SetStyleString("BRUSH(fc:#ffffff);PEN(w:1px,c:#000000)");
            const std::vector<std::string> v = Values(i);
            // Only the name comes from the shared records. The date is taken from Values() with
            // its slashes, a form that OGR parses for a date field.
            for (int c = 0; c < 5; ++c)
                feature.SetField(c, c == 0 ? records.values[static_cast<size_t>(i)][0].c_str() : v[static_cast<size_t>(c)].c_str());
            if (layer->CreateFeature(&feature) != OGRERR_NONE) {
                state.SkipWithError("CreateFeature failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The program as the plug-in sees it: documents, the registry with fmt_mapinfo.so and the
// style manager.
class PluginApp : public SaveApp {
public:
    // The handle is kept because both plug-in benchmarks look up their entry points in it.
    PluginApp() { module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_mapinfo.so"); }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    CManagerVectorStyle manager;
    void* module = nullptr;
};

// The application is created once and never deleted, so no destructor of it runs at exit.
PluginApp& ThePluginApp()
{
    static PluginApp* app = new PluginApp;
    return *app;
}

void PluginRead(benchmark::State& state)
{
    const std::string path = MakeFile();
    PluginApp& app = ThePluginApp();
    // dlsym returns an untyped address and the casts are not checked by the compiler, so these
    // types must match the signatures of the plug-in's functions.
    auto open = reinterpret_cast<OV_OpenProc>(dlsym(app.module, "OV_Open"));
    auto read = reinterpret_cast<OV_READ_PROC>(dlsym(app.module, "OV_Read"));
    auto close = reinterpret_cast<OV_CloseProc>(dlsym(app.module, "OV_Close"));
    if (!open || !read || !close) {
        state.SkipWithError("fmt_mapinfo.so missing");
        return;
    }
    Ckor_Document* document = app.NewDocument();
    int64_t objects = 0;
    for (auto _ : state) {
        CFileInfo file(&app);
        if (!open(app.GetKor(), &file, path.c_str())) {
            state.SkipWithError("OV_Open failed");
            return;
        }
        // The layer is made from the first item of the file description that OV_Open filled. Being
        // declared after the file, it is also destroyed before it.
        std::unique_ptr<COV_Object> layer(Ckor_Layer::CreateLayer(app.GetKor(), nullptr, file.GetItem(0)));
        // The dynamic_cast gives null if the layer's object is not a vector layer, and the next
        // test then stops the benchmark.
        auto* vector = dynamic_cast<CVectorLayer*>(static_cast<Ckor_Layer*>(layer.get())->GetObjectA());
        if (!vector || !read(&file, 0, document, vector, nullptr)) {
            state.SkipWithError("OV_Read failed");
            return;
        }
        objects = vector->GetPolygonCount();
        close(&file);
    }
    if (objects != kObjects)
        state.SkipWithError("wrong object count");
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void PluginSave(benchmark::State& state)
{
    PluginApp& app = ThePluginApp();
    auto save = reinterpret_cast<OV_SaveProc>(dlsym(app.module, "OV_Save"));
    Ckor_Document* document = app.NewDocument();
    // The fixture is loaded into the document here, ahead of the loop, so only saving is timed. A
    // negative result from AddLayer means that it was not added.
    if (!save || !document || document->GetLayers()->AddLayer(MakeFile().c_str(), 1, 0, -1) < 0) {
        state.SkipWithError("the layer could not be read");
        return;
    }
    const std::string path = Dir() + "/bench_mapinfo_plugin.mif";
    for (auto _ : state) {
        CFileInfo file(&app);
        // Each save starts from a new file description, filled from the document's layers.
        document->GetLayers()->SetLayersFileInfo(&file);
        // Only a return value of 2 counts as success, and any other ends the benchmark.
        if (save(app.GetKor(), &file, document, path.c_str(), 0) != 2) {
            state.SkipWithError("OV_Save failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The fixed number of iterations becomes part of the name as "/iterations:3". Changing it here
// means changing the names in main as well.
BENCHMARK(PluginRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PluginSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OgrRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OgrWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The line is printed only if ours has a time and the anchor's is above zero, which avoids a
// division by zero. With 300 ms against 600 ms it shows 0.50.
void PrintRatio(const ov::bench::RateReporter& reporter, const char* ours, const char* anchor)
{
    reporter.Pair(ours, anchor);
    if (reporter.HasTime(ours) && reporter.Time(anchor) > 0)
        std::printf("%s / %s = %.2f\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "OursRead/iterations:3", "OgrRead/iterations:3");
    PrintRatio(reporter, "OursWrite/iterations:3", "OgrWrite/iterations:3");
    // The OGR results serve twice, as anchors for the file class and for the plug-in.
    PrintRatio(reporter, "PluginRead/iterations:3", "OgrRead/iterations:3");
    PrintRatio(reporter, "PluginSave/iterations:3", "OgrWrite/iterations:3");
    benchmark::Shutdown();
    return 0;
}
