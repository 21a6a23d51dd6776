/*
 * Shifts hue, saturation and lightness of the active raster layer, either previewed live or
 * written into pixels. Both paths work in HLS. The preview raster is converted to HLS so that a
 * settings change only rewrites three gradient tables, while applying normalises every pixel to
 * 0..1, converts it to HLS, adjusts it and converts it back. HueSaturationRun ties the two
 * together: its constructor starts the preview and stores the gradients, UpdatePreview works from
 * those stored tables, and Apply ends the preview before replacing the raster. HueSaturation is
 * the entry point, which holds the document lock and picks the dialog, macro or arguments-only
 * path.
 */
#include "HueSaturation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "ToneArguments.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "core/ColorSpace.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "geo/AngleConstants.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/RasterPreview.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kHueViewKind = 4;

double Unit(double v)
{
    return fncMath::detail::Unit(v);
}

// Accepts a null raster and returns null when the raster has no view band, so callers test only
// the result.
Ckor_Gradient* HueGradientOf(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    return view ? view->GetGradient() : nullptr;
}

// The display channels a colour mode converts: 3, or 4 for CMYK; none for grey.
int ChannelsOf(int colorMode)
{
    switch (colorMode) {
    case OV_COLOR_RGB:
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
    case OV_COLOR_LAB: return 3;
    case OV_COLOR_CMYK: return 4;
    default: return 0;
    }
}

// Shows the wait cursor while it lives.
class WaitCursorScope {
public:
    explicit WaitCursorScope(Ckor_MainApp* app)
        : m_app(app)
    {
        if (m_app)
            m_app->WaitCursor(1);
    }
    // The destructor puts the cursor back on early returns and exceptions too. The application
    // pointer must outlive the scope.
    ~WaitCursorScope()
    {
        if (m_app)
            m_app->WaitCursor(0);
    }
    // Not copyable, because a second object would switch the cursor off twice for one switch on.
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    Ckor_MainApp* m_app;
};

// Maps stored values linearly so that minimum becomes 0 and minimum + range becomes 1: with 0 and
// 255, a stored 51 gives 0.2. Values outside the display range are not clamped and land below 0 or
// above 1. The range must not be zero.
template <class T>
void NormaliseAs(const void* in, double* out, size_t count, double minimum, double range)
{
    const T* p = static_cast<const T*>(in);
    for (size_t i = 0; i < count; ++i)
        out[i] = (PixelTraits<T>::Read(p[i]) - minimum) / range;
}

}  // namespace

// Turns the -100..100 setting into a multiplier through the tangent of an angle from 0 to 90
// degrees. -100 gives tan 0 = 0, which removes all colour; -50 gives tan 22.5 = 0.41; 50 gives tan
// 67.5 = 2.41.
double SaturationFactor(double saturation)
{
    const double x = saturation / 100.0;
    // Returns exactly 1 for no change, where tan(45 degrees) in floating point might be off by a
    // rounding error.
    if (x == 0.0)
        return 1.0;
    double a = 45.0 * x + 45.0;
    // The tangent has no finite value at 90 degrees, so the angle stops just short of it. A
    // setting of 100 therefore multiplies by about 5730, which pushes nearly any coloured pixel to
    // full saturation.
    if (a >= 90.0)
        a = 89.99;
    return std::tan(a * ov::kPi / 180.0);
}

// Hue stays in whole degrees, lightness becomes a fraction (25 gives 0.25), and the saturation
// factor is computed once here rather than for each pixel.
HueShift::HueShift(int h, int s, int l)
    : hue(h)
    , lightness(l / 100.0)
    , factor(SaturationFactor(s))
{
}

// Hue is in degrees, l and s in 0..1. Lightness is added but saturation is multiplied, so a grey
// with s = 0 stays grey whatever the setting.
void AdjustHls(double& h, double& l, double& s, const HueShift& shift)
{
    // Adding a full turn keeps x non-negative for shifts down to -360, because trunc rounds toward
    // zero and would leave a negative hue negative. Hue 350 shifted by 30 gives 740, then 20; hue
    // 10 shifted by -30 gives 340.
    const double x = h + shift.hue + 360.0;
    h = x - 360.0 * std::trunc(x / 360.0);
    l = Unit(l + shift.lightness);
    s = Unit(s * shift.factor);
}

