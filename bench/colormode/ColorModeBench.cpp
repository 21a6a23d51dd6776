// The colour-mode conversions of px_colormode beside their anchors, on the same pixels in one
// run: ConvertToLAB and ConvertToHLS of a 4096 x 4096 UCHAR RGB raster beside Magick++
// colorSpace (Lab, HSL, one thread, as ours runs on one), and ConvertToCMYK through the sRGB
// and Ghostscript CMYK profiles beside cmsDoTransform (TYPE_RGB_16 to TYPE_CMYK_16, same
// profiles and intent; and beside the same transform unoptimised, which evaluates through the
// profiles as the conversion does). Each conversion is a program call of the command, as the raster layer
// makes it, and builds a new raster every time. The conversions run on the machine's processors, so
// every rate is taken over real time, the anchors' too.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <Magick++.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ColorModeData.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/ModuleIdentify.h"
#include "raster/ColorProfile.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterBenchApp.h"
#include "raster/RasterChif.h"
#include "support/RateReporter.h"

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer);

namespace {

constexpr int kLarge = 4096;
constexpr int kProfiled = 1024;
const char* const kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::vector<uint8_t> Pixels(int side)
{
    std::vector<uint8_t> v(static_cast<size_t>(side) * side * 3);
    std::mt19937 rng(11);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// An edit-mode RGB raster holding the interleaved pixels.
Ckor_Raster* MakeRaster(int side, const std::vector<uint8_t>& rgb)
{
    COV_ImageInfo info(&App());
    info.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(side, side);
    Ckor_Raster* raster = Ckor_Raster::NewRaster(&info, nullptr);
    if (!raster)
        return nullptr;
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    for (int b = 0; b < 3; ++b)
        for (int64_t row = 0; row * bh < side; ++row)
            for (int64_t col = 0; col * bw < side; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        const int64_t gx = col * bw + x, gy = row * bh + y;
                        p[y * bw + x] = gx < side && gy < side ? static_cast<char>(rgb[static_cast<size_t>((gy * side + gx) * 3 + b)]) : 0;
                    }
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    return raster;
}

OV_FUNCTION_IDENTIFY Command(const char* key)
{
    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
    OV_IdentifyFunction(nullptr, buffer.data());
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    OV_FUNCTION_IDENTIFY record{};
    for (int i = 0; i < count; ++i) {
        std::memcpy(&record, buffer.data() + 4 + static_cast<size_t>(i) * sizeof(record), sizeof(record));
        if (std::strcmp(record.name, key) == 0)
            return record;
    }
    std::memset(&record, 0, sizeof(record));
    return record;
}

// One conversion of `source` through the command; false when it fails.
bool Convert(CKOR& kor, const OV_FUNCTION_IDENTIFY& record, Ckor_Raster* source, COV_ColorTransform* transform,
             benchmark::State* timing)
{
    Carg_CONVERT_DATA data(&kor);
    data.SetRaster(source);
    data.SetColorTransform(transform);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &data;
    param.callMode = OV_CALL_PROGRAM;
    if (!record.execute(&kor, &param) || !data.GetResultRaster())
        return false;
    if (timing)
        timing->PauseTiming();
    data.GetResultRaster()->DeleteObject();
    if (timing)
        timing->ResumeTiming();
    return true;
}

// `again`: the program has made the same conversion once before, untimed, through a handle of
// its own, as a user's second conversion follows a first.
void Ours(benchmark::State& state, const char* key, int side, bool profiled, bool again)
{
    static CKOR kor(&App(), nullptr);
    const OV_FUNCTION_IDENTIFY record = Command(key);
    Ckor_Raster* source = MakeRaster(side, Pixels(side));
    HPROFILE in = cmsOpenProfileFromFile(kSrgb, "r");
    HPROFILE out = cmsOpenProfileFromFile(kCmyk, "r");
    auto transform = profiled && in && out ? COV_ColorTransform::Create(in, out, 0, 3) : nullptr;
    bool ready = source && record.execute && (!profiled || transform);
    if (ready && again) {
        auto first = COV_ColorTransform::Create(in, out, 0, 3);
        ready = first && Convert(kor, record, source, first.get(), nullptr);
    }
    if (!ready) {
        state.SkipWithError("no raster, command or transform");
    } else {
        for (auto _ : state) {
            if (!Convert(kor, record, source, transform.get(), &state)) {
                state.SkipWithError("conversion failed");
                break;
            }
        }
    }
    transform.reset();
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    if (source)
        Ckor_Raster::DeleteRaster(source);
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * side * side, benchmark::Counter::kIsRate);
}

void MagickAnchor(benchmark::State& state, MagickCore::ColorspaceType space)
{
    const std::vector<uint8_t> rgb = Pixels(kLarge);
    Magick::Image image(kLarge, kLarge, "RGB", Magick::CharPixel, rgb.data());
    for (auto _ : state) {
        state.PauseTiming();
        Magick::Image copy(image);
        copy.modifyImage();
        state.ResumeTiming();
        copy.colorSpace(space);
        benchmark::DoNotOptimize(copy.getConstPixels(0, 0, 1, 1));
    }
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLarge * kLarge, benchmark::Counter::kIsRate);
}

