/*
 * Gives an object stream a complete layer to work on in memory, with its effects left in public
 * fields for a test to read. FakeVectorLayer is both the Ckor_Vector and the host, and its host
 * getters hand out the store, grid, row counter and layer data it owns. Changes to objects come
 * back through TakeObjectIn and UpdateLayer, which add to running totals. The links do not know of
 * each other, so the record count, kind counters, grid ids and rows agree only as far as the
 * caller updates each of them.
 */
#pragma once
// A vector layer for the object stream's tests, until the layer exists: a store of counters and
// two paged memories, a grid of one cell on one level that lists every id, an attribute table
// that counts its rows, and a style set. The layer's own members that the stream does not call
// do nothing.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/VirtualMem.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorStreamLinks.h"

// Nothing in this header fills the active list; a test writes to it directly, since the layer's
// activation methods are empty.
class FakeVectorStore : public ov::VectorStoreLink {
public:
    // The growth steps the layer's object store gives its memories.
    FakeVectorStore()
    {
        objects.InitMemory(0, nullptr, nullptr, 0);
        objects.SetGrow(50000);
        references.InitMemory(0, nullptr, nullptr, 0);
        references.SetGrow(32000);
    }
    int64_t GetRecordCount() override { return count; }
    void SetRecordCount(int64_t n) override { count = n; }
    void AddToKindCount(int kind) override
    {
        // The kind is used as the index itself, so a value outside 1 to 5 is ignored rather than
        // written past the array.
        if (kind >= 1 && kind <= 5)
            ++kinds[kind];
    }
    void RemoveFromKindCount(int kind) override
    {
        // The counter stops at zero: with one line stored, removing kind 2 twice leaves 1, then 0,
        // then 0.
        if (kind >= 1 && kind <= 5 && kinds[kind] > 0)
            --kinds[kind];
    }
    int64_t GetActiveCount() override { return static_cast<int64_t>(active.size()); }
    int64_t GetActiveObjectID(int64_t index) override
    {
        // An empty list or an index out of range gives -1, which cannot be mistaken for an id
        // because ids start at 0.
        return index >= 0 && index < GetActiveCount() ? active[size_t(index)] : -1;
    }
    Ckor_VirtualMem* GetReferenceMemory() override { return &references; }
    Ckor_VirtualMem* GetObjectMemory() override { return &objects; }
    ov::VectorStyleHandles* GetStyleHandles() override { return &styles; }

    std::atomic<int64_t> count{0};
    // Indexed by kind, 1 to 5; slot 0 stays zero.
    int64_t kinds[6] = {};
    std::vector<int64_t> active;
    ov::VectorStyleHandles styles;
    Ckor_VirtualMem references;
    Ckor_VirtualMem objects;
};

class OneCellGrid : public ov::VectorGridLink {
public:
    int GetLevelCount() override { return 1; }
    // The rectangle is ignored and the range is cell 0,0 whatever the area, so this grid filters
    // nothing out by position.
    bool GetCellRange(int, const COV_RectD&, int* c0, int* r0, int* c1, int* r1) override
    {
        *c0 = *r0 = *c1 = *r1 = 0;
        return true;
    }
    // The whole list is a single block numbered 0. With ids 0, 1 and 2 this returns 0, and
    // GetBlock then gives a count of 3 and a next of -1, which ends the chain; with no ids the
    // chain is empty from the start.
    int64_t GetFirstBlock(int, int, int) override { return ids.empty() ? -1 : 0; }
    bool GetBlock(int64_t block, ov::VectorGridBlock* out) override
    {
        if (block != 0)
            return false;
        // Points into the vector's own storage, so the block holds good only until the next
        // AddObject or RemoveObject.
        out->ids = ids.data();
        out->count = static_cast<int>(ids.size());
        out->next = -1;
        return true;
    }
    // With one cell, no object can be met again in a neighbouring cell, so this cell owns them
    // all.
    bool IsOwnerCell(int, int, int, const COV_Rect3DD&, int, int, int, int) override { return true; }
    // A replaced id is taken out first, so every id is listed once.
    void AddObject(int64_t id, const COV_Rect3DD&) override
    {
        ids.push_back(id);
        // Counts calls and is not lowered by RemoveObject, so it can exceed the number of ids
        // listed.
        ++adds;
    }
    void RemoveObject(int64_t id, const COV_Rect3DD&) override
    {
        // Drops every copy of the id and keeps the others in order; an id that is not listed
        // changes nothing.
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    }

    std::vector<int64_t> ids;
    int adds = 0;
};

class CountingRows : public ov::VectorTableRows {
public:
    // Returns the index of the new row, the count before the increment: 0 for the first row.
    int64_t AddRow() override { return rows++; }
    int64_t rows = 0;
};

class FakeVectorLayer : public Ckor_Vector, public ov::VectorLayerHost {
public:
    // The style set and app are kept as plain pointers and are not deleted here, so the caller
    // keeps ownership of the style set.
    explicit FakeVectorLayer(COV_StyleSet* styleSet = nullptr, Ckor_MainApp* app = nullptr)
        : set(styleSet)
        , info(app)
    {
        data.SetLayer(this);
        data.SetStyleSet(styleSet);
        data.SetActive(1);
    }
    ~FakeVectorLayer() override = default;

