/*
 * Turns mouse messages into the coordinate readout and into snapping to vertices. Bind comes
 * first, since without a view the handlers do nothing. A move writes the readout, takes the
 * current snap mode and searches around the cursor; a hit is kept, announced and scheduled for
 * painting, where DrawMarker draws it. A click searches again with the mode of the last move. The
 * searches share one hit object, which NextSnapPoint advances from where the last search stopped.
 */
#include "view/OnMouse.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "platform/Numbers.h"
#include "services/AppVariables.h"
#include "view/OrvView.h"

std::string COnMouse::FormatFor(int decimals)
{
    if (decimals < 0 || decimals > 100)
        decimals = 3;
    char buffer[64];
    // The doubled percent signs come out single: 2 decimals give "X: %.2f  Y: %.2f", and 100
    // decimals make only 20 characters.
    std::snprintf(buffer, sizeof buffer, "X: %%.%if  Y: %%.%if", decimals, decimals);
    return buffer;
}

void COnMouse::FormatReadout(char* out, size_t size, int decimals, double x, double y)
{
    if (!out || size == 0)
        return;
    // The same limits as in FormatFor, because Bind stores the setting unchecked in m_decimals.
    if (decimals < 0 || decimals > 100)
        decimals = 3;
    // What snprintf makes of the format, written with ov::WriteFixed: the same digits (both give
    // the exactly rounded fixed form) without printf's cost, which the readout pays at every move.
    // The text is made on the stack and cut to the buffer at the end, as snprintf cuts it.
    char text[2 * 512 + 16];
    // The largest double has 309 digits before the point, so with sign, point and 100 decimals a
    // number takes at most 411 bytes of its 512; the 16 extra cover the 8 bytes of labels.
    char* const end = text + sizeof text;
    char* p = text;
    const auto put = [&p, end, decimals](double v) {
        if (char* written = ov::WriteFixed(p, end, v, decimals))
            p = written;
    };
    const auto literal = [&p](const char* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    literal("X: ", 3);
    put(x);
    literal("  Y: ", 5);
    put(y);
    // One byte is kept for the terminator: size 6 turns "X: 1.250" into "X: 1.".
    const size_t n = std::min(static_cast<size_t>(p - text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void COnMouse::Bind(COrvView* view)
{
    m_view = view;
    Ckor_MainApp* app = view ? view->GetApp() : nullptr;
    m_mainFrame = app ? app->GetMainFrame() : nullptr;
    Ckor_Attributes* attributes = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* item =
        attributes ? attributes->Item("География\\Точность представления", "Линейные единицы") : nullptr;
    // Read once per Bind; a later change of the setting shows only after the next Bind.
    const int decimals = item ? item->GetInt() : 3;
    m_format = FormatFor(decimals);
    m_decimals = decimals;
}

int COnMouse::WindowMessage(unsigned int message, unsigned int, int x, int y)
{
    if (message == ov::WM_MOUSEMOVE) {
        MouseMove(x, y);
        return 0;
    }
    if (message == ov::WM_LBUTTONDOWN) {
        LeftButtonDown(x, y);
        return 0;
    }
    return 1;
}

void COnMouse::MouseMove(int x, int y)
{
    if (!m_view)
        return;
    Ckor_MainApp* app = m_view->GetApp();
    const ov::POINT client{x, y};
    COV_Point3DD geo;
    m_view->GetCoordView()->ClientPointToGeo(&client, &geo);
    char text[512];
    FormatReadout(text, sizeof text, m_decimals, geo.x, geo.y);
    // Only a document window's view writes the readout; a preview's never does.
    QWidget* parent = m_view->parentWidget();
    if (app && m_mainFrame && parent && !m_view->IsWindowPreview() &&
        app->GetObjectType(static_cast<const void*>(parent)) == 2)
        // Drawn with the next paint: a repaint at every move would cost more than the move.
        m_mainFrame->SetMessageBarTextDeferred(text, 1);
    m_mouseX = x;
    m_mouseY = y;
    if (m_markerDrawn)
        EraseMarker();
    m_snapFound = 0;
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    // Read at every move, so switching snapping on or off works from the next move; without
    // application variables it is off.
    m_snapMode = variables ? variables->GetSnapMode() : 0;
    if (m_snapMode && Search(x, y)) {
        m_snapFound = 1;
        m_snapped = m_hit.GetRecord()->hit;
        m_markerDrawn = 1;
        const CPare p(m_snapped.x, m_snapped.y);
        COV_Point64 c;
        m_view->GetCoordView()->GeoPointToClient(&p, &c);
        // The square is 41 pixels wide (2 * 20 + 1), matching the arms of 20 pixels on both sides
        // of the centre.
        m_view->viewport()->update(static_cast<int>(c.x) - m_halfSize, static_cast<int>(c.y) - m_halfSize,
                                   2 * m_halfSize + 1, 2 * m_halfSize + 1);
        // Listeners get the address of the shared hit, whose contents the next search overwrites.
        if (app)
            app->SendMessageToFunctions(FNMSG_SNAP_MOVE, reinterpret_cast<intptr_t>(&m_hit), 0,
                                        static_cast<Ckor_View*>(m_view));
    }
}

void COnMouse::EraseMarker()
{
    const CPare p(m_snapped.x, m_snapped.y);
    COV_Point64 c;
    m_view->GetCoordView()->GeoPointToClient(&p, &c);
    m_markerDrawn = 0;
    // Positions far outside are skipped before the cast to int.
    if (c.x > -100000 && c.x < 100000 && c.y > -100000 && c.y < 100000)
        m_view->viewport()->repaint(static_cast<int>(c.x) - m_halfSize, static_cast<int>(c.y) - m_halfSize,
                                    2 * m_halfSize + 1, 2 * m_halfSize + 1);
}

void COnMouse::LeftButtonDown(int x, int y)
{
    if (!m_view)
        return;
    // The detail frame takes the press first while the default tool is on.
    if (ov::ViewChip* chip = m_view->GetChip())
        chip->LeftButtonDown(x, y);
    m_mouseX = x;
    m_mouseY = y;
    m_snapFound = 0;
    if (m_snapMode && Search(x, y)) {
        m_snapFound = 1;
        if (Ckor_MainApp* app = m_view->GetApp())
            app->SendMessageToFunctions(FNMSG_SNAP_CLICK, reinterpret_cast<intptr_t>(&m_hit), 0,
                                        static_cast<Ckor_View*>(m_view));
    }
}

int COnMouse::Search(int x, int y)
{
    m_hit.Reset();
    const ov::POINT client{x, y};
    COV_Point3DD geo;
    m_view->GetCoordView()->ClientPointToGeo(&client, &geo);
    // Five pixels in map units: at 2 units per pixel the tolerance and the smallest object size
    // are both 10.
    const double tolerance = 5 * m_view->GetCoordView()->GetPixelSize().x;
    tagOV_POINT3DD at{geo.x, geo.y, 0.0};
    m_hit.SetPoint(&at, tolerance);
    m_hit.SetMinObjSize(tolerance);
    return m_view->GetFirstHitTestPoint(&m_hit);
}

void COnMouse::DrawMarker(QPainter& painter)
{
    if (!m_snapFound || !m_snapMode || !m_view)
        return;
    const CPare p(m_snapped.x, m_snapped.y);
    COV_Point64 c;
    m_view->GetCoordView()->GeoPointToClient(&p, &c);
    if (c.x < -100000 || c.x > 100000 || c.y < -100000 || c.y > 100000)
        return;
    const int x = static_cast<int>(c.x);
    const int y = static_cast<int>(c.y);
    painter.save();
    // The opaque background fills the gaps between the white dots with black, so the cross shows
    // on light and dark maps.
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBackground(Qt::black);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.drawLine(x, y - m_halfSize, x, y + m_halfSize);
    painter.drawLine(x - m_halfSize, y, x + m_halfSize, y);
    painter.restore();
}

int COnMouse::FirstSnapPoint(Ckor_HitTestPoint* out)
{
    if (m_snapFound && out)
        *out = m_hit;
    return m_snapFound;
}

int COnMouse::NextSnapPoint(Ckor_HitTestPoint* out)
{
    if (!m_view)
        return 0;
    // The search goes on in m_hit itself, so the caller does not have to hand back its copy to
    // continue.
    const int r = m_view->GetNextHitTestPoint(&m_hit);
    if (r && out)
        *out = m_hit;
    return r;
}
