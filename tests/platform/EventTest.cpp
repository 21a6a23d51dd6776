/*
 * Checks how an event wakes threads in its two modes. In auto-reset mode a successful wait
 * consumes the signal, so one Set lets one waiter through; in manual-reset mode the signal stays
 * until Reset and passes every waiter. Worker threads count their wake-ups in an atomic, and the
 * other cases probe the stored signal from the test thread alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Event.h"

using namespace std::chrono_literals;
using ov::Event;

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet)
{
    Event ev(Event::Mode::AutoReset);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // The timeout bounds the thread's life: a waiter that is not released leaves
            // uncounted, so the joins return and the count shows the failure.
            if (ev.WaitFor(5s))
                ++woken;
        });
    // Give the waiters time to block, then release one.
    std::this_thread::sleep_for(50ms);
    std::thread setter([&] { ev.Set(); });
    setter.join();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(ev.IsSet());   // the one waiter consumed it
    // Release the rest one by one; each Set is taken by one waiter.
    for (int expected = 2; expected <= 4; ++expected) {
        ev.Set();
        // Polls for up to 500 x 10 ms, about 5 s, for this signal to be consumed; two Sets in a
        // row could merge into one.
        for (int spin = 0; spin < 500 && woken.load() < expected; ++spin)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(woken.load(), expected);
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(Event, AutoResetSignalWaitsForTheNextWaiter)
{
    Event ev(Event::Mode::AutoReset);
    EXPECT_FALSE(ev.TryWait());
    ev.Set();
    ev.Set();   // a second Set before anyone waited does not count twice
    EXPECT_TRUE(ev.TryWait());
    EXPECT_FALSE(ev.TryWait());
    EXPECT_FALSE(ev.WaitFor(10ms));
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset)
{
    Event ev(Event::Mode::ManualReset);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            ev.Wait();
            ++woken;
        });
    // No sleep is needed first: a thread that reaches Wait late still finds the signal set.
    ev.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.TryWait());
    EXPECT_TRUE(ev.TryWait());
    ev.Reset();
    EXPECT_FALSE(ev.WaitFor(10ms));
}

TEST(Event, InitiallySet)
{
    Event ev(Event::Mode::AutoReset, true);
    EXPECT_TRUE(ev.WaitFor(0ms));
    EXPECT_FALSE(ev.WaitFor(0ms));
}
