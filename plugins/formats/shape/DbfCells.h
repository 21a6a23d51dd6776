#pragma once
// dBASE fields and the vector attribute table's columns: the types that match, cells from field
// texts (reading) and field texts from cells (writing).

#include <cstdint>
#include <string>
#include <string_view>

class CVectorColumn;

// The column type of a field: C and M text (1), D date (10), L logical (11), N with decimals a
// decimal (9), N without decimals a 32-bit integer (6) up to 9 digits and a decimal (9) beyond,
// so that 64-bit identifiers keep their value; anything else 0.
int ColumnTypeOfField(char type, int length, int decimals);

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
