// The .shp/.shx reader and writer and the dBASE table on files built byte by byte: damaged
// sizes that must be skipped or end the read, the layout of what is written, and the table's
// refusals, deleted records, code pages and field sizes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DBF.h"
#include "DbfCells.h"
#include "FileWindow.h"
#include "ShapeFile.h"
#include "ShapeNames.h"
#include "ShapeTestSupport.h"
#include "raster/FileInfo.h"
#include "vector/VectorColumn.h"

namespace {

// Assembles four bytes, most significant first. Each high byte is widened to uint32_t before its
// shift, so a byte of 0x80 or more cannot overflow a signed int. The index is not checked: at + 3
// must lie inside the vector.
uint32_t BigAt(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Every record visited: the type of what ReadShape gave (-1 for nothing).
std::vector<int> ReadAll(const std::string& path)
{
    CShapeFile file;
    EXPECT_EQ(file.Open(path.c_str()), 1);
    std::vector<int> seen;
    file.First();
    // Limits the walk, so a damaged length that made Next() return to the same record would fail
    // the test instead of hanging it.
    int guard = 0;
    // ReadShape() runs before the first Next(), so a file without records still gives one entry,
    // -1. The tests of a bare header and of damaged lengths count on that.
    do {
        const CShapeRecord* r = file.ReadShape();
        seen.push_back(r ? r->type : -1);
    } while (file.Next() && ++guard < 1000);
    EXPECT_LT(guard, 1000) << "the read did not end";
    return seen;
}

// Builds record content from 32-bit little-endian words, the shape type first. No size is checked,
// so content too short for its type can be made: {1, 0, 0} is a Point of 12 bytes instead of 20.
Bytes Content(std::initializer_list<int32_t> words)
{
    Bytes c;
    for (int32_t w : words)
        c.Le<int32_t>(w);
    return c;
}

}  // namespace

TEST(ShapeFile, RecognisesTheFileCodeInBigEndianOnly)
{
    Bytes big, little;
    big.Big(9994).Zeros(96);
    little.Le<int32_t>(9994).Zeros(96);
    EXPECT_EQ(IsShapefile(big.Write("big.shp").c_str()), 1);
    EXPECT_EQ(IsShapefile(little.Write("little.shp").c_str()), 0);
    // The four code bytes alone are enough: recognition does not ask for a complete 100-byte
    // header, while a single byte or a missing file gives 0.
    EXPECT_EQ(IsShapefile(Bytes().Big(9994).Write("four.shp").c_str()), 1);
    EXPECT_EQ(IsShapefile(Bytes().Le<uint8_t>(0).Write("one.shp").c_str()), 0);
    EXPECT_EQ(IsShapefile((ShapeTestDir() + "/missing.shp").c_str()), 0);
}

// Damaged records between two good points: a record whose sizes do not fit its content is
// skipped and the next one read; a length that passes the end of the file ends the read.
TEST(ShapeFile, DamagedRecordsAreSkippedOrEndTheRead)
{
    const Bytes good = PointContent(1, 2);
    struct Case {
        const char* name;
        Bytes damaged;
        std::vector<int> expected;
    };
    const std::vector<double> square = {0, 0, 0, 1, 1, 1, 0, 0};
    // The content starts with the type (4 bytes), the box (32) and NumParts (4), which puts
    // NumParts at offset 36 and NumPoints at 40.
    Bytes pastContent = PolyContent(5, {0}, square);
    std::memcpy(pastContent.b.data() + 40, "\x05\x00\x00\x00", 4);   // NumPoints 5 of 4 stored
    std::vector<Case> cases = {
        {"parts -1", PolyContent(5, {0}, square), {1, -1, 1}},
        {"parts 2^31-1", PolyContent(5, {0}, square), {1, -1, 1}},
        {"points past the content", pastContent, {1, -1, 1}},
        {"part start past the points", PolyContent(3, {0, 9}, square), {1, -1, 1}},
        {"part start below the one before", PolyContent(3, {2, 1}, square), {1, -1, 1}},
        {"negative part start", PolyContent(3, {-1}, square), {1, -1, 1}},
        {"point too short", Content({1, 0, 0}), {1, -1, 1}},
        {"multipoint past the content", Content({8, 0, 0, 0, 0, 0, 0, 0, 0, 3}), {1, -1, 1}},
        {"PointZ", Content({11, 0, 0, 0, 0, 0, 0, 0, 0}), {1, -1, 1}},
        {"null", Content({0}), {1, -1, 1}},
        {"empty content", Bytes(), {1, -1, 1}},
    };
    // The first two cases are patched here, after the content was built whole, so that only
    // NumParts (offset 36) disagrees with the rest. The indexes 0 and 1 tie these lines to the
    // order of the table above.
    std::memcpy(cases[0].damaged.b.data() + 36, "\xff\xff\xff\xff", 4);
    std::memcpy(cases[1].damaged.b.data() + 36, "\xff\xff\xff\x7f", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ShpOf(1, {good, c.damaged, good}).Write("damaged.shp");
        EXPECT_EQ(ReadAll(path), c.expected);
    }

    // Lengths in the record header itself: -1 (0xFFFFFFFF words) and one word past the end.
    for (uint32_t words : {0xFFFFFFFFu, 11u}) {
        Bytes file = ShpOf(1, {good, good});
        // The second record begins after the file header (100), one record header (8) and one
        // Point (20), at byte 128. Its length field follows the 4-byte record number, hence second
        // + 4. A Point takes 10 words, so 11 reach two bytes past the end.
        const size_t second = 100 + 8 + 20;
        file.b[second + 4] = uint8_t(words >> 24);
        file.b[second + 5] = uint8_t(words >> 16);
        file.b[second + 6] = uint8_t(words >> 8);
        file.b[second + 7] = uint8_t(words);
        EXPECT_EQ(ReadAll(file.Write("length.shp")), (std::vector<int>{1, -1})) << words;
    }
    // Content length 0: the record is nothing but its header, and the next one follows.
    Bytes zero = ShpOf(1, {good, Bytes(), good});
    EXPECT_EQ(ReadAll(zero.Write("zero.shp")), (std::vector<int>{1, -1, 1}));

    // The 100-byte header alone: it opens, and nothing is read.
    EXPECT_EQ(ReadAll(ShpOf(5, {}).Write("header.shp")), (std::vector<int>{-1}));
}

TEST(ShapeFile, PolygonPartsAndPointLookup)
{
    // Nine points in two parts starting at 0 and 5. The first part ends where the second starts, 5
    // - 0 = 5 points; the last one runs to the end of the list, 9 - 5 = 4.
    const std::string path =
        ShpOf(5, {PolyContent(5, {0, 5}, {0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 1, 1, 2, 1, 2, 2, 1, 1})}).Write("parts.shp");
    CShapeFile file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    file.First();
    auto* poly = dynamic_cast<CShapePoly*>(file.ReadShape());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->PartSize(0), 5);
    EXPECT_EQ(poly->PartSize(1), 4);
    // Point indexes count from the start of the part: point 1 of part 1 is point 5 + 1 = 6 of the
    // list, (2, 1).
    ASSERT_NE(poly->PointAt(1, 1), nullptr);
    EXPECT_EQ(poly->PointAt(1, 1)->x, 2);
    // A point index past the part gives null, but a part index out of range throws, so callers
    // have to handle the two differently.
    EXPECT_EQ(poly->PointAt(1, 4), nullptr);
    EXPECT_THROW(poly->PartSize(2), std::out_of_range);
    EXPECT_THROW(poly->PointAt(-1, 0), std::out_of_range);
}

