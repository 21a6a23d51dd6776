/*
 * Lays out the cells of a table row from its columns and converts cells between their stored bytes
 * and text. The column list keeps a running offset for each column and the row size, recomputed
 * after each change made through its own methods. When two tables meet, columns are matched by
 * name and widened to a kind that can take both. Cells are then carried over by ConvertColumnCell,
 * which writes the old cell as text and parses that text for the new column.
 */
#include "vector/VectorColumn.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/Numbers.h"
#include "vector/CellBytes.h"

int CVectorColumn::GetSize() const
{
    switch (type) {
    case 1:
        // One byte more than the width, for the terminating zero: width 10 gives 11, width 70000
        // is held to 65534 and gives 65535, and a negative width gives 1.
        return TextWidth() + 1;
    case 2:
        return 1;
    case 3:
    case 4:
        return 2;
    case 5:
    case 6:
    case 7:
    case 11:
        return 4;
    case 8:
    case 9:
        return 8;
    case 10:
        return 6;
    default:
        // An unknown type takes no room in a row, so the column after it gets the same offset.
        return 0;
    }
}

int CVectorColumn::TextWidth() const
{
    return std::clamp(width, 0, kMaxTextColumnSize);
}

bool CVectorColumn::operator==(const CVectorColumn& other) const
{
    if (name != other.name || type != other.type)
        return false;
    // Width and decimals count only for the types whose cell length or text form depends on them;
    // two doubles of different width are the same kind.
    if ((type == 1 || type == 9) && width != other.width)
        return false;
    if (type == 9 && decimals != other.decimals)
        return false;
    return true;
}

namespace {

void CheckColumnIndex(int index)
{
    // Only a negative index throws. The callers test for an index past the end themselves and
    // answer it quietly.
    if (index < 0)
        throw std::out_of_range("column index");
}

}  // namespace

CVectorColumn* Ckor_VectorColumns::Get(int index)
{
    CheckColumnIndex(index);
    if (index >= GetSize())
        return nullptr;
    // The pointer leads into the list's own storage, so adding or removing a column can leave it
    // dangling.
    return &m_columns[static_cast<size_t>(index)];
}

int Ckor_VectorColumns::Add(const CVectorColumn* column)
{
    if (!column)
        return -1;
    m_columns.push_back(*column);
    RecalcOffsets();
    return GetSize() - 1;
}

void Ckor_VectorColumns::Remove(int index)
{
    CheckColumnIndex(index);
    if (index >= GetSize())
        return;
    m_columns.erase(m_columns.begin() + index);
    RecalcOffsets();
}

void Ckor_VectorColumns::Set(int index, const CVectorColumn* column)
{
    CheckColumnIndex(index);
    if (index >= GetSize() || !column)
        return;
    m_columns[static_cast<size_t>(index)] = *column;
    RecalcOffsets();
}

void Ckor_VectorColumns::RecalcOffsets()
{
    // Cells follow one another without padding: a text of width 10, a double and a 16-bit column
    // get the offsets 0, 11 and 19 and a row size of 21. A cell may therefore lie unaligned.
    m_offsets.resize(m_columns.size());
    int64_t offset = 0;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_offsets[i] = offset;
        offset += m_columns[i].GetSize();
    }
    m_rowSize = offset;
}

int64_t CVectorColumns::GetOffset(int index) const
{
    CheckColumnIndex(index);
    return index < GetSize() ? m_offsets[static_cast<size_t>(index)] : 0;
}

void CVectorColumns::RemoveAll()
{
    m_columns.clear();
    RecalcOffsets();
}

void CVectorColumns::CopyFrom(const Ckor_VectorColumns& other)
{
    if (&other == this)
        return;
    m_columns = other.m_columns;
    RecalcOffsets();
}

bool CVectorColumns::IsEqual(const Ckor_VectorColumns& other) const
{
    return m_columns == other.m_columns;
}

