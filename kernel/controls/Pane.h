#pragma once
// The kernel's dockable panes: the base of every panel of the program and the plug-ins
// (layers, bands, navigator, file browser …). A pane is identified across runs by the
// persistent command id of its command's key, which is also its object name, so that the main
// window's saved layout finds it again. The pane hears three things on top of Qt's dock: its
// floating frame is closing, its floating frame is being sized, and it is about to be shown or
// hidden (also when the user closes it). DockPane docks it beside the pane of another command,
// named by key, or beside any pane on a side, or on that side of the main window.

#include <QDockWidget>

#include <cstdint>
#include <string>
#include <vector>

class Ckor_MainApp;
class QMainWindow;

class COV_Pane : public QDockWidget {
    Q_OBJECT
public:
    // Side bits of an alignment or a docking target.
    enum : uint32_t { kAlignLeft = 0x1000, kAlignTop = 0x2000, kAlignRight = 0x4000, kAlignBottom = 0x8000,
                      kAlignAny = 0xF000 };
    // Style bits that CreateEx reads.
    enum : uint32_t { kFloatMulti = 0x40, kCaption = 0x00C00000 };
    // Tabbed styles.
    enum : uint32_t { kOutlookTabs = 0x40, kRegularTabs = 0x20 };

    COV_Pane();
    ~COV_Pane() override;

    // Creates the pane in the main window; the control id (the persistent id of the command's
    // key) becomes the object name. The style's side bits give the pane's first side. True.
    bool Create(const char* caption, QMainWindow* parent, const QSize& size, bool hasGripper, unsigned int id,
                uint32_t style, uint32_t tabbedStyle = kRegularTabs, uint32_t paneStyle = 0);
    bool CreateEx(uint32_t exStyle, const char* caption, QMainWindow* parent, const QRect& rect, bool hasGripper,
                  unsigned int id, uint32_t style, uint32_t tabbedStyle = kRegularTabs, uint32_t paneStyle = 0);

    unsigned int GetID() const { return m_id; }
    uint32_t GetAlignment() const { return m_alignment; }
    bool HasGripper() const { return m_hasGripper; }
    bool FloatsMulti() const { return m_floatMulti; }
    uint32_t TabbedStyle() const { return m_tabbedStyle; }

    // Tells OnShowPane first (its answer is not used), then shows or hides the pane.
    virtual void ShowPane(bool show, bool delay, bool activate);

    // The three hooks; nothing by default. OnShowPane's TRUE for a hide means that the pane
    // hides itself when its floating frame closes.
    virtual void OnCloseMiniFrame() {}
    virtual void OnSizingPane(unsigned int side, QRect* rect) { (void)side; (void)rect; }
    virtual bool OnShowPane(bool show) { (void)show; return false; }

    // Docks the pane next to the pane of the first known command key (the list ends with a
    // null pointer), else beside a visible pane of the alignment's sides, else on that side of
    // the main window; then shows or hides it. The docking step's result; 0 without a main
    // window.
    int DockPane(int show, Ckor_MainApp* app, uint32_t alignment, uint32_t dockTo, ...);
    int DockPaneKeys(int show, Ckor_MainApp* app, uint32_t alignment, uint32_t dockTo,
                     const std::vector<std::string>& keys);

    // The side bit of the pane's current area (0 when floating or not docked).
    uint32_t CurrentAlignment() const;

protected:
    // Lays out the pane's child controls; runs at every resize.
    virtual void AdjustLayout() {}

    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    unsigned int m_id = 0;
    uint32_t m_alignment = 0;
    bool m_hasGripper = false;
    bool m_floatMulti = false;
    uint32_t m_tabbedStyle = kRegularTabs;
};

// A tab group of panes: Qt keeps no object for it, so this is the view of one pane's group
// (the pane and the docks tabbed with it) that forwards the hooks to every pane on its tabs.
class COV_TabbedPane {
public:
    explicit COV_TabbedPane(QDockWidget* member);

    const std::vector<QDockWidget*>& Tabs() const { return m_tabs; }
    void OnCloseMiniFrame();
    void OnSizingPane(unsigned int side, QRect* rect);
    // The AND of the visible tabs' answers; true for a group without visible tabs.
    bool OnShowPane(bool show);
    // The close button of the group: with one visible tab the whole group closes, else only
    // the active tab is hidden and told.
    void OnPressCloseButton(QDockWidget* active);

private:
    std::vector<QDockWidget*> m_tabs;
};
