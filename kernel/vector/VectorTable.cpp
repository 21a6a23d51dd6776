/*
 * Keeps a table's rows as fixed-size records in paged memory and converts their cells to and from
 * text. Two column lists drive it: m_edited is the wanted layout, m_current the layout the stored
 * rows have. AddRow applies the edited list if nothing has yet; later, Rebuild converts the rows
 * into a fresh storage and swaps it in. Cell access goes through one memory window per thread,
 * dropped before the storage is replaced. Serialize writes columns and rows to a memory, or checks
 * a stored table, rebuilds to its layout and fills the rows already there.
 */
#include "vector/VectorTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "context/MainFrame.h"
#include "core/VMStream.h"
#include "core/VirtualMem.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "vector/CellBytes.h"

namespace {

// The column record of the stored table.
struct OV_TABLE_COLUMN_RECORD {
    char name[256];  // Windows-1251, zero-terminated
    // The cell codes used throughout: 1 text, 2 uint8, 3 uint16, 4 int16, 5 uint32, 6 int32, 7
    // float, 8 double, 9 double shown with the column's width and decimals, 10 a date of three
    // uint16 (year, month, day), 11 an int32 flag.
    int32_t type;
    // The column's width as declared, not the bytes its cell takes; those come from
    // CVectorColumn::GetSize.
    int32_t size;
    int32_t precision;
};
// Serialize writes this struct as raw bytes but reads it back field by field, so its layout is the
// stored format: 256 + 3 * 4 = 268 bytes without padding.
static_assert(sizeof(OV_TABLE_COLUMN_RECORD) == ov::kTableColumnRecordSize);
static_assert(offsetof(OV_TABLE_COLUMN_RECORD, type) == 256);
static_assert(offsetof(OV_TABLE_COLUMN_RECORD, size) == 260);
static_assert(offsetof(OV_TABLE_COLUMN_RECORD, precision) == 264);
// Column count, then the row count after the column records.
constexpr int64_t kTableRecordFixed = 4 + 8;

// Ids that ProgramText looks up in the frame's string table for the message bar.
constexpr int kRebuildText = 600;
constexpr int kReadText = 415;
constexpr int kWriteText = 416;
// The progress is told in steps of this many cells, not one call per cell.
constexpr int64_t kProgressChunk = 1 << 16;

// Every storage gets a number of its own for its windows.
std::atomic<uint64_t> g_nextWindowsEpoch{1};

// The window a thread used last, so that repeated cell access takes no lock. The table's address
// alone would not do: a new table may lie where a destroyed one was, and a storage may be
// replaced. The epoch is unique over all tables, so a match proves that the window is still the
// current one.
struct ThreadWindowCache {
    const void* table = nullptr;
    uint64_t epoch = 0;
    Ckor_VMStream* window = nullptr;
};
// One entry per thread. A thread that alternates between two tables misses each time and takes the
// lock, but still gets its same window back from m_windows.
thread_local ThreadWindowCache t_tableWindow;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(const std::string& s, size_t from)
{
    // Nothing left to look at counts as digits, which is why DigitsWithFraction accepts "5." with
    // no digit after the point.
    for (size_t i = from; i < s.size(); ++i)
        if (!IsDigit(s[i]))
            return false;
    return true;
}

// Digits, then optionally a point and digits, from `from` to the end.
bool DigitsWithFraction(const std::string& s, size_t from)
{
    size_t i = from;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    if (i == s.size())
        return true;
    if (s[i] != '.')
        return false;
    return AllDigits(s, i + 1);
}

bool UnsignedForm(const std::string& s)
{
    // No leading zeros: "0" and "10" pass, "007" does not. The text must not be empty;
    // TestInputString has dealt with that case before.
    if (s == "0")
        return true;
    return s[0] >= '1' && s[0] <= '9' && AllDigits(s, 1);
}

bool SignedForm(const std::string& s)
{
    // Without a sign leading zeros are allowed ("007"); after a sign the first digit must be 1 to
    // 9, so "-0" is refused.
    if (s[0] != '+' && s[0] != '-')
        return AllDigits(s, 0);
    // A sign alone passes the form.
    if (s.size() == 1)
        return true;
    return s[1] >= '1' && s[1] <= '9' && AllDigits(s, 2);
}

bool RealForm(const std::string& s)
{
    // An unsigned number must start with a digit: "0.5", "5." and "007.5" pass, ".5" does not.
    if (s[0] != '+' && s[0] != '-')
        return IsDigit(s[0]) && DigitsWithFraction(s, 0);
    if (s.size() == 1)
        return true;
    if (s[1] >= '1' && s[1] <= '9')
        return DigitsWithFraction(s, 1);
    if (s[1] != '0')
        return false;
    // After a signed zero only the end or a point may follow: "-0", "-0." and "-0.5" pass, "-05"
    // does not.
    if (s.size() == 2)
        return true;
    return s[2] == '.' && AllDigits(s, 3);
}

// A double as a float; beyond the float range it becomes an infinity of its sign.
float SaturateToFloat(double v)
{
    // The range is tested first because casting a double beyond the float range is undefined. A
    // NaN fails both comparisons and goes through the cast as NaN.
    if (v > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// An integer of a conversion, kept to the cell's low bits.
void StoreLowBits(void* cell, int type, int64_t v)
{
    // Unsigned arithmetic makes the narrowing a plain cut: 300 into a type 2 cell leaves 300 - 256
    // = 44, and -2 into 16 bits leaves 0xFFFE, which a type 4 cell reads as -2 again and a type 3
    // cell as 65534.
    const auto bits = static_cast<uint64_t>(v);
    switch (type) {
    case 2:
        ov::StoreCell<uint8_t>(cell, static_cast<uint8_t>(bits));
        break;
    case 3:
    case 4:
        ov::StoreCell<uint16_t>(cell, static_cast<uint16_t>(bits));
        break;
    default:
        ov::StoreCell<uint32_t>(cell, static_cast<uint32_t>(bits));
        break;
    }
}

// A text cell: at most the column's size in characters, then a zero.
void StoreTextCell(char* cell, const CVectorColumn& column, const char* text, size_t length)
{
    // The zero is written after up to TextWidth() characters, so the cell must hold TextWidth() +
    // 1 bytes. strnlen stops at `length`, so the source needs no zero of its own.
    const size_t width = static_cast<size_t>(column.TextWidth());
    const size_t n = strnlen(text, std::min(length, width));
    std::memcpy(cell, text, n);
    cell[n] = 0;
}

// A cell of the old layout as the rebuild's text (the bytes of a text cell as they are).
bool RebuildCellText(const char* cell, const CVectorColumn& column, std::string& out)
{
    switch (column.type) {
    case 1: {
        const size_t size = static_cast<size_t>(column.GetSize());
        // The search is bounded by the cell, so a text that fills it without a zero is taken
        // whole.
        const void* zero = std::memchr(cell, 0, size);
        out.assign(cell, zero ? static_cast<size_t>(static_cast<const char*>(zero) - cell) : size);
        return true;
    }
    case 2:
        out = ov::FormatC("%i", static_cast<int>(ov::LoadCell<uint8_t>(cell)));
        return true;
    case 3:
        out = ov::FormatC("%i", static_cast<int>(ov::LoadCell<uint16_t>(cell)));
        return true;
    case 4:
        out = ov::FormatC("%i", static_cast<int>(ov::LoadCell<int16_t>(cell)));
        return true;
    case 5:
        // An unsigned value keeps its value, not the signed reading of its bits.
        out = ov::FormatC("%u", ov::LoadCell<uint32_t>(cell));
        return true;
    case 6:
    case 11:
        out = ov::FormatC("%i", ov::LoadCell<int32_t>(cell));
        return true;
    case 7:
        // Six decimals is all this text carries: a float of 0.1234567 reaches a column of another
        // type as 0.123457. RebuildRows copies bytes instead when type and size stay the same.
        out = ov::FormatC("%f", static_cast<double>(ov::LoadCell<float>(cell)));
        return true;
    case 8:
        out = ov::FormatC("%f", ov::LoadCell<double>(cell));
        return true;
    case 9:
        // The 8 is the length argument, which only type 1 uses; the text follows from the column's
        // width and decimals.
        out = Ckor_VectorTable::BuildStringValue(cell, 9, column.width, column.decimals, 8);
        return true;
    case 10:
        // Fixed places without separators, such as "20240307", which RebuildTextToCell cuts up
        // again by position.
        out = ov::FormatC("%04i%02i%02i", static_cast<int>(ov::LoadCell<uint16_t>(cell)),
                          static_cast<int>(ov::LoadCell<uint16_t>(cell + 2)), static_cast<int>(ov::LoadCell<uint16_t>(cell + 4)));
        return true;
    default:
        return false;
    }
}

// The rebuild's text into a cell of the new layout (a zero cell stays zero where it does not
// convert).
void RebuildTextToCell(const std::string& text, const CVectorColumn& column, char* cell)
{
    switch (column.type) {
    case 1:
        StoreTextCell(cell, column, text.c_str(), text.size());
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
        StoreLowBits(cell, column.type, ov::ParseLeadingInt64(text));
        break;
    case 7:
        ov::StoreCell<float>(cell, SaturateToFloat(ov::ParseLeadingDouble(text)));
        break;
    case 8:
    case 9:
        ov::StoreCell<double>(cell, ov::ParseLeadingDouble(text));
        break;
    case 10:
        // The places are fixed at 4 + 2 + 2, so a text of another length leaves the date zero. A
        // five-digit year gives nine characters and is dropped that way too.
        if (text.size() == 8) {
            ov::StoreCell<uint16_t>(cell, static_cast<uint16_t>(ov::ParseLeadingInt64(text.substr(0, 4))));
            ov::StoreCell<uint16_t>(cell + 2, static_cast<uint16_t>(ov::ParseLeadingInt64(text.substr(4, 2))));
            ov::StoreCell<uint16_t>(cell + 4, static_cast<uint16_t>(ov::ParseLeadingInt64(text.substr(6, 2))));
        }
        break;
    default:
        break;
    }
}

// A missing frame, module or text gives an empty string, so callers need no check of their own.
std::string ProgramText(Ckor_MainFrame* frame, int id)
{
    const ov::ResourceModule* module = frame ? frame->GetModuleState() : nullptr;
    const char* text = module ? module->Find(id) : nullptr;
    return text ? text : std::string();
}

// A progress run with its message-bar text, ended on every path out.
class TableProgress {
public:
    // Steps are turned into percent here. With no steps the share is 0, which avoids a division by
    // zero. Without a frame the object does nothing and Step lets the work go on.
    TableProgress(Ckor_MainFrame* frame, int textId, int64_t steps)
        : m_frame(frame)
        , m_step(steps > 0 ? 100.0 / static_cast<double>(steps) : 0.0)
    {
        if (!m_frame)
            return;
        m_frame->SetMessageBarText(ProgramText(m_frame, textId), 3);
        m_frame->StartProgress(1);
    }
    ~TableProgress()
    {
        if (!m_frame)
            return;
        // The steps below a full chunk are still pending at the end; without this the progress
        // would stop short of them.
        Flush();
        m_frame->SetMessageBarText(std::string(), 3);
        m_frame->EndProgress(1);
    }
    TableProgress(const TableProgress&) = delete;
    TableProgress& operator=(const TableProgress&) = delete;

    // One more step; false once the user has cancelled.
    bool Step(int64_t n = 1)
    {
        if (!m_frame)
            return true;
        // Steps are gathered until kProgressChunk is reached. With 200000 steps each is worth
        // 0.0005 percent, so a call comes at 65536 steps and adds 32.768 percent. Cancelling is
        // asked about only then too, so a shorter run cannot be cancelled.
        m_pending += n;
        if (m_pending < kProgressChunk)
            return true;
        Flush();
        return m_frame->CheckCanceledSignal() == 0;
    }

private:
    void Flush()
    {
        if (m_pending)
            m_frame->IncreaseProgress(m_step * static_cast<double>(m_pending));
        m_pending = 0;
    }

    Ckor_MainFrame* m_frame;
    double m_step;
    int64_t m_pending = 0;
};

// The bytes before the first row: count, column records and row count. Three columns take 12 + 3 *
// 268 = 816.
int64_t ColumnsRecordSize(int64_t columns)
{
    return kTableRecordFixed + columns * ov::kTableColumnRecordSize;
}

}  // namespace

// ---------------------------------------------------------------- exported members

int Ckor_VectorTable::TestInputString(const std::string& text, int type)
{
    // An empty text is accepted for every type, even an unknown one. The form helpers below rely
    // on getting at least one character.
    if (text.empty())
        return 1;
    switch (type) {
    case 1:
    case 10:
        return 1;
    case 2:
    case 3:
    case 5: {
        if (!UnsignedForm(text))
            return 0;
        const int64_t v = ov::ParseLeadingInt64(text);
        // The form has already ruled out a minus sign, so only the upper end is checked: for type
        // 2 "255" passes and "256" does not.
        const int64_t most = type == 2 ? 0xFF : type == 3 ? 0xFFFF : 0xFFFFFFFFLL;
        return v <= most ? 1 : 0;
    }
    case 4:
    case 6:
    case 11: {
        if (!SignedForm(text))
            return 0;
        // A flag only needs the form of an integer, as ConvertEditText reduces it to 0 or 1.
        if (type == 11)
            return 1;
        const int64_t v = ov::ParseLeadingInt64(text);
        if (type == 4)
            return v >= INT16_MIN && v <= INT16_MAX ? 1 : 0;
        return v >= INT32_MIN && v <= INT32_MAX ? 1 : 0;
    }
    case 7:
    case 8:
    case 9: {
        if (!RealForm(text))
            return 0;
        // A finite value may still be too large for a float. Types 8 and 9 are stored as doubles
        // and have no such limit.
        if (type == 7 && std::fabs(ov::ParseLeadingDouble(text)) > 3.4028235e38)
            return 0;
        return 1;
    }
    default:
        return 0;
    }
}

std::string Ckor_VectorTable::BuildStringValue(const void* value, int type, int size, int precision, int length)
{
    if (!value)
        return {};
    const auto* cell = static_cast<const char*>(value);
    switch (type) {
    case 1: {
        // `length` bounds the search for the zero, so the cell need not be terminated; a negative
        // length reads nothing.
        const size_t n = static_cast<size_t>(std::max(length, 0));
        const void* zero = std::memchr(cell, 0, n);
        return ov::Cp1251ToUtf8(
            std::string_view(cell, zero ? static_cast<size_t>(static_cast<const char*>(zero) - cell) : n));
    }
    case 2:
        return ov::FormatC("%u", static_cast<unsigned>(ov::LoadCell<uint8_t>(cell)));
    case 3:
        return ov::FormatC("%u", static_cast<unsigned>(ov::LoadCell<uint16_t>(cell)));
    case 4:
        return ov::FormatC("%d", static_cast<int>(ov::LoadCell<int16_t>(cell)));
    case 5:
        return ov::FormatC("%u", ov::LoadCell<uint32_t>(cell));
    case 6:
        return ov::FormatC("%d", ov::LoadCell<int32_t>(cell));
    case 7:
        return ov::FormatC("%f", static_cast<double>(ov::LoadCell<float>(cell)));
    case 8:
        return ov::FormatC("%f", ov::LoadCell<double>(cell));
    case 9: {
        const double v = ov::LoadCell<double>(cell);
        // Width and precision come from files: held to what printf can take sensibly.
        const int digits = std::clamp(precision, 0, 40);
        // The point and the minus sign come on top of the declared width. With width 8 and 2
        // decimals, -3.5 is set in a field of 8 + 1 + 1 = 10 characters, and trimming the padding
        // leaves "-3.50".
        int width = std::clamp(size, 0, 255);
        if (digits > 0)
            ++width;
        if (v < 0)
            ++width;
        return ov::TrimBlanks(ov::FormatC("%*.*f", width, digits, v));
    }
    case 10:
        // Day first, from the end of the cell: the fields 2024, 3, 7 give "7-3-2024".
        // ConvertEditText reads the parts in the same order, so a shown date can be entered again.
        return ov::FormatC("%u-%u-%u", static_cast<unsigned>(ov::LoadCell<uint16_t>(cell + 4)),
                           static_cast<unsigned>(ov::LoadCell<uint16_t>(cell + 2)),
                           static_cast<unsigned>(ov::LoadCell<uint16_t>(cell)));
    case 11:
        return ov::FormatC("%u", static_cast<unsigned>(ov::LoadCell<uint8_t>(cell)));
    default:
        return {};
    }
}

Ckor_VectorColumns* Ckor_VectorTable::GetVectorColumns()
{
    // This and the forwarders below cast without a check, so the object must really be a
    // CVectorTable. They also rely on that class having a member of its own by the same name;
    // otherwise the call would come straight back here.
    return static_cast<CVectorTable*>(this)->GetVectorColumns();
}

void Ckor_VectorTable::SetColumnValue(int64_t row, int column, const void* value)
{
    static_cast<CVectorTable*>(this)->SetColumnValue(row, column, value);
}

void* Ckor_VectorTable::GetColumnValue(int64_t row, int column)
{
    return static_cast<CVectorTable*>(this)->GetColumnValue(row, column);
}

int Ckor_VectorTable::RenameCurrentColumn(int column, const char* name)
{
    return static_cast<CVectorTable*>(this)->RenameCurrentColumn(column, name);
}

void Ckor_VectorTable::Rebuild()
{
    static_cast<CVectorTable*>(this)->Rebuild();
}

int64_t Ckor_VectorTable::GetRowCount()
{
    return static_cast<const CVectorTable*>(this)->GetRowCount();
}

// ---------------------------------------------------------------- the table

CVectorTable::CVectorTable()
    : m_storage(std::make_unique<CVirtualMem>())
{
    // The epoch is drawn from the shared counter rather than started at a fixed value, so that no
    // thread's cached window of an earlier table can match this one.
    m_windowsEpoch = g_nextWindowsEpoch.fetch_add(1);
}

CVectorTable::~CVectorTable()
{
    DropWindows();
}

void CVectorTable::Init(CVectorTableOwner* owner)
{
    m_owner = owner;
    // The windows work on m_storage by pointer, so they go before its memory is set up anew.
    DropWindows();
    const std::string folder = TempDir();
    m_storage->InitMemory(0, folder.empty() ? nullptr : folder.c_str(), nullptr, 0);
}

std::string CVectorTable::TempDir()
{
    return m_owner ? m_owner->GetTableTempDir() : std::string();
}

Ckor_MainFrame* CVectorTable::MainFrame()
{
    return m_owner ? m_owner->GetTableMainFrame() : nullptr;
}

Ckor_VMStream* CVectorTable::ThreadWindow()
{
    // The usual path is this comparison alone, without the mutex. Only a thread's first access
    // after the windows were dropped, or after it used another table, goes on to the map.
    const uint64_t epoch = m_windowsEpoch.load(std::memory_order_acquire);
    ThreadWindowCache& cache = t_tableWindow;
    if (cache.table == this && cache.epoch == epoch)
        return cache.window;
    std::lock_guard<std::mutex> hold(m_windowsMutex);
    // Keyed by thread, so that no two threads share a window; the map owns the streams and the
    // cache only points at them.
    std::unique_ptr<Ckor_VMStream>& window = m_windows[std::this_thread::get_id()];
    if (!window)
        window = std::make_unique<Ckor_VMStream>(m_storage.get());
    cache = {this, epoch, window.get()};
    return window.get();
}

void CVectorTable::DropWindows()
{
    std::lock_guard<std::mutex> hold(m_windowsMutex);
    // This destroys the streams of all threads, so no thread may be using its window, or a pointer
    // got through it, at this moment. The new epoch then makes every cached pointer miss, since
    // caches of other threads cannot be cleared from here.
    m_windows.clear();
    m_windowsEpoch = g_nextWindowsEpoch.fetch_add(1);
}

// Finds a cell at row * row size + column offset in the thread's window. A negative column throws,
// while a row or column past the end gives null. `size` is set only once the cell is known to
// exist, so callers start it at 0.
char* CVectorTable::CellPointer(int64_t row, int column, uint32_t* size)
{
    if (column < 0)
        throw std::out_of_range("column index");
    if (row < 0 || row >= GetRowCount() || column >= m_current.GetSize())
        return nullptr;
    const int cellSize = m_current.At(column).GetSize();
    if (cellSize <= 0)
        return nullptr;
    *size = static_cast<uint32_t>(cellSize);
    const int64_t offset = row * m_current.GetRowSize() + m_current.GetOffset(column);
    return ThreadWindow()->Get_Ptr(offset, *size);
}

void CVectorTable::SetColumnValue(int64_t row, int column, const void* value)
{
    uint32_t size = 0;
    char* cell = CellPointer(row, column, &size);
    if (!cell || !value)
        return;
    const CVectorColumn& c = m_current.At(column);
    // Text ends at its zero or the column's width; any other type is copied whole, so `value` must
    // point to at least the cell's size in bytes.
    if (c.type == 1)
        StoreTextCell(cell, c, static_cast<const char*>(value), size);
    else
        std::memcpy(cell, value, size);
}

// Does what SetColumnValue does for several cells of one row, but maps the row only once. Null
// values and columns past the end are skipped, and a column named twice keeps the later value. A
// negative column throws after the cells before it have been written.
void CVectorTable::SetRowValues(int64_t row, size_t count, const int* columns, const void* const* values)
{
    if (row < 0 || row >= GetRowCount() || count == 0)
        return;
    const int64_t rowSize = m_current.GetRowSize();
    // A window's size is given in 32 bits; a longer row is written cell by cell.
    if (rowSize <= 0 || rowSize > UINT32_MAX) {
        for (size_t i = 0; i < count; ++i)
            SetColumnValue(row, columns[i], values[i]);
        return;
    }
    char* base = ThreadWindow()->Get_Ptr(row * rowSize, static_cast<uint32_t>(rowSize));
    if (!base)
        return;
    const int n = m_current.GetSize();
    for (size_t i = 0; i < count; ++i) {
        const int column = columns[i];
        if (column < 0)
            throw std::out_of_range("column index");
        if (column >= n || !values[i])
            continue;
        const CVectorColumn& c = m_current.At(column);
        const int size = c.GetSize();
        if (size <= 0)
            continue;
        char* cell = base + m_current.GetOffset(column);
        if (c.type == 1)
            StoreTextCell(cell, c, static_cast<const char*>(values[i]), static_cast<size_t>(size));
        else
            std::memcpy(cell, values[i], static_cast<size_t>(size));
    }
}

// Copies many rows from a packed source: source row r starts at r * sourceRowSize, and the value
// for columns[i] lies sourceAt[i] bytes into it. Rows outside the table are passed over and none
// are added. A source row size of 0 puts the same source row into every target row.
void CVectorTable::SetRows(int64_t first, int64_t count, const uint8_t* source, int64_t sourceRowSize, size_t n,
                           const int* columns, const uint64_t* sourceAt)
{
    if (count <= 0 || n == 0 || !source || sourceRowSize < 0)
        return;
    if (first < 0) {
        // Rows before the first are passed over, as SetRowValues passes them.
        if (count <= -first)
            return;
        // For first = -2 and count = 5, the source moves on two rows, count becomes 3 and first 0,
        // so each remaining row still meets its own source row.
        source += -first * sourceRowSize;
        count += first;
        first = 0;
    }
    const int64_t rows = GetRowCount();
    if (first >= rows)
        return;
    count = std::min(count, rows - first);
    // Each cell's place in the row and in the source row, worked out once for all rows.
    struct Cell {
        int64_t to;
        uint64_t from;
        size_t size;
        size_t textWidth;
        bool text;
    };
    std::vector<Cell> cells;
    const int present = m_current.GetSize();
    for (size_t i = 0; i < n; ++i) {
        const int column = columns[i];
        // Columns are checked before any row is touched, so unlike in SetRowValues a negative one
        // throws with nothing written.
        if (column < 0)
            throw std::out_of_range("column index");
        if (column >= present)
            continue;
        const CVectorColumn& c = m_current.At(column);
        const int size = c.GetSize();
        if (size <= 0)
            continue;
        cells.push_back({m_current.GetOffset(column), sourceAt[i], static_cast<size_t>(size),
                         static_cast<size_t>(c.TextWidth()), c.type == 1});
    }
    if (cells.empty())
        return;
    const int64_t rowSize = m_current.GetRowSize();
    constexpr int64_t kStretch = int64_t(1) << 20;
    // Rows longer than a stretch go one at a time through SetRowValues, which has its own way for
    // rows too long to map.
    if (rowSize <= 0 || rowSize > kStretch) {
        std::vector<int> which(columns, columns + n);
        std::vector<const void*> values(n);
        for (int64_t r = 0; r < count; ++r) {
            for (size_t i = 0; i < n; ++i)
                values[i] = source + r * sourceRowSize + sourceAt[i];
            SetRowValues(first + r, n, which.data(), values.data());
        }
        return;
    }
    Ckor_VMStream* window = ThreadWindow();
    // As many whole rows as fit into 1 MiB are mapped at once: rows of 100 bytes go 10485 at a
    // time. The check above keeps this at 1 or more, without which the loop would never advance.
    const int64_t perStretch = kStretch / rowSize;
    for (int64_t done = 0; done < count;) {
        const int64_t take = std::min(perStretch, count - done);
        char* base = window->Get_Ptr((first + done) * rowSize, static_cast<uint32_t>(take * rowSize));
        if (!base)
            return;
        for (int64_t r = 0; r < take; ++r) {
            char* row = base + r * rowSize;
            const uint8_t* from = source + (done + r) * sourceRowSize;
            for (const Cell& c : cells) {
                const char* value = reinterpret_cast<const char*>(from + c.from);
                if (c.text) {
                    // As StoreTextCell: up to the zero or the column's width, then a zero.
                    const size_t k = strnlen(value, std::min(c.size, c.textWidth));
                    std::memcpy(row + c.to, value, k);
                    row[c.to + static_cast<int64_t>(k)] = 0;
                } else {
                    std::memcpy(row + c.to, value, c.size);
                }
            }
        }
        done += take;
    }
}

void* CVectorTable::GetColumnValue(int64_t row, int column)
{
    // The pointer leads into the calling thread's window and must not be used once the windows are
    // dropped, as Init and a rebuild do.
    uint32_t size = 0;
    return CellPointer(row, column, &size);
}

std::string CVectorTable::GetCellText(int64_t row, int column)
{
    if (column < 0 || column >= m_current.GetSize())
        return {};
    const CVectorColumn& c = m_current.At(column);
    // A row outside the table gives a null cell here, which BuildStringValue turns into an empty
    // text.
    return BuildStringValue(GetColumnValue(row, column), c.type, c.width, c.decimals, c.GetSize());
}

int CVectorTable::RenameCurrentColumn(int column, const char* name)
{
    if (column < 0 || column >= m_current.GetSize() || !name)
        return 0;
    // Only the current list is changed, and no cell moves. Because RebuildRows pairs columns by
    // name, a column that has the new name in the edited list too keeps its cells through the next
    // rebuild.
    CVectorColumn renamed = m_current.At(column);
    renamed.name = name;
    m_current.Set(column, &renamed);
    return 1;
}

void CVectorTable::ApplyColumns()
{
    // Only the list changes here, not the rows. It is right while there are no rows, or after the
    // storage has been replaced by one in the new layout.
    m_current.CopyFrom(m_edited);
    m_applied = 1;
}

void CVectorTable::AddRow()
{
    // The first row fixes the layout; edits made after that reach the rows only through Rebuild.
    if (!m_applied)
        ApplyColumns();
    const int64_t rowSize = m_current.GetRowSize();
    const int64_t row = GetRowCount();
    // The row is zeroed in pieces a window can hold; the storage grows as it goes.
    for (int64_t done = 0; done < rowSize;) {
        const auto piece = static_cast<uint32_t>(std::min<int64_t>(rowSize - done, 1 << 20));
        char* p = m_storage->Get_Ptr(row * rowSize + done, piece);
        if (!p)
            break;
        std::memset(p, 0, piece);
        done += piece;
    }
    // The count goes up last, with release order, so the row is published only after its bytes
    // have been zeroed.
    m_rowCount.store(row + 1, std::memory_order_release);
}

void CVectorTable::Rebuild()
{
    if (m_edited.IsEqual(m_current))
        return;
    RebuildRows();
}

void CVectorTable::ReplaceStorage(std::unique_ptr<CVirtualMem> storage)
{
    // The order matters: the windows hold a pointer to the old storage, which the assignment below
    // destroys.
    DropWindows();
    m_storage = std::move(storage);
}

// Converts all rows from the current to the edited layout in a storage of its own. Until the swap
// at the end neither m_storage nor m_current is touched, so a failed mapping or a cancel returns
// false with the old rows and columns intact.
bool CVectorTable::RebuildRows()
{
    if (m_edited.IsEqual(m_current))
        return true;
    const CVectorColumns& from = m_current;
    const CVectorColumns& to = m_edited;
    const int64_t rows = GetRowCount();
    const int64_t oldRowSize = from.GetRowSize();
    const int64_t newRowSize = to.GetRowSize();

    // The new storage is made at the size its rows take: a large one is then a swap file of
    // that size from the start, instead of one grown piece by piece as the rows are zeroed.
    int64_t size = m_storage->GetMemSize(1);
    // The division keeps the product within int64; when it would not fit, the old storage's size
    // stands.
    if (newRowSize > 0 && rows > 0 && rows <= INT64_MAX / newRowSize)
        size = std::max(size, rows * newRowSize);
    const std::string folder = TempDir();
    auto fresh = std::make_unique<CVirtualMem>();
    if (!fresh->InitMemory(size, folder.empty() ? nullptr : folder.c_str(), nullptr, 0))
        return false;

    struct Pair {
        int from;
        int to;
    };
    // Columns are paired by name alone, whatever their types and places. A new column without a
    // partner stays zero, and an old one without a partner is dropped. If two old columns share a
    // name, the later one overwrites the earlier, since the pairs are worked through in order.
    std::vector<Pair> pairs;
    for (int i = 0; i < from.GetSize(); ++i)
        for (int j = 0; j < to.GetSize(); ++j)
            if (from.At(i).name == to.At(j).name)
                pairs.push_back({i, j});

    // Every new row exists before any cell is converted into it: a failed mapping is found
    // here, before anything is lost. A new memory reads zero already, so the rows are only
    // mapped, not written: their pages are first touched by the cells that go into them.
    if (newRowSize > 0 && rows > 0) {
        const int64_t total = rows * newRowSize;
        for (int64_t done = 0; done < total;) {
            const auto piece = static_cast<uint32_t>(std::min<int64_t>(total - done, 1 << 24));
            if (!fresh->Get_Ptr(done, piece))
                return false;
            done += piece;
        }
    }

    {
        // This block ends the progress and destroys both streams before the swap below: oldWindow
        // works on the storage that ReplaceStorage frees.
        TableProgress progress(MainFrame(), kRebuildText, static_cast<int64_t>(pairs.size()) * rows);
        // Each storage has its own stream, since a source and a target cell are mapped at the same
        // time.
        Ckor_VMStream oldWindow(m_storage.get());
        Ckor_VMStream newWindow(fresh.get());
        std::string text;
        for (const Pair& pair : pairs) {
            const CVectorColumn& a = from.At(pair.from);
            const CVectorColumn& b = to.At(pair.to);
            const int aSize = a.GetSize();
            const int bSize = b.GetSize();
            const int64_t aOffset = from.GetOffset(pair.from);
            const int64_t bOffset = to.GetOffset(pair.to);
            // The same kind of cell moves as bytes: through text a double would lose digits.
            const bool same = a.type == b.type && aSize == bSize;
            for (int64_t r = 0; r < rows; ++r) {
                if (bSize <= 0)
                    break;
                char* target = newWindow.Get_Ptr(r * newRowSize + bOffset, static_cast<uint32_t>(bSize));
                if (!target)
                    return false;
                if (aSize > 0) {
                    const char* source = oldWindow.Get_Ptr(r * oldRowSize + aOffset, static_cast<uint32_t>(aSize));
                    if (!source)
                        return false;
                    if (same)
                        std::memcpy(target, source, static_cast<size_t>(bSize));
                    else if (RebuildCellText(source, a, text))
                        RebuildTextToCell(text, b, target);
                }
                // One step per cell of a pair, matching the total given above. A cancel drops the
                // fresh storage and all that was converted.
                if (!progress.Step())
                    return false;
            }
        }
    }
    ReplaceStorage(std::move(fresh));
    ApplyColumns();
    return true;
}

void CVectorTable::CopyCell(char* cell, const CVectorColumn& column, const char* source, size_t size)
{
    // Clears the rest of a text cell, so that bytes a stored text had behind its zero do not get
    // into the table: "ab", zero, "xy" in a 6-byte cell becomes "ab" and four zeros.
    if (column.type == 1) {
        const size_t width = std::min(static_cast<size_t>(column.TextWidth()), size);
        const void* zero = std::memchr(source, 0, width);
        const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - source) : width;
        std::memcpy(cell, source, n);
        std::memset(cell + n, 0, size - n);
    } else {
        std::memcpy(cell, source, size);
    }
}

// With no memory it only returns the bytes a write would take; otherwise it writes or reads at
// `offset` and returns the bytes covered, or 0 on failure. `ids` chooses the rows to write and
// their order; without ids, or with a negative count, all rows are written. Reading ignores the
// ids.
int64_t CVectorTable::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, const int64_t* ids, int64_t idCount)
{
    const int64_t allRows = GetRowCount();
    const bool chosen = ids && idCount >= 0;
    const int64_t writtenRows = chosen ? idCount : allRows;

    if (!memory)
        return ColumnsRecordSize(m_current.GetSize()) + writtenRows * m_current.GetRowSize();

    if (!read) {
        const int n = m_current.GetSize();
        const int64_t rowSize = m_current.GetRowSize();
        const int64_t head = ColumnsRecordSize(n);
        // Head and row are each mapped in one piece, whose size is given in 32 bits.
        if (head > UINT32_MAX || rowSize > UINT32_MAX || offset < 0)
            return 0;
        char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(head));
        if (!p)
            return 0;
        ov::ByteWriter out(p, static_cast<size_t>(head));
        out.I32(n);
        for (int c = 0; c < n; ++c) {
            const CVectorColumn& column = m_current.At(c);
            // Zeroed first, so that no stray bytes of the stack can end up in the name field
            // behind the text.
            OV_TABLE_COLUMN_RECORD record{};
            ov::Utf8ToCp1251Field(column.name, record.name, sizeof record.name);
            record.type = column.type;
            record.size = column.width;
            record.precision = column.decimals;
            out.Write(record);
        }
        out.I64(writtenRows);
        if (!out.Ok())
            return 0;

        TableProgress progress(MainFrame(), kWriteText, writtenRows);
        int64_t at = offset + head;
        for (int64_t i = 0; i < writtenRows; ++i, at += rowSize) {
            if (rowSize == 0)
                continue;
            // A chosen id outside the table still takes its place as a zero row, so the row count
            // already written stays true. An id given twice is written twice.
            const int64_t row = chosen ? ids[i] : i;
            char* target = memory->Get_Ptr(at, static_cast<uint32_t>(rowSize));
            if (!target)
                return 0;
            const char* source = nullptr;
            if (row >= 0 && row < allRows)
                source = ThreadWindow()->Get_Ptr(row * rowSize, static_cast<uint32_t>(rowSize));
            if (source)
                std::memcpy(target, source, static_cast<size_t>(rowSize));
            else
                std::memset(target, 0, static_cast<size_t>(rowSize));
            // The answer is not used here: a cancel does not cut the write short.
            progress.Step();
        }
        return head + writtenRows * rowSize;
    }

    // Reading: the record comes from outside, so every count is checked against the bytes
    // that are there before anything of the table changes.
    const int64_t used = memory->GetMemSize(1);
    if (offset < 0 || offset > used)
        return 0;
    const int64_t left = used - offset;
    if (left < 4)
        return 0;
    const char* countBytes = memory->Get_Ptr(offset, 4);
    if (!countBytes)
        return 0;
    const int32_t n = ov::LoadCell<int32_t>(countBytes);
    // The count is checked before the records are mapped. In 64 bits the product cannot overflow
    // for a 32-bit count.
    if (n < 0 || ColumnsRecordSize(n) > left || ColumnsRecordSize(n) > UINT32_MAX)
        return 0;
    const int64_t head = ColumnsRecordSize(n);
    const char* headBytes = memory->Get_Ptr(offset, static_cast<uint32_t>(head));
    if (!headBytes)
        return 0;
    ov::ByteReader in(headBytes, static_cast<size_t>(head));
    // The count was read above; the records start right behind it.
    in.Skip(4);
    CVectorColumns stored;
    for (int c = 0; c < n; ++c) {
        std::string name;
        in.ReadFixedString(static_cast<size_t>(ov::kTableColumnNameField), name);
        // Leaves room for the zero in the 256-byte field when the name is written again.
        if (name.size() > 255)
            name.resize(255);
        CVectorColumn column;
        column.name = ov::Cp1251ToUtf8(name);
        column.type = in.I32();
        column.width = in.I32();
        column.decimals = in.I32();
        stored.Add(&column);
    }
    const int64_t storedRows = in.I64();
    const int64_t rowSize = stored.GetRowSize();
    if (!in.Ok() || storedRows < 0 || rowSize > UINT32_MAX)
        return 0;
    // Divided rather than multiplied, so that a huge stored count cannot overflow. With 1000 bytes
    // left, one column (head 280) and rows of 20 bytes, at most 720 / 20 = 36 rows are accepted.
    if (rowSize > 0 && storedRows > (left - head) / rowSize)
        return 0;

    m_edited.CopyFrom(stored);
    // After this the current layout is the stored one, so a column's offset below holds for the
    // source row and the target row alike.
    if (!RebuildRows())
        return 0;
    // RebuildRows returns early when the lists are already equal and then applies nothing. The
    // layout must still count as fixed, or the next AddRow would take the edited list over again.
    if (!m_applied)
        ApplyColumns();

    TableProgress progress(MainFrame(), kReadText, storedRows);
    // Reading adds no rows: the stored ones go into rows that already exist, and any beyond them
    // are passed over. The result still covers all stored rows, so a caller can find what follows
    // the table.
    const int64_t rows = std::min(storedRows, GetRowCount());
    if (rowSize > 0) {
        for (int64_t r = 0; r < rows; ++r) {
            const char* source = memory->Get_Ptr(offset + head + r * rowSize, static_cast<uint32_t>(rowSize));
            char* target = ThreadWindow()->Get_Ptr(r * rowSize, static_cast<uint32_t>(rowSize));
            if (!source || !target)
                return 0;
            for (int c = 0; c < n; ++c) {
                const CVectorColumn& column = m_current.At(c);
                const int64_t at = m_current.GetOffset(c);
                CopyCell(target + at, column, source + at, static_cast<size_t>(column.GetSize()));
            }
            progress.Step();
        }
    }
    return head + storedRows * rowSize;
}

