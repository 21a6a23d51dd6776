// The binary DXF reader on hand-made files: value widths by group code, chunks, table entries
// without handles, the narrower fixed fields, unknown sections and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DxfTestSupport.h"

namespace {

// Writes a complete HEADER section with $ACADVER as its one variable, which is why tests that use
// it can expect a header of size 1. The builder comes back by reference, so further groups are
// appended to the same bytes.
BinaryDxf& Header(BinaryDxf& b, const char* version = "AC1015")
{
    return b.Text(0, "SECTION").Text(2, "HEADER").Text(9, "$ACADVER").Text(1, version).Text(0, "ENDSEC");
}

BinaryDxf& OpenEntities(BinaryDxf& b) { return b.Text(0, "SECTION").Text(2, "ENTITIES"); }
// Closes both the section and the file. BrokenFiles leaves this call out on purpose, so that its
// damaged bytes stand last.
BinaryDxf& CloseEntities(BinaryDxf& b) { return b.Text(0, "ENDSEC").Text(0, "EOF"); }

// The binary format stores no value lengths, so the reader must derive each width from the group
// code. One wrong width shifts everything behind it, so the LINE checks at the end also test the
// widths of the header values.
TEST(DxfBinary, ValueWidthsByCode)
{
    BinaryDxf b;
    b.Text(0, "SECTION").Text(2, "HEADER").Text(9, "$ACADVER").Text(1, "AC1018");
    b.Text(9, "$XEDIT").Byte(290, 1);            // one byte
    b.Text(9, "$DIMASSOC").Int16(280, 2);        // two bytes
    b.Text(9, "$REQUIREDVERSIONS").Code(160).Raw(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    b.Text(9, "$EXTMIN").Real(10, 1.25).Real(20, -2.5).Real(30, 1e300);
    b.Text(9, "$HANDSEED").Text(5, "20000");
    b.Text(0, "ENDSEC");
    OpenEntities(b);
    // Code 62 is written as two bytes and 420 as four, and both end up in fields of the entity.
    // The two reals and the 1070 and 1071 integers stay in the group list, at indices 1 to 4.
    b.Text(0, "LINE").Text(5, "1A").Text(8, "0").Int16(62, 5).Int32(420, 0x123456).Real(10, 0.1).Real(20, 0.2)
        .Int16(1070, -3).Int32(1071, -70000);
    CloseEntities(b);
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    ASSERT_EQ(reader.header.size(), 6u);
    // The value takes one byte in the file but is held as a 32-bit integer, so the stored type
    // does not tell the width that was read.
    EXPECT_EQ(reader.header[1].groups[0].type, DXF_VALUE_INT32);
    EXPECT_EQ(reader.header[1].groups[0].integer, 1);
    EXPECT_EQ(reader.header[2].groups[0].type, DXF_VALUE_INT16);
    EXPECT_EQ(reader.header[2].groups[0].integer, 2);
    // The bytes 01 to 08 are in little-endian order: the first is the lowest, giving
    // 0x0807060504030201.
    EXPECT_EQ(reader.header[3].groups[0].integer, 0x0807060504030201);
    EXPECT_EQ(reader.header[4].groups[2].real, 1e300);
    EXPECT_EQ(reader.header[5].groups[0].Text(), "20000");
    EXPECT_EQ(reader.version, 1018);
    ASSERT_EQ(reader.entities.size(), 1u);
    const DXF_ENTITY& e = reader.entities[0];
    EXPECT_EQ(e.colour, 5);
    EXPECT_EQ(e.trueColour, 0x123456);
    ASSERT_EQ(e.groups.size(), 5u);
    EXPECT_EQ(e.groups[1].real, 0.1);
    EXPECT_EQ(e.groups[3].integer, -3);
    EXPECT_EQ(e.groups[4].integer, -70000);
}

// Gradient values 450-459 are four bytes: the LINE after a gradient HATCH is read in step.
TEST(DxfBinary, GradientHatchThenLine)
{
    BinaryDxf b;
    Header(b, "AC1032");
    OpenEntities(b);
    b.Text(0, "HATCH").Text(5, "30").Text(100, "AcDbEntity").Text(8, "0").Text(100, "AcDbHatch")
        .Real(10, 0).Real(20, 0).Real(30, 0).Text(2, "SOLID").Int16(70, 1).Int16(71, 0).Int32(91, 0)
        .Int16(75, 1).Int16(76, 1).Int32(98, 0)
        .Int32(450, 1).Int32(451, 0).Int32(452, 0).Int32(453, 2).Real(460, 0.5).Real(461, 0).Real(462, 1)
        .Real(463, 0).Text(470, "LINEAR");
    b.Text(0, "LINE").Text(5, "31").Text(8, "0").Real(10, 1.5).Real(20, 2.5).Real(30, 3.5).Real(11, -4.5)
        .Real(21, 5.5).Real(31, 6.5);
    CloseEntities(b);
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    ASSERT_EQ(reader.entities.size(), 2u);
    // ReadObject builds its record from the entity that currentEntity points to, so the pointer
    // must be set before each call. The cast to the HATCH record holds only because entity 0 is
    // the HATCH.
    reader.currentEntity = &reader.entities[0];
    auto* hatch = static_cast<DXF_HATCH_RECORD*>(reader.ReadObject());
    ASSERT_NE(hatch, nullptr);
    EXPECT_EQ(hatch->gradient450, 1);
    EXPECT_EQ(hatch->gradient453, 2);
    EXPECT_EQ(hatch->gradient460, 0.5);
    EXPECT_EQ(hatch->gradientName, "LINEAR");
    reader.currentEntity = &reader.entities[1];
    auto* line = static_cast<DXF_LINE_RECORD*>(reader.ReadObject());
    ASSERT_NE(line, nullptr);
    // The six coordinates all differ, so a shifted or swapped value cannot pass unnoticed.
    EXPECT_EQ(line->start.x, 1.5);
    EXPECT_EQ(line->start.y, 2.5);
    EXPECT_EQ(line->start.z, 3.5);
    EXPECT_EQ(line->end.x, -4.5);
    EXPECT_EQ(line->end.y, 5.5);
    EXPECT_EQ(line->end.z, 6.5);
}

// Binary chunks (a length byte, then bytes) are kept as the hexadecimal text a text file holds,
// and the proxy graphics lines of an entity join like text lines.
TEST(DxfBinary, ChunksAsHexText)
{
    BinaryDxf b;
    Header(b);
    OpenEntities(b);
    // The lengths are given explicitly because these chunks contain zero bytes, at which a plain C
    // string would end. The last chunk is empty and must still give a group of its own.
    b.Text(0, "LINE").Chunk(310, std::string("\x00\x01\xab", 3)).Chunk(310, "\xff").Text(1001, "APP")
        .Chunk(1004, std::string("\x10\x00\x20", 3)).Chunk(311, "");
    CloseEntities(b);
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    const DXF_ENTITY& e = reader.entities[0];
    // 00 01 AB from the first chunk and FF from the second join in file order, in capitals and
    // without a separator.
    EXPECT_EQ(e.proxyData, "0001ABFF");
    ASSERT_EQ(e.groups.size(), 4u);
    EXPECT_EQ(e.groups[2].Text(), "100020");
    EXPECT_EQ(e.groups[3].code, 311);
    EXPECT_EQ(e.groups[3].Text(), "");
}

// A table entry without a handle: the group read in its place is kept, and the entries after
// it are intact.
TEST(DxfBinary, TableEntryWithoutHandle)
{
    BinaryDxf b;
    Header(b);
    b.Text(0, "SECTION").Text(2, "TABLES").Text(0, "TABLE").Text(2, "LAYER").Text(5, "2").Text(330, "0")
        .Text(100, "AcDbSymbolTable").Int16(70, 3);
    b.Text(0, "LAYER").Text(5, "10").Text(330, "2").Text(100, "AcDbSymbolTableRecord")
        .Text(100, "AcDbLayerTableRecord").Text(2, "0").Int16(70, 0).Int16(62, 7).Text(6, "CONTINUOUS");
    // Group 2 stands where the other entries have their handle. The reader has already consumed it
    // when it finds that out, so it must keep the value as the first group; dropping it would lose
    // the layer's name.
    b.Text(0, "LAYER").Text(2, "NoHandle").Int16(70, 0).Int16(62, 1).Text(6, "CONTINUOUS");
    b.Text(0, "LAYER").Text(5, "12").Text(330, "2").Text(100, "AcDbSymbolTableRecord")
        .Text(100, "AcDbLayerTableRecord").Text(2, "Walls").Int16(70, 0).Int16(62, 3).Text(6, "DASHED")
        .Byte(290, 1).Int16(370, -3);
    b.Text(0, "ENDTAB").Text(0, "ENDSEC");
    OpenEntities(b);
    CloseEntities(b);
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    const DXF_TABLE& t = reader.tables[0];
    EXPECT_EQ(t.name, "LAYER");
    EXPECT_EQ(t.maxEntries, 3);
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[1].handle, "");
    ASSERT_EQ(t.entries[1].groups.size(), 4u);
    EXPECT_EQ(t.entries[1].groups[0].Text(), "NoHandle");
    const DXF_TABLE_ENTRY& walls = t.entries[2];
    EXPECT_EQ(walls.handle, "12");
    EXPECT_EQ(walls.subclass, "AcDbSymbolTableRecord");
    // Handle, owner and the first 100 group go to fields. The second 100 group, the name, 70, 62,
    // 6, 290 and 370 remain, seven in all, so the name is at index 1 and the colour at index 3.
    ASSERT_EQ(walls.groups.size(), 7u);
    EXPECT_EQ(walls.groups[1].Text(), "Walls");
    EXPECT_EQ(walls.groups[3].integer, 3);
    EXPECT_EQ(walls.groups[6].integer, -3);
}

// Values longer than their field are cut, but read to their terminator, so the next group starts
// in the right place. The handle keeps 7 of 11 characters, the owner 9 of 12, the subclass 11 of
// 16 and the material 3 of 5.
TEST(DxfBinary, NarrowerFieldsAndBytesKept)
{
    BinaryDxf b;
    Header(b, "AC1015");
    OpenEntities(b);
    b.Text(0, "TEXT").Text(5, "123456789AB").Text(330, "ABCDEFGHIJKL").Text(100, "AcDbEntityLonger")
        .Text(347, "ABCDE").Text(8, "Layer").Text(100, "AcDbText").Text(1, "\xd0\x9f\xd1\x80\xd0\xb8").Text(1000, "  lead");
    CloseEntities(b);
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    const DXF_ENTITY& e = reader.entities[0];
    EXPECT_EQ(e.handle, "1234567");
    EXPECT_EQ(e.owner, "ABCDEFGHI");
    EXPECT_EQ(e.subclass, "AcDbEntityL");
    EXPECT_EQ(e.material, "ABC");
    reader.currentEntity = &e;
    auto* text = static_cast<DXF_TEXT_RECORD*>(reader.ReadObject());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "\xd0\x9f\xd1\x80\xd0\xb8");   // UTF-8 bytes stay bytes
    // Texts of binary files keep their leading blanks: only text lines lose them.
    EXPECT_EQ(e.groups.back().Text(), "  lead");
}

