#pragma once
// What vector objects reach beyond themselves, kept narrow so that the parts behind it can be
// built on their own:
//  - VectorStyleHandles: the counted style references of the records in a layer's object
//    memory. A record's 32-bit slot at offset 80 holds a handle into this table (0 = none),
//    since a pointer does not fit there.
//  - VectorPainter: the drawing context an object fills and calls to draw itself; the layer's
//    drawing installs its maker.
//  - VectorTextStyleLink: the text style's measuring and outline.
//  - CVectorLayerData: what an object's drawing reads of its layer (the layer's own data block
//    grows from it).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Dib.h"

class COV_PolygonD;
class CVectorLayerData;
class COV_StyleObject;
class COV_StyleSet;
class COV_StyleText;
class Ckor_MemoryDC;
class Ckor_Vector;
class Ckor_VectorEllipse;
class Ckor_VectorLine;
class Ckor_VectorPoint;
class Ckor_VectorPolygon;
class Ckor_VectorText;
class Ckor_View;

namespace ov {

class VectorStyleHandles {
public:
    VectorStyleHandles() = default;
    VectorStyleHandles(const VectorStyleHandles&) = delete;
    VectorStyleHandles& operator=(const VectorStyleHandles&) = delete;
    // Lets go of every reference still held.
    ~VectorStyleHandles();

    // A handle of the style with one holder more (0 for null); one handle per style. The table
    // holds one reference on each style it has a handle for, from the first holder to the last,
    // so that records that change hands between styles take no reference each.
    uint32_t Acquire(COV_StyleObject* style);
    // The style of a handle with one reference added for the caller; null for 0 or an unknown
    // handle. `remaps` (when given) receives Remaps() as it stood for that answer.
    COV_StyleObject* Get(uint32_t handle, uint64_t* remaps = nullptr);
    // Counts the times a handle was given a style or let go of one: while it stands still, every
    // handle names the style it named before.
    uint64_t Remaps() const { return m_remaps.load(std::memory_order_acquire); }
    // `count` holders fewer; after the last the style's reference goes.
    void Release(uint32_t handle, int64_t count = 1);
    // `count` holders more of a handle that is held now.
    void AddHolders(uint32_t handle, int64_t count);
    // Styles held now (tests).
    size_t GetCount();

private:
    struct Entry {
        COV_StyleObject* style = nullptr;
        int64_t holders = 0;
    };
    // Shared by the lookups: every object drawn looks its style up, on each of the threads that
    // draw a layer's tiles.
    std::shared_mutex m_mutex;
    std::vector<Entry> m_entries;   // handle h is entry h - 1
    std::vector<uint32_t> m_free;
    std::unordered_map<COV_StyleObject*, uint32_t> m_byStyle;
    std::atomic<uint64_t> m_remaps{0};
};

// The styles a drawing pass met last, held by the pass: the objects of a layer mostly share a
// few styles (one a kind, drawn interleaved), and looking one up for each object under the
// table's lock and taking a reference on it each time makes every thread drawing a tile of the
// layer write the same two cache lines. Answers as VectorStyleHandles::Get does, but lends the
// style (no reference for the caller): it stays valid while the memo lives.
class VectorStyleMemo {
public:
    VectorStyleMemo() = default;
    ~VectorStyleMemo();
    VectorStyleMemo(const VectorStyleMemo&) = delete;
    VectorStyleMemo& operator=(const VectorStyleMemo&) = delete;

    COV_StyleObject* Lend(VectorStyleHandles* table, uint32_t handle)
    {
        if (table && handle) {
            const uint64_t remaps = table->Remaps();
            for (const Slot& slot : m_slots)
                if (slot.table == table && slot.handle == handle && slot.remaps == remaps)
                    return slot.style;
        }
        return LendAnew(table, handle);
    }

private:
    COV_StyleObject* LendAnew(VectorStyleHandles* table, uint32_t handle);

