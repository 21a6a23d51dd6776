/*
 * Runs the curves command on a raster layer, from the dialog or as a replay of stored arguments.
 * Curves checks the call, locks the document and picks the path. Curve 0 is the composite, and
 * curve b + 1 belongs to band b; a one-band image has curve 0 alone. Pixels are changed through
 * lookup tables sampled over a band's display range, while ComputeCurvesGradient applies the
 * curves to a layer's gradient tables. Stored curves are relative to band 0's range, so
 * LoadStoredCurves and StoreCurves undo one another just while that range is usable and unchanged.
 */
#include "Curves.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CurveArguments.h"
#include "CurveModel.h"
#include "PixelTransform.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "ToneRun.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/ColorSpace.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/TransformPixel.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kCurvesViewKind = 4;
constexpr int kCurvesBitmap = 1007;

// The result can lie outside the image's bands, so it has to be checked before use.
int ChannelBand(Ckor_RasterViewBand* view, int channel)
{
    return channel < 4 ? view->GetBand(channel) : view->alphaGetBand();
}

struct BandRange {
    double lo = 0;
    double hi = 0;
    bool usable = false;
};

// A missing image or band gives 0..0 marked unusable. For an existing band the ends are filled in
// even when the range is unusable, so code that divides by the span must test the flag first.
BandRange RangeOf(COV_ImageInfo* info, int band)
{
    BandRange r;
    if (!info || band < 0 || band >= info->GetBandCount())
        return r;
    r.lo = info->GetBand(band)->displayMinimum;
    r.hi = info->GetBand(band)->displayMaximum;
    r.usable = UsableRange(r.lo, r.hi);
    return r;
}

}  // namespace

uint32_t HueChannelColour(int i, int divisor)
{
    // Spreads the channels from 7 up to 360 degrees: channel 2 of 4 gets 2 * 353 / 4 + 7 = 183.5.
    // A divisor of 0 gives 7.
    const double hue = divisor != 0 ? i * 353.0 / divisor + 7.0 : 7.0;
    double r = 0;
    double g = 0;
    double b = 0;
    fncMath::HSBtoRGB(hue, 0.7, 1.0, r, g, b);
    const auto byte = [](double v) { return static_cast<int>(std::clamp(std::trunc(v * 255.0), 0.0, 255.0)); };
    // Green and blue change places, as they always have in these pictures.
    return ColourRef(byte(r), byte(b), byte(g));
}

int CurveCountOf(Ckor_Raster* raster)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    const int n = info ? info->GetBandCount() : 0;
    // Three bands give four curves, the composite and one per band; a missing image is treated
    // like a single band.
    return n <= 1 ? 1 : n + 1;
}

void SetUpCurves(Ckor_Raster* raster, CFunctionCurves& curves)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    if (!info || !view)
        return;
    const int n = info->GetBandCount();
    curves.SetCurveCount(CurveCountOf(raster));
    const int mode = info->GetColorMode();
    for (int i = 0; i < curves.GetCurveCount(); ++i) {
        // Curve 0 has no band of its own here and takes its range from the view's first band. A
        // band number outside the image falls back to 0.
        int band = i == 0 ? view->GetBand(0) : i - 1;
        if (band < 0 || band >= n)
            band = 0;
        const RE_BAND_IMAGE_INFO* record = info->GetBand(band);
        curves.SetInputLimits(i, record->displayMinimum, record->displayMaximum);
        curves.SetOutputLimits(i, record->displayMinimum, record->displayMaximum);
        // The flag decides the gap kept between the end points, a whole unit when it is set.
        curves.SetIntegerValues(i, record->pixelType >= 1 && record->pixelType <= 6 ? 1 : 0);
        uint32_t colour = ColourRef(255, 255, 255);
        if (i > 0 && mode == OV_COLOR_RGB && i <= 3)
            colour = i == 1 ? ColourRef(255, 0, 0) : i == 2 ? ColourRef(0, 255, 0) : ColourRef(0, 0, 255);
        else if (i > 0 && mode != OV_COLOR_GRAY)
            colour = HueChannelColour(i, n > 1 ? n : 0);
        curves.SetCurveColor(i, colour);
    }
    // Has to follow the limit setters above, whose values it copies. Curves that already have
    // points keep them.
    curves.InitCurves();
}

void LoadStoredCurves(Ckor_Raster* raster, const Carg_CURVES_DATA& stored, CFunctionCurves& curves)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    const BandRange range = RangeOf(info, 0);
    const int count = CurveCountOf(raster);
    curves.SetCurveCount(count);
    for (int i = 0; i < count; ++i) {
        CCurve c;
        // Curves that the stored set lacks become straight diagonals: over 0..255 the points (0,
        // 0) and (1, 1) turn into (0, 0) and (255, 255), which maps a value to itself. Stored
        // curves beyond the count are ignored.
        if (static_cast<size_t>(i) < stored.curves.size()) {
            c = stored.curves[static_cast<size_t>(i)];
        } else {
            c.points = {CPare(0, 0), CPare(1, 1)};
            c.limits[kInMin] = 0;
            c.limits[kInMax] = 1;
            c.limits[kOutMin] = 0;
            c.limits[kOutMax] = 1;
        }
        c.Denormalize(range.lo, range.hi);
        // Replaces the whole curve, so a colour, nominal limits or integer flag set on the
        // container earlier are overwritten.
        curves.SetCurve(i, c);
    }
}

