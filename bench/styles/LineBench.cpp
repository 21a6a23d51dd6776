// Line styles beside their anchors, in one run, with the ratios printed at the end:
// the chunked drawing of a 100,000-vertex polyline with a two-item style beside QPainter
// stroking it twice with the same pens and beside cairo; a marker line item stamping 10,000
// positions beside QPainter::drawImage of the same stamp under the same transforms; and a
// normal item drawn at factor 2 beside the same item at factor 1.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include <vector>

#include "StyleBenchRatios.h"
#include "display/MemoryDC.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StyleSet.h"

namespace {

// Draws the same generated walks through the program's line styles and through Qt or cairo, each
// benchmark on its own square surface of this side. The walk is repeatable, so both sides of a
// pair get equal geometry without sharing any state. Set-up such as styles, surfaces and converted
// points stays outside the timed loops, while painters and cairo contexts are made inside them.
// Main registers the style makers before the benchmarks run, then hands over the pairs whose
// ratios are wanted.
constexpr int kSide = 2048;

// A random walk of short steps that stays on the surface.
std::vector<ov::POINT> Walk(int n)
{
    // The fixed seed gives the same points on each call, and a shorter walk is the beginning of a
    // longer one.
    std::mt19937 random(48);
    std::uniform_real_distribution<double> turn(-0.8, 0.8), step(4.0, 30.0);
    std::vector<ov::POINT> points;
    points.reserve(static_cast<size_t>(n));
    double x = kSide / 2.0, y = kSide / 2.0, a = 0.0;
    for (int i = 0; i < n; ++i) {
        // Stored before the step is taken, so the walk starts at the centre, (1024, 1024); the
        // casts drop the fraction.
        points.push_back({static_cast<int>(x), static_cast<int>(y)});
        a += turn(random);
        const double s = step(random);
        x += s * std::cos(a);
        y += s * std::sin(a);
        // Within 10 pixels of an edge the heading turns by half a circle and the position is
        // clamped: x = 2050 becomes 2038 and the next steps lead back inside.
        if (x < 10 || x > kSide - 10 || y < 10 || y > kSide - 10) {
            a += M_PI;
            x = std::clamp(x, 10.0, kSide - 10.0);
            y = std::clamp(y, 10.0, kSide - 10.0);
        }
    }
    return points;
}

// The caller owns the surface and gives it back with Ckor_MemoryDC::DeleteObject.
Ckor_MemoryDC* Surface(int w, int h)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    dc->CreateObjectMemDC(nullptr, w, h, 32);
    return dc;
}

// Normal (3, 1) of width 3 over a simple item of width 1.
CStyleLine* TwoItemStyle(CStyleSet& set)
{
    // CreateStyle depends on the makers that main registers. The cast yields null if the style
    // made is of another class.
    auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    // The colour has red in its low byte: 0x0000FF is the same red as QColor(255, 0, 0) and
    // cairo's (1, 0, 0) in the anchors.
    line->AddNormal(0x0000FF, 3.0, 0, OV_CAP_FLAT, OV_JOIN_MITER, 0.0)->GetTemplate()->SetPattern1(3, 1);
    line->AddSimple(0x000000, 1.0, 0, OV_DASH_SOLID);
    return line;
}

void OursChunked(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Walk(100000);
    // A second buffer of the same length for the drawing to work in; the source points are passed
    // as const and serve all iterations.
    std::vector<ov::POINT> work(points.size());
    CStyleSet set;
    CStyleLine* line = TwoItemStyle(set);
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    for (auto _ : state)
        line->DrawPolylineChunked(dc, points.data(), work.data(), static_cast<int>(points.size()), 0x0000FF,
                                  line->GetWidth());
    Ckor_MemoryDC::DeleteObject(dc);
    // Counts vertices, not drawings, as both anchors do: 5 iterations make 500,000 items.
    state.SetItemsProcessed(state.iterations() * 100000);
}

