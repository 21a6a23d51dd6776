// Text items beside the libraries that do the same jobs, on the same data, in one run:
// - resampling a 2000 × 400 bitmap through a 30° rotation and through a displacement, beside
//   pixman_image_composite32 with the bilinear filter and the same projective transform;
// - rendering a 20-line item of four parts a line after a change of text, beside one
//   QPainter::drawText pass of the same lines into an ARGB32 image;
// - reprojecting 10,000 items with the GDAL engine (three points, one call per item), beside one
//   batched OGRCoordinateTransformation::Transform of the same points.

#include <benchmark/benchmark.h>
#include <ogr_spatialref.h>
#include <pixman.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/RateReporter.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "vector/text/TextFont.h"
#include "vector/text/TextLayer.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The source picture's size in pixels. The base bounds use the same numbers, so one unit of the
// chain's coordinates is one source pixel.
constexpr int kW = 2000, kH = 400;

// Fills 2000 * 400 pixels of four bytes, 3,200,000 bytes in all, with patterns that change at
// different speeds. Pixel 1000 gets 232, 125 and 7, and the fourth byte, alpha, is 255 everywhere.
TextBits Picture()
{
    TextBits bits(new uint8_t[size_t{kW} * kH * 4]);
    for (int i = 0; i < kW * kH; ++i) {
        bits[i * 4] = static_cast<uint8_t>(i);
        bits[i * 4 + 1] = static_cast<uint8_t>(i >> 3);
        bits[i * 4 + 2] = static_cast<uint8_t>(i >> 7);
        bits[i * 4 + 3] = 255;
    }
    return bits;
}

// Sets up a chain with the picture as its base and one step behind it, either the rotation or the
// displacement. Both resampling benchmarks build it the same way, so they work on the same
// geometry.
struct Chain {
    CTextTransform chain{nullptr};
    CTrasformFUNC* step = nullptr;
    explicit Chain(bool rotate)
    {
        CTrasformFUNC* base = chain.GetFirstFunc();
        // The picture is centred on the origin with y pointing up: x from -1000 to 1000 and y from
        // 200 down to -200.
        COV_Rect3DD bound(-kW / 2, kH / 2, kW / 2, -kH / 2);
        base->SetBoundRect(&bound);
        base->Header() = ov::text::BitmapHeader(kW, kH);
        base->SetBits(Picture());
        if (rotate) {
            CTextRotate* r = chain.GetRotate();
            r->SetAngle(kPi / 6);
            step = r;
        } else {
            CTextDisplacement* d = chain.AddDisplacement();
            // Each corner moves by its own amount, starting at the top left and going clockwise:
            // (-1000, 200) goes to (-1100, 230) and (1000, 200) to (1050, 180). The four no longer
            // form a parallelogram, so the map is projective and not affine.
            const tagOV_POINT3DD c[4] = {{-1100, 230, 0}, {1050, 180, 0}, {1000, -220, 0}, {-950, -190, 0}};
            d->SetCorners(c);
            step = d;
        }
        // The bounds depend on both the base and the step, so they are updated once everything is
        // set.
        chain.UpdateBoundObject();
    }
};

void Ours(benchmark::State& state, bool rotate)
{
    Chain c(rotate);
    for (auto _ : state) {
        // Marks the step as changed in every pass, so that the update has the resampling to do
        // again.
        c.step->SetModified();
        benchmark::DoNotOptimize(c.chain.UpdateRepresent(nullptr));
    }
    // The items are the pixels of the result and not those of the source. Turned by 30 degrees,
    // 2000 x 400 needs about 1932 x 1346.
    state.SetItemsProcessed(state.iterations() * int64_t{c.step->Header().bmiHeader.biWidth} *
                            c.step->Header().bmiHeader.biHeight);
}

