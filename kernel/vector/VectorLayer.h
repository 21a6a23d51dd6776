#pragma once
// CVectorLayer: the layer content of class "VECTOR" (class id 129). It holds vector objects in
// paged memory behind an object store and a grid index (its data block, CVectorLayerData), an
// attribute table, the style set its objects reference, and a second style set for its
// miniature, label and category styles. It reads once from a format plug-in, draws into a
// view's layer surface, writes itself into paged memory, reprojects itself, draws its miniature
// and copies its objects into another vector layer.

#include <atomic>
#include <cstdint>
#include <memory>

#include "context/LayerObject.h"
#include "display/ConcurrentTileDraw.h"
#include "vector/Vector.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorStreamLinks.h"
#include "vector/VectorTable.h"
#include "vector/VectorTableLayer.h"

class CStyleSet;
class COV_StyleObject;
class COV_VectorCategoryList;
class COV_VectorInfo;
class Ckor_MainApp;

namespace ov {
class VectorGridAdapter;

// The argument block of function message 2001503 (an object's active mode is about to change).
struct VECTOR_ACTIVE_MESSAGE {
    Ckor_Document* document;
    int32_t layerIndex;
    int32_t reserved[2];
    int32_t unused[2];
    int64_t id;
    int32_t mode;
};
constexpr uint32_t kMsgVectorActiveMode = 2001503;
// A ground rectangle in a map view's client pixels; all zero for a view that is not a map view.
ov::RECT VectorClientRectOf(Ckor_View* view, const COV_Rect3DD& ground);

// Told of each object a layer restyle is about to change, before it changes it (a command records
// the objects for undo in the same pass). False stops the restyle there: the objects changed so
// far stay changed and the layer's style is not taken as unified.
class VectorRestyleWatcher {
public:
    virtual ~VectorRestyleWatcher() = default;
    virtual bool BeforeRestyle(Ckor_VectorObject* object, int64_t id) = 0;
};
}  // namespace ov

class CVectorLayer : public Ckor_LayerObject,
                     public Ckor_Vector,
                     public ov::VectorLayerHost,
                     public CVectorTableLayer,
                     private ov::VectorTableRows,
                     private CVectorTableOwner,
                     public COV_ConcurrentTileDraw {
public:
    CVectorLayer();
    explicit CVectorLayer(Ckor_MainApp* app);
    ~CVectorLayer() override;
    CVectorLayer(const CVectorLayer&) = delete;
    CVectorLayer& operator=(const CVectorLayer&) = delete;

    // ---- Ckor_LayerObject
    void* GetMiniature(ov::SIZE size, int* flag) override;
    CGeoInfo* GetGeoInfoA() override;
    int GetClientExtent(Ckor_View* view, ov::RECT* rect) override;
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override;
    int ReadFile(void* module, COV_FileInfo* file, int index) override;
    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra) override;
    Ckor_Profile* GetColorProfile() override { return nullptr; }

    // ---- COV_ConcurrentTileDraw
    // A map view's tiles of objects drawn with their own styles, with no active object, label
    // or text: those draw with state that is not known to be safe on several threads.
    bool DrawsTilesConcurrently(Ckor_View* view) override;
    // A map view's tiles of any layer but one printed: markers, line widths, labels and texts
    // all reach past the tile.
    bool DrawsTilesApart(Ckor_View* view) override;
    int PutToLayer(Ckor_Layer* target, int flag) override;
    int IsRasterizable() override { return 0; }
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    void DeleteObject() override;
    Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag) override;
    Ckor_LayerObject* Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward) override;

    // ---- Ckor_Vector
    Ckor_VectorObject* CreateObject(int kind) override;
    Ckor_VectorObject* CreateObject(Ckor_VectorObject* source) override;
    void UpdateGrid(Ckor_VectorObjectStream* stream) override;
    void UpdateLayer(Ckor_VectorObject* object, int flag, Ckor_VectorObjectStream* stream) override;
    COV_VectorInfo* GetVectorInfo() override;
    COV_StyleSet* GetStyleSet() override;
    Ckor_VectorTable* GetVectorTable() override;
    int64_t GetPointCount() override;
    int64_t GetLineCount() override;
    int64_t GetPolygonCount() override;
    int64_t GetTextCount() override;
    int SetActiveMode(int64_t id, int mode, int notify) override;
    int GetActiveMode(int64_t id) override;
    int64_t GetActiveCount() override;
    int64_t GetActiveObjectID(int64_t index) override;
    void ActiveAll(int mode) override;
    void DisactiveAll() override;
    void InvertActiveAll() override;
    void RemoveAllActive() override;
    void UpdateActiveBoundRect(int64_t id) override;
    void GetActiveBoundRect(COV_Rect3DD* out) override;
    void SetHighlight(int64_t id, int flag) override;
    void Show(int64_t id, int flag) override;
    void DrawMoveBound(Ckor_View* view, Ckor_MemoryDC* target, COV_Point3DD shift) override;
    void SetObject(int64_t id) override;
    void SetNodeActive(int section, int node, int flag) override;
    int IsNodeActive(int section, int node) override;
    int IsNodeActive(int index) override;
    void SetAllNodes(int flag) override;
    void SetLayerLineStyle(COV_StyleLine* style, uint32_t colour, int width, double groundWidth,
                           bool groundFlag) override;
    void SetLayerPointStyle(COV_StyleMarker* style, double angle, uint32_t colour, int size, double groundSize,
                            bool groundFlag) override;
    void SetLayerPolygonStyle(COV_StylePolygon* style, uint32_t colour, int width, double groundWidth,
                              bool groundFlag) override;
    void SetLayerTextStyle(COV_StyleText* style, double angle, uint32_t colour, int size, double groundSize,
                           bool groundFlag) override;
    int IsUnifiedStyle(uint32_t kind) override;
    // The watcher of the layer restyles that follow (null: none); a restyle it stopped leaves
    // RestyleStopped true until the next one.
    // (Kept on the calling thread, not in the layer: a restyle runs on the thread that asked.)
    void WatchRestyle(ov::VectorRestyleWatcher* watcher);
    bool RestyleStopped() const;
    void SetMiniatureStyleLine(COV_StyleLine* style, uint32_t colour, int width) override;
    void SetMiniatureStyleMarker(COV_StyleMarker* style, uint32_t colour, int size) override;
    void SetMiniatureStylePolygon(COV_StylePolygon* style, uint32_t colour, int width) override;
    void SetMiniatureStyleText(COV_StyleText* style, uint32_t colour, int size) override;
    int IsDrawLabels() override { return m_drawLabels; }
    void SetDrawLabelsFlag(int flag) override { m_drawLabels = flag; }
    int GetLabelField() override { return m_labelField; }
    void SetLabelField(int column) override { m_labelField = column; }
    COV_StyleText* GetLabelStyle() override;
    void SetLabelStyle(COV_StyleText* style) override;
    Symbology GetSymbology() override { return m_symbology; }
    void SetSymbology(Symbology symbology) override { m_symbology = symbology; }
    COV_VectorCategoryList* GetVectorCategoryList() override { return m_categories; }
    void SetVectorCategoryList(COV_VectorCategoryList* list) override;

    // ---- ov::VectorLayerHost
    CVectorLayerData* GetLayerData() override { return &m_data; }
    ov::VectorStoreLink* GetStoreLink() override;
    ov::VectorGridLink* GetGridLink() override;
    ov::VectorTableRows* GetTableRows() override;
    void TakeObjectIn(const COV_Rect3DD& bound) override;

    // ---- CVectorTableLayer
    Ckor_Document* GetTableDocument() override { return Ckor_LayerObject::GetDocument(); }
    int GetTableLayerIndex() override;

    // ---- kernel side
    CVectorObjectStore* GetStore() const { return m_data.GetStore(); }
    CVectorGridIndex* GetGridIndex() const { return m_data.GetGridIndex(); }
    CVectorTable* GetTable() const { return m_data.GetTable(); }
    CStyleSet* GetDisplayStyleSet() const { return m_displaySet; }
    double GetAverageArea() const { return m_averageArea; }
    int GetDrawLimit() const { return m_drawLimit.load(std::memory_order_relaxed); }
    uint32_t GetMiniatureBackground(int group) const { return m_miniatureBack[group & 3]; }
    COV_StyleObject* GetMiniatureStyle(int group) const { return m_miniature[group & 3]; }
    Ckor_MainApp* GetApp() const { return m_app; }

    static const CRuntimeClass* GetThisClass();
    const CRuntimeClass* GetRuntimeClass() const override;