void QtTwice(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Walk(100000);
    QPolygonF poly;
    for (const ov::POINT& p : points)
        poly << QPointF(p.x, p.y);
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(0);
    QPen thin(QColor(0, 0, 0, 255));
    thin.setWidthF(1.0);
    thin.setCapStyle(Qt::FlatCap);
    thin.setJoinStyle(Qt::MiterJoin);
    thin.setMiterLimit(10);
    QPen dashed(QColor(255, 0, 0, 255));
    dashed.setWidthF(3.0);
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setJoinStyle(Qt::MiterJoin);
    dashed.setMiterLimit(10);
    // Qt measures dashes in pen widths, so {3, 1} at width 3 is 9 pixels drawn and 3 left out.
    // Flat caps keep the dashes from growing into the gaps.
    dashed.setDashPattern({3, 1});
    for (auto _ : state) {
        QPainter painter(&image);
        // The thin line goes first, so that the dashed one covers it and black shows only in the
        // gaps.
        painter.setPen(thin);
        painter.drawPolyline(poly);
        painter.setPen(dashed);
        painter.drawPolyline(poly);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void CairoTwice(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Walk(100000);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    // Cairo takes dash lengths in user units, not line widths, hence 3 * 3 and 1 * 3.
    const double dashes[] = {9.0, 3.0};
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        // QPainter draws without antialiasing unless asked to; cairo smooths by default, which
        // would make it do more work than Qt here.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        for (int pass = 0; pass < 2; ++pass) {
            // The path is built again for each pass because cairo_stroke clears it;
            // cairo_stroke_preserve would spare the second pass that work.
            cairo_move_to(cr, points[0].x, points[0].y);
            for (size_t i = 1; i < points.size(); ++i)
                cairo_line_to(cr, points[i].x, points[i].y);
            if (pass == 0) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 1.0);
                // A dash count of 0 turns dashing off.
                cairo_set_dash(cr, nullptr, 0, 0);
            } else {
                cairo_set_source_rgb(cr, 1, 0, 0);
                cairo_set_line_width(cr, 3.0);
                cairo_set_dash(cr, dashes, 2, 0);
            }
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * 100000);
}

// --- Marker stamping ---

struct MarkerSetup {
    CStyleSet set;
    CStyleLine* line;
    COV_StyleLineItemMarker* item;
    std::vector<ov::POINT> points;
    // Builds a line style with one marker item, then looks for a piece of the walk that holds at
    // least 10,000 marker positions. `points` stays empty if the whole walk holds fewer.
    MarkerSetup()
    {
        auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        marker->AddSimple(0x000000, 9.0, 0.0, 0, 3, 0.0, 0.0);
        line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        item = line->AddMarker(0x0000FF, 9.0, 0, marker, 0.0, 0.0);
        item->GetTemplate()->SetPattern1(1, 1);
        // A walk just long enough for 10,000 positions.
        std::vector<ov::POINT> walk = Walk(100000);
        const auto* tmpl = static_cast<CStyleLineTemplate*>(item->GetTemplate());
        // 96 * 9 / 72 = 12, where 9 is the width given to AddMarker. Positions() repeats this
        // value, and the two must stay equal or its count would no longer match the one found
        // here.
        const double k = 96.0 * 9.0 / 72.0;
        // Tries 2, 18, 34 and so on vertices, counting from the start each time. The first length
        // that reaches the target wins, so the count may go somewhat past 10,000.
        for (int n = 2; n <= static_cast<int>(walk.size()); n += 16) {
            int count = 0;
            ov::PlaceAlongLine(walk.data(), n, *tmpl, k, marker->GetWidth(), [&](double, double, double, double) { ++count; });
            if (count >= 10000) {
                points.assign(walk.begin(), walk.begin() + n);
                break;
            }
        }
    }
    // Returns the number of positions along `points`; with a non-null `transforms` it also appends
    // one transform per position, ready for QPainter.
    int Positions(std::vector<QTransform>* transforms) const
    {
        const auto* tmpl = static_cast<CStyleLineTemplate*>(item->GetTemplate());
        // Paired with the Release() below, which has to wait until the marker's width has been
        // used.
        COV_StyleMarker* marker = item->GetMarkerStyle();
        const double k = 96.0 * 9.0 / 72.0;
        int count = 0;
        ov::PlaceAlongLine(points.data(), static_cast<int>(points.size()), *tmpl, k, marker->GetWidth(),
                           [&](double x, double y, double ux, double uy) {
                               if (transforms) {
                                   QTransform t;
                                   // QTransform applies the later call first: the stamp turns
                                   // about its own origin and is then moved to (x, y). In the
                                   // other order it would swing round the corner of the surface.
                                   t.translate(x, y);
                                   t.rotate(-CStyleLineItemMarker::PlacementAngle(ux, uy, 0.0));
                                   transforms->push_back(t);
                               }
                               ++count;
                           });
        marker->Release();
        return count;
    }
};

