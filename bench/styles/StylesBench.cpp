// Vector styles beside their anchors, in one run, with the ratios printed at the end:
// - the effects renderer drawing shadow and glow (size 8, softness 50) of a 64 x 64 shape into a
//   256 x 256 surface, beside libvips doing the same per layer on the same alpha (disc dilation
//   of radius 8, Gaussian blur of sigma 4.995, composited over the surface);
// - FindLine in a set of 10,000 line styles beside std::unordered_map::find on the same keys;
// - writing and reading the flat record of a set of 10,000 header-only styles beside memcpy of
//   the same bytes.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "StyleBenchRatios.h"
#include "TestStyleKinds.h"
#include "core/StyleObjMap.h"
#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"

namespace {

// Times three unrelated parts of the style code: effect rendering against libvips, lookup by GUID
// against a hash map, and writing and reading a style set against memcpy. The effects pair starts
// from the same disc made by ShapeBits. The lookup and record benchmarks share their data through
// GetLookups and GetRecords, which build 10,000 styles on first use and keep them. main has to
// start libvips and install the test style kinds before any of this runs.
constexpr int kShape = 64;
constexpr int kSurface = 256;
constexpr int kStyles = 10000;

// A disc of radius 24 in the middle of the shape, opaque red.
std::vector<uint8_t> ShapeBits()
{
    // Zero filled, so pixels outside the disc are fully transparent. The disc spans 8 to 56 in
    // both directions.
    std::vector<uint8_t> bits(static_cast<size_t>(kShape) * kShape * 4, 0);
    for (int y = 0; y < kShape; ++y)
        for (int x = 0; x < kShape; ++x)
            if ((x - 32) * (x - 32) + (y - 32) * (y - 32) <= 24 * 24) {
                // Four bytes per pixel with red at offset 2 and alpha at offset 3. The centre
                // pixel (32, 32) starts at byte (32 * 64 + 32) * 4 = 8320, so its alpha is byte
                // 8323.
                uint8_t* p = &bits[(static_cast<size_t>(y) * kShape + x) * 4];
                p[2] = 255;
                p[3] = 255;
            }
    return bits;
}

// Shadow and glow get the same size and softness, so the libvips side can use one mask and one
// blur strength for both layers. The numbers here and the radius and sigma there have to change
// together.
Ckor_StyleObjMap EffectMap()
{
    Ckor_StyleObjMap map;
    auto put = [&](int id, int v) {
        OV_StyleValue value;
        value.i32 = v;
        map.SetValue(id, value);
    };
    put(OV_EFFECT_SHADOW, 0);
    put(OV_EFFECT_SHADOW_SIZE, 8);
    put(OV_EFFECT_SHADOW_SOFTNESS, 50);
    put(OV_EFFECT_GLOW, 0);
    put(OV_EFFECT_GLOW_SIZE, 8);
    put(OV_EFFECT_GLOW_SOFTNESS, 50);
    put(OV_EFFECT_GLOW_COLOR, 0x00FFFF00);
    return map;
}

void OursEffects(benchmark::State& state)
{
    const std::vector<uint8_t> shape = ShapeBits();
    const Ckor_StyleObjMap map = EffectMap();
    Ckor_MemoryDC* target = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    target->CreateObjectMemDC(nullptr, kSurface, kSurface, 32);
    // The braces zero the fields that MakeBitmapHeader may not set.
    ov::BITMAPINFO info{};
    CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, kShape, kShape);
    std::vector<uint8_t> bits = shape;
    for (auto _ : state) {
        // The copy is timed as well, 64 * 64 * 4 = 16384 bytes per iteration. Without it each
        // round would start from the alpha the previous one left behind.
        std::memcpy(bits.data(), shape.data(), shape.size());   // Draw scales the shape's alpha in place
        // The renderer gets the address of map, which is declared outside the loop and outlives
        // each temporary. (128, 128) is the middle of the surface.
        CStyleEffects(&map).Draw(target, 128, 128, bits.data(), &info, 255);
        benchmark::DoNotOptimize(target->GetBits());
    }
    state.SetItemsProcessed(state.iterations());
    Ckor_MemoryDC::DeleteObject(target);
}

