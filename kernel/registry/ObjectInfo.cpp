/*
 * Makes object descriptions and layer objects for a registered class, and copies, compares and
 * stores those descriptions. Two small tables map class names to maker functions; the two setters
 * fill them, and the static creation functions read them before falling back to a plain
 * description or to the class's own run-time class. Each description starts with a pointer to its
 * registered class and an attribute collection of its own, and only that collection goes into
 * paged memory. The custom kind adds an opaque block, for which a size of 0 means that the memory
 * belongs to someone else.
 */
#include "registry/ObjectInfo.h"

#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "core/AttributesCollection.h"
#include "core/VirtualMem.h"
#include "context/LayerObject.h"
#include "context/MainApp.h"
#include "registry/RegisterClasses.h"

namespace {

// The maker is atomic because the setter may replace it while CreateObjectInfo reads it. The name
// is the key and has to equal the registered class name exactly, as it is compared with strcmp.
struct DescriptionSlot {
    const char* name;
    std::atomic<ov::ObjectInfoMaker> maker;
};
// In the order the kinds are tried.
std::array<DescriptionSlot, 5> g_descriptionKinds = {{
    {"RASTER", nullptr},
    {"SELECT", nullptr},
    {"VECTOR", nullptr},
    {"GCP", nullptr},
    {"TEXT", nullptr},
}};

struct LayerObjectSlot {
    const char* name;
    std::atomic<ov::LayerObjectMaker> maker;
};

// Objects of classes that no loaded plug-in registered are plain layer objects (class id
// 10000), so that such layers are kept, listed and stored like any other.
Ckor_LayerObject* MakePlainLayerObject(Ckor_MainApp*)
{
    return new Ckor_LayerObject();
}

// Only "UNKNOWN" has a maker from the outset. Another slot stays null until
// SetBuiltinLayerObjectMaker fills it, and CreateLayerObject then answers null for that class
// instead of making a plain layer object.
std::array<LayerObjectSlot, 6> g_layerObjectKinds = {{
    {"UNKNOWN", &MakePlainLayerObject},
    {"RASTER", nullptr},
    {"VECTOR", nullptr},
    {"SELECT", nullptr},
    {"TEXT", nullptr},
    {"GCP", nullptr},
}};

const char* ClassName(Ckor_RegisterClass* c)
{
    return c ? c->GetNameClass() : "";
}

}  // namespace

namespace ov {

void SetBuiltinObjectInfoMaker(const char* className, ObjectInfoMaker maker)
{
    for (auto& slot : g_descriptionKinds)
        if (className && std::strcmp(slot.name, className) == 0)
            slot.maker.store(maker);
}

LayerObjectMaker SetBuiltinLayerObjectMaker(const char* className, LayerObjectMaker maker)
{
    // The exchange stores the new maker and fetches the old one in one step, so the caller gets
    // exactly the maker it displaced. A null answer can also mean that the slot was empty, not
    // just that the name is unknown.
    for (auto& slot : g_layerObjectKinds)
        if (className && std::strcmp(slot.name, className) == 0)
            return slot.maker.exchange(maker);
    return nullptr;
}

}  // namespace ov

// --- COV_ObjectInfo -----------------------------------------------------------------------

COV_ObjectInfo::COV_ObjectInfo(Ckor_MainApp* app, const char* className, int classId)
    : COV_Object(classId)
    , m_app(app)
{
    // Without an application there is no registry to ask, so the class pointer stays null. The
    // methods that use it have to allow for that, as ClassName and the static IsClass do.
    if (app) {
        if (Ckor_RegisterClasses* classes = app->GetRegisterClasses())
            m_registerClass = classes->GetClass(className);
    }
    auto* attributes = new CAttributesCollection;
    attributes->InitForLayerObject(app ? app->GetKor() : nullptr, 0);
    m_attributes = attributes;
}

COV_ObjectInfo::~COV_ObjectInfo()
{
    m_autoDelete = 1;
    DeleteAttributes();
}

// Leaves the pointer null, which is the state that GetSerializeSize, Serialize and AssignBase test
// for before they touch the collection.
void COV_ObjectInfo::DeleteAttributes()
{
    delete CAttributesCollection::From(m_attributes);
    m_attributes = nullptr;
}

// Ends in `delete this`, so the description must have been created with new and must not be
// touched after the call.
void COV_ObjectInfo::DeleteObject()
{
    m_autoDelete = 1;
    delete this;
}

CGeoInfo* COV_ObjectInfo::InitGeoInfo()
{
    return nullptr;
}

CGeoInfo* COV_ObjectInfo::GetGeoInfoA()
{
    return nullptr;
}

