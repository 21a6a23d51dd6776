/*
 * Converts single colours between models along two routes. The functions ending in _T scale
 * components to 16-bit words and run them through a Little CMS transform; when TranslateColors
 * refuses the handle, they fall back to plain arithmetic or a copy. The functions ending in
 * ToOther bring their source to RGB and pass it to ReportAll, which fills the outputs whose
 * pointers are not null. A source that has a hue of its own hands it along, because RGB cannot
 * carry the hue of a grey.
 */
#include "core/ColorSpace.h"

#include <lcms2.h>

namespace ov {

namespace {

// Any type other than Rgb16 is taken as CMYK.
cmsUInt32Number LcmsFormat(ColorType t)
{
    return t == ColorType::Rgb16 ? TYPE_RGB_16 : TYPE_CMYK_16;
}

}  // namespace

// Converts one pixel, or returns false with `out` untouched. A non-null handle must be a live
// Little CMS transform.
bool TranslateColors(void* transform, ColorType inType, const uint16_t* in, ColorType outType, uint16_t* out)
{
    if (transform == nullptr)
        return false;
    auto* t = static_cast<cmsHTRANSFORM>(transform);
    // cmsDoTransform reads and writes by the transform's own formats, not by the array types. A
    // mismatch would misread the words or run past the arrays, so the formats must be equal,
    // channel order included.
    if (cmsGetTransformInputFormat(t) != LcmsFormat(inType) || cmsGetTransformOutputFormat(t) != LcmsFormat(outType))
        return false;
    cmsDoTransform(t, in, out, 1);
    return true;
}

}  // namespace ov

