/*
 * Holds numbered series of points and paints the visible ones as bars over a grid. The setters
 * change the series or the range and ask for a repaint. The scale is settled while painting:
 * DrawItem lets PrepareCurve raise the maxima in m_range from the visible series, if the style
 * asks for it, and then turns points into pixels. Callers that add counts with AddToPoint must
 * first size the series with SetCurveSize.
 */
#include "GraphButton.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "display/ColorRef.h"

namespace tones {

namespace {

const QColor kGraphBackground(0, 63, 63);
const QColor kGraphGrid(127, 127, 127);
constexpr double kDefaultBarWidth = 0.9271;

// A device coordinate from a value that may be huge or not a number; false for the latter.
bool GraphPixel(double v, int& out)
{
    if (std::isnan(v))
        return false;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // An infinite value becomes plus or minus 1e9, which fits.
    out = static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9)));
    return true;
}

}  // namespace

GraphButton::GraphButton(QWidget* parent)
    : QWidget(parent)
{
}

GraphButton::~GraphButton() = default;

// Turns the number counted from 1 into an index counted from 0; null for a number with no series.
CGraphCurve* GraphButton::Curve(int curve) const
{
    return curve >= 1 && curve <= GetCurveCount() ? m_curves[static_cast<size_t>(curve - 1)].get() : nullptr;
}

const CGraphCurve* GraphButton::GetCurve(int curve) const
{
    return Curve(curve);
}

// Makes all the missing series up to this number: with one present, asking for 3 adds 2 and 3. New
// ones take the current style as their flags.
void GraphButton::MakeCurves(int curve)
{
    while (GetCurveCount() < curve) {
        auto made = std::make_unique<CGraphCurve>();
        made->colour = 0x0000FF;  // red
        made->flags = m_style;
        m_curves.push_back(std::move(made));
    }
}

void GraphButton::SetPoint(double x, double y, int curve)
{
    if (curve < 1)
        return;
    // Must be read before MakeCurves, which raises the count. A series made just now has no points
    // to search.
    const bool created = curve > GetCurveCount();
    MakeCurves(curve);
    CGraphCurve* c = Curve(curve);
    if (!created) {
        // A point with exactly this x gets the new y; otherwise the point is appended. The points
        // are not sorted.
        for (CPare& p : c->points)
            if (p.x == x) {
                p.y = y;
                update();
                return;
            }
    }
    c->points.emplace_back(x, y);
    update();
}

// Adds to what is there, so a refill needs ClearCurves and SetCurveSize first. The index must lie
// within the current size, and it also becomes the x of the point.
void GraphButton::AddToPoint(int index, double delta, int curve)
{
    CGraphCurve* c = Curve(curve);
    if (!c || index < 0 || static_cast<size_t>(index) >= c->points.size())
        return;
    c->points[static_cast<size_t>(index)].y += delta;
    c->points[static_cast<size_t>(index)].x = index;
    update();
}

void GraphButton::SetCurveSize(int curve, int count)
{
    if (curve < 1)
        return;
    MakeCurves(curve);
    // Growing adds points at 0, 0 and keeps the old ones. A negative count only makes the series.
    if (count >= 0)
        Curve(curve)->points.resize(static_cast<size_t>(count), CPare(0, 0));
    update();
}

void GraphButton::HideCurve(int curve, int hide)
{
    if (CGraphCurve* c = Curve(curve)) {
        if (hide)
            c->flags |= kGraphHidden;
        else
            c->flags &= ~kGraphHidden;
        update();
    }
}

void GraphButton::SetCurveColor(int curve, uint32_t colour)
{
    if (CGraphCurve* c = Curve(curve)) {
        c->colour = colour;
        update();
    }
}

uint32_t GraphButton::GetCurveColor(int curve) const
{
    const CGraphCurve* c = Curve(curve);
    return c ? c->colour : 0;
}

// The series stay with their colours and flags; only their points go.
void GraphButton::ClearCurves(int)
{
    for (auto& c : m_curves)
        c->points.clear();
    update();
}

void GraphButton::SetStyle(uint32_t style)
{
    // A style with a bit of 0x37 replaces those bits in each series, the hidden flag included, so
    // HideCurve has to follow. For 0x1A4 the test gives 0x24 and the flags are rewritten.
    if (style & 0x37)
        for (auto& c : m_curves)
            c->flags = (c->flags & ~0x37u) | style;
    // Bits outside 0x837 are only ever added: the initial 0x100 stays whatever style is set.
    m_style = (m_style & ~0x837u) | style;
    update();
}

