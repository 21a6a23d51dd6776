#pragma once
// An event object: auto-reset (one Set releases exactly one waiter) or manual-reset
// (stays signalled, releasing every waiter, until Reset).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ov {

class Event {
public:
    enum class Mode { AutoReset, ManualReset };

    explicit Event(Mode mode = Mode::AutoReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Blocks until signalled.
    void Wait();
    // True when signalled within the time; an auto-reset event is consumed by the waiter.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Takes the signal if it is there, without waiting.
    bool TryWait();
    // Looks at the state without consuming it.
    bool IsSet() const;
    Mode GetMode() const { return m_mode; }

private:
    const Mode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

}  // namespace ov
