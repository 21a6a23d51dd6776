/*
 * Supplies the per-pixel building blocks of raster drawing: reading and writing one value of a
 * band, converting a pixel between colour modes, and blending a source pixel into a destination
 * pixel. The lookups at the end turn pixel type, colour mode and blend mode codes into function
 * pointers, so a caller can choose once and then call through the pointer for each pixel. Values
 * travel as doubles, and the conversions and blends work in place on RASTER_BLEND_DATA, with
 * channels normalised to 0..1. A blend relies on the convertIn pointers of both pixels, and modes
 * 13..16 also on the destination's convertBack, having been set beforehand. The functions keep no
 * state of their own; only Dissolve advances something outside the pixels, the source's random
 * sequence.
 */
#include "raster/RasterProcs.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "core/ColorSpace.h"
#include "core/RandomSeq.h"
#include "raster/PixelTypes.h"

namespace {

// The index counts elements of T, not bytes, and is widened before the multiplication so that a
// large index does not wrap at 32 bits. Copying with memcpy allows data that is not aligned for T.
template <typename T>
T LoadAt(const unsigned char* data, uint32_t index)
{
    T v;
    std::memcpy(&v, data + static_cast<size_t>(index) * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
void Store(unsigned char* data, uint32_t index, T v)
{
    std::memcpy(data + static_cast<size_t>(index) * sizeof(T), &v, sizeof(T));
}

// A double truncated toward zero as a 64-bit integer. Blends of NaN or infinite inputs and
// values past the 64-bit range reach the writers; the conversion of those is undefined in C++,
// so they give 0, which is what the low bits of the processor's "indefinite" result hold.
int64_t Truncate64(double value)
{
    // 2^63 is exact as a double. The range is half open because -2^63 fits in an int64_t while
    // +2^63 is already one too large.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(value >= -kTwo63 && value < kTwo63))  // NaN fails both tests
        return 0;
    return static_cast<int64_t>(std::trunc(value));
}

// ---- colour-mode conversions of one pixel, through RGB --------------------------------------

// The pixel's channels as R, G, B (0..1) from its normalised channels in mode `from`.
template <int From>
void ToRgb(const double* c, double& r, double& g, double& b)
{
    // Hue is stored as a fraction of the full circle, so 0.5 means 180 degrees. Lab keeps L as a
    // fraction of 100 and shifts a and b by 128 into 0..1: a stored 1.0 becomes 127 and a stored
    // 0.0 becomes -128. The last branch takes every mode not named above it as CMYK.
    if constexpr (From == OV_COLOR_GRAY) {
        r = g = b = c[0];
    } else if constexpr (From == OV_COLOR_RGB) {
        r = c[0];
        g = c[1];
        b = c[2];
    } else if constexpr (From == OV_COLOR_HSB) {
        fncMath::HSBtoRGB(c[0] * 360.0, c[1], c[2], r, g, b);
    } else if constexpr (From == OV_COLOR_HLS) {
        fncMath::HLStoRGB(c[0] * 360.0, c[1], c[2], r, g, b);
    } else if constexpr (From == OV_COLOR_LAB) {
        fncMath::LabtoRGB(c[0] * 100.0, c[1] * 255.0 - 128.0, c[2] * 255.0 - 128.0, r, g, b);
    } else {
        fncMath::CMYKtoRGB(c[0], c[1], c[2], c[3], r, g, b);
    }
}

// The inverse scaling of ToRgb. Only the channels of the target mode are written, one for gray,
// four for CMYK and three otherwise, so the remaining entries keep what the previous mode left
// there and must not be read.
template <int To>
void FromRgb(double r, double g, double b, double* c)
{
    if constexpr (To == OV_COLOR_GRAY) {
        // Plain mean of the three, without luminance weights: pure red (1, 0, 0) gives 0.333.
        c[0] = (r + g + b) / 3.0;
    } else if constexpr (To == OV_COLOR_RGB) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
    } else if constexpr (To == OV_COLOR_HSB) {
        fncMath::RGBtoHSB(r, g, b, c[0], c[1], c[2]);
        c[0] /= 360.0;
    } else if constexpr (To == OV_COLOR_HLS) {
        fncMath::RGBtoHLS(r, g, b, c[0], c[1], c[2]);
        c[0] /= 360.0;
    } else if constexpr (To == OV_COLOR_LAB) {
        fncMath::RGBtoLab(r, g, b, c[0], c[1], c[2]);
        c[0] /= 100.0;
        c[1] = (c[1] + 128.0) / 255.0;
        c[2] = (c[2] + 128.0) / 255.0;
    } else {
        fncMath::RGBtoCMYK(r, g, b, c[0], c[1], c[2], c[3]);
    }
}

template <int From, int To>
void Convert(RASTER_BLEND_DATA* p)
{
    if constexpr (From == To) {
        (void)p;
    } else if constexpr (From == OV_COLOR_GRAY && To == OV_COLOR_RGB) {
        p->channel[1] = p->channel[0];
        p->channel[2] = p->channel[0];
    } else {
        // The locals hold the whole colour before FromRgb starts overwriting the same channel
        // array that ToRgb read.
        double r, g, b;
        ToRgb<From>(p->channel, r, g, b);
        FromRgb<To>(r, g, b, p->channel);
    }
}

// Pixels whose combined alpha is below 1/255 are cleared. The alpha is evaluated in doubles, and
// one that is exactly 1/255 (a byte alpha of 1, or of 2 at 50 %) can come out a few units of
// rounding below it: the cut allows for that. Combined alphas of byte levels and whole-percent
// opacities lie on steps of 1/(255 * 25500), so the nearest one below 1/255 is 3.9e-5 of it
// lower, far past the allowance.
constexpr double kAlphaFloor = (1.0 - 1e-9) / 255.0;

// Modes 0 and 2..12: both pixels in the blend's mode, then the separable formula.
template <typename Blend>
void Separable(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s, Blend blend)
{
    // Both pixels are converted in place and not converted back, so on return, cleared or not, the
    // destination holds channels of the mode convertIn leads to, and the source has changed as
    // well.
    d->convertIn(d);
    s->convertIn(s);
    const double as = s->alpha;
    const double ad = d->alpha;
    const double a = 1.0 - (1.0 - as) * (1.0 - ad);
    const int n = d->channelCount;
    // This also keeps the division below away from zero, which two fully transparent pixels would
    // cause.
    if (a < kAlphaFloor) {
        for (int i = 0; i < n; ++i)
            d->channel[i] = 0.0;
        d->alpha = a;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double dv = d->channel[i];
        const double B = blend(dv, s->channel[i]);
        // The terms are premultiplied by alpha, and dividing by the combined alpha undoes that.
        // With dv 0.2, B 0.8, ad 1 and as 0.5, a is 1 and the result is 0.2 + 0.4 - 0.1 = 0.5.
        // Over a fully transparent destination (ad 0) it is B itself.
        d->channel[i] = (ad * dv + as * B - as * ad * dv) / a;
    }
    d->alpha = a;
}

// Modes 13..16: the destination takes the listed HLS channels of the source (0 hue,
// 1 lightness, 2 saturation), returns to its own mode and is mixed with its old channels.
template <bool TakeHue, bool TakeLightness, bool TakeSaturation>
void NonSeparable(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    const double as = s->alpha;
    const double ad = d->alpha;
    const double a = 1.0 - (1.0 - as) * (1.0 - ad);
    const int n = d->channelCount;
    if (a < kAlphaFloor) {
        for (int i = 0; i < n; ++i)
            d->channel[i] = 0.0;
        d->alpha = a;
        return;
    }
    // Saved before convertIn, because the final mix is done in the destination's own mode. All
    // four entries are copied whatever channelCount says, so the channel array must hold at least
    // four doubles.
    double old[4];
    std::memcpy(old, d->channel, sizeof old);
    d->convertIn(d);
    s->convertIn(s);
    if (TakeHue)
        d->channel[0] = s->channel[0];
    if (TakeLightness)
        d->channel[1] = s->channel[1];
    if (TakeSaturation)
        d->channel[2] = s->channel[2];
    // Must follow the channel replacement and precede the mix: old[] is in the pixel's own mode,
    // and mixing it with HLS channels would combine unrelated quantities. The source is left in
    // HLS.
    d->convertBack(d);
    for (int i = 0; i < n; ++i)
        d->channel[i] = (ad * old[i] + as * d->channel[i] - as * ad * old[i]) / a;
    d->alpha = a;
}

}  // namespace

// ---- readers ------------------------------------------------------------------------------------

double CRasterPROCS::GetEmptyValue(unsigned char*, uint32_t&) { return 0.0; }
double CRasterPROCS::GetMaximumValue(unsigned char*, uint32_t&) { return 1.0; }
double CRasterPROCS::GetValueUCHAR(unsigned char* d, uint32_t& i) { return LoadAt<uint8_t>(d, i); }
double CRasterPROCS::GetValueCHAR(unsigned char* d, uint32_t& i) { return LoadAt<int8_t>(d, i); }
double CRasterPROCS::GetValueUSHORT(unsigned char* d, uint32_t& i) { return LoadAt<uint16_t>(d, i); }
double CRasterPROCS::GetValueSHORT(unsigned char* d, uint32_t& i) { return LoadAt<int16_t>(d, i); }
double CRasterPROCS::GetValueULONG(unsigned char* d, uint32_t& i) { return LoadAt<uint32_t>(d, i); }
double CRasterPROCS::GetValueLONG(unsigned char* d, uint32_t& i) { return LoadAt<int32_t>(d, i); }
double CRasterPROCS::GetValueFLOAT(unsigned char* d, uint32_t& i) { return LoadAt<float>(d, i); }
double CRasterPROCS::GetValueDOUBLE(unsigned char* d, uint32_t& i) { return LoadAt<double>(d, i); }

// A complex pixel occupies two neighbouring elements, real part first, so pixel i starts at
// element 2 * i. The value handed out is the magnitude: 3 and 4 read as 5.
double CRasterPROCS::GetValueCFLOAT(unsigned char* d, uint32_t& i)
{
    const float re = LoadAt<float>(d, 2 * i);
    const float im = LoadAt<float>(d, 2 * i + 1);
    return std::sqrt(re * re + im * im);  // single precision throughout
}

double CRasterPROCS::GetValueCDOUBLE(unsigned char* d, uint32_t& i)
{
    return std::abs(std::complex<double>(LoadAt<double>(d, 2 * i), LoadAt<double>(d, 2 * i + 1)));
}

// ---- writers ------------------------------------------------------------------------------------

void CRasterPROCS::SetEmptyValue(unsigned char*, uint32_t&, double&) {}

// The integer writers do not clamp; they keep the low bits of the truncated value. 300.7 is stored
// as 44 and -1.0 as 255, so a caller that wants saturation must limit the value first.
void CRasterPROCS::SetValueUCHAR(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint8_t>(d, i, static_cast<uint8_t>(static_cast<uint64_t>(Truncate64(v))));
}
// Stored through the unsigned type, which has the same bits: -3 is written as 0xFD and
// GetValueCHAR reads it back as -3. The other signed writers do the same.
void CRasterPROCS::SetValueCHAR(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint8_t>(d, i, static_cast<uint8_t>(static_cast<uint64_t>(Truncate64(v))));
}
void CRasterPROCS::SetValueUSHORT(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint16_t>(d, i, static_cast<uint16_t>(static_cast<uint64_t>(Truncate64(v))));
}
void CRasterPROCS::SetValueSHORT(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint16_t>(d, i, static_cast<uint16_t>(static_cast<uint64_t>(Truncate64(v))));
}
void CRasterPROCS::SetValueULONG(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint32_t>(d, i, static_cast<uint32_t>(static_cast<uint64_t>(Truncate64(v))));
}
void CRasterPROCS::SetValueLONG(unsigned char* d, uint32_t& i, double& v)
{
    Store<uint32_t>(d, i, static_cast<uint32_t>(static_cast<uint64_t>(Truncate64(v))));
}

namespace {
// Past the float range the value becomes the infinity of its sign, as the hardware rounds;
// spelled out because the language leaves that conversion undefined.
float ToFloat(double v)
{
    // Halfway between FLT_MAX and 2^128; a tie rounds to even, which here means infinity, hence
    // the inclusive comparisons. NaN fails both tests and passes through the cast as NaN.
    constexpr double kMax = 3.4028235677973366e38;  // FLT_MAX rounded up to the next half-ulp
    if (v >= kMax)
        return HUGE_VALF;
    if (v <= -kMax)
        return -HUGE_VALF;
    return static_cast<float>(v);
}
}  // namespace

void CRasterPROCS::SetValueFLOAT(unsigned char* d, uint32_t& i, double& v) { Store<float>(d, i, ToFloat(v)); }
void CRasterPROCS::SetValueDOUBLE(unsigned char* d, uint32_t& i, double& v) { Store<double>(d, i, v); }
// Writes a purely real number. Since the complex readers return the magnitude, a sign does not
// survive the round trip: -3 comes back as 3.
void CRasterPROCS::SetValueCFLOAT(unsigned char* d, uint32_t& i, double& v)
{
    Store<float>(d, 2 * i, ToFloat(v));
    Store<float>(d, 2 * i + 1, 0.0f);
}
void CRasterPROCS::SetValueCDOUBLE(unsigned char* d, uint32_t& i, double& v)
{
    Store<double>(d, 2 * i, v);
    Store<double>(d, 2 * i + 1, 0.0);
}

// ---- conversions --------------------------------------------------------------------------------

#define OV_RASTER_CONVERT_DEF(F, FM)                                                            \
    void CRasterPROCS::F##2Gray(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_GRAY>(p); }          \
    void CRasterPROCS::F##2RGB(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_RGB>(p); }            \
    void CRasterPROCS::F##2HSB(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_HSB>(p); }            \
    void CRasterPROCS::F##2HLS(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_HLS>(p); }            \
    void CRasterPROCS::F##2Lab(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_LAB>(p); }            \
    void CRasterPROCS::F##2CMYK(RASTER_BLEND_DATA* p) { Convert<FM, OV_COLOR_CMYK>(p); }
// Each line defines six members, and together they fill the 6 by 6 table in PointerConvertProc.
// The name and the mode constant must agree, as only the constant selects the conversion code.
OV_RASTER_CONVERT_DEF(Gray, OV_COLOR_GRAY)
OV_RASTER_CONVERT_DEF(RGB, OV_COLOR_RGB)
OV_RASTER_CONVERT_DEF(HSB, OV_COLOR_HSB)
OV_RASTER_CONVERT_DEF(HLS, OV_COLOR_HLS)
OV_RASTER_CONVERT_DEF(Lab, OV_COLOR_LAB)
OV_RASTER_CONVERT_DEF(CMYK, OV_COLOR_CMYK)
#undef OV_RASTER_CONVERT_DEF

// ---- blends -------------------------------------------------------------------------------------

void CRasterPROCS::Normal(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double, double sv) { return sv; });
}

