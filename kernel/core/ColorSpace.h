#pragma once
// Conversions between the colour models of the system: grey, RGB, HSB, HLS, Lab and CMYK,
// with device-independent XYZ, CMY, byte colours and the web-safe palette.
//
// RGB, grey, saturation, brightness, lightness and CMYK components are 0..1, hues are in
// degrees, Lab L is 0..100. XYZ uses sRGB primaries with white D65 scaled to Y = 100.
// The per-pixel conversions are inline: they sit in the pixel procedures and display tiles.

#include <cmath>
#include <cstdint>

#include "platform/Dib.h"

namespace fncMath {

struct HSB {
    double hue;
    double saturation;
    double brightness;
};

struct HLS {
    double hue;
    double lightness;
    double saturation;
};

struct LAB {
    double L;
    double a;
    double b;
};

struct CMYK {
    double cyan;
    double magenta;
    double yellow;
    double black;
};

using COLORREF = ov::COLORREF;

namespace detail {

constexpr double kLabWhiteX = 95.047;
constexpr double kLabWhiteY = 100.0;
constexpr double kLabWhiteZ = 108.883;

inline double LinearFromSrgb(double c)
{
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

inline double SrgbFromLinear(double v)
{
    return v > 0.0031308 ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
}

inline double LabF(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862;
}

inline double LabFInverse(double f)
{
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 0.13793103448275862) / 7.787;
}

// A component brought into 0..1; NaN counts as 0.
inline double Unit(double v)
{
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

}  // namespace detail

// One RGB channel of an HLS colour; the hue is wrapped into range once.
inline double HLSValue(double hue, double m1, double m2)
{
    if (hue < 0.0)
        hue += 360.0;
    else if (hue > 360.0)
        hue -= 360.0;
    if (hue < 60.0)
        return m1 + (m2 - m1) * hue / 60.0;
    if (hue < 180.0)
        return m2;
    if (hue < 240.0)
        return m1 + (m2 - m1) * (240.0 - hue) / 60.0;
    return m1;
}

inline void HLStoRGB(double H, double L, double S, double& R, double& G, double& B)
{
    const double m2 = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const double m1 = 2.0 * L - m2;
    if (S == 0.0) {
        R = G = B = L;
        return;
    }
    R = HLSValue(H + 120.0, m1, m2);
    G = HLSValue(H, m1, m2);
    B = HLSValue(H - 120.0, m1, m2);
}

inline void RGBtoHLS(double R, double G, double B, double& H, double& L, double& S)
{
    const double mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const double mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
    L = (mx + mn) / 2.0;
    if (mx == mn) {
        H = 0.0;
        S = 0.0;
        return;
    }
    const double d = mx - mn;
    S = L <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    const double rc = (mx - R) / d;
    const double gc = (mx - G) / d;
    const double bc = (mx - B) / d;
    double h = 0.0;
    if (R == mx)
        h = bc - gc;
    if (G == mx)
        h = 2.0 + rc - bc;
    if (B == mx)
        h = 4.0 + gc - rc;
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
    else if (h > 360.0)
        h -= 360.0;
    H = h;
}

// Any hue is taken modulo 360 (a non-finite hue as 0), so all three outputs are always
// written: callers pass 360 x a normalised value that is never clamped.
inline void HSBtoRGB(double H, double S, double V, double& R, double& G, double& B)
{
    if (S == 0.0) {
        R = G = B = V;
        return;
    }
    double h = std::isfinite(H) ? H - 360.0 * std::floor(H / 360.0) : 0.0;
    if (!(h >= 0.0 && h < 360.0))
        h = 0.0;
    h /= 60.0;
    const double fi = std::floor(h);
    const double f = h - fi;
    const double p = V * (1.0 - S);
    const double q = V * (1.0 - S * f);
    const double t = V * (1.0 - S * (1.0 - f));
    switch (static_cast<int>(fi)) {
    case 0: R = V; G = t; B = p; break;
    case 1: R = q; G = V; B = p; break;
    case 2: R = p; G = V; B = t; break;
    case 3: R = p; G = q; B = V; break;
    case 4: R = t; G = p; B = V; break;
    default: R = V; G = p; B = q; break;
    }
}

inline void RGBtoHSB(double R, double G, double B, double& H, double& S, double& V)
{
    const double mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const double mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
    V = mx;
    S = mx == 0.0 ? 0.0 : (mx - mn) / mx;
    if (S == 0.0) {
        H = 0.0;
        return;
    }
    const double d = mx - mn;
    double h;
    if (R == mx)
        h = (G - B) / d;
    else if (G == mx)
        h = 2.0 + (B - R) / d;
    else
        h = 4.0 + (R - G) / d;
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
    H = h;
}

inline void RGBtoXYZ(double R, double G, double B, double& X, double& Y, double& Z)
{
    const double r = detail::LinearFromSrgb(R);
    const double g = detail::LinearFromSrgb(G);
    const double b = detail::LinearFromSrgb(B);
    X = 41.24 * r + 35.76 * g + 18.05 * b;
    Y = 21.26 * r + 71.52 * g + 7.22 * b;
    Z = 1.93 * r + 11.92 * g + 95.05 * b;
}

// Not clamped: colours outside the sRGB gamut give channels outside 0..1.
inline void XYZtoRGB(double X, double Y, double Z, double& R, double& G, double& B)
{
    const double r = 0.032406 * X - 0.015372 * Y - 0.004986 * Z;
    const double g = -0.009689 * X + 0.018758 * Y + 0.000415 * Z;
    const double b = 0.000557 * X - 0.00204 * Y + 0.01057 * Z;
    R = detail::SrgbFromLinear(r);
    G = detail::SrgbFromLinear(g);
    B = detail::SrgbFromLinear(b);
}

inline void XYZtoLab(double X, double Y, double Z, double& L, double& a, double& b)
{
    const double fx = detail::LabF(X / detail::kLabWhiteX);
    const double fy = detail::LabF(Y / detail::kLabWhiteY);
    const double fz = detail::LabF(Z / detail::kLabWhiteZ);
    L = 116.0 * fy - 16.0;
    a = 500.0 * (fx - fy);
    b = 200.0 * (fy - fz);
}

inline void LabtoXYZ(double L, double a, double b, double& X, double& Y, double& Z)
{
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    X = detail::LabFInverse(fx) * detail::kLabWhiteX;
    Y = detail::LabFInverse(fy) * detail::kLabWhiteY;
    Z = detail::LabFInverse(fz) * detail::kLabWhiteZ;
}

inline void RGBtoLab(double R, double G, double B, double& L, double& a, double& b)
{
    double X, Y, Z;
    RGBtoXYZ(R, G, B, X, Y, Z);
    XYZtoLab(X, Y, Z, L, a, b);
}

inline void LabtoRGB(double L, double a, double b, double& R, double& G, double& B)
{
    double X, Y, Z;
    LabtoXYZ(L, a, b, X, Y, Z);
    XYZtoRGB(X, Y, Z, R, G, B);
}

// Each output is 1 minus its input; the same body serves both directions.
inline void RGBtoCMY(double a, double b, double c, double& x, double& y, double& z)
{
    x = 1.0 - a;
    y = 1.0 - b;
    z = 1.0 - c;
}
inline void CMYtoRGB(double a, double b, double c, double& x, double& y, double& z)
{
    RGBtoCMY(a, b, c, x, y, z);
}

// Black is the common part of C, M and Y; it is not divided out of them.
inline void RGBtoCMYK(double R, double G, double B, double& C, double& M, double& Y, double& K)
{
    const double c = 1.0 - R;
    const double m = 1.0 - G;
    const double y = 1.0 - B;
    double k = c < m ? (c < y ? c : y) : (m < y ? m : y);
    if (k < 0.0)
        k = 0.0;
    C = c - k;
    M = m - k;
    Y = y - k;
    K = k;
}

inline void CMYKtoRGB(double C, double M, double Y, double K, double& R, double& G, double& B)
{
    const double c = C + K;
    const double m = M + K;
    const double y = Y + K;
    R = 1.0 - (c < 1.0 ? c : 1.0);
    G = 1.0 - (m < 1.0 ? m : 1.0);
    B = 1.0 - (y < 1.0 ? y : 1.0);
}

// CIE L* of an sRGB colour.
inline double GetLightness(double R, double G, double B)
{
    auto lin = [](double c) {
        return c > 0.04045 ? std::pow((c + 0.055) * (1.0 / 1.055), 2.4) : c * (1.0 / 12.92);
    };
    const double Y = (21.26 * lin(R) + 71.52 * lin(G) + 7.22 * lin(B)) * 0.01;
    return 116.0 * detail::LabF(Y) - 16.0;
}

// The grey value of a colour: a weighted sum of the encoded channels.
inline double GetBrigtness(double R, double G, double B)
{
    return 0.212671 * R + 0.71516 * G + 0.072169 * B;
}

// Each channel to trunc(255 c + 0.5), clamped to 0..255.
inline void RGBToColor(double R, double G, double B, int& r, int& g, int& b)
{
    auto byte = [](double c) {
        const double v = 255.0 * c + 0.5;
        if (!(v > 0.0))
            return 0;
        if (v >= 255.0)
            return 255;
        return static_cast<int>(v);
    };
    r = byte(R);
    g = byte(G);
    b = byte(B);
}

// Each byte channel to the nearest web-safe level 0, 51, ..., 255.
inline void RGBToWebColor(int r, int g, int b, int& ro, int& go, int& bo)
{
    auto level = [](int v) {
        const int64_t q = 51 * ((static_cast<int64_t>(v) + 25) / 51);
        return static_cast<int>(q < 0 ? 0 : (q > 255 ? 255 : q));
    };
    ro = level(r);
    go = level(g);
    bo = level(b);
}

// The `_T` functions translate through a colour transform when one is given: a Little CMS
// transform handle (cmsHTRANSFORM) made with 16-bit formats, TYPE_RGB_16 or TYPE_CMYK_16 as
// the direction needs. Components outside 0..1 are clamped first. When the transform is null
// or its formats do not fit, the plain conversion is used.
void RGBtoCMYK_T(double R, double G, double B, double& C, double& M, double& Y, double& K, void* transform);
// The word a component goes to a transform as: clamped to 0..1, scaled to 65535, truncated.
inline uint16_t ColorWord(double v)
{
    return static_cast<uint16_t>(detail::Unit(v) * 65535.0);
}
void CMYKtoRGB_T(double C, double M, double Y, double K, double& R, double& G, double& B, void* transform);
void CMYKtoCOLOR_RGB_T(double C, double M, double Y, double K, unsigned char& R, unsigned char& G,
                       unsigned char& B, void* transform);
void RGBtoRGB_T(double R, double G, double B, double& Ro, double& Go, double& Bo, void* transform);

// One colour reported in every other model. Null output pointers are skipped.
void RGBToOther(COLORREF color, double* grey, HSB* hsb, HLS* hls, LAB* lab, CMYK* cmyk);
void GrayToOther(double grey, COLORREF* color, HSB* hsb, HLS* hls, LAB* lab, CMYK* cmyk);
void HSBToOther(HSB hsb, double* grey, COLORREF* color, HLS* hls, LAB* lab, CMYK* cmyk);
void HLSToOther(HLS hls, double* grey, COLORREF* color, HSB* hsb, LAB* lab, CMYK* cmyk);
void LabToOther(LAB lab, double* grey, COLORREF* color, HSB* hsb, HLS* hls, CMYK* cmyk);
void CMYKToOther(CMYK cmyk, double* grey, COLORREF* color, HSB* hsb, HLS* hls, LAB* lab);

}  // namespace fncMath

namespace ov {

// Colour types of a single translated colour: three or four 16-bit words.
enum class ColorType { Rgb16, Cmyk16 };

// Translates one colour through a Little CMS transform handle. False, with `out` untouched,
// when the handle is null or its input and output formats are not the 16-bit RGB or CMYK
// formats asked for.
bool TranslateColors(void* transform, ColorType inType, const uint16_t* in, ColorType outType, uint16_t* out);

}  // namespace ov
