// The per-pixel colour conversions, the sorting routines and the small dense matrices, each
// beside the public library that does the same job on the same data:
//   RGBtoLab and CMYKtoRGB over a 4096 x 4096 buffer against Little CMS's cmsDoTransform;
//   QuickSort_FLOAT and kth_smallest_FLOAT on 10^7 values against std::sort and std::nth_element;
//   CMatrix::Det and Invert against Eigen for n = 12.
// Prints, after the runs, each one's throughput as a ratio to its anchor (1.0 = as fast).

#include "core/ColorSpace.h"
#include "core/Matrix.h"
#include "core/Sorting.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "support/RateReporter.h"

namespace {

// 16,777,216 pixels. At three doubles each a buffer takes 384 MiB, and the four-channel input 512
// MiB, so raising this costs memory quickly.
constexpr size_t kPixels = 4096u * 4096u;
constexpr int kSortCount = 10'000'000;
constexpr int kMatrixSize = 12;
// Read by LcmsCmykToRgb alone; where the file is missing, that run is skipped and its pair drops
// out of the final list.
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Interleaved random samples in [0, 1), made on the first request for a channel count and then
// kept. The fixed seed makes the data repeatable. std::map does not move its nodes, so a reference
// handed out for 3 channels stays valid when the 4-channel buffer is added.
const std::vector<double>& Pixels(int channels)
{
    static std::map<int, std::vector<double>> buffers;
    std::vector<double>& b = buffers[channels];
    if (b.empty()) {
        b.resize(kPixels * channels);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(0, 1);
        for (double& v : b)
            v = u(rng);
    }
    return b;
}

// One result buffer shared by the four colour runs, each of which overwrites it. The constructor
// zeroes it, so its memory has been touched before the timing starts.
std::vector<double>& Output()
{
    static std::vector<double> out(kPixels * 3);
    return out;
}

void RgbToLab(benchmark::State& state)
{
    const std::vector<double>& in = Pixels(3);
    std::vector<double>& out = Output();
    for (auto _ : state) {
        for (size_t i = 0; i < kPixels; ++i)
            fncMath::RGBtoLab(in[3 * i], in[3 * i + 1], in[3 * i + 2], out[3 * i], out[3 * i + 1], out[3 * i + 2]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void LcmsRgbToLab(benchmark::State& state)
{
    const std::vector<double>& in = Pixels(3);
    std::vector<double>& out = Output();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The transform is built before the timed loop, so the figure covers conversion alone. The
    // _DBL formats read and write interleaved doubles, matching the layout RGBtoLab gets.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (auto _ : state) {
        // The last argument counts pixels, not doubles.
        cmsDoTransform(t, in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void CmykToRgb(benchmark::State& state)
{
    const std::vector<double>& in = Pixels(4);
    std::vector<double>& out = Output();
    for (auto _ : state) {
        for (size_t i = 0; i < kPixels; ++i)
            fncMath::CMYKtoRGB(in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3], out[3 * i], out[3 * i + 1],
                               out[3 * i + 2]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void LcmsCmykToRgb(benchmark::State& state)
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmykProfile, "r");
    if (!cmyk) {
        state.SkipWithError("no CMYK profile (install libgs-common)");
        return;
    }
    // Little CMS takes floating-point CMYK as ink percentages.
    std::vector<double> in = Pixels(4);
    // in is a private copy, because the shared buffer must keep its 0 to 1 values for CMYKtoRGB:
    // 0.25 there becomes 25.0 here.
    for (double& v : in)
        v *= 100.0;
    std::vector<double>& out = Output();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (auto _ : state) {
        cmsDoTransform(t, in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Ten million multiples of 0.25 from 0 to 262,144, all exact in a float. There are 1,048,577
// possible values, so each turns up between nine and ten times on average and the routines have to
// cope with many duplicates.
const std::vector<float>& SortInput()
{
    static std::vector<float> v = [] {
        std::vector<float> r(kSortCount);
        std::mt19937 rng(2);
        std::uniform_int_distribution<int> d(0, 1 << 20);
        for (float& f : r)
            f = float(d(rng)) * 0.25f;
        return r;
    }();
    return v;
}

// Common frame for the sorting and selection runs. fn works in place, so work is refilled from the
// untouched input before each call; otherwise the second iteration would get data already
// rearranged by the first. The refill is off the clock, as is the making of the input at the first
// call.
template <typename Fn>
void SortRun(benchmark::State& state, Fn fn)
{
    std::vector<float> work(kSortCount);
    for (auto _ : state) {
        state.PauseTiming();
        work = SortInput();
        state.ResumeTiming();
        fn(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void QuickSortFloat(benchmark::State& state)
{
    SortRun(state, [](std::vector<float>& v) { fncMath::QuickSort_FLOAT(v.data(), 0, kSortCount - 1); });
}

void StdSortFloat(benchmark::State& state)
{
    SortRun(state, [](std::vector<float>& v) { std::sort(v.begin(), v.end()); });
}

void KthSmallestFloat(benchmark::State& state)
{
    SortRun(state, [](std::vector<float>& v) {
        benchmark::DoNotOptimize(fncMath::kth_smallest_FLOAT(v.data(), kSortCount, kSortCount / 2));
    });
}

void StdNthElementFloat(benchmark::State& state)
{
    SortRun(state, [](std::vector<float>& v) {
        // Puts at index 5,000,000 the value a full sort would leave there and merely splits the
        // rest around it, so it is a selection and not a sort.
        std::nth_element(v.begin(), v.begin() + kSortCount / 2, v.end());
        benchmark::DoNotOptimize(v[kSortCount / 2]);
    });
}

// Adding 12 keeps each diagonal entry at 11 or more, while the other eleven in its row lie between
// -1 and 1 and sum to at most 11 in size. This diagonal dominance keeps the matrix away from
// singular, so it can be inverted. The fixed seed gives all four matrix runs the same numbers.
Eigen::MatrixXd MatrixInput()
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    Eigen::MatrixXd e(kMatrixSize, kMatrixSize);
    for (int r = 0; r < kMatrixSize; ++r)
        for (int c = 0; c < kMatrixSize; ++c)
            e(r, c) = u(rng) + (r == c ? kMatrixSize : 0.0);
    return e;
}

// Copies by row and column index, so it does not matter that Eigen stores by columns.
fncMath::CMatrix ToCMatrix(const Eigen::MatrixXd& e)
{
    fncMath::CMatrix m(kMatrixSize, kMatrixSize, nullptr);
    for (int r = 0; r < kMatrixSize; ++r)
        for (int c = 0; c < kMatrixSize; ++c)
            m.SetElement(r, c, e(r, c));
    return m;
}

// Det works in place, so every run starts from a fresh copy, as Eigen's LU does internally.
void CMatrixDet(benchmark::State& state)
{
    const fncMath::CMatrix m = ToCMatrix(MatrixInput());
    for (auto _ : state)
        benchmark::DoNotOptimize(fncMath::DetMatrix(m));
    state.SetItemsProcessed(state.iterations());
}

void EigenDet(benchmark::State& state)
{
    const Eigen::MatrixXd e = MatrixInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(e.determinant());
    state.SetItemsProcessed(state.iterations());
}

void CMatrixInvert(benchmark::State& state)
{
    const fncMath::CMatrix m = ToCMatrix(MatrixInput());
    for (auto _ : state) {
        fncMath::CMatrix inv = fncMath::InvertMatrix(m);
        benchmark::DoNotOptimize(inv[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void EigenInvert(benchmark::State& state)
{
    const Eigen::MatrixXd e = MatrixInput();
    for (auto _ : state) {
        // Naming MatrixXd forces the evaluation: inverse() returns an expression, and auto would
        // hold it without computing the result.
        Eigen::MatrixXd inv = e.inverse();
        benchmark::DoNotOptimize(inv.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// These names are looked up again in main, letter for letter; with neither arguments nor fixed
// iterations the library adds no suffix to them.
BENCHMARK(RgbToLab)->Name("fncMath_RGBtoLab_4096x4096")->Unit(benchmark::kMillisecond);
BENCHMARK(LcmsRgbToLab)->Name("lcms_sRGB_to_Lab_4096x4096")->Unit(benchmark::kMillisecond);
BENCHMARK(CmykToRgb)->Name("fncMath_CMYKtoRGB_4096x4096")->Unit(benchmark::kMillisecond);
BENCHMARK(LcmsCmykToRgb)->Name("lcms_CMYK_to_sRGB_4096x4096")->Unit(benchmark::kMillisecond);
BENCHMARK(QuickSortFloat)->Name("QuickSort_FLOAT_1e7")->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortFloat)->Name("std_sort_float_1e7")->Unit(benchmark::kMillisecond);
BENCHMARK(KthSmallestFloat)->Name("kth_smallest_FLOAT_1e7")->Unit(benchmark::kMillisecond);
BENCHMARK(StdNthElementFloat)->Name("std_nth_element_float_1e7")->Unit(benchmark::kMillisecond);
BENCHMARK(CMatrixDet)->Name("CMatrix_Det_12");
BENCHMARK(EigenDet)->Name("Eigen_determinant_12");
BENCHMARK(CMatrixInvert)->Name("CMatrix_Invert_12");
BENCHMARK(EigenInvert)->Name("Eigen_inverse_12");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> pairs[] = {
        {"fncMath_RGBtoLab_4096x4096", "lcms_sRGB_to_Lab_4096x4096"},
        {"fncMath_CMYKtoRGB_4096x4096", "lcms_CMYK_to_sRGB_4096x4096"},
        {"QuickSort_FLOAT_1e7", "std_sort_float_1e7"},
        {"kth_smallest_FLOAT_1e7", "std_nth_element_float_1e7"},
        {"CMatrix_Det_12", "Eigen_determinant_12"},
        {"CMatrix_Invert_12", "Eigen_inverse_12"},
    };
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    std::printf("\nthroughput ratio to the reference library on the same data (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = reporter.Rate(anchor);
        // A run that was filtered out or skipped has no rate to compare, so its line is left out.
        // With 50 million items per second against 200 million the line shows 0.250.
        if (a > 0 && reporter.Rate(ours) > 0)
            std::printf("  %-30s / %-30s %.3f\n", ours, anchor, reporter.Rate(ours) / a);
    }
    benchmark::Shutdown();
    return 0;
}
