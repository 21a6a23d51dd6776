// Button values: fields, copies, the flat record and the settings-file form, including
// damaged and short input.

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "core/ButtonValue.h"

namespace {

// Each byte is i * 13 + 1 cut to eight bits. As 13 is odd, the values repeat only after 256 bytes,
// so rows that are shifted or swapped show up when two pictures are compared.
ov::DibPicture Pattern(int32_t w, int32_t h, uint16_t bpp)
{
    ov::DibPicture p = ov::DibPicture::Create(w, h, bpp);
    for (size_t i = 0; i < p.BitsSize(); ++i)
        p.Bits()[i] = static_cast<uint8_t>(i * 13 + 1);
    return p;
}

// Sets each field to something a new value does not hold, so a field lost on the way is noticed:
// layout is 0 where a new value has 1, and the rect has a negative side. The picture is 13 pixels
// wide at 3 bytes each, 39 bytes padded to 40 per row, so its bits take 7 * 40 = 280 bytes.
COV_ButtonValue Sample(bool picture)
{
    COV_ButtonValue b;
    b.SetTitle("Применить");
    b.SetID(32771);
    b.SetStyle(0x1234);
    b.SetRect(ov::RECT{-1, 2, 300, 40});
    b.SetLayout(0);
    if (picture)
        b.SetHBitmap(Pattern(13, 7, 24));
    return b;
}

// Asks for the size first and then stores with direction 0; direction 1 loads. The size check is
// an EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> Record(COV_ButtonValue& b)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(b.GetSerializeSize()));
    EXPECT_EQ(b.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));
    return bytes;
}

// Overwrites four bytes in the host's byte order. Nothing checks the range, so at + 4 must not
// exceed the size of v.
void patch(std::vector<uint8_t>& v, size_t at, int32_t value)
{
    std::memcpy(v.data() + at, &value, 4);
}

void ExpectSame(const COV_ButtonValue& a, const COV_ButtonValue& b)
{
    EXPECT_STREQ(a.GetTitle(), b.GetTitle());
    EXPECT_EQ(a.GetID(), b.GetID());
    EXPECT_EQ(a.GetStyle(), b.GetStyle());
    const ov::RECT ra = a.GetRect(), rb = b.GetRect();
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ov::RECT)), 0);
    EXPECT_EQ(a.IsLayoutProp(), b.IsLayoutProp());
    // Both pictures must be present or both absent before they are dereferenced below. A failure
    // here leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.GetHBitmap() == nullptr, b.GetHBitmap() == nullptr);
    if (a.GetHBitmap()) {
        EXPECT_EQ(*a.GetHBitmap(), *b.GetHBitmap());
    }
}

// The record is a 4-byte total, 128 bytes of title, ID at 132, style at 136, the 16-byte rect at
// 140, layout at 156 and the size of the picture block at 160, which makes 164 bytes.
TEST(ButtonValue, NewValueRecordIs164Bytes)
{
    COV_ButtonValue b;
    std::vector<uint8_t> bytes = Record(b);
    ASSERT_EQ(bytes.size(), 164u);
    int32_t v;
    std::memcpy(&v, bytes.data(), 4);
    EXPECT_EQ(v, 164);
    for (size_t i = 4; i < 156; ++i)
        ASSERT_EQ(bytes[i], 0) << i;   // title, id, style, rect
    std::memcpy(&v, bytes.data() + 156, 4);
    EXPECT_EQ(v, 1);   // layout
    std::memcpy(&v, bytes.data() + 160, 4);
    EXPECT_EQ(v, 0);   // no picture
    // With no buffer, storing only reports the size it needs.
    EXPECT_EQ(b.Serialize(nullptr, 0, 0), 164);
    EXPECT_EQ(b.GetSerializeSize(bytes.data(), 1, bytes.size()), 164);
}

TEST(ButtonValue, ClearAssignmentAndCopies)
{
    COV_ButtonValue b = Sample(true);
    COV_ButtonValue copy(b);
    ExpectSame(copy, b);
    EXPECT_NE(copy.GetHBitmap(), b.GetHBitmap());   // its own picture

    // Assignment differs from the copy constructor: it takes title, ID, style and layout, keeps
    // the target's rect and leaves the target without a picture. The target gets its own rect and
    // picture first so that both effects can be seen.
    COV_ButtonValue assigned;
    assigned.SetRect(ov::RECT{5, 5, 6, 6});
    assigned.SetHBitmap(Pattern(1, 1, 8));
    assigned = b;
    EXPECT_STREQ(assigned.GetTitle(), "Применить");
    EXPECT_EQ(assigned.GetID(), 32771u);
    EXPECT_EQ(assigned.GetStyle(), 0x1234u);
    EXPECT_EQ(assigned.IsLayoutProp(), 0);
    EXPECT_EQ(assigned.GetRect().left, 5);   // the rect stays
    EXPECT_EQ(assigned.GetHBitmap(), nullptr);

    // Clear keeps the rect as well. Layout was already 0 in the sample, so that check shows only
    // that Clear does not bring back the 1 of a new value.
    b.Clear();
    EXPECT_STREQ(b.GetTitle(), "");
    EXPECT_EQ(b.GetID(), 0u);
    EXPECT_EQ(b.GetStyle(), 0u);
    EXPECT_EQ(b.IsLayoutProp(), 0);
    EXPECT_EQ(b.GetHBitmap(), nullptr);
    EXPECT_EQ(b.GetRect().right, 300);
}

