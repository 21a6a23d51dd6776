/*
 * Builds each result as a new string in one pass over the input bytes. Encoding and decoding rest
 * on two switches that mirror each other, plus one shared test for the characters that are escaped
 * by a backslash alone. Sets of characters to leave out become tables of 256 flags, so membership
 * costs one array read however long the set is.
 */
#include "core/StringHelpers.h"

#include <array>

namespace fncString {

namespace {

// Escape letter of a control character, or 0 when it has none.
char EscapeLetter(unsigned char c)
{
    // Each pair here needs its reverse in ControlOfLetter, or encoded text would not decode to the
    // original.
    switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    default: return 0;
    }
}

// Control character of an escape letter, or -1 when the letter is not one.
int ControlOfLetter(char c)
{
    switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 't': return 9;
    case 'n': return 10;
    case 'v': return 11;
    case 'f': return 12;
    case 'r': return 13;
    default: return -1;
    }
}

// NUL is written as a backslash and a real zero byte, not the digit 0.
bool EscapesAsItself(char c)
{
    return c == '\0' || c == '"' || c == '\'' || c == '\\';
}

std::array<bool, 256> CharacterSet(const std::string& characters)
{
    std::array<bool, 256> set{};
    // The cast keeps the index in 0..255: where char is signed, byte 0xE9 would otherwise index
    // -23.
    for (char c : characters)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

}  // namespace

std::string ConvertSequencesToString(const std::string& text)
{
    return ConvertSequencesToString(text, std::string());
}

std::string ConvertSequencesToString(const std::string& text, const std::string& dropped)
{
    const std::array<bool, 256> drop = CharacterSet(dropped);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Tested on the input before escaping: dropping 'n' removes that letter but still lets a
        // newline come out as \n.
        if (drop[static_cast<unsigned char>(c)])
            continue;
        if (const char letter = EscapeLetter(static_cast<unsigned char>(c))) {
            out += '\\';
            out += letter;
        } else if (EscapesAsItself(c)) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string ConvertStringToSequences(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // Taking both characters at once stops an escaped backslash from starting another
        // sequence: \\n decodes to a backslash and the letter n, not a newline.
        const char next = text[++i];
        const int control = ControlOfLetter(next);
        if (control >= 0) {
            out += static_cast<char>(control);
        } else if (EscapesAsItself(next)) {
            out += next;
        } else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

std::string RemoveCharacters(const std::string& text, const std::string& characters)
{
    if (characters.empty())
        return text;
    const std::array<bool, 256> remove = CharacterSet(characters);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!remove[static_cast<unsigned char>(c)])
            out += c;
    }
    return out;
}

std::string ReplaceCharacter(const std::string& text, char c, const std::string& replacement)
{
    std::string out;
    out.reserve(text.size());
    for (char t : text) {
        if (t == c)
            out += replacement;
        else
            out += t;
    }
    return out;
}

}  // namespace fncString
