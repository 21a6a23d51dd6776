#pragma once
// Vector objects: point sets (kind 1), polylines (2), polygons (3), ellipses (4) and texts (5).
//
// Ckor_VectorObject and the five kind interfaces are what plug-ins and the program hold. Two
// implementations stand behind them: the live object (CVectorItemObject and its kinds,
// vector/VectorItem.h), which keeps its geometry and style in members, and the view over a
// stored record in a layer's object memory (vector/VectorRecordView.h), which answers from the
// record's bytes without copying them. A caller never frees a view; it deletes the live
// objects it made with Ckor_Vector::CreateObject or CreateVectorItem.
//
// The stored record is byte-exact (little-endian, 104-byte common part, then the kind's fixed
// part and its inline geometry); the structs below mirror it for the offsets, and every field
// is read and written through memcpy at those offsets.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/GeometryRecords.h"
#include "core/Point.h"
#include "core/Rect.h"
#include "platform/Dib.h"
#include "platform/Guid.h"

class CKOR;
class CVectorLayerData;
class Ckor_MemoryDC;
class Ckor_Vector;
class Ckor_View;
class COV_PolygonD;
class COV_RegionCmx;
class COV_StyleLine;
class COV_StyleMarker;
class COV_StyleObject;
class COV_StylePolygon;
class COV_StyleSet;
class COV_StyleText;

// Object kinds.
enum : int {
    OV_VECTOR_POINT = 1,
    OV_VECTOR_LINE = 2,
    OV_VECTOR_POLYGON = 3,
    OV_VECTOR_ELLIPSE = 4,
    OV_VECTOR_TEXT = 5,
};

// ---------------------------------------------------------------- stored record

// Bytes 8 to 103 of every record.
struct VECTOR_OBJECT_HEADER {
    int64_t id;
    int32_t recordSize;
    int32_t kind;
    double bound[6];      // COV_Rect3DD order: left, top, right, bottom, zTop, zBottom
    double objectSize;
    uint32_t style;       // 0 in a written record; a style handle in a layer's object memory
    ov::GUID guid;
    int32_t storage;      // 1 live, 0 stored
};

// The common part: a type word that carries nothing, the class id 130, the header.
struct VECTOR_RECORD_COMMON {
    uint32_t typeWord;
    int32_t classId;
    VECTOR_OBJECT_HEADER header;
};

// The kinds' fixed parts, bytes 104 on.
struct VECTOR_POINT {
    uint32_t colour;
    int32_t pixelSize;
    double groundSize;
    double angle;
    uint8_t groundFlag;
    uint8_t pad1[3];
    uint32_t count;
    uint32_t points;      // 144 in a stored record
    uint32_t pad2;
};

struct VECTOR_LINE {
    uint32_t colour;
    int32_t pixelWidth;
    double groundWidth;
    uint8_t groundFlag;
    uint8_t pad[3];
    uint32_t region;      // 128 in a stored record
};
using VECTOR_POLYGON = VECTOR_LINE;

struct VECTOR_ELLIPSE {
    uint32_t colour;
    int32_t pixelWidth;
    double groundWidth;
    uint8_t groundFlag;
    uint8_t pad[7];
    tagOV_RECT3DD rect;
};

struct VECTOR_TEXT {
    uint32_t colour;
    int32_t pixelSize;
    double groundSize;
    double angle;
    uint8_t groundFlag;
    uint8_t pad1[3];
    uint32_t text;        // 168 in a stored record
    int32_t length;
    uint32_t pad2;
    tagOV_POINT3DD point;
};

namespace ov::vrec {

constexpr size_t kCommon = 104;
constexpr size_t kTypeWord = 0;
constexpr size_t kClassId = 4;
constexpr size_t kId = 8;
constexpr size_t kRecordSize = 16;
constexpr size_t kKind = 20;
constexpr size_t kBound = 24;
constexpr size_t kObjectSize = 72;
constexpr size_t kStyle = 80;
constexpr size_t kGuid = 84;
constexpr size_t kStorage = 100;
// Fixed parts of the kinds (where the inline geometry begins).
constexpr size_t kPointFixed = 144;
constexpr size_t kLineFixed = 128;
constexpr size_t kEllipseFixed = 176;
constexpr size_t kTextFixed = 168;
// The longest text an object keeps, in bytes.
constexpr int kMaxText = 1024;

}  // namespace ov::vrec