// One effect layer the libvips way: dilate the alpha by a disc, blur it, give it a colour and
// composite it over the surface.
VipsImage* VipsLayer(VipsImage* alpha, VipsImage* mask, VipsImage* surface, double colour)
{
    VipsImage* grown = nullptr;
    VipsImage* blurred = nullptr;
    VipsImage* rgb = nullptr;
    VipsImage* rgba = nullptr;
    VipsImage* out = nullptr;
    VipsImage* coloured = nullptr;
    VipsImage* colouredU = nullptr;
    VipsImage* tagged = nullptr;
    // The chain stops at the first call that returns nonzero. The colour band starts as zeros, so
    // 0 * 1.0 + colour gives the same value in all three bands: 0 makes a black layer, 255 a white
    // one. The blurred alpha is joined on as the fourth band, and the sRGB tag tells the
    // compositing how to read the bands. A 120 pixel wide layer lands at x = 128 - 60 = 68,
    // centred on the surface.
    const bool ok = !vips_morph(alpha, &grown, mask, VIPS_OPERATION_MORPHOLOGY_DILATE, nullptr) &&
                    !vips_gaussblur(grown, &blurred, 4.995, nullptr) &&
                    !vips_black(&rgb, blurred->Xsize, blurred->Ysize, "bands", 3, nullptr) &&
                    !vips_linear1(rgb, &coloured, 1.0, colour, nullptr) &&
                    !vips_cast_uchar(coloured, &colouredU, nullptr) &&
                    !vips_bandjoin2(colouredU, blurred, &rgba, nullptr) &&
                    !vips_copy(rgba, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) &&
                    !vips_composite2(surface, tagged, &out, VIPS_BLEND_MODE_OVER, "x", 128 - rgba->Xsize / 2, "y",
                                     128 - rgba->Ysize / 2, nullptr);
    // Aborts because a failed step leaves later images null, and a time taken from a partial
    // pipeline would mean nothing.
    if (!ok) {
        std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
        std::abort();
    }
    // libvips operations hold references to their inputs, so dropping ours here does not break the
    // returned image.
    g_object_unref(tagged);
    for (VipsImage* i : {grown, blurred, rgb, coloured, colouredU, rgba})
        g_object_unref(i);
    // The caller owns this reference and has to unref it.
    return out;
}