// What is written: record numbers from 1, the index of 100 + 8n bytes pointing at each record,
// both headers' lengths in big-endian words, the shape type of the first non-null record, and
// boxes from the points.
TEST(ShapeFile, WritesRecordsIndexAndHeaders)
{
    const std::string path = ShapeTestDir() + "/written.shp";
    CShapeFile out;
    ASSERT_EQ(out.Create(path.c_str()), 1);
    // The header box is the one given here and is not widened by the records: the multipoint below
    // reaches x = -5, yet the header is expected to keep -1.
    out.SetBounds(-1, -2, 30, 40);
    // Written first so that the file's type cannot simply be taken from record 1; the header must
    // show the Point that follows.
    CShapeRecord null(SHAPE_NULL);
    CShapePoint point;
    point.x = 3;
    point.y = 4;
    CShapeMultiPoint multi;
    multi.points = {{1, 2}, {-5, 7}};
    CShapePoly poly(SHAPE_POLYLINE);
    poly.AddPart();
    poly.points = {{0, 0}, {10, 5}};
    EXPECT_EQ(out.WriteShape(&null), 1);
    EXPECT_EQ(out.WriteShape(&point), 1);
    EXPECT_EQ(out.WriteShape(&multi), 1);
    EXPECT_EQ(out.WriteShape(&poly), 1);
    // The bytes are examined only after a successful Close(), because the total lengths in both
    // headers are not settled until the last record is out.
    ASSERT_EQ(out.Close(), 1);

    const std::vector<uint8_t> shp = ReadBytes(path), shx = ReadBytes(ov::ReplaceExtension(path, "shx"));
    ASSERT_EQ(shx.size(), 100u + 8 * 4);
    EXPECT_EQ(BigAt(shp, 0), 9994u);
    // Lengths count 16-bit words. The records take 12, 28, 80 and 88 bytes with their headers, so
    // the file has 308 bytes and the header says 154.
    EXPECT_EQ(BigAt(shp, 24), shp.size() / 2);
    EXPECT_EQ(BigAt(shx, 24), shx.size() / 2);
    int32_t type;
    // The type and the boxes are little-endian, unlike the file code and the lengths, so they are
    // copied straight into host variables; this expects a little-endian host.
    std::memcpy(&type, shp.data() + 32, 4);
    EXPECT_EQ(type, SHAPE_POINT);
    // From byte 32 to the end of the 100-byte header, type and boxes, the two files must agree;
    // the length at byte 24 is each file's own.
    EXPECT_EQ(std::memcmp(shp.data() + 32, shx.data() + 32, 68), 0);
    double box[4];
    std::memcpy(box, shp.data() + 36, sizeof(box));
    EXPECT_EQ(box[0], -1);
    EXPECT_EQ(box[3], 40);
    for (uint32_t i = 0; i < 4; ++i) {
        // An index entry is the record's offset and its content length, both in words. The offset
        // leads to the record header, where the number and the same length are repeated.
        const uint32_t offset = BigAt(shx, 100 + 8 * i) * 2, words = BigAt(shx, 104 + 8 * i);
        EXPECT_EQ(BigAt(shp, offset), i + 1);
        EXPECT_EQ(BigAt(shp, offset + 4), words);
    }
    // The multipoint's box.
    const uint32_t multiAt = BigAt(shx, 100 + 16) * 2;
    // Skips the record header (8) and the shape type (4). The box is stored as min x, min y, max
    // x, max y, so (1, 2) and (-5, 7) give -5, 2, 1, 7.
    std::memcpy(box, shp.data() + multiAt + 12, sizeof(box));
    EXPECT_EQ(box[0], -5);
    EXPECT_EQ(box[1], 2);
    EXPECT_EQ(box[2], 1);
    EXPECT_EQ(box[3], 7);

    // And read back.
    EXPECT_EQ(ReadAll(path), (std::vector<int>{-1, SHAPE_POINT, SHAPE_MULTIPOINT, SHAPE_POLYLINE}));
}

