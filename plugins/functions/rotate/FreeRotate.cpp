/*
 * Turns a raster about a map point by working backwards from the result. FreeRotateExecute unpacks
 * the arguments and calls TurnRaster, which sizes the result with TurnGrid, creates it, and fills
 * it block by block. For each band ChooseTurnFiller picks a FillTurnedBlock instance for the pixel
 * type and interpolation kind, and BackMap gives it the source position of each result pixel.
 * TurnGrid turns forwards and BackMap turns back, so both must use the same angle, centre and
 * pixel size. A cancel or a failed allocation during filling deletes the unfinished raster and
 * gives null.
 */
#include "FreeRotate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Sampling.h"
#include "TypedPixels.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace rotatefx {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Cosine and sine of an angle in degrees, exact at the quarter turns, so that a turn by 90
// moves pixels without a rounding hair.
void TurnCosSin(double degrees, double& c, double& s)
{
    const double quarters = degrees / 90.0;
    // The double fmod brings negative turns into 0 to 3: -90 gives quarters = -1, then -1 + 4 = 3,
    // so c = 0 and s = -1. A turn of 450 gives 5, then 1, the same as 90. An angle such as 45
    // gives 0.5 and goes to the library functions, as do huge angles.
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e15) {
        static const double kC[4] = {1, 0, -1, 0}, kS[4] = {0, 1, 0, -1};
        const int q = static_cast<int>(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
        c = kC[q];
        s = kS[q];
        return;
    }
    c = std::cos(degrees * kDegree);
    s = std::sin(degrees * kDegree);
}

// The result pixel centres turned back onto the source: P = C + R(a)(x - C) with
// R(a) = [c -s; s c], read at u = (Px - ulx) / pw, v = (uly - Py) / ph. Each pixel is mapped
// on its own, so no error builds up across a row.
struct BackMap {
    double c, s;
    double cx, cy;
    double ulx, uly;         // the source's upper-left pixel centre
    double pw, ph;
    double gridX, gridY;     // the result's upper-left pixel centre

    // Whole values of u and v are pixel centres, so source pixel 0 spans -0.5 to 0.5. Map y grows
    // upwards and rows grow downwards, hence the reversed signs for y. With a = 90, the centre at
    // the origin and dx = 1, dy = 0, the point read is (0, 1): what lay above the centre appears
    // to its right.
    void Source(int64_t column, int64_t row, double& u, double& v) const
    {
        const double dx = gridX + static_cast<double>(column) * pw - cx;
        const double dy = gridY - static_cast<double>(row) * ph - cy;
        u = (cx + c * dx - s * dy - ulx) / pw;
        v = (uly - (cy + s * dx + c * dy)) / ph;
    }
};

// What stays the same for a band while its blocks are filled. low is also the value stored where a
// result pixel has no source.
struct BandPlan {
    imagefx::SourceBand* source;
    int64_t width;    // source pixels
    int64_t height;
    double low;
    double high;
};

