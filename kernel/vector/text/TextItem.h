#pragma once
// A text item: lines of parts placed at a ground binding point, its block attributes, the
// caret and selection of text editing, and the transform chain whose last bitmap the views
// show. Ckor_TextItem is what plug-ins see; every one is a CTextItem (class id 132).
//
// Threads: an item is edited on the user-interface thread and drawn on a view's paint worker.
// What drawing reads of the rendered picture (the final bitmap, its bound and centre, the frame
// corners, the caret and selection geometry) is published under the item's drawing mutex once
// a rendering is complete; the caret's blinking flag is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Object.h"
#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"
#include "geo/GeoInfo.h"
#include "platform/ByteIO.h"
#include "platform/Dib.h"
#include "vector/text/TextPart.h"
#include "vector/text/TextRecords.h"
#include "vector/text/TextTransform.h"

class CTextLayer;
class Ckor_MemoryDC;
class Ckor_Text;
class Ckor_View;
class Ckor_VirtualMem;
class QFont;

// The caret and selection of one item.
class CTextDrawSelection : public COV_Object {
public:
    std::atomic<int> m_caretShown{0};
    int m_editing = 0;
    CTextItem* m_owner = nullptr;
    int m_caretLine = 0, m_caretPos = 0;
    int m_startLine = 0, m_startPos = 0;
    int m_endLine = 0, m_endPos = 0;
    std::vector<COV_Point3DD> m_caretPoints;
    std::vector<COV_PolygonD> m_polygons;
};

class Ckor_TextItem : public COV_Object {
public:
    virtual int IsValidItem() = 0;
    virtual int GetLinesCount() = 0;
    virtual Ckor_LineItem* GetLine(int i) = 0;
    virtual Ckor_LineItem* InsertLine(int i) = 0;
    virtual void RemoveLine(int i) = 0;
    virtual void RemoveAllLine() = 0;
    virtual int AddString(const char* text, const tagOV_FONT_ATTRIBUTES& attributes) = 0;
    virtual int InsertSymbol(uint32_t character, const OV_TEXT_ATTRIBUTES& attributes) = 0;
    virtual int DeleteSymbol(int forward) = 0;
    virtual int DeleteSelectArea() = 0;
    virtual int GetAttributes(OV_TEXT_ATTRIBUTES& attributes, int selection) = 0;
    virtual int SetAttributes(const OV_TEXT_ATTRIBUTES& attributes, int selection) = 0;
    virtual Ckor_TextItem& operator=(Ckor_TextItem& source) = 0;
    virtual void SetLayer(Ckor_Text* layer) = 0;
    virtual Ckor_Text* GetLayer() = 0;
    virtual int GetStyle() = 0;
    virtual void SetVisible(int visible) = 0;
    virtual int GetVisible() = 0;
    virtual void SetTransparent(int transparent) = 0;
    virtual int GetTransparent() = 0;
    virtual void SetAlignment(uint32_t horizontal, uint32_t vertical) = 0;
    virtual void GetAlignment(uint32_t* horizontal, uint32_t* vertical) = 0;
    virtual void SetSpace(int32_t x, int32_t y) = 0;
    virtual void GetSpace(int32_t* x, int32_t* y) = 0;
    virtual void SetStylePen(const ov::LOGPEN* pen) = 0;
    virtual ov::LOGPEN* GetStylePen() = 0;
    virtual void SetStyleBrush(const ov::LOGBRUSH* brush) = 0;
    virtual ov::LOGBRUSH* GetStyleBrush() = 0;
    virtual void SetPixelSize(double x, double y) = 0;
    virtual tagOV_PIXELSIZE* GetPixelSize() = 0;
    virtual void SetBinding(const COV_Point3DD* point) = 0;
    virtual void SetBinding(const CPare* point) = 0;
    virtual COV_Point3DD* GetBinding() = 0;
    virtual void StatusCaret(uint32_t status) = 0;
    virtual void GetCursorPos(int& line, int& position) = 0;
    virtual void SetCursorPos(int line, int position) = 0;
    virtual void SetCursorPos(CPare point, Ckor_View* view) = 0;
    virtual void GetSelectArea(ov::SIZE& start, ov::SIZE& end) = 0;
    virtual void SetSelectArea(ov::SIZE start, ov::SIZE end) = 0;
    virtual void SetSelectArea(CPare a, CPare b, Ckor_View* view) = 0;
    virtual void SetAngle(double degrees) = 0;
    virtual double GetAngle() = 0;
    virtual Ckor_TextTransform* GetTransforms() = 0;
    virtual void SetRect(const COV_Rect3DD& rect) = 0;
    virtual COV_Rect3DD GetRect() = 0;
    virtual void SetTransformCenter(const COV_Point3DD* centre) = 0;
    virtual void SetTransformCenter(const CPare* centre) = 0;
    virtual COV_Point3DD* GetTransformCenter() = 0;
    virtual void InitDefaultCenter() = 0;
    virtual void GetRepresent(ov::BITMAPINFO*& header, uint8_t*& bits) = 0;
    virtual void SetRepresent(const ov::BITMAPINFO* header, const uint8_t* bits) = 0;
    virtual void SetDIBRepresent(uint8_t* bits) = 0;
    virtual void SetDisplacePoints(const tagOV_POINT3DD* corners, double scale) = 0;
    virtual void GetDisplacePoints(tagOV_POINT3DD* corners, double scale) = 0;
    virtual COV_Rect3DD GeoBoundItem() = 0;
    virtual void GetTextClientRect(Ckor_View* view, ov::RECT* out) = 0;
    virtual int HitTest(CPare point, Ckor_View* view) = 0;
    virtual void UpdateItem(void* window) = 0;
    virtual void GetTextExtent(void* dc, ov::SIZE* size) = 0;
    virtual void UpdateBoundObject(void* window) = 0;

protected:
    Ckor_TextItem()
        : COV_Object(OV_CLASS_TEXT_ITEM)
    {
    }
};

