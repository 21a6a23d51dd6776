/*
 * Turns a button value into bytes and back in two layouts: a flat record in a buffer, and a file
 * form that goes through a descriptor or through memory. Both contain the same run of fields from
 * title to layout, written by WriteFixedPart. The record puts a total size before it and a picture
 * block after it, while the file form follows it with a marker and a picture record. The record
 * reader parses into locals and commits at the end; the file form readers store fields as they
 * arrive. In the descriptor functions the fixed part must go first, because the picture's position
 * is taken from where the file pointer then stands.
 */
#include "core/ButtonValue.h"

#include <cerrno>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1251.h"

namespace {

// Loops because read may deliver less than was asked for. The result is below n at the end of the
// file and after an error alike, so callers compare it with the size they need.
size_t ReadAll(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        // A signal that interrupts the call before any byte moves is not a failure; the same range
        // is asked for again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

bool WriteAll(int fd, const void* buffer, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying without progress could loop for
        // ever.
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Fails on a null or negative position before calling lseek. Comparing the result with the 64-bit
// value also catches a position that off_t cannot hold.
bool SeekTo(int fd, const int64_t* position)
{
    return position && *position >= 0 && ::lseek(fd, static_cast<off_t>(*position), SEEK_SET) == *position;
}

// The picture record's header after its leading i32, and then its rows.
void WritePictureFileRecord(ov::ByteWriter& out, const ov::DibPicture& picture)
{
    // The leading 1 is written here, but ReadPictureFileRecord and ReadBitmap start at the width,
    // so their callers must consume these 4 bytes first.
    out.I32(1);
    out.I32(picture.Width());
    out.I32(picture.Height());
    out.I32(picture.RowBytes());
    out.U16(picture.Planes());
    out.U16(picture.BitCount());
    out.WriteBytes(picture.Bits(), picture.BitsSize());
}

// Reads the picture record from its width on, refusing sizes past `available` bytes.
ov::DibPicture ReadPictureFileRecord(ov::ByteReader& in)
{
    const int32_t width = in.I32();
    const int32_t height = in.I32();
    const int32_t rowBytes = in.I32();
    const uint16_t planes = in.U16();
    const uint16_t bitCount = in.U16();
    if (!in.Ok() || !ov::DibPicture::CheckHeader(width, height, rowBytes, planes, bitCount))
        return {};
    // Multiplied in 64 bits, as two i32 factors can overflow: 70000 rows of 70000 bytes make
    // 4900000000.
    const int64_t rowsSize = static_cast<int64_t>(height) * rowBytes;
    if (!in.Has(static_cast<size_t>(rowsSize)))
        return {};
    const uint8_t* rows = in.Take(static_cast<size_t>(rowsSize));
    return ov::DibPicture::FromRows(width, height, bitCount, rows, rowBytes);
}

constexpr size_t kPictureFileHeader = 16;   // width, height, row bytes, planes, bits per pixel

}  // namespace

COV_ButtonValue& COV_ButtonValue::operator=(const COV_ButtonValue& other)
{
    // Self-assignment has to be caught before Clear, which would wipe the title and numbers that
    // are about to be copied. Dropping the picture gives the same outcome as assigning from
    // another object.
    if (this == &other) {
        m_bitmap = ov::DibPicture();
        return *this;
    }
    Clear();
    m_title = other.m_title;
    m_id = other.m_id;
    m_style = other.m_style;
    m_layout = other.m_layout;
    return *this;
}

// The layout flag becomes 0 here, although a newly constructed value starts with 1.
void COV_ButtonValue::Clear()
{
    m_bitmap = ov::DibPicture();
    m_title.clear();
    m_id = 0;
    m_style = 0;
    m_layout = 0;
}

// Cutting the title on entry keeps GetTitle in step with what the 128-byte field can store.
void COV_ButtonValue::SetTitle(std::string_view title)
{
    m_title = ov::FitCp1251Field(title, kTitleSize);
}

int COV_ButtonValue::GetSerializeSize(const void* buffer, int read, size_t length) const
{
    if (buffer && read) {
        ov::ByteReader in(buffer, length);
        return in.I32();
    }
    const int64_t size = kRecordSizeNoPicture + m_bitmap.BlockSize();
    // A total beyond i32 falls back to 164, the size without a picture. Serialize recognises that
    // case by this very value. With 10 rows of 32 bytes the block takes 24 + 320 = 344 bytes and
    // the total is 508.
    return size > std::numeric_limits<int32_t>::max() ? kRecordSizeNoPicture : static_cast<int>(size);
}

// Writes 156 bytes: 128 of title, 4 of id, 4 of style, 16 of rect and 4 of layout. The order must
// match both ReadFixedPart and the reading half of Serialize.
bool COV_ButtonValue::WriteFixedPart(ov::ByteWriter& out) const
{
    char title[kTitleSize];
    ov::Utf8ToCp1251Field(m_title, title, sizeof(title));
    out.WriteBytes(title, sizeof(title));
    out.U32(m_id);
    out.U32(m_style);
    out.Write(m_rect);
    return out.I32(m_layout);
}

int COV_ButtonValue::Serialize(void* buffer, int read, size_t length)
{
    const int size = GetSerializeSize();
    if (!buffer)
        return size;
    if (!read) {
        // A picture too large for the record's i32 sizes is left out, as one that cannot be read.
        const bool withPicture = size > kRecordSizeNoPicture;
        ov::ByteWriter out(buffer, length);
        out.I32(size);
        WriteFixedPart(out);
        out.I32(withPicture ? static_cast<int32_t>(m_bitmap.BlockSize()) : 0);
        if (withPicture)
            m_bitmap.WriteBlock(out);
        return out.Ok() ? size : 0;
    }

    ov::ByteReader in(buffer, length);
    const int32_t total = in.I32();
    // The stated total may be smaller than the buffer, so bytes after the record are tolerated,
    // but it may not reach past the buffer's end.
    if (!in.Ok() || total < kRecordSizeNoPicture || static_cast<size_t>(total) > length)
        return 0;
    std::string title;
    in.ReadFixedString(kTitleSize, title);
    const uint32_t id = in.U32();
    const uint32_t style = in.U32();
    const ov::RECT rect = in.Get<ov::RECT>();
    const int32_t layout = in.I32();
    const int32_t blockSize = in.I32();
    if (!in.Ok() || blockSize < 0)
        return 0;
    ov::DibPicture picture;
    if (blockSize > 0) {
        // The sub-reader confines the picture to its stated block, and a block with bytes left
        // over is refused as well.
        ov::ByteReader block = in.Sub(static_cast<size_t>(blockSize));
        if (!in.Ok() || !ov::DibPicture::ReadBlock(block, blockSize, picture) || block.Remaining() != 0)
            return 0;
    }
    // The parts must add up to the stated total exactly: a record without a picture block passes
    // with 164 and fails with 165.
    if (static_cast<size_t>(total) != in.Position())
        return 0;
    // Members are assigned from here on, after the last check that can fail, so a refused record
    // leaves the value as it was.
    m_title = ov::Cp1251ToUtf8(title);
    m_id = id;
    m_style = style;
    m_rect = rect;
    m_layout = layout;
    if (blockSize > 0)
        m_bitmap = std::move(picture);
    return total;
}

bool COV_ButtonValue::WriteFileForm(ov::ByteWriter& out) const
{
    const bool withPicture = !m_bitmap.IsNull();
    WriteFixedPart(out);
    out.I32(withPicture ? 1 : 0);
    if (withPicture)
        WritePictureFileRecord(out, m_bitmap);
    return out.Ok();
}

// The Has test before each number keeps a short input from overwriting a member. With 134 bytes
// the title and id are stored, then the style finds 2 bytes left and the result is false.
bool COV_ButtonValue::ReadFixedPart(ov::ByteReader& in, int32_t& marker)
{
    // Each field is taken as soon as it is whole: a short file keeps what was read.
    std::string title;
    if (!in.ReadFixedString(kTitleSize, title))
        return false;
    m_title = ov::Cp1251ToUtf8(title);
    if (!in.Has(4))
        return false;
    m_id = in.U32();
    if (!in.Has(4))
        return false;
    m_style = in.U32();
    if (!in.Has(sizeof(ov::RECT)))
        return false;
    m_rect = in.Get<ov::RECT>();
    if (!in.Has(4))
        return false;
    m_layout = in.I32();
    if (!in.Has(4))
        return false;
    marker = in.I32();
    return true;
}

bool COV_ButtonValue::ReadFileForm(ov::ByteReader& in)
{
    int32_t marker = 0;
    if (!ReadFixedPart(in, marker))
        return false;
    if (marker == 0)
        return true;
    if (!in.Has(4))
        return false;
    in.I32();   // the record's leading 1
    // Parsed into a local, so a refused picture leaves m_bitmap alone, though the fixed fields
    // have already been replaced.
    ov::DibPicture picture = ReadPictureFileRecord(in);
    if (picture.IsNull())
        return false;
    m_bitmap = std::move(picture);
    return true;
}

// The fixed part and marker are gathered into one 160-byte block before writing. The picture
// record, if there is one, starts at *position + 160.
int COV_ButtonValue::Write(int fd, const int64_t* position) const
{
    if (!SeekTo(fd, position))
        return 0;
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    WriteFixedPart(out);
    out.I32(m_bitmap.IsNull() ? 0 : 1);
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        return 0;
    if (m_bitmap.IsNull())
        return 1;
    // WriteAll has moved the file pointer to the end of the block, which is where the picture
    // record belongs.
    const int64_t here = ::lseek(fd, 0, SEEK_CUR);
    return WriteBitmap(fd, &here, &m_bitmap);
}

int COV_ButtonValue::WriteBitmap(int fd, const int64_t* position, const ov::DibPicture* picture)
{
    if (!picture || picture->IsNull())
        return 0;
    if (!SeekTo(fd, position))
        return 0;
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    WritePictureFileRecord(out, *picture);
    return WriteAll(fd, bytes.data(), bytes.size()) ? 1 : 0;
}

int COV_ButtonValue::Read(int fd, const int64_t* position)
{
    if (!SeekTo(fd, position))
        return 0;
    uint8_t fixed[kFileFormSize];
    // A short read is not rejected here: ReadFixedPart gets the bytes that arrived and keeps the
    // fields that are whole.
    const size_t got = ReadAll(fd, fixed, sizeof(fixed));
    ov::ByteReader in(fixed, got);
    int32_t marker = 0;
    if (!ReadFixedPart(in, marker))
        return 0;
    if (marker == 0)
        return 1;
    // Steps over the picture record's leading i32, whose value is not checked, so that ReadBitmap
    // starts at the width.
    int32_t leading = 0;
    if (ReadAll(fd, &leading, sizeof(leading)) != sizeof(leading))
        return 0;
    const int64_t here = ::lseek(fd, 0, SEEK_CUR);
    ov::DibPicture picture = ReadBitmap(fd, &here);
    if (picture.IsNull())
        return 0;
    m_bitmap = std::move(picture);
    return 1;
}

ov::DibPicture COV_ButtonValue::ReadBitmap(int fd, const int64_t* position)
{
    if (!SeekTo(fd, position))
        return {};
    uint8_t header[kPictureFileHeader];
    if (ReadAll(fd, header, sizeof(header)) != sizeof(header))
        return {};
    ov::ByteReader fields(header, sizeof(header));
    const int32_t width = fields.I32();
    const int32_t height = fields.I32();
    const int32_t rowBytes = fields.I32();
    const uint16_t planes = fields.U16();
    const uint16_t bitCount = fields.U16();
    if (!ov::DibPicture::CheckHeader(width, height, rowBytes, planes, bitCount))
        return {};
    // The rows must be in the file before anything is allocated for them.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    const int64_t rowsStart = *position + static_cast<int64_t>(sizeof(header));
    const int64_t rowsSize = static_cast<int64_t>(height) * rowBytes;
    // The first test keeps the remainder from going negative. For a button at 0 the rows start at
    // 164 + 16 = 180, so 320 bytes of rows need a file of at least 500 bytes.
    if (st.st_size < rowsStart || rowsSize > st.st_size - rowsStart)
        return {};
    std::vector<uint8_t> rows(static_cast<size_t>(rowsSize));
    if (ReadAll(fd, rows.data(), rows.size()) != rows.size())
        return {};
    return ov::DibPicture::FromRows(width, height, bitCount, rows.data(), rowBytes);
}