// Fills one result block, bw by bh pixels, whose first pixel is (x0, y0) in the result raster. The
// block is filled whole even where it reaches past the raster's edge, so out must have room for bw
// * bh pixels. Ops fixes the pixel type and Kind the interpolation at compile time, which keeps
// both choices out of the pixel loop.
template <class Ops, int Kind>
void FillTurnedBlock(BandPlan& band, const BackMap& m, uint8_t* out, int64_t x0, int64_t y0, int64_t bw, int64_t bh)
{
    using namespace imagefx;
    constexpr int K = kNodes<Kind>;
    imagefx::SourceBand& src = *band.source;
    const int64_t xmax = band.width - 1, ymax = band.height - 1;
    const double uLimit = static_cast<double>(band.width) - 0.5;
    const double vLimit = static_cast<double>(band.height) - 0.5;
    // The outside pixel is encoded once per block and then copied; the array bounds the pixel size
    // at 16 bytes.
    uint8_t outside[16] = {};
    Ops::Store(outside, band.low);
    for (int64_t r = 0; r < bh; ++r) {
        uint8_t* line = out + static_cast<size_t>(r * bw) * Ops::kSize;
        for (int64_t c = 0; c < bw; ++c) {
            double u, v;
            m.Source(x0 + c, y0 + r, u, v);
            uint8_t* pixel = line + static_cast<size_t>(c) * Ops::kSize;
            // The test uses the source's outer cell edges, not its centres: for a width of 100, u
            // from -0.5 up to but not including 99.5 is inside. Written as a negation, it also
            // sends NaN to the outside branch.
            if (!(u >= -0.5 && u < uLimit && v >= -0.5 && v < vLimit)) {
                std::memcpy(pixel, outside, Ops::kSize);
                continue;
            }
            int64_t xn[4], yn[4];
            NodesAt<Kind>(u, xn);
            NodesAt<Kind>(v, yn);
            AxisSample cols[4], rows[4];
            for (int k = 0; k < K; ++k) {
                // Near an edge some nodes lie off the raster; clamping repeats the edge pixel, so
                // a node at -1 reads column 0.
                const int64_t x = std::clamp<int64_t>(xn[k], 0, xmax);
                const int64_t y = std::clamp<int64_t>(yn[k], 0, ymax);
                // Block and offset are split per axis, once for K nodes instead of for each of the
                // K * K pairs. With 256 by 256 blocks, x = 300 gives block 1, offset 44, and y =
                // 600 gives block 2, offset 88 * 256 = 22528; their sum 22572 is the pixel's index
                // in its block.
                cols[k] = {x / src.blockWidth, x % src.blockWidth};
                rows[k] = {y / src.blockHeight, (y % src.blockHeight) * src.blockWidth};
            }
            if constexpr (Kind == 0) {
                // Kind 0 copies the stored bytes of a single node, so the value never passes
                // through a double. If the block cannot be had, the pixel counts as outside.
                const uint8_t* block = src.Block(cols[0].block, rows[0].block);
                if (block)
                    std::memcpy(pixel, block + static_cast<size_t>(rows[0].offset + cols[0].offset) * Ops::kSize,
                                Ops::kSize);
                else
                    std::memcpy(pixel, outside, Ops::kSize);
            } else {
                double values[K * K] = {};
                for (int k = 0; k < K; ++k)
                    for (int j = 0; j < K; ++j)
                        if (const uint8_t* block = src.Block(cols[j].block, rows[k].block))
                            values[k * K + j] = Ops::RealPart(
                                block + static_cast<size_t>(rows[k].offset + cols[j].offset) * Ops::kSize);
                // The weights come from the unclamped nodes, because they depend on the true
                // distance from u and v; two nodes clamped to the same column still keep their
                // separate weights.
                double wx[4] = {}, wy[4] = {};
                AxisWeights<Kind>(u, xn, wx);
                AxisWeights<Kind>(v, yn, wy);
                const double result = Combine<Kind>(values, wx, wy, band.low, band.high);
                // Integer results are truncated, a hair above the interpolated value, as the
                // resampling engine stores them.
                Ops::Store(pixel, Ops::kInteger ? result + 1e-10 : result);
            }
        }
    }
}

using TurnFiller = void (*)(BandPlan&, const BackMap&, uint8_t*, int64_t, int64_t, int64_t, int64_t);

// Carries a run-time pixel type over to a template argument: WithPixelType is handed this object,
// and its call operator records the matching function. If the operator is not called, fn stays
// null and TurnRaster skips the band.
template <int Kind>
struct TurnFillerOf {
    TurnFiller fn = nullptr;
    template <class Ops>
    void operator()()
    {
        fn = &FillTurnedBlock<Ops, Kind>;
    }
};

TurnFiller ChooseTurnFiller(uint32_t pixelType, int kind)
{
    switch (kind) {
    case 0: { TurnFillerOf<0> f; imagefx::WithPixelType(pixelType, f); return f.fn; }
    case 1: { TurnFillerOf<1> f; imagefx::WithPixelType(pixelType, f); return f.fn; }
    case 2: { TurnFillerOf<2> f; imagefx::WithPixelType(pixelType, f); return f.fn; }
    // This branch stands for kind 3, since TurnRaster has already refused anything outside 0 to 3.
    default: { TurnFillerOf<3> f; imagefx::WithPixelType(pixelType, f); return f.fn; }
    }
}

// Prefers the context's own frame and falls back to the application's. Null is a normal answer,
// and the turn then runs without progress or cancelling.
Ckor_MainFrame* FrameOfContext(CKOR* context)
{
    if (!context)
        return nullptr;
    if (Ckor_MainFrame* frame = context->GetMainFrame())
        return frame;
    Ckor_MainApp* app = context->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

// Ends the cache and the progress on every way out of the block loops.
struct TurnScope {
    Ckor_Raster* source;
    Ckor_MainFrame* frame;
    ~TurnScope()
    {
        source->EndCashing();
        if (frame)
            frame->EndProgress(1);
    }
};

}  // namespace

