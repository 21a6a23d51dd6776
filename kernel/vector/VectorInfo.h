#pragma once
// COV_VectorInfo: the description of a vector layer (class "VECTOR"): the common description,
// an owned georeference and the number of objects the layer has stored. Its paged record is
// {i32 total size, the common record, i32 georeference flag, the georeference record}.
//
// The text layer's description shares the record size and the comparison
// (ov::DescriptionRecordSize, ov::SameGeoInfo); the georeference's copy and initial state are
// those of every layer description (document/LayerRecord.h).

#include <cstdint>

#include "registry/ObjectInfo.h"

class CGeoInfo;
class Ckor_MainApp;
class Ckor_VirtualMem;

namespace ov {

// The size of a description record with a georeference: with memory and `read`, the total
// stored at the offset (0 when it cannot be mapped); else the common record + 8 + the
// georeference's record.
int64_t DescriptionRecordSize(COV_ObjectInfo& info, CGeoInfo* geo, Ckor_VirtualMem* memory, int64_t offset,
                              int read, void* context);
// 1 when both georeferences exist and are equal.
int SameGeoInfo(const CGeoInfo* a, const CGeoInfo* b);

}  // namespace ov

class COV_VectorInfo : public COV_ObjectInfo {
public:
    explicit COV_VectorInfo(Ckor_MainApp* app);
    // The common description, the object count and a copy of the georeference.
    COV_VectorInfo(const COV_VectorInfo& other);
    ~COV_VectorInfo() override;

    // The common form answers null: this description makes its georeference through the form
    // with a source.
    CGeoInfo* InitGeoInfo() override { return nullptr; }
    CGeoInfo* GetGeoInfoA() override { return m_geoInfo; }
    COV_ObjectInfo* Dublicate() override;
    COV_ObjectInfo& operator=(const COV_ObjectInfo& source) override;
    int operator==(const COV_ObjectInfo& other) override;
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    // Reading refuses (0, the description unchanged) a record whose total does not cover the
    // common record and 8 bytes, whose flag is not 0 or 1, or whose georeference does not fit.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    // Makes (or resets) the georeference: unit 10000, zero corners and pixel size, then a copy
    // of the source when given. Null when it cannot be made.
    virtual CGeoInfo* InitGeoInfo(CGeoInfo* source);

    // The georeference only. (The comparison of two vector descriptions is the virtual one: a
    // second overload would make a == b ambiguous with its reversed form.)
    COV_VectorInfo& operator=(const COV_VectorInfo& source);
    int64_t GetObjectsCount() const { return m_objectCount; }
    // The layer's statistics keep the count.
    void SetObjectsCount(int64_t count) { m_objectCount = count; }

private:
    CGeoInfo* m_geoInfo = nullptr;
    int64_t m_objectCount = 0;
};
