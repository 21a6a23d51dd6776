#pragma once
// A Windows-ordered colour value (red in the low byte, then green, then blue) as a Qt colour.

#include <cstdint>

#include <QColor>

namespace ov {

inline QColor ToQColor(uint32_t colorref)
{
    return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

} // namespace ov