void CRasterPROCS::Dissolve(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    // The colours are converted even when the source then misses, so the destination ends in the
    // blend's mode either way.
    d->convertIn(d);
    s->convertIn(s);
    // Without a sequence nothing is drawn at random: only an opaque source lands.
    const double r = s->random != nullptr ? s->random->GetNext() : 1.0;
    // All or nothing: a draw of 0.3 against alpha 0.5 replaces the pixel and makes it opaque,
    // while a draw of 0.7 keeps the destination's colour and alpha. Source alpha therefore acts as
    // the chance of landing, not as a mixing weight.
    if (r <= s->alpha) {
        for (int i = 0; i < d->channelCount; ++i)
            d->channel[i] = s->channel[i];
        d->alpha = 1.0;
    }
}

void CRasterPROCS::Multiply(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) { return dv * sv; });
}

void CRasterPROCS::Screen(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    // Multiplies the complements, so the result is never darker than either input within 0..1: 0.5
    // and 0.5 give 0.75.
    Separable(d, s, [](double dv, double sv) { return 1.0 - (1.0 - sv) * (1.0 - dv); });
}

void CRasterPROCS::Overlay(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) {
        // The destination picks the branch. Both branches give sv at dv = 0.5, so there is no jump
        // at the switch.
        return dv <= 0.5 ? 2.0 * dv * sv : 1.0 - 2.0 * (1.0 - sv) * (1.0 - dv);
    });
}

