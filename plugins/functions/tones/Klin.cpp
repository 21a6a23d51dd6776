/*
 * Paints a linear ramp between black and one colour by building an image of the widget's size in
 * Render, which paintEvent then draws unless it is null.
 */
#include "Klin.h"

#include <QPainter>

#include <cmath>

namespace tones {

namespace {

// The drawn component: truncated toward zero, low byte kept.
int KlinByte(double v)
{
    // A value above 255 would wrap, 300 giving 44. A tiny negative remainder from repeated
    // subtraction truncates to 0, not to 255.
    return static_cast<int>(static_cast<int64_t>(std::trunc(v)) & 0xFF);
}

}  // namespace

CKlin::CKlin(QWidget* parent)
    : QWidget(parent)
{
}

void CKlin::SetColor(uint32_t colour)
{
    m_red = static_cast<uint8_t>(colour & 0xFF);
    m_green = static_cast<uint8_t>((colour >> 8) & 0xFF);
    m_blue = static_cast<uint8_t>((colour >> 16) & 0xFF);
    update();
}

QImage CKlin::Render(int w, int h) const
{
    if ((m_orientation != 0 && m_orientation != 1) || w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    const double R = m_red;
    const double G = m_green;
    const double B = m_blue;
    if (m_orientation == 0) {
        double r = 0;
        double g = 0;
        double b = 0;
        for (int x = 0; x < w; ++x) {
            // The pixel is drawn before the step, so the full colour is never reached: red 255
            // over a width of 4 gives 0, 63, 127, 191.
            const QRgb c = qRgb(KlinByte(r), KlinByte(g), KlinByte(b));
            for (int y = 0; y < h; ++y)
                image.setPixel(x, y, c);
            r += R / w;
            g += G / w;
            b += B / w;
        }
    } else {
        // Downwards the ramp starts at the full colour in the top row and darkens: 255, 191, 127,
        // 63 for a height of 4.
        for (int x = 0; x < w; ++x) {
            double r = R;
            double g = G;
            double b = B;
            for (int y = 0; y < h; ++y) {
                image.setPixel(x, y, qRgb(KlinByte(r), KlinByte(g), KlinByte(b)));
                r -= R / h;
                g -= G / h;
                b -= B / h;
            }
        }
    }
    return image;
}

void CKlin::paintEvent(QPaintEvent*)
{
    try {
        const QImage image = Render(width(), height());
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    } catch (...) {
    }
}

}  // namespace tones
