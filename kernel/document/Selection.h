#pragma once
// A document's selection: a layer object of the registered class "SELECT" holding an ordered
// list of selection items, each a georeferenced region with holes drawn as outlines over the
// image. Plug-ins reach the layer as Ckor_Selection and its items as Ckor_SelectionItem; both
// are the objects themselves. The layer's description is COV_SelectionInfo.
//
// Drawing needs two things of higher folders: the view's conversion of map points to client
// pixels and the layer surface's bits. The views install them (SetSelectionDrawLinks); until
// they do, a selection draws nothing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "context/LayerObject.h"
#include "core/Object.h"
#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"
#include "core/RegionCmx.h"
#include "platform/Dib.h"
#include "registry/ObjectInfo.h"

class CGeoInfo;
class CSelectionItem;
class CSelectionLayer;
class COV_RgnD;
class Ckor_MainApp;
class Ckor_MemoryDC;
class Ckor_View;

namespace ov {
class ByteReader;
class ByteWriter;

// What a selection's drawing needs of a view.
class SelectionView {
public:
    virtual ~SelectionView() = default;
    // A map point as a client position (x to the right, y down).
    virtual void GeoToClient(double x, double y, double* clientX, double* clientY) = 0;
    // The client rectangle being repainted.
    virtual RECT GetUpdateRect() = 0;
};

// A bottom-up surface of 24 or 32 bits per pixel.
struct SelectionSurface {
    unsigned char* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 32;
};

using SelectionViewOf = SelectionView* (*)(Ckor_View* view);
using SelectionSurfaceOf = bool (*)(Ckor_MemoryDC* dc, SelectionSurface* out);
void SetSelectionDrawLinks(SelectionViewOf view, SelectionSurfaceOf surface);
}  // namespace ov

// ---------------------------------------------------------------- the description

class COV_SelectionInfo : public COV_ObjectInfo {
public:
    // Class "SELECT", no georeference, count 0.
    explicit COV_SelectionInfo(Ckor_MainApp* app);
    ~COV_SelectionInfo() override;
    COV_SelectionInfo(const COV_SelectionInfo&) = delete;

    void Init(unsigned long count) { m_count = static_cast<uint32_t>(count); }
    uint32_t GetCount() const { return m_count; }
    // Equal when the counts are equal and both have georeferences that compare equal.
    int operator==(const COV_SelectionInfo& other) const;
    int Equals(const COV_SelectionInfo& other) const;
    int operator==(const COV_ObjectInfo& other) override;
    // The count and a copy of the georeference (made when missing).
    COV_SelectionInfo& operator=(const COV_SelectionInfo& other);
    COV_ObjectInfo& operator=(const COV_ObjectInfo& other) override;
    COV_ObjectInfo* Dublicate() override;
    // Makes or resets the georeference: no unit (10000), corners and pixel sizes 0. Returns it
    // (owned by the description).
    CGeoInfo* InitGeoInfo() override;
    CGeoInfo* GetGeoInfoA() override { return m_geoInfo; }

    // The record: i32 total size, the object description's record, i32 georeference flag, the
    // georeference's flat record when 1, u32 item count.
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    // The same record through a bounded writer and reader; false refuses (nothing changed).
    bool WriteRecord(ov::ByteWriter& writer);
    size_t RecordSize();
    bool ReadRecord(ov::ByteReader& reader);

private:
    void AssignSelectionPart(const COV_SelectionInfo& other);

    CGeoInfo* m_geoInfo = nullptr;
    uint32_t m_count = 0;
};

// ---------------------------------------------------------------- the item

class Ckor_SelectionItem {
public:
    virtual ~Ckor_SelectionItem() = default;
    virtual int PointInSel(double x, double y) = 0;
    int PointInSel(const tagPARE& p) { return PointInSel(p.x, p.y); }
    int PointInSel(const tagOV_POINT3DD& p) { return PointInSel(p.x, p.y); }
    // Handle code 0..8 of a map point over the item's bound rectangle in the view; -1 none.
    virtual int HitTestBoundRect(Ckor_View* view, double x, double y) = 0;
    int HitTestBoundRect(Ckor_View* view, const tagPARE& p) { return HitTestBoundRect(view, p.x, p.y); }
    virtual int HitTestPoint(const tagOV_POINT3DD* point, double tolerance, int* polygon, int* vertex,
                             COV_Point3DD* found) = 0;
    virtual int GetPolygonsSize() = 0;
    virtual COV_PolygonD* GetPolygon(int index) = 0;
    virtual COV_RgnD* GetRgn() = 0;
    virtual COV_RegionCmx* GetRegionCmx() = 0;
    virtual void SetDecrease(double decrease) = 0;
    virtual void Update() = 0;
    virtual void GetBoundRect(COV_RectD* rect) = 0;
    // The region's polygon count after combining.
    virtual int AddPolygon(COV_PolygonD* polygon, int mode) = 0;
    // 0.
    virtual int Add(Ckor_SelectionItem* other, int mode) = 0;
    virtual void Offset(const tagPARE& d) = 0;
    virtual int IsEmpty() = 0;
    // A new item holding a copy of this item's region; the caller frees it with DeleteObject.
    virtual Ckor_SelectionItem* CreateObject() = 0;
    virtual void DeleteObject() = 0;
    virtual int GetActiveMode() = 0;
    virtual int GetHandleSize() = 0;
    virtual void SetHandleSize(int size) = 0;
};

