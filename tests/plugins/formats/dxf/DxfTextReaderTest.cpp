// The text DXF reader on hand-made files: version and encoding, line ends and blanks, each
// section's records, damaged files, and the file operations of the feature file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DxfInput.h"
#include "DxfTestSupport.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Version and encoding

TEST(DxfText, VersionAndEncodingFromTheHeader)
{
    struct Case {
        const char* version;
        const char* codePage;   // null: no $DWGCODEPAGE
        int expected;
        const char* encoding;
    };
    // Up to AC1018 the encoding follows $DWGCODEPAGE, and CP1251 stands in when the variable is
    // missing or its name is not accepted, as with ANSI_9999 and DOS866. Letter case does not
    // matter, so ansi_1250 works. From AC1021 to AC1032 it is UTF-8 whatever the code page says. A
    // version outside the list, such as AC1099, reads as 0 but still gets its code page.
    const Case cases[] = {
        {"AC1006", nullptr, 1006, "CP1251"},     {"AC1009", "ANSI_1252", 1009, "CP1252"},
        {"AC1012", "ANSI_1251", 1012, "CP1251"}, {"AC1014", "ansi_1250", 1014, "CP1250"},
        {"AC1015", "ANSI_936", 1015, "CP936"},   {"AC1018", "ANSI_9999", 1018, "CP1251"},
        {"AC1018", "DOS866", 1018, "CP1251"},    {"AC1021", "ANSI_1252", 1021, "UTF-8"},
        {"AC1024", nullptr, 1024, "UTF-8"},      {"AC1027", "ANSI_1251", 1027, "UTF-8"},
        {"AC1032", "ANSI_1252", 1032, "UTF-8"},  {"AC1099", "ANSI_1252", 0, "CP1252"},
        {"R12", nullptr, 0, "CP1251"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, c.version}, {9, "$ACADMAINTVER"}, {70, "6"}};
        if (c.codePage)
            g.insert(g.end(), {{9, "$DWGCODEPAGE"}, {3, c.codePage}});
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}});
        const std::string path = dir / "v.dxf";
        WriteFile(path, TextDxf(g, "\r\n"));
        CDXFFile reader;
        // ReadHeader opens the file and already settles version and encoding; ReadDocument without
        // arguments then goes on with the same file. Version and encoding are checked after both
        // calls, so the full read must not change the answer.
        ASSERT_EQ(reader.ReadHeader(path.c_str()), 1);
        EXPECT_EQ(reader.version, c.expected) << c.version;
        EXPECT_EQ(reader.Encoding(), c.encoding) << c.version << " " << (c.codePage ? c.codePage : "-");
        EXPECT_EQ(reader.IsUtf8(), std::string(c.encoding) == "UTF-8");
        EXPECT_EQ(reader.ReadDocument(), 1);
        EXPECT_EQ(reader.version, c.expected) << c.version;
        EXPECT_EQ(reader.Encoding(), c.encoding);
    }
}

// ---------------------------------------------------------------------------------------------
// Lines

const Groups kSmall = {
    {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$EXTMIN"}, {10, "1.5"}, {20, "-2"},
    {30, "0.25"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "1F"}, {8, "Walls"},
    {10, "1"}, {20, "2"}, {30, "3"}, {11, "4.5"}, {21, "5e3"}, {31, "-6"}, {0, "TEXT"}, {1, "  two  words"},
    {7, ""}, {0, "ENDSEC"}, {0, "EOF"},
};

// One parse with plain LF serves as the reference, and the other spellings of the same groups must
// give the same JSON dump, which covers all dumped fields at once.
TEST(DxfText, LineEndsAndBlanksReadAlike)
{
    CDXFFile reference;
    ASSERT_EQ(ReadText(reference, TextDxf(kSmall, "\n")), 1);
    const std::string expected = DumpJson(reference, 1);
    ASSERT_EQ(reference.entities.size(), 2u);

    std::string mixed;
    std::string blanks;
    int n = 0;
    for (const auto& [code, value] : kSmall) {
        static const char* const ends[] = {"\r\n", "\n", "\r"};
        // The ends rotate for code and value: n = 0 gives CR LF then LF, n = 1 gives LF then CR, n
        // = 2 gives CR then CR LF. The empty value of group 7 falls on n = 22, so an LF and a CR
        // follow each other there and must count as two line ends.
        mixed += std::to_string(code) + ends[n % 3] + value + ends[(n + 1) % 3];
        // Code lines with blanks on either side, a tab among them.
        blanks += (n % 2 ? "\t" : "     ") + std::to_string(code) + (n % 3 ? " " : "") + "\r\n" + value + "\r\n";
        ++n;
    }
    for (const std::string& text : {TextDxf(kSmall, "\r\n"), TextDxf(kSmall, "\r"), mixed, blanks}) {
        CDXFFile reader;
        EXPECT_EQ(ReadText(reader, text), 1);
        EXPECT_EQ(DumpJson(reader, 1), expected);
    }
    // Without a line end after the last line.
    std::string text = TextDxf(kSmall, "\r\n");
    text.resize(text.size() - 2);
    CDXFFile reader;
    EXPECT_EQ(ReadText(reader, text), 1);
    EXPECT_EQ(DumpJson(reader, 1), expected);
}

TEST(DxfText, TextValuesLoseLeadingBlanksOnly)
{
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDxf(kSmall)), 1);
    const DXF_ENTITY& text = reader.entities[1];
    ASSERT_EQ(text.groups.size(), 3u);   // the synthetic 62, 1 and 7
    EXPECT_EQ(text.groups[1].Text(), "two  words");
    EXPECT_EQ(text.groups[2].code, 7);
    EXPECT_EQ(text.groups[2].type, DXF_VALUE_TEXT);
    EXPECT_EQ(text.groups[2].Text(), "");
}

