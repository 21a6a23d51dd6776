/*
 * Lets a serialized vector record act as a live vector object without unpacking it: fields are
 * copied out of and into the record's bytes at fixed offsets, and most work branches on the
 * record's kind. A view is bound to borrowed memory by Open or OpenChecked, and until then most
 * calls do nothing or return zero. Geometry goes to shared helpers, with lines and polygons read
 * through a region view over the same bytes and unpacked into a cached copy when a caller needs
 * live rings. Styles are kept in the record as handles into a table, so setting one swaps handles
 * and getting one hands out a reference. Reads on a writable view may also bring the stored bound
 * up to date.
 */
#include "vector/VectorRecordView.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "styles/StyleObject.h"
#include "vector/VectorGeometry.h"
#include "vector/VectorItem.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectOps.h"

using namespace ov::vrec;

namespace {

// Tells whether a pointer may be used as a pointer to doubles. Code that hands out vertices in
// place depends on it, while the memcpy reads do not.
bool Aligned8(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % alignof(double) == 0;
}

// Where a ring's vertices start inside a validated region record, and how many there are.
bool RingVertices(const uint8_t* region, int section, size_t* offset, uint32_t* count)
{
    // The ring count lies at byte 76 of the region record and bounds the table of ring offsets
    // read next, so a section outside it is refused before any offset is touched.
    int32_t rings = 0;
    std::memcpy(&rings, region + 76, 4);
    if (section < 0 || section >= rings)
        return false;
    // The table after the region head has one 4-byte offset per ring, counted from the region's
    // start: section 2 is read 8 bytes into the table. The vertex count lies 64 bytes into the
    // ring, and the vertices follow the ring's own head.
    int32_t ringOffset = 0;
    std::memcpy(&ringOffset, region + COV_RegionCmx::kRecordHead + 4 * size_t(section), 4);
    std::memcpy(count, region + size_t(ringOffset) + 64, 4);
    *offset = size_t(ringOffset) + COV_PolygonD::kRecordHead;
    return true;
}

}  // namespace

namespace ov {

// Crosses from the vector interface to the kernel object base. The exact type test spares views
// the cost of dynamic_cast; every other class, one derived from the view included, takes the
// slower cast, which gives null when the object has no such base.
COV_Object* VectorKernelObject(Ckor_VectorObject* object)
{
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(CVectorRecordView))
        return static_cast<CVectorRecordView*>(object);
    return dynamic_cast<COV_Object*>(object);
}

// The same crossing in the other direction. Pointers to the two bases may differ in address, so a
// plain reinterpretation would not do.
Ckor_VectorObject* VectorObjectOf(COV_Object* object)
{
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(CVectorRecordView))
        return static_cast<CVectorRecordView*>(object);
    return dynamic_cast<Ckor_VectorObject*>(object);
}

}  // namespace ov

CVectorRecordView::CVectorRecordView()
    : COV_Object(OV_CLASS_VECTOR_OBJECT)
{
}
CVectorRecordView::~CVectorRecordView() = default;

// Copies the value out, so the offset needs no alignment. Neither the offset nor an open record is
// checked here; callers test m_bytes and the kind first.
template <class T>
T CVectorRecordView::Get(size_t offset) const
{
    T v;
    std::memcpy(&v, m_bytes + offset, sizeof v);
    return v;
}

// Callers must have checked that the record is open and, where it matters, writable. A field
// counts as searched by its starting offset alone.
template <class T>
void CVectorRecordView::Put(size_t offset, const T& value)
{
    // A write that changes what a search reads of the record (the common header, an ellipse's
    // rectangle) is counted; rewriting the same bytes (a bound brought up to date from the
    // geometry it already matches) is not.
    const bool searched = offset < kCommon || (m_kind == OV_VECTOR_ELLIPSE && offset < kEllipseFixed);
    // The comparison has to come before the copy below, as afterwards the old bytes are gone. The
    // counter is raised before the new bytes land.
    if (m_headerEdits && searched && std::memcmp(m_bytes + offset, &value, sizeof value) != 0)
        m_headerEdits->fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(m_bytes + offset, &value, sizeof value);
}