class CSelectionItem : public COV_Object, public Ckor_SelectionItem {
public:
    CSelectionItem();
    explicit CSelectionItem(const COV_RegionCmx& region);
    ~CSelectionItem() override;
    CSelectionItem(const CSelectionItem&) = delete;
    CSelectionItem& operator=(const CSelectionItem&) = delete;

    int PointInSel(double x, double y) override;
    using Ckor_SelectionItem::PointInSel;
    int HitTestBoundRect(Ckor_View* view, double x, double y) override;
    using Ckor_SelectionItem::HitTestBoundRect;
    int HitTestPoint(const tagOV_POINT3DD* point, double tolerance, int* polygon, int* vertex,
                     COV_Point3DD* found) override;
    int GetPolygonsSize() override { return m_region.GetPolygonSize(); }
    COV_PolygonD* GetPolygon(int index) override { return m_region.GetPolygon(index); }
    COV_RgnD* GetRgn() override { return m_region.GetRgn(); }
    COV_RegionCmx* GetRegionCmx() override { return &m_region; }
    void SetDecrease(double decrease) override { m_region.SetDecrease(decrease); }
    void Update() override;
    void GetBoundRect(COV_RectD* rect) override;
    int AddPolygon(COV_PolygonD* polygon, int mode) override;
    int Add(Ckor_SelectionItem* other, int mode) override;
    void Offset(const tagPARE& d) override { m_region.Offset(d); }
    int IsEmpty() override { return m_region.GetPolygonSize() == 0; }
    Ckor_SelectionItem* CreateObject() override;
    void DeleteObject() override { delete this; }
    int GetActiveMode() override { return m_activeMode; }
    int GetHandleSize() override { return m_handleSize; }
    void SetHandleSize(int size) override { m_handleSize = size; }

    void SetActiveMode(int mode) { m_activeMode = mode; }
    void SetOwner(CSelectionLayer* owner) { m_owner = owner; }
    int GetPointCount() const { return m_pointCount; }
    void SetPointCount(int count) { m_pointCount = count; }

    // Draws the item with the layer's QPainter on the surface (an opaque pointer keeps Qt out of
    // this header); the painter is ended when the transform frame is drawn. Returns the number of
    // points converted.
    int64_t Draw(ov::SelectionView* view, void* painter, const ov::RECT& update, const ov::SelectionSurface& surface);

    // The paged per-item block: i64 size counting itself, the region's record, i32 point count,
    // i32 handle size.
    size_t RecordSize() const;
    bool WriteRecord(ov::ByteWriter& writer) const;
    // Refuses (false, item unchanged) a block that does not hold together.
    bool ReadRecord(ov::ByteReader& reader);
    // The paged form of the same block; with a null memory the size.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read);

private:
    COV_RegionCmx m_region;
    int32_t m_pointCount = 0;
    std::vector<ov::POINT> m_points;
    int32_t m_handleSize = 4;
    uint32_t m_colour = 0xFFFFFF;
    CSelectionLayer* m_owner = nullptr;
    int32_t m_activeMode = 0;
};

// ---------------------------------------------------------------- the layer

class Ckor_Selection {
public:
    virtual ~Ckor_Selection() = default;
    virtual int Add(COV_PolygonD* polygon, int mode) = 0;
    virtual int Add(COV_RegionCmx* region, int mode) = 0;
    virtual int Add(Ckor_SelectionItem* item) = 0;
    virtual int InsertItem(int index, COV_PolygonD* polygon) = 0;
    virtual int InsertItem(int index, Ckor_SelectionItem* item) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual void RemoveAll() = 0;
    virtual Ckor_SelectionItem* GetItem(int index) = 0;
    virtual int GetSize() = 0;
    virtual void SetActiveItem(int index, int mode) = 0;
    virtual int GetActiveItem() = 0;
    virtual void UpdateSelections() = 0;
    virtual COV_SelectionInfo* UpdateInfo(Ckor_SelectionItem* item) = 0;
    virtual int PointInSelFirst(CPare point) = 0;
    virtual int PointInSelNext(int after, CPare point) = 0;
    virtual int BuildSurfaceRegion(COV_RegionCmx* region) = 0;
    virtual COV_RegionCmx* GetSurfaceRegion(int force) = 0;
    virtual void SetModifySurfaceRegion(int modified) = 0;
    virtual COV_SelectionInfo* GetSelectionInfo() = 0;
    virtual Ckor_SelectionItem* CreateObject() = 0;
    // "Общие"/"Применять отметку" as its enumeration index; 1 when the setting does not exist.
    static int GetImlementation(Ckor_MainApp* app);
};

