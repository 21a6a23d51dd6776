#pragma once
// Object descriptions: what one object of a file or of a layer is. A description names the
// registered layer class the object belongs to and holds the object's layer properties in an
// attribute collection. Format plug-ins add one per object of a file to the file description;
// the layer list turns each into a layer whose layer object is made from the class.
//
// The known classes have kinds that derive from COV_ObjectInfo (COV_ImageInfo for "RASTER",
// ...). COV_ObjectInfoCustom carries an opaque block for classes the kernel does not read.
//
// A description's stored record is the flat record of its attribute collection, placed in
// paged memory; the class name is not part of it.

#include <cstdint>

#include "core/Object.h"

class CGeoInfo;
class CKOR;
class Ckor_Attributes;
class Ckor_LayerObject;
class Ckor_MainApp;
class Ckor_RegisterClass;
class Ckor_VirtualMem;
class CRegisterClass;

class COV_ObjectInfo : public COV_Object {
public:
    // Looks the class up in the application's registry (a name nobody registered gives the
    // "UNKNOWN" class) and creates the attribute collection with the layer properties.
    COV_ObjectInfo(Ckor_MainApp* app, const char* className, int classId);
    ~COV_ObjectInfo() override;
    COV_ObjectInfo(const COV_ObjectInfo&) = delete;

    // Marks the description deleted and destroys it.
    virtual void DeleteObject();
    // The georeference: none for a plain description.
    virtual CGeoInfo* InitGeoInfo();
    virtual CGeoInfo* GetGeoInfoA();
    // A new description of the same kind, class and application, assigned from this one.
    virtual COV_ObjectInfo* Dublicate();
    // Copies the custom flag and the attributes; the registered class stays.
    virtual COV_ObjectInfo& operator=(const COV_ObjectInfo& source);
    // 1 when both custom flags are equal.
    virtual int operator==(const COV_ObjectInfo& other);
    virtual Ckor_RegisterClass* GetRegisterClass();
    virtual Ckor_Attributes* GetAttributes();
    // With memory and a non-zero read flag: the size the record at the offset declares;
    // otherwise the size the collection needs for writing.
    virtual int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context);
    // Writes (read 0) or reads (1) the record at the offset; without memory only the size.
    // The record's size, or 0 when it could not be mapped or read.
    virtual int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag);
    virtual int IsCustom();

    int IsAutoDelete() const { return m_autoDelete; }
    Ckor_MainApp* GetApp() const { return m_app; }
    void DeleteAttributes();
    // 1 when the class is "UNKNOWN".
    int IsUnknown() const;

    // A new, empty description of the kind that matches the class; null when memory runs out.
    static COV_ObjectInfo* CreateObjectInfo(Ckor_MainApp* app, CRegisterClass* registeredClass);
    // A new, empty layer object of the class: built-in classes by their own kinds, others by
    // their run-time class. Null for a null class, a class without a run-time class, or when
    // memory runs out.
    static Ckor_LayerObject* CreateLayerObject(Ckor_MainApp* app, Ckor_RegisterClass* registeredClass);
    static Ckor_LayerObject* CreateLayerObject(Ckor_MainApp* app, const char* className);
    // The same with this description's class and application.
    Ckor_LayerObject* CreateLayerObject();

protected:
    // Copies what the base copies; for kinds that assign their own parts first.
    void AssignBase(const COV_ObjectInfo& source);

    int m_autoDelete = 0;
    int m_custom = 0;
    Ckor_RegisterClass* m_registerClass = nullptr;
    Ckor_MainApp* m_app;
    Ckor_Attributes* m_attributes = nullptr;
};

// A description whose object is an opaque block: owned when its size is above 0, borrowed
// (never freed) when the size is 0.
class COV_ObjectInfoCustom : public COV_ObjectInfo {
public:
    // Owns a block of `size` bytes (not cleared) when size is above 0.
    COV_ObjectInfoCustom(Ckor_MainApp* app, const char* className, uint32_t size);
    // Borrows `data`.
    COV_ObjectInfoCustom(Ckor_MainApp* app, const char* className, void* data);
    ~COV_ObjectInfoCustom() override;
    COV_ObjectInfoCustom(const COV_ObjectInfoCustom&) = delete;
    COV_ObjectInfoCustom& operator=(const COV_ObjectInfoCustom& source)
    {
        operator=(static_cast<const COV_ObjectInfo&>(source));
        return *this;
    }

    // Frees an owned block; the description stays, with no block.
    void DeleteObject() override;
    COV_ObjectInfo* Dublicate() override;
    // Takes the source's class and mirrors its block: a copy of an owned block, the same
    // pointer of a borrowed one; then the attributes.
    COV_ObjectInfo& operator=(const COV_ObjectInfo& source) override;
    // With a block of size above 0: 1 when both sizes and all bytes are equal. With size 0:
    // 1 when both point at the same block.
    int operator==(const COV_ObjectInfo& other) override;

    uint32_t GetObjectSize() const { return m_objectSize; }
    void* GetObjectPtr() const { return m_objectPtr; }
    // Sets the pointer only.
    void SetObjectPtr(void* data) { m_objectPtr = data; }

private:
    void FreeBlock();

    uint32_t m_objectSize = 0;
    uint8_t* m_objectPtrOwned = nullptr;
    void* m_objectPtr = nullptr;
};

namespace ov {

// Makers of the built-in kinds. The six built-in classes have no run-time class: each kind's
// own source installs its maker when the kernel library loads.
using ObjectInfoMaker = COV_ObjectInfo* (*)(Ckor_MainApp* app);
using LayerObjectMaker = Ckor_LayerObject* (*)(Ckor_MainApp* app);
// className is one of "RASTER", "SELECT", "VECTOR", "GCP", "TEXT" (descriptions) or those and
// "UNKNOWN" (layer objects); other names are ignored.
void SetBuiltinObjectInfoMaker(const char* className, ObjectInfoMaker maker);
// Answers the maker it replaced (null for an unknown name), so that a caller can put it back.
LayerObjectMaker SetBuiltinLayerObjectMaker(const char* className, LayerObjectMaker maker);

}  // namespace ov