// Takes channels as 0..1 fractions and returns hue in degrees with l and s as fractions. Every
// mode except HLS goes through RGB. u needs four entries for CMYK and three for the other modes;
// an unlisted mode yields zeros.
void ColorToHls(int colorMode, const double* u, double& h, double& l, double& s)
{
    double r = 0;
    double g = 0;
    double b = 0;
    switch (colorMode) {
    case OV_COLOR_RGB:
        r = u[0];
        g = u[1];
        b = u[2];
        break;
    case OV_COLOR_HSB:
        fncMath::HSBtoRGB(360.0 * u[0], u[1], u[2], r, g, b);
        break;
    // Already HLS, so only the hue is rescaled and the detour through RGB, with its rounding, is
    // skipped.
    case OV_COLOR_HLS:
        h = 360.0 * u[0];
        l = u[1];
        s = u[2];
        return;
    case OV_COLOR_LAB:
        // Undoes the 0..1 scaling of Lab: L runs 0..100, and a and b run -128..127, so a fraction
        // of 0.5 is -0.5 rather than exactly neutral.
        fncMath::LabtoRGB(100.0 * u[0], 255.0 * u[1] - 128.0, 255.0 * u[2] - 128.0, r, g, b);
        break;
    case OV_COLOR_CMYK:
        fncMath::CMYKtoRGB(u[0], u[1], u[2], u[3], r, g, b);
        break;
    default:
        h = l = s = 0;
        return;
    }
    // Lab can describe colours that RGB cannot, so converted components may leave 0..1 and are
    // held there before the HLS step.
    if (colorMode != OV_COLOR_RGB) {
        r = Unit(r);
        g = Unit(g);
        b = Unit(b);
    }
    fncMath::RGBtoHLS(r, g, b, h, l, s);
}

// Changes one colour in place, with u in 0..1 on entry and exit. The path is mode to HLS, adjust,
// HLS to RGB, then back to the mode; an HLS colour stops after the adjustment.
void TransformColor(int colorMode, double* u, const HueShift& shift)
{
    // This range test relies on the colour mode constants running from RGB to CMYK with the
    // supported modes between them. Other modes leave u untouched.
    if (colorMode < OV_COLOR_RGB || colorMode > OV_COLOR_CMYK)
        return;
    double h = 0;
    double l = 0;
    double s = 0;
    ColorToHls(colorMode, u, h, l, s);
    AdjustHls(h, l, s, shift);
    if (colorMode == OV_COLOR_HLS) {
        u[0] = Unit(h / 360.0);
        u[1] = Unit(l);
        u[2] = Unit(s);
        return;
    }
    double r = 0;
    double g = 0;
    double b = 0;
    fncMath::HLStoRGB(h, l, s, r, g, b);
    r = Unit(r);
    g = Unit(g);
    b = Unit(b);
    switch (colorMode) {
    case OV_COLOR_RGB:
        u[0] = r;
        u[1] = g;
        u[2] = b;
        break;
    case OV_COLOR_HSB: {
        double hh = 0;
        double ss = 0;
        double vv = 0;
        fncMath::RGBtoHSB(r, g, b, hh, ss, vv);
        u[0] = Unit(hh / 360.0);
        u[1] = Unit(ss);
        u[2] = Unit(vv);
        break;
    }
    case OV_COLOR_LAB: {
        double L = 0;
        double A = 0;
        double B = 0;
        fncMath::RGBtoLab(r, g, b, L, A, B);
        u[0] = Unit(L / 100.0);
        // The inverse of the scaling in ColorToHls, so that a = 0 is stored as 128 / 255 = 0.502.
        u[1] = Unit((A + 128.0) / 255.0);
        u[2] = Unit((B + 128.0) / 255.0);
        break;
    }
    case OV_COLOR_CMYK: {
        double c = 0;
        double m = 0;
        double y = 0;
        double k = 0;
        fncMath::RGBtoCMYK(r, g, b, c, m, y, k);
        u[0] = Unit(c);
        u[1] = Unit(m);
        u[2] = Unit(y);
        u[3] = Unit(k);
        break;
    }
    default: break;
    }
}