// Resamples the same source with pixman, using the map of our own step. Pixman wants a matrix from
// destination to source pixels, so the four corners of the result are sent back through the step
// and a projective transform is fitted to the pairs.
void Pixman(benchmark::State& state, bool rotate)
{
    Chain c(rotate);
    // One update before the setup, because the size of the result is read from the step's header
    // and the source pixels from the step before it.
    c.chain.UpdateRepresent(nullptr);
    CTrasformFUNC* step = c.step;
    CTrasformFUNC* prev = step->GetPrev();
    const int w = step->Header().bmiHeader.biWidth, h = step->Header().bmiHeader.biHeight;
    // The step's reverse map from destination pixel centres to source pixel centres, taken
    // from the step itself at three points (it is affine for a rotation) or as a projective fit.
    const double L = std::trunc(step->GetBoundRect()->left), T = std::trunc(step->GetBoundRect()->top);
    const double Lp = std::trunc(prev->GetBoundRect()->left), Tp = std::trunc(prev->GetBoundRect()->top);
    tagOV_POINT3DD src[4], dst[4];
    const double cs[4][2] = {{0, 0}, {double(w), 0}, {double(w), double(h)}, {0, double(h)}};
    for (int i = 0; i < 4; ++i) {
        // Despite its name, this array holds points of the result: it is the source side of the
        // fitted map. The half moves a corner to a pixel's centre.
        src[i] = {cs[i][0] + 0.5, cs[i][1] + 0.5, 0};
        // From pixels to the chain's coordinates: columns add to the left edge, and rows are taken
        // from the top because y points up there.
        const tagOV_POINT3DD at{L + cs[i][0], T - cs[i][1], 0};
        tagOV_POINT3DD back;
        step->RGetValue(&at, &back);
        // The way back into pixels of the source. With its left edge at -1000 and its top at 200,
        // the point (0, 0) becomes (1000.5, 200.5).
        dst[i] = {back.x - Lp + 0.5, Tp - back.y + 0.5, 0};
    }
    fncMath::Projective2DTransform fit;
    fit.SetCorners(src, dst);
    const double* m = fit.GetCoefficients();
    pixman_f_transform f;
    for (int i = 0; i < 9; ++i)
        f.m[i / 3][i % 3] = m[i] / m[8];
    pixman_transform_t fixed;
    pixman_transform_from_pixman_f_transform(&fixed, &f);
    const int wp = kW, hp = kH;
    // The bitmap is stored bottom row first. Starting at the last row, 3,192,000 bytes in, and
    // stepping by a negative stride lets pixman see it from the top without a copy.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, wp, hp,
                                                 reinterpret_cast<uint32_t*>(prev->Bits().get() + size_t{hp - 1} * wp * 4),
                                                 -wp * 4);
    std::vector<uint32_t> out(size_t{static_cast<size_t>(w)} * h);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, out.data(), w * 4);
    pixman_image_set_transform(s, &fixed);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples outside the source take the nearest edge pixel.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

// The size is in twips, twenty to a point, so 200 is 10 points. All other fields stay zero, and a
// face name that is too long is cut with its terminator kept.
tagOV_FONT_ATTRIBUTES Font(const char* face, int twips)
{
    tagOV_FONT_ATTRIBUTES a{};
    a.size = twips;
    a.lf.lfWeight = 400;
    std::snprintf(a.lf.lfFaceName, sizeof a.lf.lfFaceName, "%s", face);
    return a;
}

const char* const kWords[4] = {"Lorem ipsum ", "dolor sit ", "amet, consectetur ", "adipiscing"};

// Builds 20 equal lines of four parts, with the faces alternating and the sizes going 10, 12, 14
// and 16 points. RenderQPainter relies on the lines being equal.
void BuildItem(CTextItem& item)
{
    const char* faces[2] = {"Liberation Sans", "Liberation Serif"};
    for (int l = 0; l < 20; ++l) {
        CLineText* line = static_cast<CLineText*>(item.InsertLine(-1));
        for (int p = 0; p < 4; ++p) {
            Ckor_PartItem* part = line->InsertPart(-1);
            part->SetString(kWords[p]);
            part->SetAttributes(Font(faces[p % 2], 200 + 40 * p));
        }
    }
}

