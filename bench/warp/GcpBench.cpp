// Ground control points against GDAL's GCP polynomial transformer: the fitted transform on 10^6
// points (orders 1, 2 and 3) beside GDALGCPTransform with the same control points, the fit of
// 300 control points beside GDALCreateGCPTransformer, and the rectification WarpRasterGCP
// (order 2, bicubic, all processors) of a 4096 x 4096 Byte raster beside GDALWarp with
// -order 2 -et 0 -r cubic -multi -wo NUM_THREADS=P on the same raster and output grid, in process
// over MEM datasets.
//
// OV_GCP_SIDE sets another side length of the warped raster (for a quick run).

#include <benchmark/benchmark.h>

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "WarpTestSupport.h"
#include "platform/SysInfo.h"
#include "support/RateReporter.h"
#include "warp/GcpPolynomial.h"

namespace {

// An unset variable, text that is not a number, zero and negative values all end in the default of
// 4096, since atoi gives 0 for text without a leading number.
int Side()
{
    const char* text = std::getenv("OV_GCP_SIDE");
    const int side = text ? std::atoi(text) : 0;
    return side > 0 ? side : 4096;
}

// Read once during static initialisation, so the variable must be set before the process starts.
// The control points, both rasters and the output grid all depend on this one value.
const int kSide = Side();
constexpr int kPoints = 1000000;

// Pixel-corner position (P, L) of the source to the output's map coordinates.
void Mapping(double p, double l, double& x, double& y)
{
    // Scales the position to a 200 x 200 square, so the map extent is the same for any side
    // length. At side 4096 the far corner (4096, 4096) becomes p = l = 200 and maps to x = 1000 +
    // 220 + 40 + 32 = 1292, y = 2000 + 20 - 190 - 20 = 1810.
    const double s = 200.0 / kSide;
    p *= s;
    l *= s;
    // The p * l and p * p terms make this a true second-order polynomial: orders 2 and 3 can
    // represent it exactly, order 1 only approximately.
    x = 1000 + 1.1 * p + 0.2 * l + 0.0008 * p * l;
    y = 2000 + 0.1 * p - 0.95 * l - 0.0005 * p * p;
}

// n control points over the source: ours with source side (P, -L), GDAL's as (pixel, line).
struct ControlPoints {
    std::vector<GCPoint> source, target;
    // The pszId pointers in here lead into the strings of ids. A copy of the struct would still
    // point into the original's strings, so it is handed out by reference.
    std::vector<GDAL_GCP> gdal;
    std::vector<std::string> ids;

    explicit ControlPoints(int n)
    {
        // With the fixed seed, the set of 30 points equals the first 30 of the set of 300.
        std::mt19937 rng(45);
        std::uniform_real_distribution<double> u(0.0, kSide);
        // Sized in full before any c_str() is taken. Growing the vector later could move the short
        // strings and leave the pszId pointers dangling.
        ids.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            GCPoint s{}, t{};
            const double p = u(rng), l = u(rng);
            s.x = p;
            s.y = -l;
            Mapping(p, l, t.x, t.y);
            source.push_back(s);
            target.push_back(t);
            ids[static_cast<size_t>(i)] = std::to_string(i);
        }
        for (int i = 0; i < n; ++i) {
            GDAL_GCP g{};
            g.pszId = const_cast<char*>(ids[static_cast<size_t>(i)].c_str());
            g.pszInfo = const_cast<char*>("");
            g.dfGCPPixel = source[static_cast<size_t>(i)].x;
            // Undoes the sign flip to get GDAL's line, which grows downwards.
            g.dfGCPLine = -source[static_cast<size_t>(i)].y;
            g.dfGCPX = target[static_cast<size_t>(i)].x;
            g.dfGCPY = target[static_cast<size_t>(i)].y;
            gdal.push_back(g);
        }
    }
};

const ControlPoints& Points30()
{
    static const ControlPoints points(30);
    return points;
}

const ControlPoints& Points300()
{
    static const ControlPoints points(300);
    return points;
}

