/*
 * Maps capitals to small letters one code point at a time, for ASCII, U+0400 to U+042F and U+0490;
 * any other character stays as it is. The UTF-8 functions decode a character, fold it, then encode
 * or compare it. The Windows-1251 ones take each byte to its code point and back, and the
 * upper-case table is the same folding turned round.
 */
#include "platform/CaseFold.h"

#include <array>

#include "platform/Cp1251.h"

namespace ov {

uint32_t FoldCodePoint(uint32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F)   // А..Я
        return cp + 32;
    if (cp >= 0x0400 && cp <= 0x040F)   // Ѐ..Џ (Ё, Ђ, Є, І, Ї, Ў ...)
        return cp + 80;
    if (cp == 0x0490)                    // Ґ
        return 0x0491;
    return cp;
}

std::string FoldCase(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        const uint32_t cp = Utf8Decode(utf8, pos);
        // A U+FFFD really present in the text takes three bytes, so an advance of one byte means
        // that the decoder refused this byte.
        if (cp == 0xFFFD && pos == start + 1 && static_cast<uint8_t>(utf8[start]) >= 0x80)
            out.push_back(utf8[start]);   // keep malformed bytes as they are
        else
            Utf8Append(out, FoldCodePoint(cp));
    }
    return out;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const uint32_t ca = FoldCodePoint(Utf8Decode(a, i));
        const uint32_t cb = FoldCodePoint(Utf8Decode(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Here one text has run out with no difference found: the shorter one sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

uint8_t FoldCp1251Byte(uint8_t byte)
{
    const int folded = CodePointToCp1251Byte(FoldCodePoint(Cp1251ByteToCodePoint(byte)));
    return folded < 0 ? byte : static_cast<uint8_t>(folded);
}

bool EqualNoCaseCp1251(std::string_view a, std::string_view b)
{
    // Folding replaces one byte by one byte, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCp1251Byte(static_cast<uint8_t>(a[i])) != FoldCp1251Byte(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

uint8_t UpperCp1251Byte(uint8_t byte)
{
    // Built from the folding, so that upper and lower case agree with the comparison.
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = uint8_t(b);
        // Bytes that no capital folds to keep their own value. Byte 0xC0 folds to 0xE0, so t[0xE0]
        // becomes 0xC0.
        for (int b = 0; b < 256; ++b) {
            const uint8_t lower = FoldCp1251Byte(uint8_t(b));
            if (lower != b)
                t[lower] = uint8_t(b);
        }
        return t;
    }();
    return table[byte];
}

std::string UpperCaseCp1251(std::string_view cp1251)
{
    std::string out(cp1251);
    for (char& c : out)
        c = static_cast<char>(UpperCp1251Byte(static_cast<uint8_t>(c)));
    return out;
}

}  // namespace ov
