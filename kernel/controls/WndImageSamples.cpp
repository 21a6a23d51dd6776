/*
 * Shows a colour book two pages at a time and lets the user pick a swatch by mouse or keyboard.
 * Recompute derives the swatches per spread and the number of spreads from the owner's book;
 * painting, hit testing and partial redraws share the same page and row boxes. Picking ends in
 * Select, which turns the spread through ShowSpread and then tells the owner, while buttons and
 * wheel call ShowSpread alone and leave the selection as it is. After a change of book Recompute
 * or Reset has to run, because the number of spreads is cached.
 */
#include "controls/WndImageSamples.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorPicking.h"
#include "raster/ColorProfile.h"
#include "raster/ColorSamples.h"
#include "services/AppVariables.h"
#include "display/ColorRef.h"

namespace {

QIcon ButtonIcon(int normal, int hot)
{
    QIcon icon;
    icon.addPixmap(ov::SpreadButtonPicture(normal), QIcon::Normal);
    icon.addPixmap(ov::SpreadButtonPicture(normal), QIcon::Disabled);
    icon.addPixmap(ov::SpreadButtonPicture(hot), QIcon::Active);
    return icon;
}

}  // namespace

CWndImageSamples::CWndImageSamples(QWidget* parent)
    : QWidget(parent)
    , m_outlinePen(QColor(100, 100, 100), 1)
    , m_lightSelectPen(QColor(255, 255, 255), 2)
    , m_darkSelectPen(QColor(0, 0, 0), 2)
    , m_pagePen(QColor(150, 150, 150), 1)
    , m_ringPen(QColor(120, 140, 170), 3)
    , m_pageBrush(192, 192, 220)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_prev = new QToolButton(this);
    m_next = new QToolButton(this);
    m_prev->setObjectName(QStringLiteral("37001"));
    m_next->setObjectName(QStringLiteral("37002"));
    for (QToolButton* button : {m_prev, m_next}) {
        button->setAutoRaise(true);
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(200);
        button->setAutoRepeatInterval(200);
        // Keeps the keyboard focus in this window, where keyPressEvent handles the arrows.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 16);
        button->setIconSize(QSize(16, 16));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        button->hide();
    }
    m_prev->setIcon(ButtonIcon(182, 8130));
    m_next->setIcon(ButtonIcon(8132, 8133));
    connect(m_prev, &QToolButton::clicked, this, [this] { ShowSpread(m_spread - 1, true); });
    connect(m_next, &QToolButton::clicked, this, [this] { ShowSpread(m_spread + 1, true); });
    m_edgeTimer.setInterval(100);
    connect(&m_edgeTimer, &QTimer::timeout, this, [this] { EdgeTurn(); });
}

CWndImageSamples::~CWndImageSamples() = default;

void CWndImageSamples::Attach(Ckor_MainFrame* frame, CWndImageSamplesOwner* owner)
{
    m_frame = frame;
    m_owner = owner;
    Recompute(false);
}

int CWndImageSamples::Count() const
{
    const Ckor_ColorSamples* book = m_owner ? m_owner->GetSamplesBook() : nullptr;
    return book ? book->GetSize() : 0;
}

void CWndImageSamples::Recompute(bool redraw)
{
    const Ckor_ColorSamples* book = m_owner ? m_owner->GetSamplesBook() : nullptr;
    const int perPage = book ? book->GetCountOnPage() : 0;
    // One to seven swatches a page are taken from the book, other counts fall back to five. The
    // result is at least 2, so divisions by it and by PerPage never meet zero.
    m_perSpread = perPage >= 1 && perPage <= 7 ? 2 * perPage : 10;
    // Rounds up: 23 swatches at 10 a spread give (23 + 9) / 10 = 3 spreads, an empty book gives 0.
    const int spreads = (Count() + m_perSpread - 1) / m_perSpread;
    if (spreads != m_spreads)
        m_spread = 0;
    m_spreads = spreads;
    if (m_selected >= Count())
        m_selected = -1;
    UpdateButtons();
    if (redraw)
        update();
}

void CWndImageSamples::Reset()
{
    // Both fields are set before Recompute, which would keep the old spread if the new book had as
    // many spreads.
    m_selected = -1;
    m_spread = 0;
    Recompute(true);
}

