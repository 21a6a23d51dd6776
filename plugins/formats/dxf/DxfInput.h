#pragma once
// The bytes of a DXF file as the group readers take them: from an open file, read block by
// block from a given offset, or from memory. Lines and texts run across block boundaries; the
// end of the file (or a failed read, which Failed then tells) ends whatever is being read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CDxfInput {
public:
    static constexpr size_t kBlockSize = 1 << 20;
    static constexpr size_t kFirstBlockSize = 1 << 16;

    // The bytes of memory; they must outlive the input.
    CDxfInput(const void* data, size_t size);
    // The file's bytes from `offset` on, through positioned reads (the file's own position is
    // left alone).
    CDxfInput(int file, int64_t offset);
    CDxfInput(const CDxfInput&) = delete;
    CDxfInput& operator=(const CDxfInput&) = delete;

    // The next line without its end (CR LF, LF or CR). A last line without an end counts;
    // false when no byte is left. The view lives until the next read.
    bool ReadLine(std::string_view& line);
    // The bytes up to the next zero byte, which is consumed; false when the input ends first.
    // The view lives until the next read.
    bool ReadText(std::string_view& text);
    // Up to `size` bytes; answers how many were read.
    size_t ReadBytes(void* out, size_t size);

    bool Failed() const { return m_failed; }
    // Offset of the next byte, counted from the start of the file or memory.
    int64_t Offset() const { return m_base + static_cast<int64_t>(m_pos); }

private:
    // Makes bytes available; false at the end.
    bool Available() { return m_pos < m_end || Fill(); }
    bool Fill();

    const uint8_t* m_data = nullptr;
    size_t m_pos = 0;
    size_t m_end = 0;
    int64_t m_base = 0;          // offset of m_data[0]
    int m_file = -1;
    int64_t m_next = 0;          // file offset of the next block
    std::unique_ptr<uint8_t[]> m_block;
    std::string m_scratch;       // a line or text that runs across blocks
    bool m_skipLf = false;       // a CR ended the last line at a block's end
    bool m_failed = false;
};