TEST(ButtonValue, RecordRoundTripsWithAndWithoutPicture)
{
    for (bool picture : {false, true}) {
        COV_ButtonValue b = Sample(picture);
        const std::vector<uint8_t> bytes = Record(b);
        // With a picture the record grows by a 24-byte header and the bits: 164 + 24 + 280 = 468.
        EXPECT_EQ(bytes.size(), picture ? 188u + 7 * 40 : 164u);
        COV_ButtonValue read;
        read.SetHBitmap(Pattern(2, 2, 32));
        // Serialize takes a writable pointer for both directions, so the const record is copied
        // before loading.
        std::vector<uint8_t> in = bytes;
        ASSERT_EQ(read.Serialize(in.data(), 1, in.size()), static_cast<int>(bytes.size()));
        if (!picture) {
            // A record without a picture leaves the handle as it was.
            ASSERT_NE(read.GetHBitmap(), nullptr);
            read.SetHBitmap({});
        }
        ExpectSame(read, b);
        // Storing the loaded value again must give the same bytes, which also covers the total and
        // the picture block's size.
        EXPECT_EQ(Record(read), bytes);
    }
}

TEST(ButtonValue, MalformedRecordsAreRefused)
{
    COV_ButtonValue b = Sample(true);
    const std::vector<uint8_t> good = Record(b);
    // Offsets refer to the 468-byte record: total at 0, picture block size at 160 (24 + 280 =
    // 304), height at 172 and bytes per row at 176. A row needs 39 bytes, so 38 is too short.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"total past the end", [&](auto& v) { patch(v, 0, static_cast<int32_t>(good.size()) + 1); }},
        {"total below the fixed part", [](auto& v) { patch(v, 0, 100); }},
        {"total without the picture", [](auto& v) { patch(v, 0, 164); }},
        {"negative picture block", [](auto& v) { patch(v, 160, -1); }},
        {"picture block past the end", [](auto& v) { patch(v, 160, 0x7FFFFFF0); }},
        {"picture block below its header", [](auto& v) { patch(v, 160, 20); }},
        {"h × r past the end", [](auto& v) {
             // Height and block size change together and agree with each other, 24 + 1000 * 40 =
             // 40024, so the refusal has to come from comparing them with the bytes at hand.
             patch(v, 172, 1000);
             patch(v, 160, 24 + 1000 * 40);
         }},
        {"rows shorter than the width", [](auto& v) { patch(v, 176, 38); }},
        {"zero height", [](auto& v) { patch(v, 172, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        COV_ButtonValue target;
        // The earlier title shows that a refused record leaves the target as it was.
        target.SetTitle("старый");
        EXPECT_EQ(target.Serialize(bad.data(), 1, bad.size()), 0);
        EXPECT_STREQ(target.GetTitle(), "старый");
        EXPECT_EQ(target.GetHBitmap(), nullptr);
    }
    // The stored total stays 468, so each shorter prefix promises more than it holds; below 4
    // bytes even the total is incomplete.
    for (size_t len = 0; len < good.size(); ++len) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        cut.reserve(1);   // a real buffer even for length 0
        COV_ButtonValue target;
        ASSERT_EQ(target.Serialize(cut.data(), 1, cut.size()), 0) << len;
    }
}

// Gives each test an empty file and one descriptor whose position all calls share. TearDown runs
// before the members are destroyed, so the descriptor is closed while dir still exists. It also
// runs when SetUp fails, where closing -1 just returns an error.
class ButtonFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir / "settings.bin";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }
    testfiles::ScratchDir dir;
    std::string path;
    int fd = -1;
};

