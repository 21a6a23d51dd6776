/*
 * Holds the supporting parts of the drawing model: a pool that keeps copies of texts, the two-way
 * mapping between entity names and kind numbers, and the field widths for text and binary files.
 * Pool texts are packed into chunks that never move, so a view from Add holds until the pool is
 * cleared or destroyed. The names and widths are constant tables shared by all callers.
 */
#include "DxfModel.h"

#include <algorithm>
#include <array>
#include <cstring>

// The copy is followed by a zero byte that the returned view does not count, so its data() also
// works as a C string. "LINE" takes 5 bytes and gives a view of 4.
std::string_view CDxfTextPool::Add(std::string_view text)
{
    const size_t need = text.size() + 1;
    if (need > m_left) {
        // Chunks grow from small (most damaged or tiny files hold little text) to kChunk; a text
        // larger than that gets a chunk of its own.
        m_chunkSize = std::min(kChunk, m_chunkSize * 2);
        // Whatever is left of the previous chunk stays unused, but the texts in it remain valid:
        // growing m_chunks moves only the pointers, not the characters.
        const size_t size = std::max(need, m_chunkSize);
        m_chunks.push_back(std::unique_ptr<char[]>(new char[size]));
        m_next = m_chunks.back().get();
        m_left = size;
    }
    char* out = m_next;
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    m_next += need;
    m_left -= need;
    // Counts texts with their terminators, not the unused ends of chunks.
    m_bytes += need;
    return std::string_view(out, text.size());
}

void CDxfTextPool::Clear()
{
    m_chunks.clear();
    m_next = nullptr;
    m_left = 0;
    m_bytes = 0;
    // Add doubles this before it allocates, so half of kFirstChunk makes the next chunk start from
    // kFirstChunk again.
    m_chunkSize = kFirstChunk / 2;
}

namespace {

// In the order of the kind numbers.
constexpr std::array<std::string_view, DXF_KIND_COUNT> kKindNames = {
    "3DFACE",   "3DSOLID",  "ACAD_PROXY_ENTITY", "ARC",       "ATTDEF",  "ATTRIB",   "BODY",      "CIRCLE",
    "DIMENSION", "ELLIPSE", "HATCH",             "HELIX",     "IMAGE",   "INSERT",   "LEADER",    "LIGHT",
    "LINE",     "LWPOLYLINE", "MLINE",           "MTEXT",     "OLEFRAME", "OLE2FRAME", "POINT",   "POLYLINE",
    "RAY",      "REGION",   "SECTION",           "SEQEND",    "SHAPE",   "SOLID",    "SPLINE",    "SUN",
    "SURFACE",  "TABLE",    "TEXT",              "TOLERANCE", "TRACE",   "UNDERLAY", "VERTEX",    "VIEWPORT",
    "WIPEOUT",  "XLINE",
};

}  // namespace

// The match is exact and case-sensitive, and the position in kKindNames is the answer: "3DFACE"
// gives 0, "LINE" gives 16. Inserting or reordering names therefore shifts the numbers, which must
// stay in step with the DXF_KIND constants.
int DxfEntityKindOf(std::string_view name)
{
    // 42 short names: comparing them in turn costs little beside reading the entity.
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name)
            return static_cast<int>(i);
    return DXF_KIND_NONE;
}

std::string_view DxfEntityKindName(int kind)
{
    // DXF_KIND_NONE or any other number outside the table gives an empty name.
    if (kind < 0 || kind >= DXF_KIND_COUNT)
        return {};
    return kKindNames[static_cast<size_t>(kind)];
}

const DxfFieldWidths& DxfFieldWidths::Text()
{
    // Built once, on the first call, and then shared, so the returned reference stays valid.
    static const DxfFieldWidths widths = [] {
        DxfFieldWidths w{};
        w.variableName = 255;
        w.className = 255;
        w.appName = 255;
        w.tableName = 255;
        w.tableHandle = 15;
        w.tableXdictName = 17;
        w.tableXdictHandle = 15;
        w.tableOwner = 15;
        w.tableSubclass = 15;
        w.entryKind = 19;
        w.entryHandle = 15;
        w.entryOwner = 15;
        w.entrySubclass = 21;
        w.block = {15, 255, 255, 14};   // handle, entity subclass, layer, subclass
        w.end = {15, 255, 31, 13};
        w.blockOwner = 15;
        w.blockName = 256;
        w.blockName2 = 255;
        w.blockPath = 255;
        w.blockDescription = 30000;
        w.entityName = 24;
        w.entityHandle = 15;
        w.entityOwner = 17;
        w.entitySubclass = 255;
        w.entityLayer = 255;
        w.entityLinetype = 255;
        w.entityMaterial = 15;
        w.entityColourName = 255;
        return w;
    }();
    return widths;
}

const DxfFieldWidths& DxfFieldWidths::Binary()
{
    static const DxfFieldWidths widths = [] {
        // Starts from the text widths and replaces only those that differ, so a change in Text
        // also reaches binary files unless the field is set again below.
        DxfFieldWidths w = Text();
        w.tableHandle = 7;
        w.tableXdictHandle = 3;
        w.tableOwner = 9;
        w.entryKind = 14;
        w.entryHandle = 8;
        w.entryOwner = 9;
        w.block.handle = 7;
        w.block.entitySubclass = 11;
        w.end.handle = 7;
        w.end.entitySubclass = 11;
        w.end.layer = 7;
        w.blockOwner = 9;
        // The largest size_t value, so no real length exceeds it.
        w.blockDescription = static_cast<size_t>(-1);   // up to its terminator
        w.entityHandle = 7;
        w.entityOwner = 9;
        w.entitySubclass = 11;
        w.entityMaterial = 3;
        return w;
    }();
    return widths;
}
