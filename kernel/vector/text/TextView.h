#pragma once
// What the text layer needs of a map view beyond Ckor_View: the conversion between ground and
// client coordinates at the view's scroll and zoom, whether the view's window still exists,
// and a whole redraw. The views install a link that gives these for a Ckor_View; without one
// (a view that has not installed it) the conversion follows the document's georeference, the
// view's zoom and its scroll origin, and the window is taken to exist.

#include <cstdint>

#include "core/GeometryRecords.h"
#include "platform/Dib.h"

class Ckor_View;

namespace ov::text {

class TextViewCoords {
public:
    virtual ~TextViewCoords() = default;
    // Client coordinates as reals (x right, y down).
    virtual void GeoToClient(double x, double y, double* cx, double* cy) = 0;
    virtual void ClientToGeo(double cx, double cy, double* x, double* y) = 0;
    virtual int HasWindow() = 0;
    // Rebuilds and repaints the whole view.
    virtual void RedrawView() = 0;
};

using TextViewOf = TextViewCoords* (*)(Ckor_View* view);
void SetTextViewLink(TextViewOf link);

// The conversions of one view, through its link or from its document.
class ViewMap {
public:
    explicit ViewMap(Ckor_View* view);
    bool Valid() const { return m_valid; }
    void ToClient(double x, double y, double* cx, double* cy) const;
    ov::POINT ToClientPoint(double x, double y) const;
    void ToGeo(double cx, double cy, double* x, double* y) const;
    int HasWindow() const;
    void Redraw() const;

private:
    Ckor_View* m_view;
    TextViewCoords* m_link = nullptr;
    bool m_valid = false;
    double m_left = 0, m_top = 0, m_pw = 1, m_ph = 1, m_zoom = 1;
    double m_ox = 0, m_oy = 0;
};

// A real device coordinate as an integer: add 0.5 and truncate, kept within int.
int DeviceInt(double v);

}  // namespace ov::text