// Picks the reader for the stored pixel type. out must hold width * height doubles, and in as many
// pixels of that type. An unknown type fills out with zeros instead of leaving old values there.
void NormaliseBlock(uint32_t pixelType, uint32_t width, uint32_t height, double* out, const void* in, double minimum,
                    double range)
{
    const size_t count = static_cast<size_t>(width) * height;
    switch (pixelType) {
    case OV_PIXEL_UCHAR: NormaliseAs<uint8_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_CHAR: NormaliseAs<int8_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_USHORT: NormaliseAs<uint16_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_SHORT: NormaliseAs<int16_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_ULONG: NormaliseAs<uint32_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_LONG: NormaliseAs<int32_t>(in, out, count, minimum, range); break;
    case OV_PIXEL_FLOAT: NormaliseAs<float>(in, out, count, minimum, range); break;
    case OV_PIXEL_DOUBLE: NormaliseAs<double>(in, out, count, minimum, range); break;
    case OV_PIXEL_CFLOAT: NormaliseAs<std::complex<float>>(in, out, count, minimum, range); break;
    case OV_PIXEL_CDOUBLE: NormaliseAs<std::complex<double>>(in, out, count, minimum, range); break;
    default: std::fill(out, out + count, 0.0); break;
    }
}

// Works block by block from source to target; a null target means the source is changed in place.
// Grey rasters and rasters without image info or a view band return with nothing written. With a
// selection, each pixel is blended by the share of it that is covered.
void TransformHueSaturation(CKOR* context, Ckor_Raster* source, Ckor_Raster* target, Ckor_Selection* selection,
                            const HueShift& shift)
{
    COV_ImageInfo* info = source ? source->GetImageInfo() : nullptr;
    Ckor_RasterViewBand* view = source ? source->GetViewBand() : nullptr;
    if (!info || !view)
        return;
    if (!target)
        target = source;
    const int mode = info->GetColorMode();
    const int channels = ChannelsOf(mode);
    if (channels == 0)
        return;
    // Links a display channel to the raster band that supplies it and to that band's display
    // range. Raster band order need not match channel order, so block access goes through band.
    struct Channel {
        int band = -1;
        double lo = 0;
        double range = 1;
        bool usable = false;
        uint32_t type = 0;
    };
    Channel plan[4];
    for (int k = 0; k < channels; ++k) {
        const int band = view->GetBand(k);
        // The whole plan is checked before the first block is written, so a missing band leaves
        // the target untouched.
        if (band < 0 || band >= info->GetBandCount())
            return;
        const RE_BAND_IMAGE_INFO* record = info->GetBand(band);
        plan[k].band = band;
        plan[k].lo = record->displayMinimum;
        plan[k].range = record->displayMaximum - record->displayMinimum;
        plan[k].usable = UsableRange(record->displayMinimum, record->displayMaximum);
        plan[k].type = record->pixelType;
    }
    CGeoInfo* geo = info->GetGeoInfoA();
    const double area = geo ? geo->pixelWidth * geo->pixelHeight : 0.0;
    // Without a usable pixel area the share of a pixel cannot be had.
    if (selection && !(std::isfinite(area) && area > 0))
        selection = nullptr;
    const uint32_t w = source->GetBlockWidth();
    const uint32_t h = source->GetBlockHeight();
    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<double> coverage(pixels, area);
    std::vector<double> values[4];
    for (int k = 0; k < channels; ++k)
        values[k].assign(pixels, 0.0);
    // Sixteen bytes per pixel fits the largest pixel type handled, a complex of two doubles, so
    // one buffer serves bands of any type.
    std::vector<unsigned char> raw(pixels * 16);
    // The block grid of the first channel's band drives the loop for all channels.
    const COV_Point64 blocks = source->GetNumberBlocks(static_cast<uint32_t>(plan[0].band), 0);
    const double total = static_cast<double>(blocks.x) * static_cast<double>(blocks.y);

    Ckor_MainFrame* frame = FrameOf(context);
    if (frame)
        frame->StartProgress(1);
    COV_RegionCmx region;
    if (selection) {
        WaitCursorScope wait(AppOf(context));
        // The region is built once, before the loop, and then reused for the mask of each block.
        selection->BuildSurfaceRegion(&region);
    }
    for (int64_t row = 0; row < blocks.y; ++row) {
        for (int64_t column = 0; column < blocks.x; ++column) {
            // Polled so that the interface stays alive; the run is not interruptible.
            if (frame)
                frame->CheckCanceledSignal();
            if (selection) {
                // Cleared for each block so that no coverage from the previous one is left in the
                // buffer.
                std::fill(coverage.begin(), coverage.end(), 0.0);
                tagOV_POINT64 at{column, row};
                // A false result means the block gets no adjustment. A separate target still needs
                // its pixels, so they are copied over unchanged; when source and target are the
                // same there is nothing to do.
                if (!info->GetMaskBlockEx(coverage.data(), at, &region, nullptr)) {
                    if (target != source)
                        for (int k = 0; k < channels; ++k) {
                            const auto band = static_cast<uint32_t>(plan[k].band);
                            if (char* memory = target->Get_lpBlock(band, 0, column, row)) {
                                source->ReadBlockGrad(band, 0, column, row, memory);
                                target->ReleaseLPBlock(band, 0, column, row);
                            }
                        }
                    continue;
                }
            }
            // All channels are read before any is written, since each output channel depends on
            // all the inputs and the target may be the source.
            for (int k = 0; k < channels; ++k) {
                source->ReadBlockGrad(static_cast<uint32_t>(plan[k].band), 0, column, row, raw.data());
                NormaliseBlock(plan[k].type, w, h, values[k].data(), raw.data(), plan[k].lo,
                               plan[k].usable ? plan[k].range : 1.0);
            }
            for (size_t i = 0; i < pixels; ++i) {
                double u[4] = {0, 0, 0, 0};
                for (int k = 0; k < channels; ++k)
                    u[k] = values[k][i];
                TransformColor(mode, u, shift);
                for (int k = 0; k < channels; ++k)
                    values[k][i] = u[k];
            }
            for (int k = 0; k < channels; ++k) {
                const auto band = static_cast<uint32_t>(plan[k].band);
                // Read before the target's block is taken: the target may be the source, whose
                // block lock a read would wait for.
                source->ReadBlockGrad(band, 0, column, row, raw.data());
                char* memory = target->Get_lpBlock(band, 0, column, row);
                if (!memory)
                    continue;
                // Starts the target block from the source bytes. MapPixels then finds the old
                // value in place for blending, and a band without a usable range keeps its pixels
                // unchanged.
                std::memcpy(memory, raw.data(), source->GetBlockSize(band));
                if (plan[k].usable) {
                    const double lo = plan[k].lo;
                    const double hi = lo + plan[k].range;
                    const double* u = values[k].data();
                    MapPixels(plan[k].type, memory, pixels, [&](double old, size_t i) {
                        // q is the covered share of the pixel: coverage 50 on a pixel area of 100
                        // gives 0.5, so an old value of 100 and a new one of 200 store 150.
                        // Without a selection q is 1 and the new value replaces the old.
                        const double q = selection ? coverage[i] / area : 1.0;
                        return HoldToRange(old + q * ((u[i] * plan[k].range + lo) - old), lo, hi);
                    });
                }
                target->ReleaseLPBlock(band, 0, column, row);
            }
            if (frame && total > 0)
                frame->IncreaseProgress(100.0 / total);
        }
    }
    if (frame) {
        frame->EndProgress(1);
        frame->SetMessageBarText("", 3, 1);
    }
    target->UpdateImage(-1, true);
}

