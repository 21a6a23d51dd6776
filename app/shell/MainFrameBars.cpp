// The main frame's bars: the toolbar collection and the plug-in toolbars of the facade, the
// command pictures, the saved menu bar and toolbars, the command update pass over every menu
// entry and toolbar button, and the keyboard lock indicators of the message bar.

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "context/CmdUI.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "controls/CommandImages.h"
#include "controls/ToolBar.h"
#include "shell/DocTemplate.h"
#include "shell/KeyboardLocks.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/ToolBars.h"

// ---------------------------------------------------------------- plug-in toolbars

// Handed to the user-interface thread through the main-thread call (213 to 216).
int CMainFrame::CreateToolBar(ov::ResourceModule* resources, QToolBar* bar, const char* name, int index,
                              int loadState, unsigned int dockBarId, const QPoint& position)
{
    if (ORV_REQUEST* block = m_app ? m_app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        int result = 0;
        const QPoint* at = &position;
        CallInMainThreadArgs(*block, static_cast<Ckor_MainFrame*>(this), &result, ORV_CALL_FRAME_CREATE_TOOLBAR,
                             &resources, &bar, &name, &index, &loadState, &dockBarId, &at);
        return result;
    }
    return m_toolBars ? m_toolBars->CreatePluginToolBar(resources, bar, name, index, loadState, dockBarId, position) : 0;
}

void CMainFrame::RemoveToolBar(QToolBar* bar)
{
    if (ORV_REQUEST* block = m_app ? m_app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        CallInMainThreadArgs(*block, static_cast<Ckor_MainFrame*>(this), nullptr, ORV_CALL_FRAME_REMOVE_TOOLBAR, &bar);
        return;
    }
    if (m_toolBars)
        m_toolBars->RemovePluginToolBar(bar);
}

int CMainFrame::LoadState(QToolBar* bar)
{
    if (ORV_REQUEST* block = m_app ? m_app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        int result = 0;
        CallInMainThreadArgs(*block, static_cast<Ckor_MainFrame*>(this), &result, ORV_CALL_FRAME_LOAD_STATE, &bar);
        return result;
    }
    return m_toolBars ? m_toolBars->LoadToolBarState(bar) : 0;
}

int CMainFrame::SaveState(QToolBar* bar)
{
    if (ORV_REQUEST* block = m_app ? m_app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        int result = 0;
        CallInMainThreadArgs(*block, static_cast<Ckor_MainFrame*>(this), &result, ORV_CALL_FRAME_SAVE_STATE, &bar);
        return result;
    }
    return m_toolBars ? m_toolBars->SaveToolBarState(bar) : 0;
}

QImage CMainFrame::LoadResourceBitmap(ov::ResourceModule* module, unsigned int bitmapId, long width, long height)
{
    return ov::LoadResourceBitmap(module, bitmapId, width, height);
}

void CMainFrame::SetCmdImage(unsigned int commandId, ov::ResourceModule* module, unsigned int bitmapId)
{
    ov::CommandImages::SetCmdImage(commandId, module, bitmapId);
}

// ---------------------------------------------------------------- saved bars

void CMainFrame::LoadBars(QSettings& profile, const QString& group)
{
    m_menu->LoadState(profile, group + QStringLiteral("/MenuBar"));
    if (m_toolBars)
        m_toolBars->LoadStates(profile, group);
}

void CMainFrame::SaveBars(QSettings& profile, const QString& group)
{
    m_menu->SaveState(profile, group + QStringLiteral("/MenuBar"));
    if (m_toolBars)
        m_toolBars->SaveStates(profile, group);
}

// ---------------------------------------------------------------- command update

void CMainFrame::UpdateCmdUI()
{
    if (m_destroyed)
        return;
    // The update pass stands for the idle command update: the functions hear it first (867),
    // with the main frame as the sender.
    constexpr uint32_t kIdleUpdateCmdUI = 0x0363;
    if (m_app)
        m_app->SendMessageToFunctions(kIdleUpdateCmdUI, 0, 0, static_cast<Ckor_MainFrame*>(this));
    // Menus: the top-level entries and every popup.
    for (QAction* action : menuBar()->actions())
        if (!action->menu() && !action->isSeparator() && action->data().isValid()) {
            CCmdUI ui(action->data().toUInt(), true);
            UpdateCommand(&ui);
            action->setEnabled(ui.m_enabled);
        }
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        m_menu->UpdateMenu(menu);
    // Every kernel toolbar on the frame, the plug-ins' too.
    const auto update = [this](CCmdUI* ui) { UpdateCommand(ui); };
    for (COV_ToolBar* bar : findChildren<COV_ToolBar*>())
        bar->UpdateCmdUI(update);
}

void CMainFrame::RefreshToolBars()
{
    // One pass for a burst of requests, on the user-interface thread.
    QMetaObject::invokeMethod(this, [this] {
        if (m_updateTimer && !m_updateTimer->isActive())
            m_updateTimer->start(0);
    }, Qt::QueuedConnection);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e)
{
    // Every event of the application passes here, those that workers posted too.
    ov::MarkPostReceived();
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // After input the commands' states may have changed: one pass once the events are done.
        if (m_updateTimer && !m_updateTimer->isActive())
            m_updateTimer->start(0);
        if (e->type() == QEvent::KeyRelease)
            UpdateLockIndicators();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

void CShellDoc::RefreshToolbars()
{
    Ckor_MainApp* app = GetApp();
    if (auto* frame = app ? dynamic_cast<CMainFrame*>(app->GetMainFrame()) : nullptr)
        frame->RefreshToolBars();
}

// ---------------------------------------------------------------- lock indicators

void CMainFrame::UpdateLockIndicators()
{
    bool on[3] = {false, false, false};
    ov::ReadKeyboardLocks(on);
    static const char* const kTexts[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i)
        if (m_indicators[i])
            m_indicators[i]->setText(on[i] ? QString::fromLatin1(kTexts[i]) : QString());
}
