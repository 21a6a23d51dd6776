// The reprojection against GDALWarp on the same source and output grid: an 8192 x 8192 raster
// in UTM zone 33N (Byte with three bands, Float32 with one) carried into geographic WGS 84 with
// nearest, bilinear and bicubic on all processors. Ours builds the two transforms of an engine
// ("OGR": clones of GDAL's transformation; "ORV": the kernel's own managers), approximates the
// inverse along output rows within an eighth of a source pixel and warps onto the grid it
// suggests, as the reprojection does before the layer takes the result over. GDALWarp
// runs in process over MEM datasets with -multi -wo NUM_THREADS=P, once exact (-et 0) and once
// with its default approximation (-et 0.125), the practical figure. Then the output placement:
// SuggestWarpRasterOutput beside GDALSuggestedWarpOutput2 on the same source and
// transformation (time only: the two rules differ by design).
//
// OV_REPROJECT_SIDE sets another side length (for a quick run).

#include <benchmark/benchmark.h>

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WarpTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "platform/SysInfo.h"
#include "support/RateReporter.h"
#include "warp/WarpOutput.h"
#include "warp/WarpRaster.h"
#include "warp/WarpTransforms.h"

namespace {

// An unset variable, text that atoi cannot read, zero and negative numbers all fall back to 8192.
int Side()
{
    const char* text = std::getenv("OV_REPROJECT_SIDE");
    const int side = text ? std::atoi(text) : 0;
    return side > 0 ? side : 8192;
}

// These constants are initialised in the order they stand, so kSide must stay above kPixel, which
// divides by it: 18000 / 8192 gives pixels of 2.197265625 m, and a side of 1000 gives 18 m over
// the same ground.
const int kSide = Side();
constexpr double kLeft = 400000, kTop = 5600000;
// The source spans 18 km whatever its side.
const double kPixel = 18000.0 / kSide;

// The sum stays between 2.5 and 252.5 (127.5 ± 100 ± 25), so clamping to the Byte range cuts
// nothing off. Both libraries' sources are filled from this function, which gives them the same
// pixels.
double Pattern(int band, int x, int y)
{
    return 127.5 + 100 * std::sin(x / 13.0 + band) * std::cos(y / 17.0) + 25 * std::sin(x * 0.37 + y * 0.21);
}

// The name is the key of both source caches and a part of the benchmark names, so two cases must
// not share one.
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

// The traditional order puts longitude in x and latitude in y for EPSG:4326. With the authority's
// order the two would come out swapped against an output grid whose x runs east.
OGRSpatialReference Srs(int epsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

CGeoInfo* Target()
{
    static std::unique_ptr<CGeoInfo> geo = [] {
        auto g = std::make_unique<CGeoInfo>(&App());
        OGRSpatialReference srs = Srs(4326);
        ConvertOGRToGeoProjection(&srs, g->GetGeoProjection());
        return g;
    }();
    return geo.get();
}

// Filled on the first call for a case and kept in the static map, which owns the raster; callers
// only borrow the pointer. The benchmarks call this before their timed loop, so filling the pixels
// is not measured.
Ckor_Raster* OurSource(const Case& c)
{
    static std::map<std::string, RasterHolder> made;
    auto it = made.find(c.name);
    if (it != made.end())
        return it->second.get();
    RasterHolder r(MakeMemoryRaster(&App(), kSide, kSide, std::vector<uint32_t>(static_cast<size_t>(c.bands), c.type)));
    CGeoInfo* geo = r->GetGeoInfoA();
    OGRSpatialReference srs = Srs(32633);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    geo->pixelWidth = geo->pixelHeight = kPixel;
    // Our georeference names the centre of the first pixel, GDAL's transform in GdalSource its
    // outer corner. At the default side the centre lies 1.0986 m inside the corner; without this
    // half pixel the two sources would cover different ground.
    geo->upperLeftX = kLeft + kPixel / 2;
    geo->upperLeftY = kTop - kPixel / 2;
    geo->CheckLowerRight(kSide, kSide);
    const int ps = ov::PixelSize(c.type);
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * ps);
    for (int b = 0; b < c.bands; ++b) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double v = Pattern(b, x, y);
                // The cast comes before the multiplication so that the offset is computed in
                // size_t: a side of 32768 with four-byte pixels needs 2^32 bytes, beyond an int.
                const size_t at = (static_cast<size_t>(y) * kSide + x) * ps;
                if (c.type == OV_PIXEL_UCHAR)
                    pixels[at] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
                else {
                    const float f = static_cast<float>(v);
                    std::memcpy(&pixels[at], &f, 4);
                }
            }
        WriteBand(r.get(), b, pixels.data());
        r->GetImageInfo()->GetBand(b)->displayMinimum = c.type == OV_PIXEL_UCHAR ? 0 : -1e9;
        r->GetImageInfo()->GetBand(b)->displayMaximum = c.type == OV_PIXEL_UCHAR ? 255 : 1e9;
    }
    return made.emplace(c.name, std::move(r)).first->second.get();
}