// Lines run across the blocks the file is read in; a CR LF pair split between two blocks is
// one line end.
TEST(DxfText, LinesAcrossReadBlocks)
{
    // A point takes 29 bytes plus its number twice, 39 for a five-digit one, which makes about
    // 1.15 million bytes in all.
    constexpr int kPoints = 30000;   // over 1 MiB
    // The pair is split once at the end of the first block and once at the end of the second, so
    // both the first refill and a later one are covered.
    for (size_t blockEnd : {CDxfInput::kFirstBlockSize, CDxfInput::kFirstBlockSize + CDxfInput::kBlockSize}) {
        std::string head = TextDxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"}}, "\r\n");
        std::string body;
        for (int i = 0; i < kPoints; ++i)
            body += "  0\r\nPOINT\r\n  8\r\nL" + std::to_string(i) + "\r\n 10\r\n" + std::to_string(i) + ".5\r\n";
        // A comment between the sections whose CR ends exactly at the last byte of a block.
        const std::string commentStart = "999\r\n";
        // Counts the bytes ahead of the filler: 68 of head and 5 of "999" with its line end, 73 in
        // all. With a block end of 4096, say, 4022 letters would fill bytes 73 to 4094, putting
        // the CR at 4095 and the LF first in the next block.
        const size_t before = head.size() + commentStart.size();
        // Without this bound the unsigned subtraction below could wrap to a huge length.
        ASSERT_LT(before, blockEnd);
        const std::string comment = commentStart + std::string(blockEnd - 1 - before, 'c') + "\r\n";
        const std::string text = head + comment + TextDxf({{0, "SECTION"}, {2, "ENTITIES"}}, "\r\n") + body +
                                 TextDxf({{0, "ENDSEC"}, {0, "EOF"}}, "\r\n");
        ASSERT_EQ(text[blockEnd - 1], '\r');
        ScratchDir dir;
        WriteFile(dir / "big.dxf", text);
        // The file is read block by block while the memory copy is handed over whole; equal
        // results show that block ends leave no trace.
        CDXFFile fromFile, fromMemory;
        ASSERT_EQ(fromFile.ReadHeader((dir / "big.dxf").c_str()), 1);
        EXPECT_EQ(fromFile.ReadDocument(), 1);
        EXPECT_EQ(ReadText(fromMemory, text), 1);
        ASSERT_EQ(fromFile.entities.size(), static_cast<size_t>(kPoints));
        ASSERT_EQ(fromMemory.entities.size(), static_cast<size_t>(kPoints));
        for (int i = 0; i < kPoints; ++i) {
            const DXF_ENTITY& e = fromFile.entities[static_cast<size_t>(i)];
            ASSERT_EQ(e.layer, "L" + std::to_string(i));
            // The two groups are the colour that the reader adds and the 10; the 8 went to the
            // layer field.
            ASSERT_EQ(e.groups.size(), 2u);
            // Halves are exact in binary, so the values can be compared with ==; a number cut at a
            // block end would come out as another one.
            ASSERT_EQ(e.groups[1].real, i + 0.5);
            ASSERT_EQ(fromMemory.entities[static_cast<size_t>(i)].layer, e.layer);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sections

TEST(DxfText, HeaderVariables)
{
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDxf({
                                  {0, "SECTION"}, {2, "HEADER"},
                                  {9, "$ACADVER"}, {1, "AC1032"},
                                  {9, "$EXTMIN"}, {10, "1"}, {20, "2"}, {30, "3"},
                                  {9, "$LIMMIN"}, {10, "4"}, {20, "5"},
                                  {9, "$REQUIREDVERSIONS"}, {160, "9223372036854775807"},
                                  {9, "$XEDIT"}, {290, "1"},
                                  {9, "$DIMASSOC"}, {280, "2"},
                                  {9, "$MENU"}, {1, ""},
                                  {9, "$ODD"}, {1234, "  kept as text"},
                                  {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"},
                              })),
              1);
    // A 9 starts a variable and the groups up to the next 9 are its values, so $EXTMIN has three
    // groups and $LIMMIN two. The 8 is also the bound of the loop below, which indexes want and
    // header together.
    ASSERT_EQ(reader.header.size(), 8u);
    struct Want {
        const char* name;
        std::vector<int> codes;
    };
    const Want want[] = {{"$ACADVER", {1}},         {"$EXTMIN", {10, 20, 30}}, {"$LIMMIN", {10, 20}},
                         {"$REQUIREDVERSIONS", {160}}, {"$XEDIT", {290}},    {"$DIMASSOC", {280}},
                         {"$MENU", {1}},             {"$ODD", {1234}}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(reader.header[i].name, want[i].name);
        ASSERT_EQ(reader.header[i].groups.size(), want[i].codes.size()) << want[i].name;
        for (size_t k = 0; k < want[i].codes.size(); ++k)
            EXPECT_EQ(reader.header[i].groups[k].code, want[i].codes[k]);
    }
    EXPECT_EQ(reader.header[1].groups[2].real, 3.0);
    // The code picks the type the value is held in: 160 gives 64 bits, 290 gives 32 and 280 gives
    // 16.
    EXPECT_EQ(reader.header[3].groups[0].type, DXF_VALUE_INT64);
    // The largest 64-bit value would come out changed if it went through a double on the way.
    EXPECT_EQ(reader.header[3].groups[0].integer, INT64_MAX);
    EXPECT_EQ(reader.header[4].groups[0].type, DXF_VALUE_INT32);
    EXPECT_EQ(reader.header[5].groups[0].type, DXF_VALUE_INT16);
    EXPECT_EQ(reader.header[6].groups[0].Text(), "");
    EXPECT_EQ(reader.header[7].groups[0].Text(), "kept as text");
    EXPECT_EQ(reader.version, 1032);
}

TEST(DxfText, Classes)
{
    const Groups two = {{0, "SECTION"}, {2, "CLASSES"},
                        {0, "CLASS"}, {1, "ACDBDICTIONARYWDFLT"}, {2, "AcDbDictionaryWithDefault"},
                        {3, "ObjectDBX Classes"}, {90, "0"}, {91, "1"}, {280, "0"}, {281, "0"},
                        {0, "CLASS"}, {1, "WIPEOUT"}, {2, "AcDbWipeout"}, {3, "WipeOut"}, {90, "127"},
                        {280, "0"}, {281, "1"},
                        {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}};
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDxf(two)), 1);
    ASSERT_EQ(reader.classes.size(), 2u);
    EXPECT_EQ(reader.classes[0].recordName, "ACDBDICTIONARYWDFLT");
    EXPECT_EQ(reader.classes[0].className, "AcDbDictionaryWithDefault");
    EXPECT_EQ(reader.classes[0].appName, "ObjectDBX Classes");
    EXPECT_EQ(reader.classes[0].flags, 1);   // 90, then 91: the later one stays
    EXPECT_EQ(reader.classes[1].flags, 127);
    EXPECT_EQ(reader.classes[1].isEntity, 1);

    // A class whose first group is not its record name drops every class.
    Groups bad = two;
    // Position 11 is right behind the 0 group of the second class: 2 groups open the section and 8
    // make up the first class, so that 0 is at index 10. The read still returns 1, but even the
    // first class, which was whole, is gone.
    bad.insert(bad.begin() + 11, {{0, "CLASS"}, {2, "NoRecordName"}});
    CDXFFile dropped;
    EXPECT_EQ(ReadText(dropped, TextDxf(bad)), 1);
    EXPECT_TRUE(dropped.classes.empty());
}

