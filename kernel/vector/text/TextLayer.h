#pragma once
// The text layer: the layer content of class "TEXT", an ordered list of text items with the
// selection and the editing modes a text tool drives, its description (COV_TextInfo, which
// carries the layer's georeference), its paged record, drawing into views and on a view's
// overlay, copying into another text layer or a raster, and reprojection.
//
// Ckor_Text is what plug-ins see; every one is a CTextLayer.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "context/LayerObject.h"
#include "registry/ObjectInfo.h"
#include "vector/text/TextItem.h"

class CTextLayer;
class QObject;
class QTimer;

class COV_TextInfo : public COV_ObjectInfo {
public:
    explicit COV_TextInfo(Ckor_MainApp* app);
    ~COV_TextInfo() override;
    COV_TextInfo(const COV_TextInfo&) = delete;

    // Makes or resets the georeference: no unit, pixel kind 1, pixel size 0, corners (0, 1)
    // and (1, 0).
    CGeoInfo* InitGeoInfo() override;
    CGeoInfo* GetGeoInfoA() override { return m_geoInfo; }
    COV_ObjectInfo* Dublicate() override;
    COV_ObjectInfo& operator=(const COV_ObjectInfo& source) override;
    COV_TextInfo& operator=(const COV_TextInfo& source);
    int operator==(const COV_ObjectInfo& other) override;
    int64_t GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context) override;
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;

private:
    void CopyGeo(const COV_TextInfo& source);

    CGeoInfo* m_geoInfo = nullptr;
};

using OV_TEXT_MODE_CALLBACK = void (*)(Ckor_Document* document, int layerIndex, int modes);

class Ckor_Text {
public:
    virtual ~Ckor_Text() = default;
    virtual int GetCount() = 0;
    virtual int Add(int update) = 0;
    virtual void RemoveAt(int index, int update) = 0;
    virtual void RemoveAll() = 0;
    virtual Ckor_Document* GetDocument() = 0;
    virtual int GetNumItem(Ckor_TextItem* item) = 0;
    virtual Ckor_TextItem* GetAt(int index) = 0;
    virtual void SelectItem(int index, int update) = 0;
    virtual void DeselectItem(int index, int deselect, int update) = 0;
    virtual int HitTest(CPare point, Ckor_View* view) = 0;
    virtual void Update() = 0;
    virtual void Move(const tagPARE& offset) = 0;
    virtual int GetCountSelecting() = 0;
    virtual void UpdateItemsSelecting(void* window) = 0;
    virtual Ckor_View* IsEditingMode(uint32_t modes) = 0;
    virtual int SetEditingMode(int on, uint32_t modes, Ckor_View* view, Ckor_TextItem* item,
                               OV_TEXT_MODE_CALLBACK callback, int redraw) = 0;
    virtual Ckor_TextItem* GetEditingItem() = 0;
    virtual int GetAttributes(OV_TEXT_ATTRIBUTES& attributes, int merge) = 0;
    virtual int SetAttributes(OV_TEXT_ATTRIBUTES& attributes, int apply) = 0;
    virtual COV_TextInfo* GetTextInfo() = 0;

protected:
    Ckor_Text() = default;
};

class CTextLayer : public Ckor_LayerObject, public Ckor_Text {
public:
    explicit CTextLayer(Ckor_MainApp* app);
    ~CTextLayer() override;
    CTextLayer(const CTextLayer&) = delete;

    // --- Ckor_Text ---
    int GetCount() override { return static_cast<int>(m_items.size()); }
    int Add(int update) override;
    void RemoveAt(int index, int update) override;
    void RemoveAll() override;
    Ckor_Document* GetDocument() override { return Ckor_LayerObject::GetDocument(); }
    int GetNumItem(Ckor_TextItem* item) override;
    Ckor_TextItem* GetAt(int index) override;
    void SelectItem(int index, int update) override;
    void DeselectItem(int index, int deselect, int update) override;
    int HitTest(CPare point, Ckor_View* view) override;
    void Update() override;
    void Move(const tagPARE& offset) override;
    int GetCountSelecting() override;
    void UpdateItemsSelecting(void* window) override;
    Ckor_View* IsEditingMode(uint32_t modes) override;
    int SetEditingMode(int on, uint32_t modes, Ckor_View* view, Ckor_TextItem* item, OV_TEXT_MODE_CALLBACK callback,
                       int redraw) override;
    Ckor_TextItem* GetEditingItem() override { return m_editItem; }
    int GetAttributes(OV_TEXT_ATTRIBUTES& attributes, int merge) override;
    int SetAttributes(OV_TEXT_ATTRIBUTES& attributes, int apply) override;
    COV_TextInfo* GetTextInfo() override;

