// The vector layer beside its anchors, in one run, each ratio printed at the end (ours / anchor
// in time; below 1 is faster):
// - a full draw of a 200 000-object layer (polylines, polygons with a hole, point sets) through a
//   1920 x 1080 map view, against QPainter's drawPolyline, drawPolygon (odd-even) and drawPoints
//   of the same client coordinates into a QImage of that size;
// - TransformProjection of a layer of 10^6 vertices (10^4 lines of 100) from EPSG:4326 to
//   EPSG:32637 with the GDAL engine, against one batched OGRCoordinateTransformation::Transform
//   over the same points, and against ogr2ogr -t_srs on the same lines as GeoJSON.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "TestFiles.h"
#include "TextStyleSupport.h"
#include "ViewFixture.h"
#include "geo/OgrConversion.h"
#include "support/RateReporter.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"

namespace {

// The size serves three places that must agree: the ranges of the generated coordinates, the view,
// and the QImage that QPainter draws into.
constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kObjects = 200000;
// kLines x kVertices is the 10^6 in the benchmark names, which are plain text and don't follow a
// change here.
constexpr int kLines = 10000;
constexpr int kVertices = 100;

// ---------------------------------------------------------------- the draw

// One object of the drawn layer in ground units: its kind and its vertices (for a polygon the
// outer ring of four, then the hole of four).
struct DrawnObject {
    int kind;
    std::vector<COV_Point3DD> points;
};

// Built once from a fixed seed and read by both draw benchmarks, so the view and QPainter get the
// same shapes in the same order.
const std::vector<DrawnObject>& DrawnObjects()
{
    static const std::vector<DrawnObject> objects = [] {
        std::vector<DrawnObject> v;
        v.reserve(kObjects);
        std::mt19937 random(7);
        // Ground y grows upward and client y downward, so the field lies below zero: x from 0 to
        // 1919, y from -1079 to 0. Shapes extend up to 40 units right of and below their anchor
        // point, so some stick out of the field.
        std::uniform_real_distribution<double> x(0, kW - 1), y(-(kH - 1), 0), size(2, 40);
        for (int i = 0; i < kObjects; ++i) {
            const double x0 = x(random), y0 = y(random), s = size(random);
            // Takes the value below OV_VECTOR_LINE, the value itself and the one above in turn,
            // which relies on the point and polygon kinds being its direct neighbours. Of 200 000
            // objects the first two values get 66 667 each and the third 66 666.
            DrawnObject o{OV_VECTOR_LINE + i % 3 - 1, {}};
            switch (o.kind) {
            case OV_VECTOR_POINT:
                o.points = {{x0, y0, 0}, {x0 + s, y0 - s, 0}};
                break;
            case OV_VECTOR_LINE:
                // A zigzag of five vertices. With s = 12 the x offsets are 0, 3, 6, 9, 12 and the
                // y offsets 0, 4, 0, 4, 0.
                for (int k = 0; k < 5; ++k)
                    o.points.emplace_back(x0 + k * s / 4, y0 + (k % 2 ? s / 3 : 0), 0);
                break;
            default:
                // A square of side s with a square hole from s/4 to s/2 on both axes: for s = 40
                // the hole spans 10 to 20. Neither ring repeats its first vertex, and both run the
                // same way round, so the hole shows under the odd-even rule but would be filled
                // under a winding one.
                o.points = {{x0, y0, 0},
                            {x0 + s, y0, 0},
                            {x0 + s, y0 - s, 0},
                            {x0, y0 - s, 0},
                            {x0 + s / 4, y0 - s / 4, 0},
                            {x0 + s / 2, y0 - s / 4, 0},
                            {x0 + s / 2, y0 - s / 2, 0},
                            {x0 + s / 4, y0 - s / 2, 0}};
                break;
            }
            v.push_back(std::move(o));
        }
        return v;
    }();
    return objects;
}

// Supplies a style manager of its own for the drawing. It is a member, so it lives as long as the
// app that hands out its address.
class DrawBenchApp : public ViewApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &styles; }
    texttest::TextStyleManager styles;
};