static_assert(sizeof(VECTOR_OBJECT_HEADER) == 96);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, id) == ov::vrec::kId);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, recordSize) == ov::vrec::kRecordSize);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, kind) == ov::vrec::kKind);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, bound) == ov::vrec::kBound);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, objectSize) == ov::vrec::kObjectSize);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, style) == ov::vrec::kStyle);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, guid) == ov::vrec::kGuid);
static_assert(offsetof(VECTOR_RECORD_COMMON, header) + offsetof(VECTOR_OBJECT_HEADER, storage) == ov::vrec::kStorage);
static_assert(sizeof(VECTOR_RECORD_COMMON) == ov::vrec::kCommon);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, pixelSize) == 108);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, groundSize) == 112);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, angle) == 120);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, groundFlag) == 128);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, count) == 132);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_POINT, points) == 136);
static_assert(ov::vrec::kCommon + sizeof(VECTOR_POINT) == ov::vrec::kPointFixed);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_LINE, groundWidth) == 112);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_LINE, groundFlag) == 120);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_LINE, region) == 124);
static_assert(ov::vrec::kCommon + sizeof(VECTOR_LINE) == ov::vrec::kLineFixed);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_ELLIPSE, groundFlag) == 120);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_ELLIPSE, rect) == 128);
static_assert(ov::vrec::kCommon + sizeof(VECTOR_ELLIPSE) == ov::vrec::kEllipseFixed);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_TEXT, angle) == 120);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_TEXT, groundFlag) == 128);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_TEXT, text) == 132);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_TEXT, length) == 136);
static_assert(ov::vrec::kCommon + offsetof(VECTOR_TEXT, point) == 144);
static_assert(ov::vrec::kCommon + sizeof(VECTOR_TEXT) == ov::vrec::kTextFixed);

// ---------------------------------------------------------------- style parameter records

// The in-memory records of the kind interfaces' SetStyle and GetStyle; their style pointer
// grows with the pointer size, so only the leading fields keep the designed offsets.
struct VECTOR_LINE_STYLE {
    uint32_t colour;
    int32_t width;
    double groundWidth;
    int32_t groundFlag;
    COV_StyleLine* style;
};
struct VECTOR_POLYGON_STYLE {
    uint32_t colour;
    int32_t width;
    double groundWidth;
    int32_t groundFlag;
    COV_StylePolygon* style;
};
struct VECTOR_ELLIPSE_STYLE {
    uint32_t colour;
    int32_t width;
    double groundWidth;
    int32_t groundFlag;
    COV_StylePolygon* style;
};
struct VECTOR_POINT_STYLE {
    uint32_t colour;
    int32_t size;
    double groundSize;
    double angle;
    int32_t groundFlag;
    COV_StyleMarker* style;
};
struct VECTOR_TEXT_STYLE {
    uint32_t colour;
    int32_t size;
    double groundSize;
    double angle;
    int32_t groundFlag;
    COV_StyleText* style;
};

static_assert(offsetof(VECTOR_LINE_STYLE, groundWidth) == 8 && offsetof(VECTOR_LINE_STYLE, groundFlag) == 16 &&
              offsetof(VECTOR_LINE_STYLE, style) == 16 + sizeof(void*));
static_assert(offsetof(VECTOR_POLYGON_STYLE, style) == offsetof(VECTOR_LINE_STYLE, style));
static_assert(offsetof(VECTOR_ELLIPSE_STYLE, style) == offsetof(VECTOR_LINE_STYLE, style));
static_assert(offsetof(VECTOR_POINT_STYLE, angle) == 16 && offsetof(VECTOR_POINT_STYLE, groundFlag) == 24 &&
              offsetof(VECTOR_POINT_STYLE, style) == 24 + sizeof(void*));
static_assert(offsetof(VECTOR_TEXT_STYLE, style) == offsetof(VECTOR_POINT_STYLE, style));

// The values a category draws an object with in place of the object's own (DrawStyled).
struct VECTOR_DRAW_PARAMETERS {
    uint32_t colour = 0;
    int32_t pixel = 0;
    double ground = 0.0;
    double angle = 0.0;
    int32_t groundFlag = 0;
};