void RenderOurs(benchmark::State& state)
{
    CTextItem item;
    BuildItem(item);
    // The first full rendering happens here, so the loop measures only updates after a change.
    item.UpdateItem(nullptr);
    const OV_TEXT_ATTRIBUTES t = ov::text::DefaultAttributes();
    OV_TEXT_ATTRIBUTES typed = t;
    typed.font = Font("Liberation Sans", 200);
    int i = 0;
    for (auto _ : state) {
        item.SetCursorPos(i % 20, 3);
        item.InsertSymbol('x', typed);
        item.DeleteSymbol(0);
        item.UpdateItem(nullptr);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void RenderQPainter(benchmark::State& state)
{
    // The item serves here only as a source of measures: its bitmap gives the image size, and its
    // lines and parts give the heights and widths for the drawing loop.
    CTextItem item;
    BuildItem(item);
    item.UpdateItem(nullptr);
    ov::BITMAPINFO* h = nullptr;
    uint8_t* bits = nullptr;
    item.GetRepresent(h, bits);
    QImage image(h->bmiHeader.biWidth, h->bmiHeader.biHeight, QImage::Format_ARGB32);
    std::vector<QFont> fonts;
    // The fonts of the first line are enough, since every line has the same four parts. They are
    // made before the loop, so their creation is not timed.
    for (const CText& part : item.Lines()[0].Parts()) {
        QFont f;
        tagOV_FONT_ATTRIBUTES a = part.Attributes();
        ov::text::MakeFont(a, 96, &f);
        fonts.push_back(f);
    }
    for (auto _ : state) {
        image.fill(0);
        QPainter painter(&image);
        int y = 0;
        for (const CLineText& line : item.Lines()) {
            int x = 0;
            for (size_t p = 0; p < line.Parts().size(); ++p) {
                painter.setFont(fonts[p]);
                // drawText places the baseline and not the top of the text, so 20 pixels are added
                // to the top of the line.
                painter.drawText(x, y + 20, QString::fromLatin1(line.Parts()[p].Chars()));
                // Moving on by the stored width spares Qt from measuring the text in the loop.
                x += line.Parts()[p].m_width;
            }
            y += line.m_height;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr int kItems = 10000;

void SetEpsg(CGeoInfo& geo, int code)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(code);
    // With the traditional order x is the longitude and y the latitude; by its own definition
    // EPSG:4326 puts the latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ConvertOGRToGeoProjection(&srs, geo.GetGeoProjection());
}

void ReprojectOurs(benchmark::State& state)
{
    std::mt19937 random(3);
    // The longitudes lie within 36 to 42 degrees, the zone of the target system EPSG:32637, UTM
    // zone 37 north.
    std::uniform_real_distribution<double> lon(36, 40), lat(54, 57);
    CTextItem prototype;
    prototype.AddString("t", Font("Liberation Sans", 160));
    prototype.SetPixelSize(1e-4, 1e-4);
    prototype.UpdateItem(nullptr);
    std::vector<COV_Point3DD> points;
    for (int i = 0; i < kItems; ++i)
        points.emplace_back(lon(random), lat(random), 0);
    for (auto _ : state) {
        // The reprojection changes the layer itself, so each iteration needs a new one; its 10,000
        // items are filled in while the clock is stopped.
        state.PauseTiming();
        CTextLayer layer(nullptr);
        CGeoInfo* geo = layer.GetTextInfo()->InitGeoInfo();
        SetEpsg(*geo, 4326);
        for (const COV_Point3DD& p : points) {
            auto* item = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
            *item = prototype;
            item->SetBinding(&p);
            item->UpdateItem(nullptr);
        }
        CGeoInfo target(nullptr);
        SetEpsg(target, 32637);
        state.ResumeTiming();
        layer.TransformProjection(&target, 0);
        benchmark::DoNotOptimize(layer.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void ReprojectOgr(benchmark::State& state)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> lon(36, 40), lat(54, 57);
    std::vector<double> x, y;
    for (int i = 0; i < kItems; ++i) {
        const double a = lon(random), b = lat(random);
        // Three points for each item: the position itself, one 1e-4 degrees to the east and one
        // 1e-4 to the north. That makes 30,000 points for a single Transform call.
        x.insert(x.end(), {a, a + 1e-4, a});
        y.insert(y.end(), {b, b, b + 1e-4});
    }
    OGRSpatialReference from, to;
    from.importFromEPSG(4326);
    to.importFromEPSG(32637);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    for (auto _ : state) {
        state.PauseTiming();
        // Transform overwrites its input, so each iteration works on a new copy, made while the
        // clock is stopped.
        std::vector<double> xs = x, ys = y;
        state.ResumeTiming();
        // Creating the transformation is timed along with its use, once for each batch.
        OGRCoordinateTransformation* ct = OGRCreateCoordinateTransformation(&from, &to);
        ct->Transform(static_cast<int>(xs.size()), xs.data(), ys.data());
        OGRCoordinateTransformation::DestroyCT(ct);
        benchmark::DoNotOptimize(xs.data());
    }
    // Counts items and not points, so the rate can be set beside ours.
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The flag after the function is passed on to it: true for the rotation, false for the
// displacement. PrintRatios looks the results up by these names.
void Register()
{
    benchmark::RegisterBenchmark("Resample/rotate30/ours", Ours, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resample/rotate30/pixman", Pixman, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resample/displace/ours", Ours, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resample/displace/pixman", Pixman, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Render/20x4/ours", RenderOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Render/20x4/qpainter", RenderQPainter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Reproject/10000/ours", ReprojectOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Reproject/10000/ogr", ReprojectOgr)->Unit(benchmark::kMillisecond);
}

void PrintRatios(const ov::bench::RateReporter& r)
{
    const char* pairs[][2] = {{"Resample/rotate30/ours", "Resample/rotate30/pixman"},
                              {"Resample/displace/ours", "Resample/displace/pixman"},
                              {"Render/20x4/ours", "Render/20x4/qpainter"},
                              {"Reproject/10000/ours", "Reproject/10000/ogr"}};
    for (const auto& p : pairs)
        r.Pair(p[0], p[1]);
    std::printf("\nTime ratio, ours / anchor (below 1: ours is faster):\n");
    // Prints only the pairs that were both measured, so a filtered run simply has fewer lines.
    for (const auto& p : pairs)
        if (r.HasTime(p[0]) && r.HasTime(p[1]) && r.Time(p[1]) > 0)
            std::printf("  %-26s %6.2f\n", p[0], r.Time(p[0]) / r.Time(p[1]));
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Fonts and painting into images need a Qt application object, but there are no widgets here,
    // so the GUI one is enough. It is made after the platform has been chosen and before the
    // benchmarks run.
    QGuiApplication app(argc, argv);
    Register();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
