/*
 * Packs a vector column's description into a fixed-size record and reads it back. Both directions
 * must keep the same field order, with the numbers starting at offset 256 right after the name
 * field.
 */
#include "shell/ClipboardColumns.h"

#include <cstring>

#include "platform/ByteIO.h"
#include "platform/Cp1251.h"

namespace ov {

void WriteColumnRecord(const CVectorColumn& column, unsigned char* out)
{
    // Zeroes the whole record first, so no byte keeps what the buffer held before.
    std::memset(out, 0, kColumnRecordSize);
    Utf8ToCp1251Field(column.name, reinterpret_cast<char*>(out), 256);
    ByteWriter fields(out + 256, kColumnRecordSize - 256);
    fields.I32(column.type);
    fields.I32(column.width);
    fields.I32(column.decimals);
}

bool ReadColumnRecord(const unsigned char* in, size_t size, CVectorColumn* column)
{
    if (!in || size < kColumnRecordSize)
        return false;
    column->name = Cp1251FieldToUtf8(reinterpret_cast<const char*>(in), 256);
    ByteReader fields(in + 256, kColumnRecordSize - 256);
    column->type = fields.I32();
    column->width = fields.I32();
    column->decimals = fields.I32();
    return true;
}

}  // namespace ov
