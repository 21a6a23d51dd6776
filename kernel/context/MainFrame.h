#pragma once
// The facade of the program's main frame. The program's main frame derives from it, records
// the module state current when it is constructed and gives it back to the kernel, which
// switches to it to load the program's resources on the frame's behalf.
//
// The progress indicator lives here: its state is atomic, so that any thread may report to it
// without waiting for the user-interface thread, and the frame brings its widgets (the
// progress bar of message-bar pane 4, the delayed progress dialog) in line with that state on
// its own thread whenever ShowProgress asks it to.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "context/ProgressClock.h"
#include "platform/StringTable.h"

class CKOR;
class Ckor_Clipboard;
class Ckor_MainApp;
class Ckor_Document;
class Ckor_View;
class QCursor;
class QImage;
class QPoint;
class QToolBar;
class QWidget;

namespace ov {

// What one thread reported to a progress and has not yet added to the frame's value. Adding
// every step to the shared value would cost a locked instruction per item, more than the rest
// of the call, so a thread hands its steps over once they reach a percent, whenever the tick
// moves on, before a repaint and before its own start, end or reading of the progress. A loop
// repeats one step: the repeats are only counted, which keeps the per-item work to an
// increment.
struct PendingProgress {
    uint64_t serial;   // the progress the steps belong to; 0, a frame that never ran one
    int64_t tick;      // the tick of the last hand-over
    double amount;     // the steps before the repeats
    double step;       // the repeated step
    int64_t count;     // its repeats
    int64_t limit;     // the repeats that bring the pending steps near a percent

    double Total() const { return count != 0 ? amount + static_cast<double>(count) * step : amount; }
};

// The calling thread's pending steps. The kernel is loaded with the program, so this lies in
// every thread's static thread block and the plug-ins reach it at a fixed offset as well.
extern __thread PendingProgress t_pendingProgress __attribute__((tls_model("initial-exec")));

}  // namespace ov

class Ckor_MainFrame {
public:
    Ckor_MainFrame(const Ckor_MainFrame&) = delete;
    Ckor_MainFrame& operator=(const Ckor_MainFrame&) = delete;

    virtual Ckor_MainApp* GetApp() = 0;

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
    // The same for callers that hold a character pointer. With `update` 0 the pane is drawn with
    // the window's next paint instead of at once: for texts that follow every mouse move, where
    // the event loop runs between the calls anyway (on other threads the pane repaints at once,
    // as above). The previous text (null when nothing was set) stays valid until the calling
    // thread's next call of this form.
    const char* SetMessageBarText(const char* text, int pane, int update);
    // The form with `update` 0 for a caller that does not want the previous text: the mouse
    // readout, which would otherwise read the pane's text back at every move.
    void SetMessageBarTextDeferred(const char* text, int pane);

    // The frame's clipboard object; null while the frame has none.
    virtual Ckor_Clipboard* GetClipboard() { return nullptr; }

    // The message bar's window; null while the frame has none.
    virtual QWidget* GetMessageBar() { return nullptr; }

    // The vertical resolution, in logical pixels per inch, that a device context of the
    // frame's window has: the primary screen's on the user-interface thread of a GUI
    // application, else 96.
    int GetLogPixelsY() const;

