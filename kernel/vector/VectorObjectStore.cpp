/*
 * Keeps a layer's objects in paged memory: 32-byte reference records found by id point to the
 * variable-length object records. A read goes from the id to its reference under the store's lock,
 * then to the record's offset and size in the object memory. Changing the activity of an object
 * touches three pieces of state: the mode in its reference, the active list and the united bound,
 * which is refreshed last because it is worked out from the other two. The node table holds
 * per-vertex flags for one object, and SetObject sizes it from a private copy of that object's
 * record. The store's lock is not re-entrant, so code that holds it uses the private reference
 * helpers, not the public methods that lock again.
 */
#include "vector/VectorObjectStore.h"

#include <algorithm>
#include <cstring>

#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/VirtualMem.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorRecordView.h"

namespace {

// Byte strides of the two tables: reference id 3 starts at byte 96, active entry 3 at byte 48.
// They must match the sizes of the structures copied in and out, or a copy would run past the
// mapped bytes.
constexpr int64_t kReference = 32;
constexpr int64_t kEntry = 16;

// An exact test, used to tell that the active bound has nothing in it yet.
bool AllZero(const COV_Rect3DD& r)
{
    return r.left == 0.0 && r.top == 0.0 && r.right == 0.0 && r.bottom == 0.0 && r.zTop == 0.0 && r.zBottom == 0.0;
}

// Holds the store's event lock for one record access.
struct StoreLockScope {
    explicit StoreLockScope(CEventLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~StoreLockScope() { m_lock.Unlock(); }
    StoreLockScope(const StoreLockScope&) = delete;
    StoreLockScope& operator=(const StoreLockScope&) = delete;
    CEventLock& m_lock;
};

// Holds a paged memory's reader/writer lock for a scope; one Unlock ends either mode. The lock
// pointer must not be null and must outlive the scope.
struct RwScope {
    RwScope(CReadWriteLock* lock, bool write) : m_lock(lock)
    {
        if (write)
            m_lock->LockWrite();
        else
            m_lock->LockRead();
    }
    ~RwScope() { m_lock->Unlock(); }
    RwScope(const RwScope&) = delete;
    RwScope& operator=(const RwScope&) = delete;
    CReadWriteLock* m_lock;
};

}  // namespace

// ---------------------------------------------------------------- CVectorActiveList

CVectorActiveList::CVectorActiveList() = default;
CVectorActiveList::~CVectorActiveList() = default;

// The count is zeroed before the memory is made, so a failed start leaves an empty list. Placement
// 2 puts the list in a file whatever placement the store was given for its own memories.
bool CVectorActiveList::Init(const char* directory)
{
    m_memory = std::make_unique<Ckor_VirtualMem>();
    m_memory->SetGrow(160000);
    m_count.store(0);
    return m_memory->InitMemory(0, directory, nullptr, 2) != 0;
}

void CVectorActiveList::Clear()
{
    if (!m_memory)
        return;
    RwScope scope(m_memory->GetMemObject()->GetLock(), true);
    m_memory->Resize(0);
    m_count.store(0, std::memory_order_release);
}

// Readers hold the lock shared and may run side by side, so each maps through a window of its own
// instead of the memory's common one that Get_Ptr moves. The index is checked after locking, since
// a removal could shorten the list before that. Returns 0 and leaves the entry alone for a bad
// index or a failed mapping.
int CVectorActiveList::Get(int64_t index, VECTOR_ACTIVE_ENTRY* entry)
{
    if (!m_memory || !entry)
        return 0;
    RwScope scope(m_memory->GetMemObject()->GetLock(), false);
    if (index < 0 || index >= GetCount())
        return 0;
    CVirtualMem* mem = m_memory->GetMemObject();
    VIRTUAL_DATA window;
    window.pageSize = mem->GetPageSize();
    const char* p = mem->MapWindow(index * kEntry, uint32_t(kEntry), &window, false);
    if (p)
        std::memcpy(entry, p, sizeof *entry);
    // Released on the failed path as well, and while the shared lock is still held.
    CVirtualMem::ReleaseWindow(&window);
    return p ? 1 : 0;
}

int CVectorActiveList::Set(int64_t index, const VECTOR_ACTIVE_ENTRY& entry)
{
    if (!m_memory)
        return 0;
    RwScope scope(m_memory->GetMemObject()->GetLock(), true);
    if (index < 0 || index >= GetCount())
        return 0;
    char* p = m_memory->Get_Ptr(index * kEntry, uint32_t(kEntry));
    if (!p)
        return 0;
    std::memcpy(p, &entry, sizeof entry);
    return 1;
}

// Does not look for the id first: callers append only when a mode goes from 0 to non-zero, or
// after clearing the list, and that keeps ids unique.
void CVectorActiveList::Append(int64_t id)
{
    if (!m_memory)
        return;
    RwScope scope(m_memory->GetMemObject()->GetLock(), true);
    const int64_t n = GetCount();
    char* p = m_memory->Get_Ptr(n * kEntry, uint32_t(kEntry));
    if (!p)
        return;
    const VECTOR_ACTIVE_ENTRY e{0, 0, id};
    std::memcpy(p, &e, sizeof e);
    // The count moves after the entry is written, because GetCount reads it without the lock and
    // must not announce an unwritten slot.
    m_count.store(n + 1, std::memory_order_release);
}

// Finds the first entry with the id and moves each later one down a slot, so list order is kept.
// With ids 5, 8, 9, removing 8 copies 9 into slot 1 and the count becomes 2. The cost grows with
// the length of the list; an unknown id changes nothing.
void CVectorActiveList::Remove(int64_t id)
{
    if (!m_memory)
        return;
    RwScope scope(m_memory->GetMemObject()->GetLock(), true);
    const int64_t n = GetCount();
    for (int64_t i = 0; i < n; ++i) {
        char* p = m_memory->Get_Ptr(i * kEntry, uint32_t(kEntry));
        if (!p)
            return;
        VECTOR_ACTIVE_ENTRY e;
        std::memcpy(&e, p, sizeof e);
        if (e.id != id)
            continue;
        for (int64_t j = i + 1; j < n; ++j) {
            char* q = m_memory->Get_Ptr(j * kEntry, uint32_t(kEntry));
            if (!q)
                return;
            // Copied to a local before the target slot is mapped: both come through the memory's
            // one window, so the second Get_Ptr may invalidate the first pointer.
            VECTOR_ACTIVE_ENTRY next;
            std::memcpy(&next, q, sizeof next);
            char* d = m_memory->Get_Ptr((j - 1) * kEntry, uint32_t(kEntry));
            if (!d)
                return;
            std::memcpy(d, &next, sizeof next);
        }
        m_count.store(n - 1, std::memory_order_release);
        return;
    }
}

// Gives a snapshot, so callers can walk the ids and take other locks, or change the list, without
// holding this one. A slot that cannot be mapped ends the walk early, and the result is then
// shorter than the count.
std::vector<int64_t> CVectorActiveList::Ids()
{
    std::vector<int64_t> ids;
    if (!m_memory)
        return ids;
    RwScope scope(m_memory->GetMemObject()->GetLock(), false);
    const int64_t n = GetCount();
    if (n <= 0)
        return ids;
    CVirtualMem* mem = m_memory->GetMemObject();
    VIRTUAL_DATA window;
    window.pageSize = mem->GetPageSize();
    ids.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const char* p = mem->MapWindow(i * kEntry, uint32_t(kEntry), &window, false);
        if (!p)
            break;
        VECTOR_ACTIVE_ENTRY e;
        std::memcpy(&e, p, sizeof e);
        ids.push_back(e.id);
    }
    CVirtualMem::ReleaseWindow(&window);
    return ids;
}

