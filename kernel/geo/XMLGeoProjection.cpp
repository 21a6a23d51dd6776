/*
 * Keeps a projection definition in memory, compares and copies it, and turns it into a flat,
 * size-prefixed record and back. The three parts are created with the object and can be replaced
 * but not removed, so the methods here use them without a null check. Clone goes through CopyFrom,
 * and both Serialize forms wrap their buffer in a reader or writer and hand over to ReadRecord or
 * WriteRecord. Those two and GetSerializeSize have to agree on the fields and their order. The
 * projection's node is shared by reference count and takes no part in equality or in the stored
 * record.
 */
#include "geo/XMLGeoProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geo/CatalogueNode.h"
#include "geo/GeoRecordIO.h"
#include "geo/MisuseReport.h"

CXMLGeoProjection::CXMLGeoProjection()
    : m_datum(new CXMLDatum())
    , m_spheroid(new CXMLSpheroid())
    , m_primeMeridian(new CXMLPrimeMeridian())
{
}

// The parts belong to this object alone and are deleted, while the node may have other holders, so
// only the one reference is given up.
CXMLGeoProjection::~CXMLGeoProjection()
{
    delete m_datum;
    delete m_spheroid;
    delete m_primeMeridian;
    if (m_node)
        m_node->Release();
}

int CXMLGeoProjection::HasNode() const
{
    return m_node ? 1 : 0;
}

// Model type 0 alone means empty: a name, parameters or a zone set beforehand do not change the
// answer, but SetUnit does, because it moves model type 0 to 4.
int CXMLGeoProjection::IsEmpty() const
{
    return m_modelType == 0 ? 1 : 0;
}

std::string CXMLGeoProjection::GetName() const
{
    return m_name;
}

std::string CXMLGeoProjection::GetCategory() const
{
    return m_category;
}

// The record keeps ownership. The pointer survives CopyFrom and ReadRecord, which copy into the
// same part, but dangles once SetDatum installs another one.
CDatum* CXMLGeoProjection::GetDatum() const
{
    return m_datum;
}

CSpheroid* CXMLGeoProjection::GetSpheroid() const
{
    return m_spheroid;
}

int CXMLGeoProjection::GetType() const
{
    return m_type;
}

// Gives direct access to the kParamCount stored doubles, so a write through it skips the index
// check that SetParam makes.
double* CXMLGeoProjection::GetParams()
{
    return m_params;
}

double CXMLGeoProjection::GetParam(int index) const
{
    return index >= 0 && index < kParamCount ? m_params[index] : 0.0;
}

int CXMLGeoProjection::GetZone() const
{
    return m_zone;
}

int CXMLGeoProjection::GetModelType() const
{
    return m_modelType;
}

int CXMLGeoProjection::GetUnit() const
{
    return m_unit;
}

CPrimeMeridian* CXMLGeoProjection::GetPrimeMeridian() const
{
    return m_primeMeridian;
}

int CXMLGeoProjection::GetTag() const
{
    return m_tag;
}

// A null name is stored as empty text, since a std::string cannot be assigned from a null pointer.
void CXMLGeoProjection::SetName(const char* name)
{
    m_name = name ? name : "";
}

void CXMLGeoProjection::SetCategory(const char* category)
{
    m_category = category ? category : "";
}

// A projection without its datum, spheroid or prime meridian could no longer be copied, compared
// or stored, and handing back the part already held would delete it under the caller. Both are
// refused, as is a part of another implementation, which this record could not store.
void CXMLGeoProjection::SetDatum(CDatum* datum)
{
    auto* d = dynamic_cast<CXMLDatum*>(datum);
    if (d == nullptr || d == m_datum)
        return;
    // Accepting a part takes ownership of it and destroys the old one. After a refusal nothing has
    // changed here and the caller still owns what it passed.
    delete m_datum;
    m_datum = d;
}

void CXMLGeoProjection::SetSpheroid(CSpheroid* spheroid)
{
    auto* s = dynamic_cast<CXMLSpheroid*>(spheroid);
    if (s == nullptr || s == m_spheroid)
        return;
    delete m_spheroid;
    m_spheroid = s;
}

void CXMLGeoProjection::SetPrimeMeridian(CPrimeMeridian* primeMeridian)
{
    auto* p = dynamic_cast<CXMLPrimeMeridian*>(primeMeridian);
    if (p == nullptr || p == m_primeMeridian)
        return;
    delete m_primeMeridian;
    m_primeMeridian = p;
}

