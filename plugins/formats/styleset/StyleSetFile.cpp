#include "StyleSetFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ReplaceFile.h"

namespace styleset {

namespace {

const char kMagic[4] = {'O', 'V', 'S', 'S'};

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int KindOfPath(const char* path)
{
    if (!path)
        return 0;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && slash > dot) || std::strlen(dot + 1) != 3)
        return 0;
    char ext[4] = {};
    for (int i = 0; i < 3; ++i) {
        const char c = dot[1 + i];
        ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static const char* const kExtensions[4] = {"fls", "fms", "fps", "fts"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(ext, kExtensions[i]) == 0)
            return i + 1;
    return 0;
}

namespace {

// Walks the header and the record lengths; `place(offset, length)` is told of each record.
template <class Place>
bool Walk(const uint8_t* data, size_t size, int kind, Place place)
{
    if (!data || size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0 || GetU32(data + 4) != kVersion ||
        kind < 1 || kind > 4 || GetU32(data + 8) != static_cast<uint32_t>(kind))
        return false;
    const uint32_t count = GetU32(data + 12);
    // Each record takes at least its length word: a count the file cannot hold is refused
    // before anything is reserved for it.
    if (count > (size - kHeaderSize) / 4)
        return false;
    size_t pos = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < 4)
            return false;
        const uint32_t length = GetU32(data + pos);
        pos += 4;
        if (length > size - pos)
            return false;
        place(pos, length);
        pos += length;
        // The length words lie a record apart, and the next one's place is known only once this
        // one is read: a walk that waits for memory at every record. Records of a file are
        // mostly of one size, so the word a few records on is asked for ahead.
        const size_t ahead = pos + 8 * (static_cast<size_t>(length) + 4);
        if (ahead < size)
            __builtin_prefetch(data + ahead);
    }
    return pos == size;
}

// The open regular file's size when it is at most the style-set limit.
bool SizeOf(int fd, size_t& size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > kMaxFileSize)
        return false;
    size = static_cast<size_t>(st.st_size);
    return true;
}

}  // namespace

bool Parse(const uint8_t* data, size_t size, int kind, StyleSetFile& out)
{
    out.records.clear();
    out.kind = 0;
    // The count is bounded by the size before anything is reserved for it.
    if (data && size >= kHeaderSize && GetU32(data + 12) <= (size - kHeaderSize) / 4)
        out.records.reserve(GetU32(data + 12));
    if (!Walk(data, size, kind, [&out](size_t offset, uint32_t length) { out.records.push_back({offset, length}); })) {
        out.records.clear();
        return false;
    }
    out.kind = kind;
    return true;
}

namespace {

// The whole of an open regular file of at most the style-set limit, read into a buffer that is
// not cleared first (every byte is read over before use).
bool ReadWhole(int fd, std::unique_ptr<uint8_t[]>& bytes, size_t& size)
{
    if (!SizeOf(fd, size))
        return false;
    bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bytes.reset();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// What identifies one state of a file: a file replaced, resized or written again since (up to
// the file system's clock) no longer matches.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static bool Of(int fd, FileStamp& out)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
        return true;
    }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The bytes that the last check read, kept for the opening that the format registry makes right
// after a check accepted the file, on the same thread: the file is then read once, not twice.
// An opening takes them only when the file still has the stamp it had then and the check is
// recent; either way they are let go. One place for the whole process (a module loaded at run
// time keeps no thread-locals): a check on another thread in between only costs a second read.
struct CheckedFile {
    std::thread::id thread;
    std::string path;
    FileStamp stamp;
    std::chrono::steady_clock::time_point when;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};
std::mutex g_checkedLock;
CheckedFile g_checked;

constexpr std::chrono::seconds kCheckedFileAge{2};
// A check that no opening follows (a file list asking which files it can show) keeps the bytes
// until the thread's next check or opening: beyond this size they are not kept.
constexpr size_t kLargestKeptCheck = size_t(32) << 20;

// Keeps the bytes of a check (null: lets go of what an earlier check kept). The bytes let go
// are freed outside the lock.
void KeepChecked(const char* path, const FileStamp& stamp, std::unique_ptr<uint8_t[]> bytes, size_t size)
{
    std::string name = bytes ? std::string(path) : std::string();
    std::lock_guard lock(g_checkedLock);
    g_checked.thread = std::this_thread::get_id();
    g_checked.path.swap(name);
    g_checked.stamp = stamp;
    g_checked.when = std::chrono::steady_clock::now();
    g_checked.bytes.swap(bytes);
    g_checked.size = size;
}

// The checked bytes of the open file when this thread checked it and they are still its bytes;
// null otherwise.
std::unique_ptr<uint8_t[]> TakeChecked(const char* path, int fd, size_t& size)
{
    std::unique_ptr<uint8_t[]> bytes;
    FileStamp checked;
    bool mine = false;
    {
        std::lock_guard lock(g_checkedLock);
        mine = g_checked.bytes && g_checked.thread == std::this_thread::get_id();
        if (!mine)
            return nullptr;
        bytes = std::move(g_checked.bytes);
        size = g_checked.size;
        g_checked.size = 0;
        mine = g_checked.path == path && std::chrono::steady_clock::now() - g_checked.when <= kCheckedFileAge;
        checked = g_checked.stamp;
    }
    FileStamp stamp;
    if (!mine || !FileStamp::Of(fd, stamp) || !(stamp == checked))
        return nullptr;
    return bytes;
}

}  // namespace

bool Load(const char* path, StyleSetFile& out)
{
    out.bytes.reset();
    out.size = 0;
    const int kind = KindOfPath(path);
    if (!kind)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t size = 0;
    out.bytes = TakeChecked(path, fd, size);
    const bool ok = out.bytes || ReadWhole(fd, out.bytes, size);
    ::close(fd);
    if (!ok)
        return false;
    out.size = size;
    return Parse(out.bytes.get(), size, kind, out);
}

// The check reads the file as opening does, never through a mapping: a file cut short by
// another program, or a read error of the disk, would end the program (SIGBUS) in the middle
// of a mapped walk, where a read only fails.
bool IsWhole(const char* path)
{
    const int kind = KindOfPath(path);
    if (!kind)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    FileStamp stamp;
    // The stamp before the read: a write during the read changes it, and the opening reads again.
    const bool stamped = FileStamp::Of(fd, stamp);
    const bool ok = ReadWhole(fd, bytes, size);
    ::close(fd);
    // Only the length words are looked at, a few bytes a record.
    const bool whole = ok && Walk(bytes.get(), size, kind, [](size_t, uint32_t) {});
    if (whole && stamped && size <= kLargestKeptCheck)
        KeepChecked(path, stamp, std::move(bytes), size);
    else
        KeepChecked(path, FileStamp{}, nullptr, 0);
    return whole;
}

std::vector<uint8_t> Header(int kind, uint32_t count)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<uint32_t>(kind));
    PutU32(out, count);
    return out;
}

void AppendRecord(std::vector<uint8_t>& file, const uint8_t* record, uint32_t length)
{
    PutU32(file, length);
    file.insert(file.end(), record, record + length);
}

}  // namespace styleset