void StoreCurves(Ckor_Raster* raster, const CFunctionCurves& curves, Carg_CURVES_DATA& stored)
{
    const BandRange range = RangeOf(raster ? raster->GetImageInfo() : nullptr, 0);
    stored.curves.clear();
    for (int i = 0; i < curves.GetCurveCount(); ++i) {
        CCurve c = curves.GetCurve(i);
        // Over an empty range the curve has no relative form; it is stored as it stands.
        if (range.usable)
            c.Normalize(range.lo, range.hi);
        stored.curves.push_back(c);
    }
}

bool BuildCurvesTransform(Ckor_Raster* raster, const CFunctionCurves& curves, COV_TransformPixel& transform)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info)
        return false;
    transform.Init(raster, 0);
    const int n = info->GetBandCount();
    const int N = transform.GetVectorSize(0);
    // At least two samples are needed, because the sample positions below divide by N - 1.
    if (n < 1 || N < 2 || transform.GetCount() < n)
        return false;
    for (int b = 0; b < n; ++b) {
        double* table = transform.GetVector(b);
        const int size = std::min(N, transform.GetVectorSize(b));
        const BandRange range = RangeOf(info, b);
        const int c = n == 1 ? 0 : b + 1;
        // A band closed to editing gets its sample positions back as table values, which is the
        // identity.
        const bool edit = raster->IsEditBand(b) != 0 && c < curves.GetCurveCount();
        for (int k = 0; table && k < size; ++k) {
            // With a range of 0..255 and N = 1024, k = 341 stands for 341 * 255 / 1023 = 85.
            const double xk = range.lo + k * (range.hi - range.lo) / (N - 1);
            if (!edit) {
                table[k] = xk;
                continue;
            }
            // The composite curve runs first and its result feeds the band's curve. With one band
            // c is already 0, and running both would apply that curve twice.
            const double x = n >= 2 ? curves.Evaluate(0, xk) : xk;
            table[k] = curves.Evaluate(c, x);
        }
    }
    return true;
}

bool TransformWithCurves(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                         const CFunctionCurves& curves)
{
    ov::ResourceModuleScope scope(&Strings());
    StatusText(context, ov::LoadResourceString(IDS_TONE_CURVES));
    COV_TransformPixel transform;
    bool done = BuildCurvesTransform(source, curves, transform);
    if (done)
        done = RunPixelTransform(context, source, target, selection, &transform);
    StatusText(context, std::string());
    return done;
}

// Reads from layer and writes to target, so with two separate objects a repeated call starts again
// from the same source values and edits don't pile up. Entry 0 covers the editable bands with the
// composite and then the band's curve; another entry e covers band e - 1 alone.
void ComputeCurvesGradient(Ckor_Raster* raster, Ckor_Gradient* layer, Ckor_Gradient* target,
                           const CFunctionCurves& curves, int entry)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    if (!info || !view || !layer || !target)
        return;
    const int n = info->GetBandCount();
    const BandRange first = RangeOf(info, 0);
    for (int channel = 0; channel < 5; ++channel) {
        const int b = ChannelBand(view, channel);
        if (b < 0 || b >= n)
            continue;
        tagGRADIENT_DATA* data = target->GetGradientData(channel);
        if (!data || !data->values)
            continue;
        const BandRange range = RangeOf(info, b);
        // A band without a range has nothing to map.
        if (!range.usable)
            continue;
        const bool edit = raster->IsEditBand(b) != 0;
        int bandCurve = 0;
        bool composite = true;
        if (entry == 0) {
            if (!edit)
                continue;
            // The -1 stands for a single-band image, where the composite curve is the whole
            // effect.
            bandCurve = n > 1 ? b + 1 : -1;
        } else {
            if (b != entry - 1)
                continue;
            bandCurve = entry;
            // A band closed to editing still goes through its own curve here, without the
            // composite step.
            composite = edit;
        }
        // Evaluate would throw for a curve that isn't there.
        if (bandCurve >= curves.GetCurveCount())
            continue;
        if (composite && !first.usable)
            continue;
        const double span = range.hi - range.lo;
        for (uint32_t k = 0; k < data->levels; ++k) {
            double y = 0;
            if (composite) {
                const double x = layer->GetImageValueNew(channel, static_cast<int>(k), first.lo, first.hi);
                y = curves.Evaluate(0, x);
                // Curve 0 works in band 0's units, so its result is carried over by relative
                // position: 51 in 0..255 is 0.2, which becomes 200 in a band of 0..1000.
                if (bandCurve > 0)
                    y = curves.Evaluate(bandCurve, (y - first.lo) / (first.hi - first.lo) * span + range.lo);
            } else {
                y = curves.Evaluate(bandCurve,
                                    layer->GetImageValueNew(channel, static_cast<int>(k), range.lo, range.hi));
            }
            const double v = layer->GetScreenValueLine((y - range.lo) / span, channel);
            data->values[k] = std::clamp(v, data->minimum, data->maximum);
        }
    }
}