void GraphButton::SetBarWidth(double width)
{
    m_barWidth = width;
    update();
}

void GraphButton::SetRange(double xMinimum, double yMinimum, double xMaximum, double yMaximum)
{
    m_range[0] = xMinimum;
    m_range[1] = yMinimum;
    m_range[2] = xMaximum;
    m_range[3] = yMaximum;
    update();
}

// Bit 0x80 lets the x maximum follow the data and bit 0x100 the y maximum. The first series
// restarts the maximum, so it can also shrink; the minima are left alone.
void GraphButton::PrepareCurve(const CGraphCurve& curve, bool first)
{
    if (curve.points.empty())
        return;
    const bool x = (m_style & 0x80) != 0;
    const bool y = (m_style & 0x100) != 0;
    if (first) {
        if (x)
            m_range[2] = curve.points[0].x;
        if (y)
            m_range[3] = curve.points[0].y;
    }
    for (const CPare& p : curve.points) {
        if (x && p.x > m_range[2])
            m_range[2] = p.x;
        if (y && p.y > m_range[3])
            m_range[3] = p.y;
    }
}

void GraphButton::DrawItem(QPainter& painter, const QRect& item)
{
    const int left = item.left();
    const int top = item.top();
    // QRect::right() is one less than left plus width, so the exclusive edges are computed here.
    const int right = item.left() + item.width();
    const int bottom = item.top() + item.height();
    const int width = right - left;
    const int height = bottom - top;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(item, kGraphBackground);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);
    painter.setPen(QPen(kGraphGrid, 1));
    // The rows count from the top and the columns from the right edge. A height of 110 gives a row
    // every 11 pixels.
    for (int r = 0; r < 10; ++r) {
        const int y = top + static_cast<int>(std::trunc(height / 10.0 * r));
        painter.drawLine(left + 1, y, right, y);
    }
    for (int c = 0; c < 10; ++c) {
        const int x = right - static_cast<int>(std::trunc(width / 10.0 * c));
        painter.drawLine(x, top, x, bottom);
    }
    if (!m_curves.empty() && width > 0 && height > 0) {
        // Hidden and empty series are passed over, so the scale fits what is seen.
        bool first = true;
        for (const auto& c : m_curves)
            if (!(c->flags & kGraphHidden) && !c->points.empty()) {
                PrepareCurve(*c, first);
                first = false;
            }
        const double bar = m_barWidth == 0.0 ? kDefaultBarWidth : m_barWidth;
        // An empty range widens as y does, so that nothing divides by zero.
        if (m_range[0] == m_range[2])
            m_range[2] += 1.0;
        const double unitsX = std::fabs(m_range[2] - m_range[0]) / width;
        if (m_range[1] == m_range[3])
            m_range[3] += 100.0;
        const double unitsY = std::fabs(m_range[3] - m_range[1]) / height;
        // The bar is split around x: a width of 2 gives 1 and 1, while the default 0.9271 gives 0
        // and 1, a bar one pixel wide.
        const int halfDown = static_cast<int>(std::trunc(bar / 2));
        const int halfUp = static_cast<int>(std::trunc(std::ceil(bar / 2)));
        for (const auto& c : m_curves) {
            if ((c->flags & kGraphHidden) || c->points.empty())
                continue;
            const QColor colour = ov::ToQColor(c->colour);
            for (const CPare& p : c->points) {
                int x = 0;
                int y = 0;
                // Rounding up keeps small values visible: at 2 units per pixel, a value of 5 gives
                // 3 pixels and a value of 1 still gives 1.
                if (!GraphPixel(std::ceil((p.x - m_range[0]) / unitsX), x)
                    || !GraphPixel(std::ceil((p.y - m_range[1]) / unitsY), y))
                    continue;
                x = left + x;
                y = bottom - y;
                // A bar at or before the axis is moved so that it starts at left + 1 and does not
                // cover the axis line. One beyond the right edge is moved to end exactly there.
                if (x <= left)
                    x = left + halfDown + 1;
                if (x > right)
                    x = right - halfUp;
                y = std::clamp(y, top, bottom);
                if ((c->flags & kGraphBars) && y < bottom)
                    painter.fillRect(QRect(x - halfDown, y, halfDown + halfUp, bottom - y), colour);
            }
        }
    }
    painter.restore();
}

void GraphButton::paintEvent(QPaintEvent*)
{
    // An exception must not pass through Qt's event delivery.
    try {
        QPainter painter(this);
        DrawItem(painter, rect());
    } catch (...) {
    }
}

}  // namespace tones
