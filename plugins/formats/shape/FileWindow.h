#pragma once
// What the shapefile's readers and writers share: a read-only window into a file that moves
// only when a requested range lies outside it, and a file written front to back through a
// buffer that remembers the first failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileMapping.h"

namespace ov {

// Reading. The window starts at the allocation granularity at or below the requested offset
// and is at most 1 MiB long, never past the end of the file. It is read into a buffer that
// every window reuses: copying a file's cached pages out costs a fraction of mapping them,
// where each page of a new view takes a fault of its own. A range longer than the window is
// read into a buffer of its own (its size is checked against the file first).
class FileWindow {
public:
    static constexpr uint64_t kGranularity = 65536;
    static constexpr uint64_t kMaxWindow = 1ull << 20;

    FileWindow() = default;
    ~FileWindow() { Close(); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Opens an existing regular file for reading; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }

    // Reads exactly `size` bytes at `offset` without mapping; false when they are not there.
    bool ReadAt(uint64_t offset, void* out, size_t size) const;
    // The address of [offset, offset + size), valid until the next Map or Close; null when the
    // range passes the end of the file or cannot be read.
    const uint8_t* Map(uint64_t offset, size_t size);

private:
    void Unmap();

    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_path;
    const uint8_t* m_view = nullptr;
    uint64_t m_viewOffset = 0;
    size_t m_viewSize = 0;
    std::vector<uint8_t> m_buffer;  // the window's bytes
    std::vector<uint8_t> m_large;   // a range longer than the window
};

// Writing. Bytes are appended through a buffer; the first failed write is kept (its errno)
// and every later write fails too, so a writer checks Failed() once.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Creates the file, or empties an existing one.
    bool Create(const std::string& path);
    // Flushes and closes; false when anything failed, the flush and close included.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Append(const void* data, size_t size);
    // Writes at an absolute offset after flushing what is buffered (headers rewritten at the end).
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    bool Flush();
    // Bytes in the file once the buffer is flushed.
    uint64_t Position() const { return m_written + m_buffer.size(); }

    bool Failed() const { return m_error != 0; }
    // errno of the first failure, 0 when none.
    int Error() const { return m_error; }
    void SetError(int error)
    {
        if (!m_error)
            m_error = error;
    }

private:
    bool WriteAll(const uint8_t* data, size_t size, uint64_t offset);

    int m_fd = -1;
    uint64_t m_written = 0;
    std::vector<uint8_t> m_buffer;
    int m_error = 0;
};

// A failed write as a file error code: 10 when the system reports a full disk, else 9.
int WriteErrorCode(int error);

}  // namespace ov