int CWndImageSamples::ShowSpread(int spread, bool notify)
{
    // With no spreads the upper bound is -1; taking the maximum last turns that into 0.
    const int clamped = std::max(0, std::min(spread, m_spreads - 1));
    const bool changed = clamped != m_spread;
    m_spread = clamped;
    UpdateButtons();
    if (changed)
        update();
    // The owner is told even when the spread stayed the same, so a request past either end still
    // sends back the real position.
    if (notify && m_owner)
        m_owner->OnSamplesSpread(m_spread);
    return changed ? 1 : 0;
}

// A window of 400 by 300 gives the left page 3, 3, 198, 298 and the right page 202, 3, 397, 298.
CWndImageSamples::Box CWndImageSamples::LeftPage() const
{
    const int r = width(), b = height();
    return {3, 3, r / 2 - m_gap, b - m_margin};
}

CWndImageSamples::Box CWndImageSamples::RightPage() const
{
    const int r = width(), b = height();
    return {r / 2 + m_gap, 3, r - 3, b - m_margin};
}

// The inset is wider toward the binding, where the rings take up the page edge. In the 400 by 300
// window this area is 8, 9, 184, 282.
CWndImageSamples::Box CWndImageSamples::LeftArea() const
{
    const Box p = LeftPage();
    return {p.l + 5, p.t + 6, p.r - 14, p.b - 16};
}

CWndImageSamples::Box CWndImageSamples::RightArea() const
{
    const Box p = RightPage();
    return {p.l + 14, p.t + 6, p.r - 5, p.b - 16};
}

int CWndImageSamples::RowHeight() const
{
    const Box a = LeftArea();
    // Both areas share top and bottom, so one height fits both pages: (282 - 9) * 2 / 10 = 54. A
    // window too low for the insets gives 0, which HitTest and paintEvent test for.
    return std::max((a.b - a.t) * 2 / m_perSpread, 0);
}

CWndImageSamples::Box CWndImageSamples::RowBox(int page, int k) const
{
    const Box a = page == 0 ? LeftArea() : RightArea();
    const int top = a.t + k * RowHeight();
    return {a.l, top, a.r, top + RowHeight()};
}

int CWndImageSamples::PagesOfSpread() const
{
    // The last spread has one page when its swatches fit on the left one: 23 swatches leave 3,
    // within 5 a page; 28 leave 8 and need both.
    if (m_spreads > 0 && m_spread == m_spreads - 1 && PerPage() >= Count() - (m_spreads - 1) * m_perSpread)
        return 1;
    return 2;
}

// Covers the upper half of the row, above the label. Index 17 on spread 1 at 10 a spread is number
// 7 there: right page, row 2. An index of -1 gives an empty box, so RedrawCell can be called with
// no selection.
QRect CWndImageSamples::ColorBoxOf(int index) const
{
    const int first = m_spread * m_perSpread;
    if (index < first || index >= std::min(first + m_perSpread, Count()))
        return {};
    const int onSpread = index - first;
    const int page = onSpread / PerPage();
    const Box row = RowBox(page, onSpread % PerPage());
    return QRect(row.l, row.t, row.r - row.l, RowHeight() / 2);
}

int CWndImageSamples::HitTest(QPoint point) const
{
    const int h = RowHeight();
    if (h <= 0)
        return -1;
    for (int page = 0; page < 2; ++page) {
        const Box a = page == 0 ? LeftArea() : RightArea();
        if (point.x() < a.l || point.x() >= a.r || point.y() < a.t || point.y() >= a.b)
            continue;
        const int row = (point.y() - a.t) / h;
        // Integer division can leave pixels under the last row: an area 273 high with rows of 54
        // has 3 of them, which would count as row 5.
        if (row >= PerPage())
            return -1;
        const int index = m_spread * m_perSpread + page * PerPage() + row;
        return index < Count() ? index : -1;
    }
    return -1;
}

void CWndImageSamples::Select(int index)
{
    const int count = Count();
    // A miss from HitTest arrives as -1 and a step back past the start as a negative index; both
    // leave the selection alone.
    if (index == m_selected || index < 0 || count == 0)
        return;
    const int old = m_selected;
    m_selected = std::min(index, count - 1);
    // A turned spread already redraws the whole window; otherwise the old and new cells are
    // enough. For an index past the end ShowSpread limits the spread just as the selection was
    // limited above.
    if (!ShowSpread(index / m_perSpread, true)) {
        RedrawCell(old);
        RedrawCell(m_selected);
    }
    if (m_owner)
        m_owner->OnSamplesSelect(m_selected);
}

