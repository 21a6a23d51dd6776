#include "vector/VectorItem.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "core/PolygonD.h"
#include "core/RegionRecord.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/VectorGeometry.h"
#include "vector/VectorObjectOps.h"

namespace {

using namespace ov::vrec;

template <class T>
T FieldAt(const uint8_t* record, size_t offset)
{
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

template <class T>
void PutField(uint8_t* record, size_t offset, const T& value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// The region record of a polyline or polygon that has none yet: the empty region.
const COV_RegionCmx& EmptyRegion()
{
    static const COV_RegionCmx empty;
    return empty;
}

int64_t RegionRecordSize(const COV_RegionCmx* region)
{
    return (region ? region : &EmptyRegion())->GetSerializeSize();
}

}  // namespace

namespace ov {

int64_t CheckVectorRecord(const void* record, size_t length, int* kindOut, RegionRecordView* regionOut)
{
    if (!record || length < kCommon)
        return 0;
    const auto* b = static_cast<const uint8_t*>(record);
    const int32_t size = FieldAt<int32_t>(b, kRecordSize);
    const int32_t kind = FieldAt<int32_t>(b, kKind);
    if (size < int32_t(kCommon) || static_cast<uint64_t>(size) > length)
        return 0;
    int64_t need = 0;
    switch (kind) {
    case OV_VECTOR_POINT: {
        if (size < int32_t(kPointFixed))
            return 0;
        const uint32_t count = FieldAt<uint32_t>(b, 132);
        need = int64_t(kPointFixed) + int64_t(sizeof(tagOV_POINT3DD)) * count;
        break;
    }
    case OV_VECTOR_LINE:
    case OV_VECTOR_POLYGON: {
        if (size < int32_t(kLineFixed) + int32_t(COV_RegionCmx::kRecordHead))
            return 0;
        RegionRecordView view;
        const int64_t used = view.Open(b + kLineFixed, size_t(size) - kLineFixed);
        if (used <= 0 || view.GetTotalSize() != uint64_t(used))
            return 0;
        need = int64_t(kLineFixed) + used;
        if (regionOut)
            *regionOut = view;
        break;
    }
    case OV_VECTOR_ELLIPSE:
        need = int64_t(kEllipseFixed);
        break;
    case OV_VECTOR_TEXT: {
        if (size < int32_t(kTextFixed) + 1)
            return 0;
        const int32_t n = FieldAt<int32_t>(b, 136);
        if (n < 0 || n > kMaxText)
            return 0;
        need = int64_t(kTextFixed) + n + 1;
        if (need == size && b[kTextFixed + size_t(n)] != 0)
            return 0;
        break;
    }
    default:
        return 0;
    }
    if (need != size)
        return 0;
    if (kindOut)
        *kindOut = kind;
    return size;
}

}  // namespace ov

Ckor_VectorObject* CreateVectorItem(int kind)
{
    switch (kind) {
    case OV_VECTOR_POINT: return new CVectorItemPoint;
    case OV_VECTOR_LINE: return new CVectorItemLine;
    case OV_VECTOR_POLYGON: return new CVectorItemPolygon;
    case OV_VECTOR_ELLIPSE: return new CVectorItemEllipse;
    case OV_VECTOR_TEXT: return new CVectorItemText;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- common part

CVectorItemObject::CVectorItemObject(int kind)
    : COV_Object(OV_CLASS_VECTOR_OBJECT)
    , m_kind(kind)
{
}

CVectorItemObject::~CVectorItemObject()
{
    if (m_style)
        m_style->Release();
}

COV_StyleObject* CVectorItemObject::GetStyle()
{
    if (m_style)
        m_style->AddRef();
    return m_style;
}

void CVectorItemObject::SetStyle(COV_StyleObject* style)
{
    if (style)
        style->AddRef();
    COV_StyleObject* old = m_style;
    m_style = style;
    if (old)
        old->Release();
}

int CVectorItemObject::Draw(Ckor_View* view, Ckor_MemoryDC* target, Ckor_Vector* layer, int mode)
{
    return DrawData(view, ov::vops::LayerDataOf(layer), target, mode);
}

int CVectorItemObject::HitTestBoundRect(Ckor_View* view, COV_Point3DD* point)
{
    return ov::vops::HitTestBoundRect(this, view, point);
}

void CVectorItemObject::GetDrawItemRect(Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag)
{
    ov::vops::GetDrawItemRect(this, view, target, out, flag);
}

int CVectorItemObject::IsPointBelongScreen(Ckor_View* view, ov::POINT* client, int tolerance)
{
    return ov::vops::IsPointBelongScreen(this, view, client, tolerance);
}

void CVectorItemObject::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (out && !recompute)
        *out = m_bound;
}

void CVectorItemObject::SetBoundRect(COV_Rect3DD rect)
{
    m_bound = rect;
    UpdateScale();
}

void CVectorItemObject::GetMeasures(double* length, double* area)
{
    if (length)
        *length = 0.0;
    if (area)
        *area = 0.0;
}

void CVectorItemObject::UpdateScale()
{
    if (m_kind == 0 || m_kind == OV_VECTOR_POINT) {
        m_size = 0.0;
        return;
    }
    COV_Rect3DD r;
    GetBoundRect(&r, 0);
    m_size = ov::vgeo::Diagonal(r);
}

void CVectorItemObject::CopyTo(Ckor_VectorObject* target)
{
    if (!target || target == this || target->GetType() != GetType())
        return;
    ov::VectorCommon common;
    GetCommon(&common);
    if (m_style) {
        ov::GUID g;
        m_style->GetGuid(&g);
        common.guid = g;
    }
    target->SetCommon(common);
    target->SetStyle(m_style);
}

int CVectorItemObject::GetRecordSize()
{
    const int64_t n = RecordSize();
    return n > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int>(n);
}

int64_t CVectorItemObject::GetSerializeSize(const void* record, int read, size_t length)
{
    if (record && read) {
        if (length < kRecordSize + 4)
            return 0;
        return FieldAt<int32_t>(static_cast<const uint8_t*>(record), kRecordSize);
    }
    return RecordSize();
}

int64_t CVectorItemObject::Serialize(void* buffer, int read, size_t length)
{
    if (!buffer) {
        const int64_t n = RecordSize();
        m_recordSize = n > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(n);
        return n;
    }
    if (!read) {
        const int64_t n = RecordSize();
        if (n > std::numeric_limits<int32_t>::max() || uint64_t(n) > length)
            return 0;
        m_recordSize = static_cast<int32_t>(n);
        if (m_style)
            m_style->GetGuid(&m_guid);
        ov::ByteWriter w(buffer, length);
        // The common part is laid out at its fixed offsets in one claim (which zeroes it: the
        // words at 0, kStyle and 100 stay zero) rather than field by field through the writer,
        // each with a check of its own; every object stored passes here.
        static_assert(sizeof(m_guid) == 16 && sizeof(m_id) == 8 && sizeof(m_kind) == 4);
        uint8_t* head = w.Claim(kCommon);
        if (!head)
            return 0;
        PutField(head, kClassId, m_classId);
        PutField(head, kId, m_id);
        PutField(head, kRecordSize, m_recordSize);
        PutField(head, kKind, m_kind);
        PutField(head, kBound, m_bound.left);
        PutField(head, kBound + 8, m_bound.top);
        PutField(head, kBound + 16, m_bound.right);
        PutField(head, kBound + 24, m_bound.bottom);
        PutField(head, kBound + 32, m_bound.zTop);
        PutField(head, kBound + 40, m_bound.zBottom);
        PutField(head, kObjectSize, m_size);
        PutField(head, kGuid, m_guid);
        if (!WriteKind(w) || !w.Ok() || int64_t(w.Position()) != n)
            return 0;
        return n;
    }
    // Reading: the record is checked whole before anything changes.
    int kind = 0;
    const int64_t size = ov::CheckVectorRecord(buffer, length, &kind);
    if (size <= 0 || kind != m_kind)
        return 0;
    const auto* b = static_cast<const uint8_t*>(buffer);
    if (m_style) {
        COV_StyleObject* old = m_style;
        m_style = nullptr;
        old->Release();
    }
    ClearGeometry();
    m_classId = FieldAt<int32_t>(b, kClassId);
    m_id = FieldAt<int64_t>(b, kId);
    m_recordSize = FieldAt<int32_t>(b, kRecordSize);
    m_bound.left = FieldAt<double>(b, kBound);
    m_bound.top = FieldAt<double>(b, kBound + 8);
    m_bound.right = FieldAt<double>(b, kBound + 16);
    m_bound.bottom = FieldAt<double>(b, kBound + 24);
    m_bound.zTop = FieldAt<double>(b, kBound + 32);
    m_bound.zBottom = FieldAt<double>(b, kBound + 40);
    m_size = FieldAt<double>(b, kObjectSize);
    m_guid = FieldAt<ov::GUID>(b, kGuid);
    ReadKind(b, size);
    return size;
}

void CVectorItemObject::GetCommon(ov::VectorCommon* out)
{
    if (!out)
        return;
    out->classId = m_classId;
    out->id = m_id;
    out->recordSize = m_recordSize;
    out->kind = m_kind;
    out->bound = m_bound;
    out->objectSize = m_size;
    out->guid = m_guid;
}

void CVectorItemObject::SetCommon(const ov::VectorCommon& common)
{
    m_classId = common.classId;
    m_id = common.id;
    m_recordSize = common.recordSize;
    m_bound = common.bound;
    m_size = common.objectSize;
    m_guid = common.guid;
}

int CVectorItemObject::DrawData(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode)
{
    return ov::vops::Draw(this, view, data, target, mode, nullptr, nullptr);
}

int CVectorItemObject::DrawStyled(Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode,
                                  COV_StyleObject* style, const VECTOR_DRAW_PARAMETERS* parameters)
{
    if (!style)
        return 0;
    return ov::vops::Draw(this, view, data, target, mode, style, parameters);
}

void CVectorItemObject::DrawLabel(Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
                                  COV_StyleText* style)
{
    ov::vops::DrawLabel(this, view, target, text, length, style);
}

void CVectorItemObject::GetDrawValues(VECTOR_DRAW_PARAMETERS* out)
{
    if (!out)
        return;
    out->colour = m_colour;
    out->pixel = m_pixel;
    out->ground = m_ground;
    out->angle = m_angle;
    out->groundFlag = m_groundFlag;
}

void CVectorItemObject::BindStyle(CKOR* kor, COV_StyleSet* set)
{
    if (m_style || !set)
        return;
    COV_StyleObject* found = nullptr;
    switch (m_kind) {
    case OV_VECTOR_POINT: found = set->FindMarker(&m_guid); break;
    case OV_VECTOR_LINE: found = set->FindLine(&m_guid); break;
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE: found = set->FindPolygon(&m_guid); break;
    case OV_VECTOR_TEXT: found = set->FindText(&m_guid); break;
    default: break;
    }
    COV_StyleObject* style = found ? found : ov::vops::DefaultStyle(kor, m_kind);
    if (style) {
        COV_StyleObject* added = set->AddStyle(style);
        SetStyle(added);
    }
    if (found)
        found->Release();
    if (m_style)
        m_guid = ov::GUID{};
}

void CVectorItemObject::CopyFrom(COV_StyleSet* set, Ckor_VectorObject* source)
{
    if (!set || !source || source == this || source->GetType() != m_kind)
        return;
    ov::VectorCommon common;
    source->GetCommon(&common);
    m_id = common.id;
    m_recordSize = common.recordSize;
    m_bound = common.bound;
    m_size = common.objectSize;
    VECTOR_DRAW_PARAMETERS values;
    source->GetDrawValues(&values);
    m_colour = values.colour;
    m_pixel = values.pixel;
    m_ground = values.ground;
    m_angle = values.angle;
    m_groundFlag = values.groundFlag ? 1 : 0;
    COV_StyleObject* style = source->GetStyle();
    COV_StyleObject* added = style ? set->AddStyle(style) : nullptr;
    SetStyle(added);
    if (style)
        style->Release();
    ClearGeometry();
    CopyKind(source);
}

void CVectorItemObject::WriteStyleFields(uint32_t colour, int32_t pixel, double ground)
{
    m_colour = colour;
    m_pixel = pixel;
    m_ground = ground;
}

namespace {

// A style record's size and ground size (points and texts) or its width and ground width (the
// other kinds).
template <class Style>
auto SizeFields(Style& style)
{
    if constexpr (requires { style.size; })
        return std::tie(style.size, style.groundSize);
    else
        return std::tie(style.width, style.groundWidth);
}

}  // namespace

template <class Style>
void CVectorItemObject::TakeStyleRecord(const Style& style)
{
    const auto [pixel, ground] = SizeFields(style);
    WriteStyleFields(style.colour, pixel, ground);
    if constexpr (requires { style.angle; })
        m_angle = style.angle;
    m_groundFlag = style.groundFlag ? 1 : 0;
    CVectorItemObject::SetStyle(style.style);
}

template <class Style, class Kind>
void CVectorItemObject::GiveStyleRecord(Style& style, Kind* (COV_StyleObject::*as)())
{
    style.colour = m_colour;
    auto [pixel, ground] = SizeFields(style);
    pixel = m_pixel;
    ground = m_ground;
    if constexpr (requires { style.angle; })
        style.angle = m_angle;
    style.groundFlag = m_groundFlag;
    COV_StyleObject* s = CVectorItemObject::GetStyle();
    style.style = s ? (s->*as)() : nullptr;
    if (s && !style.style)
        s->Release();
}

void CVectorItemObject::WriteStyleHead(ov::ByteWriter& w) const
{
    w.U32(m_colour);
    w.I32(m_pixel);
    w.F64(m_ground);
}

void CVectorItemObject::ReadStyleHead(const uint8_t* record)
{
    m_colour = FieldAt<uint32_t>(record, 104);
    m_pixel = FieldAt<int32_t>(record, 108);
    m_ground = FieldAt<double>(record, 112);
}

// ---------------------------------------------------------------- point sets

CVectorItemPoint::CVectorItemPoint()
    : CVectorItemObject(OV_VECTOR_POINT)
{
    m_colour = 0xFFFFFF;
    m_pixel = 3;
}

void CVectorItemPoint::AddPoints(int count, tagOV_POINT3DD* points)
{
    if (count < 0)
        return;
    const size_t old = m_points.size();
    m_points.resize(old + size_t(count), tagOV_POINT3DD{0.0, 0.0, 0.0});
    if (points && count)
        std::memcpy(m_points.data() + old, points, sizeof(tagOV_POINT3DD) * size_t(count));
    m_hasArray = true;
}

void CVectorItemPoint::SetPoints(int count, tagOV_POINT3DD* points)
{
    if (count < 0)
        return;
    if (m_points.size() != size_t(count))
        m_points.assign(size_t(count), tagOV_POINT3DD{0.0, 0.0, 0.0});
    if (points && count)
        std::memcpy(m_points.data(), points, sizeof(tagOV_POINT3DD) * size_t(count));
    m_hasArray = true;
}

void CVectorItemPoint::SetStyle(VECTOR_POINT_STYLE* style)
{
    if (style)
        TakeStyleRecord(*style);
}

void CVectorItemPoint::GetStyle(VECTOR_POINT_STYLE* style)
{
    if (style)
        GiveStyleRecord(*style, &COV_StyleObject::GetStyleMarker);
}

int CVectorItemPoint::IsPointBelong(COV_Point3DD* point, double tolerance)
{
    if (!point)
        return 0;
    for (const tagOV_POINT3DD& p : m_points)
        if (ov::vgeo::InBox(p, *point, tolerance))
            return 1;
    return 0;
}

int CVectorItemPoint::HitTestPoint(COV_Point3DD* point, double tolerance, int*, int* node, COV_Point3DD* hit)
{
    if (!point || !node)
        return 0;
    for (size_t i = size_t(std::max(*node, 0)); i < m_points.size(); ++i) {
        if (ov::vgeo::InBox(m_points[i], *point, tolerance)) {
            *node = static_cast<int>(i);
            if (hit)
                *hit = m_points[i];
            return 1;
        }
    }
    return 0;
}

void CVectorItemPoint::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (!m_hasArray)
        return;
    if (recompute)
        ov::vgeo::PointsBound({reinterpret_cast<const uint8_t*>(m_points.data()), uint32_t(m_points.size())}, &m_bound);
    if (out)
        *out = m_bound;
}

void CVectorItemPoint::UpdateScale()
{
    m_size = 0.0;
}

void CVectorItemPoint::Offest(COV_Point3DD shift)
{
    for (tagOV_POINT3DD& p : m_points) {
        p.x += shift.x;
        p.y += shift.y;
        p.z += shift.z;
    }
}

void CVectorItemPoint::GetMeasures(double* length, double* area)
{
    CVectorItemObject::GetMeasures(length, area);
}

int64_t CVectorItemPoint::RecordSize() const
{
    return int64_t(kPointFixed) + int64_t(sizeof(tagOV_POINT3DD)) * int64_t(m_points.size());
}

bool CVectorItemPoint::WriteKind(ov::ByteWriter& w)
{
    // The fixed fields at their offsets in one claimed (zeroed) stretch, as the common part is
    // written: the style head, the angle, the ground flag and its padding, the point count, the
    // points' offset and a zero word.
    uint8_t* b = w.Claim(kPointFixed - kCommon);
    if (!b)
        return false;
    PutField(b, 0, m_colour);
    PutField(b, 4, m_pixel);
    PutField(b, 8, m_ground);
    PutField(b, 16, m_angle);
    b[24] = uint8_t(m_groundFlag);
    PutField(b, 28, static_cast<uint32_t>(m_points.size()));
    PutField(b, 32, uint32_t(kPointFixed));
    if (!m_points.empty())
        w.WriteBytes(m_points.data(), sizeof(tagOV_POINT3DD) * m_points.size());
    return w.Ok();
}

void CVectorItemPoint::ReadKind(const uint8_t* b, int64_t)
{
    ReadStyleHead(b);
    m_angle = FieldAt<double>(b, 120);
    m_groundFlag = b[128] ? 1 : 0;
    const uint32_t count = FieldAt<uint32_t>(b, 132);
    m_points.resize(count);
    if (count)
        std::memcpy(m_points.data(), b + kPointFixed, sizeof(tagOV_POINT3DD) * count);
    m_hasArray = true;
}

void CVectorItemPoint::ClearGeometry()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_hasArray = false;
}

void CVectorItemPoint::CopyKind(Ckor_VectorObject* source)
{
    Ckor_VectorPoint* p = source->GetObjPoint();
    if (!p)
        return;
    const uint32_t n = p->GetNumPoints();
    tagOV_POINT3DD* data = p->GetData();
    if (data || n == 0)
        SetPoints(static_cast<int>(n), data);
}

// ---------------------------------------------------------------- polylines and polygons

CVectorItemRegion::CVectorItemRegion(int kind)
    : CVectorItemObject(kind)
{
}

COV_RegionCmx& CVectorItemRegion::EnsureRegion(int rings)
{
    if (!m_region) {
        m_region = std::make_unique<COV_RegionCmx>();
        m_region->SetPolygonSize(rings, true);
    }
    return *m_region;
}

void CVectorItemRegion::RegionSetCount(int rings)
{
    if (rings < 0)
        return;
    if (!m_region)
        m_region = std::make_unique<COV_RegionCmx>();
    m_region->SetPolygonSize(rings, true);
}

void CVectorItemRegion::RegionSetPoints(int section, int count, const tagOV_POINT3DD* points)
{
    if (section < 0 || count < 0)
        return;
    COV_RegionCmx& region = EnsureRegion(section + 1);
    COV_PolygonD* ring = region.GetPolygon(section);
    if (!ring)
        return;
    ring->SetSize(static_cast<uint32_t>(count));
    const uint32_t n = std::min(static_cast<uint32_t>(count), ring->GetSize());
    if (points && n)
        std::memcpy(ring->GetData(), points, sizeof(tagOV_POINT3DD) * n);
}

void CVectorItemRegion::RegionAddPoints(int section, int count, const tagOV_POINT3DD* points)
{
    if (section < 0 || count < 0 || !points)
        return;
    COV_RegionCmx& region = EnsureRegion(section + 1);
    if (COV_PolygonD* ring = region.GetPolygon(section))
        ring->AddPoints(points, static_cast<uint32_t>(count));
}

void CVectorItemRegion::RegionInsertPoints(int section, int count, const tagOV_POINT3DD* points, uint32_t position)
{
    if (section < 0 || count < 0 || !points)
        return;
    COV_RegionCmx& region = EnsureRegion(section + 1);
    if (COV_PolygonD* ring = region.GetPolygon(section))
        ring->InsertPoints(points, static_cast<uint32_t>(count), position);
}

void CVectorItemRegion::RegionRemovePoints(int section, int count, int* indices)
{
    if (section < 0 || count < 0 || !indices || !m_region)
        return;
    if (COV_PolygonD* ring = m_region->GetPolygon(section))
        ring->RemovePoints(count, indices);
}

int CVectorItemRegion::HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit)
{
    if (!m_region || !point)
        return 0;
    return m_region->HitTestPoint(point, tolerance, section, node, hit);
}

