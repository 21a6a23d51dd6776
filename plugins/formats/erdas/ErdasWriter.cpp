// Writing an ERDAS IMAGINE file: the layout of the raster space (in the ".img", or the
// full-resolution blocks in an ".ige" spill file when they would pass 2 GiB), the file's head,
// the raster blocks with their pyramid pixels, and at the end the tree of nodes and the
// dictionary.
//
// Every write is a positioned write whose failure is remembered, not skipped: the save goes on
// to the end and then answers failure, with the errno that tells a full disk from other faults.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "ErdasModel.h"
#include "platform/ByteIO.h"
#include "raster/ImageInfo.h"

namespace {

// An entry is six 32-bit offsets and sizes, a 64-byte name, a 32-byte type, 8 zero bytes and an
// 8-byte time: 24 + 64 + 32 + 8 + 8 = 136. Node and the root entry in BeginWrite both have to
// write exactly this, because data offsets are computed from it.
constexpr uint32_t kWriterEntrySize = 136;
// The root entry follows the 20-byte tag part and an 18-byte file record, so raster data begins at
// 38 + 136 = 174. Adding anything ahead of the root in BeginWrite moves both offsets.
constexpr uint32_t kWriterRootOffset = 38;
constexpr uint64_t kWriterRasterStart = kWriterRootOffset + kWriterEntrySize;
// What WriteExternalHeader puts ahead of the first band's record: a 26-byte tag, one byte, five
// 32-bit values and a 16-bit pixel type, 26 + 1 + 20 + 2 = 49.
constexpr uint64_t kWriterValidFlagsOffset = 49;

// Counts whole blocks, padding at the image edges included. The product is widened first, since
// 65536-byte blocks in a 256 by 256 grid already make 4 GiB, more than 32 bits hold.
uint64_t WrittenLayerSpace(const CHFAFile::CLayer& layer)
{
    return static_cast<uint64_t>(layer.bytesPerBlock) * layer.blocksPerRow * layer.blocksPerColumn;
}

}  // namespace

// Writes nodes one after the other from a position, each entry followed by its data, and keeps
// the links: a node's parent and previous sibling come from the open levels; a node with
// children leaves its next offset to be patched by its next sibling, if one comes.
class HfaNodeWriter {
public:
    using DataFn = std::function<void(ov::ByteWriter&, uint32_t dataOffset)>;

    HfaNodeWriter(CHFAFile& file, uint64_t pos)
        : m_file(file)
        , m_pos(pos)
    {
        // The root entry is already in the file, so the bottom level only names it as parent; its
        // first child has no previous sibling.
        m_levels.push_back({kWriterRootOffset, 0, false});
    }

    uint64_t Position() const { return m_pos; }

    // `declared`: the data size the entry records (the layer dictionary text follows it
    // outside); `last`: the node is its parent's last child.
    uint32_t Node(const char* name, const char* type, uint32_t declared, const DataFn& data, bool hasChildren,
                  bool last)
    {
        // Links are 32-bit file offsets, so the whole node tree has to lie below 4 GiB.
        const auto at = static_cast<uint32_t>(m_pos);
        const uint32_t dataOffset = at + kWriterEntrySize;
        std::vector<uint8_t> bytes;
        bytes.reserve(kWriterEntrySize + declared + 64);
        ov::ByteWriter w(bytes);
        Level& top = m_levels.back();
        // The next offset is the first field of an entry, so patching four bytes at the previous
        // sibling's own offset links it to this node.
        if (top.pending)
            m_file.PutAt(m_file.m_file.fd, top.last, &at, 4);
        // The data is built in a buffer of its own, so that the callback's writer position counts
        // from the start of the data and base + Position() is an absolute file offset.
        std::vector<uint8_t> body;
        ov::ByteWriter d(body);
        if (data)
            data(d, dataOffset);
        // Uses the real body size, not `declared`, so text that trails the declared data is
        // stepped over as well.
        const auto end = static_cast<uint32_t>(dataOffset + body.size());
        // A leaf's next sibling starts right where its data ends, so the link is known now. With
        // children in between it is not, and zero stands until the sibling patches it.
        w.U32(last || hasChildren ? 0 : end);
        w.U32(top.last);
        w.U32(top.parent);
        // The first child is expected directly after this node's data. A caller passing
        // hasChildren must therefore write at least one child next, and then call EndChildren.
        w.U32(hasChildren ? end : 0);
        w.U32(dataOffset);
        w.U32(declared);
        w.WriteFixedString(name, 64);
        w.WriteFixedString(type, 32);
        w.WriteZeros(8);
        w.I64(static_cast<int64_t>(std::time(nullptr)));
        w.WriteBytes(body.data(), body.size());
        m_file.PutAt(m_file.m_file.fd, at, bytes.data(), bytes.size());
        m_pos = end;
        // Both updates of `top` must come before the push_back below, which can reallocate
        // m_levels and leave the reference dangling.
        top.last = at;
        top.pending = hasChildren && !last;
        if (hasChildren)
            m_levels.push_back({at, 0, false});
        return at;
    }

    // Returns to the parent's level, so that the next Node call becomes a sibling of the node
    // whose children were just written. The root level stays in place even if called once too
    // often.
    void EndChildren()
    {
        if (m_levels.size() > 1)
            m_levels.pop_back();
    }