    // --- kernel side ---
    int AddItem(CTextItem* item, int update);
    void InsertItem(int index, CTextItem* item, int update);
    int SetItemAt(int index, CTextItem* item);
    // Copies every item into another text layer; 2 when cancelled, else 1.
    int CopyItemsTo(CTextLayer* target, int progress);
    tagPARE GetGeoUpperLeft();
    tagPARE GetGeoLowerRight();
    // A dying item that holds the caret leaves text editing.
    void LeaveTextEditingOf(CTextItem* item);
    // The caret timer of text editing (null while no text editing runs or without an event
    // loop) and the item it blinks.
    QTimer* GetCaretTimer() const { return m_timer.get(); }
    CTextItem* GetCaretTimerItem() const { return m_timerItem; }
    uint32_t GetEditingModes() const { return m_modes; }

    // --- Ckor_LayerObject ---
    void* GetMiniature(ov::SIZE size, int* flag) override;
    CGeoInfo* GetGeoInfoA() override;
    int GetClientExtent(Ckor_View* view, ov::RECT* rect) override;
    int Init(CKOR* kor, COV_ObjectInfo* info, void* extra) override;
    int ReadFile(void* module, COV_FileInfo* file, int index) override;
    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra) override;
    Ckor_Profile* GetColorProfile() override { return nullptr; }
    int PutToLayer(Ckor_Layer* target, int flag) override;
    int IsRasterizable() override { return 1; }
    void Move(CPare offset) override { (void)offset; }
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag) override;
    bool WndProc(void* object, CKOR* kor, unsigned int message, unsigned int wParam, long lParam) override;
    void DeleteObject() override;
    Ckor_LayerObject* TransformProjection(CGeoInfo* target, int flag) override;
    Ckor_LayerObject* Transform(OV_CoordinateFunction forward, OV_CoordinateFunction backward) override;

    static void DrawSelectedTextItems(Ckor_View* view, Ckor_MemoryDC* dc, void* layer);

    const std::vector<CTextItem*>& Items() const { return m_items; }
    Ckor_MainApp* GetApp() const { return m_app; }

private:
    void Bind(CTextItem* item);
    void StopTimer();
    void StartTimer(CTextItem* item);
    bool EditingWindowAlive() const;
    void SetOverlay(Ckor_View* view, bool on);
    void LeaveAll(int redraw);
    // Moves every item's binding point and pixel steps through one transformation call per
    // item; items whose points fail are removed.
    void ReprojectItems(const std::function<int(int, double*, double*)>& transform);
    void FollowItemPixelSizes();

    Ckor_MainApp* m_app;
    std::vector<CTextItem*> m_items;
    Ckor_View* m_editView = nullptr;
    QPointer<QObject> m_editWindow;
    bool m_editWindowIsObject = false;
    std::unique_ptr<QTimer> m_timer;
    CTextItem* m_timerItem = nullptr;
    uint32_t m_modes = 0;
    OV_TEXT_MODE_CALLBACK m_callback = nullptr;
    CTextItem* m_editItem = nullptr;
};

namespace ov::text {
// Replaces the rasteriser behind PutToLayer into a raster in edit mode: (context, text layer,
// raster layer object, blend mode, opacity 0..1, progress flag) → the result. Without one the
// layer merge's text worker draws the items; tests set one to watch the call.
using TextRasterizer = int (*)(CKOR* kor, CTextLayer* text, Ckor_LayerObject* raster, int mode, double opacity,
                               int progress);
void SetTextRasterizer(TextRasterizer rasterizer);
}  // namespace ov::text