// Gives only the table itself, from TABLE to ENDTAB; Tables puts it into a section. The handle is
// H plus the name, so it shows which table a value came from.
Groups Table(const std::string& name, const Groups& entries)
{
    Groups g = {{0, "TABLE"}, {2, name}, {5, "H" + name}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "1"}};
    g.insert(g.end(), entries.begin(), entries.end());
    g.push_back({0, "ENDTAB"});
    return g;
}

std::string Tables(const std::vector<Groups>& tables)
{
    Groups g = {{0, "SECTION"}, {2, "TABLES"}};
    for (const Groups& t : tables)
        g.insert(g.end(), t.begin(), t.end());
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}});
    return TextDxf(g);
}

TEST(DxfText, NineTablesInFileOrder)
{
    const char* const names[] = {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE", "BLOCK_RECORD"};
    std::vector<Groups> tables;
    for (const char* name : names)
        tables.push_back(Table(name, {{0, name}, {5, "E1"}, {330, "H"}, {100, "AcDbSymbolTableRecord"}, {2, "one"}}));
    // A tenth table is read and dropped.
    tables.push_back(Table("EXTRA", {{0, "LAYER"}, {2, "lost"}}));
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, Tables(tables)), 1);
    ASSERT_EQ(reader.tables.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(reader.tables[i].name, names[i]);
        EXPECT_EQ(reader.tables[i].handle, std::string("H") + names[i]);
        EXPECT_EQ(reader.tables[i].subclass, "AcDbSymbolTable");
        EXPECT_EQ(reader.tables[i].maxEntries, 1);
        ASSERT_EQ(reader.tables[i].entries.size(), 1u);
        EXPECT_EQ(reader.tables[i].entries[0].kind, names[i]);
        EXPECT_EQ(reader.tables[i].entries[0].handle, "E1");
        EXPECT_EQ(reader.tables[i].entries[0].owner, "H");
        EXPECT_EQ(reader.tables[i].entries[0].subclass, "AcDbSymbolTableRecord");
        // The 5, the 330 and the 100 went to fields of their own, which leaves only the 2.
        ASSERT_EQ(reader.tables[i].entries[0].groups.size(), 1u);
        EXPECT_EQ(reader.tables[i].entries[0].groups[0].Text(), "one");
    }
}

