/*
 * Holds a set of transfer curves, evaluates them and edits the current one from mouse positions.
 * SetInputLimits and SetOutputLimits record nominal ranges, InitCurve turns them into working
 * limits and end points, and SetCurrentCurve copies them to the view. SetClientSize derives the
 * units per pixel from that view, so it has to run again after a change of current curve or size.
 * MouseMove finds the hot point, LeftButtonDown starts dragging it or adds a new one, and EndDrag
 * can select it. Points 0 and 1 have to stay the end points, as the editing code addresses them by
 * position.
 */
#include "CurveModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tones {

namespace {

// A client coordinate from a value that may be huge or not a number.
int CurvePixel(double v)
{
    // NaN compares false and goes to the negative side. The maps get here when they divide by zero
    // units per pixel.
    if (!std::isfinite(v))
        return v > 0 ? 1000000000 : -1000000000;
    // Clamped before the cast, since converting a double outside int's range is undefined; 1e9
    // also leaves room for the offset the callers add.
    return static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9)));
}

// Unlike std::clamp this is defined for lo above hi, where it gives hi. NaN passes through, as
// both comparisons fail.
double HoldBetween(double v, double lo, double hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

}  // namespace

// Both axes and the limits share one range: over 0..255 an x of 51 becomes 0.2. The span must not
// be zero, and defaultLimits stays in value units.
int CCurve::Normalize(double minimum, double maximum)
{
    const double span = maximum - minimum;
    for (CPare& p : points) {
        p.x = (p.x - minimum) / span;
        p.y = (p.y - minimum) / span;
    }
    for (double& v : limits)
        v = (v - minimum) / span;
    return static_cast<int>(points.size());
}

int CCurve::Denormalize(double minimum, double maximum)
{
    const double span = maximum - minimum;
    for (CPare& p : points) {
        p.x = p.x * span + minimum;
        p.y = p.y * span + minimum;
    }
    for (double& v : limits)
        v = v * span + minimum;
    return static_cast<int>(points.size());
}

double ChannelMargin(bool integerValues, double minimum, double maximum)
{
    if (integerValues)
        return 1.0;
    const double span = maximum - minimum;
    if (!(span > 0) || !std::isfinite(span))
        return 1.0;
    // A span of 1 gives 0.001, while 5000 would give 5 and is cut to 1.
    return std::min(1.0, span / 1000.0);
}

double CCurve::Margin() const
{
    return ChannelMargin(integerValues != 0, defaultLimits[kDefInMin], defaultLimits[kDefInMax]);
}

// Negative counts become 0. Existing curves within the count are kept, and added ones have no
// points until InitCurve runs.
void CFunctionCurves::SetCurveCount(int count)
{
    m_curves.resize(static_cast<size_t>(std::max(count, 0)));
    if (m_current >= GetCurveCount())
        m_current = -1;
}

void CFunctionCurves::SetCurve(int index, const CCurve& curve)
{
    // A bad index throws here, while the limit, flag and colour setters ignore it.
    m_curves.at(static_cast<size_t>(index)) = curve;
}

const CCurve& CFunctionCurves::GetCurve(int index) const
{
    return m_curves.at(static_cast<size_t>(index));
}

void CFunctionCurves::SetInputLimits(int index, double minimum, double maximum)
{
    if (index < 0 || index >= GetCurveCount())
        return;
    m_curves[static_cast<size_t>(index)].defaultLimits[kDefInMin] = minimum;
    m_curves[static_cast<size_t>(index)].defaultLimits[kDefInMax] = maximum;
}

void CFunctionCurves::SetOutputLimits(int index, double minimum, double maximum)
{
    if (index < 0 || index >= GetCurveCount())
        return;
    m_curves[static_cast<size_t>(index)].defaultLimits[kDefOutMin] = minimum;
    m_curves[static_cast<size_t>(index)].defaultLimits[kDefOutMax] = maximum;
}

void CFunctionCurves::SetIntegerValues(int index, uint32_t flag)
{
    if (index >= 0 && index < GetCurveCount())
        m_curves[static_cast<size_t>(index)].integerValues = flag;
}

void CFunctionCurves::SetCurveColor(int index, uint32_t colour)
{
    if (index >= 0 && index < GetCurveCount())
        m_curves[static_cast<size_t>(index)].colour = colour;
}

uint32_t CFunctionCurves::GetCurveColor(int index) const
{
    return index >= 0 && index < GetCurveCount() ? m_curves[static_cast<size_t>(index)].colour : 0;
}

