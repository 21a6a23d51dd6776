/*
 * Turns the bytes of a DXF file into typed groups, one for each successful call of Next. The group
 * code is read first and DxfTypeOfCode decides from it how the value is read, so text and binary
 * files share one table of types. A clean end of file gives false and leaves the reader whole,
 * while a fault goes through Fail, which records what was expected and makes later reads give
 * false. Text values are views into buffers, so a caller that keeps them must copy them before the
 * next read.
 */
#include "DxfGroupReader.h"

#include <bit>
#include <cstring>

#include "platform/Numbers.h"

// Binary values are copied with memcpy straight into native integers and doubles, without swapping
// bytes.
static_assert(std::endian::native == std::endian::little, "binary DXF values are read in place");

// The checks run in ascending order and the first ones test only the upper bound, so they lean on
// the returns above them: 40 passes the test for 9 and is caught by the one for 59 as Real. Moving
// a check can change the type of a code, and in binary files a wrong type also means a wrong value
// size, which puts the rest of the file out of step.
DxfCodeType DxfTypeOfCode(int code)
{
    if (code < 0)
        return DxfCodeType::Unknown;
    if (code <= 9)
        return DxfCodeType::Text;
    if (code <= 59)
        return DxfCodeType::Real;
    if (code <= 79)
        return DxfCodeType::Int16;
    if (code <= 89)
        return DxfCodeType::Unknown;
    if (code <= 99)
        return DxfCodeType::Int32;
    if (code == 100 || code == 101 || code == 102 || code == 105)
        return DxfCodeType::Text;
    if (code >= 110 && code <= 149)
        return DxfCodeType::Real;
    if (code >= 160 && code <= 169)
        return DxfCodeType::Int64;
    if (code >= 170 && code <= 179)
        return DxfCodeType::Int16;
    if (code >= 210 && code <= 239)
        return DxfCodeType::Real;
    if (code >= 270 && code <= 289)
        return DxfCodeType::Int16;
    if (code >= 290 && code <= 299)
        return DxfCodeType::Bool;
    if (code >= 300 && code <= 309)
        return DxfCodeType::Text;
    if (code >= 310 && code <= 319)
        return DxfCodeType::Chunk;
    if (code >= 320 && code <= 369)
        return DxfCodeType::Text;
    if (code >= 370 && code <= 389)
        return DxfCodeType::Int16;
    if (code >= 390 && code <= 399)
        return DxfCodeType::Text;
    if (code >= 400 && code <= 409)
        return DxfCodeType::Int16;
    if (code >= 410 && code <= 419)
        return DxfCodeType::Text;
    if (code >= 420 && code <= 429)
        return DxfCodeType::Int32;
    if (code >= 430 && code <= 439)
        return DxfCodeType::Text;
    // 450-459 are 32-bit ("long") integers, four bytes in binary files.
    if (code >= 440 && code <= 459)
        return DxfCodeType::Int32;
    if (code >= 460 && code <= 469)
        return DxfCodeType::Real;
    if (code >= 470 && code <= 481)
        return DxfCodeType::Text;
    if (code == 999)
        return DxfCodeType::Text;
    if (code == 1004)
        return DxfCodeType::Chunk;
    if (code >= 1000 && code <= 1009)
        return DxfCodeType::Text;
    if (code >= 1010 && code <= 1059)
        return DxfCodeType::Real;
    if (code >= 1060 && code <= 1070)
        return DxfCodeType::Int16;
    if (code == 1071)
        return DxfCodeType::Int32;
    return DxfCodeType::Unknown;
}

bool CDxfGroupReader::Next(DXF_GROUP& group)
{
    // A returned group is served before the broken flag is looked at. Its text view still points
    // at valid bytes because nothing was read since it was stored.
    if (m_putBack) {
        m_putBack = false;
        group = m_last;
        return true;
    }
    if (m_broken)
        return false;
    const bool ok = m_binary ? NextBinary(group) : NextText(group);
    // Only a complete group is remembered, so PutBack after a failed read would bring the group
    // before it.
    if (ok)
        m_last = group;
    return ok;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Keeps a pointer and a length without copying; the bytes must outlive the group.
void SetText(DXF_GROUP& g, std::string_view text)
{
    g.type = DXF_VALUE_TEXT;
    g.size = static_cast<uint32_t>(text.size());
    g.text = text.data();
}

}  // namespace

