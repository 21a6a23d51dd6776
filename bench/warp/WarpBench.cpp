// The warp workers against GDALWarp on the same 4096 x 4096 source and output grid: a 15°
// rotation given to GDAL as six ground control points fitted at order 1 without approximation
// (-order 1 -et 0) and to the worker as the exact inverse rotation; Byte with three bands and
// Float32 with one; nearest, bilinear and bicubic on one processor and on all of them
// (-multi -wo NUM_THREADS=P). Biquadratic, which GDAL lacks, runs beside GDAL's cubic.
// After the runs it prints our output megapixels per second over GDAL's (1.0 = as fast).

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WarpTestSupport.h"
#include "platform/SysInfo.h"
#include "support/RateReporter.h"

namespace {

constexpr int kSide = 4096;
const double kCos = std::cos(15 * M_PI / 180), kSin = std::sin(15 * M_PI / 180);
// The output grid: half-size pixels around the rotated source's centre.
const double kCentreX = 1000 + 2048 * kCos + 2048 * kSin;
// The centre is the source position (2048, 2048) put through the same rotation as the control
// points, giving about (3508.28, 551.85).
const double kCentreY = 2000 + 2048 * kSin - 2048 * kCos;
// 4096 pixels of 0.5 span 2048 units, so the corner lies 1024 from the centre. Rounding down gives
// 2484 and 1575, whole numbers that std::to_string writes exactly in Gdal.
const double kLeft = std::floor(kCentreX - 1024), kTop = std::floor(kCentreY + 1024);

// Values stay between 2.5 and 252.5, so the clamp for Byte never cuts. Both sources are filled
// from here and must keep doing so to stay comparable.
double Pattern(int band, int x, int y)
{
    return 127.5 + 100 * std::sin(x / 13.0 + band) * std::cos(y / 17.0) + 25 * std::sin(x * 1.7 + y * 0.9);
}

// Undoes the rotation of the control points in GdalSource, in place. y comes out as minus the
// source row: the point of column 0, row 100 is (1000 + 100 sin, 2000 - 100 cos), and it returns
// as (0, -100). Changing the angle or the offsets 1000 and 2000 here alone would make the two
// sides warp different images.
int InverseRotation(int n, double* x, double* y)
{
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - 1000, dy = y[i] - 2000;
        x[i] = dx * kCos + dy * kSin;
        y[i] = -(dx * kSin - dy * kCos);
    }
    return 1;
}

// The name keys the source caches and goes into the benchmark names, so it must be unique among
// the cases.
struct Case {
    const char* name;
    uint32_t type;
    int bands;
};
const Case kByte{"Byte3", OV_PIXEL_UCHAR, 3};
const Case kFloat{"Float32", OV_PIXEL_FLOAT, 1};

WarpApp& App()
{
    static WarpApp app;
    return app;
}

// Our source, made once per case.
Ckor_Raster* OurSource(const Case& c)
{
    // The map owns the rasters and hands out plain pointers. Entries are never removed, so a
    // pointer stays good for later benchmarks of the same case.
    static std::map<std::string, RasterHolder> made;
    auto it = made.find(c.name);
    if (it != made.end())
        return it->second.get();
    RasterHolder r(MakeMemoryRaster(&App(), kSide, kSide, std::vector<uint32_t>(static_cast<size_t>(c.bands), c.type)));
    const int ps = ov::PixelSize(c.type);
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * ps);
    for (int b = 0; b < c.bands; ++b) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double v = Pattern(b, x, y);
                const size_t at = (static_cast<size_t>(y) * kSide + x) * ps;
                if (c.type == OV_PIXEL_UCHAR)
                    pixels[at] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
                else {
                    const float f = static_cast<float>(v);
                    // Copied as bytes because the buffer is a byte vector shared by both pixel
                    // types.
                    std::memcpy(&pixels[at], &f, 4);
                }
            }
        WriteBand(r.get(), b, pixels.data());
    }
    return made.emplace(c.name, std::move(r)).first->second.get();
}

