/*
 * The zoom tool and the hand tool, driven by numbered window messages that arrive at their hooks.
 * A left press in the zoom tool starts ZoomDrag, which blocks in a nested event loop until the
 * drag ends and then fits the dragged rectangle, zooms in at the point or, with Ctrl, zooms out.
 * The hand tool scrolls the view by the distance between the cursor and a moving anchor. Both
 * share one HandScrollState, kept in the command buffer of ScrollByHandExecute. A middle press in
 * the zoom tool records itself there and switches to the hand, and the middle release switches
 * back.
 */
#include "ZoomHandTools.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "ViewCommands.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "platform/StringTable.h"
#include "view/OrvView.h"

namespace docinfo {

namespace {

// The values match the Win32 window messages, which is how OV_PARAM's message field carries them.
enum : uint32_t {
    kMsgSetCursor = 32,
    kMsgKeyDown = 256,
    kMsgKeyUp = 257,
    kMsgMouseMove = 512,
    kMsgLeftDown = 513,
    kMsgLeftUp = 514,
    kMsgLeftDouble = 515,
    kMsgRightUp = 517,
    kMsgMiddleDown = 519,
    kMsgMiddleUp = 520,
    kMsgWheel = 522,
};

// These numbers are also the file names of the cursor pictures that SetToolCursor loads.
constexpr int kCursorZoomIn = 130;
constexpr int kCursorHand = 131;
constexpr int kCursorZoomOut = 135;
constexpr char kZoomToolKey[] = "ZoomHand";

// The cast to 16 bits keeps the sign, which matters when a drag leaves the view to the left or the
// top: 0xFFF60014 gives 20 here and -10 in HighSigned.
int LowSigned(intptr_t word)
{
    return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF);
}

int HighSigned(intptr_t word)
{
    return static_cast<int16_t>((static_cast<uint32_t>(word) >> 16) & 0xFFFF);
}

// The buffer is found under ScrollByHandExecute whichever tool is asking, which is what lets the
// zoom tool leave a press for the hand tool.
HandScrollState* HandState(CKOR* context)
{
    return static_cast<HandScrollState*>(CommandBuffer(context, ScrollByHandExecute));
}

Ckor_fncFunctions* FunctionsOf(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    return app ? app->GetFncFunctions() : nullptr;
}

// The active map view of the frame's active document.
COrvView* ActiveMapView(CKOR* context)
{
    return DocumentActiveView(context, ActiveDocument(context));
}

// Stores the press for both tools; the hand-off flag as it was.
int SetPress(CKOR* context, const OV_PARAM* param, int flag, const char* returnTool)
{
    HandScrollState* state = HandState(context);
    if (!state)
        return 0;
    const int old = state->handOff;
    // Without an active map view nothing is stored, but the old flag is still reported.
    if (!ActiveMapView(context))
        return old;
    state->view = static_cast<Ckor_View*>(param->object);
    state->anchorX = LowSigned(param->lParam);
    state->anchorY = HighSigned(param->lParam);
    state->handOff = flag;
    // The name is kept as a pointer, so it must outlive the press; a constant such as kZoomToolKey
    // does.
    state->returnTool = returnTool;
    return old;
}

void SendViewScrolled(CKOR* context, void* view)
{
    if (Ckor_fncFunctions* functions = FunctionsOf(context))
        functions->SendMessageA(FNMSG_VIEW_SCROLLED, 0, 0, view);
}

bool RunByIndex(CKOR* context, int index)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    // A negative index means the function was not found.
    if (!functions || index < 0)
        return false;
    OV_PARAM run{};
    run.message = FNMSG_EXECUTE;
    return functions->DoFunction(index, &run, 0);
}

// The zoom context menu at the cursor; the chosen command goes through the frame's routing.
void ZoomContextMenu(CKOR* context)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    Ckor_MainFrame* frame = FrameOf(context);
    if (!functions || !frame)
        return;
    ov::ResourceModuleScope scope(frame->GetModuleState());
    QMenu menu(dynamic_cast<QWidget*>(frame));
    auto add = [&](const char* key) {
        // The key itself is shown when a function has no description. The command number travels
        // in the action's data.
        const char* caption = functions->GetFuncDescriptionByName(key);
        QAction* action = menu.addAction(QString::fromUtf8(caption ? caption : key));
        action->setData(functions->GetFunctionIDByName(key));
    };
    add("IncreaseZoom");
    add("DecreaseZoom");
    menu.addSeparator();
    add("ActualZoom");
    add("FitInScreen");
    add("FitLayerInScreen");
    QAction* chosen = menu.exec(QCursor::pos());
    // Closing the menu without a choice gives null, and a number that is not positive belongs to
    // no command that could be sent.
    if (chosen && chosen->data().toInt() > 0)
        frame->OnCommand(static_cast<unsigned int>(chosen->data().toInt()));
}