// Offsets are 32-bit word counts: a record that would take the main file past its limit (4 GiB,
// lowered here) is refused as a file too large, and so is every later one; the close then
// fails, and the save reports a write error, not a full disk.
TEST(ShapeFile, RefusesRecordsPastTheSizeLimit)
{
    const std::string path = ShapeTestDir() + "/limit.shp";
    CShapeFile out;
    ASSERT_EQ(out.Create(path.c_str()), 1);
    // A Point record takes 8 + 20 = 28 bytes, so the limit is 156. The second record ends exactly
    // there and is accepted, which shows that the limit itself is still allowed.
    out.SetMaxFileSize(CShapeFile::kHeaderSize + 2 * 28);   // two Point records
    CShapePoint point;
    CShapeRecord null(SHAPE_NULL);
    EXPECT_EQ(out.WriteShape(&point), 1);
    EXPECT_EQ(out.WriteShape(&point), 1);
    EXPECT_EQ(out.WriteShape(&point), 0);
    EXPECT_EQ(out.WriteError(), EFBIG);
    // The refusal lasts: even a null record, the smallest one, is turned down after it.
    EXPECT_EQ(out.WriteShape(&null), 0);
    EXPECT_EQ(out.Close(), 0);
    EXPECT_EQ(ov::WriteErrorCode(EFBIG), OV_FILE_ERROR_WRITE);
    EXPECT_EQ(ov::WriteErrorCode(ENOSPC), OV_FILE_ERROR_DISK_FULL);
    // Nothing of a refused record may reach the file, not even its header; the two good records
    // are still there in full.
    EXPECT_EQ(ReadBytes(path).size(), CShapeFile::kHeaderSize + 2 * 28);
}

// A record longer than any window is read whole all the same. The file is
// sparse: only its ends are written.
TEST(ShapeFile, ReadsARecordLongerThanTheWindow)
{
    // Points of 16 bytes, enough to exceed the largest window by about one granularity unit, so no
    // single ordinary window can hold the record.
    const int32_t n = int32_t((ov::FileWindow::kMaxWindow + ov::FileWindow::kGranularity) / 16);
    const uint64_t content = 40 + 16 * uint64_t(n);
    Bytes head = ShpOf(8, {PointContent(1, 2)});
    // Record 2 up to its first point: number, length in words, then the 40 bytes of type, empty
    // box and point count. The points are left to the gap in the file.
    head.Big(2).Big(uint32_t(content / 2)).Le<int32_t>(SHAPE_MULTIPOINT).Zeros(32).Le<int32_t>(n);
    Bytes tail;
    // The last point of record 2, followed at once by the header of record 3 (10 words). Finding
    // both shows that the long record was read to its end and stepped over exactly.
    tail.Le<double>(7.5).Le<double>(-2.25).Big(3).Big(10);
    const Bytes third = PointContent(3, 4);
    tail.b.insert(tail.b.end(), third.b.begin(), third.b.end());
    // The head already holds the first 40 bytes of the long content, so only the rest is added,
    // plus 28 for the third record.
    const uint64_t size = head.b.size() + (content - 40) + 28;
    const uint32_t words = uint32_t(size / 2);
    // The length in the file header was made for one record and has to cover the appended ones,
    // otherwise they would lie past the declared end.
    head.b[24] = uint8_t(words >> 24);
    head.b[25] = uint8_t(words >> 16);
    head.b[26] = uint8_t(words >> 8);
    head.b[27] = uint8_t(words);
    const std::string path = ShapeTestDir() + "/long.shp";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.b.data()), std::streamsize(head.b.size()));
        // Goes to 16 bytes before the end of the long content, the place of its last point. The
        // bytes jumped over read as zeros.
        out.seekp(std::streamoff(head.b.size() + (content - 40) - 16));
        out.write(reinterpret_cast<const char*>(tail.b.data()), std::streamsize(tail.b.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(path), size);
    CShapeFile file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    file.First();
    ASSERT_NE(file.ReadShape(), nullptr);
    ASSERT_EQ(file.Next(), 1);
    auto* multi = dynamic_cast<CShapeMultiPoint*>(file.ReadShape());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->points.size(), size_t(n));
    EXPECT_EQ(multi->points.back().x, 7.5);
    EXPECT_EQ(multi->points.back().y, -2.25);
    ASSERT_EQ(file.Next(), 1);
    auto* point = dynamic_cast<CShapePoint*>(file.ReadShape());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 3);
    EXPECT_EQ(file.Next(), 0);
    // Closed before the removal, since some systems will not delete a file that is still open or
    // mapped.
    file.Close();
    std::filesystem::remove(path);
}

