#pragma once
// The live vector objects: CVectorItemObject (class id 130) with the common part of the record
// in members, and one class per kind that keeps its own geometry (a point array, a region, an
// ellipse rectangle, a text of Windows-1251 bytes). They write the stored record and read it
// back; a record read from outside is checked whole before anything of the object changes.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "core/RegionCmx.h"
#include "core/RegionRecord.h"
#include "platform/ByteIO.h"
#include "vector/VectorObject.h"

namespace ov {

// Checks a stored record of at most `length` bytes: a kind of 1 to 5, a record size that fits
// and equals what the kind's count, region record or text length needs, a text of 0 to 1024
// bytes ending in its zero byte, a whole inline region. The record's size, or 0.
// `region`, when given, is left open over a polyline's or polygon's inline region.
int64_t CheckVectorRecord(const void* record, size_t length, int* kind = nullptr, RegionRecordView* region = nullptr);

}  // namespace ov

class CVectorItemObject : public COV_Object, public Ckor_VectorObject {
public:
    explicit CVectorItemObject(int kind);
    ~CVectorItemObject() override;
    CVectorItemObject(const CVectorItemObject&) = delete;
    CVectorItemObject& operator=(const CVectorItemObject&) = delete;

    // ---- Ckor_VectorObject
    int64_t GetID() override { return m_id; }
    int GetType() override { return m_kind; }
    COV_StyleObject* GetStyle() override;
    void SetStyle(COV_StyleObject* style) override;
    Ckor_VectorPoint* GetObjPoint() override { return nullptr; }
    Ckor_VectorLine* GetObjLine() override { return nullptr; }
    Ckor_VectorPolygon* GetObjPolygon() override { return nullptr; }
    Ckor_VectorEllipse* GetObjEllipse() override { return nullptr; }
    Ckor_VectorText* GetObjText() override { return nullptr; }
    int Draw(Ckor_View* view, Ckor_MemoryDC* target, Ckor_Vector* layer, int mode) override;
    int HitTestBoundRect(Ckor_View* view, COV_Point3DD* point) override;
    void GetDrawItemRect(Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag) override;
    int IsPointBelongScreen(Ckor_View* view, ov::POINT* client, int tolerance) override;
    int IsPointBelong(COV_Point3DD*, double) override { return 0; }
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;
    void SetBoundRect(COV_Rect3DD rect) override;
    int HitTestPoint(COV_Point3DD*, double, int*, int*, COV_Point3DD*) override { return 0; }
    int HitTestLine(COV_Point3DD*, double, int*, int*, COV_Point3DD*) override { return 0; }
    void Offest(COV_Point3DD) override {}
    void GetMeasures(double* length, double* area) override;
    void UpdateScale() override;
    void CopyTo(Ckor_VectorObject* target) override;
    void DeleteObject() override { delete this; }
    int GetRecordSize() override;
    int64_t GetSerializeSize(const void* record, int read, size_t length) override;
    int64_t Serialize(void* buffer, int read, size_t length) override;
    void GetCommon(ov::VectorCommon* out) override;
    void SetCommon(const ov::VectorCommon& common) override;
    int DrawData(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode) override;
    int DrawStyled(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode, COV_StyleObject* style,
                   const VECTOR_DRAW_PARAMETERS* parameters) override;
    void DrawLabel(Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
                   COV_StyleText* style) override;
    int IsLive() override { return 1; }
    void GetDrawValues(VECTOR_DRAW_PARAMETERS* out) override;

    // ---- the object's own members
    // After a read: turns the stored GUID into a style of the layer's set, falling back to the
    // style manager's default style of the kind.
    void BindStyle(CKOR* kor, COV_StyleSet* set);
    // This object becomes a copy of the source (of the same kind), its style registered in
    // the target set; the GUID and the storage flag stay this object's.
    void CopyFrom(COV_StyleSet* set, Ckor_VectorObject* source);
    const ov::GUID& GetStyleGuid() const { return m_guid; }
    int GetStorage() const { return 1; }
    int32_t GetStoredRecordSize() const { return m_recordSize; }