// An unknown section name ends the reading with false; what was read stays.
TEST(DxfBinary, UnknownSectionStopsTheReading)
{
    BinaryDxf b;
    Header(b, "AC1015");
    b.Text(0, "SECTION").Text(2, "CLASSES").Text(0, "CLASS").Text(1, "A").Text(2, "B").Text(3, "C")
        .Int32(90, 0).Int32(91, 0).Int16(280, 0).Int16(281, 1).Text(0, "ENDSEC");
    b.Text(0, "SECTION").Text(2, "TABLES").Text(0, "TABLE").Text(2, "LTYPE").Int16(70, 0).Text(0, "ENDTAB")
        .Text(0, "ENDSEC");
    // OBJECTS is the section the reader does not know. ENTITIES is placed behind it, so an empty
    // entity list shows that reading really stopped here.
    b.Text(0, "SECTION").Text(2, "OBJECTS").Text(0, "DICTIONARY").Text(0, "ENDSEC");
    OpenEntities(b);
    b.Text(0, "LINE");
    CloseEntities(b);
    CDXFBinaryFile reader;
    EXPECT_EQ(ReadBinary(reader, b.Bytes()), 0);
    EXPECT_EQ(reader.header.size(), 1u);
    ASSERT_EQ(reader.classes.size(), 1u);
    // The 1 comes from group 281, as the other numbers of this class are all 0.
    EXPECT_EQ(reader.classes[0].isEntity, 1);
    EXPECT_EQ(reader.tables[0].name, "LTYPE");
    EXPECT_TRUE(reader.entities.empty());
}

