#pragma once
// The millisecond tick count of the progress gates.
//
// Long loops ask for the time on every item (IncreaseProgress and CheckCanceledSignal gate
// their repaint and Esc poll by it). Asking the system costs more than the rest of such a call,
// so while any progress runs a background thread refreshes a shared reading every millisecond,
// and the gates read that instead: one load, like the tick count a Windows program reads from
// shared memory. Outside a progress the reading comes from the system clock.

#include <atomic>
#include <cstdint>
#include <limits>

namespace ov {

// Milliseconds of the steady clock: the tick count the progress gates compare.
int64_t TickCountMs();

class ProgressClock {
public:
    // The tick count, at most about a millisecond behind TickCountMs(), while a progress runs;
    // kNotRefreshed otherwise (later than any tick), when callers ask TickCountMs(), out of
    // their fast path.
    static int64_t SharedMs() { return s_nowMs.load(std::memory_order_relaxed); }
    static constexpr int64_t kNotRefreshed = std::numeric_limits<int64_t>::max();

    // Counted: the refreshing thread runs from the first Acquire to the matching last Release.
    static void Acquire();
    static void Release();

private:
    // On a cache line of its own: the refreshing thread writes it every millisecond.
    alignas(64) static std::atomic<int64_t> s_nowMs;
};

}  // namespace ov
