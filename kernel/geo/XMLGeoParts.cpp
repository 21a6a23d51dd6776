#include "geo/XMLGeoParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geo/CatalogueNode.h"
#include "geo/GeoInfo.h"
#include "geo/GeoRecordIO.h"
#include "geo/MisuseReport.h"

namespace ov::geo {

void ShareNode(CatalogueNode*& mine, CatalogueNode* theirs)
{
    if (theirs)
        theirs->AddRef();
    if (mine)
        mine->Release();
    mine = theirs;
}

bool SameStoredValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameNodeId(const CatalogueNode* a, const CatalogueNode* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    std::string idA;
    std::string idB;
    // An element without an "id" has nothing to be the same entry by.
    if (!a->GetId(idA) || !b->GetId(idB))
        return false;
    return idA == idB;
}

}  // namespace ov::geo

namespace {

using ov::geo::Consume;
using ov::geo::OpenRecord;
using ov::geo::ReadRecordText;
using ov::geo::RecordTextSize;
using ov::geo::SameStoredValue;
using ov::geo::ShareNode;
using ov::geo::StoredRecordSize;
using ov::geo::WriteRecordText;

std::string TextOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Writes a record of `size` bytes into a bare buffer that the caller sized with GetSerializeSize.
template <class Record>
long WriteToBuffer(const Record& record, void* buffer, long size)
{
    ov::ByteWriter writer(buffer, static_cast<size_t>(size));
    return record.WriteRecord(writer);
}

// Reads a record from a bare buffer, trusting no more than the size the record claims.
template <class Record>
long ReadFromBuffer(Record& record, const void* buffer)
{
    const long total = StoredRecordSize(buffer);
    if (total < 0)
        return 0;
    ov::ByteReader reader(buffer, static_cast<size_t>(total));
    return record.ReadRecord(reader);
}

long Refuse(ov::ByteReader& outer)
{
    outer.Fail();
    return 0;
}

bool FitsInt32(long size)
{
    return size >= 0 && size <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// ---------------------------------------------------------------- datum

CXMLDatum::CXMLDatum() = default;

CXMLDatum::CXMLDatum(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}

CXMLDatum::~CXMLDatum()
{
    if (m_node)
        m_node->Release();
}

int CXMLDatum::HasNode() const
{
    return m_node ? 1 : 0;
}

int CXMLDatum::IsSameNode(CDatum* other) const
{
    const auto* o = dynamic_cast<const CXMLDatum*>(other);
    return o && ov::geo::SameNodeId(m_node, o->m_node) ? 1 : 0;
}

std::string CXMLDatum::GetName() const
{
    return m_name;
}

void CXMLDatum::SetName(const char* name)
{
    m_name = TextOrEmpty(name);
}

int CXMLDatum::GetMethod() const
{
    return m_method;
}

void CXMLDatum::SetMethod(int method)
{
    m_method = method;
}

double* CXMLDatum::GetParams()
{
    return m_params;
}

double CXMLDatum::GetParam(int index) const
{
    return index >= 0 && index < kParamCount ? m_params[index] : 0.0;
}

void CXMLDatum::SetParam(int index, double value)
{
    if (index >= 0 && index < kParamCount)
        m_params[index] = value;
}

int CXMLDatum::IsEqual(CDatum* other, int ignoreNames) const
{
    if (other == nullptr)
        return 0;
    // The method counts only together with the name: catalogue entries of one datum written
    // with and without a shift still describe the same datum.
    if (!ignoreNames && (m_method != other->GetMethod() || m_name != other->GetName()))
        return 0;
    for (int i = 0; i < kParamCount; ++i) {
        const double theirs = other->GetParam(i);
        if (!SameStoredValue(m_params[i], theirs) && !(std::fabs(m_params[i] - theirs) < 1e-10))
            return 0;
    }
    return 1;
}

void CXMLDatum::CopyFrom(CDatum* other)
{
    if (other == nullptr || other == this)
        return;
    const auto* o = dynamic_cast<const CXMLDatum*>(other);
    ShareNode(m_node, o ? o->m_node : nullptr);
    m_method = other->GetMethod();
    m_name = other->GetName();
    for (int i = 0; i < kParamCount; ++i)
        m_params[i] = other->GetParam(i);
}

CDatum* CXMLDatum::Clone() const
{
    auto* copy = new CXMLDatum();
    copy->CopyFrom(const_cast<CXMLDatum*>(this));
    return copy;
}

long CXMLDatum::GetSerializeSize(void* buffer, int read) const
{
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    return RecordTextSize(m_name) + 72;
}

long CXMLDatum::Serialize(void* buffer, int read)
{
    if (buffer == nullptr)
        ov::ReportMisuse("Erroneous use of function of serialization (CXMLDatum::Serialize)!");
    if (read)
        return ReadFromBuffer(*this, buffer);
    return WriteToBuffer(*this, buffer, GetSerializeSize(nullptr, 0));
}

long CXMLDatum::WriteRecord(ov::ByteWriter& writer) const
{
    const long total = GetSerializeSize(nullptr, 0);
    if (!FitsInt32(total))
        return 0;
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    WriteRecordText(writer, m_name);
    writer.I32(m_method);
    writer.I32(kParamCount);
    for (double p : m_params)
        writer.F64(p);
    if (!writer.Ok() || writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

long CXMLDatum::ReadRecord(ov::ByteReader& reader)
{
    ov::ByteReader r = OpenRecord(reader);
    std::string name;
    ReadRecordText(r, name);
    const int32_t method = r.I32();
    const int32_t count = r.I32();
    if (!r.Ok() || count < 0)
        return Refuse(reader);
    // At most the seven a datum has are read (a larger count is not skipped over: the next field
    // follows the seventh); a smaller count leaves the rest as they are.
    double params[kParamCount];
    std::copy(std::begin(m_params), std::end(m_params), params);
    for (int i = 0; i < std::min<int32_t>(count, kParamCount); ++i)
        params[i] = r.F64();
    if (!r.Ok())
        return Refuse(reader);
    m_name = std::move(name);
    m_method = method;
    std::copy(std::begin(params), std::end(params), m_params);
    return Consume(reader, r.Position());
}

// ---------------------------------------------------------------- spheroid

CXMLSpheroid::CXMLSpheroid() = default;

CXMLSpheroid::CXMLSpheroid(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}

CXMLSpheroid::~CXMLSpheroid()
{
    if (m_node)
        m_node->Release();
}

int CXMLSpheroid::HasNode() const
{
    return m_node ? 1 : 0;
}

int CXMLSpheroid::IsSameNode(CSpheroid* other) const
{
    const auto* o = dynamic_cast<const CXMLSpheroid*>(other);
    return o && ov::geo::SameNodeId(m_node, o->m_node) ? 1 : 0;
}

std::string CXMLSpheroid::GetName() const
{
    return m_name;
}

double CXMLSpheroid::GetSemiMajor(int unit) const
{
    if (unit == m_unit)
        return m_semiMajor;
    return CGeoInfo::TransformUnit(unit, m_unit, m_semiMajor);
}

double CXMLSpheroid::GetInvFlattening() const
{
    return m_invFlattening;
}

int CXMLSpheroid::GetUnit() const
{
    return m_unit;
}

void CXMLSpheroid::SetName(const char* name)
{
    m_name = TextOrEmpty(name);
}

void CXMLSpheroid::SetSemiMajor(double semiMajor)
{
    m_semiMajor = semiMajor;
}

void CXMLSpheroid::SetInvFlattening(double invFlattening)
{
    m_invFlattening = invFlattening;
}

void CXMLSpheroid::SetUnit(int unit)
{
    m_unit = unit;
}

int CXMLSpheroid::IsEqual(CSpheroid* other, int ignoreNames) const
{
    if (other == nullptr)
        return 0;
    if (!ignoreNames && m_name != other->GetName())
        return 0;
    const double invFlattening = other->GetInvFlattening();
    if (!SameStoredValue(m_invFlattening, invFlattening) && !(std::fabs(m_invFlattening - invFlattening) <= 1e-6))
        return 0;
    const double mine = GetSemiMajor(9001), theirs = other->GetSemiMajor(9001);
    if (!SameStoredValue(mine, theirs) && !(std::fabs(mine - theirs) <= 1.0))
        return 0;
    return 1;
}

void CXMLSpheroid::CopyFrom(CSpheroid* other)
{
    if (other == nullptr || other == this)
        return;
    const auto* o = dynamic_cast<const CXMLSpheroid*>(other);
    ShareNode(m_node, o ? o->m_node : nullptr);
    m_name = other->GetName();
    m_invFlattening = other->GetInvFlattening();
    m_unit = other->GetUnit();
    m_semiMajor = other->GetSemiMajor(m_unit);
}

CSpheroid* CXMLSpheroid::Clone() const
{
    auto* copy = new CXMLSpheroid();
    copy->CopyFrom(const_cast<CXMLSpheroid*>(this));
    return copy;
}

long CXMLSpheroid::GetSerializeSize(void* buffer, int read) const
{
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    return RecordTextSize(m_name) + 28;
}

long CXMLSpheroid::Serialize(void* buffer, int read)
{
    if (buffer == nullptr)
        ov::ReportMisuse("Erroneous use of function of serialization (CXMLSpheroid::Serialize)!");
    if (read)
        return ReadFromBuffer(*this, buffer);
    return WriteToBuffer(*this, buffer, GetSerializeSize(nullptr, 0));
}

long CXMLSpheroid::WriteRecord(ov::ByteWriter& writer) const
{
    const long total = GetSerializeSize(nullptr, 0);
    if (!FitsInt32(total))
        return 0;
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    WriteRecordText(writer, m_name);
    writer.I32(m_unit);
    writer.F64(m_semiMajor);
    writer.F64(m_invFlattening);
    if (!writer.Ok() || writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

long CXMLSpheroid::ReadRecord(ov::ByteReader& reader)
{
    ov::ByteReader r = OpenRecord(reader);
    std::string name;
    ReadRecordText(r, name);
    const int32_t unit = r.I32();
    const double semiMajor = r.F64();
    const double invFlattening = r.F64();
    if (!r.Ok())
        return Refuse(reader);
    m_name = std::move(name);
    m_unit = unit;
    m_semiMajor = semiMajor;
    m_invFlattening = invFlattening;
    return Consume(reader, r.Position());
}

// ---------------------------------------------------------------- prime meridian

CXMLPrimeMeridian::CXMLPrimeMeridian() = default;

CXMLPrimeMeridian::CXMLPrimeMeridian(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}

CXMLPrimeMeridian::~CXMLPrimeMeridian()
{
    if (m_node)
        m_node->Release();
}

int CXMLPrimeMeridian::HasNode() const
{
    return m_node ? 1 : 0;
}

int CXMLPrimeMeridian::IsSameNode(CPrimeMeridian* other) const
{
    const auto* o = dynamic_cast<const CXMLPrimeMeridian*>(other);
    return o && ov::geo::SameNodeId(m_node, o->m_node) ? 1 : 0;
}

std::string CXMLPrimeMeridian::GetName() const
{
    return m_name;
}

void CXMLPrimeMeridian::SetName(const char* name)
{
    m_name = TextOrEmpty(name);
}

void CXMLPrimeMeridian::SetLongitude(double longitude)
{
    m_longitude = longitude;
}

double CXMLPrimeMeridian::GetLongitude(int unit) const
{
    if (unit == m_unit)
        return m_longitude;
    return CGeoInfo::TransformUnit(unit, m_unit, m_longitude);
}

int CXMLPrimeMeridian::GetUnit() const
{
    return m_unit;
}

void CXMLPrimeMeridian::SetUnit(int unit)
{
    m_unit = unit;
}

int CXMLPrimeMeridian::IsEqual(CPrimeMeridian* other, int ignoreNames) const
{
    if (other == nullptr)
        return 0;
    if (!ignoreNames && m_name != other->GetName())
        return 0;
    const double mine = GetLongitude(9102), theirs = other->GetLongitude(9102);
    if (!SameStoredValue(mine, theirs) && !(std::fabs(mine - theirs) <= 1e-7))
        return 0;
    return 1;
}

void CXMLPrimeMeridian::CopyFrom(CPrimeMeridian* other)
{
    if (other == nullptr || other == this)
        return;
    const auto* o = dynamic_cast<const CXMLPrimeMeridian*>(other);
    ShareNode(m_node, o ? o->m_node : nullptr);
    m_name = other->GetName();
    m_unit = other->GetUnit();
    m_longitude = other->GetLongitude(m_unit);
}

CPrimeMeridian* CXMLPrimeMeridian::Clone() const
{
    auto* copy = new CXMLPrimeMeridian();
    copy->CopyFrom(const_cast<CXMLPrimeMeridian*>(this));
    return copy;
}

long CXMLPrimeMeridian::GetSerializeSize(void* buffer, int read) const
{
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    return RecordTextSize(m_name) + 20;
}

long CXMLPrimeMeridian::Serialize(void* buffer, int read)
{
    if (buffer == nullptr)
        ov::ReportMisuse("Erroneous use of function of serialization (CXMLPrimeMeridian::Serialize)!");
    if (read)
        return ReadFromBuffer(*this, buffer);
    return WriteToBuffer(*this, buffer, GetSerializeSize(nullptr, 0));
}

long CXMLPrimeMeridian::WriteRecord(ov::ByteWriter& writer) const
{
    const long total = GetSerializeSize(nullptr, 0);
    if (!FitsInt32(total))
        return 0;
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    WriteRecordText(writer, m_name);
    writer.I32(m_unit);
    writer.F64(m_longitude);
    if (!writer.Ok() || writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

long CXMLPrimeMeridian::ReadRecord(ov::ByteReader& reader)
{
    ov::ByteReader r = OpenRecord(reader);
    std::string name;
    ReadRecordText(r, name);
    const int32_t unit = r.I32();
    const double longitude = r.F64();
    if (!r.Ok())
        return Refuse(reader);
    m_name = std::move(name);
    m_unit = unit;
    m_longitude = longitude;
    return Consume(reader, r.Position());
}

void CXMLDatum::SetNode(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}

void CXMLSpheroid::SetNode(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}

void CXMLPrimeMeridian::SetNode(ov::CatalogueNode* node)
{
    ShareNode(m_node, node);
}
