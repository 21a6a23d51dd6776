// The built-in styles beside QPainter, in one run, with the ratios printed at the end:
// - the pen-only line styles (rows 0, 1, 2, 9, 23, 24, 25, 44, 61, 65, 72, 81, 89, 120, 126,
//   133) along one 100,000-vertex axis-aligned polyline on a 2048 × 2048 surface, beside
//   QPainter::drawPolyline with the same stacked pens;
// - the hatch-brush polygon styles 33 to 38 filling 10,000 random 12-vertex polygons, beside
//   QPainter::fillPath with the matching Qt pattern brushes. Our styles also draw their 1-px
//   outline, which that anchor does not: two more pairs tell the shares apart, the same hatch
//   without an outline beside fillPath, and the whole style beside fillPath plus a 1-px
//   drawPolygon.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/MemoryDC.h"
#include "styles/DefaultStylePolygon.h"
#include "styles/DefaultStyleSet.h"
#include "styles/StyleLine.h"
#include "styles/StylePolygon.h"
#include "support/RateReporter.h"

namespace {

// Each benchmark function prepares its surface and its style or pens before the timed loop, then
// draws a shared input: Staircase for lines, FillPolygons for hatches. Those inputs come from
// fixed seeds and are built once, on first use, so both sides of a pair get the same geometry.
// main registers the functions under text names, runs them and finds the times again by those
// names, so a name in the pair list must match a registered one exactly.
constexpr int kLineSide = 2048;
constexpr int kVertices = 100000;
constexpr int kFillSide = 1024;
constexpr int kPolygons = 10000;

CDefaultStyleSet& BuiltIn()
{
    static CDefaultStyleSet* set = CreateDefaultStyleSet(nullptr);
    return *set;
}

// An axis-aligned staircase of short random steps that stays on the surface.
const std::vector<ov::POINT>& Staircase()
{
    static const std::vector<ov::POINT> points = [] {
        std::mt19937 random(57);
        std::uniform_int_distribution<int> step(5, 40), sign(0, 1);
        std::vector<ov::POINT> p;
        p.reserve(kVertices);
        int x = kLineSide / 2, y = kLineSide / 2;
        p.push_back({x, y});
        for (int i = 1; i < kVertices; ++i) {
            const int d = step(random) * (sign(random) ? 1 : -1);
            // Odd steps move x and even ones y, so a segment is horizontal or vertical. The clamp
            // keeps both within 16 to 2032, further from the edge than half the widest pen (5 px).
            // A step past the limit is cut short: from x = 2020 a step of +30 ends at 2032, and
            // another positive step from there repeats the vertex.
            if (i % 2)
                x = std::clamp(x + d, 16, kLineSide - 16);
            else
                y = std::clamp(y + d, 16, kLineSide - 16);
            p.push_back({x, y});
        }
        return p;
    }();
    return points;
}

// One stroke of a row as QtLine needs it: simple picks the miter join over the round one, flat the
// flat cap over the round one, and an empty dashes list means a solid line.
struct Pen {
    bool simple;
    QColor colour;
    double width;
    bool flat;
    // Qt takes dash lengths in pen widths, as dash and gap in turn, so the count must be even: {1,
    // 6} at width 3 is a 3 px dash and an 18 px gap.
    QList<qreal> dashes;
};

const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kWhite(255, 255, 255), kYellow(255, 255, 0), kBlue(0, 127, 255);

// The rows' pens, top first, as the catalogue gives them.
struct Row {
    int index;
    std::vector<Pen> pens;
};
const std::vector<Row>& Rows()
{
    // Static because main hands out pointers to these rows that the benchmarks use later. A gap of
    // 16777215 pen widths is longer than the whole polyline (at most 99,999 steps of 40 px, about
    // 4 million px), so such a pen marks the line once, at its start. A 1e-9 dash has almost no
    // length: with a round cap it shows as a dot as wide as the pen.
    static const std::vector<Row> rows = {
        {0, {}},
        {1, {{true, kBlack, 1, true, {}}}},
        {2, {{false, kBlack, 1, false, {1.2, 2.2}}}},
        {9, {{false, kBlack, 1, false, {1, 7}}}},
        {23, {{false, kBlack, 1, false, {6, 2, 1, 2, 1, 2}}}},
        {24, {{false, kBlack, 1, false, {10, 2, 1, 2, 4, 2, 1, 2}}}},
        {25, {{false, kBlack, 5, true, {1e-9, 1, 0.2, 1}}, {false, kBlack, 1, false, {}}}},
        {44, {{false, kBlack, 3, false, {1, 6}}, {false, kBlack, 1, false, {}}}},
        {61, {{false, kBlack, 4, false, {0.75, 16777215}}, {false, kBlack, 1, false, {}}}},
        {65, {{false, kBlack, 1, false, {}}, {false, kRed, 3, false, {}}, {false, kBlack, 5, false, {}}}},
        {72,
         {{false, kWhite, 1, false, {1e-9, 16777215}},
          {false, kRed, 1, false, {1e-9, 10, 9, 1}},
          {false, kWhite, 1, false, {}},
          {false, kRed, 3, false, {}}}},
        {81, {{false, kBlack, 5, false, {1e-9, 1}}}},
        {89, {{false, kBlack, 5, true, {1, 1}}}},
        {120, {{false, kBlack, 0.8, true, {}}, {false, kYellow, 2.6, true, {}}, {false, kBlack, 5, true, {}}}},
        {126, {{false, kBlue, 1, true, {}}}},
        {133, {{false, kRed, 1, false, {12, 20}}, {false, kBlack, 1, false, {12, 4, 12, 4}}}},
    };
    return rows;
}

void OursLine(benchmark::State& state, int index)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    // The surface is made outside the timed loop, so its allocation is not measured and the
    // iterations draw over the same pixels.
    dc->CreateObjectMemDC(nullptr, kLineSide, kLineSide, 32);
    COV_StyleLine* style = BuiltIn().GetLine(index);
    const std::vector<ov::POINT>& points = Staircase();
    for (auto _ : state)
        style->DrawPolyline(dc, points.data(), kVertices);
    state.SetItemsProcessed(state.iterations() * kVertices);
    Ckor_MemoryDC::DeleteObject(dc);
}

