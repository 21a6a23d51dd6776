#pragma once
// Pixel procedures chosen once per operation and then called through pointers for every pixel,
// so that loops over any pixel type and colour mode carry no per-pixel branching: readers that
// give an element as a double, writers that store a double, conversions of one pixel's
// channels between colour modes, and the seventeen blend procedures.
//
// All procedures are stateless apart from the data the caller hands in (Dissolve advances the
// caller's random sequence), so any number of threads may use them with data of their own.

#include <cstdint>

namespace fncMath {
class Cfnc_RandomSeqD;
}

struct RASTER_BLEND_DATA;

// Reads element `index` (counted in elements of the pixel type) of `data`.
using RasterGetValueProc = double (*)(unsigned char* data, uint32_t& index);
// Stores `value` as element `index` of `data`.
using RasterSetValueProc = void (*)(unsigned char* data, uint32_t& index, double& value);
// Converts one pixel's channels in place.
using RasterConvertProc = void (*)(RASTER_BLEND_DATA* pixel);
// Blends the source onto the destination; the result goes into the destination.
using RasterBlendProc = void (*)(RASTER_BLEND_DATA* destination, RASTER_BLEND_DATA* source);

// One pixel taking part in a blend. Channels are normalised to 0..1: grey level; R, G, B;
// hue / 360, saturation, brightness (HSB); hue / 360, lightness, saturation (HLS);
// L / 100, (a + 128) / 255, (b + 128) / 255 (Lab); C, M, Y, K.
struct RASTER_BLEND_DATA {
    RasterConvertProc convertIn;    // into the colour mode the blend is done in
    RasterConvertProc convertBack;  // back again (the hue, saturation, colour and luminosity modes)
    int32_t colorMode;              // 1 grey .. 6 CMYK
    int32_t channelCount;           // 1..4: the channels the blend loops over
    double alpha;                   // 0..1
    double channel[4];
    fncMath::Cfnc_RandomSeqD* random;  // read by Dissolve
};

class CRasterPROCS {
public:
    // Selector -1: GetEmptyValue (0 for any type); 1: GetMaximumValue (always 1); otherwise the
    // reader of the type, GetEmptyValue for a type outside 1..10.
    static RasterGetValueProc PointerGetValueProc(int pixelType, int selector);
    // Selector -1 or a type outside 1..10: SetEmptyValue (stores nothing); otherwise the writer.
    static RasterSetValueProc PointerSetValueProc(int pixelType, int selector);
    // Equal modes, or any mode outside 1..6, give the identity procedure.
    static RasterConvertProc PointerConvertProc(int fromMode, int toMode);
    // Modes 1..16; 0 and anything else give Normal.
    static RasterBlendProc GetBlendingFunction(int blendMode);

    static double GetEmptyValue(unsigned char* data, uint32_t& index);
    static double GetMaximumValue(unsigned char* data, uint32_t& index);
    static double GetValueUCHAR(unsigned char* data, uint32_t& index);
    static double GetValueCHAR(unsigned char* data, uint32_t& index);
    static double GetValueUSHORT(unsigned char* data, uint32_t& index);
    static double GetValueSHORT(unsigned char* data, uint32_t& index);
    static double GetValueULONG(unsigned char* data, uint32_t& index);
    static double GetValueLONG(unsigned char* data, uint32_t& index);
    static double GetValueFLOAT(unsigned char* data, uint32_t& index);
    static double GetValueDOUBLE(unsigned char* data, uint32_t& index);
    static double GetValueCFLOAT(unsigned char* data, uint32_t& index);
    static double GetValueCDOUBLE(unsigned char* data, uint32_t& index);

    // Integer writers truncate toward zero and keep the low bits of the type's width, without
    // clamping (255.9 -> 255, 256 -> 0, -1 -> 255). NaN, infinities and values outside the
    // 64-bit integer range store 0.
    static void SetEmptyValue(unsigned char* data, uint32_t& index, double& value);
    static void SetValueUCHAR(unsigned char* data, uint32_t& index, double& value);
    static void SetValueCHAR(unsigned char* data, uint32_t& index, double& value);
    static void SetValueUSHORT(unsigned char* data, uint32_t& index, double& value);
    static void SetValueSHORT(unsigned char* data, uint32_t& index, double& value);
    static void SetValueULONG(unsigned char* data, uint32_t& index, double& value);
    static void SetValueLONG(unsigned char* data, uint32_t& index, double& value);
    static void SetValueFLOAT(unsigned char* data, uint32_t& index, double& value);
    static void SetValueDOUBLE(unsigned char* data, uint32_t& index, double& value);
    static void SetValueCFLOAT(unsigned char* data, uint32_t& index, double& value);
    static void SetValueCDOUBLE(unsigned char* data, uint32_t& index, double& value);

#define OV_RASTER_CONVERT_ROW(F)                                                          \
    static void F##2Gray(RASTER_BLEND_DATA* p);                                           \
    static void F##2RGB(RASTER_BLEND_DATA* p);                                            \
    static void F##2HSB(RASTER_BLEND_DATA* p);                                            \
    static void F##2HLS(RASTER_BLEND_DATA* p);                                            \
    static void F##2Lab(RASTER_BLEND_DATA* p);                                            \
    static void F##2CMYK(RASTER_BLEND_DATA* p);
    OV_RASTER_CONVERT_ROW(Gray)
    OV_RASTER_CONVERT_ROW(RGB)
    OV_RASTER_CONVERT_ROW(HSB)
    OV_RASTER_CONVERT_ROW(HLS)
    OV_RASTER_CONVERT_ROW(Lab)
    OV_RASTER_CONVERT_ROW(CMYK)
#undef OV_RASTER_CONVERT_ROW

    static void Normal(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Dissolve(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Multiply(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Screen(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Overlay(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void SoftLight(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void HardLight(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void ColorDodge(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void ColorBurn(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Darken(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Lighten(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Difference(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Exclusion(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Hue(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Saturation(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Color(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
    static void Luminosity(RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s);
};