// ---------------------------------------------------------------- CVectorNodeTable

void CVectorNodeTable::Select(int64_t id, const std::vector<int32_t>& sizes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_id = id;
    int64_t total = 0;
    for (int32_t n : sizes)
        total += std::max(n, 0);
    total = std::min<int64_t>(total, INT32_MAX);
    // The arrays grow but never shrink, so their sizes say nothing about the current object;
    // m_sections and m_nodes are the limits to check against.
    if (m_values.size() < size_t(total))
        m_values.resize(size_t(total));
    if (m_starts.size() < sizes.size())
        m_starts.resize(sizes.size());
    int32_t running = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        m_starts[i] = running;
        running = int32_t(std::min<int64_t>(int64_t(running) + std::max(sizes[i], 0), INT32_MAX));
    }
    m_sections = int32_t(sizes.size());
    m_nodes = int32_t(total);
    std::fill(m_values.begin(), m_values.end(), 0);
}

void CVectorNodeTable::ClearFlags()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::fill(m_values.begin(), m_values.end(), 0);
}

void CVectorNodeTable::SetNodeActive(int section, int node, int flag)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (section < 0 || section >= m_sections || node < 0)
        return;
    // A section ends where the next one starts, and the last one at m_nodes. With sizes 4, 0, 3,
    // node 0 of section 1 would be index 4, which equals its end, so the call is ignored instead
    // of marking a node of section 2.
    const int32_t end = section + 1 < m_sections ? m_starts[size_t(section) + 1] : m_nodes;
    const int64_t at = int64_t(m_starts[size_t(section)]) + node;
    if (at >= end)
        return;
    m_values[size_t(at)] = flag;
}

