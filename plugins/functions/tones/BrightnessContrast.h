#pragma once
// Brightness and contrast: the tone function, the band selection, the pixel and gradient
// variants, the command with its call modes, and burning in or removing a view gradient.

class CKOR;
class Carg_CONTRAST_BRIGHTNESS_DATA;
class Ckor_Gradient;
class Ckor_Raster;
struct OV_PARAM;

namespace tones {

// f(x) = (x - mid) k + off held to [lo, hi], for brightness b and contrast c in -100..100.
class ToneFunction {
public:
    ToneFunction(double brightness, double contrast);
    // k rounded to the nearer multiple of 0.0001 (the lower on a tie).
    static double Slope(double contrast);
    double K() const { return m_k; }
    double operator()(double x, double lo, double hi) const;

private:
    double m_k;
    double m_brightness;
};

// Fills the band list, the five view-band flags and the all-four-inks flag from the raster.
void SelectBands(Ckor_Raster* raster, Carg_CONTRAST_BRIGHTNESS_DATA* arguments);

// A changed copy of the gradient: each flagged row's entries through f over the row's own
// screen range. Rows whose band has an empty display range stay.
void ApplyToneToGradient(Ckor_Raster* raster, Ckor_Gradient* source, Ckor_Gradient* target, const int* flags,
                         double brightness, double contrast, int allInks);

bool ContrastBrightnessRE(CKOR* context, OV_PARAM* param);
bool ContrastBrightnessGR(CKOR* context, OV_PARAM* param);
bool ContrastBrightness(CKOR* context, OV_PARAM* param);
bool Flutter(CKOR* context, OV_PARAM* param);
bool ResetGradient(CKOR* context, OV_PARAM* param);

}  // namespace tones
