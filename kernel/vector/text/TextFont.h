#pragma once
// Fonts of text parts on Qt's font engine. A part's LOGFONTA becomes a QFont whose advances
// are whole pixels that add up along a string (no kerning, no shaping, full hinting), measured
// and drawn on 96-dpi images, so that measuring a string piece by piece and drawing it whole
// agree to the pixel as the layout needs.

#include <QFont>
#include <QImage>
#include <QString>

#include "vector/text/TextRecords.h"

namespace ov::text {

constexpr int kDeviceDpi = 96;

// A 1 × 1 image of 96 dpi to measure on.
QImage MeasureDevice();
// An image of that resolution; null image when it cannot be made.
QImage DeviceImage(int width, int height);
// The part's font for a device of dpiY pixels per inch. A non-zero size first sets lfHeight
// to -(size × dpi ÷ 1440) and lfWidth to 0 in the attributes. False when no font can be made
// of the attributes (a height outside what a bitmap can show).
bool MakeFont(tagOV_FONT_ATTRIBUTES& attributes, int dpiY, QFont* out);
// Windows-1251 bytes to text, byte by byte.
QString FromCp1251(const char* bytes, int count);
// The advance of a string of Windows-1251 bytes and the font's height.
int TextWidth(const QFont& font, const char* bytes, int count);
int TextHeight(const QFont& font);
int TextAscent(const QFont& font);

}  // namespace ov::text
