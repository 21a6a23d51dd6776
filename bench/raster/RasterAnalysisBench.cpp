// The raster analysis paths beside the libraries that do the same job on the same data:
// - CalcHistogram of a 4096 x 4096 Byte band against GDALGetRasterHistogramEx (exact) of the
//   same band in a GeoTIFF, in pixels per second;
// - a forward Fourier transform of a 2048 x 2048 image in 128 x 128 blocks against an FFTW
//   FFTW_ESTIMATE 2-D plan run on as many threads as our transform uses;
// - an image-mask pass with r = 2 (every 5 x 5 window of a 2048 x 2048 Byte band) against
//   numpy's sliding_window_view of the edge-padded band copied out whole (speed only).
// After the runs it prints each as a ratio of rates (1.0 = as fast as the anchor).

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/MainApp.h"
#include "core/AttributesCollection.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/ImageMask.h"
#include "raster/RasterChif.h"
#include "raster/RasterFFT.h"
#include "registry/RegisterClasses.h"
#include "RasterBenchApp.h"
#include "support/RateReporter.h"

namespace {

// Deterministic test image, cut to the low 8 bits. For x = 10, y = 3 it is 109 ^ 1 ^ 0 = 108. The
// numpy script repeats the formula, so a change here must be made there as well.
uint8_t Pattern(int64_t x, int64_t y)
{
    return static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3) ^ (y * x >> 5));
}

// An edit-mode raster of one band of the type, filled with the pattern.
Ckor_Raster* MakeRaster(int side, uint32_t type, uint32_t block)
{
    COV_ImageInfo d(&App());
    d.Init(1, static_cast<int>(type), -1, 0);
    d.SetImageSize(side, side);
    d.SetBlockSize(block, block);
    Ckor_Raster* r = Ckor_Raster::NewRaster(&d, nullptr);
    if (!r)
        std::abort();
    // The raster is filled block by block. With a side of 4096 and blocks of 128 there are 32
    // blocks each way.
    const COV_Point64 n = r->GetNumberBlocks(0, 0);
    const int ps = r->GetPixelSize(0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            // Each block is fetched, filled and released before the next one, so this loop holds
            // one block at a time. A null pointer skips the filling through the loop condition.
            char* p = r->Get_lpBlock(0, 0, col, row);
            for (int64_t y = 0; p && y < block; ++y)
                for (int64_t x = 0; x < block; ++x)
                    ov::DoubleToPixel(Pattern(col * block + x, row * block + y), p + (y * block + x) * ps, type);
            r->ReleaseLPBlock(0, 0, col, row);
        }
    RE_BAND_IMAGE_INFO* b = r->GetImageInfo()->GetBand(0);
    // One level per byte value, the same division into 256 classes that the GDAL histogram below
    // is asked for.
    b->displayMinimum = 0;
    b->displayMaximum = 255;
    b->levels = 256;
    // The caller has to give the raster back through DeleteRaster, as the benchmarks here do.
    return r;
}

// ---------------------------------------------------------------- histogram

constexpr int kHistSide = 4096;

const std::string& HistogramFile()
{
    // The initialiser runs on the first call only: it writes the GeoTIFF and keeps its path, and
    // later calls just return the path.
    static const std::string path = [] {
        GDALAllRegister();
        const std::string p = (std::filesystem::temp_directory_path() / "ov_bench_hist.tif").string();
        const char* options[] = {"TILED=YES", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), p.c_str(), kHistSide, kHistSide, 1, GDT_Byte,
                                     const_cast<char**>(options));
        std::vector<uint8_t> row(kHistSide);
        for (int y = 0; y < kHistSide; ++y) {
            for (int x = 0; x < kHistSide; ++x)
                row[static_cast<size_t>(x)] = Pattern(x, y);
            if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, kHistSide, 1, row.data(), kHistSide, 1,
                             GDT_Byte, 0, 0) != CE_None)
                std::abort();
        }
        // Closing flushes the blocks still in GDAL's cache, so the file is complete before it is
        // opened for reading.
        GDALClose(ds);
        return p;
    }();
    return path;
}

