/*
 * Maps a raster's displayed values through one lookup table for each band and writes the result to
 * a second raster. NewTransformTarget makes that raster, BuildTransformTable fills a band's table
 * from histogram positions, and RunPixelTransform packs the pieces into the argument that
 * TransformRasterPixels expects. The latter checks every band before it writes the first block, so
 * bad input leaves the target untouched. A cancelled run also returns false, but with the target
 * partly written, so the caller must not use it then.
 */
#include "PixelTransform.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "ToneArguments.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "context/FunctionRecords.h"
#include "context/MainFrame.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/TransformPixel.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

// What the run needs of each band, checked before the first block.
struct TransformBand {
    // False for a band that is switched off or has no usable display range; its blocks are still
    // copied, unmapped.
    bool active = false;
    double lo = 0;
    double hi = 0;
    // Table steps for each unit of value, (n - 1) / (hi - lo).
    double scale = 0;
    // Borrowed from the transform, which must stay alive and keep its tables during the run.
    const double* table = nullptr;
    uint32_t type = 0;
};

}  // namespace

// Gives null for a null source or a failed copy. The gradient is reset because the blocks written
// later already have the source's gradient in them. No reference is kept here, so the raster is
// the caller's to look after.
Ckor_Raster* NewTransformTarget(Ckor_Raster* source)
{
    if (!source)
        return nullptr;
    Ckor_Raster* target = source->NewRasterCopy(false, false, false, false, false);
    if (target)
        if (Ckor_RasterViewBand* band = target->GetViewBand())
            if (Ckor_Gradient* gradient = band->GetGradient())
                gradient->Reset();
    return target;
}

bool TransformRasterPixels(CKOR* context, OV_PARAM* param)
{
    try {
        auto* argument = param ? dynamic_cast<ICarg_PIXEL_TRANSFORM*>(param->arguments) : nullptr;
        if (!argument)
            return false;
        Ckor_Raster* source = argument->GetSourceRaster();
        Ckor_Raster* target = argument->GetTargetRaster();
        COV_TransformPixel* transform = argument->GetTransform();
        if (!source || !target || !transform)
            return false;
        COV_ImageInfo* info = source->GetImageInfo();
        if (!info)
            return false;
        const int bands = info->GetBandCount();
        if (transform->GetCount() < bands || bands < 1)
            return false;
        // The length of band 0's table is used for all bands. Fewer than two entries would leave
        // no step between the ends of the range.
        const int n = transform->GetVectorSize(0);
        if (n < 2)
            return false;
        std::vector<TransformBand> plan(static_cast<size_t>(bands));
        for (int b = 0; b < bands; ++b) {
            TransformBand& p = plan[static_cast<size_t>(b)];
            const RE_BAND_IMAGE_INFO* record = info->GetBand(b);
            p.type = record->pixelType;
            p.lo = record->displayMinimum;
            p.hi = record->displayMaximum;
            p.active = transform->GetActive(b) != 0 && UsableRange(p.lo, p.hi);
            if (!transform->GetActive(b))
                continue;
            // Checked even when the range turns out unusable: every band that is switched on must
            // bring a table of at least n entries, or the run is refused. Longer tables are used
            // only up to n.
            p.table = transform->GetVector(b);
            if (!p.table || transform->GetVectorSize(b) < n)
                return false;
            if (p.active)
                p.scale = (n - 1) / (p.hi - p.lo);
        }

        Ckor_Selection* selection = argument->GetSelection();
        CGeoInfo* geo = info->GetGeoInfoA();
        const double area = geo ? geo->pixelWidth * geo->pixelHeight : 0.0;
        // Without a usable pixel area the coverage cannot be turned into a share, so the run is
        // refused; Negative drops the selection in the same case.
        if (selection && !(std::isfinite(area) && area > 0))
            return false;
        const size_t width = source->GetBlockWidth();
        const size_t height = source->GetBlockHeight();
        const size_t pixels = width * height;
        // A failed allocation gives null here and ends the run before the progress display is
        // started.
        std::unique_ptr<double[]> weights(new (std::nothrow) double[pixels]);
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[pixels * 16]);
        if (!weights || !buffer)
            return false;
        COV_RegionCmx region;
        if (selection)
            selection->BuildSurfaceRegion(&region);

        Ckor_MainFrame* frame = FrameOf(context);
        if (frame)
            frame->StartProgress(1);
        bool cancelled = false;
        for (int b = 0; b < bands && !cancelled; ++b) {
            const TransformBand& p = plan[static_cast<size_t>(b)];
            const COV_Point64 blocks = source->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            const double total = static_cast<double>(blocks.x) * static_cast<double>(blocks.y);
            const int last = n - 1;
            for (int64_t row = 0; row < blocks.y && !cancelled; ++row) {
                for (int64_t column = 0; column < blocks.x; ++column) {
                    if (frame && frame->CheckCanceledSignal()) {
                        // The break leaves only the column loop; the flag ends the row and band
                        // loops through their conditions, and EndProgress is still reached.
                        cancelled = true;
                        break;
                    }
                    void* block = buffer.get();
                    // Inactive bands pass through here too, so the target receives each band as
                    // displayed.
                    source->ReadBlockGrad(static_cast<uint32_t>(b), 0, column, row, block);
                    if (p.active) {
                        const double* weight = nullptr;
                        if (selection) {
                            std::fill(weights.get(), weights.get() + pixels, 0.0);
                            tagOV_POINT64 at{column, row};
                            info->GetMaskBlockEx(weights.get(), at, &region, nullptr);
                            weight = weights.get();
                        }
                        const double lo = p.lo;
                        const double hi = p.hi;
                        const double scale = p.scale;
                        const double* table = p.table;
                        MapPixels(p.type, block, pixels, [&](double v, size_t i) {
                            // The position is cut to a whole entry, without interpolation. With n
                            // = 5 and a range of 0 to 100 the scale is 0.04, so 60 gives 2.4 and
                            // takes entry 2; values beyond the range take the first or last entry.
                            double position = (v - lo) * scale;
                            position = position < 0 ? 0 : (position > last ? last : position);
                            const double mapped = table[static_cast<int>(position)];
                            // The pixel moves by its selected share: from 100 towards 140 with a
                            // quarter covered gives 110.
                            const double w = weight ? v + weight[i] / area * (mapped - v) : mapped;
                            return HoldToRange(w, lo, hi);
                        });
                    }
                    target->WriteBlock(static_cast<uint32_t>(b), 0, column, row, block, 0);
                    // Spread over the bands so the sum reaches 100: three bands of 50 blocks add
                    // 100 / 150 for each block.
                    if (frame)
                        frame->IncreaseProgress(100.0 / (bands * total));
                }
            }
        }
        if (frame)
            frame->EndProgress(1);
        if (cancelled)
            return false;
        target->UpdateImage(-1, true);
        if (Ckor_RasterViewBand* band = target->GetViewBand())
            if (Ckor_Gradient* gradient = band->GetGradient())
                gradient->Reset();
        return true;
    } catch (...) {
        return false;
    }
}

