/*
 * Converts between ground and client coordinates for the text layer. A ViewMap settles its path
 * once, when constructed: the installed link answers for the view, or a copy of the document's
 * georeference, zoom and scroll origin does. A copy goes stale once the view scrolls or zooms, so
 * a ViewMap should be short-lived.
 */
#include "vector/text/TextView.h"

#include <atomic>
#include <cmath>

#include "context/Document.h"
#include "context/View.h"
#include "geo/GeoInfo.h"

namespace ov::text {

namespace {
std::atomic<TextViewOf> g_link{nullptr};
}

void SetTextViewLink(TextViewOf link)
{
    g_link.store(link);
}

int DeviceInt(double v)
{
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. The negated tests below also catch NaN, which
    // gives -2147483647.
    const double t = std::trunc(v + 0.5);
    if (!(t > -2147483647.0))
        return -2147483647;
    if (!(t < 2147483647.0))
        return 2147483647;
    return static_cast<int>(t);
}

ViewMap::ViewMap(Ckor_View* view)
    : m_view(view)
{
    if (!view)
        return;
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
    // link.
    if (const TextViewOf f = g_link.load())
        m_link = f(view);
    if (m_link) {
        m_valid = true;
        return;
    }
    Ckor_Document* doc = view->GetDocument();
    CGeoInfo* geo = doc ? doc->GetDocGeoInfo() : nullptr;
    m_zoom = view->GetZoom();
    if (geo) {
        m_left = geo->upperLeftX;
        m_top = geo->upperLeftY;
        m_pw = geo->pixelWidth;
        m_ph = geo->pixelHeight;
    }
    const tagOV_POINT64 origin = view->GetOrigin();
    m_ox = static_cast<double>(origin.x);
    m_oy = static_cast<double>(origin.y);
    // Both conversions divide by these values, so callers check Valid() first.
    m_valid = m_pw != 0.0 && m_ph != 0.0 && m_zoom > 0.0 && std::isfinite(m_pw) && std::isfinite(m_ph);
}

void ViewMap::ToClient(double x, double y, double* cx, double* cy) const
{
    if (m_link) {
        m_link->GeoToClient(x, y, cx, cy);
        return;
    }
    *cx = (x - m_left) / m_pw * m_zoom - m_ox;
    *cy = (m_top - y) / m_ph * m_zoom - m_oy;
}

ov::POINT ViewMap::ToClientPoint(double x, double y) const
{
    double cx = 0, cy = 0;
    ToClient(x, y, &cx, &cy);
    return ov::POINT{DeviceInt(cx), DeviceInt(cy)};
}

void ViewMap::ToGeo(double cx, double cy, double* x, double* y) const
{
    if (m_link) {
        m_link->ClientToGeo(cx, cy, x, y);
        return;
    }
    *x = m_left + (cx + m_ox) / m_zoom * m_pw;
    *y = m_top - (cy + m_oy) / m_zoom * m_ph;
}

int ViewMap::HasWindow() const
{
    return m_link ? m_link->HasWindow() : (m_view ? 1 : 0);
}

void ViewMap::Redraw() const
{
    if (m_link)
        m_link->RedrawView();
}

}  // namespace ov::text