int Ckor_VectorColumns::Find(const std::string& name) const
{
    // When several columns share a name, the first one is found.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

namespace ov {

// The target's type picks the case and the source's type the new kind. A pair without a branch
// leaves the target as it is, and the name is never changed.
void WidenColumn(CVectorColumn& t, const CVectorColumn& s)
{
    const int st = s.type;
    auto text = [&t](int width) {
        t.type = 1;
        t.width = width;
    };
    auto decimal = [&t, &s]() {
        t.type = 9;
        t.width = s.width;
        t.decimals = s.decimals;
    };
    switch (t.type) {
    case 1:
        // A source that is not text is allowed 32 characters: a text of width 20 that meets a
        // double becomes 32 wide, one of width 40 stays at 40.
        t.width = st == 1 ? std::max(t.width, s.width) : std::max(t.width, 32);
        return;
    case 2:
        // The smallest text width is the longest number the old type can show: 3 for "255", and in
        // the cases below 5 for "65535" and 6 for "-32768".
        if (st == 1)
            text(std::max(s.width, 3));
        else if (st >= 3 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 3:
        if (st == 1)
            text(std::max(s.width, 5));
        else if (st >= 4 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 4:
        if (st == 1)
            text(std::max(s.width, 6));
        else if (st == 5)
            t.type = 6;
        else if (st >= 6 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 5:
    case 6:
    case 7:
        // Among these numeric types only a higher type number replaces the target's: type 6 that
        // meets 8 becomes 8, while type 7 that meets 6 stays 7.
        if (st == 1)
            text(std::max(s.width, 32));
        else if (st > t.type && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(32);
        return;
    case 8:
    case 9:
        // A cell that holds a double takes numeric sources without a change of kind; only text and
        // dates turn it into text, which has no precision to keep.
        if (st == 1) {
            text(std::max(s.width, 32));
            t.decimals = 0;
        } else if (st == 10) {
            text(32);
            t.decimals = 0;
        }
        return;
    case 10:
        // A text column meeting a date keeps at least its own width, as every other text does.
        text(st == 1 ? std::max(s.width, 10) : 32);
        return;
    case 11:
        if (st == 1)
            text(std::max(s.width, 1));
        else if (st >= 2 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    default:
        return;
    }
}

void MergeColumns(Ckor_VectorColumns& target, Ckor_VectorColumns& source)
{
    for (int i = 0; i < source.GetSize(); ++i) {
        const CVectorColumn* column = source.Get(i);
        // Columns are paired by exact name. New ones are appended in the order of the source, so
        // the indices of the target's existing columns stay valid.
        const int found = target.Find(column->name);
        if (found < 0)
            target.Add(column);
        else if (*target.Get(found) != *column)
            WidenColumn(*target.Get(found), *column);
    }
}

std::string ColumnCellText(const CVectorColumn& column, const void* cell)
{
    const int size = column.GetSize();
    if (!cell || size <= 0)
        return {};
    const auto* b = static_cast<const unsigned char*>(cell);
    switch (column.type) {
    case 1:
        // The search for the zero stops at the cell's end, so a text that fills its whole cell is
        // not read into the next one.
        return std::string(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), size_t(size)));
    case 2:
        return FormatC("%i", static_cast<int>(b[0]));
    case 3:
        return FormatC("%i", static_cast<int>(LoadCell<uint16_t>(b)));
    case 4:
        return FormatC("%i", static_cast<int>(LoadCell<int16_t>(b)));
    case 5:
    case 6:
    case 11:
        return FormatC("%i", LoadCell<int32_t>(b));
    case 7:
        return FormatC("%f", static_cast<double>(LoadCell<float>(b)));
    case 8:
        return FormatC("%f", LoadCell<double>(b));
    case 9: {
        const double v = LoadCell<double>(b);
        // The field is widened for the decimal point and the minus sign: width 5 with 2 decimals
        // and the value -3.5 gives a field of 7, "  -3.50", trimmed to "-3.50".
        const int width = column.width + (column.decimals > 0 ? 1 : 0) + (v < 0 ? 1 : 0);
        return TrimBlanks(FormatC("%*.*f", width, column.decimals, v));
    }
    case 10:
        // The parts are 16-bit words, as the table shows them.
        return FormatC("%04i%02i%02i", static_cast<int>(LoadCell<uint16_t>(b)),
                       static_cast<int>(LoadCell<uint16_t>(b + 2)), static_cast<int>(LoadCell<uint16_t>(b + 4)));
    default:
        return {};
    }
}

std::vector<unsigned char> ParseColumnCell(const CVectorColumn& column, const std::string& text)
{
    const int size = column.GetSize();
    // Starting from zeros gives a text its terminator and its padding, and gives a date that
    // cannot be read the parts 0, 0, 0.
    std::vector<unsigned char> cell(static_cast<size_t>(size > 0 ? size : 0), 0);
    if (cell.empty())
        return cell;
    // Going through an unsigned value makes the later narrowing keep the low bits: for an 8-bit
    // column 300 becomes 44 and -1 becomes 255.
    const auto integer = static_cast<uint32_t>(ParseLeadingInt(text));
    switch (column.type) {
    case 1:
        // The cell holds the width and a terminating zero.
        std::memcpy(cell.data(), text.data(), std::min(text.size(), static_cast<size_t>(column.TextWidth())));
        break;
    case 2:
        cell[0] = static_cast<unsigned char>(integer);
        break;
    case 3:
    case 4:
        StoreCell<uint16_t>(cell.data(), static_cast<uint16_t>(integer));
        break;
    case 5:
    case 6:
    case 11:
        StoreCell<uint32_t>(cell.data(), integer);
        break;
    case 7:
        StoreCell<float>(cell.data(), static_cast<float>(ParseLeadingDouble(text)));
        break;
    case 8:
    case 9:
        StoreCell<double>(cell.data(), ParseLeadingDouble(text));
        break;
    case 10:
        // The reverse of the form that ColumnCellText writes: "20240307" is cut into 2024, 03 and
        // 07 and stored as three 16-bit words.
        if (text.size() == 8) {
            StoreCell<uint16_t>(cell.data(), static_cast<uint16_t>(ParseLeadingInt(text.substr(0, 4))));
            StoreCell<uint16_t>(cell.data() + 2, static_cast<uint16_t>(ParseLeadingInt(text.substr(4, 2))));
            StoreCell<uint16_t>(cell.data() + 4, static_cast<uint16_t>(ParseLeadingInt(text.substr(6, 2))));
        }
        break;
    default:
        break;
    }
    return cell;
}

std::vector<unsigned char> ConvertColumnCell(const CVectorColumn& from, const void* cell, const CVectorColumn& to)
{
    // The names count in this comparison too, so columns of one layout under different names still
    // go through text. A null cell gives an empty result for equal columns, otherwise a cell of
    // the new column's length.
    if (from == to) {
        const int size = from.GetSize();
        const auto* b = static_cast<const unsigned char*>(cell);
        return b && size > 0 ? std::vector<unsigned char>(b, b + size) : std::vector<unsigned char>{};
    }
    return ParseColumnCell(to, ColumnCellText(from, cell));
}

}  // namespace ov