int CVectorItemRegion::HitTestLine(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit)
{
    if (!m_region || !point)
        return 0;
    return m_region->HitTestLine(point, tolerance, section, node, hit);
}

void CVectorItemRegion::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (m_region) {
        if (recompute)
            m_region->UpdateBoundRect();
        ov::vgeo::RegionBound(*m_region, &m_bound);
    }
    if (out)
        *out = m_bound;
}

int64_t CVectorItemRegion::RecordSize() const
{
    return int64_t(kLineFixed) + RegionRecordSize(m_region.get());
}

bool CVectorItemRegion::WriteKind(ov::ByteWriter& w)
{
    WriteStyleHead(w);
    w.U8(uint8_t(m_groundFlag));
    w.WriteZeros(3);
    w.U32(uint32_t(kLineFixed));
    const COV_RegionCmx& region = m_region ? *m_region : EmptyRegion();
    const int64_t n = region.GetSerializeSize();
    // The region writes its record straight into the object's.
    uint8_t* bytes = n > 0 ? w.Claim(size_t(n)) : nullptr;
    return bytes && const_cast<COV_RegionCmx&>(region).Serialize(bytes, 0, size_t(n)) == n;
}

void CVectorItemRegion::ReadKind(const uint8_t* b, int64_t size)
{
    ReadStyleHead(b);
    m_groundFlag = b[120] ? 1 : 0;
    auto region = std::make_unique<COV_RegionCmx>();
    std::vector<uint8_t> copy(b + kLineFixed, b + size);
    if (region->Serialize(copy.data(), 1, copy.size()) > 0)
        m_region = std::move(region);
}