// Reads just enough of a record to filter it, without the full check that Open makes. On false,
// kind and bound are untouched, but size may already have been written.
bool ov::PeekVectorRecord(const uint8_t* record, size_t length, int* kind, double* size, COV_RectD* bound)
{
    if (!record || length < kCommon)
        return false;
    // The length test above covers the common header alone. Kinds whose rectangle lies beyond it
    // test the length again before reading: an ellipse needs 128 + 32 = 160 bytes.
    int32_t k = 0;
    std::memcpy(&k, record + kKind, 4);
    std::memcpy(size, record + kObjectSize, 8);
    double b[4];
    switch (k) {
    case OV_VECTOR_POINT:
    case OV_VECTOR_TEXT:
        std::memcpy(b, record + kBound, sizeof b);
        *bound = COV_RectD(b[0], b[1], b[2], b[3]);
        break;
    case OV_VECTOR_LINE:
    case OV_VECTOR_POLYGON:
        // The region's own rectangle, ordered as the region bound orders it.
        if (length < kLineFixed + 24 + sizeof b)
            return false;
        // The stored corners may be in either order. With 10, 0, 2, 5 the bound becomes left 2,
        // top 5, right 10, bottom 0, so top is the larger y.
        std::memcpy(b, record + kLineFixed + 24, sizeof b);
        *bound = COV_RectD(std::fmin(b[0], b[2]), std::fmax(b[1], b[3]), std::fmax(b[0], b[2]), std::fmin(b[1], b[3]));
        break;
    case OV_VECTOR_ELLIPSE:
        if (length < 128 + sizeof b)
            return false;
        std::memcpy(b, record + 128, sizeof b);
        *bound = COV_RectD(b[0], b[1], b[2], b[3]);
        break;
    default:
        return false;
    }
    *kind = k;
    return true;
}

// Binds the view to a record after checking it whole. The checked size must equal the given length
// exactly, so a record with bytes left over is refused. The start must be aligned because pointers
// into the record are handed out and the style handle is accessed atomically. A refused record
// leaves the view closed, since Close runs first.
bool CVectorRecordView::Open(uint8_t* record, size_t length, ov::VectorStyleHandles* styles, bool writable)
{
    Close();
    int kind = 0;
    ov::RegionRecordView region;
    if (!record || !Aligned8(record) || ov::CheckVectorRecord(record, length, &kind, &region) != int64_t(length))
        return false;
    m_bytes = record;
    m_length = length;
    m_kind = kind;
    m_writable = writable;
    m_styles = styles;
    if (kind == OV_VECTOR_LINE || kind == OV_VECTOR_POLYGON)
        m_region = region;
    return true;
}

// Binds without any check, for a record already known to pass the one in Open. The view is
// read-only, because Close cleared m_writable, though its style can still be replaced through
// SetStyle with a style object. Opening the region is put off until Region is called.
void CVectorRecordView::OpenChecked(uint8_t* record, size_t length, int kind, ov::VectorStyleHandles* styles)
{
    Close();
    m_bytes = record;
    m_length = length;
    m_kind = kind;
    m_styles = styles;
    m_regionPending = kind == OV_VECTOR_LINE || kind == OV_VECTOR_POLYGON;
}

// Opens the region on first use, so views that never look at geometry don't pay for it. The call
// changes the view, so threads sharing one view would race here.
const ov::RegionRecordView& CVectorRecordView::Region()
{
    if (m_regionPending) {
        // Cleared before opening, so the attempt is made once per record.
        m_regionPending = false;
        // The record opened whole before, so its region does (as the check found it).
        if (m_length > kLineFixed)
            m_region.Open(m_bytes + kLineFixed, m_length - kLineFixed);
    }
    return m_region;
}

// Forgets the record without freeing it, as its memory belongs to someone else. The edit counter
// and the tally are dropped too, so they must be set after opening, not before. The region copy
// object stays for reuse, and clearing m_copied makes the next Copy refill it.
void CVectorRecordView::Close()
{
    m_bytes = nullptr;
    m_length = 0;
    m_kind = 0;
    m_writable = false;
    m_styles = nullptr;
    m_region = ov::RegionRecordView();
    m_regionPending = false;
    m_copied = false;
    m_headerEdits = nullptr;
    m_tally = nullptr;
    m_styleOnly = false;
}

// Stores a raw handle without acquiring it or releasing the one it replaces; the caller keeps the
// table's counts right. SetStyle does that counting itself.
void CVectorRecordView::SetStyleHandle(uint32_t handle)
{
    if (m_bytes)
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_bytes + kStyle)).store(handle, std::memory_order_release);
}

int64_t CVectorRecordView::GetID()
{
    return m_bytes ? Get<int64_t>(kId) : 0;
}

// The style comes with a reference that the caller must release, as CopyTo and Serialize do. A
// view without a style table has no style to give.
COV_StyleObject* CVectorRecordView::GetStyle()
{
    return m_styles ? m_styles->Get(GetStyleHandle()) : nullptr;
}

// Swaps the record's handle for one that names the given style. It does not ask for a writable
// view, so a record bound by OpenChecked can be restyled too.
void CVectorRecordView::SetStyle(COV_StyleObject* style)
{
    if (!m_bytes || !m_styles)
        return;
    std::atomic_ref<uint32_t> slot(*reinterpret_cast<uint32_t*>(m_bytes + kStyle));
    // When the tally already has a handle for this style in this table, that handle is used
    // without an Acquire per record, and the handle it displaces is passed to the tally.
    if (m_tally && m_tally->Table() == m_styles && m_tally->Style() == style) {
        // A record that has the style already is not written: an exchange would wait for every
        // store before it (the undo snapshot just taken) to land.
        if (slot.load(std::memory_order_acquire) != m_tally->Handle())
            m_tally->Replaced(slot.exchange(m_tally->Handle(), std::memory_order_acq_rel));
        return;
    }
    // The new handle is acquired before the old one is released: if both name the same style, the
    // reverse order could drop its last count in between.
    const uint32_t fresh = m_styles->Acquire(style);
    // The exchange gives each displaced handle to exactly one caller, so two threads restyling the
    // same record cannot both release it. Handle 0 stands for no style and is not released.
    const uint32_t old = slot.exchange(fresh, std::memory_order_acq_rel);
    if (old)
        m_styles->Release(old);
}