// The whole stage for the draw: app, document, filled layer and a shown view. The app is the first
// member and therefore destroyed last, after everything that was built on it.
struct DrawScene {
    DrawBenchApp app;
    CViewDoc* doc = nullptr;
    std::unique_ptr<COrvView> view;
    CVectorLayer* layer = nullptr;

    DrawScene()
    {
        doc = MakeDocument(app, kW, kH);
        COV_ObjectInfo info(&app, "VECTOR", -1);
        const int index = doc->GetLayers()->AddLayer(&info, 0);
        // Borrowed from the document's layer list, so the destructor doesn't delete it but empties
        // the list.
        layer = dynamic_cast<CVectorLayer*>(doc->GetLayers()->GetLayer(index)->GetObjectA());
        Ckor_VectorObjectStream s(layer, 2);
        for (const DrawnObject& d : DrawnObjects()) {
            Ckor_VectorObject* o = layer->CreateObject(d.kind);
            // A copy in the plain point type and in writable memory, as the Set and Add calls take
            // a non-const pointer.
            std::vector<tagOV_POINT3DD> p(d.points.begin(), d.points.end());
            if (d.kind == OV_VECTOR_POINT) {
                o->GetObjPoint()->SetPoints(int(p.size()), p.data());
            } else if (d.kind == OV_VECTOR_LINE) {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, int(p.size()), p.data());
                // Black and one unit wide, to match the pen DrawQPainter sets for its polylines.
                o->GetObjLine()->SetStyle(0x000000, 1);
            } else {
                // Part 0 is the outer ring, vertices 0 to 3, and part 1 the hole, vertices 4 to 7,
                // in the order DrawnObjects lists them.
                o->GetObjPolygon()->SetPolygonSize(2);
                o->GetObjPolygon()->AddPoints(0, 4, p.data());
                o->GetObjPolygon()->AddPoints(1, 4, p.data() + 4);
            }
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        CGeoInfo* g = layer->GetGeoInfoA();
        // One ground unit per pixel, the scale the coordinate ranges in DrawnObjects are laid out
        // for.
        g->pixelWidth = g->pixelHeight = 1;
        // The grid is brought up to date through the stream that is still open for writing. The
        // stream is then stopped before a view is attached, so drawing starts on a finished layer.
        layer->UpdateGrid(&s);
        s.Stop();
        view = std::make_unique<COrvView>(&app);
        view->resize(kW, kH);
        view->show();
        view->SetDocument(doc);
        // A first full draw is done here, so the one-time costs of showing the view stay out of
        // the timed redraws.
        view->RedrawView(nullptr, 1, -1);
        view->WaitIdle(60000);
    }
    ~DrawScene()
    {
        // Taken down in the reverse order of building: the view lets go of the document and is
        // destroyed before the layers are removed and the document closed, so that it can't reach
        // for either.
        view->SetDocument(nullptr);
        view.reset();
        doc->GetLayers()->RemoveAll(0);
        CloseDocument(doc);
    }
};

// Shared by both draw benchmarks and made by whichever runs first. main deletes it before
// returning, so the view isn't left to static destruction.
DrawScene* g_draw = nullptr;

DrawScene& Draw()
{
    if (!g_draw)
        g_draw = new DrawScene;
    return *g_draw;
}

