// The clipboard's picture paths beside their anchors, in one run, with the ratios printed at
// the end:
//   paste      a 4096 x 4096 24-bit DIB checked, copied privately, described and written into
//              a new raster (with its alpha band) vs QImage::convertToFormat (Format_RGB888)
//   copyimage  a 4096 x 4096 RGB raster rendered into a new 24-bit DIB vs GDAL's MEM driver
//              RasterIO of the same bands into one interleaved BGR buffer
//   shift      ShiftContent of a 1920 x 1080 32-bit surface by (5, 7) vs QPixmap::scroll on a
//              raster pixmap of the same size
//   create     CreateDIBGlobal of 4096 x 4096 x 24 bits vs QImage::fill of a new image
// Rates are Mpixel/s.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gdal_priv.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "../raster/RasterBenchApp.h"
#include "geo/GeoInfo.h"
#include "raster/DibUtils.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// A 24-bit row takes 4096 * 3 = 12288 bytes, already a multiple of 4, so DIB rows need no padding
// and the pixels fill 48 MiB.
constexpr int kSide = 4096;

// A 24-bit packed DIB with a pattern.
const std::vector<uint8_t>& Dib()
{
    // Built once, at the first call, and shared read-only by the benchmarks. They ask for it
    // before their loops, so making it is not timed.
    static const std::vector<uint8_t> dib = [] {
        const int64_t stride = ov::DibRowBytes(kSide, 24);
        // 40 bytes of header and then the pixels, 40 + 12288 * 4096 = 50331688 bytes; a 24-bit DIB
        // needs no colour table in between.
        std::vector<uint8_t> b(40 + static_cast<size_t>(stride) * kSide);
        ov::BITMAPINFOHEADER h = ov::MakeDibHeader(kSide, kSide, 24);
        h.biXPelsPerMeter = h.biYPelsPerMeter = 2834;
        std::memcpy(b.data(), &h, 40);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The bytes are blue, green and red. The casts keep the low eight bits: at x =
                // 300, y = 5 they are 44, 5 and 300 ^ 5 = 297, stored as 41.
                uint8_t* p = b.data() + 40 + y * stride + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x ^ y);
            }
        return b;
    }();
    return dib;
}

// Describes a square raster of kSide with the given bands. The caller owns the result and lends it
// to NewRaster.
std::unique_ptr<COV_ImageInfo> Description(int bands, int alpha)
{
    auto d = std::make_unique<COV_ImageInfo>(&App());
    d->Init(static_cast<unsigned long>(bands), 1, -1, alpha);
    d->SetImageSize(kSide, kSide);
    d->InitGeoInfo();
    return d;
}

