#pragma once
// The attribute columns of a vector copy on the clipboard: the 268-byte column record (name in
// Windows-1251, type, width, decimals). A paste converts a cell between two columns of the same
// name but another kind as the kernel does (ov::ConvertColumnCell, vector/VectorColumn.h).

#include <cstddef>
#include <cstdint>

#include "vector/VectorColumn.h"

namespace ov {

constexpr size_t kColumnRecordSize = 268;

// The record: char[256] name (zero-terminated, at most 255 bytes), then type, width and
// decimals as 32-bit integers.
void WriteColumnRecord(const CVectorColumn& column, unsigned char* out);
// False for fewer than 268 bytes.
bool ReadColumnRecord(const unsigned char* in, size_t size, CVectorColumn* column);

}  // namespace ov
