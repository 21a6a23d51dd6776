/*
 * Exercises a lock that several readers or one writer can hold, first from a single thread and
 * then with queued and competing threads. The state counts the readers inside, is 0 when free and
 * -1 under a writer, and the same Unlock serves both kinds of holder. The queueing tests hold the
 * lock and poll the waiting counters before releasing it, so their order does not depend on how
 * fast threads start. The last test lets threads collide at random and counts violations.
 */
#include "core/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits (without a time limit that matters) until the condition holds.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        // The condition is tested before the deadline, so false comes back only after a failed
        // test past the 60 seconds; a hang becomes a test failure.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Journal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    // Returns a copy made under the mutex, so the caller can inspect it while other threads go on
    // adding.
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

}  // namespace

TEST(ReadWriteLock, ReadersShareAndAWriterIsAlone)
{
    CReadWriteLock lock;
    lock.LockRead();
    lock.LockRead();
    lock.LockRead();
    EXPECT_EQ(lock.GetState(), 3);
    lock.Unlock();
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.GetState(), 0);

    lock.LockWrite();
    EXPECT_EQ(lock.GetState(), -1);
    lock.Unlock();
    EXPECT_EQ(lock.GetState(), 0);

    // A release on a free lock leaves it free.
    lock.Unlock();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(ReadWriteLock, WaitingWriterGoesBeforeReadersThatCameAfterIt)
{
    CReadWriteLock lock;
    Journal journal;
    std::atomic<int> readersInside{0};

    lock.LockRead();  // the first reader, inside

    std::thread writer([&] {
        lock.LockWrite();
        journal.Add("writer in");
        // Both later readers are still queued while the writer works.
        EXPECT_EQ(lock.GetWaitingReaders(), 2);
        EXPECT_EQ(lock.GetState(), -1);
        journal.Add("writer out");
        lock.Unlock();
    });
    // The writer has to be queued before the readers start, or they could join the first reader
    // and enter ahead of it.
    ASSERT_TRUE(WaitUntil([&] { return lock.GetWaitingWriters() == 1; }));

    auto reader = [&](const char* name) {
        lock.LockRead();
        journal.Add(name);
        // They are let in together: neither leaves before both are inside.
        ++readersInside;
        // If the lock admitted readers one at a time, the first would wait here for a second that
        // cannot enter, and the wait would time out.
        EXPECT_TRUE(WaitUntil([&] { return readersInside.load() == 2; }));
        lock.Unlock();
    };
    std::thread second(reader, "reader");
    std::thread third(reader, "reader");
    ASSERT_TRUE(WaitUntil([&] { return lock.GetWaitingReaders() == 2; }));
    // The state stays 1 although a reader holds the lock and two more want it: the queued writer
    // keeps them out.
    EXPECT_EQ(lock.GetState(), 1);
    EXPECT_TRUE(journal.Entries().empty());

    // Logged before the release, because the writer may enter and log as soon as the lock is free.
    journal.Add("first reader out");
    lock.Unlock();
    writer.join();
    second.join();
    third.join();

    const std::vector<std::string> expected = {"first reader out", "writer in", "writer out", "reader", "reader"};
    EXPECT_EQ(journal.Entries(), expected);
    EXPECT_EQ(lock.GetState(), 0);
    EXPECT_EQ(lock.GetWaitingReaders(), 0);
    EXPECT_EQ(lock.GetWaitingWriters(), 0);
}

TEST(ReadWriteLock, WritersQueuedBehindAWriterGoOneAtATime)
{
    CReadWriteLock lock;
    lock.LockWrite();
    std::atomic<int> inside{0};
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            lock.LockWrite();
            // Raising and comparing are one atomic step, so a second writer inside would get 2.
            // The sleep that follows widens the window for catching it.
            EXPECT_EQ(++inside, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --inside;
            ++done;
            lock.Unlock();
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return lock.GetWaitingWriters() == 4; }));
    lock.Unlock();
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(ReadWriteLock, ManyThreadsNeverMeetAWriterInside)
{
    CReadWriteLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> faults{0};
    // Neither total is atomic: the lock alone orders the accesses, so overlapping writers could
    // lose an increment and leave guarded below writes.
    int64_t guarded = 0;  // written only under the write lock, read under the read lock
    int64_t writes = 0;

    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed that differs per thread, 1 for thread 0 and 7920 for thread 1, gives
            // each its own repeatable mix of about one write in four rounds.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            int64_t mine = 0;
            for (int i = 0; i < kRounds; ++i) {
                if (random() % 4 == 0) {
                    lock.LockWrite();
                    // A writer raises its own count before looking at the readers, and a reader
                    // does the reverse, so if both are inside at once at least one of them sees
                    // the other.
                    if (++writers != 1 || readers.load() != 0)
                        ++faults;
                    ++guarded;
                    ++mine;
                    --writers;
                    lock.Unlock();
                } else {
                    lock.LockRead();
                    ++readers;
                    if (writers.load() != 0)
                        ++faults;
                    // The volatile keeps the otherwise unused read from being optimised away.
                    volatile int64_t seen = guarded;
                    (void)seen;
                    --readers;
                    lock.Unlock();
                }
            }
            lock.LockWrite();
            writes += mine;
            lock.Unlock();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(guarded, writes);
    EXPECT_EQ(lock.GetState(), 0);
}