void CVectorItemRegion::ClearGeometry()
{
    m_region.reset();
}

void CVectorItemRegion::CopyKind(Ckor_VectorObject* source)
{
    COV_RegionCmx* region = nullptr;
    if (Ckor_VectorLine* line = source->GetObjLine())
        region = line->GetRegion();
    else if (Ckor_VectorPolygon* polygon = source->GetObjPolygon())
        region = polygon->GetRegion();
    if (region)
        m_region = std::make_unique<COV_RegionCmx>(*region);
}

CVectorItemLine::CVectorItemLine()
    : CVectorItemRegion(OV_VECTOR_LINE)
{
    m_colour = 0xFFFFFF;
    m_pixel = 1;
    m_ground = 0.0;
}

void CVectorItemLine::Add(COV_RegionCmx* region, int)
{
    if (!region)
        return;
    COV_RegionCmx& own = EnsureRegion(0);
    for (int i = 0; i < region->GetPolygonSize(); ++i) {
        const COV_PolygonD* ring = region->GetPolygon(i);
        if (!ring)
            continue;
        COV_PolygonD section(*ring);
        if (section.GetSize() > 0) {
            const tagOV_POINT3DD first = section.GetData()[0];
            section.AddPoints(&first, 1);
        }
        own.AddPolygon(&section, 0);
    }
}

