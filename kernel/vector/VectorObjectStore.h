#pragma once
// The object store of a vector layer: the two paged memories in which the layer's objects live
// (32-byte reference records by id, and the object records), the per-group counters, the active
// (selected) objects with their list and bound rectangle, and the node activity table of the
// object whose nodes are being edited.
//
// Single reference-record reads and writes go through the reference memory's own window under
// the store's event lock (not re-entrant); the active list is guarded by its memory's
// reader/writer lock; the node table by a mutex of its own, since a draw reads it while the
// user-interface thread selects.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/EventLock.h"
#include "core/Rect.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorStreamLinks.h"

class CVectorLayerData;
class Ckor_VirtualMem;
namespace ov {
struct VectorReference;
}

// One entry of the active list (16 bytes).
struct VECTOR_ACTIVE_ENTRY {
    int32_t zero;
    int32_t unused;
    int64_t id;
};
static_assert(sizeof(VECTOR_ACTIVE_ENTRY) == 16);

class CVectorActiveList {
public:
    CVectorActiveList();
    ~CVectorActiveList();
    bool Init(const char* directory);
    void Clear();
    int Get(int64_t index, VECTOR_ACTIVE_ENTRY* entry);
    int Set(int64_t index, const VECTOR_ACTIVE_ENTRY& entry);
    void Append(int64_t id);
    void Remove(int64_t id);
    int64_t GetCount() const { return m_count.load(std::memory_order_acquire); }
    // Every id in list order (one shared lock).
    std::vector<int64_t> Ids();

private:
    std::atomic<int64_t> m_count{0};
    std::unique_ptr<Ckor_VirtualMem> m_memory;
};

// The node flags of one selected object.
class CVectorNodeTable {
public:
    // The object's sections and vertex counts; an empty list clears the counts.
    void Select(int64_t id, const std::vector<int32_t>& sectionSizes);
    // Flags cleared, counts kept (an object that could not be read).
    void ClearFlags();
    void SetNodeActive(int section, int node, int flag);
    int IsNodeActive(int section, int node);
    int IsNodeActive(int index);
    void SetAllNodes(int flag);
    // The flag of vertex k of a section, for the object `id` only; 0 for another object or
    // outside the table.
    int NodeFlagOf(int64_t id, int section, int k);
    int64_t GetObjectId();

private:
    std::mutex m_mutex;
    int64_t m_id = -1;
    std::vector<int32_t> m_values;
    std::vector<int32_t> m_starts;
    int32_t m_sections = 0;
    int32_t m_nodes = 0;
};

class CVectorObjectStore : public ov::VectorStoreLink {
public:
    CVectorObjectStore();
    ~CVectorObjectStore() override;
    CVectorObjectStore(const CVectorObjectStore&) = delete;
    CVectorObjectStore& operator=(const CVectorObjectStore&) = delete;

    // Prepares the memories in the layer's temporary folder; false when one cannot be made.
    // `placement` 0 lets small memories stay in RAM; 2 puts every memory in a file.
    bool Init(CVectorLayerData* data, int placement = 0);

    // ---- ov::VectorStoreLink
    int64_t GetRecordCount() override { return m_recordCount.load(std::memory_order_acquire); }
    void SetRecordCount(int64_t count) override { m_recordCount.store(count, std::memory_order_release); }
    void AddToKindCount(int kind) override;
    void RemoveFromKindCount(int kind) override;
    int64_t GetActiveCount() override { return m_active.GetCount(); }
    int64_t GetActiveObjectID(int64_t index) override;
    Ckor_VirtualMem* GetReferenceMemory() override { return m_references.get(); }
    Ckor_VirtualMem* GetObjectMemory() override { return m_objects.get(); }
    ov::VectorStyleHandles* GetStyleHandles() override { return &m_styles; }
    std::atomic<uint64_t>* GetReferenceWrites() override { return &m_referenceWrites; }

    int64_t GetLineCount() const { return m_lines.load(); }
    int64_t GetPointCount() const { return m_points.load(); }
    int64_t GetPolygonCount() const { return m_polygons.load(); }
    int64_t GetTextCount() const { return m_texts.load(); }

    // ---- reference records (under the lock)
    int IsDeleted(int64_t id);
    int GetActiveMode(int64_t id);
    void SetMode(int64_t id, int mode);
    void SetHighlight(int64_t id, int value);
    void Show(int64_t id, int value);
    // What a hit reads of each id's reference (ov::VectorGridCellBins::Live), read in place
    // through a window of the caller's own, for a reader whose stream keeps writers out of the
    // memory; Live::kUnknown for an id without a reference or fields a copy cannot hold. False
    // when the references cannot be mapped. Take the count of reference writes before.
    bool CopyLive(const std::vector<int64_t>& ids, std::vector<ov::VectorGridCellBins::Live>* out);
    // The object's kind and header size; false when it has no record or is deleted (with
    // `removedToo`, a removed object's last record still answers).
    bool GetKindAndSize(int64_t id, int* kind, double* size, bool removedToo = false);
    // The kind, size and bound an opened record of the id gives (ov::PeekVectorRecord); false
    // for a missing or removed id, or a record that only opening can tell.
    bool PeekRecord(int64_t id, int* kind, double* size, COV_RectD* bound);
    // The object's bound rectangle; false when it has no record or is deleted.
    bool GetBound(int64_t id, COV_Rect3DD* bound);
    // A copy of the object's whole record; empty when it has no record or is deleted.
    std::vector<uint8_t> CopyRecord(int64_t id);

    // ---- activity
    int SetActiveMode(int64_t id, int mode);
    void ActiveAll(int mode);
    void DeactivateAll();
    void InvertActiveAll();
    void RemoveAllActive();
    void UpdateActiveBoundRect(int64_t id);
    COV_Rect3DD GetActiveBoundRect();

    CVectorNodeTable& GetNodeTable() { return m_nodes; }
    // Selects an object's nodes into the node table (all flags 0).
    void SetObject(int64_t id);

private:
    // The reference record of an id through the memory's own window; the lock is held.
    bool ReadReference(int64_t id, ov::VectorReference* out);
    char* ReferencePointer(int64_t id);
    std::atomic<int64_t>* CounterOf(int kind);

    std::atomic<int64_t> m_lines{0};
    std::atomic<int64_t> m_points{0};
    std::atomic<int64_t> m_polygons{0};
    std::atomic<int64_t> m_texts{0};
    std::atomic<int64_t> m_recordCount{0};
    // Moves on after every write of a reference field a hit reads (see GetReferenceWrites).
    std::atomic<uint64_t> m_referenceWrites{0};
    CEventLock m_lock;
    std::unique_ptr<Ckor_VirtualMem> m_references;
    std::unique_ptr<Ckor_VirtualMem> m_objects;
    CVectorActiveList m_active;
    CVectorNodeTable m_nodes;
    CVectorLayerData* m_data = nullptr;
    std::mutex m_boundMutex;
    COV_Rect3DD m_activeBound;
    ov::VectorStyleHandles m_styles;
};
