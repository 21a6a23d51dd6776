// The MIF header, the columns, the MID records and the attribute values, the cursor and Reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MapInfoTestSupport.h"

namespace {

// One expected column in plain literals. The type is the number the reader gives a column type:
// the first test pairs Char with 1, Integer 2, SmallInt 3, Decimal 4, Float 5, Date 6, Logical 7
// and an unknown word with 0. Width and decimals are 0 where the column line gives none.
struct ColumnCase {
    const char* name;
    int type;
    int width;
    int decimals;
};

// Compares column by column in file order, so the expected list has to be in that order too. The
// label goes into every message, since several tests share the helper.
void ExpectColumns(const Cfmt_mapinfoFile& file, std::initializer_list<ColumnCase> expected, const std::string& label)
{
    // Fatal, because the loop below indexes file.columns without a bound. An ASSERT in a helper
    // leaves only the helper: the calling test goes on with its next statement.
    ASSERT_EQ(file.columns.size(), expected.size()) << label;
    size_t i = 0;
    for (const ColumnCase& c : expected) {
        const Cfmt_mapinfoColumn& col = file.columns[i++];
        EXPECT_EQ(col.name, c.name) << label;
        EXPECT_EQ(col.type, c.type) << label << " " << c.name;
        EXPECT_EQ(col.width, c.width) << label << " " << c.name;
        EXPECT_EQ(col.decimals, c.decimals) << label << " " << c.name;
    }
}

TEST(MapInfoHeader, ReadsClausesInOrderAndColumnsOfEveryType)
{
    ScratchDir dir;
    // The clauses stand in the order the reader looks for them, with CR LF line ends. The column
    // lines vary the spelling: "Decimal (10, 2)" has blanks before and inside the parentheses,
    // "char ( 12 )" is lower case as well, and both must still give their widths.
    WriteFile(dir / "a.mif",
              "Version 300\r\nCharset \"WindowsCyrillic\"\r\nDelimiter \";\"\r\nUnique 1,2\r\nIndex 1, ,3\r\n"
              "CoordSys Earth Projection 1, 104\r\nTransform 2, 0, 100, 0\r\nColumns 9\r\n"
              "  Name Char(20)\r\n  Area Decimal (10, 2)\r\n  Code Integer\r\n  S SmallInt\r\n  F Float\r\n"
              "  D Date\r\n  L Logical\r\n  Odd Blob\r\n  Split char ( 12 )\r\nData\r\n");
    // The MID must hold at least a byte, since an empty one does not open. With no open MID the
    // IsOpen check after Reset would prove nothing.
    WriteFile(dir / "a.mid", "x\r\n");
    Cfmt_mapinfoFile file;
    ASSERT_EQ(file.ReadHeader((dir / "a.mif").c_str()), 1);
    EXPECT_EQ(file.version, 300);
    EXPECT_EQ(file.charset, "WindowsCyrillic");
    EXPECT_EQ(file.delimiter, ";");
    EXPECT_EQ(file.uniqueColumns, (std::vector<int>{1, 2}));
    // The middle item of "1, ,3" is a blank, not an empty string; it reads as the number 0 and
    // keeps its place between 1 and 3.
    EXPECT_EQ(file.indexColumns, (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(file.coordSys, "Earth Projection 1, 104");
    EXPECT_EQ(file.hasTransform, 1);
    EXPECT_EQ(file.transform, (std::vector<double>{2, 0, 100, 0}));
    EXPECT_EQ(file.mid.GetDelimiter(), ';');
    // The unknown type Blob still takes its place as type 0. If it were dropped, Split would move
    // up by one and be paired with the wrong field of each MID record.
    ExpectColumns(file,
                  {{"Name", 1, 20, 0},
                   {"Area", 4, 10, 2},
                   {"Code", 2, 0, 0},
                   {"S", 3, 0, 0},
                   {"F", 5, 0, 0},
                   {"D", 6, 0, 0},
                   {"L", 7, 0, 0},
                   {"Odd", 0, 0, 0},
                   {"Split", 1, 12, 0}},
                  "all types");
    file.Reset();
    file.Reset();   // a second Reset does nothing
    EXPECT_TRUE(file.columns.empty());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.mid.IsOpen());
    EXPECT_EQ(file.mid.GetDelimiter(), ';');   // kept by Reset
}

TEST(MapInfoHeader, ClausesOutOfOrderOrMissingKeepTheirInitialValues)
{
    // One header with the state expected after reading it. The delimiter is the text of the
    // clause, midDelimiter the byte the MID is split at. They part where the clause is missing:
    // the text stays empty while the MID falls back to TAB.
    struct Case {
        const char* label;
        std::string header;
        std::string delimiter;
        std::string coordSys;
        int hasTransform;
        char midDelimiter;
    } cases[] = {
        // CoordSys before Delimiter: the delimiter is found, the coordinate system is lost.
        {"CoordSys first", "Version 300\nCoordSys Earth Projection 1, 0\nDelimiter \",\"\nColumns 0\nData\n", ",", "", 0,
         ','},
        {"no Delimiter", "Version 300\nColumns 0\nData\n", "", "", 0, '\t'},
        {"three numbers", "Transform 1, 2, 3\nColumns 0\nData\n", "", "", 0, '\t'},
        {"five numbers", "Transform 1, 2, 3, 4, 5\nColumns 0\nData\n", "", "", 0, '\t'},
        // A quoted space or TAB is a delimiter like any other byte.
        {"space delimiter", "Delimiter \" \"\nColumns 0\nData\n", " ", "", 0, ' '},
        {"TAB delimiter", "Delimiter \"\t\"\nColumns 0\nData\n", "\t", "", 0, '\t'},
    };
    for (const Case& c : cases) {
        // A new directory and a new file object for each case, so that no clause left from one
        // header can pass for a value of the next.
        ScratchDir dir;
        WriteFile(dir / "a.mif", c.header);
        WriteFile(dir / "a.mid", "x\n");
        Cfmt_mapinfoFile file;
        // A missing or misplaced clause is no error: the header still counts as read, and the
        // member just keeps its initial value.
        ASSERT_EQ(file.ReadHeader((dir / "a.mif").c_str()), 1) << c.label;
        EXPECT_EQ(file.delimiter, c.delimiter) << c.label;
        EXPECT_EQ(file.coordSys, c.coordSys) << c.label;
        EXPECT_EQ(file.hasTransform, c.hasTransform) << c.label;
        // With hasTransform at 0 in each case of the table this asks for an empty vector: a list
        // of three or five numbers is dropped as a whole, not kept in part.
        EXPECT_TRUE(file.transform.empty() || c.hasTransform) << c.label;
        EXPECT_EQ(file.mid.GetDelimiter(), c.midDelimiter) << c.label;
    }
}

TEST(MapInfoHeader, ColumnsNamedLikeClausesOrLikeDataStayColumns)
{
    // No Unique or Index clause (as GDAL writes), columns named like them.
    ScratchDir dir;
    // A search for the absent Unique or Index clause that ran on past "Columns 4" would meet the
    // column of that name and take it for the clause.
    auto objects = ReadText(dir,
                            "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nColumns 4\n  Index Integer\n"
                            "  Unique Char(10)\n  Transform Float\n  CoordSys Char(5)\nData\n\nPoint 1 2\n",
                            "7,\"u\",1.5,\"c\"\n");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{"7", "u", "1.5", "c"}));