void CalcHistogram(benchmark::State& state)
{
    // Made before the loop, so filling the raster is not timed; each iteration counts 4096 * 4096
    // = 16777216 pixels.
    Ckor_Raster* r = MakeRaster(kHistSide, OV_PIXEL_UCHAR, 128);
    for (auto _ : state)
        benchmark::DoNotOptimize(r->GetHistogram()->CalcHistogram(nullptr, 0));
    state.SetItemsProcessed(state.iterations() * kHistSide * kHistSide);
    Ckor_Raster::DeleteRaster(r);
}

void GdalHistogram(benchmark::State& state)
{
    // Without its auxiliary file GDAL counts anew each time instead of answering a stored histogram.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDatasetH ds = GDALOpen(HistogramFile().c_str(), GA_ReadOnly);
    std::vector<GUIntBig> counts(256);
    // The 256 buckets from -0.5 to 255.5 are exactly 1 wide, so byte value v falls in the middle
    // of bucket v. The second FALSE rules out an approximate count from overviews or samples.
    for (auto _ : state)
        GDALGetRasterHistogramEx(GDALGetRasterBand(ds, 1), -0.5, 255.5, 256, counts.data(), FALSE, FALSE, nullptr,
                                 nullptr);
    state.SetItemsProcessed(state.iterations() * kHistSide * kHistSide);
    GDALClose(ds);
}

// ---------------------------------------------------------------- Fourier transform

constexpr int kFftSide = 2048;

int FftThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here. Larger
    // machines are capped, so 96 becomes 64.
    return std::max(1, std::min(64, static_cast<int>(std::thread::hardware_concurrency())));
}

void ForwardFft(benchmark::State& state)
{
    Ckor_Raster* r = MakeRaster(kFftSide, OV_PIXEL_DOUBLE, 128);
    fncMath::COV_FFT fft;
    fncMath::COV_FFT::FFT_DATA data;
    data.source = r;
    // A return of -1 is the outcome accepted here; anything else ends the program. This first run
    // is not timed and leaves its result raster in data for the timed ones.
    if (fft.Fft(nullptr, &data, true) != -1)
        std::abort();
    for (auto _ : state)
        fft.Fft(nullptr, &data, true);  // into the result of the first run
    state.SetItemsProcessed(state.iterations() * kFftSide * kFftSide);
    // The result is a raster of its own beside the source, so both have to be deleted.
    Ckor_Raster::DeleteRaster(data.result);
    Ckor_Raster::DeleteRaster(r);
}

void Fftw2d(benchmark::State& state)
{
    fftw_init_threads();
    // The thread count applies to plans made after this call, so it must stand between the thread
    // initialisation and the plan.
    fftw_plan_with_nthreads(FftThreads());
    const size_t n = static_cast<size_t>(kFftSide) * kFftSide;
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    // Planned before the input is filled, the order FFTW asks for because its measuring planners
    // overwrite the arrays. FFTW_ESTIMATE leaves them alone, but another flag could be put here
    // without losing the data.
    fftw_plan p = fftw_plan_dft_2d(kFftSide, kFftSide, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (size_t i = 0; i < n; ++i) {
        // The index runs row by row: i = 2053 is x = 5, y = 1. Values are scaled to 0..1 and the
        // imaginary part is zero.
        in[i][0] = Pattern(static_cast<int64_t>(i % kFftSide), static_cast<int64_t>(i / kFftSide)) / 255.0;
        in[i][1] = 0;
    }
    // An out-of-place complex transform keeps its input by default, so repeated executions work on
    // the same data without a refill.
    for (auto _ : state)
        fftw_execute(p);
    state.SetItemsProcessed(state.iterations() * kFftSide * kFftSide);
    state.counters["threads"] = FftThreads();
    fftw_destroy_plan(p);
    fftw_free(in);
    fftw_free(out);
    fftw_cleanup_threads();
}

// ---------------------------------------------------------------- image mask

constexpr int kMaskSide = 2048;

void MaskPass(benchmark::State& state)
{
    Ckor_Raster* r = MakeRaster(kMaskSide, OV_PIXEL_UCHAR, 128);
    Ckor_ImageMask* m = r->GetImageMask();
    m->Init(1);
    // The last argument is the radius: r = 2 gives windows of 5 x 5, hence the 25 bytes of the
    // buffer below. A larger radius needs a larger buffer.
    m->Start(0, 0, 0, 2);
    unsigned char window[25];
    const int64_t blocks = kMaskSide / 128;
    for (auto _ : state)
        for (int64_t row = 0; row < blocks; ++row)
            for (int64_t col = 0; col < blocks; ++col) {
                // The block is selected first, because GetMask is then given positions inside it,
                // from 0 to 127. The 16 x 16 blocks of 128 x 128 positions cover the 2048 x 2048
                // pixels once.
                m->SetBlock(0, col, row);
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x) {
                        m->GetMask(0, x, y, window);
                        benchmark::DoNotOptimize(window);
                    }
            }
    state.SetItemsProcessed(state.iterations() * kMaskSide * kMaskSide);
    Ckor_Raster::DeleteRaster(r);
}