int CVectorRecordView::Draw(Ckor_View* view, Ckor_MemoryDC* target, Ckor_Vector* layer, int mode)
{
    return DrawData(view, ov::vops::LayerDataOf(layer), target, mode);
}

int CVectorRecordView::HitTestBoundRect(Ckor_View* view, COV_Point3DD* point)
{
    return ov::vops::HitTestBoundRect(this, view, point);
}

void CVectorRecordView::GetDrawItemRect(Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag)
{
    ov::vops::GetDrawItemRect(this, view, target, out, flag);
}

int CVectorRecordView::IsPointBelongScreen(Ckor_View* view, ov::POINT* client, int tolerance)
{
    return ov::vops::IsPointBelongScreen(this, view, client, tolerance);
}

// Returns nonzero when the point touches the object. A point set is scanned in order and stops at
// the first point whose box of the given tolerance holds it.
int CVectorRecordView::IsPointBelong(COV_Point3DD* point, double tolerance)
{
    if (!m_bytes || !point)
        return 0;
    switch (m_kind) {
    case OV_VECTOR_POINT: {
        const ov::vgeo::PointRun run{m_bytes + kPointFixed, Get<uint32_t>(132)};
        for (uint32_t i = 0; i < run.count; ++i)
            if (ov::vgeo::InBox(run[i], *point, tolerance))
                return 1;
        return 0;
    }
    case OV_VECTOR_LINE: return ov::vgeo::LineBelong(Region(), *point, tolerance);
    // The tolerance has no effect for polygons, and z is ignored.
    case OV_VECTOR_POLYGON: return Region().PointBelongRegion(point->x, point->y);
    case OV_VECTOR_ELLIPSE: return ov::vgeo::EllipseBelong(Get<tagOV_RECT3DD>(128), *point, tolerance);
    case OV_VECTOR_TEXT: return ov::vgeo::InBox(Get<tagOV_POINT3DD>(144), *point, tolerance) ? 1 : 0;
    default: return 0;
    }
}

// Gives the bound, starting from the stored one. Lines, polygons and ellipses take it from their
// geometry on every call; point sets and texts do so on recompute, and otherwise trust what is
// stored.
void CVectorRecordView::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (!m_bytes)
        return;
    COV_Rect3DD b;
    b.left = Get<double>(kBound);
    b.top = Get<double>(kBound + 8);
    b.right = Get<double>(kBound + 16);
    b.bottom = Get<double>(kBound + 24);
    b.zTop = Get<double>(kBound + 32);
    b.zBottom = Get<double>(kBound + 40);
    switch (m_kind) {
    case OV_VECTOR_POINT:
        if (recompute)
            ov::vgeo::PointsBound({m_bytes + kPointFixed, Get<uint32_t>(132)}, &b);
        break;
    case OV_VECTOR_LINE:
    case OV_VECTOR_POLYGON:
        ov::vgeo::RegionBound(Region(), &b);
        break;
    case OV_VECTOR_ELLIPSE: {
        // Normalizing works on a local copy: the ellipse's own rectangle at 128 keeps its corner
        // order, and only the bound is ordered.
        COV_Rect3DD r(Get<tagOV_RECT3DD>(128));
        if (recompute)
            r.NormalizeGeoRect();
        b = r;
        break;
    }
    case OV_VECTOR_TEXT:
        if (recompute) {
            const tagOV_POINT3DD p = Get<tagOV_POINT3DD>(144);
            // A text's bound is a square around its anchor with the ground size as its side: size
            // 10 at (100, 50) gives left 95, right 105, top 55, bottom 45. The stored z range is
            // kept.
            const double h = Get<double>(112) / 2.0;
            b.left = p.x - h;
            b.right = p.x + h;
            b.top = p.y + h;
            b.bottom = p.y - h;
        }
        break;
    default:
        break;
    }
    // A getter that writes: the stored bound is brought into line with the geometry. A point set
    // without recompute is skipped, since its values have just been read from the same place.
    if (m_writable && (recompute || m_kind != OV_VECTOR_POINT)) {
        const double values[6] = {b.left, b.top, b.right, b.bottom, b.zTop, b.zBottom};
        Put(kBound, values);
    }
    if (out)
        *out = b;
}

