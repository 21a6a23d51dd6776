#pragma once
// A document's undo list: items in command order (item 0 is the document's baseline, "Новый"
// or "Открыть"), each with its actions, whose snapshots live in the history's own paged memory.
// Space in that memory is handed out first fit from the holes below the top, else at the top.
//
// The history has no lock of its own: the command that holds the document's exclusive lock,
// or the program's undo and redo on the user-interface thread, drive it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/VirtualMem.h"
#include "context/History.h"

class CHistory;
class Ckor_MainApp;
class COV_Object;
class Ckor_LayerObject;

struct FREE_BLOCK_INFO {
    int64_t offset;
    int64_t size;
};

class CHistoryItem;

// The bytes a command passes with an action (a rectangle, an index or an id): at most 32, kept
// in the action itself, since a command may record an action for each of many objects.
class HistoryActionData {
public:
    static constexpr size_t kCapacity = 32;
    void assign(const char* first, const char* last)
    {
        const size_t n = std::min(static_cast<size_t>(last - first), kCapacity);
        std::memcpy(m_bytes, first, n);
        m_size = static_cast<uint8_t>(n);
    }
    size_t size() const { return m_size; }
    const char* data() const { return m_bytes; }

private:
    // Only the first m_size bytes are ever read: the rest is left as it is, since a command may
    // record an action for each of many objects.
    char m_bytes[kCapacity];
    uint8_t m_size = 0;
};

class CHistoryAction {
public:
    // Inline: a command may record an action for each of many objects.
    CHistoryAction(CHistoryItem* item, int kind, int layer, int type)
        : m_item(item)
        , m_kind(kind)
        , m_layer(layer)
        , m_type(type)
    {
    }
    ~CHistoryAction();
    CHistoryAction(const CHistoryAction&) = delete;
    CHistoryAction& operator=(const CHistoryAction&) = delete;

    int Undo(int notify);
    int Redo(int notify);

    int GetKind() const { return m_kind; }
    int GetLayer() const { return m_layer; }
    int GetType() const { return m_type; }
    int64_t GetBeforeSize() const { return m_beforeSize; }
    int64_t GetAfterSize() const { return m_afterSize; }

private:
    friend class CHistoryItem;
    friend class CHistory;
    CHistory* History() const;  // inline below
    // Writes the object's state into new space; size 0 when there was no space or nothing to
    // write (the action then restores nothing). With `named`, a snapshot alike to others of the
    // item may name bytes the item keeps for them all instead (*named is then true).
    void Take(const void* object, int64_t& offset, int64_t& size, bool* named = nullptr);
    // Restores the object from a snapshot; 0 on failure.
    int Restore(void* object, int64_t offset, int64_t size, int notify);
    // The object the action names, looked up again now; null when it is gone.
    void* Lookup() const;
    int UndoRedo(bool undo, int notify);
    // Adding and removing a control point.
    int PointKind(bool undo);
    // Adding and removing a selection item or a text item at the copied index.
    int ItemKind(bool undo);
    // Every kind of a vector object, which the history reaches by its layer and id.
    int VectorKind(bool undo);
    // Whether the before-snapshot of a vector object keeps only its style fields (a restyle's):
    // the after-state is then taken the same way.
    bool StyleOnlyBefore() const;
    // The layer object of the action's layer, of the class the action's type belongs to.
    Ckor_LayerObject* LayerObject() const;
    int32_t DataIndex() const;
    int64_t DataId() const;
    int LayerKind(bool undo, int notify);

    CHistoryItem* m_item;
    int m_kind;
    int m_layer;
    int m_type;
    // The small fields ahead of the sizes and offsets, so that none leaves a gap: a command may
    // record an action for each of many objects.
    HistoryActionData m_data;
    bool m_afterTaken = false;
    // The before-state names bytes of the item's store that other actions name too.
    bool m_beforeNamed = false;
    int64_t m_beforeSize = 0;
    int64_t m_beforeOffset = 0;
    int64_t m_afterSize = 0;
    int64_t m_afterOffset = 0;
};

class CHistoryItem : public Ckor_HistoryItem {
public:
    CHistoryItem(CHistory* history, const std::string& description, void* module, int bitmap);
    ~CHistoryItem() override;
    CHistoryItem(const CHistoryItem&) = delete;
    CHistoryItem& operator=(const CHistoryItem&) = delete;

    int AddAction(int kind, int layer, void* object, void* data) override;
    int RemoveAction(int index) override;
    void RemoveAllActions() override;
    std::string GetDescription() const override { return m_description; }
    void* GetModuleHandleA() const override { return m_module; }
    int GetBitmapID() const override { return m_bitmap; }

