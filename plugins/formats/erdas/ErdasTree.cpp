// Reading the node tree of an HFA file into the object model: bands, pyramid levels, block
// layout, statistics, projection and map information, and the GCP table.
//
// The file is untrusted. Every count and size is checked against the bytes the file holds
// before anything is allocated for it, and every walk over siblings remembers the nodes it
// visited, so that a link back to an earlier node ends the walk instead of looping.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ErdasModel.h"
#include "platform/ByteIO.h"
#include "platform/CaseFold.h"

namespace erdas {

// One node of the file's tree. The tree reader (a friend of CHFAFile, so not local to this
// file) keeps one as a member, so the record is not local to this file either.
struct HfaEntry {
    // The links are absolute file offsets, and the walks take 0 as no node. Only `next` and
    // `child` are followed.
    uint32_t next = 0;
    uint32_t prev = 0;
    uint32_t parent = 0;
    uint32_t child = 0;
    // Where the node's own record starts. The record's fields are read from there by type;
    // `dataSize` matters only to ReadPeString.
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    std::string name;
    std::string type;
    uint32_t modTime = 0;
};

}  // namespace erdas

namespace {

using Entry = erdas::HfaEntry;

// The bytes ParseEntry consumes: six 4-byte numbers, 64 and 32 bytes of text and a 4-byte time, 24
// + 96 + 4 = 124. It serves as the least space a node takes when counts are bounded by the file
// size.
constexpr size_t kEntrySize = 124;
constexpr size_t kEntryBuffer = 136;
// The walks that the format bounds itself.
constexpr int kMaxSiblings = 1001;
// Nested tables and projections may only go this deep.
constexpr int kMaxDepth = 8;
// Every node read of one file counts against this, so that no file keeps the reader busy.
constexpr uint64_t kNodeBudget = 200000;

// Takes the fields in their stored order, so the reads cannot be rearranged. `bytes` must have
// kEntryBuffer readable bytes, which is 12 more than are parsed.
Entry ParseEntry(const uint8_t* bytes)
{
    ov::ByteReader r(bytes, kEntryBuffer);
    Entry e;
    e.next = r.U32();
    e.prev = r.U32();
    e.parent = r.U32();
    e.child = r.U32();
    e.dataOffset = r.U32();
    e.dataSize = r.U32();
    r.ReadFixedString(64, e.name);
    r.ReadFixedString(32, e.type);
    e.modTime = r.U32();
    return e;
}

// Compares without regard to case, folding each byte by code page 1251. The lengths must agree
// first, so a longer name never matches here.
bool Same(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (ov::FoldCp1251Byte(static_cast<uint8_t>(a[i])) != ov::FoldCp1251Byte(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

// Accepts longer names too: "Eimg_Layer" matches any type name that goes on after it.
bool StartsWith(const std::string& a, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return a.size() >= n && Same(a.substr(0, n), prefix);
}

}  // namespace

// The reader keeps the current node in the file's entry buffer, as the walks expect.
class HfaTreeReader {
public:
    explicit HfaTreeReader(CHFAFile& file)
        : m_hfa(file)
        , m_file(file.m_file)
    {
    }

    // Gives -1 when the header tag is absent, 0 when the root cannot be loaded or has no bands,
    // and 1 once the bands have been read.
    int ReadTree();

private:
    // Reads the node at `offset` into the entry buffer; false when the budget is spent.
    bool Load(uint32_t offset)
    {
        if (m_budget == 0)
            return false;
        --m_budget;
        // Clearing first means that a read cut short by the end of the file parses as zeros and
        // empty names instead of remains of the previous node. Such a node matches no type and has
        // no links.
        std::memset(m_entryBytes, 0, sizeof(m_entryBytes));
        m_file.ReadAt(offset, m_entryBytes, kEntryBuffer);
        m_entry = ParseEntry(m_entryBytes);
        // ReadSiblings needs the node's own offset to recognise a link back to it.
        m_offset = offset;
        return true;
    }

    // A copy of the current node, taken by value so that nested walks can each hold their own. The
    // budget is not part of it: nodes read in between stay counted.
    struct Saved {
        uint8_t bytes[kEntryBuffer];
        uint32_t offset;
    };
    Saved Save() const
    {
        Saved s;
        std::memcpy(s.bytes, m_entryBytes, kEntryBuffer);
        s.offset = m_offset;
        return s;
    }
    void Restore(const Saved& s)
    {
        // Parses the kept bytes again instead of reading the file, so going back costs nothing
        // from the budget.
        std::memcpy(m_entryBytes, s.bytes, kEntryBuffer);
        m_entry = ParseEntry(m_entryBytes);
        m_offset = s.offset;
    }

    // The children of the current node: offsets in order, each visited once, at most `limit`.
    std::vector<uint32_t> Children(uint32_t first, int limit);

    // Field readers at a moving position; a read that the file cannot satisfy leaves the
    // field as it was.
    template <class T>
    bool Field(uint64_t& pos, T& out)
    {
        uint8_t bytes[sizeof(T)];
        const size_t n = m_file.ReadAt(pos, bytes, sizeof(T));
        // The position moves on even when the read falls short, so that the fields after it are
        // still looked for at their own places.
        pos += sizeof(T);
        if (n != sizeof(T))
            return false;
        ov::ByteReader r(bytes, sizeof(T));
        return r.Read(out);
    }
    bool Int64(uint64_t& pos, int64_t& out)
    {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!Field(pos, low) || !Field(pos, high))
            return false;
        // The low word is stored first: low 16 and high 1 give 4294967312.
        out = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
        return true;
    }
    // A pointer header: the count, and where its data are. HFA keeps a pointer's data right
    // after its header; the stored offset is read but not followed, as GDAL writes some of
    // them wrongly (8 for the file name of an external raster).
    bool Pointer(uint64_t& pos, uint32_t& count, uint32_t& offset)
    {
        uint32_t stored = 0;
        if (!Field(pos, count) || !Field(pos, stored))
            return false;
        // Offsets are kept in 32 bits, so a header ending beyond that range is refused instead of
        // being cut down.
        if (pos > UINT32_MAX)
            return false;
        // The position is now just past the 8 header bytes: a header at 200 has its data at 208.
        // Callers must move `pos` past those data themselves before reading the next field.
        offset = static_cast<uint32_t>(pos);
        return true;
    }
    // A string pointer: count (bytes with the terminator) and offset, then the text there;
    // at most 255 characters are kept. Reading goes on after the stored text.
    void String(uint64_t& pos, std::string& out);
    // A base-data block behind a pointer.
    void BaseData(uint64_t& pos, CHFAFile::EMIF_T_BASEDATA& block);
    void ColumnHeader(uint64_t pos, CHFAFile::CColumn& column);
    void RasterFields(CHFAFile::CLayer& layer);

    void ReadRootNode();
    void ReadGCPTable();
    void ReadLayer(size_t k);
    void ReadNode(size_t k, int depth);
    void ReadSiblings(size_t k, int depth);
    void ReadLevel(CHFAFile::CLayer& band);
    void ReadLevelChild(CHFAFile::CLayer& level);
    void ReadProjection(size_t k, int depth);
    void ReadDatum(CHFAFile::CLayer& band);
    void ReadPeString(CHFAFile::CLayer& band);
    void ReadDescriptorTable(size_t k, int depth);
    void ReadHfaLayer(CHFAFile::CLayer& layer);
    void ReadState(CHFAFile::CLayer& layer);
    void ReadExternal(CHFAFile::CLayer& layer);

    CHFAFile& m_hfa;
    const erdas::FileReader& m_file;
    // The current node in three parts that belong together: the raw bytes, their parsed form and
    // the offset they came from. Load and Restore change all three at once, and any method that
    // loads other nodes must restore the node its caller is still using.
    uint8_t m_entryBytes[kEntryBuffer] = {};
    Entry m_entry;
    uint32_t m_offset = 0;
    uint64_t m_budget = kNodeBudget;
};

// Collects the offsets before any node is processed, so the caller may load nodes freely while it
// goes through them. A chain 500, 624, 500 gives {500, 624}.
std::vector<uint32_t> HfaTreeReader::Children(uint32_t first, int limit)
{
    std::vector<uint32_t> out;
    std::unordered_set<uint32_t> seen;
    uint32_t offset = first;
    while (offset != 0 && static_cast<int>(out.size()) < limit && m_budget > 0) {
        // Ends the walk at an offset already seen or one with no bytes left behind it in the file.
        if (!seen.insert(offset).second || m_file.Left(offset) == 0)
            break;
        out.push_back(offset);
        uint8_t bytes[4] = {};
        // Following a link costs one unit, and loading the same node later costs another.
        --m_budget;
        // Only the first 4 bytes are needed, since a node begins with its `next` link. The node is
        // already listed, so one with an unreadable link is still returned.
        if (m_file.ReadAt(offset, bytes, 4) != 4)
            break;
        ov::ByteReader r(bytes, 4);
        offset = r.U32();
    }
    return out;
}

void HfaTreeReader::String(uint64_t& pos, std::string& out)
{
    uint32_t count = 0;
    uint32_t offset = 0;
    if (!Pointer(pos, count, offset))
        return;
    // An empty string leaves `out` as it was, and the position stays just behind the header.
    if (count == 0)
        return;
    // One byte more than is ever read, and zeroed, so the text is terminated even when the file
    // ends early.
    char text[257] = {};
    const size_t want = std::min<uint32_t>(count, 256);
    m_file.ReadAt(offset, text, want);
    out.assign(text, strnlen(text, 255));
    // Moves by the stored count, not by what was kept: a count of 300 reads 256 bytes, keeps at
    // most 255 and still goes on 300 bytes further.
    pos = static_cast<uint64_t>(offset) + count;
}

// The block is filled only once its size has been checked; when a check fails it keeps its earlier
// contents and `pos` stays just behind the pointer header.
void HfaTreeReader::BaseData(uint64_t& pos, CHFAFile::EMIF_T_BASEDATA& block)
{
    uint32_t count = 0;
    uint32_t offset = 0;
    if (!Pointer(pos, count, offset))
        return;
    uint64_t p = offset;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint16_t type = 0;
    uint16_t object = 0;
    if (!Field(p, rows) || !Field(p, columns) || !Field(p, type) || !Field(p, object))
        return;
    // Sizes are counted in bits and rounded up to whole bytes: 3 rows of 5 one-bit values are 15
    // bits, (15 + 7) / 8 = 2 bytes.
    const uint64_t bytes = (static_cast<uint64_t>(rows) * columns * erdas::GetPixelTypeBits(type) + 7) / 8;
    // Two 32-bit counts cannot overflow the 64-bit product, but multiplying by the bits could wrap
    // and make `bytes` look small. The limit on the count catches that before AllocData runs.
    if (static_cast<uint64_t>(rows) * columns > (1ull << 40) || bytes > m_file.Left(p))
        return;
    block.rows = rows;
    block.columns = columns;
    block.dataType = type;
    block.objectType = object;
    block.AllocData();
    if (!block.data.empty())
        m_file.ReadAt(p, block.data.data(), block.data.size());
    // The data lie right behind the block's own header, so the next field of the record starts
    // after them.
    pos = p + block.data.size();
}

// `pos` is a copy, so the caller's position does not move. The four fields must be read before
// LoadData, which works from them.
void HfaTreeReader::ColumnHeader(uint64_t pos, CHFAFile::CColumn& column)
{
    Field(pos, column.rowCount);
    Field(pos, column.dataOffset);
    Field(pos, column.dataType);
    Field(pos, column.maxNumChars);
    column.LoadData(m_file);
    column.present = true;
}

void HfaTreeReader::RasterFields(CHFAFile::CLayer& layer)
{
    // A companion's band node has no record of its own (offset 0, size 0): only its levels
    // count.
    if (m_entry.dataOffset == 0) {
        layer.Derive();
        return;
    }
    uint64_t pos = m_entry.dataOffset;
    Field(pos, layer.width);
    Field(pos, layer.height);
    Field(pos, layer.layerType);
    Field(pos, layer.pixelType);
    Field(pos, layer.blockWidth);
    Field(pos, layer.blockHeight);
    // Comes last so that it works on the fields just read; the early exit above calls it as well.
    layer.Derive();
}

int HfaTreeReader::ReadTree()
{
    uint8_t tag[20] = {};
    // Nothing in the file object has been changed yet when either of these checks gives -1.
    if (m_file.ReadAt(0, tag, sizeof(tag)) != sizeof(tag))
        return -1;
    ov::ByteReader r(tag, sizeof(tag));
    std::string label;
    r.ReadFixedString(16, label);
    // The label field has 16 bytes but only the first 15 are compared, so the last one may hold
    // anything.
    if (label.size() < 15 || !Same(label.substr(0, 15), "EHFA_HEADER_TAG"))
        return -1;
    std::memcpy(m_hfa.headerLabel, tag, 16);
    m_hfa.headerOffset = r.U32();
    m_hfa.opened = 1;

    // Four 4-byte numbers and one 2-byte number, 18 bytes in all. Whatever the file does not hold
    // stays zero.
    uint8_t header[18] = {};
    m_file.ReadAt(m_hfa.headerOffset, header, sizeof(header));
    ov::ByteReader h(header, sizeof(header));
    m_hfa.version = h.U32();
    m_hfa.freeListOffset = h.U32();
    m_hfa.rootOffset = h.U32();
    m_hfa.entryHeaderLength = h.U16();
    m_hfa.dictionaryOffset = h.U32();

    if (!Load(m_hfa.rootOffset))
        return 0;
    const Saved root = Save();
    // Each band needs a node entry of its own in the file, which bounds the band array.
    const int limit = static_cast<int>(std::min<uint64_t>(m_file.size / kEntrySize + 1, 1u << 20));
    const std::vector<uint32_t> children = Children(m_entry.child, limit);
    size_t bandCount = 0;
    // The first pass only counts, so that the band array gets its final size at once and
    // references to its elements remain valid while they are filled.
    for (uint32_t child : children) {
        if (!Load(child))
            break;
        if (StartsWith(m_entry.type, "Eimg_Layer"))
            ++bandCount;
    }
    Restore(root);
    if (bandCount == 0)
        return 0;
    m_hfa.bands.assign(bandCount, CHFAFile::CLayer());
    size_t k = 0;
    // The second pass reads the same children again. If the budget runs out on the way, the
    // remaining bands keep their default values.
    for (uint32_t child : children) {
        if (!Load(child))
            break;
        ReadRootNode();
        if (StartsWith(m_entry.type, "Eimg_Layer") && k < bandCount) {
            m_hfa.InitLayer(k);
            ReadLayer(k);
            ++k;
        }
    }
    return 1;
}

void HfaTreeReader::ReadRootNode()
{
    if (Same(m_entry.type, "ImgFormatInfo831") && Same(m_entry.name, "ImgFormatInfo")) {
        uint64_t pos = m_entry.dataOffset;
        Field(pos, m_hfa.spaceUsed);
    } else if (Same(m_entry.type, "Edsc_Table") && Same(m_entry.name, "GCP_Table")) {
        // ReadTree tests this same node for being a band right after the call, so the table walk
        // has to put it back.
        const Saved saved = Save();
        ReadGCPTable();
        Restore(saved);
    }
}

void HfaTreeReader::ReadGCPTable()
{
    CHFAFile::CGCPTable& table = m_hfa.gcpTable;
    uint64_t pos = m_entry.dataOffset;
    Field(pos, table.rowCount);
    // A table without child nodes has no columns and is not marked present.
    if (m_entry.child == 0)
        return;
    // A table of more than 1000 children is abandoned after its 1001st.
    const std::vector<uint32_t> children = Children(m_entry.child, kMaxSiblings);
    for (uint32_t child : children) {
        if (!Load(child))
            return;
        // Children are told apart by type and name, so their order in the file does not matter;
        // columns with other names are passed over.
        if (Same(m_entry.type, "Edsc_BinFunction") && Same(m_entry.name, "#Bin_Function#")) {
            uint64_t p = m_entry.dataOffset;
            Field(p, table.binCount);
            Field(p, table.binFunctionType);
            Field(p, table.minLimit);
            Field(p, table.maxLimit);
            BaseData(p, table.binLimits);
        } else if (Same(m_entry.type, "Edsc_Column")) {
            CHFAFile::CColumn* column = nullptr;
            if (Same(m_entry.name, "GCP_Names"))
                column = &table.names;
            else if (Same(m_entry.name, "GCP_xCoords"))
                column = &table.x;
            else if (Same(m_entry.name, "GCP_yCoords"))
                column = &table.y;
            else if (Same(m_entry.name, "GCP_Red"))
                column = &table.red;
            else if (Same(m_entry.name, "GCP_Green"))
                column = &table.green;
            else if (Same(m_entry.name, "GCP_Blue"))
                column = &table.blue;
            if (column)
                ColumnHeader(m_entry.dataOffset, *column);
        }
    }
    // Marked present only after a complete walk: 1000 children pass, while 1001 mean that the
    // limit was reached. Running out of budget returns earlier, with the mark not set.
    if (children.size() < static_cast<size_t>(kMaxSiblings))
        m_hfa.gcpTablePresent = 1;
}

// Reads band `k` in a fixed order: its own record, a count of its levels, then its children one
// after another. The children rely on the first two steps, and the band's node is current again at
// the end.
void HfaTreeReader::ReadLayer(size_t k)
{
    CHFAFile::CLayer& band = m_hfa.bands[k];
    std::memcpy(band.entryCopy, m_entryBytes, kEntryBuffer);
    // Both the counting pass and the reading pass move the current node, and each has to start
    // from the band's own child link.
    const Saved own = Save();
    // The band node's own record, whatever its type name goes on with after "Eimg_Layer".
    RasterFields(band);

    // Each level needs a node entry of its own in the file, which bounds the level array.
    const int limit = static_cast<int>(std::min<uint64_t>(m_file.size / kEntrySize + 1, 1u << 16));
    const std::vector<uint32_t> children = Children(m_entry.child, limit);
    size_t levels = 0;
    for (uint32_t child : children) {
        if (!Load(child))
            break;
        if (StartsWith(m_entry.type, "Eimg_Layer_SubSample"))
            ++levels;
    }
    Restore(own);
    if (levels) {
        m_hfa.hasLevels = 1;
        // Sized once and before the children are read; ReadLevel then fills the elements in the
        // order in which it meets the level nodes.
        band.levels.assign(levels, CHFAFile::CLayer());
    }
    // Reads the first child here and leaves the rest to ReadSiblings, which starts from the links
    // of the node that is then current.
    if (m_entry.child != 0 && Load(m_entry.child)) {
        ReadNode(k, 0);
        ReadSiblings(k, 0);
    }
    Restore(own);
}

void HfaTreeReader::ReadSiblings(size_t k, int depth)
{
    // Starts with the current node's offset, so that a link back to the first sibling is
    // recognised too.
    std::unordered_set<uint32_t> seen{m_offset};
    for (int n = 0; n < kMaxSiblings && m_entry.next != 0; ++n) {
        if (!seen.insert(m_entry.next).second)
            return;
        if (!Load(m_entry.next))
            return;
        // The loop goes on from `m_entry.next`, so ReadNode has to leave the same node current
        // that it was called with.
        ReadNode(k, depth);
    }
}

void HfaTreeReader::ReadPeString(CHFAFile::CLayer& band)
{
    // The definition is a text inside the node's serialised object; it is found by how it
    // begins and ends at its terminator or the node's end.
    constexpr uint32_t kMaxPeBytes = 65536;
    // Bounds the memory taken for the text whatever size the node claims. A longer record is
    // searched only in its first 65536 bytes.
    const uint32_t size = std::min(m_entry.dataSize, kMaxPeBytes);
    if (size == 0 || m_file.Left(m_entry.dataOffset) < size)
        return;
    std::string data(size, '\0');
    if (m_file.ReadAt(m_entry.dataOffset, data.data(), size) != size)
        return;
    size_t start = std::string::npos;
    for (const char* head : {"PROJCS[", "GEOGCS["})
        start = std::min(start, data.find(head));
    // The earlier of the two openings wins, and a missing one is npos, the largest value, so
    // std::min ignores it. With "PROJCS[" at 40 and a nested "GEOGCS[" at 60 the text starts at
    // 40.
    if (start == std::string::npos)
        return;
    const size_t end = data.find('\0', start);
    band.peString = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Hands the current node to the reader for its type and stores the result in band `k`; a type
// without a branch is passed over. `depth` counts the nesting of projections and descriptor tables
// only.
void HfaTreeReader::ReadNode(size_t k, int depth)
{
    CHFAFile::CLayer& band = m_hfa.bands[k];
    // These refer into the current node and change when another one is loaded, so they are
    // compared only before a branch starts to read other nodes.
    const std::string& type = m_entry.type;
    const std::string& name = m_entry.name;
    if (Same(type, "Eimg_Layer_SubSample")) {
        ReadLevel(band);
    } else if (Same(type, "Ehfa_Layer")) {
        ReadHfaLayer(band);
    } else if (Same(type, "Edms_State")) {
        ReadState(band);
    } else if (Same(type, "ImgExternalRaster")) {
        ReadExternal(band);
    } else if (Same(type, "Esta_Statistics")) {
        uint64_t pos = m_entry.dataOffset;
        for (double& v : band.statistics)
            Field(pos, v);
    } else if (Same(type, "Eprj_ProParameters") && Same(name, "Projection")) {
        ReadProjection(k, depth);
    } else if (Same(type, "Eprj_Datum")) {
        ReadDatum(band);
    } else if (Same(name, "ProjectionX")) {
        ReadPeString(band);
    } else if (Same(type, "Eprj_MapInfo")) {
        uint64_t pos = m_entry.dataOffset;
        String(pos, band.mapProjectionName);
        uint32_t count = 0;
        uint32_t offset = 0;
        // Each pair lies directly behind its pointer header, so `pos` must be moved past it before
        // the next header can be read. The same holds for the two pairs below.
        if (Pointer(pos, count, offset)) {
            uint64_t p = offset;
            Field(p, band.upperLeftX);
            Field(p, band.upperLeftY);
            pos = p;
        }
        if (Pointer(pos, count, offset)) {
            uint64_t p = offset;
            Field(p, band.lowerRightX);
            Field(p, band.lowerRightY);
            pos = p;
        }
        if (Pointer(pos, count, offset)) {
            uint64_t p = offset;
            Field(p, band.pixelWidth);
            Field(p, band.pixelHeight);
            pos = p;
        }
        String(pos, band.mapUnits);
        band.mapInfoPresent = 1;
    } else if (Same(type, "Edsc_Table") && Same(name, "Descriptor_Table")) {
        ReadDescriptorTable(k, depth);
    } else if (Same(type, "Edsc_BinFunction") && Same(name, "#Bin_Function#")) {
        uint64_t pos = m_entry.dataOffset;
        Field(pos, band.binCount);
        Field(pos, band.binFunctionType);
        Field(pos, band.minLimit);
        Field(pos, band.maxLimit);
        BaseData(pos, band.binLimits);
    } else if (Same(type, "Edsc_Column") && (Same(name, "Histogram") || Same(name, "Contrast"))) {
        ColumnHeader(m_entry.dataOffset, Same(name, "Histogram") ? band.histogram : band.contrast);
    } else if (Same(type, "Eimg_NonInitializedValue")) {
        uint64_t pos = m_entry.dataOffset;
        BaseData(pos, band.noData);
    } else if (Same(type, "ImgFormatInfo831") && Same(name, "ImgFormatInfo")) {
        uint64_t pos = m_entry.dataOffset;
        Field(pos, band.spaceUsed);
    } else if (Same(type, "Eimg_RRDNamesList") && Same(name, "RRDNamesList")) {
        uint64_t pos = m_entry.dataOffset;
        String(pos, band.rrdAlgorithm);
    }
}

void HfaTreeReader::ReadLevel(CHFAFile::CLayer& band)
{
    // Level nodes beyond the number counted in ReadLayer have no element to go to and are ignored.
    if (band.levelCursor < 0 || static_cast<size_t>(band.levelCursor) >= band.levels.size())
        return;
    CHFAFile::CLayer& level = band.levels[static_cast<size_t>(band.levelCursor)];
    // The level's own fields come before its children, because ReadExternal computes with the
    // block size.
    RasterFields(level);
    const Saved saved = Save();
    const int limit = kMaxSiblings;
    for (uint32_t child : Children(m_entry.child, limit)) {
        if (!Load(child))
            break;
        ReadLevelChild(level);
    }
    // ReadSiblings goes on from this level's `next` link, so the level's node must be current
    // again.
    Restore(saved);
    ++band.levelCursor;
}

// Levels take only these three kinds of children; names, projections and tables are read for bands
// alone.
void HfaTreeReader::ReadLevelChild(CHFAFile::CLayer& level)
{
    if (Same(m_entry.type, "Ehfa_Layer"))
        ReadHfaLayer(level);
    else if (Same(m_entry.type, "Edms_State"))
        ReadState(level);
    else if (Same(m_entry.type, "ImgExternalRaster"))
        ReadExternal(level);
}

void HfaTreeReader::ReadHfaLayer(CHFAFile::CLayer& layer)
{
    uint64_t pos = m_entry.dataOffset;
    Field(pos, layer.layerKind);
    Field(pos, layer.dictionaryOffset);
    // The text is fetched only for kind 0 with an offset that is set.
    if (layer.layerKind == 0 && layer.dictionaryOffset != 0) {
        char text[256];
        const size_t n = m_file.ReadAt(layer.dictionaryOffset, text, sizeof(text));
        const void* dot = std::memchr(text, '.', n);
        // Keeps the text up to and including the first full stop, so "abc.def" gives 4 characters.
        // Without one, everything that was read is kept, at most 256 bytes.
        const size_t length = dot ? static_cast<size_t>(static_cast<const char*>(dot) - text) + 1 : n;
        layer.dictionaryText.assign(text, length);
    }
}

void HfaTreeReader::ReadState(CHFAFile::CLayer& layer)
{
    uint64_t pos = m_entry.dataOffset;
    Field(pos, layer.virtualBlockCount);
    Field(pos, layer.objectsPerBlock);
    Field(pos, layer.nextObjectNumber);
    Field(pos, layer.compressionType);
    Field(pos, layer.blockInfoCount);
    // Kept exactly as stored: here the count and offset are plain fields and do not go through
    // Pointer.
    Field(pos, layer.blockInfoOffset);
    layer.statePresent = 1;
}

void HfaTreeReader::ReadExternal(CHFAFile::CLayer& layer)
{
    uint64_t pos = m_entry.dataOffset;
    String(pos, layer.externalName);
    Int64(pos, layer.validFlagsOffset);
    Int64(pos, layer.layerStackDataOffset);
    Field(pos, layer.layerStackCount);
    Field(pos, layer.layerStackIndex);
    // Finds this layer's first block in the stack: data at 1000, index 2 and blocks of 4096 bytes
    // give 1000 + 2 * 4096 = 9192. The sum is done unsigned because the stored numbers can be
    // arbitrary, and signed overflow would be undefined.
    layer.externalBase = static_cast<int64_t>(static_cast<uint64_t>(layer.layerStackDataOffset) +
                                              static_cast<uint64_t>(layer.layerStackIndex) * layer.bytesPerBlock);
}

void HfaTreeReader::ReadProjection(size_t k, int depth)
{
    CHFAFile::CEprj_ProParameters& p = m_hfa.bands[k].projection;
    uint64_t pos = m_entry.dataOffset;
    Field(pos, p.projectionType);
    Field(pos, p.projectionNumber);
    String(pos, p.programName);
    String(pos, p.projectionName);
    Field(pos, p.zone);
    uint32_t count = 0;
    uint32_t offset = 0;
    // With 15 parameters 120 bytes must be left in the file. If they are not, the array stays as
    // it was and the position remains behind the header.
    if (Pointer(pos, count, offset)) {
        // Every stored value must be in the file before the array is made.
        if (static_cast<uint64_t>(count) * 8 <= m_file.Left(offset)) {
            p.SetParamCount(count);
            uint64_t q = offset;
            for (double& v : p.params)
                Field(q, v);
            pos = q;
        }
    }
    // The spheroid is the last part of the record, so `pos` need not be moved past it.
    if (Pointer(pos, count, offset)) {
        uint64_t q = offset;
        String(q, p.spheroidName);
        Field(q, p.a);
        Field(q, p.b);
        Field(q, p.eSquared);
        Field(q, p.radius);
    }
    p.present = 1;
    // The depth limit ends a chain of projections that name each other as children. Only the first
    // child is read, not its siblings.
    if (m_entry.child != 0 && depth < kMaxDepth) {
        const Saved saved = Save();
        // Normally the datum; whatever it is, it is read as a child of the band.
        if (Load(m_entry.child))
            ReadNode(k, depth + 1);
        Restore(saved);
    }
}

// Adds to the projection record of the same band, since the datum is normally met as the child of
// the projection node.
void HfaTreeReader::ReadDatum(CHFAFile::CLayer& band)
{
    CHFAFile::CEprj_ProParameters& p = band.projection;
    uint64_t pos = m_entry.dataOffset;
    String(pos, p.datumName);
    Field(pos, p.datumType);
    uint32_t count = 0;
    uint32_t offset = 0;
    if (Pointer(pos, count, offset)) {
        if (count != 0) {
            uint64_t q = offset;
            // There is room for 7 values; further ones are dropped.
            for (uint32_t i = 0; i < std::min<uint32_t>(count, 7); ++i)
                Field(q, p.datumParams[i]);
            // All stored values are skipped, not only those kept: a count of 9 moves 72 bytes, so
            // that the grid name is read from its own place.
            pos = static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * 8;
        }
    }
    String(pos, p.gridName);
}

// The table's children go through ReadNode with the same band index, so its bin function,
// histogram and contrast columns end up in that band.
void HfaTreeReader::ReadDescriptorTable(size_t k, int depth)
{
    CHFAFile::CLayer& band = m_hfa.bands[k];
    uint64_t pos = m_entry.dataOffset;
    Field(pos, band.descriptorRows);
    // Tables can contain tables, so the depth is checked before going down; the row count is kept
    // in any case.
    if (m_entry.child == 0 || depth >= kMaxDepth)
        return;
    const Saved saved = Save();
    if (Load(m_entry.child)) {
        ReadNode(k, depth + 1);
        ReadSiblings(k, depth + 1);
    }
    Restore(saved);
}

// --- opening -------------------------------------------------------------------------------

namespace {

// Fills `reader` only on success and then hands it the open descriptor, which the file object has
// to close.
bool OpenReader(const std::string& path, erdas::FileReader& reader)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asks the open descriptor and not the path, so the size belongs to the very file that will be
    // read. Anything but a regular file is refused, because all later bounds rest on that size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    reader.fd = fd;
    reader.size = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace

int CHFAFile::ReadTree()
{
    HfaTreeReader reader(*this);
    return reader.ReadTree();
}

bool CHFAFile::Open(const std::string& filePath)
{
    writeMode = 0;
    // An object may be opened again, so the mapping and descriptors of the earlier file are
    // released first.
    CloseMapping();
    CloseFiles();
    if (!OpenReader(filePath, m_file))
        return false;
    if (ReadTree() == 0) {
        CloseFiles();
        bands.clear();
        return false;
    }
    bool external = false;
    for (const CLayer& band : bands) {
        // A single band or level with an external name is enough to need the second file.
        external = external || !band.externalName.empty();
        for (const CLayer& level : band.levels)
            external = external || !level.externalName.empty();
    }
    if (external) {
        // The path follows from the main file's own name; the name stored in the tree serves only
        // as a sign that there is such a file.
        spillPath = erdas::ReplaceExtension(filePath, "ige");
        if (!OpenReader(spillPath, m_spill))
            m_spill = {};
    }
    return true;
}

bool CEimg::Open(const std::string& path)
{
    // Opened apart and moved in only on success, so a failed call leaves the earlier main file in
    // place.
    auto main = std::make_unique<CHFAFile>();
    if (!main->Open(path))
        return false;
    m_main = std::move(main);
    const std::string rrd = erdas::ReplaceExtension(path, "rrd");
    // The companion is optional, and its absence does not fail the call.
    if (::access(rrd.c_str(), R_OK) == 0) {
        m_companion = std::make_unique<CHFAFile>();
        m_companion->Open(rrd);
    }
    m_scale = 1.0;
    m_level = 0;
    // Borrowed from m_main, so it has to be set anew whenever another file is moved in.
    m_current = m_main.get();
    m_levelIndex = -1;
    return true;
}