// The given bound lasts for point sets and texts. For the other kinds UpdateScale asks
// GetBoundRect, which derives the bound from the geometry again and stores that instead.
void CVectorRecordView::SetBoundRect(COV_Rect3DD rect)
{
    if (!m_bytes || !m_writable)
        return;
    const double values[6] = {rect.left, rect.top, rect.right, rect.bottom, rect.zTop, rect.zBottom};
    Put(kBound, values);
    UpdateScale();
}

// Finds the vertex near a point. What section, node and hit contain afterwards depends on the
// kind; a text leaves all three as they were.
int CVectorRecordView::HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node,
                                    COV_Point3DD* hit)
{
    if (!m_bytes || !point)
        return 0;
    switch (m_kind) {
    case OV_VECTOR_POINT: {
        if (!node)
            return 0;
        const ov::vgeo::PointRun run{m_bytes + kPointFixed, Get<uint32_t>(132)};
        // For point sets node is both input and output: the search starts at its value, so passing
        // the last hit plus one finds the next. A negative value such as -1 starts at 0.
        for (uint32_t i = uint32_t(std::max(*node, 0)); i < run.count; ++i) {
            if (ov::vgeo::InBox(run[i], *point, tolerance)) {
                *node = static_cast<int>(i);
                if (hit)
                    *hit = run[i];
                return 1;
            }
        }
        return 0;
    }
    case OV_VECTOR_LINE:
    case OV_VECTOR_POLYGON:
        return Region().HitTestPoint(point, tolerance, section, node, hit);
    // An ellipse has no vertices to name, so the outputs are zeroed before the test, on a miss as
    // well.
    case OV_VECTOR_ELLIPSE:
        if (section)
            *section = 0;
        if (node)
            *node = 0;
        if (hit)
            *hit = COV_Point3DD(0.0, 0.0, 0.0);
        return IsPointBelong(point, tolerance);
    case OV_VECTOR_TEXT:
        return IsPointBelong(point, tolerance);
    default:
        return 0;
    }
}

int CVectorRecordView::HitTestLine(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit)
{
    if (!m_bytes || !point || (m_kind != OV_VECTOR_LINE && m_kind != OV_VECTOR_POLYGON))
        return 0;
    return Region().HitTestLine(point, tolerance, section, node, hit);
}

// Moves the object in place. For a point set the stored bound is left alone, so GetBoundRect with
// recompute must follow; an ellipse's bound follows its rectangle at the next GetBoundRect.
void CVectorRecordView::Offest(COV_Point3DD shift)
{
    if (!m_bytes || !m_writable)
        return;
    switch (m_kind) {
    case OV_VECTOR_POINT: {
        const uint32_t n = Get<uint32_t>(132);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = kPointFixed + size_t(i) * sizeof(tagOV_POINT3DD);
            tagOV_POINT3DD p = Get<tagOV_POINT3DD>(at);
            p.x += shift.x;
            p.y += shift.y;
            p.z += shift.z;
            Put(at, p);
        }
        break;
    }
    case OV_VECTOR_ELLIPSE: {
        tagOV_RECT3DD r = Get<tagOV_RECT3DD>(128);
        r.left += shift.x;
        r.right += shift.x;
        r.top += shift.y;
        r.bottom += shift.y;
        r.zBottom += shift.z;
        r.zTop += shift.z;
        Put(128, r);
        break;
    }
    case OV_VECTOR_TEXT: {
        tagOV_POINT3DD p = Get<tagOV_POINT3DD>(144);
        p.x += shift.x;
        p.y += shift.y;
        p.z += shift.z;
        Put(144, p);
        COV_Rect3DD b;
        // The bound must be read without recompute, because the anchor has already moved. For size
        // 10 and an anchor going from x 100 to 110, recomputing would give left 105 and the shift
        // below would make it 115 instead of 105.
        GetBoundRect(&b, 0);
        b += shift;
        const double values[6] = {b.left, b.top, b.right, b.bottom, b.zTop, b.zBottom};
        Put(kBound, values);
        break;
    }
    default:
        // A region's vertices are moved by replacing the object.
        break;
    }
}

// Point sets, texts and a closed view measure zero in both, and a line has length alone. Either
// output may be null.
void CVectorRecordView::GetMeasures(double* length, double* area)
{
    double l = 0.0;
    double a = 0.0;
    if (m_bytes) {
        if (m_kind == OV_VECTOR_LINE) {
            l = ov::vgeo::LineLength(Region());
        } else if (m_kind == OV_VECTOR_POLYGON) {
            ov::vgeo::PolygonMeasures(Region(), &l, &a);
        } else if (m_kind == OV_VECTOR_ELLIPSE) {
            COV_Rect3DD b;
            GetBoundRect(&b, 0);
            ov::vgeo::EllipseMeasures(b, &l, &a);
        }
    }
    if (length)
        *length = l;
    if (area)
        *area = a;
}

