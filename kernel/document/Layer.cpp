/*
 * Implements document layers: each layer holds one object of a registered class, and drawing,
 * attributes, georeference and storage are passed on to it. CreateLayer and ReadFromFile go
 * through Init, which makes the object with SetClass, initialises it and then ties its attributes
 * back to the layer with a callback. Serialize instead rebuilds the object from a class name kept
 * in paged memory. A raster read without edit mode also holds on to its file until ReleaseFile
 * gives it up. The object pointer may be null and the broken flag may be set after a failed step,
 * so most methods test for these and do nothing.
 */
#include "context/Layer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "context/Document.h"
#include "raster/ColorProfile.h"
#include "services/FileManager.h"
#include "services/FileNames.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "geo/GeoInfo.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

// Atomic, so one thread may install the function while another is releasing a layer's file. Null
// means that CLayer::ReleaseFile does the work itself.
std::atomic<ov::FileReleaser> g_fileReleaser{nullptr};


// The classes whose paged record carries no run-time class part.
bool IsBuiltinClass(const char* name)
{
    for (const char* builtin : {"RASTER", "VECTOR", "TEXT", "GCP", "SELECT"})
        if (std::strcmp(name, builtin) == 0)
            return true;
    return false;
}

// Size of the run-time class part that stands in the record of other classes: the class's
// registry index and zeros, then the object's 64-bit size.
constexpr int64_t kRuntimePart = 28;
// Together with kRuntimePart this makes 36 bytes between the class name and the object's record;
// reader and writer must both use the same sum.
constexpr int64_t kSizePart = 8;

// Runs on a change in the attributes of a layer's object; user is the Ckor_Layer pointer that
// InstallCallback passed. A layer in a list may not stay nameless, so an emptied "Название" gets
// the default name before the functions are told of the change. Without an application neither
// step happens.
void LayerAttributeCallback(Ckor_Attributes* collection, const char* section, const char* name, intptr_t user,
                            int notify)
{
    auto* layer = reinterpret_cast<Ckor_Layer*>(user);
    Ckor_MainApp* app = layer && layer->GetKor() ? layer->GetKor()->GetApp() : nullptr;
    if (!app)
        return;
    if (name && std::strcmp(name, "Название") == 0 && layer->GetLayers() && layer->GetLayerName().empty())
        layer->SetName(ov::kNewLayerName, notify);
    if (notify)
        app->SendMessageToFunctions(FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>(section),
                                    reinterpret_cast<intptr_t>(name), collection);
}

}  // namespace

void ov::SetLayerFileReleaser(FileReleaser releaser)
{
    g_fileReleaser.store(releaser);
}

// --- Ckor_Layer -----------------------------------------------------------------------------

Ckor_Layer::Ckor_Layer(CKOR* kor, Ckor_Layers* list)
    : COV_Object(OV_CLASS_LAYER)
    , m_kor(kor)
    , m_list(list)
{
}

Ckor_Layer::~Ckor_Layer()
{
    if (m_object)
        m_object->DeleteObject();
}

// The list is only stored as a back pointer: the new layer is not entered into it here. Init gets
// build = 1, so for a raster the caller's own info has its pyramid field set. A layer that fails
// to initialise is deleted and null is returned.
Ckor_Layer* Ckor_Layer::CreateLayer(CKOR* kor, Ckor_Layers* list, COV_ObjectInfo* info)
{
    auto* layer = new (std::nothrow) CLayer(kor, list);
    if (!layer)
        return nullptr;
    if (!layer->Init(info, 1)) {
        delete layer;
        return nullptr;
    }
    return layer;
}

// The object of a valid layer whose class matches className, else null. The validity check must
// come first, since m_class is read straight from the pointer.
Ckor_LayerObject* Ckor_Layer::ObjectOfClass(const Ckor_Layer* layer, const char* className)
{
    if (!COV_Object::IsValidObject(layer, OV_CLASS_LAYER))
        return nullptr;
    return Ckor_RegisterClass::IsClass(layer->m_class, className) ? layer->m_object : nullptr;
}