    // --- Progress and cancelling ---
    // Opens `levels` progress levels of 100 % each.
    virtual void StartProgress(int levels);
    // Adds `step` percent of the current level; repaints at most every 250 ms.
    // Long loops report every item, and a call would cost more than counting a repeated step
    // within a tick, so that is done here; AddProgress does the rest.
    void IncreaseProgress(double step)
    {
        // Reached through a plain pointer: counting through thread-segment addresses made a
        // call up to half again slower on some processors (the count's store and next load
        // seemed not to forward). The empty asm keeps the compiler from folding the address
        // back.
        ov::PendingProgress* pendingAddress = &ov::t_pendingProgress;
        asm("" : "+r"(pendingAddress));
        ov::PendingProgress& pending = *pendingAddress;
        // Outside a progress the shared tick is never a thread's last one, so every call goes
        // on to AddProgress, which asks the system clock.
        if (pending.serial == m_progressSerial.load(std::memory_order_relaxed) && step == pending.step &&
            ov::ProgressClock::SharedMs() == pending.tick && pending.count < pending.limit) [[likely]] {
            ++pending.count;
            return;
        }
        AddProgress(step);
    }
    virtual void EndProgress(int levels);
    // Whether Esc and the dialog's Cancel button cancel; returns the previous setting (1,
    // and nothing stored, while the frame has no window).
    virtual int ProgressEnableCancel(int allowed);
    // On the user-interface thread, at most every 500 ms: runs the waiting events and answers
    // 1 when an Esc key press was among them while cancelling was allowed. 0 on every other
    // thread (workers see Esc through their document's cancel flag).
    // Long loops ask for every item, and a call would cost more than the test of the 500 ms
    // gate, so the gate is read here; PollCanceledSignal does the rest. While no progress runs
    // the shared tick lies far ahead and every call goes on to it.
    int CheckCanceledSignal()
    {
        const int64_t tick = ov::ProgressClock::SharedMs();
        if (tick < m_lastCancelPoll.load(std::memory_order_relaxed) + kCancelPollIntervalMs) [[likely]]
            return 0;
        return PollCanceledSignal();
    }
    // Whether CheckCanceledSignal would poll now: a caller that must not hold something while
    // events run gives it up first.
    bool IsCancelPollDue() const
    {
        return ov::ProgressClock::SharedMs() >= m_lastCancelPoll.load(std::memory_order_relaxed) + kCancelPollIntervalMs;
    }
    int IsCancelAllowed() const { return m_cancelAllowed.load(); }
    // Reads "Тип индикатора процесса" and "Задержка диалога" of "Общие"; ignored while a
    // progress runs.
    void ReadProgressSettings();

    // What the frame shows of the progress: a consistent reading of the atomic state.
    struct ProgressDisplay {
        bool running = false;     // between the first StartProgress and the last EndProgress
        int type = 0;             // 0 progress bar in pane 4, 1 dialog after the delay
        int percent = 0;          // mean of the running levels, 0 .. 100
        uint64_t generation = 0;  // counts the progresses started from idle
        int64_t startTick = 0;    // when the running progress started (ms, steady clock)
        int delayMs = 2000;       // the dialog delay in force for it
        int cancelAllowed = 1;
    };
    ProgressDisplay GetProgressDisplay() const;
    int64_t GetProgressNesting() const { return m_nesting.load(); }
    // The progress value, with the steps the calling thread has not handed over yet.
    double GetAccumulatedProgress() const;
    int GetIndicatorType() const { return m_indicatorType.load(); }
    int GetDialogDelay() const { return m_dialogDelay.load(); }

    // --- Documents and views ---
    // The active child frame's view when its kind is `kind` (-1 any); else null.
    virtual Ckor_View* GetActiveView(int kind);
    // The document of the active child frame's view; else the first open document; null when
    // none is open or the frame has no window.
    virtual Ckor_Document* GetActiveDocument();
    // The open view whose window is `window`; null when none.
    Ckor_View* GetViewFromHandle(QWidget* window);
    // 1 when the view belongs to an open document, 1 when the document is open; else 0.
    int IsView(Ckor_View* view);
    int IsDocument(Ckor_Document* document);
    // Makes the view the active one (its child frame comes to the front).
    void SetActiveView(Ckor_View* view);
    // Fits a new map view (the active view for null) into the frame and records the position
    // in its history (call 201).
    void InitialView(QWidget* window);
    // Enables or disables every direct child window of the dialog (call 221).
    void EnableDlgControls(QWidget* dialog, int enable);
    // Routes a command id as a menu entry or a toolbar button does (the program's frame).
    virtual void OnCommand(unsigned int id) { (void)id; }
    // A new document window (child frame and map view) on the document, shown, its initial
    // update done; its view, or null when the frame makes no windows.
    virtual Ckor_View* CreateDocumentWindow(Ckor_Document* document) { (void)document; return nullptr; }
    // Delivers a function message to every open document that grants a use lock (call 207);
    // a changed setting (2001017) then reaches OnSettingChanged. Nothing without commands.
    void SendMessageToDocuments(void* object, uint32_t message, intptr_t w1, intptr_t w2);