// The zoom drag's own loop: the view holds the mouse grab while a QEventLoop runs with this
// filter on the application. Moves stretch the band, the left release finishes, Esc or a right
// press cancel; other input is swallowed, and paint, timer and queued calls run as usual.
class ZoomDragFilter : public QObject {
public:
    enum class End { None, Finish, Cancel };

    ZoomDragFilter(QWidget* viewport, QEventLoop* loop, QPoint press)
        : m_viewport(viewport)
        , m_loop(loop)
        , m_press(press)
        , m_band(QRubberBand::Rectangle, viewport)
    {
        // The band starts empty and hidden at the press point, so a plain click shows nothing
        // until the mouse moves.
        m_band.setGeometry(QRect(press, press));
    }
    End Result() const { return m_end; }
    QPoint ReleasePoint() const { return m_release; }
    bool CtrlAtRelease() const { return m_ctrl; }
    void SetReleasing() { m_releasing = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The result is settled once; what arrives after it passes through and cannot change it.
        if (m_end != End::None)
            return false;
        switch (e->type()) {
        case QEvent::MouseMove: {
            // The position is mapped from the screen, because the filter sits on the application
            // and sees events meant for other objects as well.
            const QPoint p = m_viewport->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            // Normalizing keeps the band valid when the drag goes up or to the left.
            m_band.setGeometry(QRect(m_press, p).normalized());
            if (!m_band.isVisible())
                m_band.show();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                m_release = m_viewport->mapFromGlobal(me->globalPosition().toPoint());
                // Ctrl counts as it is at the release, not at the press.
                m_ctrl = (me->modifiers() & Qt::ControlModifier) != 0;
                Stop(End::Finish);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
                Stop(End::Cancel);
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                Stop(End::Cancel);
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        case QEvent::UngrabMouse:
            // If something else takes the grab away, the release may never arrive here, so the
            // drag is cancelled and does not leave the loop waiting.
            if (watched == m_viewport && !m_releasing)
                Stop(End::Cancel);
            return false;
        default:
            return false;
        }
    }

private:
    void Stop(End end)
    {
        // Set before hide(), whose events come back through this filter, and before the loop
        // exits, since ZoomDrag reads it afterwards.
        m_end = end;
        m_band.hide();
        m_loop->exit(0);
    }

    QWidget* m_viewport;
    QEventLoop* m_loop;
    QPoint m_press;
    QPoint m_release;
    QRubberBand m_band;
    End m_end = End::None;
    bool m_ctrl = false;
    bool m_releasing = false;
};

// A click at (x, y): one zoom step in with that document point brought to the centre.
void ZoomInAt(COrvView* view, int64_t x, int64_t y)
{
    COV_Rect64 client;
    view->GetClientRect(&client);
    const int64_t w = client.right - client.left;
    const int64_t h = client.bottom - client.top;
    // The old position and zoom must be read before ZoomIn changes them.
    const tagOV_POINT64 pos = view->GetScroll()->GetScrollPos();
    const double z0 = view->GetZoom();
    view->ZoomIn(false);
    const double z1 = view->GetZoom();
    int64_t dw = 0;
    int64_t dh = 0;
    DocumentPixels(view, &dw, &dh);
    // From zoom 1 to 2, with scroll 0 and a click at 500 in an 800-pixel client, the point moves
    // to 1000 and the scroll becomes 600, which puts it at the centre.
    const int64_t nx = RecentredScroll(pos.x, x, w, dw, z0, z1);
    const int64_t ny = RecentredScroll(pos.y, y, h, dh, z0, z1);
    view->ScrollToPosition(nx, ny);
    view->InvalidateView(nullptr, 0, -1);
}

void FinishZoomDrag(CKOR* context, COrvView* view, QPoint press, QPoint release, bool ctrl)
{
    // With Ctrl the size of the drag does not matter: the view takes one step out.
    if (ctrl) {
        DecreaseZoomExecute(context, nullptr);
        return;
    }
    // The release point keeps its sign: with the mouse grabbed, a release left of or above the
    // view is an ordinary drag.
    const int64_t x = release.x();
    const int64_t y = release.y();
    // Both directions must exceed five pixels: a drag of 200 by 4 is too flat to be a rectangle
    // and counts as a click at the release point.
    if (std::llabs(x - press.x()) > 5 && std::llabs(y - press.y()) > 5) {
        COV_Rect64 rect;
        // The corners are ordered, so the rectangle is the same whichever way the mouse was
        // dragged.
        rect.left = std::min<int64_t>(press.x(), x);
        rect.right = std::max<int64_t>(press.x(), x);
        rect.top = std::min<int64_t>(press.y(), y);
        rect.bottom = std::max<int64_t>(press.y(), y);
        COV_RectD geo;
        view->GetCoordView()->ClientRectToGeo(&rect, &geo);
        view->FitGeoRect(geo, 1);
    } else {
        ZoomInAt(view, x, y);
    }
    // One history entry for either outcome, added after the view has reached its final place.
    view->GetViewHistory()->Add();
}

void ZoomDrag(CKOR* context, COrvView* view, QPoint press)
{
    QWidget* viewport = view->GetHWND();
    // A grab already held belongs to some other operation and must not be taken over.
    if (!viewport || QWidget::mouseGrabber())
        return;
    viewport->grabMouse();
    if (QWidget::mouseGrabber() != viewport)
        return;
    QEventLoop loop;
    ZoomDragFilter filter(viewport, &loop, press);
    QPointer<QWidget> alive(viewport);
    qApp->installEventFilter(&filter);
    loop.exec();
    qApp->removeEventFilter(&filter);
    // The loop runs ordinary events, so the view may have closed meanwhile; neither it nor the
    // viewport may be touched then.
    if (!alive)
        return;
    filter.SetReleasing();
    // The mouse is freed before the zoom is applied, so the redraw and whatever follows it run
    // without the grab.
    if (QWidget::mouseGrabber() == viewport)
        viewport->releaseMouse();
    if (filter.Result() == ZoomDragFilter::End::Finish)
        FinishZoomDrag(context, view, press, filter.ReleasePoint(), filter.CtrlAtRelease());
    else
        view->InvalidateView(nullptr, 0, -1);
}

}  // namespace

