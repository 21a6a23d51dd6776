#pragma once
// What the ERDAS IMAGINE plug-in knows of one image: the image (CEimg) with its main file and
// its reduced-resolution companion (CHFAFile), one CHFAFile::CLayer per band and per pyramid
// level, the projection, base-data blocks, descriptor-table columns and the GCP table.
//
// Stored HFA records are read field by field through ov::ByteReader; none of these classes
// mirrors a stored layout.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileMapping.h"

class CKOR;
class COV_FileInfo;
class COV_ImageInfo;
class Ckor_GCP;

namespace erdas {

// Bits per pixel of an HFA pixel type (0 u1 .. 12 c128); any other code counts as 8.
uint32_t GetPixelTypeBits(int code);
// The kernel pixel type a band of that HFA type reads as; 0 for a code above 12.
uint32_t KernelPixelType(int code);

// The path up to and including its last "." followed by the extension; the extension alone
// when the path has no ".".
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// The path without its folder: everything after its last "/" or "\\"; the path itself when it
// has neither.
std::string StripFolder(const std::string& path);

// The HFA pixel type written for a kernel pixel type (u8 for a type without its own) and the
// tail of the layer dictionary text for an HFA pixel type.
uint8_t ToHfaPixelType(int kernelType);
const char* DictionaryTail(int code);

// Kernel projection parameter `to` and HFA parameter `from`; angles are radians in the file
// and degrees in the kernel.
struct ParamMap {
    int to;
    int from;
    bool angle;
};
// The kernel projection kind of an HFA projection number and how its parameters map; -1 for
// numbers that have no kernel kind. The Hotine form depends on P[12].
int ProjectionKind(uint32_t number, std::vector<ParamMap>* maps, const std::vector<double>& P);

// Raster data above this many bytes go into a spill file.
constexpr uint64_t kSpillThreshold = 0x7FFFFFFF;

// Positioned reads of one open file whose size was taken at open. Nothing is read at or past
// that size.
struct FileReader {
    int fd = -1;
    uint64_t size = 0;

    // Reads up to `count` bytes at `offset`, never past the recorded size; the count read.
    size_t ReadAt(uint64_t offset, void* out, size_t count) const;
    // Bytes left in the file from `offset` (0 at or past its end).
    uint64_t Left(uint64_t offset) const { return offset < size ? size - offset : 0; }
};

// Sub-byte pixels, least significant bits first within each byte: pixel q of a u1 run is bit
// q mod 8 of byte q / 8. `startBit` counts from the least significant bit. Each written byte
// is the pixel value expanded (u1 x 255, u2 x 64, u4 x 16); the position advances by `step`
// pixels with a carry in units of 1/100000000.
void Unpack1Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step);
void Unpack2Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step);
void Unpack4Bit(uint8_t* dst, const uint8_t* src, uint32_t count, int startBit, double step);

// Decodes one run-length-compressed block of `pixels` pixels of `bits` bits each (1, 2, 4,
// 8, 16 or 32) into `out` ((pixels x bits + 7) / 8 bytes; sub-byte pixels packed from the
// least significant bit, as an uncompressed block holds them). The stored values are 0, 1, 2,
// 4, 8, 16 or 32 bits wide whatever the pixel size. False, with `out` left untouched, when the
// block does not hold together.
bool DecodeRunLengthBlock(const uint8_t* block, size_t size, uint32_t pixels, uint32_t bits, uint8_t* out);

}  // namespace erdas

class CHFAFile {
public:
    // A base-data block: rows x columns values of an HFA base-data type.
    class EMIF_T_BASEDATA {
    public:
        virtual ~EMIF_T_BASEDATA() = default;
        // Frees the old data; allocates rows x columns values (nothing for an empty block).
        void AllocData();
        uint32_t rows = 0;
        uint32_t columns = 0;
        uint16_t dataType = 0;
        uint16_t objectType = 0;
        std::vector<uint8_t> data;
    };

    class CColumn {
    public:
        // Frees the old data and allocates row count x element size bytes.
        void AllocData();
        // AllocData, then (with a non-zero element size) the data at the column data offset.
        // False, with nothing allocated, when the file does not hold that many bytes there.
        bool LoadData(const erdas::FileReader& file);
        uint32_t rowCount = 0;
        uint32_t dataOffset = 0;
        uint16_t dataType = 0;        // 0 integer, 1 real, 2 complex, 3 string
        uint32_t maxNumChars = 0;
        std::vector<uint8_t> data;
        uint32_t elementSize = 0;
        bool present = false;         // the column's node was read
    };

