#pragma once
// The records of MIF graphic objects and of their style clauses: what the reader fills and the
// writer writes. Every record begins with its type code; the records are plain classes without
// virtual operations, made and destroyed through their type code (NewMapInfoRecord,
// DeleteMapInfoRecord), never through a pointer to the base.
//
// Texts (Text strings, font and symbol names) are Windows-1251 bytes. Colours are Windows
// colour references: red in the lowest byte, blue in the third.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/GeometryRecords.h"
#include "platform/Dib.h"

using COLORREF = ov::COLORREF;

// A point of a record: x, y, z; the reader always sets z to 0.
using CNode = tagOV_POINT3DD;

// "No colour" of a brush's or a font's background.
constexpr COLORREF kMapInfoNoColour = 0xFFFFFFFFu;

// Object type codes, in the order of their keywords.
enum MapInfoType : int {
    MIF_NONE = 0,
    MIF_POINT = 1,
    MIF_LINE = 2,
    MIF_PLINE = 3,
    MIF_REGION = 4,
    MIF_RECT = 5,
    MIF_ROUNDRECT = 6,
    MIF_ARC = 7,
    MIF_ELLIPSE = 8,
    MIF_TEXT = 9,
    MIF_MULTIPOINT = 10,
    MIF_COLLECTION = 11,
};

// The type code of an object keyword ("Point", "pline" ... any case), -1 for any other word.
int TypeFromKeyword(std::string_view word);
// The keyword of a type code ("Point" ...), null outside 0..11.
const char* KeywordOfType(int type);