// Cached like OurSource. Values are rounded or narrowed to float before they enter the double row,
// so GDAL's conversion to the band type changes nothing and both sources hold equal pixels.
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
    std::vector<double> row(static_cast<size_t>(kSide));
    for (int b = 0; b < c.bands; ++b)
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[static_cast<size_t>(x)] = c.type == OV_PIXEL_UCHAR
                    ? static_cast<double>(std::lround(std::clamp(Pattern(b, x, y), 0.0, 255.0)))
                    : static_cast<double>(static_cast<float>(Pattern(b, x, y)));
            // GDAL counts bands from 1. A failed write ends the program, since timings over a
            // half-filled source would not compare.
            if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Float64, 0, 0,
                                                   nullptr) != CE_None)
                std::abort();
        }
    // The outer corner of the first pixel, with a negative row step because y falls as rows go
    // down.
    double gt[6] = {kLeft, kPixel, 0, kTop, 0, -kPixel};
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs = Srs(32633);
    ds->SetSpatialRef(&srs);
    return made.emplace(c.name, std::move(ds)).first->second.get();
}

// The transforms of one engine as the reprojection builds them.
struct Engine {
    // Engine 0 fills there, back and clones, any other value the two managers. What an engine does
    // not use stays null, and the destructor relies on that.
    OGRSpatialReference from = Srs(32633), to = Srs(4326);
    std::unique_ptr<OGRCoordinateTransformation> there, back;
    ITransformerManager* managerThere = nullptr;
    ITransformerManager* managerBack = nullptr;
    std::unique_ptr<OgrWarpTransform> clones;
    // forward leads from source to output coordinates and is what the output grid is suggested
    // from; inverse leads from output back to source.
    WarpTransform forward, inverse;

    Engine(int engine, Ckor_Raster* source, int processors)
    {
        const int heights = static_cast<int>(source->GetBlockWidth() * source->GetBlockHeight());
        if (engine == 0) {
            there.reset(OGRCreateCoordinateTransformation(&from, &to));
            back.reset(OGRCreateCoordinateTransformation(&to, &from));
            there->SetEmitErrors(false);
            forward = OgrWarpTransform(there.get(), 0);
            clones = std::make_unique<OgrWarpTransform>(back.get(), processors);
            // inverse holds a copy, while clones keeps the object itself so that the destructor
            // can call Release on it.
            inverse = *clones;
        } else {
            managerThere = App().CreateTransformManager(source->GetGeoInfoA(), Target());
            managerBack = App().CreateTransformManager(Target(), source->GetGeoInfoA());
            forward = ManagerWarpTransform(managerThere, 1, heights);
            inverse = ManagerWarpTransform(managerBack, processors, heights);
        }
        // As the reprojection approximates it.
        const CGeoInfo* geo = source->GetGeoInfoA();
        // The exact inverse moves into the approximation, which takes its place, so both engines
        // are measured through the same wrapper. The pixel size is the source's because the
        // inverse yields source coordinates.
        inverse = ApproxWarpTransform(std::move(inverse), geo->pixelWidth, geo->pixelHeight);
    }
    ~Engine()
    {
        // The function objects go first because they were built on what is released below. there
        // and back outlive this body, as members are destroyed after it.
        forward = nullptr;
        inverse = nullptr;
        if (clones)
            clones->Release();
        if (managerThere)
            managerThere->Release();
        if (managerBack)
            managerBack->Release();
    }
};

// Our output grid (what the reprojection suggests), for GDAL's -te and -ts.
struct Grid {
    // x0 and y0 are the centre of the upper left pixel. One p serves both axes, so the grid counts
    // on square pixels.
    double x0, y0, p;
    int64_t width, height;
};

