/*
 * Serves the bytes of a DXF file or a memory range as lines, zero-terminated texts or raw runs.
 * The read methods share one window, from m_pos to m_end in m_data, and call Available, which
 * calls Fill once the window is used up. Memory input is a single window that is never refilled. A
 * piece lying inside one window is returned as a view without copying; one that crosses windows is
 * gathered in m_scratch.
 */
#include "DxfInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

CDxfInput::CDxfInput(const void* data, size_t size)
    : m_data(static_cast<const uint8_t*>(data)), m_end(data ? size : 0)
{
}

// The window starts empty, so nothing is read until the first request, and Offset already answers
// `offset`.
CDxfInput::CDxfInput(int file, int64_t offset) : m_base(offset), m_file(file), m_next(offset) {}

bool CDxfInput::Fill()
{
    if (m_file < 0)
        return false;
    // The first read is small: a version scan needs only the start of the file.
    const size_t want = m_block ? kBlockSize : kFirstBlockSize;
    // The buffer gets its full size at once, since later reads ask for kBlockSize; its absence is
    // what marks the first read.
    if (!m_block)
        m_block.reset(new uint8_t[kBlockSize]);
    ssize_t got;
    // A signal can interrupt the read before any byte arrives; that is retried, not taken as a
    // failure.
    do {
        got = ::pread(m_file, m_block.get(), want, static_cast<off_t>(m_next));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0)
            m_failed = true;
        // The empty window sits at m_next, so Offset still answers the place where reading
        // stopped.
        m_base = m_next;
        m_data = m_block.get();
        m_pos = m_end = 0;
        return false;
    }
    m_base = m_next;
    m_next += got;
    m_data = m_block.get();
    m_pos = 0;
    m_end = static_cast<size_t>(got);
    return true;
}

bool CDxfInput::ReadLine(std::string_view& line)
{
    // Finishes a CR LF pair split between blocks: with "AB\r" ending one block and "\n" opening
    // the next, the LF would otherwise come out as an extra empty line.
    if (m_skipLf) {
        m_skipLf = false;
        if (Available() && m_data[m_pos] == '\n')
            ++m_pos;
    }
    if (!Available())
        return false;
    bool spanning = false;
    for (;;) {
        const uint8_t* start = m_data + m_pos;
        const uint8_t* end = m_data + m_end;
        const uint8_t* p = start;
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        if (p < end) {
            const size_t length = static_cast<size_t>(p - start);
            if (spanning) {
                m_scratch.append(reinterpret_cast<const char*>(start), length);
                line = m_scratch;
            } else {
                line = std::string_view(reinterpret_cast<const char*>(start), length);
            }
            m_pos += length + 1;
            if (*p == '\r') {
                // A CR LF pair is one line end; its LF may lie in the next block.
                if (m_pos < m_end) {
                    if (m_data[m_pos] == '\n')
                        ++m_pos;
                } else {
                    m_skipLf = true;
                }
            }
            return true;
        }
        if (!spanning) {
            m_scratch.clear();
            spanning = true;
        }
        m_scratch.append(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
        m_pos = m_end;
        // The input ended inside a line, so what was gathered counts as the last line, also after
        // a failed read; Failed tells the two apart.
        if (!Fill()) {
            line = m_scratch;
            return true;
        }
    }
}

bool CDxfInput::ReadText(std::string_view& text)
{
    if (!Available())
        return false;
    bool spanning = false;
    for (;;) {
        const uint8_t* start = m_data + m_pos;
        const size_t left = m_end - m_pos;
        const void* zero = std::memchr(start, 0, left);
        if (zero) {
            const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
            if (spanning) {
                m_scratch.append(reinterpret_cast<const char*>(start), length);
                text = m_scratch;
            } else {
                text = std::string_view(reinterpret_cast<const char*>(start), length);
            }
            m_pos += length + 1;
            return true;
        }
        if (!spanning) {
            m_scratch.clear();
            spanning = true;
        }
        // The unfinished part must be copied before Fill, which overwrites the block it lies in.
        m_scratch.append(reinterpret_cast<const char*>(start), left);
        m_pos = m_end;
        if (!Fill())
            return false;
    }
}

// A count below `size` means the input ended or a read failed; bytes already copied stay in `out`.
size_t CDxfInput::ReadBytes(void* out, size_t size)
{
    uint8_t* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size && Available()) {
        const size_t n = std::min(size - done, m_end - m_pos);
        std::memcpy(to + done, m_data + m_pos, n);
        m_pos += n;
        done += n;
    }
    return done;
}