void CFunctionCurves::InitCurve(int index)
{
    if (index < 0 || index >= GetCurveCount())
        return;
    CCurve& c = m_curves[static_cast<size_t>(index)];
    // The working limits are overwritten even when the curve has points, but points are created
    // just for an empty curve. That is why the reset methods clear the points before they call
    // this.
    c.limits[kInMin] = c.defaultLimits[kDefInMin];
    c.limits[kInMax] = c.defaultLimits[kDefInMax];
    c.limits[kOutMin] = c.defaultLimits[kDefOutMin];
    c.limits[kOutMax] = c.defaultLimits[kDefOutMax];
    if (c.points.empty()) {
        c.points.emplace_back(c.defaultLimits[kDefInMin], c.defaultLimits[kDefOutMin]);
        c.points.emplace_back(c.defaultLimits[kDefInMax], c.defaultLimits[kDefOutMax]);
    }
}

void CFunctionCurves::InitCurves()
{
    for (int i = 0; i < GetCurveCount(); ++i)
        InitCurve(i);
}

void CFunctionCurves::SetCurrentCurve(int index)
{
    // An invalid index keeps the former curve current but still repaints.
    if (index >= 0 && index < GetCurveCount()) {
        m_current = index;
        const CCurve& c = m_curves[static_cast<size_t>(index)];
        std::copy(c.defaultLimits, c.defaultLimits + 4, m_view);
        m_hot = -1;
        m_selected = -1;
        m_dragging = 0;
    }
    Repaint();
}

void CFunctionCurves::SetInputRange(int index, double minimum, double maximum)
{
    if (index < 0 || index >= GetCurveCount())
        return;
    CCurve& c = m_curves[static_cast<size_t>(index)];
    c.limits[kInMin] = minimum;
    c.limits[kInMax] = maximum;
    if (c.points.size() >= 2) {
        // The end points move with the limits; otherwise Evaluate would stop at one x and the
        // curve would end at another.
        c.points[0].x = minimum;
        c.points[1].x = maximum;
    }
    if (index == m_current) {
        Repaint();
        Changed();
    }
}

void CFunctionCurves::ResetCurve(int index)
{
    m_curves.at(static_cast<size_t>(index)).points.clear();
    if (index == m_current) {
        m_selected = -1;
        m_hot = -1;
    }
    InitCurve(index);
    Repaint();
}

void CFunctionCurves::ResetCurves()
{
    for (CCurve& c : m_curves)
        c.points.clear();
    m_selected = -1;
    m_hot = -1;
    InitCurves();
    Repaint();
}

// Lagrange interpolation: one polynomial through the points, whatever their order. With (0, 0),
// (100, 100), (50, 70) and x = 25 the terms are 0, 100 * -0.125 and 70 * 0.75, which sum to 40. A
// curve without points gives 0 before the output limits apply.
double CFunctionCurves::Evaluate(int index, double x) const
{
    const CCurve& c = m_curves.at(static_cast<size_t>(index));
    x = HoldBetween(x, c.limits[kInMin], c.limits[kInMax]);
    double y = 0.0;
    const size_t n = c.points.size();
    if (n == 1) {
        y = c.points[0].y;
    } else if (n > 1) {
        for (size_t i = 0; i < n; ++i) {
            double numerator = 1.0;
            double denominator = 1.0;
            for (size_t j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                numerator *= x - c.points[j].x;
                denominator *= c.points[i].x - c.points[j].x;
            }
            y += c.points[i].y * (numerator / denominator);
        }
    }
    // Two points with the same x make a zero denominator, and the sum can turn into NaN.
    // HoldBetween would let that through, so the lower output limit is returned. Infinities and
    // polynomial overshoot are cut by the hold below.
    if (std::isnan(y))
        return c.limits[kOutMin];
    return HoldBetween(y, c.limits[kOutMin], c.limits[kOutMax]);
}

void CFunctionCurves::ScaleCurves(double minimum, double maximum)
{
    for (CCurve& c : m_curves)
        c.Denormalize(minimum, maximum);
}

double CFunctionCurves::PixelToInput(int x, uint32_t* integerFlag) const
{
    if (integerFlag && m_current >= 0)
        *integerFlag = m_curves.at(static_cast<size_t>(m_current)).integerValues;
    // For a client width of 259 the plot is 255 pixels wide, so a view of 0..255 has 1 unit per
    // pixel and x = 102 gives 100.
    return HoldBetween((x - 2) * m_unitsX + m_view[kDefInMin], m_view[kDefInMin], m_view[kDefInMax]);
}

double CFunctionCurves::PixelToOutput(int y, uint32_t* integerFlag) const
{
    if (integerFlag && m_current >= 0)
        *integerFlag = m_curves.at(static_cast<size_t>(m_current)).integerValues;
    // Client y grows downwards, so the bottom edge stands for the output minimum.
    return HoldBetween((m_bottom - y) * m_unitsY + m_view[kDefOutMin], m_view[kDefOutMin], m_view[kDefOutMax]);
}

