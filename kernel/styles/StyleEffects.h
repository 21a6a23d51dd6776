#pragma once
// Effects of a marker style: drop shadow, backing box, glow, outline and relief, composited with
// the marker's shape into a 32-bit memory surface.
//
// The parameters live in the style's effect map; an effect is on when its switch id is present,
// whatever its value. Every bitmap here is 32-bit, bottom-up, straight (not premultiplied)
// alpha, rows of width × 4 bytes; (i, j) below is column i of memory row j.
//
// Values from the map come from stored records: sizes, margin and width are clamped to 0..255,
// the relief depth to 0..64, softness to 0..100, and the offsets are converted with saturation
// (NaN gives 0), so that no record can size a huge canvas or a negative one.

#include <cstdint>
#include <vector>

#include "platform/Dib.h"

class Ckor_MemoryDC;
class Ckor_StyleObjMap;

// Effect ids of the map.
enum : int {
    OV_EFFECT_SHADOW = 100,
    OV_EFFECT_SHADOW_COLOR = 102,
    OV_EFFECT_SHADOW_OPACITY = 103,
    OV_EFFECT_SHADOW_OFFSET_X = 104,
    OV_EFFECT_SHADOW_OFFSET_Y = 105,
    OV_EFFECT_SHADOW_SIZE = 106,
    OV_EFFECT_SHADOW_SOFTNESS = 107,
    OV_EFFECT_BOX = 110,
    OV_EFFECT_BOX_COLOR = 112,
    OV_EFFECT_BOX_OPACITY = 113,
    OV_EFFECT_BOX_MARGIN = 114,
    OV_EFFECT_GLOW = 120,
    OV_EFFECT_GLOW_COLOR = 122,
    OV_EFFECT_GLOW_OPACITY = 123,
    OV_EFFECT_GLOW_SIZE = 124,
    OV_EFFECT_GLOW_SOFTNESS = 125,
    OV_EFFECT_OUTLINE = 130,
    OV_EFFECT_OUTLINE_COLOR = 132,
    OV_EFFECT_OUTLINE_OPACITY = 133,
    OV_EFFECT_OUTLINE_WIDTH = 134,
    OV_EFFECT_RELIEF = 140,
    OV_EFFECT_RELIEF_LIGHT = 141,
    OV_EFFECT_RELIEF_DARK = 142,
    OV_EFFECT_RELIEF_DEPTH = 143,
};

class CStyleEffects {
public:
    // Reads `map` (not owned; null reads as empty).
    explicit CStyleEffects(const Ckor_StyleObjMap* map);

    // Composites the enabled effects and the shape, centred at (x, y) of the target (top-down
    // pixels). Without relief the shape's alpha bytes are scaled by the opacity in place.
    void Draw(Ckor_MemoryDC* target, int x, int y, uint8_t* bits, const ov::BITMAPINFO* header, int opacity);

    // The largest canvas the enabled effects need for a shape of width × height.
    void GetCanvasSize(int* width, int* height) const;

    static void MakeBitmapHeader(ov::BITMAPINFOHEADER* header, int bitCount, int planes, int compression, int width,
                                 int height);
    static void FillBitmap(uint8_t* bits, const ov::BITMAPINFOHEADER* header, uint32_t colour, uint8_t alpha);
    // n × n, 1 inside the disc of radius n/2 about (n/2, n/2); empty for n ≤ 0.
    static std::vector<uint8_t> MakeDiscMask(int n);
    // 2 × (size + 20) + 1 weights, the centre 1.0.
    static std::vector<double> MakeGaussKernel(int size, int softness);
    static std::vector<int> MakeReliefKernel(int n);
    static void FlipRows(int* kernel, int n);

    // The shape dilated by a disc of radius r into the canvas in one colour and alpha, shape
    // pixel (0, 0) landing at (ox + r, oy + r).
    static void SpreadShape(uint8_t* canvas, const ov::BITMAPINFOHEADER* canvasHeader, const uint8_t* shape,
                            const ov::BITMAPINFOHEADER* shapeHeader, uint32_t colour, uint8_t alpha, int r, int ox,
                            int oy);
    // Separable blur of the alpha bytes over size + 20 pixels each side.
    static void BlurAlpha(uint8_t* bits, const ov::BITMAPINFOHEADER* header, int size, int softness);
    static void SpreadSoft(uint8_t* canvas, const ov::BITMAPINFOHEADER* canvasHeader, const uint8_t* shape,
                           const ov::BITMAPINFOHEADER* shapeHeader, uint32_t colour, uint8_t alpha, int size,
                           int softness);
    // The shape lit at its upper-left edges and darkened at its lower-right ones into `result`
    // (a buffer of the shape's size); nothing for depth 0.
    static void ApplyRelief(uint8_t* result, const uint8_t* shape, const ov::BITMAPINFOHEADER* shapeHeader,
                            uint32_t light, uint32_t dark, int depth);

    // The clamped parameters the map gives.
    struct Params {
        bool shadow = false, box = false, glow = false, outline = false, relief = false;
        uint32_t shadowColour = 0, boxColour = 0, glowColour = 0, outlineColour = 0;
        int shadowOpacity = 255, boxOpacity = 255, glowOpacity = 255, outlineOpacity = 255;
        int shadowOffsetX = 0, shadowOffsetY = 0;
        int shadowSize = 0, shadowSoftness = 100;
        int boxMargin = 0;
        int glowSize = 0, glowSoftness = 0;
        int outlineWidth = 0;
        uint32_t reliefLight = 0xFFFFFF, reliefDark = 0;
        int reliefDepth = 0;
    };
    const Params& GetParams() const { return m_params; }

private:
    const Ckor_StyleObjMap* m_map;
    Params m_params;
};
