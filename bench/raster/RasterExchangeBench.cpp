// The raster layer's region copies, DIB exchange and band pasting beside the anchors that do
// the same job on the same data:
// - CopyRaster of a 4096 x 4096 RGB raster into another against memcpy of the same bytes;
// - CopyRasterFromDib and CopyRasterToDib of a 2048 x 2048 24-bit DIB, in pixels per second,
//   against QImage::convertToFormat of the same DIB's rows (BGR888 to RGB32 and back), and
//   CopyRasterFromDib of an 8-bit DIB with a colour table against Indexed8 to RGB32;
// - CopyBands of a 4096 x 4096 band shifted by a third of a pixel against GDALWarp with
//   nearest-neighbour resampling between MEM datasets; this path takes and gives back the source
//   block for every pixel, so it is expected to be slow.
// After the runs it prints each as a ratio of rates in processor time (1.0 = as fast as the
// anchor), and the DIB rates in MPixel/s. QImage spreads a large conversion over its thread
// pool, so the DIB pairs count the processor time of every thread of the process.

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/AttributesCollection.h"
#include "geo/GeoInfo.h"
#include "platform/Dib.h"
#include "raster/BandInfoCopy.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "registry/RegisterClasses.h"
#include "RasterBenchApp.h"
#include "support/RateReporter.h"

namespace {

// Each benchmark prepares its rasters, DIBs or datasets before the timed loop and releases them
// after it. Description builds a georeferenced raster description, Rgb turns one into a raster,
// and Fill writes a repeatable pattern into it block by block. The DIB benchmarks take their input
// from Dib24 and Dib8, whose buffers the QImage anchors wrap directly. CopyBands goes through a
// document and a layer list instead, because its entry names a source layer. main pairs the runs
// by name and divides their rates.
constexpr int kSide = 4096;
constexpr int kDibSide = 2048;

class BenchDocument : public Ckor_Document {
public:
    BenchDocument()
        : Ckor_Document(&App())
    {
    }
};

// GdalWarpNear uses the same formula, so both sides of the shifted copy read the same pixels. Band
// 0 at x = 100, y = 10 gives 830, XOR 12 gives 818, stored as 50.
uint8_t Pattern(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + band * 31) ^ (x >> 3));
}

std::unique_ptr<COV_ImageInfo> Description(int side, int bands, int mode)
{
    auto d = std::make_unique<COV_ImageInfo>(&App());
    d->Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, mode, 0);
    d->SetImageSize(side, side);
    // Fill steps through blocks with 128 written into its loops, so this size and those loops must
    // change together.
    d->SetBlockSize(128, 128);
    CGeoInfo* geo = d->InitGeoInfo();
    geo->pixelWidth = geo->pixelHeight = 10;
    // Half a 10-unit pixel in from the corner 500000, 4600000 that GdalWarpNear uses: the origin
    // here is the centre of the first pixel.
    geo->upperLeftX = 500005;
    geo->upperLeftY = 4599995;
    // Called after the origin and pixel size are set, and again by CopyBands once it has moved the
    // origin.
    geo->CheckLowerRight(side, side);
    return d;
}

void Fill(Ckor_Raster* r, int bands)
{
    // The sides used here, 4096 and 2048, are multiples of 128, giving 32 or 16 whole blocks each
    // way with no partly used block at the edge.
    const COV_Point64 n = r->GetNumberBlocks(0, 0);
    for (int b = 0; b < bands; ++b)
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                // A null block ends the loop below at once. Block coordinates become image
                // coordinates for the pattern: col = 2, x = 5 is image column 261.
                char* p = r->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < 128; ++y)
                    for (int64_t x = 0; x < 128; ++x)
                        p[y * 128 + x] = static_cast<char>(Pattern(b, col * 128 + x, row * 128 + y));
                r->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
}

Ckor_Raster* Rgb(int side)
{
    // The description is freed when this function returns, while the raster goes on to the caller,
    // who hands it to DeleteRaster.
    auto d = Description(side, 3, OV_COLOR_RGB);
    Ckor_Raster* r = Ckor_Raster::NewRaster(d.get(), nullptr);
    if (!r)
        std::abort();
    Fill(r, 3);
    return r;
}

