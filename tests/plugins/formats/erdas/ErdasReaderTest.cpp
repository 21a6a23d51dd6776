// The reader's own parts: the sub-byte unpackers and the run-length decoder, the model's
// defaults, the tree reader on hand-made files (GCP tables, bad headers, bad bands), the level
// choice, and damaged files that must neither crash, hang nor over-allocate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ErdasModel.h"
#include "ErdasTestSupport.h"
#include "raster/ImageInfo.h"
#include "registry/ObjectInfo.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecords.h"
#include "geo/XMLGeoProjection.h"
#include "warp/GCPLayer.h"

namespace {

std::vector<uint8_t> Unpacked(int bits, std::vector<uint8_t> src, uint32_t count, int startBit = 0,
                              double step = 1.0)
{
    // The filling 0xEE is 238, which no unpacker result in the table equals (0 or 255, multiples
    // of 64, multiples of 16), so a pixel left unwritten shows up.
    std::vector<uint8_t> out(count, 0xEE);
    // Eight zero bytes are added so that an unpacker may read a little past the last pixel's byte
    // without leaving the buffer.
    src.resize(src.size() + 8, 0);
    if (bits == 1)
        erdas::Unpack1Bit(out.data(), src.data(), count, startBit, step);
    else if (bits == 2)
        erdas::Unpack2Bit(out.data(), src.data(), count, startBit, step);
    else
        erdas::Unpack4Bit(out.data(), src.data(), count, startBit, step);
    return out;
}

TEST(ErdasUnpack, SubBytePixelsComeLeastSignificantBitsFirst)
{
    struct Row {
        int bits;
        std::vector<uint8_t> src;
        uint32_t count;
        // Counted in bits, not pixels: for 4-bit pixels a start of 4 is the second pixel of the
        // byte.
        int startBit;
        double step;
        std::vector<uint8_t> expected;
    };
    // 0x1D is 00 01 11 01 in binary; read from the low end it gives 1, 3, 1, 0, and times 64 that
    // is 64, 192, 64, 0. With a step of 1.5 the positions 0, 1.5, 3 and 4.5 are cut to pixels 0,
    // 1, 3 and 4; in 0x55 the even pixels are set, hence 255, 0, 0, 255. The 4-bit row starting at
    // bit 4 takes pixel 1 (2) and, two further on, pixel 3 (4), giving 32 and 64.
    const Row rows[] = {
        // GDAL stores pixels 1,0,1,0,... as 0x05, 1,3,1,0 as 0x1D and 1,15 as 0xF1.
        {1, {0x05}, 4, 0, 1.0, {255, 0, 255, 0}},
        {2, {0x1D}, 4, 0, 1.0, {64, 192, 64, 0}},
        {4, {0xF1}, 2, 0, 1.0, {16, 240}},
        {1, {0x80, 0x01}, 16, 0, 1.0, {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
        {4, {0x3A}, 2, 0, 1.0, {160, 48}},
        {2, {0x1B, 0xE4}, 8, 0, 1.0, {192, 128, 64, 0, 0, 64, 128, 192}},
        // A start inside the byte, and stepping over pixels (with a carry for 1.5).
        {1, {0x80, 0x01}, 3, 6, 1.0, {0, 255, 255}},
        {2, {0x1B, 0xE4}, 4, 0, 2.0, {192, 64, 0, 128}},
        {1, {0x55, 0x55}, 4, 0, 1.5, {255, 0, 0, 255}},
        {4, {0x21, 0x43}, 2, 4, 2.0, {32, 64}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, start " << r.startBit << ", step " << r.step);
        EXPECT_EQ(Unpacked(r.bits, r.src, r.count, r.startBit, r.step), r.expected);
    }
}

// A run-length block: header, run lengths, then big-endian values.
std::vector<uint8_t> Rle(int32_t minimum, int32_t runs, uint8_t width, const std::vector<uint8_t>& lengths,
                         const std::vector<uint8_t>& values, int32_t valuesOffset = -1)
{
    // The header takes 13 bytes: minimum, run count and offset of the values with four bytes each,
    // then one byte for the width of a value in bits. The values follow the run lengths, so two
    // length bytes put them at 15. A valuesOffset of 0 or more overrides this, which lets a row
    // describe a block whose parts do not fit together.
    Bytes b;
    b.U32(static_cast<uint32_t>(minimum)).U32(static_cast<uint32_t>(runs));
    b.U32(static_cast<uint32_t>(valuesOffset >= 0 ? valuesOffset : 13 + static_cast<int32_t>(lengths.size())));
    b.U8(width).Raw(lengths).Raw(values);
    return b.b;
}

TEST(ErdasRunLength, DecodesRunsAndRefusesBlocksThatDoNotHoldTogether)
{
    // Field expected is used where ok is true; a refused block is compared with the untouched
    // buffer instead.
    struct Row {
        const char* what;
        std::vector<uint8_t> block;
        uint32_t pixels;
        uint32_t bits;
        bool ok;
        std::vector<uint8_t> expected;
    };
    // A pixel is the minimum plus its stored value: 10 + 1 = 11 for three pixels, then 10 + 5 = 15
    // for two. A run count of -1 means one value per pixel and no lengths. The top two bits of a
    // length byte tell how many bytes follow: 0x40 0x03 is one more byte and a length of 3, while
    // 0xC0 asks for three more and runs into the values. Values are big-endian but pixels
    // little-endian: 1000 + 0x0102 = 1258 = 0x04EA comes out as EA 04. Sub-byte values and pixels
    // both start at the low bits.
    const Row rows[] = {
        {"runs of bytes", Rle(10, 2, 8, {3, 2}, {1, 5}), 5, 8, true, {11, 11, 11, 15, 15}},
        {"one value per pixel", Rle(0, -1, 8, {}, {7, 8, 9}), 3, 8, true, {7, 8, 9}},
        {"16-bit values into 16-bit pixels", Rle(1000, 1, 16, {2}, {0x01, 0x02}), 2, 16, true,
         {0xEA, 0x04, 0xEA, 0x04}},
        {"a run length of two bytes", Rle(0, 1, 8, {0x40, 0x03}, {4}), 3, 8, true, {4, 4, 4}},
        {"a negative minimum wraps as a 32-bit pattern", Rle(-2, 1, 8, {1}, {1}), 1, 32, true,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"1-bit runs into 1-bit pixels", Rle(0, 3, 1, {3, 3, 2}, {0b101}), 8, 1, true, {0b11000111}},
        {"2-bit runs over a minimum into 2-bit pixels", Rle(1, 2, 2, {3, 1}, {0b0010}), 4, 2, true, {0b01111111}},
        {"4-bit runs into 4-bit pixels", Rle(0, 2, 4, {1, 3}, {0xA3}), 4, 4, true, {0xA3, 0xAA}},
        {"8-bit values into 4-bit pixels", Rle(0, 1, 8, {2}, {0x0C}), 2, 4, true, {0xCC}},
        {"0-bit values give the minimum", Rle(2, 1, 0, {4}, {}), 4, 2, true, {0b10101010}},
        {"one 1-bit value per 1-bit pixel", Rle(0, -1, 1, {}, {0b10011001}), 8, 1, true, {0b10011001}},
        {"1-bit values past the block", Rle(0, 9, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0xFF}), 9, 1, false, {}},
        {"a width of 12 bits", Rle(0, 1, 12, {2}, {1, 2}), 2, 8, false, {}},
        {"3-bit pixels", Rle(0, 1, 8, {2}, {1}), 2, 3, false, {}},
        {"runs past the pixel count", Rle(0, 2, 8, {3, 3}, {1, 2}), 5, 8, false, {}},
        {"runs short of the pixel count", Rle(0, 1, 8, {3}, {1}), 5, 8, false, {}},
        {"values past the block", Rle(0, 2, 32, {1, 1}, {0, 0, 0, 1}), 2, 32, false, {}},
        {"one value per pixel, too few values", Rle(0, -1, 16, {}, {0, 1, 0}), 2, 16, false, {}},
        {"values offset past the block", Rle(0, 1, 8, {1}, {1}, 400), 1, 8, false, {}},
        {"a run length that reaches into the values", Rle(0, 1, 8, {0xC0}, {1}, 14), 1, 8, false, {}},
        {"a header cut short", {1, 2, 3}, 1, 8, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The size is rounded up to whole bytes, so nine 1-bit pixels take two. The filling 0xAB
        // makes a write into the buffer visible.
        std::vector<uint8_t> out((r.pixels * r.bits + 7) / 8, 0xAB);
        const std::vector<uint8_t> before = out;
        // A refused block must leave the output as it was, even when its first runs are sound, as
        // in the row whose runs go past the pixel count. A decoder that writes into the caller's
        // buffer before it has checked the whole block would fail here.
        EXPECT_EQ(erdas::DecodeRunLengthBlock(r.block.data(), r.block.size(), r.pixels, r.bits, out.data()), r.ok);
        EXPECT_EQ(out, r.ok ? r.expected : before);
    }
}

TEST(ErdasModel, NamesDerivedValuesAndResets)
{
    CHFAFile file;
    // The index into this list is the projection number stored in a file, so the order matters as
    // much as the count: number 1 is UTM.
    ASSERT_EQ(file.projectionNames.size(), 23u);
    EXPECT_EQ(file.projectionNames[1], "UTM");
    EXPECT_EQ(file.projectionNames[22], "Modified Transverse Mercator");

    // What follows the last dot is replaced, so "a.b.img" keeps its first dot and becomes
    // "a.b.rrd".
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
             {"a.b.img", "a.b.rrd"}, {"/x/y.img", "/x/y.rrd"}, {"noext", "rrd"}, {"dir.d/file", "dir.rrd"}})
        EXPECT_EQ(erdas::ReplaceExtension(path, "rrd"), expected) << path;

    // One bit per pixel: a block of 64 x 64 takes 4096 bits, which is 512 bytes, and 512 / 64
    // gives 8 blocks each way.
    CHFAFile::CLayer oneBit;
    oneBit.width = oneBit.height = 512;
    oneBit.blockWidth = oneBit.blockHeight = 64;
    oneBit.pixelType = 0;
    oneBit.Derive();
    EXPECT_EQ(oneBit.blocksPerRow, 8u);
    EXPECT_EQ(oneBit.blocksPerColumn, 8u);
    EXPECT_EQ(oneBit.bytesPerBlock, 512u);
    // Partial blocks count as whole ones: 1000 / 64 = 15.6 gives 16 and 700 / 64 = 10.9 gives 11.
    // The block size does not shrink at the edge: 64 * 64 pixels of 2 bytes are 8192.
    CHFAFile::CLayer u16;
    u16.width = 1000;
    u16.height = 700;
    u16.blockWidth = u16.blockHeight = 64;
    u16.pixelType = 5;
    u16.Derive();
    EXPECT_EQ(u16.blocksPerRow, 16u);
    EXPECT_EQ(u16.blocksPerColumn, 11u);
    EXPECT_EQ(u16.bytesPerBlock, 8192u);
    // Type 12 is the widest, with 128 bits; 13 lies past the known types and is answered with 8
    // bits.
    EXPECT_EQ(erdas::GetPixelTypeBits(12), 128u);
    EXPECT_EQ(erdas::GetPixelTypeBits(13), 8u);

    // The band and its level get values that differ from the defaults, so that each reset below
    // shows what it touches and what it spares.
    file.bands.resize(1);
    file.bands[0].levels.resize(2);
    file.bands[0].width = 77;
    file.bands[0].statistics[2] = 5.0;
    file.bands[0].levels[1].width = 9;
    file.bands[0].levels[1].pixelType = 9;
    // Resetting a level brings back its defaults, such as pixel type 3, and must not reach the
    // band that owns it: the width 77 and the statistics stay.
    file.InitSubLayer(0, 1);
    EXPECT_EQ(file.bands[0].levels[1].width, 0u);
    EXPECT_EQ(file.bands[0].levels[1].pixelType, 3u);
    EXPECT_EQ(file.bands[0].width, 77u);
    EXPECT_EQ(file.bands[0].statistics[2], 5.0);
    // Resetting the band also drops its levels, so a reference to one of them is invalid from here
    // on.
    file.InitLayer(0);
    EXPECT_EQ(file.bands[0].width, 0u);
    EXPECT_TRUE(file.bands[0].levels.empty());
    EXPECT_EQ(file.bands[0].pixelWidth, 1.0);
}

// A column of `rows` values for the GCP table.
void SetColumn(CHFAFile::CColumn& c, uint16_t type, uint32_t rows, uint32_t chars = 0)
{
    // AllocData sizes the buffer from the type, row count and character count, so these have to be
    // set before it is called.
    c.dataType = type;
    c.rowCount = rows;
    c.maxNumChars = chars;
    c.AllocData();
    c.present = true;
}

void SetReal(CHFAFile::CColumn& c, uint32_t i, double v)
{
    // Type 1 columns hold doubles of 8 bytes in a plain byte buffer, hence the copy at i * 8.
    // There is no bounds check: i must be below the row count given to SetColumn.
    std::memcpy(c.data.data() + i * 8, &v, 8);
}

TEST(ErdasModel, GcpPointsStayInsideTheirColumns)
{
    struct Row {
        const char* what;
        // The row count of the table and of each column are stored apart and may disagree; the
        // flags tell which columns exist at all.
        uint32_t tableRows, nameRows, xRows, yRows;
        bool names, x, y;
        std::vector<std::string> expected;
    };
    // The number of points is the smallest of the table's, the x column's and the y column's row
    // counts: 3, 3 and 1 give one point, 9, 3 and 3 give three. A missing x column gives none.
    // Names do not limit the count: where one is empty, or its column is absent or too short, the
    // point is called "GCP # " and its index from 0.
    const Row rows[] = {
        {"three rows, the second unnamed", 3, 3, 3, 3, true, true, true, {"first", "GCP # 1", "third"}},
        {"no names column", 2, 0, 2, 2, false, true, true, {"GCP # 0", "GCP # 1"}},
        {"no x column", 3, 3, 0, 3, true, false, true, {}},
        {"a short y column", 3, 3, 3, 1, true, true, true, {"first"}},
        {"a short names column", 3, 2, 3, 3, true, true, true, {"first", "GCP # 1"}},
        {"a table longer than its columns", 9, 3, 3, 3, true, true, true, {"first", "GCP # 1", "third"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CHFAFile file;
        CHFAFile::CGCPTable& t = file.gcpTable;
        t.rowCount = r.tableRows;
        // Names are elements of 8 bytes, so the third starts at byte 16. The second is left as
        // allocated and must read as empty, which relies on AllocData filling with zeros.
        if (r.names) {
            SetColumn(t.names, 3, r.nameRows, 8);
            std::memcpy(t.names.data.data(), "first", 5);
            if (r.nameRows > 2)
                std::memcpy(t.names.data.data() + 16, "third", 5);
        }
        if (r.x)
            SetColumn(t.x, 1, r.xRows);
        if (r.y)
            SetColumn(t.y, 1, r.yRows);
        // Each coordinate carries its row number, so a point paired with the wrong row would show.
        for (uint32_t i = 0; i < r.xRows && r.x; ++i)
            SetReal(t.x, i, 100.0 + i);
        for (uint32_t i = 0; i < r.yRows && r.y; ++i)
            SetReal(t.y, i, 200.0 + i);
        CGCP_Layer layer(nullptr);
        // The result is 1 even where no point comes out, as with the missing x column; the size of
        // the layer tells how many were read.
        EXPECT_EQ(file.ReadGCPPoints(&layer), 1);
        ASSERT_EQ(layer.GetSize(), static_cast<int>(r.expected.size()));
        for (int i = 0; i < layer.GetSize(); ++i) {
            EXPECT_STREQ(layer.GetPoint(i)->name, r.expected[static_cast<size_t>(i)].c_str());
            EXPECT_EQ(layer.GetPoint(i)->x, 100.0 + i);
            EXPECT_EQ(layer.GetPoint(i)->y, 200.0 + i);
            EXPECT_EQ(layer.GetPoint(i)->color, 255u);
        }
        EXPECT_EQ(layer.GetGCPInfo()->GetPointsCount(), layer.GetSize());
    }
    // The writer's side: a table sized for two points takes their names and coordinates, a
    // name cut to its 8-byte element.
    {
        // SetGCPPoints is given a table whose row count and columns are already set up for the two
        // points.
        CHFAFile out;
        out.gcpTable.rowCount = 2;
        SetColumn(out.gcpTable.names, 3, 2, 8);
        SetColumn(out.gcpTable.x, 1, 2);
        SetColumn(out.gcpTable.y, 1, 2);
        CGCP_Layer source(nullptr);
        tagOV_GCP p{};
        std::strcpy(p.name, "a long name");
        p.x = 1.5;
        p.y = 2.5;
        source.AddPoint(&p);
        p.x = 3.5;
        source.AddPoint(&p);
        EXPECT_EQ(out.SetGCPPoints(&source), 1);
        // The string is built up to the first zero byte, so the check also demands a terminator in
        // the eighth byte: seven characters of the name, "a long " with its blank, are all that
        // fits.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.gcpTable.names.data.data())), "a long ");
        double x1 = 0.0;
        // Byte 8 is where the second double begins, the x of the second point.
        std::memcpy(&x1, out.gcpTable.x.data.data() + 8, 8);
        EXPECT_EQ(x1, 3.5);
        CGCP_Layer back(nullptr);
        // The table just written is read back, so writer and reader must agree on the layout of
        // the columns.
        out.ReadGCPPoints(&back);
        ASSERT_EQ(back.GetSize(), 2);
        EXPECT_EQ(back.GetPoint(0)->y, 2.5);
    }
    // A name as long as its 40-byte element is cut to 31 bytes and terminated.
    CHFAFile file;
    file.gcpTable.rowCount = 1;
    SetColumn(file.gcpTable.names, 3, 1, 40);
    // All 40 bytes are filled, so the element holds no zero byte; the reader has to stop by length
    // and not by searching for an end.
    std::memset(file.gcpTable.names.data.data(), 'N', 40);
    SetColumn(file.gcpTable.x, 1, 1);
    SetColumn(file.gcpTable.y, 1, 1);
    CGCP_Layer layer(nullptr);
    file.ReadGCPPoints(&layer);
    ASSERT_EQ(layer.GetSize(), 1);
    EXPECT_EQ(std::string(layer.GetPoint(0)->name), std::string(31, 'N'));
}

// --- hand-made files --------------------------------------------------------------------------

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Handing back the path lets the tables below write a file while their rows are being
    // initialized.
    const std::string path = TestDir() + "/" + name;
    WriteBytes(path, bytes);
    return path;
}

std::function<std::vector<uint8_t>(uint32_t)> Fixed(std::vector<uint8_t> bytes)
{
    // Adapts a finished record to the callback of a node, which is handed the file offset at which
    // its data will lie. This suits records that do not point into themselves. The bytes are
    // captured by copy, as the builder calls back after the argument is gone.
    return [bytes](uint32_t) { return bytes; };
}

// A pointer header whose data follow it at once.
void PutPointer(Bytes& b, uint32_t at, uint32_t count)
{
    // The argument at is the file offset of the start of b, and the 8 is the header itself, count
    // and offset of four bytes each. With at = 1000 and 6 bytes already in b, the header lies at
    // 1006 and points to 1014. The data must be appended next, with nothing in between.
    const uint32_t data = at + static_cast<uint32_t>(b.Size()) + 8;
    b.U32(count).U32(data);
}

// A string pointer followed by its text.
void PutString(Bytes& b, uint32_t at, const std::string& text)
{
    // The count includes the closing zero byte, so "D" is announced as 2.
    PutPointer(b, at, static_cast<uint32_t>(text.size() + 1));
    for (char c : text)
        b.U8(static_cast<uint8_t>(c));
    b.U8(0);
}

HfaNode Column(const std::string& name, uint16_t type, uint32_t rows, uint32_t chars, HfaBuilder& builder,
               const std::vector<uint8_t>& data)
{
    // The cells are put into the builder as a blob and the column's record holds the offset, so
    // the file must be built with this same builder for the offset to be right.
    const uint32_t offset = builder.Blob(data);
    return HfaNode{name, "Edsc_Column", Fixed(Bytes().U32(rows).U32(offset).U16(type).U32(chars).b), {}};
}

HfaNode GcpTable(HfaBuilder& builder, uint32_t rows, uint32_t xRows = 0)
{
    // Each name gets 16 zeroed bytes, and snprintf is limited to that size, so a name cannot spill
    // into the next one.
    std::vector<uint8_t> names(16 * rows, 0);
    for (uint32_t i = 0; i < rows; ++i)
        std::snprintf(reinterpret_cast<char*>(names.data()) + 16 * i, 16, "pt%u", i);
    Bytes xs, ys;
    // Coordinates grow with the row: row 2 holds x = 20 and y = -10, which the test of the whole
    // file looks for.
    for (uint32_t i = 0; i < rows; ++i) {
        xs.F64(10.0 * i);
        ys.F64(-5.0 * i);
    }
    HfaNode table{"GCP_Table", "Edsc_Table", Fixed(Bytes().U32(rows).b), {}};
    table.children.push_back(Column("GCP_Names", 3, rows, 16, builder, names));
    // An xRows other than 0 makes the x column announce a row count of its own, while its blob
    // keeps the given number of rows.
    table.children.push_back(Column("GCP_xCoords", 1, xRows ? xRows : rows, 0, builder, xs.b));
    table.children.push_back(Column("GCP_yCoords", 1, rows, 0, builder, ys.b));
    return table;
}

std::vector<uint8_t> Block(size_t size, uint8_t first)
{
    std::vector<uint8_t> b(size);
    // The values count up from first and wrap after 255: Block(8, 101) is 101 to 108, apart from
    // the 1 to 8 of Block(8, 1).
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

HfaNode Root(std::vector<HfaNode> children)
{
    // The root carries no data record, hence the null callback; its children are the bands and
    // tables of the file.
    return HfaNode{"root", "root", nullptr, std::move(children)};
}

TEST(ErdasOpen, BandsInChildOrderAndAGcpTableAnywhereUnderTheRoot)
{
    // The band and table helpers store their blobs in this builder, so the nodes have to be made
    // first and Build called on the same object.
    HfaBuilder builder;
    HfaNode first = BandNode("Layer_1", 4, 2, 3, 4, 2, builder, {Block(8, 1)});
    HfaNode second = BandNode("Layer_2", 4, 2, 3, 4, 2, builder, {Block(8, 101)});
    HfaNode gcp = GcpTable(builder, 3);
    // The table sits between the two bands. It must neither count as a band nor change their
    // order.
    const std::string path = Write("gcp.img", builder.Build(Root({first, gcp, second})));

    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    COV_FileInfo file(nullptr);
    ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
    // The description holds the image as item 0 and the control points as item 1, and these
    // numbers are what the read calls below pass as the object.
    ASSERT_EQ(file.GetSize(), 2);
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetBandCount(), 2);
    // Two bands are already reported as RGB; the single-band file further down is gray.
    EXPECT_EQ(info->GetColorMode(), OV_COLOR_RGB);
    EXPECT_EQ(info->GetGeoInfoA(), nullptr);
    EXPECT_EQ(info->pyramid, 0);
    EXPECT_NE(dynamic_cast<COV_GCPInfo*>(file.GetItem(1)), nullptr);

    std::vector<uint8_t> a(8), b(8);
    // The band list is out of order on purpose of the check: entry i names the band that goes into
    // buffer i. Buffer a therefore receives band 1, with 101 to 108, and buffer b band 0.
    int32_t bands[2] = {1, 0};
    void* buffers[2] = {a.data(), b.data()};
    RE_BAND_LIST list{2, bands, buffers};
    // Value-initialized, so the members not set here are zero; the 4 x 2 pixels asked for are the
    // whole image.
    RE_READ_REQUEST request{};
    request.blockWidth = 4;
    request.blockHeight = 2;
    request.bandList = &list;
    EXPECT_EQ(m.read(&file, 0, nullptr, nullptr, &request), 1);
    EXPECT_EQ(a, Block(8, 101));
    EXPECT_EQ(b, Block(8, 1));

    CGCP_Layer points(nullptr);
    EXPECT_EQ(m.read(&file, 1, nullptr, &points, nullptr), 1);
    ASSERT_EQ(points.GetSize(), 3);
    EXPECT_STREQ(points.GetPoint(2)->name, "pt2");
    EXPECT_EQ(points.GetPoint(2)->x, 20.0);
    EXPECT_EQ(points.GetPoint(2)->y, -10.0);
    // A GCP item without a GCP layer, and an item that does not exist, read nothing.
    EXPECT_EQ(m.read(&file, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m.read(&file, 5, nullptr, nullptr, &request), 0);
    // Closing must empty the item list and clear the context, so the description no longer refers
    // to the closed file.
    m.close(&file);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.context, nullptr);

    // Without the table, one object.
    const std::string plain = Write("plain.img", HfaBuilder().Build(Root({BandNode("L", 4, 2, 3, 4, 2, builder, {})})));
    COV_FileInfo one(nullptr);
    ASSERT_EQ(m.open(nullptr, &one, plain.c_str()), 1);
    EXPECT_EQ(one.GetSize(), 1);
    EXPECT_EQ(dynamic_cast<COV_ImageInfo*>(one.GetItem(0))->GetColorMode(), OV_COLOR_GRAY);
    m.close(&one);
}

TEST(ErdasOpen, FilesThatCannotBeOpenedLeaveTheDescriptionEmpty)
{
    HfaBuilder builder;
    std::vector<uint8_t> wrongTag = builder.Build(Root({BandNode("L", 4, 2, 3, 4, 2, builder, {})}));
    // Exactly 15 characters at the start of the file are overwritten, without a closing zero; the
    // rest of the file stays well formed, so the tag alone decides.
    std::memcpy(wrongTag.data(), "EHFA_HEADER_TAX", 15);
    HfaBuilder lower;
    // Both the header tag and the node type are in lower case here, and the file must still open:
    // the comparison of these names ignores case.
    std::vector<uint8_t> lowerTag = lower.Build(Root({HfaNode{"L", "eimg_layer", Fixed(LayerRecord(4, 2, 3, 4, 2)), {}}}));
    std::memcpy(lowerTag.data(), "ehfa_header_tag", 15);
    struct Row {
        const char* what;
        std::string path;
        int opened;
        int error;
    };
    // The two error codes divide the failures. A path that cannot be read as a file and a tree
    // without a band give the open error; a bad header, or a band with a zero size or an unknown
    // pixel type, gives the data error.
    const Row rows[] = {
        {"no such file", TestDir() + "/missing.img", 0, OV_FILE_ERROR_OPEN},
        {"a folder", TestDir(), 0, OV_FILE_ERROR_OPEN},
        {"no band under the root", Write("nobands.img", HfaBuilder().Build(Root({GcpTable(builder, 1)}))), 0,
         OV_FILE_ERROR_OPEN},
        {"a wrong header tag", Write("wrongtag.img", wrongTag), 0, OV_FILE_ERROR_DATA},
        {"an empty file", Write("empty.img", {}), 0, OV_FILE_ERROR_DATA},
        {"a block width of 0", Write("bw0.img", HfaBuilder().Build(Root({BandNode("L", 4, 2, 3, 0, 2, builder, {})}))),
         0, OV_FILE_ERROR_DATA},
        {"a height of 0", Write("h0.img", HfaBuilder().Build(Root({BandNode("L", 4, 0, 3, 4, 2, builder, {})}))), 0,
         OV_FILE_ERROR_DATA},
        {"pixel type 13", Write("pt13.img", HfaBuilder().Build(Root({BandNode("L", 4, 2, 13, 4, 2, builder, {})}))), 0,
         OV_FILE_ERROR_DATA},
        {"tag and type names in other case", Write("case.img", lowerTag), 1, 0},
        {"a root child typed as a level is a band too",
         Write("sub.img", HfaBuilder().Build(Root({HfaNode{"L", "Eimg_Layer_SubSample", Fixed(LayerRecord(4, 2, 3, 4, 2)), {}}}))),
         1, 0},
    };
    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        COV_FileInfo file(nullptr);
        EXPECT_EQ(m.open(nullptr, &file, r.path.c_str()), r.opened);
        EXPECT_EQ(file.error, r.error);
        // A failed open must leave neither items nor context behind, whichever step it failed at.
        if (!r.opened) {
            EXPECT_EQ(file.GetSize(), 0);
            EXPECT_EQ(file.context, nullptr);
        }
        // The close runs for the failed rows too and must cope with an empty description.
        m.close(&file);
    }
}

// A band whose statistics node holds these six values.
HfaNode StatisticsBand(const std::string& name, uint16_t type, std::vector<double> stats, HfaBuilder& builder)
{
    HfaNode band = BandNode(name, 8, 8, type, 8, 8, builder, {});
    // The node is nothing but six doubles in a row; the order, as the test below reads it, is
    // minimum, maximum, mean, median, midRange and deviation.
    Bytes b;
    for (double v : stats)
        b.F64(v);
    band.children.push_back(HfaNode{"Statistics", "Esta_Statistics", Fixed(b.b), {}});
    return band;
}

TEST(ErdasOpen, StatisticsScaledForSubBytePixels)
{
    struct Row {
        uint16_t type;
        std::vector<double> stored;
        std::vector<double> expected;
        uint32_t kernelType;
    };
    // Statistics follow the expansion of the pixels: times 64 for two bits (a maximum of 3 becomes
    // 192) and times 16 for four (15 becomes 240). For one bit the maximum 1 becomes 255, the
    // value a set pixel expands to, while the other figures take a factor of 256, so a mean of 0.5
    // becomes 128. Wider types stay as stored.
    const Row rows[] = {
        {1, {0, 3, 1.5, 2, 1, 0.5}, {0, 192, 96, 128, 64, 32}, OV_PIXEL_UCHAR},
        {0, {0, 1, 0.5, 1, 1, 0.25}, {0, 255, 128, 256, 256, 64}, OV_PIXEL_UCHAR},
        {2, {1, 15, 2, 3, 4, 5}, {16, 240, 32, 48, 64, 80}, OV_PIXEL_UCHAR},
        {5, {100, 40000, 2, 3, 4, 5}, {100, 40000, 2, 3, 4, 5}, OV_PIXEL_USHORT},
        {4, {-100, 100, 2, 3, 4, 5}, {-100, 100, 2, 3, 4, 5}, OV_PIXEL_CHAR},
    };
    ErdasModule& m = ErdasModule::Get();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        HfaBuilder builder;
        const std::string path = Write("stats.img", builder.Build(Root({StatisticsBand("L", r.type, r.stored, builder)})));
        COV_FileInfo file(nullptr);
        ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
        const RE_BAND_IMAGE_INFO* band = dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->GetBand(0);
        EXPECT_EQ(band->pixelType, r.kernelType);
        // This refers into the description, so it has to be compared before the close below.
        const RE_STATISTICS& s = band->statistics;
        // Exact comparison works because the factors 16, 64 and 256 are powers of two, which scale
        // these doubles without rounding.
        EXPECT_EQ(std::vector<double>({s.minimum, s.maximum, s.mean, s.median, s.midRange, s.deviation}), r.expected);
        m.close(&file);
    }
    // Without a statistics node a 1-bit band still ranges over 0 .. 255.
    HfaBuilder builder;
    const std::string path = Write("nostats.img", builder.Build(Root({BandNode("L", 8, 8, 0, 8, 8, builder, {})})));
    COV_FileInfo file(nullptr);
    ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
    EXPECT_EQ(dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->GetBand(0)->statistics.maximum, 255.0);
    m.close(&file);
}

// The "Projection", "Datum" and "Map_Info" nodes of band 0.
HfaNode GeoBand(uint32_t number, std::vector<double> params, std::vector<double> datum, double a, double b,
                const std::string& units, HfaBuilder& builder, bool projection = true)
{
    HfaNode band = BandNode("L", 8, 8, 3, 8, 8, builder, {});
    if (projection) {
        // The callback captures copies of the arguments, because the builder calls it after this
        // function has returned.
        HfaNode proj{"Projection", "Eprj_ProParameters",
                     [=](uint32_t at) {
                         Bytes x;
                         // The order of these fields is the record's layout and must not change: a
                         // 16-bit type, the projection number, two strings, the zone, the
                         // parameters, and last the spheroid with its name, two axes and two
                         // further doubles left at 0.
                         x.U16(0).U32(number);
                         PutString(x, at, "PE_PROJ");
                         PutString(x, at, "some projection");
                         x.U32(37);
                         PutPointer(x, at, static_cast<uint32_t>(params.size()));
                         for (double v : params)
                             x.F64(v);
                         // The spheroid is a pointer to one structure that itself starts with a
                         // string pointer. The text of the name therefore lies between that
                         // pointer and the axes.
                         PutPointer(x, at, 1);
                         PutString(x, at, "Sphere");
                         x.F64(a).F64(b).F64(0).F64(0);
                         return x.b;
                     },
                     {}};
        // The datum belongs under the projection node, not under the band.
        proj.children.push_back(HfaNode{"Datum", "Eprj_Datum",
                                        [=](uint32_t at) {
                                            Bytes x;
                                            PutString(x, at, "D");
                                            x.U16(0);
                                            PutPointer(x, at, static_cast<uint32_t>(datum.size()));
                                            for (double v : datum)
                                                x.F64(v);
                                            // A pointer with count 0 and offset 0: the record ends
                                            // with an empty string that has no data.
                                            x.U32(0).U32(0);
                                            return x.b;
                                        },
                                        {}});
        // The node is copied into the band, so the datum has to be attached before this line.
        band.children.push_back(proj);
    }
    band.children.push_back(HfaNode{"Map_Info", "Eprj_MapInfo",
                                    [=](uint32_t at) {
                                        Bytes x;
                                        PutString(x, at, "some projection");
                                        PutPointer(x, at, 1);
                                        // The corners are centres of pixels: 8 pixels of size 1
                                        // span 7 units, from 10.5 to 17.5 in x and from 20.5 down
                                        // to 13.5 in y.
                                        x.F64(10.5).F64(20.5);
                                        PutPointer(x, at, 1);
                                        x.F64(17.5).F64(13.5);
                                        PutPointer(x, at, 1);
                                        x.F64(1.0).F64(1.0);
                                        PutString(x, at, units);
                                        return x.b;
                                    },
                                    {}});
    return band;
}

TEST(ErdasOpen, ProjectionNumbersKindsAndParameters)
{
    // Radians per degree. The file holds angles in radians and the kernel in degrees, so the
    // inputs are multiplied by r and the expected values are not.
    const double r = M_PI / 180.0;
    struct Row {
        const char* what;
        uint32_t number;
        std::vector<double> params;
        int model;
        int kind;
        std::vector<std::pair<int, double>> expected;  // kernel parameter, value
    };
    // The last of the 13 parameters chooses the form: 0 describes the line by two points in 8 to
    // 11, 1 by an azimuth and a longitude in 3 and 4.
    std::vector<double> hotineTwoPoint(13, 0.0);
    hotineTwoPoint[2] = 0.9996;
    hotineTwoPoint[5] = 4 * r;
    hotineTwoPoint[8] = 110 * r;
    hotineTwoPoint[9] = 3 * r;
    hotineTwoPoint[10] = 120 * r;
    hotineTwoPoint[11] = 5 * r;
    // The scale in 2 and the latitude in 5 are shared by both forms, so they are kept from the
    // copy. The two points stay in as well, and the reader must pass over them in this form.
    std::vector<double> hotineAzimuth = hotineTwoPoint;
    hotineAzimuth[3] = 53.3 * r;
    hotineAzimuth[4] = 115 * r;
    hotineAzimuth[12] = 1.0;
    // Transverse Mercator shows the reordering: file parameters 4, 5, 6, 7 and 2 become kernel
    // parameters 0 to 4, so 39 degrees lands in 0 and the scale 0.9996 in 4. For UTM the sign of
    // file parameter 3 gives the hemisphere, -1 becoming 1.0 for south. Where the file has no
    // scale, as for the Lambert conic and the stereographic, the kernel gets 1.0. A kind of -1
    // marks a projected system whose projection is not taken over.
    const Row rows[] = {
        {"geographic", 0, {}, 1, 0, {}},
        {"UTM south", 1, {0, 0, 0, -1}, 2, 0, {{0, 1.0}}},
        {"UTM north", 1, {0, 0, 0, 1}, 2, 0, {{0, 0.0}}},
        {"transverse Mercator", 9, {0, 0, 0.9996, 0, 39 * r, 10 * r, 500000, 7}, 2, 1,
         {{0, 39}, {1, 10}, {2, 500000}, {3, 7}, {4, 0.9996}}},
        {"Lambert conic", 4, {0, 0, 33 * r, 45 * r, -96 * r, 39 * r, 1, 2}, 2, 36,
         {{0, 33}, {1, 45}, {2, -96}, {3, 39}, {4, 1}, {5, 2}, {6, 1.0}}},
        {"stereographic", 10, {0, 0, 0, 0, 5 * r, 52 * r, 3, 4}, 2, 77, {{0, 5}, {1, 52}, {2, 3}, {3, 4}, {4, 1.0}}},
        {"Hotine, two points", 20, hotineTwoPoint, 2, 3,
         {{0, 0.0}, {1, 110}, {2, 3}, {3, 120}, {4, 5}, {5, 4}, {8, 0.9996}}},
        {"Hotine, azimuth", 20, hotineAzimuth, 2, 3, {{0, 1.0}, {1, 53.3}, {2, 115}, {5, 4}, {8, 0.9996}}},
        {"sinusoidal", 16, {0, 0, 0, 0, 20 * r}, 2, 28, {{0, 20}}},
        {"space oblique", 21, {0, 0, 0, 0, 5, 33}, 2, 38, {{0, 5}, {1, 33}}},
        {"state plane", 2, {1, 2, 3}, 2, -1, {}},
        {"polar stereographic", 6, {1, 2, 3}, 2, -1, {}},
        {"number 64", 64, {1, 2, 3}, 2, -1, {}},
    };
    ErdasModule& m = ErdasModule::Get();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HfaBuilder builder;
        const std::string path = Write("proj.img", builder.Build(Root({GeoBand(row.number, row.params,
                                                                                {1, 2, 3, 4e-6, 5e-6, 6e-6, 7e-6},
                                                                                6378137, 6356752.314245, "meters",
                                                                                builder)})));
        COV_FileInfo file(nullptr);
        ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
        CGeoInfo* geo = dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
        CXMLGeoProjection* p = geo->GetGeoProjection();
        EXPECT_EQ(p->GetName(), "some projection");
        EXPECT_EQ(p->GetModelType(), row.model);
        // For the geographic row the kind has no meaning, so the type is compared for projected
        // systems alone.
        if (row.model == 2) {
            EXPECT_EQ(p->GetType(), row.kind);
        }
        if (row.kind == 0 && row.model == 2) {
            EXPECT_EQ(p->GetZone(), 37);
        }
        for (const auto& [index, value] : row.expected)
            EXPECT_NEAR(p->GetParam(index), value, 1e-9) << "p" << index;
        // The parameters 1, 2, 3 in these rows must not leak into the kernel's fields when the
        // projection is not taken over.
        if (row.kind == -1) {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(p->GetParam(i), 0.0) << "p" << i;
        }
        EXPECT_EQ(p->GetUnit(), 9001);
        EXPECT_EQ(geo->upperLeftX, 10.5);
        EXPECT_EQ(geo->lowerRightY, 13.5);
        EXPECT_EQ(p->GetDatum()->GetMethod(), 1);
        // The shifts pass unchanged, the rotations change sign (4e-6 is stored, -4e-6 is expected)
        // and the scale difference becomes a factor, 1 + 7e-6.
        const double datum[7] = {1, 2, 3, -4e-6, -5e-6, -6e-6, 1.000007};
        for (int i = 0; i < 7; ++i)
            EXPECT_DOUBLE_EQ(p->GetDatum()->GetParam(i), datum[i]) << "datum " << i;
        // Derived from the two axes as a / (a - b): 6378137 / 21384.685755 is about 298.257.
        EXPECT_NEAR(p->GetSpheroid()->GetInvFlattening(), 298.257223563, 1e-6);
        EXPECT_EQ(p->GetPrimeMeridian()->GetName(), "Greenwich");
        m.close(&file);
    }
}