    Cfmt_mapinfoFile file;
    std::vector<ReadObjectResult> again;
    // ReadText hands back just the objects, so the t.mif it left in the directory is read once
    // more with a file object of our own, whose columns and clauses can be looked at.
    ASSERT_EQ(ReadAll(file, dir / "t.mif", again), 1);
    ExpectColumns(file, {{"Index", 2, 0, 0}, {"Unique", 1, 10, 0}, {"Transform", 5, 0, 0}, {"CoordSys", 1, 5, 0}},
                  "clause names");
    EXPECT_TRUE(file.indexColumns.empty());
    EXPECT_TRUE(file.uniqueColumns.empty());
    EXPECT_EQ(file.hasTransform, 0);
    EXPECT_EQ(file.coordSys, "");

    // A column "Data" before a column "Text": the one Point keeps both values.
    objects = ReadText(dir, "Version 300\nDelimiter \",\"\nColumns 2\n  Data Char(10)\n  Text Char(10)\nData\n\nPoint 3 4\n",
                       "\"d\",\"t\"\n");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].type, MIF_POINT);
    EXPECT_EQ(As<Cfmt_mapinfoPoint>(objects[0]).point.x, 3.0);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{"d", "t"}));
}

TEST(MapInfoHeader, ColumnCountsLargerThanTheFileEndAtData)
{
    ScratchDir dir;
    // The count 2000000000 still fits an int, so it is the word Data that ends the list, not an
    // overflow. There is no Delimiter clause, so the MID fields are separated by TAB.
    auto objects = ReadText(dir, "Columns 2000000000\n  A Integer\n  B Char(3)\nData\nPoint 1 1\nPoint 2 2\n", "1\t\"x\"\n2\t\"y\"\n");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].values, (std::vector<std::string>{"2", "y"}));

    // Without "Data" the columns end with the file, and there are no objects.
    objects = ReadText(dir, "Columns 2000000000\n  A Integer\n  B Char(3)", "");
    EXPECT_TRUE(objects.empty());
    Cfmt_mapinfoFile file;
    ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
    // The last column line breaks off at the end of the file without a line end and still counts.
    EXPECT_EQ(file.columns.size(), 2u);
    // Room must grow with the columns found. Reserving by the declared count would ask for
    // 2000000000 entries at once, while growth for two entries stays far below 100.
    EXPECT_EQ(file.columns.capacity() < 100, true);
}