void CopyRaster(benchmark::State& state)
{
    Ckor_Raster* source = Rgb(kSide);
    // The target is filled as well, so its blocks have been written once before the copy is timed.
    Ckor_Raster* target = Rgb(kSide);
    for (auto _ : state)
        if (!source->CopyRaster(target, false, false))
            state.SkipWithError("CopyRaster failed");
    state.SetItemsProcessed(state.iterations() * int64_t(3) * kSide * kSide);  // bytes
    Ckor_Raster::DeleteRaster(source);
    Ckor_Raster::DeleteRaster(target);
}

void Memcpy(benchmark::State& state)
{
    // Both vectors are initialised, so their pages are touched before the loop and the first
    // memcpy does not pay for page faults.
    std::vector<char> from(size_t(3) * kSide * kSide, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Makes the compiler treat the copied bytes as observed, so that the memcpy cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(from.size()));  // bytes
}

std::vector<uint8_t> Dib24()
{
    const ov::BITMAPINFOHEADER h = ov::MakeDibHeader(kDibSide, kDibSide, 24);
    // A 40-byte header followed directly by the rows. A row is 2048 * 3 = 6144 bytes, already a
    // multiple of four, so it has no padding.
    std::vector<uint8_t> dib(40 + static_cast<size_t>(ov::DibImageBytes(h)));
    std::memcpy(dib.data(), &h, 40);
    // The shifted term changes every 2048 bytes; without it the pattern would repeat every 256.
    // Byte 40 is 1240, stored as 216.
    for (size_t i = 40; i < dib.size(); ++i)
        dib[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    return dib;
}

void FromDib(benchmark::State& state)
{
    std::vector<uint8_t> dib = Dib24();
    Ckor_Raster* r = Rgb(kDibSide);
    for (auto _ : state)
        if (!r->CopyRasterFromDib(dib.data(), {0, 0}, {kDibSide, kDibSide}, {0, 0}, false))
            state.SkipWithError("CopyRasterFromDib failed");
    // Items are pixels, not bytes, here and in the other DIB and QImage benchmarks, so main can
    // print the rate as MPixel/s.
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
    Ckor_Raster::DeleteRaster(r);
}

// An 8-bit DIB with a full 256-entry colour table.
std::vector<uint8_t> Dib8()
{
    const ov::BITMAPINFOHEADER h = ov::MakeDibHeader(kDibSide, kDibSide, 8);
    // The colour table takes 256 * 4 = 1024 bytes, so the pixel indices start at offset 1064.
    std::vector<uint8_t> dib(40 + 1024 + static_cast<size_t>(ov::DibImageBytes(h)));
    std::memcpy(dib.data(), &h, 40);
    for (size_t i = 0; i < 1024; ++i)
        dib[40 + i] = static_cast<uint8_t>(i * 37 + 5);
    for (size_t i = 40 + 1024; i < dib.size(); ++i)
        dib[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    return dib;
}

void FromDib8(benchmark::State& state)
{
    std::vector<uint8_t> dib = Dib8();
    Ckor_Raster* r = Rgb(kDibSide);
    for (auto _ : state)
        if (!r->CopyRasterFromDib(dib.data(), {0, 0}, {kDibSide, kDibSide}, {0, 0}, false))
            state.SkipWithError("CopyRasterFromDib failed");
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
    Ckor_Raster::DeleteRaster(r);
}

void QImageFromDib8(benchmark::State& state)
{
    std::vector<uint8_t> dib = Dib8();
    // QImage wraps the buffer without copying it, so dib must outlive rows. The stride is passed
    // explicitly because DIB rows are padded to four bytes.
    QImage rows(dib.data() + 40 + 1024, kDibSide, kDibSide, static_cast<qsizetype>(ov::DibRowBytes(kDibSide, 8)),
                QImage::Format_Indexed8);
    QList<QRgb> table(256);
    // Table entries are stored blue, green, red, reserved, while qRgb takes red first. Entry 1
    // starts at offset 44 with 153, 190, 227 and becomes qRgb(227, 190, 153).
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(dib[40 + 4 * i + 2], dib[40 + 4 * i + 1], dib[40 + 4 * i]);
    rows.setColorTable(table);
    for (auto _ : state) {
        // The result image is created and freed in every iteration, so its allocation is part of
        // the anchor's time.
        QImage converted = rows.convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(converted.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
}

void ToDib(benchmark::State& state)
{
    // The DIB is the destination here: its header describes the layout, and its pixels are
    // overwritten by each pass.
    std::vector<uint8_t> dib = Dib24();
    Ckor_Raster* r = Rgb(kDibSide);
    for (auto _ : state)
        if (!r->CopyRasterToDib(dib.data(), {0, 0}, {kDibSide, kDibSide}, {0, 0}, false))
            state.SkipWithError("CopyRasterToDib failed");
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
    Ckor_Raster::DeleteRaster(r);
}

void QImageFromDib(benchmark::State& state)
{
    std::vector<uint8_t> dib = Dib24();
    // BGR888 is the byte order of a 24-bit DIB, so the rows can be wrapped in place, past the
    // 40-byte header.
    const QImage rows(dib.data() + 40, kDibSide, kDibSide, static_cast<qsizetype>(ov::DibRowBytes(kDibSide, 24)),
                      QImage::Format_BGR888);
    for (auto _ : state) {
        QImage converted = rows.convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(converted.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
}

void QImageToDib(benchmark::State& state)
{
    QImage image(kDibSide, kDibSide, QImage::Format_RGB32);
    // One flat colour is enough, since the conversion treats each pixel alike.
    image.fill(0x336699);
    for (auto _ : state) {
        QImage converted = image.convertToFormat(QImage::Format_BGR888);
        benchmark::DoNotOptimize(converted.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDibSide) * kDibSide);
}

void CopyBands(benchmark::State& state)
{
    // Declared before the list that points to it, so it is destroyed after the list.
    BenchDocument document;
    Ckor_Layers list(&App());
    list.SetDocument(&document);
    auto target = Description(kSide, 1, OV_COLOR_GRAY);
    auto source = Description(kSide, 1, OV_COLOR_GRAY);
    // A third of a 10-unit pixel left and up. The first source pixel then spans x from 499996.67
    // to 500006.67 and still holds the target centre 500005, so the nearest source pixel keeps the
    // same index.
    source->geoInfo->upperLeftX -= 10.0 / 3;
    source->geoInfo->upperLeftY += 10.0 / 3;
    source->geoInfo->CheckLowerRight(kSide, kSide);
    // The calls below find the layers by index, so the target must land at 0 and the source at 1.
    if (list.AddLayer(target.get(), 0) != 0 || list.AddLayer(source.get(), 0) != 1)
        std::abort();
    Fill(Ckor_Layer::GetRaster(list.GetLayer(1)), 1);
    Ckor_Raster* r = Ckor_Layer::GetRaster(list.GetLayer(0));
    RE_BAND_INFO_COPY entry{&document, list.GetLayer(1), 0};
    for (auto _ : state) {
        if (!r->CopyBands(&entry, 1, -1))
            state.SkipWithError("CopyBands failed");
        // Each pass leaves an added band at index 1. It is removed with the clock stopped, so
        // every pass starts from a one-band target.
        state.PauseTiming();
        r->DeleteBand(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
    list.RemoveAll(0);
}

void GdalWarpNear(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    std::unique_ptr<GDALDataset> source(mem->Create("", kSide, kSide, 1, GDT_Byte, nullptr));
    // GDAL's order is corner x, pixel width, rotation, corner y, rotation, pixel height, which is
    // negative for rows running south. This is the CopyBands source grid, given by its corner.
    double transform[6] = {500000 - 10.0 / 3, 10, 0, 4600000 + 10.0 / 3, 0, -10};
    source->SetGeoTransform(transform);
    std::vector<uint8_t> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            row[static_cast<size_t>(x)] = Pattern(0, x, y);
        if (source->GetRasterBand(1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0, nullptr)
            != CE_None)
            std::abort();
    }
    // The right edge is 500000 + 40960 = 540960 and the bottom 4600000 - 40960 = 4559040, the
    // unshifted target grid.
    const std::string te = std::to_string(500000 + 10 * kSide);
    const std::string bottom = std::to_string(4600000 - 10 * kSide);
    const std::string side = std::to_string(kSide);
    // -te takes xmin, ymin, xmax, ymax, so the bottom comes before the right edge. The list must
    // end with a null pointer.
    const char* argv[] = {"-of", "MEM", "-r", "near", "-te", "500000", bottom.c_str(), te.c_str(), "4600000", "-ts",
                          side.c_str(), side.c_str(), "-wo", "INIT_DEST=0", nullptr};
    // Parsed once, so that option handling stays out of the timed loop.
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    GDALDatasetH input = GDALDataset::ToHandle(source.get());
    for (auto _ : state) {
        // With no destination dataset given, GDALWarp creates a new MEM one each time; its
        // allocation and the GDALClose that frees it are timed.
        GDALDatasetH out = GDALWarp("", nullptr, 1, &input, options, nullptr);
        if (!out)
            state.SkipWithError("GDALWarp failed");
        GDALClose(out);
    }
    GDALWarpAppOptionsFree(options);
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

}  // namespace

BENCHMARK(CopyRaster)->Name("CopyRaster_4096_RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Name("memcpy_4096_RGB")->Unit(benchmark::kMillisecond);
BENCHMARK(FromDib)->Name("CopyRasterFromDib_2048_24bit")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QImageFromDib)->Name("QImage_BGR888_to_RGB32_2048")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FromDib8)->Name("CopyRasterFromDib_2048_8bit")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QImageFromDib8)->Name("QImage_Indexed8_to_RGB32_2048")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ToDib)->Name("CopyRasterToDib_2048_24bit")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QImageToDib)->Name("QImage_RGB32_to_BGR888_2048")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
// The count is fixed at two passes instead of being left to the library, and this adds
// "/iterations:2" to the run name.
BENCHMARK(CopyBands)->Name("CopyBands_4096_shifted")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(GdalWarpNear)->Name("GDALWarp_near_4096_shifted")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Rates count processor time: on a busy machine the wall clock says more about the load.
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    // The suffixes come from the registrations: MeasureProcessCPUTime appends "/process_time", a
    // fixed count "/iterations:2". The strings must match the full run names.
    const std::pair<const char*, const char*> pairs[] = {
        {"CopyRaster_4096_RGB", "memcpy_4096_RGB"},
        {"CopyRasterFromDib_2048_24bit/process_time", "QImage_BGR888_to_RGB32_2048/process_time"},
        {"CopyRasterFromDib_2048_8bit/process_time", "QImage_Indexed8_to_RGB32_2048/process_time"},
        {"CopyRasterToDib_2048_24bit/process_time", "QImage_RGB32_to_BGR888_2048/process_time"},
        {"CopyBands_4096_shifted/iterations:2", "GDALWarp_near_4096_shifted"},
    };
    for (const auto& [ours, anchor] : pairs)
        items.Pair(ours, anchor);
    std::printf("\nrate ratio to the anchor (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = items.Rate(anchor);
        const double o = items.Rate(ours);
        if (a > 0 && o > 0)
            std::printf("  %-30s / %-30s %.3f\n", ours, anchor, o / a);
    }
    // An item is a pixel in these two runs: 4194304 pixels in 10 ms of processor time would print
    // as 419.4 MPixel/s.
    for (const char* name : {"CopyRasterFromDib_2048_24bit/process_time", "CopyRasterToDib_2048_24bit/process_time"})
        if (items.Rate(name) > 0)
            std::printf("  %-30s %.1f MPixel/s\n", name, items.Rate(name) / 1e6);
    benchmark::Shutdown();
    return 0;
}
