/*
 * Turns the inline codes of DXF texts into plain characters and font changes, each in one forward
 * pass over the string. DxfDecodeText handles the "%%" codes and builds one text with one
 * underline flag. DxfWalkMtext gathers characters into a run and closes that run as a part before
 * the font or the line changes. The two share no state; characters named by number pass through
 * UTF-8 to reach Windows-1251.
 */
#include "DxfTextCodes.h"

#include <cstdint>

#include "platform/Cp1251.h"

namespace {

// One character, given by its Unicode value, in Windows-1251 ('?' where the page lacks it).
void AppendCharacter(std::string& out, uint32_t code)
{
    // The page conversion takes UTF-8, so the value is encoded first: 0xB0 becomes C2 B0, 0x2300
    // becomes E2 8C 80. Three bytes are the longest form built, which covers values up to 0xFFFF.
    std::string utf8;
    if (code < 0x80) {
        utf8.push_back(char(code));
    } else if (code < 0x800) {
        utf8.push_back(char(0xC0 | (code >> 6)));
        utf8.push_back(char(0x80 | (code & 0x3F)));
    } else {
        utf8.push_back(char(0xE0 | ((code >> 12) & 0x0F)));
        utf8.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        utf8.push_back(char(0x80 | (code & 0x3F)));
    }
    out += ov::Utf8ToCp1251(utf8);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

DxfPlainText DxfDecodeText(std::string_view s)
{
    DxfPlainText out;
    out.text.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // A code needs a third character, so a "%%" at the very end stays as it is.
        if (s[i] != '%' || i + 2 >= s.size() || s[i + 1] != '%') {
            out.text.push_back(s[i++]);
            continue;
        }
        const char c = s[i + 2];
        switch (c) {
        case 'd': case 'D': AppendCharacter(out.text, 0xB0); i += 3; continue;
        case 'p': case 'P': AppendCharacter(out.text, 0xB1); i += 3; continue;
        case 'c': case 'C': AppendCharacter(out.text, 0x2300); i += 3; continue;
        case '%': out.text.push_back('%'); i += 3; continue;
        case 'u': case 'U': out.underline = true; i += 3; continue;
        case 'o': case 'O': case 'k': case 'K': i += 3; continue;
        default: break;
        }
        // The number is a Unicode value, not a byte of the page: "%%176" gives 0xB0, the degree
        // sign. With fewer than three digits it is no code, and "%%000" vanishes.
        if (IsDigit(c) && i + 4 < s.size() && IsDigit(s[i + 3]) && IsDigit(s[i + 4])) {
            const uint32_t code = uint32_t((c - '0') * 100 + (s[i + 3] - '0') * 10 + (s[i + 4] - '0'));
            if (code > 0)
                AppendCharacter(out.text, code);
            i += 5;
            continue;
        }
        out.text.push_back(s[i++]);
    }
    return out;
}

DxfMtextLines DxfWalkMtext(std::string_view s)
{
    DxfMtextLines lines(1);
    DxfMtextFont font;
    std::string run;
    // Must run before the font changes, since a part takes the font current at this moment; an
    // empty run adds no part.
    auto flush = [&] {
        if (!run.empty())
            lines.back().push_back({std::move(run), font});
        run.clear();
    };
    // The index just after the next ';' from i, or the end.
    auto through = [&](size_t i) {
        // Without a ';' the rest of the text is consumed.
        while (i < s.size() && s[i] != ';')
            ++i;
        return i < s.size() ? i + 1 : i;
    };
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '{' || c == '}') {
            ++i;
            continue;
        }
        if (c != '\\') {
            run.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) {
            ++i;   // a lone backslash at the end
            continue;
        }
        const char code = s[i + 1];
        switch (code) {
        case 'P':
            flush();
            lines.emplace_back();
            i += 2;
            break;
        case 'L': case 'l':
            flush();
            font.underline = code == 'L';
            i += 2;
            break;
        case 'O': case 'o':
            i += 2;
            break;
        case '\\': case '{': case '}':
            run.push_back(code);
            i += 2;
            break;
        case 'f': case 'F': {
            flush();
            size_t j = i + 2;
            std::string face;
            while (j < s.size() && s[j] != '|' && s[j] != ';') {
                // Characters past the 31st are skipped, not left for the loop below.
                if (face.size() < 31)
                    face.push_back(s[j]);
                ++j;
            }
            font.face = face;
            // Fields "|b1", "|i0", "|c204", "|p34" up to the ';'.
            while (j < s.size() && s[j] == '|') {
                ++j;
                // Only the first character after the letter counts: "\fArial|b1|i0;" gives weight
                // 700, not italic, and a missing b or i keeps the earlier setting.
                const char letter = j < s.size() ? s[j] : '\0';
                const char value = j + 1 < s.size() ? s[j + 1] : '\0';
                if (letter == 'b')
                    font.weight = value == '1' ? 700 : 400;
                else if (letter == 'i')
                    font.italic = value == '1';
                while (j < s.size() && s[j] != '|' && s[j] != ';')
                    ++j;
            }
            i = j < s.size() ? j + 1 : j;
            break;
        }
        case 'A': case 'C': case 'c': case 'H': case 'Q': case 'T': case 'W': case 'p':
            flush();
            i = through(i + 2);
            break;
        default:
            // Not a code: the backslash goes, the character starts the next run.
            ++i;
            break;
        }
    }
    flush();
    // For an empty text this leaves one line with one empty part.
    for (auto& line : lines)
        if (line.empty())
            line.push_back({std::string(), font});
    return lines;
}