    // --- Toolbars and command images (the program's main frame does them; nothing here) ---
    // A plug-in's toolbar on the main frame: named `name` (or "name_index" for index > 0),
    // created with its saved buttons when `loadState` is set, else floated at `position` (dock
    // bar 0xE81F) or docked on the dock bar. The toolbar stays the caller's. 1, or 0.
    virtual int CreateToolBar(ov::ResourceModule* resources, QToolBar* bar, const char* name, int index,
                              int loadState, unsigned int dockBarId, const QPoint& position);
    virtual void RemoveToolBar(QToolBar* bar);
    virtual int LoadState(QToolBar* bar);
    virtual int SaveState(QToolBar* bar);
    // A picture of a module's resources with the button face colour for silver (null image on
    // failure), and a command's picture in menus and on toolbar buttons.
    virtual QImage LoadResourceBitmap(ov::ResourceModule* module, unsigned int bitmapId, long width, long height);
    virtual void SetCmdImage(unsigned int commandId, ov::ResourceModule* module, unsigned int bitmapId);

    // The cursor the views use while no tool sets its own; Restore goes back to the arrow.
    QCursor GetStandardCursor() const;
    void SetStandardCursor(const QCursor& cursor);
    void RestoreStandardCursor();

protected:
    Ckor_MainFrame();
    // Waits for a progress operation still running on another thread.
    virtual ~Ckor_MainFrame();

    // --- What the program's main frame provides ---
    // Whether the frame's window and its message bar window exist.
    virtual bool HasFrameWindow() const { return false; }
    virtual bool HasMessageBar() const { return false; }
    virtual std::string PaneText(int pane) { (void)pane; return {}; }
    virtual void SetPaneText(int pane, const std::string& text) { (void)pane; (void)text; }
    // The same, the pane drawn with the window's next paint.
    virtual void SetPaneTextDeferred(int pane, const std::string& text) { SetPaneText(pane, text); }
    // Brings the progress bar, the dialog timer and the dialog in line with
    // GetProgressDisplay(). Called from any thread, sometimes with the progress lock held:
    // it must never wait for the user-interface thread.
    virtual void ShowProgress() {}
    // The first child window of the active child frame (the view's window); null when none.
    virtual QWidget* ActiveChildWindow() { return nullptr; }
    // Activates the child frame that holds the window.
    virtual void ActivateChildWindow(QWidget* window) { (void)window; }
    // The reaction to a changed application setting; 1.
    virtual int OnSettingChanged(const std::string& section, const std::string& item);
    // IncreaseProgress of a step it does not just count: the accumulation, the hand-over to
    // the frame's value and the repaint.
    virtual void AddProgress(double step);
    // CheckCanceledSignal once its 500 ms gate is open: the poll for Esc.
    virtual int PollCanceledSignal();

private:
    static constexpr int64_t kCancelPollIntervalMs = 500;

    ov::ResourceModule* m_moduleState;

    // Serialises start, end and the repaint part of IncrementProgress; never held while
    // waiting for the user-interface thread.
    std::mutex m_progressLock;
    std::atomic<int64_t> m_nesting{0};
    std::atomic<double> m_accumulated{0.0};
    std::atomic<int> m_indicatorType{0};
    std::atomic<int> m_dialogDelay{20};
    std::atomic<int> m_progressRunning{0};
    std::atomic<int> m_cancelAllowed{1};
    std::atomic<int64_t> m_lastRepaint;
    std::atomic<int64_t> m_lastCancelPoll;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int64_t> m_startTick{0};
    std::atomic<int> m_startDelay{20};
    std::atomic<uint64_t> m_progressSerial{0};   // numbers the running progress among all frames
    bool m_clockAcquired = false;                // under the progress lock
    std::unique_ptr<QCursor> m_standardCursor;   // null: the system arrow

    // Adds the calling thread's pending steps of the running progress to the value.
    void HandOverPendingProgress();
    // Keeps the shared tick count refreshed while this frame's progress runs.
    void RunProgressClock(bool run);
};

namespace ov {

// The message bar pane that shows what a long operation is doing.
inline constexpr int kStatusPane = 3;

}  // namespace ov
