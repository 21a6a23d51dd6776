#pragma once
// The facade of a document: what the kernel offers every document of the program. The
// program's document derives from it; the document's window side (views, frames, title)
// comes through the virtual members.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Ckor_MainApp;
class Ckor_LockManager;
class CLockManager;
class Ckor_Preview;
class Ckor_Layers;
class Ckor_History;
class CGeoInfo;
class Ckor_Layer;
class Ckor_View;
class Ckor_Vector;

class Ckor_Document {
public:
    Ckor_Document(const Ckor_Document&) = delete;
    Ckor_Document& operator=(const Ckor_Document&) = delete;

    Ckor_MainApp* GetApp() const { return m_app; }

    // --- Locks ---
    // 0 without a lock manager or when refused, else 1. Notification is on for notify 1, or
    // for notify -1 with kind 4.
    int LockDocument(int kind, void* owner, int notify, int value);
    // The lock manager's result. After OV_UNLOCK_CLOSED the document no longer exists.
    int UnlockDocument(int kind, void* owner, int notify);
    int IsLockDocument(int kinds);
    Ckor_LockManager* GetLockManager();
    void CancelSignal(int value) { m_cancel.store(value); }
    std::atomic<int>* GetCanceledSignal() { return &m_cancel; }
    // The views' drawing lock around a draw.
    int DrawLock();
    int DrawUnlock();
    // While an exclusive lock is held, its value; otherwise 1.
    int GetDrawPermission();

    // --- Merge and rasterisation (kernel/document/LayerMerge.cpp) ---
    // The layers at the indices (invalid ones skipped, in the array's order) merged into a new
    // layer of the class (null: the class they share, "RASTER" when they differ); not inserted.
    Ckor_Layer* MergeLayers(int count, int* indices, int progress, const char* className);
    // Every visible layer under a use lock; null when the lock is refused.
    Ckor_Layer* MergeVisibleLayers(int progress, const char* className);
    int RasterizeLayer(int index, int progress, int notify);
    Ckor_Layer* CreateRasterizeLayer(int index, int progress, int notify);

    // --- Content ---
    // The modified mark.
    virtual void SetModifiedFlag(int modified) { m_modified = modified; }
    virtual int IsModified() const { return m_modified; }
    // The preview window that shows this document; null for an ordinary document.
    virtual Ckor_Preview* GetParentPreview() const { return nullptr; }
    // Recomputes the size and georeference from the layers; 1 when they changed.
    virtual int UpdateDocSize(int redraw, int notify) { (void)redraw; (void)notify; return 0; }
    // The framework's title and path name (UTF-8).
    virtual std::string GetTitle() const { return {}; }
    virtual std::string GetPathName() const { return {}; }
    // Saves into the path with the format of its extension, without binding; 1 or 0.
    virtual int Save(const char* path, int askOptions) { (void)path; (void)askOptions; return 0; }
    // The document's parts; null where a document has none (test documents).
    virtual Ckor_Layers* GetLayers() { return nullptr; }
    virtual Ckor_History* GetHistory() { return nullptr; }
    virtual CGeoInfo* GetDocGeoInfo() { return nullptr; }
    virtual void SetPrintResolution(double x, double y, int unit) { (void)x; (void)y; (void)unit; }
    // The 32-byte state record of the document's active map view: written into `record` (read 0)
    // or applied from it (read 1). 0 when the document has no active map view.
    virtual int ActiveViewState(void* record, int read) { (void)record; (void)read; return 0; }
    // --- Views ---
    // The framework's list of the document's views: a view joins it when it is made for the
    // document and leaves it when it goes. Touched on the user-interface thread only.
    void AddView(Ckor_View* view);
    void RemoveViewFromList(Ckor_View* view);
    // Views of a kind (4 map views, 6 table views, -1 any kind): how many (0 for another kind)
    // and the n-th from 0 (null when there is none).
    int GetNumViews(int kind);
    Ckor_View* GetView(int kind, int n);
    // Every view invalidates, or redraws at once, through its own view (Ckor_View).
    virtual void InvalidateViews(int redrawLayers, int layer);
    virtual void RedrawViews(int redrawLayers, int layer);
    // Shows the attribute table of a vector layer of the document in a window of its own; the
    // program's document does it, a document without windows does nothing.
    virtual void CreateTableView(Ckor_Vector* layer) { (void)layer; }
    // A function message that the main frame delivers: to every view whose window still exists,
    // then to the layer objects of the edit group.
    virtual void OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2);

    // A document that a preview window built: it shows no message for a file that cannot be
    // read and does not enter the recent-file list.
    int IsPreviewDocument() const { return m_previewDocument; }
    void SetPreviewDocument(int preview) { m_previewDocument = preview; }

protected:
    explicit Ckor_Document(Ckor_MainApp* app);
    virtual ~Ckor_Document();

    // The program's document installs its manager (with its callbacks) here; the document owns
    // it until it is released for closing.
    void SetLockManager(CLockManager* manager) { m_lockManager = manager; }
    CLockManager* GetLockManagerImpl() const { return m_lockManager; }
    // The main frame's toolbars refresh their command states.
    virtual void RefreshToolbars() {}

private:
    Ckor_MainApp* m_app;
    CLockManager* m_lockManager = nullptr;
    std::atomic<int> m_cancel{0};
    int m_modified = 0;
    int m_previewDocument = 0;
    std::vector<Ckor_View*> m_views;
};
