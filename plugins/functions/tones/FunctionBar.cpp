/*
 * Paints the current curve on a plain widget and passes the user's input to the inherited
 * CFunctionCurves, which holds the points and the mapping between pixels and values. Painting and
 * Render share one Draw, so a rendered picture matches the screen. Draw hands the widget's size to
 * the model before it reads the plot's edges and scale.
 */
#include "FunctionBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "display/ColorRef.h"

namespace tones {

namespace {

const QColor kBarBackground(0, 63, 63);
const QColor kBarGrid(127, 127, 127);
constexpr int kBarGridStep = 16;

}  // namespace

CFunctionBar::CFunctionBar(QWidget* parent)
    : QWidget(parent)
{
    // Delete reaches the widget only with keyboard focus, and moves without a pressed button
    // arrive only with tracking on.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void CFunctionBar::Repaint()
{
    update();
}

void CFunctionBar::ShowDragCursor()
{
    setCursor(Qt::SizeAllCursor);
}

void CFunctionBar::TakeFocus()
{
    setFocus(Qt::MouseFocusReason);
}

void CFunctionBar::Draw(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), kBarBackground);
    SetClientSize(width(), height());
    painter.setPen(QPen(kBarGrid, 1));
    for (int y = m_top + kBarGridStep; y < m_bottom; y += kBarGridStep)
        painter.drawLine(m_left, y, m_right, y);
    for (int x = m_left + kBarGridStep; x < m_right; x += kBarGridStep)
        painter.drawLine(x, m_top, x, m_bottom);
    if (m_curves.empty() || m_current < 0)
        return;
    const CCurve& c = m_curves.at(static_cast<size_t>(m_current));
    const QColor colour = ov::ToQColor(c.colour);
    painter.setPen(QPen(colour, 1));
    if (m_unitsX > 0 && std::isfinite(m_unitsX)) {
        QPoint last;
        bool first = true;
        // One sample a pixel; bounded by the plot's width.
        const int steps = m_right - m_left + 2;
        for (int i = 0; i <= steps; ++i) {
            const double x = m_view[0] + i * m_unitsX;
            // Sampling runs until x has reached or just passed the view's right edge, so the line
            // meets the border. The negated test also stops on a NaN.
            if (!(x < m_view[2] + m_unitsX))
                break;
            double y = Evaluate(m_current, x);
            y = std::clamp(y, m_view[1], m_view[3]);
            const QPoint at(InputToX(x), OutputToY(y));
            if (!first)
                painter.drawLine(last, at);
            last = at;
            first = false;
        }
    }
    // Both markers cover the same 6 by 6 pixels, X - 3 to X + 2: drawRect with a one-pixel pen
    // paints one pixel more than the 5 it is given.
    for (size_t i = 0; i < c.points.size(); ++i) {
        const int X = InputToX(c.points[i].x);
        const int Y = OutputToY(c.points[i].y);
        if (static_cast<int>(i) == m_selected)
            painter.fillRect(QRect(QPoint(X - 3, Y - 3), QPoint(X + 2, Y + 2)), colour);
        else {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(X - 3, Y - 3, 5, 5);
        }
    }
}

QImage CFunctionBar::Render()
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    Draw(painter);
    return image;
}

void CFunctionBar::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        Draw(painter);
    } catch (...) {
    }
}

void CFunctionBar::mouseMoveEvent(QMouseEvent* event)
{
    try {
        const QPoint at = event->position().toPoint();
        // Cleared before the model sees the move, so a cursor set through ShowDragCursor during
        // that call stays.
        if (!IsDragging())
            unsetCursor();
        MouseMove(at.x(), at.y());
    } catch (...) {
    }
}

void CFunctionBar::mousePressEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::LeftButton)
            LeftButtonDown(event->position().toPoint().x(), event->position().toPoint().y());
    } catch (...) {
    }
}

void CFunctionBar::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::LeftButton)
            EndDrag();
    } catch (...) {
    }
}

void CFunctionBar::keyPressEvent(QKeyEvent* event)
{
    try {
        // Other keys go to the base class, which leaves them unhandled so that Escape and Enter
        // can still reach the parent dialog.
        if (event->key() == Qt::Key_Delete)
            DeleteSelectedPoint();
        else
            QWidget::keyPressEvent(event);
    } catch (...) {
    }
}

}  // namespace tones
