#pragma once
// The container of the own layered format: the file header, the 64-byte item headers that link
// the item tree by absolute offsets, the per-file state with its read-only mapping window and
// its buffered output, and the records the directory walk keeps of each top-level item.
//
// Every offset and count in a file may be damaged: readers take nothing from the file without
// checking it against the file size first, and every walk along sibling links remembers the
// items it has visited, so a link back to an earlier item ends the chain instead of looping.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "OrdFields.h"

class CKOR;
class COV_FileInfo;

// ---- stored records --------------------------------------------------------------------------

constexpr uint32_t kOrdMagic = 0xABAB;
constexpr const char* kOrdSignature = "ORVANTA_FILE";
constexpr uint32_t kOrdVersion = 2;
constexpr uint64_t kOrdHeaderSize = 276;
// The granularity window bases are rounded down to, and the largest window mapped at once.
constexpr uint64_t kOrdGranularity = 65536;
constexpr uint64_t kOrdMaxWindow = 64ull * 1024 * 1024;

struct ORD_FILE_HEADER {
    uint32_t magic = 0;
    char signature[32] = {};
    uint32_t version = 0;
    uint16_t created[7] = {};
    uint16_t modified[7] = {};
    uint64_t textOffset = 0;
    uint32_t textLength = 0;
    uint32_t itemHeaderSize = 0;
    uint64_t firstItem = 0;
};

// Item kinds.
enum : uint32_t {
    ORD_KIND_GEOINFO = 1,
    ORD_KIND_PRINT_RESOLUTION = 2,
    ORD_KIND_ATTRIBUTE = 3,
    ORD_KIND_RASTER = 100,
    ORD_KIND_SUBIMAGE = 101,
    ORD_KIND_BAND = 102,
    ORD_KIND_BLOCK = 103,
    ORD_KIND_BLOCKS = 104,
    ORD_KIND_VIEW_BANDS = 105,
    ORD_KIND_STATISTICS = 106,
    ORD_KIND_HISTOGRAM = 107,
    ORD_KIND_PALETTE = 108,
    ORD_KIND_GRADIENT = 109,
    ORD_KIND_VECTOR = 200,
    ORD_KIND_STYLESET = 202,
    ORD_KIND_TEXT = 300,
    ORD_KIND_GCP = 400,
    ORD_KIND_SELECT = 500,
    ORD_KIND_CUSTOM = 32000,
};

struct ORD_ITEM_HEADER {
    char name[32] = {};
    uint64_t next = 0;
    uint64_t child = 0;
    uint32_t kind = 0;
    uint64_t data = 0;
    uint32_t reserved = 0;

    static constexpr void Fields(auto& h, const auto& visit)
    {
        visit(h.name, h.next, h.child, h.kind, h.data, h.reserved);
    }
};
constexpr uint64_t kOrdItemHeaderSize = OrdFieldsSize(ORD_ITEM_HEADER{});
// Byte positions of the two link fields inside a stored item header.
constexpr uint64_t kOrdNextField = 32;
constexpr uint64_t kOrdChildField = 40;

constexpr size_t kOrdGeoInfoSize = 1268;
constexpr size_t kOrdPrintResolutionSize = 20;
constexpr size_t kOrdBandDataSize = 164;
constexpr size_t kOrdBandDataSizeV1 = 144;
constexpr size_t kOrdStatisticsSize = 48;
constexpr size_t kOrdViewBandsSize = 44;
constexpr uint32_t kOrdViewChannels = 5;

struct ORD_LAYER_DATA {
    int64_t width = 0;
    int64_t height = 0;
    int32_t colorMode = 0;
    int32_t bandCount = 0;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;

    static constexpr void Fields(auto& d, const auto& visit)
    {
        visit(d.width, d.height, d.colorMode, d.bandCount, d.blockWidth, d.blockHeight);
    }
};
constexpr size_t kOrdLayerDataSize = OrdFieldsSize(ORD_LAYER_DATA{});

struct ORD_SUBIMAGE_DATA {
    int64_t width = 0;
    int64_t height = 0;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;

