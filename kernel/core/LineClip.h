#pragma once
// Clipping of a segment against an axis-parallel window (the line-encoding fast clipping
// method) and small line helpers. The clip window is y-up: top is the largest y, bottom the
// smallest, and its edges belong to it.

#include "core/Point.h"
#include "platform/Dib.h"

namespace fncMath {

class CV_FCclip {
public:
    CV_FCclip() = default;
    ~CV_FCclip() = default;

    void SetClipRect(double left, double top, double right, double bottom)
    {
        m_left = left;
        m_top = top;
        m_right = right;
        m_bottom = bottom;
    }
    // The rectangle's four values as they stand: a y-down rectangle (top < bottom) gives a
    // window in which no point is inside.
    void SetClipRect(const ov::RECT& r) { SetClipRect(r.left, r.top, r.right, r.bottom); }

    int PointInRect(const ov::POINT& p) const { return Inside(p.x, p.y); }
    int PointInRect(const COV_Point3DD& p) const { return Inside(p.x, p.y); }

    // 1 with the four values replaced by the part of the segment inside the window (a single
    // point when it only touches a corner); 0 with the values unchanged when it misses.
    int V_FCclip(double* x0, double* y0, double* x1, double* y1);

private:
    int Inside(double x, double y) const
    {
        return m_left <= x && x <= m_right && m_bottom <= y && y <= m_top ? 1 : 0;
    }

    // Move the first (0) or second (1) point along the line onto an edge.
    void Clip0_Top() { m_x0 += (m_x1 - m_x0) * (m_top - m_y0) / (m_y1 - m_y0); m_y0 = m_top; }
    void Clip0_Bottom() { m_x0 += (m_x1 - m_x0) * (m_bottom - m_y0) / (m_y1 - m_y0); m_y0 = m_bottom; }
    void Clip0_Right() { m_y0 += (m_y1 - m_y0) * (m_right - m_x0) / (m_x1 - m_x0); m_x0 = m_right; }
    void Clip0_Left() { m_y0 += (m_y1 - m_y0) * (m_left - m_x0) / (m_x1 - m_x0); m_x0 = m_left; }
    void Clip1_Top() { m_x1 += (m_x0 - m_x1) * (m_top - m_y1) / (m_y0 - m_y1); m_y1 = m_top; }
    void Clip1_Bottom() { m_x1 += (m_x0 - m_x1) * (m_bottom - m_y1) / (m_y0 - m_y1); m_y1 = m_bottom; }
    void Clip1_Right() { m_y1 += (m_y0 - m_y1) * (m_right - m_x1) / (m_x0 - m_x1); m_x1 = m_right; }
    void Clip1_Left() { m_y1 += (m_y0 - m_y1) * (m_left - m_x1) / (m_x0 - m_x1); m_x1 = m_left; }

    // Runs the clipping steps for a line code; false when the segment is rejected.
    bool ClipByCode(int code);

    double m_x0 = 0.0;
    double m_y0 = 0.0;
    double m_x1 = 0.0;
    double m_y1 = 0.0;
    double m_left = 0.0;
    double m_top = 0.0;
    double m_right = 0.0;
    double m_bottom = 0.0;
};

// 1 when the segment ab meets the y-down rectangle r (whose own point test is half-open).
int IsLineRectIntersection(const ov::POINT& a, const ov::POINT& b, const ov::RECT& r);

// The four corners of a band around p1p2: w1 to the left of the direction at p1 and to the
// right at p2, w2 the other way round; in order around the band when w1 = w2.
void InflateLine(const CPare& p1, const CPare& p2, double w1, double w2, CPare* c1, CPare* c2, CPare* c3, CPare* c4);

// Foot of the perpendicular from p onto the line ab. A line of two equal points has no foot:
// the result is then not finite.
CPare LinePerpendicular(const CPare& a, const CPare& b, const CPare& p);
COV_Point3DD LinePerpendicular(const COV_Point3DD& a, const COV_Point3DD& b, const COV_Point3DD& p);

}  // namespace fncMath