void VipsEffects(benchmark::State& state)
{
    const std::vector<uint8_t> shape = ShapeBits();
    std::vector<uint8_t> alpha(static_cast<size_t>(kShape) * kShape);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = shape[i * 4 + 3];
    // The canvas the effects work on: the shape with 28 pixels of room on each side.
    const int room = 8 + 20;
    // libvips uses the memory in place, so alpha must stay alive and unchanged until plain is
    // released.
    VipsImage* plain = vips_image_new_from_memory(alpha.data(), alpha.size(), kShape, kShape, 1, VIPS_FORMAT_UCHAR);
    VipsImage* canvas = nullptr;
    // The new border is black, which as alpha means transparent. The canvas becomes 64 + 2 * 28 =
    // 120 pixels square, so the grown and blurred edge is not cut off.
    vips_embed(plain, &canvas, room, room, kShape + 2 * room, kShape + 2 * room, nullptr);
    // A disc of radius 8 around the middle cell (8, 8). In a libvips morphology mask 255 means the
    // pixel must be set and 128 means it is ignored. Cell (8, 0) gives 64 and belongs to the disc;
    // the corner gives 128 and does not.
    VipsImage* mask = vips_image_new_matrix(17, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            *VIPS_MATRIX(mask, x, y) = (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 64 ? 255 : 128;
    VipsImage* surfaceBlack = nullptr;
    vips_black(&surfaceBlack, kSurface, kSurface, "bands", 4, nullptr);
    VipsImage* surfaceU = nullptr;
    VipsImage* surface = nullptr;
    vips_cast_uchar(surfaceBlack, &surfaceU, nullptr);
    vips_copy(surfaceU, &surface, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    std::vector<uint8_t> result(static_cast<size_t>(kSurface) * kSurface * 4);
    for (auto _ : state) {
        VipsImage* shadow = VipsLayer(canvas, mask, surface, 0.0);
        // Composited over the shadow layer's result, so the glow lies on top.
        VipsImage* glow = VipsLayer(canvas, mask, shadow, 255.0);
        VipsImage* drawn = nullptr;
        vips_cast_uchar(glow, &drawn, nullptr);
        size_t size = 0;
        // libvips computes on demand, and this call asks for the pixels. Without it the loop would
        // time little more than the building of the pipeline. The returned buffer is ours to free.
        void* bytes = vips_image_write_to_memory(drawn, &size);
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
        for (VipsImage* i : {shadow, glow, drawn})
            g_object_unref(i);
    }
    state.SetItemsProcessed(state.iterations());
    for (VipsImage* i : {plain, canvas, mask, surfaceBlack, surfaceU, surface})
        g_object_unref(i);
}

// --- Lookups -----------------------------------------------------------------------------------

struct GuidHash {
    size_t operator()(const ov::GUID& g) const
    {
        // memcpy reads the two 8 byte halves whatever the alignment of the GUID. The
        // multiplication wraps, which is defined for unsigned types, and is done before the
        // exclusive or.
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const uint8_t*>(&g) + 8, 8);
        return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// The set and the map hold the same styles under the same keys, so both lookups look for the same
// things and each key in keys is found. order is drawn ahead of time to keep the random generator
// out of the timed loops.
struct Lookups {
    CStyleSet set;
    std::vector<ov::GUID> keys;
    std::unordered_map<ov::GUID, COV_StyleLine*, GuidHash> map;
    std::vector<size_t> order;
    Lookups()
    {
        for (int i = 0; i < kStyles; ++i) {
            COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
            keys.push_back(GuidOf(s));
            map.emplace(keys.back(), s->GetStyleLine());
        }
        std::mt19937 rng(5);
        for (int i = 0; i < 4096; ++i)
            order.push_back(rng() % kStyles);
    }
};

// The object stays alive until the process ends, so both lookup benchmarks can use its pointers,
// and the set is filled once.
Lookups& GetLookups()
{
    static Lookups* lookups = new Lookups;
    return *lookups;
}

void OursFindLine(benchmark::State& state)
{
    Lookups& l = GetLookups();
    size_t i = 0;
    for (auto _ : state) {
        // 4096 is a power of two, so masking with 4095 wraps the index: 4096 becomes 0 and 4100
        // becomes 4. Changing the length of order means changing the mask.
        COV_StyleLine* s = l.set.FindLine(&l.keys[l.order[i++ & 4095]]);
        benchmark::DoNotOptimize(s);
        // Gives back the style that FindLine returned, and is part of the measured time.
        s->Release();
    }
    state.SetItemsProcessed(state.iterations());
}

void MapFind(benchmark::State& state)
{
    Lookups& l = GetLookups();
    size_t i = 0;
    for (auto _ : state) {
        // Needs no check against end(), since each key was put into the map when keys was filled.
        auto it = l.map.find(l.keys[l.order[i++ & 4095]]);
        benchmark::DoNotOptimize(it->second);
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Records -----------------------------------------------------------------------------------

struct Records {
    // The kinds cycle through 1 to 4: i = 3 gives 4 and i = 4 gives 1 again.
    CStyleSet set;
    std::vector<uint8_t> bytes;
    Records()
    {
        set.SetName("bench");
        for (int i = 0; i < kStyles; ++i)
            set.CreateStyle(1 + i % 4)->SetName("style");
        // Called without a buffer, Serialize serves to ask for the size. This has to follow the
        // naming and the creation of the styles, as they decide how long the record is.
        bytes.resize(static_cast<size_t>(set.Serialize(nullptr, nullptr, 0, 0, 0)));
    }
};

Records& GetRecords()
{
    static Records* records = new Records;
    return *records;
}

void OursWrite(benchmark::State& state)
{
    Records& r = GetRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.set.Serialize(nullptr, r.bytes.data(), 0, 0, r.bytes.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
}

void OursRead(benchmark::State& state)
{
    Records& r = GetRecords();
    // Fills the buffer here so that this benchmark also works when a filter leaves OursWrite out;
    // until a write the bytes are just the zeros from resize.
    r.set.Serialize(nullptr, r.bytes.data(), 0, 0, r.bytes.size());
    std::vector<uint8_t> copy = r.bytes;
    // One target for the whole loop, so later iterations read into a set that has been read into
    // before.
    CStyleSet target;
    for (auto _ : state)
        benchmark::DoNotOptimize(target.Serialize(nullptr, copy.data(), 1, 0, copy.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
}

void Memcpy(benchmark::State& state)
{
    Records& r = GetRecords();
    std::vector<uint8_t> copy(r.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), r.bytes.data(), r.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    // Limits libvips to one worker thread, so its times do not depend on the number of cores.
    vips_concurrency_set(1);
    // Must precede the run, since Lookups and Records create their styles through CreateStyle.
    InstallTestStyleKinds();
    benchmark::RegisterBenchmark("ours/EffectsShadowGlow", OursEffects);
    benchmark::RegisterBenchmark("vips/MorphBlurComposite", VipsEffects);
    benchmark::RegisterBenchmark("ours/FindLine10000", OursFindLine);
    benchmark::RegisterBenchmark("std/UnorderedMapFind", MapFind);
    benchmark::RegisterBenchmark("ours/WriteRecord10000", OursWrite);
    benchmark::RegisterBenchmark("ours/ReadRecord10000", OursRead);
    benchmark::RegisterBenchmark("memcpy/Record10000", Memcpy);
    // Each pair does the same work per iteration: the ratio of times is the ratio of rates.
    ov::bench::RunWithSpeedRatios(&argc, argv, 1,
                                  {
                                      {"ours/EffectsShadowGlow", "vips/MorphBlurComposite"},
                                      {"ours/FindLine10000", "std/UnorderedMapFind"},
                                      {"ours/WriteRecord10000", "memcpy/Record10000"},
                                      {"ours/ReadRecord10000", "memcpy/Record10000"},
                                  });
    // Comes after the run, when the benchmarks have released their images.
    vips_shutdown();
    return 0;
}