    uint32_t GetColor() const { return m_colour; }
    void SetColor(uint32_t colour) { m_colour = colour; }
    int GetPixel() const { return m_pixel; }
    void SetPixel(int pixel) { m_pixel = pixel; }
    double GetGround() const { return m_ground; }
    void SetGround(double ground) { m_ground = ground; }
    int GetGroundFlag() const { return m_groundFlag; }
    void SetGroundFlag(int flag) { m_groundFlag = flag ? 1 : 0; }
    double GetAngle() const { return m_angle; }
    void SetAngle(double angle) { m_angle = angle; }

protected:
    // The record's size for the present content (104 for the base).
    virtual int64_t RecordSize() const { return int64_t(ov::vrec::kCommon); }
    // Writes bytes 104 on; false when they do not fit.
    virtual bool WriteKind(ov::ByteWriter&) { return true; }
    // Takes the kind's fields and geometry from a record CheckVectorRecord accepted.
    virtual void ReadKind(const uint8_t*, int64_t) {}
    // Frees the kind's own geometry.
    virtual void ClearGeometry() {}
    // Copies the kind's fields and geometry from a source of the same kind.
    virtual void CopyKind(Ckor_VectorObject*) {}
    void WriteStyleFields(uint32_t colour, int32_t pixel, double ground);
    // What every kind's SetStyle and GetStyle do with its style record: the colour, the size or
    // width, the ground size or width, the angle where the record has one, the ground flag and
    // the style (given out as the kind's own kind of style through `as`).
    template <class Style>
    void TakeStyleRecord(const Style& style);
    template <class Style, class Kind>
    void GiveStyleRecord(Style& style, Kind* (COV_StyleObject::*as)());
    // The colour, the pixel size and the ground size that open every kind's fields (bytes 104
    // to 119 of the record).
    void WriteStyleHead(ov::ByteWriter& w) const;
    void ReadStyleHead(const uint8_t* record);

    int32_t m_classId = OV_CLASS_VECTOR_OBJECT;
    int64_t m_id = 0;
    int32_t m_recordSize = 0;
    int32_t m_kind;
    COV_Rect3DD m_bound;
    double m_size = 0.0;
    COV_StyleObject* m_style = nullptr;
    ov::GUID m_guid;
    // The fields every kind has (the angle only points and texts).
    uint32_t m_colour = 0;
    int32_t m_pixel = 0;
    double m_ground = 0.0;
    double m_angle = 0.0;
    int m_groundFlag = 0;
};

class CVectorItemPoint : public CVectorItemObject, public Ckor_VectorPoint {
public:
    CVectorItemPoint();
    Ckor_VectorPoint* GetObjPoint() override { return this; }
    using CVectorItemObject::GetStyle;
    using CVectorItemObject::SetStyle;

    void AddPoints(int count, tagOV_POINT3DD* points) override;
    void SetPoints(int count, tagOV_POINT3DD* points) override;
    uint32_t GetNumPoints() override { return static_cast<uint32_t>(m_points.size()); }
    tagOV_POINT3DD* GetData() override { return m_hasArray ? m_points.data() : nullptr; }
    void SetStyle(VECTOR_POINT_STYLE* style) override;
    void GetStyle(VECTOR_POINT_STYLE* style) override;

    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;
    void UpdateScale() override;
    void Offest(COV_Point3DD shift) override;
    void GetMeasures(double* length, double* area) override;

protected:
    int64_t RecordSize() const override;
    bool WriteKind(ov::ByteWriter& w) override;
    void ReadKind(const uint8_t* record, int64_t size) override;
    void ClearGeometry() override;
    void CopyKind(Ckor_VectorObject* source) override;

private:
    std::vector<tagOV_POINT3DD> m_points;
    bool m_hasArray = false;
};

// What polylines and polygons share: a region, none until geometry is first set.
class CVectorItemRegion : public CVectorItemObject {
public:
    explicit CVectorItemRegion(int kind);
    int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    int HitTestLine(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;

    COV_RegionCmx* Region() { return m_region.get(); }
    // Editing shared by both kinds; negative counts, sections and lengths change nothing.
    void RegionSetCount(int rings);
    void RegionSetPoints(int section, int count, const tagOV_POINT3DD* points);
    void RegionAddPoints(int section, int count, const tagOV_POINT3DD* points);
    void RegionInsertPoints(int section, int count, const tagOV_POINT3DD* points, uint32_t position);
    void RegionRemovePoints(int section, int count, int* indices);

protected:
    int64_t RecordSize() const override;
    bool WriteKind(ov::ByteWriter& w) override;
    void ReadKind(const uint8_t* record, int64_t size) override;
    void ClearGeometry() override;
    void CopyKind(Ckor_VectorObject* source) override;
    COV_RegionCmx& EnsureRegion(int rings);

    std::unique_ptr<COV_RegionCmx> m_region;
};

class CVectorItemLine : public CVectorItemRegion, public Ckor_VectorLine {
public:
    CVectorItemLine();
    Ckor_VectorLine* GetObjLine() override { return this; }
    using CVectorItemObject::GetStyle;
    using CVectorItemObject::SetStyle;