TEST(DxfText, TableHeadAndEntries)
{
    const Groups dimstyle = {
        {0, "TABLE"}, {2, "DIMSTYLE"}, {5, "A"}, {102, "{ACAD_XDICTIONARY"}, {360, "B"}, {102, "}"}, {330, "0"},
        {100, "AcDbSymbolTable"}, {70, "3"}, {100, "AcDbDimStyleTable"}, {71, "1"}, {340, "27"},
        // An entry with its handle in 105, a reactor bracket and xdata.
        {0, "DIMSTYLE"}, {105, "27"}, {102, "{ACAD_REACTORS"}, {330, "A"}, {102, "}"}, {330, "A"},
        {100, "AcDbSymbolTableRecord"}, {100, "AcDbDimStyleTableRecord"}, {2, "Standard"}, {70, "0"},
        {330, "in the list"},
        // A record kind outside the nine: read to its next 0 and dropped.
        {0, "MYSTYLE"}, {2, "dropped"}, {70, "0"},
        // An entry without a handle: its first group goes to the list.
        {0, "DIMSTYLE"}, {2, "NoHandle"}, {70, "0"},
        {0, "ENDTAB"}};
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, Tables({dimstyle})), 1);
    const DXF_TABLE& t = reader.tables[0];
    EXPECT_EQ(t.name, "DIMSTYLE");
    EXPECT_EQ(t.handle, "A");
    EXPECT_EQ(t.xdictName, "{ACAD_XDICTIONARY");
    EXPECT_EQ(t.xdictHandle, "B");
    EXPECT_EQ(t.owner, "0");
    EXPECT_EQ(t.subclass, "AcDbSymbolTable");
    // The 70 of the head is kept as written and not counted: it says 3 while two entries remain.
    // The groups behind it in the head, a second 100, 71 and 340, do not change the fields checked
    // above.
    EXPECT_EQ(t.maxEntries, 3);
    // Three records went in. MYSTYLE is dropped without ending the table, so the entry behind it
    // is still read.
    ASSERT_EQ(t.entries.size(), 2u);
    const DXF_TABLE_ENTRY& e = t.entries[0];
    EXPECT_EQ(e.handle, "27");
    EXPECT_EQ(e.app.name, "{ACAD_REACTORS");
    // A table entry keeps the closing brace as a group of its bracket. Blocks and entities drop
    // it, as their tests show, so their lists are one shorter.
    ASSERT_EQ(e.app.groups.size(), 2u);   // the inner 330 and the closing brace
    EXPECT_EQ(e.app.groups[1].Text(), "}");
    // The 330 inside the bracket belongs to the application group, the first one behind it is the
    // owner, and the one after 2 and 70 goes to the list.
    EXPECT_EQ(e.owner, "A");
    EXPECT_EQ(e.subclass, "AcDbSymbolTableRecord");
    ASSERT_EQ(e.groups.size(), 4u);
    EXPECT_EQ(e.groups[0].Text(), "AcDbDimStyleTableRecord");
    EXPECT_EQ(e.groups[3].Text(), "in the list");
    const DXF_TABLE_ENTRY& noHandle = t.entries[1];
    // Without a 5 or a 105 the handle stays empty, and the 2 and the 70 both go to the list, so
    // nothing is lost.
    EXPECT_EQ(noHandle.handle, "");
    ASSERT_EQ(noHandle.groups.size(), 2u);
    EXPECT_EQ(noHandle.groups[0].Text(), "NoHandle");
}