// Makes the same pixels as OurSource: the values are rounded or narrowed before GDAL converts the
// row, so that conversion alters nothing. Position comes from control points rather than a
// geotransform.
GDALDataset* GdalSource(const Case& c)
{
    static std::map<std::string, std::unique_ptr<GDALDataset>> made;
    auto it = made.find(c.name);
    if (it != made.end())
        return it->second.get();
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    const GDALDataType type = c.type == OV_PIXEL_UCHAR ? GDT_Byte : GDT_Float32;
    std::unique_ptr<GDALDataset> ds(mem->Create("", kSide, kSide, c.bands, type, nullptr));
    std::vector<double> row(kSide);
    for (int b = 0; b < c.bands; ++b)
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[static_cast<size_t>(x)] = c.type == OV_PIXEL_UCHAR
                    ? static_cast<double>(std::lround(std::clamp(Pattern(b, x, y), 0.0, 255.0)))
                    : static_cast<double>(static_cast<float>(Pattern(b, x, y)));
            if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Float64, 0, 0,
                                                   nullptr) != CE_None)
                std::abort();
        }
    std::vector<GDAL_GCP> gcps(6);
    // The four corners, the centre and one point off the symmetry. Order 1 needs three points; as
    // all six lie exactly on one rotation, the fit gives that rotation back up to rounding.
    const double at[6][2] = {{0, 0}, {kSide, 0}, {0, kSide}, {kSide, kSide}, {2048, 2048}, {700, 3100}};
    GDALInitGCPs(6, gcps.data());
    for (int i = 0; i < 6; ++i) {
        gcps[static_cast<size_t>(i)].dfGCPPixel = at[i][0];
        gcps[static_cast<size_t>(i)].dfGCPLine = at[i][1];
        // The forward rotation, with rows running down: pixel (4096, 0) lands at about (4956.43,
        // 3060.12).
        gcps[static_cast<size_t>(i)].dfGCPX = 1000 + at[i][0] * kCos + at[i][1] * kSin;
        gcps[static_cast<size_t>(i)].dfGCPY = 2000 + at[i][0] * kSin - at[i][1] * kCos;
    }
    // The typed null picks the overload that takes a spatial reference; a bare nullptr would be
    // ambiguous with the older one. The dataset keeps its own copy of the points, so they can be
    // freed next.
    ds->SetGCPs(6, gcps.data(), static_cast<const OGRSpatialReference*>(nullptr));
    GDALDeinitGCPs(6, gcps.data());
    return made.emplace(c.name, std::move(ds)).first->second.get();
}

// Turns the benchmark argument into a thread count: 0 means one processor, anything else all of
// them.
int Threads(int64_t all)
{
    return all ? ov::ProcessorCount() : 1;
}