void CXMLGeoProjection::SetType(int type)
{
    m_type = type;
}

void CXMLGeoProjection::SetParam(int index, double value)
{
    if (index >= 0 && index < kParamCount)
        m_params[index] = value;
}

void CXMLGeoProjection::SetZone(int zone)
{
    m_zone = zone;
}

void CXMLGeoProjection::SetModelType(int modelType)
{
    m_modelType = modelType;
}

void CXMLGeoProjection::SetUnit(int unit)
{
    // A unit on a projection of no model makes it a plain local plane in that unit.
    if (m_modelType == 0)
        m_modelType = 4;
    m_unit = unit;
}

void CXMLGeoProjection::SetTag(int tag)
{
    m_tag = tag;
}

int CXMLGeoProjection::IsEqual(CGeoProjection* other, int ignoreNames) const
{
    if (other == nullptr)
        return 0;
    if (!ignoreNames && (m_name != other->GetName() || m_category != other->GetCategory()))
        return 0;
    if (m_zone != other->GetZone() || m_type != other->GetType() || m_modelType != other->GetModelType() ||
        m_unit != other->GetUnit() || m_tag != other->GetTag())
        return 0;
    for (int i = 0; i < kParamCount; ++i) {
        const double theirs = other->GetParam(i);
        // The strict 1e-10 tolerance accepts a difference of 5e-11 and rejects 2e-10. Infinities
        // and values that are not numbers need SameStoredValue, because their difference is not a
        // number and fails the comparison.
        if (!ov::geo::SameStoredValue(m_params[i], theirs) && !(std::fabs(m_params[i] - theirs) < 1e-10))
            return 0;
    }
    return m_primeMeridian->IsEqual(other->GetPrimeMeridian(), ignoreNames) &&
                   m_spheroid->IsEqual(other->GetSpheroid(), ignoreNames) &&
                   m_datum->IsEqual(other->GetDatum(), ignoreNames)
               ? 1
               : 0;
}

// Reads the source through its interface, so another implementation can be copied too. Such a
// source has no node to share, and the one held here is then released. The parts are copied by
// value into the existing objects.
void CXMLGeoProjection::CopyFrom(CGeoProjection* other)
{
    if (other == nullptr || other == this)
        return;
    const auto* o = dynamic_cast<const CXMLGeoProjection*>(other);
    ov::geo::ShareNode(m_node, o ? o->m_node : nullptr);
    m_type = other->GetType();
    m_name = other->GetName();
    m_category = other->GetCategory();
    m_zone = other->GetZone();
    m_modelType = other->GetModelType();
    // Written directly because SetUnit would turn a copied model type 0 into 4, and the copy would
    // no longer be empty like its source.
    m_unit = other->GetUnit();
    m_tag = other->GetTag();
    for (int i = 0; i < kParamCount; ++i)
        m_params[i] = other->GetParam(i);
    m_datum->CopyFrom(other->GetDatum());
    m_spheroid->CopyFrom(other->GetSpheroid());
    m_primeMeridian->CopyFrom(other->GetPrimeMeridian());
}

// The caller owns the result, which shares this record's node. The cast is needed only because
// CopyFrom takes a non-const pointer.
CGeoProjection* CXMLGeoProjection::Clone() const
{
    auto* copy = new CXMLGeoProjection();
    copy->CopyFrom(const_cast<CXMLGeoProjection*>(this));
    return copy;
}

void CXMLGeoProjection::SetNode(ov::CatalogueNode* node)
{
    ov::geo::ShareNode(m_node, node);
}

// With a buffer and `read` set, the answer is the size stored at the front of that buffer;
// otherwise it is the size this record would take now. Of the constant 116, 108 bytes are numbers
// WriteRecord puts out itself: size, type and parameter count (12), ten doubles (80), and zone,
// model type, unit and tag (16). A new field has to be added here too, or WriteRecord's length
// check fails.
long CXMLGeoProjection::GetSerializeSize(void* buffer, int read) const
{
    if (buffer && read)
        return ov::geo::FirstInt32(buffer);
    return ov::geo::RecordTextSize(m_name) + ov::geo::RecordTextSize(m_category) +
           m_datum->GetSerializeSize(nullptr, 0) + m_spheroid->GetSerializeSize(nullptr, 0) +
           m_primeMeridian->GetSerializeSize(nullptr, 0) + 116;
}

