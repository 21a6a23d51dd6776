#include "vector/VectorInfo.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/VirtualMem.h"
#include "document/LayerRecord.h"
#include "geo/GeoInfo.h"
#include "platform/ByteIO.h"

namespace {

COV_ObjectInfo* MakeVectorInfo(Ckor_MainApp* app)
{
    return new (std::nothrow) COV_VectorInfo(app);
}

// The description factory makes "VECTOR" descriptions through this seam.
const bool g_vectorInfoRegistered = (ov::SetBuiltinObjectInfoMaker("VECTOR", &MakeVectorInfo), true);

}  // namespace

namespace ov {

int64_t DescriptionRecordSize(COV_ObjectInfo& info, CGeoInfo* geo, Ckor_VirtualMem* memory, int64_t offset,
                              int read, void* context)
{
    if (memory && read) {
        const char* p = offset >= 0 ? memory->Get_Ptr(offset, 4) : nullptr;
        if (!p)
            return 0;
        int32_t total = 0;
        std::memcpy(&total, p, 4);
        return total;
    }
    const int64_t n = info.COV_ObjectInfo::GetSerializeSize(memory, offset, read, context);
    return n + 8 + (geo ? geo->GetSerializeSize(nullptr, 0) : 0);
}

int SameGeoInfo(const CGeoInfo* a, const CGeoInfo* b)
{
    return a && b && *a == *b ? 1 : 0;
}

}  // namespace ov

COV_VectorInfo::COV_VectorInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "VECTOR", -1)
{
    (void)g_vectorInfoRegistered;
    InitGeoInfo(nullptr);
}

COV_VectorInfo::COV_VectorInfo(const COV_VectorInfo& other)
    : COV_VectorInfo(other.m_app)
{
    AssignBase(other);
    m_objectCount = other.m_objectCount;
    ov::AssignGeoInfo(m_geoInfo, other.m_geoInfo, m_app);
}

COV_VectorInfo::~COV_VectorInfo()
{
    delete m_geoInfo;
    m_geoInfo = nullptr;
}

CGeoInfo* COV_VectorInfo::InitGeoInfo(CGeoInfo* source)
{
    if (!ov::ResetGeoInfo(m_geoInfo, m_app))
        return nullptr;
    m_geoInfo->upperLeftX = m_geoInfo->upperLeftY = 0.0;
    m_geoInfo->lowerRightX = m_geoInfo->lowerRightY = 0.0;
    m_geoInfo->pixelWidth = m_geoInfo->pixelHeight = 0.0;
    if (source && source != m_geoInfo)
        *m_geoInfo = *source;
    return m_geoInfo;
}

COV_ObjectInfo* COV_VectorInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_VectorInfo(m_app);
    // The layer's properties (name, visibility, opacity, blend mode and the other attributes)
    // travel with the copy, as the georeference does.
    if (copy)
        *copy = static_cast<const COV_ObjectInfo&>(*this);
    return copy;
}

COV_ObjectInfo& COV_VectorInfo::operator=(const COV_ObjectInfo& source)
{
    if (this == &source)
        return *this;
    AssignBase(source);
    if (const auto* vector = dynamic_cast<const COV_VectorInfo*>(&source))
        ov::AssignGeoInfo(m_geoInfo, vector->m_geoInfo, m_app);
    else
        ov::AssignGeoInfo(m_geoInfo, const_cast<COV_ObjectInfo&>(source).GetGeoInfoA(), m_app);
    return *this;
}

COV_VectorInfo& COV_VectorInfo::operator=(const COV_VectorInfo& source)
{
    if (this != &source)
        ov::AssignGeoInfo(m_geoInfo, source.m_geoInfo, m_app);
    return *this;
}

int COV_VectorInfo::operator==(const COV_ObjectInfo& other)
{
    return ov::SameGeoInfo(m_geoInfo, const_cast<COV_ObjectInfo&>(other).GetGeoInfoA());
}

int64_t COV_VectorInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    return ov::DescriptionRecordSize(*this, m_geoInfo, memory, offset, read, context);
}

int64_t COV_VectorInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    if (!memory)
        return GetSerializeSize(nullptr, 0, 0, context);
    if (offset < 0)
        return 0;
    if (!read) {
        const int64_t total = GetSerializeSize(nullptr, 0, 0, context);
        if (total <= 8 || total > std::numeric_limits<int32_t>::max())
            return 0;
        char* p = memory->Get_Ptr(offset, 4);
        if (!p)
            return 0;
        const int32_t t = static_cast<int32_t>(total);
        std::memcpy(p, &t, 4);
        const int64_t n = COV_ObjectInfo::Serialize(memory, offset + 4, 0, context, flag);
        if (n <= 0 || n + 8 > total)
            return 0;
        const int64_t g = total - 8 - n;
        p = memory->Get_Ptr(offset + 4 + n, static_cast<uint32_t>(4 + g));
        if (!p)
            return 0;
        const int32_t has = m_geoInfo ? 1 : 0;
        std::memcpy(p, &has, 4);
        if (m_geoInfo && m_geoInfo->Serialize(p + 4, 0, static_cast<size_t>(g)) <= 0)
            return 0;
        return total;
    }

    // Reading: every part is checked against the stored total before anything changes.
    const int64_t used = memory->GetMemSize(1);
    if (used - offset < 8)
        return 0;
    const char* p = memory->Get_Ptr(offset, 4);
    if (!p)
        return 0;
    int32_t total = 0;
    std::memcpy(&total, p, 4);
    if (total < 8 || total > used - offset)
        return 0;
    const int64_t n = COV_ObjectInfo::GetSerializeSize(memory, offset + 4, 1, context);
    if (n <= 0 || n > int64_t(total) - 8)
        return 0;
    const uint32_t rest = static_cast<uint32_t>(int64_t(total) - 4 - n);
    p = memory->Get_Ptr(offset + 4 + n, rest);
    if (!p)
        return 0;
    ov::ByteReader reader(p, rest);
    const int32_t has = reader.I32();
    if (!reader.Ok() || (has != 0 && has != 1))
        return 0;
    std::unique_ptr<CGeoInfo> geo;
    if (has == 1) {
        geo = std::make_unique<CGeoInfo>(m_app);
        if (geo->Serialize(const_cast<char*>(p) + 4, 1, rest - 4) <= 0)
            return 0;
    }
    if (COV_ObjectInfo::Serialize(memory, offset + 4, 1, context, flag) <= 0)
        return 0;
    if (geo) {
        if (!m_geoInfo)
            m_geoInfo = geo.release();
        else
            *m_geoInfo = *geo;
    }
    return total;
}