// Ranges inside one window, across a window's end, at the file's end, longer than a window and
// past the end, asked in an order that moves the window back and forth: each gives the file's
// own bytes, or nothing.
TEST(FileWindow, EveryRangeGivesTheFilesBytesWhereverTheWindowLies)
{
    const uint64_t w = ov::FileWindow::kMaxWindow, g = ov::FileWindow::kGranularity;
    // The odd 123 bytes make the file end inside a window rather than on a boundary.
    const uint64_t size = 3 * w + 123;
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes, so a window placed wrongly by a multiple of 256 would
    // look right. The i / 251 term breaks this: byte 0 is 0, byte 256 is 1.
    for (uint64_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    const std::string path = ShapeTestDir() + "/window.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    }
    struct Case {
        uint64_t offset;
        uint64_t length;
        bool there;
    };
    // The order matters, because one FileWindow serves every case. {g - 1, w - g + 2} is not
    // longer than a window, but it starts just before a granularity boundary and ends at w + 1, so
    // a window starting at 0 would miss its last byte. {size, 0} is a valid empty range, while
    // {size - 10, 11} is one byte too long.
    const Case cases[] = {
        {0, 100, true},            {w - 10, 20, true},      {5, 8, true},           {g - 1, w - g + 2, true},
        {2 * w + 7, w - 7, true},     {size - 1, 1, true},  {size - 100, 100, true}, {3, w + 1, true},
        {w + 3, 2 * w, true},      {size, 0, true},         {size, 1, false},       {size - 10, 11, false},
        {10, 16, true},
    };
    ov::FileWindow file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Size(), size);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        const uint8_t* p = file.Map(c.offset, size_t(c.length));
        if (!c.there) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        // For an empty range the pointer is left unchecked: there is no byte to compare, and null
        // or not is equally accepted.
        if (c.length == 0)
            continue;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, bytes.data() + c.offset, size_t(c.length)), 0);
    }
    file.Close();
    EXPECT_EQ(file.Map(0, 1), nullptr);
    std::filesystem::remove(path);
}

TEST(ShapeFile, CompanionNames)
{
    EXPECT_EQ(ov::ReplaceExtension("/a/roads.shp", "dbf"), "/a/roads.dbf");
    // Only a dot in the last path component starts an extension; the one in the folder name must
    // stay. With several dots in the name, the last one counts.
    EXPECT_EQ(ov::ReplaceExtension("/a.b/roads", "dbf"), "/a.b/roads.dbf");
    EXPECT_EQ(ov::ReplaceExtension("/a/roads.", "prj"), "/a/roads.prj");
    EXPECT_EQ(ov::ReplaceExtension("~fnroads.x.shp", "shx"), "~fnroads.x.shx");

    // Upper-case files beside an upper-case .shp are found; a lower-case one comes first.
    DbfSpec s;
    s.fields = {{"ID", 'N', 3, 0}};
    s.records = {"  7"};
    const std::string shp = ShpOf(1, {PointContent(1, 2)}).Write("ROADS.SHP");
    DbfOf(s).Write("ROADS.DBF");
    EXPECT_EQ(ov::FindCompanion(shp, "dbf"), ShapeTestDir() + "/ROADS.DBF");
    // No such file exists in either case. The answer is then the lower-case name, so a returned
    // path does not prove that the file is there.
    EXPECT_EQ(ov::FindCompanion(shp, "prj"), ShapeTestDir() + "/ROADS.prj");
    CShapeFile file;
    ASSERT_EQ(file.Open(shp.c_str()), 1);
    // Opening the .shp also opens its table, here through the upper-case name.
    EXPECT_TRUE(file.GetTable().IsOpen());
    DbfOf(s).Write("ROADS.dbf");
    EXPECT_EQ(ov::FindCompanion(shp, "dbf"), ShapeTestDir() + "/ROADS.dbf");
    EXPECT_EQ(ov::FindCompanion(ShapeTestDir() + "/ROADS.shp", "DBF"), ShapeTestDir() + "/ROADS.dbf");
}

