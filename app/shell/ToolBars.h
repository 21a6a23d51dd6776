#pragma once
// The main frame's toolbar collection: the standard toolbar "Файл" and one toolbar per command
// group of the function registry (a button for every command that has a picture), owned and
// kept here; and the plug-in toolbars put on the frame through its facade, which stay their
// plug-in's and are not kept (the general command update reaches them).

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class CMainFrame;
class COV_ToolBar;
class QPoint;
class QSettings;
class QToolBar;

namespace ov {
class ResourceModule;
}

class CToolBars {
public:
    CToolBars();
    ~CToolBars();
    CToolBars(const CToolBars&) = delete;
    CToolBars& operator=(const CToolBars&) = delete;

    // Builds the standard and function toolbars and docks them, first to last.
    void Init(CMainFrame* frame);
    COV_ToolBar* NewToolBar(const QString& name, int visible);
    // The first toolbar whose text is exactly `name`.
    COV_ToolBar* FindToolBar(const QString& name) const;
    COV_ToolBar* GetToolBar(int index) const;
    int GetCount() const { return static_cast<int>(m_bars.size()); }
    // Every kept toolbar refreshes its buttons' enabled and checked states.
    void UpdateCmdUI();
    void RemoveAll();

    // The saved buttons of the kept toolbars under `group`, each under its name.
    void LoadStates(QSettings& profile, const QString& group);
    void SaveStates(QSettings& profile, const QString& group) const;

    // The plug-in toolbars (the facade's CreateToolBar and its companions).
    int CreatePluginToolBar(ov::ResourceModule* resources, QToolBar* bar, const char* name, int index,
                            int loadState, unsigned int dockBarId, const QPoint& position);
    void RemovePluginToolBar(QToolBar* bar);
    int LoadToolBarState(QToolBar* bar);
    int SaveToolBarState(QToolBar* bar);

    // The profile group of one toolbar's buttons.
    static QString StateGroup(const QString& group, const QString& name);
    // The group the plug-in toolbars' buttons are saved under.
    static QString PluginGroup();

private:
    void AddStandardToolBar();
    void AddFunctionToolBars();

    CMainFrame* m_frame = nullptr;
    std::vector<std::unique_ptr<COV_ToolBar>> m_bars;
};
