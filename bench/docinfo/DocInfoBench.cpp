// The view tools' two hot loops beside their anchors, in one run:
// - the capture fill: a 1920 x 1080 RGB32 screen picture into the blocks of a new four-band
//   UCHAR raster (bands red, green, blue and an opaque alpha), against GDALTranslate
//   (-of MEM -co INTERLEAVE=BAND) of the same pixels from a pixel-interleaved MEM dataset;
// - one magnifier picture at 1000 x 1000 and zoom 10 from the same 100 x 100 source (the grab
//   excluded), against QImage::scaled (Qt::FastTransformation) plus a QPainter border.
// After the runs it prints ours / anchor in Mpixel/s.

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>
#include <vector>

#include "MagnifyingGlass.h"
#include "WindowCapture.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterBenchApp.h"
#include "raster/RasterChif.h"
#include "support/RateReporter.h"

namespace {

// Times filling a raster from a screen picture and drawing one magnified picture, each next to a
// library call that produces a comparable result. Screen supplies one synthetic picture to both
// capture runs, and GlassSource cuts from it the piece that both glass runs enlarge. Both pictures
// are built once and shared, so neither side pays for them on later calls. main registers the four
// runs under text names and uses the same texts to fetch the rates for the ratios.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Computes the picture from the coordinates, so it is the same in every run. Pixel (10, 4) has red
// 74, green 12 and blue 14, which makes 0xFF4A0C0E; the top byte is what the alpha band reads in
// GdalCapture.
const QImage& Screen()
{
    static const QImage image = [] {
        QImage s(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
        for (int y = 0; y < s.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(s.scanLine(y));
            for (int x = 0; x < s.width(); ++x)
                line[x] = 0xFF000000u | static_cast<uint32_t>((x * 7 + y) & 0xFF) << 16 |
                          static_cast<uint32_t>((y * 3) & 0xFF) << 8 | static_cast<uint32_t>((x ^ y) & 0xFF);
        }
        return s;
    }();
    return image;
}

void OursCapture(benchmark::State& state)
{
    COV_ImageInfo info(&App());
    info.Init(3, OV_PIXEL_UCHAR, -1, 1);
    info.SetImageSize(kScreenWidth, kScreenHeight);
    for (auto _ : state) {
        // Creating and deleting the raster belongs to the timed work, because GDALTranslate also
        // creates its output dataset in each iteration and GDALClose frees it.
        Ckor_Raster* raster = Ckor_Raster::NewRaster(&info, nullptr);
        auto* chif = dynamic_cast<CRasterChif*>(raster);
        // The cast gives null both when no raster was made and when it is of another class; either
        // way the run ends with an error and reports no rate.
        if (!chif) {
            state.SkipWithError("no raster");
            return;
        }
        docinfo::FillCaptureRaster(chif, Screen(), QRect(0, 0, kScreenWidth, kScreenHeight));
        benchmark::DoNotOptimize(chif);
        Ckor_Raster::DeleteRaster(raster);
    }
    state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}

void GdalCapture(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!mem) {
        state.SkipWithError("no MEM driver");
        return;
    }
    // The screen's bytes B, G, R, A as a pixel-interleaved four-band dataset over its memory.
    GDALDataset* source = mem->Create("", kScreenWidth, kScreenHeight, 0, GDT_Byte, nullptr);
    // Byte offsets within a B, G, R, A pixel: band 1 starts at byte 2, which is red, and band 4 at
    // byte 3, the alpha.
    const int order[4] = {2, 1, 0, 3};
    for (int b = 0; b < 4; ++b) {
        char pointer[64];
        char stride[32];
        char line[32];
        // The band reads the picture's memory in place and does not own it. The picture is static,
        // so it outlives the dataset.
        std::snprintf(pointer, sizeof(pointer), "DATAPOINTER=%p", static_cast<const void*>(Screen().constBits() + order[b]));
        // Stepping 4 bytes from one sample to the next is what makes the source pixel-interleaved.
        std::snprintf(stride, sizeof(stride), "PIXELOFFSET=4");
        std::snprintf(line, sizeof(line), "LINEOFFSET=%lld", static_cast<long long>(Screen().bytesPerLine()));
        char* options[] = {pointer, stride, line, nullptr};
        source->AddBand(GDT_Byte, options);
    }
    // The list must end in a null pointer. INTERLEAVE=BAND asks for one plane per band, so the
    // copy has to pull the interleaved bytes apart.
    const char* argv[] = {"-of", "MEM", "-co", "INTERLEAVE=BAND", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        // The parsed options and the source are reused; only the translation and the closing of
        // its result are timed.
        GDALDatasetH copy = GDALTranslate("", GDALDataset::ToHandle(source), options, nullptr);
        benchmark::DoNotOptimize(copy);
        GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    GDALClose(GDALDataset::ToHandle(source));
    state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}

// copy() makes a separate image of 100 x 100 with short rows of its own, so enlarging it does not
// stride through the full screen picture. The rectangle ends at (1000, 600), well inside the
// screen.
const QImage& GlassSource()
{
    static const QImage source = Screen().copy(900, 500, 100, 100);
    return source;
}

void OursGlass(benchmark::State& state)
{
    docinfo::GlassModel glass;
    glass.SetSize(1000, 1000, 4096, 4096);
    // 100 source pixels at zoom 10 fill the 1000 pixels of the glass exactly, the size QtGlass
    // scales to.
    glass.SetZoom(10);
    for (auto _ : state) {
        QImage picture = glass.Render(GlassSource());
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

void QtGlass(benchmark::State& state)
{
    for (auto _ : state) {
        QImage picture = GlassSource().scaled(1000, 1000, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QPainter painter(&picture);
        painter.setPen(QColor(200, 200, 200));
        // With a one-pixel pen drawRect covers one pixel more than the given width, so 999 puts
        // the right and bottom lines on pixel 999, the last one.
        painter.drawRect(0, 0, 999, 999);
        // Drawing is finished before the picture's bits are handed on.
        painter.end();
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The names are looked up again below, so both spellings must agree; a mismatch would leave
    // out the ratio line.
    benchmark::RegisterBenchmark("ours/capture fill", OursCapture)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gdal/GDALTranslate INTERLEAVE=BAND", GdalCapture)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/glass picture", OursGlass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/scaled and border", QtGlass)->Unit(benchmark::kMillisecond);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Hands the pair to the reporter, then prints a line if both runs have a rate, since a filter
    // may have left one out. Above 1 means ours is faster.
    auto ratio = [&reporter](const char* what, const std::string& ours, const std::string& anchor) {
        reporter.Pair(ours, anchor);
        if (reporter.HasRate(ours) && reporter.HasRate(anchor))
            std::printf("Ratio ours / %s in Mpixel/s: %.1f / %.1f = %.3f\n", what, reporter.Rate(ours) / 1e6,
                        reporter.Rate(anchor) / 1e6, reporter.Rate(ours) / reporter.Rate(anchor));
    };
    std::printf("\n");
    ratio("GDALTranslate (capture fill, 1920 x 1080)", "ours/capture fill", "gdal/GDALTranslate INTERLEAVE=BAND");
    ratio("QImage::scaled + QPainter border (glass, 1000 x 1000, zoom 10)", "ours/glass picture",
          "qt/scaled and border");
    benchmark::Shutdown();
    return 0;
}
