#pragma once
// Base of the kernel's objects: an integer class id given at construction, by which callers
// check what kind of object a pointer holds.

class COV_Object {
public:
    COV_Object() = default;
    explicit COV_Object(int classId)
        : m_classId(classId)
    {
    }
    COV_Object(const COV_Object&) = default;
    COV_Object& operator=(const COV_Object&) = default;
    virtual ~COV_Object() = default;

    bool operator==(const COV_Object& other) const { return m_classId == other.m_classId; }

    int GetClassID() const { return m_classId; }

    // True when `object` is not null and has the class id. A member call through a null
    // pointer is undefined, so callers that may hold null use this form.
    static bool IsValidObject(const COV_Object* object, int classId)
    {
        return object != nullptr && object->m_classId == classId;
    }
    bool IsValidObject(int classId) const { return m_classId == classId; }

private:
    int m_classId = 0;
};

// Class ids of the kernel's objects.
enum : int {
    OV_CLASS_ATTRIBUTES = 120,
    OV_CLASS_LAYERS = 121,
    OV_CLASS_LAYER = 122,
    OV_CLASS_RASTER = 123,
    OV_CLASS_RASTER_PREVIEW = 124,
    OV_CLASS_GRADIENT = 125,
    OV_CLASS_VIEW_BAND = 126,
    OV_CLASS_SELECTION = 127,
    OV_CLASS_SELECTION_ITEM = 128,
    OV_CLASS_VECTOR = 129,
    OV_CLASS_VECTOR_OBJECT = 130,
    OV_CLASS_TEXT = 131,
    OV_CLASS_TEXT_ITEM = 132,
    OV_CLASS_HISTORY = 133,
    OV_CLASS_GCP_LAYER = 134,
    OV_CLASS_GCP = 135,
    OV_CLASS_GEOINFO = 136,
    OV_CLASS_IMAGE_INFO = 137,
    OV_CLASS_OVERDRAW = 138,
    OV_CLASS_LAYER_OBJECT = 10000,
};
