#pragma once

#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "context/MainFrame.h"
#include "shell/Clipboard.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QResizeEvent;
class QLabel;
class QMdiArea;
class QProgressBar;
class QTimer;
class CKOR;
class CHotKeyTable;
class CMainMenu;
class COrvApp;
class CToolBars;
class QSettings;
class CProgressDialog;
struct OV_PARAM;

class CCmdUI;

namespace ov {
class FrameAccelerators;
}  // namespace ov

// The program's main frame: an MDI area under the menu bar, with the message bar (five text
// panes, pane 4 also holding the progress bar, and the caps, num and scroll indicators). It is
// also the kernel's main-frame facade of the application that made it, and shows that facade's
// progress: the bar in pane 4, or the progress dialog once the dialog delay has passed.
//
// Made by the application's start-up, it is loaded from menu 128 (LoadFrame: OnCreate, then the
// saved layout), routes every command of its menus (to its own handlers, the application, the
// function registry), refuses to close while a document is exclusively locked, and saves the
// layout and asks about modified documents when it closes.
class CMainFrame : public QMainWindow, public Ckor_MainFrame {
    Q_OBJECT
public:
    explicit CMainFrame(Ckor_MainApp* app = nullptr, QWidget* parent = nullptr);
    ~CMainFrame() override;

    QMdiArea* MdiArea() const { return m_mdi; }
    COrvApp* GetOrvApp() const { return m_orvApp; }

    // ---- creation
    // Creates the window's content (OnCreate), then restores the saved layout and loads the hot
    // keys. 1, or 0 when the creation failed.
    int LoadFrame(unsigned int resource = 128);
    // The frame's content, in its fixed order; 0, or -1 on failure.
    int OnCreate();
    // Sets the message bar's panes (with the indicators when asked) and their widths; 0 while
    // the frame has no message bar.
    int LayoutMessageBar(int setIndicators);
    // The menu bar built from menu 128.
    CMainMenu* GetMenu() const { return m_menu.get(); }
    // The toolbar collection, the hot-key table and the accelerator table it fills.
    CToolBars* GetToolBars() const { return m_toolBars.get(); }
    CHotKeyTable* GetHotKeys() const { return m_hotKeys.get(); }
    ov::FrameAccelerators* GetAccelerators() const { return m_accelerators.get(); }
    // The saved buttons of the menu bar and the toolbars under the layout's group.
    void LoadBars(QSettings& profile, const QString& group);
    void SaveBars(QSettings& profile, const QString& group);
    // One pass over every menu entry and toolbar button: each takes the enabled and checked
    // state of its command. Any thread may ask for one (RefreshToolBars); passes coalesce.
    void UpdateCmdUI();
    void RefreshToolBars();
    // Panes 5 to 7 show "CAP", "NUM" and "SCRL" while those locks are on (where the platform
    // tells them).
    void UpdateLockIndicators();

    // ---- routing
    // A command of a menu entry, toolbar button or accelerator: handed to the functions as
    // WM_COMMAND first, then to the frame's handlers, the application and the registry.
    void OnCommand(unsigned int id) override;
    Ckor_View* CreateDocumentWindow(Ckor_Document* document) override;
    // The enable and check states of a command.
    void UpdateCommand(CCmdUI* ui);
    // The frame's own handlers; 1 when the command is the frame's.
    int OnCmdMsg(unsigned int id, int code, CCmdUI* ui);

    // ---- commands
    void OnFilePrintPreview();
    void OnEditUndo();
    void OnEditRedo();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditCopyStandard();
    void OnHotKeys();
    void OnViewCustomize();
    void OnViewStatusBar();
    void OnWindowTabbed();
    void OnWindowNew();
    void OnWindowsDialog();
    void OnApplicationLook(unsigned int id);
    // The look's palette over Fusion, without storing it.
    static void ApplyLook(int look);
    // Pane 2 shows "Точная привязка" while cursor snapping is on; a missing setting is added.
    void ShowSnapIndicator();
    int IsProgressCancelEnabled() const { return IsCancelAllowed(); }
    // Posts Esc to the frame, which the running operation's next poll finds.
    void CancelProgress();
    // Kept for the main-thread call 202; nothing to do.
    void SaveFrameState();
    CKOR* GetKor() { return Ckor_MainFrame::GetKor(); }