TEST(ErdasOpen, UnitsSpheresAndMapInformationWithoutAProjection)
{
    struct Row {
        const char* units;
        int code;
    };
    // The unit is found by its text without regard to case, and several spellings lead to one
    // code. A name that is not known, such as "furlongs", gives 10000.
    const Row rows[] = {{"meters", 9001}, {"International_Feet", 9002}, {"us_survey_feet", 9003},
                        {"dd", 9102},     {"metre", 9001},              {"furlongs", 10000}};
    ErdasModule& m = ErdasModule::Get();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.units);
        HfaBuilder builder;
        // Equal axes make a - b zero, so the inverse flattening cannot be divided out and must be
        // handled apart. The empty datum list covers the case of no stored parameters.
        const std::string path = Write("units.img", builder.Build(Root({GeoBand(1, {0, 0, 0, 1}, {}, 6370997, 6370997,
                                                                                 row.units, builder)})));
        COV_FileInfo file(nullptr);
        ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
        CGeoInfo* geo = dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
        EXPECT_EQ(geo->GetGeoProjection()->GetUnit(), row.code);
        // A sphere: inverse flattening 0; no stored datum parameters: the identity.
        EXPECT_EQ(geo->GetGeoProjection()->GetSpheroid()->GetInvFlattening(), 0.0);
        EXPECT_EQ(geo->GetGeoProjection()->GetDatum()->GetParam(6), 1.0);
        m.close(&file);
    }
    HfaBuilder builder;
    // The last argument leaves out the projection node, so the corners, pixel size and unit have
    // to come from the map information alone.
    const std::string path =
        Write("mapinfo.img", builder.Build(Root({GeoBand(1, {}, {}, 1, 1, "meters", builder, false)})));
    COV_FileInfo file(nullptr);
    ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
    CGeoInfo* geo = dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->upperLeftY, 20.5);
    EXPECT_EQ(geo->pixelWidth, 1.0);
    EXPECT_EQ(geo->GetGeoProjection()->GetUnit(), 9001);
    m.close(&file);
}

}  // namespace

