// Polygon styles beside QPainter, in one run, with the ratios printed at the end: 10,000 random
// 20-vertex polygons with a hole filled by a solid item with a solid outline style beside
// QPainter::fillPath and strokePath of the same paths; the same polygons with hatch style 5
// beside fillPath with Qt::DiagCrossPattern; a line fill, whose tile is built at every fill,
// beside fillPath with one cached brush of the same tile; a gradient fill beside fillPath with
// the same QLinearGradient. Both sides draw on the same surface.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "StyleBenchRatios.h"
#include "display/MemoryDC.h"
#include "styles/StyleLine.h"
#include "styles/StylePolygon.h"
#include "styles/StyleSet.h"

namespace {

// Times polygon fills and outlines of our styles against Qt on one shared list of polygons. Each
// benchmark builds its own Fixture, which holds a surface and the styles, adds one item to the
// polygon style or prepares Qt brushes and pens, and then draws the whole list once per iteration.
// The Qt side paints through the painter of the fixture's surface, so both sides write to the same
// kind of target. The style makers must be registered in main before a Fixture is built, because
// it gets its styles from a CStyleSet.
constexpr int kSide = 1024;
constexpr int kPolygons = 10000;

// One polygon: 20 outer vertices around a centre and a 6-vertex hole inside.
struct Polygon {
    // Both rings back to back: entries 0 to 19 are the outer ring and 20 to 25 the hole. sizes
    // holds {20, 6}, which is how the ring boundaries are found again.
    std::vector<ov::POINT> points;
    int sizes[2];
    QPainterPath path;
};

// Built on the first call and kept until the program ends, so all benchmarks draw the same shapes.
// The order of the random draws is part of the data: one more or one fewer changes every later
// polygon.
const std::vector<Polygon>& Polygons()
{
    static const std::vector<Polygon> polygons = [] {
        std::mt19937 random(49);
        // Centres lie between 40 and 984 and radii stay below 36, so vertices fall between 4 and
        // 1020 and no polygon is cut by the edge of the surface. Raising the radius past 40 would
        // bring clipping into the timings.
        std::uniform_real_distribution<double> centre(40, kSide - 40), radius(12, 36), jitter(0.7, 1.0);
        std::vector<Polygon> list(kPolygons);
        for (Polygon& p : list) {
            const double cx = centre(random), cy = centre(random), r = radius(random);
            for (int i = 0; i < 20; ++i) {
                // Steps of 18 degrees, each vertex pulled in to between 0.7 and 1.0 of the radius.
                // With r = 20 the vertices lie 14 to 20 pixels from the centre, before the cast
                // drops the fraction.
                const double a = i * M_PI / 10, k = r * jitter(random);
                p.points.push_back({static_cast<int>(cx + k * std::cos(a)), static_cast<int>(cy + k * std::sin(a))});
            }
            for (int i = 0; i < 6; ++i) {
                // The minus sign makes the hole run against the outer ring, so it stays a hole
                // under the winding rule as well as the odd-even rule. At 0.3 of the radius it
                // lies well inside the nearest outer vertex: 6 against 14 for r = 20.
                const double a = -i * M_PI / 3;
                p.points.push_back({static_cast<int>(cx + 0.3 * r * std::cos(a)), static_cast<int>(cy + 0.3 * r * std::sin(a))});
            }
            p.sizes[0] = 20;
            p.sizes[1] = 6;
            // Comes last because it reads the finished points and sizes. Qt thus fills the same
            // whole-number vertices that our styles get.
            p.path = CStylePolygon::RingsPath(p.points.data(), p.sizes, 2);
        }
        return list;
    }();
    return polygons;
}

// Its members are shared by the two sides of a pair: outline serves the solid fill, dashed serves
// both line fill benchmarks. As each benchmark has its own, painter settings changed in one do not
// reach the next.
struct Fixture {
    Fixture()
    {
        dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
        dc->CreateObjectMemDC(nullptr, kSide, kSide, 32);
        outline = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        outline->AddSimple(0x000000, 1.0, 0, OV_DASH_SOLID);
        dashed = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        // The pattern is set on the template of the item that AddNormal returns, so it belongs to
        // this one line item.
        dashed->AddNormal(0x000000, 1.0, 0, OV_CAP_FLAT, OV_JOIN_MITER, 0.0)->GetTemplate()->SetPattern1(4, 2);
        style = dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    }
    ~Fixture()
    {
        Ckor_MemoryDC::DeleteObject(dc);
    }
    // One call draws the full list, which is why the benchmarks count kPolygons items per
    // iteration. The same rings are passed for both paths that DrawPath takes.
    void Draw()
    {
        for (const Polygon& p : Polygons())
            style->DrawPath(dc, p.points.data(), p.sizes, 2, p.points.data(), p.sizes, nullptr);
    }
    // The surface's painter, as the kernel draws with it.
    COV_Graphics* Painter() { return dc->GetGraphics(); }

