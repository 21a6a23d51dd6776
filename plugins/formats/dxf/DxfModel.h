#pragma once
// The parsed drawing: one record per DXF group, header variable, class, symbol table and
// entry, block and entity, in file order. A reader owns all of them (and the bytes of every
// text they hold, kept in its text pool) until its Reset.
//
// Texts are kept as the file's bytes; the reader records which encoding they are in. Fixed
// fields keep at most their width of a text (see DxfFieldWidths); texts of the group lists are
// kept whole.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

// What a group's value is kept as.
enum DXF_VALUE_TYPE : uint8_t {
    DXF_VALUE_NONE = 0,
    DXF_VALUE_TEXT,
    DXF_VALUE_REAL,    // 64-bit float
    DXF_VALUE_INT16,
    DXF_VALUE_INT32,
    DXF_VALUE_INT64,
};

// One group: its code and its value. A text points into the owner's text pool and is followed
// there by a terminating zero.
struct DXF_GROUP {
    uint16_t code = 0;
    uint8_t type = DXF_VALUE_NONE;
    uint32_t size = 0;   // bytes of a text value
    union {
        int64_t integer = 0;
        double real;
        const char* text;
    };

    std::string_view Text() const { return type == DXF_VALUE_TEXT ? std::string_view(text, size) : std::string_view(); }
    // The value as a float; integers convert, texts give 0.
    double Real() const
    {
        if (type == DXF_VALUE_REAL)
            return real;
        if (type == DXF_VALUE_INT16 || type == DXF_VALUE_INT32 || type == DXF_VALUE_INT64)
            return static_cast<double>(integer);
        return 0.0;
    }
    // The value as an integer; floats are truncated toward zero and saturate, texts give 0.
    int64_t Integer() const
    {
        if (type == DXF_VALUE_INT16 || type == DXF_VALUE_INT32 || type == DXF_VALUE_INT64)
            return integer;
        if (type == DXF_VALUE_REAL) {
            if (!(real == real))
                return 0;
            if (real >= 9.2e18)
                return std::numeric_limits<int64_t>::max();
            if (real <= -9.2e18)
                return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(real);
        }
        return 0;
    }

    static DXF_GROUP MakeReal(uint16_t code, double value)
    {
        DXF_GROUP g;
        g.code = code;
        g.type = DXF_VALUE_REAL;
        g.real = value;
        return g;
    }
    // A text group over bytes that outlive it (a literal), not copied.
    static DXF_GROUP MakeLiteral(uint16_t code, std::string_view text)
    {
        DXF_GROUP g;
        g.code = code;
        g.type = DXF_VALUE_TEXT;
        g.size = static_cast<uint32_t>(text.size());
        g.text = text.data();
        return g;
    }
    static DXF_GROUP MakeInteger(uint16_t code, uint8_t type, int64_t value)
    {
        DXF_GROUP g;
        g.code = code;
        g.type = type;
        g.integer = value;
        return g;
    }
};
static_assert(sizeof(DXF_GROUP) == 16, "groups are kept by the million");

// Owns the bytes of every text of a drawing: large chunks, never moved, freed together.
class CDxfTextPool {
public:
    CDxfTextPool() = default;
    CDxfTextPool(const CDxfTextPool&) = delete;
    CDxfTextPool& operator=(const CDxfTextPool&) = delete;

    // A copy of the text, followed by a zero byte, that lives until Clear.
    std::string_view Add(std::string_view text);
    // A group whose value is a copy of the text.
    DXF_GROUP MakeText(uint16_t code, std::string_view text)
    {
        return DXF_GROUP::MakeLiteral(code, Add(text));
    }
    void Clear();
    size_t Bytes() const { return m_bytes; }

private:
    static constexpr size_t kFirstChunk = 4096;
    static constexpr size_t kChunk = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_chunkSize = kFirstChunk / 2;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_bytes = 0;
};

// The groups of one 102 bracket: the application name after the opening brace and the groups
// inside. A table entry's list ends with the closing group; an entity's and a block's do not.
struct DXF_APP_GROUP {
    std::string_view name;
    std::vector<DXF_GROUP> groups;
};

// One variable of the HEADER section: its name ("$ACADVER") and its value groups (10, 20, 30
// for a point).
struct DXF_HEADER_VARIABLE {
    std::string_view name;
    std::vector<DXF_GROUP> groups;
};

// One CLASS entry of the CLASSES section.
struct DXF_CLASS {
    std::string_view recordName;   // 1
    std::string_view className;    // 2
    std::string_view appName;      // 3
    int32_t flags = 0;             // 90, then 91: the later one stays
    int32_t proxyFlags = 0;        // 90, as the writer keeps it beside 91 in `flags`
    uint8_t wasProxy = 0;          // 280
    uint8_t isEntity = 0;          // 281
};

// One record of a symbol table.
struct DXF_TABLE_ENTRY {
    std::string_view kind;         // 0: "LAYER", "LTYPE" ...
    std::string_view handle;       // 5 or 105
    DXF_APP_GROUP app;             // the last 102 bracket, closing group included
    std::string_view owner;        // 330
    std::string_view subclass;     // the first 100 ("AcDbSymbolTableRecord")
    std::vector<DXF_GROUP> groups; // every later group up to the next 0
};

// One symbol table; the TABLES section gives nine, in file order.
struct DXF_TABLE {
    std::string_view name;         // 2: "LAYER"
    std::string_view handle;       // 5
    std::string_view xdictName;    // the opening 102 text
    std::string_view xdictHandle;  // 360
    std::string_view owner;        // 330
    std::string_view subclass;     // 100 ("AcDbSymbolTable")
    int16_t maxEntries = 0;        // 70
    std::vector<DXF_TABLE_ENTRY> entries;
};

