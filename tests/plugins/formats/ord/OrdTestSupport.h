#pragma once
// Drives the own-format plug-in through its exported entry points as the kernel does: documents
// of raster layers are saved with OV_Save, files are opened with OV_Open and every band of a
// level is read block by block with OV_Read. Also builds files item by item for damaged cases.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layers.h"
#include "TestFiles.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

class CKOR;
struct OV_MODULE_IDENTIFY;

struct OrdModule {
    void* handle = nullptr;
    int (*identify)(CKOR*, OV_MODULE_IDENTIFY*) = nullptr;
    int (*isValid)(CKOR*, const char*) = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    int (*prepare)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*) = nullptr;
    int (*read)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;
    int (*canSave)(Ckor_Document*) = nullptr;
    int (*save)(CKOR*, COV_FileInfo*, Ckor_Document*, const char*, int) = nullptr;

    static OrdModule& Get();
};

// An application with the settings raster layers read (128-pixel blocks), a main frame that
// records progress, and the own format registered.
class OrdApp : public ServicesApp {
public:
    OrdApp();

};

// A document that is nothing but its layer list.
class OrdDocument : public Ckor_Document {
public:
    explicit OrdDocument(OrdApp& app);
    ~OrdDocument() override;
    Ckor_Layers* GetLayers() override { return &layers; }
    // Adds an edit-mode raster layer of the description; its raster, or null.
    Ckor_Raster* AddRaster(COV_ImageInfo* description);
    // Saves every layer through OV_Save; its answer. `error` receives the error code.
    int Save(const std::string& path, int* error = nullptr);

    OrdApp& app;
    Ckor_Layers layers;
};

// A description of `bands` bands of one type, 128-pixel blocks, 10 m pixels.
std::unique_ptr<COV_ImageInfo> Describe(Ckor_MainApp* app, int64_t width, int64_t height, int bands,
                                        uint32_t type = OV_PIXEL_UCHAR, int mode = -1);
// Fills level 0 of every band with a pattern that tells bands and positions apart, then builds
// the pyramid.
void FillPattern(Ckor_Raster* raster);
// The pattern's value of band b at (x, y), as the band's pixel type stores it.
double PatternValue(int band, int64_t x, int64_t y);

// One level of one opened file, every band dumped in full: band k's pixels row after row.
struct Dump {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<std::vector<uint8_t>> bands;
    int failedReads = 0;
};

// A file opened through OV_Open and prepared, read until destroyed.
class OpenedOrd {
public:
    OpenedOrd(OrdApp& app, const std::string& path);
    ~OpenedOrd();
    OpenedOrd(const OpenedOrd&) = delete;
    OpenedOrd& operator=(const OpenedOrd&) = delete;

    bool Ok() const { return m_opened; }
    COV_FileInfo& File() { return m_file; }
    COV_ImageInfo* Image(int object = 0) { return dynamic_cast<COV_ImageInfo*>(m_file.GetItem(object)); }
    int Prepare(int object = 0, Ckor_Document* document = nullptr, Ckor_LayerObject* layer = nullptr);
    // One request; the buffers are pre-filled with 0xA5.
    int Read(int object, int level, int64_t column, int64_t row, uint32_t bw, uint32_t bh,
             std::vector<std::vector<uint8_t>>* buffers);
    // Every band of a level of `width` x `height` pixels, read with requests of bw x bh.
    Dump DumpLevel(int object, int level, uint32_t bw = 128, uint32_t bh = 128);

private:
    COV_FileInfo m_file;
    bool m_opened = false;
    CRasterChif m_layer;   // only handed to OV_Read as the reading layer
};

std::string OrdTestDir();

// The largest single block asked of the allocator, on any thread, while the object lives; 0
// where the allocator cannot be watched (builds without AddressSanitizer). One at a time.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    size_t Bytes() const;
};

// Fields of a file as iconv reads them: each (offset, length) range is cut out with dd, its zero
// bytes dropped, and the lot converted from Windows-1251 to UTF-8 in one pipe. One string per
// range; empty when the pipe fails.
std::vector<std::string> IconvFields(const std::string& path,
                                     const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

// A file built item by item: items are appended and linked by the caller.
struct OrdBytes {
    std::vector<uint8_t> bytes;
    OrdBytes();   // the 276-byte header, first item at 276, version 2
    uint64_t Tell() const { return bytes.size(); }
    template <class T>
    void Put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // An item header at the end: name, next, child, kind, data (0: right after the header).
    uint64_t Item(const char* name, uint64_t next, uint64_t child, uint32_t kind, uint64_t data = 0);
    template <class T>
    void Set(uint64_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
    }
};

// A small raster layer written item by item, with the offsets of the fields that damaged cases
// change: one band of 8-bit pixels (value x + 10 y), one "Image Blocks" item, a "View Bands"
// item and a "GeoInfo" item.
struct HandRaster {
    int64_t width = 5;
    int64_t height = 3;
    uint32_t blockWidth = 4;
    uint32_t blockHeight = 4;
    uint32_t pixelType = 1;
    uint32_t version = 2;

    OrdBytes file;
    uint64_t layer = 0;        // the "Layer 1" header
    uint64_t band = 0;         // the "Image Band 1" header
    uint64_t blocks = 0;       // the "Image Blocks" header
    uint64_t record0 = 0;      // the first block record
    uint64_t viewBands = 0;    // the "View Bands" header
    uint64_t geoInfo = 0;      // the "GeoInfo" header

    void Build();
    std::string Write(const std::string& name) const;
};