void DrawOurs(benchmark::State& state)
{
    DrawScene& scene = Draw();
    for (auto _ : state) {
        // RedrawView alone would time just the request. Waiting until the view is idle makes an
        // iteration cover the drawing to its end.
        scene.view->RedrawView(nullptr, 1, -1);
        scene.view->WaitIdle(60000);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void DrawQPainter(benchmark::State& state)
{
    // The scene is needed here too, for its coordinate conversion, even when a filter runs this
    // benchmark alone.
    DrawScene& scene = Draw();
    // The same client coordinates as the view's own conversion gives.
    std::vector<std::vector<QPoint>> client;
    client.reserve(DrawnObjects().size());
    for (const DrawnObject& d : DrawnObjects()) {
        std::vector<ov::POINT> p(d.points.size());
        // All points are converted ahead of the loop, so the anchor's figure holds the painting
        // and no conversion.
        scene.view->GetCoordView()->GeoPointsToClient(d.points.data(), p.data(), int(p.size()));
        std::vector<QPoint> q;
        for (const ov::POINT& c : p)
            q.emplace_back(c.x, c.y);
        client.push_back(std::move(q));
    }
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing the image and opening the painter are inside the timing, since a full redraw
        // starts from an empty picture as well.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (size_t i = 0; i < client.size(); ++i) {
            const std::vector<QPoint>& q = client[i];
            switch (DrawnObjects()[i].kind) {
            case OV_VECTOR_POINT:
                painter.setPen(QPen(Qt::black, 1));
                painter.drawPoints(q.data(), int(q.size()));
                break;
            case OV_VECTOR_LINE:
                painter.setPen(QPen(Qt::black, 1));
                painter.drawPolyline(q.data(), int(q.size()));
                break;
            default: {
                QPainterPath path;
                path.setFillRule(Qt::OddEvenFill);
                // A point in the hole lies inside both subpaths, and two is even, so it stays
                // unfilled. The rings need no closing vertex, as filling closes each subpath by
                // itself. Building the path is part of the measured work.
                path.addPolygon(QPolygon(QList<QPoint>(q.begin(), q.begin() + 4)));
                path.addPolygon(QPolygon(QList<QPoint>(q.begin() + 4, q.end())));
                // Painter state carries over from one object to the next, so every case sets its
                // own pen. The brush may stay set, because drawPoints and drawPolyline don't fill.
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 255, 0));
                painter.drawPath(path);
                break;
            }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// ---------------------------------------------------------------- the reprojection

struct Vertices {
    std::vector<double> x, y;
};

const Vertices& LineVertices()
{
    static const Vertices v = [] {
        Vertices out;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> lon(36.5, 41.5), lat(50.5, 59.5);
        for (int l = 0; l < kLines; ++l) {
            const double x0 = lon(random), y0 = lat(random);
            for (int k = 0; k < kVertices; ++k) {
                out.x.push_back(x0 + k * 1e-3);
                out.y.push_back(y0 + (k % 2) * 1e-3);
            }
        }
        return out;
    }();
    return v;
}

void SetBenchEpsg(CGeoInfo* geo, int code)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(code);
    // EPSG:4326 puts latitude first. The traditional order makes x the longitude, which is how
    // LineVertices stores its points.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
}

struct BenchLayerDeleter {
    void operator()(CVectorLayer* l) const { l->DeleteObject(); }
};
using BenchLayerPtr = std::unique_ptr<CVectorLayer, BenchLayerDeleter>;

// Builds a fresh layer in EPSG:4326 from the shared vertices. One line object and one point buffer
// are refilled for all lines, which relies on AddObject taking the content at once. The stream is
// a local, so it is closed before the caller gets the layer.
BenchLayerPtr MakeLinesLayer(FakeApp* app)
{
    BenchLayerPtr layer(new CVectorLayer(app));
    SetBenchEpsg(layer->GetGeoInfoA(), 4326);
    const Vertices& v = LineVertices();
    Ckor_VectorObjectStream s(layer.get(), 2);
    Ckor_VectorObject* line = layer->CreateObject(OV_VECTOR_LINE);
    line->GetObjLine()->SetNumSection(1);
    std::vector<tagOV_POINT3DD> p(kVertices);
    for (int l = 0; l < kLines; ++l) {
        for (int k = 0; k < kVertices; ++k)
            p[size_t(k)] = {v.x[size_t(l * kVertices + k)], v.y[size_t(l * kVertices + k)], 0};
        line->GetObjLine()->SetPoints(0, kVertices, p.data());
        s.AddObject(line, 0);
    }
    Ckor_VectorObject::DeleteObject(line);
    layer->UpdateGrid(&s);
    return layer;
}

void TransformProjectionOurs(benchmark::State& state)
{
    FakeApp app;
    for (auto _ : state) {
        state.PauseTiming();
        // The transformation changes the layer itself, so each iteration needs a new one in
        // degrees. It is built and freed with the clock stopped.
        BenchLayerPtr layer = MakeLinesLayer(&app);
        // The target starts as a copy of the layer's own description, and just its projection is
        // replaced.
        CGeoInfo target(*layer->GetGeoInfoA());
        SetBenchEpsg(&target, 32637);
        state.ResumeTiming();
        layer->TransformProjection(&target, 1);
        state.PauseTiming();
        layer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kVertices);
}

void TransformBatchedOgr(benchmark::State& state)
{
    OGRSpatialReference from, to;
    from.importFromEPSG(4326);
    to.importFromEPSG(32637);
    // Both systems need this order. Without it on the source, the arrays would be read as latitude
    // and longitude, swapped.
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &to));
    for (auto _ : state) {
        state.PauseTiming();
        // Transform overwrites its input. A second pass over the same arrays would take metres for
        // degrees, hence a new copy per iteration, made off the clock.
        Vertices v = LineVertices();
        state.ResumeTiming();
        ct->Transform(int(v.x.size()), v.x.data(), v.y.data(), nullptr);
        benchmark::DoNotOptimize(v.x.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines * kVertices);
}