void CRasterPROCS::SoftLight(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) {
        // Halves the source's distance to 0.5, so 0 becomes 0.25 and 1 becomes 0.75. The next line
        // is Overlay's formula applied to this softened source.
        const double s2 = sv <= 0.5 ? sv + (0.5 - sv) * 0.5 : sv - (sv - 0.5) * 0.5;
        return dv <= 0.5 ? 2.0 * s2 * dv : 1.0 - 2.0 * (1.0 - dv) * (1.0 - s2);
    });
}

void CRasterPROCS::HardLight(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) {
        // Overlay with the roles swapped: here the source picks the branch.
        return sv <= 0.5 ? 2.0 * sv * dv : 1.0 - 2.0 * (1.0 - dv) * (1.0 - sv);
    });
}

void CRasterPROCS::ColorDodge(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    // A sum capped at 1, with no division: 0.7 and 0.6 give 1.
    Separable(d, s, [](double dv, double sv) { return std::min(sv + dv, 1.0); });
}

void CRasterPROCS::ColorBurn(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    // Source minus destination, floored at 0, so the order matters: source 0.8 over destination
    // 0.3 gives 0.5, the reverse gives 0.
    Separable(d, s, [](double dv, double sv) { return std::max(sv - dv, 0.0); });
}

void CRasterPROCS::Darken(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) { return std::min(sv, dv); });
}

