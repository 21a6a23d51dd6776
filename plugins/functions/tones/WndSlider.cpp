/*
 * Draws the thumbs and turns left-button drags into values. A press picks a thumb, each move maps
 * the pointer's column to a value held between the neighbouring thumbs, and the release ends the
 * drag. OnThumbChanging follows a stored move and OnThumbChanged the release after one, while
 * SetValue repaints without a callback. Thumb numbers start at 1, so m_selected uses 0 for no
 * thumb held.
 */
#include "WndSlider.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tones {

namespace {

// The thumb, an upward triangle whose apex marks the value: '.' black, W white, G grey 808080,
// L light grey C0C0C0; where the mask is clear the background stays.
constexpr const char* kThumbMask[9] = {
    "...##....", "...##....", "..####...", "..####...", ".######..",
    ".######..", "########.", "########.", "#########",
};
constexpr const char* kThumbImage[9] = {
    "...W.....", "...W.....", "..WGG....", "..WGG....", ".WGGGG...",
    ".WGGGG...", "WGGGGGG..", "WGGGGGG..", "L.......G",
};

QImage MakeThumb()
{
    QImage thumb(9, 9, QImage::Format_ARGB32);
    thumb.fill(Qt::transparent);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            if (kThumbMask[y][x] != '#')
                continue;
            // qRgb gives full alpha, so masked cells are opaque over the transparent fill.
            QRgb colour = qRgb(0, 0, 0);
            switch (kThumbImage[y][x]) {
            case 'W': colour = qRgb(255, 255, 255); break;
            case 'G': colour = qRgb(0x80, 0x80, 0x80); break;
            case 'L': colour = qRgb(0xC0, 0xC0, 0xC0); break;
            default: break;
            }
            thumb.setPixel(x, y, colour);
        }
    return thumb;
}

}  // namespace

CWndSlider::CWndSlider(QWidget* parent)
    : QWidget(parent)
    , m_thumb(MakeThumb())
{
}

void CWndSlider::SetRange(double minimum, double maximum)
{
    // An empty or reversed range would divide by zero in the position maps.
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    m_minimum = minimum;
    m_maximum = maximum;
}

void CWndSlider::SetThumbCount(int count)
{
    if (count > 0)
        m_count = count;
    if (m_count < 2) {
        m_values.assign(1, m_minimum);
        return;
    }
    // Three thumbs on 0 to 100 get 0, 50 and 100; a count of 0 or less spreads the present thumbs
    // again.
    m_values.resize(static_cast<size_t>(m_count));
    for (int i = 0; i < m_count; ++i)
        m_values[static_cast<size_t>(i)] = m_minimum + (m_maximum - m_minimum) * i / (m_count - 1);
}

void CWndSlider::SetValue(int thumb, double value)
{
    if (thumb < 1 || thumb > m_count)
        return;
    m_values[static_cast<size_t>(thumb - 1)] = std::clamp(value, m_minimum, m_maximum);
    update();
}

double CWndSlider::GetValue(int thumb) const
{
    return m_values[static_cast<size_t>(std::max(1, std::min(thumb, m_count)) - 1)];
}

int CWndSlider::ValueToPosition(double value) const
{
    const int w = m_thumb.width();
    const int W = width();
    // A client no wider than the thumb puts every value at the thumb's half.
    if (W <= w)
        return w / 2;
    // At width 109 the 9-pixel thumb has 100 columns of travel, so on 0 to 100 the value 50 lands
    // at 4 + 50 = 54, and so does 50.7.
    const double offset = std::trunc((W - w) * (value - m_minimum) / (m_maximum - m_minimum));
    if (!std::isfinite(offset))
        return w / 2;
    // A value stored before SetRange moved the range can lie far outside it; the clamp keeps the
    // cast to int defined.
    return w / 2 + static_cast<int>(std::clamp(offset, -1e6, 1e6));
}

double CWndSlider::PositionToValue(int x) const
{
    const int w = m_thumb.width();
    const int W = width();
    if (W <= w)
        return m_minimum;
    // Not clamped: at width 109 on 0 to 100, column 0 gives -4, which the drag then limits through
    // ConstrainValue.
    return static_cast<double>(x - w / 2) * (m_maximum - m_minimum) / (W - w) + m_minimum;
}

double CWndSlider::ConstrainValue(int thumb, double value) const
{
    const double upper = thumb < m_count ? GetValue(thumb + 1) - m_margin : m_maximum;
    const double lower = thumb > 1 ? GetValue(thumb - 1) + m_margin : m_minimum;
    // Neighbours at 20 and 60 with a margin of 1 allow 21 to 59. If they leave no room, the lower
    // limit wins because it is checked last.
    if (value >= upper)
        value = upper;
    if (value <= lower)
        value = lower;
    return value;
}

void CWndSlider::DrawThumb(QPainter& painter, int thumb)
{
    const int x = ValueToPosition(GetValue(thumb));
    painter.drawImage(x - m_thumb.width() / 2, 0, m_thumb);
}

void CWndSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int t = 1; t <= m_count; ++t)
        if (t != m_selected)
            DrawThumb(painter, t);
    if (m_selected >= 1 && m_selected <= m_count)
        DrawThumb(painter, m_selected);
}

void CWndSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = static_cast<int>(event->position().x());
    const int half = m_thumb.width() / 2;
    int best = half;
    int chosen = 0;
    for (int t = 1; t <= m_count; ++t) {
        const int c = ValueToPosition(GetValue(t));
        if (!(c - half < x && x < c + half))
            continue;
        const int distance = std::abs(x - c);
        // Equal distances go to the later thumb, so of several at one place the highest number is
        // taken unless the break below stops the search.
        if (distance <= best) {
            chosen = t;
            best = distance;
        }
        // The thumb the previous press took is preferred over the ones after it.
        if (chosen == m_lastSelected && chosen != 0)
            break;
    }
    // The press's own mouse grab holds the pointer until the release.
    if (chosen)
        m_moved = 0;
    m_lastSelected = m_selected;
    m_selected = chosen;
    update();
}

void CWndSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selected || event->buttons() != Qt::LeftButton
        || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        return;
    const int w = m_thumb.width();
    if (width() <= w)
        return;
    double v = PositionToValue(static_cast<int>(event->position().x()));
    v = ConstrainValue(m_selected, v);
    // A drag pushed against a limit ends here, without a callback or setting m_moved.
    if (v == GetValue(m_selected))
        return;
    // Linked end thumbs shift together: with 20 and 60, dragging the first to 25 puts the last at
    // 60 + 25 - 20 = 65. The shift is measured from the held thumb's old value, so that thumb is
    // stored afterwards; a partner pushed out of the range cancels the whole move.
    if (m_linked && (m_selected == 1 || m_selected == m_count)) {
        if (m_selected == 1) {
            const double last = GetValue(m_count) + v - GetValue(1);
            if (last > m_maximum)
                return;
            SetValue(m_count, last);
        }
        if (m_selected == m_count) {
            const double first = GetValue(1) + v - GetValue(m_count);
            if (first < m_minimum)
                return;
            SetValue(1, first);
        }
    }
    SetValue(m_selected, v);
    if (OnThumbChanging)
        OnThumbChanging(this, m_selected);
    m_moved = 1;
}

void CWndSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selected)
        return;
    // The selection is cleared before the callback, so a handler must take the thumb from its
    // argument, as GetSelected() is already 0.
    const int released = m_selected;
    m_lastSelected = released;
    m_selected = 0;
    update();
    if (m_moved && OnThumbChanged)
        OnThumbChanged(this, released);
}

}  // namespace tones
