#pragma once
// The kernel's datum, spheroid and prime-meridian records: every value in memory, optionally
// bound to the catalogue element they were made from (copies share that element).
//
// Besides the exported flat records (Serialize with a bare buffer) each has a bounded form,
// ReadRecord/WriteRecord on ov::ByteReader/ByteWriter, for containers that know how many bytes
// they hold. A bad record is refused with 0 and the object is left as it was.

#include <string>

#include "geo/GeoRecords.h"
#include "platform/ByteIO.h"

namespace ov {
class CatalogueNode;
}

namespace ov::geo {

// Takes `theirs` as the shared node of a copy: a reference is added to it first, then the one
// held is released (so sharing a node with oneself is safe).
void ShareNode(CatalogueNode*& mine, CatalogueNode* theirs);
// Releases the node held, if any, and holds none.
void ReleaseNode(CatalogueNode*& mine);
// Both nodes present and their "id" texts equal.
bool SameNodeId(const CatalogueNode* a, const CatalogueNode* b);
// Two stored values that are not told apart by the comparisons' tolerances: equal values,
// among them the same infinity, or two values that are not numbers. A difference within a
// tolerance says nothing about such values, and without this a record would differ from its
// own copy.
bool SameStoredValue(double a, double b);

// What the datum, spheroid and prime-meridian records share: the name, the catalogue element
// the record is bound to, and Clone through the record's own CopyFrom.
template <class Interface, class Record>
class CatalogueRecord : public Interface {
public:
    CatalogueRecord() = default;
    // Bound to a catalogue element (one reference is added).
    explicit CatalogueRecord(CatalogueNode* node) { ShareNode(m_node, node); }
    ~CatalogueRecord() override { ReleaseNode(m_node); }
    CatalogueRecord(const CatalogueRecord&) = delete;
    CatalogueRecord& operator=(const CatalogueRecord&) = delete;

    int HasNode() const override { return m_node ? 1 : 0; }
    int IsSameNode(Interface* other) const override
    {
        const auto* o = dynamic_cast<const Record*>(other);
        return o && SameNodeId(m_node, o->GetNode()) ? 1 : 0;
    }
    std::string GetName() const override { return m_name; }
    void SetName(const char* name) override { m_name = name ? std::string(name) : std::string(); }
    Interface* Clone() const override
    {
        auto* copy = new Record();
        copy->CopyFrom(const_cast<Record*>(static_cast<const Record*>(this)));
        return copy;
    }

    CatalogueNode* GetNode() const { return m_node; }
    // The catalogue binds a record to its element (a reference is added to it, the one held
    // before is released).
    void SetNode(CatalogueNode* node) { ShareNode(m_node, node); }

protected:
    // A copy's element: the other's when it is a record of this kind, none otherwise.
    void ShareNodeOf(Interface* other)
    {
        const auto* o = dynamic_cast<const Record*>(other);
        ShareNode(m_node, o ? o->GetNode() : nullptr);
    }

    std::string m_name;
    CatalogueNode* m_node = nullptr;
};

}  // namespace ov::geo

class CXMLDatum : public ov::geo::CatalogueRecord<CDatum, CXMLDatum> {
public:
    static constexpr int kParamCount = 7;

    CXMLDatum() = default;
    // Bound to a catalogue element (one reference is added).
    explicit CXMLDatum(ov::CatalogueNode* node) : CatalogueRecord(node) {}

    int GetMethod() const override;
    void SetMethod(int method) override;
    double* GetParams() override;
    double GetParam(int index) const override;
    void SetParam(int index, double value) override;
    int IsEqual(CDatum* other, int ignoreNames) const override;
    void CopyFrom(CDatum* other) override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    int m_method = 2;
    double m_params[kParamCount] = {};
};

class CXMLSpheroid : public ov::geo::CatalogueRecord<CSpheroid, CXMLSpheroid> {
public:
    CXMLSpheroid() = default;
    // Bound to a catalogue element (one reference is added).
    explicit CXMLSpheroid(ov::CatalogueNode* node) : CatalogueRecord(node) {}

    double GetSemiMajor(int unit) const override;
    double GetInvFlattening() const override;
    int GetUnit() const override;
    void SetSemiMajor(double semiMajor) override;
    void SetInvFlattening(double invFlattening) override;
    void SetUnit(int unit) override;
    int IsEqual(CSpheroid* other, int ignoreNames) const override;
    void CopyFrom(CSpheroid* other) override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    double m_semiMajor = 0.0;   // in m_unit
    double m_invFlattening = 0.0;
    int m_unit = 9001;
};

class CXMLPrimeMeridian : public ov::geo::CatalogueRecord<CPrimeMeridian, CXMLPrimeMeridian> {
public:
    CXMLPrimeMeridian() = default;
    // Bound to a catalogue element (one reference is added).
    explicit CXMLPrimeMeridian(ov::CatalogueNode* node) : CatalogueRecord(node) {}

    void SetLongitude(double longitude) override;
    double GetLongitude(int unit) const override;
    int GetUnit() const override;
    void SetUnit(int unit) override;
    int IsEqual(CPrimeMeridian* other, int ignoreNames) const override;
    void CopyFrom(CPrimeMeridian* other) override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    double m_longitude = 0.0;   // in m_unit
    int m_unit = 9102;
};