    void SetNumSection(int sections) override { RegionSetCount(sections); }
    void Add(COV_RegionCmx* region, int mode) override;
    void SetPoints(int section, int count, tagOV_POINT3DD* points) override { RegionSetPoints(section, count, points); }
    void AddPoints(int section, int count, tagOV_POINT3DD* points) override { RegionAddPoints(section, count, points); }
    void InsertPoints(int section, int count, tagOV_POINT3DD* points, uint32_t position) override
    {
        RegionInsertPoints(section, count, points, position);
    }
    void RemovePoints(int section, int count, int* indices) override { RegionRemovePoints(section, count, indices); }
    void CreateLineFromArc(COV_RectD* frame, COV_Point3DD start, COV_Point3DD end) override;
    uint32_t GetNumSection() override;
    uint32_t GetNumPoints(int section) override;
    tagOV_POINT3DD* GetData(int section) override;
    COV_PolygonD* GetPolygon(int section) override;
    COV_RegionCmx* GetRegion() override { return m_region.get(); }
    void SetStyle(VECTOR_LINE_STYLE* style) override;
    void SetStyle(uint32_t colour, uint32_t width) override;
    void GetStyle(VECTOR_LINE_STYLE* style) override;

    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    void Offest(COV_Point3DD shift) override;
    void GetMeasures(double* length, double* area) override;
};

class CVectorItemPolygon : public CVectorItemRegion, public Ckor_VectorPolygon {
public:
    CVectorItemPolygon();
    Ckor_VectorPolygon* GetObjPolygon() override { return this; }
    using CVectorItemObject::GetStyle;
    using CVectorItemObject::SetStyle;

    void SetPolygonSize(int rings) override { RegionSetCount(rings); }
    void Add(COV_RegionCmx* region, int mode) override;
    void Add(COV_PolygonD* polygon, int mode) override;
    void AddPolygon(COV_PolygonD* polygon) override;
    void AddRect(COV_Rect3DD* rect, int mode) override;
    void AddPoints(int section, int count, tagOV_POINT3DD* points) override { RegionAddPoints(section, count, points); }
    void InsertPoints(int section, int count, tagOV_POINT3DD* points, uint32_t position) override
    {
        RegionInsertPoints(section, count, points, position);
    }
    void RemovePoints(int section, int count, int* indices) override { RegionRemovePoints(section, count, indices); }
    COV_RegionCmx* GetRegion() override { return m_region.get(); }
    void SetStyle(VECTOR_POLYGON_STYLE* style) override;
    void GetStyle(VECTOR_POLYGON_STYLE* style) override;

    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    void Offest(COV_Point3DD shift) override;
    void GetMeasures(double* length, double* area) override;
};

class CVectorItemEllipse : public CVectorItemObject, public Ckor_VectorEllipse {
public:
    CVectorItemEllipse();
    Ckor_VectorEllipse* GetObjEllipse() override { return this; }
    using CVectorItemObject::GetStyle;
    using CVectorItemObject::HitTestLine;
    using CVectorItemObject::SetStyle;

    tagOV_RECT3DD* GetRect() override { return &m_rect; }
    void SetRect(tagOV_RECT3DD* rect) override;
    void SetStyle(VECTOR_ELLIPSE_STYLE* style) override;
    void GetStyle(VECTOR_ELLIPSE_STYLE* style) override;
    int HitTestLine(CPare*, double, COV_Point3DD*) override { return 0; }

    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;
    void Offest(COV_Point3DD shift) override;
    void GetMeasures(double* length, double* area) override;

protected:
    int64_t RecordSize() const override { return int64_t(ov::vrec::kEllipseFixed); }
    bool WriteKind(ov::ByteWriter& w) override;
    void ReadKind(const uint8_t* record, int64_t size) override;
    void CopyKind(Ckor_VectorObject* source) override;

private:
    tagOV_RECT3DD m_rect{};
};

class CVectorItemText : public CVectorItemObject, public Ckor_VectorText {
public:
    CVectorItemText();
    Ckor_VectorText* GetObjText() override { return this; }
    using CVectorItemObject::GetStyle;
    using CVectorItemObject::SetStyle;
    using Ckor_VectorText::AddText;
    using Ckor_VectorText::SetText;

    void SetText(const char* text, int length) override;
    void AddText(const char* text, int length) override;
    char* GetText() override { return m_text.empty() ? nullptr : m_text.data(); }
    int GetLength() override { return m_length; }
    tagOV_POINT3DD GetTextPoint() override { return m_point; }
    void SetTextPoint(tagOV_POINT3DD point) override { m_point = point; }
    void SetStyle(VECTOR_TEXT_STYLE* style) override;
    void GetStyle(VECTOR_TEXT_STYLE* style) override;

    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;
    void Offest(COV_Point3DD shift) override;

protected:
    int64_t RecordSize() const override { return int64_t(ov::vrec::kTextFixed) + m_length + 1; }
    bool WriteKind(ov::ByteWriter& w) override;
    void ReadKind(const uint8_t* record, int64_t size) override;
    void ClearGeometry() override;
    void CopyKind(Ckor_VectorObject* source) override;

private:
    std::vector<char> m_text;  // the bytes and a zero; empty while there is no text
    int32_t m_length = 0;
    tagOV_POINT3DD m_point{0.0, 0.0, 0.0};
};
