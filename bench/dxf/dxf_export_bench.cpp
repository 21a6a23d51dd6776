// The plug-in's OV_Save of one vector layer of 100,000 five-vertex polylines and 100,000 points
// beside GDAL's DXF driver writing the same features from a Memory layer (GDALVectorTranslate
// with -f DXF, what ogr2ogr -f DXF does), in process. Prints ours / anchor of the times.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SaveDocumentApp.h"
#include "context/Layers.h"
#include "services/FileManager.h"
#include "styles/StyleManager.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

// Builds the same 200,000 features twice, as a layer of a project document and as a GDAL Memory
// dataset, and times how long each side takes to save them as DXF. Vertex and PointAt supply the
// coordinates for both. Document and MemorySource build on first use and keep the result, and each
// benchmark calls its builder ahead of the loop, so building is not timed. Output goes to one test
// directory, chosen on the first call and kept for the whole process.
std::string TestDir()
{
    static const std::string dir = MakeProcessTestDir("/tmp", "dxf-export-bench");
    return dir;
}

namespace {

constexpr int kLines = 100000;
constexpr int kPoints = 100000;

// Loads the plug-in on construction and keeps its handle in module, where OursSave looks up the
// save function. The manager is a member, so it exists before the constructor's body runs the
// load.
class PluginApp : public SaveApp {
public:
    PluginApp() { module = LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_dxf.so"); }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    CManagerVectorStyle manager;
    void* module = nullptr;
};

PluginApp& App()
{
    static PluginApp* app = new PluginApp;
    return *app;
}

// Ground coordinates of a projected system, with all their digits.
tagOV_POINT3DD Vertex(int i, int k)
{
    // 500 polylines to a row, each a zigzag of five vertices. For i = 501, k = 1 column and row
    // are both 1: x = 7412345.67 + 37.25 + 3.125 = 7412386.045 and y = 6123456.78 + 41.5 + 2.75 =
    // 6123501.03. A polyline is 12.5 wide, less than the step of 37.25, so neighbours stay apart.
    return {7412345.67 + (i % 500) * 37.25 + k * 3.125, 6123456.78 + (i / 500) * 41.5 + (k % 2) * 2.75, 0.0};
}

// Points fill 250 rows of 400; point 401 is the second in the second row, at (7400013.625,
// 6100017.625).
tagOV_POINT3DD PointAt(int i)
{
    return {7400000.125 + (i % 400) * 13.5, 6100000.375 + (i / 400) * 17.25, 0.0};
}

// The document, made once.
SaveDoc* Document()
{
    // The lambda runs on the first call only. A null result is kept as well, so later calls do not
    // try again.
    static SaveDoc* document = [] {
        SaveDoc* d = App().NewDocument();
        COV_VectorInfo info(&App());
        // Failure falls through: no document gives index -1, a negative index gives no layer, and
        // an object of another type makes dynamic_cast return null.
        const int index = d ? d->GetLayers()->AddLayer(&info, 0) : -1;
        auto* layer = index < 0 ? nullptr : dynamic_cast<CVectorLayer*>(d->GetLayers()->GetLayer(index)->GetObjectA());
        // The cast gives this return the same type as the one at the end; a lambda with a deduced
        // type needs both to agree, and a bare nullptr would not compile.
        if (!layer)
            return static_cast<SaveDoc*>(nullptr);
        Ckor_VectorObjectStream stream(layer, 2);
        for (int i = 0; i < kLines; ++i) {
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
            tagOV_POINT3DD points[5];
            for (int k = 0; k < 5; ++k)
                points[k] = Vertex(i, k);
            o->GetObjLine()->SetNumSection(1);
            o->GetObjLine()->SetPoints(0, 5, points);
            VECTOR_LINE_STYLE s{0x0000FF, 1, 1.0, 0, nullptr};
            o->GetObjLine()->SetStyle(&s);
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        for (int i = 0; i < kPoints; ++i) {
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
            tagOV_POINT3DD p = PointAt(i);
            o->GetObjPoint()->SetPoints(1, &p);
            VECTOR_POINT_STYLE s{0x00FF00, 5, 5.0, 0.0, 0, nullptr};
            o->GetObjPoint()->SetStyle(&s);
            stream.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&stream);
        return d;
    }();
    return document;
}

// The same features in a Memory layer, made once.
GDALDataset* MemorySource()
{
    static GDALDataset* source = [] {
        GDALAllRegister();
        GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
        GDALDataset* data = memory ? memory->Create("", 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
        OGRLayer* layer = data ? data->CreateLayer("entities", nullptr, wkbUnknown, nullptr) : nullptr;
        if (!layer)
            return data;
        for (int i = 0; i < kLines; ++i) {
            // SetGeometry and CreateFeature copy what they are given, so the feature and its
            // geometry can live on the stack.
            OGRFeature f(layer->GetLayerDefn());
            OGRLineString line;
            for (int k = 0; k < 5; ++k)
                line.addPoint(Vertex(i, k).x, Vertex(i, k).y);
            f.SetGeometry(&line);
            f.SetStyleString("PEN(c:#ff0000)");
            ov::bench::MustSucceed(layer->CreateFeature(&f), "adding a feature");
        }
        for (int i = 0; i < kPoints; ++i) {
            OGRFeature f(layer->GetLayerDefn());
            OGRPoint p(PointAt(i).x, PointAt(i).y, 0.0);
            f.SetGeometry(&p);
            f.SetStyleString("PEN(c:#00ff00)");
            ov::bench::MustSucceed(layer->CreateFeature(&f), "adding a feature");
        }
        return data;
    }();
    return source;
}

void OursSave(benchmark::State& state)
{
    SaveDoc* document = Document();
    auto save = App().module ? reinterpret_cast<OV_SaveProc>(dlsym(App().module, "OV_Save")) : nullptr;
    if (!document || !save) {
        state.SkipWithError("no document or no fmt_dxf.so");
        return;
    }
    const std::string path = TestDir() + "/ours.dxf";
    for (auto _ : state) {
        // Removing the previous output is kept out of the time, so each pass writes a new file.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        CFileInfo file(&App());
        document->GetLayers()->SetLayersFileInfo(&file);
        // 2 is the one result taken as success; any other ends the run with an error.
        if (save(App().GetKor(), &file, document, path.c_str(), 0) != 2) {
            state.SkipWithError("OV_Save failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (kLines + kPoints));
}

void OgrSave(benchmark::State& state)
{
    GDALDataset* source = MemorySource();
    if (!source) {
        state.SkipWithError("no Memory layer");
        return;
    }
    const std::string path = TestDir() + "/ogr.dxf";
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        char* argv[] = {const_cast<char*>("-f"), const_cast<char*>("DXF"), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv, nullptr);
        GDALDatasetH in = GDALDataset::ToHandle(source);
        int error = 0;
        GDALDatasetH out = GDALVectorTranslate(path.c_str(), nullptr, 1, &in, options, &error);
        // Freed before the result is checked, so the failure path needs no release of its own.
        GDALVectorTranslateOptionsFree(options);
        if (!out) {
            state.SkipWithError("GDALVectorTranslate failed");
            return;
        }
        // Closing belongs to the timing: GDAL's DXF driver completes the file when the dataset is
        // closed.
        GDALClose(out);
    }
    state.SetItemsProcessed(state.iterations() * (kLines + kPoints));
}

// The fixed count becomes part of the run name, which main must spell as OursSave/iterations:3.
BENCHMARK(OursSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OgrSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("OursSave/iterations:3", "OgrSave/iterations:3");
    // Prints nothing unless both runs have a time, which also avoids dividing by zero. A result of
    // 0.50 means half the anchor's time.
    if (reporter.HasTime("OursSave/iterations:3") && reporter.Time("OgrSave/iterations:3") > 0)
        std::printf("OursSave / OgrSave = %.2f\n",
                    reporter.Time("OursSave/iterations:3") / reporter.Time("OgrSave/iterations:3"));
    benchmark::Shutdown();
    return 0;
}
