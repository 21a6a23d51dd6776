/*
 * Reads a regular file as a run of bytes, one block in memory at a time, or collects output lines
 * and writes them in bulk. Reading advances m_current up to m_count, where NextByte asks LoadBlock
 * for the block after m_block. Close puts every field except m_diskFull back to its starting
 * value, so both open methods begin with it.
 */
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

CTextFile::~CTextFile()
{
    // The result is lost here, so a caller that must know whether its last lines were written
    // calls Close itself.
    Close();
}

int CTextFile::OpenRead(const char* path)
{
    Close();
    if (!path)
        return 0;
    m_handle = ::open(path, O_RDONLY | O_CLOEXEC);
    if (m_handle < 0) {
        Close();
        return 0;
    }
    struct stat st {};
    // Only regular files: a directory reads nothing and a pipe could block for ever.
    if (::fstat(m_handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1) {
        Close();
        return 0;
    }
    m_size = st.st_size;
    const int64_t bufferSize = std::min<int64_t>(m_size, kBlockSize);
    // The extra byte holds the zero LoadBlock puts after the text: a 10-byte file gets 11 bytes.
    m_capacity = static_cast<uint32_t>(bufferSize + 1);
    m_buffer.reset(new (std::nothrow) uint8_t[m_capacity]);
    if (!m_buffer || !LoadBlock(0)) {
        Close();
        return 0;
    }
    m_current = 0;
    return 1;
}

int CTextFile::OpenWrite(const char* path)
{
    Close();
    // Cleared only after Close, whose final flush of the previous file may set it.
    m_diskFull = false;
    if (!path)
        return 0;
    m_handle = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_handle < 0) {
        Close();
        return 0;
    }
    m_writing = true;
    // A line is added while fewer than kWriteBufferSize bytes wait, so lines of up to 256 bytes
    // with CR LF never make the buffer grow.
    m_out.reserve(kWriteBufferSize + 256);
    return 1;
}

int CTextFile::Close()
{
    bool ok = true;
    if (m_writing) {
        if (!Flush())
            ok = false;
        ok = ok && !m_writeFailed;
    }
    if (m_handle >= 0 && ::close(m_handle) != 0 && m_writing) {
        ok = false;
        if (errno == ENOSPC)
            m_diskFull = true;
    }
    m_handle = -1;
    m_size = 0;
    m_buffer.reset();
    m_current = 0;
    m_savedCurrent = 0;
    m_capacity = 0;
    m_count = 0;
    m_block = -1;
    m_savedBlock = -1;
    m_writing = false;
    m_writeFailed = false;
    // The swap gives the memory back, where clear() would keep the capacity.
    std::string().swap(m_out);
    return ok ? 1 : 0;
}

int CTextFile::LoadBlock(int64_t n)
{
    if (n == m_block && m_block >= 0)
        return 1;
    if (m_handle < 0 || m_writing || !m_buffer || n < 0)
        return 0;
    const int64_t start = n * kBlockSize;
    if (start >= m_size)
        return 0;
    const int64_t end = std::min(start + kBlockSize, m_size);
    const size_t bytes = static_cast<size_t>(end - start);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t r = ::pread(m_handle, m_buffer.get() + got, bytes - got, static_cast<off_t>(start) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    if (got < bytes) {
        // The file is shorter than it was or cannot be read further: it ends where its bytes
        // end, so that no stale buffer byte is ever taken for text.
        m_size = start + static_cast<int64_t>(got);
        // Nothing was read, so the buffer, m_block and m_count still describe the earlier block
        // and the position in it stays valid.
        if (got == 0)
            return 0;
    }
    m_count = static_cast<uint32_t>(got);
    m_buffer[got] = 0;
    m_block = n;
    return 1;
}

void CTextFile::Rewind()
{
    if (LoadBlock(0))
        m_current = 0;
}

void CTextFile::SetPosition(const Position& position)
{
    if (position.block < 0)
        return;
    // The offset is clamped because the block may have come back shorter than when the position
    // was taken.
    if (LoadBlock(position.block))
        m_current = std::min<size_t>(position.offset, m_count);
}

void CTextFile::RestorePosition()
{
    SetPosition({m_savedBlock, m_savedCurrent});
}

bool CTextFile::ReadWordInto(std::string& word)
{
    SavePosition();
    word.clear();
    int c;
    do {
        c = NextByte();
    } while (c == ' ' || c == '\r' || c == '\n');
    if (c < 0)
        return false;
    // Each pass takes one byte from NextByte and the rest of the run from the buffer. If block 0
    // ends in "ab" and block 1 starts with "cd ", the first pass adds "ab", NextByte loads block 1
    // and answers 'c', and the second pass completes "abcd". The append must come before NextByte,
    // which may overwrite the buffer.
    for (;;) {
        word += static_cast<char>(c);
        // Collect straight from the buffer while the block lasts.
        const uint8_t* p = m_buffer.get() + m_current;
        const uint8_t* end = m_buffer.get() + m_count;
        const uint8_t* q = p;
        while (q < end && *q != ' ' && *q != '\r' && *q != '\n')
            ++q;
        word.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        m_current += static_cast<size_t>(q - p);
        c = NextByte();
        if (c < 0 || c == ' ' || c == '\r' || c == '\n')
            return true;
    }
}

bool CTextFile::ReadLineInto(std::string& line)
{
    SavePosition();
    line.clear();
    int c;
    do {
        c = NextByte();
    } while (c == ' ' || c == '\r' || c == '\n');
    if (c < 0)
        return false;
    for (;;) {
        line += static_cast<char>(c);
        const uint8_t* p = m_buffer.get() + m_current;
        const uint8_t* end = m_buffer.get() + m_count;
        const uint8_t* q = p;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        line.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        m_current += static_cast<size_t>(q - p);
        // Of a CR LF only the CR is consumed. The next word or line read skips the LF as a leading
        // separator, but a direct NextByte would answer it.
        c = NextByte();
        if (c < 0 || c == '\r' || c == '\n')
            return true;
    }
}

int CTextFile::WriteLine(std::string_view text)
{
    if (m_handle < 0 || !m_writing || m_writeFailed)
        return 0;
    m_out.append(text);
    m_out.append("\r\n", 2);
    // Until the buffer fills, a result of 1 means only that the line is held; a write error shows
    // in a later Flush or Close.
    if (m_out.size() >= kWriteBufferSize)
        return Flush();
    return 1;
}

int CTextFile::Flush()
{
    if (m_handle < 0 || !m_writing)
        return 0;
    size_t done = 0;
    while (!m_writeFailed && done < m_out.size()) {
        const ssize_t r = ::write(m_handle, m_out.data() + done, m_out.size() - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            m_writeFailed = true;
            if (r < 0 && errno == ENOSPC)
                m_diskFull = true;
        } else
            done += static_cast<size_t>(r);
    }
    // The lines are dropped even after a failure, and m_writeFailed stays set until Close, so no
    // later line can follow a gap.
    m_out.clear();
    return m_writeFailed ? 0 : 1;
}