// numpy's time for the same windows, measured inside the interpreter so that its start-up does
// not count.
void NumpyWindows(benchmark::State& state)
{
    // The clock starts after the array is built and covers padding, windowing and copying.
    // sliding_window_view returns just a view, so ascontiguousarray is what forces the windows out
    // into memory: 2048 * 2048 * 25 = 104857600 bytes.
    const std::string script =
        "/usr/bin/python3 -c \"import numpy,time\n"
        "from numpy.lib.stride_tricks import sliding_window_view as s\n"
        "x=numpy.arange(" + std::to_string(kMaskSide) + ")\n"
        "a=(((x[None,:]*7+x[:,None]*13)^(x[None,:]>>3)^(x[:,None]*x[None,:]>>5))&255).astype(numpy.uint8)\n"
        "t=time.perf_counter()\n"
        "w=numpy.ascontiguousarray(s(numpy.pad(a,2,mode='edge'),(5,5)))\n"
        "print(time.perf_counter()-t)\"";
    for (auto _ : state) {
        FILE* p = popen(script.c_str(), "r");
        double seconds = 0;
        // If Python or numpy can't be used, no number arrives on the pipe and the scan fails. The
        // benchmark is then skipped and the pipe closed if it was opened.
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
            state.SkipWithError("python3 with numpy missing");
            if (p)
                pclose(p);
            return;
        }
        pclose(p);
        // Hands over the seconds measured by the script as the time of this iteration, which
        // UseManualTime in the registration requires.
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kMaskSide * kMaskSide);
}

}  // namespace

BENCHMARK(CalcHistogram)->Name("CalcHistogram_4096_Byte")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GdalHistogram)->Name("GDALGetRasterHistogramEx_4096_Byte")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ForwardFft)->Name("Fft_forward_2048_blocks_128")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Fftw2d)->Name("FFTW_ESTIMATE_2d_2048")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MaskPass)->Name("ImageMask_r2_2048")->UseRealTime()->Unit(benchmark::kMillisecond);
// The fixed count keeps the number of interpreter starts small. It also becomes part of the
// reported name, as "/iterations:5/manual_time", which the pair table in main must match.
BENCHMARK(NumpyWindows)->Name("numpy_sliding_window_r2_2048")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    // Our benchmark comes first and its anchor second, under the full reported names with their
    // suffixes.
    const std::pair<const char*, const char*> pairs[] = {
        {"CalcHistogram_4096_Byte/real_time", "GDALGetRasterHistogramEx_4096_Byte/real_time"},
        {"Fft_forward_2048_blocks_128/real_time", "FFTW_ESTIMATE_2d_2048/real_time"},
        {"ImageMask_r2_2048/real_time", "numpy_sliding_window_r2_2048/iterations:5/manual_time"},
    };
    for (const auto& [ours, anchor] : pairs)
        items.Pair(ours, anchor);
    std::printf("\nrate ratio to the anchor (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = items.Rate(anchor);
        // A missing or zero rate on either side drops the row, which also keeps the division
        // defined.
        if (a > 0 && items.Rate(ours) > 0)
            std::printf("  %-30s / %-40s %.3f\n", ours, anchor, items.Rate(ours) / a);
    }
    benchmark::Shutdown();
    // Comes after the runs, when GdalHistogram has closed its dataset and the temporary image is
    // no longer needed.
    std::filesystem::remove(HistogramFile());
    return 0;
}
