#pragma once
// Drives the ERDAS IMAGINE plug-in through its exported entry points, as the kernel's read
// source does; makes fixtures with GDAL's tools; and builds small HFA files node by node for
// the cases GDAL does not write.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "raster/FileInfo.h"

class CKOR;
class Ckor_Document;
struct OV_MODULE_IDENTIFY;

struct ErdasModule {
    void* handle = nullptr;
    int (*identify)(CKOR*, OV_MODULE_IDENTIFY*) = nullptr;
    int (*getFormats)(CKOR*) = nullptr;
    int (*isValid)(CKOR*, const char*) = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    int (*read)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;
    int (*canSave)(Ckor_Document*) = nullptr;
    void* prepare = nullptr;  // must stay null: the module exports none
    void* options = nullptr;

    static ErdasModule& Get();
};

// Every band of one level, pixel bytes row after row.
struct LevelImage {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint32_t> pixelSizes;
    std::vector<std::vector<uint8_t>> bands;
    // Bytes of edge blocks outside the image that did not read 0.
    int64_t dirtyOutside = 0;
    int readFailures = 0;
};

// Reads every block of `level` in the band's own block size (the description's). Returns the
// answer of OV_Open; `error` is the description's error code after the open.
int ReadLevel(const std::string& path, int level, LevelImage* image, int* error = nullptr);
// Opens and reads every block of levels 0 .. maxLevel, and closes; for damaged files.
void OpenAndReadAll(const std::string& path, int maxLevel);

std::string TestDir();
// Runs a python3-gdal script (Debian's interpreter) given as text; true on exit 0.
bool RunPython(const std::string& script);

// A little-endian byte buffer.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& U16(uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& F64(double v);
    Bytes& Raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    size_t Size() const { return b.size(); }
};

// One node of a hand-made HFA file. `data` gets the node's data offset and gives its bytes
// (the same length whatever the offset).
struct HfaNode {
    std::string name;
    std::string type;
    std::function<std::vector<uint8_t>(uint32_t)> data;
    std::vector<HfaNode> children;
};

class HfaBuilder {
public:
    // Bytes placed before the tree; their absolute offset.
    uint32_t Blob(const std::vector<uint8_t>& bytes);
    // The file: header tag, file header, blobs, then the nodes (each entry followed by its
    // data). Entry offsets are recorded by node path ("Layer_1/RasterDMS") in `offsets`.
    std::vector<uint8_t> Build(const HfaNode& root);
    std::vector<std::pair<std::string, uint32_t>> offsets;

private:
    std::vector<uint8_t> m_blobs;
};

// Data of the common nodes.
std::vector<uint8_t> LayerRecord(uint32_t width, uint32_t height, uint16_t pixelType, uint32_t bw, uint32_t bh);
// "Edms_State" with a directory of the given entries right after its record.
struct BlockEntry {
    uint32_t offset;
    uint32_t size;
    uint16_t logvalid = 1;
    uint16_t compression = 0;
};
std::function<std::vector<uint8_t>(uint32_t)> StateRecord(uint32_t virtualBlocks, uint32_t count,
                                                          const std::vector<BlockEntry>& entries);
// A band node with a state node under it whose blocks hold `blocks`.
HfaNode BandNode(const std::string& name, uint32_t width, uint32_t height, uint16_t pixelType, uint32_t bw,
                 uint32_t bh, HfaBuilder& builder, const std::vector<std::vector<uint8_t>>& blocks);
