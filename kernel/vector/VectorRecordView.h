#pragma once
// A stored record in a layer's object memory, seen as an object: every read-only operation
// answers from the record's bytes, dispatching on the kind at offset 20. The object stream
// hands these out from a pool of its own, so a fetch neither copies the record nor, once the
// pool is warm, allocates.
//
// A view of a write-mode stream may change the record's fixed fields in place (colour, widths,
// flags, angle, bound, ellipse rectangle, text point, vertices that exist); its style can be
// set in any mode, since drawing replaces a missing or removed style. Geometry that would
// change the record's size is changed by replacing the object through the stream.
//
// Polyline and polygon geometry is read in place; GetRegion, GetPolygon and (for vertices the
// record does not hold aligned) GetData hand out a live copy that the view makes on first use
// and keeps until it is reused.
//
// A view is a kernel object of the vector-object class, so that a command can hand the object a
// stream fetched straight to the undo history, which snapshots the stored record as it stands.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "core/RegionRecord.h"
#include "vector/VectorObject.h"

namespace ov {
class VectorStyleHandles;
class VectorStyleTally;

// The kind, size and bound rectangle that GetCommon of a view opened over a stored record gives,
// read straight from the record's bytes without checking the rest of it; false when the kind or
// the length is not one this reads (the caller then opens the record).
bool PeekVectorRecord(const uint8_t* record, size_t length, int* kind, double* size, COV_RectD* bound);
}

class CVectorRecordView;

namespace ov {
// What a restyle changes of a stored record besides its style handle: the colour, width or size
// and ground value (offsets 104 to 120), the angle of a point or text (120), and the ground flag,
// with the record's kind. An undo snapshot of a restyle keeps only these.
struct VectorStyleFields {
    int32_t kind;
    uint8_t flag;
    uint8_t pad[3];
    uint8_t values[16];
    double angle;  // 0 for the kinds without one
};
static_assert(sizeof(VectorStyleFields) == 32);

// The kernel object of a vector object: a stored record's view, or a live object; null for
// neither. A stream's view is told by its exact type, which costs far less than the cast across
// the object's many bases when a command hands every object of a large layer to the history.
COV_Object* VectorKernelObject(Ckor_VectorObject* object);
// The other way round; null for a kernel object that is no vector object.
Ckor_VectorObject* VectorObjectOf(COV_Object* object);
}  // namespace ov

