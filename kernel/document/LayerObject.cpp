/*
 * Gives a layer's content object its base behaviour: it owns a description, points to a context
 * and to its layer, and answers drawing, merging and rasterising requests with neutral defaults.
 * Init replaces the description, and the size and serialisation calls are passed on to it.
 * SetLayer has to come before ReadFile, because the document handed to a plugin is found through
 * the layer and its list.
 */
#include "context/LayerObject.h"

#include <dlfcn.h>

#include <cstring>
#include <new>
#include <string>

#include "core/Attributes.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "raster/FileInfo.h"

Ckor_LayerObject::Ckor_LayerObject()
    : COV_Object(OV_CLASS_LAYER_OBJECT)
{
}

Ckor_LayerObject::Ckor_LayerObject(CKOR* kor, unsigned int classId)
    : COV_Object(static_cast<int>(classId))
    , m_kor(kor)
{
}

Ckor_LayerObject::Ckor_LayerObject(const Ckor_LayerObject& other)
    : COV_Object(other)
    , m_kor(other.m_kor)
    , m_layer(other.m_layer)
    , m_info(other.m_info)
    , m_styles(other.m_styles)
{
}

// The description is owned and released here; the context and the layer are only pointed to.
Ckor_LayerObject::~Ckor_LayerObject()
{
    if (m_info)
        m_info->DeleteObject();
}

const CRuntimeClass* Ckor_LayerObject::GetThisClass()
{
    static const CRuntimeClass runtime{"Ckor_LayerObject", &Ckor_LayerObject::CreateObject};
    return &runtime;
}

void* Ckor_LayerObject::CreateObject()
{
    // The nothrow form makes a failed allocation return null instead of throwing.
    return static_cast<Ckor_LayerObject*>(new (std::nothrow) Ckor_LayerObject);
}

const CRuntimeClass* Ckor_LayerObject::GetRuntimeClass() const
{
    return GetThisClass();
}

void* Ckor_LayerObject::GetMiniature(ov::SIZE, int*) { return nullptr; }
CGeoInfo* Ckor_LayerObject::GetGeoInfoA() { return nullptr; }
int Ckor_LayerObject::GetClientExtent(Ckor_View*, ov::RECT*) { return 0; }

int Ckor_LayerObject::Init(CKOR* kor, COV_ObjectInfo* info, void* extra)
{
    (void)extra;
    // The name falls back in steps: the new description's class, then the old one's, then UNKNOWN.
    // The old name must be read before its description is deleted.
    std::string name = "UNKNOWN";
    if (m_info) {
        if (Ckor_RegisterClass* registered = m_info->GetRegisterClass())
            name = registered->GetNameClass();
        m_info->DeleteObject();
        m_info = nullptr;
    }
    int classId = -1;
    if (info) {
        if (Ckor_RegisterClass* registered = info->GetRegisterClass())
            name = registered->GetNameClass();
        classId = info->GetClassID();
    }
    Ckor_MainApp* app = kor ? kor->GetApp() : (m_kor ? m_kor->GetApp() : nullptr);
    // The object builds its own description and copies the given one into it, so the caller still
    // owns and releases what it passed.
    m_info = new COV_ObjectInfo(app, name.c_str(), classId);
    if (info)
        *m_info = *info;
    return 1;
}

int Ckor_LayerObject::ReadFile(void* module, COV_FileInfo* file, int index)
{
    // Without a layer no document can be reached, so nothing is read.
    if (!m_layer)
        return 0;
    Ckor_Document* document = GetDocument();
    if (module) {
        // The prepare entry is optional and runs before the read. A module without a read entry
        // gives 0, like no module at all.
        if (auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(module, "OV_Prepare")))
            ov::CallPluginPrepare(prepare, file, index, document, this);
        if (auto read = reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read")))
            return ov::CallPluginRead(read, file, index, document, this, nullptr);
    }
    return 0;
}

int Ckor_LayerObject::IsAlphaEnable() { return 1; }
void Ckor_LayerObject::Draw(Ckor_View*, Ckor_MemoryDC*, void*) {}
Ckor_Profile* Ckor_LayerObject::GetColorProfile() { return nullptr; }
// The default 0 differs from the cancel result 2, so a merge carries on past such an object.
int Ckor_LayerObject::PutToLayer(Ckor_Layer*, int) { return 0; }
int Ckor_LayerObject::IsRasterizable() { return 0; }
void Ckor_LayerObject::Move(CPare) {}

int64_t Ckor_LayerObject::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    return m_info ? m_info->GetSerializeSize(memory, offset, read, context) : 0;
}

int64_t Ckor_LayerObject::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    return m_info ? m_info->Serialize(memory, offset, read, context, flag) : 0;
}

Ckor_LayerObject& Ckor_LayerObject::operator=(const Ckor_LayerObject& other)
{
    // Only the base part is assigned; context, layer and description stay those of this object.
    COV_Object::operator=(other);
    return *this;
}

bool Ckor_LayerObject::WndProc(void*, CKOR*, unsigned int, unsigned int, long) { return false; }

void Ckor_LayerObject::DeleteObject()
{
    // The object must come from new, and the pointer must not be used after this call.
    delete this;
}

Ckor_LayerObject* Ckor_LayerObject::TransformProjection(CGeoInfo*, int) { return nullptr; }

Ckor_LayerObject* Ckor_LayerObject::Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward)
{
    forward = nullptr;
    backward = nullptr;
    return nullptr;
}

void Ckor_LayerObject::SetLayer(Ckor_Layer* layer)
{
    m_layer = layer;
    // A context set earlier is kept; the layer's is adopted only when there is none.
    if (!m_kor && layer)
        m_kor = layer->GetKor();
}

Ckor_Document* Ckor_LayerObject::GetDocument() const
{
    Ckor_Layers* list = m_layer ? m_layer->GetLayers() : nullptr;
    return list ? list->GetDocument() : nullptr;
}