void CRasterPROCS::Lighten(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) { return std::max(sv, dv); });
}

void CRasterPROCS::Difference(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    Separable(d, s, [](double dv, double sv) { return std::abs(sv - dv); });
}

void CRasterPROCS::Exclusion(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s)
{
    // The larger value less half the smaller: 0.8 and 0.4 give 0.6, and two equal values give half
    // of either.
    Separable(d, s, [](double dv, double sv) { return std::max(sv, dv) - 0.5 * std::min(sv, dv); });
}

// The template flags run hue, lightness, saturation, which is the HLS channel order; Saturation
// therefore sets the third flag and Luminosity the second. These four need convertIn to lead to
// HLS.
void CRasterPROCS::Hue(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s) { NonSeparable<true, false, false>(d, s); }
void CRasterPROCS::Saturation(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s) { NonSeparable<false, false, true>(d, s); }
void CRasterPROCS::Color(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s) { NonSeparable<true, false, true>(d, s); }
void CRasterPROCS::Luminosity(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s) { NonSeparable<false, true, false>(d, s); }

// ---- lookups ------------------------------------------------------------------------------------

RasterGetValueProc CRasterPROCS::PointerGetValueProc(int pixelType, int selector)
{
    // The selector is tested before the pixel type, so -1 and 1 give their constant readers even
    // for an unknown type. Any other selector reads the data by type.
    if (selector == -1)
        return GetEmptyValue;
    if (selector == 1)
        return GetMaximumValue;
    static constexpr RasterGetValueProc kReaders[] = {
        GetValueUCHAR, GetValueCHAR,  GetValueUSHORT, GetValueSHORT,  GetValueULONG,
        GetValueLONG,  GetValueFLOAT, GetValueDOUBLE, GetValueCFLOAT, GetValueCDOUBLE,
    };
    // Type codes start at 1 and follow the order of the table. An unknown type gets the reader
    // that returns 0, so the result is never null.
    if (pixelType < 1 || pixelType > 10)
        return GetEmptyValue;
    return kReaders[pixelType - 1];
}

