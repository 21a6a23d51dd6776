#pragma once
// Byte-string helpers: control characters to backslash escape sequences and back, removing a
// set of characters, replacing one character by a text. They work byte by byte, so bytes from
// 128 up (single-byte or UTF-8 text alike) pass through unchanged.

#include <string>

namespace fncString {

// Control characters 7..13 become \a \b \t \n \v \f \r; NUL, double quote, apostrophe and
// backslash get a backslash before them.
std::string ConvertSequencesToString(const std::string& text);
// The same, leaving out every character that occurs in `dropped`.
std::string ConvertSequencesToString(const std::string& text, const std::string& dropped);
// Decodes the sequences above; a backslash before anything else, or at the end, stays.
std::string ConvertStringToSequences(const std::string& text);
// The text without any occurrence of the given characters.
std::string RemoveCharacters(const std::string& text, const std::string& characters);
// Every c replaced by the replacement; the replacement itself is not searched again.
std::string ReplaceCharacter(const std::string& text, char c, const std::string& replacement);

}  // namespace fncString