// The object size is the diagonal of the bound, and zero for a point set whatever its extent. It
// should be called after the bound is current.
void CVectorRecordView::UpdateScale()
{
    if (!m_bytes || !m_writable)
        return;
    double size = 0.0;
    if (m_kind != OV_VECTOR_POINT) {
        COV_Rect3DD b;
        GetBoundRect(&b, 0);
        size = ov::vgeo::Diagonal(b);
    }
    Put(kObjectSize, size);
}

// Carries over the common header and the style, not the geometry or the draw values, and only to a
// target of the same kind.
void CVectorRecordView::CopyTo(Ckor_VectorObject* target)
{
    if (!m_bytes || !target || target == this || target->GetType() != m_kind)
        return;
    ov::VectorCommon common;
    GetCommon(&common);
    COV_StyleObject* style = GetStyle();
    // The GUID comes from the style the handle names now, because swapping a handle in SetStyle
    // leaves the GUID in the record as it was.
    if (style)
        style->GetGuid(&common.guid);
    target->SetCommon(common);
    target->SetStyle(style);
    if (style)
        style->Release();
}

int CVectorRecordView::GetRecordSize()
{
    return m_bytes ? Get<int32_t>(kRecordSize) : 0;
}

// With read set, this answers for the record passed in, not for the viewed one, and gives 0 if too
// few bytes are there to hold the size field. Otherwise it gives the viewed record's length.
int64_t CVectorRecordView::GetSerializeSize(const void* record, int read, size_t length)
{
    if (record && read) {
        if (length < kRecordSize + 4)
            return 0;
        int32_t n;
        std::memcpy(&n, static_cast<const uint8_t*>(record) + kRecordSize, 4);
        return n;
    }
    return int64_t(m_length);
}

// A null buffer asks for the size needed, so callers can measure, allocate and call again. Reading
// is refused, since a view takes its record through Open; a buffer that is too short also yields
// 0.
int64_t CVectorRecordView::Serialize(void* buffer, int read, size_t length)
{
    if (!m_bytes)
        return 0;
    if (!buffer)
        return int64_t(m_length);
    if (read || length < m_length)
        return 0;
    COV_StyleObject* style = GetStyle();
    const int64_t written = SerializeWithStyle(buffer, length, style);
    if (style)
        style->Release();
    return written;
}

// Writes the record with a style the caller already holds, saving the table lookup and reference
// that Serialize needs. The style is borrowed and not released.
int64_t CVectorRecordView::SerializeWithStyle(void* buffer, size_t length, COV_StyleObject* style)
{
    if (!m_bytes || !buffer || length < m_length)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // The copy is patched, not the record. The type word and the handle are blanked, as a handle
    // means something only with its table, and the GUID identifies the style instead. Without a
    // style the record's own GUID stays.
    std::memcpy(out, m_bytes, m_length);
    const uint32_t zero = 0;
    std::memcpy(out + kTypeWord, &zero, 4);
    std::memcpy(out + kStyle, &zero, 4);
    if (style) {
        ov::GUID g;
        style->GetGuid(&g);
        std::memcpy(out + kGuid, &g, sizeof g);
    }
    return int64_t(m_length);
}

// On a closed view the output is left as it was. The bound goes through GetBoundRect, so it can
// differ from the stored bytes, and a writable record may be updated on the way.
void CVectorRecordView::GetCommon(ov::VectorCommon* out)
{
    if (!out || !m_bytes)
        return;
    out->classId = Get<int32_t>(kClassId);
    out->id = Get<int64_t>(kId);
    out->recordSize = Get<int32_t>(kRecordSize);
    out->kind = m_kind;
    GetBoundRect(&out->bound, 0);
    out->objectSize = Get<double>(kObjectSize);
    out->guid = Get<ov::GUID>(kGuid);
}

void CVectorRecordView::SetCommon(const ov::VectorCommon& common)
{
    // The record's size and kind stay: they describe its bytes.
    if (!m_bytes || !m_writable)
        return;
    Put(kClassId, common.classId);
    Put(kId, common.id);
    const double values[6] = {common.bound.left,   common.bound.top,  common.bound.right,
                              common.bound.bottom, common.bound.zTop, common.bound.zBottom};
    Put(kBound, values);
    Put(kObjectSize, common.objectSize);
    Put(kGuid, common.guid);
}

int CVectorRecordView::DrawData(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode)
{
    return ov::vops::Draw(this, view, data, target, mode, nullptr, nullptr);
}

// A null style is refused because null is what DrawData passes to the same drawing code when no
// style is imposed.
int CVectorRecordView::DrawStyled(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode,
                                  COV_StyleObject* style, const VECTOR_DRAW_PARAMETERS* parameters)
{
    if (!style)
        return 0;
    return ov::vops::Draw(this, view, data, target, mode, style, parameters);
}

void CVectorRecordView::DrawLabel(Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
                                  COV_StyleText* style)
{
    ov::vops::DrawLabel(this, view, target, text, length, style);
}

