#pragma once
// One layer of a document: its registered class, its layer object (which owns the description
// that holds the layer's properties), the list it belongs to and, for a raster read on demand,
// the open file it reads from, on which it holds one read reference.

#include <cstdint>
#include <string>

#include "core/Object.h"

class CGeoInfo;
class CKOR;
class COV_FileInfo;
class COV_ObjectInfo;
class Ckor_Attributes;
class Ckor_LayerObject;
class Ckor_MemoryDC;
class Ckor_Layers;
class Ckor_Raster;
class Ckor_RegisterClass;
class Ckor_View;
class Ckor_VirtualMem;

namespace ov {
// Gives back one read reference of a file in place of the file manager (for tests).
using FileReleaser = void (*)(COV_FileInfo* file);
void SetLayerFileReleaser(FileReleaser releaser);
// The name a layer gets when nothing names it.
inline constexpr const char* kNewLayerName = "Новый слой";
}  // namespace ov

class Ckor_Layer : public COV_Object {
public:
    Ckor_Layer(const Ckor_Layer&) = delete;
    Ckor_Layer& operator=(const Ckor_Layer&) = delete;

    // A new layer for the list (not inserted), initialised from the description with build
    // flag 1; null when that fails.
    static Ckor_Layer* CreateLayer(CKOR* kor, Ckor_Layers* list, COV_ObjectInfo* info);

    // Takes over the other layer's context, object, class and file; the other keeps none.
    void SetLayer(Ckor_Layer* other);
    // The layer's raster when `layer` is a valid layer of class "RASTER" holding a raster layer
    // object; null otherwise, also for a null layer.
    static Ckor_Raster* GetRaster(const Ckor_Layer* layer);
    // The layer object when `layer` is a valid layer of that class; null otherwise, also for a
    // null layer. The kinds' own interfaces come with their classes.
    static Ckor_LayerObject* GetVector(const Ckor_Layer* layer) { return ObjectOfClass(layer, "VECTOR"); }
    static Ckor_LayerObject* GetText(const Ckor_Layer* layer) { return ObjectOfClass(layer, "TEXT"); }
    static Ckor_LayerObject* GetGCP(const Ckor_Layer* layer) { return ObjectOfClass(layer, "GCP"); }
    static Ckor_LayerObject* GetSelection(const Ckor_Layer* layer) { return ObjectOfClass(layer, "SELECT"); }
    Ckor_LayerObject* GetObjectA() const { return m_object; }
    Ckor_RegisterClass* GetRegisterClass() const { return m_class; }
    CKOR* GetKor() const { return m_kor; }
    Ckor_Layers* GetLayers() const { return m_list; }
    Ckor_Attributes* GetAttributes() const;
    CGeoInfo* GetGeoInfoA() const;
    void SetGeoInfo(CGeoInfo* geo);
    std::string GetLayerName() const;
    void SetName(const std::string& name, int notify);
    void SetModified(int modified);
    int IsModified() const { return m_modified; }
    void SetRedrawAlways(int on) { m_redrawAlways = on; }
    int GetRedrawAlways() const { return m_redrawAlways; }
    int SetLayerObject(Ckor_LayerObject* object);
    // The layer stops reading from its file: it gives back its read reference, and the format
    // registry closes the file when no other reader is left. Nothing without a file.
    void ReleaseFileInfo();

protected:
    Ckor_Layer(CKOR* kor, Ckor_Layers* list);
    ~Ckor_Layer() override;

    static Ckor_LayerObject* ObjectOfClass(const Ckor_Layer* layer, const char* className);

    Ckor_RegisterClass* m_class = nullptr;
    CKOR* m_kor;
    Ckor_LayerObject* m_object = nullptr;
    Ckor_Layers* m_list;
    int m_redrawAlways = 0;
    COV_FileInfo* m_file = nullptr;
    int m_objectIndex = -1;
    int m_modified = 0;
    int m_broken = 0;
};

class CLayer : public Ckor_Layer {
public:
    CLayer(CKOR* kor, Ckor_Layers* list);
    ~CLayer() override;

    // Initialisation from a description; 0 marks the layer broken.
    int Init(COV_ObjectInfo* info, int build);
    // Reads object `index` of an open file into the layer; the layer object's ReadFile result.
    int ReadFromFile(COV_FileInfo* file, void* module, int index, int edit);
    int IsBroken() const { return m_broken; }
    COV_FileInfo* GetFile() const { return m_file; }
    int GetObjectIndex() const { return m_objectIndex; }
    void ReleaseFile();
    // The open file a raster reads on demand; the layer holds one read reference to it.
    void SetFile(COV_FileInfo* file, int index)
    {
        m_file = file;
        m_objectIndex = index;
    }

    // Lets the layer object draw into a view's layer surface while the layer is visible and
    // not broken, under the lock of the object's colour profile.
    void Draw(Ckor_View* view, Ckor_MemoryDC* surface);
    int IsVisible() const { return GetBoolItem("Видимость"); }
    int IsEdit() const { return GetBoolItem("Редактируемость"); }
    int IsActive() const { return GetBoolItem("Активность"); }
    int GetGroup() const;
    void SetVisible(int on, int notify) { SetBoolItem("Видимость", on, notify); }
    void SetEdit(int on, int notify) { SetBoolItem("Редактируемость", on, notify); }
    void SetActive(int on, int notify) { SetBoolItem("Активность", on, notify); }
    const char* GetClassName() const;

    // The layer's paged record: writes (read 0) or reads (read 1) at the offset; without
    // memory the size writing would use. The record's size, 0 on failure.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, int notify);

private:
    int GetBoolItem(const char* name) const;
    void SetBoolItem(const char* name, int on, int notify);
    bool SetClass(Ckor_RegisterClass* registered);
public:
    void InstallCallback();
};
