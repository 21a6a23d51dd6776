#pragma once
// The attribute columns of a vector layer's table: one column's name, type, width and
// decimals, the list of a table's columns, and the table as the layer merge sees it. The vector
// layer's own table (rows, cells, its view) is built with the vector layer; this is what the
// merge of attribute columns needs of it now.
//
// Column types: 1 text, 2 logical, 3 to 8 integers and floating numbers of growing range,
// 9 decimal number, 10 date, 11 the remaining one-cell kind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // The cell's length by type: 1 width + 1; 2 one byte; 3, 4 two; 5, 6, 7, 11 four; 8, 9
    // eight; 10 six; any other 0.
    int GetSize() const;
    // Name compared exactly, the type, the width for types 1 and 9, the decimals for type 9.
    bool operator==(const CVectorColumn& other) const;
    bool operator!=(const CVectorColumn& other) const { return !(*this == other); }

    std::string name;  // UTF-8
    int type = 1;
    int width = 0;
    int decimals = 0;
};

class Ckor_VectorColumns {
public:
    int GetSize() const { return static_cast<int>(m_columns.size()); }
    // Null outside the list.
    CVectorColumn* Get(int index);
    // Appends a copy; the new column's index (-1 for a null column).
    int Add(const CVectorColumn* column);
    // The index of the column of that name (exact), -1 when none.
    int Find(const std::string& name) const;

private:
    std::vector<CVectorColumn> m_columns;
};

class Ckor_VectorTable {
public:
    virtual ~Ckor_VectorTable() = default;
    Ckor_VectorColumns* GetColumns() { return &m_columns; }
    // Rebuilds the row storage after columns were added; the stand-in table keeps no rows.
    virtual void Rebuild() {}

private:
    Ckor_VectorColumns m_columns;
};

namespace ov {

// Widens a target column that meets a source column of the same name but another kind, so
// that the source's values fit.
void WidenColumn(CVectorColumn& target, const CVectorColumn& source);
// Every column of the source into the target: appended when the name is new, widened when the
// name is there with another kind.
void MergeColumns(Ckor_VectorColumns& target, Ckor_VectorColumns& source);

}  // namespace ov
