// A text item on the ground and in a view: placement of the final bitmap at the binding point,
// drawing with the caret, selection and frame, hit testing, and the caret and selection
// geometry that drawing uses.

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "context/View.h"
#include "display/Blitters.h"
#include "display/MemoryDC.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextView.h"
#include "display/ColorRef.h"

namespace {

// Looks at x and y only; z takes no part in placement.
bool FinitePoint(const tagOV_POINT3DD& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

// Callers divide plane offsets by this value on the way to the ground. At zoom 2 a plane pixel
// then covers half as much ground, so the item keeps its size on screen, while a result of 1 lets
// it grow with the map. A null view also gives 1.
double CTextItem::ViewScale(Ckor_View* view) const
{
    if (!view || (m_state.load() & OV_TEXT_GROUND_SIZE) || view->IsPrinting())
        return 1.0;
    return view->GetZoom();
}

// The tail centre lands exactly on the binding point and other points keep their offset from it.
// With centre x 50, p.x 60, pixelWidth 2 and scale 4, the result is the binding x + 10 * 2 / 4 = +
// 5. The scale must not be zero.
void CTextItem::PlaneToGround(const tagOV_POINT3DD& p, double scale, double* x, double* y)
{
    const COV_Point3DD& c = *m_chain.GetTailCenter();
    *x = m_binding.x - (c.x - p.x) * m_attributes.pixelWidth / scale;
    *y = m_binding.y - (c.y - p.y) * m_attributes.pixelHeight / scale;
}

// Inverse of PlaneToGround: 5 ground units right of the binding, with the same numbers, give 50 +
// 5 * 4 / 2 = 60. It divides by the pixel size, so neither side of that may be zero.
void CTextItem::GroundToPlane(double x, double y, double scale, tagOV_POINT3DD* p)
{
    const COV_Point3DD& c = *m_chain.GetTailCenter();
    p->x = c.x - (m_binding.x - x) * scale / m_attributes.pixelWidth;
    p->y = c.y - (m_binding.y - y) * scale / m_attributes.pixelHeight;
    p->z = 0.0;
}

// The ground bound at scale 1, independent of any view. Without a tail transform there is no
// bitmap to measure, and the bound shrinks to the binding point itself.
COV_Rect3DD CTextItem::GeoBoundItem()
{
    if (!m_chain.GetTail())
        return COV_Rect3DD(m_binding.x, m_binding.y, m_binding.x, m_binding.y);
    const COV_Rect3DD& b = *m_chain.GetBoundObject();
    const COV_Point3DD& c = *m_chain.GetTailCenter();
    const double px = m_attributes.pixelWidth, py = m_attributes.pixelHeight;
    const double left = m_binding.x - (c.x - b.left) * px;
    const double bottom = m_binding.y - (c.y - b.bottom) * py;
    return COV_Rect3DD(left, bottom + (b.top - b.bottom) * py, left + (b.right - b.left) * px, bottom);
}

// Takes the picture as an argument so that Draw can place the published one and GetTextClientRect
// the live one with the same arithmetic. An invalid map leaves the rectangle all zero.
void CTextItem::ClientRectOf(const Picture& picture, Ckor_View* view, ov::RECT* out)
{
    *out = ov::RECT{0, 0, 0, 0};
    const ov::text::ViewMap map(view);
    if (!map.Valid())
        return;
    const double s = ViewScale(view);
    const double px = m_attributes.pixelWidth, py = m_attributes.pixelHeight;
    const int w = picture.header.bmiHeader.biWidth, h = picture.header.bmiHeader.biHeight;
    const double x0 = m_binding.x - (picture.centre.x - picture.bound.left) * px / s;
    const double y0 = m_binding.y - (picture.centre.y - picture.bound.bottom) * py / s;
    // The far edge is the last pixel, not one past it, so the rectangle includes its right and
    // bottom edges. With w = 100 and one ground unit per pixel, x1 is x0 + 99.
    const double x1 = x0 + (w - 1) * px / s;
    const double y1 = y0 + (h - 1) * py / s;
    const ov::POINT a = map.ToClientPoint(x0, y0);
    const ov::POINT b = map.ToClientPoint(x1, y1);
    // Ground y and client y may run in opposite directions, so the corners are sorted rather than
    // assumed to be in order.
    out->left = std::min(a.x, b.x);
    out->right = std::max(a.x, b.x);
    out->top = std::min(a.y, b.y);
    out->bottom = std::max(a.y, b.y);
}

// Measures the chain as it is now, which can be newer than the published picture, and so does not
// take the drawing mutex. Just the three fields that ClientRectOf reads are filled.
void CTextItem::GetTextClientRect(Ckor_View* view, ov::RECT* out)
{
    Picture live;
    if (CTrasformFUNC* tail = m_chain.GetTail()) {
        live.header = tail->Header();
        live.bound = *tail->GetBoundRect();
        live.centre = *tail->GetCenterImage();
    } else {
        live.header = ov::text::BitmapHeader(0, 0);
        live.bound = COV_Rect3DD();
        live.centre = COV_Point3DD();
    }
    ClientRectOf(live, view, out);
}

// Brings the four ground corners into the tail plane before giving them to the chain. The scale
// has to be the one the corners were made with, and zero is refused because GetDisplacePoints
// divides by it.
void CTextItem::SetDisplacePoints(const tagOV_POINT3DD* corners, double scale)
{
    if (!corners || !(scale != 0.0))
        return;
    COV_Point3DD plane[4];
    for (int i = 0; i < 4; ++i)
        GroundToPlane(corners[i].x, corners[i].y, scale, &plane[i]);
    m_chain.SetCorners(plane);
}

// Writes x and y only; the z of each corner stays as the caller left it.
void CTextItem::GetDisplacePoints(tagOV_POINT3DD* corners, double scale)
{
    if (!corners || !(scale != 0.0))
        return;
    COV_Point3DD plane[4];
    m_chain.GetCorners(plane);
    for (int i = 0; i < 4; ++i)
        PlaneToGround(plane[i], scale, &corners[i].x, &corners[i].y);
}

// The null checks come first so that a null view can't compare equal to a null result from the
// layer.
bool CTextItem::IsEditingView(Ckor_View* view, uint32_t modes) const
{
    return m_layer && view && m_layer->IsEditingMode(modes) == view;
}

// --- caret and selection geometry ----------------------------------------------------------

void CTextItem::BuildCaret(std::vector<COV_Point3DD>* out)
{
    // An empty list means no caret. The caret is built in the base plane and each point is then
    // sent through the chain, so it turns and bends with the text.
    out->clear();
    if (!m_selection.m_caretShown.load())
        return;
    COV_Rect3DD r;
    if (!GetCaretRect(&r, m_selection.m_caretLine, m_selection.m_caretPos))
        return;
    const double height = std::fabs(r.top - r.bottom);
    // Must precede the cast below: a height that is not finite has no int value, and the limit
    // bounds the number of points.
    if (!std::isfinite(height) || height > kTextMaxBitmapSide)
        return;
    // One point per pixel of height, rounded up: 12.4 gives 13 points, at bottom + 0 to bottom +
    // 12.
    const int n = static_cast<int>(std::ceil(height));
    for (int k = 0; k < n; ++k) {
        const tagOV_POINT3DD p{r.left, r.bottom + k, 0.0};
        tagOV_POINT3DD q;
        m_chain.GetValue(&p, &q);
        out->push_back(q);
    }
}

void CTextItem::BuildSelection(std::vector<COV_PolygonD>* out)
{
    out->clear();
    if (!m_selection.m_editing || m_lines.empty())
        return;
    // Positions may be out of step with the lines after an edit, so the range is cut to existing
    // lines.
    const int ls = std::max(m_selection.m_startLine, 0);
    const int le = std::min(m_selection.m_endLine, static_cast<int>(m_lines.size()) - 1);
    for (int i = ls; i <= le; ++i) {
        COV_Rect3DD r;
        const uint32_t from = i == ls ? static_cast<uint32_t>(std::max(m_selection.m_startPos, 0)) : 0;
        const uint32_t to = i == le ? static_cast<uint32_t>(std::max(m_selection.m_endPos, 0)) : 0xFFFFFFFFu;
        GetSelectionRect(&r, i, from, to);
        // Added before the size test, so a skipped line leaves an empty polygon, which
        // DrawDecorations passes over.
        out->emplace_back();
        const double width = r.right - r.left, height = r.top - r.bottom;
        // The negated comparisons also reject NaN. The upper limit keeps the point count below
        // within reason.
        if (!(width >= 0.5) || !(height >= 0.5) || width + height > 4.0 * kTextMaxBitmapSide)
            continue;
        // The outline is walked in steps of one pixel so that a bending transform gets enough
        // points. A 10 by 4 rectangle gives n = 28: the start plus 27 steps, stopping just before
        // the start would be repeated.
        const int n = 2 * static_cast<int>(std::ceil(width + height));
        std::vector<tagOV_POINT3DD> points;
        points.reserve(static_cast<size_t>(n));
        double x = r.left, y = r.top;
        // Maps the current x, y through the chain and returns false once n points exist, which
        // ends this side and the ones after it.
        auto add = [&] {
            tagOV_POINT3DD p{x, y, 0.0}, q;
            m_chain.GetValue(&p, &q);
            points.push_back(q);
            return static_cast<int>(points.size()) < n;
        };
        bool more = add();
        while (more && x < r.right) {
            // The clamp makes a fractional last step land exactly on the corner, where the next
            // side begins.
            x = std::min(x + 1.0, r.right);
            more = add();
        }
        while (more && y > r.bottom) {
            y = std::max(y - 1.0, r.bottom);
            more = add();
        }
        while (more && x > r.left) {
            x = std::max(x - 1.0, r.left);
            more = add();
        }
        while (more && y < r.top) {
            y = std::min(y + 1.0, r.top);
            more = add();
        }
        out->back().AddPoints(points.data(), static_cast<uint32_t>(points.size()));
    }
}

void CTextItem::PublishPicture()
{
    // All copying is done before the lock, which covers just the swap. The lock is declared after
    // `next`, so it is released first and the old picture is destroyed outside it.
    Picture next;
    if (CTrasformFUNC* tail = m_chain.GetTail()) {
        next.bits = tail->Bits();
        next.header = tail->Header();
        next.bound = *tail->GetBoundRect();
        next.centre = *tail->GetCenterImage();
    } else {
        next.header = ov::text::BitmapHeader(0, 0);
    }
    m_chain.GetCorners(next.corners);
    next.caret.assign(m_selection.m_caretPoints.begin(), m_selection.m_caretPoints.end());
    for (const COV_PolygonD& polygon : m_selection.m_polygons)
        next.selection.emplace_back(polygon.GetData(), polygon.GetData() + polygon.GetSize());
    std::lock_guard<std::mutex> lock(m_drawLock);
    std::swap(m_picture, next);
}

void CTextItem::UpdateItem(void* window)
{
    // A hidden item is not rendered and keeps the picture published earlier.
    if (m_state.load() & OV_TEXT_HIDDEN)
        return;
    // The order matters: the caret and selection are mapped through the chain, so the bound and
    // the bitmaps are brought up to date first, and publishing comes last.
    UpdateBoundObject(window);
    m_chain.UpdateRepresent(window);
    // The geometry is made aside and published with the picture, so a drawing worker never
    // sees a half-made caret, selection or bitmap.
    std::vector<COV_Point3DD> caret;
    BuildCaret(&caret);
    std::vector<COV_PolygonD> selection;
    BuildSelection(&selection);
    m_selection.m_caretPoints = std::move(caret);
    m_selection.m_polygons = std::move(selection);
    PublishPicture();
}

// --- drawing -------------------------------------------------------------------------------

void CTextItem::Draw(Ckor_View* view, Ckor_MemoryDC* dc, bool overlay)
{
    const uint32_t state = m_state.load();
    if (!view || !dc || (state & OV_TEXT_HIDDEN))
        return;
    // While this view is editing, an overlay item is left out of the normal pass and appears only
    // when the caller asks for the overlay.
    if ((state & OV_TEXT_OVERLAY) && !overlay && IsEditingView(view, OV_TEXT_MODE_ALL))
        return;
    // Held to the end of the method, decorations included, because `picture` refers to the member
    // that PublishPicture swaps.
    std::lock_guard<std::mutex> lock(m_drawLock);
    const Picture& picture = m_picture;
    ov::RECT client{};
    ClientRectOf(picture, view, &client);
    ov::RECT update = *view->GetUpdateClientRect();
    // An all-zero update rectangle stands for the whole client area.
    if (update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0)
        view->GetClientRect(&update);
    const ov::RECT cut{std::max(client.left, update.left), std::max(client.top, update.top),
                       std::min(client.right, update.right), std::min(client.bottom, update.bottom)};
    // Edges are inclusive, so equal edges still leave one pixel to draw. The cut only decides
    // whether to draw; the blit gets the full client rectangle, since a clipped one would change
    // the stretch.
    if (cut.left > cut.right || cut.top > cut.bottom)
        return;
    ov::BITMAPINFO* info = dc->GetBitmapInfo();
    unsigned char* bits = dc->GetBits();
    // The + 1 turns inclusive edges into a size: left 10 and right 109 make a width of 100.
    if (picture.bits && info && bits)
        OVStretchDIB4(info, bits, client.left, client.top, client.right - client.left + 1,
                      client.bottom - client.top + 1, 0, 0, picture.header.bmiHeader.biWidth,
                      picture.header.bmiHeader.biHeight, &picture.header, picture.bits.get(), 255);
    // Printed output gets the bitmap without caret, selection or frame.
    if (view->IsPrinting())
        return;
    DrawDecorations(view, dc, picture);
}

void CTextItem::DrawDecorations(Ckor_View* view, Ckor_MemoryDC* dc, const Picture& picture)
{
    // Runs under the drawing mutex taken by Draw. Geometry comes from the published picture, while
    // the blinking flag is read live, so a blink needs a redraw but no new rendering.
    const uint32_t state = m_state.load();
    const bool caret = m_selection.m_caretShown.load() && (state & OV_TEXT_CARET) && !picture.caret.empty() &&
                       IsEditingView(view, OV_TEXT_MODE_TEXT);
    const bool selection =
        !picture.selection.empty() && (state & OV_TEXT_CARET) && IsEditingView(view, OV_TEXT_MODE_TEXT);
    const bool frame = (state & (OV_TEXT_FRAME | OV_TEXT_SELECTED)) != 0;
    if (!caret && !selection && !frame)
        return;
    COV_Graphics* g = dc->GetGraphics();
    if (!g || !g->isActive())
        return;
    const ov::text::ViewMap map(view);
    if (!map.Valid())
        return;
    const double s = ViewScale(view);
    const double px = m_attributes.pixelWidth, py = m_attributes.pixelHeight;
    // Same mapping as PlaneToGround, but with the published centre: the live chain may already
    // have moved on, and its centre would shift the decorations off the bitmap.
    auto client = [&](const tagOV_POINT3DD& p) {
        const double x = m_binding.x - (picture.centre.x - p.x) * px / s;
        const double y = m_binding.y - (picture.centre.y - p.y) * py / s;
        const ov::POINT c = map.ToClientPoint(x, y);
        return QPoint(c.x, c.y);
    };

    g->save();
    g->setRenderHint(QPainter::Antialiasing, false);
    ov::RECT update = *view->GetUpdateClientRect();
    // A QRect made from two points includes both, which matches the inclusive update edges.
    if (!(update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0))
        g->setClipRect(QRect(QPoint(update.left, update.top), QPoint(update.right, update.bottom)));

    if (caret) {
        QPolygon line;
        for (const COV_Point3DD& p : picture.caret)
            if (FinitePoint(p))
                line << client(p);
        QPen pen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap);
        g->setPen(pen);
        // Inverts what lies beneath, so the caret shows on light and dark ground alike and the pen
        // colour has no effect.
        g->setCompositionMode(QPainter::RasterOp_NotDestination);
        g->drawPolyline(line);
    }
    if (selection) {
        QPainterPath region;
        for (const auto& polygon : picture.selection) {
            if (polygon.empty())
                continue;
            QPolygon ring;
            for (const tagOV_POINT3DD& p : polygon)
                if (FinitePoint(p))
                    ring << client(p);
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(ring);
            path.closeSubpath();
            // The lines are merged into one region before painting. Filled one by one, overlapping
            // lines would be inverted twice and look unselected there.
            region = region.united(path);
        }
        g->setPen(Qt::NoPen);
        g->setBrush(Qt::white);
        g->setCompositionMode(QPainter::RasterOp_NotDestination);
        // The qualified name calls QPainter's own drawPath, whatever COV_Graphics may declare
        // under that name.
        g->QPainter::drawPath(region);
    }
    if (frame) {
        QPoint corner[4];
        for (int i = 0; i < 4; ++i)
            corner[i] = client(picture.corners[i]);
        const ov::POINT b = map.ToClientPoint(m_binding.x, m_binding.y);
        const QPoint bind(b.x, b.y);
        const QPen grey(QColor(0x64, 0x64, 0x64), 2);
        const QBrush fill(ov::ToQColor(0xC2EEFF));
        g->setPen(grey);
        g->setBrush(fill);
        g->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        // The modulo closes the outline: side 3 runs from corner 3 back to corner 0.
        for (int i = 0; i < 4; ++i)
            g->drawLine(corner[i], corner[(i + 1) % 4]);
        // A selected item gets the outline alone. The handles appear in frame editing, under the
        // same condition in which HitTest looks for them: four corners, four side middles and the
        // binding point.
        if ((state & OV_TEXT_FRAME) && IsEditingView(view, OV_TEXT_MODE_FRAME)) {
            g->setCompositionMode(QPainter::CompositionMode_Source);
            for (int i = 0; i < 4; ++i) {
                g->drawEllipse(corner[i], 5, 5);
                g->drawEllipse((corner[i] + corner[(i + 1) % 4]) / 2, 5, 5);
            }
            g->setPen(QPen(Qt::white, 2));
            g->setBrush(Qt::NoBrush);
            g->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            const int x = bind.x(), y = bind.y();
            // The four arms of the cross run from 5 to 9 pixels from the binding point, starting
            // where the circle of radius 5 ends.
            g->drawLine(x - 9, y, x - 5, y);
            g->drawLine(x, y - 9, x, y - 5);
            g->drawLine(x + 5, y, x + 9, y);
            g->drawLine(x, y + 5, x, y + 9);
            g->drawEllipse(bind, 5, 5);
            g->drawEllipse(bind, 2, 2);
        }
    }
    g->restore();
}

// --- hit testing and positions from points -------------------------------------------------

int CTextItem::HitTest(CPare point, Ckor_View* view)
{
    // Results: 1 to 4 a corner, 5 to 8 the middle of a side, 9 the binding point, 10 inside the
    // text, 12 inside it during text editing, 11 outside an item with the caret state, and -1 for
    // a miss or a hidden item.
    const uint32_t state = m_state.load();
    if (state & OV_TEXT_HIDDEN)
        return -1;
    const double s = ViewScale(view);
    if ((state & OV_TEXT_FRAME) && IsEditingView(view, OV_TEXT_MODE_FRAME)) {
        const ov::text::ViewMap map(view);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        map.ToGeo(0, 0, &x0, &y0);
        map.ToGeo(1, 1, &x1, &y1);
        // The ground size of one client pixel, which turns the tolerance into pixels. If a pixel
        // is 2 units wide, a point 28 units away is 14 pixels off and hits, while 30 units is 15
        // and misses.
        const double d = std::fabs(x1 - x0), f = std::fabs(y1 - y0);
        auto at = [&](double tx, double ty) { return std::fabs(point.x - tx) / d < 15 && std::fabs(point.y - ty) / f < 15; };
        // The test order sets the priority where handles overlap: binding point, then corners,
        // then side middles.
        if (at(m_binding.x, m_binding.y))
            return 9;
        COV_Point3DD plane[4];
        m_chain.GetCorners(plane);
        double gx[4], gy[4];
        for (int i = 0; i < 4; ++i)
            PlaneToGround(plane[i], s, &gx[i], &gy[i]);
        for (int i = 0; i < 4; ++i)
            if (at(gx[i], gy[i]))
                return 1 + i;
        for (int i = 0; i < 4; ++i)
            if (at((gx[i] + gx[(i + 1) % 4]) / 2, (gy[i] + gy[(i + 1) % 4]) / 2))
                return 5 + i;
    }
    tagOV_POINT3DD plane, base;
    GroundToPlane(point.x, point.y, s, &plane);
    // Takes the point back through the chain and tests it against the untransformed text
    // rectangle, so turned or bent text is hit by its real shape, not by its bounding box.
    m_chain.RGetValue(&plane, &base);
    if (CTrasformFUNC* head = m_chain.GetTransformType(OV_TRANSFORM_BASE)) {
        const COV_Rect3DD& b = *head->GetBoundRect();
        if (FinitePoint(base) && b.left <= base.x && base.x <= b.right && b.bottom <= base.y && base.y <= b.top)
            return (state & OV_TEXT_CARET) && IsEditingView(view, OV_TEXT_MODE_TEXT) ? 12 : 10;
    }
    return (state & OV_TEXT_CARET) ? 11 : -1;
}

// Uses the same way back to the base plane as HitTest, then looks up the character there. Both
// results start at -1.
void CTextItem::PointToPosition(CPare point, Ckor_View* view, int* line, int* position)
{
    tagOV_POINT3DD plane, base;
    GroundToPlane(point.x, point.y, ViewScale(view), &plane);
    m_chain.RGetValue(&plane, &base);
    int out[2] = {-1, -1};
    GetPositionFromPoint(out, &base);
    *line = out[0];
    *position = out[1];
}

// Goes through the overload for line and position, so both ways of placing the caret follow the
// same rules.
void CTextItem::SetCursorPos(CPare point, Ckor_View* view)
{
    int line = 0, position = 0;
    PointToPosition(point, view, &line, &position);
    SetCursorPos(line, position);
}

void CTextItem::SetSelectArea(CPare a, CPare b, Ckor_View* view)
{
    ov::SIZE start{}, end{};
    // In these SIZE values cx carries the line and cy the position.
    PointToPosition(a, view, &start.cx, &start.cy);
    PointToPosition(b, view, &end.cx, &end.cy);
    SetSelectArea(start, end);
}