bool ApplyCurves(ToneRun& run, const CFunctionCurves& curves)
{
    ov::ResourceModuleScope scope(&Strings());
    const std::string name = ov::LoadResourceString(IDS_TONE_CURVES);
    // Without a selection the run applies its gradient and the curves argument isn't read, so that
    // gradient must already hold the result.
    if (!run.Selection())
        return run.ApplyGradient(name, kCurvesBitmap);
    Ckor_Raster* source = run.Raster();
    return run.ApplyPixels(name, kCurvesBitmap, [&](Ckor_Raster* copy) {
        return TransformWithCurves(run.Context(), source, copy, run.Selection(), curves);
    });
}

namespace {

void AnnounceDocument(CKOR* context, Ckor_Document* document)
{
    if (Ckor_MainApp* app = AppOf(context))
        if (Ckor_fncFunctions* functions = app->GetFncFunctions())
            functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
}

// Needs an index that has a raster, which Curves checks beforehand. The transform writes to a
// copy, and the layer's raster is exchanged after it has succeeded.
bool ReplayCurves(CKOR* context, Ckor_Document* document, int index, const Carg_CURVES_DATA& stored)
{
    Ckor_Raster* raster = RasterAt(document, index);
    CFunctionCurves curves;
    LoadStoredCurves(raster, stored, curves);
    Ckor_Selection* selection = ActiveSelection(document, true);
    Ckor_Raster* copy = raster->NewRasterCopy(true, false, true, false, false);
    if (!copy)
        return false;
    bool done = false;
    // Caught here so that the copy is deleted after a throw as well as after a plain failure.
    try {
        done = TransformWithCurves(context, raster, copy, selection, curves);
    } catch (...) {
        done = false;
    }
    if (!done) {
        Ckor_Raster::DeleteRaster(copy);
        return false;
    }
    copy->UpdateImage(-1, true);
    ov::ResourceModuleScope scope(&Strings());
    const std::string name = ov::LoadResourceString(IDS_TONE_CURVES);
    Ckor_Layer* layer = LayerAt(document, index);
    // The history item is added before SetRaster below, while the new pixels are still in the
    // separate copy.
    if (Ckor_History* history = document->GetHistory(); history && layer)
        history->AddItem(name.c_str(), 1, index, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 0);
    raster->SetRaster(copy);
    if (layer)
        layer->SetModified(1);
    return true;
}

}  // namespace

bool Curves(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param)
            return false;
        // Other messages are acknowledged without work.
        if (param->message != FNMSG_EXECUTE)
            return true;
        auto* arguments = dynamic_cast<Carg_CURVES_DATA*>(param->arguments);
        if (!arguments)
            return false;
        if (!(param->callMode & (OV_CALL_USER | OV_CALL_MACRO)))
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 4, 1);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        Ckor_MainFrame* frame = FrameOf(context);
        Ckor_View* view = frame ? frame->GetActiveView(kCurvesViewKind) : nullptr;
        Ckor_Raster* raster = RasterAt(document, index);
        if (index < 0 || !view || !raster)
            return false;
        // The user flag wins when both flags are set.
        if (param->callMode & OV_CALL_USER) {
            arguments->document = document;
            arguments->layer = index;
            bool applied = false;
            {
                ToneRun run(context, document, index);
                CFunctionCurves curves;
                LoadStoredCurves(raster, *arguments, curves);
                // LoadStoredCurves fills in diagonals for missing curves, so without stored curves
                // the container is emptied again and the dialog receives a count of 0.
                if (arguments->curves.empty())
                    curves.SetCurveCount(0);
                applied = RunCurvesDialog(context, run, curves);
                // A dialog that isn't applied leaves the stored curves as they were.
                if (applied)
                    StoreCurves(run.Raster(), curves, *arguments);
                run.EndPreview(0);
                run.RedrawLayer();
                // Released inside the block, so that the document message below goes out after the
                // lock is given up.
                lock.Release();
            }
            AnnounceDocument(context, document);
            return applied;
        }
        const bool applied = ReplayCurves(context, document, index, *arguments);
        // Views are invalidated even when the replay reports failure.
        document->InvalidateViews(1, index);
        return applied;
    } catch (...) {
        // Turns an exception into a failed call instead of letting it leave the command.
        return false;
    }
}

bool CurvesCom(CKOR*, OV_PARAM*)
{
    return true;
}

}  // namespace tones
