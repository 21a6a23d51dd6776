#pragma once
// The polymorphic content of a layer: rasters, vector and text layers, control points,
// selections, classes that plug-ins register, and this plain base for "UNKNOWN". The base
// answers every operation with its harmless default; kinds override what they do.

#include <cstdint>
#include <functional>

#include "core/Object.h"
#include "core/Point.h"
#include "core/StyleObjMap.h"
#include "context/RuntimeClass.h"
#include "platform/Dib.h"

class CGeoInfo;
class CKOR;
class COV_FileInfo;
class COV_ObjectInfo;
class Ckor_Document;
class Ckor_Layer;
class Ckor_MemoryDC;
class Ckor_Profile;
class Ckor_View;
class Ckor_VirtualMem;

// A coordinate function: point count, x and y arrays; non-zero on success.
using OV_CoordinateFunction = std::function<int(int count, double* x, double* y)>;

class Ckor_LayerObject : public COV_Object {
public:
    Ckor_LayerObject();
    Ckor_LayerObject(CKOR* kor, unsigned int classId);
    // Shares the context, layer and description pointer; copies the style map.
    Ckor_LayerObject(const Ckor_LayerObject& other);

    // --- Virtual operations, in their designed order ---
    virtual const CRuntimeClass* GetRuntimeClass() const;
    ~Ckor_LayerObject() override;
    virtual void SerializeArchive(void* archive) { (void)archive; }
    virtual void AssertValid() const {}
    virtual void Dump(void* context) const { (void)context; }
    virtual void* GetMiniature(ov::SIZE size, int* flag);
    virtual CGeoInfo* GetGeoInfoA();
    virtual int GetClientExtent(Ckor_View* view, ov::RECT* rect);
    // Replaces the description with a new one of the info's class, assigned from it.
    virtual int Init(CKOR* kor, COV_ObjectInfo* info, void* extra);
    // Reads the object through the file's format plug-in (its OV_Prepare and OV_Read).
    virtual int ReadFile(void* module, COV_FileInfo* file, int index);
    virtual int IsAlphaEnable();
    virtual void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra);
    virtual Ckor_Profile* GetColorProfile();
    virtual int PutToLayer(Ckor_Layer* target, int flag);
    virtual int IsRasterizable();
    virtual void Move(CPare offset);
    virtual int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context);
    virtual int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag);
    virtual Ckor_LayerObject& operator=(const Ckor_LayerObject& other);
    virtual bool WndProc(void* object, CKOR* kor, unsigned int message, unsigned int wParam, long lParam);
    virtual void DeleteObject();
    virtual Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag);
    virtual Ckor_LayerObject* Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward);

    // --- Non-virtual members ---
    // Stores the layer; an object without a context takes the layer's.
    void SetLayer(Ckor_Layer* layer);
    Ckor_Layer* GetLayer() const { return m_layer; }
    COV_ObjectInfo* GetObjectInfo() const { return m_info; }
    CKOR* GetKor() const { return m_kor; }
    void SetKor(CKOR* kor) { m_kor = kor; }
    // The document of the layer's list; null for a detached object or layer.
    Ckor_Document* GetDocument() const;
    Ckor_StyleObjMap& GetStyleMap() { return m_styles; }

    static void* CreateObject();
    static const CRuntimeClass* GetThisClass();

protected:
    CKOR* m_kor = nullptr;
    Ckor_Layer* m_layer = nullptr;
    COV_ObjectInfo* m_info = nullptr;
    Ckor_StyleObjMap m_styles;
};
