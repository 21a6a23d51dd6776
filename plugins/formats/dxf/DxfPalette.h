#pragma once
// The AutoCAD Colour Index: entries 1-255 are the drawing colours, 256 (black) is written only.

#include <cstdint>

struct DXF_ACI_COLOUR {
    uint8_t red, green, blue;
};

extern const DXF_ACI_COLOUR DXF_ACI_PALETTE[257];

// The Windows colour value (red in the low byte) of entry 1-256; 0 outside.
inline uint32_t DxfAciColour(int index)
{
    if (index < 1 || index > 256)
        return 0;
    const DXF_ACI_COLOUR& c = DXF_ACI_PALETTE[index];
    return uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16);
}