class CSelectionLayer : public Ckor_LayerObject, public Ckor_Selection {
public:
    explicit CSelectionLayer(Ckor_MainApp* app);
    ~CSelectionLayer() override;
    CSelectionLayer(const CSelectionLayer&) = delete;
    CSelectionLayer& operator=(const CSelectionLayer&) = delete;

    // ---- Ckor_Selection
    int Add(COV_PolygonD* polygon, int mode) override;
    int Add(COV_RegionCmx* region, int mode) override;
    int Add(Ckor_SelectionItem* item) override;
    int InsertItem(int index, COV_PolygonD* polygon) override;
    int InsertItem(int index, Ckor_SelectionItem* item) override;
    void RemoveItem(int index) override;
    void RemoveAll() override;
    Ckor_SelectionItem* GetItem(int index) override;
    int GetSize() override;
    void SetActiveItem(int index, int mode) override;
    int GetActiveItem() override;
    void UpdateSelections() override;
    COV_SelectionInfo* UpdateInfo(Ckor_SelectionItem* item) override;
    int PointInSelFirst(CPare point) override;
    int PointInSelNext(int after, CPare point) override;
    int BuildSurfaceRegion(COV_RegionCmx* region) override;
    COV_RegionCmx* GetSurfaceRegion(int force) override;
    void SetModifySurfaceRegion(int modified) override;
    COV_SelectionInfo* GetSelectionInfo() override;
    Ckor_SelectionItem* CreateObject() override;
    using Ckor_LayerObject::CreateObject;

    // ---- layer object
    const CRuntimeClass* GetRuntimeClass() const override;
    void* GetMiniature(ov::SIZE size, int* flag) override;
    CGeoInfo* GetGeoInfoA() override;
    int GetClientExtent(Ckor_View* view, ov::RECT* rect) override;
    // `extra` may point at an int item count.
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override;
    int ReadFile(void* module, COV_FileInfo* file, int index) override;
    int IsAlphaEnable() override { return 0; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra) override;
    Ckor_Profile* GetColorProfile() override { return nullptr; }
    int PutToLayer(Ckor_Layer* target, int flag) override;
    int IsRasterizable() override { return 0; }
    void Move(CPare) override {}
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    bool WndProc(void*, CKOR*, unsigned int, unsigned int, long) override { return false; }
    void DeleteObject() override { delete this; }
    Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag) override;
    Ckor_LayerObject* Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward) override;

    // Draws one surface; the number of points converted (what the drawing cost).
    int64_t DrawInto(ov::SelectionView* view, const ov::SelectionSurface& surface);
    // The layer record as bytes, and back (refused records leave the layer unchanged).
    std::vector<uint8_t> WriteRecordBytes();
    bool ReadRecordBytes(const uint8_t* data, size_t size);
    Ckor_MainApp* GetApp() const { return m_app; }

    static void* CreateObjectRuntime();
    static const CRuntimeClass* GetThisClass();

private:
    COV_SelectionInfo* Info();
    // Appends or inserts an item (taken over) and makes it the only active one; its index.
    int Place(int index, std::unique_ptr<CSelectionItem> item);
    // Makes the item the only active one; the description follows it. The lock is held.
    void ActivateLocked(CSelectionItem* item);
    // An addition in `mode`: with a mode other than 0 and an active item, `combine` adds to the
    // active item; otherwise the item `make` gives is appended. The index of the item changed.
    template <class Combine, class Make>
    int AddWith(int mode, Combine combine, Make make);
    void RecomputeInfo();
    COV_SelectionInfo* UpdateInfoLocked(CSelectionItem* item);
    // Moves every point through the function; false when one fails or is not finite.
    static bool MovePoints(std::vector<std::unique_ptr<CSelectionItem>>& items,
                           const std::function<int(int, double*, double*)>& move);

    Ckor_MainApp* m_app;
    // Draw runs on a paint worker while commands change the items; every member that reads or
    // changes the list holds this lock.
    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<CSelectionItem>> m_items;
    int32_t m_surfaceModified = 1;
    std::unique_ptr<COV_RegionCmx> m_surface;
};
