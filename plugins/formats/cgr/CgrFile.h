#pragma once
// The gradient file ("cgr"), little-endian:
//   header, 144 bytes: "OCGR", u32 version 1, u32 ramp size, u32 item count,
//                      char[128] file name (Windows-1251, zero-padded);
//   each item: i32 index, char[128] name (Windows-1251), i32 reserved 0, u32 n (2 .. 65536),
//              then n u32 colour words 0x00RRGGBB.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GradientRecords.h"

namespace cgr {

constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 144;
constexpr size_t kNameSize = 128;
// Index, name, reserved and count before the colours.
constexpr size_t kItemHeadSize = 140;
// Files beyond this size are not taken for gradient files.
constexpr uint64_t kMaxFileSize = 256ull << 20;

struct ItemPlace {
    size_t offset = 0;  // the item's index field
    uint32_t count = 0; // its colours
};

struct GradientFile {
    std::vector<uint8_t> bytes;
    uint32_t rampSize = 0;
    std::vector<ItemPlace> items;
};

// True when the bytes begin with the magic and the version.
bool HasSignature(const uint8_t* data, size_t size);
// Walks the header and every item; false unless every item lies within the bytes, each has
// 2 .. 65536 colours and nothing follows the last one.
bool Parse(const uint8_t* data, size_t size, GradientFile& out);
// Reads and parses the file; false when it cannot be read or is not a gradient file.
bool Load(const char* path, GradientFile& out);
// The bytes of a file with no items: the header's ramp size and name.
std::vector<uint8_t> EmptyFile(const GRADIENT_FILE_HEADER& header);
// Appends one item (its index becomes the file's present count) and raises the count; false
// when the item has no colours or a count outside 2 .. 65536.
bool AppendItem(GradientFile& file, const GRADIENT_FILE_ITEM& item);
// Fills the record from item `index`: index, name, reserved, count, and the colours copied into
// `colors` (which the record then points at); false for an index outside the file.
bool FillItem(const GradientFile& file, int index, GRADIENT_FILE_ITEM& out, std::vector<uint32_t>& colors);

}  // namespace cgr
