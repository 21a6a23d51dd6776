#pragma once
// A quadrilateral (at first a rectangle) that turns about an anchor point and is reshaped by
// dragging one of eight handles: corners 0..3 (P0..P3) and sides 4 (P0-P1), 5 (P1-P2),
// 6 (P2-P3) and 7 (P3-P0). A drag is InitTransform (handle) once, then Transform (handle,
// step, ...) with the change since the previous call.

#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"

namespace fncMath {

class CRectTransform : public COV_PolygonD {
public:
    CRectTransform();
    ~CRectTransform();

    // P0 = (left, top), P1 = (right, top), P2 = (right, bottom), P3 = (left, bottom).
    void SetRect(const COV_RectD& rect);
    // Copies the polygon when it has exactly four points; otherwise nothing.
    void SetPolygon(const COV_PolygonD& polygon);
    COV_PolygonD* GetPolygon() { return this; }

    void SetOffsetPoint(const CPare& p) { m_offset = p; }
    void SetOffsetPoint(double x, double y) { m_offset = CPare(x, y); }
    CPare* GetOffsetPoint() { return &m_offset; }
    void SetOffsetPointToCenter();

    // Turns every point about the offset point by `angle` degrees (y-down frame).
    void Rotate(double angle);

    void InitTransform(int handle);
    // Moves the handle by `step`. `anchored` keeps the offset point's relative place (the
    // shape scales about it); `free` moves a corner alone. The last argument is not read.
    void Transform(int handle, const CPare& step, int anchored, int free, int unused = 0);

private:
    CPare Corner(int k) const { return CPare(m_points[k].x, m_points[k].y); }
    void MoveCorner(int k, const CPare& by)
    {
        m_points[k].x += by.x;
        m_points[k].y += by.y;
    }

    CPare m_offset;
    CPare m_ref1;
    CPare m_ref2;
};

}  // namespace fncMath