TEST(ShapeFile, CreateFailsWithNothingLeftOpen)
{
    CShapeFile out;
    EXPECT_EQ(out.Create((ShapeTestDir() + "/no/such/folder/x.shp").c_str()), 0);
    EXPECT_FALSE(out.IsWriting());
    // Close() after a failed Create() has nothing to finish and reports success, unlike the close
    // after a refused record.
    EXPECT_EQ(out.Close(), 1);
}

// ---------------------------------------------------------------------------------------------
// dBASE table

TEST(Dbf, WritesFieldsRecordsAndTheFinalCount)
{
    const std::string path = ShapeTestDir() + "/written.dbf";
    CDBF t;
    ASSERT_EQ(t.Create(path.c_str()), 1);
    t.InitHeader(3);
    // Type and sizes are put right as the field is added: 'c' becomes 'C' and loses its decimals,
    // the date below gets length 8 and the logical length 1.
    t.AddField("name", 'c', 5, 3);
    t.AddField("\xe7\xed\xe0\xf7\xe5\xed\xe8\xe5", 'N', 6, 2);   // "значение"
    t.AddField("d", 'D', 3, 3);
    t.AddField("l", 'L', 9, 0);
    ASSERT_EQ(t.WriteHeader(), 1);
    for (int i = 0; i < 3; ++i) {
        t.SetFieldText(0, "ab");
        t.SetFieldText(1, "-3.50");
        t.SetFieldText(2, "20090305");
        t.SetFieldText(3, "T");
        ASSERT_EQ(t.WriteRecord(), 1);
    }
    // The header goes out twice: first to take its place before the records, then again once their
    // number is known. Without this second call the count would still be the one from before the
    // first record.
    ASSERT_EQ(t.WriteHeader(), 1);
    ASSERT_EQ(t.Close(), 1);
    const std::vector<uint8_t> b = ReadBytes(path);
    // Fixed header, four descriptors of 32 bytes and the terminator make 161. A record is the
    // deletion flag plus the stored field lengths, 21, so the file has 161 + 3 * 21 = 224 bytes.
    const size_t headerLength = 32 + 4 * 32 + 1, recordLength = 1 + 5 + 6 + 8 + 1;
    ASSERT_EQ(b.size(), headerLength + 3 * recordLength);
    uint32_t count;
    std::memcpy(&count, b.data() + 4, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[29], 0);
    EXPECT_EQ(b[headerLength - 1], 0x0D);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 32)), "NAME");
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ(b[32 + 17], 0);   // C takes no decimals
    const uint8_t* r = b.data() + headerLength;
    EXPECT_EQ(r[0], ' ');
    // Short values are filled with NULs, not blanks. The lengths are given to both strings because
    // a plain literal would end at the first NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1), 5), std::string("ab\0\0\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 6), 6), std::string("-3.50\0", 6));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12), 9), "20090305T");

    CDBF in;
    ASSERT_EQ(in.Open(path.c_str()), 1);
    ASSERT_EQ(in.GetFieldCount(), 4);
    EXPECT_EQ(in.GetFieldName(1), "\xc7\xcd\xc0\xd7\xc5\xcd\xc8\xc5");
    ASSERT_EQ(in.FirstRecord(), 1);
    // Reading stops at the NUL, so the filling does not come back as part of the value.
    EXPECT_EQ(in.GetFieldText(0), "ab");
    EXPECT_EQ(in.GetFieldText(1), "-3.50");
    EXPECT_EQ(in.NextRecord(), 1);
    EXPECT_EQ(in.NextRecord(), 1);
    // Stepping past the last record leaves no current one, and a field then reads as empty text
    // instead of repeating the last record.
    EXPECT_EQ(in.NextRecord(), 0);
    EXPECT_FALSE(in.HasRecord());
    EXPECT_EQ(in.GetFieldText(0), "");
}

TEST(Dbf, FieldSizesByType)
{
    struct Case {
        char type;
        int length, decimals, storedLength, storedDecimals;
    };
    // N is held to 1..32 with decimals below the length, so 10,12 becomes 10,9. C is cut at 254.
    // D, L and M have fixed lengths whatever is asked. An unknown type still takes up a field, of
    // length 0, which keeps the indexes below in step with this table.
    const Case cases[] = {
        {'N', 20, 19, 20, 19}, {'N', 40, 0, 32, 0},   {'N', 10, 12, 10, 9}, {'N', 6, 2, 6, 2}, {'N', 0, 0, 1, 0},
        {'C', 300, 0, 254, 0}, {'C', 7, 4, 7, 0},    {'D', 3, 1, 8, 0},  {'L', 5, 0, 1, 0},
        {'M', 1, 1, 10, 0},    {'X', 9, 9, 0, 0},
    };
    CDBF t;
    ASSERT_EQ(t.Create((ShapeTestDir() + "/sizes.dbf").c_str()), 1);
    t.InitHeader(3);
    for (const Case& c : cases)
        t.AddField("f", c.type, c.length, c.decimals);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(t.GetFieldLength(i), cases[i].storedLength) << cases[i].type << cases[i].length;
        EXPECT_EQ(t.GetFieldDecimals(i), cases[i].storedDecimals) << cases[i].type << cases[i].length;
    }
    t.Close();
}