// Returns a new HLS raster that the caller must take over, or null when there is no image info,
// view band or memory for it, or fewer than three bands. Rasters in other modes become 8-bit with
// a 0..255 range; one already in HLS keeps its pixel types and ranges.
Ckor_Raster* BuildHlsPreview(Ckor_Raster* preview)
{
    COV_ImageInfo* own = preview ? preview->GetImageInfo() : nullptr;
    Ckor_RasterViewBand* view = preview ? preview->GetViewBand() : nullptr;
    if (!own || !view)
        return nullptr;
    const int mode = own->GetColorMode();
    // A separate description is edited because the preview's own info is still needed below for
    // the source types and ranges.
    COV_ImageInfo description(own->GetApp());
    preview->GetRasterInfo(&description);
    const int bands = description.GetBandCount();
    if (bands < 3)
        return nullptr;
    if (mode != OV_COLOR_HLS) {
        description.SetColorMode(OV_COLOR_HLS);
        for (int b = 0; b < bands; ++b) {
            RE_BAND_IMAGE_INFO* record = description.GetBand(b);
            record->pixelType = OV_PIXEL_UCHAR;
            record->displayMinimum = 0;
            record->displayMaximum = 255;
        }
    }
    // The new raster carries H, L and S in bands 0, 1 and 2, whichever bands the source channels
    // came from. The write loop below depends on this order.
    description.GetBand(0)->role = OV_ROLE_HLS_H;
    description.GetBand(1)->role = OV_ROLE_HLS_L;
    description.GetBand(2)->role = OV_ROLE_HLS_S;
    Ckor_Raster* made = Ckor_Raster::NewRaster(&description, nullptr);
    if (!made)
        return nullptr;
    COV_ImageInfo* out = made->GetImageInfo();
    // The alpha band's range is read only where the description has a fourth band.
    double newLo[4] = {0, 0, 0, 0};
    double newRange[4] = {1, 1, 1, 1};
    for (int b = 0; b < std::min(4, out->GetBandCount()); ++b) {
        newLo[b] = out->GetBand(b)->displayMinimum;
        newRange[b] = out->GetBand(b)->displayMaximum - newLo[b];
    }
    const int read = mode == OV_COLOR_CMYK ? 4 : 3;
    int sourceBand[4] = {-1, -1, -1, -1};
    double lo[4] = {0, 0, 0, 0};
    double range[4] = {1, 1, 1, 1};
    uint32_t type[4] = {0, 0, 0, 0};
    if (mode >= OV_COLOR_RGB && mode <= OV_COLOR_CMYK) {
        for (int k = 0; k < read; ++k) {
            const int band = view->GetBand(k);
            if (band < 0 || band >= own->GetBandCount()) {
                // The new raster has no other owner yet, so it must be destroyed before leaving.
                made->DeleteObject();
                return nullptr;
            }
            sourceBand[k] = band;
            const RE_BAND_IMAGE_INFO* record = own->GetBand(band);
            lo[k] = record->displayMinimum;
            // An unusable range is replaced by 1 so that normalising does not divide by zero.
            range[k] = UsableRange(record->displayMinimum, record->displayMaximum)
                           ? record->displayMaximum - record->displayMinimum
                           : 1.0;
            type[k] = record->pixelType;
        }
        const uint32_t w = preview->GetBlockWidth();
        const uint32_t h = preview->GetBlockHeight();
        const size_t pixels = static_cast<size_t>(w) * h;
        std::vector<unsigned char> raw[4];
        std::vector<double> u[4];
        for (int k = 0; k < read; ++k) {
            raw[k].assign(pixels * 16, 0);
            u[k].assign(pixels, 0.0);
        }
        const COV_Point64 blocks = preview->GetNumberBlocks(static_cast<uint32_t>(sourceBand[0]), 0);
        for (int64_t row = 0; row < blocks.y; ++row)
            for (int64_t column = 0; column < blocks.x; ++column) {
                for (int k = 0; k < read; ++k) {
                    preview->ReadBlockGrad(static_cast<uint32_t>(sourceBand[k]), 0, column, row, raw[k].data());
                    NormaliseBlock(type[k], w, h, u[k].data(), raw[k].data(), lo[k], range[k]);
                }
                for (size_t i = 0; i < pixels; ++i) {
                    double px[4] = {0, 0, 0, 0};
                    for (int k = 0; k < read; ++k)
                        px[k] = u[k][i];
                    double hh = 0;
                    double ll = 0;
                    double ss = 0;
                    ColorToHls(mode, px, hh, ll, ss);
                    // Scales to the new bands' display ranges. With 0..255, a hue of 180 degrees
                    // becomes 127.5 and is stored as 127.
                    u[0][i] = hh * newRange[0] / 360.0 + newLo[0];
                    u[1][i] = ll * newRange[1] + newLo[1];
                    u[2][i] = ss * newRange[2] + newLo[2];
                }
                for (int k = 0; k < 3; ++k) {
                    // Only 8-bit bands are re-encoded. Other types occur only when the source was
                    // already HLS, and then raw still holds the bytes as read.
                    if (out->GetBand(k)->pixelType == OV_PIXEL_UCHAR) {
                        auto* bytes = raw[k].data();
                        for (size_t i = 0; i < pixels; ++i)
                            bytes[i] = static_cast<unsigned char>(std::clamp(std::trunc(u[k][i]), 0.0, 255.0));
                    }
                    made->WriteBlock(static_cast<uint32_t>(k), 0, column, row, raw[k].data(), 0);
                }
            }
        // Alpha is not part of the colour conversion and is carried over separately, under the
        // same band index, if both rasters have that band.
        const int alpha = view->alphaGetBand();
        if (alpha >= 0 && alpha < own->GetBandCount() && alpha < out->GetBandCount()) {
            const RE_BAND_IMAGE_INFO* record = own->GetBand(alpha);
            const RE_BAND_IMAGE_INFO* target = out->GetBand(alpha);
            const double alo = record->displayMinimum;
            const double arange = UsableRange(record->displayMinimum, record->displayMaximum)
                                      ? record->displayMaximum - record->displayMinimum
                                      : 1.0;
            const double tlo = target->displayMinimum;
            const double trange = target->displayMaximum - target->displayMinimum;
            const COV_Point64 alphaBlocks = preview->GetNumberBlocks(static_cast<uint32_t>(alpha), 0);
            for (int64_t row = 0; row < alphaBlocks.y; ++row)
                for (int64_t column = 0; column < alphaBlocks.x; ++column) {
                    preview->ReadBlockGrad(static_cast<uint32_t>(alpha), 0, column, row, raw[0].data());
                    // Outside HLS mode the new band is 8-bit, so alpha is rescaled from its old
                    // display range; in HLS mode the type was kept and the bytes pass straight
                    // through.
                    if (mode != OV_COLOR_HLS) {
                        NormaliseBlock(record->pixelType, w, h, u[0].data(), raw[0].data(), alo, arange);
                        for (size_t i = 0; i < pixels; ++i)
                            raw[0][i] = static_cast<unsigned char>(
                                std::clamp(std::trunc(u[0][i] * trange + tlo), 0.0, 255.0));
                    }
                    made->WriteBlock(static_cast<uint32_t>(alpha), 0, column, row, raw[0].data(), 0);
                }
        }
    }
    return made;
}