int CVectorNodeTable::IsNodeActive(int section, int node)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (section < 0 || section >= m_sections || node < 0)
        return 0;
    const int64_t at = int64_t(m_starts[size_t(section)]) + node;
    return at < m_nodes ? m_values[size_t(at)] : 0;
}

// Takes the flat index across all sections, as laid out by Select.
int CVectorNodeTable::IsNodeActive(int index)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return index >= 0 && index < m_nodes ? m_values[size_t(index)] : 0;
}

void CVectorNodeTable::SetAllNodes(int flag)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_values.empty())
        std::memset(m_values.data(), flag & 0xFF, m_values.size() * sizeof(int32_t));
}

// The id is compared under the same mutex as the lookup, so a draw cannot pick up flags of another
// object that was selected in between.
int CVectorNodeTable::NodeFlagOf(int64_t id, int section, int k)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (id != m_id || section < 0 || section >= m_sections || k < 0)
        return 0;
    const int32_t stop = section + 1 < m_sections ? m_starts[size_t(section) + 1] : m_nodes;
    const int64_t at = int64_t(m_starts[size_t(section)]) + k;
    return at < stop ? m_values[size_t(at)] : 0;
}

int64_t CVectorNodeTable::GetObjectId()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_id;
}

// ---------------------------------------------------------------- CVectorObjectStore

CVectorObjectStore::CVectorObjectStore() = default;

CVectorObjectStore::~CVectorObjectStore()
{
    m_lock.Close();
}

bool CVectorObjectStore::Init(CVectorLayerData* data, int placement)
{
    m_data = data;
    m_lines = m_points = m_polygons = m_texts = 0;
    m_recordCount = 0;
    // New memories: no copy of the old references stands for them.
    m_referenceWrites.fetch_add(1, std::memory_order_acq_rel);
    m_activeBound = COV_Rect3DD();
    const std::string dir = data ? data->GetTempDir() : std::string();
    const char* folder = dir.empty() ? nullptr : dir.c_str();
    m_objects = std::make_unique<Ckor_VirtualMem>();
    m_objects->SetGrow(50000);
    m_references = std::make_unique<Ckor_VirtualMem>();
    m_references->SetGrow(32000);
    bool ok = m_objects->InitMemory(0, folder, nullptr, placement) != 0;
    // The earlier result stands on the right of &&, so each memory is still set up after another
    // has failed, and one failure is enough to return false.
    ok = m_references->InitMemory(0, folder, nullptr, placement) != 0 && ok;
    ok = m_active.Init(folder) && ok;
    return ok;
}

// Kinds 3 and 4 share the polygon counter. Any other kind outside 1 to 5 has no counter, and the
// callers then count nothing.
std::atomic<int64_t>* CVectorObjectStore::CounterOf(int kind)
{
    switch (kind) {
    case 1: return &m_points;
    case 2: return &m_lines;
    case 3:
    case 4: return &m_polygons;
    case 5: return &m_texts;
    default: return nullptr;
    }
}

