/*
 * Builds dockable panes on Qt's dock widgets and decides where a pane lands in the main window.
 * Docking takes the pane out of the layout, puts it beside or into a tab with another dock, or on
 * a side of the window, and shows or hides it last. Neighbours are found by object name, the
 * decimal id set at creation, so a pane must be created before another can dock to it by key.
 * Derived panes hear of showing, closing and floating resizes through virtual hooks, and the
 * tab-group view passes the same hooks on to the docks tabbed when it was built.
 */
#include "controls/Pane.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QResizeEvent>

#include <cstdarg>

#include "context/MainApp.h"

namespace {

// An area without a side bit gives 0, so a mask test against the result fails for a dock that is
// in no area.
uint32_t AreaBit(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea: return COV_Pane::kAlignLeft;
    case Qt::TopDockWidgetArea: return COV_Pane::kAlignTop;
    case Qt::RightDockWidgetArea: return COV_Pane::kAlignRight;
    case Qt::BottomDockWidgetArea: return COV_Pane::kAlignBottom;
    default: return 0;
    }
}

// The first bit found wins in the order left, top, right, bottom: 0xC000 (right and bottom) gives
// the right area, and no bit gives the left.
Qt::DockWidgetArea AreaOf(uint32_t bits)
{
    if (bits & COV_Pane::kAlignLeft)
        return Qt::LeftDockWidgetArea;
    if (bits & COV_Pane::kAlignTop)
        return Qt::TopDockWidgetArea;
    if (bits & COV_Pane::kAlignRight)
        return Qt::RightDockWidgetArea;
    if (bits & COV_Pane::kAlignBottom)
        return Qt::BottomDockWidgetArea;
    return Qt::LeftDockWidgetArea;
}

// Whether a dock is shown, or will be with the main window: it was not hidden on purpose.
// (A dock made before the main window shows reads hidden until then.)
bool WillShow(const QWidget* w)
{
    return !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// Docks `pane` on `side` of `target`: after it for right and bottom, before it for left and top.
void DockBeside(QMainWindow* frame, QDockWidget* target, QDockWidget* pane, uint32_t side)
{
    // A side without a left or right bit splits vertically, so a side of 0 ends up below the
    // target.
    const Qt::Orientation o = (side & (COV_Pane::kAlignLeft | COV_Pane::kAlignRight)) ? Qt::Horizontal : Qt::Vertical;
    // splitDockWidget places its second argument after its first, so for left and top the call is
    // repeated with the roles swapped.
    frame->splitDockWidget(target, pane, o);
    if (side & (COV_Pane::kAlignLeft | COV_Pane::kAlignTop))
        frame->splitDockWidget(pane, target, o);
}

}  // namespace

COV_Pane::COV_Pane() = default;
COV_Pane::~COV_Pane() = default;

bool COV_Pane::Create(const char* caption, QMainWindow* parent, const QSize& size, bool hasGripper, unsigned int id,
                      uint32_t style, uint32_t tabbedStyle, uint32_t paneStyle)
{
    return CreateEx(0, caption, parent, QRect(QPoint(0, 0), size), hasGripper, id, style, tabbedStyle, paneStyle);
}

bool COV_Pane::CreateEx(uint32_t exStyle, const char* caption, QMainWindow* parent, const QRect& rect,
                        bool hasGripper, unsigned int id, uint32_t style, uint32_t tabbedStyle, uint32_t paneStyle)
{
    (void)exStyle;
    (void)paneStyle;
    m_floatMulti = (style & kFloatMulti) != 0;
    // Outlook tabs are not kept apart from regular ones here.
    m_tabbedStyle = (tabbedStyle & (kOutlookTabs | kRegularTabs)) ? kRegularTabs : tabbedStyle;
    // Either request turns the gripper on; nothing here turns it off again on a second call.
    if ((style & kCaption) || hasGripper) {
        m_hasGripper = true;
        style &= ~kCaption;
    }
    // setParent hides a widget, so it is skipped when the parent is already the right one; a null
    // parent keeps the present one.
    if (parent && parent != parentWidget())
        setParent(parent);
    m_id = id;
    setObjectName(QString::number(id));
    resize(rect.size());
    // This is only remembered for GetAlignment; the pane enters a dock area through DockPane or
    // DockPaneKeys.
    m_alignment = style & kAlignAny;
    if (caption)
        setWindowTitle(QString::fromUtf8(caption));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    return true;
}