void CVectorItemLine::CreateLineFromArc(COV_RectD* frame, COV_Point3DD start, COV_Point3DD end)
{
    if (!frame)
        return;
    RegionSetCount(1);
    if (COV_PolygonD* ring = m_region->GetPolygon(0))
        ring->CreateLineFromArc(frame, CPare(start.x, start.y), CPare(end.x, end.y));
}

uint32_t CVectorItemLine::GetNumSection()
{
    return m_region ? static_cast<uint32_t>(m_region->GetPolygonSize()) : 0;
}

uint32_t CVectorItemLine::GetNumPoints(int section)
{
    const COV_PolygonD* ring = m_region ? m_region->GetPolygon(section) : nullptr;
    return ring ? ring->GetSize() : 0;
}

tagOV_POINT3DD* CVectorItemLine::GetData(int section)
{
    COV_PolygonD* ring = m_region ? m_region->GetPolygon(section) : nullptr;
    return ring ? ring->GetData() : nullptr;
}

COV_PolygonD* CVectorItemLine::GetPolygon(int section)
{
    return m_region ? m_region->GetPolygon(section) : nullptr;
}

void CVectorItemLine::SetStyle(VECTOR_LINE_STYLE* style)
{
    if (style)
        TakeStyleRecord(*style);
}