void CVectorObjectStore::AddToKindCount(int kind)
{
    if (std::atomic<int64_t>* c = CounterOf(kind))
        c->fetch_add(1);
}

void CVectorObjectStore::RemoveFromKindCount(int kind)
{
    std::atomic<int64_t>* c = CounterOf(kind);
    if (!c)
        return;
    int64_t v = c->load();
    // A failed exchange reloads v, so the test for zero is repeated on the fresh value. If two
    // threads remove at a count of 1, one stores 0 and the other sees 0 and stops, so the count
    // never goes negative.
    while (v > 0 && !c->compare_exchange_weak(v, v - 1)) {
    }
}

// Gives -1 when there is no such entry. Check for it before passing the result to SetActiveMode,
// which takes a negative id as the whole layer.
int64_t CVectorObjectStore::GetActiveObjectID(int64_t index)
{
    VECTOR_ACTIVE_ENTRY e;
    return m_active.Get(index, &e) ? e.id : -1;
}

// The caller holds m_lock for as long as it uses the pointer, which lies in the memory's shared
// window and may go stale at the next access. Null for an id outside the record count.
char* CVectorObjectStore::ReferencePointer(int64_t id)
{
    if (id < 0 || id >= GetRecordCount() || !m_references)
        return nullptr;
    return m_references->Get_Ptr(id * kReference, uint32_t(kReference));
}

bool CVectorObjectStore::ReadReference(int64_t id, ov::VectorReference* out)
{
    const char* p = ReferencePointer(id);
    if (!p)
        return false;
    std::memcpy(out, p, sizeof *out);
    return true;
}

// An id without a readable reference counts as deleted, so loops over ids skip it.
int CVectorObjectStore::IsDeleted(int64_t id)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    return ReadReference(id, &r) ? (r.deleted ? 1 : 0) : 1;
}

int CVectorObjectStore::GetActiveMode(int64_t id)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    return ReadReference(id, &r) ? r.activeMode : 0;
}

