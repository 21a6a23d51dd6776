// The selection beside GEOS and QPainter: the surface region of 100 items of 1,000 vertices
// beside GEOSUnaryUnion, 10^6 point tests beside a prepared GEOS geometry, drawing those items
// into a 2000 x 2000 surface beside QPainter::drawPolygon of the same client points, and the
// text worker over 1,000 pictures of 64 x 16 beside QPainter::drawImage.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <geos_c.h>

#include "support/RateReporter.h"
#include "context/Kor.h"
#include "document/LayerMerge.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterBenchApp.h"

namespace {

// Times four jobs, each through the project's own code and through a library that serves as its
// anchor. Both sides of a pair get equal input, built before the timing loop, and report the same
// number of items per iteration, so the ratio of their rates is a plain ratio of speed. main
// registers the runs by name, lets the reporter gather their rates, then looks those up through
// kPairs.
constexpr int kItems = 100;
constexpr int kVertices = 1000;

// Star-shaped rings spread over a 2000 x 2000 square.
std::vector<std::vector<std::pair<double, double>>> Rings()
{
    // The fixed seed makes each call return the same rings, so the separate calls in FillLayer,
    // Geos and PainterDraw work on equal shapes.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> centre(200, 1800), radius(60, 180), wobble(0.7, 1.0);
    std::vector<std::vector<std::pair<double, double>>> rings(kItems);
    for (auto& ring : rings) {
        const double cx = centre(random), cy = centre(random), r = radius(random);
        for (int i = 0; i < kVertices; ++i) {
            // The angle only grows and k stays positive, so a ring does not cross itself however
            // much the radius wobbles. Vertex 250 lies at a quarter turn, straight above the
            // centre; vertex 999 stops one step short of the start, which leaves the ring open.
            const double a = 2 * M_PI * i / kVertices, k = r * wobble(random);
            ring.emplace_back(cx + k * std::cos(a), cy + k * std::sin(a));
        }
    }
    return rings;
}

void FillLayer(CSelectionLayer& layer)
{
    for (const auto& ring : Rings()) {
        COV_PolygonD p;
        std::vector<tagOV_POINT3DD> points;
        for (const auto& [x, y] : ring)
            points.push_back({x, y, 0});
        p.CreatePolygon(static_cast<int>(points.size()), points.data(), 0);
        layer.Add(&p, 0);
    }
}

GEOSGeometry* Geos(GEOSContextHandle_t h)
{
    std::vector<GEOSGeometry*> polygons;
    for (const auto& ring : Rings()) {
        // One extra coordinate, because GEOS accepts a linear ring only when its last point equals
        // its first. At i = 1000 the modulo below wraps to vertex 0 and closes the ring.
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(ring.size() + 1), 2);
        for (size_t i = 0; i <= ring.size(); ++i) {
            const auto& p = ring[i % ring.size()];
            GEOSCoordSeq_setXY_r(h, s, static_cast<unsigned>(i), p.first, p.second);
        }
        polygons.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0));
    }
    // Ownership has moved outwards: ring takes sequence, polygon takes ring, and the collection
    // now takes the polygons, though not the array that lists them. The caller destroys the
    // collection alone, before finishing the handle.
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polygons.data(), static_cast<unsigned>(polygons.size()));
}

void OursRegion(benchmark::State& state)
{
    App().settings.Add("Общие", "Применять отметку", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
    CSelectionLayer layer(&App());
    layer.Init(nullptr, nullptr, nullptr);
    FillLayer(layer);
    for (auto _ : state)
        benchmark::DoNotOptimize(layer.GetSurfaceRegion(1));
    state.SetItemsProcessed(state.iterations() * kItems * kVertices);
}

void GeosUnion(benchmark::State& state)
{
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* all = Geos(h);
    for (auto _ : state) {
        // Each pass makes a new geometry that has to be freed before the next, so the timing
        // includes its destruction.
        GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, u);
    }
    GEOSGeom_destroy_r(h, all);
    GEOS_finish_r(h);
    state.SetItemsProcessed(state.iterations() * kItems * kVertices);
}

