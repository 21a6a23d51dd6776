#include "controls/ChipTracker.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "display/ColorRef.h"
#include "geo/GeoInfo.h"
#include "view/OrvView.h"

namespace {

constexpr const char* kChipSection = "Детальный просмотр";
// A chain longer than this is taken as broken: the cascade stops there.
constexpr int kChipChainLimit = 64;
// Coordinates handed to the painter stay well inside its range.
constexpr int kChipPaintLimit = 100000;

int64_t g_chipAutoMoveRuns = 0;

// Every tracker alive (user-interface thread only): a view that goes is forgotten by all.
std::vector<CChipTracker*>& ChipTrackers()
{
    static std::vector<CChipTracker*> trackers;
    return trackers;
}

// The roots of the chains whose automatic move runs now.
std::vector<const CChipTracker*>& ChipMovingRoots()
{
    static std::vector<const CChipTracker*> roots;
    return roots;
}

// True when `view` is a live map view of an open document. Only addresses are compared: the
// pointer may be all that is left of a closed window.
bool IsLiveChipView(Ckor_MainApp* app, const COrvView* view)
{
    if (!app || !view)
        return false;
    for (Ckor_Document* d = app->GetFirstDocument(); d; d = app->GetNextDocument(d)) {
        const int n = d->GetNumViews(4);
        for (int i = 0; i < n; ++i)
            if (dynamic_cast<COrvView*>(d->GetView(4, i)) == view)
                return true;
    }
    return false;
}

CChipTracker* ChipOf(COrvView* view)
{
    return view ? dynamic_cast<CChipTracker*>(view->GetChip()) : nullptr;
}

// The settings item's integer, within [low, high]; the default when the item is missing.
int ChipSetting(Ckor_MainApp* app, const char* key, int fallback, int low, int high)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* item = settings ? settings->Item(kChipSection, key) : nullptr;
    const int value = item ? item->GetInt() : fallback;
    return std::clamp(value, low, high);
}

COV_RectD ChipVisibleArea(COrvView* view)
{
    COV_RectD r;
    view->GetCoordView()->ClientToGeo(&r);
    return r;
}

bool ChipWhollyInside(const COV_RectD& area, const COV_RectD& visible)
{
    return area.left >= visible.left && area.right <= visible.right && area.top <= visible.top &&
           area.bottom >= visible.bottom;
}

// Scrolls the view so that the geographic point comes to the client's upper-left corner.
void ChipScrollViewToGeo(COrvView* view, double x, double y)
{
    const CPare geo(x, y);
    COV_Point64 screen;
    view->GetCoordView()->GeoToScreenPoint(&geo, &screen);
    view->ScrollToPosition(screen.x, screen.y);
}

// Scrolls the view so that the centre of its visible area is (cx, cy).
void ChipCentreViewOn(COrvView* view, double cx, double cy)
{
    const COV_RectD v = ChipVisibleArea(view);
    ChipScrollViewToGeo(view, cx - (v.right - v.left) / 2, cy + (v.top - v.bottom) / 2);
}

int ChipLimitForPaint(int v)
{
    return std::clamp(v, -kChipPaintLimit, kChipPaintLimit);
}

// A rectangle given by its edges (right and bottom outside, as the frame keeps them) drawn so
// that a 1-pixel pen covers exactly its edge pixels.
void ChipDrawEdges(QPainter& painter, int l, int t, int r, int b)
{
    if (r - l < 1 || b - t < 1)
        return;
    const QRect edges(QPoint(ChipLimitForPaint(l), ChipLimitForPaint(t)), QPoint(ChipLimitForPaint(r - 1), ChipLimitForPaint(b - 1)));
    const QPen pen = painter.pen();
    const int p = pen.width();
    if (p < 1 || pen.style() != Qt::SolidLine || pen.isCosmetic() || pen.joinStyle() != Qt::MiterJoin ||
        pen.capStyle() != Qt::SquareCap || painter.testRenderHint(QPainter::Antialiasing) ||
        !painter.transform().isIdentity()) {
        painter.drawRect(edges);
        return;
    }
    // The four bands that the pen's outline covers, filled. Without antialiasing the stroked
    // outline covers, on each side, the p rows or columns from p / 2 before the edge, corners
    // included (a one-pixel pen too: the edge's own row or column); filling them gives the
    // same pixels without the stroker's or the line drawer's work, which a drag pays at every
    // step.
    const QColor colour = pen.color();
    const int h = p / 2;
    const int x0 = edges.left() - h, x1 = edges.right() + 1 - h + p;
    const int y0 = edges.top() - h, y1 = edges.bottom() + 1 - h + p;
    painter.fillRect(QRect(x0, y0, x1 - x0, p), colour);
    painter.fillRect(QRect(x0, edges.bottom() + 1 - h, x1 - x0, p), colour);
    painter.fillRect(QRect(x0, y0, p, y1 - y0), colour);
    painter.fillRect(QRect(edges.right() + 1 - h, y0, p, y1 - y0), colour);
}