// Writes just the four bytes of the field, leaving the rest of the reference as it is. The write
// counter moves after the store, so a reader that noted the count beforehand can tell that its
// copy is out of date.
void CVectorObjectStore::SetMode(int64_t id, int mode)
{
    StoreLockScope scope(m_lock);
    if (char* p = ReferencePointer(id)) {
        std::memcpy(p + offsetof(ov::VectorReference, activeMode), &mode, 4);
        m_referenceWrites.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Leaves the write counter alone, unlike SetMode and Show: the highlight is not among the fields
// CopyLive hands out.
void CVectorObjectStore::SetHighlight(int64_t id, int value)
{
    StoreLockScope scope(m_lock);
    if (char* p = ReferencePointer(id))
        std::memcpy(p + offsetof(ov::VectorReference, highlight), &value, 4);
}

void CVectorObjectStore::Show(int64_t id, int value)
{
    StoreLockScope scope(m_lock);
    if (char* p = ReferencePointer(id)) {
        std::memcpy(p + offsetof(ov::VectorReference, visible), &value, 4);
        m_referenceWrites.fetch_add(1, std::memory_order_acq_rel);
    }
}

// Takes no store lock and relies on the caller's read stream to keep writers out. Every entry
// starts as unknown and is replaced only when its id is in range and its flags fit in 16 bits.
// With no records it succeeds and leaves all entries unknown.
bool CVectorObjectStore::CopyLive(const std::vector<int64_t>& ids, std::vector<ov::VectorGridCellBins::Live>* out)
{
    using Live = ov::VectorGridCellBins::Live;
    CVirtualMem* memory = m_references ? m_references->GetMemObject() : nullptr;
    const int64_t count = GetRecordCount();
    out->assign(ids.size(), Live{0, Live::kUnknown, 0, 0});
    if (!memory || count <= 0)
        return memory != nullptr;
    // The whole table is mapped as one window whose length is 32 bits wide, so at 32 bytes each at
    // most 134217727 references fit. The second test refuses a count that claims more than the
    // memory holds.
    if (count > int64_t(UINT32_MAX) / kReference || count * kReference > memory->GetMemSize(1))
        return false;
    VIRTUAL_DATA window;
    window.pageSize = memory->GetPageSize();
    const char* base = memory->MapWindow(0, uint32_t(count * kReference), &window, false);
    if (!base) {
        CVirtualMem::ReleaseWindow(&window);
        return false;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const int64_t id = ids[i];
        if (id < 0 || id >= count)
            continue;
        ov::VectorReference r;
        std::memcpy(&r, base + id * kReference, sizeof r);
        if (r.visible < INT16_MIN || r.visible > INT16_MAX || r.activeMode < INT16_MIN || r.activeMode > INT16_MAX)
            continue;
        // A removed id, or one without a record, hands nothing out (its flags still are).
        const bool live = !r.deleted && r.recordSize > 0;
        (*out)[i] = Live{r.recordOffset, live ? r.recordSize : 0, int16_t(r.visible), int16_t(r.activeMode)};
    }
    CVirtualMem::ReleaseWindow(&window);
    return true;
}

// Maps just the common header, so the cost does not depend on the record's length. A record
// shorter than that header is refused, and both outputs stay untouched on failure.
bool CVectorObjectStore::GetKindAndSize(int64_t id, int* kind, double* size, bool removedToo)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    if (!ReadReference(id, &r) || (r.deleted && !removedToo) || r.recordSize < int32_t(ov::vrec::kCommon))
        return false;
    const char* p = m_objects->Get_Ptr(r.recordOffset, uint32_t(ov::vrec::kCommon));
    if (!p)
        return false;
    std::memcpy(kind, p + ov::vrec::kKind, 4);
    std::memcpy(size, p + ov::vrec::kObjectSize, 8);
    return true;
}

// Maps the whole record, not just the header, because the parser is given its full size and works
// inside the mapping while the lock is held.
bool CVectorObjectStore::PeekRecord(int64_t id, int* kind, double* size, COV_RectD* bound)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    if (!ReadReference(id, &r) || r.deleted || r.recordSize < int32_t(ov::vrec::kCommon))
        return false;
    const char* p = m_objects->Get_Ptr(r.recordOffset, uint32_t(r.recordSize));
    return p && ov::PeekVectorRecord(reinterpret_cast<const uint8_t*>(p), size_t(r.recordSize), kind, size, bound);
}

// The six doubles are stored in the order left, top, right, bottom, zTop, zBottom. They are copied
// bytewise, so the record need not be aligned for them.
bool CVectorObjectStore::GetBound(int64_t id, COV_Rect3DD* bound)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    if (!ReadReference(id, &r) || r.deleted || r.recordSize < int32_t(ov::vrec::kCommon))
        return false;
    const char* p = m_objects->Get_Ptr(r.recordOffset, uint32_t(ov::vrec::kCommon));
    if (!p)
        return false;
    double b[6];
    std::memcpy(b, p + ov::vrec::kBound, sizeof b);
    bound->left = b[0];
    bound->top = b[1];
    bound->right = b[2];
    bound->bottom = b[3];
    bound->zTop = b[4];
    bound->zBottom = b[5];
    return true;
}

// The copy lets callers parse the record after the lock is released, when the shared window may
// already show other bytes.
std::vector<uint8_t> CVectorObjectStore::CopyRecord(int64_t id)
{
    StoreLockScope scope(m_lock);
    ov::VectorReference r;
    std::vector<uint8_t> bytes;
    if (!ReadReference(id, &r) || r.deleted || r.recordSize < int32_t(ov::vrec::kCommon))
        return bytes;
    char* p = m_objects->Get_Ptr(r.recordOffset, uint32_t(r.recordSize));
    if (!p)
        return bytes;
    // A draw under a read stream may be putting a default style into the record's style slot
    // meanwhile (the store's lock does not exclude readers): that slot is read as the draw
    // writes it, atomically, and the bytes around it as they are.
    constexpr size_t slot = ov::vrec::kStyle;
    bytes.resize(size_t(r.recordSize));
    std::memcpy(bytes.data(), p, slot);
    const uint32_t handle =
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p + slot)).load(std::memory_order_acquire);
    std::memcpy(bytes.data() + slot, &handle, sizeof handle);
    std::memcpy(bytes.data() + slot + sizeof handle, p + slot + sizeof handle, bytes.size() - slot - sizeof handle);
    return bytes;
}

