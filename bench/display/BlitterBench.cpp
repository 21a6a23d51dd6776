// The blitters beside pixman on the same buffers: a 256 x 256 tile (what the compositor
// blends per layer) and a 1920 x 1080 frame. Each pair runs in one program and the ratio
// ours / pixman in Mpixel/s is printed at the end; modes without a pixman peer are given as a
// ratio to our own Normal mode.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "display/Blitters.h"
#include "platform/Dib.h"
#include "support/RateReporter.h"

namespace {

// Times the blitters and pixman on identical random pixels and turns the two rates into ratios.
// Register names the runs and records which run is measured against which; after the library has
// run them, PrintRatios looks the rates up again by those names. The run functions draw their
// pixels from Get, which builds one Buffers per size and hands out the same one afterwards. They
// write into private copies of the destination, so no run sees what another has drawn. Names tie
// the stages together: a pair whose spelling differs from the registration drops out of the table.
struct Buffers {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> src;     // a8r8g8b8: blue, green, red, alpha in memory
    std::vector<uint32_t> dst;     // x8r8g8b8 / 32-bit DIB
    std::vector<uint8_t> dst24;    // 24-bit DIB (the compositor's screen surface)
    ov::BITMAPINFO srcInfo{};
    ov::BITMAPINFO dstInfo{};
    ov::BITMAPINFO dst24Info{};
};

// Straight (non-premultiplied) colours for our blitters; pixman gets its own premultiplied copy.
Buffers& Get(int w, int h)
{
    // A std::map keeps its nodes in place, so a reference returned for 256 x 256 stays valid when
    // the 1920 x 1080 entry is added later.
    static std::map<std::pair<int, int>, Buffers> cache;
    Buffers& b = cache[{w, h}];
    // A width of 0 marks an entry that operator[] has just created; later calls skip the filling
    // and return the same pixels.
    if (b.w == 0) {
        b.w = w;
        b.h = h;
        // The fixed seed makes the pixels the same in every program run, so rates from two runs
        // are for equal input.
        std::mt19937 rng(7);
        b.src.resize(static_cast<size_t>(w) * h);
        b.dst.resize(static_cast<size_t>(w) * h);
        for (auto& p : b.src) {
            // All 32 bits are random, alpha included, so the source mixes opacities and a blend
            // cannot treat it as one opaque block.
            p = rng();
        }
        for (auto& p : b.dst) {
            p = rng() | 0xFF000000u;
        }
        b.srcInfo.bmiHeader = ov::MakeDibHeader(w, h, 32);
        b.dstInfo.bmiHeader = ov::MakeDibHeader(w, h, 32);
        b.dst24Info.bmiHeader = ov::MakeDibHeader(w, h, 24);
        // The row size comes from DibRowBytes and not from w * 3, because rows of a 24-bit DIB are
        // padded to a multiple of 4 bytes.
        b.dst24.resize(static_cast<size_t>(ov::DibRowBytes(w, 24) * h));
        for (auto& v : b.dst24) {
            v = static_cast<uint8_t>(rng());
        }
    }
    return b;
}

// Scales each colour byte by its pixel's alpha, the form pixman expects of a8r8g8b8. Alpha itself
// is kept, and no colour byte can exceed it, as c = 255 gives exactly a.
std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& v)
{
    std::vector<uint32_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t a = v[i] >> 24;
        // Adding 127 before the division rounds to the nearest value: c = 200 with a = 128 gives
        // (25600 + 127) / 255 = 100. The largest sum, 255 * 255 + 127, is far from overflowing 32
        // bits.
        const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        out[i] = (a << 24) | (mul((v[i] >> 16) & 0xFF) << 16) | (mul((v[i] >> 8) & 0xFF) << 8) | mul(v[i] & 0xFF);
    }
    return out;
}

// Takes the pixels of one iteration and reports the total, so the library's items per second are
// pixels per second, which PrintRatios divides by 1e6.
void SetPixels(benchmark::State& state, int64_t pixels)
{
    state.SetItemsProcessed(state.iterations() * pixels);
}

// W and H read the two arguments that Sizes attaches, width first; a run registered without Sizes
// has no such ranges to read.
int W(const benchmark::State& s) { return static_cast<int>(s.range(0)); }
int H(const benchmark::State& s) { return static_cast<int>(s.range(1)); }

// --- pixman -------------------------------------------------------------------------------

