#include "shell/ClipboardColumns.h"

#include <cstring>

#include "platform/Cp1251.h"

namespace ov {

namespace {

template <typename T>
T Read(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void Write(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

}  // namespace

void WriteColumnRecord(const CVectorColumn& column, unsigned char* out)
{
    std::memset(out, 0, kColumnRecordSize);
    Utf8ToCp1251Field(column.name, reinterpret_cast<char*>(out), 256);
    Write<int32_t>(out + 256, column.type);
    Write<int32_t>(out + 260, column.width);
    Write<int32_t>(out + 264, column.decimals);
}

bool ReadColumnRecord(const unsigned char* in, size_t size, CVectorColumn* column)
{
    if (!in || size < kColumnRecordSize)
        return false;
    column->name = Cp1251FieldToUtf8(reinterpret_cast<const char*>(in), 256);
    column->type = Read<int32_t>(in + 256);
    column->width = Read<int32_t>(in + 260);
    column->decimals = Read<int32_t>(in + 264);
    return true;
}

}  // namespace ov
