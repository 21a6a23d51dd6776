#include "platform/Cp1251.h"

#include <cstring>
#include <vector>

namespace ov {

namespace {

// Code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F. 0x98 has no
// character in the code page and maps to the C1 control U+0098 so that every byte round-trips.
constexpr uint16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// The code point of a code-page byte. The exported Cp1251ByteToCodePoint is this same table,
// but a call into the library's interface is not inlined: the conversions of whole texts use
// this one.
inline uint32_t CodePointOfByte(uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410u + (byte - 0xC0u);
    return kHigh[byte - 0x80];
}

// The letters А to я (U+0410 to U+044F) are the two bytes D0 90 to D1 8F in UTF-8 and the bytes
// C0 to FF in the code page: most of the program's text that is not ASCII. The code-page byte of
// the letter at `pos`, read without the general decoder; -1 for anything else, which that
// decoder then reads as before.
inline int CyrillicLetterAt(std::string_view s, size_t pos)
{
    const auto b0 = static_cast<uint8_t>(s[pos]);
    if ((b0 != 0xD0 && b0 != 0xD1) || pos + 1 >= s.size())
        return -1;
    const auto b1 = static_cast<uint8_t>(s[pos + 1]);
    if ((b1 & 0xC0) != 0x80)
        return -1;
    const uint32_t cp = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
    return cp >= 0x0410 && cp <= 0x044F ? static_cast<int>(0xC0 + (cp - 0x0410)) : -1;
}

}  // namespace

uint32_t Cp1251ByteToCodePoint(uint8_t byte)
{
    return CodePointOfByte(byte);
}

int CodePointToCp1251Byte(uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(0xC0 + (cp - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

uint32_t Utf8Decode(std::string_view s, size_t& pos)
{
    const auto b0 = static_cast<uint8_t>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    uint32_t cp;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + extra >= s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<uint8_t>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += extra + 1;
    return cp;
}

void Utf8Append(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf8ToCp1251(std::string_view utf8)
{
    // ASCII is the same in both: the run of it at the front is copied as it stands.
    size_t pos = 0;
    while (pos < utf8.size() && static_cast<uint8_t>(utf8[pos]) < 0x80)
        ++pos;
    std::string out(utf8.substr(0, pos));
    if (pos == utf8.size())
        return out;
    out.reserve(utf8.size());
    while (pos < utf8.size()) {
        if (static_cast<uint8_t>(utf8[pos]) < 0x80) {
            out.push_back(utf8[pos++]);
            continue;
        }
        if (const int letter = CyrillicLetterAt(utf8, pos); letter >= 0) {
            out.push_back(static_cast<char>(letter));
            pos += 2;
            continue;
        }
        const uint32_t cp = Utf8Decode(utf8, pos);
        const int b = CodePointToCp1251Byte(cp);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251)
{
    // ASCII is the same in both: the run of it at the front is copied as it stands. The rest
    // is written into room for its longest form, two or three bytes a character.
    size_t pos = 0;
    while (pos < cp1251.size() && static_cast<uint8_t>(cp1251[pos]) < 0x80)
        ++pos;
    std::string out(cp1251.substr(0, pos));
    if (pos == cp1251.size())
        return out;
    out.resize(pos + (cp1251.size() - pos) * 3);
    size_t n = pos;
    for (; pos < cp1251.size(); ++pos) {
        const uint32_t cp = CodePointOfByte(static_cast<uint8_t>(cp1251[pos]));
        if (cp < 0x80) {
            out[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            out[n++] = static_cast<char>(0xC0 | (cp >> 6));
            out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xE0 | (cp >> 12));
            out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(n);
    return out;
}

void Utf8ToCp1251Field(std::string_view utf8, char* field, size_t size)
{
    if (!field || size == 0)
        return;
    size_t n = 0;
    size_t pos = 0;
    while (pos < utf8.size() && n + 1 < size) {
        // ASCII is the same byte in the code page.
        if (static_cast<uint8_t>(utf8[pos]) < 0x80) {
            field[n++] = utf8[pos++];
            continue;
        }
        if (const int letter = CyrillicLetterAt(utf8, pos); letter >= 0) {
            field[n++] = static_cast<char>(letter);
            pos += 2;
            continue;
        }
        const uint32_t cp = Utf8Decode(utf8, pos);
        const int b = CodePointToCp1251Byte(cp);
        field[n++] = b < 0 ? '?' : static_cast<char>(b);
    }
    std::memset(field + n, 0, size - n);
}

std::string Cp1251FieldToUtf8(const char* field, size_t size)
{
    if (!field)
        return {};
    const void* zero = std::memchr(field, 0, size);
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : size;
    return Cp1251ToUtf8(std::string_view(field, n));
}

size_t Cp1251FieldToUtf8Buffer(const char* field, size_t fieldSize, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    size_t n = 0;
    for (size_t i = 0; field && i < fieldSize && field[i] != 0; ++i) {
        const uint32_t cp = CodePointOfByte(static_cast<uint8_t>(field[i]));
        // Every Windows-1251 character takes one to three bytes in UTF-8.
        const size_t bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
        if (n + bytes > size - 1)
            break;
        if (bytes == 1) {
            buffer[n] = static_cast<char>(cp);
        } else if (bytes == 2) {
            buffer[n] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[n + 1] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buffer[n] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[n + 1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n + 2] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        n += bytes;
    }
    buffer[n] = '\0';
    return n;
}

namespace {

// Whether a field of `size` bytes gives the text back as it stands: every character is in the
// code page and is no zero, and they all fit before the terminator. A character read back is the
// one written (the code page maps each of its bytes to one character), and a decoded character
// is always written in its shortest form, as the reader checks.
bool FitsCp1251Field(std::string_view utf8, size_t size)
{
    if (size == 0)
        return false;
    size_t characters = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        // ASCII other than zero, and the letters А to я, are in the code page.
        const auto b = static_cast<uint8_t>(utf8[pos]);
        if (b != 0 && b < 0x80) {
            ++pos;
        } else if (CyrillicLetterAt(utf8, pos) >= 0) {
            pos += 2;
        } else {
            const uint32_t cp = Utf8Decode(utf8, pos);
            if (cp == 0 || CodePointToCp1251Byte(cp) < 0)
                return false;
        }
        if (++characters > size - 1)
            return false;
    }
    return true;
}

}  // namespace

std::string FitCp1251Field(std::string_view utf8, size_t size)
{
    // Names and captions mostly fit their fields: those need no trip through a field.
    if (FitsCp1251Field(utf8, size))
        return std::string(utf8);
    std::vector<char> field(size);
    Utf8ToCp1251Field(utf8, field.data(), size);
    return Cp1251FieldToUtf8(field.data(), size);
}

std::string FitCp1251Field(const char* utf8, size_t size)
{
    return utf8 ? FitCp1251Field(std::string_view(utf8), size) : std::string();
}

std::string_view Utf8Truncate(std::string_view utf8, size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut does not split a character.
    while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.substr(0, cut);
}

size_t Utf8CopyToBuffer(std::string_view utf8, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const std::string_view part = Utf8Truncate(utf8, size - 1);
    std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    return part.size();
}

}  // namespace ov