namespace {

// A band of 1000 x 600 pixels in one block, with one stored level of the given size; pixel
// (x, y) of the band holds (x + 7 y) mod 251, of the level 250 - that.
std::string LevelFile(const std::string& name, uint32_t lw, uint32_t lh)
{
    HfaBuilder b;
    // The modulus keeps both patterns within 0 to 250, so they fit a byte without wrapping. The
    // level is the mirror image of the band, so pixels taken from the wrong one show at nearly
    // every position; they agree only at the value 125.
    auto pattern = [](uint32_t w, uint32_t h, bool level) {
        std::vector<uint8_t> p(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                p[size_t(y) * w + x] = static_cast<uint8_t>(level ? 250 - (x + 7 * y) % 251 : (x + 7 * y) % 251);
        return p;
    };
    HfaNode band = BandNode("Layer_1", 1000, 600, 3, 1000, 600, b, {pattern(1000, 600, false)});
    // One block holds the whole level, so its byte count is simply lw * lh at one byte per pixel.
    // The blob goes into the same builder that later writes the tree.
    std::vector<BlockEntry> entries{{b.Blob(pattern(lw, lh, true)), lw * lh}};
    HfaNode level{"_ss_", "Eimg_Layer_SubSample", [=](uint32_t) { return LayerRecord(lw, lh, 3, lw, lh); }, {}};
    // The block table has to be attached before the level is copied into the band on the next
    // line.
    level.children.push_back(HfaNode{"RasterDMS", "Edms_State", StateRecord(1, 1, entries), {}});
    band.children.push_back(level);
    const std::string path = TestDir() + "/" + name;
    WriteBytes(path, b.Build(HfaNode{"root", "root", nullptr, {band}}));
    return path;
}

uint8_t Full(int64_t x, int64_t y)
{
    // Repeats the band's formula in LevelFile; the two must be changed together. Pixel (1, 1) is 1
    // + 7 = 8.
    return static_cast<uint8_t>((x + 7 * y) % 251);
}

uint8_t Stored(int64_t x, int64_t y)
{
    // The counterpart for the stored level, in that level's own coordinates: pixel (1, 1) is 250 -
    // 8 = 242.
    return static_cast<uint8_t>(250 - (x + 7 * y) % 251);
}

TEST(ErdasLevels, TheSmallestStoredLevelThatIsLargeEnoughServesARequest)
{
    // 333 x 200 does not serve level 1 (500 > 333): the full resolution, every second pixel.
    LevelImage image;
    const std::string third = LevelFile("third.img", 333, 200);
    ASSERT_EQ(ReadLevel(third, 1, &image), 1);
    EXPECT_EQ(image.width, 500);
    int wrong = 0;
    // Pixel (x, y) of level 1 has to equal pixel (2x, 2y) of the full image. Values from the
    // stored level would follow the mirrored pattern and be counted as wrong.
    for (int64_t y = 0; y < image.height; ++y)
        for (int64_t x = 0; x < image.width; ++x)
            wrong += image.bands[0][size_t(y * image.width + x)] != Full(2 * x, 2 * y);
    EXPECT_EQ(wrong, 0);
    // Level 2 steps through it by 4 / 3, not snapped; the fraction is carried in units of
    // 1/100000000, so the fourth step still lands on column 3.
    ASSERT_EQ(ReadLevel(third, 2, &image), 1);
    EXPECT_EQ(image.width, 250);
    // With the step held as 1.33333333, column 3 lies at 3.99999999 and is cut to 3, and column 6
    // at 7.99999998 is cut to 7. Exact thirds would give 4 and 8.
    const int64_t columns[] = {0, 1, 2, 3, 5, 6, 7};
    for (int64_t x = 0; x < 7; ++x)
        EXPECT_EQ(image.bands[0][size_t(x)], Stored(columns[x], 0)) << x;
    // Rows do not share that carry: row 3 comes from stored row 4, where the columns above take 3
    // for the same position.
    EXPECT_EQ(image.bands[0][size_t(3 * image.width)], Stored(0, 4));
    // Level 3 from it as well, with an integer step once snapped (8 / 3.0 is not).
    ASSERT_EQ(ReadLevel(third, 3, &image), 1);
    // Column 1 lies at 8 / 3 = 2.67 and is cut to stored column 2, not rounded to 3.
    EXPECT_EQ(image.bands[0][1], Stored(2, 0));

    // 501 x 301 serves level 1 with a scale that snaps to 1: a plain copy of the level.
    const std::string near = LevelFile("near.img", 501, 301);
    ASSERT_EQ(ReadLevel(near, 1, &image), 1);
    wrong = 0;
    // After the snap, the level's pixels are taken one to one from the top left corner; its last
    // column and row, 500 and 300, are not used.
    for (int64_t y = 0; y < image.height; ++y)
        for (int64_t x = 0; x < image.width; ++x)
            wrong += image.bands[0][size_t(y * image.width + x)] != Stored(x, y);
    EXPECT_EQ(wrong, 0);
    // Level 0 reads the full resolution.
    ASSERT_EQ(ReadLevel(near, 0, &image), 1);
    // In an image 1000 pixels wide, index 1001 is the pixel at row 1, column 1. It must hold the
    // band's 8 and not the level's 242.
    EXPECT_EQ(image.bands[0][1001], Full(1, 1));
}

}  // namespace
