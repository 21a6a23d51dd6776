#pragma once

#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "context/MainFrame.h"

class QEvent;
class QResizeEvent;
class QLabel;
class QMdiArea;
class QProgressBar;
class QTimer;
class CProgressDialog;

// The program's main frame: an MDI area under a menu bar, with the message bar (five text
// panes; pane 4 also holds the progress bar). It is also the kernel's main-frame facade of the
// application that made it, and shows that facade's progress: the bar in pane 4, or the
// progress dialog once the dialog delay has passed.
class CMainFrame : public QMainWindow, public Ckor_MainFrame {
    Q_OBJECT
public:
    explicit CMainFrame(Ckor_MainApp* app = nullptr, QWidget* parent = nullptr);
    ~CMainFrame() override;

    QMdiArea* MdiArea() const { return m_mdi; }
    Ckor_MainApp* GetApp() override { return m_app; }
    QWidget* GetMessageBar() override;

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
    void ShowProgress() override;
    QWidget* ActiveChildWindow() override;
    void ActivateChildWindow(QWidget* window) override;
    int OnSettingChanged(const std::string& section, const std::string& item) override;
    // A changed setting of the vector styles, the part of the section after "Вектор\Векторные
    // стили\"; the style manager takes it up.
    virtual void OnStyleSettingChanged(const std::string& rest) { (void)rest; }

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // On the user-interface thread: the pane-4 bar, the dialog timer and the dialog follow the
    // progress state.
    void SyncProgress();
    // The dialog delay has passed.
    void OnProgressTimer();
    void DestroyProgressDialog();
    void LayoutPanes();

    QMdiArea* m_mdi;
    Ckor_MainApp* m_app;
    QLabel* m_panes[5] = {};
    QProgressBar* m_paneProgress = nullptr;
    QTimer* m_progressTimer = nullptr;
    CProgressDialog* m_dialog = nullptr;
    uint64_t m_shownGeneration = 0;
    std::atomic<bool> m_syncPosted{false};
};