// ---------------------------------------------------------------- activity

int CVectorObjectStore::SetActiveMode(int64_t id, int mode)
{
    if (id < 0) {
        if (GetActiveCount() > 0 && mode != 0)
            ActiveAll(mode);
        else
            DeactivateAll();
        return 0;
    }
    if (id >= GetRecordCount())
        return 0;
    const int old = GetActiveMode(id);
    if (old != 0 && mode != 0) {
        SetMode(id, mode);
    } else if (old != 0 && mode == 0) {
        m_active.Remove(id);
        SetMode(id, 0);
        // Removing an object can shrink the bound, which a union cannot do, so the bound is
        // rebuilt from the remaining list. Adding one, below, only needs its own id.
        UpdateActiveBoundRect(-1);
    } else if (old == 0 && mode != 0) {
        m_active.Append(id);
        SetMode(id, mode);
        UpdateActiveBoundRect(id);
    } else {
        SetMode(id, 0);
    }
    // The bit with value 2 loads the object's nodes into the node table with all flags 0; mode 4
    // alone leaves the table as it was.
    if (mode & 2)
        SetObject(id);
    return old;
}

// The list is emptied first so that objects already active are not appended twice. The store's
// lock is taken afresh by each call inside the loop, not held across it.
void CVectorObjectStore::ActiveAll(int mode)
{
    if (mode == 0) {
        DeactivateAll();
        return;
    }
    m_active.Clear();
    const int64_t n = GetRecordCount();
    for (int64_t id = 0; id < n; ++id) {
        if (IsDeleted(id))
            continue;
        SetMode(id, mode);
        m_active.Append(id);
    }
    UpdateActiveBoundRect(-1);
}

// Walks every record, not just the active list, so modes left on removed objects or on ones
// missing from the list are cleared too.
void CVectorObjectStore::DeactivateAll()
{
    const int64_t n = GetRecordCount();
    for (int64_t id = 0; id < n; ++id)
        SetMode(id, 0);
    m_active.Clear();
    UpdateActiveBoundRect(-1);
}

// Goes by the mode in each reference, not by the list, which is emptied up front and refilled in
// id order. If only id 1 of 0, 1, 2 is active, the list becomes 0, 2 with mode 4. Deleted objects
// keep their mode and stay out.
void CVectorObjectStore::InvertActiveAll()
{
    m_active.Clear();
    {
        // The guard has its own block because UpdateActiveBoundRect locks the same mutex, and
        // holding it into the loop would deadlock.
        std::lock_guard<std::mutex> guard(m_boundMutex);
        m_activeBound = COV_Rect3DD();
    }
    const int64_t n = GetRecordCount();
    for (int64_t id = 0; id < n; ++id) {
        if (IsDeleted(id))
            continue;
        if (GetActiveMode(id) != 0) {
            SetMode(id, 0);
        } else {
            SetMode(id, 4);
            m_active.Append(id);
            UpdateActiveBoundRect(id);
        }
    }
}

