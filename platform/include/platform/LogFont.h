#pragma once
// The 60-byte font description that marker records store as it lies in memory: five 32-bit
// fields, eight bytes of flags and a 32-byte face name in Windows-1251.

#include <cstdint>

namespace ov {

struct LOGFONTA {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONTA) == 60, "the stored font description is 60 bytes");

}  // namespace ov