    CStyleSet set;
    Ckor_MemoryDC* dc;
    CStyleLine* outline;
    CStyleLine* dashed;
    CStylePolygon* style;
};

void OursSolid(benchmark::State& state)
{
    Fixture f;
    // The -1 stands where OursHatch passes its hatch style 5, and gives the plain solid fill.
    f.style->AddSimple(0x00C000, 0, -1, 0x000000, 1.0, f.outline, 0);
    for (auto _ : state)
        f.Draw();
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtFillStroke(benchmark::State& state)
{
    Fixture f;
    COV_Graphics* g = f.Painter();
    const QBrush brush(QColor(0, 192, 0));
    QPen pen(QColor(0, 0, 0), 1.0);
    // QPen starts with square caps and bevel joins, so both have to be set to get flat caps and
    // mitred corners.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    for (auto _ : state)
        for (const Polygon& p : Polygons()) {
            // Fill before stroke: the pen is centred on the edge, and a later fill would cover its
            // inner half.
            g->fillPath(p.path, brush);
            g->strokePath(p.path, pen);
        }
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

// The fill alone, to tell the fill's share from the outline's (the outline is the line style's).
void OursSolidFill(benchmark::State& state)
{
    Fixture f;
    // Same fill as in OursSolid, with nullptr in place of the outline. If the two take 20 ms and
    // 50 ms, the outline accounts for about 30 ms.
    f.style->AddSimple(0x00C000, 0, -1, 0x000000, 1.0, nullptr, 0);
    for (auto _ : state)
        f.Draw();
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtFill(benchmark::State& state)
{
    Fixture f;
    COV_Graphics* g = f.Painter();
    const QBrush brush(QColor(0, 192, 0));
    for (auto _ : state)
        for (const Polygon& p : Polygons())
            g->fillPath(p.path, brush);
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void OursHatch(benchmark::State& state)
{
    Fixture f;
    f.style->AddSimple(0xFFFFFF, 0x000000, 5, 0, 1.0, nullptr, 0);
    for (auto _ : state)
        f.Draw();
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtDiagCross(benchmark::State& state)
{
    Fixture f;
    COV_Graphics* g = f.Painter();
    // A Qt pattern brush paints just its lines. Opaque mode with a white background also fills the
    // gaps, to match the 0xFFFFFF passed in OursHatch.
    g->setBackgroundMode(Qt::OpaqueMode);
    g->setBackground(QColor(255, 255, 255));
    const QBrush brush(QColor(0, 0, 0), Qt::DiagCrossPattern);
    for (auto _ : state)
        for (const Polygon& p : Polygons())
            g->fillPath(p.path, brush);
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void OursLineFill(benchmark::State& state)
{
    Fixture f;
    f.style->AddLine(0x800000, 1.0, 30.0, 0.0, 6.0, f.dashed, 0, 1.0, nullptr, 0);
    for (auto _ : state)
        f.Draw();
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtCachedTile(benchmark::State& state)
{
    Fixture f;
    // The arguments must stay equal to those in OursLineFill, or the cached tile shows another
    // pattern.
    auto* item = dynamic_cast<CStylePolygonItemLine*>(
        f.style->AddLine(0x800000, 1.0, 30.0, 0.0, 6.0, f.dashed, 0, 1.0, nullptr, 0));
    QImage tile;
    // Made once, outside the loop, so the pair sets our building of a tile per fill against plain
    // reuse of one.
    item->MakeTile(f.dc, f.dashed, &tile);
    QBrush brush(tile);
    QTransform t;
    // Qt's positive angles turn clockwise on a surface whose y runs down, so -30 turns the texture
    // 30 degrees anticlockwise.
    t.rotate(-30);
    brush.setTransform(t);
    COV_Graphics* g = f.Painter();
    for (auto _ : state)
        for (const Polygon& p : Polygons())
            g->fillPath(p.path, brush);
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void OursGradient(benchmark::State& state)
{
    Fixture f;
    f.style->AddGradient(0x0000FF, 0xFF0000, 30.0, -1, 0, 1.0, nullptr, 0);
    for (auto _ : state)
        f.Draw();
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtGradient(benchmark::State& state)
{
    Fixture f;
    std::vector<QBrush> brushes;
    // A gradient is laid over the bounds of its own polygon, so one brush cannot serve them all.
    // brushes[i] belongs to Polygons()[i], and the loop below relies on that order.
    for (const Polygon& p : Polygons()) {
        const QRectF r = p.path.controlPointRect();
        // The added 1 turns a distance into a count of pixels: vertices from x = 100 to x = 130
        // give a width of 30 but touch 31 columns.
        brushes.push_back(*CStylePolygonItemGradient::MakeBrush(r.x(), r.y(), r.width() + 1, r.height() + 1, 0x0000FF,
                                                                0xFF0000, 30.0, -1));
    }
    COV_Graphics* g = f.Painter();
    for (auto _ : state)
        for (size_t i = 0; i < brushes.size(); ++i)
            g->fillPath(Polygons()[i].path, brushes[i]);
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Both registrations must come before the benchmarks run, since Fixture casts what CreateStyle
    // returns and uses it at once.
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
    benchmark::RegisterBenchmark("ours/SolidWithOutline", OursSolid)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/FillPathStrokePath", QtFillStroke)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/SolidFillOnly", OursSolidFill)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/FillPath", QtFill)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/Hatch5", OursHatch)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DiagCrossPattern", QtDiagCross)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/LineFill", OursLineFill)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/CachedTileBrush", QtCachedTile)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/Gradient", OursGradient)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/LinearGradient", QtGradient)->Unit(benchmark::kMillisecond);
    // Both runs of a pair use milliseconds, and they must share a unit because the ratio is a
    // plain division of the two times.
    ov::bench::RunWithSpeedRatios(&argc, argv, 3,
                                  {
                                      {"ours/SolidWithOutline", "qt/FillPathStrokePath"},
                                      {"ours/SolidFillOnly", "qt/FillPath"},
                                      {"ours/Hatch5", "qt/DiagCrossPattern"},
                                      {"ours/LineFill", "qt/CachedTileBrush"},
                                      {"ours/Gradient", "qt/LinearGradient"},
                                  });
    return 0;
}
