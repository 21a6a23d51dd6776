#pragma once
// The stored records of text items: the font of a run of text and the attributes of a text
// item. Both are copied byte for byte into item records, the clipboard store and the own
// format, so their layouts are fixed.

#include <cstddef>
#include <cstdint>

#include "platform/GdiRecords.h"

struct tagOV_FONT_ATTRIBUTES {
    int32_t size;            // twips (1440 per inch); 0: the LOGFONT's own height
    ov::LOGFONTA lf;
    uint32_t color;          // COLORREF 0x00BBGGRR
};
static_assert(sizeof(tagOV_FONT_ATTRIBUTES) == 68);
static_assert(offsetof(tagOV_FONT_ATTRIBUTES, size) == 0);
static_assert(offsetof(tagOV_FONT_ATTRIBUTES, lf) == 4);
static_assert(offsetof(tagOV_FONT_ATTRIBUTES, color) == 64);

struct OV_TEXT_ATTRIBUTES {
    double angle;            // degrees
    int32_t spaceX;          // inner margins in pixels
    int32_t spaceY;
    uint32_t alignH;         // 0 left, 2 right, 6 centre
    uint32_t alignV;         // 0 top, 6 centre, 8 bottom (24, the baseline of drawing texts, is kept)
    int32_t transparent;     // 1 no box
    ov::LOGBRUSH brush;
    ov::LOGPEN pen;
    int32_t groundSize;      // 1 with state bit 8
    int32_t reserved0;
    double pixelWidth;       // ground units per bitmap pixel
    double pixelHeight;
    tagOV_FONT_ATTRIBUTES font;
    int32_t reserved1;
};
static_assert(sizeof(OV_TEXT_ATTRIBUTES) == 152);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, angle) == 0);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, spaceX) == 8);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, spaceY) == 12);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, alignH) == 16);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, alignV) == 20);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, transparent) == 24);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, brush) == 28);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, pen) == 40);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, groundSize) == 56);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, reserved0) == 60);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, pixelWidth) == 64);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, pixelHeight) == 72);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, font) == 80);
static_assert(offsetof(OV_TEXT_ATTRIBUTES, reserved1) == 148);

// Item state bits.
enum : uint32_t {
    OV_TEXT_CARET = 1,
    OV_TEXT_FRAME = 2,
    OV_TEXT_SELECTED = 4,
    OV_TEXT_GROUND_SIZE = 8,
    OV_TEXT_OVERLAY = 16,
    OV_TEXT_HIDDEN = 32,
};

// Editing modes of a text layer.
enum : uint32_t {
    OV_TEXT_MODE_TEXT = 1,
    OV_TEXT_MODE_FRAME = 2,
    OV_TEXT_MODE_THIRD = 4,
    OV_TEXT_MODE_ALL = 7,
};

// Transform step types.
enum : int {
    OV_TRANSFORM_BASE = 0,
    OV_TRANSFORM_DISPLACEMENT = 16,
    OV_TRANSFORM_ROTATE = 17,
};

// Record sizes.
constexpr int kTextStepRecord = 120;
constexpr int kTextDisplacementRecord = 360;
constexpr int kTextRotateRecord = 128;
constexpr int kTextCaretRecord = 32;
constexpr int kTextClassBlock = 28;
// The class tags of the chain record: the designed object sizes of the three step classes.
constexpr int32_t kTextBaseTag = 152;
constexpr int32_t kTextDisplacementTag = 392;
constexpr int32_t kTextRotateTag = 176;
// A step bitmap larger than this on a side, or in all, is not made: 4096 × 4096 pixels, a
// 64 MiB picture, is far beyond any label, and a damaged record's text or bound must not make
// its reader render gigabytes. Nor does one rendering pass of a chain make more than three
// such pictures in all (base, displacement and rotation are what editing makes), however many
// steps a record lists.
constexpr int kTextMaxBitmapSide = 32767;
constexpr int64_t kTextMaxBitmapPixels = int64_t{1} << 24;
constexpr int64_t kTextMaxChainPixels = 3 * kTextMaxBitmapPixels;