std::string BenchDir()
{
    static const std::string dir = MakeProcessTestDir("/tmp", "bench-vector-layer");
    return dir;
}

// The lines as GeoJSON in EPSG:4326, written once through OGR.
std::string LinesGeoJson()
{
    static std::string path;
    // The path doubles as the mark that the file exists, so it is assigned last, after the dataset
    // is closed.
    if (!path.empty())
        return path;
    // The drivers must be registered before one can be looked up by name, and main doesn't do it.
    GDALAllRegister();
    const std::string file = BenchDir() + "/lines.geojson";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GeoJSON");
    std::unique_ptr<GDALDataset> ds(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    OGRLayer* layer = ds->CreateLayer("lines", &srs, wkbLineString, nullptr);
    const Vertices& v = LineVertices();
    for (int l = 0; l < kLines; ++l) {
        OGRLineString line;
        for (int k = 0; k < kVertices; ++k)
            line.addPoint(v.x[size_t(l * kVertices + k)], v.y[size_t(l * kVertices + k)]);
        std::unique_ptr<OGRFeature> f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        f->SetGeometry(&line);
        if (layer->CreateFeature(f.get()) != OGRERR_NONE)
            break;
    }
    // Closing the dataset writes out what is buffered and ends the JSON, so it has to happen
    // before ogr2ogr reads the file.
    ds.reset();
    path = file;
    return path;
}

// Measures a whole command: starting the process, parsing the input, transforming and writing. Its
// ratio therefore covers far more than the arithmetic that TransformBatchedOgr times. The input
// file is made before the loop.
void TransformOgr2ogr(benchmark::State& state)
{
    const std::string in = LinesGeoJson();
    const std::string out = BenchDir() + "/lines-utm.geojson";
    for (auto _ : state) {
        // The former iteration's output goes first, because ogr2ogr does not simply write over an
        // existing file.
        std::remove(out.c_str());
        if (!RunCommand("ogr2ogr -f GeoJSON -t_srs EPSG:32637 " + out + " " + in)) {
            // After SkipWithError the loop has to be left by hand; the run is then reported as an
            // error instead of a time.
            state.SkipWithError("ogr2ogr failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines * kVertices);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs its application object before any widget exists, and the draw benchmarks create the
    // view.
    EnsureApplication();
    benchmark::RegisterBenchmark("Draw/2e5/ours", DrawOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Draw/2e5/qpainter", DrawQPainter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TransformProjection/1e6/ours", TransformProjectionOurs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Transform/1e6/ogr-batched", TransformBatchedOgr)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Transform/1e6/ogr2ogr", TransformOgr2ogr)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in time (below 1: faster):\n");
    // Runs with a fixed iteration count are reported with "/iterations:3" appended, so the lookup
    // names carry it while the registered ones don't.
    const std::pair<const char*, const char*> pairs[] = {
        {"Draw/2e5/ours", "Draw/2e5/qpainter"},
        {"TransformProjection/1e6/ours/iterations:3", "Transform/1e6/ogr-batched/iterations:3"},
        {"TransformProjection/1e6/ours/iterations:3", "Transform/1e6/ogr2ogr/iterations:3"}};
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    for (const auto& [ours, anchor] : pairs)
        if (reporter.HasTime(ours) && reporter.HasTime(anchor))
            std::printf("  %-42s / %-40s = %.2f\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor));
    delete g_draw;
    benchmark::Shutdown();
    return 0;
}