COV_ObjectInfo* COV_ObjectInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_ObjectInfo(m_app, ClassName(m_registerClass), GetClassID());
    // The assignment leaves the registered class alone, which is why the constructor above is
    // given the class name.
    if (copy)
        *copy = *this;
    return copy;
}

void COV_ObjectInfo::AssignBase(const COV_ObjectInfo& source)
{
    if (&source == this)
        return;
    m_custom = source.m_custom;
    // A source without attributes leaves the target's own collection as it was; it is not emptied.
    if (source.m_attributes) {
        if (!m_attributes)
            m_attributes = new CAttributesCollection;
        m_attributes->CopyFrom(source.m_attributes, 0, 0);
    }
}

COV_ObjectInfo& COV_ObjectInfo::operator=(const COV_ObjectInfo& source)
{
    AssignBase(source);
    return *this;
}

int COV_ObjectInfo::operator==(const COV_ObjectInfo& other)
{
    return m_custom == other.m_custom ? 1 : 0;
}

Ckor_RegisterClass* COV_ObjectInfo::GetRegisterClass()
{
    return m_registerClass;
}

Ckor_Attributes* COV_ObjectInfo::GetAttributes()
{
    return m_attributes;
}

int COV_ObjectInfo::IsCustom()
{
    return m_custom;
}

int COV_ObjectInfo::IsUnknown() const
{
    // IsClass answers 0 for a null record, so a description that has no class at all does not
    // count as unknown.
    return Ckor_RegisterClass::IsClass(m_registerClass, "UNKNOWN");
}

int64_t COV_ObjectInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void*)
{
    if (!m_attributes)
        return 0;
    if (memory && read) {
        // Only the first 4 bytes are mapped here: they are enough for the collection to tell the
        // declared size, and the whole record cannot be mapped before that size is known.
        const char* head = memory->Get_Ptr(offset, 4);
        if (!head)
            return 0;
        return m_attributes->GetSerializeSize(head, 1, 4);
    }
    return m_attributes->GetSerializeSize();
}

int64_t COV_ObjectInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int)
{
    if (!m_attributes)
        return 0;
    // Reading maps the size the stored record declares: a record that holds more items than
    // this collection has now must be read whole.
    // Qualified: a description kind overrides GetSerializeSize for its whole record, while this
    // part of the record is the attribute collection alone.
    const int64_t size = read && memory ? COV_ObjectInfo::GetSerializeSize(memory, offset, 1, context)
                                        : m_attributes->GetSerializeSize();
    if (!memory)
        return size;
    // The upper limit keeps the cast to uint32_t below from cutting the size. It is checked after
    // the size-only return, so a caller without memory gets the size unlimited.
    if (size <= 0 || size > INT32_MAX)
        return 0;
    // A stored record is read within the bytes the memory holds: a declared length past them
    // would map (and zero-fill) memory that no record ever filled.
    if (read && (offset < 0 || size > memory->GetMemSize(1) - offset))
        return 0;
    char* bytes = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!bytes)
        return 0;
    return m_attributes->Serialize(bytes, read ? 1 : 0, static_cast<size_t>(size));
}