// The extremes of a turned rectangle lie at its corners, so four points are enough for the
// bounding box. Outer cell corners are used rather than pixel centres, or half a pixel would be
// lost on each side.
TurnedGrid TurnGrid(int64_t width, int64_t height, double ulx, double uly, double pw, double ph, double degrees,
                    double cx, double cy)
{
    double c, s;
    TurnCosSin(degrees, c, s);
    // The source cells' outer corners, turned by R(-a) = [c s; -s c] about the centre.
    const double left = ulx - 0.5 * pw, top = uly + 0.5 * ph;
    const double right = left + static_cast<double>(width) * pw, bottom = top - static_cast<double>(height) * ph;
    const double xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const double dx = xs[i] - cx, dy = ys[i] - cy;
        const double x = cx + c * dx + s * dy, y = cy - s * dx + c * dy;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    TurnedGrid grid;
    // The small allowance stops rounding from adding an empty column: 50.0000000001 gives 50, not
    // 51. A 100 by 100 source of unit pixels turned by 45 degrees spans about 141.42 and gets 142.
    grid.width = static_cast<int64_t>(std::ceil((maxX - minX) / pw - 1e-9));
    grid.height = static_cast<int64_t>(std::ceil((maxY - minY) / ph - 1e-9));
    // The grid is anchored at the left and top of the box, so the part of a pixel gained by
    // rounding up falls at the right and bottom.
    grid.upperLeftX = minX + 0.5 * pw;
    grid.upperLeftY = maxY - 0.5 * ph;
    return grid;
}

