#pragma once
// The style-set file ("fls" lines, "fms" markers, "fps" polygons, "fts" texts), little-endian:
//   "OVSS", u32 version 1, u32 kind (1 to 4, that of the extension), u32 count,
//   then per style a u32 length and the style's own record of that many bytes.
// A file is taken only when the magic, version and kind match and every record lies within
// the file, with nothing after the last.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace styleset {

constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Files beyond this size are not taken for style-set files.
constexpr uint64_t kMaxFileSize = 256ull << 20;

struct RecordPlace {
    size_t offset = 0;  // the record's first byte
    uint32_t length = 0;
};

struct StyleSetFile {
    // The file's bytes, read once and not cleared first.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    int kind = 0;
    std::vector<RecordPlace> records;
};

// The kind of a path's extension (1 to 4, compared without case), 0 for another.
int KindOfPath(const char* path);
// Walks the header and every record length; false unless the file is whole and of the kind.
bool Parse(const uint8_t* data, size_t size, int kind, StyleSetFile& out);
// Reads the file and parses it for the kind of its extension.
bool Load(const char* path, StyleSetFile& out);
// Whether Load would take the file. The bytes it read are kept for a moment, and a Load of the
// same unchanged file right after, on the same thread, takes them: a check followed by Load
// reads the file once.
bool IsWhole(const char* path);
// The header for `count` records of the kind; records follow through AppendRecord.
std::vector<uint8_t> Header(int kind, uint32_t count);
void AppendRecord(std::vector<uint8_t>& file, const uint8_t* record, uint32_t length);

}  // namespace styleset