void PixmanComposite(benchmark::State& state, pixman_op_t op, bool scaled)
{
    Buffers& b = Get(W(state), H(state));
    // Premultiplying happens before the loop and is therefore not part of pixman's time.
    std::vector<uint32_t> src = Premultiplied(b.src);
    std::vector<uint32_t> dst = b.dst;
    // The scaled run enlarges the top left quarter of the source to the whole destination, with
    // the same source rectangle as in OursBlt.
    const int sw = scaled ? b.w / 2 : b.w;
    const int sh = scaled ? b.h / 2 : b.h;
    // pixman takes the stride in bytes here and does not own the pixels, so both vectors must
    // outlive the images.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, b.w, b.h, src.data(), b.w * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, b.w, b.h, dst.data(), b.w * 4);
    if (scaled) {
        pixman_transform_t t;
        // A pixman transform maps destination to source coordinates, so doubling the size needs a
        // factor of 0.5: destination columns 100 and 101 both read source column 50.
        pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / b.w),
                                    pixman_double_to_fixed(static_cast<double>(sh) / b.h));
        pixman_image_set_transform(s, &t);
        pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    for (auto _ : state) {
        // The destination is not reset between iterations, so a blend mode works on the result of
        // the iteration before.
        pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, b.w, b.h);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    SetPixels(state, static_cast<int64_t>(b.w) * b.h);
}

// --- ours ---------------------------------------------------------------------------------

void OursBlt(benchmark::State& state, bool scaled)
{
    Buffers& b = Get(W(state), H(state));
    std::vector<uint32_t> dst = b.dst;
    const int sw = scaled ? b.w / 2 : b.w;
    const int sh = scaled ? b.h / 2 : b.h;
    for (auto _ : state) {
        OVStretchBlt(&b.dstInfo, reinterpret_cast<unsigned char*>(dst.data()), 0, 0, b.w, b.h, 0, 0, sw, sh,
                     &b.srcInfo, reinterpret_cast<const unsigned char*>(b.src.data()));
        benchmark::DoNotOptimize(dst.data());
    }
    SetPixels(state, static_cast<int64_t>(b.w) * b.h);
}

