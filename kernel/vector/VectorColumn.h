#pragma once
// The attribute columns of a vector layer's table: one column's name, type, width and
// decimals, and the list of a table's columns with the cell offsets of its rows.
//
// Column types: 1 text, 2 unsigned 8-bit, 3 unsigned 16-bit, 4 signed 16-bit, 5 unsigned
// 32-bit, 6 signed 32-bit, 7 float, 8 double, 9 decimal (a double shown with width digits and
// decimals), 10 date (year, month, day as three 16-bit words), 11 logical (32-bit).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Cells of a text column are at most this long (and no shorter than 0), whatever a file says.
constexpr int kMaxTextColumnSize = 65534;

class CVectorColumn {
public:
    CVectorColumn() = default;
    CVectorColumn(std::string name, int type, int width, int decimals)
        : name(std::move(name))
        , type(type)
        , width(width)
        , decimals(decimals)
    {
    }

    // The cell's length by type: 1 width + 1 (the width held to 0 ... 65534); 2 one byte; 3, 4
    // two; 5, 6, 7, 11 four; 8, 9 eight; 10 six; any other 0.
    int GetSize() const;
    // The text width as cells are sized by it: held to 0 ... 65534.
    int TextWidth() const;
    // Name compared exactly, the type, the width for types 1 and 9, the decimals for type 9.
    bool operator==(const CVectorColumn& other) const;
    bool operator!=(const CVectorColumn& other) const { return !(*this == other); }

    std::string name;  // UTF-8
    int type = 0;
    int width = 0;     // the size: characters of a text, digits of a decimal
    int decimals = 0;  // the precision of a decimal
};

// The exported column list. Each change recomputes the cell offsets of the columns.
class Ckor_VectorColumns {
public:
    int GetSize() const { return static_cast<int>(m_columns.size()); }
    // Null at or beyond the count; a negative index throws std::out_of_range.
    CVectorColumn* Get(int index);
    // Appends a copy; the new column's index (-1 for a null column).
    int Add(const CVectorColumn* column);
    // Ignored at or beyond the count; a negative index throws std::out_of_range.
    void Remove(int index);
    void Set(int index, const CVectorColumn* column);
    // The index of the column of that name (exact), -1 when none.
    int Find(const std::string& name) const;

protected:
    friend class CVectorColumns;
    void RecalcOffsets();

    std::vector<CVectorColumn> m_columns;
    std::vector<int64_t> m_offsets;  // of each column's cell inside a row
    int64_t m_rowSize = 0;
};

// The list as the table keeps it: the cell offsets and the row size, whole-list copy and compare.
class CVectorColumns : public Ckor_VectorColumns {
public:
    int64_t GetRowSize() const { return m_rowSize; }
    // 0 at or beyond the count; a negative index throws std::out_of_range.
    int64_t GetOffset(int index) const;
    void RemoveAll();
    void CopyFrom(const Ckor_VectorColumns& other);
    // The same count and every column equal to the other's at its index.
    bool IsEqual(const Ckor_VectorColumns& other) const;
    const CVectorColumn& At(int index) const { return m_columns[static_cast<size_t>(index)]; }
};

namespace ov {

// Widens a target column that meets a source column of the same name but another kind, so
// that the source's values fit.
void WidenColumn(CVectorColumn& target, const CVectorColumn& source);
// Every column of the source into the target: appended when the name is new, widened when the
// name is there with another kind.
void MergeColumns(Ckor_VectorColumns& target, Ckor_VectorColumns& source);

// The text form of a cell of the column, written in the C locale: type 1 the text itself; 2 to
// 6 and 11 "%i"; 7 and 8 "%f"; 9 "%W.Df" with W the width, plus 1 with decimals, plus 1 for a
// negative value, trimmed; 10 "%04i%02i%02i" of year, month and day; any other type an empty
// text.
std::string ColumnCellText(const CVectorColumn& column, const void* cell);
// A new cell of the column's length from a text, as atoi and atof read it in the C locale: a
// text column takes at most its width; integers keep their low bits; a date takes only a text
// of exactly 8 characters (another gives 0, 0, 0). Empty for a type without cells.
std::vector<unsigned char> ParseColumnCell(const CVectorColumn& column, const std::string& text);
// The cell of `from` for a column `to` of the same name: unchanged for the same column, else
// converted through its text form.
std::vector<unsigned char> ConvertColumnCell(const CVectorColumn& from, const void* cell, const CVectorColumn& to);

}  // namespace ov