    // HFA's "0:pc" string: count with its zero (0 when empty), the offset of the characters.
    static void StringField(ov::ByteWriter& w, uint32_t base, const std::string& text)
    {
        // Here is the start of this field, and the characters come right after its 8 header bytes.
        // "meters" gives a count of 7, an offset of here + 8 and 15 bytes in all.
        const auto here = static_cast<uint32_t>(base + w.Position());
        w.U32(text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1));
        w.U32(here + 8);
        if (!text.empty()) {
            w.WriteBytes(text.data(), text.size());
            w.U8(0);
        }
    }
    // Has to match StringField byte for byte, since the declared node sizes are summed from it: 8
    // header bytes, plus the characters and their zero when there are any.
    static uint32_t StringFieldSize(const std::string& text)
    {
        return text.empty() ? 8 : static_cast<uint32_t>(text.size() + 9);
    }
    // Writes the count and offset that precede pointed-to items; the caller must write the items
    // straight after it, because the offset refers to the next byte.
    static void PointerHeader(ov::ByteWriter& w, uint32_t base, uint32_t count)
    {
        const auto here = static_cast<uint32_t>(base + w.Position());
        w.U32(count);
        w.U32(here + 8);
    }

    void WriteGCPTable();
    void WriteFormatInfoNode();
    void WriteLayerNodes(size_t k, bool lastBand);

private:
    void WriteLayerNode(const char* name, const char* type, const CHFAFile::CLayer& layer, bool hasChildren,
                        bool last);
    void WriteStatisticsNode(const CHFAFile::CLayer& band);
    void WriteProjectionNode(const CHFAFile::CLayer& band);
    void WriteMapInfoNode(const CHFAFile::CLayer& band);
    void WriteRasterDMSNode(const CHFAFile::CLayer& layer, bool last);
    void WriteExternalRasterNode(const CHFAFile::CLayer& band);
    void WriteEhfaLayerNode(const CHFAFile::CLayer& layer, bool last);
    void WriteColumn(const char* name, const CHFAFile::CColumn& column, bool last);

    struct Level {
        // Offset of the entry whose children are written on this level.
        uint32_t parent;
        // Offset of the latest entry on this level, 0 before the first one; it becomes the next
        // node's previous link.
        uint32_t last;
        // Set when the latest entry has children and a sibling to come, so its next offset is
        // still zero in the file.
        bool pending;
    };
    CHFAFile& m_file;
    // Where the next entry goes; after a node it is the end of that node's data.
    uint64_t m_pos;
    // The open ancestors, root first; the back is the level that Node adds to.
    std::vector<Level> m_levels;
};

// Writes 14 bytes of column description and then exactly rowCount * elementSize bytes of cells.
// Longer data is cut and shorter data filled with zeros: 10 rows of 8 bytes declare 94 bytes, and
// if only 72 bytes of data exist, 8 zeros follow them.
void HfaNodeWriter::WriteColumn(const char* name, const CHFAFile::CColumn& column, bool last)
{
    const uint64_t bytes = static_cast<uint64_t>(column.rowCount) * column.elementSize;
    const size_t have = std::min<size_t>(static_cast<size_t>(bytes), column.data.size());
    Node(name, "Edsc_Column", static_cast<uint32_t>(14 + bytes),
         [&](ov::ByteWriter& w, uint32_t base) {
             w.U32(column.rowCount);
             w.U32(base + 14);
             w.U16(column.dataType);
             w.U32(column.maxNumChars);
             w.WriteBytes(column.data.data(), have);
             w.WriteZeros(static_cast<size_t>(bytes) - have);
         },
         false, last);
}

void HfaNodeWriter::WriteGCPTable()
{
    const CHFAFile::CGCPTable& t = m_file.gcpTable;
    // Not the last child of the root, because EndWrite puts the IMGFormatInfo node after it; that
    // node's Node call patches this entry's next offset.
    Node("GCP_Table", "Edsc_Table", 4, [&](ov::ByteWriter& w, uint32_t) { w.U32(t.rowCount); }, true, false);
    WriteColumn("GCP_Names", t.names, false);
    WriteColumn("GCP_xCoords", t.x, false);
    WriteColumn("GCP_yCoords", t.y, false);
    WriteColumn("GCP_Red", t.red, false);
    WriteColumn("GCP_Green", t.green, false);
    WriteColumn("GCP_Blue", t.blue, true);
    EndChildren();
}

void HfaNodeWriter::WriteFormatInfoNode()
{
    // The same m_space that placed the node tree: without a spill file it covers bands and pyramid
    // levels, with one only the levels kept in this file.
    const auto space = static_cast<uint32_t>(m_file.m_space);
    Node("IMGFormatInfo", "ImgFormatInfo831", 4, [&](ov::ByteWriter& w, uint32_t) { w.U32(space); }, false, false);
}

void HfaNodeWriter::WriteLayerNode(const char* name, const char* type, const CHFAFile::CLayer& layer, bool hasChildren,
                                   bool last)
{
    // The 20 bytes are four 32-bit values and two 16-bit ones; the callback has to keep to that
    // size and order.
    Node(name, type, 20,
         [&](ov::ByteWriter& w, uint32_t) {
             w.U32(layer.width);
             w.U32(layer.height);
             w.U16(layer.layerType);
             w.U16(layer.pixelType);
             w.U32(layer.blockWidth);
             w.U32(layer.blockHeight);
         },
         hasChildren, last);
}

void HfaNodeWriter::WriteStatisticsNode(const CHFAFile::CLayer& band)
{
    // 48 bytes are six 8-byte values, so band.statistics must hold six entries, in the order that
    // Esta_Statistics gives in the dictionary.
    Node("Statistics", "Esta_Statistics", 48,
         [&](ov::ByteWriter& w, uint32_t) {
             for (double v : band.statistics)
                 w.F64(v);
         },
         false, false);
}