void QtLine(benchmark::State& state, const Row* row)
{
    QImage image(kLineSide, kLineSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPolygonF poly;
    for (const ov::POINT& p : Staircase())
        poly << QPointF(p.x, p.y);
    std::vector<QPen> pens;
    // The rows list the top pen first, so they are walked backwards to stroke the bottom pen
    // first. Row 65 is drawn as black 5, red 3, black 1, which leaves 1 px bands; in forward order
    // the 5 px black would cover the other two.
    for (auto it = row->pens.rbegin(); it != row->pens.rend(); ++it) {
        QPen pen(it->colour);
        pen.setWidthF(it->width);
        pen.setCapStyle(it->flat ? Qt::FlatCap : Qt::RoundCap);
        pen.setJoinStyle(it->simple ? Qt::MiterJoin : Qt::RoundJoin);
        if (!it->dashes.isEmpty())
            pen.setDashPattern(it->dashes);
        pens.push_back(pen);
    }
    QPainter painter(&image);
    for (auto _ : state)
        for (const QPen& pen : pens) {
            painter.setPen(pen);
            painter.drawPolyline(poly);
        }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// One outline in the two forms the engines take, prepared together so that neither side converts
// points in its drawing calls.
struct FillPolygon {
    std::vector<ov::POINT> points;
    QPainterPath path;
};

const std::vector<FillPolygon>& FillPolygons()
{
    static const std::vector<FillPolygon> polygons = [] {
        std::mt19937 random(33);
        // With centres from 40 to 984 and radii up to 36, vertices stay between 4 and 1020, so no
        // polygon is clipped by the 1024-pixel surface.
        std::uniform_real_distribution<double> centre(40, kFillSide - 40), radius(10, 36), jitter(0.6, 1.0);
        std::vector<FillPolygon> list(kPolygons);
        for (FillPolygon& p : list) {
            const double cx = centre(random), cy = centre(random), r = radius(random);
            QPolygonF poly;
            for (int i = 0; i < 12; ++i) {
                // Vertices go round in 30-degree steps at 0.6 to 1.0 of the radius. With r = 20
                // and a jitter of 0.75, i = 3 gives a vertex 15 px from the centre along y.
                const double a = i * M_PI / 6, k = r * jitter(random);
                // Qt gets this truncated integer point too, not the exact one, so both engines
                // fill the same shape.
                const ov::POINT q{static_cast<int>(cx + k * std::cos(a)), static_cast<int>(cy + k * std::sin(a))};
                p.points.push_back(q);
                poly << QPointF(q.x, q.y);
            }
            p.path.setFillRule(Qt::OddEvenFill);
            p.path.addPolygon(poly);
            // addPolygon leaves the subpath open. Filling would close it by itself, but drawPath
            // in QtHatchOutlined strokes the last edge only if it is closed here.
            p.path.closeSubpath();
        }
        return list;
    }();
    return polygons;
}

void OursHatch(benchmark::State& state, int index)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    dc->CreateObjectMemDC(nullptr, kFillSide, kFillSide, 32);
    COV_StylePolygon* style = BuiltIn().GetPolygon(index);
    for (auto _ : state)
        for (const FillPolygon& p : FillPolygons())
            style->DrawPolygon(dc, p.points.data(), 12, p.points.data(), 12, nullptr);
    state.SetItemsProcessed(state.iterations() * kPolygons);
    Ckor_MemoryDC::DeleteObject(dc);
}

// The same hatch as a built-in style without an outline.
void OursHatchFillOnly(benchmark::State& state, int hatchStyle)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    dc->CreateObjectMemDC(nullptr, kFillSide, kFillSide, 32);
    CDefaultStyleSet own("fill only");
    auto* style = new CDefaultStylePolygon(&own, "fill only");
    // The hatch number is not an index into the built-in set: main passes 0 and pairs it with
    // Qt::HorPattern. Black and white match the brush and background of QtHatch.
    style->AppendSimple(0xFFFFFF, 0x000000, hatchStyle, 0, 0.0, nullptr, 0);
    ov::RegisterBuiltIn(&own, style);
    for (auto _ : state)
        for (const FillPolygon& p : FillPolygons())
            style->DrawPolygon(dc, p.points.data(), 12, p.points.data(), 12, nullptr);
    state.SetItemsProcessed(state.iterations() * kPolygons);
    Ckor_MemoryDC::DeleteObject(dc);
}

