#pragma once
// The kernel's projection record: name, category, projection kind with its ten parameters, zone,
// model type, unit and tag, and its own datum, spheroid and prime meridian. Every georeference
// owns one unbound; the catalogue binds the ones it makes to its elements.

#include <string>

#include "geo/GeoRecords.h"
#include "geo/XMLGeoParts.h"
#include "platform/ByteIO.h"

class CXMLGeoProjection : public CGeoProjection {
public:
    static constexpr int kParamCount = 10;

    CXMLGeoProjection();
    ~CXMLGeoProjection() override;
    CXMLGeoProjection(const CXMLGeoProjection&) = delete;
    CXMLGeoProjection& operator=(const CXMLGeoProjection&) = delete;

    int HasNode() const override;
    int IsEmpty() const override;
    std::string GetName() const override;
    std::string GetCategory() const override;
    CDatum* GetDatum() const override;
    CSpheroid* GetSpheroid() const override;
    int GetType() const override;
    double* GetParams() override;
    double GetParam(int index) const override;
    int GetZone() const override;
    int GetModelType() const override;
    int GetUnit() const override;
    CPrimeMeridian* GetPrimeMeridian() const override;
    int GetTag() const override;
    void SetName(const char* name) override;
    void SetCategory(const char* category) override;
    void SetDatum(CDatum* datum) override;
    void SetSpheroid(CSpheroid* spheroid) override;
    void SetType(int type) override;
    void SetParam(int index, double value) override;
    void SetZone(int zone) override;
    void SetModelType(int modelType) override;
    void SetUnit(int unit) override;
    void SetPrimeMeridian(CPrimeMeridian* primeMeridian) override;
    void SetTag(int tag) override;
    int IsEqual(CGeoProjection* other, int ignoreNames) const override;
    void CopyFrom(CGeoProjection* other) override;
    CGeoProjection* Clone() const override;
    long GetSerializeSize(void* buffer, int read) const override;
    long Serialize(void* buffer, int read) override;

    // The catalogue binds a record to its element: a reference is added to the new node and the
    // one held before is released.
    void SetNode(ov::CatalogueNode* node);
    ov::CatalogueNode* GetNode() const { return m_node; }

    // Bounded forms of the flat record (see XMLGeoParts.h); with a size, reading takes no more
    // than `size` bytes and writing fails (0) when the record does not fit.
    long Serialize(void* buffer, int read, size_t size);
    long ReadRecord(ov::ByteReader& reader);
    long WriteRecord(ov::ByteWriter& writer) const;

private:
    std::string m_name;
    std::string m_category;
    CXMLDatum* m_datum;
    CXMLSpheroid* m_spheroid;
    CXMLPrimeMeridian* m_primeMeridian;
    int m_type = 0;
    double m_params[kParamCount] = {};
    int m_zone = 0;
    int m_modelType = 0;
    int m_tag = 0;
    int m_unit = 10000;
    ov::CatalogueNode* m_node = nullptr;
};