TEST(MapInfoHeader, FilesThatCannotBeReadLeaveNothingOpen)
{
    ScratchDir dir;
    WriteFile(dir / "empty.mif", "");
    std::filesystem::create_directory(dir / "folder.mif");
    // Three ways to fail: a file of no bytes, no file at all, and a directory. On Linux a
    // directory can be opened for reading and fails only at the first read, so a successful open
    // is not proof enough.
    for (const std::string name : {"empty.mif", "missing.mif", "folder.mif"}) {
        Cfmt_mapinfoFile file;
        EXPECT_EQ(file.ReadHeader((dir / name).c_str()), 0) << name;
        EXPECT_FALSE(file.IsOpen()) << name;
        EXPECT_FALSE(file.mid.IsOpen()) << name;
        // A loop of the form "while not IsEnd" therefore does nothing after a failed ReadHeader,
        // even if the caller ignores the result.
        EXPECT_TRUE(file.IsEnd()) << name;
    }
    // A MIF of two bytes opens and holds nothing.
    WriteFile(dir / "two.mif", "Da");
    Cfmt_mapinfoFile file;
    EXPECT_EQ(file.ReadHeader((dir / "two.mif").c_str()), 1);
    // "Da" is only the start of the word Data, so no data section is found and the cursor must go
    // to the end at once.
    file.BeginData();
    EXPECT_TRUE(file.IsEnd());
    EXPECT_EQ(file.ReadObject(), nullptr);
}

TEST(MapInfoHeader, MidPathReplacesOnlyTheExtensionOfTheFileName)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\maps\\roads.mif", "C:\\maps\\roads.mid"},
        {"C:\\maps.old\\roads", "C:\\maps.old\\roads.mid"},
        {"/data/v1.2/roads", "/data/v1.2/roads.mid"},
        {"/data/v1.2/roads.MIF", "/data/v1.2/roads.mid"},
        {"roads", "roads.mid"},
        {"", ".mid"},
        {"a.b.mif", "a.b.mid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cfmt_mapinfoFile::MidPathOf(c.in), c.out) << c.in;
}

