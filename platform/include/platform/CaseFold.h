#pragma once
// Comparison "without case": ASCII and Cyrillic letters fold to lower case, nothing else does.

#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

uint32_t FoldCodePoint(uint32_t codePoint);
std::string FoldCase(std::string_view utf8);
// <0, 0 or >0, comparing folded code points.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

// The same folding on one Windows-1251 byte.
uint8_t FoldCp1251Byte(uint8_t byte);
// Equality of two Windows-1251 texts under that folding.
bool EqualNoCaseCp1251(std::string_view a, std::string_view b);
// The upper-case letter of one Windows-1251 byte (the inverse of the folding), and a whole
// Windows-1251 text in upper case.
uint8_t UpperCp1251Byte(uint8_t byte);
std::string UpperCaseCp1251(std::string_view cp1251);

}  // namespace ov