void OursMarkerItem(benchmark::State& state)
{
    MarkerSetup setup;
    // The real count, found before timing, scales the item rate, since it can be above 10,000.
    const int count = setup.Positions(nullptr);
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    std::vector<ov::POINT> copy;
    for (auto _ : state) {
        // Draw takes a pointer to non-const points, so each pass starts from a fresh copy. The
        // assignment is timed, but reuses the buffer after the first pass.
        copy = setup.points;
        setup.item->Draw(dc, copy.data(), static_cast<int>(copy.size()));
    }
    Ckor_MemoryDC::DeleteObject(dc);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["positions"] = count;
}

void QtDrawImage(benchmark::State& state)
{
    MarkerSetup setup;
    std::vector<QTransform> transforms;
    setup.Positions(&transforms);
    // The same stamp, rendered once by the marker style.
    Ckor_MemoryDC* stampDC = Surface(21, 21);
    COV_StyleMarker* marker = setup.item->GetMarkerStyle();
    // Drawn once before the loop, so the anchor's time holds only the placing of a finished
    // picture.
    marker->DrawScaled(stampDC, 11, 11, 0x0000FF, 9.0, 0.0);
    marker->Release();
    // The first QImage merely wraps the surface's bits, 84 bytes a row. Flipping it top to bottom
    // and converting it give `stamp` its own pixels in the premultiplied format that Qt's raster
    // painter blends fastest.
    const QImage stamp = QImage(stampDC->GetBits(), 21, 21, 21 * 4, QImage::Format_ARGB32)
                             .mirrored(false, true)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(0);
    for (auto _ : state) {
        QPainter painter(&image);
        for (const QTransform& t : transforms) {
            // Replaces the previous transform instead of adding to it, so each stamp is placed
            // from the surface's origin.
            painter.setWorldTransform(t);
            // Pixel 10 is the middle of 0 to 20, so this offset brings the stamp's centre to the
            // position.
            painter.drawImage(QPointF(-10, -10), stamp);
        }
    }
    Ckor_MemoryDC::DeleteObject(stampDC);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(transforms.size()));
}

// --- Scaled drawing of a normal item ---

void NormalAt(benchmark::State& state, double factor)
{
    // Both factors get an identically built style and the same walk, so only `factor` separates
    // the two timings.
    CStyleSet set;
    auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    marker->AddSimple(0x000000, 6.0, 0.0, 0, 1, 0.0, 0.0);
    auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    auto* item = line->AddNormal(0x0000FF, 2.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 1.0);
    item->GetTemplate()->SetPattern2(4, 2, 1, 2);
    // One marker style serves both ends of the line.
    item->GetLineProperty()->SetStartMarker(marker);
    item->GetLineProperty()->SetStartSize(6.0);
    item->GetLineProperty()->SetEndMarker(marker);
    item->GetLineProperty()->SetEndSize(6.0);
    const std::vector<ov::POINT> walk = Walk(50);
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    std::vector<ov::POINT> copy;
    for (auto _ : state) {
        // DrawScaled also takes non-const points; the fresh copy keeps one pass from affecting the
        // next.
        copy = walk;
        item->DrawScaled(dc, copy.data(), static_cast<int>(copy.size()), factor);
    }
    Ckor_MemoryDC::DeleteObject(dc);
    // Items here are whole drawings of the 50-vertex line, not vertices.
    state.SetItemsProcessed(state.iterations());
}

void NormalFactor1(benchmark::State& state) { NormalAt(state, 1.0); }
void NormalFactor2(benchmark::State& state) { NormalAt(state, 2.0); }

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Must precede the benchmarks, which create their styles through CreateStyle.
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    // The names are also the keys of the pairs below, so a renamed benchmark has to be renamed
    // there too.
    benchmark::RegisterBenchmark("ours/DrawPolylineChunked", OursChunked)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DrawPolylineTwice", QtTwice)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cairo/StrokeTwice", CairoTwice)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/MarkerItem", OursMarkerItem)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DrawImageTransformed", QtDrawImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/NormalFactor2", NormalFactor2)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/NormalFactor1", NormalFactor1)->Unit(benchmark::kMicrosecond);
    // Each pair names the measured side first and its anchor second. In the last pair both are
    // ours: it shows what factor 2 costs over factor 1.
    ov::bench::RunWithSpeedRatios(&argc, argv, 3,
                                  {
                                      {"ours/DrawPolylineChunked", "qt/DrawPolylineTwice"},
                                      {"ours/DrawPolylineChunked", "cairo/StrokeTwice"},
                                      {"ours/MarkerItem", "qt/DrawImageTransformed"},
                                      {"ours/NormalFactor2", "ours/NormalFactor1"},
                                  });
    return 0;
}
