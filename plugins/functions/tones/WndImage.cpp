/*
 * Paints from a buffer that CreateImage makes at the widget's present size; after a resize the old
 * buffer stays until CreateImage runs again.
 */
#include "WndImage.h"

#include <QPainter>

namespace tones {

CWndImage::CWndImage(QWidget* parent)
    : QWidget(parent)
{
}

void CWndImage::CreateImage()
{
    if (width() < 1 || height() < 1) {
        m_image = QImage();
        return;
    }
    m_image = QImage(width(), height(), QImage::Format_BGR888);
    m_image.fill(Qt::black);
}

void CWndImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

}  // namespace tones