// Sets up what the dialog and the macro path share. Without a raster it stops early, and Apply
// then returns false. Without a matching view or a started preview the run still works, since the
// preview methods do nothing.
HueSaturationRun::HueSaturationRun(CKOR* context, Ckor_Document* document, int layerIndex)
    : m_context(context)
    , m_document(document)
    , m_layer(layerIndex)
{
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_View* active = frame ? frame->GetActiveView(kHueViewKind) : nullptr;
    // The view is used only if it shows this document; otherwise the preview would be drawn over
    // another one.
    m_view = active && document && active->GetDocument() == document ? active : nullptr;
    m_raster = RasterAt(document, layerIndex);
    if (!m_raster)
        return;
    m_selection = ActiveSelection(document, true);
    Ckor_RasterPreview* preview = m_raster->GetPreview();
    Ckor_RasterPreviewFast* fast = preview ? preview->GetFastPreview() : nullptr;
    ov::RasterView* port = m_view ? ov::RasterViewFor(m_view) : nullptr;
    if (fast && port && fast->StartPreview(port, m_selection ? 1 : 0)) {
        // Set only once StartPreview has succeeded, so a non-null m_preview means there is a
        // preview to end.
        m_preview = preview;
        m_previewRaster = fast->GetRaster();
    }
    WaitCursorScope wait(AppOf(context));
    if (m_previewRaster) {
        BuildPreviewRaster();
        fast->SetAlpha(m_selection);
    }
    // Stored after BuildPreviewRaster has swapped the raster, so the saved tables belong to the
    // raster that is being shown.
    if (Ckor_Gradient* gradient = HueGradientOf(m_raster))
        gradient->Store();
    if (Ckor_Gradient* gradient = HueGradientOf(m_previewRaster))
        gradient->Store();
}