    // ---- ov::VectorLayerHost
    CVectorLayerData* GetLayerData() override { return &data; }
    ov::VectorStoreLink* GetStoreLink() override { return &store; }
    ov::VectorGridLink* GetGridLink() override { return grid.get(); }
    ov::VectorTableRows* GetTableRows() override { return &rows; }
    void TakeObjectIn(const COV_Rect3DD& b) override
    {
        info.SetObjectsCount(info.GetObjectsCount() + 1);
        // Height is taken as a magnitude, so top and bottom may come in either order: top 10,
        // bottom 4, left 1, right 3 adds 6 * 2 = 12, and so does top 4, bottom 10.
        areaSum += (b.top - b.bottom < 0 ? b.bottom - b.top : b.top - b.bottom) * (b.right - b.left);
    }

    // ---- Ckor_Vector
    Ckor_VectorObject* CreateObject(int kind) override { return CreateVectorItem(kind); }
    Ckor_VectorObject* CreateObject(Ckor_VectorObject*) override { return nullptr; }
    void UpdateGrid(Ckor_VectorObjectStream*) override {}
    void UpdateLayer(Ckor_VectorObject* object, int flag, Ckor_VectorObjectStream*) override
    {
        // Counted even when the object is null; only the extent needs an object.
        ++updates;
        lastFlag = flag;
        if (object) {
            COV_Rect3DD b;
            object->GetBoundRect(&b, 0);
            // For the first object the bound is united with itself, so the initial null rectangle
            // does not take part. The extent is not reduced when objects are removed.
            extent.UnionGeoRect(extent.IsRectNull() ? b : extent, b);
        }
    }
    COV_VectorInfo* GetVectorInfo() override { return &info; }
    COV_StyleSet* GetStyleSet() override { return set; }
    Ckor_VectorTable* GetVectorTable() override { return nullptr; }
    int64_t GetPointCount() override { return store.kinds[1]; }
    int64_t GetLineCount() override { return store.kinds[2]; }
    // Kinds 3 and 4, polygons and ellipses, share one count.
    int64_t GetPolygonCount() override { return store.kinds[3] + store.kinds[4]; }
    int64_t GetTextCount() override { return store.kinds[5]; }
    int SetActiveMode(int64_t, int, int) override { return 0; }
    int GetActiveMode(int64_t) override { return 0; }
    int64_t GetActiveCount() override { return store.GetActiveCount(); }
    int64_t GetActiveObjectID(int64_t index) override { return store.GetActiveObjectID(index); }
    void ActiveAll(int) override {}
    void DisactiveAll() override {}
    void InvertActiveAll() override {}
    void RemoveAllActive() override {}
    void UpdateActiveBoundRect(int64_t) override {}
    void GetActiveBoundRect(COV_Rect3DD*) override {}
    void SetHighlight(int64_t, int) override {}
    void Show(int64_t, int) override {}
    void DrawMoveBound(Ckor_View*, Ckor_MemoryDC*, COV_Point3DD) override {}
    void SetObject(int64_t) override {}
    void SetNodeActive(int, int, int) override {}
    int IsNodeActive(int, int) override { return 0; }
    int IsNodeActive(int) override { return 0; }
    void SetAllNodes(int) override {}
    void SetLayerLineStyle(COV_StyleLine*, uint32_t, int, double, bool) override {}
    void SetLayerPointStyle(COV_StyleMarker*, double, uint32_t, int, double, bool) override {}
    void SetLayerPolygonStyle(COV_StylePolygon*, uint32_t, int, double, bool) override {}
    void SetLayerTextStyle(COV_StyleText*, double, uint32_t, int, double, bool) override {}
    int IsUnifiedStyle(uint32_t) override { return 0; }
    void SetMiniatureStyleLine(COV_StyleLine*, uint32_t, int) override {}
    void SetMiniatureStyleMarker(COV_StyleMarker*, uint32_t, int) override {}
    void SetMiniatureStylePolygon(COV_StylePolygon*, uint32_t, int) override {}
    void SetMiniatureStyleText(COV_StyleText*, uint32_t, int) override {}
    int IsDrawLabels() override { return 0; }
    void SetDrawLabelsFlag(int) override {}
    int GetLabelField() override { return -1; }
    void SetLabelField(int) override {}
    COV_StyleText* GetLabelStyle() override { return nullptr; }
    void SetLabelStyle(COV_StyleText*) override {}
    Symbology GetSymbology() override { return SymbologySingle; }
    void SetSymbology(Symbology) override {}
    COV_VectorCategoryList* GetVectorCategoryList() override { return nullptr; }
    void SetVectorCategoryList(COV_VectorCategoryList*) override {}

    COV_StyleSet* set;
    COV_VectorInfo info;
    CVectorLayerData data;
    FakeVectorStore store;
    // Held through the interface so that a test can put another grid in its place.
    std::unique_ptr<ov::VectorGridLink> grid = std::make_unique<OneCellGrid>();
    CountingRows rows;
    int updates = 0;
    // Stays -1 until the first UpdateLayer call.
    int lastFlag = -1;
    double areaSum = 0.0;
    COV_Rect3DD extent;
};
