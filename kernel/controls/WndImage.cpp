/*
 * Keeps a pixel buffer, draws it with a ring marker and turns left-button presses and drags into a
 * position. CreateImage sizes the buffer from the window, callers can write it through GetBits or
 * GetRow, Translate may convert it, and painting reads it without a copy. Mouse points go to
 * Report, which stores the position, runs the callback and repaints. CreateImage and Translate
 * request no redraw, and a resize leaves the buffer as it was until CreateImage runs again.
 */
#include "controls/WndImage.h"

#include <algorithm>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ColorPicking.h"

CWndImage::CWndImage(QWidget* parent)
    : QWidget(parent)
    , m_lightPen(QColor(255, 255, 255), 1)
    , m_darkPen(QColor(0, 0, 0), 1)
{
    // Qt then does not clear the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndImage::~CWndImage() = default;

void CWndImage::CreateImage()
{
    m_width = std::max(width(), 0);
    m_height = std::max(height(), 0);
    // Rows are padded to a multiple of four bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
    m_stride = (m_width * 3 + 3) & ~3;
    m_bits.assign(static_cast<size_t>(m_stride) * static_cast<size_t>(m_height), 0);
}

void CWndImage::SetCursorResource(int id)
{
    setCursor(ov::PickerCursor(id));
}

void CWndImage::SetMarker(double x, double y)
{
    m_markerX = static_cast<int>(x * GeometryWidth());
    // y counts upward while widget rows count downward: at geometry height 100, y 0.25 lands on
    // row 75.
    m_markerY = static_cast<int>(GeometryHeight() * (1.0 - y));
    repaint();
}

void CWndImage::Translate(HTRANSFORM transform)
{
    if (!transform || m_bits.empty())
        return;
    ov::TranslateBitmapBits(transform, m_bits.data(), BM_RGBTRIPLETS, m_width, m_height, m_stride, BM_RGBTRIPLETS);
}

void CWndImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!m_bits.empty()) {
        const QImage image(m_bits.data(), m_width, m_height, m_stride, QImage::Format_BGR888);
        // Rows are stored bottom first.
        painter.save();
        // Maps y to m_height - y, so buffer row 0 comes out at the bottom edge.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, m_height));
        painter.drawImage(0, 0, image);
        painter.restore();
    }
    if (m_showMarker && !m_bits.empty()) {
        const int r = m_markerRadius;
        // The pen follows the pixel under the marker, read far enough inside the image.
        const int px = std::clamp(m_markerX, std::min(r, m_width - 1), std::max(m_width - 1 - r, 0));
        const int py = std::clamp(m_markerY, std::min(r, m_height - 1), std::max(m_height - 1 - r, 0));
        const uint8_t* pixel = GetRow(m_height - 1 - std::clamp(py, 0, m_height - 1)) + 3 * std::clamp(px, 0, m_width - 1);
        const int mean = (pixel[0] + pixel[1] + pixel[2]) / 3;
        painter.setPen(mean < 127 ? m_lightPen : m_darkPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPoint(m_markerX, m_markerY), r, r);
    }
}

void CWndImage::Report(QPoint point)
{
    const int w = GeometryWidth();
    const int h = GeometryHeight();
    // The upper bound is w itself, not w - 1, so a drag to the right edge or beyond reports
    // exactly 1.0.
    const int px = std::clamp(point.x(), 0, w);
    const int py = std::clamp(point.y(), 0, h);
    m_markerX = px;
    m_markerY = py;
    m_position[0] = w > 0 ? std::clamp(static_cast<double>(px) / w, 0.0, 1.0) : 0.0;
    m_position[1] = h > 0 ? std::clamp(1.0 - static_cast<double>(py) / h, 0.0, 1.0) : 0.0;
    // Runs before the repaint, so whatever the callback writes into the image shows in the same
    // redraw.
    if (m_callback && parentWidget())
        m_callback(this, parentWidget(), m_position);
    repaint();
}

void CWndImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // A right press while dragging ends the drag as a release would.
        m_tracking = false;
        return;
    }
    // Qt's implicit grab keeps the moves coming to this window until the release.
    m_tracking = true;
    Report(event->position().toPoint());
}

void CWndImage::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && (event->buttons() & Qt::LeftButton))
        Report(event->position().toPoint());
}

void CWndImage::mouseReleaseEvent(QMouseEvent*)
{
    m_tracking = false;
}
