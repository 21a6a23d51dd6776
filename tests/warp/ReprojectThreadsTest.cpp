// The reprojection's transforms under the warp's jobs: eight slots call their copies of the
// inverse transform at once. Every clone of GDAL's transformation and every height array of
// the manager adapter has one user at a time, and the output does not depend on the slot count.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "WarpTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "raster/WarpLink.h"
#include "warp/WarpRaster.h"
#include "warp/WarpTransforms.h"

namespace {

// Warps a UTM zone 33N raster into WGS 84 with one slot and with eight and compares the output
// bytes. WarpCounted puts a counting wrapper around the inverse transform of the chosen engine,
// runs WarpRaster, and returns the pixels with the highest number of simultaneous users seen on
// one clone or height array. The jobs update the counters while the warp runs, so these are atomic
// and their containers sit behind a mutex. The second test goes through the settings and
// ReprojectRaster instead, without counters. Each warp is bracketed by SetProcessorCount, which is
// put back to 0 afterwards.
OGRSpatialReference Srs(int epsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    // EPSG:4326 defines latitude as its first axis. This makes GDAL take x as longitude and y as
    // latitude; without it the coordinates would be read the wrong way round.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// Carries a projection only: no corner, pixel size or extent is set here, unlike in UtmSource.
std::unique_ptr<CGeoInfo> GeoOf(Ckor_MainApp* app, int epsg)
{
    auto geo = std::make_unique<CGeoInfo>(app);
    OGRSpatialReference srs = Srs(epsg);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    return geo;
}

// A UTM zone 33N raster in memory, 30 m pixels, 32 x 32 blocks, a pattern in every band.
RasterHolder UtmSource(WarpApp& app, int width, int height, int bands)
{
    RasterHolder r(MakeMemoryRaster(&app, width, height, std::vector<uint32_t>(static_cast<size_t>(bands), OV_PIXEL_UCHAR),
                                    32));
    if (!r.get())
        return r;
    CGeoInfo* geo = r->GetGeoInfoA();
    OGRSpatialReference srs = Srs(32633);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    geo->pixelWidth = geo->pixelHeight = 30;
    // The corner is 400000 plus half a 30 m pixel, and the Y below is 5600000 minus half a pixel.
    geo->upperLeftX = 400015;
    geo->upperLeftY = 5599985;
    geo->CheckLowerRight(width, height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int b = 0; b < bands; ++b) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            const double x = static_cast<double>(i % static_cast<size_t>(width)), y = static_cast<double>(i / width);
            // The sine and cosine keep the value within 27.5 to 227.5, so the cast cannot
            // overflow; pixel 0 of band 0 gives 127.5, stored as 127. Adding b to the phase makes
            // the bands differ, so mixed-up bands would show in the comparison.
            pixels[i] = static_cast<uint8_t>(127.5 + 100 * std::sin(x / 7 + b) * std::cos(y / 9));
        }
        WriteBand(r.get(), b, pixels.data());
    }
    return r;
}