    struct Slot {
        VectorStyleHandles* table = nullptr;
        uint32_t handle = 0;
        uint64_t remaps = 0;
        COV_StyleObject* style = nullptr;  // one reference held
    };
    Slot m_slots[4];
    size_t m_next = 0;  // the slot a miss fills, in turn
};

// The changes of holders that a pass giving many records one style makes, counted on the way and
// handed to the table once at the end, instead of a locked acquire and release per record. The
// pass holds the new style's handle for itself meanwhile, so that its records never name a
// handle nobody holds.
class VectorStyleTally {
public:
    VectorStyleTally(VectorStyleHandles* table, COV_StyleObject* style);
    // Settles the counts and lets go of the pass's own hold.
    ~VectorStyleTally();
    VectorStyleTally(const VectorStyleTally&) = delete;
    VectorStyleTally& operator=(const VectorStyleTally&) = delete;

    VectorStyleHandles* Table() const { return m_table; }
    COV_StyleObject* Style() const { return m_style; }
    uint32_t Handle() const { return m_handle; }
    // A record's slot went from `old` to the tally's handle.
    void Replaced(uint32_t old);

private:
    VectorStyleHandles* m_table;
    COV_StyleObject* m_style;
    uint32_t m_handle;
    int64_t m_added = 0;
    std::vector<std::pair<uint32_t, int64_t>> m_released;
};

// The least of the drawing context that an object's Draw uses.
class VectorPainter {
public:
    virtual ~VectorPainter() = default;
    virtual void SelectDC(Ckor_MemoryDC* target) = 0;
    virtual void SelectView(Ckor_View* view) = 0;
    virtual void SelectLayer(CVectorLayerData* data) = 0;
    virtual void SelectStyleObject(COV_StyleObject* style) = 0;
    virtual void SetMarkerColor(uint32_t colour) = 0;
    virtual void SetMarkerSizePixel(int size) = 0;
    virtual void SetMarkerSizeGeo(double size) = 0;
    virtual void SetMarkerAngle(double angle) = 0;
    virtual void SetMarkerFlag(bool flag) = 0;
    virtual void SetMarkerMode(int mode) = 0;
    virtual void SetLineColor(uint32_t colour) = 0;
    virtual void SetLinePixelWidth(int width) = 0;
    virtual void SetLineGeoWidth(double width) = 0;
    virtual void SetLineGeoFlag(bool flag) = 0;
    virtual void SetLineMode(int mode) = 0;
    virtual void SetPolygonOutlineColor(uint32_t colour) = 0;
    virtual void SetPolygonOutlinePixel(int width) = 0;
    virtual void SetPolygonOutlineGeo(double width) = 0;
    virtual void SetPolygonFlag(bool flag) = 0;
    virtual void SetPolygonMode(int mode) = 0;
    virtual void SetTextColor(uint32_t colour) = 0;
    virtual void SetTextSizePixel(int size) = 0;
    virtual void SetTextSizeGeo(double size) = 0;
    virtual void SetTextAngle(double angle) = 0;
    virtual void SetTextFlag(bool flag) = 0;
    virtual void SetTextMode(int mode) = 0;
    virtual int DrawMarker(Ckor_VectorPoint* object) = 0;
    virtual int DrawLine(Ckor_VectorLine* object) = 0;
    virtual int DrawPolygon(Ckor_VectorPolygon* object) = 0;
    virtual int DrawEllipse(Ckor_VectorEllipse* object) = 0;
    virtual int DrawTextA(Ckor_VectorText* object) = 0;
};

using VectorPainterMaker = std::unique_ptr<VectorPainter> (*)();
// Without a maker objects draw nothing and Draw answers 0.
void SetVectorPainterMaker(VectorPainterMaker maker);
VectorPainterMaker GetVectorPainterMaker();

// The text style's operations the objects use; null members or no link: nothing measured or
// drawn. Texts are Windows-1251 bytes; sizes are points.
struct VectorTextStyleLink {
    // The client rectangle the text covers at the anchor; 0 when the style gives none.
    int (*getTextBounds)(COV_StyleText* style, Ckor_MemoryDC* target, ov::POINT anchor, const char* text, int length,
                         double size, double angle, ov::RECT* out) = nullptr;
    // The outline of the text grown by `margin` pixels, owned by the caller; null when none.
    COV_PolygonD* (*getTextOutline)(COV_StyleText* style, Ckor_MemoryDC* target, ov::POINT anchor, const char* text,
                                    int length, double size, double angle, int margin) = nullptr;
};
void SetVectorTextStyleLink(const VectorTextStyleLink* link);
const VectorTextStyleLink* GetVectorTextStyleLink();

}  // namespace ov

