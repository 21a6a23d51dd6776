// The attribute table: columns and their cells, display texts, the input check, the rebuild
// into a new layout and the stored table record.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "VectorTableSupport.h"
#include "core/VirtualMem.h"
#include "platform/Cp1251.h"

using tabletest::Column;
using tabletest::Table;

namespace {

struct Date {
    uint16_t year, month, day;
};

TEST(VectorColumns, CellSizesOffsetsAndIndexes)
{
    struct Case {
        int type, width, size;
    } cases[] = {{1, 10, 11}, {1, -5, 1}, {1, INT32_MAX, 65535}, {2, 0, 1}, {3, 0, 2}, {4, 0, 2}, {5, 0, 4},
                 {6, 0, 4}, {7, 0, 4}, {8, 0, 8}, {9, 12, 8}, {10, 0, 6}, {11, 0, 4}, {0, 5, 0}, {12, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Column("c", c.type, c.width).GetSize(), c.size) << c.type << " " << c.width;
    EXPECT_EQ(CVectorColumn().type, 0);

    CVectorColumns list;
    const CVectorColumn a = Column("a", 1, 3), b = Column("b", 8), c = Column("c", 2);
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    EXPECT_EQ(list.Add(&c), 2);
    EXPECT_EQ(list.GetOffset(1), 4);
    EXPECT_EQ(list.GetOffset(2), 12);
    EXPECT_EQ(list.GetRowSize(), 13);
    list.Remove(0);
    EXPECT_EQ(list.GetOffset(1), 8);
    list.Set(0, &a);
    EXPECT_EQ(list.GetRowSize(), 5);
    list.Remove(7);  // beyond: ignored
    list.Set(7, &a);
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.GetOffset(5), 0);
    EXPECT_THROW(list.Get(-1), std::out_of_range);
    EXPECT_THROW(list.Remove(-1), std::out_of_range);
    EXPECT_THROW(list.Set(-1, &a), std::out_of_range);

    CVectorColumns copy;
    EXPECT_FALSE(copy.IsEqual(list));
    copy.CopyFrom(list);
    EXPECT_TRUE(copy.IsEqual(list));
    EXPECT_EQ(copy.GetRowSize(), list.GetRowSize());
    copy.RemoveAll();
    CVectorColumns empty;
    EXPECT_TRUE(copy.IsEqual(empty));
}

// The conversion that a copy between layers and a paste share, where a column is wider than
// usual or a date part is beyond the signed range.
TEST(VectorColumns, CellsConvertThroughTheirTextForms)
{
    // A decimal column far wider than its value: the padding goes whatever its length.
    const CVectorColumn wide = Column("v", 9, 600, 2), whole = Column("v", 6);
    const double value = -1.5;
    EXPECT_EQ(ov::ColumnCellText(wide, &value), "-1.50");
    const std::vector<unsigned char> asInteger = ov::ConvertColumnCell(wide, &value, whole);
    ASSERT_EQ(asInteger.size(), 4u);
    int32_t integer = 0;
    std::memcpy(&integer, asInteger.data(), 4);
    EXPECT_EQ(integer, -1);

    // Date parts are words, as the table shows them.
    const Date date{40000, 12, 5};
    EXPECT_EQ(ov::ColumnCellText(Column("v", 10), &date), "400001205");

    // A text column wider than any cell takes what its cell holds, with its terminating zero.
    const CVectorColumn huge = Column("v", 1, INT32_MAX);
    const std::vector<unsigned char> cell = ov::ParseColumnCell(huge, std::string(70000, 'x'));
    ASSERT_EQ(cell.size(), 65535u);
    EXPECT_EQ(cell[65533], 'x');
    EXPECT_EQ(cell[65534], 0);
}

TEST(VectorTable, CellsFollowTheAppliedLayout)
{
    Table t({Column("name", 1, 4), Column("n", 6)}, 3);
    EXPECT_EQ(t.table.GetRowCount(), 3);
    t.PutText(0, 0, "abcdefghij");  // cut to the size
    t.Put<int32_t>(1, 1, -7);
    EXPECT_EQ(t.Text(0, 0), "abcd");
    EXPECT_EQ(t.Get<int32_t>(1, 1), -7);
    EXPECT_EQ(t.Get<int32_t>(2, 1), 0);  // a new row is zero
    // Outside the rows and columns nothing is read or written.
    EXPECT_EQ(t.table.GetColumnValue(3, 0), nullptr);
    EXPECT_EQ(t.table.GetColumnValue(-1, 0), nullptr);
    EXPECT_EQ(t.table.GetColumnValue(0, 2), nullptr);
    EXPECT_THROW(t.table.GetColumnValue(0, -1), std::out_of_range);
    t.Put<int32_t>(7, 1, 5);

    // A column added after the rows exist is not addressable until the rebuild, then reads 0.
    const CVectorColumn late = Column("late", 8);
    t.table.GetVectorColumns()->Add(&late);
    t.Put<double>(0, 2, 2.5);
    EXPECT_EQ(t.table.GetColumnValue(0, 2), nullptr);
    t.table.Rebuild();
    EXPECT_EQ(t.Get<double>(0, 2), 0.0);
    EXPECT_EQ(t.Text(0, 0), "abcd");
    EXPECT_EQ(t.Get<int32_t>(1, 1), -7);

    // Renaming the current column keeps its cells.
    EXPECT_EQ(t.table.RenameCurrentColumn(0, "имя"), 1);
    EXPECT_EQ(t.table.GetCurrentColumns().At(0).name, "имя");
    EXPECT_EQ(t.table.RenameCurrentColumn(3, "x"), 0);
    EXPECT_EQ(t.table.RenameCurrentColumn(0, nullptr), 0);
    EXPECT_EQ(t.Text(0, 0), "abcd");
}

// A row stored in one call holds exactly the bytes that storing its cells one by one leaves:
// a text is cut at its zero or its size, with what lay beyond left as it was, and a column
// outside the layout or a missing value changes nothing.
TEST(VectorTable, RowStoredAtOnceMatchesCellByCell)
{
    const std::vector<CVectorColumn> columns = {Column("name", 1, 5), Column("n", 6), Column("v", 8),
                                                Column("day", 10), Column("none", 0, 4), Column("tail", 1, 3)};
    Table byCell(columns, 4), byRow(columns, 4);
    // Text bytes past their zero, a text longer than its column, a date and the numbers.
    const char shortText[] = {'a', 'b', 0, 'x', 'y', 'z'};
    const char longText[] = "abcdefghij";
    const int32_t n = -123456;
    const double v = 0.1;
    const Date day{2024, 2, 29};
    const char tail[] = "uvw";
    struct Case {
        int64_t row;
        std::vector<int> columns;
        std::vector<const void*> values;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5}, {shortText, &n, &v, &day, &n, tail}},
        {1, {5, 0, 3}, {tail, longText, &day}},          // any order, a subset
        {2, {1, 9, 2, 0}, {&n, &n, nullptr, shortText}},  // outside the layout, no value
        {3, {0, 0}, {longText, shortText}},               // the later value wins
        {4, {1}, {&n}},                                   // a row outside the table
        {-1, {1}, {&n}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.columns.size(); ++i)
            byCell.table.SetColumnValue(c.row, c.columns[i], c.values[i]);
        byRow.table.SetRowValues(c.row, c.columns.size(), c.columns.data(), c.values.data());
    }
    const int64_t rowSize = byCell.table.GetCurrentColumns().GetRowSize();
    ASSERT_EQ(byRow.table.GetRowCount(), 4);
    for (int64_t r = 0; r < 4; ++r) {
        std::vector<char> a(static_cast<size_t>(rowSize)), b(static_cast<size_t>(rowSize));
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const int size = columns[static_cast<size_t>(c)].GetSize();
            const int64_t at = byCell.table.GetCurrentColumns().GetOffset(c);
            if (size <= 0)
                continue;
            std::memcpy(a.data() + at, byCell.table.GetColumnValue(r, c), static_cast<size_t>(size));
            std::memcpy(b.data() + at, byRow.table.GetColumnValue(r, c), static_cast<size_t>(size));
        }
        EXPECT_EQ(a, b) << "row " << r;
    }
    EXPECT_EQ(byRow.Text(0, 0), "ab");
    EXPECT_EQ(byRow.Text(1, 0), "abcde");
    EXPECT_EQ(byRow.Get<int32_t>(2, 1), n);
    EXPECT_EQ(byRow.Get<double>(2, 2), 0.0);

    // A negative column is refused as a single cell's is.
    const int negative[] = {-1};
    const void* one[] = {&n};
    EXPECT_THROW(byRow.table.SetRowValues(0, 1, negative, one), std::out_of_range);
}