void Ours(benchmark::State& state, Case c, int kind)
{
    Ckor_Raster* source = OurSource(c);
    // Our placement names the centre of the first half-size pixel, a quarter unit inside the
    // corner that GDAL gets as its edge: 2484.25 and 1574.75 against 2484 and 1575.
    tagOV_MAPINFO p = Placement(kLeft + 0.25, kTop - 0.25, 0.5, kSide, kSide);
    const int slots = Threads(state.range(0));
    for (auto _ : state) {
        // The output is allocated within the timed loop because GDALWarp creates its own there as
        // well.
        RasterHolder out(MakeWarpOutput(source, p));
        if (!out.get() || !RunWarp(kind, &App().kor, source, out.get(), InverseRotation, &p, 0, c.bands, slots))
            state.SkipWithError("warp failed");
    }
    // Widening before the multiplication keeps the count of output pixels in 64 bits over the
    // iterations.
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void Gdal(benchmark::State& state, Case c, const char* kind)
{
    GDALDatasetH input = GDALDataset::ToHandle(GdalSource(c));
    const std::string threads = "NUM_THREADS=" + std::to_string(Threads(state.range(0)));
    const std::string left = std::to_string(kLeft), right = std::to_string(kLeft + 2048);
    const std::string top = std::to_string(kTop), bottom = std::to_string(kTop - 2048);
    // The extent of 2048 units at a resolution of 0.5 gives 4096 x 4096 pixels, the same grid as
    // Placement in Ours.
    const char* argv[] = {"-of", "MEM", "-order", "1", "-et", "0", "-r", kind, "-te", left.c_str(), bottom.c_str(),
                          right.c_str(), top.c_str(), "-tr", "0.5", "0.5", "-multi", "-wo", threads.c_str(),
                          "-wm", "512", nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        GDALDatasetH out = GDALWarp("", nullptr, 1, &input, options, nullptr);
        if (!out)
            state.SkipWithError("GDALWarp failed");
        GDALClose(out);
    }
    GDALWarpAppOptionsFree(options);
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// The second member is both GDAL's -r value and the label under which our own run is registered.
const std::pair<int, const char*> kKinds[] = {
    {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};

std::string Name(const char* who, const Case& c, const char* kind)
{
    return std::string(who) + "_" + c.name + "_" + kind;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Case& c : {kByte, kFloat}) {
        for (const auto& [kind, gdalKind] : kKinds) {
            // The two arguments reach the functions as state.range(0) and become part of the name,
            // as in "Warp_Byte3_near/0/iterations:2/real_time".
            benchmark::RegisterBenchmark(Name("Warp", c, gdalKind).c_str(), Ours, c, kind)
                ->Arg(0)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Name("GDALWarp", c, gdalKind).c_str(), Gdal, c, gdalKind)
                ->Arg(0)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
        // Only our side is registered here; the summary sets it against the cubic run of GDALWarp
        // made above.
        benchmark::RegisterBenchmark(Name("Warp", c, "biquadratic").c_str(), Ours, c, int(OV_INTERPOLATION_BIQUADRATIC))
            ->Arg(0)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    // Rates in wall-clock time: the threaded runs are the point.
    ov::bench::RateReporter items;
    // The rates below exist only after this call has fed the reporter.
    benchmark::RunSpecifiedBenchmarks(&items);
    std::printf("\noutput megapixels per second, ours over GDALWarp (1.0 = as fast); P = %d:\n", ov::ProcessorCount());
    for (const Case& c : {kByte, kFloat})
        for (const char* threads : {"0", "1"}) {
            const char* label = threads[0] == '0' ? "P=1" : "P=all";
            for (const auto& [kind, gdalKind] : kKinds) {
                // Must match what the library adds for the argument, the two iterations and real
                // time, or the lookup finds no run.
                const std::string suffix = std::string("/") + threads + "/iterations:2/real_time";
                items.Pair(Name("Warp", c, gdalKind) + suffix, Name("GDALWarp", c, gdalKind) + suffix);
                const double o = items.Rate(Name("Warp", c, gdalKind) + suffix);
                const double g = items.Rate(Name("GDALWarp", c, gdalKind) + suffix);
                // Also guards the division, so pairs without two positive rates are left out.
                if (o > 0 && g > 0)
                    std::printf("  %-8s %-6s %-9s ours %8.2f  GDAL %8.2f  ratio %.3f\n", c.name, label, gdalKind, o / 1e6,
                                g / 1e6, o / g);
            }
            const std::string suffix = std::string("/") + threads + "/iterations:2/real_time";
            items.Pair(Name("Warp", c, "biquadratic") + suffix, Name("GDALWarp", c, "cubic") + suffix);
            const double q = items.Rate(Name("Warp", c, "biquadratic") + suffix);
            const double g = items.Rate(Name("GDALWarp", c, "cubic") + suffix);
            if (q > 0 && g > 0)
                std::printf("  %-8s %-6s %-9s ours %8.2f  GDAL cubic %8.2f  ratio %.3f\n", c.name, label, "biquadr.",
                            q / 1e6, g / 1e6, q / g);
        }
    benchmark::Shutdown();
    return 0;
}
