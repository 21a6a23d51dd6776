#pragma once
// The attribute columns of a vector copy on the clipboard: the 268-byte column record (name in
// Windows-1251, type, width, decimals), and the conversion of one cell between two columns of
// the same name but another kind through the cell's text form. Texts are written and parsed in
// the C locale whatever the user's locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vector/VectorColumn.h"

namespace ov {

constexpr size_t kColumnRecordSize = 268;

// The record: char[256] name (zero-terminated, at most 255 bytes), then type, width and
// decimals as 32-bit integers.
void WriteColumnRecord(const CVectorColumn& column, unsigned char* out);
// False for fewer than 268 bytes.
bool ReadColumnRecord(const unsigned char* in, size_t size, CVectorColumn* column);

// The text form of a cell of the column: type 1 the text itself; 2 to 6 and 11 "%i"; 7 and 8
// "%f"; 9 "%W.Df" with W the width, plus 1 with decimals, plus 1 for a negative value, trimmed;
// 10 "%04i%02i%02i" of year, month and day; any other type an empty text.
std::string ColumnCellText(const CVectorColumn& column, const unsigned char* cell);
// A new cell of the column's length from a text, as atoi and atof read it; a date takes only
// a text of exactly 8 characters (another gives 0, 0, 0).
std::vector<unsigned char> ParseColumnCell(const CVectorColumn& column, const std::string& text);
// The cell unchanged for the same column, else converted through its text form.
std::vector<unsigned char> ConvertColumnCell(const CVectorColumn& from, const unsigned char* cell,
                                             const CVectorColumn& to);

}  // namespace ov