void COV_Pane::ShowPane(bool show, bool delay, bool activate)
{
    (void)delay;
    OnShowPane(show);
    setVisible(show);
    // For a tabbed pane, being visible is not enough to be in front of the other tabs; raise()
    // does that.
    if (show && activate)
        raise();
}

uint32_t COV_Pane::CurrentAlignment() const
{
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    if (!frame || isFloating())
        return 0;
    // dockWidgetArea takes a non-const pointer although the query changes nothing, hence the cast.
    return AreaBit(frame->dockWidgetArea(const_cast<COV_Pane*>(this)));
}

int COV_Pane::DockPane(int show, Ckor_MainApp* app, uint32_t alignment, uint32_t dockTo, ...)
{
    // The terminator must be a null of pointer type: a plain 0 passed through the ellipsis is an
    // int, which can be narrower than the pointer read here.
    std::vector<std::string> keys;
    va_list args;
    va_start(args, dockTo);
    while (const char* key = va_arg(args, const char*))
        keys.emplace_back(key);
    va_end(args);
    return DockPaneKeys(show, app, alignment, dockTo, keys);
}

int COV_Pane::DockPaneKeys(int show, Ckor_MainApp* app, uint32_t alignment, uint32_t dockTo,
                           const std::vector<std::string>& keys)
{
    // 1. The first key the id map knows.
    unsigned int target = 0xFFFFFFFFu;
    if (app)
        for (const std::string& key : keys) {
            const unsigned int id = app->GetID(key.c_str(), 1);
            // The search ends at the first key with an id, even if no dock bears that id; later
            // keys are then not tried.
            if (id != 0xFFFFFFFFu) {
                target = id;
                break;
            }
        }
    // 2. and 3.
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    // This returns before ShowPane, so the visibility stays as it was too.
    if (!frame)
        return 0;
    // Removing a dock also hides it; ShowPane at the end sets the final state.
    frame->removeDockWidget(this);
    std::vector<QDockWidget*> panes;
    for (QDockWidget* d : frame->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        if (d != this && frame->dockWidgetArea(d) != Qt::NoDockWidgetArea)
            panes.push_back(d);
    int result = 0;
    bool docked = false;
    // 4. Beside or with the named command's pane.
    if (target != 0xFFFFFFFFu && !panes.empty()) {
        const QString name = QString::number(target);
        for (QDockWidget* d : panes) {
            if (d->objectName() != name)
                continue;
            if (WillShow(d) && !d->isFloating()) {
                // A dockTo with all four side bits asks for a tab. A pane that is to stay hidden
                // is tabbed whatever dockTo says, so the target's space is not split for it.
                if ((dockTo & kAlignAny) == kAlignAny || !show) {
                    frame->tabifyDockWidget(d, this);
                } else {
                    DockBeside(frame, d, this, dockTo & kAlignAny);
                }
                result = 1;
                docked = true;
            }
            // The search stops at the matching name even if that dock was hidden or floating; step
            // 5 then looks for another neighbour.
            break;
        }
    }
    // 5. Beside the last visible pane on one of the alignment's sides.
    if (!docked && !panes.empty()) {
        // The list follows the main window's child order, and raise() moves a child to its end, so
        // going backwards tries recently added or raised docks first.
        for (auto it = panes.rbegin(); it != panes.rend(); ++it) {
            QDockWidget* d = *it;
            const bool group = !frame->tabifiedDockWidgets(d).isEmpty();
            // The alignment is a mask: 0x5000 accepts neighbours on the left or the right, and 0
            // accepts none, which leads to step 6 and the left area.
            if (!(alignment & AreaBit(frame->dockWidgetArea(d))) || !WillShow(d) || d->isFloating())
                continue;
            if (!qobject_cast<COV_Pane*>(d) && !group)
                continue;
            // Panes stack below one another at the left or right and side by side at the top or
            // bottom. The test reads the requested mask, not the neighbour's area, so 0x3000 (left
            // and top) stacks below even a neighbour at the top.
            if (!group && show)
                DockBeside(frame, d, this, (alignment & (kAlignLeft | kAlignRight)) ? kAlignBottom : kAlignRight);
            else
                frame->tabifyDockWidget(d, this);
            result = 1;
            docked = true;
            break;
        }
    }
    // 6. On the main window's side.
    if (!docked) {
        frame->addDockWidget(AreaOf(alignment), this);
        result = 1;
    }
    // 7.
    ShowPane(show != 0, false, false);
    // ShowPane was told not to activate, so a newly tabbed pane comes to the front here.
    if (show)
        raise();
    return result;
}

void COV_Pane::closeEvent(QCloseEvent* e)
{
    // The hooks run before the base class handles the event, and the close goes on whatever
    // OnShowPane answers.
    if (isFloating()) {
        // The floating frame closes: the pane hears it, then that it is hidden.
        OnCloseMiniFrame();
        OnShowPane(false);
    } else {
        OnShowPane(false);
    }
    QDockWidget::closeEvent(e);
}

void COV_Pane::resizeEvent(QResizeEvent* e)
{
    QDockWidget::resizeEvent(e);
    if (isFloating()) {
        // The resize has already happened, so what a hook writes to this copy does not alter the
        // pane.
        QRect rect = geometry();
        OnSizingPane(0, &rect);
    }
    AdjustLayout();
}

// ---------------------------------------------------------------- tab group

COV_TabbedPane::COV_TabbedPane(QDockWidget* member)
{
    if (!member)
        return;
    // tabifiedDockWidgets leaves out the dock it is asked about, so the member is added first. The
    // pointers are a snapshot and not owned: the view must not outlive the docks.
    m_tabs.push_back(member);
    if (auto* frame = qobject_cast<QMainWindow*>(member->parentWidget()))
        for (QDockWidget* d : frame->tabifiedDockWidgets(member))
            m_tabs.push_back(d);
}

void COV_TabbedPane::OnCloseMiniFrame()
{
    // Hidden tabs are told too, unlike in OnShowPane; docks that are not a COV_Pane are passed
    // over.
    for (QDockWidget* d : m_tabs)
        if (auto* p = qobject_cast<COV_Pane*>(d))
            p->OnCloseMiniFrame();
}

void COV_TabbedPane::OnSizingPane(unsigned int side, QRect* rect)
{
    // The panes share one rectangle, so a later pane sees what an earlier one changed.
    for (QDockWidget* d : m_tabs)
        if (auto* p = qobject_cast<COV_Pane*>(d))
            p->OnSizingPane(side, rect);
}

bool COV_TabbedPane::OnShowPane(bool show)
{
    bool all = true;
    // The hook stands left of && so that it still runs for the remaining tabs after one has
    // answered false.
    for (QDockWidget* d : m_tabs)
        if (!d->isHidden())
            if (auto* p = qobject_cast<COV_Pane*>(d))
                all = p->OnShowPane(show) && all;
    return all;
}

void COV_TabbedPane::OnPressCloseButton(QDockWidget* active)
{
    int visible = 0;
    for (QDockWidget* d : m_tabs)
        if (!d->isHidden())
            ++visible;
    if (visible <= 1) {
        for (QDockWidget* d : m_tabs)
            if (auto* p = qobject_cast<COV_Pane*>(d))
                p->ShowPane(false, true, false);
            else
                d->hide();
        return;
    }
    if (!active)
        return;
    // The hide comes before the hook here, the reverse of ShowPane, so a hook that asks isHidden()
    // gets true.
    active->hide();
    if (auto* p = qobject_cast<COV_Pane*>(active))
        p->OnShowPane(false);
}
