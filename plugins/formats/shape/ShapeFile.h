#pragma once
// An ESRI shapefile's geometry: the main file (.shp) read record by record through a mapped
// window, or written front to back together with its index (.shx); the attribute table (.dbf)
// beside it is stepped in lockstep. Only the types Null (0), Point (1), PolyLine (3), Polygon
// (5) and MultiPoint (8) are read; every coordinate is two-dimensional.
//
// Reading: Open, First, then per record ReadShape and Next until Next answers false.
// Writing: Create, SetBounds, then per record WriteShape; Close writes the final headers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DBF.h"
#include "FileWindow.h"

// Shape types.
enum : int32_t {
    SHAPE_NULL = 0,
    SHAPE_POINT = 1,
    SHAPE_POLYLINE = 3,
    SHAPE_POLYGON = 5,
    SHAPE_MULTIPOINT = 8,
};

struct NODE {
    double x;
    double y;
};
static_assert(sizeof(NODE) == 16);

// A shape record in memory; `type` is the record's first word.
struct CShapeRecord {
    explicit CShapeRecord(int32_t type)
        : type(type)
    {
    }
    virtual ~CShapeRecord() = default;
    int32_t type;
};

struct CShapePoint : CShapeRecord {
    CShapePoint()
        : CShapeRecord(SHAPE_POINT)
    {
    }
    double x = 0.0;
    double y = 0.0;
};

// PolyLine (3) or Polygon (5).
struct CShapePoly : CShapeRecord {
    explicit CShapePoly(int32_t type)
        : CShapeRecord(type)
    {
    }
    // Points of part i: up to the next part's start, or the point count for the last part.
    int32_t PartSize(int i) const;
    // Point j of part i; null at or past the point count. A part outside the parts throws
    // std::out_of_range.
    const NODE* PointAt(int i, int j) const;
    // A new part starting at the current point count; its index.
    int AddPart();

    double box[4] = {};            // Xmin, Ymin, Xmax, Ymax
    std::vector<int32_t> parts;    // index of each part's first point
    std::vector<NODE> points;
};

struct CShapeMultiPoint : CShapeRecord {
    CShapeMultiPoint()
        : CShapeRecord(SHAPE_MULTIPOINT)
    {
    }
    double box[4] = {};
    std::vector<NODE> points;
};

using ShapeRecordPtr = std::unique_ptr<CShapeRecord>;

// An empty record of type 0, 1, 3, 5 or 8; null for any other type.
CShapeRecord* NewShapeRecord(int32_t type);
void FreeShapeRecord(CShapeRecord* record);

// Reverses n bytes in place: every big-endian word of the format passes through it.
void SwapBytes(void* address, size_t n);

// Whether the file starts with the file code 9994 in big-endian order.
int IsShapefile(const char* path);

// The index file (.shx): the main header, then one entry per record.
class CShapeIndexFile {
public:
    bool Create(const std::string& path);
    bool WriteHeader(const uint8_t* header);
    bool WriteEntry(uint32_t offsetWords, uint32_t lengthWords);
    // Rewrites the header with this file's own length; false when anything failed.
    bool Finish(const uint8_t* header);
    bool Close() { return m_file.Close(); }
    int Error() const { return m_file.Error(); }
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    ov::AppendFile m_file;
};

class CShapeFile {
public:
    static constexpr size_t kHeaderSize = 100;
    static constexpr uint32_t kFileCode = 9994;
    // The offsets of the index are 32-bit: the main file stays below 4 GiB.
    static constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

    CShapeFile();
    ~CShapeFile();
    CShapeFile(const CShapeFile&) = delete;
    CShapeFile& operator=(const CShapeFile&) = delete;

    // --- Reading ---
    // Opens the .shp and reads its header; the .dbf beside it is opened when it can be (its
    // failure leaves the file without attributes).
    int Open(const char* path);
    int First();
    // The current record, kept until the next ReadShape or Close; null for a record that is
    // skipped (Null, an unhandled type, a record whose sizes do not fit its content).
    CShapeRecord* ReadShape();
    int Next();
    int GetPercentage() const { return m_percentage; }
    int32_t GetCounter() const { return m_counter; }

    // --- Writing ---
    // Creates the .shp and .shx (failure: nothing is left open) and the .dbf (tolerated).
    int Create(const char* path);
    void SetBounds(double xmin, double ymin, double xmax, double ymax);
    // False once any write failed; then nothing more is written.
    int WriteShape(const CShapeRecord* record);

    // While writing, rewrites the headers first; false when any write of the .shp, .shx or
    // .dbf failed (WriteError says why). Closing twice is harmless.
    int Close();
    // errno of the first failed write of the three files, 0 when none.
    int WriteError() const;
    bool IsWriting() const { return m_writing; }

    CDBF& GetTable() { return m_table; }
    const uint8_t* GetHeader() const { return m_header; }
    int32_t GetShapeType() const;
    uint64_t GetFileSize() const { return m_fileSize; }

    // The size the main file may reach, kMaxFileSize unless lowered (tests reach the limit
    // without writing 4 GiB).
    void SetMaxFileSize(uint64_t bytes) { m_maxFileSize = bytes; }

    // Bytes of a record's content by its type (the type word included); 0 for what is not
    // written.
    static uint64_t ContentLength(const CShapeRecord* record);

private:
    CShapeRecord* BuildRecord(const uint8_t* content, uint64_t size);
    bool AppendRecord(const CShapeRecord* record, uint64_t content);

    uint64_t m_fileSize = 0;
    ov::FileWindow m_window;     // reading
    ov::AppendFile m_out;        // writing
    uint8_t m_header[kHeaderSize] = {};
    ShapeRecordPtr m_current;
    int32_t m_counter = 0;
    uint64_t m_offset = 0;
    CShapeIndexFile m_index;
    CDBF m_table;
    int m_percentage = 0;
    bool m_writing = false;
    std::vector<uint8_t> m_bytes;   // the record being written
    int m_writeError = 0;           // a refusal of our own (a file past 4 GiB)
    uint64_t m_maxFileSize = kMaxFileSize;
};
