#pragma once
// The unit-of-measure table behind fnc_UOM: 83 rows of 12 text cells. Row 0 holds the column
// names, rows 1 to 82 the units (the EPSG rows first, then the system's own 10000 to 10003).
// Numbers are kept as the texts the dataset gives and parsed on use.

namespace fnc_UOM {

constexpr int kUomRowCount = 82;   // data rows
constexpr int kUomColumnCount = 12;

// The cells the conversions read, parsed once (the table is constant): the code, the two
// factors (0 for an empty cell) and the unit's kind.
enum class UomKind { None, Length, Angle, Scale };
struct UomRowValues {
    int code = 0;
    const char* name = "";
    UomKind kind = UomKind::None;
    double factorB = 0.0;
    double factorC = 0.0;
};
// Row 1 to 82; row 0 and rows outside give a row of zeros.
const UomRowValues& GetUomRowValues(int row);

// 1-based data row of the first unit whose code, read as a number, equals `code`; -1 if none.
int GetUomRow(int code);
// The cell of a 1-based data row (or row 0, the column names) in the column named `column`
// (compared without case); nullptr for a row or column outside the table.
const char* GetUomCell(int row, const char* column);

}  // namespace fnc_UOM
