#pragma once
// DXF groups, one after the other, from a text file (a code line and a value line) or from a
// binary file (a 16-bit little-endian code and a value of the code's width). Both give the
// same groups: the value typed by the published group codes, a binary chunk as the hexadecimal
// text that a text file holds.

#include <string>

#include "DxfInput.h"
#include "DxfModel.h"

// The value of a group code as the published group codes give it.
enum class DxfCodeType {
    Text,
    Chunk,     // binary data: hexadecimal text in text files, a length byte and bytes in binary ones
    Real,
    Int16,
    Int32,
    Int64,
    Bool,      // one byte in binary files, kept as a 32-bit integer
    Unknown,   // outside every range: text files keep the value line as text
};

DxfCodeType DxfTypeOfCode(int code);

class CDxfGroupReader {
public:
    CDxfGroupReader(CDxfInput& input, bool binary) : m_input(input), m_binary(binary) {}
    CDxfGroupReader(const CDxfGroupReader&) = delete;
    CDxfGroupReader& operator=(const CDxfGroupReader&) = delete;

    // The next group; false at the end of the file, or when the file is broken (Broken tells).
    // A text value points into the reader's buffers and lives until the next call.
    bool Next(DXF_GROUP& group);
    // The group just read comes again from the next Next.
    void PutBack() { m_putBack = true; }
    // The file ended inside a group, a code line is not an integer, a binary code has no known
    // value size, a binary text has no terminator, or a read failed.
    bool Broken() const { return m_broken; }
    bool Binary() const { return m_binary; }
    // Where the last group began: its code line (from 1) in a text file, its byte offset in a
    // binary one.
    int64_t Where() const { return m_binary ? m_groupOffset : m_groupLine; }
    // What the reader expected where the file broke (empty while it is whole); a read that
    // failed says so.
    const std::string& Expected() const { return m_expected; }
    bool ReadFailed() const { return m_input.Failed(); }

private:
    bool NextText(DXF_GROUP& group);
    bool NextBinary(DXF_GROUP& group);
    bool Fail(std::string expected)
    {
        m_broken = true;
        m_expected = m_input.Failed() ? std::string("чтение файла не удалось") : std::move(expected);
        return false;
    }

    CDxfInput& m_input;
    bool m_binary;
    bool m_broken = false;
    bool m_putBack = false;
    DXF_GROUP m_last;
    std::string m_hex;
    int64_t m_line = 0;         // lines read (text files)
    int64_t m_groupLine = 0;
    int64_t m_groupOffset = 0;
    std::string m_expected;
};