    // The execute callbacks of "CopyDocument", "CutDocument" and "PasteDocument".
    static bool CopyDocumentProc(CKOR* kor, OV_PARAM* param);
    static bool CutDocumentProc(CKOR* kor, OV_PARAM* param);
    static bool PasteDocumentProc(CKOR* kor, OV_PARAM* param);

    // The program's clipboard object, made with the frame; none once the window is destroyed.
    CClipboard* GetClipboard() override { return m_clipboard.get(); }
    void SetClipboard(std::unique_ptr<CClipboard> clipboard);

    // The frame window is going: the function list, then the clipboard object.
    void OnDestroy();
    bool IsDestroyed() const { return m_destroyed; }
    Ckor_MainApp* GetApp() override { return m_app; }
    QWidget* GetMessageBar() override;
    int CreateToolBar(ov::ResourceModule* resources, QToolBar* bar, const char* name, int index, int loadState,
                      unsigned int dockBarId, const QPoint& position) override;
    void RemoveToolBar(QToolBar* bar) override;
    int LoadState(QToolBar* bar) override;
    int SaveState(QToolBar* bar) override;
    QImage LoadResourceBitmap(ov::ResourceModule* module, unsigned int bitmapId, long width, long height) override;
    void SetCmdImage(unsigned int commandId, ov::ResourceModule* module, unsigned int bitmapId) override;

    // The window messages that any thread may post to the frame: 2001200 opens a progress
    // level, 2001201 adds wParam (an unsigned number) percent, 2001202 closes a level.
    static constexpr uint32_t kMsgStartProgress = 2001200;
    static constexpr uint32_t kMsgIncreaseProgress = 2001201;
    static constexpr uint32_t kMsgEndProgress = 2001202;
    static void PostFrameMessage(QObject* frame, uint32_t message, uintptr_t wParam);

    // Gives the colour to every map view of every open document and, with redraw, has each
    // re-render its layers.
    void SetViewsBackground(uint32_t colour, int redraw);

    // The message bar's parts, and the progress dialog while it has a window.
    QLabel* MessagePane(int pane) const;
    QProgressBar* PaneProgressBar() const { return m_paneProgress; }
    CProgressDialog* ProgressDialog() const { return m_dialog; }

protected:
    bool HasFrameWindow() const override { return true; }
    bool HasMessageBar() const override;
    std::string PaneText(int pane) override;
    void SetPaneText(int pane, const std::string& text) override;
    void SetPaneTextDeferred(int pane, const std::string& text) override;
    void ShowProgress() override;
    QWidget* ActiveChildWindow() override;
    void ActivateChildWindow(QWidget* window) override;
    int OnSettingChanged(const std::string& section, const std::string& item) override;
    // A changed setting of the vector styles, the part of the section after "Вектор\Векторные
    // стили\"; the style manager takes it up.
    virtual void OnStyleSettingChanged(const std::string& rest);

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Files dropped on the window open as the shell's open command opens them.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // On the user-interface thread: the pane-4 bar, the dialog timer and the dialog follow the
    // progress state.
    void SyncProgress();
    // The dialog delay has passed.
    void OnProgressTimer();
    void DestroyProgressDialog();
    void LayoutPanes();

    // Runs a built-in command by its execute callback through the registry.
    void RunBuiltin(bool (*callback)(CKOR*, OV_PARAM*));

    QMdiArea* m_mdi;
    Ckor_MainApp* m_app;
    COrvApp* m_orvApp;
    std::unique_ptr<CMainMenu> m_menu;
    std::unique_ptr<CClipboard> m_clipboard;
    std::unique_ptr<CToolBars> m_toolBars;
    std::unique_ptr<ov::FrameAccelerators> m_accelerators;
    std::unique_ptr<CHotKeyTable> m_hotKeys;
    QTimer* m_updateTimer = nullptr;
    bool m_created = false;
    bool m_destroyed = false;
    QLabel* m_panes[5] = {};
    QLabel* m_indicators[3] = {};
    QProgressBar* m_paneProgress = nullptr;
    QTimer* m_progressTimer = nullptr;
    CProgressDialog* m_dialog = nullptr;
    uint64_t m_shownGeneration = 0;
    std::atomic<bool> m_syncPosted{false};
};