namespace ov {

// The common fields that CopyTo hands from one object to another.
struct VectorCommon {
    int32_t classId = 130;
    int64_t id = 0;
    int32_t recordSize = 0;
    int32_t kind = 0;
    COV_Rect3DD bound;
    double objectSize = 0.0;
    GUID guid;
};

}  // namespace ov

class Ckor_VectorPoint;
class Ckor_VectorLine;
class Ckor_VectorPolygon;
class Ckor_VectorEllipse;
class Ckor_VectorText;

class Ckor_VectorObject {
public:
    Ckor_VectorObject() = default;
    Ckor_VectorObject(const Ckor_VectorObject&) = default;
    Ckor_VectorObject& operator=(const Ckor_VectorObject&) { return *this; }

    virtual int64_t GetID() = 0;
    virtual int GetType() = 0;
    // One reference added for the caller, or null.
    virtual COV_StyleObject* GetStyle() = 0;
    // A reference on the new style first, then the old one released.
    virtual void SetStyle(COV_StyleObject* style) = 0;
    // This object typed as its kind's interface; null for another kind.
    virtual Ckor_VectorPoint* GetObjPoint() = 0;
    virtual Ckor_VectorLine* GetObjLine() = 0;
    virtual Ckor_VectorPolygon* GetObjPolygon() = 0;
    virtual Ckor_VectorEllipse* GetObjEllipse() = 0;
    virtual Ckor_VectorText* GetObjText() = 0;
    // Draws with the layer's data (none for a null layer).
    virtual int Draw(Ckor_View* view, Ckor_MemoryDC* target, Ckor_Vector* layer, int mode) = 0;
    // The handle of the on-screen bound rectangle under the point: 0..7, 8 inside, -1 outside.
    virtual int HitTestBoundRect(Ckor_View* view, COV_Point3DD* point) = 0;
    virtual void GetDrawItemRect(Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag) = 0;
    virtual int IsPointBelongScreen(Ckor_View* view, ov::POINT* client, int tolerance) = 0;
    virtual int IsPointBelong(COV_Point3DD* point, double tolerance) = 0;
    virtual void GetBoundRect(COV_Rect3DD* out, int recompute) = 0;
    virtual void SetBoundRect(COV_Rect3DD rect) = 0;
    virtual int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) = 0;
    virtual int HitTestLine(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) = 0;
    virtual void Offest(COV_Point3DD shift) = 0;
    virtual void GetMeasures(double* length, double* area) = 0;
    virtual void UpdateScale() = 0;
    // Hands class id, id, record size, kind, bound, size, style GUID and style to an object of
    // the same kind; nothing for another kind or for this object itself.
    virtual void CopyTo(Ckor_VectorObject* target) = 0;
    // Deletes a live object; a record in place ignores it.
    virtual void DeleteObject() = 0;
    // The same for a pointer that may be null.
    static void DeleteObject(Ckor_VectorObject* object)
    {
        if (object)
            object->DeleteObject();
    }

    // ---- what the kernel's own parts use (the stream, the layer, the categories)
    virtual int GetRecordSize() = 0;
    // With a record and `read`: the size stored in it (offset 16; 0 when fewer than 20 bytes
    // are given); otherwise the size the present content needs.
    virtual int64_t GetSerializeSize(const void* record, int read, size_t length) = 0;
    // Null buffer: the size. Writing: the record into `length` bytes, its size, or 0 when it
    // does not fit. Reading (live objects only): the bytes consumed, or 0 for a bad record
    // (the object then stays as it was).
    virtual int64_t Serialize(void* buffer, int read, size_t length) = 0;
    virtual void GetCommon(ov::VectorCommon* out) = 0;
    virtual void SetCommon(const ov::VectorCommon& common) = 0;
    virtual int DrawData(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode) = 0;
    virtual int DrawStyled(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode,
                           COV_StyleObject* style, const VECTOR_DRAW_PARAMETERS* parameters) = 0;
    virtual void DrawLabel(Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
                           COV_StyleText* style) = 0;
    // 1 for a live object, 0 for a record in place.
    virtual int IsLive() = 0;
    // The record's colour, pixel width or size, ground width or size, angle and ground flag.
    virtual void GetDrawValues(VECTOR_DRAW_PARAMETERS* out) = 0;

protected:
    virtual ~Ckor_VectorObject() = default;
};

