#pragma once
// The mouse tracker of a map view: writes the cursor's map coordinates into pane 1 of the
// message bar at every mouse move and, while cursor snapping is on, finds the nearest vertex of
// the view's vector layers under the cursor, marks it with a dotted cross and announces it to
// the functions (2001101 on a move, 2001102 on a click).

#include <string>

#include "core/Point.h"
#include "view/HitTestPoint.h"

class COrvView;
class Ckor_MainFrame;
class QPainter;

enum : unsigned int {
    FNMSG_SNAP_MOVE = 2001101,
    FNMSG_SNAP_CLICK = 2001102,
};

class COnMouse {
public:
    static constexpr int kMarkerHalfSize = 20;

    // The view's creation: remembers the view and its main frame, reads the precision setting.
    void Bind(COrvView* view);
    // Mouse move and left button down are handled (0); other messages give 1.
    int WindowMessage(unsigned int message, unsigned int wParam, int x, int y);
    // Draws the marker (at the stored point) on the view's painter after a repaint.
    void DrawMarker(QPainter& painter);
    int FirstSnapPoint(Ckor_HitTestPoint* out);
    int NextSnapPoint(Ckor_HitTestPoint* out);
    int GetSnapMode() const { return m_snapMode; }
    const std::string& GetFormat() const { return m_format; }
    int IsMarkerDrawn() const { return m_markerDrawn; }
    int IsSnapFound() const { return m_snapFound; }
    const COV_Point3DD& GetSnappedPoint() const { return m_snapped; }

    // The readout format for a number of decimals; outside 0 .. 100 gives 3.
    static std::string FormatFor(int decimals);
    // The readout text of a point as the format of FormatFor(decimals) gives it through
    // snprintf, cut to `size` - 1 bytes.
    static void FormatReadout(char* out, size_t size, int decimals, double x, double y);

private:
    int Search(int x, int y);
    void MouseMove(int x, int y);
    void LeftButtonDown(int x, int y);
    // Repaints the square around the marker's point at once.
    void EraseMarker();

    std::string m_format;
    // The decimals m_format was made for.
    int m_decimals = 3;
    int m_snapMode = 0;
    Ckor_HitTestPoint m_hit;
    unsigned char m_markerDrawn = 0;
    COV_Point3DD m_snapped;
    int m_snapFound = 0;
    int m_mouseX = 0;
    int m_mouseY = 0;
    COrvView* m_view = nullptr;
    Ckor_MainFrame* m_mainFrame = nullptr;
    int m_halfSize = kMarkerHalfSize;
};