// Worked out once with the OGR engine on the Float32 source. Both cases share one georeference, so
// the grid serves the Byte case too, and the ORV runs are rated by the same pixel count.
const Grid& OurGrid()
{
    static const Grid grid = [] {
        Ckor_Raster* source = OurSource(kFloat);
        Engine e(0, source, 1);
        const tagOV_MAPINFO m = SuggestWarpRasterOutput(&App().kor, source, e.forward, 64);
        return Grid{m.upperLeftX, m.upperLeftY, m.pixelWidth,
                    static_cast<int64_t>((m.lowerRightX - m.upperLeftX) / m.pixelWidth),
                    static_cast<int64_t>((m.upperLeftY - m.lowerRightY) / m.pixelHeight)};
    }();
    return grid;
}

// The engine is built inside the timed loop because GDALWarp also sets up its transformation on
// each call; leaving it out would favour our side.
void Ours(benchmark::State& state, Case c, int engine, int kind)
{
    Ckor_Raster* source = OurSource(c);
    const int processors = ov::ProcessorCount();
    for (auto _ : state) {
        Engine e(engine, source, processors);
        RasterHolder out(WarpRaster(&App().kor, source, static_cast<InterpolationType>(kind), e.forward, e.inverse,
                                    nullptr));
        if (!out.get())
            state.SkipWithError("warp failed");
    }
    // Items are output pixels, which makes the reported rate output pixels per second. OurGrid is
    // asked for after the loop, so a first call here does not enter the timing.
    state.SetItemsProcessed(state.iterations() * OurGrid().width * OurGrid().height);
}

// Seventeen significant digits bring a double back unchanged. std::to_string stops at six
// decimals, and 0.000001 degree is already about a twentieth of the default output pixel.
std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

void Gdal(benchmark::State& state, Case c, const char* kind, const char* error)
{
    GDALDatasetH input = GDALDataset::ToHandle(GdalSource(c));
    const Grid& g = OurGrid();
    const std::string threads = "NUM_THREADS=" + std::to_string(ov::ProcessorCount());
    // GDAL's -te wants outer edges, while the grid stores centres. With x0 = 0.5, p = 1 and width
    // = 4 the edges are 0 and 0.5 + 3.5 = 4.
    const std::string left = Number(g.x0 - g.p / 2), right = Number(g.x0 + (static_cast<double>(g.width) - 0.5) * g.p);
    const std::string top = Number(g.y0 + g.p / 2), bottom = Number(g.y0 - (static_cast<double>(g.height) - 0.5) * g.p);
    const std::string w = std::to_string(g.width), h = std::to_string(g.height);
    // -te takes left, bottom, right, top in that order. The array only borrows the strings' text,
    // so they must live until the options are parsed, and the null entry ends the list.
    const char* argv[] = {"-of", "MEM", "-t_srs", "EPSG:4326", "-et", error, "-r", kind, "-te", left.c_str(),
                          bottom.c_str(), right.c_str(), top.c_str(), "-ts", w.c_str(), h.c_str(), "-multi", "-wo",
                          threads.c_str(), "-wm", "512", nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        // Each pass creates and closes its output, just as Ours allocates and frees its raster
        // within the loop.
        GDALDatasetH out = GDALWarp("", nullptr, 1, &input, options, nullptr);
        if (!out)
            state.SkipWithError("GDALWarp failed");
        GDALClose(out);
    }
    GDALWarpAppOptionsFree(options);
    state.SetItemsProcessed(state.iterations() * g.width * g.height);
}

