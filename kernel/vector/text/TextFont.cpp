/*
 * Builds a QFont from a part's LOGFONTA and measures Windows-1251 strings with it. MakeFont
 * settles the pixel height and takes the other settings from BaseFont. The width, height and
 * ascent functions then measure on the 1 × 1 image of MeasureDevice, whose resolution equals that
 * of the images DeviceImage gives for drawing. Bytes reach Qt only through FromCp1251.
 */
#include "vector/text/TextFont.h"

#include <QFontMetrics>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Cp1251.h"

namespace ov::text {

namespace {

// 96 ÷ 0.0254 m is 3779.5, rounded up to whole dots.
constexpr int kDotsPerMeter = 3780;   // 96 dpi
// Far above any label, and small enough that one character never asks for a huge bitmap.
constexpr int kMaxPixelHeight = 4096;

QFont BaseFont(const ov::LOGFONTA& lf)
{
    QFont font;
    // One byte more than the 32 of the field, so a name that fills it without a zero still ends.
    char face[33] = {};
    for (int i = 0; i < 32 && lf.lfFaceName[i]; ++i)
        face[i] = lf.lfFaceName[i];
    if (face[0])
        font.setFamily(FromCp1251(face, -1));
    // Zero or less means the normal weight, 400; other values are held to 1-1000, the range QFont
    // accepts.
    int weight = lf.lfWeight <= 0 ? 400 : lf.lfWeight;
    weight = weight < 1 ? 1 : (weight > 1000 ? 1000 : weight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    font.setKerning(false);
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferNoShaping | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

}  // namespace

QImage MeasureDevice()
{
    return DeviceImage(1, 1);
}

QImage DeviceImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
}

bool MakeFont(tagOV_FONT_ATTRIBUTES& a, int dpiY, QFont* out)
{
    if (a.size != 0) {
        // A size of 240 at 96 dpi gives 240 × 96 ÷ 1440 = 16, stored as -16: negative heights are
        // the character height without the cell's extra.
        a.lf.lfHeight = -ov::MulDiv(a.size, dpiY, 1440);
        a.lf.lfWidth = 0;
    }
    const int32_t h = a.lf.lfHeight;
    if (h < -kMaxPixelHeight || h > kMaxPixelHeight)
        return false;
    QFont font = BaseFont(a.lf);
    if (h < 0) {
        font.setPixelSize(-h);
    } else if (h > 0) {
        // A positive height is the cell: ascent plus descent.
        font.setPixelSize(h);
        const QImage device = MeasureDevice();
        const QFontMetrics m(font, &device);
        // The size is scaled by the measured cell: for h = 20 and a cell of 25 pixels it becomes
        // 20 × 20 ÷ 25 = 16.
        const int cell = m.ascent() + m.descent();
        if (cell > 0 && cell != h)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * h / cell))));
    } else {
        // Height 0 falls back to 12 points, 16 pixels at 96 dpi.
        font.setPixelSize(ov::MulDiv(12, dpiY, 72));
    }
    *out = font;
    return true;
}

QString FromCp1251(const char* bytes, int count)
{
    QString s;
    if (!bytes)
        return s;
    if (count < 0)
        count = static_cast<int>(std::strlen(bytes));
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s.append(QChar(static_cast<char16_t>(ov::Cp1251ByteToCodePoint(static_cast<uint8_t>(bytes[i])))));
    return s;
}

int TextWidth(const QFont& font, const char* bytes, int count)
{
    if (count <= 0)
        return 0;
    const QImage device = MeasureDevice();
    return QFontMetrics(font, &device).horizontalAdvance(FromCp1251(bytes, count));
}

int TextHeight(const QFont& font)
{
    const QImage device = MeasureDevice();
    return QFontMetrics(font, &device).height();
}

int TextAscent(const QFont& font)
{
    const QImage device = MeasureDevice();
    return QFontMetrics(font, &device).ascent();
}

}  // namespace ov::text
