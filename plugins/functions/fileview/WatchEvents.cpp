/*
 * Turns raw inotify bytes into watch messages and keeps the map from watch descriptor to relative
 * folder name that gives each record its full name. Feed walks the records, and the first half of
 * a rename stays in the m_pending fields, even across calls, until its partner or another
 * reportable record arrives. The caller registers folders with AddWatch beforehand, carries out
 * the returned Actions, and calls Flush when no partner is going to come.
 */
#include "WatchEvents.h"

#include <sys/inotify.h>

#include <cstring>

namespace fileview {

namespace {

constexpr size_t kHeader = 16;   // wd, mask, cookie, len

// Copied byte by byte because the buffer pointer carries no promise of alignment.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool Below(const std::string& name, const std::string& folder)
{
    // The slash test keeps siblings apart: "a/b" is below "a", "ab/c" is not, and neither is "a"
    // itself.
    return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 && name[folder.size()] == '/';
}

}  // namespace

void WatchEventParser::Clear()
{
    m_watches.clear();
    m_pending = false;
    m_pendingName.clear();
}

void WatchEventParser::AddWatch(int wd, const std::string& relative)
{
    m_watches[wd] = relative;
}

std::string WatchEventParser::Relative(int wd, const char* name, size_t length, bool* known) const
{
    const auto it = m_watches.find(wd);
    *known = it != m_watches.end();
    // The kernel pads the name with zeros.
    const size_t n = strnlen(name, length);
    // With "a/b" stored for the descriptor, a padded "c" becomes "a/b/c"; in the watched folder
    // itself it stays "c".
    std::string leaf(name, n);
    if (!*known || it->second.empty())
        return leaf;
    return it->second + "/" + leaf;
}

void WatchEventParser::RenameDirectory(const std::string& from, const std::string& to)
{
    // Descriptors stay valid when a folder moves, so just the names change: renaming "a" to "x"
    // turns "a/b" into "x/b".
    for (auto& [wd, rel] : m_watches) {
        if (rel == from)
            rel = to;
        else if (Below(rel, from))
            rel = to + rel.substr(from.size());
    }
}

void WatchEventParser::DropDirectory(const std::string& relative, Actions& actions)
{
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it->second == relative || Below(it->second, relative)) {
            actions.droppedWatches.push_back(it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
}

void WatchEventParser::Flush(std::vector<WatchMessage>& out, Actions& actions)
{
    if (!m_pending)
        return;
    m_pending = false;
    out.push_back({kWatchRemoved, {}, m_pendingName});
    // A folder moved out of the tree keeps its kernel watches, so they are handed to the caller
    // for removal along with those of its subfolders.
    if (m_pendingDir)
        DropDirectory(m_pendingName, actions);
    m_pendingName.clear();
}

bool WatchEventParser::Feed(const uint8_t* data, size_t size, std::vector<WatchMessage>& out, Actions& actions)
{
    size_t at = 0;
    while (at < size) {
        if (size - at < kHeader)
            return false;
        const int wd = static_cast<int>(ReadU32(data + at));
        const uint32_t mask = ReadU32(data + at + 4);
        const uint32_t cookie = ReadU32(data + at + 8);
        const uint32_t length = ReadU32(data + at + 12);
        // Subtracting cannot wrap, as the header was just found to fit; adding to a huge length
        // could.
        if (length > size - at - kHeader)
            return false;
        const char* rawName = reinterpret_cast<const char*>(data + at + kHeader);
        at += kHeader + length;

        // Handled before the name lookup, since this record belongs to no watched folder.
        if (mask & IN_Q_OVERFLOW) {
            Flush(out, actions);
            out.push_back({kWatchOverflow, {}, {}});
            continue;
        }
        if (mask & IN_IGNORED) {
            m_watches.erase(wd);
            continue;
        }
        if (length == 0)
            continue;   // events of the watched folder itself carry no name
        bool known = false;
        const std::string name = Relative(wd, rawName, length, &known);
        if (!known || name.empty())
            continue;
        const bool dir = (mask & IN_ISDIR) != 0;

        if (mask & IN_MOVED_TO) {
            // Equal cookies join the halves into one rename; otherwise the waiting half becomes a
            // removal and this one an addition.
            if (m_pending && m_pendingCookie == cookie) {
                m_pending = false;
                out.push_back({kWatchRenamed, m_pendingName, name});
                if (dir)
                    RenameDirectory(m_pendingName, name);
                m_pendingName.clear();
            } else {
                Flush(out, actions);
                out.push_back({kWatchAdded, {}, name});
                if (dir)
                    actions.newDirectories.push_back(name);
            }
            continue;
        }
        // Any other record ends the wait of a first half.
        Flush(out, actions);
        if (mask & IN_MOVED_FROM) {
            // Nothing is reported yet: whether this is a rename or a removal depends on what
            // follows.
            m_pending = true;
            m_pendingCookie = cookie;
            m_pendingDir = dir;
            m_pendingName = name;
        } else if (mask & IN_CREATE) {
            out.push_back({kWatchAdded, {}, name});
            if (dir)
                actions.newDirectories.push_back(name);
        } else if (mask & IN_DELETE) {
            // A deleted folder's own watch ends with an IN_IGNORED record, which erases its map
            // entry above.
            out.push_back({kWatchRemoved, {}, name});
        } else if (mask & IN_MODIFY) {
            out.push_back({kWatchModified, {}, name});
        }
    }
    return true;
}

}  // namespace fileview
