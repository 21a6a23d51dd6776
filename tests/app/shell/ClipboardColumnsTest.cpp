// The attribute columns of a vector copy: the 268-byte column record, and cells converted
// between columns of one name and another kind through their text forms, checked against
// coreutils printf in the C locale and unchanged under a Russian locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "shell/ClipboardColumns.h"
#include "RequirePeers.h"

namespace {

template <typename T>
std::vector<unsigned char> Cell(const CVectorColumn& column, T value)
{
    std::vector<unsigned char> cell(static_cast<size_t>(column.GetSize()), 0);
    std::memcpy(cell.data(), &value, std::min(sizeof(T), cell.size()));
    return cell;
}

std::vector<unsigned char> TextCell(const CVectorColumn& column, const char* text)
{
    std::vector<unsigned char> cell(static_cast<size_t>(column.GetSize()), 0);
    std::memcpy(cell.data(), text, std::min(std::strlen(text), cell.size() - 1));
    return cell;
}

std::vector<unsigned char> Date(int16_t y, int16_t m, int16_t d)
{
    std::vector<unsigned char> cell(6);
    std::memcpy(cell.data(), &y, 2);
    std::memcpy(cell.data() + 2, &m, 2);
    std::memcpy(cell.data() + 4, &d, 2);
    return cell;
}

template <typename T>
T As(const std::vector<unsigned char>& cell)
{
    T v{};
    std::memcpy(&v, cell.data(), std::min(sizeof(T), cell.size()));
    return v;
}

std::string Printf(const char* arguments)
{
    return RunShell(QStringLiteral("LC_ALL=C /usr/bin/printf %1").arg(QString::fromLatin1(arguments))).toStdString();
}

}  // namespace

TEST(ClipboardColumns, RecordIsByteExactWithItsNameInWindows1251)
{
    const CVectorColumn column("Площадь", 9, 12, 3);
    unsigned char record[ov::kColumnRecordSize];
    ov::WriteColumnRecord(column, record);
    EXPECT_EQ(record[0], 0xCF);   // "П" in Windows-1251
    EXPECT_EQ(record[7], 0);
    int32_t fields[3];
    std::memcpy(fields, record + 256, 12);
    EXPECT_EQ(fields[0], 9);
    EXPECT_EQ(fields[1], 12);
    EXPECT_EQ(fields[2], 3);
    CVectorColumn read;
    ASSERT_TRUE(ov::ReadColumnRecord(record, sizeof(record), &read));
    EXPECT_TRUE(read == column);
    EXPECT_FALSE(ov::ReadColumnRecord(record, sizeof(record) - 1, &read));
    // A name of more than 255 bytes keeps its terminating zero.
    ov::WriteColumnRecord(CVectorColumn(std::string(300, 'n'), 1, 10, 0), record);
    EXPECT_EQ(record[255], 0);
}

TEST(ClipboardColumns, TextFormsAgreeWithPrintf)
{
    const CVectorColumn decimal("v", 9, 5, 2);
    // Width 5, 2 decimals, negative: field width 7, then trimmed.
    const std::string printed = Printf("'%7.2f' -1.5");
    EXPECT_EQ(printed, "  -1.50");
    EXPECT_EQ(ov::ColumnCellText(decimal, Cell(decimal, -1.5).data()), printed.substr(2));
    EXPECT_EQ(ov::ColumnCellText(decimal, Cell(decimal, -1.5).data()), "-1.50");

    const CVectorColumn real("v", 8, 0, 0);
    EXPECT_EQ(ov::ColumnCellText(real, Cell(real, 3.5).data()), Printf("'%f' 3.5"));
    const CVectorColumn whole("v", 5, 0, 0);
    EXPECT_EQ(As<int32_t>(ov::ConvertColumnCell(real, Cell(real, 3.5).data(), whole)), 3);

    const CVectorColumn date("v", 10, 0, 0);
    EXPECT_EQ(ov::ColumnCellText(date, Date(2024, 1, 31).data()), Printf("'%04i%02i%02i' 2024 1 31"));
    const CVectorColumn text8("v", 1, 8, 0);
    const std::vector<unsigned char> asText = ov::ConvertColumnCell(date, Date(2024, 1, 31).data(), text8);
    EXPECT_STREQ(reinterpret_cast<const char*>(asText.data()), "20240131");
}