void CVectorItemLine::SetStyle(uint32_t colour, uint32_t width)
{
    m_colour = colour;
    m_pixel = static_cast<int32_t>(width);
}

void CVectorItemLine::GetStyle(VECTOR_LINE_STYLE* style)
{
    if (style)
        GiveStyleRecord(*style, &COV_StyleObject::GetStyleLine);
}

int CVectorItemLine::IsPointBelong(COV_Point3DD* point, double tolerance)
{
    if (!m_region || !point)
        return 0;
    return ov::vgeo::LineBelong(*m_region, *point, tolerance);
}

void CVectorItemLine::Offest(COV_Point3DD shift)
{
    if (m_region)
        m_region->Offset(shift);
}

void CVectorItemLine::GetMeasures(double* length, double* area)
{
    CVectorItemObject::GetMeasures(length, area);
    if (m_region && length)
        *length = ov::vgeo::LineLength(*m_region);
}

CVectorItemPolygon::CVectorItemPolygon()
    : CVectorItemRegion(OV_VECTOR_POLYGON)
{
    m_colour = 0x000000;
    m_pixel = 1;
    m_ground = 1.0;
}

void CVectorItemPolygon::Add(COV_RegionCmx* region, int mode)
{
    if (!region)
        return;
    EnsureRegion(0).Add(region, mode);
}

