/*
 * Keeps one background thread that turns inotify events of a folder and its subtree into
 * WatchMessage lists. A caller stores a path in the shared target and sets the new-path event. The
 * thread then drops its old watches, walks the new tree and goes back to one poll over its two
 * control events and the inotify descriptor. The parser maps watch descriptors to relative
 * folders, pairs rename halves and says which watches to add or drop. Results go to the target's
 * deliver function on the watch thread, so it must be set before Start, and Stop must come from
 * another thread because it joins.
 */
#include "FolderWatcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>

namespace fileview {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the add fail if a folder was swapped for a file or a link
// after AddTree's lstat. Changes to file contents are not asked for, only names coming and going.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR |
                                IN_EXCL_UNLINK;
// How long a first half of a rename waits for its partner.
constexpr int kPairWaitMs = 50;

std::string Join(const std::string& a, const std::string& b)
{
    // An empty relative path means the watched folder itself. A root of "/" gets no second slash:
    // "/" and "home" give "/home".
    if (b.empty())
        return a;
    if (!a.empty() && a.back() == '/')
        return a + b;
    return a + "/" + b;
}

// The watchers whose threads run. Should the module be unloaded without the closing message,
// their threads are stopped first, so that none runs code that is gone.
struct RunningWatchers {
    std::mutex lock;
    std::vector<FolderWatcher*> list;
    ~RunningWatchers()
    {
        // The list is swapped out before stopping, because Stop calls Forget, which takes this
        // same lock and would deadlock if it were still held.
        std::vector<FolderWatcher*> left;
        {
            std::lock_guard<std::mutex> hold(lock);
            left.swap(list);
        }
        for (FolderWatcher* w : left)
            w->Stop();
    }
};

RunningWatchers& RunningSet()
{
    static RunningWatchers running;
    return running;
}

void Forget(FolderWatcher* watcher)
{
    RunningWatchers& r = RunningSet();
    std::lock_guard<std::mutex> hold(r.lock);
    r.list.erase(std::remove(r.list.begin(), r.list.end(), watcher), r.list.end());
}

}  // namespace

// ---------------------------------------------------------------- event

WatchEvent::WatchEvent()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WatchEvent::~WatchEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WatchEvent::Set()
{
    // The counter stays above zero until Reset: the event is manual-reset.
    const uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof(one));
}

// One read returns the whole counter and zeroes it, so several Set calls are cleared by one Reset.
// The descriptor is non-blocking, so resetting a clear event returns at once.
void WatchEvent::Reset()
{
    uint64_t value = 0;
    if (m_fd >= 0)
        (void)!::read(m_fd, &value, sizeof(value));
}

bool WatchEvent::IsSet() const
{
    return Wait(0);
}

bool WatchEvent::Wait(int ms) const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    // Error flags such as POLLNVAL also make poll return above zero, so POLLIN itself is checked.
    return r > 0 && (p.revents & POLLIN);
}

// ---------------------------------------------------------------- watcher

FolderWatcher::FolderWatcher(WatchTarget* target, WatchEvent* newPath, WatchEvent* endThread, WatchEvent* confirm)
    : m_target(target)
    , m_newPath(newPath)
    , m_endThread(endThread)
    , m_confirm(confirm)
{
}

FolderWatcher::~FolderWatcher()
{
    Stop();
}

// Refuses while a thread is still joinable; after Stop the watcher can be started again.
bool FolderWatcher::Start()
{
    if (m_thread.joinable() || !m_target || !m_newPath || !m_endThread || !m_confirm)
        return false;
    if (!m_newPath->IsValid() || !m_endThread->IsValid() || !m_confirm->IsValid())
        return false;
    // std::thread throws when the system cannot create a thread; the caller gets false instead.
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        return false;
    }
    RunningWatchers& r = RunningSet();
    std::lock_guard<std::mutex> hold(r.lock);
    r.list.push_back(this);
    return true;
}

// The path is stored before the event is set, so the woken thread reads the new value. Quick calls
// may collapse: after "/a" and then "/b" the thread may open only "/b".
void FolderWatcher::SetPath(const std::string& path)
{
    if (!m_target)
        return;
    {
        std::lock_guard<std::mutex> hold(m_target->lock);
        m_target->path = path;
    }
    m_newPath->Set();
}

void FolderWatcher::Stop()
{
    if (!m_thread.joinable())
        return;
    m_endThread->Set();
    m_thread.join();
    Forget(this);
}

void FolderWatcher::Deliver(std::vector<WatchMessage>&& messages)
{
    // The message carries the current m_root, so OpenPath clears it before reporting a failure and
    // a cannot-open message arrives with an empty root.
    if (messages.empty() || !m_target->deliver)
        return;
    try {
        m_target->deliver(m_root, std::move(messages));
    } catch (...) {
        // A delivery that cannot be queued is lost; the watch goes on.
    }
}

