// The map view beside Qt, in one run, each ratio printed at the end (ours / anchor in time;
// below 1 is faster):
// - GeoPointsToClient of 10^6 points (as doubles, and rounded into 32-bit points) against
//   QTransform::map(QPolygonF) with the same affine map;
// - a full synchronous repaint of a 1920 x 1080 view over four picture layers (every layer
//   tile drawn, blended, composed and put on the window) against QPainter::drawImage
//   (SourceOver) of four ARGB32_Premultiplied images into one.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <cstdio>
#include <random>
#include <vector>

#include "CompositorFixture.h"
#include "ViewFixture.h"
#include "support/RateReporter.h"

namespace {

// Each conversion benchmark maps this many points per iteration and reports it as the item count,
// so the rates come out in points per second. The view size serves both repaint sides, which keeps
// their pixel counts equal.
constexpr int kPoints = 1000000;
constexpr int kW = 1920;
constexpr int kH = 1080;

// A 5000 x 4000 document of pixel size 2.5 in a 1000 x 800 view at zoom 0.37.
class BenchSource : public ov::CoordSource {
public:
    BenchSource() : geo(nullptr)
    {
        geo.pixelWidth = geo.pixelHeight = 2.5;
        geo.upperLeftX = 500000;
        geo.upperLeftY = 6000000;
        // The lower right corner is the position of the last pixel, hence 4999 and 3999 steps
        // rather than 5000 and 4000: 500000 + 4999 * 2.5 = 512497.5 and 6000000 - 3999 * 2.5 =
        // 5990002.5.
        geo.lowerRightX = 500000 + 4999 * 2.5;
        geo.lowerRightY = 6000000 - 3999 * 2.5;
    }
    CGeoInfo* CoordGeoInfo() override { return &geo; }
    double CoordZoom() override { return 0.37; }
    tagOV_POINT64 CoordOrigin() override { return {123, 77}; }
    void CoordClientSize(int* w, int* h) override
    {
        *w = 1000;
        *h = 800;
    }
    CGeoInfo geo;
};

// Built on the first call and then shared, so the two conversions and the Qt anchor all map the
// same points. The fixed seed repeats them from run to run, and the ranges span the 12500 x 10000
// map units of the document.
std::vector<COV_Point3DD>& Points()
{
    static std::vector<COV_Point3DD> points = [] {
        std::vector<COV_Point3DD> v(kPoints);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> x(500000, 512500);
        std::uniform_real_distribution<double> y(5990000, 6000000);
        for (auto& p : v)
            p = COV_Point3DD(x(random), y(random), 0);
        return v;
    }();
    return points;
}

void OursPointsDouble(benchmark::State& state)
{
    BenchSource source;
    CCoordView coords;
    coords.Bind(&source);
    // The output is allocated once before the loop, so the timed part is the conversion into
    // memory that already exists.
    std::vector<COV_Point3DD> out(kPoints);
    for (auto _ : state) {
        coords.GeoPointsToClient(Points().data(), out.data(), kPoints);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void OursPointsInt(benchmark::State& state)
{
    BenchSource source;
    CCoordView coords;
    coords.Bind(&source);
    std::vector<ov::POINT> out(kPoints);
    for (auto _ : state) {
        // The element type of the output picks the overload: ov::POINT takes the rounding, 32-bit
        // path, COV_Point3DD the one in doubles.
        coords.GeoPointsToClient(Points().data(), out.data(), kPoints);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Derives Qt's matrix from the frame of a CCoordView bound to the same source, so that both sides
// compute the same mapping.
void QtTransformMap(benchmark::State& state)
{
    BenchSource source;
    CCoordView coords;
    coords.Bind(&source);
    const ov::CoordFrame f = coords.Frame();
    const double a = f.z / f.px;
    const double c = -f.z / f.py;
    // Multiplied out, this is x' = (x - ulx - dx) * z / px - ox and y' = (uly + dy - y) * z / py -
    // oy. The y factor is negative because map y grows upwards and client y downwards. With z =
    // 0.37 and px = 2.5, a is 0.148, so 100 map units span 14.8 client pixels.
    const QTransform t(a, 0, 0, c, -(f.dx + f.ulx) * a - f.ox, (f.uly + f.dy) * (f.z / f.py) - f.oy);
    // The points are copied into Qt's own type ahead of the loop, so the conversion is not timed.
    QPolygonF polygon(kPoints);
    for (int i = 0; i < kPoints; ++i)
        polygon[i] = QPointF(Points()[i].x, Points()[i].y);
    for (auto _ : state) {
        QPolygonF mapped = t.map(polygon);
        benchmark::DoNotOptimize(mapped.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The layers of OursViewRepaint keep plain pointers to these images. The vector is static and must
// not grow or be reordered once built, or those pointers would dangle.
std::vector<QImage>& Pictures()
{
    static std::vector<QImage> pictures = [] {
        std::vector<QImage> v;
        std::mt19937 random(3);
        for (int i = 0; i < 4; ++i) {
            // The 32 random bits of a pixel include its alpha, so nearly every pixel is partly
            // transparent and needs a real blend instead of a plain copy or a skip.
            QImage image(kW + 1, kH + 1, QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] = random();
            }
            v.push_back(image);
        }
        return v;
    }();
    return pictures;
}

// The order of setup and teardown matters: the class is registered before layers of it are added,
// and the view is gone before the layers are removed and the document is closed.
void OursViewRepaint(benchmark::State& state)
{
    ViewApp app;
    app.RegisterClassA("PICTURE", &PictureObject::runtime);
    CViewDoc* doc = MakeDocument(app, kW, kH);
    for (const QImage& picture : Pictures()) {
        COV_ObjectInfo info(&app, "PICTURE", -1);
        const int index = doc->GetLayers()->AddLayer(&info, 0);
        // The cast relies on the layer's object being of the class registered above under the same
        // name, "PICTURE".
        static_cast<PictureObject*>(doc->GetLayers()->GetLayer(index)->GetObjectA())->picture = &picture;
    }
    {
        // The inner block ends the view's life while the document it showed still exists.
        COrvView view(&app);
        view.resize(kW, kH);
        view.show();
        view.SetDocument(doc);
        // One repaint and a wait for idle come before the loop, to keep the work of the first
        // display out of the measured repaints.
        view.RedrawView(nullptr, 1, -1);
        view.WaitIdle(10000);
        for (auto _ : state)
            view.RedrawView(nullptr, 1, -1);
        // One item is one full repaint of the view.
        state.SetItemsProcessed(state.iterations());
        // Detaches the document first, so the view does not hold it while being destroyed.
        view.SetDocument(nullptr);
    }
    doc->GetLayers()->RemoveAll(0);
    CloseDocument(doc);
}

void QPainterDrawImages(benchmark::State& state)
{
    // Converted ahead of the loop: the anchor's time covers the blending alone, not the change of
    // pixel format.
    std::vector<QImage> premultiplied;
    for (const QImage& p : Pictures())
        premultiplied.push_back(p.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const QImage& image : premultiplied)
            painter.drawImage(0, 0, image);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Both sides of a pair must have the same unit, since the ratios below divide their reported times
// directly.
BENCHMARK(OursPointsDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPointsInt)->Unit(benchmark::kMillisecond);
BENCHMARK(QtTransformMap)->Unit(benchmark::kMillisecond);
BENCHMARK(OursViewRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterDrawImages)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application object has to exist before OursViewRepaint creates its widget.
    EnsureApplication();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in time (below 1: faster):\n");
    // The strings must match the names of the registered functions, because results are looked up
    // by them. The Qt mapping is the anchor of two pairs.
    const std::pair<const char*, const char*> pairs[] = {{"OursPointsDouble", "QtTransformMap"},
                                                         {"OursPointsInt", "QtTransformMap"},
                                                         {"OursViewRepaint", "QPainterDrawImages"}};
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    // A run narrowed by a benchmark filter may lack one side, and then the ratio is left out.
    for (const auto& [ours, anchor] : pairs)
        if (reporter.HasTime(ours) && reporter.HasTime(anchor))
            std::printf("  %-18s / %-18s = %.2f\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor));
    // Takes the time in milliseconds, the unit OursViewRepaint is registered with: 20 ms gives
    // 50.0 repaints per second.
    if (reporter.HasTime("OursViewRepaint"))
        std::printf("  full repaints per second: %.1f\n", 1000.0 / reporter.Time("OursViewRepaint"));
    benchmark::Shutdown();
    return 0;
}