void CWndImageSamples::RedrawCell(int index)
{
    const QRect box = ColorBoxOf(index);
    if (box.isEmpty())
        return;
    // One pixel more on each side, because the 2-pixel selection pen reaches past the cell.
    update(QRect(box.left(), box.top(), box.width(), RowHeight()).adjusted(-1, -1, 1, 1));
}

void CWndImageSamples::PlaceButtons()
{
    const Box l = LeftPage();
    const Box r = RightPage();
    m_prev->move(l.l + 4, l.b - 2 - 16);
    m_next->move(r.r - 4 - 16, r.b - 2 - 16);
}

void CWndImageSamples::UpdateButtons()
{
    PlaceButtons();
    m_prev->setVisible(m_spread > 0);
    m_next->setVisible(m_spread < m_spreads - 1);
}

void CWndImageSamples::resizeEvent(QResizeEvent*)
{
    // Only the buttons hold a position of their own; page and row boxes are worked out from the
    // present size at each use.
    PlaceButtons();
}

void CWndImageSamples::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const int r = width(), b = height();
    p.fillRect(rect(), face);
    // The cover behind both pages.
    p.setPen(m_pagePen);
    p.setBrush(m_pageBrush);
    p.drawRect(QRect(0, 0, r / 2 - m_gap + 1 - 1, b - 1));
    p.drawRect(QRect(r / 2 + m_gap - 1, 0, r - (r / 2 + m_gap - 1) - 1, b - 1));
    const int pages = PagesOfSpread();
    const Box left = LeftPage();
    const Box right = RightPage();
    p.setBrush(face);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(QRectF(left.Rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    if (pages == 2)
        p.drawRoundedRect(QRectF(right.Rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    // Binding rings.
    for (int o = left.t + 6; o < b; o += 37) {
        const int top = o + left.t + m_margin;
        const QRect a(left.r - 9, top, 6, 12);
        const QRect c(right.l + 3, top, 6, 12);
        p.setPen(m_pagePen);
        p.setBrush(face);
        p.drawRect(a.adjusted(0, 0, -1, -1));
        p.drawRect(c.adjusted(0, 0, -1, -1));
        p.setPen(m_ringPen);
        p.setBrush(Qt::NoBrush);
        const QPointF from = QRectF(a).center();
        const QPointF to = QRectF(c).center();
        // Angles are in sixteenths of a degree: this is the upper half of an ellipse 10 high, from
        // one hole's centre to the other's.
        p.drawArc(QRectF(from.x(), from.y() - 5, to.x() - from.x(), 10), 0, 180 * 16);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!m_fontMade) {
        m_font = font();
        m_font.setPointSize(8);
        m_font.setWeight(QFont::Normal);
        m_fontMade = true;
    }
    p.setFont(m_font);
    const int count = Count();
    const Ckor_ColorSamples* book = m_owner ? m_owner->GetSamplesBook() : nullptr;
    Ckor_MainApp* app = m_frame ? m_frame->GetApp() : nullptr;
    Ckor_MainColorProfile* profile = ov::MainColorProfileOf(app);
    const int perPage = PerPage();
    const int h = RowHeight();
    if (book && count > 0 && h > 0) {
        const int remaining = m_spread == m_spreads - 1 ? count - (m_spreads - 1) * m_perSpread : m_perSpread;
        // Fills the left page first: 8 remaining at 5 a page split into 5 and 3, while 3 split
        // into 3 and 0.
        const int onPage[2] = {std::min(perPage, remaining), remaining - std::min(perPage, remaining)};
        for (int page = 0; page < 2; ++page) {
            for (int k = 0; k < onPage[page]; ++k) {
                const int index = m_spread * m_perSpread + page * perPage + k;
                const Ckor_ColorItem* item = book->GetAt(index);
                if (!item)
                    continue;
                const Box row = RowBox(page, k);
                const QRect box(row.l, row.t, row.r - row.l, h / 2);
                const QRect label(row.l, row.t + h / 2, row.r - row.l, h - h / 2);
                HTRANSFORM t = profile && profile->IsColorManagment() ? profile->GetTransform(item->GetColorMode()) : nullptr;
                p.fillRect(box, ov::ToQColor(item->GetRGB(t)));
                p.setPen(m_outlinePen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(box.adjusted(0, 0, -1, -1));
                p.setPen(Qt::black);
                p.drawText(label, Qt::AlignHCenter | Qt::AlignBottom, QString::fromStdString(item->GetLabel()));
                if (index == m_selected) {
                    const QRect cell(row.l, row.t, row.r - row.l, h);
                    p.setPen(m_lightSelectPen);
                    p.drawLine(cell.left(), cell.bottom(), cell.left(), cell.top());
                    p.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
                    p.setPen(m_darkSelectPen);
                    p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
                    p.drawLine(cell.right(), cell.bottom(), cell.left(), cell.bottom());
                }
            }
        }
    }
    // Page numbers under the pages.
    if (m_spreads > 0) {
        const int band = std::max(QFontMetrics(m_font).height() + 1, 12);
        p.setPen(Qt::black);
        for (int page = 0; page < pages; ++page) {
            const Box pg = page == 0 ? left : right;
            const QRect area(pg.l, pg.b - 3 - band, pg.r - pg.l, band);
            p.drawText(area, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("-%1-").arg(m_spread * 2 + page + 1));
        }
    }
}

void CWndImageSamples::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        EndDrag();
        return;
    }
    Select(HitTest(event->position().toPoint()));
    // The drag starts even when the press hit no swatch, so it can pick one up on the way.
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
}

void CWndImageSamples::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Kept for EdgeTurn, which runs from the timer and has no event to read.
    m_dragPoint = event->position().toPoint();
    const int index = HitTest(m_dragPoint);
    if (index >= 0) {
        m_edgeTimer.stop();
        Select(index);
    } else if (!m_edgeTimer.isActive()) {
        // Started only when idle: restarting at each move would put off the first turn for as long
        // as the pointer moved.
        m_edgeTimer.start();
    }
}

// Moves the selection by a whole spread on each tick: back when the pointer is left of the pages
// or above the left one, forward when right of them or below the right one. Elsewhere the timer
// ticks without effect. On the first spread the step back gives a negative index, which Select
// ignores.
void CWndImageSamples::EdgeTurn()
{
    if (!m_dragging)
        return m_edgeTimer.stop();
    const Box left = LeftPage();
    const Box right = RightPage();
    const QPoint pt = m_dragPoint;
    if (pt.x() < left.l || (pt.y() < left.t && pt.x() < left.r))
        Select(m_selected - m_perSpread);
    else if (pt.x() >= right.r || (pt.y() >= right.b && pt.x() >= right.l))
        Select(m_selected + m_perSpread);
}

void CWndImageSamples::EndDrag()
{
    m_dragging = false;
    m_edgeTimer.stop();
}

void CWndImageSamples::mouseReleaseEvent(QMouseEvent*)
{
    if (m_dragging) {
        EndDrag();
        setFocus();
    }
}

void CWndImageSamples::wheelEvent(QWheelEvent* event)
{
    // One event turns one spread whatever the size of its delta.
    const int delta = event->angleDelta().y();
    if (delta > 0)
        ShowSpread(m_spread - 1, true);
    else if (delta < 0)
        ShowSpread(m_spread + 1, true);
    event->accept();
}

void CWndImageSamples::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp: Select(m_selected - m_perSpread); break;
    case Qt::Key_PageDown: Select(m_selected + m_perSpread); break;
    case Qt::Key_End: Select(Count() - 1); break;
    case Qt::Key_Home: Select(0); break;
    case Qt::Key_Left: Select(m_selected - PerPage()); break;
    case Qt::Key_Right: Select(m_selected + PerPage()); break;
    case Qt::Key_Up: Select(m_selected - 1); break;
    case Qt::Key_Down: Select(m_selected + 1); break;
    case Qt::Key_Escape:
        if (m_dragging) {
            // Ends the drag but keeps the selection made so far; without a drag Escape goes on to
            // the base class and from there to the parent.
            EndDrag();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    setFocus();
    event->accept();
}