void FolderWatcher::AddTree(const std::string& relative)
{
    // Breadth first, on the watched folder's file system, never through a symbolic link.
    std::deque<std::string> queue{relative};
    // Going breadth first means that when the limit is reached, the deeper folders are the ones
    // left unwatched.
    while (!queue.empty() && m_parser.WatchCount() < kMaxDirectories) {
        const std::string rel = queue.front();
        queue.pop_front();
        const std::string full = Join(m_root, rel);
        struct stat st {};
        // A folder gone since it was queued fails lstat and is skipped. A different device number
        // marks a mount point, which is not entered.
        if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != m_device)
            continue;
        // The watch is placed before the folder is listed, so a subfolder made meanwhile shows up
        // in the listing or as an event. Listing first would leave a gap. Adding the same folder
        // twice yields the same descriptor.
        const int wd = ::inotify_add_watch(m_inotify, full.c_str(), kWatchMask);
        if (wd < 0)
            continue;
        m_parser.AddWatch(wd, rel);
        DIR* d = ::opendir(full.c_str());
        if (!d)
            continue;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            // Some file systems report no entry type; such names are queued too, and the lstat on
            // their turn sorts out the files. With rel "a" and name "b" the queue gets "a/b".
            if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)
                queue.push_back(rel.empty() ? name : rel + "/" + name);
        }
        ::closedir(d);
    }
    m_watched.store(m_parser.WatchCount());
}

void FolderWatcher::OpenPath(const std::string& path)
{
    // The open descriptor is required as well, so a path that could not be opened is tried again
    // when set again.
    if (path == m_root && m_inotify >= 0)
        return;   // the same folder keeps its watches
    // Closing the inotify instance removes its watches with it. The parser is cleared because the
    // old descriptors mean nothing in a new instance.
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_parser.Clear();
    m_root.clear();
    m_watched.store(0);
    struct stat st {};
    // Only absolute paths are accepted, so the target's initial "C:\\" ends here.
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Deliver({{kWatchCannotOpen, {}, {}}});
        return;
    }
    m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0) {
        Deliver({{kWatchCannotOpen, {}, {}}});
        return;
    }
    m_root = path;
    m_device = static_cast<unsigned long>(st.st_dev);
    AddTree("");
    // No watch at all means the top folder itself was refused, for instance because it vanished or
    // the user's inotify watch limit is used up.
    if (m_parser.WatchCount() == 0) {
        ::close(m_inotify);
        m_inotify = -1;
        m_root.clear();
        Deliver({{kWatchCannotOpen, {}, {}}});
    }
}

// Run records m_taken only after OpenPath returns, so equality means the walk is finished. Before
// the first SetPath it compares "" with "C:\\" and gives false. The two locks are taken one after
// the other, not nested.
bool FolderWatcher::Settled() const
{
    std::string wanted;
    {
        std::lock_guard<std::mutex> hold(m_target->lock);
        wanted = m_target->path;
    }
    std::lock_guard<std::mutex> hold(m_takenLock);
    return m_taken == wanted;
}

void FolderWatcher::Run()
{
    // One buffer for the thread's whole run, on the heap: a thread_local one would give this
    // dlopen'ed module a dynamic TLS block, which clang 14's LeakSanitizer may misread at exit.
    std::vector<uint8_t> storage(65536);
    uint8_t* const buffer = storage.data();
    for (;;) {
        // Rebuilt on each turn because OpenPath may have replaced or closed m_inotify.
        pollfd fds[3] = {{m_newPath->Fd(), POLLIN, 0}, {m_endThread->Fd(), POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int count = m_inotify >= 0 ? 3 : 2;
        // Without a waiting rename half the thread sleeps until an event; with one, 50 quiet
        // milliseconds make poll return 0 and the half is flushed below.
        const int timeout = m_parser.HasPending() ? kPairWaitMs : -1;
        const int r = ::poll(fds, count, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Checked first, so a stop wins over a new path or unread changes.
        if (fds[1].revents & POLLIN)
            break;
        if (r == 0) {
            // The first half of a rename found no partner: it left the tree.
            std::vector<WatchMessage> out;
            WatchEventParser::Actions actions;
            m_parser.Flush(out, actions);
            for (int wd : actions.droppedWatches)
                ::inotify_rm_watch(m_inotify, wd);
            Deliver(std::move(out));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            // Reset comes before the path is read: a SetPath landing in between sets the event
            // again and costs one extra turn, whereas resetting afterwards could lose it.
            m_newPath->Reset();
            std::string path;
            {
                std::lock_guard<std::mutex> hold(m_target->lock);
                path = m_target->path;
            }
            // A first half waiting from the old folder ends as a removal there.
            if (m_parser.HasPending() && path != m_root) {
                std::vector<WatchMessage> out;
                WatchEventParser::Actions actions;
                // The dropped watches need no removal here, since OpenPath closes the whole
                // instance. Delivery precedes OpenPath so that the messages still carry the old
                // root.
                m_parser.Flush(out, actions);
                Deliver(std::move(out));
            }
            OpenPath(path);
            {
                std::lock_guard<std::mutex> hold(m_takenLock);
                m_taken = path;
            }
            continue;
        }
        if (count == 3 && (fds[2].revents & POLLIN)) {
            const ssize_t n = ::read(m_inotify, buffer, storage.size());
            if (n <= 0)
                continue;
            std::vector<WatchMessage> out;
            WatchEventParser::Actions actions;
            m_parser.Feed(buffer, static_cast<size_t>(n), out, actions);
            for (int wd : actions.droppedWatches)
                ::inotify_rm_watch(m_inotify, wd);
            // New folders get their watches before the messages go out, so a receiver told of a
            // folder can expect later changes in it to be seen, within the folder limit.
            for (const std::string& dir : actions.newDirectories)
                AddTree(dir);
            m_watched.store(m_parser.WatchCount());
            Deliver(std::move(out));
        }
    }
    // Cleared so that a later Start does not find the old stop request and end at once.
    m_endThread->Reset();
    m_confirm->Set();
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
}

}  // namespace fileview
