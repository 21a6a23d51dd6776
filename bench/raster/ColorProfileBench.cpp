// The colour-profile step of a display tile beside Little CMS itself: our in-place bitmap
// translation through a transform handle against cmsDoTransform of a transform made directly
// with the same profiles, intent and flags, on the same 256 x 256 buffer. The handle adds a
// lookup of its per-format transform, so the ratio should be about 1.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "raster/ColorProfile.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 256;
const char* const kSrgb = "/usr/share/color/icc/sRGB.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The fixed seed gives both sides identical bytes. Four bytes per pixel suit the BGRA and the CMYK
// case alike, 262144 bytes in total.
std::vector<uint8_t> Pixels()
{
    std::vector<uint8_t> v(kSide * kSide * 4);
    std::mt19937 rng(5);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Describes one input layout twice, as the format constant our translation takes and as the Little
// CMS type. The two must denote the same layout, or the sides would convert different colours.
struct Case {
    const char* source;
    int inFormat;
    cmsUInt32Number lcmsIn;
};

void Ours(benchmark::State& state, Case c)
{
    HPROFILE in = cmsOpenProfileFromFile(c.source, "r");
    HPROFILE out = cmsOpenProfileFromFile(kSrgb, "r");
    auto t = COV_ColorTransform::Create(in, out, 0, 3);
    const std::vector<uint8_t> src = Pixels();
    std::vector<uint8_t> buf = src;
    if (t == nullptr) {
        state.SkipWithError("no transform (profiles missing?)");
    } else {
        for (auto _ : state) {
            // The translation overwrites its input, so the pixels are restored before each pass
            // with the clock stopped. Without this, the second pass of the CMYK case would read
            // finished RGB pixels as ink values.
            state.PauseTiming();
            buf = src;
            state.ResumeTiming();
            ov::TranslateBitmapBits(t.get(), buf.data(), c.inFormat, kSide, kSide, 0, BM_xRGBQUADS);
            benchmark::DoNotOptimize(buf.data());
        }
    }
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

void Lcms(benchmark::State& state, Case c)
{
    HPROFILE in = cmsOpenProfileFromFile(c.source, "r");
    HPROFILE out = cmsOpenProfileFromFile(kSrgb, "r");
    // The transform is created only if both profiles opened. A null result takes the same skip
    // path as a failed creation.
    cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, c.lcmsIn, out, TYPE_BGRA_8, 0, cmsFLAGS_HIGHRESPRECALC)
                                : nullptr;
    const std::vector<uint8_t> src = Pixels();
    std::vector<uint8_t> buf = src;
    if (t == nullptr) {
        state.SkipWithError("no transform (profiles missing?)");
    } else {
        for (auto _ : state) {
            state.PauseTiming();
            buf = src;
            state.ResumeTiming();
            // Input and output may share the buffer because a pixel takes four bytes on both
            // sides, even when going from CMYK to BGRA.
            cmsDoTransform(t, buf.data(), buf.data(), kSide * kSide);
            benchmark::DoNotOptimize(buf.data());
        }
        cmsDeleteTransform(t);
    }
    // Either profile may have failed to open, so each is closed only if it exists.
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // Here sRGB is both source and target, so this case measures the cost of the pipeline and not
    // a real change of colour space. The CMYK case below does change it.
    const Case rgb{kSrgb, BM_xRGBQUADS, TYPE_BGRA_8};
    const Case cmyk{kCmyk, BM_KYMCQUADS, TYPE_CMYK_8};
    benchmark::RegisterBenchmark("ours/RGB", Ours, rgb)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("lcms2/RGB", Lcms, rgb)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/CMYK", Ours, cmyk)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("lcms2/CMYK", Lcms, cmyk)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / cmsDoTransform in Mpixel/s (256 x 256 tile):\n");
    for (const char* k : {"RGB", "CMYK"}) {
        // Rebuilds the names used at registration; these strings are the keys under which the
        // reporter is asked for its rates.
        const std::string o = std::string("ours/") + k, l = std::string("lcms2/") + k;
        reporter.Pair(o, l);
        if (reporter.HasRate(o) && reporter.HasRate(l) && reporter.Rate(l) > 0)
            std::printf("  %-5s %8.1f / %8.1f = %.2f\n", k, reporter.Rate(o) / 1e6, reporter.Rate(l) / 1e6,
                        reporter.Rate(o) / reporter.Rate(l));
    }
    benchmark::Shutdown();
    return 0;
}