Ckor_Raster* Ckor_Layer::GetRaster(const Ckor_Layer* layer)
{
    // The class name alone does not prove the C++ type, so an object of class RASTER that is not a
    // CRasterChif also gives null.
    return dynamic_cast<CRasterChif*>(ObjectOfClass(layer, "RASTER"));
}

void Ckor_Layer::ReleaseFileInfo()
{
    // The cast is unchecked: it relies on the layer having been built as a CLayer, as CreateLayer
    // does.
    static_cast<CLayer*>(this)->ReleaseFile();
}

Ckor_Attributes* Ckor_Layer::GetAttributes() const
{
    COV_ObjectInfo* info = m_object ? m_object->GetObjectInfo() : nullptr;
    return info ? info->GetAttributes() : nullptr;
}

CGeoInfo* Ckor_Layer::GetGeoInfoA() const
{
    return m_object ? m_object->GetGeoInfoA() : nullptr;
}

// Copies the values into the object's own georeference, so geo stays with the caller. Nothing
// happens when either side has none.
void Ckor_Layer::SetGeoInfo(CGeoInfo* geo)
{
    CGeoInfo* own = GetGeoInfoA();
    if (own && geo)
        *own = *geo;
}

std::string Ckor_Layer::GetLayerName() const
{
    Ckor_Attributes* attributes = GetAttributes();
    Ckor_AttributeValue* item = attributes ? attributes->Item("Название") : nullptr;
    // The whole value: a name of 255 Cyrillic characters takes 510 bytes in UTF-8.
    return item ? item->GetString() : std::string();
}

void Ckor_Layer::SetName(const std::string& name, int notify)
{
    Ckor_Attributes* attributes = GetAttributes();
    if (Ckor_AttributeValue* item = attributes ? attributes->Item("Название") : nullptr)
        item->SetString(name.c_str(), notify);
}

// Setting the flag marks the document at once. Clearing it clears the document's flag only when no
// layer of the list is still modified; with three layers of which one other is modified, the
// document stays modified. This layer's flag is stored first so that the loop sees its new value.
void Ckor_Layer::SetModified(int modified)
{
    m_modified = modified;
    Ckor_Document* document = m_list ? m_list->GetDocument() : nullptr;
    if (!document)
        return;
    if (modified) {
        document->SetModifiedFlag(1);
        return;
    }
    for (int i = 0; i < m_list->GetNumberLayers(); ++i) {
        Ckor_Layer* other = m_list->GetLayer(i);
        if (other && other->IsModified())
            return;
    }
    document->SetModifiedFlag(0);
}

// Takes over the object, class and file of another layer, which is left without object or file.
// The layer's present object and file are given up first.
void Ckor_Layer::SetLayer(Ckor_Layer* other)
{
    if (!other || other == this)
        return;
    auto* self = static_cast<CLayer*>(this);
    m_broken = 0;
    if (m_object)
        m_object->DeleteObject();
    m_object = nullptr;
    // Must come before m_kor is replaced: ReleaseFile may look up the file manager through the old
    // one.
    self->ReleaseFile();
    m_kor = other->m_kor;
    m_object = other->m_object;
    m_class = other->m_class;
    // The read reference moves with the file: two layers holding it would give it back twice.
    m_file = other->m_file;
    other->m_file = nullptr;
    other->m_object = nullptr;
    if (m_object)
        m_object->SetLayer(this);
    // The moved attributes still carry the other layer's pointer as callback data, so the callback
    // is set again with this one.
    self->InstallCallback();
}

// Replaces the layer's object with a ready-made one, deleting the old. The class follows the
// object's description; an object without a description leaves m_class as it was.
int Ckor_Layer::SetLayerObject(Ckor_LayerObject* object)
{
    if (!object)
        return 0;
    if (m_object)
        m_object->DeleteObject();
    m_object = object;
    COV_ObjectInfo* info = object->GetObjectInfo();
    if (info)
        m_class = info->GetRegisterClass();
    object->SetLayer(this);
    if (Ckor_Attributes* attributes = GetAttributes())
        attributes->InitForLayerObject(m_kor, 0);
    return 1;
}

