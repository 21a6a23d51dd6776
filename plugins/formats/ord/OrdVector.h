#pragma once
// The object records of a vector layer item: a u32 feature type and a packed little-endian body
// per object, written and read field by field.
//
// One class holds every record type: the body layout is chosen by the type, and a record that
// the type does not use leaves the other fields empty. Bodies come from the file: every count
// and length is held to the bytes of the record that carries it, and a collection is read one
// level deep.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Point.h"
#include "platform/ByteIO.h"
#include "platform/Guid.h"

class CKOR;
class Ckor_Vector;
class Ckor_VectorObject;
class COV_PolygonD;

enum : uint32_t {
    ORD_FEATURE_NULL = 0,
    ORD_FEATURE_POINT = 1,
    ORD_FEATURE_MULTIPOINT = 2,
    ORD_FEATURE_LINE = 3,
    ORD_FEATURE_POLYLINE = 4,
    ORD_FEATURE_RECT = 5,
    ORD_FEATURE_ROUNDRECT = 6,
    ORD_FEATURE_REGION = 7,
    ORD_FEATURE_CIRCLE = 8,
    ORD_FEATURE_ELLIPSE = 9,
    ORD_FEATURE_ARC = 10,
    ORD_FEATURE_ANNOTATION = 11,
    ORD_FEATURE_COLLECTION = 12,
};

// The style fields a record stores: the point block (44 bytes) takes all of them, the line block
// (36 bytes) all but the angle.
struct OrdStyleBlock {
    uint32_t colour = 0;
    int32_t pixel = 0;
    double ground = 0.0;
    double angle = 0.0;
    uint32_t groundFlag = 0;
    ov::GUID guid;
};

class CFeature {
public:
    explicit CFeature(uint32_t type)
        : type(type)
    {
    }

    // The body's size in bytes.
    uint64_t GetSize() const;
    // The body, appended.
    void Write(ov::ByteWriter& w) const;
    // Fills the record from a body; false when a count or length does not fit the bytes.
    bool Read(ov::ByteReader& r, bool member = false);
    // Empties the record for another body of its type; its lists keep their room, so that a
    // reader may fill one record object per type again and again.
    void Clear();

    uint32_t type;
    std::vector<tagOV_POINT3DD> points;  // the point(s), corners, centre or anchor
    std::vector<uint32_t> starts;        // section or ring starts in `points`
    float radius = 0.0f;                 // circle and rounded rectangle
    float axisX = 0.0f;                  // ellipse semi-axes and angle
    float axisY = 0.0f;
    float angle = 0.0f;
    std::string text;                    // annotation bytes, without the zero
    OrdStyleBlock style;
    std::vector<std::unique_ptr<CFeature>> members;  // collection
};

// An empty record of a type 0 to 12; null for any other type.
CFeature* CreateFeature(uint32_t type);
void DeleteFeature(CFeature* feature);
// The record of a kernel object; null when the object gives none.
CFeature* FeatureFromObject(Ckor_VectorObject* object);
// A new object made by the layer (not added to it), or null when the record gives none.
Ckor_VectorObject* ObjectFromFeature(const CFeature* feature, Ckor_Vector* layer, CKOR* kor);

// The objects of a run of records, as ObjectFromFeature makes them; the object of a point
// record, and of a region record of one ring, is one kept for every such record, filled again:
// a layer of a million points would otherwise make and free a million objects and their point
// lists. An object handed out is this maker's, valid until the next Make: the caller neither
// keeps nor deletes it. It is made to be added through a stream, which computes the bound of
// an object as it adds it: the ring of a region of one ring holds no bound until then.
class OrdRecordObjects {
public:
    OrdRecordObjects(Ckor_Vector* layer, CKOR* kor);
    OrdRecordObjects(const OrdRecordObjects&) = delete;
    OrdRecordObjects& operator=(const OrdRecordObjects&) = delete;
    ~OrdRecordObjects();
    // The object of the record, or null when the record gives none.
    Ckor_VectorObject* Make(const CFeature* feature);

private:
    // An object kept between the records of its kind.
    struct Kept {
        Ckor_VectorObject* object = nullptr;
        bool styled = false;  // whether it has been given a style
    };
    // The ring of the kept region, made on the first call; null when it cannot be had.
    COV_PolygonD* KeptRing();
    // The object of a region record of one ring, once KeptRing has one: the kept region's, or
    // a new one where the kept one cannot take the record's style.
    Ckor_VectorObject* MakeRing(const CFeature* feature);
    Ckor_Vector* m_layer;
    CKOR* m_kor;
    Kept m_point;
    Kept m_polygon;
    Ckor_VectorObject* m_made = nullptr;  // made for the last record, deleted at the next
};
