#pragma once
// The attribute table of a vector layer: one row per object (the row is the object's id), one
// column per attribute, the cells fixed-width raw bytes in paged memory. Text cells hold
// Windows-1251, as the format plug-ins copy them in from their files; the display texts are
// UTF-8.
//
// Ckor_VectorTable is what plug-ins and the program see; it is the CVectorTable itself (nobody
// allocates the interface) and each member runs the CVectorTable member.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vector/VectorColumn.h"

class CVirtualMem;
class Ckor_MainFrame;
class Ckor_VMStream;
class Ckor_VirtualMem;

// What a table takes of its owner (the vector layer's data): the folder of its paged storage
// and the main frame that shows its progress.
class CVectorTableOwner {
public:
    // The application's "Временный каталог"; empty for the system's temporary folder.
    virtual std::string GetTableTempDir() = 0;
    // Null when there is none to show progress in.
    virtual Ckor_MainFrame* GetTableMainFrame() = 0;

protected:
    ~CVectorTableOwner() = default;
};

class Ckor_VectorTable {
public:
    Ckor_VectorTable(const Ckor_VectorTable&) = delete;
    Ckor_VectorTable& operator=(const Ckor_VectorTable&) = delete;

    // 1 when the text (UTF-8) may be stored in a column of the type, by its form and, for the
    // integer types and the float, by its range; the empty text always passes.
    static int TestInputString(const std::string& text, int type);
    // The display text (UTF-8) of one cell; `length` bytes are read of a text cell.
    static std::string BuildStringValue(const void* value, int type, int size, int precision, int length);

    // The edited columns: they become the layout of the rows at the next Rebuild (or the first
    // added row while no layout has been applied).
    Ckor_VectorColumns* GetVectorColumns();
    // One cell in the current layout. A text value is copied up to its zero, at most the
    // column's size; other types copy the cell's size. Rows and columns outside are ignored.
    void SetColumnValue(int64_t row, int column, const void* value);
    // The cell's bytes, valid until this thread's next access to the table; null outside.
    void* GetColumnValue(int64_t row, int column);
    // Renames a column of the current layout (the edited one keeps its name); 1 or 0.
    int RenameCurrentColumn(int column, const char* name);
    // Lays the stored rows out by the edited columns.
    void Rebuild();
    int64_t GetRowCount();

protected:
    Ckor_VectorTable() = default;
    ~Ckor_VectorTable() = default;
};

class CVectorTable : public Ckor_VectorTable {
public:
    CVectorTable();
    ~CVectorTable();

    // Prepares empty storage in the owner's temporary folder.
    void Init(CVectorTableOwner* owner);
    // One more row, all zero (applying the edited columns first while none were applied).
    void AddRow();
    void ApplyColumns();
    // Writes (read 0) or reads (read 1) the table record at the offset of `memory`; the bytes
    // written or read, 0 for a record that is refused (the table then stays as it was). A null
    // memory answers the size writing would take. Writing with `ids` writes only those rows,
    // in that order, and stores their number as the row count.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, const int64_t* ids = nullptr,
                      int64_t idCount = -1);

    // --- For readers of cells (the view, categories, labels) ---
    // The columns that describe the rows as they lie now; cells are decoded by these.
    const CVectorColumns& GetCurrentColumns() const { return m_current; }
    // The display text of a cell by the current layout; empty outside.
    std::string GetCellText(int64_t row, int column);
    // The editor's text converted for a column of the type (type 1 to Windows-1251, cut to
    // the size); false when nothing is to be stored (a date of fewer than three parts, a type
    // outside 1-11).
    static bool ConvertEditText(const std::string& text, const CVectorColumn& column, std::vector<char>& cell);

    // --- Storage of the functions that do the work, exposed for the members above ---
    int64_t GetRowCount() const { return m_rowCount.load(std::memory_order_acquire); }
    Ckor_VectorColumns* GetVectorColumns() { return &m_edited; }
    void SetColumnValue(int64_t row, int column, const void* value);
    void* GetColumnValue(int64_t row, int column);
    int RenameCurrentColumn(int column, const char* name);
    void Rebuild();
    // Several cells of one row at once, as SetColumnValue would store them one by one: the value
    // at `values[i]` goes into column `columns[i]`; a column outside the layout, or a null value,
    // is passed over. A bulk load takes the row's window once instead of once per cell.
    void SetRowValues(int64_t row, size_t count, const int* columns, const void* const* values);
    // Rows `first` to `first + count - 1` from packed source rows of `sourceRowSize` bytes each,
    // as SetRowValues would store them row by row: column `columns[i]` takes the bytes at
    // `sourceAt[i]` of its source row. Rows past the table's end are passed over. A bulk load
    // of stored rows takes the window once per stretch of rows instead of once per row.
    void SetRows(int64_t first, int64_t count, const uint8_t* source, int64_t sourceRowSize, size_t n,
                 const int* columns, const uint64_t* sourceAt);

private:
    // The rows' storage through this thread's own window.
    char* CellPointer(int64_t row, int column, uint32_t* size);
    Ckor_VMStream* ThreadWindow();
    void DropWindows();
    // The rebuild itself; false when it could not be made (the old rows then stay).
    bool RebuildRows();
    void ReplaceStorage(std::unique_ptr<CVirtualMem> storage);
    std::string TempDir();
    Ckor_MainFrame* MainFrame();
    // A cell from `size` bytes of source by the column's rules (text up to its zero).
    static void CopyCell(char* cell, const CVectorColumn& column, const char* source, size_t size);

    CVectorTableOwner* m_owner = nullptr;
    std::unique_ptr<CVirtualMem> m_storage;
    std::atomic<int64_t> m_rowCount{0};
    int m_applied = 0;
    CVectorColumns m_current;
    CVectorColumns m_edited;

    // One window onto the storage per thread that reads or writes cells. A storage's windows
    // carry a number no other storage ever had, so a thread's cached window of a replaced
    // storage is never taken for the new one.
    std::mutex m_windowsMutex;
    std::unordered_map<std::thread::id, std::unique_ptr<Ckor_VMStream>> m_windows;
    std::atomic<uint64_t> m_windowsEpoch{0};
};

namespace ov {

// The byte sizes of the stored table record.
constexpr int64_t kTableColumnRecordSize = 268;
constexpr int64_t kTableColumnNameField = 256;

}  // namespace ov