// The argument lives on the stack and serves just this call, which runs to the end before
// returning. A null selection transforms the whole raster.
bool RunPixelTransform(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                       COV_TransformPixel* transform)
{
    Carg_PIXEL_TRANSFORM argument;
    argument.SetSourceRaster(source);
    argument.SetTargetRaster(target);
    argument.SetSelection(selection);
    argument.SetTransform(transform);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &argument;
    param.callMode = OV_CALL_PROGRAM;
    return TransformRasterPixels(context, &param);
}

// Entry i receives the new value for lo + i * step, matching the scale used by
// TransformRasterPixels: n = 5 over 0 to 100 gives entries for 0, 25, 50, 75 and 100. If a check
// fails, the table keeps its old content.
void BuildTransformTable(Ckor_Raster* raster, int band, COV_TransformPixel* transform, int luminance,
                         const HISTOGRAM_POS* position, const HISTOGRAM_POS* luminancePosition)
{
    if (!raster || !transform)
        return;
    const int n = transform->GetVectorSize(band);
    double* table = transform->GetVector(band);
    COV_ImageInfo* info = raster->GetImageInfo();
    if (!table || n < 2 || !info || band < 0 || band >= info->GetBandCount())
        return;
    const double lo = info->GetBand(band)->displayMinimum;
    const double hi = info->GetBand(band)->displayMaximum;
    const double step = (hi - lo) / (n - 1);
    Ckor_Histogram* histogram = raster->GetHistogram();
    // A negative luminance index or a null position switches this second mapping off.
    const bool useLuminance = histogram && luminance >= 0 && static_cast<uint32_t>(luminance) < histogram->GetCount()
                              && luminancePosition;
    for (int i = 0; i < n; ++i) {
        // Both mappings are chained: the luminance step takes the result of the band's own step.
        // With neither of them the table maps each value to itself.
        double x = lo + i * step;
        if (position && histogram)
            x = histogram->GetNewValue(x, band, position);
        if (useLuminance)
            x = histogram->GetNewValue2(x, band, luminance, luminancePosition);
        table[i] = x;
    }
}

}  // namespace tones