// The names as upper-cased Windows-1251 of at most 10 bytes, Cyrillic included.
TEST(Dbf, NamesAreUpperCasedAndCut)
{
    const std::string path = ShapeTestDir() + "/names.dbf";
    CDBF t;
    ASSERT_EQ(t.Create(path.c_str()), 1);
    t.InitHeader(3);
    t.AddField(" \xe4\xee\xec\xb8 ", 'C', 4, 0);   // " домё "
    t.AddField("a_very_long_name", 'C', 4, 0);
    t.WriteHeader();
    t.Close();
    CDBF in;
    ASSERT_EQ(in.Open(path.c_str()), 1);
    // The outer blanks are dropped. The last letter checks the case rule outside the main
    // alphabet: the others move down by 0x20 (E4 to C4), this one by 0x10 (B8 to A8).
    EXPECT_EQ(in.GetFieldName(0), "\xc4\xce\xcc\xa8");
    EXPECT_EQ(in.GetFieldName(1), "A_VERY_LON");
}

// Tables of other programs and damaged ones.
TEST(Dbf, OpensOrRefusesTablesOfOtherPrograms)
{
    DbfSpec base;
    base.fields = {{"ID", 'N', 4, 0}, {"NAME", 'C', 5, 0}};
    // Each record starts with its deletion flag, blank or '*', followed by 4 bytes of ID and 5 of
    // NAME.
    base.records = {"   12ab   ", "*   7xy"};
    // Fills the second record to 1 + 4 + 5 = 10 bytes with NULs. On reading, NULs end a value
    // while blanks are kept: "xy" against "ab   ".
    base.records[1].resize(10, '\0');

    {
        SCOPED_TRACE("deleted record and trailing blanks");
        const std::string path = DbfOf(base).Write("base.dbf");
        CDBF t;
        ASSERT_EQ(t.Open(path.c_str()), 1);
        ASSERT_EQ(t.FirstRecord(), 1);
        EXPECT_FALSE(t.IsDeleted());
        EXPECT_EQ(t.GetFieldText(0), "  12");
        EXPECT_EQ(t.GetFieldText(1), "ab   ");
        ASSERT_EQ(t.NextRecord(), 1);
        EXPECT_TRUE(t.IsDeleted());
        EXPECT_EQ(t.GetFieldText(1), "xy");
    }
    {
        SCOPED_TRACE("count above what the file holds");
        Bytes b = DbfOf(base);
        // The low byte of the record count. The table must trust the file size more than this
        // number, or it would offer records that are not there.
        b.b[4] = 200;
        CDBF t;
        ASSERT_EQ(t.Open(b.Write("count.dbf").c_str()), 1);
        EXPECT_EQ(t.GetRecordCount(), 2);
        b.b.resize(b.b.size() - 3);   // a record cut short
        // Opened again without a Close(), so Open() has to replace the table it already holds.
        ASSERT_EQ(t.Open(b.Write("count.dbf").c_str()), 1);
        EXPECT_EQ(t.GetRecordCount(), 1);
    }
    {
        SCOPED_TRACE("header length 33: no fields");
        DbfSpec none;
        // Without fields, a record is its deletion flag alone, one byte long.
        none.records = {" ", " "};
        CDBF t;
        ASSERT_EQ(t.Open(DbfOf(none).Write("none.dbf").c_str()), 1);
        EXPECT_EQ(t.GetFieldCount(), 0);
        EXPECT_EQ(t.GetRecordCount(), 2);
    }
    // Takes the bytes by value and uses a fresh table each time, so no state from one refusal can
    // reach the next. A refused table must not be left open.
    const auto refused = [](Bytes b, const char* why) {
        SCOPED_TRACE(why);
        CDBF t;
        EXPECT_EQ(t.Open(b.Write("refused.dbf").c_str()), 0);
        EXPECT_FALSE(t.IsOpen());
    };
    Bytes zeroLength = DbfOf(base);
    zeroLength.b[10] = zeroLength.b[11] = 0;
    refused(zeroLength, "record length 0");
    Bytes shortRecord = DbfOf(base);
    shortRecord.b[10] = 9;   // fields need 1 + 4 + 5
    refused(shortRecord, "fields longer than the record");
    Bytes longHeader = DbfOf(base);
    // Bytes 8 and 9 are the header length, low byte first: 0x7FFF is 32767, far beyond this small
    // file.
    longHeader.b[8] = 0xff;
    longHeader.b[9] = 0x7f;
    refused(longHeader, "header past the file");
    refused(Bytes().Zeros(20), "short header");
    refused(Bytes(), "empty file");

    {
        SCOPED_TRACE("a name of 11 bytes without NUL");
        Bytes b = DbfOf(base);
        // Fills the whole 11-byte name, so the type byte follows directly. The reader has to stop
        // by length, or the 'N' would join the name.
        std::memcpy(b.b.data() + 32, "ABCDEFGHIJK", 11);
        CDBF t;
        ASSERT_EQ(t.Open(b.Write("nonul.dbf").c_str()), 1);
        EXPECT_EQ(t.GetFieldName(0), "ABCDEFGHIJK");
        EXPECT_EQ(t.GetFieldType(0), 'N');
    }
    {
        SCOPED_TRACE("Visual FoxPro's backlink after the terminator");
        Bytes b = DbfOf(base);
        // The terminator ends at 32 + 64 + 1 = 97 and the records move to 97 + 263 = 360. Fields
        // must be counted up to the terminator: dividing by the header length would give (360 -
        // 33) / 32 = 10 instead of 2.
        const size_t end = 32 + 2 * 32 + 1;
        b.b.insert(b.b.begin() + std::ptrdiff_t(end), 263, 0);
        const uint16_t headerLength = uint16_t(end + 263);
        std::memcpy(b.b.data() + 8, &headerLength, 2);
        b.b[0] = 0x30;
        CDBF t;
        ASSERT_EQ(t.Open(b.Write("foxpro.dbf").c_str()), 1);
        EXPECT_EQ(t.GetFieldCount(), 2);
        ASSERT_EQ(t.FirstRecord(), 1);
        EXPECT_EQ(t.GetFieldText(1), "ab   ");
    }
}

