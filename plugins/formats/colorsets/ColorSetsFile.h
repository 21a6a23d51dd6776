#pragma once
// The colour-set file of the system ("ovs" single sets, "ovb" books), little-endian:
//   "OVCS", u32 version 1, u32 set count, then per set:
//   char[512] name (Windows-1251, zero-padded), u32 description length (at most 65535) and its
//   Windows-1251 bytes, i32 swatches per page, u32 swatch count (at most 65535), then that many
//   296-byte colour item records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Ckor_ColorSamples;

namespace colorsets {

constexpr uint32_t kVersion = 1;
constexpr size_t kNameSize = 512;
constexpr size_t kItemSize = 296;
constexpr uint32_t kMaxText = 65535;
constexpr uint32_t kMaxCount = 65535;
// Files beyond this size are not taken for colour sets.
constexpr uint64_t kMaxFileSize = 256ull << 20;

struct SetRecord {
    size_t nameOffset = 0;     // the 512-byte name field
    std::string description;   // Windows-1251
    int32_t perPage = 0;
    uint32_t count = 0;
    size_t itemsOffset = 0;    // the first colour record
};

struct SetFile {
    std::vector<uint8_t> bytes;
    std::vector<SetRecord> sets;
};

// Walks the header and every set; false unless the magic and version are right and every set
// lies within the bytes.
bool Parse(const uint8_t* data, size_t size, std::vector<SetRecord>& sets);
// Reads and parses the file; false when it cannot be read or is not a colour-set file.
bool Load(const char* path, SetFile& out);
// Fills the book from set `index`: name, description, per-page value and at most the book's
// present number of swatches.
bool FillSet(const SetFile& file, int index, Ckor_ColorSamples& target);
// The bytes of a file holding the one set; false when it has more swatches than a file holds.
bool Serialize(const Ckor_ColorSamples& set, std::vector<uint8_t>& out);
// Writes the bytes to a temporary name in the target's folder and renames it over the target;
// the old file stays when anything fails. 0, or the error code of the file description.
int WriteReplacing(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace colorsets