    class CEprj_ProParameters {
    public:
        virtual ~CEprj_ProParameters() = default;
        // Frees the old array and allocates n values.
        void SetParamCount(uint32_t n);
        int present = 0;
        uint16_t projectionType = 0;  // 0 internal, 1 external
        uint32_t projectionNumber = 0;
        std::string programName;
        std::string projectionName;
        uint32_t zone = 0;
        uint32_t paramCount = 0;
        std::vector<double> params;
        std::string spheroidName;
        double a = 0.0;
        double b = 0.0;
        double eSquared = 0.0;
        double radius = 0.0;
        std::string datumName;
        uint16_t datumType = 0;
        double datumParams[7] = {};
        std::string gridName;
    };

    class CGCPTable {
    public:
        uint32_t rowCount = 0;
        uint32_t binCount = 0;
        uint16_t binFunctionType = 0;
        double minLimit = 0.0;
        double maxLimit = 0.0;
        EMIF_T_BASEDATA binLimits;
        CColumn names;
        CColumn x;
        CColumn y;
        CColumn red;
        CColumn green;
        CColumn blue;
    };

    // One entry of a block directory, as stored.
    struct BlockInfo {
        uint16_t fileCode = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint16_t logvalid = 0;
        uint16_t compressionType = 0;
    };

    class CLayer {
    public:
        uint32_t bitsPerPixel = 8;
        uint32_t blocksPerRow = 0;
        uint32_t blocksPerColumn = 0;
        uint32_t bytesPerBlock = 0;
        uint8_t entryCopy[136] = {};
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t layerType = 0;
        uint16_t pixelType = 3;
        uint32_t blockWidth = 0;
        uint32_t blockHeight = 0;
        uint32_t descriptorRows = 0;
        double statistics[6] = {};
        std::string mapProjectionName;
        double upperLeftX = 0.0;
        double upperLeftY = 0.0;
        double lowerRightX = 0.0;
        double lowerRightY = 0.0;
        double pixelWidth = 1.0;
        double pixelHeight = 1.0;
        std::string mapUnits;
        // The ESRI definition that GDAL keeps beside the projection ("ProjectionX"); empty
        // without one.
        std::string peString;
        uint8_t mapInfoPresent = 0;
        CEprj_ProParameters projection;
        uint32_t spaceUsed = 0;
        EMIF_T_BASEDATA noData;
        std::string rrdAlgorithm;
        std::vector<std::string> rrdNames;
        uint16_t layerKind = 0;
        uint32_t dictionaryOffset = 0;
        uint32_t virtualBlockCount = 0;
        uint32_t objectsPerBlock = 0;
        uint32_t nextObjectNumber = 0;
        uint16_t compressionType = 0;
        uint32_t blockInfoCount = 0;
        uint32_t blockInfoOffset = 0;
        uint32_t freeListCount = 0;
        uint32_t freeListOffset = 0;
        uint32_t modTime[2] = {};
        uint8_t statePresent = 0;
        std::vector<BlockInfo> blockInfo;
        std::string externalName;
        int64_t validFlagsOffset = 0;
        int64_t layerStackDataOffset = 0;
        uint32_t layerStackCount = 0;
        uint32_t layerStackIndex = 0;
        uint32_t binCount = 0;
        uint16_t binFunctionType = 0;
        double minLimit = 0.0;
        double maxLimit = 0.0;
        EMIF_T_BASEDATA binLimits;
        CColumn contrast;
        CColumn histogram;
        std::string dictionaryText;
        int levelCursor = 0;
        std::vector<CLayer> levels;
        int64_t externalBase = 0;
        // The writer's decimation of a level: the pyramid factor, the level block's share of
        // one full-resolution block (level block size / factor) and its ceiling.
        uint32_t decimationFactor = 0;
        double decimationStepX = 0.0;
        double decimationStepY = 0.0;
        uint32_t decimationColumns = 0;
        uint32_t decimationRows = 0;
        // The writer's node values.
        int projectionSet = 0;
        uint64_t blockStart = 0;

        // False when the raster fields cannot describe blocks: a size or block size of 0, or
        // a pixel type without a kernel type.
        bool HasValidRaster() const;
        // Recomputes bits per pixel, blocks per row and column and bytes per block.
        void Derive();
    };