void CVectorItemPolygon::Add(COV_PolygonD* polygon, int mode)
{
    if (!polygon)
        return;
    EnsureRegion(0).Add(polygon, mode);
}

void CVectorItemPolygon::AddPolygon(COV_PolygonD* polygon)
{
    if (!polygon)
        return;
    EnsureRegion(0).AddPolygon(polygon, 0);
}

void CVectorItemPolygon::AddRect(COV_Rect3DD* rect, int mode)
{
    if (!rect)
        return;
    COV_PolygonD ring;
    ring.CreateRectPolygon(rect);
    Add(&ring, mode);
}

void CVectorItemPolygon::SetStyle(VECTOR_POLYGON_STYLE* style)
{
    if (style)
        TakeStyleRecord(*style);
}

void CVectorItemPolygon::GetStyle(VECTOR_POLYGON_STYLE* style)
{
    if (style)
        GiveStyleRecord(*style, &COV_StyleObject::GetStylePolygon);
}

int CVectorItemPolygon::IsPointBelong(COV_Point3DD* point, double)
{
    if (!m_region || !point)
        return 0;
    return m_region->PointBelongRegion(point);
}

void CVectorItemPolygon::Offest(COV_Point3DD shift)
{
    if (m_region)
        m_region->Offset(shift);
    m_bound += shift;
}

