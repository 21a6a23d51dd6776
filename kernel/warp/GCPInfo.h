#pragma once
// Ground control points: the point record the format plug-ins exchange (tagOV_GCP), the point
// object of a GCP layer (CGCP, seen from outside as Ckor_GCPItem) with its 100-byte flat record,
// and the object description of class "GCP" (COV_GCPInfo): the point count and the layer's
// georeference, with its paged record.

#include <cstddef>
#include <cstdint>

#include "context/RuntimeClass.h"
#include "core/Object.h"
#include "registry/ObjectInfo.h"

class CGeoInfo;
class Ckor_MainApp;
class QImage;

namespace ov {
class ByteReader;
class ByteWriter;
}  // namespace ov

// One control point (96 bytes, stored as it is).
struct tagOV_GCP {
    uint64_t id;
    double x;
    double y;
    double further[4];   // carried along, not interpreted
    uint32_t color;      // COLORREF 0x00BBGGRR; 255 for a new point
    char name[32];       // Windows-1251; a full field has no terminator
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

// The bytes of a point's flat record: the 96-byte point and its 32-bit state flag.
constexpr int kGcpFlatRecordSize = 100;

// A point of a GCP layer as plug-ins and the layers panel see it.
class Ckor_GCPItem {
public:
    void SetSelected(int selected);
    // 1 when the point is selected.
    int IsSelected();
    // Enables or disables the point and recolours it: red 200 when enabled, blue 200 when not.
    void SetEnabled(int enabled);
    int IsEnabled();
    // The point's own record; changes through it change the point.
    tagOV_GCP* GetData();

protected:
    Ckor_GCPItem() = default;
    ~Ckor_GCPItem() = default;
};

class CGCP : public COV_Object, public Ckor_GCPItem {
public:
    // Red, enabled, not selected, state flag 1, named with the program's string 304 ("GCP #")
    // of the application's main frame (the current resource module without one).
    explicit CGCP(Ckor_MainApp* app = nullptr);
    CGCP(const CGCP&) = delete;
    // Copies the class id, the record, the mark and the state flag; this point keeps its own
    // selected and enabled flags.
    CGCP& operator=(const CGCP& other);

    virtual const CRuntimeClass* GetRuntimeClass() const;
    ~CGCP() override;
    virtual void SerializeArchive(void* archive) { (void)archive; }
    virtual void AssertValid() const {}
    virtual void Dump(void* context) const { (void)context; }

    // The flat record: with read non-zero the record and the state flag are taken from the
    // buffer, with read zero written into it; a null buffer only measures. Always 100.
    int Serialize(void* buffer, int read);
    bool WriteRecord(ov::ByteWriter& writer) const;
    // False (and the point unchanged) when fewer than 100 bytes remain.
    bool ReadRecord(ov::ByteReader& reader);

    // The owning layer's mark picture and its size; the picture is not owned.
    void SetMark(const QImage* mark, int width, int height);
    const QImage* GetMark() const { return m_mark; }
    int GetMarkWidth() const { return m_markWidth; }
    int GetMarkHeight() const { return m_markHeight; }
    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }

    static void* CreateObject();
    static const CRuntimeClass* GetThisClass();

private:
    friend class Ckor_GCPItem;

    tagOV_GCP m_record{};
    const QImage* m_mark = nullptr;
    int m_markWidth = 0;
    int m_markHeight = 0;
    int m_state = 1;
    int m_selected = 0;
    int m_enabled = 1;
};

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
    // A fresh description (its own attributes) with this one's count and georeference.
    COV_ObjectInfo* Dublicate() override;
    COV_ObjectInfo& operator=(const COV_ObjectInfo& source) override;
    // The count; the georeference only when the source has one (this one keeps its own else).
    COV_GCPInfo& operator=(const COV_GCPInfo& source);
    // 1 when the counts are equal and both have equal georeferences; two descriptions without
    // a georeference are unequal.
    int operator==(const COV_ObjectInfo& other) override;
    int operator==(const COV_GCPInfo& other);

    // The paged record: its total size, the base record, a georeference flag, the georeference
    // record when the flag is 1, the point count. With memory and read non-zero the stored size
    // (0 when it does not hold together); otherwise the size the record takes now.
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    // The record's size, 0 when it could not be written or was refused; a refused record leaves
    // the description as it was.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    bool WriteRecord(ov::ByteWriter& writer);
    // Refuses a record whose size is below its fixed parts or past the bytes, whose parts do not
    // fit in its size, whose flag is not 0 or 1 or whose count is negative.
    bool ReadRecord(ov::ByteReader& reader);

    int GetPointsCount() const { return m_points; }
    void SetPointsCount(int count) { m_points = count; }

private:
    void AssignGcpPart(const COV_GCPInfo& source);

    CGeoInfo* m_geoInfo = nullptr;
    int m_points = 0;
};
