#pragma once
// dBASE fields and the vector attribute table's columns: the types that match, cells from field
// texts (reading) and field texts from cells (writing).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CVectorColumn;

// The column type of a field: C and M text (1), D date (10), L logical (11), N with decimals a
// decimal (9), N without decimals a 32-bit integer (6) up to 9 digits and a decimal (9) beyond,
// so that 64-bit identifiers keep their value; anything else 0.
int ColumnTypeOfField(char type, int length, int decimals);

// The longest numeric fields written: an integer's, a 64-bit integer's 19 digits and its
// sign; one with decimals, room for OGR's widest real (24.15) and more.
inline constexpr int kMaxIntegerLength = 20;
inline constexpr int kMaxNumberLength = 32;
inline int MaxFieldLength(int decimals)
{
    return decimals > 0 ? kMaxNumberLength : kMaxIntegerLength;
}

// A field name as the table stores it: trimmed, upper-cased, at most `length` bytes (Windows-1251).
std::string FieldNameOf(std::string_view cp1251, size_t length = 10);
// The stored names of fields named `cp1251` (Windows-1251), in order: each cut to 10 bytes,
// and a name that an earlier one already took gets its tail replaced by a number, "_1" to
// "_9" after 8 bytes, then "_10" to "_99" after 7 ("TEMPERATUR", "TEMPERAT_1"); a name still
// taken after that stays as it is.
std::vector<std::string> UniqueFieldNames(const std::vector<std::string>& cp1251);

// The field a column is written as.
struct DbfField {
    char type = 0;
    int length = 0;
    int decimals = 0;
};
DbfField FieldOfColumn(const CVectorColumn& column);

// Fills the cell (of the column's size) from a field text; false when the cell stays unset
// (a date text that is not eight characters, a type outside 1 to 11).
bool CellFromText(std::string_view text, const CVectorColumn& column, void* cell);

// The field text of a cell; empty for a cell without a value. Numbers are fitted to the
// field's length (FitNumber).
std::string TextFromCell(const void* cell, const CVectorColumn& column, const DbfField& field);

// A number's text that fits `length` characters without changing the value's magnitude: the
// text itself when it fits; else with fewer decimals than the text has; else the most precise exponent form that
// fits; else `length` asterisks.
std::string FitNumber(const std::string& text, double value, int length);