void CVectorItemPolygon::GetMeasures(double* length, double* area)
{
    double l = 0.0;
    double a = 0.0;
    if (m_region)
        ov::vgeo::PolygonMeasures(*m_region, &l, &a);
    if (length)
        *length = l;
    if (area)
        *area = a;
}

// ---------------------------------------------------------------- ellipses

CVectorItemEllipse::CVectorItemEllipse()
    : CVectorItemObject(OV_VECTOR_ELLIPSE)
{
    m_colour = 0x0000FF;
    m_pixel = 1;
    m_ground = 1.0;
}

void CVectorItemEllipse::SetRect(tagOV_RECT3DD* rect)
{
    if (rect)
        m_rect = *rect;
}

void CVectorItemEllipse::SetStyle(VECTOR_ELLIPSE_STYLE* style)
{
    if (style)
        TakeStyleRecord(*style);
}

void CVectorItemEllipse::GetStyle(VECTOR_ELLIPSE_STYLE* style)
{
    if (style)
        GiveStyleRecord(*style, &COV_StyleObject::GetStylePolygon);
}

int CVectorItemEllipse::IsPointBelong(COV_Point3DD* point, double tolerance)
{
    return point ? ov::vgeo::EllipseBelong(m_rect, *point, tolerance) : 0;
}

int CVectorItemEllipse::HitTestPoint(COV_Point3DD* point, double tolerance, int* section, int* node, COV_Point3DD* hit)
{
    if (section)
        *section = 0;
    if (node)
        *node = 0;
    if (hit)
        *hit = COV_Point3DD(0.0, 0.0, 0.0);
    return IsPointBelong(point, tolerance);
}

void CVectorItemEllipse::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (recompute) {
        COV_Rect3DD r(m_rect);
        r.NormalizeGeoRect();
        m_rect.left = r.left;
        m_rect.right = r.right;
        m_rect.top = r.top;
        m_rect.bottom = r.bottom;
    }
    m_bound = COV_Rect3DD(m_rect);
    if (out)
        *out = m_bound;
}

void CVectorItemEllipse::Offest(COV_Point3DD shift)
{
    m_rect.left += shift.x;
    m_rect.right += shift.x;
    m_rect.top += shift.y;
    m_rect.bottom += shift.y;
    m_rect.zBottom += shift.z;
    m_rect.zTop += shift.z;
}

void CVectorItemEllipse::GetMeasures(double* length, double* area)
{
    double l = 0.0;
    double a = 0.0;
    ov::vgeo::EllipseMeasures(m_bound, &l, &a);
    if (length)
        *length = l;
    if (area)
        *area = a;
}

bool CVectorItemEllipse::WriteKind(ov::ByteWriter& w)
{
    WriteStyleHead(w);
    w.U8(uint8_t(m_groundFlag));
    w.WriteZeros(7);
    w.Write(m_rect);
    return w.Ok();
}