private:
    // ---- ov::VectorTableRows
    int64_t AddRow() override;
    // ---- CVectorTableOwner
    std::string GetTableTempDir() override;
    Ckor_MainFrame* GetTableMainFrame() override;

    void Construct(Ckor_MainApp* app);
    Ckor_MainFrame* Frame() const;
    void ObjectPass(Ckor_View* view, Ckor_MemoryDC* dc, bool categories, int drawLimit);
    void LabelPass(Ckor_View* view, Ckor_MemoryDC* dc);
    void DrawActiveFrame(Ckor_View* view, Ckor_MemoryDC* dc);
    void SetMiniatureStyle(int group, COV_StyleObject* style, uint32_t colour, int width);
    void SetLayerStyle(int group, COV_StyleObject* style, const void* record);
    // Moves every coordinate of kinds 1 to 5 through `transform`; objects with a failed point
    // are removed. Then bounds, sizes, grid and extent follow.
    void ReprojectObjects(const std::function<int(double*, double*)>& transform);
    // Copies every existing object into `target` (ids kept dense in their order).
    void CopyObjectsInto(CVectorLayer* target);

    Ckor_MainApp* m_app = nullptr;
    int32_t m_reserved[2] = {0, 0};
    CStyleSet* m_objectSet = nullptr;
    CStyleSet* m_displaySet = nullptr;
    int m_drawLabels = 0;
    int m_labelField = -1;
    COV_StyleText* m_labelStyle = nullptr;
    COV_StyleObject* m_miniature[4] = {nullptr, nullptr, nullptr, nullptr};  // line, marker, polygon, text
    uint32_t m_miniatureBack[4] = {0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0};
    int m_unified[4] = {1, 1, 1, 1};
    Symbology m_symbology = SymbologySingle;
    COV_VectorCategoryList* m_categories = nullptr;
    CVectorLayerData m_data;
    std::unique_ptr<ov::VectorGridAdapter> m_gridAdapter;
    double m_averageArea = 0.0;
    // The last draw's limit, for the asking: the tiles of one paint may draw on several threads.
    std::atomic<int> m_drawLimit{10000};
};