    static constexpr void Fields(auto& d, const auto& visit) { visit(d.width, d.height, d.blockWidth, d.blockHeight); }
};
constexpr size_t kOrdSubImageDataSize = OrdFieldsSize(ORD_SUBIMAGE_DATA{});

struct ORD_BAND_DATA {
    char name[128] = {};        // Windows-1251, zero-terminated
    uint32_t role = 0;
    uint32_t pixelType = 0;
    double background = 0.0;
    double displayMinimum = 0.0;
    double displayMaximum = 0.0;
    int32_t levels = 0;
};

struct ORD_BLOCK_RECORD {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t size = 0;
    uint32_t one = 1;
    uint32_t zero = 0;
    uint64_t offset = 0;

    static constexpr void Fields(auto& r, const auto& visit)
    {
        visit(r.width, r.height, r.size, r.one, r.zero, r.offset);
    }
};
constexpr size_t kOrdBlockRecordSize = OrdFieldsSize(ORD_BLOCK_RECORD{});

struct ORD_VIEW_BAND {
    int32_t band = -1;
    int32_t shown = 0;
};

// A directory entry of the items that keep one in front of their records: the absolute offset
// and the length of one record or section; 0 in either stands for none.
struct ORD_DIRECTORY_ENTRY {
    uint64_t offset = 0;
    uint32_t length = 0;
};
constexpr size_t kOrdDirectoryEntrySize = 12;

// ---- what the walk keeps ---------------------------------------------------------------------

struct CORD_ImageBand {
    ORD_ITEM_HEADER header;
    ORD_BAND_DATA data;
    // Read at prepare; empty until then.
    std::vector<ORD_BLOCK_RECORD> blocks;
    bool hasStatistics = false;
    double statistics[6] = {};
};

struct CORD_SubImage {
    ORD_ITEM_HEADER header;
    ORD_SUBIMAGE_DATA data;
    std::vector<CORD_ImageBand> bands;
};

struct CORD_RasterLayer {
    ORD_LAYER_DATA data;
    // The level cache of the block read.
    int lastLevel = -1;
    int storedLevel = -1;
    double factor = 1.0;
    std::vector<CORD_SubImage> subImages;
    std::vector<CORD_ImageBand> bands;
    std::vector<ORD_VIEW_BAND> viewBands;
    std::unique_ptr<uint8_t[]> geoInfo;            // kOrdGeoInfoSize bytes
    std::unique_ptr<uint8_t[]> printResolution;    // kOrdPrintResolutionSize bytes
    std::unique_ptr<ORD_ITEM_HEADER> histogram;
    std::unique_ptr<ORD_ITEM_HEADER> palette;
    std::unique_ptr<ORD_ITEM_HEADER> gradient;
};

struct CORD_GeoInfoHolder {
    std::unique_ptr<uint8_t[]> geoInfo;
};

struct CORD_FileItem {
    std::string className;
    ORD_ITEM_HEADER header;
    std::unique_ptr<CORD_RasterLayer> raster;      // class "RASTER"
    std::unique_ptr<CORD_GeoInfoHolder> holder;    // "VECTOR", "TEXT", "SELECT", "GCP"
};

// ---- output ----------------------------------------------------------------------------------

// The file being written: appends go through a buffer, back-patches of link fields land in the
// buffer or, for bytes already flushed, on the file. A failed write is remembered.
class OrdOutput {
public:
    ~OrdOutput();
    bool IsOpen() const { return m_fd >= 0; }
    void Attach(int fd) { m_fd = fd; }
    uint64_t Tell() const { return m_flushed + m_buffer.size(); }
    bool Write(const void* data, size_t size);
    bool WriteZeros(size_t size);
    bool Patch(uint64_t offset, const void* data, size_t size);
    bool Flush();
    bool Failed() const { return m_failed; }
    // The errno of the first write, sync or close that failed; 0 when none did.
    int Error() const { return m_error; }
    // Flushes, syncs and closes; false when any of it (or an earlier write) failed.
    bool Finish();
    void Close();

private:
    int m_fd = -1;
    uint64_t m_flushed = 0;
    std::vector<uint8_t> m_buffer;
    bool m_failed = false;
    int m_error = 0;
    void Fail(int error);
};

// ---- the state of one file -------------------------------------------------------------------