class CTextItem : public Ckor_TextItem {
public:
    CTextItem();
    ~CTextItem() override;
    CTextItem(const CTextItem&) = delete;

    int IsValidItem() override { return IsValidObject(this, OV_CLASS_TEXT_ITEM) ? 1 : 0; }
    int GetLinesCount() override { return static_cast<int>(m_lines.size()); }
    Ckor_LineItem* GetLine(int i) override;
    Ckor_LineItem* InsertLine(int i) override;
    void RemoveLine(int i) override;
    void RemoveAllLine() override { m_lines.clear(); }
    int AddString(const char* text, const tagOV_FONT_ATTRIBUTES& attributes) override;
    int InsertSymbol(uint32_t character, const OV_TEXT_ATTRIBUTES& attributes) override;
    int DeleteSymbol(int forward) override;
    int DeleteSelectArea() override;
    int GetAttributes(OV_TEXT_ATTRIBUTES& attributes, int selection) override;
    int SetAttributes(const OV_TEXT_ATTRIBUTES& attributes, int selection) override;
    Ckor_TextItem& operator=(Ckor_TextItem& source) override;
    CTextItem& operator=(CTextItem& source)
    {
        operator=(static_cast<Ckor_TextItem&>(source));
        return *this;
    }
    void SetLayer(Ckor_Text* layer) override;
    Ckor_Text* GetLayer() override;
    int GetStyle() override { return static_cast<int>(m_state.load()); }
    void SetVisible(int visible) override;
    int GetVisible() override { return (m_state.load() & OV_TEXT_HIDDEN) ? 0 : 1; }
    void SetTransparent(int transparent) override { m_attributes.transparent = transparent; }
    int GetTransparent() override { return m_attributes.transparent; }
    void SetAlignment(uint32_t horizontal, uint32_t vertical) override;
    void GetAlignment(uint32_t* horizontal, uint32_t* vertical) override;
    void SetSpace(int32_t x, int32_t y) override;
    void GetSpace(int32_t* x, int32_t* y) override;
    void SetStylePen(const ov::LOGPEN* pen) override;
    ov::LOGPEN* GetStylePen() override { return &m_attributes.pen; }
    void SetStyleBrush(const ov::LOGBRUSH* brush) override;
    ov::LOGBRUSH* GetStyleBrush() override { return &m_attributes.brush; }
    void SetPixelSize(double x, double y) override;
    tagOV_PIXELSIZE* GetPixelSize() override;
    void SetBinding(const COV_Point3DD* point) override;
    void SetBinding(const CPare* point) override;
    COV_Point3DD* GetBinding() override { return &m_binding; }
    void StatusCaret(uint32_t status) override;
    void GetCursorPos(int& line, int& position) override;
    void SetCursorPos(int line, int position) override;
    void SetCursorPos(CPare point, Ckor_View* view) override;
    void GetSelectArea(ov::SIZE& start, ov::SIZE& end) override;
    void SetSelectArea(ov::SIZE start, ov::SIZE end) override;
    void SetSelectArea(CPare a, CPare b, Ckor_View* view) override;
    void SetAngle(double degrees) override;
    double GetAngle() override;
    Ckor_TextTransform* GetTransforms() override { return &m_chain; }
    void SetRect(const COV_Rect3DD& rect) override;
    COV_Rect3DD GetRect() override;
    void SetTransformCenter(const COV_Point3DD* centre) override;
    void SetTransformCenter(const CPare* centre) override;
    COV_Point3DD* GetTransformCenter() override { return m_chain.GetTailCenter(); }
    void InitDefaultCenter() override;
    void GetRepresent(ov::BITMAPINFO*& header, uint8_t*& bits) override;
    void SetRepresent(const ov::BITMAPINFO* header, const uint8_t* bits) override;
    void SetDIBRepresent(uint8_t* bits) override;
    void SetDisplacePoints(const tagOV_POINT3DD* corners, double scale) override;
    void GetDisplacePoints(tagOV_POINT3DD* corners, double scale) override;
    COV_Rect3DD GeoBoundItem() override;
    void GetTextClientRect(Ckor_View* view, ov::RECT* out) override;
    int HitTest(CPare point, Ckor_View* view) override;
    void UpdateItem(void* window) override;
    void GetTextExtent(void* dc, ov::SIZE* size) override;
    void UpdateBoundObject(void* window) override;