// Exchanges the lowest and the third byte and clears the top byte: a colour reference from a
// file's red x 65536 + green x 256 + blue, and back.
inline COLORREF SwapRedBlue(uint32_t colour)
{
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

struct Cfmt_mapinfoPen {
    int width = 0;
    int pattern = -1;   // -1: no Pen clause
    COLORREF colour = 0;
};

struct Cfmt_mapinfoBrush {
    int pattern = -1;   // -1: no Brush clause
    COLORREF foreColour = 0;
    COLORREF backColour = kMapInfoNoColour;
};

struct Cfmt_mapinfoSymbol {
    int kind = -1;      // -1 none, 0 standard symbol, 1 font symbol, 2 bitmap file symbol
    int shape = 0;
    COLORREF colour = 0;
    int size = 0;
    std::string fontName;
    std::string fileName;
    int style = 0;      // font style for kind 1, custom style for kind 2
    double rotation = 0.0;
};

struct Cfmt_mapinfoFont {
    std::string name;   // empty: no Font clause
    int style = 0;
    int size = 0;
    COLORREF foreColour = 0;
    COLORREF backColour = kMapInfoNoColour;
};

struct Cfmt_mapinfoObject {
    int type;

protected:
    explicit Cfmt_mapinfoObject(int t) : type(t) {}
    ~Cfmt_mapinfoObject() = default;
};

struct Cfmt_mapinfoNone : Cfmt_mapinfoObject {
    Cfmt_mapinfoNone() : Cfmt_mapinfoObject(MIF_NONE) {}
};

struct Cfmt_mapinfoPoint : Cfmt_mapinfoObject {
    Cfmt_mapinfoPoint() : Cfmt_mapinfoObject(MIF_POINT) {}
    CNode point{};
    Cfmt_mapinfoSymbol symbol;
};

struct Cfmt_mapinfoLine : Cfmt_mapinfoObject {
    Cfmt_mapinfoLine() : Cfmt_mapinfoObject(MIF_LINE) {}
    CNode point1{};
    CNode point2{};
    Cfmt_mapinfoPen pen;
};

// Sections of a polyline and polygons of a region share one layout: the nodes of all of them
// in one array in file order, and for each the index of its first node.
namespace mapinfo_sections {
int Add(std::vector<int>& starts, const std::vector<CNode>& nodes);
int Size(const std::vector<int>& starts, const std::vector<CNode>& nodes, int i);
const CNode* Node(const std::vector<int>& starts, const std::vector<CNode>& nodes, int i, int j);
}  // namespace mapinfo_sections

struct Cfmt_mapinfoPline : Cfmt_mapinfoObject {
    Cfmt_mapinfoPline() : Cfmt_mapinfoObject(MIF_PLINE) {}
    std::vector<int> sectionStarts;
    std::vector<CNode> nodes;
    int smooth = 0;
    Cfmt_mapinfoPen pen;

    // Starts a section at the current node count and answers that count.
    int AddSection() { return mapinfo_sections::Add(sectionStarts, nodes); }
    int GetSectionCount() const { return static_cast<int>(sectionStarts.size()); }
    int GetSectionSize(int i) const { return mapinfo_sections::Size(sectionStarts, nodes, i); }
    // Node j of section i, null when either is out of range.
    const CNode* GetNode(int i, int j) const { return mapinfo_sections::Node(sectionStarts, nodes, i, j); }
};

struct Cfmt_mapinfoRegion : Cfmt_mapinfoObject {
    Cfmt_mapinfoRegion() : Cfmt_mapinfoObject(MIF_REGION) {}
    std::vector<int> polygonStarts;
    std::vector<CNode> nodes;
    int hasCentre = 0;
    CNode centre{};
    Cfmt_mapinfoPen pen;
    Cfmt_mapinfoBrush brush;

    int AddSection() { return mapinfo_sections::Add(polygonStarts, nodes); }
    int GetSectionCount() const { return static_cast<int>(polygonStarts.size()); }
    int GetSectionSize(int i) const { return mapinfo_sections::Size(polygonStarts, nodes, i); }
    const CNode* GetNode(int i, int j) const { return mapinfo_sections::Node(polygonStarts, nodes, i, j); }
};

struct Cfmt_mapinfoRect : Cfmt_mapinfoObject {
    Cfmt_mapinfoRect() : Cfmt_mapinfoObject(MIF_RECT) {}
    CNode corner1{};
    CNode corner2{};
    Cfmt_mapinfoPen pen;
    Cfmt_mapinfoBrush brush;
};

struct Cfmt_mapinfoRoundRect : Cfmt_mapinfoObject {
    Cfmt_mapinfoRoundRect() : Cfmt_mapinfoObject(MIF_ROUNDRECT) {}
    CNode corner1{};
    CNode corner2{};
    Cfmt_mapinfoPen pen;
    Cfmt_mapinfoBrush brush;
    float radius = 0.0f;
};

struct Cfmt_mapinfoArc : Cfmt_mapinfoObject {
    Cfmt_mapinfoArc() : Cfmt_mapinfoObject(MIF_ARC) {}
    CNode corner1{};
    CNode corner2{};
    float startAngle = 0.0f;
    float endAngle = 0.0f;
    Cfmt_mapinfoPen pen;
};

struct Cfmt_mapinfoEllipse : Cfmt_mapinfoObject {
    Cfmt_mapinfoEllipse() : Cfmt_mapinfoObject(MIF_ELLIPSE) {}
    CNode corner1{};
    CNode corner2{};
    Cfmt_mapinfoPen pen;
    Cfmt_mapinfoBrush brush;
};

struct Cfmt_mapinfoText : Cfmt_mapinfoObject {
    Cfmt_mapinfoText() : Cfmt_mapinfoObject(MIF_TEXT) {}
    CNode corner1{};
    CNode corner2{};
    std::string text;
    float spacing = 0.0f;
    int justify = 0;     // 0 none, 1 left, 2 center, 3 right
    float angle = 0.0f;
    int labelLine = 0;   // 0 none, 1 simple, 2 arrow
    CNode labelPoint{};
    Cfmt_mapinfoFont font;
};

struct Cfmt_mapinfoMultiPoint : Cfmt_mapinfoObject {
    Cfmt_mapinfoMultiPoint() : Cfmt_mapinfoObject(MIF_MULTIPOINT) {}
    std::vector<Cfmt_mapinfoPoint> points;
};

struct Cfmt_mapinfoCollection : Cfmt_mapinfoObject {
    Cfmt_mapinfoCollection() : Cfmt_mapinfoObject(MIF_COLLECTION) {}
    std::unique_ptr<Cfmt_mapinfoRegion> region;
    std::unique_ptr<Cfmt_mapinfoPline> pline;
    std::unique_ptr<Cfmt_mapinfoMultiPoint> multiPoint;

    // The number of parts present.
    int GetPartCount() const { return (region ? 1 : 0) + (pline ? 1 : 0) + (multiPoint ? 1 : 0); }
};

// A new empty record of the type code, or null outside 0..11.
Cfmt_mapinfoObject* NewMapInfoRecord(int type);
// Destroys a record through its type code (the parts of a collection with it); null and codes
// outside 0..11 do nothing.
void DeleteMapInfoRecord(Cfmt_mapinfoObject* record);

struct MapInfoRecordDeleter {
    void operator()(Cfmt_mapinfoObject* record) const { DeleteMapInfoRecord(record); }
};
using MapInfoRecordPtr = std::unique_ptr<Cfmt_mapinfoObject, MapInfoRecordDeleter>;
