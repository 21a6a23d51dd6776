#pragma once
// Shared pieces of the coordinate-system and georeference flat records: length-prefixed
// Windows-1251 text, and the bounds of one record inside the bytes a reader may look at.

#include <cstdint>
#include <string>

#include "platform/ByteIO.h"

namespace ov::geo {

// Bytes the text takes in a record: its Windows-1251 form.
long RecordTextSize(const std::string& utf8);
// int32 length then the Windows-1251 bytes, no terminator.
bool WriteRecordText(ByteWriter& writer, const std::string& utf8);
// Refuses a negative length or one that runs past the record.
bool ReadRecordText(ByteReader& reader, std::string& utf8);

// A reader over one record that starts at the reader's position: its own total-size field
// bounds it, and that field must be non-negative and fit in what the outer reader has left.
// Returns a failed reader for a record that cannot be. Positioned after the size field.
ByteReader OpenRecord(const ByteReader& outer);

// The bytes a record claims for itself (its first int32), for the callers that hand over a bare
// pointer; -1 when the buffer is null or the claim is negative.
long StoredRecordSize(const void* buffer);

// The first int32 of a record as stored, whatever it says.
int32_t FirstInt32(const void* buffer);

// Moves the outer reader past `consumed` bytes of a record read from OpenRecord(outer).
inline long Consume(ByteReader& outer, size_t consumed)
{
    return outer.Skip(consumed) ? static_cast<long>(consumed) : 0;
}

}  // namespace ov::geo