// Times a whole paste: checking and copying the block, describing and creating the raster, filling
// it and deleting it again.
void PasteOurs(benchmark::State& state)
{
    const std::vector<uint8_t>& dib = Dib();
    for (auto _ : state) {
        // Works on a block of its own, so the shared DIB stays the same for the next iteration.
        ov::DibBlock copy = ov::ValidatePackedDib(dib.data(), dib.size());
        auto d = Description(3, 1);
        // The raster gets a plain pointer to the description; d outlives it, because DeleteRaster
        // runs before the iteration ends.
        Ckor_Raster* raster = Ckor_Raster::NewRaster(d.get(), nullptr);
        const int ok =
            raster->CopyRasterFromDib(copy.get(), COV_Point64(0, 0), COV_Point64(kSide, kSide), COV_Point64(0, 0), false);
        benchmark::DoNotOptimize(ok);
        Ckor_Raster::DeleteRaster(raster);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// The same picture is first unpacked into a 32-bit QImage, outside the time; the loop measures
// just the conversion to 24 bits.
void PasteQt(benchmark::State& state)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    const std::vector<uint8_t>& dib = Dib();
    const int64_t stride = ov::DibRowBytes(kSide, 24);
    for (int y = 0; y < kSide; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(kSide - 1 - y));
        const uint8_t* p = dib.data() + 40 + y * stride;
        for (int x = 0; x < kSide; ++x)
            line[x] = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    }
    for (auto _ : state) {
        // The result is a new image in each pass, so its allocation and release are included.
        QImage converted = image.convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(converted.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// The raster is created and filled once before the loop; the time covers making the target DIB,
// rendering into it and freeing it.
void CopyImageOurs(benchmark::State& state)
{
    auto d = Description(3, 0);
    Ckor_Raster* raster = Ckor_Raster::NewRaster(d.get(), nullptr);
    ov::DibBlock source = ov::ValidatePackedDib(Dib().data(), Dib().size());
    raster->CopyRasterFromDib(source.get(), COV_Point64(0, 0), COV_Point64(kSide, kSide), COV_Point64(0, 0), false);
    for (auto _ : state) {
        ov::DibBlock dib = CreateDIBGlobal(kSide, kSide, ov::DIB_KIND_COLOR, 0, 0);
        const int ok =
            raster->CopyRasterToDib(dib.get(), COV_Point64(0, 0), COV_Point64(kSide, kSide), COV_Point64(0, 0), false);
        // Keeps the returned status in use, so the call's result is not dropped by the optimiser.
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    Ckor_Raster::DeleteRaster(raster);
}

void CopyImageGdal(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDataset* ds = mem->Create("", kSide, kSide, 3, GDT_Byte, nullptr);
    std::vector<uint8_t> plane(static_cast<size_t>(kSide) * kSide);
    for (int b = 1; b <= 3; ++b) {
        // Multiplying by the band number makes the planes differ: at i = 300 the bands hold 44, 88
        // and 132 after the cut to eight bits.
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<uint8_t>(i * b);
        // The setup must not fail quietly, or the loop would time reading bands that were never
        // filled.
        ov::bench::MustSucceed(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, kSide, kSide, plane.data(), kSide, kSide, GDT_Byte, 0, 0),
            "writing a band");
    }
    const int64_t stride = ov::DibRowBytes(kSide, 24);
    int bands[3] = {3, 2, 1};   // blue, green, red
    for (auto _ : state) {
        // Allocated anew in each pass, as the DIB is on our side; the vector also clears its
        // memory, which is timed.
        std::vector<uint8_t> out(static_cast<size_t>(stride) * kSide);
        // Steps of 3 bytes per pixel, stride per line and 1 per band interleave the planes: pixel
        // (x, y) starts at y * 12288 + 3 * x, with band 3 first, as the map above orders it.
        const CPLErr e = ds->RasterIO(GF_Read, 0, 0, kSide, kSide, out.data(), kSide, kSide, GDT_Byte, 3, bands, 3, stride,
                                      1, nullptr);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    GDALClose(ds);
}

// One surface is shifted again and again. Its content drifts, but the work per call stays equal:
// the part that remains inside is 1915 x 1073 pixels, while the rate counts the full 1920 x 1080.
void ShiftOurs(benchmark::State& state)
{
    CDibBase dib;
    dib.Create(1920, 1080, 32, 1);
    std::memset(dib.Bits(), 7, static_cast<size_t>(dib.Stride()) * 1080);
    for (auto _ : state) {
        dib.ShiftContent(5, 7);
        benchmark::DoNotOptimize(dib.Bits());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// Scrolls by the same offset on a surface of the same size. The opaque fill comes first, so the
// pixmap has defined content before it is moved.
void ShiftQt(benchmark::State& state)
{
    QPixmap pixmap(1920, 1080);
    pixmap.fill(Qt::gray);
    for (auto _ : state) {
        pixmap.scroll(5, 7, pixmap.rect());
        // The key is a cheap value tied to the pixmap's content, enough to keep the scroll in use
        // without reading pixels.
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// Unlike the copy benchmark, this one passes a background colour, the same (10, 20, 30) that
// CreateQt fills with.
void CreateOurs(benchmark::State& state)
{
    for (auto _ : state) {
        ov::DibBlock dib = CreateDIBGlobal(kSide, kSide, ov::DIB_KIND_COLOR, 0, ov::RGB(10, 20, 30));
        benchmark::DoNotOptimize(dib.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void CreateQt(benchmark::State& state)
{
    for (auto _ : state) {
        // 24 bits per pixel, so the image has as many bytes to fill as the DIB.
        QImage image(kSide, kSide, QImage::Format_RGB888);
        image.fill(QColor(10, 20, 30));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plug-in while QGuiApplication is constructed, so the variable must be
    // set before that. With offscreen the run needs no display, and QPixmap still has the
    // application object it requires.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);
    // QImage spreads a large conversion over its thread pool, and the raster's pyramid is
    // rebuilt on threads too: the paste pair counts the processor time of the whole process.
    benchmark::RegisterBenchmark("paste/ours", PasteOurs)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    // MeasureProcessCPUTime adds /process_time to the benchmark's name, which is why the paste
    // pair is looked up with that suffix below.
    benchmark::RegisterBenchmark("paste/qimage", PasteQt)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copyimage/ours", CopyImageOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copyimage/gdal", CopyImageGdal)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("shift/ours", ShiftOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("shift/qpixmap", ShiftQt)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("create/ours", CreateOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("create/qimage", CreateQt)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in Mpixel/s:\n");
    // These must match the full registered names, suffix included; a name that does not match has
    // no rate and its pair is left out.
    const char* const pairs[][2] = {{"paste/ours/process_time", "paste/qimage/process_time"},
                                    {"copyimage/ours", "copyimage/gdal"},
                                    {"shift/ours", "shift/qpixmap"},
                                    {"create/ours", "create/qimage"}};
    // The reporter is told of all the pairs before any ratio is printed.
    for (const auto& p : pairs)
        reporter.Pair(p[0], p[1]);
    for (const auto& p : pairs) {
        // A filter on the command line may have left out one side, and a ratio needs both.
        if (!reporter.HasRate(p[0]) || !reporter.HasRate(p[1]))
            continue;
        // A ratio of rates and not of times: 200 against 100 Mpixel/s prints 2.00, so a value
        // above 1 means ours is faster.
        std::printf("  %-16s %9.1f / %9.1f = %.2f\n", p[0], reporter.Rate(p[0]) / 1e6, reporter.Rate(p[1]) / 1e6,
                    reporter.Rate(p[0]) / reporter.Rate(p[1]));
    }
    benchmark::Shutdown();
    return 0;
}