void CFunctionCurves::SetClientSize(int width, int height)
{
    m_left = 2;
    m_top = 2;
    m_right = width - 2;
    m_bottom = height - 2;
    m_unitsX = m_right != m_left ? (m_view[kDefInMax] - m_view[kDefInMin]) / (m_right - m_left) : 0.0;
    m_unitsY = m_bottom != m_top ? (m_view[kDefOutMax] - m_view[kDefOutMin]) / (m_bottom - m_top) : 0.0;
}

int CFunctionCurves::InputToX(double v) const
{
    return CurvePixel((v - m_view[kDefInMin]) / m_unitsX) + 2;
}

int CFunctionCurves::OutputToY(double v) const
{
    return m_bottom - CurvePixel((v - m_view[kDefOutMin]) / m_unitsY);
}

void CFunctionCurves::Changed()
{
    if (onChange)
        onChange(this);
}

void CFunctionCurves::MouseMove(int x, int y)
{
    if (m_current >= 0) {
        CCurve& c = m_curves.at(static_cast<size_t>(m_current));
        if (!m_dragging) {
            m_hot = -1;
            // Points are tested in index order, so an end point wins over an added one lying on
            // it. The box is half open: a point at pixel 100 is hit from 95 to 104.
            for (size_t i = 0; i < c.points.size(); ++i) {
                const int X = InputToX(c.points[i].x);
                const int Y = OutputToY(c.points[i].y);
                if (x >= X - 5 && x < X + 5 && y >= Y - 5 && y < Y + 5) {
                    m_hot = static_cast<int>(i);
                    ShowDragCursor();
                    break;
                }
            }
        } else if (m_hot >= 0 && static_cast<size_t>(m_hot) < c.points.size()) {
            CPare& p = c.points[static_cast<size_t>(m_hot)];
            p.x = HoldBetween(p.x + (x - m_lastX) * m_unitsX, m_view[kDefInMin], m_view[kDefInMax]);
            p.y = HoldBetween(p.y - (y - m_lastY) * m_unitsY, m_view[kDefOutMin], m_view[kDefOutMax]);
            if (m_hot == 0 && c.points.size() > 1) {
                // The lower end point stays left of the upper one by the margin, and no higher:
                // with the upper at 200 on an integer channel, a drag to 230 ends at 199. The
                // limits follow, so that Evaluate holds its input and output at the end points.
                p.x = std::min(p.x, c.points[1].x - c.Margin());
                p.y = std::min(p.y, c.points[1].y);
                c.limits[kInMin] = p.x;
                c.limits[kOutMin] = p.y;
            } else if (m_hot == 1) {
                p.x = std::max(p.x, c.points[0].x + c.Margin());
                p.y = std::max(p.y, c.points[0].y);
                c.limits[kInMax] = p.x;
                c.limits[kOutMax] = p.y;
            }
            m_lastX = x;
            m_lastY = y;
            Repaint();
            Changed();
        }
    }
    if (onCursor)
        onCursor(this, x, y);
}

void CFunctionCurves::LeftButtonDown(int x, int y)
{
    if (m_current < 0)
        return;
    CCurve& c = m_curves.at(static_cast<size_t>(m_current));
    if (m_hot < 0) {
        // m_hot comes from the last MouseMove, so a move has to precede the click. Appending keeps
        // the end points at 0 and 1; the new point is selected, but no drag starts.
        c.points.emplace_back(PixelToInput(x), PixelToOutput(y));
        m_selected = static_cast<int>(c.points.size()) - 1;
        Repaint();
        Changed();
        TakeFocus();
        return;
    }
    m_dragging = 1;
    m_lastX = x;
    m_lastY = y;
    TakeFocus();
}

void CFunctionCurves::EndDrag()
{
    if (m_current < 0)
        return;
    if (m_dragging) {
        m_dragging = 0;
        Changed();
    }
    // Selection happens on release and leaves out the end points, so DeleteSelectedPoint doesn't
    // remove them.
    if (m_hot > 1 && m_hot != m_selected) {
        m_selected = m_hot;
        Repaint();
    }
}

void CFunctionCurves::DeleteSelectedPoint()
{
    if (m_current < 0)
        return;
    CCurve& c = m_curves.at(static_cast<size_t>(m_current));
    if (m_selected > 1 && static_cast<size_t>(m_selected) < c.points.size())
        c.points.erase(c.points.begin() + m_selected);
    // The hot point may have been the one removed; the next move finds it again.
    m_hot = -1;
    // After an erase the following point takes over this index and would otherwise appear
    // selected.
    m_selected = -1;
    Changed();
    Repaint();
}

}  // namespace tones