// Ends a preview left open, for example by an exception. Nothing may escape a destructor, as that
// could terminate the program during unwinding, so errors are swallowed.
HueSaturationRun::~HueSaturationRun()
{
    try {
        EndPreview(1);
    } catch (...) {
    }
}

// If the conversion fails, the preview keeps the raster it started with.
void HueSaturationRun::BuildPreviewRaster()
{
    Ckor_RasterPreviewFast* fast = m_preview ? m_preview->GetFastPreview() : nullptr;
    if (!fast)
        return;
    Ckor_Raster* made = BuildHlsPreview(m_previewRaster);
    if (!made)
        return;
    fast->ReplaceRaster(made, 1);
    // Fetched again because ReplaceRaster has changed which raster the fast preview holds, and the
    // old pointer must not be used.
    m_previewRaster = fast->GetRaster();
}

// Recolours the preview by rewriting its H, L and S gradient tables, with no pixel access. Each
// call starts from the stored tables, so repeated changes do not add up: moving hue to 30 and then
// to 10 shows a shift of 10.
void HueSaturationRun::UpdatePreview(int hue, int saturation, int lightness)
{
    Ckor_RasterViewBand* view = m_previewRaster ? m_previewRaster->GetViewBand() : nullptr;
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    if (!gradient)
        return;
    const double factor = SaturationFactor(saturation);
    auto rewrite = [&](int band, auto map) {
        const int channel = band >= 0 ? view->GetIndex(band) : -1;
        tagGRADIENT_DATA* live = gradient->GetGradientData(channel);
        const tagGRADIENT_DATA* stored = gradient->GetStoreGradientData(channel);
        if (!live || !stored || !live->values || !stored->values)
            return;
        // The shorter length bounds the loop in case the live and stored tables differ in size.
        const uint32_t n = std::min(live->levels, stored->levels);
        for (uint32_t i = 0; i < n; ++i)
            live->values[i] = map(stored->values[i], live->minimum, live->maximum);
    };
    // The same wrap as in AdjustHls, so the preview and the applied result agree on hue.
    rewrite(view->hlsGetH(), [&](double s, double, double) {
        const double g = s + hue + 360.0;
        return g - 360.0 * std::trunc(g / 360.0);
    });
    rewrite(view->hlsGetL(), [&](double s, double lo, double hi) {
        return std::clamp(s + lightness / 100.0, lo, hi);
    });
    // The same factor as in Apply, held to the table's limits: with a 0..1 table, a stored 0.4 at
    // setting 50 gives 0.97, and 0.5 stops at 1.
    rewrite(view->hlsGetS(), [&](double s, double lo, double hi) { return std::clamp(s * factor, lo, hi); });
    if (m_view)
        m_view->InvalidateView(nullptr, 1, m_layer);
}