    // `spillThreshold`: the raster space above which a written file keeps its full-resolution
    // blocks in a spill file.
    explicit CHFAFile(uint64_t spillThreshold = erdas::kSpillThreshold);
    virtual ~CHFAFile();
    CHFAFile(const CHFAFile&) = delete;
    CHFAFile& operator=(const CHFAFile&) = delete;

    // Opens one HFA file for reading and reads its tree; on false the file is closed.
    bool Open(const std::string& path);
    // 1 when a band was read, 0 when the root has no band, -1 when the header tag is wrong.
    int ReadTree();

    void InitProjectionNames();
    void InitLayer(size_t k);
    void InitSubLayer(size_t k, size_t s);
    int ReadGCPPoints(Ckor_GCP* points);
    int SetGCPPoints(Ckor_GCP* points);

    // Writing. Create makes the ".img" at `path` (replacing a file of that name) and keeps the
    // final name the file will have, from which recorded names come; false when it cannot.
    bool Create(const std::string& path, const std::string& second);
    // Lays the file out and writes its head: 0, -2 when the spill file cannot be created, -1
    // when space cannot be reserved.
    int BeginWrite(CKOR* app, COV_ImageInfo* image);
    // Writes the nodes and the dictionary once; 1, or 0 when any write of the file failed.
    int EndWrite();
    // One full-resolution block position of the listed bands with its pyramid pixels.
    int WriteBlock(int64_t x, int64_t y, int count, const int32_t* indices, void* const* buffers);
    // errno of the first failed write, 0 when none failed.
    int WriteError() const { return m_writeErrno; }
    bool WriteFailed() const { return !m_writeOk; }
    bool HasSpill() const { return m_spill.fd >= 0; }
    uint64_t RasterSpace() const { return m_space; }

    void SetupLayer(CKOR* app, COV_ImageInfo* image, int k);
    void SetupSubLayer(COV_ImageInfo* image, int k, int s);
    void DropLevels(int k, int n);
    void SetupBlockTable(int k, uint64_t start);
    void SetupSubBlockTable(int k, int s, uint64_t start);
    void SetupExternalLayer(int k, uint64_t dataOffset);
    void BuildDictionary();
    std::vector<std::string> dictionary;

    // Block reading.
    void LoadBlockTables();
    bool IsMapped(int which) const { return m_mapping.IsOpen() && m_mappedFile == which; }
    void OpenMapping(int which);
    void CloseMapping();
    // Maps a view for `offset` in place of the least recently used one; false when none
    // could be made.
    bool MapView(uint64_t offset);
    // The bytes [offset, offset + size) of file `which` through the mapping window, or
    // through `scratch` when they are longer than a view. Null when they are not all in the
    // file or cannot be had.
    const uint8_t* Bytes(int which, uint64_t offset, uint64_t size, std::vector<uint8_t>& scratch);

    const erdas::FileReader& Main() const { return m_file; }
    const erdas::FileReader& Spill() const { return m_spill; }

    int opened = 0;
    char headerLabel[16] = {};
    uint32_t headerOffset = 0;
    uint32_t version = 0;
    uint32_t freeListOffset = 0;
    uint32_t rootOffset = 0;
    uint16_t entryHeaderLength = 0;
    uint32_t dictionaryOffset = 0;
    int writeMode = 0;
    std::vector<std::string> projectionNames;
    std::string path;
    std::string spillPath;
    std::string secondPath;
    int hasLevels = 0;
    CGCPTable gcpTable;
    uint32_t spaceUsed = 0;
    std::vector<CLayer> bands;
    int gcpTablePresent = 0;
    int blockTablesLoaded = 0;

private:
    friend class HfaTreeReader;
    friend class HfaNodeWriter;
    void CloseFiles();
    // Positioned writes whose failures are remembered (the first errno kept).
    bool PutAt(int fd, uint64_t offset, const void* data, size_t size);
    bool WriteExternalHeader(uint64_t* end);
    bool Reserve(int fd, uint64_t offset, uint64_t size);
    // One block row of a pyramid level held while the full-resolution block rows that fill it
    // are written, so that its pixels go out in one write instead of one per level row.
    struct LevelRow {
        int64_t row = -1;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    LevelRow& HeldLevelRow(size_t b, size_t s, uint64_t row);
    void FlushLevelRow(LevelRow& held);
    void FlushLevelRows();
    std::vector<std::vector<LevelRow>> m_levelRows;

