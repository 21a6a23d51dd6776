#pragma once
// Font, pen and brush records as the drawing code and the stored text records hold them, with
// the original platform's integer scaling helper. The byte layouts are fixed: the text
// records embed these structures unchanged.

#include <cstddef>
#include <cstdint>

#include "platform/LogFont.h"

namespace ov {

// The font record is the one the marker records store (platform/LogFont.h).
static_assert(offsetof(LOGFONTA, lfWeight) == 16);
static_assert(offsetof(LOGFONTA, lfItalic) == 20);
static_assert(offsetof(LOGFONTA, lfPitchAndFamily) == 27);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

struct LOGPEN {
    uint32_t lopnStyle;
    int32_t lopnWidthX;   // the width is a POINT: x, then y
    int32_t lopnWidthY;
    uint32_t lopnColor;
};
static_assert(sizeof(LOGPEN) == 16);
static_assert(offsetof(LOGPEN, lopnColor) == 12);

struct LOGBRUSH {
    uint32_t lbStyle;
    uint32_t lbColor;
    uint32_t lbHatch;     // 32 bits here, as on the 32-bit original
};
static_assert(sizeof(LOGBRUSH) == 12);

// Pen and brush styles the text boxes use.
constexpr uint32_t PS_SOLID = 0;
constexpr uint32_t PS_DASH = 1;
constexpr uint32_t PS_DOT = 2;
constexpr uint32_t PS_NULL = 5;
constexpr uint32_t BS_SOLID = 0;
constexpr uint32_t BS_NULL = 1;
constexpr uint32_t BS_HATCHED = 2;

// a × b ÷ c in 64 bits, rounded half away from zero; -1 when c is 0 or the result does not
// fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace ov