// The first block fills its own fields up to its first entity, then takes entities until ENDBLK,
// whose groups go to the end part apart from the 330. The second block has neither entities nor a
// path.
TEST(DxfText, Blocks)
{
    const Groups blocks = {
        {0, "SECTION"}, {2, "BLOCKS"},
        {0, "BLOCK"}, {5, "20"}, {102, "{ACAD_XDICTIONARY"}, {360, "21"}, {102, "}"}, {330, "1F"},
        {100, "AcDbEntity"}, {67, "1"}, {8, "0"}, {100, "AcDbBlockBegin"}, {2, "Door"}, {70, "4"},
        {10, "1"}, {20, "2"}, {30, "3"}, {3, "Door"}, {1, "door.dwg"}, {4, "A door"},
        {0, "LINE"}, {8, "0"}, {10, "1"}, {20, "1"}, {11, "2"}, {21, "1"},
        {0, "NOTAKIND"}, {8, "0"}, {10, "7"},
        {0, "CIRCLE"}, {10, "0"}, {20, "0"}, {40, "1"},
        {0, "ENDBLK"}, {5, "22"}, {330, "2F"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockEnd"},
        // A 1 that does not follow the 3 is no path.
        {0, "BLOCK"}, {2, "Two"}, {1, "not a path"}, {3, "Two"}, {0, "ENDBLK"},
        {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}};
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDxf(blocks)), 1);
    ASSERT_EQ(reader.blocks.size(), 2u);
    const DXF_BLOCK& b = reader.blocks[0];
    EXPECT_EQ(b.handle, "20");
    EXPECT_EQ(b.app.name, "{ACAD_XDICTIONARY");
    ASSERT_EQ(b.app.groups.size(), 1u);   // the closing group is dropped
    EXPECT_EQ(b.owner, "2F");             // the ENDBLK's 330 lands here too
    EXPECT_EQ(b.entitySubclass, "AcDbEntity");
    EXPECT_EQ(b.paperSpace, 1);
    EXPECT_EQ(b.subclass, "AcDbBlockBegin");
    EXPECT_EQ(b.name, "Door");
    EXPECT_EQ(b.flags, 4);
    EXPECT_EQ(b.base[2], 3.0);
    EXPECT_EQ(b.name2, "Door");
    // The 1 is a path here because it comes right behind the 3. In the second block the 1 comes
    // before the 3, so xrefPath stays empty there.
    EXPECT_EQ(b.xrefPath, "door.dwg");
    EXPECT_EQ(b.description, "A door");
    ASSERT_EQ(b.entities.size(), 3u);
    EXPECT_EQ(b.entities[0].name, "LINE");
    // The five are the added colour, 10, 20, 11 and 21; the 8 is the layer and not in the list.
    EXPECT_EQ(b.entities[0].groups.size(), 5u);
    // A name outside the kind table keeps only its name; the next entity reads normally.
    EXPECT_EQ(b.entities[1].name, "NOTAKIND");
    // Not even the colour that the reader adds to the LINE and the CIRCLE is here; the 8 and the
    // 10 are read past.
    EXPECT_TRUE(b.entities[1].groups.empty());
    EXPECT_EQ(b.entities[1].layer, "");
    EXPECT_EQ(b.entities[2].name, "CIRCLE");
    EXPECT_EQ(b.entities[2].groups.size(), 4u);
    EXPECT_EQ(b.end.handle, "22");
    EXPECT_EQ(b.end.entitySubclass, "AcDbEntity");
    EXPECT_EQ(b.end.subclass, "AcDbBlockEnd");
    EXPECT_EQ(reader.blocks[1].xrefPath, "");
    EXPECT_TRUE(reader.blocks[1].entities.empty());
}