std::vector<CPare> Probes()
{
    std::mt19937 random(9);
    std::uniform_real_distribution<double> c(0, 2000);
    std::vector<CPare> probes(1000000);
    for (auto& p : probes)
        p = CPare{c(random), c(random)};
    return probes;
}

void OursPoints(benchmark::State& state)
{
    CSelectionLayer layer(&App());
    layer.Init(nullptr, nullptr, nullptr);
    FillLayer(layer);
    const auto probes = Probes();
    for (auto _ : state)
        for (const CPare& p : probes)
            benchmark::DoNotOptimize(layer.PointInSelFirst(p));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

void GeosPoints(benchmark::State& state)
{
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons;
    GEOSGeometry* all = Geos(h);
    std::vector<const GEOSPreparedGeometry*> prepared;
    // GEOSGetGeometryN_r returns a part still owned by the collection, and the prepared geometry
    // refers to that part. The collection must therefore outlive everything in prepared, which
    // sets the order of release at the end.
    for (int i = 0; i < GEOSGetNumGeometries_r(h, all); ++i)
        prepared.push_back(GEOSPrepare_r(h, GEOSGetGeometryN_r(h, all, i)));
    const auto probes = Probes();
    for (auto _ : state)
        for (const CPare& p : probes) {
            GEOSGeometry* point = GEOSGeom_createPointFromXY_r(h, p.x, p.y);
            int found = -1;
            // Stops at the first polygon that contains the point, so the lowest index wins where
            // items overlap and -1 means none did. Only 1 is a hit; GEOS reports an exception as
            // 2.
            for (size_t i = 0; i < prepared.size() && found < 0; ++i)
                if (GEOSPreparedContains_r(h, prepared[i], point) == 1)
                    found = static_cast<int>(i);
            benchmark::DoNotOptimize(found);
            GEOSGeom_destroy_r(h, point);
        }
    for (auto* p : prepared)
        GEOSPreparedGeom_destroy_r(h, p);
    GEOSGeom_destroy_r(h, all);
    GEOS_finish_r(h);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

// Maps ground to client one to one, with y turned over because client rows grow downwards: ground
// y 500 becomes row 1500. PainterDraw applies the same formula to its points.
class BenchView : public ov::SelectionView {
public:
    void GeoToClient(double x, double y, double* cx, double* cy) override
    {
        *cx = x;
        *cy = 2000 - y;
    }
    ov::RECT GetUpdateRect() override { return {0, 0, 2000, 2000}; }
};

void OursDraw(benchmark::State& state)
{
    CSelectionLayer layer(&App());
    layer.Init(nullptr, nullptr, nullptr);
    FillLayer(layer);
    std::vector<uint8_t> bits(2000 * 2000 * 4);
    BenchView view;
    for (auto _ : state)
        benchmark::DoNotOptimize(layer.DrawInto(&view, {bits.data(), 2000, 2000, 32}));
    state.SetItemsProcessed(state.iterations() * kItems * kVertices);
}

void PainterDraw(benchmark::State& state)
{
    std::vector<QPolygon> polygons;
    // Conversion and rounding to whole pixels happen once, ahead of the loop, so the timing covers
    // the painting alone.
    for (const auto& ring : Rings()) {
        QPolygon p;
        for (const auto& [x, y] : ring)
            p << QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(2000 - y)));
        polygons.push_back(p);
    }
    QImage image(2000, 2000, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.setBackgroundMode(Qt::OpaqueMode);
        for (const QPolygon& p : polygons)
            painter.drawPolygon(p);
    }
    state.SetItemsProcessed(state.iterations() * kItems * kVertices);
}