// Marks the active objects as deleted; their records stay in the object memory, where
// GetKindAndSize can still reach them on request. References are handled through ReferencePointer
// because m_lock is held for the whole pass.
void CVectorObjectStore::RemoveAllActive()
{
    const std::vector<int64_t> ids = m_active.Ids();
    {
        StoreLockScope scope(m_lock);
        for (int64_t id : ids) {
            char* p = ReferencePointer(id);
            if (!p)
                continue;
            ov::VectorReference r;
            std::memcpy(&r, p, sizeof r);
            // An object removed through a stream was counted down then; it stays as it is.
            if (r.deleted)
                continue;
            if (r.recordSize >= int32_t(ov::vrec::kCommon))
                if (const char* o = m_objects->Get_Ptr(r.recordOffset, uint32_t(ov::vrec::kCommon))) {
                    // The kind is in the object record, not in the reference, and decides which
                    // counter goes down. A record too short for a header, or one that cannot be
                    // mapped, is still marked deleted but not counted down.
                    int32_t kind = 0;
                    std::memcpy(&kind, o + ov::vrec::kKind, 4);
                    RemoveFromKindCount(kind);
                }
            const int32_t deleted = 1;
            if ((p = ReferencePointer(id))) {
                std::memcpy(p + offsetof(ov::VectorReference, deleted), &deleted, 4);
                m_referenceWrites.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }
    // Done after m_lock is released, since the bound update locks it again through GetActiveMode
    // and GetBound.
    m_active.Clear();
    UpdateActiveBoundRect(-1);
}

// A negative id rebuilds the bound from the whole list; otherwise the object's rectangle is added
// to the present one. Only objects in mode 4 contribute. It takes m_boundMutex and then m_lock
// inside it, so callers must hold neither, and code holding m_lock must not wait for the bound.
void CVectorObjectStore::UpdateActiveBoundRect(int64_t id)
{
    const std::vector<int64_t> ids = m_active.Ids();
    std::lock_guard<std::mutex> guard(m_boundMutex);
    if (ids.empty()) {
        m_activeBound = COV_Rect3DD();
        return;
    }
    auto boundOfSelected = [this](int64_t at, COV_Rect3DD* b) {
        return GetActiveMode(at) == 4 && GetBound(at, b);
    };
    // Starts from the rectangle of the first selected object instead of from zeros, so that the
    // union does not take in the origin. A list of one entry is handled the same way, which drops
    // whatever bound was there before.
    if (id < 0 || ids.size() == 1) {
        m_activeBound = COV_Rect3DD();
        for (int64_t at : ids) {
            COV_Rect3DD b;
            if (boundOfSelected(at, &b)) {
                m_activeBound = b;
                break;
            }
        }
    }
    if (id < 0) {
        for (int64_t at : ids) {
            COV_Rect3DD b;
            if (boundOfSelected(at, &b))
                m_activeBound.UnionGeoRect(m_activeBound, b);
        }
        return;
    }
    COV_Rect3DD b;
    if (!AllZero(m_activeBound) && boundOfSelected(id, &b))
        m_activeBound.UnionGeoRect(m_activeBound, b);
}

COV_Rect3DD CVectorObjectStore::GetActiveBoundRect()
{
    std::lock_guard<std::mutex> guard(m_boundMutex);
    return m_activeBound;
}

// Works on a copy, so m_lock is not held while the record is parsed; the copy must outlive the
// view opened on it. An unreadable record leaves the table with its former object and counts but
// zero flags. Types without nodes here give an empty list, hence a table of no sections.
void CVectorObjectStore::SetObject(int64_t id)
{
    std::vector<uint8_t> bytes = CopyRecord(id);
    CVectorRecordView view;
    if (bytes.empty() || !view.Open(bytes.data(), bytes.size(), nullptr, false)) {
        m_nodes.ClearFlags();
        return;
    }
    std::vector<int32_t> sizes;
    switch (view.GetType()) {
    case OV_VECTOR_POINT:
        if (Ckor_VectorPoint* p = view.GetObjPoint())
            sizes.push_back(int32_t(p->GetNumPoints()));
        break;
    case OV_VECTOR_LINE:
        if (Ckor_VectorLine* l = view.GetObjLine())
            for (uint32_t s = 0; s < l->GetNumSection(); ++s)
                sizes.push_back(int32_t(l->GetNumPoints(int(s))));
        break;
    case OV_VECTOR_POLYGON:
        // A missing polygon still adds a section of size 0, so that section numbers in the table
        // stay equal to polygon indices in the region.
        if (Ckor_VectorPolygon* g = view.GetObjPolygon())
            if (COV_RegionCmx* region = g->GetRegion())
                for (int s = 0; s < region->GetPolygonSize(); ++s)
                    sizes.push_back(region->GetPolygon(s) ? int32_t(region->GetPolygon(s)->GetSize()) : 0);
        break;
    default:
        break;
    }
    m_nodes.Select(id, sizes);
}