// Groups with a field of their own stay out of the list, and most others go to it in file order,
// extended data behind the geometry included. The 330 with 99 sits inside the bracket, so it must
// not become the owner.
TEST(DxfText, EntityCommonFields)
{
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDrawing({
                                   {0, "LINE"}, {5, "2A"}, {102, "{ACAD_REACTORS"}, {330, "99"}, {102, "}"},
                                   {330, "1F"}, {100, "AcDbEntity"}, {67, "1"}, {410, "Layout1"}, {8, "Walls"},
                                   {6, "DASHED"}, {347, "EE"}, {62, "3"}, {370, "25"}, {48, "0.5"}, {60, "1"},
                                   {92, "16"}, {310, "0102"}, {310, "AB"}, {420, "16711680"}, {430, "red"},
                                   {440, "33554432"}, {284, "2"}, {390, "F"}, {100, "AcDbLine"}, {10, "1"},
                                   {20, "2"}, {30, "0"}, {11, "3"}, {21, "4"}, {31, "0"},
                                   {1001, "APP"}, {1000, "data"},
                               })),
              1);
    ASSERT_EQ(reader.entities.size(), 1u);
    const DXF_ENTITY& e = reader.entities[0];
    EXPECT_EQ(e.name, "LINE");
    EXPECT_EQ(e.handle, "2A");
    EXPECT_EQ(e.owner, "1F");
    EXPECT_EQ(e.app.name, "{ACAD_REACTORS");
    ASSERT_EQ(e.app.groups.size(), 1u);
    EXPECT_EQ(e.subclass, "AcDbEntity");
    EXPECT_EQ(e.paperSpace, 1);
    EXPECT_EQ(e.layoutName, "Layout1");
    EXPECT_EQ(e.layer, "Walls");
    EXPECT_EQ(e.linetype, "DASHED");
    EXPECT_EQ(e.material, "EE");
    EXPECT_EQ(e.colour, 3);
    EXPECT_EQ(e.lineweight, 25);
    EXPECT_EQ(e.linetypeScale, 0.5);
    EXPECT_EQ(e.visibility, 1);
    // proxySize is the 92 as given, not a measured length: it says 16 although the two 310 lines
    // joined hold only six characters.
    EXPECT_EQ(e.proxySize, 16);
    EXPECT_EQ(e.proxyData, "0102AB");
    EXPECT_EQ(e.trueColour, 16711680);
    EXPECT_EQ(e.colourName, "red");
    EXPECT_EQ(e.transparency, 33554432);
    EXPECT_EQ(e.shadowMode, 2);
    // The list: the synthetic BYLAYER colour (a float), the later 100 and every other group;
    // no common group, no bracket group, no 390.
    const std::vector<int> codes = {62, 100, 10, 20, 30, 11, 21, 31, 1001, 1000};
    ASSERT_EQ(e.groups.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(e.groups[i].code, codes[i]);
    // The entity's own 62 went to the colour field as 3, so this one was added by the reader.
    // DumpEntity recognises it by just these marks: first place, code 62 and a real value.
    EXPECT_EQ(e.groups[0].type, DXF_VALUE_REAL);
    EXPECT_EQ(e.groups[0].real, 256.0);
    EXPECT_EQ(e.groups[1].Text(), "AcDbLine");
}

// Handles keep 15 bytes and layers 255. Longer values are cut and the read still succeeds: 20
// letters shrink to 15, and 300 to 255.
TEST(DxfText, FixedFieldsKeepTheirWidth)
{
    const std::string longHandle(20, 'A');
    const std::string longLayer(300, 'L');
    // "Ж" is two bytes in UTF-8: a cut never splits it.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "Ж";
    for (const char* version : {"AC1015", "AC1021"}) {
        CDXFFile reader;
        ASSERT_EQ(ReadText(reader, TextDrawing({{0, "LINE"}, {5, longHandle}, {8, longLayer}, {0, "POINT"},
                                                {8, "x" + cyrillic}},
                                               version)),
                  1);
        EXPECT_EQ(reader.entities[0].handle, longHandle.substr(0, 15));
        EXPECT_EQ(reader.entities[0].layer, longLayer.substr(0, 255));
        const std::string_view layer = reader.entities[1].layer;
        if (std::string(version) == "AC1021")
            EXPECT_EQ(layer, "x" + cyrillic.substr(0, 254));   // 255 bytes would end inside a letter
        else
            EXPECT_EQ(layer, ("x" + cyrillic).substr(0, 255));
    }
}