void QtHatchOutlined(benchmark::State& state, Qt::BrushStyle pattern)
{
    QImage image(kFillSide, kFillSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // In Qt's default transparent mode the gaps between pattern lines would keep the old pixels.
    // Opaque mode paints them white too, so the whole polygon area is written.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    const QBrush brush(Qt::black, pattern);
    QPen pen(Qt::black, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    for (auto _ : state)
        for (const FillPolygon& p : FillPolygons()) {
            // The fill goes first, since it could otherwise cover part of the outline. fillPath
            // does not use the painter's pen, so the outline needs its own call.
            painter.fillPath(p.path, brush);
            painter.drawPath(p.path);
        }
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

void QtHatch(benchmark::State& state, Qt::BrushStyle pattern)
{
    QImage image(kFillSide, kFillSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    const QBrush brush(Qt::black, pattern);
    for (auto _ : state)
        for (const FillPolygon& p : FillPolygons())
            painter.fillPath(p.path, brush);
    state.SetItemsProcessed(state.iterations() * kPolygons);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Row& row : Rows()) {
        const std::string ours = "ours/Line" + std::to_string(row.index);
        const std::string qt = "qt/Line" + std::to_string(row.index);
        benchmark::RegisterBenchmark(ours.c_str(), OursLine, row.index)->Unit(benchmark::kMillisecond);
        // row refers to an element of the static vector in Rows, so the stored pointer still holds
        // when the benchmark runs after this loop.
        benchmark::RegisterBenchmark(qt.c_str(), QtLine, &row)->Unit(benchmark::kMillisecond);
        pairs.emplace_back(ours, qt);
    }
    const std::pair<int, Qt::BrushStyle> hatches[] = {
        {33, Qt::HorPattern},   {34, Qt::VerPattern},   {35, Qt::BDiagPattern},
        {36, Qt::FDiagPattern}, {37, Qt::CrossPattern}, {38, Qt::DiagCrossPattern},
    };
    for (const auto& [index, pattern] : hatches) {
        const std::string ours = "ours/Hatch" + std::to_string(index);
        const std::string qt = "qt/Pattern" + std::to_string(index);
        benchmark::RegisterBenchmark(ours.c_str(), OursHatch, index)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(qt.c_str(), QtHatch, pattern)->Unit(benchmark::kMillisecond);
        pairs.emplace_back(ours, qt);
    }
    // The shares of fill and outline, for the first pattern.
    benchmark::RegisterBenchmark("ours/Hatch33FillOnly", OursHatchFillOnly, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/Pattern33FillPath", QtHatch, Qt::HorPattern)->Unit(benchmark::kMillisecond);
    pairs.emplace_back("ours/Hatch33FillOnly", "qt/Pattern33FillPath");
    benchmark::RegisterBenchmark("ours/Hatch33Whole", OursHatch, 33)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/Pattern33Outlined", QtHatchOutlined, Qt::HorPattern)
        ->Unit(benchmark::kMillisecond);
    pairs.emplace_back("ours/Hatch33Whole", "qt/Pattern33Outlined");
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [ours, qt] : pairs)
        reporter.Pair(ours, qt);
    std::printf("\nRatio ours / anchor in speed (anchor time / our time; above 1 is faster):\n");
    // A filter can leave a pair without times, and such a pair is skipped; the test for a positive
    // time also guards the division. With 12 ms for Qt and 4 ms for ours the line shows 3.00.
    for (const auto& [ours, qt] : pairs)
        if (reporter.HasTime(ours) && reporter.HasTime(qt) && reporter.Time(ours) > 0)
            std::printf("  %-20s / %-20s %6.2f\n", ours.c_str(), qt.c_str(), reporter.Time(qt) / reporter.Time(ours));
    return 0;
}