// No buffer length is given here, so the caller must provide as many bytes as the stored size says
// when reading, and as many as GetSerializeSize(nullptr, 0) returns when writing.
long CXMLGeoProjection::Serialize(void* buffer, int read)
{
    if (buffer == nullptr)
        ov::ReportMisuse("Erroneous use of function of serialization (CXMLGeoProjection::Serialize)!");
    if (read) {
        const long total = ov::geo::StoredRecordSize(buffer);
        if (total < 0)
            return 0;
        ov::ByteReader reader(buffer, static_cast<size_t>(total));
        return ReadRecord(reader);
    }
    ov::ByteWriter writer(buffer, static_cast<size_t>(GetSerializeSize(nullptr, 0)));
    return WriteRecord(writer);
}

long CXMLGeoProjection::Serialize(void* buffer, int read, size_t size)
{
    if (buffer == nullptr)
        ov::ReportMisuse("Erroneous use of function of serialization (CXMLGeoProjection::Serialize)!");
    if (read) {
        ov::ByteReader reader(buffer, size);
        return ReadRecord(reader);
    }
    ov::ByteWriter writer(buffer, size);
    return WriteRecord(writer);
}

long CXMLGeoProjection::WriteRecord(ov::ByteWriter& writer) const
{
    const long total = GetSerializeSize(nullptr, 0);
    // The size goes into a 32-bit field, so a larger record is refused before anything is written.
    if (total > std::numeric_limits<int32_t>::max())
        return 0;
    // The writer may already hold earlier data of a container, so the length is checked against
    // this starting position and not against zero.
    const size_t start = writer.Position();
    writer.I32(static_cast<int32_t>(total));
    ov::geo::WriteRecordText(writer, m_name);
    ov::geo::WriteRecordText(writer, m_category);
    if (!m_datum->WriteRecord(writer) || !m_spheroid->WriteRecord(writer) || !m_primeMeridian->WriteRecord(writer))
        return 0;
    writer.I32(m_type);
    writer.I32(kParamCount);
    for (double p : m_params)
        writer.F64(p);
    writer.I32(m_zone);
    writer.I32(m_modelType);
    writer.I32(m_unit);
    writer.I32(m_tag);
    if (!writer.Ok() || writer.Position() - start != static_cast<size_t>(total))
        return 0;
    return total;
}

long CXMLGeoProjection::ReadRecord(ov::ByteReader& reader)
{
    // Everything is read into copies first, so a bad record leaves this one as it was.
    ov::ByteReader r = ov::geo::OpenRecord(reader);
    std::string name;
    std::string category;
    ov::geo::ReadRecordText(r, name);
    ov::geo::ReadRecordText(r, category);
    CXMLDatum datum;
    CXMLSpheroid spheroid;
    CXMLPrimeMeridian primeMeridian;
    // The temporaries start as copies of the current parts, so whatever a part's ReadRecord leaves
    // alone comes back unchanged when they are copied back below.
    datum.CopyFrom(m_datum);
    spheroid.CopyFrom(m_spheroid);
    primeMeridian.CopyFrom(m_primeMeridian);
    if (!r.Ok() || !datum.ReadRecord(r) || !spheroid.ReadRecord(r) || !primeMeridian.ReadRecord(r)) {
        reader.Fail();
        return 0;
    }
    const int32_t type = r.I32();
    const int32_t count = r.I32();
    if (!r.Ok() || count < 0) {
        reader.Fail();
        return 0;
    }
    double params[kParamCount];
    // Starting from the current values lets a shorter list replace only its own entries: with a
    // count of 7, the first seven are read and the last three stay as they were. A negative count
    // has been refused above.
    std::copy(std::begin(m_params), std::end(m_params), params);
    for (int i = 0; i < std::min<int32_t>(count, kParamCount); ++i)
        params[i] = r.F64();
    const int32_t zone = r.I32();
    const int32_t modelType = r.I32();
    const int32_t unit = r.I32();
    const int32_t tag = r.I32();
    if (!r.Ok()) {
        reader.Fail();
        return 0;
    }
    // The fields have been read successfully by now, so members are changed only from here on. The
    // unit is again assigned directly, to keep a stored model type of 0.
    m_name = std::move(name);
    m_category = std::move(category);
    m_datum->CopyFrom(&datum);
    m_spheroid->CopyFrom(&spheroid);
    m_primeMeridian->CopyFrom(&primeMeridian);
    m_type = type;
    std::copy(std::begin(params), std::end(params), m_params);
    m_zone = zone;
    m_modelType = modelType;
    m_unit = unit;
    m_tag = tag;
    return ov::geo::Consume(reader, r.Position());
}