    // --- kernel side ---
    // Draws the item into the view's surface; `overlay` draws an item that carries bit 16.
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, bool overlay = false);
    void SetStateFlags(uint32_t state);
    void AddStateFlags(uint32_t bits) { SetStateFlags(m_state.load() | bits); }
    void ClearStateFlags(uint32_t bits) { SetStateFlags(m_state.load() & ~bits); }
    uint32_t GetState() const { return m_state.load(); }
    CTextLayer* GetTextLayer() const { return m_layer; }
    void SetTextLayer(CTextLayer* layer) { m_layer = layer; }
    CTextTransform& Chain() { return m_chain; }
    std::vector<CLineText>& Lines() { return m_lines; }
    OV_TEXT_ATTRIBUTES& Attributes() { return m_attributes; }
    CTextDrawSelection& Selection() { return m_selection; }
    int IsCaretShown() const { return m_selection.m_caretShown.load(); }
    // The scale of a view: 1 for ground-size items and printing views, else the zoom.
    double ViewScale(Ckor_View* view) const;
    // Tail plane <-> ground.
    void PlaneToGround(const tagOV_POINT3DD& p, double scale, double* x, double* y);
    void GroundToPlane(double x, double y, double scale, tagOV_POINT3DD* p);

    // Layout (in the base plane) and measuring.
    void MeasureLines();
    int GetCaretRect(COV_Rect3DD* out, int line, int position);
    int GetSelectionRect(COV_Rect3DD* out, int line, uint32_t from, uint32_t to);
    void GetPositionFromPoint(int out[2], const tagOV_POINT3DD* point);
    // Renders the lines into a new 32-bit bitmap of W × H (rows bottom-up); null on failure.
    TextBits RenderText(int width, int height);

    // The item record on a bounded writer and reader; reading parses into new objects first
    // and changes nothing when the record is bad.
    int64_t RecordSize() const;
    void WriteRecord(ov::ByteWriter& out) const;
    bool ReadRecord(ov::ByteReader& in);
    // On paged memory at the offset; without memory the size. The bytes covered, 0 on failure.
    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read);

    // The chain's current picture for drawing, published under the drawing mutex.
    void PublishPicture();

private:
    struct Picture {
        TextBits bits;
        ov::BITMAPINFO header{};
        COV_Rect3DD bound;
        COV_Point3DD centre;
        COV_Point3DD corners[4];
        std::vector<COV_Point3DD> caret;
        std::vector<std::vector<tagOV_POINT3DD>> selection;
    };

    void LimitPosition(int* line, int* position) const;
    void MarkBase();
    void BuildCaret(std::vector<COV_Point3DD>* out);
    void BuildSelection(std::vector<COV_PolygonD>* out);
    void PointToPosition(CPare point, Ckor_View* view, int* line, int* position);
    void ClientRectOf(const Picture& picture, Ckor_View* view, ov::RECT* out);
    bool IsEditingView(Ckor_View* view, uint32_t modes) const;
    void DrawDecorations(Ckor_View* view, Ckor_MemoryDC* dc, const Picture& picture);

    std::atomic<uint32_t> m_state{0};
    COV_Point3DD m_binding;
    CTextDrawSelection m_selection;
    CTextTransform m_chain;
    std::vector<CLineText> m_lines;
    CTextLayer* m_layer = nullptr;
    OV_TEXT_ATTRIBUTES m_attributes{};
    tagOV_PIXELSIZE m_pixelSize{};

    std::mutex m_drawLock;
    Picture m_picture;
};

namespace ov::text {
// A new item's attribute block.
OV_TEXT_ATTRIBUTES DefaultAttributes();
}