// Runs one blend mode over the full, unscaled tile, onto either the 32-bit or the 24-bit
// destination. Both copies are made before the loop, and the choice inside it costs one branch per
// call.
void OursDIB(benchmark::State& state, uint32_t mode, bool to24)
{
    Buffers& b = Get(W(state), H(state));
    std::vector<uint32_t> dst = b.dst;
    std::vector<uint8_t> dst24 = b.dst24;
    for (auto _ : state) {
        if (to24) {
            OVStretchDIB(&b.dst24Info, dst24.data(), 0, 0, b.w, b.h, 0, 0, b.w, b.h, &b.srcInfo,
                         reinterpret_cast<const unsigned char*>(b.src.data()), mode, 255);
        } else {
            OVStretchDIB(&b.dstInfo, reinterpret_cast<unsigned char*>(dst.data()), 0, 0, b.w, b.h, 0, 0, b.w, b.h,
                         &b.srcInfo, reinterpret_cast<const unsigned char*>(b.src.data()), mode, 255);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(dst24.data());
    }
    SetPixels(state, static_cast<int64_t>(b.w) * b.h);
}

// Same geometry as OursDIB on the 32-bit destination, but this entry point takes no mode, and
// Register sets it against pixman's OVER.
void OursDIB4(benchmark::State& state)
{
    Buffers& b = Get(W(state), H(state));
    std::vector<uint32_t> dst = b.dst;
    for (auto _ : state) {
        OVStretchDIB4(&b.dstInfo, reinterpret_cast<unsigned char*>(dst.data()), 0, 0, b.w, b.h, 0, 0, b.w, b.h,
                      &b.srcInfo, reinterpret_cast<const unsigned char*>(b.src.data()), 255);
        benchmark::DoNotOptimize(dst.data());
    }
    SetPixels(state, static_cast<int64_t>(b.w) * b.h);
}

// The library appends the arguments to the run's name, giving endings such as /256/256.
// PrintRatios spells out the same two endings, so a size changed here must be changed there too.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({256, 256})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

// Pairs: name of ours, name of the anchor. Filled as the benchmarks are registered.
std::vector<std::pair<std::string, std::string>> g_pairs;

void Pair(const std::string& ours, const std::string& anchor) { g_pairs.emplace_back(ours, anchor); }

// Must run before the benchmarks do. An anchor may serve several pairs but is registered once, as
// pixman/OVER is for three of ours.
void Register()
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("pixman/SRC", PixmanComposite, PIXMAN_OP_SRC, false)->Apply(Sizes);
    RegisterBenchmark("ours/Blt", OursBlt, false)->Apply(Sizes);
    Pair("ours/Blt", "pixman/SRC");

    RegisterBenchmark("pixman/OVER", PixmanComposite, PIXMAN_OP_OVER, false)->Apply(Sizes);
    RegisterBenchmark("ours/DIB_Normal", OursDIB, 0u, false)->Apply(Sizes);
    RegisterBenchmark("ours/DIB_Normal_to24", OursDIB, 0u, true)->Apply(Sizes);
    RegisterBenchmark("ours/DIB4", OursDIB4)->Apply(Sizes);
    Pair("ours/DIB_Normal", "pixman/OVER");
    Pair("ours/DIB_Normal_to24", "pixman/OVER");
    Pair("ours/DIB4", "pixman/OVER");

    // Keeps pixman's operator beside our mode number for the same blend, so that the two runs and
    // their pair come from one row.
    const struct {
        pixman_op_t op;
        const char* pix;
        uint32_t mode;
        const char* ours;
    } modes[] = {{PIXMAN_OP_MULTIPLY, "pixman/MULTIPLY", 2, "ours/DIB_Multiply"},
                 {PIXMAN_OP_SCREEN, "pixman/SCREEN", 3, "ours/DIB_Screen"},
                 {PIXMAN_OP_DIFFERENCE, "pixman/DIFFERENCE", 11, "ours/DIB_Difference"}};
    for (const auto& m : modes) {
        RegisterBenchmark(m.pix, PixmanComposite, m.op, false)->Apply(Sizes);
        RegisterBenchmark(m.ours, OursDIB, m.mode, false)->Apply(Sizes);
        Pair(m.ours, m.pix);
    }

    RegisterBenchmark("pixman/SRC_nearest_scale", PixmanComposite, PIXMAN_OP_SRC, true)->Apply(Sizes);
    RegisterBenchmark("ours/Blt_scaled", OursBlt, true)->Apply(Sizes);
    Pair("ours/Blt_scaled", "pixman/SRC_nearest_scale");

    const struct {
        uint32_t mode;
        const char* name;
    } own[] = {{13, "ours/DIB_Hue"}, {14, "ours/DIB_Saturation"}, {15, "ours/DIB_Color"}, {16, "ours/DIB_Luminosity"}};
    // These modes are measured against ours/DIB_Normal, registered above, so their ratio tells
    // what the mode costs over a plain blend.
    for (const auto& m : own) {
        RegisterBenchmark(m.name, OursDIB, m.mode, false)->Apply(Sizes);
        Pair(m.name, "ours/DIB_Normal");
    }
}

// Ratios of our blitters to their anchors, from the rates the reporter kept.
void PrintRatios(const ov::bench::RateReporter& reporter)
{
    // The reporter gets full run names, such as ours/Blt/256/256, not the bare names held in
    // g_pairs.
    for (const auto& [ours, anchor] : g_pairs)
        for (const char* size : {"/256/256", "/1920/1080"})
            reporter.Pair(ours + size, anchor + size);
    std::printf("\nRatio ours / anchor in Mpixel/s:\n");
    for (const auto& [ours, anchor] : g_pairs) {
        for (const char* size : {"/256/256", "/1920/1080"}) {
            // A command-line filter can leave out either run of a pair; without its rate there is
            // nothing to divide.
            if (!reporter.HasRate(ours + size) || !reporter.HasRate(anchor + size))
                continue;
            const double a = reporter.Rate(ours + size);
            const double b = reporter.Rate(anchor + size);
            // size + 1 skips the leading slash in the printed size. These are rates, so above 1
            // means ours is faster: 3000 / 1500 prints 2.00.
            std::printf("  %-24s %-28s %-10s %8.1f / %8.1f = %.2f\n", ours.c_str(), anchor.c_str(), size + 1,
                        a / 1e6, b / 1e6, a / b);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    // Takes the library's own flags out of argv, and has to come before the runs for a filter to
    // apply.
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