TEST(ClipboardColumns, CellsConvertBetweenKinds)
{
    const CVectorColumn text("v", 1, 8, 0), shortText("v", 1, 3, 0), byte("v", 2, 0, 0), u16("v", 3, 0, 0),
        i16("v", 4, 0, 0), i32("v", 5, 0, 0), f32("v", 7, 0, 0), f64("v", 8, 0, 0), date("v", 10, 0, 0),
        decimal("v", 9, 6, 1), other("v", 12, 0, 0);
    // Letters in an integer column become 0; low bits are kept as atoi gives them.
    EXPECT_EQ(As<int32_t>(ov::ConvertColumnCell(text, TextCell(text, "abc").data(), i32)), 0);
    EXPECT_EQ(As<uint8_t>(ov::ConvertColumnCell(text, TextCell(text, "300").data(), byte)), 300 % 256);
    EXPECT_EQ(As<int16_t>(ov::ConvertColumnCell(i32, Cell(i32, int32_t{70000}).data(), i16)), int16_t(70000 - 65536));
    EXPECT_EQ(As<uint16_t>(ov::ConvertColumnCell(i16, Cell(i16, int16_t{-1}).data(), u16)), 65535);
    EXPECT_FLOAT_EQ(As<float>(ov::ConvertColumnCell(text, TextCell(text, " 2.25x").data(), f32)), 2.25f);
    EXPECT_EQ(As<double>(ov::ConvertColumnCell(f32, Cell(f32, 0.5f).data(), decimal)), 0.5);
    // A text column keeps at most its width.
    EXPECT_STREQ(reinterpret_cast<const char*>(ov::ConvertColumnCell(text, TextCell(text, "abcdef").data(), shortText).data()),
                 "abc");
    // Dates come only from texts of exactly 8 characters.
    EXPECT_EQ(ov::ConvertColumnCell(text, TextCell(text, "20240131").data(), date), Date(2024, 1, 31));
    EXPECT_EQ(ov::ConvertColumnCell(text, TextCell(text, "2024131").data(), date), Date(0, 0, 0));
    // The same column copies the cell as it is; a kind without cells gives none.
    EXPECT_EQ(ov::ConvertColumnCell(f64, Cell(f64, 1.0 / 3).data(), f64), Cell(f64, 1.0 / 3));
    EXPECT_TRUE(ov::ConvertColumnCell(f64, Cell(f64, 1.0).data(), other).empty());
    EXPECT_EQ(ov::ColumnCellText(other, nullptr), "");
}

TEST(ClipboardColumns, EveryPairOfKindsConvertsAlikeUnderARussianLocale)
{
    std::vector<CVectorColumn> kinds;
    for (int type = 1; type <= 11; ++type)
        kinds.emplace_back("v", type, type == 1 ? 12 : 8, type == 9 ? 2 : 0);
    // A value of each kind.
    auto sample = [&](const CVectorColumn& c) {
        switch (c.type) {
        case 1: return TextCell(c, "-12.75");
        case 7: return Cell(c, -12.75f);
        case 8:
        case 9: return Cell(c, -12.75);
        case 10: return Date(2023, 12, 5);
        case 2: return Cell(c, uint8_t{200});
        case 3: return Cell(c, uint16_t{60000});
        case 4: return Cell(c, int16_t{-300});
        default: return Cell(c, int32_t{-123456});
        }
    };
    auto all = [&] {
        std::vector<std::vector<unsigned char>> out;
        for (const CVectorColumn& from : kinds)
            for (const CVectorColumn& to : kinds)
                out.push_back(ov::ConvertColumnCell(from, sample(from).data(), to));
        return out;
    };
    const auto inC = all();
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        OV_PEER_MISSING() << "no Russian locale";
    const auto inRussian = all();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(inC, inRussian);
    // -12.75 through a text into a decimal column keeps its fraction.
    EXPECT_EQ(As<double>(ov::ConvertColumnCell(kinds[0], sample(kinds[0]).data(), kinds[8])), -12.75);
}
