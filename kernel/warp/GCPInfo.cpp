/*
 * Keeps ground control points and the description of the layer that holds them, and converts both
 * to and from byte records. A point is handled through its Ckor_GCPItem interface, which casts to
 * CGCP, and is stored as a flat record of fixed size. The layer description holds a point count
 * and a georeference that it owns, next to the attributes of its base class. Both readers decode
 * into temporaries and commit at the end, so a refused record leaves the object as it was.
 */
#include "warp/GCPInfo.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "document/LayerRecord.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// The program's text that names a new point.
constexpr int kPointNameId = 304;

// The main frame's module is preferred; without an application, a frame or a module, the current
// one is used. The result may still be null, which the CGCP constructor checks.
const ov::ResourceModule* NamesModule(Ckor_MainApp* app)
{
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (const ov::ResourceModule* module = frame ? frame->GetModuleState() : nullptr)
        return module;
    return ov::CurrentResourceModule();
}

}  // namespace

// --- Ckor_GCPItem --------------------------------------------------------------------------

void Ckor_GCPItem::SetSelected(int selected)
{
    // These casts rely on each item being a CGCP.
    static_cast<CGCP*>(this)->m_selected = selected;
}

int Ckor_GCPItem::IsSelected()
{
    return static_cast<CGCP*>(this)->m_selected != 0 ? 1 : 0;
}

void Ckor_GCPItem::SetEnabled(int enabled)
{
    CGCP* point = static_cast<CGCP*>(this);
    point->m_enabled = enabled;
    // Whatever the colour was: enabled points are red 200, disabled ones blue 200.
    point->m_record.color = enabled ? 200u : (200u << 16);
}

int Ckor_GCPItem::IsEnabled()
{
    return static_cast<CGCP*>(this)->m_enabled != 0 ? 1 : 0;
}

// The pointer leads into the point itself, so writes take effect at once and it is valid only
// while the point lives.
tagOV_GCP* Ckor_GCPItem::GetData()
{
    return &static_cast<CGCP*>(this)->m_record;
}

// --- CGCP ----------------------------------------------------------------------------------

CGCP::CGCP(Ckor_MainApp* app)
    : COV_Object(OV_CLASS_GCP)
{
    // Full red, as the low byte holds red; the first SetEnabled call replaces it with one of its
    // own two colours.
    m_record.color = 255;
    const ov::ResourceModule* module = NamesModule(app);
    const char* name = module ? module->Find(kPointNameId) : nullptr;
    ov::Utf8ToCp1251Field(name ? name : "GCP #", m_record.name, sizeof(m_record.name));
}

CGCP::~CGCP() = default;

CGCP& CGCP::operator=(const CGCP& other)
{
    if (this == &other)
        return *this;
    COV_Object::operator=(other);
    m_record = other.m_record;
    // Only the pointer is copied, so both points then use the same image.
    m_mark = other.m_mark;
    m_markWidth = other.m_markWidth;
    m_markHeight = other.m_markHeight;
    m_state = other.m_state;
    return *this;
}

const CRuntimeClass* CGCP::GetThisClass()
{
    static const CRuntimeClass runtime{"CGCP", &CGCP::CreateObject};
    return &runtime;
}

void* CGCP::CreateObject()
{
    // Gives null when memory runs out instead of throwing.
    return new (std::nothrow) CGCP();
}

const CRuntimeClass* CGCP::GetRuntimeClass() const
{
    return GetThisClass();
}

// The field order is the stored format and must match ReadRecord step for step. The state comes
// last and is kept outside m_record, so copying the record alone does not carry it.
bool CGCP::WriteRecord(ov::ByteWriter& writer) const
{
    writer.U64(m_record.id);
    writer.F64(m_record.x);
    writer.F64(m_record.y);
    for (double v : m_record.further)
        writer.F64(v);
    writer.U32(m_record.color);
    writer.WriteBytes(m_record.name, sizeof(m_record.name));
    writer.U32(m_record.padding);
    writer.I32(m_state);
    return writer.Ok();
}

bool CGCP::ReadRecord(ov::ByteReader& reader)
{
    // The size is checked before any field is read, and a short buffer also marks the reader as
    // failed for the caller.
    if (!reader.Has(kGcpFlatRecordSize))
        return reader.Fail(), false;
    tagOV_GCP record{};
    record.id = reader.U64();
    record.x = reader.F64();
    record.y = reader.F64();
    for (double& v : record.further)
        v = reader.F64();
    record.color = reader.U32();
    // The name's 32 bytes as they are: a full field has no terminator.
    reader.ReadBytes(record.name, sizeof(record.name));
    record.padding = reader.U32();
    const int32_t state = reader.I32();
    if (!reader.Ok())
        return false;
    m_record = record;
    m_state = state;
    return true;
}

// A null buffer asks for the size only. Otherwise the buffer must hold kGcpFlatRecordSize bytes,
// which is also the result in both directions.
int CGCP::Serialize(void* buffer, int read)
{
    if (!buffer)
        return kGcpFlatRecordSize;
    if (read) {
        ov::ByteReader reader(buffer, kGcpFlatRecordSize);
        ReadRecord(reader);
    } else {
        ov::ByteWriter writer(buffer, kGcpFlatRecordSize);
        WriteRecord(writer);
    }
    return kGcpFlatRecordSize;
}

