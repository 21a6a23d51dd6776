#include "platform/FileMapping.h"
#include "platform/SysInfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ov {

FileMapping::~FileMapping()
{
    Close();
}

void FileMapping::SetErrno(const char* what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
}

std::string FileMapping::TemporarySubfolder(const std::string& folder)
{
    std::string base = folder.empty() ? std::string("/tmp") : folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/orvanta-" + std::to_string(static_cast<unsigned long>(getuid()));
}

bool FileMapping::CreateTemporary(const std::string& folder, const std::string& prefix, uint64_t size)
{
    Close();
    m_error.clear();
    const std::string dir = TemporarySubfolder(folder);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        SetErrno("mkdir");
        return false;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        // Someone else's folder (or a link) in a shared temporary folder is not ours to use.
        errno = EACCES;
        SetErrno("swap folder");
        return false;
    }
    std::string pattern = dir + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetErrno("mkstemp");
        return false;
    }
    // Held for the file's life: a program that cleans stale swap files takes only files that
    // nobody holds, never a running program's.
    if (flock(fd, LOCK_EX) != 0) {
        SetErrno("flock");
        ::close(fd);
        unlink(name.data());
        return false;
    }
    // The blocks are reserved now: a sparse file would promise space that a full disk cannot
    // give later, and a write through the mapping would then end the program with SIGBUS.
    if (size > 0) {
        const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
        if (reserved != 0) {
            errno = reserved;
            SetErrno("posix_fallocate");
            ::close(fd);
            unlink(name.data());
            return false;
        }
    }
    m_fd = fd;
    m_writable = true;
    m_temporary = true;
    m_size = size;
    m_path = name.data();
    return true;
}

bool FileMapping::OpenExisting(const std::string& path, bool writable)
{
    Close();
    m_error.clear();
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        SetErrno("open");
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (errno == 0)
            errno = EINVAL;
        SetErrno("fstat");
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_writable = writable;
    m_temporary = false;
    m_size = static_cast<uint64_t>(st.st_size);
    m_path = path;
    return true;
}

bool FileMapping::Resize(uint64_t newSize)
{
    if (m_fd < 0 || !m_writable) {
        m_error = "resize: file not open for writing";
        return false;
    }
    if (newSize < m_size) {
        // Shrinking would cut off views that other windows may still hold (SIGBUS on access).
        m_error = "resize: a mapping only grows";
        return false;
    }
    if (newSize == m_size)
        return true;
    // The new part is reserved, as a new file is; a refusal leaves the file at its old size.
    const int reserved = posix_fallocate(m_fd, static_cast<off_t>(m_size), static_cast<off_t>(newSize - m_size));
    if (reserved != 0) {
        const int saved = reserved;
        if (ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) {
            // Nothing more to do: the views only cover the old size.
        }
        errno = saved;
        SetErrno("posix_fallocate");
        return false;
    }
    m_size = newSize;
    return true;
}

void* FileMapping::MapView(uint64_t offset, size_t length, bool writable)
{
    if (m_fd < 0 || length == 0) {
        m_error = "map: nothing to map";
        return nullptr;
    }
    if (offset % AllocationGranularity() != 0 || offset > m_size || length > m_size - offset) {
        m_error = "map: range outside the file";
        return nullptr;
    }
    if (writable && !m_writable) {
        m_error = "map: file is read-only";
        return nullptr;
    }
    void* p = mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, m_fd,
                   static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetErrno("mmap");
        return nullptr;
    }
    return p;
}

void* FileMapping::MapGrowing(size_t length, bool writable, bool largeFolios)
{
    if (m_fd < 0 || length == 0) {
        m_error = "map: nothing to map";
        return nullptr;
    }
    if (writable && !m_writable) {
        m_error = "map: file is read-only";
        return nullptr;
    }
    // Address space only: pages are taken as they are touched, and the part beyond the file
    // holds no memory at all.
    void* p = mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED | MAP_NORESERVE, m_fd, 0);
    if (p == MAP_FAILED) {
        SetErrno("mmap");
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // Where the file system keeps large folios, the view is then filled and mapped 2 MiB at a
    // time instead of page by page: far fewer faults for a swap file that is written through.
    // A hint only; nothing changes where it is not taken.
    if (largeFolios)
        madvise(p, length, MADV_HUGEPAGE);
#else
    (void)largeFolios;
#endif
    return p;
}

void FileMapping::AdviseHugePages(void* address, size_t length)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!address || length < 4 * kHuge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(address) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)address;
    (void)length;
#endif
}

void FileMapping::PrefaultWritable(void* address, size_t length)
{
    // The same sweep as for a private block: the call does not care what backs the pages.
    PrefaultPrivate(address, length);
}

bool FileMapping::UnmapView(void* address, size_t length)
{
    if (!address || length == 0)
        return false;
    return munmap(address, length) == 0;
}

bool FileMapping::FlushView(void* address, size_t length)
{
    if (!address || length == 0)
        return false;
    // The pages of a shared mapping are the file's own cached pages: every reader of the file
    // sees the bytes at once, and the system writes them back by itself. msync with MS_ASYNC
    // adds nothing to that on Linux (it only walks the address space under its lock), and
    // MS_SYNC waits for the disk, which made a large fill that flushes every block take
    // minutes. So there is nothing left to start here.
    return true;
}

void FileMapping::RemoveName()
{
    if (m_fd >= 0 && m_temporary)
        unlink(m_path.c_str());
    m_temporary = false;
    m_path.clear();
}

void FileMapping::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        if (m_temporary)
            unlink(m_path.c_str());
    }
    m_fd = -1;
    m_writable = false;
    m_temporary = false;
    m_size = 0;
    m_path.clear();
}

bool FileMapping::DiskSpace(const std::string& folder, uint64_t& available, uint64_t& total)
{
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0)
        return false;
    available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

}  // namespace ov
