// Marker styles beside their anchors, in one run, with the ratios printed at the end:
// DrawPoints of a filled circle beside QPainter::drawEllipse at the same points, the same
// marker with a shadow beside it without, StampImage beside pixman's OVER per point, and a
// character item beside QPainter::drawText.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <random>
#include <vector>

#include "StyleBenchRatios.h"
#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"
#include "styles/StyleMarker.h"

namespace {

// Times our marker drawing against Qt and pixman on 2048 by 2048 surfaces with 32 bits per pixel.
// The benchmark functions draw at seeded random points, so both sides of a pair get the same
// positions, and their surfaces and styles are made before the timed loop. main registers the
// functions by name and passes the pairs of names whose times are to be divided. Nothing clears a
// surface between iterations, so markers pile up on what was drawn before.
constexpr int kSide = 2048;

// The fixed seed makes two calls with the same n return the same list. Inside the braces x is
// drawn before y, and the remainder keeps both in 0 to 2047, so a marker near the border hangs
// over the edge.
std::vector<ov::POINT> Points(int n)
{
    std::mt19937 random(47);
    std::vector<ov::POINT> points(static_cast<size_t>(n));
    for (ov::POINT& p : points)
        p = {static_cast<int>(random() % kSide), static_cast<int>(random() % kSide)};
    return points;
}

// The caller owns the surface and gives it back through Ckor_MemoryDC::DeleteObject once its loop
// has ended.
Ckor_MemoryDC* Surface(int w, int h)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    dc->CreateObjectMemDC(nullptr, w, h, 32);
    return dc;
}

void MarkerPoints(benchmark::State& state, bool shadow)
{
    const std::vector<ov::POINT> points = Points(100000);
    CStyleMarker* style = new CStyleMarker(nullptr);
    auto* item = style->AddSimple(0xFF, 10.0, 0.0, 0, 1, 0.0, 0.0);
    // Storing a default value under OV_EFFECT_SHADOW asks for the shadow, and its size goes in
    // under an id of its own. Both are set ahead of the loop, so the timing covers drawing with
    // the shadow and not setting it up.
    if (shadow) {
        item->GetEffects()->SetValue(OV_EFFECT_SHADOW, OV_StyleValue{});
        OV_StyleValue size;
        size.i32 = 4;
        item->GetEffects()->SetValue(OV_EFFECT_SHADOW_SIZE, size);
    }
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    for (auto _ : state)
        style->DrawPoints(dc, points.data(), static_cast<int>(points.size()));
    Ckor_MemoryDC::DeleteObject(dc);
    style->Release();
    // Has to follow the count passed to Points, or the reported rate no longer means points per
    // second.
    state.SetItemsProcessed(state.iterations() * 100000);
}

void OursCircle(benchmark::State& state) { MarkerPoints(state, false); }
void OursShadow(benchmark::State& state) { MarkerPoints(state, true); }

void QtEllipse(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Points(100000);
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the fill gives the drawing a known start.
    image.fill(0);
    for (auto _ : state) {
        // Made once per iteration, so its start and end are timed too, spread over 100000
        // ellipses.
        QPainter painter(&image);
        painter.setPen(QPen(QColor(255, 0, 0), 1.0));
        painter.setBrush(QColor(255, 0, 0));
        // For p.x = 100 the rectangle covers columns 93 to 105, and the one pixel pen runs along
        // its edge.
        for (const ov::POINT& p : points)
            painter.drawEllipse(QRect(p.x - 7, p.y - 7, 13, 13));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void OursStamp(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Points(100000);
    CStyleMarker* style = new CStyleMarker(nullptr);
    style->AddSimple(0xFF, 12.0, 0.0, 0, 1, 0.0, 0.0);
    // 21 is 10 + 1 + 10, so drawing at (10, 10) puts the marker on the middle pixel.
    Ckor_MemoryDC* marker = Surface(21, 21);
    style->Draw(marker, 10, 10);
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    for (auto _ : state)
        style->StampImage(dc, points.data(), static_cast<int>(points.size()), marker, 21, 21);
    Ckor_MemoryDC::DeleteObject(dc);
    Ckor_MemoryDC::DeleteObject(marker);
    style->Release();
    state.SetItemsProcessed(state.iterations() * 100000);
}

void PixmanStamp(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Points(100000);
    // Alpha 0x80 makes OVER mix source and destination; an opaque source would reduce it to a
    // copy.
    std::vector<uint32_t> src(21 * 21, 0x80FF0000u), dst(static_cast<size_t>(kSide) * kSide, 0);
    // The stride is in bytes, 21 * 4 = 84 per row. pixman borrows the buffers, so both vectors
    // must outlive the images.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 21, 21, src.data(), 21 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, dst.data(), kSide * 4);
    // Subtracting 10 centres the 21 pixel square on the point. For the point (0, 0) it starts at
    // (-10, -10), and pixman clips the part outside.
    for (auto _ : state)
        for (const ov::POINT& p : points)
            pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, p.x - 10, p.y - 10, 21, 21);
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void OursCharacter(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Points(10000);
    CStyleMarker* style = new CStyleMarker(nullptr);
    auto* item = style->AddCharacter('#', "DejaVu Sans", 0xFF, 20.0, 0.0, 0, 0.0, 0.0);
    Ckor_MemoryDC* dc = Surface(kSide, kSide);
    // Calls the item itself, so the time holds no pass through the style's own drawing methods.
    for (auto _ : state)
        for (const ov::POINT& p : points)
            item->Draw(dc, p.x, p.y);
    Ckor_MemoryDC::DeleteObject(dc);
    style->Release();
    state.SetItemsProcessed(state.iterations() * 10000);
}

void QtText(benchmark::State& state)
{
    const std::vector<ov::POINT> points = Points(10000);
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(0);
    QFont font("DejaVu Sans");
    // Goes with the size 20.0 in OursCharacter: change one without the other and the two glyphs
    // stop being comparable.
    font.setPixelSize(27);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(255, 0, 0));
        for (const ov::POINT& p : points)
            painter.drawText(QPoint(p.x, p.y), QStringLiteral("#"));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before QtText makes its QFont, since Qt's font system needs the application
    // object.
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("ours/DrawPointsCircle", OursCircle)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DrawEllipse", QtEllipse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/DrawPointsShadow", OursShadow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/StampImage", OursStamp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pixman/CompositeOver", PixmanStamp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/CharacterDraw", OursCharacter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/DrawText", QtText)->Unit(benchmark::kMillisecond);
    // The names must match the registered ones exactly. The second pair has our plain circle as
    // its anchor, so it shows the price of the shadow: 20 ms without and 80 ms with it would print
    // 0.25.
    ov::bench::RunWithSpeedRatios(&argc, argv, 1,
                                  {
                                      {"ours/DrawPointsCircle", "qt/DrawEllipse"},
                                      {"ours/DrawPointsShadow", "ours/DrawPointsCircle"},
                                      {"ours/StampImage", "pixman/CompositeOver"},
                                      {"ours/CharacterDraw", "qt/DrawText"},
                                  });
    return 0;
}