// Stretches of packed stored rows hold exactly what storing each row alone leaves, wherever
// the stretch starts, where it runs past the table's end, and across the pieces in which a
// long stretch is mapped (a table large enough to live in a swap file).
TEST(VectorTable, RowsStoredInStretchesMatchRowByRow)
{
    const std::vector<CVectorColumn> columns = {Column("name", 1, 5), Column("n", 6), Column("v", 8),
                                                Column("day", 10), Column("none", 0, 4), Column("tail", 1, 3)};
    // The stored layout differs from the table's: the source rows hold the cells in another
    // order with a gap, and name a column outside the layout.
    const int targets[] = {5, 0, 3, 1, 9, 2};
    const uint64_t at[] = {0, 3, 12, 18, 24, 28};
    constexpr int64_t kSourceRow = 37;
    auto sourceRow = [&](int64_t r) {
        std::vector<uint8_t> row(kSourceRow, 0);
        const char tail[3] = {'u', 'v', char('a' + r % 26)};  // no zero: cut at the size
        std::memcpy(row.data() + at[0], tail, 3);
        // Every third text has bytes past its zero, the others run past the column's width.
        const std::string name = r % 3 == 0 ? std::string("ab\0xyzw", 8) : "name" + std::to_string(r) + "....";
        std::memcpy(row.data() + at[1], name.data(), std::min<size_t>(name.size(), 9));
        const Date day{uint16_t(2000 + r % 50), uint16_t(1 + r % 12), uint16_t(1 + r % 28)};
        std::memcpy(row.data() + at[2], &day, 6);
        const int32_t n = int32_t(r * 7 - 1000);
        std::memcpy(row.data() + at[3], &n, 4);
        std::memcpy(row.data() + at[4], &n, 4);
        const double v = double(r) / 3.0;
        std::memcpy(row.data() + at[5], &v, 8);
        return row;
    };
    auto rowsOf = [&columns](Table& t, int64_t rows) {
        std::vector<char> all;
        for (int64_t r = 0; r < rows; ++r)
            for (int c = 0; c < static_cast<int>(columns.size()); ++c)
                if (const char* p = static_cast<const char*>(t.table.GetColumnValue(r, c)))
                    all.insert(all.end(), p, p + columns[static_cast<size_t>(c)].GetSize());
        return all;
    };
    struct Case {
        int64_t rows, first, count;
    } cases[] = {{6, 0, 6}, {6, 2, 3}, {6, 4, 10}, {6, 6, 1}, {6, -1, 2}, {600000, 70001, 530000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Table byRow(columns, c.rows), byStretch(columns, c.rows);
        std::vector<uint8_t> source;
        for (int64_t r = 0; r < c.count; ++r) {
            const std::vector<uint8_t> row = sourceRow(r);
            source.insert(source.end(), row.begin(), row.end());
        }
        std::vector<const void*> values(std::size(targets));
        for (int64_t r = 0; r < c.count; ++r) {
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = source.data() + r * kSourceRow + at[i];
            byRow.table.SetRowValues(c.first + r, values.size(), targets, values.data());
        }
        byStretch.table.SetRows(c.first, c.count, source.data(), kSourceRow, std::size(targets), targets, at);
        ASSERT_EQ(byStretch.table.GetRowCount(), c.rows);
        EXPECT_TRUE(rowsOf(byRow, c.rows) == rowsOf(byStretch, c.rows));
    }
    Table t(columns, 2);
    const int negative[] = {-1};
    const uint8_t cell[4] = {};
    EXPECT_THROW(t.table.SetRows(0, 1, cell, 4, 1, negative, at), std::out_of_range);
}

TEST(VectorTable, WithoutColumnsRowsAreOnlyCounted)
{
    Table t({}, 4);
    EXPECT_EQ(t.table.GetRowCount(), 4);
    EXPECT_EQ(t.table.GetColumnValue(0, 0), nullptr);
    EXPECT_EQ(t.table.Serialize(nullptr, 0, 0), 12);
}

TEST(VectorTable, DisplayTexts)
{
    auto text = [](auto v, int type, int size = 0, int precision = 0) {
        return Ckor_VectorTable::BuildStringValue(&v, type, size, precision, sizeof v);
    };
    EXPECT_EQ(text(uint8_t{200}, 2), "200");
    EXPECT_EQ(text(uint16_t{65535}, 3), "65535");
    EXPECT_EQ(text(int16_t{-300}, 4), "-300");
    EXPECT_EQ(text(uint32_t{4000000000u}, 5), "4000000000");
    EXPECT_EQ(text(int32_t{-7}, 6), "-7");
    EXPECT_EQ(text(2.5f, 7), "2.500000");
    EXPECT_EQ(text(55.123456789, 8), "55.123457");
    EXPECT_EQ(text(-3.14159, 9, 10, 2), "-3.14");
    EXPECT_EQ(text(3.14159, 9, 10, 2), "3.14");
    EXPECT_EQ(text(12.6, 9, 5, 0), "13");
    // Widths and precisions from files are held to what a format can take.
    EXPECT_EQ(text(1.25, 9, -1, -1), "1");
    EXPECT_EQ(text(1.25, 9, 2000000000, 2000000000).size(), 42u);
    EXPECT_EQ(text(Date{2009, 3, 5}, 10), "5-3-2009");
    EXPECT_EQ(text(int32_t{0x101}, 11), "1");  // the first byte
    EXPECT_EQ(text(int32_t{5}, 12), "");
    EXPECT_EQ(Ckor_VectorTable::BuildStringValue(nullptr, 6, 0, 0, 4), "");
    // Text cells hold Windows-1251 and are read no further than their length.
    const std::string cp = ov::Utf8ToCp1251("Дом") + "xyz";
    EXPECT_EQ(Ckor_VectorTable::BuildStringValue(cp.data(), 1, 10, 0, 4), "Домx");
    EXPECT_EQ(Ckor_VectorTable::BuildStringValue(cp.c_str(), 1, 10, 0, 100), "Домxyz");
}

TEST(VectorTable, InputCheckByFormAndRange)
{
    struct Case {
        const char* text;
        int type;
        int ok;
    } cases[] = {
        {"", 2, 1}, {"", 7, 1}, {"", 0, 1}, {"x", 1, 1}, {"5/3/2009", 10, 1}, {"x", 12, 0},
        // unsigned
        {"0", 2, 1}, {"10", 2, 1}, {"01", 2, 0}, {"-1", 2, 0}, {"255", 2, 1}, {"256", 2, 0}, {"300", 2, 0},
        {"65535", 3, 1}, {"70000", 3, 0}, {"4294967295", 5, 1}, {"4294967296", 5, 0}, {"12x", 5, 0},
        {"٣", 2, 0},  // a digit, but not an ASCII one
        // signed
        {"-", 6, 1}, {"+", 4, 1}, {"007", 6, 1}, {"-0", 6, 0}, {"-05", 6, 0}, {"-32768", 4, 1}, {"32768", 4, 0},
        {"-2147483648", 6, 1}, {"2147483648", 6, 0}, {"12x", 6, 0}, {"99999999999", 11, 1},
        // reals
        {"-0.5", 8, 1}, {"-05", 8, 0}, {".5", 8, 0}, {"5.", 8, 1}, {"-", 9, 1}, {"-0", 8, 1}, {"1e3", 8, 0},
        {"0.5.1", 8, 0}, {"340282350000000000000000000000000000000", 7, 1},
        {"340282360000000000000000000000000000000", 7, 0}, {"340282360000000000000000000000000000000", 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ckor_VectorTable::TestInputString(c.text, c.type), c.ok) << c.text << " type " << c.type;
}

TEST(VectorTable, EditTextConversions)
{
    std::vector<char> cell;
    auto stored = [&cell](const char* text, const CVectorColumn& column) {
        return CVectorTable::ConvertEditText(text, column, cell);
    };
    ASSERT_TRUE(stored("-", Column("v", 6)));
    EXPECT_EQ(cell, std::vector<char>(4, 0));
    ASSERT_TRUE(stored("4000000000", Column("v", 5)));
    uint32_t u = 0;
    std::memcpy(&u, cell.data(), 4);
    EXPECT_EQ(u, 4000000000u);
    ASSERT_TRUE(stored("1e300", Column("v", 7)));
    float f = 0;
    std::memcpy(&f, cell.data(), 4);
    EXPECT_TRUE(std::isinf(f));
    ASSERT_TRUE(stored("5/3/2009", Column("v", 10)));
    Date d{};
    std::memcpy(&d, cell.data(), 6);
    EXPECT_EQ(d.day, 5);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.year, 2009);
    EXPECT_FALSE(stored("5-3", Column("v", 10)));
    ASSERT_TRUE(stored("3", Column("v", 11)));
    EXPECT_EQ(cell[0], 1);
    ASSERT_TRUE(stored("Дом и сад", Column("v", 1, 3)));
    EXPECT_EQ(std::string(cell.data()), ov::Utf8ToCp1251("Дом"));
    EXPECT_FALSE(stored("1", Column("v", 0)));
}

TEST(VectorTable, RebuildConvertsChangedColumnsAndCopiesTheRest)
{
    Table t({Column("i", 6), Column("d", 8), Column("date", 10), Column("f", 7), Column("u", 5), Column("s", 1, 8)}, 2);
    t.Put<int32_t>(0, 0, 12345);
    t.Put<double>(0, 1, 1.5e-7);
    t.Put<double>(1, 1, 55.123456789);
    t.Put(0, 2, Date{12000, 1, 2});  // beyond the year 9999
    t.Put<float>(0, 3, 1.0e-9f);
    t.Put<uint32_t>(0, 4, 4000000000u);
    t.PutText(0, 5, "20090305");
    t.PutText(1, 5, "2009035");  // seven characters: no date

    Ckor_VectorColumns* edit = t.table.GetVectorColumns();
    const CVectorColumn text3 = Column("i", 1, 3), asDouble = Column("u", 8), asDate = Column("s", 10), extra = Column("e", 2);
    edit->Set(0, &text3);
    edit->Set(4, &asDouble);
    edit->Set(5, &asDate);
    edit->Add(&extra);
    t.table.Rebuild();

    EXPECT_EQ(t.Text(0, 0), "123");
    EXPECT_EQ(t.Get<double>(0, 1), 1.5e-7);  // unchanged columns keep every bit
    EXPECT_EQ(t.Get<double>(1, 1), 55.123456789);
    EXPECT_EQ(t.Get<Date>(0, 2).year, 12000);
    EXPECT_EQ(t.Get<float>(0, 3), 1.0e-9f);
    EXPECT_EQ(t.Get<double>(0, 4), 4000000000.0);
    EXPECT_EQ(t.Text(0, 5), "5-3-2009");
    EXPECT_EQ(t.Text(1, 5), "0-0-0");
    EXPECT_EQ(t.Get<uint8_t>(0, 6), 0);

    // A column renamed in the edited list loses its values.
    CVectorColumn renamed = *edit->Get(1);
    renamed.name = "d2";
    edit->Set(1, &renamed);
    t.table.Rebuild();
    EXPECT_EQ(t.Get<double>(0, 1), 0.0);
    // Nothing to do when the layouts are equal.
    t.Put<double>(0, 1, 4.0);
    t.table.Rebuild();
    EXPECT_EQ(t.Get<double>(0, 1), 4.0);
}

TEST(VectorTable, RebuildFromTextKeepsTheLowBits)
{
    const char* texts[] = {"300", "40000", "4294967297", "-1", "12abc", "abc"};
    Table t({Column("v", 1, 20)}, std::size(texts));
    for (size_t r = 0; r < std::size(texts); ++r)
        t.PutText(static_cast<int64_t>(r), 0, texts[r]);
    const CVectorColumn byte = Column("v", 2);
    t.table.GetVectorColumns()->Set(0, &byte);
    t.table.Rebuild();
    const uint8_t expected[] = {44, 64, 1, 255, 12, 0};
    for (size_t r = 0; r < std::size(texts); ++r)
        EXPECT_EQ(t.Get<uint8_t>(static_cast<int64_t>(r), 0), expected[r]) << texts[r];
}

// --- the stored record

struct Record {
    Ckor_VirtualMem memory;
    Record() { memory.InitMemory(0, nullptr, nullptr, 1); }
    void Bytes(const std::vector<uint8_t>& bytes)
    {
        memory.Resize(static_cast<int64_t>(bytes.size()));
        if (!bytes.empty())
            std::memcpy(memory.Get_Ptr(0, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
    }
    std::vector<uint8_t> Read(int64_t size)
    {
        std::vector<uint8_t> out(static_cast<size_t>(size));
        std::memcpy(out.data(), memory.Get_Ptr(0, static_cast<uint32_t>(size)), out.size());
        return out;
    }
};

TEST(VectorTable, RecordRoundTripAndSurvivingRows)
{
    Table t({Column("Название", 1, 10), Column("n", 6)}, 3);
    for (int r = 0; r < 3; ++r) {
        t.PutText(r, 0, ov::Utf8ToCp1251("Дом " + std::to_string(r)).c_str());
        t.Put<int32_t>(r, 1, r * 10);
    }
    EXPECT_EQ(t.table.Serialize(nullptr, 0, 0), 12 + 268 * 2 + 3 * 15);

    Record rec;
    ASSERT_EQ(t.table.Serialize(&rec.memory, 0, 0), 12 + 268 * 2 + 3 * 15);
    const std::vector<uint8_t> bytes = rec.Read(12 + 268 * 2);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(ov::Cp1251FieldToUtf8(reinterpret_cast<const char*>(&bytes[4]), 256), "Название");
    EXPECT_EQ(bytes[4 + 256], 1);
    EXPECT_EQ(bytes[4 + 260], 10);
    EXPECT_EQ(bytes[4 + 268 * 2], 3);

    Table back({}, 3);
    EXPECT_EQ(back.table.Serialize(&rec.memory, 0, 1), 12 + 268 * 2 + 3 * 15);
    EXPECT_EQ(back.table.GetCurrentColumns().At(0).name, "Название");
    EXPECT_EQ(back.Text(2, 0), "Дом 2");
    EXPECT_EQ(back.Get<int32_t>(2, 1), 20);

    // Object 1 was removed: only the survivors' rows are written, so the former object 2
    // becomes object 1 with its own attributes.
    Record survivors;
    const int64_t ids[] = {0, 2};
    EXPECT_EQ(t.table.Serialize(nullptr, 0, 0, ids, 2), 12 + 268 * 2 + 2 * 15);
    ASSERT_EQ(t.table.Serialize(&survivors.memory, 0, 0, ids, 2), 12 + 268 * 2 + 2 * 15);
    Table dense({}, 2);
    ASSERT_GT(dense.table.Serialize(&survivors.memory, 0, 1), 0);
    EXPECT_EQ(dense.Text(1, 0), "Дом 2");
    EXPECT_EQ(dense.Get<int32_t>(1, 1), 20);

    // More stored rows than the layer has: the existing rows fill, the size is the whole record.
    Table fewer({}, 1);
    EXPECT_EQ(fewer.table.Serialize(&rec.memory, 0, 1), 12 + 268 * 2 + 3 * 15);
    EXPECT_EQ(fewer.Text(0, 0), "Дом 0");
    EXPECT_EQ(fewer.table.GetRowCount(), 1);
}

TEST(VectorTable, DamagedRecordsAreRefused)
{
    auto header = [](int32_t n, int32_t type, int32_t size, int64_t rows) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &n, 4);
        for (int c = 0; c < std::max(n, 0) && c < 4; ++c) {
            std::vector<uint8_t> col(268, 'x');  // a name without terminator
            std::memcpy(&col[256], &type, 4);
            std::memcpy(&col[260], &size, 4);
            std::memset(&col[264], 0, 4);
            b.insert(b.end(), col.begin(), col.end());
        }
        const auto* r = reinterpret_cast<const uint8_t*>(&rows);
        b.insert(b.end(), r, r + 8);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"negative count", header(-1, 6, 0, 0)},
        {"count beyond the bytes", header(1000000, 6, 0, 0)},
        {"rows beyond the bytes", header(1, 6, 0, 5)},
        {"negative rows", header(1, 6, 0, -1)},
        {"huge text cells", header(1, 1, INT32_MAX, 1)},
    };
    for (const Case& c : cases) {
        Table t({Column("keep", 6)}, 2);
        t.Put<int32_t>(1, 0, 9);
        Record rec;
        rec.Bytes(c.bytes);
        EXPECT_EQ(t.table.Serialize(&rec.memory, 0, 1), 0) << c.what;
        EXPECT_EQ(t.table.GetCurrentColumns().At(0).name, "keep") << c.what;
        EXPECT_EQ(t.Get<int32_t>(1, 0), 9) << c.what;
    }
    // A name of 256 bytes without its zero keeps 255.
    Table t({}, 1);
    Record rec;
    std::vector<uint8_t> ok = header(1, 1, -5, 1);
    ok.push_back('q');  // the one cell of a text of size 0 (clamped)
    rec.Bytes(ok);
    EXPECT_EQ(t.table.Serialize(&rec.memory, 0, 1), static_cast<int64_t>(ok.size()));
    EXPECT_EQ(t.table.GetCurrentColumns().At(0).name, std::string(255, 'x'));
    EXPECT_EQ(t.Text(0, 0), "");
}

}  // namespace
