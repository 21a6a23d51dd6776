#pragma once
// The per-file state of the TGA plug-in and the file header it is built from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/VirtualMem.h"

class CKOR;

// The 18-byte file header, field by field as stored (little-endian).
struct TGA_HEADER {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;      // colour-map first-entry index
    uint16_t mapLength = 0;     // colour-map entries
    uint8_t mapEntryBits = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;          // bits per stored pixel
    uint8_t descriptor = 0;     // bits 4 and 5: image origin
};

constexpr size_t kTgaHeaderSize = 18;

// Origins (descriptor & 0x30).
enum : int {
    TGA_BOTTOM_LEFT = 0x00,
    TGA_BOTTOM_RIGHT = 0x10,
    TGA_TOP_LEFT = 0x20,
    TGA_TOP_RIGHT = 0x30,
};

// Fills the header from the first 18 bytes; false when fewer are given.
bool ParseTgaHeader(const uint8_t* bytes, size_t size, TGA_HEADER* header);

// The save options of the dialog and the settings.
struct TGA_SAVE_OPTIONS {
    uint32_t depth = 24;        // 8, 16, 24 or 32; with a colour map the entry size
    uint8_t colorMap = 0;
    uint8_t compression = 0;
    uint16_t mapSize = 256;     // 1 to 65535
};

// File bytes held in memory of the state's own: `count` pieces of `length` bytes, piece k read
// from file offset first + k * pitch (one stretch when the pieces follow one another).
struct TGA_FILE_BUFFER {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t capacity = 0;
    int64_t first = 0;
    int64_t pitch = 0;
    int64_t length = 0;
    int64_t count = 0;

    // The file bytes [offset, offset + size) when one piece holds them; null otherwise.
    const uint8_t* Find(int64_t offset, int64_t size) const;
    // Reads the pieces; false, with nothing held, when the file does not give every byte.
    bool Fill(int fd, int64_t first, int64_t pitch, int64_t length, int64_t count);
    void Forget() { count = 0; }
};

struct TGA_FILE_STATE {
    CKOR* app = nullptr;
    std::unique_ptr<Ckor_VirtualMem> memory;     // the decoded pixels of a run-length-encoded image
    int file = -1;                               // descriptor, open until OV_Close
    std::string path;
    // The colour map as stored (entries x entry bytes); empty when the image has none.
    std::vector<uint8_t> colorMap;
    int mapEntries = 0;
    int mapEntryBytes = 0;                       // 2, 3 or 4
    // Each entry's band values (red, green, blue, alpha), worked out once at opening.
    std::vector<uint8_t> mapValues;
    int64_t dataOffset = 0;
    TGA_HEADER header;
    int colorMode = 0;
    int saveState = 0;                           // 1 for a state made by the writer
    int hasOptions = 0;                          // the options dialog was accepted
    TGA_SAVE_OPTIONS options;
    int bytesPerPixel = 0;                       // depth 15 is stored in two bytes
    int64_t rowSize = 0;
    int64_t fileSize = 0;
    int64_t decodedSize = 0;
    // What the reader last read of the file: the rows of a block and the blocks beside it, or a
    // piece of a run-length-encoded stream.
    TGA_FILE_BUFFER buffer;

    ~TGA_FILE_STATE();
};
