#pragma once
// Ground control points as format plug-ins hand them over: the point record (tagOV_GCP), the
// object description of class "GCP" (COV_GCPInfo) and the GCP layer's exported interface
// (Ckor_GCP) with the layer object that implements it (CGCP_Layer).
//
// This is the part the readers need: a list of points that a plug-in appends to, and the
// description that counts them. Drawing, editing, paged records and the warp come with the
// full GCP layer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "context/LayerObject.h"
#include "registry/ObjectInfo.h"

class CGeoInfo;
class Ckor_MainApp;

// One control point (96 bytes).
struct tagOV_GCP {
    uint64_t id;
    double x;
    double y;
    double further[4];   // carried along, not interpreted
    uint32_t color;      // COLORREF 0x00BBGGRR; 255 for a new point
    char name[32];       // Windows-1251, zero-terminated
    uint32_t padding;

    uint64_t GetID() const { return id; }
    void SetID(uint64_t value) { id = value; }
};
static_assert(sizeof(tagOV_GCP) == 96);
static_assert(offsetof(tagOV_GCP, x) == 8);
static_assert(offsetof(tagOV_GCP, y) == 16);
static_assert(offsetof(tagOV_GCP, further) == 24);
static_assert(offsetof(tagOV_GCP, color) == 56);
static_assert(offsetof(tagOV_GCP, name) == 60);
static_assert(offsetof(tagOV_GCP, padding) == 92);

// The object description of class "GCP": the point count and the georeference.
class COV_GCPInfo : public COV_ObjectInfo {
public:
    explicit COV_GCPInfo(Ckor_MainApp* app);
    ~COV_GCPInfo() override;
    COV_GCPInfo(const COV_GCPInfo&) = delete;

    // Makes the georeference when there is none (or resets it): no unit, pixel size 1, both
    // pixel centres at (0, 0).
    CGeoInfo* InitGeoInfo() override;
    CGeoInfo* GetGeoInfoA() override { return m_geoInfo; }
    COV_ObjectInfo* Dublicate() override;
    COV_ObjectInfo& operator=(const COV_ObjectInfo& source) override;
    COV_GCPInfo& operator=(const COV_GCPInfo& source);

    int GetPointsCount() const { return m_points; }
    void SetPointsCount(int count) { m_points = count; }

private:
    void AssignGcpPart(const COV_GCPInfo& source);

    CGeoInfo* m_geoInfo = nullptr;
    int m_points = 0;
};

// The GCP layer as plug-ins see it.
class Ckor_GCP {
public:
    virtual ~Ckor_GCP() = default;
    virtual COV_GCPInfo* GetGCPInfo() = 0;
    virtual int GetSize() = 0;
    // Point i; null outside the list.
    virtual tagOV_GCP* GetPoint(int i) = 0;
    // Appends a copy with a fresh identifier and answers the new point count.
    virtual int AddPoint(tagOV_GCP* point) = 0;
};

class CGCP_Layer : public Ckor_LayerObject, public Ckor_GCP {
public:
    explicit CGCP_Layer(Ckor_MainApp* app);
    ~CGCP_Layer() override;

    COV_GCPInfo* GetGCPInfo() override;
    int GetSize() override { return static_cast<int>(m_points.size()); }
    tagOV_GCP* GetPoint(int i) override;
    int AddPoint(tagOV_GCP* point) override;

private:
    Ckor_MainApp* m_app;
    std::vector<tagOV_GCP> m_points;
    uint64_t m_nextId = 1;
};