class CVectorRecordView final : public Ckor_VectorObject,
                                public Ckor_VectorPoint,
                                public Ckor_VectorLine,
                                public Ckor_VectorPolygon,
                                public Ckor_VectorEllipse,
                                public Ckor_VectorText,
                                public COV_Object {
public:
    CVectorRecordView();
    ~CVectorRecordView() override;
    CVectorRecordView(const CVectorRecordView&) = delete;
    CVectorRecordView& operator=(const CVectorRecordView&) = delete;

    // Takes a record of exactly `length` bytes (8-byte aligned); false, and an empty view,
    // when it is not a whole record.
    bool Open(uint8_t* record, size_t length, ov::VectorStyleHandles* styles, bool writable);
    // Takes a record of exactly `length` bytes (8-byte aligned) that opened whole before and
    // whose structure has not been written since, as a read-only view, without reading any of it:
    // `kind` is the record's kind. A polyline's or polygon's region is found on first use.
    void OpenChecked(uint8_t* record, size_t length, int kind, ov::VectorStyleHandles* styles);
    void Close();
    bool IsOpen() const { return m_bytes != nullptr; }
    const uint8_t* Bytes() const { return m_bytes; }
    uint32_t GetStyleHandle() const
    {
        if (!m_bytes)
            return 0;
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_bytes + ov::vrec::kStyle))
            .load(std::memory_order_acquire);
    }
    // The table of the store whose handles the record holds.
    ov::VectorStyleHandles* StyleTable() const { return m_styles; }
    // Replaces the handle in the record (the caller keeps the counts right).
    void SetStyleHandle(uint32_t handle);
    // A writable view counts here (until Close) its writes that change what a search reads of
    // the record: the common header, an ellipse's rectangle.
    void CountHeaderEdits(std::atomic<uint64_t>* counter) { m_headerEdits = counter; }
    // Until Close, setting the tally's style on the record (in a typed SetStyle too) counts the
    // change in the tally instead of acquiring and releasing a handle of the table.
    void TallyStyles(ov::VectorStyleTally* tally) { m_tally = tally; }
    // Until Close, whoever records the view for undo may keep only its style fields and style:
    // a layer's restyle says so of each record before it sets the new style, and changes nothing
    // else of it.
    void ExpectStyleOnly(bool only) { m_styleOnly = only; }
    bool StyleOnlyExpected() const { return m_styleOnly; }
    // The record's style fields; false for a view that is not open. Inline: an undo snapshot
    // takes them of every object a restyle changes.
    bool GetStyleFields(ov::VectorStyleFields* out) const
    {
        if (!out || !m_bytes)
            return false;
        const bool angled = m_kind == OV_VECTOR_POINT || m_kind == OV_VECTOR_TEXT;
        // Each word of the fields is written whole, once: a restyle compares the fields with
        // wide reads straight after, and a read spanning several narrow writes stalls.
        if constexpr (std::endian::native == std::endian::little) {
            const uint64_t head = uint64_t(uint32_t(m_kind)) | uint64_t(m_bytes[FlagOffset()]) << 32;
            std::memcpy(out, &head, sizeof head);
        } else {
            out->kind = m_kind;
            out->flag = m_bytes[FlagOffset()];
            out->pad[0] = out->pad[1] = out->pad[2] = 0;
        }
        std::memcpy(out->values, m_bytes + 104, sizeof out->values);
        uint64_t angle = 0;
        if (angled)
            std::memcpy(&angle, m_bytes + 120, sizeof angle);
        std::memcpy(&out->angle, &angle, sizeof angle);
        return true;
    }
    // Puts style fields taken of this record back with the style (which may be null); false for a
    // read-only view or fields of another kind.
    bool PutStyleFields(const ov::VectorStyleFields& fields, COV_StyleObject* style);

    // ---- Ckor_VectorObject
    int64_t GetID() override;
    int GetType() override { return m_kind; }
    COV_StyleObject* GetStyle() override;
    void SetStyle(COV_StyleObject* style) override;
    Ckor_VectorPoint* GetObjPoint() override { return m_kind == OV_VECTOR_POINT ? this : nullptr; }
    Ckor_VectorLine* GetObjLine() override { return m_kind == OV_VECTOR_LINE ? this : nullptr; }
    Ckor_VectorPolygon* GetObjPolygon() override { return m_kind == OV_VECTOR_POLYGON ? this : nullptr; }
    Ckor_VectorEllipse* GetObjEllipse() override { return m_kind == OV_VECTOR_ELLIPSE ? this : nullptr; }
    Ckor_VectorText* GetObjText() override { return m_kind == OV_VECTOR_TEXT ? this : nullptr; }
    int Draw(Ckor_View* view, Ckor_MemoryDC* target, Ckor_Vector* layer, int mode) override;
    int HitTestBoundRect(Ckor_View* view, COV_Point3DD* point) override;
    void GetDrawItemRect(Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag) override;
    int IsPointBelongScreen(Ckor_View* view, ov::POINT* client, int tolerance) override;
    int IsPointBelong(COV_Point3DD* point, double tolerance) override;
    void GetBoundRect(COV_Rect3DD* out, int recompute) override;
    void SetBoundRect(COV_Rect3DD rect) override;
    int HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    int HitTestLine(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit) override;
    void Offest(COV_Point3DD shift) override;
    void GetMeasures(double* length, double* area) override;
    void UpdateScale() override;
    void CopyTo(Ckor_VectorObject* target) override;
    void DeleteObject() override {}
    int GetRecordSize() override;
    int64_t GetSerializeSize(const void* record, int read, size_t length) override;
    int64_t Serialize(void* buffer, int read, size_t length) override;
    // Serialize's written record for a caller that already holds the record's style (GetStyle's
    // reference), so that the style is not looked up a second time.
    int64_t SerializeWithStyle(void* buffer, size_t length, COV_StyleObject* style);
    void GetCommon(ov::VectorCommon* out) override;
    void SetCommon(const ov::VectorCommon& common) override;
    int DrawData(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode) override;
    int DrawStyled(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode, COV_StyleObject* style,
                   const VECTOR_DRAW_PARAMETERS* parameters) override;
    void DrawLabel(Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
                   COV_StyleText* style) override;
    int IsLive() override { return 0; }
    void GetDrawValues(VECTOR_DRAW_PARAMETERS* out) override;

    // ---- point sets
    void AddPoints(int, tagOV_POINT3DD*) override {}
    void SetPoints(int count, tagOV_POINT3DD* points) override;
    uint32_t GetNumPoints() override;
    tagOV_POINT3DD* GetData() override;
    void SetStyle(VECTOR_POINT_STYLE* style) override;
    void GetStyle(VECTOR_POINT_STYLE* style) override;

    // ---- polylines and polygons
    void SetNumSection(int) override {}
    void SetPolygonSize(int) override {}
    void Add(COV_RegionCmx*, int) override {}
    void Add(COV_PolygonD*, int) override {}
    void AddPolygon(COV_PolygonD*) override {}
    void AddRect(COV_Rect3DD*, int) override {}
    void SetPoints(int section, int count, tagOV_POINT3DD* points) override;
    void AddPoints(int, int, tagOV_POINT3DD*) override {}
    void InsertPoints(int, int, tagOV_POINT3DD*, uint32_t) override {}
    void RemovePoints(int, int, int*) override {}
    void CreateLineFromArc(COV_RectD*, COV_Point3DD, COV_Point3DD) override {}
    uint32_t GetNumSection() override;
    uint32_t GetNumPoints(int section) override;
    tagOV_POINT3DD* GetData(int section) override;
    // The vertices of a polyline's or polygon's section for reading: in place where the record
    // holds them aligned, else copied into `scratch` (resized to them), which spares a reader
    // the live copy of the whole region that GetData makes. Null when there is no such section.
    const tagOV_POINT3DD* ReadData(int section, std::vector<tagOV_POINT3DD>* scratch);
    COV_PolygonD* GetPolygon(int section) override;
    COV_RegionCmx* GetRegion() override;
    void SetStyle(VECTOR_LINE_STYLE* style) override;
    void SetStyle(uint32_t colour, uint32_t width) override;
    void GetStyle(VECTOR_LINE_STYLE* style) override;
    void SetStyle(VECTOR_POLYGON_STYLE* style) override;
    void GetStyle(VECTOR_POLYGON_STYLE* style) override;

    // ---- ellipses
    tagOV_RECT3DD* GetRect() override;
    void SetRect(tagOV_RECT3DD* rect) override;
    void SetStyle(VECTOR_ELLIPSE_STYLE* style) override;
    void GetStyle(VECTOR_ELLIPSE_STYLE* style) override;
    int HitTestLine(CPare*, double, COV_Point3DD*) override { return 0; }

    // ---- texts
    void SetText(const char*, int) override {}
    void AddText(const char*, int) override {}
    using Ckor_VectorText::AddText;
    using Ckor_VectorText::SetText;
    char* GetText() override;
    int GetLength() override;
    tagOV_POINT3DD GetTextPoint() override;
    void SetTextPoint(tagOV_POINT3DD point) override;
    void SetStyle(VECTOR_TEXT_STYLE* style) override;
    void GetStyle(VECTOR_TEXT_STYLE* style) override;

private:
    template <class T>
    T Get(size_t offset) const;
    template <class T>
    void Put(size_t offset, const T& value);
    // The colour, width or size, ground value, angle and flag fields of the kind.
    void PutDrawValues(uint32_t colour, int32_t pixel, double ground, const double* angle, int flag);
    void GetValuesWithStyle(uint32_t* colour, int32_t* pixel, double* ground, double* angle, int32_t* flag);
    size_t FlagOffset() const { return m_kind == OV_VECTOR_POINT || m_kind == OV_VECTOR_TEXT ? 128 : 120; }
    COV_RegionCmx* Copy();
    // The region of a polyline or polygon (found now when OpenChecked left it for later).
    const ov::RegionRecordView& Region();

    uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
    int m_kind = 0;
    bool m_writable = false;
    ov::VectorStyleHandles* m_styles = nullptr;
    ov::RegionRecordView m_region;
    bool m_regionPending = false;
    std::unique_ptr<COV_RegionCmx> m_copy;
    bool m_copied = false;
    std::atomic<uint64_t>* m_headerEdits = nullptr;
    ov::VectorStyleTally* m_tally = nullptr;
    bool m_styleOnly = false;
};