bool CDxfGroupReader::NextText(DXF_GROUP& g)
{
    std::string_view line;
    // Set before the read, so Where names the code line even when that line turns out to be
    // faulty.
    m_groupLine = m_line + 1;
    // The end of the file is clean only here, before a code line; after one, the value line is
    // required.
    if (!m_input.ReadLine(line))
        return m_input.Failed() ? Fail({}) : false;
    ++m_line;
    int32_t code = 0;
    // A code line may carry blanks on either side; anything else makes it no group code.
    const std::string_view digits = TrimBlanks(line);
    if (digits.empty() || !ov::ParseInt(digits, code) || code < -32768 || code > 65535)
        return Fail("ожидался код группы (целое число от -32768 до 65535), прочитано «" +
                    std::string(line.substr(0, 40)) + "»");
    if (!m_input.ReadLine(line))
        return Fail("ожидалось значение группы " + std::to_string(code) + ", файл кончился");
    ++m_line;
    g = DXF_GROUP();
    // The 16-bit field wraps negative codes, -1 becoming 65535, but the switch below uses the
    // signed code, for which -1 is Unknown and so kept as text.
    g.code = static_cast<uint16_t>(code);
    switch (DxfTypeOfCode(code)) {
    case DxfCodeType::Real: {
        // Number lines are read through a 64-byte buffer.
        g.type = DXF_VALUE_REAL;
        g.real = ov::ParseLeadingDouble(line.substr(0, 63));
        break;
    }
    case DxfCodeType::Int16:
        g.type = DXF_VALUE_INT16;
        // The cast keeps the low 16 bits, as a binary file would hold them: 40000 becomes -25536.
        g.integer = static_cast<int16_t>(ov::ParseLeadingInt(line.substr(0, 63)));
        break;
    case DxfCodeType::Int32:
    case DxfCodeType::Bool:
        g.type = DXF_VALUE_INT32;
        g.integer = ov::ParseLeadingInt(line.substr(0, 63));
        break;
    case DxfCodeType::Int64:
        g.type = DXF_VALUE_INT64;
        g.integer = ov::ParseLeadingInt64(line.substr(0, 63));
        break;
    // Chunks and codes of unknown type land here too. A value is one whole line whatever its type,
    // so an unknown code does not put a text file out of step.
    default: {
        // Text values lose their leading blanks; structure markers (code 0) their trailing
        // ones too.
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (code == 0)
            while (!line.empty() && IsBlank(line.back()))
                line.remove_suffix(1);
        SetText(g, line);
        break;
    }
    }
    return true;
}

bool CDxfGroupReader::NextBinary(DXF_GROUP& g)
{
    uint8_t head[2];
    m_groupOffset = m_input.Offset();
    // No bytes at all is the clean end of the file; a single byte is half a code and breaks it.
    const size_t got = m_input.ReadBytes(head, 2);
    if (got == 0)
        return m_input.Failed() ? Fail({}) : false;
    if (got < 2)
        return Fail("ожидался код группы (2 байта), файл кончился");
    // Low byte first: E8 03 gives 232 + 768 = 1000. The code is unsigned here, so the negative
    // codes of text files do not occur.
    const int code = head[0] | (head[1] << 8);
    g = DXF_GROUP();
    g.code = static_cast<uint16_t>(code);
    uint8_t bytes[8];
    auto read = [&](size_t n) { return m_input.ReadBytes(bytes, n) == n; };
    switch (DxfTypeOfCode(code)) {
    case DxfCodeType::Text: {
        std::string_view text;
        if (!m_input.ReadText(text))
            return Fail("ожидался текст группы " + std::to_string(code) + " с нулевым байтом в конце");
        SetText(g, text);
        return true;
    }
    case DxfCodeType::Chunk: {
        uint8_t length = 0;
        if (m_input.ReadBytes(&length, 1) != 1)
            return Fail("ожидалась длина двоичных данных группы " + std::to_string(code));
        // The length is one byte, so 255 bytes hold the longest chunk; a length of 0 gives an
        // empty text.
        uint8_t data[255];
        if (m_input.ReadBytes(data, length) != length)
            return Fail("ожидалось " + std::to_string(length) + " байт двоичных данных группы " + std::to_string(code));
        // Kept as the hexadecimal text of a text file, so chunk lines join alike.
        static const char kDigits[] = "0123456789ABCDEF";
        // The digits live in a member because the group only points at them; a local string would
        // be gone on return. The byte AF becomes the two characters \"AF\", high half first.
        m_hex.resize(2u * length);
        for (size_t i = 0; i < length; ++i) {
            m_hex[2 * i] = kDigits[data[i] >> 4];
            m_hex[2 * i + 1] = kDigits[data[i] & 15];
        }
        SetText(g, m_hex);
        return true;
    }
    case DxfCodeType::Real:
        if (!read(8))
            return Fail("ожидалось значение группы " + std::to_string(code) + " (8 байт)");
        g.type = DXF_VALUE_REAL;
        std::memcpy(&g.real, bytes, 8);
        return true;
    case DxfCodeType::Int16: {
        if (!read(2))
            return Fail("ожидалось значение группы " + std::to_string(code) + " (2 байт)");
        int16_t v;
        std::memcpy(&v, bytes, 2);
        g.type = DXF_VALUE_INT16;
        g.integer = v;
        return true;
    }
    case DxfCodeType::Int32: {
        if (!read(4))
            return Fail("ожидалось значение группы " + std::to_string(code) + " (4 байт)");
        int32_t v;
        std::memcpy(&v, bytes, 4);
        g.type = DXF_VALUE_INT32;
        g.integer = v;
        return true;
    }
    case DxfCodeType::Int64: {
        if (!read(8))
            return Fail("ожидалось значение группы " + std::to_string(code) + " (8 байт)");
        int64_t v;
        std::memcpy(&v, bytes, 8);
        g.type = DXF_VALUE_INT64;
        g.integer = v;
        return true;
    }
    case DxfCodeType::Bool:
        if (!read(1))
            return Fail("ожидалось значение группы " + std::to_string(code) + " (1 байт)");
        g.type = DXF_VALUE_INT32;
        g.integer = bytes[0];
        return true;
    // Leaves the switch for the Fail below, the one way out of it that does not return.
    case DxfCodeType::Unknown: break;
    }
    // A code without a known value size: nothing after it can be read in step.
    return Fail("ожидался известный код группы, прочитан " + std::to_string(code) + " с неизвестным размером значения");
}