// Serves 1,000 items that share one picture. Each item carries a bare pointer to its pixels, so
// this object must outlive the merge that reads them.
struct Pictures : ov::TextMergeSource {
    Pictures()
    {
        picture = QImage(64, 16, QImage::Format_ARGB32);
        picture.fill(QColor(200, 30, 30, 180));
    }
    int GetItemCount() override { return 1000; }
    bool GetItem(int i, ov::TextMergeItem* out) override
    {
        // 25 columns 80 apart and 40 rows 50 apart, so the 64 x 16 boxes never overlap. Item 26
        // has x = 80 and y = 1950 and spans to (144, 1934); the last, 999, starts at (1920, 50).
        const double x = (i % 25) * 80.0, y = 2000.0 - (i / 25) * 50.0;
        *out = {x, y, x + 64, y - 16, picture.constBits(), 64, 16, 1.0, 1.0};
        return true;
    }
    Ckor_Document* GetDocument() override { return nullptr; }
    QImage picture;
};

void OursText(benchmark::State& state)
{
    COV_ImageInfo description(&App());
    description.Init(OV_COLOR_RGB, 1);
    description.SetImageSize(2000, 2000);
    for (int b = 0; b < description.GetBandCount(); ++b)
        description.GetBand(b)->displayMaximum = 255;
    // One ground unit per pixel with the upper left corner at (0, 2000), so ground y 1950 falls on
    // row 50, where PainterText draws the same item.
    CGeoInfo* geo = description.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_POINT;
    geo->pixelWidth = geo->pixelHeight = 1;
    geo->upperLeftX = 0;
    geo->upperLeftY = 2000;
    geo->CheckLowerRight(2000, 2000);
    Ckor_Raster* target = Ckor_Raster::NewRaster(&description, nullptr);
    if (!target) {
        state.SkipWithError("no target raster");
        return;
    }
    Pictures pictures;
    CKOR kor(&App(), nullptr);
    for (auto _ : state) {
        // A merge that does not take place would be timed as a very fast one.
        if (ov::MergeTextOntoRaster(&kor, &pictures, target, 0, 1.0, 0) != 1) {
            // Leaves by break, not return, so that the target is still deleted below.
            state.SkipWithError("the merge did not take place");
            break;
        }
    }
    Ckor_Raster::DeleteRaster(target);
    state.SetItemsProcessed(state.iterations() * 1000 * 64 * 16);
}

void PainterText(benchmark::State& state)
{
    Pictures pictures;
    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        for (int i = 0; i < 1000; ++i)
            painter.drawImage(QPoint((i % 25) * 80, (i / 25) * 50), pictures.picture);
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 64 * 16);
}

// The first name is the project's run, the second its anchor. Each must equal the registered name
// exactly, or main finds no rate and leaves the row out.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"ours/SurfaceRegion", "GEOS/UnaryUnion"},
    // Run names as Google Benchmark gives them: the fixed iteration count is part of the name.
    {"ours/PointInSelFirst/iterations:2", "GEOS/PreparedContains/iterations:2"},
    {"ours/Draw", "QPainter/drawPolygon"},
    {"ours/TextWorker", "QPainter/drawImage"},
};

}  // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("ours/SurfaceRegion", OursRegion)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("GEOS/UnaryUnion", GeosUnion)->Unit(benchmark::kMillisecond);
    // Fixing the count adds /iterations:2 to the run's name, so a change here needs the same
    // change in kPairs.
    RegisterBenchmark("ours/PointInSelFirst", OursPoints)->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("GEOS/PreparedContains", GeosPoints)->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("ours/Draw", OursDraw)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("QPainter/drawPolygon", PainterDraw)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("ours/TextWorker", OursText)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("QPainter/drawImage", PainterText)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, anchor] : kPairs)
        reporter.Pair(ours, anchor);
    std::printf("\nRatio ours / anchor in items/s (above 1: faster):\n");
    // A run filtered out on the command line has no rate, and its pair is skipped. Rates are shown
    // in millions: 50.00 / 20.00 = 2.500 would mean two and a half times the anchor's speed.
    for (const auto& [ours, anchor] : kPairs)
        if (reporter.HasRate(ours) && reporter.HasRate(anchor))
            std::printf("  %-22s %-24s %10.2f / %10.2f = %.3f\n", ours.c_str(), anchor.c_str(), reporter.Rate(ours) / 1e6,
                        reporter.Rate(anchor) / 1e6, reporter.Rate(ours) / reporter.Rate(anchor));
    benchmark::Shutdown();
    return 0;
}
