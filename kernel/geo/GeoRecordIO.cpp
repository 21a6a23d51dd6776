/*
 * Converts text between UTF-8 in memory and Windows-1251 in flat records, and takes a record's
 * extent from the int32 total that opens it.
 */
#include "geo/GeoRecordIO.h"

#include <cstring>
#include <limits>

#include "platform/Cp1251.h"

namespace ov::geo {

long RecordTextSize(const std::string& utf8)
{
    return static_cast<long>(Utf8ToCp1251(utf8).size());
}

bool WriteRecordText(ByteWriter& writer, const std::string& utf8)
{
    const std::string bytes = Utf8ToCp1251(utf8);
    // The length field is a signed int32, so longer text is refused before anything is written.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return writer.I32(static_cast<int32_t>(bytes.size())) && writer.WriteBytes(bytes.data(), bytes.size());
}

bool ReadRecordText(ByteReader& reader, std::string& utf8)
{
    const int32_t length = reader.I32();
    if (!reader.Ok())
        return false;
    if (length < 0) {
        reader.Fail();
        return false;
    }
    std::string bytes;
    if (!reader.ReadString(static_cast<size_t>(length), bytes))
        return false;
    // Assigned only after the whole read succeeds, so a failure leaves the caller's string
    // unchanged.
    utf8 = Cp1251ToUtf8(bytes);
    return true;
}

ByteReader OpenRecord(const ByteReader& outer)
{
    // Reading the total from a copy leaves the outer reader at the record's start.
    ByteReader probe = outer;
    const int32_t total = probe.I32();
    // The total includes its own four bytes: a claim of 40 with 39 left is refused.
    if (!probe.Ok() || total < 0 || static_cast<size_t>(total) > outer.Remaining()) {
        ByteReader bad;
        bad.Fail();
        return bad;
    }
    ByteReader record(outer.Data() + outer.Position(), static_cast<size_t>(total));
    record.Skip(sizeof(int32_t));
    return record;
}

int32_t FirstInt32(const void* buffer)
{
    int32_t value = 0;
    // Copied bytewise because the buffer may be unaligned; it must hold four bytes.
    std::memcpy(&value, buffer, sizeof(value));
    return value;
}

long StoredRecordSize(const void* buffer)
{
    if (buffer == nullptr)
        return -1;
    const int32_t total = FirstInt32(buffer);
    return total < 0 ? -1 : total;
}

}  // namespace ov::geo
