#pragma once
// Whole small files: read at once with a size limit, and written safely (the bytes go to a
// temporary name in the target's folder, are flushed, and only then renamed over the target,
// so the old file stays when anything fails).

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "raster/FileInfo.h"

namespace ov {

// The bytes of a regular file of at most `limit` bytes; false (and nothing) otherwise.
inline bool ReadFileBounded(const char* path, uint64_t limit, std::vector<uint8_t>& out)
{
    out.clear();
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

// Whether `path` is a regular file that holds exactly `bytes`: a save that would write the same
// bytes again (with its flush to disk) can then leave the file as it is.
inline bool FileHoldsBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size())
        return false;
    std::vector<uint8_t> held;
    return ReadFileBounded(path.c_str(), bytes.size(), held) && held == bytes;
}

// Writes the bytes to the open temporary, flushes, and renames it over `path`; the temporary is
// removed on failure. 0, or the file description's error code.
inline int FinishReplacing(int fd, const std::string& temp, const std::string& path, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno == ENOSPC ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (!error && ::fsync(fd) != 0)
        error = errno == ENOSPC ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
    if (::close(fd) != 0 && !error)
        error = OV_FILE_ERROR_WRITE;
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0)
        error = OV_FILE_ERROR_CREATE;
    if (error)
        ::unlink(temp.c_str());
    return error;
}

// 0, or the file description's error code (8 cannot create, 9 write error, 10 disk full).
// `prefix` names the temporary ("." and the plug-in's letters), followed by "XXXXXX".
inline int WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, const char* prefix)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string temp = folder + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return OV_FILE_ERROR_CREATE;
    // mkstemp makes the file private; what is written here is an ordinary file of the user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return FinishReplacing(fd, temp, path, bytes);
}

// The same through the fixed temporary "<path>.tmp", which is replaced when a regular file of
// an earlier, broken save is there; anything else in its place (a folder, a link) fails the
// save and is left alone.
inline int WriteFileReplacingVia(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return OV_FILE_ERROR_CREATE;
    return FinishReplacing(fd, temp, path, bytes);
}

}  // namespace ov
