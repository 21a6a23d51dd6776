// The attribute table against real peers: display texts against a dBASE file's own field texts
// (the file written by GDAL's shapefile driver in Windows-1251 and read back as a format
// plug-in reads it), and the rebuild's text-to-number conversions against SQLite's CAST.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include "VectorTableSupport.h"
#include "core/VirtualMem.h"
#include "platform/Cp1251.h"

using tabletest::Column;
using tabletest::Table;

namespace {

namespace fs = std::filesystem;

// One source record as it is handed to GDAL: the text in UTF-8, the date in the year, month, day
// order SetField takes.
struct PeerRow {
    const char* text;
    int number;
    double real;
    int year, month, day;
};

// The cases sit at the edges of the field widths and formats. 1e6 with two decimals is
// "1000000.00", exactly the ten characters of field R; "ЁЛКА ёлка" is 17 bytes in UTF-8 but 9 in
// Windows-1251, so it fits field S; the year 1 gives leading zeros to drop. The survivors test
// counts on ten rows.
const PeerRow kPeerRows[] = {
    {"Дом", 12, 3.14159, 2009, 3, 5},     {"abc", -7, -0.005, 1999, 12, 31}, {"Улица", 0, 123.456, 2020, 1, 1},
    {"ЁЛКА ёлка", 99999, 0.5, 1, 2, 3},   {"e", 5, -1.0, 2000, 2, 29},       {"f", 6, 6.66, 2001, 1, 9},
    {"g", 7, 7.77, 2002, 10, 10},         {"h", 8, 8.0, 2003, 11, 11},       {"i", 9, 9.99, 2004, 4, 4},
    {"j", 10, 1e6, 2005, 5, 5},
};

// Strips spaces alone, on both sides: numbers stand right-aligned in their fields, texts
// left-aligned. A field of nothing but spaces becomes empty.
std::string TrimPeer(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The fields of a dBASE file as the file holds them, per record: Windows-1251 bytes.
std::vector<std::vector<std::string>> RawDbfFields(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> records;
    // The fixed part of the header is 32 bytes; the reads at offsets 4 to 11 below rely on this
    // check.
    if (bytes.size() < 32)
        return records;
    // Little-endian. The casts to uint8_t keep a byte of 0x80 or more from being sign-extended
    // where char is signed.
    const auto u16 = [&bytes](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    // The low two bytes of the record count, enough for fewer than 65536 records.
    const size_t count = static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8;
    const size_t headerLength = u16(8);
    const size_t recordLength = u16(10);
    std::vector<size_t> lengths;
    // Field descriptors of 32 bytes follow until the 0x0D mark, with the field's length in byte
    // 16. Four fields put the mark at 32 + 4 * 32 = 160.
    for (size_t at = 32; at + 32 <= headerLength && bytes[at] != 0x0D; at += 32)
        lengths.push_back(static_cast<uint8_t>(bytes[at + 16]));
    for (size_t r = 0; r < count; ++r) {
        // Each record opens with a deletion flag, which the record length includes: fields of 10,
        // 9, 10 and 8 bytes make a record of 38.
        size_t at = headerLength + r * recordLength + 1;
        std::vector<std::string> fields;
        for (size_t len : lengths) {
            fields.push_back(bytes.substr(at, len));
            at += len;
        }
        records.push_back(fields);
    }
    return records;
}

// Each test gets a freshly written file, read along two separate paths: Fill goes through GDAL
// into the table, Expected takes the bytes directly. An error in one path therefore shows as a
// difference.
class DbfPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        // The process id keeps test processes running side by side out of each other's directory.
        dir = fs::temp_directory_path() / ("ov_table_peer_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        ASSERT_NE(driver, nullptr);
        // A path without a file extension makes the dataset a directory, and layer "t" becomes
        // t.dbf in it, the name Expected opens.
        GDALDataset* ds = driver->Create(dir.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        char** options = CSLSetNameValue(nullptr, "ENCODING", "CP1251");
        OGRLayer* layer = ds->CreateLayer("t", nullptr, wkbNone, options);
        CSLDestroy(options);
        ASSERT_NE(layer, nullptr);
        OGRFieldDefn s("S", OFTString), i("I", OFTInteger), r("R", OFTReal), d("D", OFTDate);
        s.SetWidth(10);
        i.SetWidth(9);
        r.SetWidth(10);
        r.SetPrecision(2);
        // The order of creation fixes the field indexes 0 to 3 used by SetUp, Fill and Expected
        // alike.
        for (OGRFieldDefn* f : {&s, &i, &r, &d})
            ASSERT_EQ(layer->CreateField(f), OGRERR_NONE);
        for (const PeerRow& row : kPeerRows) {
            OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
            f->SetField(0, row.text);
            f->SetField(1, row.number);
            f->SetField(2, row.real);
            f->SetField(3, row.year, row.month, row.day);
            ASSERT_EQ(layer->CreateFeature(f), OGRERR_NONE);
            OGRFeature::DestroyFeature(f);
        }
        // Closing writes out what is still buffered, so it must come before the file is read
        // again.
        GDALClose(ds);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The table a format plug-in fills from the file: types 1, 6, 9 and 10 with the file's
    // widths, the texts copied in as Windows-1251.
    void Fill(Table& t)
    {
        auto* ds = static_cast<GDALDataset*>(GDALOpenEx(dir.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        ASSERT_NE(ds, nullptr);
        OGRLayer* layer = ds->GetLayerByName("t");
        ASSERT_NE(layer, nullptr);
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        // Widths and precision come from the file's definition, since the decimals shown for a
        // type 9 column depend on them.
        const CVectorColumn columns[] = {
            Column("S", 1, defn->GetFieldDefn(0)->GetWidth()), Column("I", 6),
            Column("R", 9, defn->GetFieldDefn(2)->GetWidth(), defn->GetFieldDefn(2)->GetPrecision()), Column("D", 10)};
        // Columns go in before the first AddRow: one added to a table with rows is not addressable
        // until a rebuild.
        for (const CVectorColumn& c : columns)
            t.table.GetVectorColumns()->Add(&c);
        int64_t row = 0;
        for (auto& feature : *layer) {
            t.table.AddRow();
            t.PutText(row, 0, ov::Utf8ToCp1251(feature->GetFieldAsString(0)).c_str());
            t.Put<int32_t>(row, 1, feature->GetFieldAsInteger(1));
            t.Put<double>(row, 2, feature->GetFieldAsDouble(2));
            int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
            float sec = 0;
            feature->GetFieldAsDateTime(3, &y, &m, &d, &h, &mi, &sec, &tz);
            // A date cell is three 16-bit words, year first; the time parts are dropped.
            const uint16_t date[3] = {static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
            t.table.SetColumnValue(row, 3, date);
            ++row;
        }
        GDALClose(ds);
    }

    // The display texts the file's own fields stand for: blanks trimmed, Windows-1251
    // decoded, dates "YYYYMMDD" as day-month-year without leading zeros.
    std::vector<std::vector<std::string>> Expected()
    {
        std::vector<std::vector<std::string>> out;
        for (const std::vector<std::string>& raw : RawDbfFields(dir / "t.dbf")) {
            std::vector<std::string> row;
            // Text, integer and real need only trimming and decoding: the file already holds the
            // real rounded to two decimals.
            for (size_t f = 0; f < 3; ++f)
                row.push_back(ov::Cp1251ToUtf8(TrimPeer(raw[f])));
            const std::string& d = raw[3];
            // Passing through stoi drops the leading zeros: "00010203" becomes "3-2-1".
            row.push_back(std::to_string(std::stoi(d.substr(6, 2))) + "-" + std::to_string(std::stoi(d.substr(4, 2))) + "-" +
                          std::to_string(std::stoi(d.substr(0, 4))));
            // A fifth entry, the undecoded date, is the input for the rebuild in the first test.
            row.push_back(d);
            out.push_back(row);
        }
        return out;
    }

    fs::path dir;
};

TEST_F(DbfPeer, DisplayTextsEqualTheFilesOwnFields)
{
    // A user's locale with a decimal comma changes nothing.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Set before Fill, so that reading and display both run under it. Where the locale is not
    // installed the call changes nothing and the test still runs.
    const bool russian = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    Table t({});
    Fill(t);
    const auto expected = Expected();
    ASSERT_EQ(expected.size(), std::size(kPeerRows));
    // Fixed values check the file reader itself. As a double 0.005 lies slightly above its decimal
    // value, so -0.005 rounds to "-0.01".
    EXPECT_EQ(expected[0][2], "3.14");
    EXPECT_EQ(expected[1][2], "-0.01");
    EXPECT_EQ(expected[0][3], "5-3-2009");
    for (size_t r = 0; r < expected.size(); ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.Text(static_cast<int64_t>(r), c), expected[r][static_cast<size_t>(c)])
                << "row " << r << " column " << c << (russian ? " (ru_RU)" : "");
    std::setlocale(LC_ALL, saved.c_str());

    // The raw date field in a text column becomes the date cells by a rebuild.
    Table raw({Column("D", 1, 8)}, static_cast<int64_t>(expected.size()));
    for (size_t r = 0; r < expected.size(); ++r)
        raw.PutText(static_cast<int64_t>(r), 0, expected[r][4].c_str());
    const CVectorColumn date = Column("D", 10);
    // The name stays "D": a rebuild finds the old values by column name, and the changed type
    // makes it convert them.
    raw.table.GetVectorColumns()->Set(0, &date);
    raw.table.Rebuild();
    for (size_t r = 0; r < expected.size(); ++r)
        EXPECT_EQ(std::memcmp(raw.table.GetColumnValue(static_cast<int64_t>(r), 0),
                              t.table.GetColumnValue(static_cast<int64_t>(r), 3), 6), 0) << r;
}

TEST_F(DbfPeer, SurvivorsKeepTheirOwnAttributesThroughTheRecord)
{
    Table t({});
    Fill(t);
    const auto expected = Expected();
    // Objects 3 and 7 were removed: the layer writes the survivors, which come back dense.
    std::vector<int64_t> survivors;
    // Leaves 0, 1, 2, 4, 5, 6, 8, 9, so stored row 3 must show the attributes of object 4.
    for (int64_t id = 0; id < 10; ++id)
        if (id != 3 && id != 7)
            survivors.push_back(id);
    Ckor_VirtualMem record;
    record.InitMemory(0, nullptr, nullptr, 1);
    ASSERT_GT(t.table.Serialize(&record, 0, 0, survivors.data(), static_cast<int64_t>(survivors.size())), 0);
    // The rows must exist beforehand because loading fills rows without adding them; the columns
    // come from the record.
    Table back({}, static_cast<int64_t>(survivors.size()));
    ASSERT_GT(back.table.Serialize(&record, 0, 1), 0);
    for (size_t j = 0; j < survivors.size(); ++j)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(back.Text(static_cast<int64_t>(j), c), expected[static_cast<size_t>(survivors[j])][static_cast<size_t>(c)])
                << "survivor " << j;
}

TEST(SqlitePeer, RebuildConvertsTextAsCastDoes)
{
    // Integer and real readings part on some of these: "1e3" is 1 as an integer but 1000 as a
    // real, "-0.5e2" is 0 but -50.
    const char* texts[] = {"12abc", "  -7", "abc", "3.9", "-0.5e2", "+5", "1e3", "300", "40000", "4294967297", "5.", ""};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* cast = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(?1 AS INTEGER), CAST(?1 AS REAL)", -1, &cast, nullptr), SQLITE_OK);

    const int64_t rows = static_cast<int64_t>(std::size(texts));
    Table t({Column("t", 1, 20), Column("keep", 8)}, rows);
    for (int64_t r = 0; r < rows; ++r) {
        t.PutText(r, 0, texts[r]);
        // Values this small would be lost in a text with six decimals, so equality shows that the
        // cells were copied.
        t.Put<double>(r, 1, 1.5e-7 * static_cast<double>(r + 1));
    }
    // One old column feeds a new column of every numeric type.
    Ckor_VectorColumns* edit = t.table.GetVectorColumns();
    // "keep" moves to index 0, and the new column of type n lands at index n - 1.
    edit->Remove(0);
    for (int type = 2; type <= 9; ++type) {
        const CVectorColumn c = Column("t", type, 20, 2);
        edit->Add(&c);
    }
    t.table.Rebuild();

    for (int64_t r = 0; r < rows; ++r) {
        // A statement that has returned a row must be reset before it takes a new binding.
        sqlite3_reset(cast);
        sqlite3_bind_text(cast, 1, texts[r], -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(cast), SQLITE_ROW);
        const sqlite3_int64 i = sqlite3_column_int64(cast, 0);
        const double d = sqlite3_column_double(cast, 1);
        // Narrower columns keep the low bits: "300" gives 44 in 8 bits, "40000" gives -25536 in
        // signed 16 bits, "4294967297" gives 1 in 32 bits.
        const auto bits = static_cast<uint64_t>(i);
        const std::string what = std::string("\"") + texts[r] + "\"";
        EXPECT_EQ(t.Get<double>(r, 0), 1.5e-7 * static_cast<double>(r + 1)) << what;  // kept bit for bit
        EXPECT_EQ(t.Get<uint8_t>(r, 1), static_cast<uint8_t>(bits)) << what;
        EXPECT_EQ(t.Get<uint16_t>(r, 2), static_cast<uint16_t>(bits)) << what;
        EXPECT_EQ(t.Get<int16_t>(r, 3), static_cast<int16_t>(static_cast<uint16_t>(bits))) << what;
        EXPECT_EQ(t.Get<uint32_t>(r, 4), static_cast<uint32_t>(bits)) << what;
        EXPECT_EQ(t.Get<int32_t>(r, 5), static_cast<int32_t>(static_cast<uint32_t>(bits))) << what;
        EXPECT_EQ(t.Get<float>(r, 6), static_cast<float>(d)) << what;
        EXPECT_EQ(t.Get<double>(r, 7), d) << what;
        EXPECT_EQ(t.Get<double>(r, 8), d) << what;
    }
    // The statement goes first, since sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(cast);
    sqlite3_close(db);
}

}  // namespace