// A class named "GCP" whose maker is installed gets whatever that maker returns. A class outside
// the table, or one whose slot is still empty, gets a plain COV_ObjectInfo with class id -1.
COV_ObjectInfo* COV_ObjectInfo::CreateObjectInfo(Ckor_MainApp* app, CRegisterClass* registeredClass)
{
    const char* name = ClassName(registeredClass);
    for (auto& slot : g_descriptionKinds) {
        if (std::strcmp(slot.name, name) != 0)
            continue;
        // Loaded once into a local, so that the maker tested is the maker called even if the slot
        // changes in between.
        if (ov::ObjectInfoMaker maker = slot.maker.load()) {
            try {
                return maker(app);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        break;
    }
    return new (std::nothrow) COV_ObjectInfo(app, name, -1);
}

Ckor_LayerObject* COV_ObjectInfo::CreateLayerObject(Ckor_MainApp* app, Ckor_RegisterClass* registeredClass)
{
    if (!registeredClass)
        return nullptr;
    const char* name = registeredClass->GetNameClass();
    for (auto& slot : g_layerObjectKinds) {
        if (std::strcmp(slot.name, name) != 0)
            continue;
        ov::LayerObjectMaker maker = slot.maker.load();
        try {
            return maker ? maker(app) : nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // A plug-in class: its run-time class makes the object (as a Ckor_LayerObject).
    try {
        // CreateObject returns a void pointer, so this cast neither checks nor adjusts anything.
        // The run-time class has to hand out the address of a Ckor_LayerObject.
        return static_cast<Ckor_LayerObject*>(registeredClass->CreateObject());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A name that is not registered resolves to the "UNKNOWN" class and so normally yields a plain
// layer object. A null application or a missing registry yields null.
Ckor_LayerObject* COV_ObjectInfo::CreateLayerObject(Ckor_MainApp* app, const char* className)
{
    Ckor_RegisterClasses* classes = app ? app->GetRegisterClasses() : nullptr;
    return CreateLayerObject(app, classes ? classes->GetClass(className) : nullptr);
}

Ckor_LayerObject* COV_ObjectInfo::CreateLayerObject()
{
    return m_registerClass ? CreateLayerObject(m_app, m_registerClass) : nullptr;
}

// --- COV_ObjectInfoCustom -----------------------------------------------------------------

COV_ObjectInfoCustom::COV_ObjectInfoCustom(Ckor_MainApp* app, const char* className, uint32_t size)
    : COV_ObjectInfo(app, className, -1)
{
    m_custom = 1;
    if (size > 0) {
        m_objectPtrOwned = new uint8_t[size];
        m_objectPtr = m_objectPtrOwned;
        m_objectSize = size;
    }
}

COV_ObjectInfoCustom::COV_ObjectInfoCustom(Ckor_MainApp* app, const char* className, void* data)
    : COV_ObjectInfo(app, className, -1)
{
    m_custom = 1;
    // The size stays 0 and the owning pointer null, which marks the block as borrowed: FreeBlock
    // will drop the pointer without freeing it.
    m_objectPtr = data;
}

COV_ObjectInfoCustom::~COV_ObjectInfoCustom()
{
    FreeBlock();
}

// Frees just the owning pointer, then forgets a borrowed one as well. Owner, pointer and size are
// reset together, because the assignment and the comparison read the size to tell which kind of
// block there is.
void COV_ObjectInfoCustom::FreeBlock()
{
    delete[] m_objectPtrOwned;
    m_objectPtrOwned = nullptr;
    m_objectPtr = nullptr;
    m_objectSize = 0;
}

void COV_ObjectInfoCustom::DeleteObject()
{
    FreeBlock();
}

COV_ObjectInfo* COV_ObjectInfoCustom::Dublicate()
{
    // Passing the size lets the constructor allocate a block the assignment can fill without
    // allocating again. With size 0 it allocates nothing, and the assignment copies the borrowed
    // pointer.
    auto* copy = new (std::nothrow) COV_ObjectInfoCustom(m_app, ClassName(m_registerClass), m_objectSize);
    if (copy)
        *copy = *this;
    return copy;
}

COV_ObjectInfo& COV_ObjectInfoCustom::operator=(const COV_ObjectInfo& source)
{
    if (&source == this)
        return *this;
    m_registerClass = const_cast<COV_ObjectInfo&>(source).GetRegisterClass();
    // The target mirrors the source: copying the source's size into a smaller block of our
    // own would write past it.
    const auto* custom = dynamic_cast<const COV_ObjectInfoCustom*>(&source);
    if (custom && custom->m_objectSize > 0) {
        // A block of the right size is reused. With 16 bytes here and 64 in the source, a new
        // block of 64 is allocated before the old one is freed, so a failed allocation leaves the
        // old block and its size in place.
        if (m_objectSize != custom->m_objectSize || !m_objectPtrOwned) {
            auto* block = new uint8_t[custom->m_objectSize];
            FreeBlock();
            m_objectPtrOwned = block;
            m_objectSize = custom->m_objectSize;
        }
        std::memcpy(m_objectPtrOwned, custom->m_objectPtr, m_objectSize);
        // SetObjectPtr may have pointed this description elsewhere, so the pointer is brought back
        // to the owned block.
        m_objectPtr = m_objectPtrOwned;
    } else {
        FreeBlock();
        // A source that is not a custom description has no block to share, so the pointer becomes
        // null.
        m_objectPtr = custom ? custom->m_objectPtr : nullptr;
    }
    // This also takes over the source's custom flag, so assigning from a plain description leaves
    // the flag at 0.
    AssignBase(source);
    return *this;
}

int COV_ObjectInfoCustom::operator==(const COV_ObjectInfo& other)
{
    const auto* custom = dynamic_cast<const COV_ObjectInfoCustom*>(&other);
    const uint32_t otherSize = custom ? custom->m_objectSize : 0;
    const void* otherPtr = custom ? custom->m_objectPtr : nullptr;
    // With size 0 there is no known length to compare, so identity decides. Two descriptions
    // without a block are equal here, as both pointers are null.
    if (m_objectSize == 0)
        return m_objectPtr == otherPtr ? 1 : 0;
    // The other block may be shorter, borrowed with an unknown length, or gone.
    if (otherSize != m_objectSize || !otherPtr || !m_objectPtr)
        return 0;
    return std::memcmp(m_objectPtr, otherPtr, m_objectSize) == 0 ? 1 : 0;
}
