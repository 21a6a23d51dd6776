#pragma once
// What the attribute table's tests share: an owner for a table and a table built as a format
// plug-in builds one (columns first, then a row per object).

#include <cstring>
#include <string>
#include <vector>

#include "vector/VectorTable.h"

namespace tabletest {

struct Owner : CVectorTableOwner {
    std::string GetTableTempDir() override { return {}; }
    Ckor_MainFrame* GetTableMainFrame() override { return nullptr; }
};

inline CVectorColumn Column(const char* name, int type, int width = 0, int decimals = 0)
{
    return CVectorColumn(name, type, width, decimals);
}

// A table of `rows` rows over the columns, every cell zero.
struct Table {
    Owner owner;
    CVectorTable table;

    explicit Table(const std::vector<CVectorColumn>& columns, int64_t rows = 0)
    {
        table.Init(&owner);
        for (const CVectorColumn& c : columns)
            table.GetVectorColumns()->Add(&c);
        for (int64_t r = 0; r < rows; ++r)
            table.AddRow();
    }

    template <typename T>
    void Put(int64_t row, int column, T value)
    {
        table.SetColumnValue(row, column, &value);
    }
    void PutText(int64_t row, int column, const char* text) { table.SetColumnValue(row, column, text); }

    template <typename T>
    T Get(int64_t row, int column)
    {
        T v{};
        if (const void* p = table.GetColumnValue(row, column))
            std::memcpy(&v, p, sizeof v);
        return v;
    }
    std::string Text(int64_t row, int column) { return table.GetCellText(row, column); }
};

}  // namespace tabletest