void Lcms(benchmark::State& state, cmsUInt32Number flags)
{
    const std::vector<uint8_t> rgb = Pixels(kProfiled);
    std::vector<uint16_t> in16(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
        in16[i] = static_cast<uint16_t>(rgb[i] * 257);
    std::vector<uint16_t> out16(static_cast<size_t>(kProfiled) * kProfiled * 4);
    HPROFILE in = cmsOpenProfileFromFile(kSrgb, "r");
    HPROFILE out = cmsOpenProfileFromFile(kCmyk, "r");
    cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_16, 0, flags) : nullptr;
    if (!t) {
        state.SkipWithError("no transform (profiles missing?)");
    } else {
        for (auto _ : state) {
            cmsDoTransform(t, in16.data(), out16.data(), kProfiled * kProfiled);
            benchmark::DoNotOptimize(out16.data());
        }
        cmsDeleteTransform(t);
    }
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kProfiled * kProfiled, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    Magick::InitializeMagick(*argv);
    Magick::ResourceLimits::thread(1);
    benchmark::RegisterBenchmark("ours/Lab", Ours, "ConvertToLAB", kLarge, false, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    benchmark::RegisterBenchmark("magick/Lab", MagickAnchor, MagickCore::LabColorspace)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    benchmark::RegisterBenchmark("ours/HLS", Ours, "ConvertToHLS", kLarge, false, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    benchmark::RegisterBenchmark("magick/HLS", MagickAnchor, MagickCore::HSLColorspace)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    benchmark::RegisterBenchmark("ours/CMYK", Ours, "ConvertToCMYK", kProfiled, true, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ours/CMYK-again", Ours, "ConvertToCMYK", kProfiled, true, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lcms2/CMYK", Lcms, 0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    // The same transform evaluated through the profiles, as single colours are and as the
    // conversion does so that its results stay on the profiles: the floor of an exact pass.
    benchmark::RegisterBenchmark("lcms2/CMYK-nooptimize", Lcms, cmsFLAGS_NOOPTIMIZE)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in Mpixel/s:\n");
    const struct {
        const char* ours;
        const char* anchor;
        const char* label;
    } pairs[] = {{"ours/Lab/iterations:2/real_time", "magick/Lab/iterations:2/real_time", "Lab / Magick++ colorSpace"},
                 {"ours/HLS/iterations:2/real_time", "magick/HLS/iterations:2/real_time", "HLS / Magick++ colorSpace (HSL)"},
                 {"ours/CMYK/iterations:1/real_time", "lcms2/CMYK/iterations:3/real_time", "CMYK / cmsDoTransform 16-bit"},
                 {"ours/CMYK/iterations:1/real_time", "lcms2/CMYK-nooptimize/iterations:1/real_time",
                  "CMYK / cmsDoTransform unoptimised"},
                 {"ours/CMYK-again/iterations:1/real_time", "lcms2/CMYK/iterations:3/real_time",
                  "CMYK again / cmsDoTransform 16-bit"}};
    for (const auto& p : pairs)
        reporter.Pair(p.ours, p.anchor);
    for (const auto& p : pairs)
        if (reporter.HasRate(p.ours) && reporter.HasRate(p.anchor) && reporter.Rate(p.anchor) > 0)
            std::printf("  %-34s %8.2f / %8.2f = %.3f\n", p.label, reporter.Rate(p.ours) / 1e6, reporter.Rate(p.anchor) / 1e6,
                        reporter.Rate(p.ours) / reporter.Rate(p.anchor));
    benchmark::Shutdown();
    return 0;
}