void HueSaturationRun::ShowPreview(bool show)
{
    if (m_preview && !m_previewEnded)
        m_preview->ShowPreview(show ? 1 : 0);
}

// May be called repeatedly; only the first call acts. The flag is set before the preview is ended,
// so a throw there does not lead the destructor to try again. Clearing m_previewRaster makes later
// UpdatePreview calls return at once.
void HueSaturationRun::EndPreview(int redraw)
{
    if (!m_preview || m_previewEnded)
        return;
    m_previewEnded = true;
    m_previewRaster = nullptr;
    m_preview->EndPreview(redraw);
}

// Computes into a copy and swaps it in only when complete, so a failure midway leaves the layer's
// raster as it was. Returns false without a raster or when the copy cannot be made.
bool HueSaturationRun::Apply(int hue, int saturation, int lightness)
{
    if (!m_raster)
        return false;
    ov::ResourceModuleScope scope(&Strings());
    const std::string name = ov::LoadResourceString(IDS_TONE_HUE_SATURATION);
    Ckor_Layer* layer = LayerAt(m_document, m_layer);
    Ckor_History* history = m_document ? m_document->GetHistory() : nullptr;
    // The preview must let go of the layer before its raster may be replaced.
    EndPreview(0);
    Ckor_Raster* copy = m_raster->NewRasterCopy(true, false, true, false, false);
    if (!copy)
        return false;
    try {
        if (Ckor_Gradient* gradient = HueGradientOf(copy))
            gradient->Reset();
        TransformHueSaturation(m_context, m_raster, copy, m_selection, HueShift(hue, saturation, lightness));
    } catch (...) {
        // The copy is still owned here, so it is deleted before the exception goes on to the
        // caller.
        Ckor_Raster::DeleteRaster(copy);
        throw;
    }
    // The history item must be added before SetRaster, while the layer still holds its old pixels.
    if (history && layer)
        history->AddItem(name.c_str(), 1, m_layer, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 0);
    m_raster->SetRaster(copy);
    if (layer)
        layer->SetModified(1);
    return true;
}