void HfaNodeWriter::WriteProjectionNode(const CHFAFile::CLayer& band)
{
    const CHFAFile::CEprj_ProParameters& p = band.projection;
    const auto n = static_cast<uint32_t>(p.params.size());
    // The fixed part is 2 + 4 for type and number, 4 for the zone, two 8-byte pointer headers and
    // four doubles: 6 + 4 + 16 + 32 = 58. A field added to the callback must be added here too.
    const uint32_t size = 58 + 8 * n + StringFieldSize(p.programName) + StringFieldSize(p.projectionName) +
                          StringFieldSize(p.spheroidName);
    Node("Projection", "Eprj_ProParameters", size,
         [&](ov::ByteWriter& w, uint32_t base) {
             w.U16(p.projectionType);
             w.U32(p.projectionNumber);
             StringField(w, base, p.programName);
             StringField(w, base, p.projectionName);
             w.U32(p.zone);
             PointerHeader(w, base, n);
             for (double v : p.params)
                 w.F64(v);
             // The spheroid is a single pointed-to object written in place, hence a count of 1
             // ahead of its name and four doubles.
             PointerHeader(w, base, 1);
             StringField(w, base, p.spheroidName);
             w.F64(p.a);
             w.F64(p.b);
             w.F64(p.eSquared);
             w.F64(p.radius);
         },
         true, false);
    // The datum is a child of the projection node, so it must be written before EndChildren. Its
    // fixed 66 bytes are the 16-bit type, one pointer header and seven doubles: 2 + 8 + 56.
    Node("Datum", "Eprj_Datum", 66 + StringFieldSize(p.datumName) + StringFieldSize(p.gridName),
         [&](ov::ByteWriter& w, uint32_t base) {
             StringField(w, base, p.datumName);
             w.U16(p.datumType);
             PointerHeader(w, base, 7);
             for (double v : p.datumParams)
                 w.F64(v);
             StringField(w, base, p.gridName);
         },
         false, true);
    EndChildren();
}

void HfaNodeWriter::WriteMapInfoNode(const CHFAFile::CLayer& band)
{
    // Three pointer headers and six doubles make the fixed 24 + 48 = 72 bytes; each header
    // announces one pair of doubles.
    Node("Map_Info", "Eprj_MapInfo", 72 + StringFieldSize(band.mapProjectionName) + StringFieldSize(band.mapUnits),
         [&](ov::ByteWriter& w, uint32_t base) {
             StringField(w, base, band.mapProjectionName);
             PointerHeader(w, base, 1);
             w.F64(band.upperLeftX);
             w.F64(band.upperLeftY);
             PointerHeader(w, base, 1);
             w.F64(band.lowerRightX);
             w.F64(band.lowerRightY);
             PointerHeader(w, base, 1);
             w.F64(band.pixelWidth);
             w.F64(band.pixelHeight);
             StringField(w, base, band.mapUnits);
         },
         false, false);
}

void HfaNodeWriter::WriteRasterDMSNode(const CHFAFile::CLayer& layer, bool last)
{
    const auto count = static_cast<uint32_t>(layer.blockInfo.size());
    // Each block record takes 2 + 4 + 4 + 2 + 2 = 14 bytes. The other 38 are 14 for the leading
    // fields, two 8-byte pointer headers and the 8-byte time, so 100 blocks declare 1438 bytes.
    Node("RasterDMS", "Edms_State", 38 + 14 * count,
         [&](ov::ByteWriter& w, uint32_t base) {
             w.U32(layer.virtualBlockCount);
             w.U32(layer.objectsPerBlock);
             w.U32(layer.nextObjectNumber);
             w.U16(layer.compressionType);
             PointerHeader(w, base, count);
             for (const CHFAFile::BlockInfo& b : layer.blockInfo) {
                 w.U16(b.fileCode);
                 w.U32(b.offset);
                 w.U32(b.size);
                 w.U16(b.logvalid);
                 w.U16(b.compressionType);
             }
             // An empty free list: the count is 0, and the offset merely points at the time that
             // follows.
             PointerHeader(w, base, 0);
             w.U32(layer.modTime[0]);
             w.U32(layer.modTime[1]);
         },
         false, last);
}

void HfaNodeWriter::WriteExternalRasterNode(const CHFAFile::CLayer& band)
{
    // Stands in place of RasterDMS for a band whose pixels are in the spill file. The 24 fixed
    // bytes are two 64-bit offsets, the stack count and this band's index.
    Node("ExternalRasterDMS", "ImgExternalRaster", 24 + StringFieldSize(band.externalName),
         [&](ov::ByteWriter& w, uint32_t base) {
             StringField(w, base, band.externalName);
             w.I64(band.validFlagsOffset);
             w.I64(band.layerStackDataOffset);
             w.U32(band.layerStackCount);
             w.U32(band.layerStackIndex);
         },
         false, false);
}

void HfaNodeWriter::WriteEhfaLayerNode(const CHFAFile::CLayer& layer, bool last)
{
    Node("Ehfa_Layer", "Ehfa_Layer", 6,
         [&](ov::ByteWriter& w, uint32_t base) {
             w.U16(layer.layerKind);
             // The dictionary text starts right behind the 6 declared bytes. Node still counts it
             // in the body, so the next entry lands after the text and its closing zero.
             w.U32(base + 6);
             w.WriteBytes(layer.dictionaryText.data(), layer.dictionaryText.size());
             w.U8(0);
         },
         false, last);
}

