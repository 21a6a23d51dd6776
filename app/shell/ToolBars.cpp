/*
 * Builds the frame's own toolbars, routes their buttons to the frame's commands and keeps their
 * state in a profile, and does the docking and state handling for toolbars that plug-ins bring.
 * Init sets the frame that the other methods depend on, then fills m_bars with the standard bar
 * followed by one bar per command group. Bars in m_bars belong to this object; plug-in bars pass
 * through and never enter m_bars. A bar's window title is its identity, both for lookup and for
 * its profile group.
 */
#include "shell/ToolBars.h"

#include <QMainWindow>
#include <QPoint>
#include <QSettings>
#include <QToolBar>

#include "context/CmdUI.h"
#include "context/MainApp.h"
#include "controls/CommandImages.h"
#include "controls/ToolBar.h"
#include "platform/StringTable.h"
#include "registry/FunctionsList.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/Profile.h"
#include "shell/ProgramStrings.h"

namespace {

// The standard toolbar's buttons (0 separator).
constexpr unsigned int kStandardButtons[] = {57600, 57601, 57603, 0, 57643, 57644, 0, 57635, 57634,
                                             57637, 0, 57607, 0, 57664, 57669};

// The dock bars of the frame's sides; 0xE81F floats.
constexpr unsigned int kDockBarFloat = 0xE81F;

// An id other than the three listed, zero included, docks on top.
Qt::ToolBarArea AreaOfDockBar(unsigned int dockBarId)
{
    switch (dockBarId) {
    case 0xE81C: return Qt::LeftToolBarArea;
    case 0xE81D: return Qt::RightToolBarArea;
    case 0xE81E: return Qt::BottomToolBarArea;
    default: return Qt::TopToolBarArea;
    }
}

// The button style of a command: its behaviour when it is a check box or a group, plus the
// state bit of a single state value.
uint32_t ButtonStyle(const SDllFunctionsInfo& e)
{
    uint32_t style = (e.behaviour == 2 || e.behaviour == 4 || e.behaviour == 6) ? e.behaviour : 0;
    // The state is compared as a whole and not as a mask: 1 sets the checked bit, but 3 matches no
    // case and sets none.
    switch (e.state) {
    case 1: style |= COV_ToolBarButton::kStateChecked; break;
    case 2: style |= COV_ToolBarButton::kStatePressed; break;
    case 4: style |= COV_ToolBarButton::kStateDisabled; break;
    case 8: style |= COV_ToolBarButton::kStateHidden; break;
    case 16: style |= COV_ToolBarButton::kStateIndeterminate; break;
    default: break;
    }
    return style;
}

}  // namespace

CToolBars::CToolBars() = default;

CToolBars::~CToolBars()
{
    // The bars are also Qt children of the frame, which deletes its children when it dies. This
    // object must therefore let go of them while the frame still exists.
    RemoveAll();
}

QString CToolBars::StateGroup(const QString& group, const QString& name)
{
    // A slash or backslash would open a subgroup of the profile.
    QString key = name;
    // With group "Main" and name "Edit/View" the result is "Main/Toolbars/Edit_View", a single
    // level below Toolbars.
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return group + QStringLiteral("/Toolbars/") + key;
}

QString CToolBars::PluginGroup()
{
    return QString::fromLatin1(ov::kWorkspaceGroup);
}

void CToolBars::Init(CMainFrame* frame)
{
    m_frame = frame;
    // Calling Init again starts from an empty collection, and a null frame leaves it empty.
    RemoveAll();
    if (!frame)
        return;
    AddStandardToolBar();
    AddFunctionToolBars();
    for (const auto& bar : m_bars)
        frame->addToolBar(Qt::TopToolBarArea, bar.get());
}