// The angle is read for point sets and texts and given as 0 for the rest. The flag's place depends
// on the kind, and any nonzero byte is reported as 1.
void CVectorRecordView::GetDrawValues(VECTOR_DRAW_PARAMETERS* out)
{
    if (!out || !m_bytes)
        return;
    out->colour = Get<uint32_t>(104);
    out->pixel = Get<int32_t>(108);
    out->ground = Get<double>(112);
    out->angle = m_kind == OV_VECTOR_POINT || m_kind == OV_VECTOR_TEXT ? Get<double>(120) : 0.0;
    out->groundFlag = m_bytes[FlagOffset()] ? 1 : 0;
}

// The caller must have checked for an open, writable record. A null angle leaves the bytes at 120
// untouched, which kinds without an angle depend on.
void CVectorRecordView::PutDrawValues(uint32_t colour, int32_t pixel, double ground, const double* angle, int flag)
{
    Put<uint32_t>(104, colour);
    Put<int32_t>(108, pixel);
    Put<double>(112, ground);
    if (angle)
        Put<double>(120, *angle);
    m_bytes[FlagOffset()] = flag ? 1 : 0;
}

// Puts saved style fields back, refusing fields taken from another kind because the angle and the
// flag are laid out by kind.
bool CVectorRecordView::PutStyleFields(const ov::VectorStyleFields& fields, COV_StyleObject* style)
{
    if (!m_bytes || !m_writable || fields.kind != m_kind)
        return false;
    uint32_t colour;
    int32_t pixel;
    double ground;
    // The saved values are packed as 4 bytes of colour, 4 of pixel size and 8 of ground size, 16
    // in all, matching offsets 104, 108 and 112 in the record.
    std::memcpy(&colour, fields.values, 4);
    std::memcpy(&pixel, fields.values + 4, 4);
    std::memcpy(&ground, fields.values + 8, 8);
    Put<uint32_t>(104, colour);
    Put<int32_t>(108, pixel);
    Put<double>(112, ground);
    if (m_kind == OV_VECTOR_POINT || m_kind == OV_VECTOR_TEXT)
        Put<double>(120, fields.angle);
    // The flag byte as it stood, not brought to 0 or 1.
    Put<uint8_t>(FlagOffset(), fields.flag);
    SetStyle(style);
    return true;
}

// Needs an open record, since GetDrawValues fills nothing on a closed one. Every output but the
// angle must be non-null.
void CVectorRecordView::GetValuesWithStyle(uint32_t* colour, int32_t* pixel, double* ground, double* angle,
                                           int32_t* flag)
{
    VECTOR_DRAW_PARAMETERS v;
    GetDrawValues(&v);
    *colour = v.colour;
    *pixel = v.pixel;
    *ground = v.ground;
    if (angle)
        *angle = v.angle;
    *flag = v.groundFlag;
}

// ---------------------------------------------------------------- point sets

void CVectorRecordView::SetPoints(int count, tagOV_POINT3DD* points)
{
    // The count must match the stored one, because the record cannot grow or shrink in place. The
    // bound is not touched; a recompute brings it up to date.
    if (!m_bytes || !m_writable || m_kind != OV_VECTOR_POINT || !points || count < 0 ||
        uint32_t(count) != Get<uint32_t>(132))
        return;
    std::memcpy(m_bytes + kPointFixed, points, sizeof(tagOV_POINT3DD) * size_t(count));
}

uint32_t CVectorRecordView::GetNumPoints()
{
    return m_bytes && m_kind == OV_VECTOR_POINT ? Get<uint32_t>(132) : 0;
}

// Points straight into the record, so it is valid only while that memory stays, and writing
// through it changes the record.
tagOV_POINT3DD* CVectorRecordView::GetData()
{
    if (!m_bytes || m_kind != OV_VECTOR_POINT)
        return nullptr;
    return reinterpret_cast<tagOV_POINT3DD*>(m_bytes + kPointFixed);
}

void CVectorRecordView::SetStyle(VECTOR_POINT_STYLE* style)
{
    if (!style || !m_bytes || !m_writable)
        return;
    PutDrawValues(style->colour, style->size, style->groundSize, &style->angle, style->groundFlag);
    // The cast picks the overload that swaps the handle, not one of those taking a style
    // structure.
    SetStyle(static_cast<COV_StyleObject*>(style->style));
}

void CVectorRecordView::GetStyle(VECTOR_POINT_STYLE* style)
{
    if (!style || !m_bytes)
        return;
    GetValuesWithStyle(&style->colour, &style->size, &style->groundSize, &style->angle, &style->groundFlag);
    COV_StyleObject* s = GetStyle();
    style->style = s ? s->GetStyleMarker() : nullptr;
    // The reference from GetStyle passes to the caller together with the marker. If the style is
    // not a marker the caller gets null and could not release it, so it is released here.
    if (s && !style->style)
        s->Release();
}

// ---------------------------------------------------------------- polylines and polygons

