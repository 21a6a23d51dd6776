#pragma once
// The facade of the program's main frame. The program's main frame derives from it, records
// the module state current when it is constructed and gives it back to the kernel, which
// switches to it to load the program's resources on the frame's behalf.

#include <atomic>
#include <string>

#include "platform/StringTable.h"

class CKOR;
class Ckor_MainApp;
class Ckor_Document;

class Ckor_MainFrame {
public:
    Ckor_MainFrame(const Ckor_MainFrame&) = delete;
    Ckor_MainFrame& operator=(const Ckor_MainFrame&) = delete;

    virtual Ckor_MainApp* GetApp() = 0;
    // The document of the active child frame; null when none is open.
    virtual Ckor_Document* GetActiveDocument() { return nullptr; }

    // The function registry's context, through the application.
    CKOR* GetKor();
    ov::ResourceModule* GetModuleState() const { return m_moduleState; }
    // The resources of the recorded module state.
    ov::ResourceModule* GetInstance() const { return m_moduleState; }

    // The texts of the message bar's panes. Both run on the user-interface thread (calls 204
    // and 206 from other threads) under the frame's module state. While the frame has no
    // message bar window they change nothing and answer an empty text. Setting returns the
    // pane's previous text and repaints the pane at once.
    std::string GetMessageBarText(int pane);
    std::string SetMessageBarText(const std::string& text, int pane);

    // The vertical resolution, in logical pixels per inch, that a device context of the
    // frame's window has: the primary screen's on the user-interface thread of a GUI
    // application, else 96.
    int GetLogPixelsY() const;

    // The progress indicator and the polling for Esc that long operations report to. The
    // program's frame shows and polls them; without it progress goes nowhere and nothing is
    // ever cancelled.
    // Opens `levels` progress levels of 100 % each.
    virtual void StartProgress(int levels) { (void)levels; }
    // Adds `step` percent of the current level.
    virtual void IncreaseProgress(double step) { (void)step; }
    virtual void EndProgress(int levels) { (void)levels; }
    // Whether Esc may cancel; returns the previous setting.
    virtual int ProgressEnableCancel(int allowed) { return m_cancelAllowed.exchange(allowed); }
    // 1 once for each press of Esc while cancelling is allowed, else 0.
    virtual int CheckCanceledSignal() { return 0; }

protected:
    Ckor_MainFrame();
    virtual ~Ckor_MainFrame();

    // --- What the program's main frame provides ---
    // Whether the frame's message bar window exists.
    virtual bool HasMessageBar() const { return false; }
    virtual std::string PaneText(int pane) { (void)pane; return {}; }
    virtual void SetPaneText(int pane, const std::string& text) { (void)pane; (void)text; }

private:
    ov::ResourceModule* m_moduleState;
    std::atomic<int> m_cancelAllowed{1};
};