void CVectorItemEllipse::ReadKind(const uint8_t* b, int64_t)
{
    ReadStyleHead(b);
    m_groundFlag = b[120] ? 1 : 0;
    m_rect = FieldAt<tagOV_RECT3DD>(b, 128);
}

void CVectorItemEllipse::CopyKind(Ckor_VectorObject* source)
{
    if (Ckor_VectorEllipse* e = source->GetObjEllipse())
        if (const tagOV_RECT3DD* r = e->GetRect())
            m_rect = *r;
}

// ---------------------------------------------------------------- texts

CVectorItemText::CVectorItemText()
    : CVectorItemObject(OV_VECTOR_TEXT)
{
    m_colour = 0x000000;
    m_pixel = 0;
    m_ground = 0.0;
}

void CVectorItemText::SetText(const char* text, int length)
{
    if (length < 0)
        return;
    const int n = std::min(length, kMaxText);
    if (!text) {
        // Only the length: the buffer grows with zeros to hold it.
        if (m_text.size() < size_t(n) + 1)
            m_text.resize(size_t(n) + 1, 0);
        m_text[size_t(n)] = 0;
        m_length = n;
        return;
    }
    std::vector<char> bytes(text, text + n);
    bytes.push_back(0);
    m_text.swap(bytes);
    m_length = n;
}

void CVectorItemText::AddText(const char* text, int length)
{
    if (length < 0 || !text)
        return;
    const int n = std::min(length, kMaxText - m_length);
    if (n <= 0 && !m_text.empty())
        return;
    std::vector<char> bytes;
    bytes.reserve(size_t(m_length) + size_t(std::max(n, 0)) + 1);
    if (!m_text.empty())
        bytes.insert(bytes.end(), m_text.begin(), m_text.begin() + m_length);
    bytes.insert(bytes.end(), text, text + std::max(n, 0));
    bytes.push_back(0);
    m_length = static_cast<int32_t>(bytes.size() - 1);
    m_text.swap(bytes);
}

void CVectorItemText::SetStyle(VECTOR_TEXT_STYLE* style)
{
    if (style)
        TakeStyleRecord(*style);
}

void CVectorItemText::GetStyle(VECTOR_TEXT_STYLE* style)
{
    if (style)
        GiveStyleRecord(*style, &COV_StyleObject::GetStyleText);
}

int CVectorItemText::IsPointBelong(COV_Point3DD* point, double tolerance)
{
    return point && ov::vgeo::InBox(m_point, *point, tolerance) ? 1 : 0;
}

int CVectorItemText::HitTestPoint(COV_Point3DD* point, double tolerance, int*, int*, COV_Point3DD*)
{
    return IsPointBelong(point, tolerance);
}

void CVectorItemText::GetBoundRect(COV_Rect3DD* out, int recompute)
{
    if (recompute) {
        const double h = m_ground / 2.0;
        m_bound.left = m_point.x - h;
        m_bound.right = m_point.x + h;
        m_bound.top = m_point.y + h;
        m_bound.bottom = m_point.y - h;
    }
    if (out)
        *out = m_bound;
}

void CVectorItemText::Offest(COV_Point3DD shift)
{
    m_point.x += shift.x;
    m_point.y += shift.y;
    m_point.z += shift.z;
    m_bound += shift;
}

bool CVectorItemText::WriteKind(ov::ByteWriter& w)
{
    WriteStyleHead(w);
    w.F64(m_angle);
    w.U8(uint8_t(m_groundFlag));
    w.WriteZeros(3);
    w.U32(uint32_t(kTextFixed));
    w.I32(m_length);
    w.U32(0);
    w.Write(m_point);
    if (m_length > 0)
        w.WriteBytes(m_text.data(), size_t(m_length));
    w.U8(0);
    return w.Ok();
}

void CVectorItemText::ReadKind(const uint8_t* b, int64_t)
{
    ReadStyleHead(b);
    m_angle = FieldAt<double>(b, 120);
    m_groundFlag = b[128] ? 1 : 0;
    m_point = FieldAt<tagOV_POINT3DD>(b, 144);
    SetText(reinterpret_cast<const char*>(b + kTextFixed), FieldAt<int32_t>(b, 136));
}

void CVectorItemText::ClearGeometry()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_length = 0;
}

void CVectorItemText::CopyKind(Ckor_VectorObject* source)
{
    Ckor_VectorText* t = source->GetObjText();
    if (!t)
        return;
    m_point = t->GetTextPoint();
    if (const char* text = t->GetText())
        SetText(text, t->GetLength());
}