// One entity of the ENTITIES section or of a block: the common fields and every other group.
struct DXF_ENTITY {
    std::string_view name;         // 0: "LINE"
    std::string_view handle;       // 5
    std::string_view owner;        // 330
    DXF_APP_GROUP app;             // the last 102 bracket, without its closing group
    std::string_view subclass;     // the first 100 ("AcDbEntity")
    int16_t paperSpace = 0;        // 67
    std::string_view layoutName;   // 410
    std::string_view layer;        // 8
    std::string_view linetype;     // 6
    std::string_view material;     // 347
    int16_t colour = 0;            // 62
    int16_t lineweight = 0;        // 370
    double linetypeScale = 0.0;    // 48
    int16_t visibility = 0;        // 60
    int32_t proxySize = 0;         // 92
    std::string_view proxyData;    // 310, every line joined
    int32_t trueColour = 0;        // 420
    std::string_view colourName;   // 430
    int32_t transparency = 0;      // 440
    int16_t shadowMode = 0;        // 284
    // The groups read through the common-field reader begin with a synthetic 62 = 256.0
    // (BYLAYER, a float); the file's own groups follow.
    std::vector<DXF_GROUP> groups;
};

// The groups that open a BLOCK and its ENDBLK alike: each is an entity record of its own with
// an entity subclass marker and one of its kind.
struct DXF_BLOCK_HEAD {
    std::string_view handle;           // 5
    std::string_view entitySubclass;   // the first 100
    int16_t paperSpace = 0;            // 67
    std::string_view layer;            // 8
    std::string_view subclass;         // the second 100
};

// One BLOCK ... ENDBLK of the BLOCKS section: the BLOCK's head (the base) and its own fields,
// its entities, and the ENDBLK's head.
struct DXF_BLOCK : DXF_BLOCK_HEAD {
    DXF_APP_GROUP app;                 // 102
    std::string_view owner;            // 330 (the ENDBLK's 330 lands here too)
    std::string_view name;             // 2
    int16_t flags = 0;                 // 70
    double base[3] = {0.0, 0.0, 0.0};  // 10, 20, 30
    std::string_view name2;            // 3
    std::string_view xrefPath;         // 1, directly after 3
    std::string_view description;      // 4
    std::deque<DXF_ENTITY> entities;
    DXF_BLOCK_HEAD end;                // ENDBLK
};

// Entity kinds, by name (exact, case-sensitive).
enum DXF_ENTITY_KIND : int {
    DXF_KIND_NONE = -1,
    DXF_KIND_3DFACE = 0,
    DXF_KIND_3DSOLID,
    DXF_KIND_ACAD_PROXY_ENTITY,
    DXF_KIND_ARC,
    DXF_KIND_ATTDEF,
    DXF_KIND_ATTRIB,
    DXF_KIND_BODY,
    DXF_KIND_CIRCLE,
    DXF_KIND_DIMENSION,
    DXF_KIND_ELLIPSE,
    DXF_KIND_HATCH,
    DXF_KIND_HELIX,
    DXF_KIND_IMAGE,
    DXF_KIND_INSERT,
    DXF_KIND_LEADER,
    DXF_KIND_LIGHT,
    DXF_KIND_LINE,
    DXF_KIND_LWPOLYLINE,
    DXF_KIND_MLINE,
    DXF_KIND_MTEXT,
    DXF_KIND_OLEFRAME,
    DXF_KIND_OLE2FRAME,
    DXF_KIND_POINT,
    DXF_KIND_POLYLINE,
    DXF_KIND_RAY,
    DXF_KIND_REGION,
    DXF_KIND_SECTION,
    DXF_KIND_SEQEND,
    DXF_KIND_SHAPE,
    DXF_KIND_SOLID,
    DXF_KIND_SPLINE,
    DXF_KIND_SUN,
    DXF_KIND_SURFACE,
    DXF_KIND_TABLE,
    DXF_KIND_TEXT,
    DXF_KIND_TOLERANCE,
    DXF_KIND_TRACE,
    DXF_KIND_UNDERLAY,
    DXF_KIND_VERTEX,
    DXF_KIND_VIEWPORT,
    DXF_KIND_WIPEOUT,
    DXF_KIND_XLINE,
    DXF_KIND_COUNT
};

// The longest start of a text that fits a fixed field of `width` bytes. In a UTF-8 drawing the
// cut falls before a character, never inside one.
inline std::string_view DxfCut(std::string_view text, size_t width, bool utf8)
{
    if (text.size() <= width)
        return text;
    size_t cut = width;
    if (utf8)
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
    return text.substr(0, cut);
}

// The kind of an entity name, or DXF_KIND_NONE.
int DxfEntityKindOf(std::string_view name);
// The name of a kind; empty for none.
std::string_view DxfEntityKindName(int kind);

// The widths of the fixed text fields, which differ between the text and the binary reader.
struct DxfFieldWidths {
    size_t variableName, className, appName;
    size_t tableName, tableHandle, tableXdictName, tableXdictHandle, tableOwner, tableSubclass;
    size_t entryKind, entryHandle, entryOwner, entrySubclass;
    // The fields of a DXF_BLOCK_HEAD.
    struct Head {
        size_t handle, entitySubclass, layer, subclass;
    };
    Head block, end;
    size_t blockOwner, blockName, blockName2, blockPath, blockDescription;
    size_t entityName, entityHandle, entityOwner, entitySubclass, entityLayer, entityLinetype, entityMaterial,
        entityColourName;

    static const DxfFieldWidths& Text();
    static const DxfFieldWidths& Binary();
};