ov::ViewChip* MakeChipTracker(COrvView* view)
{
    return new CChipTracker(view);
}

// Every view made from now on owns a tracker.
const bool g_chipTrackerInstalled = (ov::SetViewChipMaker(&MakeChipTracker), true);

}  // namespace

// ---------------------------------------------------------------- the drag's event filter

// The drag's own message loop: the view holds the mouse grab while a QEventLoop runs with this
// filter on the application. Mouse moves are gathered and only the latest is applied, once the
// queued ones are through; the left release applies the final step; Esc or a right press end
// the drag without one; other keys are swallowed; everything else goes on as usual. Losing the
// grab ends the drag.
class ChipDragFilter : public QObject {
public:
    ChipDragFilter(CChipTracker* tracker, QWidget* viewport, QEventLoop* loop, CPare start, QPoint press)
        : m_tracker(tracker)
        , m_viewport(viewport)
        , m_loop(loop)
        , m_start(start)
        , m_last(press)
    {
    }

    void Step(bool final)
    {
        if (m_ended)
            return;
        const COV_Point64 client(m_last.x(), m_last.y());
        CPare geo;
        m_tracker->m_view->GetCoordView()->ClientPointToGeo(&client, &geo);
        m_tracker->ApplyStep(geo.x - m_start.x, geo.y - m_start.y, final);
    }
    void End()
    {
        m_ended = true;
        m_loop->exit(0);
    }
    bool Ended() const { return m_ended; }
    void SetReleasing() { m_releasing = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (m_ended)
            return false;
        switch (e->type()) {
        case QEvent::MouseMove: {
            m_last = m_viewport->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            if (!m_scheduled) {
                m_scheduled = true;
                // Behind the moves already queued: only the latest of them is applied.
                QMetaObject::invokeMethod(this, [this] {
                    m_scheduled = false;
                    Step(false);
                }, Qt::QueuedConnection);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                m_last = m_viewport->mapFromGlobal(me->globalPosition().toPoint());
                Step(true);
                End();
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
                End();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                End();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::UngrabMouse:
            if (watched == m_viewport && !m_releasing)
                End();
            return false;
        default:
            return false;
        }
    }

private:
    CChipTracker* m_tracker;
    QWidget* m_viewport;
    QEventLoop* m_loop;
    CPare m_start;
    QPoint m_last;
    bool m_scheduled = false;
    bool m_ended = false;
    bool m_releasing = false;
};

// ---------------------------------------------------------------- construction

CChipTracker::CChipTracker(COrvView* view)
    : m_app(view ? view->GetApp() : nullptr)
    , m_view(view)
    , m_document(view ? view->GetDocument() : nullptr)
{
    ChipTrackers().push_back(this);
    ReloadSettings();
}

CChipTracker::~CChipTracker()
{
    auto& all = ChipTrackers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // A chain closes its gap: the master takes this window's own detail window.
    if (COrvView* master = GetMaster()) {
        if (CChipTracker* chip = ChipOf(master); chip && chip->m_detail == m_view) {
            COrvView* next = GetDetail();
            chip->m_detail = nullptr;
            chip->AttachDetail(next);
            master->viewport()->update();
        }
    }
    ForgetView(m_view);
}

void CChipTracker::ForgetView(const COrvView* view)
{
    for (CChipTracker* t : ChipTrackers()) {
        if (t->m_master == view)
            t->m_master = nullptr;
        if (t->m_detail == view)
            t->m_detail = nullptr;
    }
}

int64_t CChipTracker::AutoMoveRuns()
{
    return g_chipAutoMoveRuns;
}

void CChipTracker::ReloadSettings()
{
    // A damaged settings file may hold anything: each value is held to its item's range.
    Ckor_Attributes* settings = m_app ? m_app->GetAttributes() : nullptr;
    Ckor_AttributeValue* colour = settings ? settings->Item(kChipSection, "Цвет рамки") : nullptr;
    m_frameColor = colour ? static_cast<uint32_t>(colour->GetInt()) & 0xFFFFFFu : 0xFFFFFFu;
    m_frameWidth = ChipSetting(m_app, "Толщина рамки", 1, 1, 15);
    m_windowWidth = ChipSetting(m_app, "Ширина окна", 500, 200, 5000);
    m_windowHeight = ChipSetting(m_app, "Высота окна", 500, 200, 5000);
    m_autoMove = ChipSetting(m_app, "Автоперемещение", 1, 0, 1) != 0 ? 1 : 0;
    m_redraw = ChipSetting(m_app, "Перерисовка", 0, 0, 1) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- links

COrvView* CChipTracker::GetDetail()
{
    if (!m_detail)
        return nullptr;
    if (!IsLiveChipView(m_app, m_detail)) {
        m_detail = nullptr;
        return nullptr;
    }
    return m_detail;
}

COrvView* CChipTracker::GetMaster()
{
    return m_master && IsLiveChipView(m_app, m_master) ? m_master : nullptr;
}

Ckor_View* CChipTracker::GetViewChip()
{
    COrvView* detail = GetDetail();
    return detail ? static_cast<Ckor_View*>(detail) : nullptr;
}

void CChipTracker::AttachDetail(COrvView* detail)
{
    if (detail && !IsLiveChipView(m_app, detail))
        detail = nullptr;
    InvalidateFrame(20);
    // The window that was linked no longer answers to this view.
    if (COrvView* old = GetDetail(); old && old != detail)
        if (CChipTracker* chip = ChipOf(old); chip && chip->m_master == m_view)
            chip->m_master = nullptr;
    if (!detail) {
        m_view->viewport()->update();
        m_detail = nullptr;
        return;
    }
    if (CChipTracker* chip = ChipOf(detail)) {
        // A window has one master: the one it leaves forgets it.
        if (COrvView* previous = chip->GetMaster(); previous && previous != m_view)
            if (CChipTracker* p = ChipOf(previous); p && p->m_detail == detail)
                p->m_detail = nullptr;
        chip->m_master = m_view;
    }
    m_detail = detail;
    FollowDetail();
}

void CChipTracker::OnViewChip()
{
    if (COrvView* detail = GetDetail()) {
        CChipTracker* chip = ChipOf(detail);
        AttachDetail(chip ? chip->GetDetail() : nullptr);
        return;
    }
    Open();
}

// ---------------------------------------------------------------- opening

void CChipTracker::Open()
{
    Ckor_Document* document = m_view->GetDocument();
    if (!document || !m_app)
        return;
    m_document = document;
    Ckor_fncFunctions* functions = m_app->GetFncFunctions();
    m_defaultTool = functions ? functions->GetFuncIndexByName("DefaultFunction") : -1;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(m_view->parentWidget()); frame && frame->isMaximized())
        frame->showNormal();
    Ckor_MainFrame* mainFrame = m_app->GetMainFrame();
    auto* detail = mainFrame ? dynamic_cast<COrvView*>(mainFrame->CreateDocumentWindow(document)) : nullptr;
    if (!detail)
        return;
    InvalidateFrame(20);
    m_detail = detail;
    if (CChipTracker* chip = ChipOf(detail))
        chip->m_master = m_view;
    QWidget* frame = qobject_cast<QMdiSubWindow*>(detail->parentWidget()) ? detail->parentWidget() : detail;
    frame->resize(m_windowWidth, m_windowHeight);
    detail->SetZoom(8 * m_view->GetZoom(), 1);
    CentreArea(detail);
    UpdateFrameRect();
    m_view->viewport()->update();
}

void CChipTracker::CentreArea(COrvView* detail)
{
    const COV_RectD shown = ChipVisibleArea(detail);
    const COV_RectD visible = ChipVisibleArea(m_view);
    const double cx = (visible.left + visible.right) / 2;
    const double cy = (visible.top + visible.bottom) / 2;
    const double hw = (shown.right - shown.left) / 2;
    const double hh = (shown.top - shown.bottom) / 2;
    m_area.left = cx - hw;
    m_area.right = cx + hw;
    m_area.top = cy + hh;
    m_area.bottom = cy - hh;
    ShowAreaInDetail(detail, m_area, true);
}

void CChipTracker::ShowAreaInDetail(COrvView* detail, const COV_Rect3DD& area, bool move)
{
    if (!move) {
        ov::RECT client{};
        detail->GetClientRect(&client);
        Ckor_Document* document = detail->GetDocument();
        CGeoInfo* geo = document ? document->GetDocGeoInfo() : nullptr;
        const double width = area.right - area.left;
        if (geo && width > 0 && client.right > 0)
            detail->SetZoom(client.right * geo->pixelWidth / width, 1);
    }
    ChipCentreViewOn(detail, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
}

// ---------------------------------------------------------------- following

void CChipTracker::VisibleAreaChanged()
{
    if (COrvView* master = GetMaster())
        if (CChipTracker* chip = ChipOf(master))
            chip->FollowDetail();
    AutoMove(true);
}

void CChipTracker::FollowDetail()
{
    if (m_tracking)
        return;
    COrvView* detail = GetDetail();
    if (!detail)
        return;
    const COV_RectD shown = ChipVisibleArea(detail);
    // Only the frame changes in this view: its old and new surroundings are painted again,
    // as far as its widest pen reaches.
    const int reach = std::max(20, 2 * (m_frameWidth + 2));
    InvalidateFrame(reach);
    m_area.left = shown.left;
    m_area.top = shown.top;
    m_area.right = shown.right;
    m_area.bottom = shown.bottom;
    UpdateFrameRect();
    InvalidateFrame(reach);
}

const CChipTracker* CChipTracker::ChainRoot()
{
    const CChipTracker* root = this;
    CChipTracker* at = this;
    for (int i = 0; i < kChipChainLimit; ++i) {
        CChipTracker* up = ChipOf(at->GetMaster());
        if (!up || up == this)
            break;
        root = at = up;
    }
    return root;
}

void CChipTracker::AutoMove(bool fromHook)
{
    // The drag moves the detail window itself.
    if (!m_autoMove || m_tracking)
        return;
    auto& moving = ChipMovingRoots();
    const CChipTracker* root = ChainRoot();
    const bool outer = std::find(moving.begin(), moving.end(), root) == moving.end();
    // A scroll that this chain's own move caused comes back here through the view: it stops.
    if (fromHook && !outer)
        return;
    if (!outer && moving.size() > static_cast<size_t>(kChipChainLimit))
        return;
    ++g_chipAutoMoveRuns;
    if (outer)
        moving.push_back(root);
    struct Leave {
        std::vector<const CChipTracker*>& list;
        const CChipTracker* root;
        bool on;
        ~Leave()
        {
            if (on)
                list.erase(std::remove(list.begin(), list.end(), root), list.end());
        }
    } leave{moving, root, outer};

    static int depth = 0;
    if (depth > kChipChainLimit)
        return;
    ++depth;
    COrvView* detail = GetDetail();
    if (detail && !ChipWhollyInside(m_area, ChipVisibleArea(m_view)))
        CentreArea(detail);
    if (detail)
        if (CChipTracker* chip = ChipOf(GetDetail()))
            chip->AutoMove(false);
    if (COrvView* master = GetMaster()) {
        CChipTracker* chip = ChipOf(master);
        if (chip && !ChipWhollyInside(chip->m_area, ChipVisibleArea(master))) {
            const COV_RectD mine = ChipVisibleArea(m_view);
            ChipCentreViewOn(master, (mine.left + mine.right) / 2, (mine.top + mine.bottom) / 2);
        }
    }
    --depth;
}

// ---------------------------------------------------------------- drawing

void CChipTracker::UpdateFrameRect()
{
    ov::RECT r{};
    m_view->GetCoordView()->GeoRectsToClient(&m_area, &r, 1);
    // A detail window far closer than its master puts the frame's corners near the ends of
    // int; they are kept within the paint limit, so that no edge arithmetic overflows.
    r.left = ChipLimitForPaint(r.left);
    r.top = ChipLimitForPaint(r.top);
    r.right = ChipLimitForPaint(r.right);
    r.bottom = ChipLimitForPaint(r.bottom);
    m_frame = QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    const int dx = (r.right - r.left) / 10;
    const int dy = (r.bottom - r.top) / 10;
    m_inner = QRect(QPoint(r.left + dx, r.top + dy), QPoint(r.right - dx, r.bottom - dy));
}

void CChipTracker::InvalidateFrame(int margin)
{
    const int l = ChipLimitForPaint(m_frame.left() - margin);
    const int t = ChipLimitForPaint(m_frame.top() - margin);
    const int r = ChipLimitForPaint(m_frame.right() + margin);
    const int b = ChipLimitForPaint(m_frame.bottom() + margin);
    if (r > l && b > t)
        m_view->viewport()->update(QRect(QPoint(l, t), QPoint(r, b)));
}

void CChipTracker::Draw(QPainter& painter)
{
    if (!GetDetail())
        return;
    UpdateFrameRect();
    const int w = m_frameWidth;
    const int l = m_frame.left(), t = m_frame.top(), r = m_frame.right(), b = m_frame.bottom();
    const QColor colour = ov::ToQColor(m_frameColor);
    const QColor inverse(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // A contrasting outline outside and inside the frame, then the frame.
    painter.setPen(QPen(inverse, w + 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    ChipDrawEdges(painter, l - (w + 1), t - (w + 1), r + (w + 1), b + (w + 1));
    ChipDrawEdges(painter, l + (w + 1), t + (w + 1), r - (w + 1), b - (w + 1));
    painter.setPen(QPen(colour, m_trackingLook ? w + 1 : w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    ChipDrawEdges(painter, l, t, r, b);
    // The cross-hair ticks on the centre lines.
    const int cx = ChipLimitForPaint((l + r) / 2);
    const int cy = ChipLimitForPaint((t + b) / 2);
    const int il = m_inner.left(), it = m_inner.top(), ir = m_inner.right(), ib = m_inner.bottom();
    const int outside = m_trackingLook ? 2 * kTickLength : kTickLength;
    const int insideX = m_trackingLook ? (ir - il) / 3 : kTickLength;
    const int insideY = m_trackingLook ? (ib - it) / 3 : kTickLength;
    const auto line = [&painter](int x1, int y1, int x2, int y2) {
        painter.drawLine(ChipLimitForPaint(x1), ChipLimitForPaint(y1), ChipLimitForPaint(x2), ChipLimitForPaint(y2));
    };
    line(l - outside, cy, il + insideX, cy);
    line(r + outside, cy, ir - insideX, cy);
    line(cx, t - outside, cx, it + insideY);
    line(cx, b + outside, cx, ib - insideY);
    if (ir - il > 1 && ib - it > 1)
        painter.drawRoundedRect(QRect(QPoint(ChipLimitForPaint(il), ChipLimitForPaint(it)),
                                      QPoint(ChipLimitForPaint(ir - 1), ChipLimitForPaint(ib - 1))),
                                7, 7, Qt::AbsoluteSize);
    painter.restore();
}

// ---------------------------------------------------------------- hit test and drag

int CChipTracker::HitTest(int x, int y)
{
    UpdateFrameRect();
    const auto in = [](int v, int low, int high) { return v >= low && v < high; };
    const int il = m_inner.left(), it = m_inner.top(), ir = m_inner.right(), ib = m_inner.bottom();
    int hit = kHitNone;
    if (!in(x, m_frame.left() - 5, m_frame.right() + 5) || !in(y, m_frame.top() - 5, m_frame.bottom() + 5))
        hit = kHitNone;
    else if (in(x, il, ir) && in(y, it, ib))
        hit = kHitMove;
    else if (x <= il)
        hit = kHitLeft;
    else if (x >= ir)
        hit = kHitRight;
    else if (y <= it)
        hit = kHitTop;
    else if (y >= ib)
        hit = kHitBottom;
    m_hit = hit;
    if (hit != kHitNone) {
        static const Qt::CursorShape kShapes[] = {Qt::ArrowCursor, Qt::SizeAllCursor, Qt::SizeHorCursor,
                                                  Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeVerCursor};
        m_view->viewport()->setCursor(kShapes[hit]);
    }
    return hit;
}

void CChipTracker::LeftButtonDown(int x, int y)
{
    if (m_defaultTool < 0 || !GetDetail() || !m_app)
        return;
    Ckor_fncFunctions* functions = m_app->GetFncFunctions();
    if (!functions)
        return;
    auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
    if (functions->GetFunctionInfo(m_defaultTool, record.get()) != 1 || !(record->state & OV_STATE_CHECKED))
        return;
    Press(x, y);
}

int CChipTracker::Press(int x, int y)
{
    const int hit = HitTest(x, y);
    m_pressX = x;
    m_pressY = y;
    if (hit != kHitNone)
        Drag(hit);
    return hit;
}

void CChipTracker::Drag(int hit)
{
    if (hit < 1 || QWidget::mouseGrabber())
        return;
    QWidget* viewport = m_view->viewport();
    viewport->grabMouse();
    if (QWidget::mouseGrabber() != viewport)
        return;
    QEventLoop loop;
    m_hit = hit;
    m_trackingLook = 1;
    m_tracking = 1;
    m_startArea = m_area;
    // The press point in geographic coordinates: the frame moves by the mouse's offset from it.
    const COV_Point64 at(m_pressX, m_pressY);
    CPare start;
    m_view->GetCoordView()->ClientPointToGeo(&at, &start);
    ChipDragFilter filter(this, viewport, &loop, start, QPoint(m_pressX, m_pressY));
    filter.Step(false);
    QPointer<QWidget> alive(viewport);
    qApp->installEventFilter(&filter);
    loop.exec();
    qApp->removeEventFilter(&filter);
    if (!alive)
        return;
    InvalidateFrame(20);
    filter.SetReleasing();
    if (QWidget::mouseGrabber() == viewport)
        viewport->releaseMouse();
    m_trackingLook = 0;
    m_tracking = 0;
    m_finalStep = 0;
    m_hit = kHitNone;
    viewport->unsetCursor();
    viewport->update();
}

void CChipTracker::DragStep(int hit, const COV_Rect3DD& start, double dx, double dy, bool final)
{
    if (hit < kHitMove || hit > kHitBottom)
        return;
    m_hit = hit;
    m_startArea = start;
    ApplyStep(dx, dy, final);
    m_hit = kHitNone;
}

void CChipTracker::ApplyStep(double dx, double dy, bool final)
{
    m_finalStep = final ? 1 : 0;
    const COV_Rect3DD& s = m_startArea;
    COV_Rect3DD a = s;
    if (m_hit == kHitMove) {
        a.left += dx;
        a.right += dx;
        a.top += dy;
        a.bottom += dy;
    } else {
        const double width = s.right - s.left;
        const double height = s.bottom - s.top;
        if (m_hit == kHitLeft || m_hit == kHitRight) {
            if (m_hit == kHitLeft)
                dx = -dx;
            dy = width != 0 ? height * dx / width : 0;
        } else {
            if (m_hit == kHitTop)
                dy = -dy;
            dx = height != 0 ? width * dy / height : 0;
        }
        a.left = s.left - dx;
        a.top = s.top - dy;
        a.right = s.right + dx;
        a.bottom = s.bottom + dy;
        // Inside out (or not a number): the area of the drag's start stays.
        if (!(a.left < a.right) || !(a.bottom < a.top))
            a = s;
    }
    InvalidateFrame(20);
    m_area = a;
    UpdateFrameRect();
    InvalidateFrame(20);
    if (m_redraw || final)
        if (COrvView* detail = GetDetail())
            ShowAreaInDetail(detail, a, m_hit == kHitMove);
}