void SetToolCursor(Ckor_View* view, int id)
{
    QWidget* window = view ? view->GetHWND() : nullptr;
    if (!window)
        return;
    // Made at each use: nothing of the module's pictures outlives the module.
    const int hot = id == kCursorHand ? 8 : 6;
    window->setCursor(QCursor(QPixmap(QStringLiteral(":/px_docinfo/cursors/%1.png").arg(id)), hot, hot));
}

bool ZoomHandExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    return ActiveMapView(context) != nullptr;
}

bool ScrollByHandExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (COrvView* view = ActiveMapView(context))
        if (HandScrollState* state = HandState(context))
            state->view = view;
    return true;
}

void ZoomHandHook(CKOR* context, OV_PARAM* param)
{
    if (!param)
        return;
    switch (param->message) {
    case kMsgSetCursor:
    case kMsgKeyDown:
    case kMsgKeyUp:
    case kMsgMouseMove:
    case kMsgLeftDown:
    case kMsgLeftDouble:
    case kMsgRightUp:
    case kMsgMiddleDown:
    case kMsgWheel:
        break;
    default:
        return;
    }
    // Handled before the tests below: the press is stored first, with flag 1 and the name of this
    // tool, and then the hand tool is started and finds it in the shared state.
    if (param->message == kMsgMiddleDown) {
        SetPress(context, param, 1, kZoomToolKey);
        if (Ckor_fncFunctions* functions = FunctionsOf(context))
            RunByIndex(context, functions->GetFuncIndex(ScrollByHandExecute));
        return;
    }
    if (!FrameOf(context))
        return;
    // Key messages change the cursor too, so pressing or releasing Ctrl shows at once, without
    // moving the mouse.
    if (param->message == kMsgSetCursor || param->message == kMsgKeyDown || param->message == kMsgKeyUp) {
        const bool ctrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
        SetToolCursor(LiveView(context, param->object), ctrl ? kCursorZoomOut : kCursorZoomIn);
    }
    COrvView* view = ActiveMapView(context);
    // The message carries the address of the Ckor_View part, so the view is converted to that base
    // before the untyped pointers are compared.
    if (!view || static_cast<void*>(static_cast<Ckor_View*>(view)) != param->object)
        return;
    if (param->message == kMsgRightUp) {
        ZoomContextMenu(context);
        return;
    }
    if (param->message == kMsgLeftDown || param->message == kMsgLeftDouble) {
        const QPoint press(LowSigned(param->lParam), HighSigned(param->lParam));
        COV_Rect64 client;
        view->GetClientRect(&client);
        // The right and bottom edges are exclusive: in a client 800 wide, x = 799 is inside and
        // 800 is not.
        if (press.x() < client.left || press.x() >= client.right || press.y() < client.top ||
            press.y() >= client.bottom)
            return;
        ZoomDrag(context, view, press);
    }
}