TEST(MapInfoHeader, Utilities)
{
    EXPECT_EQ(Cfmt_mapinfoFile::StripQuotes("\"a\""), "a");
    // An opening quote goes even when no closing one follows. A string that is nothing but one
    // quote stays as it is, while two quotes give the empty string.
    EXPECT_EQ(Cfmt_mapinfoFile::StripQuotes("\"a"), "a");
    EXPECT_EQ(Cfmt_mapinfoFile::StripQuotes("\""), "\"");
    EXPECT_EQ(Cfmt_mapinfoFile::StripQuotes("\"\""), "");
    EXPECT_EQ(Cfmt_mapinfoFile::StripParens("(20)"), "20");
    // Empty items are dropped, so positions are not kept, but an item that is no number counts as
    // 0: of ",,1,, 2 ,x" remain 1, 2 and 0.
    EXPECT_EQ(Cfmt_mapinfoFile::ParseIntList(",,1,, 2 ,x"), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(Cfmt_mapinfoFile::ParseDoubleList("1.5,-2e3"), (std::vector<double>{1.5, -2000}));
    // The comma inside the quotes does not split and the quotes go, but the blank before 2 stays.
    // Empty input, on the next line, is one empty field and not an empty list.
    EXPECT_EQ(Cfmt_mapinfoFile::SplitQuoted("\"a,b\",1, 2", ','), (std::vector<std::string>{"a,b", "1", " 2"}));
    EXPECT_EQ(Cfmt_mapinfoFile::SplitQuoted("", ','), (std::vector<std::string>{""}));
}

TEST(MapInfoMid, RecordsEndInAnyLineEndAndKeepQuotedDelimiters)
{
    // Five objects against four MID records, one of them blank, so that the last object finds no
    // record.
    const char* const mifHeader = "Delimiter \",\"\nColumns 3\n  A Integer\n  B Char(10)\n  C Integer\nData\n"
                                  "Point 0 0\nPoint 1 1\nPoint 2 2\nPoint 3 3\nPoint 4 4\n";
    // The same records with each kind of line end. CR LF has to count as one end, or a blank
    // record would follow each real one; in the CR case "\r\r" is two ends and does hold a blank
    // record.
    const struct {
        const char* label;
        std::string mid;
    } cases[] = {
        {"CR LF", "1,\"a,b\",2\r\n12,\"\",3\r\n\r\n4,\"x\",5\r\n"},
        {"LF", "1,\"a,b\",2\n12,\"\",3\n\n4,\"x\",5\n"},
        {"CR", "1,\"a,b\",2\r12,\"\",3\r\r4,\"x\",5\r"},
        {"no final line end", "1,\"a,b\",2\n12,\"\",3\n\n4,\"x\",5"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        auto objects = ReadText(dir, mifHeader, c.mid);
        ASSERT_EQ(objects.size(), 5u) << c.label;
        EXPECT_EQ(objects[0].values, (std::vector<std::string>{"1", "a,b", "2"})) << c.label;
        // A quoted empty value and a blank line both read as empty strings; the record still moves
        // the later ones along, so "4" belongs to the fourth object and not to the third.
        EXPECT_EQ(objects[1].values, (std::vector<std::string>{"12", "", "3"})) << c.label;
        EXPECT_EQ(objects[2].values, (std::vector<std::string>{"", "", ""})) << c.label;   // a blank line
        EXPECT_EQ(objects[3].values, (std::vector<std::string>{"4", "x", "5"})) << c.label;
        // Fewer records than objects: empty values.
        EXPECT_EQ(objects[4].values, (std::vector<std::string>{"", "", ""})) << c.label;
    }
}

TEST(MapInfoMid, FieldsKeepTheirQuotesAndCharValuesUndoubleThem)
{
    ScratchDir dir;
    WriteFile(dir / "t.mif", "Delimiter \",\"\nColumns 3\n  A Integer\n  B Char(10)\n  C Integer\nData\nPoint 0 0\n");
    WriteFile(dir / "t.mid", "1,\"ab\"\"c, d\",\"2\"\n");
    Cfmt_mapinfoFile file;
    ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
    file.BeginData();
    // No call reads the MID record explicitly: after BeginData the first one is already current.
    EXPECT_EQ(file.mid.GetFieldCount(), 3);
    // GetField gives the raw field, with its outer quotes and the doubled inner one. An index past
    // the last field gives an empty string instead of an error.
    EXPECT_EQ(file.mid.GetField(1), "\"ab\"\"c, d\"");
    EXPECT_EQ(file.mid.GetField(7), "");
    // Preset, so that a call which returns 0 can be seen to leave the caller's string alone.
    std::string value = "unchanged";
    EXPECT_EQ(file.GetAttribute(1, value), 1);
    // The raw field "ab""c, d" loses its outer quotes and its doubled quote becomes a single one,
    // since column 1 is a Char.
    EXPECT_EQ(value, "ab\"c, d");
    EXPECT_EQ(file.GetAttribute(2, value), 1);
    EXPECT_EQ(value, "\"2\"");   // other types keep their quotes
    value = "unchanged";
    // Indexes run from 0, so with three columns 3 is the first one out of range.
    EXPECT_EQ(file.GetAttribute(3, value), 0);
    EXPECT_EQ(file.GetAttribute(-1, value), 0);
    EXPECT_EQ(value, "unchanged");
}

TEST(MapInfoMid, MissingOrDamagedMidGivesNoOrPartialValues)
{
    ScratchDir dir;
    const std::string mif = "Delimiter \",\"\nColumns 2\n  A Char(5)\n  B Integer\nData\nPoint 0 0\nPoint 1 1\n";
    // Without the MID no value is given.
    auto objects = ReadText(dir, mif, "", false);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{"<none>", "<none>"}));
    // A MID of 0 bytes cannot be opened: the same.
    objects = ReadText(dir, mif, "");
    EXPECT_EQ(objects[1].values, (std::vector<std::string>{"<none>", "<none>"}));
    // An unterminated quote ends with its line: the rest of the line is one field, and the
    // next record reads as it stands.
    objects = ReadText(dir, mif, "\"abc,1\n\"x\",2\n");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].values, (std::vector<std::string>{"abc,1", ""}));
    EXPECT_EQ(objects[1].values, (std::vector<std::string>{"x", "2"}));
}