// The engine stands outside the loop here, so only the suggestion is timed, as in GdalSuggestion,
// where the transformer is also made beforehand.
void OurSuggestion(benchmark::State& state, int engine)
{
    Ckor_Raster* source = OurSource(kFloat);
    Engine e(engine, source, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(SuggestWarpRasterOutput(&App().kor, source, e.forward, 64));
}

void GdalSuggestion(benchmark::State& state)
{
    GDALDatasetH input = GDALDataset::ToHandle(GdalSource(kFloat));
    // There is no output dataset to take a reference system from, so it is passed by name. The
    // list can be freed once the transformer exists.
    char** options = CSLSetNameValue(nullptr, "DST_SRS", "EPSG:4326");
    void* transform = GDALCreateGenImgProjTransformer2(input, nullptr, options);
    CSLDestroy(options);
    for (auto _ : state) {
        double gt[6];
        int w = 0, h = 0;
        double extent[4];
        if (GDALSuggestedWarpOutput2(input, GDALGenImgProjTransform, transform, gt, &w, &h, extent, 0) != CE_None)
            state.SkipWithError("GDALSuggestedWarpOutput2 failed");
    }
    GDALDestroyGenImgProjTransformer(transform);
}

// Pairs our interpolation constant with GDAL's -r value, which also serves as the label in the
// names of our own runs.
const std::pair<int, const char*> kKinds[] = {
    {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};
// The index is the engine number given to Engine: 0 for OGR, anything else for the managers.
const char* const kEngines[] = {"OGR", "ORV"};

// Registration and the summary both build their keys here, for example "OGR_Byte3_near"; a change
// on one side alone would leave the summary without rates.
std::string Name(const char* who, const Case& c, const char* kind)
{
    return std::string(who) + "_" + c.name + "_" + kind;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Case& c : {kByte, kFloat})
        for (const auto& [kind, gdalKind] : kKinds) {
            // Real time is needed because the work is spread over threads, which the main thread's
            // CPU time would not show.
            for (int e = 0; e < 2; ++e)
                benchmark::RegisterBenchmark(Name(kEngines[e], c, gdalKind).c_str(), Ours, c, e, kind)
                    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Name("GDALWarp_et0", c, gdalKind).c_str(), Gdal, c, gdalKind, "0")
                ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Name("GDALWarp_et0.125", c, gdalKind).c_str(), Gdal, c, gdalKind, "0.125")
                ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    for (int e = 0; e < 2; ++e)
        benchmark::RegisterBenchmark((std::string("Suggest_") + kEngines[e]).c_str(), OurSuggestion, e)
            ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GDALSuggestedWarpOutput2", GdalSuggestion)->UseRealTime()->Unit(benchmark::kMillisecond);

    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    // If a filter left out the runs that need the grid, it is computed here, source raster
    // included.
    const Grid& g = OurGrid();
    std::printf("\n%d x %d UTM 33N to EPSG:4326, output %lld x %lld, P = %d\n", kSide, kSide,
                static_cast<long long>(g.width), static_cast<long long>(g.height), ov::ProcessorCount());
    std::printf("output megapixels per second, ours over GDALWarp (1.0 = as fast):\n");
    for (const Case& c : {kByte, kFloat})
        for (const auto& [kind, gdalKind] : kKinds) {
            // The library appends this to the name of a run with a fixed iteration count and real
            // time, so it must follow the settings used at registration.
            const std::string suffix = "/iterations:1/real_time";
            const double exact = items.Rate(Name("GDALWarp_et0", c, gdalKind) + suffix);
            const double approx = items.Rate(Name("GDALWarp_et0.125", c, gdalKind) + suffix);
            for (const char* engine : kEngines) {
                items.Pair(Name(engine, c, gdalKind) + suffix, Name("GDALWarp_et0", c, gdalKind) + suffix);
                items.Pair(Name(engine, c, gdalKind) + suffix, Name("GDALWarp_et0.125", c, gdalKind) + suffix);
                const double o = items.Rate(Name(engine, c, gdalKind) + suffix);
                // A line appears only when all three rates are positive, which also keeps the
                // divisions valid. At 120 megapixels against 100 the ratio is 1.2.
                if (o > 0 && exact > 0 && approx > 0)
                    std::printf("  %-8s %-9s %s %8.2f  GDAL -et 0 %8.2f ratio %.3f  GDAL -et 0.125 %8.2f ratio %.3f\n",
                                c.name, gdalKind, engine, o / 1e6, exact / 1e6, o / exact, approx / 1e6, o / approx);
            }
        }
    // The suggestions were registered without a fixed iteration count, so their names carry only
    // the real-time suffix.
    const double gdalSuggest = items.Time("GDALSuggestedWarpOutput2/real_time");
    for (const char* engine : kEngines) {
        items.Pair(std::string("Suggest_") + engine + "/real_time", "GDALSuggestedWarpOutput2/real_time");
        const double ours = items.Time(std::string("Suggest_") + engine + "/real_time");
        // These are times, not rates, so the ratio is turned round to keep values above 1 in our
        // favour: 2 ms against GDAL's 3 ms gives 1.5.
        if (ours > 0 && gdalSuggest > 0)
            std::printf("  suggestion %s %.3f ms, GDALSuggestedWarpOutput2 %.3f ms, time ratio GDAL / ours %.3f\n", engine,
                        ours, gdalSuggest, gdalSuggest / ours);
    }
    benchmark::Shutdown();
    return 0;
}