namespace {

// The argument's value as the dialog's integer: truncated toward zero, held to the int range.
int TruncatedArgument(double value)
{
    // NaN and infinities become 0, since they have no integer value.
    if (!std::isfinite(value))
        return 0;
    // Clamped before the cast because converting an out-of-range double to int is undefined
    // behaviour. 12.9 gives 12, -12.9 gives -12, and 1e12 gives INT_MAX.
    return static_cast<int>(std::trunc(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
}

}  // namespace

// A user call runs the dialog, a macro call applies the arguments directly, and any other call
// only writes the truncated values back and succeeds. If both flags are set, the user path wins.
// Exceptions end here as a false result.
bool HueSaturation(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param || param->message != FNMSG_EXECUTE)
            return false;
        auto* arguments = dynamic_cast<RE_HUE_SATURATION_DATA*>(param->arguments);
        if (!arguments)
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 4, 1);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        if (index < 0 || !RasterAt(document, index))
            return false;
        int hue = TruncatedArgument(arguments->hue);
        int saturation = TruncatedArgument(arguments->saturation);
        int lightness = TruncatedArgument(arguments->lightness);
        auto writeBack = [&] {
            arguments->hue = hue;
            arguments->saturation = saturation;
            arguments->lightness = lightness;
        };
        auto announce = [&] {
            if (Ckor_MainApp* app = AppOf(context))
                if (Ckor_fncFunctions* functions = app->GetFncFunctions())
                    functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
        };
        if (param->callMode & OV_CALL_USER) {
            bool applied = false;
            {
                HueSaturationRun run(context, document, index);
                applied = RunHueSaturationDialog(context, run, hue, saturation, lightness);
                // Ends the preview without a redraw. The destructor's own EndPreview(1) then does
                // nothing, and the repaint is left to InvalidateViews.
                run.EndPreview(0);
                document->InvalidateViews(1, index);
                // The lock is released explicitly, before announce, rather than at the end of the
                // function.
                lock.Release();
            }
            announce();
            // A cancelled dialog returns before writeBack, so the caller's arguments keep their
            // original values.
            if (!applied)
                return false;
            writeBack();
            return true;
        }
        if (param->callMode & OV_CALL_MACRO) {
            bool applied = false;
            {
                HueSaturationRun run(context, document, index);
                applied = run.Apply(hue, saturation, lightness);
                run.EndPreview(0);
                document->InvalidateViews(1, index);
                lock.Release();
            }
            announce();
            // Unlike the dialog path, the truncated values are written back even when Apply
            // returned false.
            writeBack();
            return applied;
        }
        writeBack();
        return true;
    } catch (...) {
        return false;
    }
}

// The command's state comes entirely from the shared check, in line with ChannelsOf, which gives
// grey rasters no channels to adjust.
bool HueSaturationCheck(CKOR* context, CCmdUI* update)
{
    return NonGreyRasterCheck(context, update);
}

}  // namespace tones