// Makes a bar and keeps it in m_bars, but does not dock it; Init does that for all bars once they
// are filled. Returns null before a frame is set.
COV_ToolBar* CToolBars::NewToolBar(const QString& name, int visible)
{
    if (!m_frame)
        return nullptr;
    auto bar = std::make_unique<COV_ToolBar>(m_frame->GetKor(), 0);
    if (Ckor_MainApp* app = m_frame->GetApp())
        app->GetID(name.toUtf8().constData(), 0);
    bar->setParent(m_frame);
    bar->setObjectName(name);
    bar->setWindowTitle(name);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setVisible(visible != 0);
    // A button runs its command as the menu entry of the same id does: through the frame.
    QObject::connect(bar.get(), &QToolBar::actionTriggered, m_frame, [frame = m_frame](QAction* action) {
        // The signal carries a plain QAction, so foreign actions, separators and buttons with id 0
        // are dropped here. The handler captures only the frame, which is also the connection's
        // context object, so Qt drops the connection when the frame is destroyed.
        auto* button = qobject_cast<COV_ToolBarButton*>(action);
        if (button && !button->IsSeparator() && button->GetID() != 0)
            frame->OnCommand(button->GetID());
    });
    // The returned pointer is borrowed. It survives growth of the vector, because only the
    // unique_ptr moves, but not RemoveAll.
    m_bars.push_back(std::move(bar));
    return m_bars.back().get();
}

COV_ToolBar* CToolBars::FindToolBar(const QString& name) const
{
    for (const auto& bar : m_bars)
        if (bar->windowTitle() == name)
            return bar.get();
    return nullptr;
}

COV_ToolBar* CToolBars::GetToolBar(int index) const
{
    return index >= 0 && index < GetCount() ? m_bars[static_cast<size_t>(index)].get() : nullptr;
}

void CToolBars::AddStandardToolBar()
{
    COV_ToolBar* bar = NewToolBar(QString::fromStdString(ov::ProgramString(200)), 1);
    if (!bar)
        return;
    for (unsigned int id : kStandardButtons) {
        if (id == 0) {
            bar->InsertSeparator();
            continue;
        }
        auto* button = new COV_ToolBarButton(m_frame->GetKor(), id, QString::fromStdString(CMainMenu::CommandText(id)));
        bar->InsertButton(button);
    }
}

void CToolBars::AddFunctionToolBars()
{
    // The program's function list is preferred and the kernel application's is the fallback. The
    // cast below is unchecked, so that pointer must really be a CFunctionsList.
    auto* functions = m_frame->GetOrvApp() ? m_frame->GetOrvApp()->GetFunctionList() : nullptr;
    if (!functions && m_frame->GetApp())
        functions = static_cast<CFunctionsList*>(m_frame->GetApp()->GetFncFunctions());
    if (!functions)
        return;
    for (int i = 0; i < functions->GetCount(); ++i) {
        const SDllFunctionsInfo* e = functions->GetEntry(i);
        // Commands without a group or without a picture get no button.
        if (!e || e->group.empty() || ov::CommandImages::IndexOf(e->id) < 0)
            continue;
        const QString group = QString::fromStdString(e->group);
        // A bar is made hidden when its group first turns up, so groups in the order A, B, A give
        // two bars, with two buttons on A. A group titled like the standard toolbar adds its
        // buttons to that one.
        COV_ToolBar* bar = FindToolBar(group);
        if (!bar)
            bar = NewToolBar(group, 0);
        if (!bar)
            continue;
        bar->InsertButton(new COV_ToolBarButton(m_frame->GetKor(), e->id, QString::fromStdString(e->caption),
                                                ButtonStyle(*e)));
    }
}

void CToolBars::UpdateCmdUI()
{
    if (!m_frame)
        return;
    // The bars supply the update objects and the frame decides each command's state.
    for (const auto& bar : m_bars)
        bar->UpdateCmdUI([this](CCmdUI* ui) { m_frame->UpdateCommand(ui); });
}

void CToolBars::RemoveAll()
{
    // The frame must forget a bar before clear() destroys it.
    for (auto& bar : m_bars)
        if (m_frame)
            m_frame->removeToolBar(bar.get());
    m_bars.clear();
}

void CToolBars::LoadStates(QSettings& profile, const QString& group)
{
    // The window title selects the subgroup, so a bar that is renamed no longer finds its saved
    // state.
    for (const auto& bar : m_bars)
        bar->LoadState(profile, StateGroup(group, bar->windowTitle()));
}