void ScrollByHandHook(CKOR* context, OV_PARAM* param)
{
    if (!param || ViewKind(context, param->object) != kMapViewKind)
        return;
    HandScrollState* state = HandState(context);
    if (!state)
        return;
    switch (param->message) {
    case kMsgMiddleUp: {
        // Read before SetPress, which overwrites the name with null.
        const char* returnTool = state->returnTool;
        const int old = SetPress(context, param, 0, nullptr);
        // Flag 1 means that a middle press in another tool brought the hand up, so that tool is
        // started again. After an ordinary left press the flag is 0 and the hand stays.
        if (old == 1 && returnTool) {
            Ckor_fncFunctions* functions = FunctionsOf(context);
            if (functions && RunByIndex(context, functions->GetFuncIndexByName(returnTool)))
                SendViewScrolled(context, param->object);
        }
        return;
    }
    case kMsgSetCursor:
        SetToolCursor(LiveView(context, param->object), kCursorHand);
        return;
    case kMsgRightUp:
        ZoomContextMenu(context);
        return;
    case kMsgLeftDown:
        if (FrameOf(context))
            SetPress(context, param, 0, nullptr);
        return;
    case kMsgMouseMove: {
        COrvView* active = ActiveMapView(context);
        if (!active || param->object != static_cast<void*>(state->view))
            return;
        const int64_t x = LowSigned(param->lParam);
        const int64_t y = HighSigned(param->lParam);
        // While no left drag is running, the anchor follows the cursor, so the distance below is 0
        // and nothing scrolls. During a hand-off this is skipped, because there the middle button
        // is held and wParam is not 1.
        if (state->handOff == 0 && ((state->anchorX == 0 && state->anchorY == 0) || param->wParam != 1)) {
            state->anchorX = x;
            state->anchorY = y;
        }
        // Small moves add up, since the anchor stays until a scroll happens. With the anchor at
        // 100 and the scroll at 50, a move to 103 does nothing, and one to 104 scrolls to 46.
        if (std::llabs(x - state->anchorX) > 3 || std::llabs(y - state->anchorY) > 3) {
            const tagOV_POINT64 pos = active->GetScroll()->GetScrollPos();
            const tagOV_POINT64 range = active->GetScroll()->GetScrollRange();
            int64_t nx = state->anchorX + pos.x - x;
            int64_t ny = state->anchorY + pos.y - y;
            // The upper limit is applied first and zero last, so a negative range still ends at 0.
            if (nx >= range.x)
                nx = range.x;
            if (nx <= 0)
                nx = 0;
            if (ny >= range.y)
                ny = range.y;
            if (ny <= 0)
                ny = 0;
            // The anchor moves to the cursor, so the next move adds just its own distance.
            state->anchorX = x;
            state->anchorY = y;
            state->view = active;
            active->ScrollToPosition(nx, ny);
            active->InvalidateView(nullptr, 0, -1);
        }
        return;
    }
    case kMsgLeftUp: {
        Ckor_MainFrame* frame = FrameOf(context);
        if (!frame)
            return;
        if (COrvView* active = AsMapView(frame->GetActiveView(kMapViewKind))) {
            // Other functions are told, and the history gets its entry, once at the release and
            // not at each step of the drag.
            SendViewScrolled(context, static_cast<Ckor_View*>(active));
            active->GetViewHistory()->Add();
        }
        return;
    }
    default:
        return;
    }
}

}  // namespace docinfo
