/*
 * Ties a docking pane to the toggle command that stands for it. Showing or closing the pane runs
 * the command, but only when the command's state differs from what is wanted. After a layout load
 * the pane's place and visibility are noted once, then used either to switch the command on or to
 * dock a pane that got no place.
 */
#include "PaneBase.h"

#include <QAction>
#include <QMainWindow>

#include "NavigatorCommon.h"
#include "context/Kor.h"
#include "context/MainApp.h"

namespace {

// The pane's window style: child, clip siblings and children, docked on the right.
constexpr uint32_t kNavigatorPaneStyle = 0x46004141;
constexpr uint32_t kNavigatorTabbedStyle = 0x20;
constexpr uint32_t kNavigatorPaneDockStyle = 0xF;

}  // namespace

CNavigatorPaneBase::CNavigatorPaneBase(CKOR* context, OV_ExecuteProc run)
    : m_kor(context)
    , m_run(run)
{
}

bool CNavigatorPaneBase::CreateIn(QMainWindow* frame, const char* caption, const char* key)
{
    // Without an application the pane is still created, with id 0.
    Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
    m_paneId = app ? app->GetID(key, 0) : 0;
    hide();
    if (!Create(caption, frame, QSize(270, 200), true, m_paneId, kNavigatorPaneStyle, kNavigatorTabbedStyle,
                kNavigatorPaneDockStyle))
        return false;
    // Made hidden on purpose: the layout or the command shows it.
    hide();
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The docking framework's own show and hide (the main window's pane menu) reach the
    // command as the close button does.
    QObject::connect(toggleViewAction(), &QAction::triggered, this, [this](bool checked) { OnShowPane(checked); });
    return true;
}

void CNavigatorPaneBase::NoteRestored()
{
    // The first call after ForgetRestored decides; later calls keep its result even if the pane
    // has been moved or shown since.
    if (m_restoreNoted)
        return;
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    m_restored = isFloating() || (frame && frame->dockWidgetArea(this) != Qt::NoDockWidgetArea);
    // isHidden tells whether the pane itself was hidden, so a pane inside a main window that is
    // not on screen yet still counts as visible.
    m_restoredVisible = m_restored && !isHidden();
    m_restoreNoted = true;
}

void CNavigatorPaneBase::EnsureDocked()
{
    auto* frame = qobject_cast<QMainWindow*>(parentWidget());
    if (frame && !isFloating() && frame->dockWidgetArea(this) == Qt::NoDockWidgetArea)
        frame->addDockWidget(Qt::RightDockWidgetArea, this);
}

void CNavigatorPaneBase::OnLayoutLoaded(const char* siblingKey)
{
    navigator::NoteRestoredPanes(m_kor);
    const bool restored = m_restored;
    const bool visible = m_restoredVisible;
    // This clears only the noted mark, so that the next layout load can record afresh.
    ForgetRestored();
    if (restored) {
        // The command is a toggle, so it is run only while it is off. A pane restored hidden runs
        // nothing and just keeps its place.
        if (visible && !(navigator::CommandState(m_kor, m_run) & OV_STATE_CHECKED))
            navigator::RunCommand(m_kor, m_run, 0);
        return;
    }
    DockPane(1, m_kor ? m_kor->GetApp() : nullptr, kAlignRight, kAlignAny, siblingKey, static_cast<const char*>(nullptr));
}

bool CNavigatorPaneBase::OnShowPane(bool show)
{
    // When the command already agrees with the request nothing runs, so a show or hide that the
    // command itself caused does not run it again.
    const uint32_t state = navigator::CommandState(m_kor, m_run);
    if (show && !(state & OV_STATE_CHECKED))
        navigator::RunCommand(m_kor, m_run, 0);
    else if (!show && (state & OV_STATE_CHECKED))
        navigator::RunCommand(m_kor, m_run, FNMSG_TOOL_DEACTIVATE);
    return true;
}