class Ckor_VectorPoint {
public:
    virtual void AddPoints(int count, tagOV_POINT3DD* points) = 0;
    virtual void SetPoints(int count, tagOV_POINT3DD* points) = 0;
    virtual uint32_t GetNumPoints() = 0;
    virtual tagOV_POINT3DD* GetData() = 0;
    virtual void SetStyle(VECTOR_POINT_STYLE* style) = 0;
    virtual void GetStyle(VECTOR_POINT_STYLE* style) = 0;

protected:
    virtual ~Ckor_VectorPoint() = default;
};

class Ckor_VectorLine {
public:
    virtual void SetNumSection(int sections) = 0;
    virtual void Add(COV_RegionCmx* region, int mode) = 0;
    virtual void SetPoints(int section, int count, tagOV_POINT3DD* points) = 0;
    virtual void AddPoints(int section, int count, tagOV_POINT3DD* points) = 0;
    virtual void InsertPoints(int section, int count, tagOV_POINT3DD* points, uint32_t position) = 0;
    virtual void RemovePoints(int section, int count, int* indices) = 0;
    virtual void CreateLineFromArc(COV_RectD* frame, COV_Point3DD start, COV_Point3DD end) = 0;
    virtual uint32_t GetNumSection() = 0;
    virtual uint32_t GetNumPoints(int section) = 0;
    virtual tagOV_POINT3DD* GetData(int section) = 0;
    virtual COV_PolygonD* GetPolygon(int section) = 0;
    virtual COV_RegionCmx* GetRegion() = 0;
    virtual void SetStyle(VECTOR_LINE_STYLE* style) = 0;
    virtual void SetStyle(uint32_t colour, uint32_t width) = 0;
    virtual void GetStyle(VECTOR_LINE_STYLE* style) = 0;

protected:
    virtual ~Ckor_VectorLine() = default;
};

class Ckor_VectorPolygon {
public:
    virtual void SetPolygonSize(int rings) = 0;
    virtual void Add(COV_RegionCmx* region, int mode) = 0;
    virtual void Add(COV_PolygonD* polygon, int mode) = 0;
    virtual void AddPolygon(COV_PolygonD* polygon) = 0;
    virtual void AddRect(COV_Rect3DD* rect, int mode) = 0;
    virtual void AddPoints(int section, int count, tagOV_POINT3DD* points) = 0;
    virtual void InsertPoints(int section, int count, tagOV_POINT3DD* points, uint32_t position) = 0;
    virtual void RemovePoints(int section, int count, int* indices) = 0;
    virtual COV_RegionCmx* GetRegion() = 0;
    virtual void SetStyle(VECTOR_POLYGON_STYLE* style) = 0;
    virtual void GetStyle(VECTOR_POLYGON_STYLE* style) = 0;

protected:
    virtual ~Ckor_VectorPolygon() = default;
};

class Ckor_VectorEllipse {
public:
    virtual tagOV_RECT3DD* GetRect() = 0;
    virtual void SetRect(tagOV_RECT3DD* rect) = 0;
    virtual void SetStyle(VECTOR_ELLIPSE_STYLE* style) = 0;
    virtual void GetStyle(VECTOR_ELLIPSE_STYLE* style) = 0;
    // Always 0: an ellipse has no edges to hit.
    virtual int HitTestLine(CPare* point, double tolerance, COV_Point3DD* hit) = 0;

protected:
    virtual ~Ckor_VectorEllipse() = default;
};

class Ckor_VectorText {
public:
    // Windows-1251 bytes, at most 1024 kept; a negative length changes nothing.
    virtual void SetText(const char* text, int length) = 0;
    virtual void AddText(const char* text, int length) = 0;
    virtual char* GetText() = 0;
    virtual int GetLength() = 0;
    virtual tagOV_POINT3DD GetTextPoint() = 0;
    virtual void SetTextPoint(tagOV_POINT3DD point) = 0;
    virtual void SetStyle(VECTOR_TEXT_STYLE* style) = 0;
    virtual void GetStyle(VECTOR_TEXT_STYLE* style) = 0;

    // The string forms pass the string's bytes and length.
    void SetText(const std::string& text) { SetText(text.data(), static_cast<int>(text.size())); }
    void AddText(const std::string& text) { AddText(text.data(), static_cast<int>(text.size())); }

protected:
    virtual ~Ckor_VectorText() = default;
};

// A new live object of the kind with its construction defaults; null for another kind.
Ckor_VectorObject* CreateVectorItem(int kind);