COV_RegionCmx* CVectorRecordView::Copy()
{
    // Unpacks the region into an object the view owns, once per record until something clears
    // m_copied. A failed unpacking leaves an empty region and is not tried again. Edits to the
    // copy are not written back to the record.
    if (!m_bytes || (m_kind != OV_VECTOR_LINE && m_kind != OV_VECTOR_POLYGON))
        return nullptr;
    if (!m_copied) {
        if (!m_copy)
            m_copy = std::make_unique<COV_RegionCmx>();
        if (Region().CopyTo(*m_copy) <= 0)
            m_copy->Clear();
        m_copied = true;
    }
    return m_copy.get();
}

void CVectorRecordView::SetPoints(int section, int count, tagOV_POINT3DD* points)
{
    if (!m_bytes || !m_writable || !points || count < 0 || (m_kind != OV_VECTOR_LINE && m_kind != OV_VECTOR_POLYGON))
        return;
    size_t offset = 0;
    uint32_t n = 0;
    if (!RingVertices(m_bytes + kLineFixed, section, &offset, &n))
        return;
    // The ring keeps its vertex count: five points given to a ring of three write three, and two
    // given to it leave the third vertex as it was.
    const uint32_t k = std::min(uint32_t(count), n);
    std::memcpy(m_bytes + kLineFixed + offset, points, sizeof(tagOV_POINT3DD) * k);
    // The unpacked copy no longer matches the record, so the next Copy must fill it again.
    m_copied = false;
}

uint32_t CVectorRecordView::GetNumSection()
{
    return m_bytes && (m_kind == OV_VECTOR_LINE || m_kind == OV_VECTOR_POLYGON)
               ? uint32_t(Region().GetPolygonSize())
               : 0;
}

uint32_t CVectorRecordView::GetNumPoints(int section)
{
    if (section < 0 || uint32_t(section) >= GetNumSection())
        return 0;
    // The region opened whole, its rings checked: the ring's count is read where it lies, not
    // through a view of the ring opened and checked again at every call.
    size_t offset = 0;
    uint32_t n = 0;
    return RingVertices(m_bytes + kLineFixed, section, &offset, &n) ? n : 0;
}

// Where the pointer leads depends on alignment. An aligned ring is given in place, so writes reach
// the record; otherwise the pointer is into the view's copy and writes stay there.
tagOV_POINT3DD* CVectorRecordView::GetData(int section)
{
    if (section < 0 || uint32_t(section) >= GetNumSection())
        return nullptr;
    size_t offset = 0;
    uint32_t n = 0;
    if (RingVertices(m_bytes + kLineFixed, section, &offset, &n) && Aligned8(m_bytes + kLineFixed + offset))
        return reinterpret_cast<tagOV_POINT3DD*>(m_bytes + kLineFixed + offset);
    COV_RegionCmx* copy = Copy();
    COV_PolygonD* ring = copy ? copy->GetPolygon(section) : nullptr;
    return ring ? ring->GetData() : nullptr;
}

// The reading counterpart of GetData: an unaligned ring is copied alone into the caller's scratch
// instead of unpacking the whole region. The result then lasts until the scratch is changed.
const tagOV_POINT3DD* CVectorRecordView::ReadData(int section, std::vector<tagOV_POINT3DD>* scratch)
{
    if (section < 0 || uint32_t(section) >= GetNumSection() || !scratch)
        return nullptr;
    size_t offset = 0;
    uint32_t n = 0;
    if (!RingVertices(m_bytes + kLineFixed, section, &offset, &n))
        return nullptr;
    const uint8_t* at = m_bytes + kLineFixed + offset;
    if (Aligned8(at))
        return reinterpret_cast<const tagOV_POINT3DD*>(at);
    if (m_copied && m_copy) {
        // The live copy made already is what GetData hands out.
        COV_PolygonD* ring = m_copy->GetPolygon(section);
        return ring ? ring->GetData() : nullptr;
    }
    // An empty ring leaves the scratch empty, and its data pointer may then be null, so null does
    // not by itself mean failure; GetNumPoints tells the two apart.
    scratch->resize(n);
    if (n > 0)
        std::memcpy(scratch->data(), at, sizeof(tagOV_POINT3DD) * n);
    return scratch->data();
}

COV_PolygonD* CVectorRecordView::GetPolygon(int section)
{
    COV_RegionCmx* copy = Copy();
    return copy ? copy->GetPolygon(section) : nullptr;
}

// The region stays the view's property, and its contents change when the view is bound to another
// record and copied again.
COV_RegionCmx* CVectorRecordView::GetRegion()
{
    return Copy();
}

void CVectorRecordView::SetStyle(VECTOR_LINE_STYLE* style)
{
    if (!style || !m_bytes || !m_writable)
        return;
    PutDrawValues(style->colour, style->width, style->groundWidth, nullptr, style->groundFlag);
    SetStyle(static_cast<COV_StyleObject*>(style->style));
}

