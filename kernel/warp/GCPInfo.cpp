#include "warp/GCPInfo.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// The program's text that names a new point.
constexpr int kPointNameId = 304;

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

tagOV_GCP* Ckor_GCPItem::GetData()
{
    return &static_cast<CGCP*>(this)->m_record;
}

// --- CGCP ----------------------------------------------------------------------------------

CGCP::CGCP(Ckor_MainApp* app)
    : COV_Object(OV_CLASS_GCP)
{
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
    return new (std::nothrow) CGCP();
}

const CRuntimeClass* CGCP::GetRuntimeClass() const
{
    return GetThisClass();
}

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

CGeoInfo* COV_GCPInfo::InitGeoInfo()
{
    if (m_geoInfo)
        m_geoInfo->InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
    else
        m_geoInfo = new (std::nothrow) CGeoInfo(m_app);
    if (!m_geoInfo)
        return nullptr;
    if (CGeoProjection* projection = m_geoInfo->GetGeoProjection())
        projection->SetUnit(10000);
    m_geoInfo->pixelWidth = 1.0;
    m_geoInfo->pixelHeight = 1.0;
    m_geoInfo->upperLeftX = m_geoInfo->upperLeftY = 0.0;
    m_geoInfo->lowerRightX = m_geoInfo->lowerRightY = 0.0;
    return m_geoInfo;
}

void COV_GCPInfo::AssignGcpPart(const COV_GCPInfo& source)
{
    m_points = source.m_points;
    if (source.m_geoInfo) {
        if (!m_geoInfo)
            m_geoInfo = new CGeoInfo(m_app);
        *m_geoInfo = *source.m_geoInfo;
    }
}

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
    if (const auto* gcp = dynamic_cast<const COV_GCPInfo*>(&source))
        AssignGcpPart(*gcp);
    return *this;
}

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
    auto* copy = new (std::nothrow) COV_GCPInfo(m_app);
    // The layer's properties (name, visibility, opacity, blend mode and the other attributes)
    // travel with the copy, as the georeference does.
    if (copy)
        *copy = static_cast<const COV_ObjectInfo&>(*this);
    return copy;
}

bool COV_GCPInfo::WriteRecord(ov::ByteWriter& writer)
{
    const size_t start = writer.Position();
    writer.I32(0);
    if (Ckor_Attributes* attributes = GetAttributes()) {
        const int size = attributes->GetSerializeSize();
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
        if (size <= 0 || attributes->Serialize(bytes.data(), 0, bytes.size()) <= 0)
            return false;
        writer.WriteBytes(bytes.data(), bytes.size());
    }
    writer.I32(m_geoInfo ? 1 : 0);
    if (m_geoInfo && m_geoInfo->WriteRecord(writer) <= 0)
        return false;
    writer.I32(m_points);
    const size_t total = writer.Position() - start;
    if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return writer.PatchAt(start, static_cast<int32_t>(total)) && writer.Ok();
}

bool COV_GCPInfo::ReadRecord(ov::ByteReader& reader)
{
    const int32_t total = reader.I32();
    // The size field, the flag and the count at least (and the base record's own size field
    // when the description has attributes).
    if (!reader.Ok() || total < 12 || static_cast<size_t>(total) - 4 > reader.Remaining())
        return reader.Fail(), false;
    ov::ByteReader r = reader.Sub(static_cast<size_t>(total) - 4);
    // Everything goes into a temporary first: a refused record changes nothing.
    COV_GCPInfo read(m_app);
    if (Ckor_Attributes* attributes = read.GetAttributes()) {
        if (r.Remaining() < 4)
            return reader.Fail(), false;
        int32_t size = 0;
        std::memcpy(&size, r.Data() + r.Position(), 4);
        if (size < 4 || static_cast<size_t>(size) > r.Remaining())
            return reader.Fail(), false;
        const uint8_t* bytes = r.Take(static_cast<size_t>(size));
        if (!bytes || attributes->Serialize(const_cast<uint8_t*>(bytes), 1, static_cast<size_t>(size)) <= 0)
            return reader.Fail(), false;
    }
    const int32_t hasGeo = r.I32();
    if (!r.Ok() || (hasGeo != 0 && hasGeo != 1))
        return reader.Fail(), false;
    if (hasGeo) {
        read.m_geoInfo = new (std::nothrow) CGeoInfo(m_app);
        if (!read.m_geoInfo || read.m_geoInfo->ReadRecord(r) <= 0)
            return reader.Fail(), false;
    }
    const int32_t count = r.I32();
    if (!r.Ok() || count < 0)
        return reader.Fail(), false;
    AssignBase(read);
    m_points = count;
    // Without a georeference in the record, the description keeps the one it has.
    if (read.m_geoInfo) {
        delete m_geoInfo;
        m_geoInfo = read.m_geoInfo;
        read.m_geoInfo = nullptr;
    }
    return true;
}

int64_t COV_GCPInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void*)
{
    if (memory && read) {
        const int64_t used = memory->GetMemSize(1);
        if (offset < 0 || used - offset < 4)
            return 0;
        const char* head = memory->Get_Ptr(offset, 4);
        int32_t total = 0;
        if (head)
            std::memcpy(&total, head, 4);
        return total >= 12 && total <= used - offset ? total : 0;
    }
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    return WriteRecord(writer) ? static_cast<int64_t>(bytes.size()) : 0;
}

int64_t COV_GCPInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int)
{
    if (!memory)
        return GetSerializeSize(nullptr, 0, 0, context);
    if (read) {
        const int64_t size = GetSerializeSize(memory, offset, 1, context);
        if (size <= 0 || size > std::numeric_limits<uint32_t>::max())
            return 0;
        const char* bytes = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
        if (!bytes)
            return 0;
        std::vector<uint8_t> copy(bytes, bytes + size);
        ov::ByteReader reader(copy.data(), copy.size());
        return ReadRecord(reader) ? size : 0;
    }
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    if (!WriteRecord(writer) || bytes.size() > std::numeric_limits<uint32_t>::max())
        return 0;
    char* out = memory->Get_Ptr(offset, static_cast<uint32_t>(bytes.size()));
    if (!out)
        return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int64_t>(bytes.size());
}
