#pragma once
// The folder watch thread: watches one folder and its whole subtree with inotify and hands
// every change, in order, to a delivery function. The delivery runs on the watch thread and
// must not wait for the user-interface thread (the windows get queued calls), so that the
// user-interface thread can always join the thread.
//
// The hub talks to the thread through three events: "NewPathEvent" (a new path is set),
// "EndThreadEvent" (stop) and "ConfirmEvent" (the thread has ended). They belong to this
// watcher alone, so no other program can stop it.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WatchEvents.h"

namespace fileview {

// A manual-reset event over an eventfd, so that the thread can wait for it in poll.
class WatchEvent {
public:
    WatchEvent();
    ~WatchEvent();
    WatchEvent(const WatchEvent&) = delete;
    WatchEvent& operator=(const WatchEvent&) = delete;
    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to `ms` milliseconds; true when set.
    bool Wait(int ms) const;

private:
    int m_fd = -1;
};

// What the hub and the thread share.
struct WatchTarget {
    std::mutex lock;
    std::string path = "C:\\";   // never watched until a path is set
    // Called on the watch thread with the watched folder and the messages of one read, in
    // order; set before the thread starts.
    std::function<void(const std::string& root, std::vector<WatchMessage>&&)> deliver;
};

class FolderWatcher {
public:
    // The most folders watched under one path.
    static constexpr size_t kMaxDirectories = 8192;

    FolderWatcher(WatchTarget* target, WatchEvent* newPath, WatchEvent* endThread, WatchEvent* confirm);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    bool Start();
    // Sets the path under the lock and wakes the thread; the same path keeps its watches.
    void SetPath(const std::string& path);
    // Signals the end and joins the thread.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    // Folders watched now (for the tests).
    size_t WatchedFolders() const { return m_watched.load(); }
    // Whether the thread has taken the path set last (its watches stand, or it found it cannot
    // open it): a change made after that is seen.
    bool Settled() const;

private:
    void Run();
    void OpenPath(const std::string& path);
    void AddTree(const std::string& relative);
    void Deliver(std::vector<WatchMessage>&& messages);

    WatchTarget* m_target;
    WatchEvent* m_newPath;
    WatchEvent* m_endThread;
    WatchEvent* m_confirm;
    std::thread m_thread;
    // The thread's own state.
    int m_inotify = -1;
    std::string m_root;     // the folder watched now, empty when none
    unsigned long m_device = 0;
    WatchEventParser m_parser;
    std::atomic<size_t> m_watched{0};
    mutable std::mutex m_takenLock;
    std::string m_taken;    // the path the thread took last
};

}  // namespace fileview