// The image is borrowed: it is not copied or deleted here, so it must outlive its use by the
// point.
void CGCP::SetMark(const QImage* mark, int width, int height)
{
    m_mark = mark;
    m_markWidth = width;
    m_markHeight = height;
}

// --- COV_GCPInfo ---------------------------------------------------------------------------

COV_GCPInfo::COV_GCPInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "GCP", OV_CLASS_GCP_LAYER)
{
}

COV_GCPInfo::~COV_GCPInfo()
{
    delete m_geoInfo;
}

// Starts the georeference afresh with pixels of size 1 and all corners at 0. The returned pointer
// still belongs to this object, whose destructor deletes it; null means the reset failed.
CGeoInfo* COV_GCPInfo::InitGeoInfo()
{
    if (!ov::ResetGeoInfo(m_geoInfo, m_app))
        return nullptr;
    m_geoInfo->pixelWidth = 1.0;
    m_geoInfo->pixelHeight = 1.0;
    m_geoInfo->upperLeftX = m_geoInfo->upperLeftY = 0.0;
    m_geoInfo->lowerRightX = m_geoInfo->lowerRightY = 0.0;
    return m_geoInfo;
}

void COV_GCPInfo::AssignGcpPart(const COV_GCPInfo& source)
{
    m_points = source.m_points;
    ov::AssignGeoInfo(m_geoInfo, source.m_geoInfo, m_app);
}

// Copies the point count and georeference but not the base attributes. The overload taking a
// COV_ObjectInfo copies those as well, which is why Dublicate casts its source to that type.
COV_GCPInfo& COV_GCPInfo::operator=(const COV_GCPInfo& source)
{
    if (this != &source)
        AssignGcpPart(source);
    return *this;
}

COV_ObjectInfo& COV_GCPInfo::operator=(const COV_ObjectInfo& source)
{
    if (this == &source)
        return *this;
    AssignBase(source);
    // A source of another layer kind passes on its base part only; count and georeference stay.
    if (const auto* gcp = dynamic_cast<const COV_GCPInfo*>(&source))
        AssignGcpPart(*gcp);
    return *this;
}

// Attributes are not compared, and a missing georeference on either side, or on both, counts as
// unequal.
int COV_GCPInfo::operator==(const COV_GCPInfo& other)
{
    if (m_points != other.m_points || !m_geoInfo || !other.m_geoInfo)
        return 0;
    return *m_geoInfo == *other.m_geoInfo ? 1 : 0;
}

int COV_GCPInfo::operator==(const COV_ObjectInfo& other)
{
    const auto* gcp = dynamic_cast<const COV_GCPInfo*>(&other);
    return gcp ? operator==(*gcp) : 0;
}

COV_ObjectInfo* COV_GCPInfo::Dublicate()
{
    // The caller owns the copy, which is null when memory runs out.
    auto* copy = new (std::nothrow) COV_GCPInfo(m_app);
    // The layer's properties (name, visibility, opacity, blend mode and the other attributes)
    // travel with the copy, as the georeference does.
    if (copy)
        *copy = static_cast<const COV_ObjectInfo&>(*this);
    return copy;
}

bool COV_GCPInfo::WriteRecord(ov::ByteWriter& writer)
{
    return ov::WriteDescriptionRecord(writer, GetAttributes(), m_geoInfo, static_cast<uint32_t>(m_points));
}

bool COV_GCPInfo::ReadRecord(ov::ByteReader& reader)
{
    // Everything goes into a temporary first: a refused record changes nothing.
    COV_GCPInfo read(m_app);
    ov::DescriptionRecord record;
    // The stored count is unsigned but m_points is an int, so anything above 2147483647 is refused
    // rather than turning negative.
    if (!ov::ReadDescriptionRecord(reader, read.GetAttributes(), m_app, record) ||
        record.count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return reader.Fail(), false;
    AssignBase(read);
    m_points = static_cast<int>(record.count);
    // Without a georeference in the record, the description keeps the one it has.
    if (record.geo) {
        // The old georeference is deleted before release() hands over the new one, so exactly one
        // owner remains.
        delete m_geoInfo;
        m_geoInfo = record.geo.release();
    }
    return true;
}

int64_t COV_GCPInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void*)
{
    // When reading, the size comes from the stored record, which may differ from what this object
    // would write. Otherwise the record is composed in full just to count its bytes, so the size
    // follows WriteRecord without separate upkeep.
    if (memory && read)
        return ov::PagedSizeField32(memory, offset, 12);
    return static_cast<int64_t>(ov::RecordBytes([this](ov::ByteWriter& writer) { return WriteRecord(writer); }).size());
}

int64_t COV_GCPInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int)
{
    // The size callback passes 1 for read, so it asks for the stored size whenever there is a
    // memory to read from.
    return ov::SerializeRecord(
        memory, offset, read, [&] { return GetSerializeSize(memory, offset, 1, context); },
        [this](ov::ByteReader& reader) { return ReadRecord(reader); },
        [this](ov::ByteWriter& writer) { return WriteRecord(writer); });
}