// The data block of a vector layer: what an object's drawing reads of its layer (the layer, its
// object style set and whether it is the active layer of its class, set before each drawing
// pass), and, in a layer's own block, the grid index, the object store, the attribute table and
// the scratch buffers of the drawing context. A bare block (tests, a layer not yet initialised)
// has none of the parts; vector/VectorLayerData.cpp holds the members that work on them.
class CVectorGridIndex;
class CVectorObjectStore;
class CVectorTable;
class CVectorTableOwner;
class Ckor_MainApp;
class Ckor_VectorObjectStream;
class Ckor_VirtualMem;
class CGeoInfo;
class COV_Rect3DD;
struct VECTOR_GRID_LEVEL;

class CVectorLayerData {
public:
    CVectorLayerData();
    CVectorLayerData(const CVectorLayerData&) = delete;
    CVectorLayerData& operator=(const CVectorLayerData&) = delete;
    virtual ~CVectorLayerData();

    Ckor_Vector* GetLayer() const { return m_layer; }
    COV_StyleSet* GetStyleSet() const { return m_styleSet; }
    int IsActive() const { return m_active.load(std::memory_order_relaxed); }
    void SetLayer(Ckor_Vector* layer) { m_layer = layer; }
    void SetStyleSet(COV_StyleSet* set) { m_styleSet = set; }
    // Set by every draw of the layer, which may run on several threads at once (with the same
    // value).
    void SetActive(int active) { m_active.store(active, std::memory_order_relaxed); }

    // ---- the layer's own parts
    // Makes the grid index (one level of one cell), the scratch memory, the store and the
    // table in the application's temporary folder; false when something could not be made.
    bool Init(Ckor_MainApp* app, CVectorTableOwner* tableOwner);
    // Frees the store (with the style references its records hold), the grid, the table and
    // the scratch memory; the layer does this before it deletes its style sets.
    void ReleaseParts();
    // The table read from a stored record takes the place of the present one.
    void ReplaceTable(std::unique_ptr<CVectorTable> table);
    Ckor_MainApp* GetApp() const { return m_app; }
    const std::string& GetTempDir() const { return m_tempDir; }
    double GetLevelFactor() const { return m_levelFactor; }
    CVectorGridIndex* GetGridIndex() const { return m_grid.get(); }
    CVectorObjectStore* GetStore() const { return m_store.get(); }
    CVectorTable* GetTable() const { return m_table.get(); }
    Ckor_VirtualMem* GetScratchMemory() const { return m_scratch.get(); }
    // The georeference of the layer's description; null when there is none.
    CGeoInfo* GetGeoInfo() const;
    // The layer's object count (ids handed out) and area sum.
    int64_t GetObjectCount() const;
    double GetAreaSum() const { return m_areaSum; }
    void SetAreaSum(double sum) { m_areaSum = sum; }