TEST(DxfText, SectionsAnywhereAndNothingAfterEntities)
{
    // An unknown section, ENTITIES before BLOCKS, and garbage after ENTITIES that is never read.
    const std::string text = TextDxf({{999, "written by hand"},
                                      {0, "SECTION"}, {2, "THUMBNAILIMAGE"}, {90, "3"}, {310, "AABBCC"}, {0, "ENDSEC"},
                                      {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1018"}, {0, "ENDSEC"},
                                      {0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {10, "1"}, {0, "ENDSEC"},
                                      {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "X"}, {0, "ENDBLK"},
                                      {0, "ENDSEC"}}) +
                             "this is no DXF\n";
    CDXFFile reader;
    // The last line of the text is not a group at all, so a result of 1 shows that reading stopped
    // at the ENDSEC of ENTITIES.
    EXPECT_EQ(ReadText(reader, text), 1);
    EXPECT_EQ(reader.version, 1018);
    EXPECT_EQ(reader.entities.size(), 1u);
    // The BLOCKS section is well formed; no block is found only because the section stands behind
    // ENTITIES.
    EXPECT_TRUE(reader.blocks.empty());
    // An ENTITIES section that holds only ENDSEC.
    CDXFFile empty;
    EXPECT_EQ(ReadText(empty, TextDrawing({})), 1);
    EXPECT_TRUE(empty.entities.empty());
    // A drawing without ENTITIES that ends with its EOF group is whole.
    CDXFFile noEntities;
    // The EOF group makes the difference: the same text without it is the case "ends before
    // ENTITIES" in the BrokenFiles test, and that gives 0.
    EXPECT_EQ(ReadText(noEntities, TextDxf({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}, {0, "EOF"}})), 1);
}

// A damaged file gives 0 but keeps the entities that were finished before the damage. An entity is
// finished once the 0 group behind it has been read.
TEST(DxfText, BrokenFiles)
{
    const std::string whole = TextDrawing({{0, "LINE"}, {10, "1"}, {0, "POINT"}, {10, "2"}});
    std::string badCode = TextDrawing({{0, "LINE"}, {10, "1"}});
    // The new code line still begins with a digit, so a parser that stops at the first other
    // character would take it for 1. The reader has to refuse the line as a whole.
    badCode.replace(badCode.find(" 10\n"), 3, "1x0");
    struct Case {
        const char* what;
        std::string text;
        size_t entities;   // read before the damage
    };
    // In "ends inside ENTITIES" the cut comes 6 characters after the start of POINT, five letters
    // and the LF. LINE was closed by that 0 group and counts; POINT was never closed and does not.
    // The bad code and the one out of range come while LINE is still open, so those cases expect 0
    // entities.
    const Case cases[] = {
        {"empty", "", 0},
        {"not DXF", "Hello, world!\nThis is text.\n", 0},
        {"numbers only", "1\n2\n3\n4\n", 0},
        {"ends after a code line", TextDxf({{0, "SECTION"}, {2, "HEADER"}}) + "  9\n", 0},
        {"ends inside ENTITIES", whole.substr(0, whole.find("POINT") + 6), 1},
        {"ends before ENTITIES", TextDxf({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}}), 0},
        {"code line not an integer", badCode, 0},
        {"code line out of range", TextDrawing({{0, "LINE"}, {70000, "1"}}), 0},
        {"no ENDSEC", TextDxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {10, "1"}, {0, "POINT"}}), 1},
    };
    for (const Case& c : cases) {
        CDXFFile reader;
        EXPECT_EQ(ReadText(reader, c.text), 0) << c.what;
        EXPECT_EQ(reader.entities.size(), c.entities) << c.what;
    }
}

