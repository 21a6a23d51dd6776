// The blend procedures beside pixman on one 256 x 256 tile of 8-bit RGBA pixels. Ours run the
// way the layer merge runs them: per pixel, read four bytes through the readers, blend on
// doubles through the procedure pointers and write back through the writers. pixman composites
// premultiplied a8r8g8b8 with the matching operator. The ratio ours / pixman in Mpixel/s is
// printed at the end.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/RateReporter.h"
#include "raster/RasterProcs.h"

namespace {

constexpr int kSide = 256;
constexpr int kPixels = kSide * kSide;

// Holds the same random pixels in two layouts, byte-wise straight alpha for our procedures and
// packed premultiplied words for pixman. The fixed seed makes the data the same from run to run.
struct Buffers {
    std::vector<uint8_t> src;  // R, G, B, A per pixel, straight alpha
    std::vector<uint8_t> dst;
    std::vector<uint32_t> psrc;  // premultiplied for pixman
    std::vector<uint32_t> pdst;
    Buffers()
        : src(kPixels * 4), dst(kPixels * 4), psrc(kPixels), pdst(kPixels)
    {
        std::mt19937 rng(7);
        for (int i = 0; i < kPixels; ++i) {
            for (int c = 0; c < 4; ++c) {
                src[i * 4 + c] = static_cast<uint8_t>(rng());
                dst[i * 4 + c] = static_cast<uint8_t>(rng());
            }
            // Replaces the random alpha, so the backdrop is opaque. Premultiplying then leaves its
            // colours as they are, because (v * 255 + 127) / 255 gives v back.
            dst[i * 4 + 3] = 255;
            auto pm = [](const uint8_t* p) {
                const uint32_t a = p[3];
                // Adding 127 before the integer division rounds to the nearest value: v = 200 with
                // a = 127 gives 25527 / 255 = 100, where plain truncation of 25400 / 255 would
                // give 99.
                auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
                // Alpha goes into the top byte, then red, green and blue downwards, which is the
                // word layout of PIXMAN_a8r8g8b8.
                return (a << 24) | (m(p[0]) << 16) | (m(p[1]) << 8) | m(p[2]);
            };
            psrc[i] = pm(&src[i * 4]);
            pdst[i] = pm(&dst[i * 4]);
        }
    }
};

Buffers& Data()
{
    static Buffers b;
    return b;
}

void Ours(benchmark::State& state, int mode)
{
    Buffers& b = Data();
    // Works on copies, so the shared buffers stay unchanged for the benchmarks that run later.
    std::vector<uint8_t> dst = b.dst;
    std::vector<uint8_t> src = b.src;
    // The procedures are looked up once, before the timing starts; the loop pays for the calls
    // through the pointers but not for choosing them.
    const RasterGetValueProc get = CRasterPROCS::PointerGetValueProc(1, 0);
    const RasterSetValueProc set = CRasterPROCS::PointerSetValueProc(1, 0);
    const RasterBlendProc blend = CRasterPROCS::GetBlendingFunction(mode);
    RASTER_BLEND_DATA d{}, s{};
    d.convertIn = d.convertBack = s.convertIn = s.convertBack = CRasterPROCS::PointerConvertProc(2, 2);
    d.colorMode = s.colorMode = 2;
    d.channelCount = s.channelCount = 3;
    for (auto _ : state) {
        for (uint32_t p = 0; p < kPixels; ++p) {
            // Index of the pixel's first byte: pixel 10 covers bytes 40 to 43. The read loop
            // advances it by four, so it is set again before the write loop.
            uint32_t i = p * 4;
            for (int c = 0; c < 4; ++c, ++i) {
                d.channel[c] = get(dst.data(), i) * (1.0 / 255.0);
                s.channel[c] = get(src.data(), i) * (1.0 / 255.0);
            }
            // The blend gets alpha through its own field, while the read and write loops treat it
            // as the fourth channel. It is therefore copied out before the call and back after it.
            d.alpha = d.channel[3];
            s.alpha = s.channel[3];
            blend(&d, &s);
            d.channel[3] = d.alpha;
            i = p * 4;
            for (int c = 0; c < 4; ++c, ++i) {
                // Scales back to 0..255 with a half added, so that cutting off the fraction rounds
                // to nearest: 0.25 becomes 63.75 + 0.5 = 64.25, hence 64.
                double v = d.channel[c] * 255.0 + 0.5;
                set(dst.data(), i, v);
            }
        }
        benchmark::DoNotOptimize(dst.data());
        // Restores the backdrop so that the next iteration blends the same input and not its own
        // result. The copy is inside the timed loop.
        dst = b.dst;
    }
    state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPixels,
                                                            benchmark::Counter::kIsRate);
}

void Pixman(benchmark::State& state, pixman_op_t op)
{
    Buffers& b = Data();
    std::vector<uint32_t> dst = b.pdst;
    std::vector<uint32_t> src = b.psrc;
    // The image uses the vector's memory directly, with a stride of 256 * 4 = 1024 bytes. The
    // vectors must therefore outlive both images and must not be reallocated; assigning an equally
    // sized vector in the loop reuses the storage.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, src.data(), kSide * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, dst.data(), kSide * 4);
    for (auto _ : state) {
        pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(dst.data());
        dst = b.pdst;  // same copy cost as ours
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPixels,
                                                            benchmark::Counter::kIsRate);
}

// Ties a number for GetBlendingFunction to the pixman operator it is measured against. The name
// makes up both benchmark names and the printed row.
struct Mode {
    int ours;
    pixman_op_t op;
    const char* name;
};
const Mode kModes[] = {
    {0, PIXMAN_OP_OVER, "Normal"},         {2, PIXMAN_OP_MULTIPLY, "Multiply"},
    {3, PIXMAN_OP_SCREEN, "Screen"},       {4, PIXMAN_OP_OVERLAY, "Overlay"},
    {6, PIXMAN_OP_HARD_LIGHT, "HardLight"}, {9, PIXMAN_OP_DARKEN, "Darken"},
    {10, PIXMAN_OP_LIGHTEN, "Lighten"},    {11, PIXMAN_OP_DIFFERENCE, "Difference"},
    {13, PIXMAN_OP_HSL_HUE, "Hue"},        {14, PIXMAN_OP_HSL_SATURATION, "Saturation"},
    {15, PIXMAN_OP_HSL_COLOR, "Color"},    {16, PIXMAN_OP_HSL_LUMINOSITY, "Luminosity"},
};

}  // namespace

int main(int argc, char** argv)
{
    // Registration has to precede the run. No real-time option is set, so the reported names get
    // no suffix and the lookup below can rebuild them from the same prefix and name.
    for (const Mode& m : kModes) {
        benchmark::RegisterBenchmark((std::string("ours/") + m.name).c_str(), Ours, m.ours)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("pixman/") + m.name).c_str(), Pixman, m.op)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / pixman in Mpixel/s (256 x 256 RGBA):\n");
    for (const Mode& m : kModes) {
        const std::string o = std::string("ours/") + m.name;
        const std::string p = std::string("pixman/") + m.name;
        reporter.Pair(o, p);
        // A pair with a side that has no rate, for example because a filter left it out, gets no
        // row.
        if (!reporter.HasRate(o) || !reporter.HasRate(p))
            continue;
        std::printf("  %-12s %8.1f / %8.1f = %.2f\n", m.name, reporter.Rate(o) / 1e6, reporter.Rate(p) / 1e6,
                    reporter.Rate(o) / reporter.Rate(p));
    }
    benchmark::Shutdown();
    return 0;
}