TEST(MapInfoMid, CharsetsOtherThanCyrillicAreConvertedToWindows1251)
{
    // Each byte string is put in four places: the column name, the Text string, the font name and
    // the MID value. All four have to be converted alike. Neutral and unknown charsets leave the
    // bytes as they are, and a character without a place in Windows-1251 becomes one question
    // mark, however many bytes it took.
    const struct {
        const char* charset;
        std::string bytes;     // a char value and a text as the file holds them
        std::string expected;  // in Windows-1251
    } cases[] = {
        {"WindowsLatin1", "\x80\xAB", "\x88\xAB"},
        {"UTF-8", "\xD0\x94\xD0\xBE\xD0\xBC\xC3\xA9", "\xC4\xEE\xEC?"},
        {"WindowsCyrillic", "\xC4\xEE\xEC", "\xC4\xEE\xEC"},
        {"Neutral", "\x80\xFF", "\x80\xFF"},
        {"SomethingElse", "\x80\xFF", "\x80\xFF"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        auto objects = ReadText(dir,
                                std::string("Charset \"") + c.charset + "\"\nColumns 1\n  " + c.bytes +
                                    " Char(10)\nData\nText \"" + c.bytes + "\"\n 0 0 1 1\n Font (\"" + c.bytes +
                                    "\",0,0,0)\n",
                                "\"" + c.bytes + "\"\n");
        ASSERT_EQ(objects.size(), 1u) << c.charset;
        EXPECT_EQ(objects[0].values[0], c.expected) << c.charset;
        const auto& text = As<Cfmt_mapinfoText>(objects[0]);
        EXPECT_EQ(text.text, c.expected) << c.charset;
        EXPECT_EQ(text.font.name, c.expected) << c.charset;
        Cfmt_mapinfoFile file;
        ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
        EXPECT_EQ(file.columns[0].name, c.expected) << c.charset;
    }
}

TEST(MapInfoCursor, ObjectsAreFoundWithoutReadingThemAndProgressReachesTheEnd)
{
    ScratchDir dir;
    // The Symbol clause, the region's counts and its coordinates lie between keywords, so the
    // cursor must step over them without taking any for an object.
    WriteFile(dir / "t.mif", "Columns 0\nData\n\nPoint 1 2\n Symbol (35,0,12)\nRegion 1\n 3\n0 0\n1 0\n0 1\n"
                             "Line 0 0 1 1\nNone\n");
    Cfmt_mapinfoFile file;
    EXPECT_TRUE(file.IsEnd());   // before BeginData
    ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
    // A header that was read does not yet place the cursor: until BeginData the file counts as
    // ended, though it holds four objects.
    EXPECT_TRUE(file.IsEnd());
    file.BeginData();
    std::vector<int> types;
    double progress = 0;
    while (!file.IsEnd()) {
        // The type is known from the keyword alone; ReadObject is not called in this loop.
        types.push_back(file.currentType);
        file.NextObject();
        EXPECT_GE(file.progressPercent, progress);
        progress = file.progressPercent;
    }
    EXPECT_EQ(types, (std::vector<int>{MIF_POINT, MIF_REGION, MIF_LINE, MIF_NONE}));
    EXPECT_DOUBLE_EQ(progress, 100.0);
    file.BeginData();   // again from the start
    EXPECT_EQ(file.currentType, MIF_POINT);
    EXPECT_EQ(file.progressPercent, 0.0);
}

TEST(MapInfoCursor, KeywordSearchStopsAndRestores)
{
    ScratchDir dir;
    // No MID is written here, and ReadHeader still returns 1. The keywords differ in case from
    // those searched for below.
    WriteFile(dir / "t.mif", "Version 300 columns 2 DATA x");
    Cfmt_mapinfoFile file;
    ASSERT_EQ(file.ReadHeader((dir / "t.mif").c_str()), 1);
    // ReadHeader has moved the reading position, so the searches start again from the first byte.
    file.Rewind();
    // "columns" is met as the stop word before any Charset, whatever its case. The search then
    // gives 0 and puts the position back, so that a missing clause costs nothing.
    EXPECT_EQ(file.FindKeyword("Charset", {"Columns"}), 0);
    EXPECT_EQ(file.ReadWord(), "Version");   // back where the search began
    // After a hit the position is just behind the keyword, so the next word is the one that
    // follows it.
    EXPECT_EQ(file.FindKeyword("data"), 1);
    EXPECT_EQ(file.ReadWord(), "x");
    EXPECT_EQ(file.ReadWord(), "");
    EXPECT_EQ(file.FindKeyword("Vers"), 0);   // whole words only
}

}  // namespace