RasterSetValueProc CRasterPROCS::PointerSetValueProc(int pixelType, int selector)
{
    static constexpr RasterSetValueProc kWriters[] = {
        SetValueUCHAR, SetValueCHAR,  SetValueUSHORT, SetValueSHORT,  SetValueULONG,
        SetValueLONG,  SetValueFLOAT, SetValueDOUBLE, SetValueCFLOAT, SetValueCDOUBLE,
    };
    // Unlike the reader lookup, selector 1 has no special meaning here and gives the ordinary
    // writer of the type. The fallback writes nothing.
    if (selector == -1 || pixelType < 1 || pixelType > 10)
        return SetEmptyValue;
    return kWriters[pixelType - 1];
}

RasterConvertProc CRasterPROCS::PointerConvertProc(int fromMode, int toMode)
{
    // Rows are the source mode and columns the target, both in the order Gray, RGB, HSB, HLS, Lab,
    // CMYK for codes 1 to 6. So (2, 6) gives RGB2CMYK.
    static constexpr RasterConvertProc kTable[6][6] = {
        {Gray2Gray, Gray2RGB, Gray2HSB, Gray2HLS, Gray2Lab, Gray2CMYK},
        {RGB2Gray, RGB2RGB, RGB2HSB, RGB2HLS, RGB2Lab, RGB2CMYK},
        {HSB2Gray, HSB2RGB, HSB2HSB, HSB2HLS, HSB2Lab, HSB2CMYK},
        {HLS2Gray, HLS2RGB, HLS2HSB, HLS2HLS, HLS2Lab, HLS2CMYK},
        {Lab2Gray, Lab2RGB, Lab2HSB, Lab2HLS, Lab2Lab, Lab2CMYK},
        {CMYK2Gray, CMYK2RGB, CMYK2HSB, CMYK2HLS, CMYK2Lab, CMYK2CMYK},
    };
    const bool fromOk = fromMode >= 1 && fromMode <= 6;
    const bool toOk = toMode >= 1 && toMode <= 6;
    if (!fromOk && !toOk)
        return RGB2RGB;
    // With one unknown mode the valid one is used on both sides, which selects a diagonal entry
    // that leaves the pixel unchanged: (0, 6) gives CMYK2CMYK.
    if (!fromOk || !toOk || fromMode == toMode) {
        const int m = fromOk ? fromMode : toMode;
        return kTable[m - 1][m - 1];
    }
    return kTable[fromMode - 1][toMode - 1];
}

RasterBlendProc CRasterPROCS::GetBlendingFunction(int blendMode)
{
    // The position in the table is the blend mode code, so entries must not be reordered; Hue, the
    // first of the HLS group, sits at 13.
    static constexpr RasterBlendProc kBlends[] = {
        Normal,     Dissolve,  Multiply, Screen,  Overlay,    SoftLight, HardLight, ColorDodge, ColorBurn,
        Darken,     Lighten,   Difference, Exclusion, Hue,    Saturation, Color,    Luminosity,
    };
    // Unknown codes fall back to Normal, so callers get a usable function for any number.
    if (blendMode < 0 || blendMode > 16)
        return Normal;
    return kBlends[blendMode];
}
