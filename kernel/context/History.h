#pragma once
// A document's undo list as commands and plug-ins see it. One item stands for one command; its
// actions record the objects the command changed, each as a snapshot of the state that undo
// must bring back. The document's history (CHistory) is the implementation.

#include <string>

class Ckor_Document;

// Action kinds.
enum : int {
    OV_HISTORY_ADDED = 0,
    OV_HISTORY_CHANGED = 1,
    OV_HISTORY_REMOVED = 2,
    OV_HISTORY_LAYER_UP = 3,
    OV_HISTORY_LAYER_DOWN = 4,
};

// The first message word of FNMSG_HISTORY_CHANGED.
enum : int {
    OV_HISTORY_MSG_ADDED = 1,
    OV_HISTORY_MSG_REMOVED = 2,
    OV_HISTORY_MSG_REMOVED_FROM = 3,
    OV_HISTORY_MSG_CLEARED = 4,
    OV_HISTORY_MSG_UNDO = 5,
    OV_HISTORY_MSG_REDO = 6,
    OV_HISTORY_MSG_CURRENT = 7,
};

class Ckor_HistoryItem {
public:
    // Records one action; its index, -1 for an object the application cannot classify.
    // `layer` -1 names the document itself (georeferences). `data` is copied as the type asks
    // (a rectangle, an index, an id).
    virtual int AddAction(int kind, int layer, void* object, void* data) = 0;
    // 1, 0 for an index out of range.
    virtual int RemoveAction(int index) = 0;
    virtual void RemoveAllActions() = 0;
    virtual std::string GetDescription() const = 0;
    // The module whose resources hold the bitmap.
    virtual void* GetModuleHandleA() const = 0;
    virtual int GetBitmapID() const = 0;

protected:
    virtual ~Ckor_HistoryItem() = default;
};

class Ckor_History {
public:
    // Appends an item; its index, -1 while recording is off (maximum size 0).
    virtual int AddItem(const char* description, int notify, void* module, int bitmap) = 0;
    // An item with its first action; -1 (nothing added) for an object of type 0.
    virtual int AddItem(const char* description, int kind, int layer, void* object, int notify, void* data,
                        void* module, int bitmap) = 0;
    // withFollowing 1 first undoes the items in force from the index on, then deletes them all;
    // 0 deletes that item alone. 0 for an index out of range.
    virtual int RemoveItem(int index, int withFollowing, int notify) = 0;
    virtual void RemoveAllItems(int notify) = 0;
    virtual Ckor_HistoryItem* GetItem(int index) = 0;
    virtual int GetItemsCount() const = 0;
    // The last item in force; -1 for an empty history.
    virtual int GetCurSel() const = 0;
    virtual Ckor_Document* GetDocument() const = 0;
    // One step back or forward; 1 also when there is nothing to do, 0 when an action failed.
    virtual int UndoItem(int notify) = 0;
    virtual int RedoItem(int notify) = 0;
    // Undoes or redoes until `target` is current.
    virtual int SetCurSel(int target, int notify) = 0;
    // Returns the new maximum; nothing is removed at once.
    virtual int SetMaxSize(int size) = 0;

protected:
    virtual ~Ckor_History() = default;
};

// A view's back and forward list of positions.
class Ckor_ViewHistory {
public:
    // Records the view's present zoom and position.
    virtual void Add() = 0;
    // One step back or forward, applied to the view.
    virtual void Backward() = 0;
    virtual void Forward() = 0;
    // Whether a step is possible (the commands' enable state).
    virtual bool UpdateBackward() = 0;
    virtual bool UpdateForward() = 0;

protected:
    virtual ~Ckor_ViewHistory() = default;
};
