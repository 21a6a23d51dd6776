#pragma once
// What the image tools' drags share. A drag is a state of the tool that the view's messages
// feed, not a nested loop: while it runs, an application event filter swallows input meant for
// other widgets (Escape anywhere cancels), the view's window keeps the mouse, and a timer
// scrolls the view and follows the cursor while it rests at an edge. Paint events, timers and
// queued calls keep running.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class COrvView;
class QTimer;
class QWidget;

namespace imagefx {

class ToolDragInput {
public:
    ToolDragInput();
    ~ToolDragInput();
    ToolDragInput(const ToolDragInput&) = delete;
    ToolDragInput& operator=(const ToolDragInput&) = delete;

    // Starts watching input for a drag in the view: `escape` runs when Escape is pressed
    // anywhere, `scrolled` with the cursor's client position each time the view scrolled under
    // it. False, and nothing started, when another widget holds the mouse.
    bool Begin(COrvView* view, std::function<void()> escape, std::function<void(int x, int y)> scrolled);
    // Stops the timer and the filter and lets the mouse go; safe from inside the callbacks.
    void End();
    bool Running() const { return m_running; }
    QWidget* Window() const { return m_window.data(); }

private:
    class Filter;
    friend class Filter;

    bool m_running = false;
    bool m_grabbed = false;
    COrvView* m_view = nullptr;
    QPointer<QWidget> m_window;
    std::function<void()> m_escape;
    std::function<void(int, int)> m_scrolled;
    // Kept between drags: the filter and the timer may be the caller of End.
    std::unique_ptr<Filter> m_filter;
    std::unique_ptr<QTimer> m_scroll;
};

// The signed client coordinates packed in a mouse message's second word.
int MessageX(intptr_t word);
int MessageY(intptr_t word);

}  // namespace imagefx
