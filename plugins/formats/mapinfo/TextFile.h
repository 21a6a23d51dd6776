#pragma once
// A text file read block by block through one buffer of at most 1 MiB + 1 byte, or written
// line by line through a 64 KiB buffer. Words and lines run across block boundaries; the end
// of the file (or of the bytes a read could get) ends whatever is being read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CTextFile {
public:
    static constexpr int64_t kBlockSize = 1 << 20;
    static constexpr size_t kWriteBufferSize = 1 << 16;

    // A place in the file: the block and the offset in it.
    struct Position {
        int64_t block = -1;
        size_t offset = 0;
    };

    CTextFile() = default;
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Opens an existing regular file of at least one byte, loads block 0; 1, else 0 and closed.
    int OpenRead(const char* path);
    // Creates the file, replacing an existing one; 1, else 0 and closed.
    int OpenWrite(const char* path);
    // Writes what is buffered, closes and forgets everything. 0 when a write or the close of
    // a written file failed at any time since it was opened, else 1.
    int Close();
    bool IsOpen() const { return m_handle >= 0; }

    // Loads block n unless it is the one in the buffer; 0 when the file has no bytes there.
    int LoadBlock(int64_t n);
    // Block 0, from its start.
    void Rewind();
    // Back to where the last word or line read began (before its leading separators).
    void RestorePosition();
    Position GetPosition() const { return {m_block, m_current}; }
    void SetPosition(const Position& position);

    // The next byte, or -1 at the end of the file.
    int NextByte()
    {
        if (m_current == m_count) {
            if (!LoadBlock(m_block + 1))
                return -1;
            m_current = 0;
        }
        return m_buffer[m_current++];
    }
    // Gives back the byte NextByte just answered (not after the end of the file).
    void UnreadByte()
    {
        if (m_current > 0)
            --m_current;
    }

    // Skips spaces, CR and LF, then collects bytes up to the next space, CR or LF, which is
    // consumed. Answers false when the end of the file came first (the word is then empty).
    bool ReadWordInto(std::string& word);
    // The same, ending only at CR or LF: the rest of the line after leading separators, or
    // the next non-empty line.
    bool ReadLineInto(std::string& line);

    // Appends the text and CR LF to the output; 0 once a write has failed.
    int WriteLine(std::string_view text);
    // Writes the buffered lines; 0 on a failed or short write.
    int Flush();
    bool WriteFailed() const { return m_writeFailed; }
    // A write or the close failed because the disk was full, since the last OpenWrite (kept
    // past Close, so that a caller can tell why the file failed).
    bool DiskFull() const { return m_diskFull; }

    int64_t GetSize() const { return m_size; }
    // Offset of the next byte to read, from the start of the file.
    int64_t Tell() const { return m_block < 0 ? 0 : m_block * kBlockSize + static_cast<int64_t>(m_current); }

private:
    void SavePosition()
    {
        m_savedCurrent = m_current;
        m_savedBlock = m_block;
    }

    int m_handle = -1;
    int64_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_current = 0;
    size_t m_savedCurrent = 0;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    int64_t m_block = -1;
    int64_t m_savedBlock = -1;

    bool m_writing = false;
    bool m_writeFailed = false;
    bool m_diskFull = false;
    std::string m_out;
};
