#pragma once
// The folder watch's reading of inotify records: each record becomes a watch message whose
// names are relative to the watched folder, with "/" between components. A rename arrives as
// two records with one cookie; the parser keeps the first half until its partner comes, and a
// half without a partner counts as a removal or an addition.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fileview {

// Message numbers delivered to the tree and the list (1024 + the change action).
enum : int {
    kWatchAdded = 1025,
    kWatchRemoved = 1026,
    kWatchModified = 1027,
    kWatchRenamed = 1029,
    kWatchCannotOpen = 1030,
    // Changes were lost: the windows refill what they show.
    kWatchOverflow = 1031,
};

struct WatchMessage {
    int code = 0;
    std::string oldName;  // renames only
    std::string name;
    bool operator==(const WatchMessage& o) const { return code == o.code && oldName == o.oldName && name == o.name; }
};

class WatchEventParser {
public:
    // What a directory event asks of the watcher besides the messages.
    struct Actions {
        std::vector<std::string> newDirectories;   // relative names to watch (with their subtrees)
        std::vector<int> droppedWatches;           // watch descriptors whose folder left the tree
    };

    void Clear();
    // The watch descriptor of a folder (relative name, "" for the watched folder).
    void AddWatch(int wd, const std::string& relative);
    const std::map<int, std::string>& Watches() const { return m_watches; }
    size_t WatchCount() const { return m_watches.size(); }

    // Reads the records of one read(2). A record that does not fit the buffer ends the reading
    // (the rest is dropped); false then.
    bool Feed(const uint8_t* data, size_t size, std::vector<WatchMessage>& out, Actions& actions);
    // A first half of a rename is waiting for its partner.
    bool HasPending() const { return m_pending; }
    // The waiting half counts as a removal.
    void Flush(std::vector<WatchMessage>& out, Actions& actions);

private:
    std::string Relative(int wd, const char* name, size_t length, bool* known) const;
    void RenameDirectory(const std::string& from, const std::string& to);
    void DropDirectory(const std::string& relative, Actions& actions);

    std::map<int, std::string> m_watches;
    bool m_pending = false;
    uint32_t m_pendingCookie = 0;
    bool m_pendingDir = false;
    std::string m_pendingName;
};

}  // namespace fileview