// Writes one band with its statistics, optional georeferencing, block description and pyramid
// levels, all as children of the band's entry. The order matters for the links: each `last` flag
// must be true on the final child and on no other.
void HfaNodeWriter::WriteLayerNodes(size_t k, bool lastBand)
{
    const CHFAFile::CLayer& band = m_file.bands[k];
    const std::string name = "Layer_" + std::to_string(k + 1);
    WriteLayerNode(name.c_str(), "Eimg_Layer", band, true, lastBand);
    WriteStatisticsNode(band);
    if (band.projectionSet)
        WriteProjectionNode(band);
    if (band.mapInfoPresent)
        WriteMapInfoNode(band);
    // externalName is filled only for spilled bands, by SetupExternalLayer, which also empties
    // blockInfo; the block table node would then describe nothing.
    if (band.externalName.empty())
        WriteRasterDMSNode(band, false);
    else
        WriteExternalRasterNode(band);
    // The levels are further children of the band, so this node ends the list only when there are
    // none.
    WriteEhfaLayerNode(band, band.levels.empty());
    for (size_t s = 0; s < band.levels.size(); ++s) {
        const CHFAFile::CLayer& level = band.levels[s];
        // The number in the name doubles with the position in the list: s = 0 gives "_ss_4_", s =
        // 1 gives "_ss_8_".
        const std::string levelName = "_ss_" + std::to_string(1u << (s + 2)) + "_";
        WriteLayerNode(levelName.c_str(), "Eimg_Layer_SubSample", level, true, s + 1 == band.levels.size());
        WriteRasterDMSNode(level, false);
        WriteEhfaLayerNode(level, true);
        EndChildren();
    }
    EndChildren();
}

// --- the file ----------------------------------------------------------------------------------

bool CHFAFile::PutAt(int fd, uint64_t offset, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and would repeat forever here, so it is treated as a
        // full disk.
        if (n <= 0) {
            if (m_writeOk)
                m_writeErrno = n < 0 ? errno : ENOSPC;
            m_writeOk = false;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CHFAFile::Reserve(int fd, uint64_t offset, uint64_t size)
{
    // posix_fallocate rejects a zero length with EINVAL, which would otherwise lead into the
    // ftruncate fallback.
    if (size == 0)
        return true;
    // The error comes back as the return value; posix_fallocate does not set errno. The fallback
    // sets the file's exact length and would cut off anything beyond offset + size, so reserve
    // before writing past that point.
    int result = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(size));
    if (result == EOPNOTSUPP || result == ENOSYS || result == EINVAL) {
        // A file system without reservations: set the end of the file at least.
        result = ::ftruncate(fd, static_cast<off_t>(offset + size)) == 0 ? 0 : errno;
    }
    return result == 0;
}

// Closes whatever was open, then starts an empty file and clears the failure state of an earlier
// save. If the open fails, the earlier files are closed all the same and the path and write state
// stay as they were.
bool CHFAFile::Create(const std::string& filePath, const std::string& second)
{
    CloseMapping();
    CloseFiles();
    const int fd = ::open(filePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    m_file.fd = fd;
    m_file.size = 0;
    path = filePath;
    // path decides where the files are made, while secondPath only supplies the spill file name
    // recorded in the bands.
    secondPath = second.empty() ? filePath : second;
    writeMode = 1;
    m_writeOk = true;
    m_writeErrno = 0;
    m_ended = false;
    return true;
}

// Removes the first n levels, which are the largest; asking for more than there are empties the
// list.
void CHFAFile::DropLevels(int k, int n)
{
    std::vector<CLayer>& levels = bands.at(static_cast<size_t>(k)).levels;
    levels.erase(levels.begin(), levels.begin() + std::min<size_t>(static_cast<size_t>(n), levels.size()));
}

namespace {

// Lays the layer's blocks back to back, row by row, from `start`. HeldLevelRow relies on this: it
// writes a whole row of blocks in one piece from the offset of the row's first block.
void FillWrittenBlockTable(CHFAFile::CLayer& layer, uint64_t start, int64_t time)
{
    const uint64_t count = static_cast<uint64_t>(layer.blocksPerRow) * layer.blocksPerColumn;
    layer.virtualBlockCount = static_cast<uint32_t>(count);
    layer.blockInfoCount = static_cast<uint32_t>(count);
    layer.objectsPerBlock = layer.blockWidth * layer.blockHeight;
    layer.nextObjectNumber = 0;
    layer.compressionType = 0;
    layer.blockInfoOffset = 0;
    layer.freeListCount = 0;
    layer.freeListOffset = 0;
    // The 64-bit time is stored as low half, then high half.
    layer.modTime[0] = static_cast<uint32_t>(static_cast<uint64_t>(time));
    layer.modTime[1] = static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32);
    layer.statePresent = 1;
    layer.blockStart = start;
    // Must equal the layer's bytesPerBlock, by which space was reserved and blocks are written.
    // Blocks of 64 by 64 at 16 bits give 8192 bytes, at 1 bit 512.
    const uint64_t step = static_cast<uint64_t>(layer.blockWidth) * layer.blockHeight * layer.bitsPerPixel / 8;
    layer.blockInfo.assign(static_cast<size_t>(count), {});
    for (uint64_t i = 0; i < count; ++i) {
        CHFAFile::BlockInfo& b = layer.blockInfo[static_cast<size_t>(i)];
        b.fileCode = 0;
        // Block offsets are 32-bit. With start 174 and a step of 4096, block 3 is at 174 + 12288 =
        // 12462.
        b.offset = static_cast<uint32_t>(start + i * step);
        b.size = static_cast<uint32_t>(step);
        b.logvalid = 1;
        b.compressionType = 0;
    }
}

}  // namespace

void CHFAFile::SetupBlockTable(int k, uint64_t start)
{
    FillWrittenBlockTable(bands.at(static_cast<size_t>(k)), start, m_layoutTime);
}

void CHFAFile::SetupSubBlockTable(int k, int s, uint64_t start)
{
    FillWrittenBlockTable(bands.at(static_cast<size_t>(k)).levels.at(static_cast<size_t>(s)), start, m_layoutTime);
}

// Describes a band whose full-resolution blocks are in the spill file. All bands share the flags
// and data offsets and differ in layerStackIndex and externalBase.
void CHFAFile::SetupExternalLayer(int k, uint64_t dataOffset)
{
    CLayer& band = bands.at(static_cast<size_t>(k));
    band.spaceUsed = 0;
    band.externalName = erdas::StripFolder(erdas::ReplaceExtension(secondPath, "ige"));
    band.validFlagsOffset = static_cast<int64_t>(kWriterValidFlagsOffset);
    band.layerStackDataOffset = static_cast<int64_t>(dataOffset);
    band.layerStackCount = static_cast<uint32_t>(bands.size());
    band.layerStackIndex = static_cast<uint32_t>(k);
    uint64_t before = 0;
    // Blocks of all bands alternate in the spill file, so a band's first block comes after one
    // block of each earlier band.
    for (int j = 0; j < k; ++j)
        before += bands[static_cast<size_t>(j)].bytesPerBlock;
    band.externalBase = static_cast<int64_t>(dataOffset + before);
    band.blockInfo.clear();
    band.statePresent = 0;
}

// Writes the spill file's head: the common geometry, then for each band a short record and a
// bitmap marking its blocks valid. `end` receives the head's size, which is where the pixel data
// begins.
bool CHFAFile::WriteExternalHeader(uint64_t* end)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.WriteFixedString("ERDAS_IMG_EXTERNAL_RASTER", 26);
    w.U8(1);
    const CLayer& first = bands.front();
    w.U32(static_cast<uint32_t>(bands.size()));
    w.U32(first.width);
    w.U32(first.height);
    w.U32(first.blockWidth);
    w.U32(first.blockHeight);
    w.U16(first.pixelType);
    for (const CLayer& band : bands) {
        w.U32(1);
        w.U32(0);
        w.U32(band.blocksPerColumn);
        w.U32(band.blocksPerRow);
        w.U16(0);
        w.U16(band.pixelType);
        // One bit per block, lowest bit first, each row starting on a new byte. Ten blocks per row
        // give whole = 1 and rest = 2, so the row is FF 03.
        const uint32_t whole = band.blocksPerRow / 8;
        const uint32_t rest = band.blocksPerRow % 8;
        std::vector<uint8_t> row(whole, 0xFF);
        if (rest)
            row.push_back(static_cast<uint8_t>((1u << rest) - 1));
        for (uint32_t r = 0; r < band.blocksPerColumn; ++r)
            w.WriteBytes(row.data(), row.size());
    }
    *end = bytes.size();
    return PutAt(m_spill.fd, 0, bytes.data(), bytes.size());
}

