#include "geo/XMLGeoParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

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

void ReleaseNode(CatalogueNode*& mine)
{
    if (mine)
        mine->Release();
    mine = nullptr;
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

// The size of a record: the one a stored record claims (read with a buffer), else the one this
// record's name and its fixed fields take.
long SerializeSize(void* buffer, int read, const std::string& name, long fixed)
{
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    return RecordTextSize(name) + fixed;
}

// The exported flat form over a bare buffer; a missing buffer is reported as misuse.
template <class Record>
long SerializeBare(Record& record, void* buffer, int read, const char* misuse)
{
    if (buffer == nullptr)
        ov::ReportMisuse(misuse);
    if (read)
        return ReadFromBuffer(record, buffer);
    return WriteToBuffer(record, buffer, record.GetSerializeSize(nullptr, 0));
}

// Writes a record of `total` bytes: the size, the name, then what `fields` writes. The size,
// or 0 when it does not fit or the bytes written are not that many.
template <class Fields>
long WriteFramed(ov::ByteWriter& writer, long total, const std::string& name, Fields&& fields)
{
    if (!FitsInt32(total))
        return 0;
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    WriteRecordText(writer, name);
    fields(writer);
    if (!writer.Ok() || writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

// Reads a record: its size and name, then the fields through `fields` (false refuses them);
// only a whole record is handed to `take` with the name. The bytes consumed, 0 when refused.
template <class Fields, class Take>
long ReadFramed(ov::ByteReader& reader, Fields&& fields, Take&& take)
{
    ov::ByteReader r = OpenRecord(reader);
    std::string name;
    ReadRecordText(r, name);
    if (!fields(r) || !r.Ok())
        return Refuse(reader);
    take(std::move(name));
    return Consume(reader, r.Position());
}

// Writes a record whose fields after the name are plain values, in their order.
template <class... Field>
long WritePlainRecord(ov::ByteWriter& writer, long total, const std::string& name, const Field&... fields)
{
    return WriteFramed(writer, total, name, [&](ov::ByteWriter& w) { (w.Write(fields), ...); });
}

// Reads such a record: the name and the fields change only when the whole record is there.
template <class... Field>
long ReadPlainRecord(ov::ByteReader& reader, std::string& name, Field&... fields)
{
    std::tuple<Field...> read{};
    return ReadFramed(
        reader,
        [&read](ov::ByteReader& r) {
            std::apply([&r](auto&... value) { ((value = r.Get<std::decay_t<decltype(value)>>()), ...); }, read);
            return true;
        },
        [&](std::string stored) {
            name = std::move(stored);
            std::tie(fields...) = read;
        });
}

}  // namespace

// ---------------------------------------------------------------- datum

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
    ShareNodeOf(other);
    m_method = other->GetMethod();
    m_name = other->GetName();
    for (int i = 0; i < kParamCount; ++i)
        m_params[i] = other->GetParam(i);
}

long CXMLDatum::GetSerializeSize(void* buffer, int read) const
{
    return SerializeSize(buffer, read, m_name, 72);
}

long CXMLDatum::Serialize(void* buffer, int read)
{
    return SerializeBare(*this, buffer, read, "Erroneous use of function of serialization (CXMLDatum::Serialize)!");
}

long CXMLDatum::WriteRecord(ov::ByteWriter& writer) const
{
    return WriteFramed(writer, GetSerializeSize(nullptr, 0), m_name, [this](ov::ByteWriter& w) {
        w.I32(m_method);
        w.I32(kParamCount);
        for (double p : m_params)
            w.F64(p);
    });
}

long CXMLDatum::ReadRecord(ov::ByteReader& reader)
{
    int32_t method = 0;
    double params[kParamCount];
    return ReadFramed(
        reader,
        [&](ov::ByteReader& r) {
            method = r.I32();
            const int32_t count = r.I32();
            if (!r.Ok() || count < 0)
                return false;
            // At most the seven a datum has are read (a larger count is not skipped over: the
            // next field follows the seventh); a smaller count leaves the rest as they are.
            std::copy(std::begin(m_params), std::end(m_params), params);
            for (int i = 0; i < std::min<int32_t>(count, kParamCount); ++i)
                params[i] = r.F64();
            return true;
        },
        [&](std::string name) {
            m_name = std::move(name);
            m_method = method;
            std::copy(std::begin(params), std::end(params), m_params);
        });
}

// ---------------------------------------------------------------- spheroid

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
    ShareNodeOf(other);
    m_name = other->GetName();
    m_invFlattening = other->GetInvFlattening();
    m_unit = other->GetUnit();
    m_semiMajor = other->GetSemiMajor(m_unit);
}

long CXMLSpheroid::GetSerializeSize(void* buffer, int read) const
{
    return SerializeSize(buffer, read, m_name, 28);
}

long CXMLSpheroid::Serialize(void* buffer, int read)
{
    return SerializeBare(*this, buffer, read, "Erroneous use of function of serialization (CXMLSpheroid::Serialize)!");
}

long CXMLSpheroid::WriteRecord(ov::ByteWriter& writer) const
{
    return WritePlainRecord(writer, GetSerializeSize(nullptr, 0), m_name, m_unit, m_semiMajor, m_invFlattening);
}

long CXMLSpheroid::ReadRecord(ov::ByteReader& reader)
{
    return ReadPlainRecord(reader, m_name, m_unit, m_semiMajor, m_invFlattening);
}

// ---------------------------------------------------------------- prime meridian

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
    ShareNodeOf(other);
    m_name = other->GetName();
    m_unit = other->GetUnit();
    m_longitude = other->GetLongitude(m_unit);
}

long CXMLPrimeMeridian::GetSerializeSize(void* buffer, int read) const
{
    return SerializeSize(buffer, read, m_name, 20);
}

long CXMLPrimeMeridian::Serialize(void* buffer, int read)
{
    return SerializeBare(*this, buffer, read, "Erroneous use of function of serialization (CXMLPrimeMeridian::Serialize)!");
}

long CXMLPrimeMeridian::WriteRecord(ov::ByteWriter& writer) const
{
    return WritePlainRecord(writer, GetSerializeSize(nullptr, 0), m_name, m_unit, m_longitude);
}

long CXMLPrimeMeridian::ReadRecord(ov::ByteReader& reader)
{
    return ReadPlainRecord(reader, m_name, m_unit, m_longitude);
}