bool CVectorTable::ConvertEditText(const std::string& text, const CVectorColumn& column, std::vector<char>& cell)
{
    const int size = column.GetSize();
    if (size <= 0)
        return false;
    // The cell is sized and zeroed before the text is looked at, so after a false result it may
    // hold zeros; the caller must go by the result.
    cell.assign(static_cast<size_t>(size), 0);
    char* p = cell.data();
    switch (column.type) {
    case 1: {
        const std::string bytes = ov::Utf8ToCp1251(text);
        StoreTextCell(p, column, bytes.c_str(), bytes.size());
        return true;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        StoreLowBits(p, column.type, ov::ParseLeadingInt64(text));
        return true;
    case 7:
        ov::StoreCell<float>(p, SaturateToFloat(ov::ParseLeadingDouble(text)));
        return true;
    case 8:
    case 9:
        ov::StoreCell<double>(p, ov::ParseLeadingDouble(text));
        return true;
    case 10: {
        std::vector<std::string> parts;
        std::string part;
        for (char ch : text) {
            // strchr also finds the terminating zero of its list, so a zero character in the text
            // would pass for a separator without the second test.
            if (std::strchr("-\\/.,", ch) && ch != 0) {
                // Empty parts are dropped, so "7..3.2024" reads like "7.3.2024". Fewer than three
                // parts are refused, and parts after the third are ignored.
                if (!part.empty())
                    parts.push_back(part);
                part.clear();
            } else {
                part += ch;
            }
        }
        if (!part.empty())
            parts.push_back(part);
        if (parts.size() < 3)
            return false;
        // Day, month, year in the text, but year first in the cell: "7.3.2024" puts 7 at byte 4, 3
        // at byte 2 and 2024 at byte 0.
        ov::StoreCell<uint16_t>(p + 4, static_cast<uint16_t>(ov::ParseLeadingInt64(parts[0])));
        ov::StoreCell<uint16_t>(p + 2, static_cast<uint16_t>(ov::ParseLeadingInt64(parts[1])));
        ov::StoreCell<uint16_t>(p, static_cast<uint16_t>(ov::ParseLeadingInt64(parts[2])));
        return true;
    }
    case 11:
        // Any positive number becomes 1, and zero or a negative one 0, whereas a rebuild keeps the
        // number's low 32 bits.
        ov::StoreCell<int32_t>(p, ov::ParseLeadingInt64(text) > 0 ? 1 : 0);
        return true;
    default:
        return false;
    }
}