// Groups whose code lies outside every range keep their value line as text.
TEST(DxfText, UnknownCodesKeepTheirLine)
{
    CDXFFile reader;
    ASSERT_EQ(ReadText(reader, TextDrawing({{0, "LINE"}, {1234, "  12.5"}, {10, "1"}})), 1);
    ASSERT_EQ(reader.entities[0].groups.size(), 3u);
    EXPECT_EQ(reader.entities[0].groups[1].code, 1234);
    // The value looks like a number but stays text, and the 10 behind it still reads as 1.0, so
    // the pairs of lines are still in step.
    EXPECT_EQ(reader.entities[0].groups[1].Text(), "12.5");
    EXPECT_EQ(reader.entities[0].groups[2].real, 1.0);
}

// ---------------------------------------------------------------------------------------------
// The file operations

TEST(DxfText, OpenResetAndWrite)
{
    ScratchDir dir;
    {
        CDXFFile reader;
        EXPECT_EQ(reader.ReadHeader((dir / "missing.dxf").c_str()), 0);
        EXPECT_EQ(reader.File(), -1);
        // Opening a folder for reading works on Linux, so the reader has to refuse it itself and
        // must not keep the descriptor.
        EXPECT_EQ(reader.ReadHeader(dir.Path().c_str()), 0);   // a folder
        EXPECT_EQ(reader.File(), -1);
        EXPECT_EQ(reader.IsEnd(), 1);
        reader.Reset();   // nothing opened: does nothing
        reader.Reset();
        EXPECT_EQ(reader.WriteObject(nullptr), 1);
    }
    const std::string path = dir / "d.dxf";
    WriteFile(path, TextDrawing({{0, "LINE"}, {10, "1"}, {0, "NOTAKIND"}}));
    CDXFFile reader;
    ASSERT_EQ(reader.ReadHeader(path.c_str()), 1);
    EXPECT_EQ(OpenDescriptorsOf(path), 1);
    ASSERT_EQ(reader.ReadDocument(), 1);
    // IsEnd follows the last ReadObject: it is 1 after BeginData, 0 once an object came back, and
    // 1 again after the entity without a kind. ReadObject works on currentEntity, so that is set
    // before the call.
    reader.BeginData();
    EXPECT_EQ(reader.IsEnd(), 1);
    reader.currentEntity = &reader.entities[0];
    ASSERT_NE(reader.ReadObject(), nullptr);
    EXPECT_EQ(reader.IsEnd(), 0);
    EXPECT_EQ(reader.currentKind, DXF_KIND_LINE);
    reader.FreeObject();
    EXPECT_EQ(reader.currentObject, nullptr);
    reader.FreeObject();   // nothing to free
    reader.currentEntity = &reader.entities[1];
    EXPECT_EQ(reader.ReadObject(), nullptr);
    EXPECT_EQ(reader.currentKind, DXF_KIND_NONE);
    EXPECT_EQ(reader.IsEnd(), 1);
    // Reset frees the drawing and keeps the file, which reads again.
    reader.Reset();
    reader.Reset();
    EXPECT_TRUE(reader.entities.empty());
    EXPECT_EQ(OpenDescriptorsOf(path), 1);
    // The first read went through the file already, so the second has to go back to the start by
    // itself.
    EXPECT_EQ(reader.ReadDocument(), 1);
    EXPECT_EQ(reader.entities.size(), 2u);
    // A file handed on stays open after the reader is gone.
    const int file = reader.ReleaseFile();
    {
        CDXFFile other;
        // The second reader only borrows the descriptor: it reads the drawing from the start
        // although the file was read before, and its destructor leaves the file open. The test
        // owns the descriptor since ReleaseFile and closes it below.
        EXPECT_EQ(other.ReadDocument(file), 1);
        EXPECT_EQ(other.entities.size(), 2u);
    }
    EXPECT_EQ(OpenDescriptorsOf(path), 1);
    ::close(file);
    EXPECT_EQ(OpenDescriptorsOf(path), 0);

    // WriteHeader creates a new file and refuses an existing one.
    const std::string out = dir / "out.dxf";
    {
        CDXFFile writer;
        ASSERT_EQ(writer.WriteHeader(out.c_str()), 1);
        EXPECT_GE(writer.File(), 0);
        // The eight bytes are "  0", LF, "EOF" and LF. The same text is expected at the end of the
        // test, which shows that the refused second WriteHeader did not empty the file.
        EXPECT_EQ(::write(writer.File(), "  0\nEOF\n", 8), 8);
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));
    }
    EXPECT_EQ(OpenDescriptorsOf(out), 0);   // closed with the reader
    CDXFFile again;
    EXPECT_EQ(again.WriteHeader(out.c_str()), 0);
    EXPECT_EQ(ReadFile(out), "  0\nEOF\n");
}

}  // namespace