// --- CLayer ---------------------------------------------------------------------------------

void CLayer::Draw(Ckor_View* view, Ckor_MemoryDC* surface)
{
    if (!surface || !m_object || !IsVisible() || m_broken)
        return;
    // The profile stays locked for the whole drawing. The pointer is kept so that the profile
    // unlocked afterwards is the one that was locked.
    Ckor_Profile* profile = m_object->GetColorProfile();
    if (profile)
        profile->WaitLock();
    m_object->Draw(view, surface, nullptr);
    if (profile)
        profile->Unlock();
}

CLayer::CLayer(CKOR* kor, Ckor_Layers* list)
    : Ckor_Layer(kor, list)
{
}

CLayer::~CLayer() = default;

const char* CLayer::GetClassName() const
{
    return m_class ? m_class->GetNameClass() : "";
}

// Deletes the present object and makes an uninitialised one of the given class; the caller must
// still call its Init. On failure the layer has the new class but no object.
bool CLayer::SetClass(Ckor_RegisterClass* registered)
{
    if (m_object)
        m_object->DeleteObject();
    m_object = nullptr;
    m_class = registered;
    Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
    m_object = COV_ObjectInfo::CreateLayerObject(app, registered);
    if (!m_object)
        return false;
    m_object->SetLayer(this);
    return true;
}

void CLayer::InstallCallback()
{
    // The pointer is cast to Ckor_Layer before it becomes an integer because the callback casts it
    // back to exactly that type; the address of a CLayer could differ from that of its base.
    if (Ckor_Attributes* attributes = GetAttributes())
        attributes->SetCallbackProc(&LayerAttributeCallback, reinterpret_cast<intptr_t>(static_cast<Ckor_Layer*>(this)));
}

// Returns 0 and marks the layer broken when the object cannot be made or initialised. In the
// second case the object stays, but Draw skips it.
int CLayer::Init(COV_ObjectInfo* info, int build)
{
    m_broken = 0;
    if (!info || !SetClass(info->GetRegisterClass())) {
        m_broken = 1;
        return 0;
    }
    void* extra = nullptr;
    if (Ckor_RegisterClass::IsClass(m_class, "RASTER")) {
        // Points to the local parameter, so it is valid only during the object's Init call below.
        extra = &build;
        if (build)
            if (auto* image = dynamic_cast<COV_ImageInfo*>(info))
                image->pyramid = 1;
    }
    const int result = m_object->Init(m_kor, info, extra);
    InstallCallback();
    // The attributes of info are copied last, so that their values stand over those set up just
    // before. This happens even when the object's Init failed.
    if (Ckor_Attributes* attributes = GetAttributes()) {
        attributes->InitForLayerObject(m_kor, 0);
        attributes->CopyFrom(info->GetAttributes(), 1, 0);
    }
    if (result == 0) {
        m_broken = 1;
        return 0;
    }
    return result;
}