// Random positions inside the source with y already negated, as our transform expects.
// GdalTransform turns the sign back for its own input.
struct Lattice {
    std::vector<double> x, y, z;
    std::vector<int> ok;
    Lattice()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, kSide);
        for (int i = 0; i < kPoints; ++i) {
            x.push_back(u(rng));
            y.push_back(-u(rng));
        }
        z.assign(kPoints, 0.0);
        ok.assign(kPoints, 0);
    }
};

const Lattice& Input()
{
    static const Lattice lattice;
    return lattice;
}

// Times the evaluation of a transform that is fitted once, before the loop.
void OurTransform(benchmark::State& state, int order)
{
    const ControlPoints& c = Points30();
    GcpPolynomialTransform fit(c.source.data(), c.target.data(), 30, order);
    std::vector<double> x = Input().x, y = Input().y;
    for (auto _ : state) {
        // The transform overwrites its arrays, so each iteration starts from fresh input;
        // otherwise the second one would feed map coordinates back in. The anchor makes the same
        // two copies, so this cost falls on both sides.
        x = Input().x;
        y = Input().y;
        fit(kPoints, x.data(), y.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void GdalTransform(benchmark::State& state, int order)
{
    const ControlPoints& c = Points30();
    void* transformer = GDALCreateGCPTransformer(30, c.gdal.data(), order, FALSE);
    if (!transformer) {
        state.SkipWithError("GDALCreateGCPTransformer failed");
        return;
    }
    // GDAL's pixel and line: the same positions, line downwards.
    std::vector<double> lines = Input().y;
    for (double& v : lines)
        v = -v;
    std::vector<double> x = Input().x, y = lines, z(kPoints, 0.0);
    std::vector<int> ok(kPoints);
    for (auto _ : state) {
        x = Input().x;
        y = lines;
        // The first FALSE asks for the direction from pixel and line to map coordinates, the one
        // our fit evaluates. The results replace x and y in place.
        GDALGCPTransform(transformer, FALSE, kPoints, x.data(), y.data(), z.data(), ok.data());
        benchmark::DoNotOptimize(x.data());
    }
    GDALDestroyGCPTransformer(transformer);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The constructor does the fitting, so building the object is the whole measured work.
void OurFit(benchmark::State& state, int order)
{
    const ControlPoints& c = Points300();
    for (auto _ : state) {
        GcpPolynomialTransform fit(c.source.data(), c.target.data(), 300, order);
        benchmark::DoNotOptimize(&fit);
    }
}

void GdalFit(benchmark::State& state, int order)
{
    const ControlPoints& c = Points300();
    for (auto _ : state) {
        void* transformer = GDALCreateGCPTransformer(300, c.gdal.data(), order, FALSE);
        benchmark::DoNotOptimize(transformer);
        // Each iteration frees its transformer within the timed part, just as the object in OurFit
        // is destroyed there.
        GDALDestroyGCPTransformer(transformer);
    }
}

double Pattern(int x, int y)
{
    // The amplitudes add up to 125, so values stay within 2.5 to 252.5 and fit a byte without
    // clipping. At (0, 0) the value is 127.5, which lround stores as 128.
    return 127.5 + 100 * std::sin(x / 13.0) * std::cos(y / 17.0) + 25 * std::sin(x * 0.37 + y * 0.21);
}

WarpApp& App()
{
    static WarpApp app;
    return app;
}

Ckor_Raster* OurSource()
{
    // Creating the raster calls App(), so the application is complete before this static is.
    // Statics are destroyed in reverse order, hence the raster goes before the application it was
    // made with.
    static RasterHolder made = [] {
        RasterHolder r(MakeMemoryRaster(&App(), kSide, kSide, {OV_PIXEL_UCHAR}));
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[static_cast<size_t>(y) * kSide + x] = static_cast<uint8_t>(std::lround(std::clamp(Pattern(x, y), 0.0, 255.0)));
        WriteBand(r.get(), 0, pixels.data());
        r->GetImageInfo()->GetBand(0)->displayMinimum = 0;
        r->GetImageInfo()->GetBand(0)->displayMaximum = 255;
        // The call of WarpRasterGCP has no interpolation argument; the kind is set here on the
        // shared application. OurWarp therefore has to fetch its source before it warps.
        App().settings.Add("Изображение\\Общие", "Тип интерполяции", OV_ATTR_ENUM, 0, 0)->SetInt(3, 0);
        return r;
    }();
    return made.get();
}

// Holds the same pixels as OurSource, from the same pattern and rounding, plus the control points
// that GDALWarp reads from the dataset.
GDALDataset* GdalSource()
{
    static std::unique_ptr<GDALDataset> made = [] {
        // The MEM driver can be looked up only once the drivers are registered.
        GDALAllRegister();
        GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
        std::unique_ptr<GDALDataset> ds(mem->Create("", kSide, kSide, 1, GDT_Byte, nullptr));
        std::vector<uint8_t> row(static_cast<size_t>(kSide));
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(std::lround(std::clamp(Pattern(x, y), 0.0, 255.0)));
            if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                               nullptr) != CE_None)
                std::abort();
        }
        // The cast chooses between the overloads of SetGCPs, which a bare nullptr would leave
        // ambiguous. The points carry no coordinate system.
        ds->SetGCPs(30, Points30().gdal.data(), static_cast<const OGRSpatialReference*>(nullptr));
        return ds;
    }();
    return made.get();
}

// The output grid: the extent of the mapped source, pixels of the source's scale.
struct Grid {
    // left and top are the outer corner of the grid, not the centre of its first pixel.
    double left, top, pixel;
    int width, height;
};

const Grid& OutputGrid()
{
    static const Grid grid = [] {
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        // The corners alone are not enough: on the top edge y peaks halfway, at p = 100, with 2000
        // + 10 - 5 = 2005, while both top corners give 2000. The middle samples catch this, and
        // the extent becomes x 1000 to 1292, y 1810 to 2005.
        for (double p : {0.0, 0.5, 1.0})
            for (double l : {0.0, 0.5, 1.0}) {
                double x, y;
                Mapping(p * kSide, l * kSide, x, y);
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        const double pixel = 200.0 / kSide;
        // The casts drop the part of a pixel left at the right and bottom. At side 4096 a pixel is
        // 0.048828125, so 292 / pixel = 5980.16 gives width 5980 and 195 / pixel = 3993.6 gives
        // height 3993.
        return Grid{x0, y1, pixel, static_cast<int>((x1 - x0) / pixel), static_cast<int>((y1 - y0) / pixel)};
    }();
    return grid;
}

void OurWarp(benchmark::State& state)
{
    Ckor_Raster* source = OurSource();
    const ControlPoints& c = Points30();
    const Grid& g = OutputGrid();
    // The warp gets pointers to non-const points, so it works on copies and the shared set stays
    // as it is.
    std::vector<GCPoint> s = c.source, t = c.target;
    for (auto _ : state) {
        // Placement takes the centre of the first pixel, while the grid stores its outer corner,
        // hence the shift by half a pixel right and down. Without it our output would lie half a
        // pixel off GDAL's.
        tagOV_MAPINFO placement = Placement(g.left + g.pixel / 2, g.top - g.pixel / 2, g.pixel, g.width, g.height);
        RasterHolder out(WarpRasterGCP(&App().kor, source, s.data(), t.data(), 30, 2, &placement));
        if (!out.get())
            state.SkipWithError("warp failed");
    }
    // An item is one output pixel. The iteration count comes first, so the product is computed in
    // 64 bits.
    state.SetItemsProcessed(state.iterations() * g.width * g.height);
}

std::string Number(double v)
{
    char text[64];
    // 17 significant digits bring back the same double when GDAL parses the text, so both sides
    // get the same grid bounds.
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

void GdalWarp(benchmark::State& state)
{
    GDALDatasetH input = GDALDataset::ToHandle(GdalSource());
    const Grid& g = OutputGrid();
    const std::string threads = "NUM_THREADS=" + std::to_string(ov::ProcessorCount());
    // The right and bottom edges follow from the whole pixel counts, not from the mapped extent.
    // At side 4096 the right edge is 1000 + 5980 * 0.048828125 = 1291.9921875 rather than 1292,
    // which keeps the pixels square and equal to ours.
    const std::string left = Number(g.left), right = Number(g.left + g.width * g.pixel);
    const std::string top = Number(g.top), bottom = Number(g.top - g.height * g.pixel);
    const std::string w = std::to_string(g.width), h = std::to_string(g.height);
    // The array borrows the text of the strings above, so they must live until the options are
    // built. -te wants left, bottom, right, top, and the closing nullptr marks the end of the
    // list.
    const char* argv[] = {"-of", "MEM", "-order", "2", "-et", "0", "-r", "cubic", "-te", left.c_str(), bottom.c_str(),
                          right.c_str(), top.c_str(), "-ts", w.c_str(), h.c_str(), "-multi", "-wo", threads.c_str(),
                          "-wm", "512", nullptr};
    // Parsed once and reused, so the option handling stays out of the timing.
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        GDALDatasetH out = GDALWarp("", nullptr, 1, &input, options, nullptr);
        if (!out)
            state.SkipWithError("GDALWarp failed");
        GDALClose(out);
    }
    GDALWarpAppOptionsFree(options);
    state.SetItemsProcessed(state.iterations() * g.width * g.height);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Registered at run time so that the order becomes part of the name. The report below rebuilds
    // the same names to find the results, so a change here has to be repeated there.
    for (int order = 1; order <= 3; ++order) {
        const std::string o = std::to_string(order);
        benchmark::RegisterBenchmark(("Transform_ours_order" + o).c_str(), OurTransform, order)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Transform_GDAL_order" + o).c_str(), GdalTransform, order)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fit300_ours_order" + o).c_str(), OurFit, order)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Fit300_GDAL_order" + o).c_str(), GdalFit, order)->Unit(benchmark::kMicrosecond);
    }
    // One warp is long enough to measure by itself. Wall-clock time is used because the work is
    // spread over threads, whose share the main thread's CPU time would not show.
    benchmark::RegisterBenchmark("WarpRasterGCP_cubic", OurWarp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GDALWarp_order2_cubic", GdalWarp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    std::printf("\nGCP polynomial, ours beside GDAL's GCP transformer (ratio > 1: ours faster):\n");
    for (int order = 1; order <= 3; ++order) {
        const std::string o = std::to_string(order);
        items.Pair("Transform_ours_order" + o, "Transform_GDAL_order" + o);
        items.Pair("Fit300_ours_order" + o, "Fit300_GDAL_order" + o);
        const double ours = items.Rate("Transform_ours_order" + o), gdal = items.Rate("Transform_GDAL_order" + o);
        // A benchmark left out by a filter gives no positive rate, and its line is skipped; this
        // also keeps the divisions away from zero. A rate of 1e8 points per second prints as 10 ns
        // per point.
        if (ours > 0 && gdal > 0)
            std::printf("  transform order %d: ours %.2f ns/point, GDALGCPTransform %.2f ns/point, ratio %.3f\n", order,
                        1e9 / ours, 1e9 / gdal, ours / gdal);
        // These are times, not rates, so the ratio is GDAL's over ours; above 1 still means that
        // ours is faster.
        const double fitOurs = items.Time("Fit300_ours_order" + o), fitGdal = items.Time("Fit300_GDAL_order" + o);
        if (fitOurs > 0 && fitGdal > 0)
            std::printf("  fit of 300 points order %d: ours %.1f us, GDALCreateGCPTransformer %.1f us, ratio %.3f\n",
                        order, fitOurs, fitGdal, fitGdal / fitOurs);
    }
    // The library appends these parts to the names because of Iterations(1) and UseRealTime(). If
    // either setting changes, this suffix must change too, or the results are not found.
    const std::string suffix = "/iterations:1/real_time";
    items.Pair("WarpRasterGCP_cubic" + suffix, "GDALWarp_order2_cubic" + suffix);
    const double ours = items.Rate("WarpRasterGCP_cubic" + suffix), gdal = items.Rate("GDALWarp_order2_cubic" + suffix);
    const Grid& g = OutputGrid();
    if (ours > 0 && gdal > 0)
        std::printf("  %d x %d Byte, output %d x %d, P = %d: WarpRasterGCP %.2f Mpx/s, GDALWarp %.2f Mpx/s, ratio %.3f\n",
                    kSide, kSide, g.width, g.height, ov::ProcessorCount(), ours / 1e6, gdal / 1e6, ours / gdal);
    benchmark::Shutdown();
    return 0;
}