TEST(DxfBinary, BrokenFiles)
{
    // Builds a sound file up to and including a POINT, then adds the given bytes raw. The damage
    // therefore starts exactly at a group boundary, and the caller must supply the ending if there
    // is to be one.
    auto drawing = [](const std::string& entityBytes) {
        BinaryDxf b;
        Header(b);
        OpenEntities(b);
        b.Text(0, "POINT").Real(10, 1);
        b.Raw(entityBytes);
        return b.Bytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The literals are split after the escapes because a hex escape takes in every hex digit that
    // follows: without the split, the E of ENDSEC would become part of the escape.
    const std::string whole = drawing(std::string("\x00\x00" "ENDSEC\x00\x00\x00" "EOF\x00", 16));
    // Codes are two bytes, low byte first. D2 04 is 1234; 14 00 is 20, a real that needs eight
    // bytes and gets three; 36 01 is 310, a chunk that announces five bytes and holds two.
    const Case cases[] = {
        {"shorter than the sentinel", whole.substr(0, 10)},
        {"the sentinel alone", whole.substr(0, 22)},
        {"a code without a known value size", drawing(std::string("\xd2\x04" "abcd", 6))},
        {"a text without its terminator", drawing(std::string("\x08\x00" "Layer", 7))},
        {"a float cut short", drawing(std::string("\x14\x00\x01\x02\x03", 5))},
        {"a code cut short", drawing(std::string("\x14", 1))},
        {"a chunk cut short", drawing(std::string("\x36\x01\x05\x01\x02", 5))},
        {"no ENDSEC", drawing("")},
    };
    for (const Case& c : cases) {
        CDXFBinaryFile reader;
        EXPECT_EQ(ReadBinary(reader, c.bytes), 0) << c.what;
    }
    // The undamaged file must be accepted, otherwise the refusals above could come from the common
    // beginning and prove nothing.
    CDXFBinaryFile reader;
    EXPECT_EQ(ReadBinary(reader, whole), 1);
    EXPECT_EQ(reader.entities.size(), 1u);
}

TEST(DxfBinary, ReadHeaderFindsTheVersion)
{
    ScratchDir dir;
    BinaryDxf b;
    b.Text(0, "SECTION").Text(2, "HEADER").Text(9, "$ACADVER").Text(1, "AC1018").Text(9, "$ACADMAINTVER")
        .Int16(70, 0).Text(9, "$DWGCODEPAGE").Text(3, "ANSI_1253").Text(0, "ENDSEC");
    OpenEntities(b);
    b.Text(0, "POINT").Real(10, 1);
    CloseEntities(b);
    WriteFile(dir / "b.dxf", b.Bytes());
    CDXFBinaryFile reader;
    ASSERT_EQ(reader.ReadHeader((dir / "b.dxf").c_str()), 1);
    EXPECT_EQ(reader.version, 1018);
    EXPECT_EQ(reader.Encoding(), "CP1253");
    // The reader reports its end after the header alone, yet ReadDocument afterwards still
    // delivers the entities. Reading the header first must not use up the document.
    EXPECT_EQ(reader.IsEnd(), 1);
    EXPECT_EQ(reader.WriteHeader("ignored"), 1);
    EXPECT_EQ(reader.ReadDocument(), 1);
    EXPECT_EQ(reader.entities.size(), 1u);
    EXPECT_EQ(reader.IsEnd(), 1);
    // A failed open on a reader that was used before must leave no descriptor behind, hence the
    // -1.
    EXPECT_EQ(reader.ReadHeader((dir / "missing.dxf").c_str()), 0);
    EXPECT_EQ(reader.File(), -1);
}

// A binary file cut inside a real value: refused, naming the byte offset of the group and
// the value it expected.
TEST(DxfBinary, ACutFileNamesTheOffsetAndTheExpectedValue)
{
    BinaryDxf b;
    Header(b);
    OpenEntities(b);
    b.Text(0, "LINE").Text(8, "0");
    // Taken before group 10 is added, so it is the offset of the group's code. The message must
    // name this start and not the place seven bytes later where the data ran out.
    const size_t group = b.Bytes().size();
    b.Real(10, 0.1).Real(20, 0.2);
    CloseEntities(b);
    std::string bytes = b.Bytes();
    bytes.resize(group + 2 + 5);   // the code and five of the eight bytes of its value
    CDXFBinaryFile reader;
    ASSERT_EQ(ReadBinary(reader, bytes), 0);
    EXPECT_EQ(reader.ErrorText(),
              "Файл DXF повреждён: смещение " + std::to_string(group) + ": ожидалось значение группы 10 (8 байт)");
    // A whole file leaves no error.
    ASSERT_EQ(ReadBinary(reader, b.Bytes()), 1);
    // The same reader object is used again, so a successful read has to clear the text of the
    // earlier failure. The builder still holds the whole file, because only a copy of its bytes
    // was shortened.
    EXPECT_EQ(reader.ErrorText(), "");
}

}  // namespace
