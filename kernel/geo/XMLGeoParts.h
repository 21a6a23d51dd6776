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

class CXMLDatum : public CDatum {
public:
    static constexpr int kParamCount = 7;

    CXMLDatum();
    // Bound to a catalogue element (one reference is added).
    explicit CXMLDatum(ov::CatalogueNode* node);
    ~CXMLDatum() override;
    CXMLDatum(const CXMLDatum&) = delete;
    CXMLDatum& operator=(const CXMLDatum&) = delete;

    int HasNode() const override;
    int IsSameNode(CDatum* other) const override;
    std::string GetName() const override;
    void SetName(const char* name) override;
    int GetMethod() const override;
    void SetMethod(int method) override;
    double* GetParams() override;
    double GetParam(int index) const override;
    void SetParam(int index, double value) override;
    int IsEqual(CDatum* other, int ignoreNames) const override;
    void CopyFrom(CDatum* other) override;
    CDatum* Clone() const override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    ov::CatalogueNode* GetNode() const { return m_node; }
    // The catalogue binds a record to its element (a reference is added to it, the one held
    // before is released).
    void SetNode(ov::CatalogueNode* node);
    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    std::string m_name;
    int m_method = 2;
    double m_params[kParamCount] = {};
    ov::CatalogueNode* m_node = nullptr;
};

class CXMLSpheroid : public CSpheroid {
public:
    CXMLSpheroid();
    explicit CXMLSpheroid(ov::CatalogueNode* node);
    ~CXMLSpheroid() override;
    CXMLSpheroid(const CXMLSpheroid&) = delete;
    CXMLSpheroid& operator=(const CXMLSpheroid&) = delete;

    int HasNode() const override;
    int IsSameNode(CSpheroid* other) const override;
    std::string GetName() const override;
    double GetSemiMajor(int unit) const override;
    double GetInvFlattening() const override;
    int GetUnit() const override;
    void SetName(const char* name) override;
    void SetSemiMajor(double semiMajor) override;
    void SetInvFlattening(double invFlattening) override;
    void SetUnit(int unit) override;
    int IsEqual(CSpheroid* other, int ignoreNames) const override;
    void CopyFrom(CSpheroid* other) override;
    CSpheroid* Clone() const override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    ov::CatalogueNode* GetNode() const { return m_node; }
    // The catalogue binds a record to its element (a reference is added to it, the one held
    // before is released).
    void SetNode(ov::CatalogueNode* node);
    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    std::string m_name;
    ov::CatalogueNode* m_node = nullptr;
    double m_semiMajor = 0.0;   // in m_unit
    double m_invFlattening = 0.0;
    int m_unit = 9001;
};

class CXMLPrimeMeridian : public CPrimeMeridian {
public:
    CXMLPrimeMeridian();
    explicit CXMLPrimeMeridian(ov::CatalogueNode* node);
    ~CXMLPrimeMeridian() override;
    CXMLPrimeMeridian(const CXMLPrimeMeridian&) = delete;
    CXMLPrimeMeridian& operator=(const CXMLPrimeMeridian&) = delete;

    int HasNode() const override;
    int IsSameNode(CPrimeMeridian* other) const override;
    std::string GetName() const override;
    void SetName(const char* name) override;
    void SetLongitude(double longitude) override;
    double GetLongitude(int unit) const override;
    int GetUnit() const override;
    void SetUnit(int unit) override;
    int IsEqual(CPrimeMeridian* other, int ignoreNames) const override;
    void CopyFrom(CPrimeMeridian* other) override;
    CPrimeMeridian* Clone() const override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    ov::CatalogueNode* GetNode() const { return m_node; }
    // The catalogue binds a record to its element (a reference is added to it, the one held
    // before is released).
    void SetNode(ov::CatalogueNode* node);
    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    std::string m_name;
    ov::CatalogueNode* m_node = nullptr;
    double m_longitude = 0.0;   // in m_unit
    int m_unit = 9102;
};

namespace ov::geo {

// Takes `theirs` as the shared node of a copy: a reference is added to it first, then the one
// held is released (so sharing a node with oneself is safe).
void ShareNode(CatalogueNode*& mine, CatalogueNode* theirs);
// Both nodes present and their "id" texts equal.
bool SameNodeId(const CatalogueNode* a, const CatalogueNode* b);
// Two stored values that are not told apart by the comparisons' tolerances: equal values,
// among them the same infinity, or two values that are not numbers. A difference within a
// tolerance says nothing about such values, and without this a record would differ from its
// own copy.
bool SameStoredValue(double a, double b);

}  // namespace ov::geo