TEST(Dbf, CodePageFromCpgOrDriverByte)
{
    struct Cpg {
        const char* text;
        const char* page;
    };
    // An empty page means that no conversion is named: it is the answer for 1251, the program's
    // own encoding, and also for text that is not understood. Case, a line end and the ANSI prefix
    // make no difference.
    for (const Cpg& c : {Cpg{"UTF-8", "UTF-8"}, Cpg{"1251", ""}, Cpg{"CP1251\r\n", ""}, Cpg{"ANSI 1251", ""},
                         Cpg{"1252", "CP1252"}, Cpg{"ANSI 1252", "CP1252"}, Cpg{"cp866", "CP866"},
                         Cpg{"8859-5", "ISO-8859-5"}, Cpg{"ISO 8859-1", "ISO-8859-1"}, Cpg{"gibberish", ""}})
        EXPECT_EQ(CDBF::CodePageOfCpg(c.text), c.page) << c.text;
    EXPECT_EQ(CDBF::CodePageOfDriver(0xC9), "");
    EXPECT_EQ(CDBF::CodePageOfDriver(0x57), "CP1252");
    EXPECT_EQ(CDBF::CodePageOfDriver(0x65), "CP866");
    EXPECT_EQ(CDBF::CodePageOfDriver(0x01), "CP437");

    DbfSpec s;
    s.fields = {{"NAME", 'C', 6, 0}};
    s.records = {std::string(" \xd0\x94\xd0\xbe\xd0\xbc", 7)};   // "Дом" in UTF-8
    const std::string path = DbfOf(s).Write("utf8.dbf");
    // The .cpg must be in place before Open(), which looks for it beside the table.
    WriteBytes(ShapeTestDir() + "/utf8.cpg", {'U', 'T', 'F', '-', '8'});
    CDBF t;
    ASSERT_EQ(t.Open(path.c_str()), 1);
    ASSERT_EQ(t.FirstRecord(), 1);
    // Six bytes of UTF-8 become three, so a converted value can be shorter than its field.
    EXPECT_EQ(t.ToCp1251(t.GetFieldText(0)), "\xc4\xee\xec");

    s.driver = 0x65;   // CP866: "Дом" is 84 AE AC
    s.records = {" \x84\xae\xac   "};
    CDBF dos;
    // No .cpg is written for this name, so the driver byte decides. The trailing blanks survive
    // the conversion.
    ASSERT_EQ(dos.Open(DbfOf(s).Write("dos.dbf").c_str()), 1);
    ASSERT_EQ(dos.FirstRecord(), 1);
    EXPECT_EQ(dos.ToCp1251(dos.GetFieldText(0)), "\xc4\xee\xec   ");
}

// ---------------------------------------------------------------------------------------------
// Cells

TEST(DbfCells, ColumnTypesOfFields)
{
    EXPECT_EQ(ColumnTypeOfField('C', 20, 0), 1);
    EXPECT_EQ(ColumnTypeOfField('M', 10, 0), 1);
    EXPECT_EQ(ColumnTypeOfField('D', 8, 0), 10);
    EXPECT_EQ(ColumnTypeOfField('L', 1, 0), 11);
    EXPECT_EQ(ColumnTypeOfField('N', 12, 3), 9);
    // Nine digits reach 999999999 at most and fit a 32-bit integer, the cell of type 6. The wider
    // field and the one with decimals get type 9, a double.
    EXPECT_EQ(ColumnTypeOfField('N', 9, 0), 6);
    EXPECT_EQ(ColumnTypeOfField('N', 18, 0), 9);   // 64-bit identifiers keep their value
    EXPECT_EQ(ColumnTypeOfField('F', 10, 2), 0);
}