TEST_F(ButtonFile, WriteAndReadAtAPosition)
{
    COV_ButtonValue b = Sample(true);
    const int64_t at = 1000;
    ASSERT_EQ(b.Write(fd, &at), 1);
    // The file form has no leading total, so its fixed part is 160 bytes. The picture adds a
    // 4-byte leading value, a 16-byte header and the bits, and the descriptor must end just past
    // them at 1000 + 460.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), at + 160 + 4 + 16 + 7 * 40);

    const std::vector<uint8_t> file = testfiles::ReadFile(path);
    ASSERT_EQ(file.size(), static_cast<size_t>(at + 160 + 20 + 7 * 40));
    int32_t marker, leading, rowBytes;
    std::memcpy(&marker, file.data() + at + 156, 4);
    std::memcpy(&leading, file.data() + at + 160, 4);
    std::memcpy(&rowBytes, file.data() + at + 172, 4);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(leading, 1);
    EXPECT_EQ(rowBytes, 40);

    COV_ButtonValue read;
    ASSERT_EQ(read.Read(fd, &at), 1);
    ExpectSame(read, b);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(file.size()));

    // The same bytes through the in-memory form.
    std::vector<uint8_t> mem;
    ov::ByteWriter out(mem);
    ASSERT_TRUE(b.WriteFileForm(out));
    EXPECT_TRUE(std::equal(mem.begin(), mem.end(), file.begin() + at));
    ov::ByteReader in(mem.data(), mem.size());
    COV_ButtonValue fromMemory;
    ASSERT_TRUE(fromMemory.ReadFileForm(in));
    ExpectSame(fromMemory, b);

    // Without a picture the marker is 0 and nothing follows.
    COV_ButtonValue plain = Sample(false);
    // The file is not shortened before this write and still holds 1460 bytes, so the position, not
    // the file size, tells that 160 bytes were written.
    const int64_t zero = 0;
    ASSERT_EQ(plain.Write(fd, &zero), 1);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 160);
    COV_ButtonValue plainRead;
    ASSERT_EQ(plainRead.Read(fd, &zero), 1);
    ExpectSame(plainRead, plain);
}

TEST_F(ButtonFile, ShortOrDamagedFilesAreReportedWithZero)
{
    COV_ButtonValue b = Sample(true);
    const int64_t zero = 0;
    ASSERT_EQ(b.Write(fd, &zero), 1);
    const std::vector<uint8_t> full = testfiles::ReadFile(path);

    // Every truncation: 0, and the whole fields before the cut are kept.
    for (size_t len = 0; len < full.size(); ++len) {
        // On the first pass the file still holds all 460 bytes; emptying it makes the length
        // exactly len. pwrite does not move the descriptor's position.
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, full.data(), len, 0), static_cast<ssize_t>(len));
        COV_ButtonValue read;
        ASSERT_EQ(read.Read(fd, &zero), 0) << len;
        // The title fills bytes 0 to 127 and the ID 128 to 131, so 132 bytes are the least that
        // give a complete ID.
        if (len >= 132) {
            EXPECT_EQ(read.GetID(), 32771u);
        }
        if (len < 128) {
            EXPECT_STREQ(read.GetTitle(), "");
        }
        EXPECT_EQ(read.GetHBitmap(), nullptr);
    }

    // Picture sizes that claim more than the file holds are refused before any allocation.
    struct Case {
        // Offsets into the file form written at 0, where the picture's leading value is at 160,
        // its header starts at 164 and bytes per row are at 172.
        size_t offset;
        int32_t value;
    } cases[] = {{168, 0x7FFFFFFF}, {172, 0x7FFFFFFF}, {176, 0x7FFFFFFF}, {172, -1}, {176, 1}, {164, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = full;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
        COV_ButtonValue read;
        EXPECT_EQ(read.Read(fd, &zero), 0) << c.offset;
        // ReadBitmap is pointed at the header itself, past the leading value, so the same damage
        // goes through the whole-value reader, the picture reader and the in-memory reader.
        EXPECT_TRUE(COV_ButtonValue::ReadBitmap(fd, std::array<int64_t, 1>{164}.data()).IsNull()) << c.offset;
        ov::ByteReader in(bad.data(), bad.size());
        COV_ButtonValue mem;
        EXPECT_FALSE(mem.ReadFileForm(in));
    }

    // WriteBitmap writes nothing for a missing picture.
    EXPECT_EQ(COV_ButtonValue::WriteBitmap(fd, &zero, nullptr), 0);
    ov::DibPicture none;
    EXPECT_EQ(COV_ButtonValue::WriteBitmap(fd, &zero, &none), 0);
    // A position before the start of the file is refused in both directions.
    const int64_t negative = -4;
    EXPECT_EQ(b.Write(fd, &negative), 0);
    EXPECT_EQ(b.Read(fd, &negative), 0);
}

}  // namespace