// Changes colour and pixel width alone; the ground width, the flag and the style handle keep their
// values.
void CVectorRecordView::SetStyle(uint32_t colour, uint32_t width)
{
    if (!m_bytes || !m_writable)
        return;
    Put<uint32_t>(104, colour);
    Put<int32_t>(108, int32_t(width));
}

void CVectorRecordView::GetStyle(VECTOR_LINE_STYLE* style)
{
    if (!style || !m_bytes)
        return;
    GetValuesWithStyle(&style->colour, &style->width, &style->groundWidth, nullptr, &style->groundFlag);
    COV_StyleObject* s = GetStyle();
    style->style = s ? s->GetStyleLine() : nullptr;
    // As with point sets, the reference is handed on only with a line style, and dropped here when
    // the style is of another sort.
    if (s && !style->style)
        s->Release();
}

void CVectorRecordView::SetStyle(VECTOR_POLYGON_STYLE* style)
{
    if (!style || !m_bytes || !m_writable)
        return;
    PutDrawValues(style->colour, style->width, style->groundWidth, nullptr, style->groundFlag);
    SetStyle(static_cast<COV_StyleObject*>(style->style));
}

void CVectorRecordView::GetStyle(VECTOR_POLYGON_STYLE* style)
{
    if (!style || !m_bytes)
        return;
    GetValuesWithStyle(&style->colour, &style->width, &style->groundWidth, nullptr, &style->groundFlag);
    COV_StyleObject* s = GetStyle();
    style->style = s ? s->GetStylePolygon() : nullptr;
    if (s && !style->style)
        s->Release();
}

// ---------------------------------------------------------------- ellipses

tagOV_RECT3DD* CVectorRecordView::GetRect()
{
    // Gives the rectangle in place. Edits through this pointer are not seen by the edit counter,
    // while SetRect writes through Put and is counted.
    if (!m_bytes || m_kind != OV_VECTOR_ELLIPSE)
        return nullptr;
    return reinterpret_cast<tagOV_RECT3DD*>(m_bytes + 128);
}

void CVectorRecordView::SetRect(tagOV_RECT3DD* rect)
{
    if (rect && m_bytes && m_writable && m_kind == OV_VECTOR_ELLIPSE)
        Put(128, *rect);
}

void CVectorRecordView::SetStyle(VECTOR_ELLIPSE_STYLE* style)
{
    if (!style || !m_bytes || !m_writable)
        return;
    PutDrawValues(style->colour, style->width, style->groundWidth, nullptr, style->groundFlag);
    SetStyle(static_cast<COV_StyleObject*>(style->style));
}

void CVectorRecordView::GetStyle(VECTOR_ELLIPSE_STYLE* style)
{
    if (!style || !m_bytes)
        return;
    GetValuesWithStyle(&style->colour, &style->width, &style->groundWidth, nullptr, &style->groundFlag);
    COV_StyleObject* s = GetStyle();
    // Ellipses share the polygon style, so the same style object can serve both kinds.
    style->style = s ? s->GetStylePolygon() : nullptr;
    if (s && !style->style)
        s->Release();
}

// ---------------------------------------------------------------- texts

char* CVectorRecordView::GetText()
{
    if (!m_bytes || m_kind != OV_VECTOR_TEXT)
        return nullptr;
    return reinterpret_cast<char*>(m_bytes + kTextFixed);
}

int CVectorRecordView::GetLength()
{
    return m_bytes && m_kind == OV_VECTOR_TEXT ? Get<int32_t>(136) : 0;
}

// Other kinds and a closed view give the origin, which looks the same as a text placed there, so
// check the kind first where it matters.
tagOV_POINT3DD CVectorRecordView::GetTextPoint()
{
    if (!m_bytes || m_kind != OV_VECTOR_TEXT)
        return tagOV_POINT3DD{0.0, 0.0, 0.0};
    return Get<tagOV_POINT3DD>(144);
}

// Moves the anchor and leaves the stored bound behind until GetBoundRect is called with recompute;
// Offest moves both.
void CVectorRecordView::SetTextPoint(tagOV_POINT3DD point)
{
    if (m_bytes && m_writable && m_kind == OV_VECTOR_TEXT)
        Put(144, point);
}

void CVectorRecordView::SetStyle(VECTOR_TEXT_STYLE* style)
{
    if (!style || !m_bytes || !m_writable)
        return;
    PutDrawValues(style->colour, style->size, style->groundSize, &style->angle, style->groundFlag);
    SetStyle(static_cast<COV_StyleObject*>(style->style));
}

// The caller owns a reference whenever style->style comes back non-null, and must release it.
void CVectorRecordView::GetStyle(VECTOR_TEXT_STYLE* style)
{
    if (!style || !m_bytes)
        return;
    GetValuesWithStyle(&style->colour, &style->size, &style->groundSize, &style->angle, &style->groundFlag);
    COV_StyleObject* s = GetStyle();
    style->style = s ? s->GetStyleText() : nullptr;
    if (s && !style->style)
        s->Release();
}
