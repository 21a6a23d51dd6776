// The folder watch thread on real folders: every change in the subtree in order, renames as one
// message, a path that cannot be opened, and a stop that joins at once, also during a burst.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "FolderWatcher.h"

namespace {

using fileview::FolderWatcher;
using fileview::WatchEvent;
using fileview::WatchMessage;
using fileview::WatchTarget;

// Hands messages from the thread that delivers them to the test thread. One mutex guards the root
// and the list, and the condition variable wakes a waiting test after each batch.
class WatchLog {
public:
    void Add(const std::string& root, std::vector<WatchMessage>&& messages)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_root = root;
        for (auto& m : messages)
            m_messages.push_back(std::move(m));
        m_changed.notify_all();
    }
    // Waits until `count` messages have come (at most 5 s).
    std::vector<WatchMessage> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate is also tested before the first sleep, so messages that came before the
        // call count. A timeout is not reported here: the caller gets the short list and its
        // comparison fails.
        m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_messages.size() >= count; });
        // Returns a copy and leaves the log as it is, so a later WaitFor counts the same messages
        // again unless Take empties the log first.
        return m_messages;
    }
    std::vector<WatchMessage> Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<WatchMessage> out;
        out.swap(m_messages);
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_root;
    std::vector<WatchMessage> m_messages;
};

struct WatchRig {
    WatchTarget target;
    WatchEvent newPath, endThread, confirm;
    WatchLog log;
    // Declared last, so it is built after the target, the events and the log, and destroyed before
    // them while its pointers still hold.
    FolderWatcher watcher{&target, &newPath, &endThread, &confirm};
    WatchRig()
    {
        // The callback captures this, so a rig has to stay at the address where it was built.
        target.deliver = [this](const std::string& root, std::vector<WatchMessage>&& m) { log.Add(root, std::move(m)); };
    }
};

bool Touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// Waits until the watcher watches at least n folders.
bool WaitWatched(FolderWatcher& w, size_t n)
{
    // Gives up after 500 sleeps of 2 ms, about one second. Tests wait here because a change made
    // before its folder is watched could go unreported.
    for (int i = 0; i < 500; ++i) {
        if (w.WatchedFolders() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(FolderWatcherThreads, ReportsTheSubtreeInOrderWithRenamesPaired)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub/deep"));
    WatchRig rig;
    ASSERT_TRUE(rig.watcher.Start());
    rig.watcher.SetPath(dir.path().toStdString());
    // Three folders: the root, sub and sub/deep.
    ASSERT_TRUE(WaitWatched(rig.watcher, 3));
    ASSERT_TRUE(Touch(dir.path() + "/a.tga"));
    ASSERT_EQ(std::rename((dir.path() + "/a.tga").toUtf8(), (dir.path() + "/b.tga").toUtf8()), 0);
    ASSERT_TRUE(Touch(dir.path() + "/sub/deep/f"));
    ASSERT_TRUE(QFile::remove(dir.path() + "/sub/deep/f"));
    const std::vector<WatchMessage> got = rig.log.WaitFor(4);
    // Each entry holds a code, an old name and a new name, relative to the watched root. Only the
    // rename (1029) fills the old name; creation (1025) and removal (1026) leave it empty.
    const std::vector<WatchMessage> expected = {
        {1025, "", "a.tga"}, {1029, "a.tga", "b.tga"}, {1025, "", "sub/deep/f"}, {1026, "", "sub/deep/f"}};
    EXPECT_EQ(got, expected);
    // A folder made later is watched when it appears.
    rig.log.Take();
    ASSERT_TRUE(QDir(dir.path()).mkdir("later"));
    // The three earlier folders plus later. Without this wait, x could be created before its
    // folder is watched.
    ASSERT_TRUE(WaitWatched(rig.watcher, 4));
    ASSERT_TRUE(Touch(dir.path() + "/later/x"));
    EXPECT_EQ(rig.log.WaitFor(2),
              (std::vector<WatchMessage>{{1025, "", "later"}, {1025, "", "later/x"}}));
    // The same path again keeps its watches: nothing is reported twice and nothing is lost.
    rig.log.Take();
    rig.watcher.SetPath(dir.path().toStdString());
    // No wait comes first, so this passes only if the watch on later survived the second SetPath.
    ASSERT_TRUE(Touch(dir.path() + "/later/y"));
    EXPECT_EQ(rig.log.WaitFor(1), (std::vector<WatchMessage>{{1025, "", "later/y"}}));
    rig.watcher.Stop();
    EXPECT_TRUE(rig.confirm.IsSet());
}

TEST(FolderWatcherThreads, AMissingFolderGives1030AndAMoveOutIsARemoval)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    WatchRig rig;
    ASSERT_TRUE(rig.watcher.Start());
    rig.watcher.SetPath((dir.path() + "/nope").toStdString());
    EXPECT_EQ(rig.log.WaitFor(1), (std::vector<WatchMessage>{{1030, "", ""}}));
    rig.log.Take();
    // The thread was not restarted, so a path that failed to open must not end it.
    rig.watcher.SetPath(dir.path().toStdString());
    ASSERT_TRUE(WaitWatched(rig.watcher, 1));
    ASSERT_TRUE(Touch(dir.path() + "/m"));
    // The target lies outside the watched tree, so only the departure can be seen.
    ASSERT_EQ(std::rename((dir.path() + "/m").toUtf8(), (elsewhere.path() + "/m").toUtf8()), 0);
    // The first half finds no partner within its wait.
    EXPECT_EQ(rig.log.WaitFor(2), (std::vector<WatchMessage>{{1025, "", "m"}, {1026, "", "m"}}));
}

TEST(FolderWatcherThreads, StopDuringABurstJoinsAtOnce)
{
    QTemporaryDir dir;
    WatchRig rig;
    ASSERT_TRUE(rig.watcher.Start());
    rig.watcher.SetPath(dir.path().toStdString());
    ASSERT_TRUE(WaitWatched(rig.watcher, 1));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000 && !stop.load(); ++i)
            Touch(dir.path() + QStringLiteral("/f_%1").arg(i));
    });
    // Only makes sure that messages are flowing when Stop is called; the list itself is not used.
    rig.log.WaitFor(50);
    const auto t0 = std::chrono::steady_clock::now();
    rig.watcher.Stop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The writer uses dir and stop by reference and must be joined before they go. No ASSERT
    // stands between its start and the join, since an early return would destroy a joinable thread
    // and terminate the process.
    stop = true;
    writer.join();
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(rig.watcher.Running());
}

}  // namespace