    uint64_t m_spillThreshold;
    uint64_t m_space = 0;
    int64_t m_layoutTime = 0;
    bool m_writeOk = true;
    int m_writeErrno = 0;
    bool m_ended = false;

    erdas::FileReader m_file;
    erdas::FileReader m_spill;
    ov::FileMapping m_mapping;
    int m_mappedFile = 0;
    // A few views of the mapped file, the least recently used replaced first: the bands of a
    // file lie one after the other, and a request that reads them side by side would
    // otherwise map a new view for every band of every block.
    struct View {
        uint8_t* data = nullptr;
        size_t length = 0;
        uint64_t start = 0;
        uint64_t delta = 0;   // the offset the view was mapped for, less its start
        uint64_t used = 0;
    };
    static constexpr int kViews = 4;
    View m_views[kViews];
    uint64_t m_clock = 0;
    // The view MapView made last.
    View* m_lastView = nullptr;
};

class CEimg {
public:
    explicit CEimg(uint64_t spillThreshold = erdas::kSpillThreshold)
        : m_spillThreshold(spillThreshold)
    {
    }
    virtual ~CEimg() = default;
    CEimg(const CEimg&) = delete;
    CEimg& operator=(const CEimg&) = delete;

    // Opens the image and its companion; on false nothing stays open.
    bool Open(const std::string& path);

    // Writing through the main file (CHFAFile's operations of the same names).
    bool Create(const std::string& path, const std::string& second);
    int BeginWrite(CKOR* app, COV_ImageInfo* image);
    int EndWrite();
    int WriteBlock(int64_t x, int64_t y, int count, const int32_t* indices, void* const* buffers);

    // One block of every listed band at pyramid level `level`: 1 when every band was handled,
    // 0 when a block lies outside its file or no view of it could be made (error 3 is then
    // left in the file description).
    int ReadBlock(COV_FileInfo* fi, int64_t x, int64_t y, uint32_t W, uint32_t H, int count, const int32_t* bands,
                  void* const* buffers, int level);

    CHFAFile* MainFile() const { return m_main.get(); }
    CHFAFile* Companion() const { return m_companion.get(); }
    double Scale() const { return m_scale; }
    CHFAFile* CurrentFile() const { return m_current; }
    int CurrentLevelIndex() const { return m_levelIndex; }

    int writeMode = 0;

private:
    void ChooseSource(int level);
    // The band record that serves band b now, and the scale to read it with.
    const CHFAFile::CLayer* Source(int b, CHFAFile** file, double* scale) const;

    uint64_t m_spillThreshold;
    double m_scale = 1.0;
    int m_level = 0;
    CHFAFile* m_current = nullptr;
    int m_levelIndex = -1;
    std::unique_ptr<CHFAFile> m_main;
    std::unique_ptr<CHFAFile> m_companion;
    std::vector<uint8_t> m_scratch;
    // Run-length blocks decoded for the current request: a row of the request may cross
    // several blocks, and every row of it comes back to them.
    struct DecodedBlock {
        const CHFAFile::CLayer* layer = nullptr;
        uint64_t index = 0;
        bool ok = false;
        std::vector<uint8_t> pixels;
    };
    const uint8_t* Decoded(CHFAFile* file, const CHFAFile::CLayer& layer, uint64_t index,
                           const CHFAFile::BlockInfo& entry, bool* readFailed);
    std::vector<DecodedBlock> m_decoded;
    size_t m_decodedNext = 0;
};

// The plug-in's state of one open file, kept in the file description's context field.
struct ERDAS_FILE_CONTEXT {
    CKOR* app;
    int32_t rasterItem;
    int32_t gcpItem;
    int32_t writeMode;
    CEimg* object;    // owned
};
static_assert(offsetof(ERDAS_FILE_CONTEXT, app) == 0);
static_assert(offsetof(ERDAS_FILE_CONTEXT, rasterItem) == 8);
static_assert(offsetof(ERDAS_FILE_CONTEXT, gcpItem) == 12);
static_assert(offsetof(ERDAS_FILE_CONTEXT, writeMode) == 16);
static_assert(offsetof(ERDAS_FILE_CONTEXT, object) == 24);