TEST(DbfCells, CellsFromTexts)
{
    uint8_t cell[16];
    // The second argument is the column type, with the same numbers as in the test above; length
    // and decimals follow.
    const CVectorColumn int32("i", 6, 9, 0), big("n", 9, 18, 0), date("d", 10, 8, 0), logical("l", 11, 1, 0),
        text("t", 1, 3, 0);
    // Leading blanks are skipped and the number ends at the first character that is not part of
    // it.
    ASSERT_TRUE(CellFromText("  -7abc", int32, cell));
    EXPECT_EQ(*reinterpret_cast<int32_t*>(cell), -7);
    ASSERT_TRUE(CellFromText("      4000000000", big, cell));
    double d;
    std::memcpy(&d, cell, 8);
    EXPECT_EQ(d, 4000000000.0);
    ASSERT_TRUE(CellFromText("20090305", date, cell));
    // A date cell is three 16-bit numbers: year, month, day. Seven characters cannot be split this
    // way and are refused.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(cell)[0], 2009);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(cell)[1], 3);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(cell)[2], 5);
    EXPECT_FALSE(CellFromText("2009035", date, cell));
    // A lower-case 't' is not an error: the call succeeds and the cell holds false.
    ASSERT_TRUE(CellFromText("t", logical, cell));
    EXPECT_EQ(*reinterpret_cast<int32_t*>(cell), 0);
    ASSERT_TRUE(CellFromText("T", logical, cell));
    EXPECT_EQ(*reinterpret_cast<int32_t*>(cell), 1);
    // The column length of 3 counts characters; the cell needs one more byte for the NUL.
    ASSERT_TRUE(CellFromText("abcdef", text, cell));
    EXPECT_STREQ(reinterpret_cast<char*>(cell), "abc");
}

TEST(DbfCells, TextsFromCellsFitTheirFields)
{
    // Asks for the field that suits the column, then narrows it to 1..15 characters with decimals
    // below the length, so the tests below show what is left when room is short.
    const auto text = [](const CVectorColumn& c, auto value) {
        const DbfField f = FieldOfColumn(c);
        const int length = std::clamp(f.length, 1, 15);
        return TextFromCell(&value, c, {f.type, length, std::min(f.decimals, length - 1)});
    };
    EXPECT_EQ(text(CVectorColumn("n", 9, 6, 2), -3.5), "-3.50");
    EXPECT_EQ(text(CVectorColumn("n", 9, 18, 0), 123456789012.0), "123456789012");
    EXPECT_EQ(text(CVectorColumn("f", 7, 0, 0), 1.5f), "1.500000");
    // Written out, 1e15 needs 16 characters, one more than the 15 allowed, so it turns to exponent
    // form. The next value keeps its integer part and gives up decimals until it has exactly 15.
    EXPECT_EQ(text(CVectorColumn("d", 8, 0, 0), 1e15), "1e+15");
    EXPECT_EQ(text(CVectorColumn("d", 8, 0, 0), -123456789.123456789), "-123456789.1235");
    EXPECT_EQ(text(CVectorColumn("b", 2, 0, 0), uint8_t(200)), "200");
    EXPECT_EQ(text(CVectorColumn("s", 4, 0, 0), int16_t(-3)), "-3");
    EXPECT_EQ(text(CVectorColumn("l", 11, 0, 0), int32_t(5)), "T");
    // A year below 1000 is padded with a zero, since the text must keep eight digits to be read
    // back.
    const uint16_t date[3] = {987, 3, 5};
    EXPECT_EQ(TextFromCell(date, CVectorColumn("d", 10, 0, 0), {'D', 8, 0}), "09870305");
    EXPECT_EQ(TextFromCell(nullptr, CVectorColumn("d", 6, 0, 0), {'N', 15, 0}), "");

    // No cut changes a value's magnitude.
    struct Fit {
        const char* text;
        double value;
        int length;
        const char* fitted;
    };
    // Decimals are rounded away first: 7 places hold 1234568. If the integer part itself does not
    // fit, as in 5 places, the exponent form is used, and if that is too long as well the field is
    // filled with asterisks. Text that already fits is left alone.
    for (const Fit& f : {Fit{"123.456", 123.456, 5, "123.5"}, Fit{"1234567.891", 1234567.891, 5, "1e+06"},
                         Fit{"1234567.891", 1234567.891, 7, "1234568"}, Fit{"-1e+100", -1e100, 3, "***"},
                         Fit{"12", 12, 2, "12"}})
        EXPECT_EQ(FitNumber(f.text, f.value, f.length), f.fitted) << f.text << " in " << f.length;
}