namespace fncMath {

namespace {

uint16_t Word(double v)
{
    return ColorWord(v);
}

// One component in 0..1 reported in every model that the caller asked for. `hsbHue` and
// `hlsHue` replace the computed hues when the source itself carries one.
struct Source {
    double r;
    double g;
    double b;
    // Borrowed pointers: the hue must outlive the ReportAll call. Null means the hue is computed.
    const double* hsbHue = nullptr;
    const double* hlsHue = nullptr;
};

void ReportAll(Source s, double* grey, COLORREF* color, HSB* hsb, HLS* hls, LAB* lab, CMYK* cmyk)
{
    // Clamped once here, so every model below describes the same colour, even when a conversion to
    // RGB left 0..1.
    const double r = detail::Unit(s.r);
    const double g = detail::Unit(s.g);
    const double b = detail::Unit(s.b);
    if (color) {
        int rb, gb, bb;
        RGBToColor(r, g, b, rb, gb, bb);
        *color = ov::RGB(static_cast<uint8_t>(rb), static_cast<uint8_t>(gb), static_cast<uint8_t>(bb));
    }
    if (grey)
        *grey = GetBrigtness(r, g, b);

    // The HSB and HLS hues of one colour are always equal: a hue the source carries, or the
    // computed HSB hue cut to whole degrees.
    HSB h{};
    // Computed even when hsb is null, since the HLS output takes its hue from here.
    RGBtoHSB(r, g, b, h.hue, h.saturation, h.brightness);
    // The small addition keeps rounding noise from costing a degree: 119.9999999 becomes 120,
    // while 210.7 becomes 210. A hue carried by the source is not cut.
    h.hue = s.hsbHue ? *s.hsbHue : std::trunc(h.hue + 0.000001);
    if (hsb)
        *hsb = h;
    if (hls) {
        HLS l{};
        RGBtoHLS(r, g, b, l.hue, l.lightness, l.saturation);
        // The hue that RGBtoHLS computed is discarded so that both models agree.
        l.hue = s.hlsHue ? *s.hlsHue : h.hue;
        *hls = l;
    }
    if (lab)
        RGBtoLab(r, g, b, lab->L, lab->a, lab->b);
    if (cmyk)
        RGBtoCMYK(r, g, b, cmyk->cyan, cmyk->magenta, cmyk->yellow, cmyk->black);
}

}  // namespace

void RGBtoCMYK_T(double R, double G, double B, double& C, double& M, double& Y, double& K, void* transform)
{
    // The fourth word is padding; an RGB transform reads three.
    const uint16_t in[4] = {Word(R), Word(G), Word(B), 0};
    uint16_t out[4] = {};
    if (!ov::TranslateColors(transform, ov::ColorType::Rgb16, in, ov::ColorType::Cmyk16, out)) {
        // The fallback works on the original doubles, without the rounding to 16 bits.
        RGBtoCMYK(R, G, B, C, M, Y, K);
        return;
    }
    C = out[0] / 65535.0;
    M = out[1] / 65535.0;
    Y = out[2] / 65535.0;
    K = out[3] / 65535.0;
}

void CMYKtoRGB_T(double C, double M, double Y, double K, double& R, double& G, double& B, void* transform)
{
    const uint16_t in[4] = {Word(C), Word(M), Word(Y), Word(K)};
    uint16_t out[4] = {};
    if (!ov::TranslateColors(transform, ov::ColorType::Cmyk16, in, ov::ColorType::Rgb16, out)) {
        CMYKtoRGB(C, M, Y, K, R, G, B);
        return;
    }
    R = out[0] / 65535.0;
    G = out[1] / 65535.0;
    B = out[2] / 65535.0;
}

void CMYKtoCOLOR_RGB_T(double C, double M, double Y, double K, unsigned char& R, unsigned char& G,
                       unsigned char& B, void* transform)
{
    const uint16_t in[4] = {Word(C), Word(M), Word(Y), Word(K)};
    uint16_t out[4] = {};
    if (ov::TranslateColors(transform, ov::ColorType::Cmyk16, in, ov::ColorType::Rgb16, out)) {
        // The high byte of each word is kept: 65535 gives 255 and 32768 gives 128.
        R = static_cast<unsigned char>(out[0] >> 8);
        G = static_cast<unsigned char>(out[1] >> 8);
        B = static_cast<unsigned char>(out[2] >> 8);
        return;
    }
    // Components are clamped before scaling, so 1.01 is full ink rather than wrapping round.
    const int c8 = static_cast<int>(255.0 * detail::Unit(C));
    const int m8 = static_cast<int>(255.0 * detail::Unit(M));
    const int y8 = static_cast<int>(255.0 * detail::Unit(Y));
    const int k8 = static_cast<int>(255.0 * detail::Unit(K));
    // Black is added to each ink and the sum is capped at 255 before inverting. With C = 0.5 and K
    // = 0.25, 127 + 63 = 190 gives R = 65; with K = 1 every channel is 0.
    auto channel = [k8](int v) {
        const int s = v + k8;
        return static_cast<unsigned char>(255 - (s < 255 ? s : 255));
    };
    R = channel(c8);
    G = channel(m8);
    B = channel(y8);
}

void RGBtoRGB_T(double R, double G, double B, double& Ro, double& Go, double& Bo, void* transform)
{
    const uint16_t in[4] = {Word(R), Word(G), Word(B), 0};
    uint16_t out[4] = {};
    if (!ov::TranslateColors(transform, ov::ColorType::Rgb16, in, ov::ColorType::Rgb16, out)) {
        // Without a usable transform the colour passes through unchanged and unclamped.
        Ro = R;
        Go = G;
        Bo = B;
        return;
    }
    Ro = out[0] / 65535.0;
    Go = out[1] / 65535.0;
    Bo = out[2] / 65535.0;
}

void RGBToOther(COLORREF color, double* grey, HSB* hsb, HLS* hls, LAB* lab, CMYK* cmyk)
{
    ReportAll({ov::GetRValue(color) / 255.0, ov::GetGValue(color) / 255.0, ov::GetBValue(color) / 255.0}, grey,
              nullptr, hsb, hls, lab, cmyk);
}

void GrayToOther(double grey, COLORREF* color, HSB* hsb, HLS* hls, LAB* lab, CMYK* cmyk)
{
    const double g = detail::Unit(grey);
    // Equal components make a neutral colour. The grey output is null because the caller already
    // has that value.
    ReportAll({g, g, g}, nullptr, color, hsb, hls, lab, cmyk);
}

void HSBToOther(HSB hsb, double* grey, COLORREF* color, HLS* hls, LAB* lab, CMYK* cmyk)
{
    Source s{};
    HSBtoRGB(hsb.hue, hsb.saturation, hsb.brightness, s.r, s.g, s.b);
    // Points at the by-value parameter, which lives until ReportAll returns. With hue 210 and
    // saturation 0 the RGB is grey, yet the HLS result still reports 210.
    s.hlsHue = &hsb.hue;
    ReportAll(s, grey, color, nullptr, hls, lab, cmyk);
}

void HLSToOther(HLS hls, double* grey, COLORREF* color, HSB* hsb, LAB* lab, CMYK* cmyk)
{
    Source s{};
    HLStoRGB(hls.hue, hls.lightness, hls.saturation, s.r, s.g, s.b);
    // The mirror case of HSBToOther: the HSB result takes this hue exactly, fraction included.
    s.hsbHue = &hls.hue;
    ReportAll(s, grey, color, hsb, nullptr, lab, cmyk);
}

void LabToOther(LAB lab, double* grey, COLORREF* color, HSB* hsb, HLS* hls, CMYK* cmyk)
{
    Source s{};
    LabtoRGB(lab.L, lab.a, lab.b, s.r, s.g, s.b);
    // Lab carries no hue of this kind, so both hues come from the RGB values in whole degrees.
    ReportAll(s, grey, color, hsb, hls, nullptr, cmyk);
}

void CMYKToOther(CMYK cmyk, double* grey, COLORREF* color, HSB* hsb, HLS* hls, LAB* lab)
{
    Source s{};
    CMYKtoRGB(cmyk.cyan, cmyk.magenta, cmyk.yellow, cmyk.black, s.r, s.g, s.b);
    ReportAll(s, grey, color, hsb, hls, lab, nullptr);
}

}  // namespace fncMath