// Counts the simultaneous users of one resource and keeps the most seen.
struct UseCounter {
    std::atomic<int> live{0};
    std::atomic<int> most{0};
    // Raises live first and works with the value that increment returned. Two overlapping calls
    // therefore see 1 and 2, and most ends at 2 whichever of them stores first.
    void Enter()
    {
        const int now = ++live;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends either when this thread stores its
        // number or when another has already stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { --live; }
};

// GDAL's transformation behind a counter; its clones count for themselves.
class CountingTransformation : public OGRCoordinateTransformation {
public:
    // Takes ownership of real, but not of the list or the mutex, which must outlive the object and
    // its clones. The list shares each counter, so a count can still be read after its clone is
    // destroyed.
    CountingTransformation(OGRCoordinateTransformation* real, std::vector<std::shared_ptr<UseCounter>>* all,
                           std::mutex* lock)
        : m_real(real)
        , m_counter(std::make_shared<UseCounter>())
        , m_all(all)
        , m_lock(lock)
    {
        std::lock_guard guard(*m_lock);
        m_all->push_back(m_counter);
    }
    ~CountingTransformation() override { OGRCoordinateTransformation::DestroyCT(m_real); }
    OGRSpatialReference* GetSourceCS() override { return m_real->GetSourceCS(); }
    OGRSpatialReference* GetTargetCS() override { return m_real->GetTargetCS(); }
    void SetEmitErrors(bool on) override { m_real->SetEmitErrors(on); }
    int Transform(int n, double* x, double* y, double* z, double* t, int* success) override
    {
        m_counter->Enter();
        const int result = m_real->Transform(n, x, y, z, t, success);
        m_counter->Leave();
        return result;
    }
    // The clone wraps its own copy of the real transformation and registers a new counter in the
    // same list. The constructor takes the mutex for that, so clones may be made from several
    // threads.
    OGRCoordinateTransformation* Clone() const override
    {
        return new CountingTransformation(m_real->Clone(), m_all, m_lock);
    }
    // There is no inverse to ask for; WarpCounted hands over the two directions as separate
    // objects.
    OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

private:
    OGRCoordinateTransformation* m_real;
    std::shared_ptr<UseCounter> m_counter;
    std::vector<std::shared_ptr<UseCounter>>* m_all;
    std::mutex* m_lock;
};

// The kernel's manager behind a counter per height array; checks that every height is 0.
class CountingManager : public ITransformerManager {
public:
    explicit CountingManager(ITransformerManager* real)
        : m_real(real)
    {
    }
    // Forwards to the wrapped manager and does not delete this object, which WarpCounted keeps on
    // the stack.
    void Release() override { m_real->Release(); }
    int Transform(tagOV_POINT3DD* points, int n) override { return m_real->Transform(points, n); }
    // Tells height arrays apart by their address, which is the key of the map. The lock covers
    // just the lookup: held across the real call it would serialize the jobs, and the count could
    // never exceed 1. The counter stays valid after unlocking because later insertions do not move
    // the object behind the unique_ptr.
    int Transform(double* x, double* y, double* z, int n) override
    {
        UseCounter* counter;
        {
            std::lock_guard guard(m_lock);
            auto& slot = m_counters[z];
            if (!slot)
                slot = std::make_unique<UseCounter>();
            counter = slot.get();
        }
        counter->Enter();
        // Done before the real call, which gets z as a writable pointer. A value left behind by an
        // earlier call on the same array is found here.
        if (!std::all_of(z, z + n, [](double v) { return v == 0.0; }))
            nonZero.store(true);
        const int result = m_real->Transform(x, y, z, n);
        counter->Leave();
        return result;
    }
    int Most()
    {
        std::lock_guard guard(m_lock);
        int most = 0;
        for (const auto& [z, c] : m_counters)
            most = std::max(most, c->most.load());
        return most;
    }
    size_t Arrays()
    {
        std::lock_guard guard(m_lock);
        return m_counters.size();
    }
    std::atomic<bool> nonZero{false};

private:
    ITransformerManager* m_real;
    std::mutex m_lock;
    std::map<double*, std::unique_ptr<UseCounter>> m_counters;
};

std::vector<uint8_t> AllBands(Ckor_Raster* r)
{
    std::vector<uint8_t> all;
    for (int b = 0; b < r->GetImageInfo()->GetBandsNumber(-1); ++b) {
        const std::vector<uint8_t> band = ReadBand(r, b);
        all.insert(all.end(), band.begin(), band.end());
    }
    return all;
}

// One warp of the source into WGS 84 through counted transforms of the engine, with P slots.
struct CountedRun {
    // Bands one after another; empty when the warp gave no raster.
    std::vector<uint8_t> pixels;
    int mostUsers = 0;
    size_t resources = 0;
    bool nonZeroHeights = false;
};

// GDAL's two transformations between UTM zone 33N and WGS 84, made once: building them from
// EPSG codes costs more than the warps here.
struct OgrPair {
    // Members are initialized in declaration order, so both systems must stay above the
    // transformations built from them.
    OGRSpatialReference from = Srs(32633), to = Srs(4326);
    std::unique_ptr<OGRCoordinateTransformation> there{OGRCreateCoordinateTransformation(&from, &to)};
    std::unique_ptr<OGRCoordinateTransformation> back{OGRCreateCoordinateTransformation(&to, &from)};
};

// Engine 0 runs GDAL's transformation, 1 the transformer manager. Only the inverse direction is
// counted; the forward one is passed unwrapped.
CountedRun WarpCounted(WarpApp& app, Ckor_Raster* source, CGeoInfo* target, OgrPair& ogr, int engine, int kind,
                       int processors)
{
    CountedRun run;
    ov::warp_test::SetProcessorCount(processors);
    CGeoInfo* geo = source->GetGeoInfoA();
    if (engine == 0) {
        std::vector<std::shared_ptr<UseCounter>> counters;
        std::mutex lock;
        // Wraps a clone because the wrapper destroys what it holds, while ogr.back belongs to its
        // unique_ptr and serves the following runs too.
        CountingTransformation back(ogr.back->Clone(), &counters, &lock);
        const OgrWarpTransform forward(ogr.there.get(), 0);
        const OgrWarpTransform inverse(&back, processors);
        RasterHolder out(WarpRaster(&app.kor, source, static_cast<InterpolationType>(kind), forward, inverse, nullptr));
        inverse.Release();
        if (out.get())
            run.pixels = AllBands(out.get());
        // The original (counters[0]) is never called; each clone by one job at a time.
        for (size_t i = 1; i < counters.size(); ++i)
            run.mostUsers = std::max(run.mostUsers, counters[i]->most.load());
        // The original registered first, in its constructor, so one less than the list's size is
        // the number of clones.
        run.resources = counters.size() - 1;
        EXPECT_EQ(counters[0]->most.load(), 0);
    } else {
        ITransformerManager* there = app.CreateTransformManager(geo, target);
        CountingManager back(app.CreateTransformManager(target, geo));
        // One height for each pixel of a source block, 32 x 32 = 1024 here.
        const int heights = static_cast<int>(source->GetBlockWidth() * source->GetBlockHeight());
        const ManagerWarpTransform forward(there, 1, heights);
        const ManagerWarpTransform inverse(&back, processors, heights);
        RasterHolder out(WarpRaster(&app.kor, source, static_cast<InterpolationType>(kind), forward, inverse, nullptr));
        if (out.get())
            run.pixels = AllBands(out.get());
        run.mostUsers = back.Most();
        run.resources = back.Arrays();
        run.nonZeroHeights = back.nonZero.load();
        there->Release();
        back.Release();
    }
    ov::warp_test::SetProcessorCount(0);
    return run;
}

TEST(ReprojectThreads, EachCloneAndHeightArrayHasOneUserAndTheOutputIsThatOfOneSlot)
{
    WarpApp app;
    // Tall, so that eight block rows (eight jobs) run at once.
    RasterHolder source = UtmSource(app, 32, 256, 1);
    ASSERT_TRUE(source.get());
    auto target = GeoOf(&app, 4326);
    OgrPair ogr;
    ASSERT_TRUE(ogr.there && ogr.back);
    for (int engine : {0, 1}) {
        const CountedRun one = WarpCounted(app, source.get(), target.get(), ogr, engine, OV_INTERPOLATION_BILINEAR, 1);
        // Two failed warps would both give empty pixels and compare equal, so the reference must
        // hold data.
        ASSERT_FALSE(one.pixels.empty()) << engine;
        EXPECT_EQ(one.mostUsers, 1);
        // Whether jobs overlap depends on the scheduler, so a single run could miss a shared clone
        // or array.
        for (int run = 0; run < 20; ++run) {
            const CountedRun many =
                WarpCounted(app, source.get(), target.get(), ogr, engine, OV_INTERPOLATION_BILINEAR, 8);
            EXPECT_TRUE(many.pixels == one.pixels) << "engine " << engine << ", run " << run;
            // Exactly 1 also shows that the counted transform was called at all; an unused one
            // would leave 0.
            EXPECT_EQ(many.mostUsers, 1) << "engine " << engine << ", run " << run;
            // A height array is counted when first used, so a slot that got no job leaves fewer
            // than eight.
            EXPECT_LE(many.resources, 8u);
            EXPECT_FALSE(many.nonZeroHeights);
        }
    }
}

TEST(ReprojectThreads, EightSlotsGiveTheResultOfOneForBothEngines)
{
    for (int engine : {0, 1})
        for (int kind : {OV_INTERPOLATION_NEAREST, OV_INTERPOLATION_BICUBIC}) {
            std::vector<uint8_t> results[2];
            for (int i = 0; i < 2; ++i) {
                // ReprojectRaster leaves its result in the source raster, so each slot count
                // starts from a fresh application and source.
                WarpApp app;
                app.settings.Add("География", "Тип преобразования проекции", OV_ATTR_ENUM, 0, 0)->SetInt(engine, 0);
                app.settings.Add("Изображение\\Общие", "Тип интерполяции", OV_ATTR_ENUM, 0, 0)->SetInt(kind, 0);
                RasterHolder source = UtmSource(app, 128, 256, 3);
                ASSERT_TRUE(source.get());
                auto target = GeoOf(&app, 4326);
                ov::warp_test::SetProcessorCount(i == 0 ? 1 : 8);
                ReprojectRaster(&app.kor, source.get(), target.get());
                ov::warp_test::SetProcessorCount(0);
                // The width must have changed from 128; two rasters left as they were would also
                // be equal.
                EXPECT_GT(source->GetWidth(), 128);
                results[i] = AllBands(source.get());
            }
            EXPECT_TRUE(results[0] == results[1]) << "engine " << engine << ", kind " << kind;
        }
}

}  // namespace