Ckor_Raster* TurnRaster(CKOR* context, Ckor_Raster* source, double degrees, int kind, double cx, double cy)
{
    if (!source || !std::isfinite(degrees) || !std::isfinite(cx) || !std::isfinite(cy) || kind < 0 || kind > 3)
        return nullptr;
    COV_ImageInfo* from = source->GetImageInfo();
    CGeoInfo* geo = source->GetGeoInfoA();
    if (!from || !geo || from->GetBandCount() < 1)
        return nullptr;
    // Band 0 sets the result size for all bands, while sampling later uses each band's own width
    // and height.
    const int64_t width = from->GetWidth(0), height = from->GetHeight(0);
    const double pw = geo->pixelWidth, ph = geo->pixelHeight;
    // Written as !(pw > 0) so that NaN is refused together with zero and negative sizes; both
    // sizes are divisors later.
    if (width < 1 || height < 1 || !(pw > 0) || !(ph > 0) || !std::isfinite(pw) || !std::isfinite(ph))
        return nullptr;
    const TurnedGrid grid = TurnGrid(width, height, geo->upperLeftX, geo->upperLeftY, pw, ph, degrees, cx, cy);
    // A turn of a finite image stays within a few times its diagonal; anything else is refused
    // before it sizes an allocation.
    if (grid.width < 1 || grid.height < 1 || grid.width > 4 * (width + height) || grid.height > 4 * (width + height))
        return nullptr;

    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    auto to = std::make_unique<COV_ImageInfo>(app);
    *to = *from;
    // The copied description still has the source's size, so each band is resized before NewRaster
    // sees it.
    for (int b = 0; b < to->GetBandCount(); ++b) {
        to->bands[b].width = grid.width;
        to->bands[b].height = grid.height;
    }
    CGeoInfo* made = to->GetGeoInfoA() ? to->GetGeoInfoA() : to->InitGeoInfo();
    if (!made)
        return nullptr;
    made->pixelWidth = pw;
    made->pixelHeight = ph;
    made->upperLeftX = grid.upperLeftX;
    made->upperLeftY = grid.upperLeftY;
    made->CheckLowerRight(grid.width, grid.height);
    Ckor_RasterViewBand* sourceView = source->GetViewBand();
    Ckor_Raster* target =
        Ckor_Raster::NewRaster(to.get(), sourceView ? sourceView->GetGradient() : nullptr);
    if (!target)
        return nullptr;
    if (Ckor_RasterViewBand* view = target->GetViewBand())
        view->SetSafeViewBands(source);
    for (int b = 0; b < to->GetBandCount(); ++b)
        target->SetEditBand(b, source->IsEditBand(b));

    double cosA, sinA;
    TurnCosSin(degrees, cosA, sinA);
    const BackMap map{cosA, sinA, cx, cy, geo->upperLeftX,
                      geo->upperLeftY, pw, ph, grid.upperLeftX, grid.upperLeftY};
    COV_ImageInfo* out = target->GetImageInfo();
    // Both band lists are indexed together below, so the shorter one sets the limit.
    const int bands = std::min(from->GetBandCount(), out->GetBandCount());
    int64_t total = 0;
    for (int b = 0; b < bands; ++b) {
        const COV_Point64 n = target->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        total += n.x * n.y;
    }
    // Progress is in percent per result block over all bands: 200 blocks give steps of 0.5.
    const double step = total > 0 ? 100.0 / static_cast<double>(total) : 0.0;
    Ckor_MainFrame* frame = FrameOfContext(context);
    if (frame)
        frame->StartProgress(1);
    const COV_Point64 sourceBlocks = source->GetNumberBlocks(0, 0);
    // A result row runs slantwise over the source, so neighbouring result blocks return to the
    // same source blocks. The count passed is the blocks of band 0 times the number of bands.
    source->StartCashing(static_cast<int64_t>(bands) * sourceBlocks.x * sourceBlocks.y, 0, 0);
    bool cancelled = false;
    try {
        // Lives inside the try block, so the cache and progress end before the catch handler runs
        // and before the target is deleted or updated.
        TurnScope scope{source, frame};
        for (int b = 0; b < bands && !cancelled; ++b) {
            const RE_BAND_IMAGE_INFO& s = from->bands[b];
            const RE_BAND_IMAGE_INFO& d = out->bands[b];
            TurnFiller fill = ChooseTurnFiller(d.pixelType, kind);
            // Source and result must share a pixel type because one Ops both reads and stores. The
            // block sizes are divisors in the filler, so they must be at least 1.
            if (!fill || s.pixelType != d.pixelType || s.blockWidth < 1 || s.blockHeight < 1)
                continue;
            const COV_Point64 sn = source->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            const COV_Point64 dn = target->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            imagefx::SourceBand band{source, b, s.blockWidth, s.blockHeight, sn.x, sn.y,
                                     static_cast<size_t>(ov::PixelSize(s.pixelType))};
            BandPlan plan{&band, s.width, s.height, d.displayMinimum, d.displayMaximum};
            const int64_t bw = d.blockWidth, bh = d.blockHeight;
            std::vector<uint8_t> buffer(target->GetBlockSize(static_cast<uint32_t>(b)));
            // The filler writes full blocks, edge blocks included; a smaller buffer would be
            // overrun, so such a band is skipped.
            if (buffer.size() < static_cast<size_t>(bw * bh) * static_cast<size_t>(ov::PixelSize(d.pixelType)))
                continue;
            for (int64_t j = 0; j < dn.y && !cancelled; ++j)
                for (int64_t i = 0; i < dn.x && !cancelled; ++i) {
                    // Block indices become pixel positions: with bw = 256, block i = 2 starts at
                    // column 512.
                    fill(plan, map, buffer.data(), i * bw, j * bh, bw, bh);
                    target->WriteBlock(static_cast<uint32_t>(b), 0, i, j, buffer.data(), 0);
                    if (frame) {
                        frame->IncreaseProgress(step);
                        cancelled = frame->CheckCanceledSignal() != 0;
                    }
                }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory takes the same way out as a cancel.
        cancelled = true;
    }
    // A partly filled raster is not handed out; the caller gets either a complete result or null.
    if (cancelled) {
        Ckor_Raster::DeleteRaster(target);
        return nullptr;
    }
    target->UpdateImage(-1, false);
    return target;
}

// Returns true only when a result raster has been set. The outer catch turns any exception into
// false, so none reaches the caller.
bool FreeRotateExecute(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param || param->message != FNMSG_EXECUTE)
            return false;
        auto* args = dynamic_cast<ICarg_FreeRotate*>(param->arguments);
        if (!args)
            return false;
        // Cleared before anything can fail, so a false return does not leave the raster of an
        // earlier run in the arguments.
        args->SetResultRaster(nullptr);
        double cx = 0.0, cy = 0.0;
        // CenterX and CenterY belong to Carg_FreeRotate and do not override the interface, so the
        // concrete type is required and another implementation is refused.
        if (auto* own = dynamic_cast<Carg_FreeRotate*>(args)) {
            cx = own->CenterX();
            cy = own->CenterY();
        } else {
            return false;
        }
        Ckor_Raster* result =
            TurnRaster(context, args->GetSourceRaster(), args->GetAngle(), args->GetInterpolation(), cx, cy);
        if (!result)
            return false;
        args->SetResultRaster(result);
        return true;
    } catch (...) {
        return false;
    }
}

Ckor_Arguments* NewFreeRotateArguments(CKOR*, int)
{
    // Gives null instead of throwing when memory runs out. New arguments start with no rasters,
    // angle 0, kind 0 and the centre at (0, 0).
    return new (std::nothrow) Carg_FreeRotate;
}

}  // namespace rotatefx