    // ---- grid upkeep
    // The level record of level 0 that a regrid over `extent` gives.
    VECTOR_GRID_LEVEL ComputeGridSize(const COV_Rect3DD& extent) const;
    // 0 nothing, 1 resize the single cell, 2 grow on the current lattice, 3 rebuild.
    int ChooseRegrid(const COV_Rect3DD& r, int force, VECTOR_GRID_LEVEL* next) const;
    VECTOR_GRID_LEVEL ComputeGrownGrid(const COV_Rect3DD& r) const;
    void UpdateGrid(const COV_Rect3DD* rect, int force, Ckor_VectorObjectStream* stream);
    void RebuildGrid(const VECTOR_GRID_LEVEL& level0, Ckor_VectorObjectStream* stream);
    // Takes an object's bound into the extent; the first object (of a layer whose extent
    // no description or object has given) sets it.
    void ExtendLayer(const COV_Rect3DD& r, int regrid, Ckor_VectorObjectStream* stream);
    // The finest level worth visiting at a screen pixel of (sx, sy) ground units.
    int GetViewLevel(double sx, double sy) const;
    // A zero pixel width or height of the georeference becomes the fallback size.
    void SetLayerPixelSize();
    // While deferred, objects added through a stream go into the store only; the next
    // UpdateGrid, or CatchUpGrid, registers every object added since in id order, as the grid
    // would have registered them one by one (a regrid registers them all anyway, so a bulk load
    // that ends with one fills the grid once instead of twice). Only the writer that holds the
    // object memory may defer, and it catches up before anything reads the grid.
    void DeferGridAdds();
    bool GridAddsDeferred() const { return m_gridPendingFrom >= 0; }
    // Registers the objects whose registration waited and ends the deferral; `stream` is the
    // write-mode stream of the caller (one of its own when null).
    void CatchUpGrid(Ckor_VectorObjectStream* stream);
    // Whether registering objects in the grid shows progress in the main frame: not while it
    // runs on a thread beside the one that shows the caller's progress.
    bool GridProgressShown() const { return m_gridProgress; }
    void ShowGridProgress(bool shown) { m_gridProgress = shown; }

    // ---- the drawing context's scratch point array: one draw at a time holds it
    // Null when another draw holds it (that draw then uses buffers of its own).
    // The paged scratch memory comes with the array: mapped at offset 0 by the holder only.
    ov::POINT* TakeScratchPoints(size_t points);
    void GiveScratchPoints();
    // The pixel size the level count works with: the georeference's, or when one of them is 0,
    // 1 and 1 for a layer object in no layer, the zeros for a layer in no document's list, else
    // the fallback size.
    void GetLevelPixelSize(double* px, double* py) const;

    // ---- in-place changes of stored headers
    // Counts writes into the common header (kind, bound, size) of stored records through views
    // of write-mode streams. The grid's copies of entry bounds do not follow such writes: a grid
    // built before the count last moved reads the records instead.
    std::atomic<uint64_t>* GetHeaderEditCounter() { return &m_headerEdits; }
    uint64_t GetHeaderEdits() const { return m_headerEdits.load(std::memory_order_acquire); }
    void NoteHeaderEdit() { m_headerEdits.fetch_add(1, std::memory_order_acq_rel); }

protected:
    Ckor_Vector* m_layer = nullptr;
    COV_StyleSet* m_styleSet = nullptr;
    std::atomic<int> m_active{0};
    Ckor_MainApp* m_app = nullptr;
    double m_levelFactor = 2.0;
    std::string m_tempDir;
    std::unique_ptr<CVectorGridIndex> m_grid;
    std::unique_ptr<Ckor_VirtualMem> m_scratch;
    std::unique_ptr<CVectorObjectStore> m_store;
    std::unique_ptr<CVectorTable> m_table;
    double m_areaSum = 0.0;
    // The first id the grid has not registered while adds are deferred; -1 when none are.
    int64_t m_gridPendingFrom = -1;
    // Whether an object has sized the extent: a layer whose objects all lie at (0, 0) has an
    // all-zero extent that is still a size.
    bool m_sized = false;
    bool m_gridProgress = true;
    std::mutex m_scratchMutex;
    std::vector<ov::POINT> m_scratchPoints;
    std::atomic<uint64_t> m_headerEdits{0};
};