void CToolBars::SaveStates(QSettings& profile, const QString& group) const
{
    for (const auto& bar : m_bars)
        bar->SaveState(profile, StateGroup(group, bar->windowTitle()));
}

int CToolBars::CreatePluginToolBar(ov::ResourceModule* resources, QToolBar* bar, const char* name, int index,
                                   int loadState, unsigned int dockBarId, const QPoint& position)
{
    if (!m_frame || !bar)
        return 0;
    // The plug-in's resources for the toolbar's making; the program's again on every way out.
    std::unique_ptr<ov::ResourceModuleScope> scope;
    // The scope lasts until the method returns, so it also covers Init and the loading of the
    // state below.
    if (resources)
        scope = std::make_unique<ov::ResourceModuleScope>(resources);
    // A null name counts as an empty title. The index tells several bars of one name apart:
    // "Tools" with index 2 becomes "Tools_2", while index 0 leaves "Tools".
    QString title = QString::fromUtf8(name ? name : "");
    if (!title.isEmpty() && index > 0)
        title = QStringLiteral("%1_%2").arg(title).arg(index);
    if (!title.isEmpty())
        if (Ckor_MainApp* app = m_frame->GetApp())
            app->GetID(title.toUtf8().constData(), 0);
    bar->setParent(m_frame);
    bar->setObjectName(title);
    bar->setWindowTitle(title);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    // Only a kernel toolbar that has no kernel object yet is initialised; a plain QToolBar is
    // docked as it is.
    if (auto* kernelBar = qobject_cast<COV_ToolBar*>(bar); kernelBar && !kernelBar->GetKor())
        kernelBar->Init(m_frame->GetKor());
    // The title has to be set by now, because LoadToolBarState finds the profile group by it. A
    // state that loads takes precedence over dockBarId; when none loads, the branches below dock
    // the bar.
    if (loadState && !title.isEmpty() && LoadToolBarState(bar)) {
        // The loaded state may leave the bar undocked, and then it goes on top.
        if (m_frame->toolBarArea(bar) == Qt::NoToolBarArea)
            m_frame->addToolBar(Qt::TopToolBarArea, bar);
        bar->show();
    } else if (dockBarId == kDockBarFloat) {
        // Qt floats a toolbar only when the user drags it; it starts docked on top, at the
        // position's side of the bar.
        (void)position;
        m_frame->addToolBar(Qt::TopToolBarArea, bar);
        bar->show();
    } else {
        m_frame->addToolBar(AreaOfDockBar(dockBarId), bar);
        bar->show();
    }
    return 1;
}

void CToolBars::RemovePluginToolBar(QToolBar* bar)
{
    if (!m_frame || !bar)
        return;
    bar->hide();
    m_frame->removeToolBar(bar);
    // Without this the frame would remain the bar's parent and delete it along with its other
    // children, although the plug-in owns it.
    bar->setParent(nullptr);
}

int CToolBars::LoadToolBarState(QToolBar* bar)
{
    auto* kernelBar = qobject_cast<COV_ToolBar*>(bar);
    // A plain QToolBar has no state to load, and an untitled bar has no profile group of its own;
    // both give 0.
    if (!m_frame || !kernelBar || bar->windowTitle().isEmpty())
        return 0;
    auto profile = ov::OpenApplicationProfile();
    return kernelBar->LoadState(*profile, StateGroup(PluginGroup(), bar->windowTitle()));
}

int CToolBars::SaveToolBarState(QToolBar* bar)
{
    auto* kernelBar = qobject_cast<COV_ToolBar*>(bar);
    if (!m_frame || !kernelBar || bar->windowTitle().isEmpty())
        return 0;
    auto profile = ov::OpenApplicationProfile();
    const int result = kernelBar->SaveState(*profile, StateGroup(PluginGroup(), bar->windowTitle()));
    // Writes the change to storage before the result is returned.
    profile->sync();
    return result;
}