// Fixes the whole layout before any pixel arrives: sets up bands and levels, decides on the spill
// file, writes the head, reserves the space and assigns each block its offset. Returns 0 on
// success, -1 when space cannot be reserved and -2 when the spill file cannot be opened. The image
// must have a band 0.
int CHFAFile::BeginWrite(CKOR* app, COV_ImageInfo* image)
{
    m_layoutTime = static_cast<int64_t>(std::time(nullptr));
    const int n = image->GetColorMode() == 1 ? 1 : image->GetBandCount();
    const RE_BAND_IMAGE_INFO& first = *image->GetBand(0);
    int L = 0;
    if (first.blockWidth && first.blockHeight) {
        uint64_t w = static_cast<uint64_t>(first.width);
        uint64_t h = static_cast<uint64_t>(first.height);
        // Halves both sides until the image fits in one block: 1000 by 600 with 64 by 64 blocks
        // goes through 500, 250 and 125 to 62 by 37, so L = 4.
        while (w > first.blockWidth || h > first.blockHeight) {
            w /= 2;
            h /= 2;
            ++L;
        }
    }
    bands.assign(static_cast<size_t>(n), CLayer{});
    for (int k = 0; k < n; ++k) {
        InitLayer(static_cast<size_t>(k));
        // The list of levels gets its length before SetupLayer runs, and the space sums below read
        // the geometry of bands and levels, so this loop must be finished first.
        bands[static_cast<size_t>(k)].levels.assign(static_cast<size_t>(L), CLayer{});
        SetupLayer(app, image, k);
    }
    hasLevels = L > 0;

    uint64_t M = 0;
    uint64_t S = 0;
    for (const CLayer& band : bands) {
        M += WrittenLayerSpace(band);
        for (const CLayer& level : band.levels)
            S += WrittenLayerSpace(level);
    }
    // Bands and levels together decide whether to spill, but only the full-resolution blocks move
    // out; the levels stay in the main file.
    const bool spill = M + S > m_spillThreshold;
    if (spill) {
        spillPath = erdas::ReplaceExtension(path, "ige");
        const int fd = ::open(spillPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return -2;
        m_spill.fd = fd;
        m_spill.size = 0;
        if (S > m_spillThreshold) {
            uint64_t total = 0;
            // Keeps as many levels as fit, starting from the smallest. With a threshold of 100 and
            // level sizes 120, 30 and 8, the sum grows to 38, then 158 is too much at s = 0, so
            // one level is dropped and S becomes 38. The loop must break somewhere, since all
            // levels together exceed the threshold.
            for (int s = L - 1; s >= 0; --s) {
                uint64_t level = 0;
                for (const CLayer& band : bands)
                    level += WrittenLayerSpace(band.levels[static_cast<size_t>(s)]);
                if (total + level > m_spillThreshold) {
                    for (int k = 0; k < n; ++k)
                        DropLevels(k, s + 1);
                    break;
                }
                total += level;
            }
            S = total;
        }
    }
    // Must be final here: the root's child offset, the reservation and EndWrite's node tree all
    // use it.
    m_space = spill ? S : M + S;

    std::vector<uint8_t> head;
    ov::ByteWriter w(head);
    w.WriteFixedString("EHFA_HEADER_TAG", 16);
    w.U32(20);
    w.U32(1);
    w.U32(0);
    w.U32(kWriterRootOffset);
    w.U16(kWriterEntrySize);
    // The dictionary offset, at byte 34, is still unknown; EndWrite fills it in.
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    // The root's first child is written by EndWrite exactly here, just past the raster space.
    w.U32(static_cast<uint32_t>(kWriterRasterStart + m_space));
    w.U32(0);
    w.U32(0);
    w.WriteFixedString("root", 64);
    w.WriteFixedString("root", 32);
    w.WriteZeros(8);
    w.I64(m_layoutTime);
    PutAt(m_file.fd, 0, head.data(), head.size());
    if (!Reserve(m_file.fd, kWriterRasterStart, m_space))
        return -1;

    uint64_t start = kWriterRasterStart;
    if (spill) {
        uint64_t dataOffset = 0;
        // Sets dataOffset, which the reservation and SetupExternalLayer need, so it has to come
        // first.
        WriteExternalHeader(&dataOffset);
        uint64_t D = 0;
        for (const CLayer& band : bands)
            D += WrittenLayerSpace(band);
        if (!Reserve(m_spill.fd, dataOffset, D))
            return -1;
        for (int k = 0; k < n; ++k)
            SetupExternalLayer(k, dataOffset);
    } else {
        for (int k = 0; k < n; ++k) {
            SetupBlockTable(k, start);
            start += WrittenLayerSpace(bands[static_cast<size_t>(k)]);
        }
    }
    // Levels follow the bands, or start at the raster start when the bands have spilled. This
    // order uses up exactly the m_space bytes reserved.
    for (int k = 0; k < n; ++k) {
        CLayer& band = bands[static_cast<size_t>(k)];
        for (size_t s = 0; s < band.levels.size(); ++s) {
            SetupSubBlockTable(k, static_cast<int>(s), start);
            start += WrittenLayerSpace(band.levels[s]);
        }
    }
    m_levelRows.clear();
    return 0;
}

// Writes one block position for several bands and carries its pixels into each pyramid level.
// Buffers must hold a full block of bytesPerBlock bytes, even at the image edge. Invalid
// positions, band numbers and null buffers are passed over, and the answer is 1 even after a
// failed write; EndWrite reports that.
int CHFAFile::WriteBlock(int64_t x, int64_t y, int count, const int32_t* indices, void* const* buffers)
{
    if (x < 0 || y < 0)
        return 1;
    const auto ux = static_cast<uint64_t>(x);
    const auto uy = static_cast<uint64_t>(y);
    for (int i = 0; i < count; ++i) {
        const int32_t b = indices[i];
        if (b < 0 || static_cast<size_t>(b) >= bands.size() || !buffers[i])
            continue;
        const CLayer& band = bands[static_cast<size_t>(b)];
        if (ux >= band.blocksPerRow || uy >= band.blocksPerColumn)
            continue;
        const uint64_t index = uy * band.blocksPerRow + ux;
        const auto* data = static_cast<const uint8_t*>(buffers[i]);
        if (m_spill.fd < 0) {
            if (index < band.blockInfo.size())
                PutAt(m_file.fd, band.blockInfo[static_cast<size_t>(index)].offset, data, band.bytesPerBlock);
        } else {
            // The stride is one block of each band, which supposes equal block sizes in all bands.
            // With three bands of 4096-byte blocks, block 2 of band 1 lies 4096 + 2 * 12288 =
            // 28672 bytes after the data start.
            const uint64_t offset = static_cast<uint64_t>(band.externalBase) +
                                    index * band.layerStackCount * static_cast<uint64_t>(band.bytesPerBlock);
            PutAt(m_spill.fd, offset, data, band.bytesPerBlock);
        }

        for (const CLayer& level : band.levels) {
            const uint64_t F = level.decimationFactor;
            if (F == 0)
                continue;
            // F blocks in each direction shrink into one level block; q is that block and r the
            // place within it. For ux = 6 and F = 4, qx is 1 and rx is 2, and a step of 16 puts
            // the pixels at column 32.
            const uint64_t qx = ux / F, rx = ux % F, qy = uy / F, ry = uy % F;
            if (qx >= level.blocksPerRow || qy >= level.blocksPerColumn)
                continue;
            const uint64_t e = level.bitsPerPixel / 8;
            // The step may be fractional and is cut down after multiplying: at 0.5, rx 2 and 3
            // both land on column 1, and the block written later wins.
            const auto cx = static_cast<uint64_t>(static_cast<double>(rx) * level.decimationStepX);
            const auto cy = static_cast<uint64_t>(static_cast<double>(ry) * level.decimationStepY);
            const uint64_t levelRow = static_cast<uint64_t>(level.blockWidth) * e;
            const uint64_t bandRow = static_cast<uint64_t>(band.blockWidth) * e;
            const uint64_t columns = level.decimationColumns;
            // Skips a level whose copied run would be wider than one of its block rows and spill
            // into the next.
            if (columns * e > levelRow)
                continue;
            LevelRow& held = HeldLevelRow(static_cast<size_t>(b), static_cast<size_t>(&level - band.levels.data()), qy);
            // Blocks lie whole, one behind the other, within the held row, so first comes the
            // block, then the pixel row and column inside it.
            uint8_t* target = held.bytes.data() + qx * level.bytesPerBlock + cx * e + cy * levelRow;
            for (uint64_t r = 0; r < level.decimationRows; ++r) {
                // Takes the top-left pixel of each F by F square, with no averaging.
                const uint8_t* row = data + r * F * bandRow;
                if (e == 1) {
                    for (uint64_t c = 0; c < columns; ++c)
                        target[c] = row[c * F];
                } else {
                    for (uint64_t c = 0; c < columns; ++c)
                        std::memcpy(target + c * e, row + c * F * e, e);
                }
                target += levelRow;
            }
        }
    }
    return 1;
}

// Keeps one row of level blocks in memory for each band and level, so small pieces from many
// blocks end in one write. Asking for another row writes the held one out first. Blocks may come
// in any order, but jumping between rows costs extra reads and writes.
CHFAFile::LevelRow& CHFAFile::HeldLevelRow(size_t b, size_t s, uint64_t row)
{
    if (m_levelRows.size() != bands.size())
        m_levelRows.resize(bands.size());
    std::vector<LevelRow>& rows = m_levelRows[b];
    if (rows.size() != bands[b].levels.size())
        rows.resize(bands[b].levels.size());
    LevelRow& held = rows[s];
    if (held.row == static_cast<int64_t>(row))
        return held;
    FlushLevelRow(held);
    // The row as the file holds it: zeros when new, earlier pixels when it comes back.
    const CLayer& level = bands[b].levels[s];
    held.row = static_cast<int64_t>(row);
    held.offset = level.blockInfo[static_cast<size_t>(row * level.blocksPerRow)].offset;
    held.bytes.assign(static_cast<size_t>(level.blocksPerRow) * level.bytesPerBlock, 0);
    size_t done = 0;
    // Reading back keeps pixels that earlier blocks put into this row. At the end of the file the
    // read stops and the remaining bytes stay zero.
    while (done < held.bytes.size()) {
        const ssize_t n = ::pread(m_file.fd, held.bytes.data() + done, held.bytes.size() - done,
                                  static_cast<off_t>(held.offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return held;
}

void CHFAFile::FlushLevelRow(LevelRow& held)
{
    if (held.row >= 0)
        PutAt(m_file.fd, held.offset, held.bytes.data(), held.bytes.size());
    // Marks the row as empty, so that another flush does not write it again.
    held.row = -1;
}

void CHFAFile::FlushLevelRows()
{
    for (std::vector<LevelRow>& rows : m_levelRows)
        for (LevelRow& held : rows)
            FlushLevelRow(held);
}

// Describes the record types to readers of the file, so it must agree with what the node methods
// write. Edsc_Column, for example, is a count, an offset, a 2-byte type and a length, the 14 bytes
// WriteColumn puts ahead of its cells. The single "." closes the text.
void CHFAFile::BuildDictionary()
{
    dictionary = {
        "{1:lversion,1:LfreeList,1:LrootEntryPtr,1:sentryHeaderLength,1:LdictionaryPtr,}Ehfa_File,",
        "{1:Lnext,1:Lprev,1:Lparent,1:Lchild,1:Ldata,1:ldataSize,64:cname,32:ctype,1:tmodTime,}Ehfa_Entry,",
        "{16:clabel,1:LheaderPtr,}Ehfa_HeaderTag,",
        "{1:LfreeList,1:lfreeSize,}Ehfa_FreeListNode,",
        "{1:lsize,1:Lptr,}Ehfa_Data,",
        "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,"
        "u32,s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer,",
        "{1:lwidth,1:lheight,1:e3:thematic,athematic,fft of real-valued data,layerType,1:e13:u1,u2,u4,u8,s8,u16,s16,"
        "u32,s32,f32,f64,c64,c128,pixelType,1:lblockWidth,1:lblockHeight,}Eimg_Layer_SubSample,",
        "{1:e2:raster,vector,type,1:ldictionaryPtr,}Ehfa_Layer,",
        "{1:sfileCode,1:Loffset,1:lsize,1:e2:false,true,logvalid,1:e2:no compression,ESRI GRID "
        "compression,compressionType,}Edms_VirtualBlockInfo,",
        "{1:lmin,1:lmax,}Edms_FreeIDList,",
        "{1:lnumvirtualblocks,1:lnumobjectsperblock,1:lnextobjectnum,1:e2:no compression,RLC "
        "compression,compressionType,0:poEdms_VirtualBlockInfo,blockinfo,0:poEdms_FreeIDList,freelist,1:tmodTime,}"
        "Edms_State,",
        "{0:pcstring,}Emif_String,",
        "{1:oEmif_String,algorithm,0:poEmif_String,nameList,}Eimg_RRDNamesList,",
        "{1:oEmif_String,projection,1:oEmif_String,units,}Eimg_MapInformation,",
        "{1:oEmif_String,dependent,}Eimg_DependentFile,",
        "{1:oEmif_String,ImageLayerName,}Eimg_DependentLayerName,",
        "{1:lnumrows,1:lnumcolumns,1:e13:EGDA_TYPE_U1,EGDA_TYPE_U2,EGDA_TYPE_U4,EGDA_TYPE_U8,EGDA_TYPE_S8,EGDA_TYPE_"
        "U16,EGDA_TYPE_S16,EGDA_TYPE_U32,EGDA_TYPE_S32,EGDA_TYPE_F32,EGDA_TYPE_F64,EGDA_TYPE_C64,EGDA_TYPE_C128,"
        "datatype,1:e4:EGDA_SCALAR_OBJECT,EGDA_TABLE_OBJECT,EGDA_MATRIX_OBJECT,EGDA_RASTER_OBJECT,objecttype,}Egda_"
        "BaseData,",
        "{1:*bvalueBD,}Eimg_NonInitializedValue,",
        "{1:oEmif_String,fileName,2:LlayerStackValidFlagsOffset,2:LlayerStackDataOffset,1:LlayerStackCount,1:"
        "LlayerStackIndex,}ImgExternalRaster,",
        "{1:*bvalidFlags,}ImgValidFlags,",
        "{1:llayerStackCount,1:lwidth,1:lheight,1:lblockWidth,1:lblockHeight,1:e13:u1,u2,u4,u8,s8,u16,s16,u32,s32,"
        "f32,f64,c64,c128,pixelType,}ImgExternalLayerStackHeader,",
        "{1:LspaceUsedForRasterData,}ImgFormatInfo831,",
        "{1:dx,1:dy,}Eprj_Coordinate,",
        "{1:dwidth,1:dheight,}Eprj_Size,",
        "{0:pcproName,1:*oEprj_Coordinate,upperLeftCenter,1:*oEprj_Coordinate,lowerRightCenter,1:*oEprj_Size,"
        "pixelSize,0:pcunits,}Eprj_MapInfo,",
        "{0:pcdatumname,1:e3:EPRJ_DATUM_PARAMETRIC,EPRJ_DATUM_GRID,EPRJ_DATUM_REGRESSION,type,0:pdparams,0:"
        "pcgridname,}Eprj_Datum,",
        "{0:pcsphereName,1:da,1:db,1:deSquared,1:dradius,}Eprj_Spheroid,",
        "{1:e2:EPRJ_INTERNAL,EPRJ_EXTERNAL,proType,1:lproNumber,0:pcproExeName,0:pcproName,1:lproZone,0:pdproParams,"
        "1:*oEprj_Spheroid,proSpheroid,}Eprj_ProParameters,",
        "{1:lnumrows,}Edsc_Table,",
        "{1:lnumRows,1:LcolumnDataPtr,1:e4:integer,real,complex,string,dataType,1:lmaxNumChars,}Edsc_Column,",
        "{1:lnumBins,1:e4:direct,linear,logarithmic,explicit,binFunctionType,1:dminLimit,1:dmaxLimit,1:*bbinLimits,}"
        "Edsc_BinFunction,",
        "{1:dminimum,1:dmaximum,1:dmean,1:dmedian,1:dmode,1:dstddev,}Esta_Statistics,",
        "{0:poEmif_String,LayerNames,1:*bExcludedValues,1:oEmif_String,AOIname,1:lSkipFactorX,1:lSkipFactorY,1:*"
        "oEdsc_BinFunction,BinFunction,}Eimg_StatisticsParameters830,",
        ".",
    };
}

// Finishes the save: flushes held pyramid rows, writes the node tree after the raster space, then
// the dictionary after the tree. Returns 1 only if no write has failed since Create; m_writeErrno
// keeps the first cause. A repeated call writes nothing and gives the same answer.
int CHFAFile::EndWrite()
{
    if (m_ended || writeMode != 1 || m_file.fd < 0)
        return m_writeOk ? 1 : 0;
    m_ended = true;
    FlushLevelRows();
    m_levelRows.clear();
    HfaNodeWriter nodes(*this, kWriterRasterStart + m_space);
    if (gcpTablePresent)
        nodes.WriteGCPTable();
    nodes.WriteFormatInfoNode();
    for (size_t k = 0; k < bands.size(); ++k)
        nodes.WriteLayerNodes(k, k + 1 == bands.size());
    BuildDictionary();
    const auto at = static_cast<uint32_t>(nodes.Position());
    std::string text;
    for (const std::string& s : dictionary)
        text += s;
    PutAt(m_file.fd, at, text.data(), text.size());
    dictionaryOffset = at;
    // Done last, because the dictionary's place is known only when all nodes are written; 34 is
    // the field BeginWrite left at zero.
    PutAt(m_file.fd, 34, &at, 4);
    return m_writeOk ? 1 : 0;
}

// --- the image ---------------------------------------------------------------------------------

bool CEimg::Create(const std::string& filePath, const std::string& second)
{
    // Built aside and moved in only on success, so a failed open leaves the image's present files
    // in place.
    auto main = std::make_unique<CHFAFile>(m_spillThreshold);
    if (!main->Create(filePath, second))
        return false;
    m_main = std::move(main);
    m_companion.reset();
    writeMode = 1;
    return true;
}

int CEimg::BeginWrite(CKOR* app, COV_ImageInfo* image)
{
    // -1, the same answer as for a failed reservation, when Create has not succeeded.
    return m_main ? m_main->BeginWrite(app, image) : -1;
}

int CEimg::EndWrite()
{
    return m_main ? m_main->EndWrite() : 0;
}

int CEimg::WriteBlock(int64_t x, int64_t y, int count, const int32_t* indices, void* const* buffers)
{
    // 0 means that there is no file to write to; a write fault inside the file's own WriteBlock
    // does not show here.
    return m_main ? m_main->WriteBlock(x, y, count, indices, buffers) : 0;
}
