// The acquisition beside its anchors, one thread each:
// - the 24-bit fill (Format_BGR888 into three band blocks, pyramids included) of a 4960 x 7016
//   page, A4 at 600 dpi, beside GDALTranslate -of MEM -co INTERLEAVE=BAND of the same bytes
//   from a pixel-interleaved MEM dataset; rates are Mpixel/s;
// - a whole import of test:0 at 600 dpi from its feeder (ten pages: scan on the scanner thread,
//   pictures, documents) beside scanimage --batch of the same device into /dev/shm; rates are
//   pages/s.
// After the runs it prints ours / anchor rate (above 1.0 = faster).

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ScanDocuments.h"
#include "ScanTestSupport.h"
#include "ScannerThread.h"
#include "support/RateReporter.h"

namespace {

// Compares filling a raster from a page picture, and importing a whole batch, with what GDAL and
// scanimage take for the same work. Both fill runs read the one picture from Page, ours through
// FillRasterFromImage and GDAL's through a dataset laid over the same memory. Both import runs use
// the SANE configuration written by BenchSaneDir, ours through the environment variable set before
// main and scanimage's through its command line. main pairs the results by run name.
constexpr int kWidth = 4960;
constexpr int kHeight = 7016;

const std::string& BenchSaneDir()
{
    static const std::string dir = [] {
        std::string d = MakeProcessTestDir("/tmp", "ov_scan_bench");
        // dll.conf names just the test backend, and test.conf gives it one device, test:0. Each
        // temporary stream is closed at the end of its statement, so the files are complete before
        // the variable points at them.
        std::ofstream(d + "/dll.conf") << "test\n";
        std::ofstream(d + "/test.conf") << "number_of_devices 1\nmode Color\nresolution 600\ntest-picture \"Color pattern\"\n";
        setenv("SANE_CONFIG_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}
// Initialising this constant calls BenchSaneDir before main, so SANE_CONFIG_DIR is set before a
// benchmark acquires the scanner.
const bool kBenchSaneDir = !BenchSaneDir().empty();

ScanTestApp& BenchApp()
{
    static ScanTestApp* app = new ScanTestApp;
    return *app;
}

const QImage& Page()
{
    static const QImage page = [] {
        QImage image(kWidth, kHeight, QImage::Format_BGR888);
        for (int y = 0; y < kHeight; ++y) {
            uchar* line = image.scanLine(y);
            // x counts bytes, three to a pixel. At x 100, y 10 the sum is 700 + 130 + 31 = 861,
            // and the mask leaves 93.
            for (int x = 0; x < kWidth * 3; ++x)
                line[x] = static_cast<uchar>((x * 7 + y * 13 + ((x * y) >> 5)) & 0xff);
        }
        return image;
    }();
    return page;
}

void BM_OurFill(benchmark::State& state)
{
    ScanTestApp& app = BenchApp();
    COV_ImageInfo info(&app);
    info.Init(3, 1, 2, 0);
    info.SetImageSize(kWidth, kHeight);
    for (auto _ : state) {
        // Each iteration fills a new raster, and making and deleting it stays outside the timing.
        state.PauseTiming();
        Ckor_Raster* raster = Ckor_Raster::NewRaster(&info, nullptr);
        if (!raster)
            std::abort();
        state.ResumeTiming();
        if (!scan::FillRasterFromImage(raster, Page(), nullptr))
            std::abort();
        state.PauseTiming();
        Ckor_Raster::DeleteRaster(raster);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_GdalTranslate(benchmark::State& state)
{
    GDALAllRegister();
    const QImage& page = Page();
    char name[512];
    // The dataset uses the picture's memory in place, so the page must outlive it. The offsets
    // follow the interleaved layout: with 14,880 bytes a line, y 2, x 10 and the second band are
    // at 29,760 + 30 + 1 = 29,791.
    std::snprintf(name, sizeof(name),
                  "MEM:::DATAPOINTER=%p,PIXELS=%d,LINES=%d,BANDS=3,DATATYPE=Byte,PIXELOFFSET=3,LINEOFFSET=%lld,BANDOFFSET=1",
                  static_cast<const void*>(page.constBits()), kWidth, kHeight, static_cast<long long>(page.bytesPerLine()));
    GDALDatasetH source = GDALOpen(name, GA_ReadOnly);
    if (!source)
        std::abort();
    const char* arguments[] = {"-of", "MEM", "-co", "INTERLEAVE=BAND", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        GDALDatasetH out = GDALTranslate("", source, options, nullptr);
        if (!out)
            std::abort();
        GDALClose(out);
    }
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_OurImport(benchmark::State& state)
{
    ScanTestApp& app = BenchApp();
    scan::CScannerThread* scanner = scan::AcquireScanner();
    int pages = 0;
    for (auto _ : state) {
        scan::ScanResult result;
        // The lambda fills result by reference, so reading it below relies on RunAndWait returning
        // after the lambda has ended. If the device does not open, result stays empty and the page
        // count check aborts.
        scan::RunAndWait(*scanner, [&] {
            void* handle = scanner->OpenDevice("test:0");
            if (!handle)
                return;
            scan::ScanSettings settings;
            settings.preferFeeder = true;
            double dpi = 0;
            const bool feeder = scanner->ApplySettings(handle, settings, &dpi);
            result = scanner->ScanPages(handle, feeder, dpi, nullptr, {});
            scanner->CloseDevice(handle);
        });
        if (result.pages.size() != 10)
            std::abort();
        for (scan::ScannedPage& page : result.pages) {
            const QImage image = scan::PageToImage(page);
            page = scan::ScannedPage{};
            if (scan::BuildImageDocument(app.Context(), image, ++pages).result != scan::BuildResult::Built)
                std::abort();
        }
        state.PauseTiming();
        // Ends only if CloseDocument takes the document out of app.docs; closing is not timed.
        while (!app.docs.empty())
            app.docs.back()->CloseDocument();
        state.ResumeTiming();
    }
    scan::ReleaseScanner();
    state.SetItemsProcessed(state.iterations() * 10);
}

void BM_Scanimage(benchmark::State& state)
{
    // scanimage replaces %d with the page number. The rm is part of the timed command and clears
    // the pages from shared memory before the next iteration.
    const std::string command = "SANE_CONFIG_DIR='" + BenchSaneDir() +
                                "' scanimage -d test:0 --resolution 600 --source 'Automatic Document Feeder' "
                                "--batch=/dev/shm/ov_scan_bench_p%d.pnm >/dev/null 2>&1; rm -f /dev/shm/ov_scan_bench_p*.pnm";
    for (auto _ : state)
        if (std::system(command.c_str()) == -1)
            std::abort();
    state.SetItemsProcessed(state.iterations() * 10);
}

BENCHMARK(BM_OurFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslate)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time matters here: the scan runs on another thread, or in another process for scanimage,
// which this thread's CPU time would not show.
BENCHMARK(BM_OurImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Scanimage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* anchor, const char* what) {
        reporter.Pair(ours, anchor);
        if (reporter.HasRate(ours) && reporter.HasRate(anchor) && reporter.Rate(anchor) > 0)
            std::printf("%s: ours / anchor = %.2f\n", what, reporter.Rate(ours) / reporter.Rate(anchor));
    };
    // The strings repeat the registered names with the suffixes that UseRealTime and Iterations(3)
    // add, so a change to either has to be made here too.
    ratio("BM_OurFill/real_time", "BM_GdalTranslate/real_time", "24-bit fill vs GDALTranslate");
    ratio("BM_OurImport/iterations:3/real_time", "BM_Scanimage/iterations:3/real_time", "import vs scanimage --batch");
    benchmark::Shutdown();
    return 0;
}
