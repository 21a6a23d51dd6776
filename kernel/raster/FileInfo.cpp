/*
 * Keeps the item list of one opened file and runs a plug-in's read and prepare functions on it one
 * call at a time. Items enter as copies through AddItem or as they are through AddPtrItem, both by
 * way of Append, and leave through FreeMem or ReplacePrtObject. ReadLocked and PrepareLocked hold
 * the description's lock around a wrapper that turns exceptions into 0. Changes to the list itself
 * take no lock.
 */
#include "raster/FileInfo.h"

#include <cstring>
#include <new>

#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

COV_ThreadEvents::COV_ThreadEvents()
    : m_event(ov::Event::Mode::AutoReset, true)
{
}

COV_ThreadEvents::~COV_ThreadEvents()
{
    // A block read may still hold the lock on another thread: let it finish first.
    m_event.Wait();
}

void COV_ThreadEvents::Lock()
{
    m_event.Wait();
}

void COV_ThreadEvents::Unlock()
{
    m_event.Set();
}

// A success uses up the event just as Lock does, so it must be paired with Unlock.
bool COV_ThreadEvents::TryLock()
{
    return m_event.TryWait();
}

COV_FileInfo::COV_FileInfo(Ckor_MainApp* app)
    : tagOV_FILE_INFO{0, nullptr, nullptr, OV_FILE_OK}
    , m_app(app)
{
}

COV_FileInfo::~COV_FileInfo()
{
    FreeMem();
    // m_lock's destructor waits until it is free.
}

bool COV_FileInfo::Append(COV_ObjectInfo* item)
{
    // The array grows by one entry a call, and the old one is released only after its pointers are
    // copied, so a failed allocation leaves the list as it was.
    auto* grown = new (std::nothrow) COV_ObjectInfo*[static_cast<size_t>(count) + 1];
    if (!grown)
        return false;
    if (count > 0)
        std::memcpy(grown, items, sizeof(COV_ObjectInfo*) * static_cast<size_t>(count));
    grown[count] = item;
    delete[] items;
    items = grown;
    ++count;
    return true;
}

int COV_FileInfo::AddItem(COV_ObjectInfo* item)
{
    if (!item)
        return 0;
    COV_ObjectInfo* copy = item->Dublicate();
    if (!copy)
        return 0;
    if (!Append(copy)) {
        delete copy;
        return 0;
    }
    return 1;
}

// On 0 nothing has been stored, and the item still belongs to the caller.
int COV_FileInfo::AddPtrItem(COV_ObjectInfo* item)
{
    if (!item)
        return 0;
    return Append(item) ? 1 : 0;
}

COV_ObjectInfo* COV_FileInfo::GetItem(int index) const
{
    if (index < 0 || index >= count || !items)
        return nullptr;
    return items[index];
}

// A null item is accepted and leaves an empty slot, which FreeMem skips.
COV_ObjectInfo* COV_FileInfo::ReplacePrtObject(int index, COV_ObjectInfo* item)
{
    if (index < 0 || index >= count || !items)
        return nullptr;
    COV_ObjectInfo* old = items[index];
    items[index] = item;
    return old;
}

void COV_FileInfo::FreeMem()
{
    for (int i = 0; i < count && items; ++i) {
        COV_ObjectInfo* item = items[i];
        if (item && !item->IsAutoDelete())
            delete item;
    }
    delete[] items;
    items = nullptr;
    count = 0;
}

COV_FileInfo& COV_FileInfo::operator=(const COV_FileInfo& other)
{
    // Without this test FreeMem would delete the very items that are to be copied.
    if (&other == this)
        return *this;
    FreeMem();
    m_app = other.m_app;
    m_path = other.m_path;
    m_names = other.m_names;
    for (int i = 0; i < other.count; ++i)
        AddItem(other.items[i]);
    context = other.context;
    return *this;
}

int COV_FileInfo::operator==(const tagOV_FILE_INFO& other) const
{
    if (count != other.count || count == 0 || !items || !other.items)
        return 0;
    // Position matters: {A, B} and {C, B} match at index 1, while {A, B} and {B, A} do not match.
    for (int i = 0; i < count; ++i) {
        COV_ObjectInfo* a = items[i];
        if (!a || a != other.items[i])
            continue;
        const Ckor_RegisterClass* ca = a->GetRegisterClass();
        const Ckor_RegisterClass* cb = other.items[i]->GetRegisterClass();
        if (ca && cb && std::strcmp(ca->GetNameClass(), cb->GetNameClass()) == 0)
            return 1;
    }
    return 0;
}

namespace ov {

int CallPluginRead(OV_READ_PROC read, COV_FileInfo* file, int item, Ckor_Document* document,
                   Ckor_LayerObject* layer, RE_READ_REQUEST* request) noexcept
{
    if (!read)
        return 0;
    try {
        return read(file, item, document, layer, request) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int CallPluginPrepare(OV_PREPARE_PROC prepare, COV_FileInfo* file, int item, Ckor_Document* document,
                      Ckor_LayerObject* layer) noexcept
{
    if (!prepare)
        return 0;
    try {
        return prepare(file, item, document, layer) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int ReadLocked(OV_READ_PROC read, COV_FileInfo* file, int item, Ckor_Document* document,
               Ckor_LayerObject* layer, RE_READ_REQUEST* request)
{
    if (!read || !file)
        return 0;
    // The event does not count its owner's calls, so a plug-in that came back here for the same
    // file would wait for ever. The wrapper below lets no exception out, so Unlock is reached even
    // when the plug-in throws.
    file->GetThreadEvents()->Lock();
    const int result = CallPluginRead(read, file, item, document, layer, request);
    file->GetThreadEvents()->Unlock();
    return result;
}

int PrepareLocked(OV_PREPARE_PROC prepare, COV_FileInfo* file, int item, Ckor_Document* document,
                  Ckor_LayerObject* layer)
{
    if (!prepare || !file)
        return 0;
    file->GetThreadEvents()->Lock();
    const int result = CallPluginPrepare(prepare, file, item, document, layer);
    file->GetThreadEvents()->Unlock();
    return result;
}

}  // namespace ov