// Reads one object of the file into this layer, reusing the present object when it already
// matches. Returns 0 when the index has no description or the layer is broken, else the result of
// the object's own ReadFile.
int CLayer::ReadFromFile(COV_FileInfo* file, void* module, int index, int edit)
{
    COV_ObjectInfo* fileInfo = file ? file->GetItem(index) : nullptr;
    if (!fileInfo)
        return 0;
    // In edit mode the read works on a copy, so that the file's description keeps its own
    // flags; the file's own one goes back on every way out.
    COV_ObjectInfo* copy = nullptr;
    // Init with a nonzero edit sets the pyramid field in the description it gets, which is why a
    // raster's description is copied here. If the copy cannot be allocated, the read goes on with
    // the file's own description.
    if (edit && Ckor_RegisterClass::IsClass(fileInfo->GetRegisterClass(), "RASTER")) {
        if (auto* image = dynamic_cast<COV_ImageInfo*>(fileInfo)) {
            auto* imageCopy = new (std::nothrow) COV_ImageInfo(image->GetApp());
            if (imageCopy) {
                *imageCopy = *image;
                copy = imageCopy;
                file->ReplacePrtObject(index, copy);
            }
        }
    }
    auto restore = [&] {
        if (copy) {
            file->ReplacePrtObject(index, fileInfo);
            copy->DeleteObject();
            copy = nullptr;
        }
    };
    COV_ObjectInfo* info = copy ? copy : fileInfo;

    // An object of the same class with an equal description is kept and Init is skipped. The
    // broken flag then keeps its earlier value, which is why it is tested again further down.
    const bool same = m_object && m_object->GetObjectInfo() && m_class == info->GetRegisterClass() &&
                      (*m_object->GetObjectInfo() == *info);
    if (!same && !Init(info, edit)) {
        restore();
        return 0;
    }

    // The name: the file's name without folder and extension, unless the object has its own.
    std::string name = ov::PathFileName(file->GetPath());
    // Only an extension is cut: a name without a point is kept whole.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos)
        name.erase(dot);
    // A name that is not empty replaces the one from the path. At most 1024 bytes are asked for,
    // and the zeroed extra byte keeps the text terminated. From the path, "scan.v2.tif" gives
    // "scan.v2", since only the last point counts.
    if (Ckor_Attributes* own = info->GetAttributes())
        if (Ckor_AttributeValue* item = own->Item("Название")) {
            char buffer[1025] = {};
            item->GetString(buffer, 1024);
            if (buffer[0])
                name = buffer;
        }
    if (Ckor_Attributes* attributes = GetAttributes()) {
        if (!attributes->Item("Название"))
            attributes->Add("Название", OV_ATTR_STRING, 0, 2);
        SetName(name, 0);
    }
    if (m_broken) {
        restore();
        return 0;
    }
    // Only a raster opened without edit mode remembers its file and index; ReleaseFile later gives
    // the file back.
    if (!edit && Ckor_RegisterClass::IsClass(m_class, "RASTER")) {
        m_file = file;
        m_objectIndex = index;
    }
    // The object's ReadFile must find the file's own description in place again. After this call
    // info may point to the deleted copy and must not be used.
    restore();
    return m_object->ReadFile(module, file, index);
}

void CLayer::ReleaseFile()
{
    if (!m_file)
        return;
    COV_FileInfo* file = m_file;
    // Cleared before the release, so that a repeated or nested call finds nothing to give back
    // twice.
    m_file = nullptr;
    // The pointer is loaded once, so the function tested is the one called. An installed releaser
    // does the whole job; otherwise the reader is dropped here and the file is closed once no
    // readers remain.
    if (ov::FileReleaser releaser = g_fileReleaser.load()) {
        releaser(file);
        return;
    }
    if (auto* described = dynamic_cast<CFileInfo*>(file)) {
        described->ReleaseReader();
        Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
        if (Ckor_FileManager* files = app ? app->GetFileManager() : nullptr; files && !described->HasReaders())
            files->Close(described);
    }
}

int CLayer::GetBoolItem(const char* name) const
{
    Ckor_Attributes* attributes = GetAttributes();
    Ckor_AttributeValue* item = attributes ? attributes->Item(name) : nullptr;
    return item ? item->GetBool() : 0;
}

// A missing attribute is not created, so the call then has no effect and GetBoolItem goes on
// returning 0.
void CLayer::SetBoolItem(const char* name, int on, int notify)
{
    Ckor_Attributes* attributes = GetAttributes();
    if (Ckor_AttributeValue* item = attributes ? attributes->Item(name) : nullptr)
        item->SetBool(on, notify);
}

int CLayer::GetGroup() const
{
    return GetBoolItem("Группа");
}