struct ORD_FILE_STATE {
    ORD_FILE_STATE() = default;
    ~ORD_FILE_STATE();
    ORD_FILE_STATE(const ORD_FILE_STATE&) = delete;
    ORD_FILE_STATE& operator=(const ORD_FILE_STATE&) = delete;

    CKOR* app = nullptr;
    int file = -1;
    // Set by the first prepare: from then on block reads may map windows of the file.
    bool mapping = false;
    const uint8_t* view = nullptr;
    uint64_t base = 0;
    uint64_t delta = 0;
    uint64_t windowSize = 0;
    uint64_t fileSize = 0;
    ORD_FILE_HEADER header;
    std::string text;
    uint64_t topLink = 0;
    std::vector<uint8_t> scratch;       // block writer's buffer
    std::vector<uint8_t> readScratch;   // requests longer than a window
    std::vector<std::unique_ptr<CORD_FileItem>> items;
    OrdOutput out;

    // ---- reading with file reads (open and prepare)
    // Reads exactly `size` bytes at `offset`; false when they are not all inside the file.
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const;
    bool ReadItemHeader(uint64_t offset, ORD_ITEM_HEADER* header) const;
    // A u32 length and that many bytes at `offset` (up to the first NUL); false when the length
    // runs past the end of the file.
    bool ReadString(uint64_t offset, std::string* out) const;
    // Bytes of the file from `offset` to its end (0 at or past it).
    uint64_t Left(uint64_t offset) const { return offset < fileSize ? fileSize - offset : 0; }

    // ---- the mapping window
    bool NeedsMapping(uint64_t offset, uint64_t length) const;
    void MapWindow(uint64_t offset);
    void Unmap();
    // The bytes [offset, offset + length) of the file through the window (or, for a length
    // above the window's cap, read into a buffer of the state's own); null when they do not lie
    // wholly inside the file or cannot be mapped.
    const uint8_t* Reach(uint64_t offset, uint64_t length);

    // ---- writing
    bool WriteHeader();
    bool ReadHeader();
    bool LinkNext(uint64_t* link, uint64_t position);
    bool LinkChild(uint64_t* link, uint64_t position);
    // Writes a 64-byte item header (name cut to 31 bytes) at the current end.
    bool WriteItemHeader(const char* name, uint32_t kind, uint64_t child, uint64_t data);

    bool ReadDirectory();
    void ClearItems() { items.clear(); }
    void Release();
};

// Guards a walk along sibling links: each offset is visited once, and no walk takes more steps
// than the file could hold item headers.
class OrdChainGuard {
public:
    explicit OrdChainGuard(uint64_t fileSize)
        : m_limit(fileSize / kOrdItemHeaderSize + 1)
    {
    }
    // False when the offset is 0, was visited already, or the walk is too long.
    bool Visit(uint64_t offset);

private:
    uint64_t m_limit;
    std::unordered_set<uint64_t> m_seen;
};

bool IsOrdFile(const char* path);

// ---- field codecs shared by the readers and writers ------------------------------------------

void EncodeFileHeader(const ORD_FILE_HEADER& h, uint8_t out[kOrdHeaderSize]);
void DecodeFileHeader(const uint8_t in[kOrdHeaderSize], ORD_FILE_HEADER* h);
// A record with Fields into its OrdFieldsSize bytes at `out`, and back from them.
template <class R>
void EncodeOrdRecord(const R& record, uint8_t* out)
{
    ov::ByteWriter w(out, OrdFieldsSize(record));
    ORD_FIELD_PUT{w}(record);
}
template <class R>
void DecodeOrdRecord(const uint8_t* in, R* record)
{
    ov::ByteReader r(in, OrdFieldsSize(*record));
    ORD_FIELD_GET{r}(*record);
}
// `size` is 164, or 144 for the bands of version-1 files.
void DecodeBandData(const uint8_t* in, size_t size, ORD_BAND_DATA* d);

// Whether a layer's or level's stored size can be read at all: sizes above 0, blocks above 0.
bool IsReadableLevel(int64_t width, int64_t height, uint32_t blockWidth, uint32_t blockHeight);
bool IsReadablePixelType(uint32_t pixelType);
