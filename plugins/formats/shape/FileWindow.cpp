/*
 * Gives bounds-checked reading of a file through a buffered window, and buffered appending with
 * rewrites at given offsets. FileWindow takes the file size once in Open, and ReadAt and Map check
 * requests against it; Map reuses the loaded window when it covers the request. AppendFile
 * collects data in a buffer whose place in the file is m_written, so whatever writes directly has
 * to flush first. A write error stays in m_error until the next Create and makes later writes
 * fail, so a caller may check as late as Close.
 */
#include "FileWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "raster/FileInfo.h"

namespace ov {

namespace {

constexpr size_t kBufferSize = 1u << 20;

}  // namespace

bool FileWindow::Open(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st {};
    // A directory can also be opened for reading, and st_size is a usable length for regular
    // files, so other kinds are refused.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    m_path = path;
    return true;
}

void FileWindow::Close()
{
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_path.clear();
    std::vector<uint8_t>().swap(m_buffer);
    std::vector<uint8_t>().swap(m_large);
}

void FileWindow::Unmap()
{
    m_view = nullptr;
    m_viewOffset = 0;
    m_viewSize = 0;
}

bool FileWindow::ReadAt(uint64_t offset, void* out, size_t size) const
{
    // Testing the offset first keeps m_size - offset from wrapping, and the subtraction avoids an
    // overflow that offset + size could have.
    if (m_fd < 0 || offset > m_size || size > m_size - offset)
        return false;
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file has become shorter since Open; without this test the loop
        // would never end.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The returned pointer is into a buffer owned by the window, so use it before the next Map or
// Close.
const uint8_t* FileWindow::Map(uint64_t offset, size_t size)
{
    if (m_fd < 0 || offset > m_size || size > m_size - offset)
        return nullptr;
    if (m_view && offset >= m_viewOffset && offset + size <= m_viewOffset + m_viewSize)
        return m_view + (offset - m_viewOffset);
    // The window starts at a multiple of kGranularity at or below the offset. If that were 4096,
    // offset 10000 would load from 8192 and the result would point 1808 bytes into the buffer.
    const uint64_t start = offset - offset % kGranularity;
    const uint64_t length = std::min<uint64_t>(kMaxWindow, m_size - start);
    if (offset + size > start + length) {
        // Longer than any window: read whole into a buffer of its checked size.
        try {
            m_large.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return ReadAt(offset, m_large.data(), size) ? m_large.data() : nullptr;
    }
    // The old view is dropped before its buffer is overwritten, so a failed read cannot leave a
    // view over mixed bytes.
    Unmap();
    if (length == 0)
        return nullptr;  // an empty file has nothing to read
    try {
        if (m_buffer.size() < length)
            m_buffer.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!ReadAt(start, m_buffer.data(), static_cast<size_t>(length)))
        return nullptr;
    m_view = m_buffer.data();
    m_viewOffset = start;
    m_viewSize = static_cast<size_t>(length);
    return m_view + (offset - start);
}

bool AppendFile::Create(const std::string& path)
{
    Close();
    m_error = 0;
    m_written = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    m_buffer.reserve(kBufferSize);
    return true;
}

bool AppendFile::WriteAll(const uint8_t* data, size_t size, uint64_t offset)
{
    if (m_error)
        return false;
    if (m_fd < 0)
        return SetError(EBADF), false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is recorded as a full disk.
        if (n <= 0) {
            SetError(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AppendFile::Flush()
{
    if (m_buffer.empty())
        return !m_error;
    const bool ok = WriteAll(m_buffer.data(), m_buffer.size(), m_written);
    if (ok)
        m_written += m_buffer.size();
    // The buffer is emptied after a failure too; the kept error makes Close report the loss.
    m_buffer.clear();
    return ok;
}

bool AppendFile::Append(const void* data, size_t size)
{
    if (m_error)
        return false;
    // Flushes before the limit is passed: with 26-byte records the buffer holds 40329 of them,
    // 1048554 bytes, and the next one would exceed 1048576.
    if (m_buffer.size() + size > kBufferSize && !Flush())
        return false;
    // The buffer is empty at this point, since a block this large beside pending bytes forces the
    // flush above; writing it directly keeps the order.
    if (size >= kBufferSize) {
        const bool ok = WriteAll(static_cast<const uint8_t*>(data), size, m_written);
        if (ok)
            m_written += size;
        return ok;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), p, p + size);
    return true;
}

bool AppendFile::WriteAt(uint64_t offset, const void* data, size_t size)
{
    // Pending bytes belong at the present m_written, which this write may move, so they go out
    // first.
    if (!Flush())
        return false;
    const bool ok = WriteAll(static_cast<const uint8_t*>(data), size, offset);
    // The maximum keeps the append position at the end when an earlier part, such as a header, is
    // rewritten.
    if (ok)
        m_written = std::max<uint64_t>(m_written, offset + size);
    return ok;
}

bool AppendFile::Close()
{
    if (m_fd < 0)
        return !m_error;
    // The result can be ignored because a failure stays in m_error, which is returned below. close
    // itself may report a delayed write error.
    Flush();
    if (::close(m_fd) != 0)
        SetError(errno);
    m_fd = -1;
    std::vector<uint8_t>().swap(m_buffer);
    return !m_error;
}

int WriteErrorCode(int error)
{
    return error == ENOSPC || error == EDQUOT ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
}

}  // namespace ov