// Reads, writes or measures the layer's record: a 4-byte name length, the class name, 36 more
// bytes for classes that are not built in, then the object's own record. Without memory it only
// returns the size, even when read is set. Returns the bytes used, or 0 when the memory cannot be
// mapped or the class cannot be made again.
int64_t CLayer::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, int notify)
{
    if (read && memory) {
        const char* p = memory->Get_Ptr(offset, 4);
        if (!p)
            return 0;
        int32_t n = 0;
        std::memcpy(&n, p, 4);
        // The length comes from the stored record, so it is bounded before it is used to map and
        // copy the name.
        if (n <= 0 || n > 4096)
            return 0;
        p = memory->Get_Ptr(offset + 4, static_cast<uint32_t>(n));
        if (!p)
            return 0;
        std::string name(p, static_cast<size_t>(n));
        Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
        Ckor_RegisterClasses* classes = app ? app->GetRegisterClasses() : nullptr;
        if (!classes || !SetClass(classes->GetClass(name.c_str())))
            return 0;
        {
            // The fresh object gets a description of its class, which its record then fills.
            COV_ObjectInfo blank(app, name.c_str(), -1);
            m_object->Init(m_kor, &blank, nullptr);
        }
        int64_t pos = offset + 4 + n;
        // The stored class index and object size only travel within this process; the object
        // is made again from the class of that name.
        if (!IsBuiltinClass(name.c_str()))
            pos += kRuntimePart + kSizePart;
        // The flag must match the one used for writing: 0 for RASTER and 1 for other classes.
        const int64_t objectSize = m_object->Serialize(memory, pos, 1, nullptr, IsBuiltinClass(name.c_str()) && name == "RASTER" ? 0 : 1);
        InstallCallback();
        if (notify && m_list) {
            Ckor_MainApp* listApp = m_list->GetApp();
            const int index = m_list->GetLayerNum(m_object);
            if (listApp)
                listApp->SendMessageToFunctions(FNMSG_LAYER_CHANGED, index, reinterpret_cast<intptr_t>(m_list->GetDocument()),
                                                m_list->GetDocument());
        }
        return pos - offset + objectSize;
    }

    const std::string name = GetClassName();
    const bool builtin = IsBuiltinClass(name.c_str());
    const int flag = name == "RASTER" ? 0 : 1;
    // For "RASTER" this is 4 + 6 = 10 bytes; a class with a five-letter name that is not built in
    // takes 4 + 5 + 36 = 45.
    const int64_t head = 4 + static_cast<int64_t>(name.size()) + (builtin ? 0 : kRuntimePart + kSizePart);
    // Measured before anything is written, because the size stands in the head, ahead of the
    // object's record.
    const int64_t objectSize = m_object ? m_object->Serialize(nullptr, 0, 0, nullptr, flag) : 0;
    if (!memory)
        return head + objectSize;
    char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(head));
    if (!p)
        return 0;
    const auto n = static_cast<int32_t>(name.size());
    std::memcpy(p, &n, 4);
    std::memcpy(p + 4, name.data(), name.size());
    if (!builtin) {
        char* runtime = p + 4 + n;
        std::memset(runtime, 0, kRuntimePart + kSizePart);
        uint32_t classIndex = 0;
        Ckor_MainApp* app = m_kor ? m_kor->GetApp() : nullptr;
        if (Ckor_RegisterClasses* classes = app ? app->GetRegisterClasses() : nullptr)
            for (int i = 0; i < classes->GetCount(); ++i)
                if (classes->GetAt(i) == m_class)
                    classIndex = static_cast<uint32_t>(i);
        std::memcpy(runtime, &classIndex, 4);
        // The size goes 28 bytes into the run-time part, after the index and the zeros, and fills
        // its last 8 bytes.
        std::memcpy(runtime + kRuntimePart, &objectSize, 8);
    }
    const int64_t written = m_object ? m_object->Serialize(memory, offset + head, 0, nullptr, flag) : 0;
    return head + written;
}