    int GetActionCount() const { return static_cast<int>(m_actions.size()); }
    CHistoryAction* GetAction(int index) const;
    CHistory* GetHistory() const { return m_history; }
    // Keeps bytes that many of the item's snapshots carry alike once in the history's store,
    // until the item's actions all go: the offset of the bytes under `key` (written now, or
    // earlier under the same key), -1 when there is no room. Inline, the latest first: a
    // command's snapshots name the few records it made most lately, one lookup for each of many
    // objects.
    int64_t ShareBytes(uint64_t key, const char* bytes, int64_t size)
    {
        if (!m_history || !bytes || size <= 0)
            return -1;
        for (auto it = m_shared.rbegin(); it != m_shared.rend(); ++it)
            if (it->key == key)
                return it->size == size ? it->offset : -1;
        return KeepShared(key, bytes, size);
    }
    // Every action from the last to the first (undo) or in recording order (redo), with the
    // progress and the message bar's text; 0 when an action failed.
    int Undo(int notify);
    int Redo(int notify);

private:
    int Run(bool undo, int notify);
    // Writes bytes no action named yet; their offset, -1 when there is no room.
    int64_t KeepShared(uint64_t key, const char* bytes, int64_t size);

    CHistory* m_history;
    std::string m_description;
    void* m_module;
    int m_bitmap;
    // The actions live in blocks that the item owns, each twice the size of the one before: a
    // command may record an action for each of many objects, and an allocation for each would
    // cost more than recording it.
    struct ActionBlock;
    CHistoryAction* NewAction(int kind, int layer, int type);
    static void DestroyAction(CHistoryAction* action);
    std::vector<CHistoryAction*> m_actions;  // in recording order
    std::vector<std::unique_ptr<ActionBlock>> m_blocks;
    struct SharedBytes {
        uint64_t key;
        int64_t offset;
        int64_t size;
    };
    std::vector<SharedBytes> m_shared;  // in the order they were kept
};

inline CHistory* CHistoryAction::History() const
{
    return m_item ? m_item->GetHistory() : nullptr;
}

class CHistory : public COV_Object, public Ckor_History {
public:
    CHistory();
    ~CHistory() override;
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;

    // Binds the history to its document: the maximum size from "Общие"/"Размер истории", the
    // snapshot memory in the application's temporary folder, the recording text.
    void Init(Ckor_Document* document, Ckor_MainApp* app);

    int AddItem(const char* description, int notify, void* module, int bitmap) override;
    int AddItem(const char* description, int kind, int layer, void* object, int notify, void* data, void* module,
                int bitmap) override;
    int RemoveItem(int index, int withFollowing, int notify) override;
    void RemoveAllItems(int notify) override;
    Ckor_HistoryItem* GetItem(int index) override;
    int GetItemsCount() const override { return static_cast<int>(m_items.size()); }
    int GetCurSel() const override { return m_current; }
    Ckor_Document* GetDocument() const override { return m_document; }
    int UndoItem(int notify) override;
    int RedoItem(int notify) override;
    int SetCurSel(int target, int notify) override;
    int SetMaxSize(int size) override;
    int GetMaxSize() const { return m_maxSize; }

    // The index whose state the document's file holds: 0 at new and open; the current index
    // after a save; -1 once that state can no longer be reached.
    int GetCleanIndex() const { return m_clean; }
    void SetClean() { m_clean = m_current; }

    // ---- snapshot space
    // The offset of `size` new bytes, -1 when the memory cannot give them.
    int64_t Reserve(int64_t size);
    // Gives bytes back: they lower the top when they end there, else they become a hole.
    void Release(int64_t offset, int64_t size);
    // Copies bytes into or out of the snapshot memory; false when it cannot be mapped.
    bool WriteBytes(int64_t offset, const void* source, int64_t size);
    bool ReadBytes(int64_t offset, void* target, int64_t size);
    Ckor_VirtualMem* GetMemory() { return &m_memory; }
    int64_t GetTop() const { return m_top; }
    const std::vector<FREE_BLOCK_INFO>& GetFreeBlocks() const { return m_free; }

    Ckor_MainApp* GetApp() const { return m_app; }
    // A buffer for flat snapshots on their way into the memory, kept between actions so that a
    // command recording many objects does not allocate one for each.
    std::vector<char>& FlatScratch() { return m_flat; }
    // The object type of the application's classification; 0 without an application.
    int Classify(const void* object) const;

private:
    void Notify(int notify, int what, intptr_t lParam);
    void MergeFreeBlocks();
    void DeleteItem(int index);
    void UpdateModified();
    int StateOf(int position) const;
    // The message bar's pane 3 shows `text`; the previous text is returned.
    std::string SetPaneText(const std::string& text);

    Ckor_Document* m_document = nullptr;
    CVirtualMem m_memory;
    bool m_memoryReady = false;
    int64_t m_top = 0;
    std::vector<FREE_BLOCK_INFO> m_free;
    // A deque: a full history drops its oldest item on every new one.
    std::deque<std::unique_ptr<CHistoryItem>> m_items;
    int m_current = -1;
    int m_maxSize = 1000;
    // The position that the file holds; kUnreachable once no undo or redo leads back to it.
    static constexpr int kUnreachable = -2;
    int m_clean = 0;
    // Item 0 is the baseline that a new or freshly read document starts with: undoing it changes
    // nothing, so positions -1 and 0 hold the same state. Once item 0 goes, the item that takes
    // its place is a real change.
    bool m_baseline = true;
    std::string m_text = "Сохранение истории...";
    Ckor_MainApp* m_app = nullptr;
    std::vector<char> m_flat;
};
