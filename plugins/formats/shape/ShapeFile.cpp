/*
 * Reads and writes the geometry of a shapefile one record at a time and keeps the attribute table
 * on the matching row. When reading, m_offset is the position: First puts it behind the header,
 * ReadShape decodes the record there without moving, and Next steps over that record. When
 * writing, WriteShape appends a record to the main file and then its position to the index. Create
 * writes provisional headers, and Close rewrites them once the lengths are known. m_header serves
 * both directions, but Open turns its big-endian words into machine order, while Create and Close
 * keep them in file order.
 */
#include "ShapeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ShapeNames.h"
#include "platform/ByteIO.h"

namespace {

// The swap is its own inverse, so it serves reading and writing alike. It is unconditional and
// therefore right on a little-endian machine, which the plain copies of the format's little-endian
// fields rely on too.
uint32_t BigEndian(uint32_t v)
{
    SwapBytes(&v, sizeof(v));
    return v;
}

uint32_t ReadBig(const uint8_t* p)
{
    uint32_t v;
    // Copied rather than dereferenced, since a word inside the window need not be aligned.
    std::memcpy(&v, p, 4);
    return BigEndian(v);
}

void PutBig(uint8_t* p, uint32_t v)
{
    v = BigEndian(v);
    std::memcpy(p, &v, 4);
}

// Box of the points; zeros without points.
template <class Points>
void BoxOf(const Points& points, double* box)
{
    if (points.empty()) {
        std::fill(box, box + 4, 0.0);
        return;
    }
    // Starting from the first point avoids artificial extremes; the empty case has to be gone by
    // now.
    box[0] = box[2] = points[0].x;
    box[1] = box[3] = points[0].y;
    for (const auto& p : points) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
}

// Copies the points in one block, which works because NODE is exactly two packed doubles. Callers
// check n against the record's size first, so a damaged count cannot cause a huge allocation.
void ReadNodes(ov::ByteReader& r, std::vector<NODE>& out, size_t n)
{
    out.resize(n);
    r.ReadBytes(out.data(), n * sizeof(NODE));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

int32_t CShapePoly::PartSize(int i) const
{
    if (i < 0 || size_t(i) >= parts.size())
        throw std::out_of_range("CShapePoly::PartSize");
    // With parts {0, 5} and 8 points, part 0 has 5 points and part 1 has 3.
    const int32_t end = size_t(i) + 1 < parts.size() ? parts[size_t(i) + 1] : int32_t(points.size());
    return end - parts[size_t(i)];
}

const NODE* CShapePoly::PointAt(int i, int j) const
{
    if (i < 0 || size_t(i) >= parts.size())
        throw std::out_of_range("CShapePoly::PointAt");
    // j is limited by the whole point array, not by its part: with parts {0, 5} and 8 points,
    // PointAt(0, 5) is the first point of part 1 and PointAt(1, 3) is null. The 64-bit sum cannot
    // overflow.
    const int64_t at = int64_t(parts[size_t(i)]) + j;
    return at < 0 || at >= int64_t(points.size()) ? nullptr : &points[size_t(at)];
}

int CShapePoly::AddPart()
{
    // Call this before pushing the part's points; those pushed until the next AddPart belong to
    // it.
    parts.push_back(int32_t(points.size()));
    return int(parts.size()) - 1;
}

// The caller owns the record and gives it to FreeShapeRecord or a ShapeRecordPtr.
CShapeRecord* NewShapeRecord(int32_t type)
{
    switch (type) {
    case SHAPE_NULL: return new CShapeRecord(SHAPE_NULL);
    case SHAPE_POINT: return new CShapePoint;
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON: return new CShapePoly(type);
    case SHAPE_MULTIPOINT: return new CShapeMultiPoint;
    default: return nullptr;
    }
}

void FreeShapeRecord(CShapeRecord* record)
{
    delete record;
}

void SwapBytes(void* address, size_t n)
{
    auto* p = static_cast<uint8_t*>(address);
    std::reverse(p, p + n);
}

int IsShapefile(const char* path)
{
    if (!path)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t bytes[CShapeFile::kHeaderSize];
    ssize_t n;
    do {
        n = ::read(fd, bytes, sizeof(bytes));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // Four bytes are enough for a yes here, whereas Open needs the full header.
    return n >= 4 && ReadBig(bytes) == CShapeFile::kFileCode ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Index file

bool CShapeIndexFile::Create(const std::string& path)
{
    return m_file.Create(path);
}

bool CShapeIndexFile::WriteHeader(const uint8_t* header)
{
    return m_file.WriteAt(0, header, CShapeFile::kHeaderSize);
}

// Both values count 16-bit words: a record at byte 100 with 20 bytes of content is stored as 50
// and 10.
bool CShapeIndexFile::WriteEntry(uint32_t offsetWords, uint32_t lengthWords)
{
    uint8_t entry[8];
    PutBig(entry, offsetWords);
    PutBig(entry + 4, lengthWords);
    return m_file.Append(entry, sizeof(entry));
}

bool CShapeIndexFile::Finish(const uint8_t* header)
{
    // The caller's header holds the main file's length, so the index's own length goes into a
    // copy. With three entries that is 100 + 3 * 8 = 124 bytes, stored as 62 words.
    uint8_t own[CShapeFile::kHeaderSize];
    std::memcpy(own, header, sizeof(own));
    PutBig(own + 24, static_cast<uint32_t>(m_file.Position() / 2));
    return m_file.WriteAt(0, own, sizeof(own));
}

// ---------------------------------------------------------------------------------------------
// Shape file

CShapeFile::CShapeFile() = default;

CShapeFile::~CShapeFile()
{
    Close();
}

int32_t CShapeFile::GetShapeType() const
{
    int32_t v;
    // This word is little-endian in the file and is not swapped by Open, so it reads the same in
    // both modes.
    std::memcpy(&v, m_header + 32, 4);
    return v;
}

int CShapeFile::Open(const char* path)
{
    // Completes a file still being written before its state is overwritten.
    Close();
    m_writing = false;
    m_counter = 0;
    m_percentage = 0;
    if (!path || !m_window.Open(path) || !m_window.ReadAt(0, m_header, kHeaderSize)) {
        Close();
        return 0;
    }
    m_fileSize = m_window.Size();
    // File code and length in machine order; the rest as stored.
    SwapBytes(m_header, 4);
    SwapBytes(m_header + 24, 4);
    m_table.Open(ov::FindCompanion(path, "dbf").c_str());
    return 1;
}

int CShapeFile::First()
{
    m_offset = kHeaderSize;
    m_counter = 1;
    m_percentage = 0;
    if (m_table.IsOpen())
        m_table.FirstRecord();
    return m_offset < m_fileSize ? 1 : 0;
}

CShapeRecord* CShapeFile::ReadShape()
{
    m_current.reset();
    // A zero offset means First has not yet run on this object. Null is also the answer for a
    // skipped record, so a reading loop must end on Next and not on null.
    if (m_offset == 0 || !m_window.IsOpen())
        return nullptr;
    const uint8_t* head = m_window.Map(m_offset, 8);
    if (!head)
        return nullptr;
    // Widened before doubling, because a damaged length could overflow 32 bits. It is also taken
    // before the second Map, which invalidates head.
    const uint64_t content = uint64_t(ReadBig(head + 4)) * 2;
    // Map has already shown that the 8 header bytes lie inside the file, so this subtraction
    // cannot wrap.
    if (content > m_fileSize - m_offset - 8)
        return nullptr;
    const uint8_t* bytes = m_window.Map(m_offset + 8, static_cast<size_t>(content));
    if (!bytes)
        return nullptr;
    try {
        m_current.reset(BuildRecord(bytes, content));
    } catch (const std::bad_alloc&) {
        // A record too large for memory is treated like a skipped one, and reading can go on with
        // Next.
        m_current.reset();
    }
    return m_current.get();
}

CShapeRecord* CShapeFile::BuildRecord(const uint8_t* content, uint64_t size)
{
    ov::ByteReader r(content, static_cast<size_t>(size));
    const int32_t type = r.I32();
    if (!r.Ok())
        return nullptr;
    switch (type) {
    case SHAPE_POINT: {
        if (size < 20)
            return nullptr;
        auto p = std::make_unique<CShapePoint>();
        p->x = r.F64();
        p->y = r.F64();
        return p.release();
    }
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON: {
        // 44 bytes are the type (4), the box (32) and the two counts (8).
        if (size < 44)
            return nullptr;
        auto p = std::make_unique<CShapePoly>(type);
        for (double& b : p->box)
            b = r.F64();
        const int32_t numParts = r.I32();
        const int32_t numPoints = r.I32();
        // Computed in 64 bits so that large counts cannot wrap: 2 parts and 8 points need 44 + 8 +
        // 128 = 180 bytes. Spare bytes after the points are accepted.
        if (numParts < 0 || numPoints < 0 || 44 + 4 * uint64_t(numParts) + 16 * uint64_t(numPoints) > size)
            return nullptr;
        p->parts.resize(size_t(numParts));
        for (int32_t& start : p->parts)
            start = r.I32();
        // Starts must not decrease and must lie below the point count. PartSize then cannot be
        // negative, and PointAt(i, 0) has a point for the parts read here.
        for (size_t i = 0; i < p->parts.size(); ++i)
            if (p->parts[i] < 0 || p->parts[i] >= numPoints || (i > 0 && p->parts[i] < p->parts[i - 1]))
                return nullptr;
        ReadNodes(r, p->points, size_t(numPoints));
        return r.Ok() ? p.release() : nullptr;
    }
    case SHAPE_MULTIPOINT: {
        if (size < 40)
            return nullptr;
        auto p = std::make_unique<CShapeMultiPoint>();
        for (double& b : p->box)
            b = r.F64();
        const int32_t numPoints = r.I32();
        if (numPoints < 0 || 40 + 16 * uint64_t(numPoints) > size)
            return nullptr;
        ReadNodes(r, p->points, size_t(numPoints));
        return r.Ok() ? p.release() : nullptr;
    }
    default:
        return nullptr;
    }
}

int CShapeFile::Next()
{
    if (m_offset == 0 || !m_window.IsOpen())
        return 0;
    const uint8_t* head = m_window.Map(m_offset, 8);
    if (!head)
        return 0;
    const uint64_t content = uint64_t(ReadBig(head + 4)) * 2;
    // A record that passes the end of the file ends the read.
    if (content > m_fileSize - m_offset - 8)
        return 0;
    // Steps over the 8-byte record header and its content, whether or not ReadShape accepted the
    // record.
    m_offset += 8 + content;
    ++m_counter;
    m_percentage = m_fileSize ? int(m_offset * 100 / m_fileSize) : 100;
    // The table moves for skipped shapes as well; otherwise later rows would attach to the wrong
    // shapes.
    if (m_table.IsOpen())
        m_table.NextRecord();
    return m_offset < m_fileSize ? 1 : 0;
}

int CShapeFile::Create(const char* path)
{
    Close();
    m_writing = true;
    m_counter = 0;
    m_percentage = 0;
    m_writeError = 0;
    // Clears the type and bounds of a previous file, so this comes before SetBounds.
    std::memset(m_header, 0, sizeof(m_header));
    PutBig(m_header, kFileCode);
    const int32_t version = 1000;
    std::memcpy(m_header + 28, &version, 4);
    if (!path || !m_out.Create(path) || !m_out.WriteAt(0, m_header, kHeaderSize) ||
        !m_index.Create(ov::ReplaceExtension(path, "shx")) || !m_index.WriteHeader(m_header)) {
        // With the flag cleared, Close skips rewriting the headers and just closes what was
        // opened.
        m_writing = false;   // nothing worth a header
        Close();
        return 0;
    }
    if (m_table.Create(ov::ReplaceExtension(path, "dbf").c_str()))
        m_table.InitHeader(3);
    return 1;
}

void CShapeFile::SetBounds(double xmin, double ymin, double xmax, double ymax)
{
    // Changes the header in memory alone; Close puts it into both files.
    const double box[4] = {xmin, ymin, xmax, ymax};
    std::memcpy(m_header + 36, box, sizeof(box));
}

// Must match byte for byte what AppendRecord emits, because the result goes into the record header
// and the index.
uint64_t CShapeFile::ContentLength(const CShapeRecord* record)
{
    switch (record ? record->type : -1) {
    case SHAPE_NULL: return 4;
    case SHAPE_POINT: return 20;
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON: {
        auto* p = static_cast<const CShapePoly*>(record);
        return 44 + 4 * uint64_t(p->parts.size()) + 16 * uint64_t(p->points.size());
    }
    case SHAPE_MULTIPOINT: return 40 + 16 * uint64_t(static_cast<const CShapeMultiPoint*>(record)->points.size());
    default: return 0;
    }
}

bool CShapeFile::AppendRecord(const CShapeRecord* record, uint64_t content)
{
    m_bytes.clear();
    ov::ByteWriter w(m_bytes);
    w.U32(BigEndian(uint32_t(m_counter)));
    w.U32(BigEndian(uint32_t(content / 2)));
    w.I32(record->type);
    switch (record->type) {
    case SHAPE_POINT: {
        auto* p = static_cast<const CShapePoint*>(record);
        w.F64(p->x);
        w.F64(p->y);
        break;
    }
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON: {
        auto* p = static_cast<const CShapePoly*>(record);
        // The box is computed from the points; the record's own box field is ignored, so it need
        // not be kept current.
        double box[4];
        BoxOf(p->points, box);
        w.WriteBytes(box, sizeof(box));
        w.I32(int32_t(p->parts.size()));
        w.I32(int32_t(p->points.size()));
        w.WriteBytes(p->parts.data(), p->parts.size() * 4);
        w.WriteBytes(p->points.data(), p->points.size() * sizeof(NODE));
        break;
    }
    case SHAPE_MULTIPOINT: {
        auto* p = static_cast<const CShapeMultiPoint*>(record);
        double box[4];
        BoxOf(p->points, box);
        w.WriteBytes(box, sizeof(box));
        w.I32(int32_t(p->points.size()));
        w.WriteBytes(p->points.data(), p->points.size() * sizeof(NODE));
        break;
    }
    default:
        break;
    }
    return w.Ok() && m_out.Append(m_bytes.data(), m_bytes.size());
}

int CShapeFile::WriteShape(const CShapeRecord* record)
{
    if (!m_writing || !record || WriteError())
        return 0;
    const uint64_t content = ContentLength(record);
    const uint64_t at = m_out.Position();
    // Counts and offsets are 32-bit in the file: a record that would not fit is refused, and
    // so is every later one.
    if (content == 0 || at + 8 + content > m_maxFileSize) {
        // Stays set until the next Create, which is what makes later calls fail at the top.
        m_writeError = EFBIG;
        return 0;
    }
    ++m_counter;
    // The first record that is not Null decides the type in the file header.
    if (GetShapeType() == SHAPE_NULL && record->type != SHAPE_NULL)
        std::memcpy(m_header + 32, &record->type, 4);
    if (!AppendRecord(record, content))
        return 0;
    // The entry follows a successful append, so the index does not list a record the main file
    // refused.
    return m_index.WriteEntry(uint32_t(at / 2), uint32_t(content / 2)) ? 1 : 0;
}

int CShapeFile::WriteError() const
{
    // Checks in a fixed order, not by time: the own refusal, main file, index, then table.
    if (m_writeError)
        return m_writeError;
    if (m_out.Error())
        return m_out.Error();
    if (m_index.Error())
        return m_index.Error();
    return m_table.WriteError();
}

int CShapeFile::Close()
{
    bool ok = true;
    if (m_writing) {
        // Taken before the files close, since the header needs it: one point record gives 100 + 8
        // + 20 = 128 bytes, or 64 words.
        m_fileSize = m_out.Position();
        PutBig(m_header + 24, static_cast<uint32_t>(m_fileSize / 2));
        // The call stands before "&& ok" so that a failure does not skip the remaining headers and
        // closes.
        ok = m_out.WriteAt(0, m_header, kHeaderSize) && ok;
        ok = m_index.Finish(m_header) && ok;
        if (m_table.IsOpen())
            ok = m_table.WriteHeader() && ok;
        ok = m_out.Close() && ok;
        ok = m_index.Close() && ok;
        ok = m_table.Close() && ok;
        ok = ok && !WriteError();
        m_writing = false;
    }
    m_window.Close();
    m_out.Close();
    m_index.Close();
    m_table.Close();
    m_current.reset();
    return ok ? 1 : 0;
}
