#pragma once
// The polygon style (kind 3): a stack of fill items that all paint the same area, the last item
// first, each filling and then outlining before the next, so that item 0 ends on top. Polygons,
// ellipses and text backgrounds draw through it, as one ring, several rings through one
// even-odd path (holes and multi-part polygons), or an ellipse's bounding box.
//
// The style's width is the widest item outline rounded up; its colour is the first free item's.
//
// Record: the 100-byte header, the item count (i32), then per item its type (i32) and its record.
// Reading refuses a record whose count cannot fit, whose types lie outside 0..5 or whose items
// cannot be right; the style then keeps no items.

#include "styles/StyleItemStack.h"
#include "styles/StyleObject.h"
#include "styles/StylePolygonItem.h"

namespace ov {
struct PolygonItemKind {
    static void Free(COV_StylePolygonItem* item, bool teardown) { item->Destroy(teardown); }
    static void Resize(COV_StylePolygonItem* item, double width) { item->SetWidth(width); }
};
}  // namespace ov

class CStylePolygon : public CStyleItemOwner<COV_StylePolygon, COV_StylePolygonItem, ov::PolygonItemKind> {
public:
    explicit CStylePolygon(COV_StyleSet* set);
    CStylePolygon(COV_StyleSet* set, const ov::GUID& guid);
    CStylePolygon(COV_StyleSet* set, const char* name);
    // Common fields of the source, its items cloned in order.
    CStylePolygon(COV_StyleSet* set, const CStylePolygon& source);
    ~CStylePolygon() override;

    // --- COV_StyleObject ---
    COV_StyleObject* Clone(COV_StyleSet* set) override;
    // 48 × 36, white, the style's rectangle inset by half its width.
    QImage* CreatePreview(CKOR* kor) override;
    void BindItemStyles(CKOR* kor) override;
    void Recalc() override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    // --- COV_StylePolygon ---
    COV_StyleLine* GetOutlineStyle() override;
    COV_StylePolygonItem* CreateItem(CKOR* kor, int type) override;
    COV_StylePolygonItemGradient* AddGradient(uint32_t colour1, uint32_t colour2, double angle, int mode,
                                              uint32_t outlineColour, double outlineWidth,
                                              COV_StyleLine* outlineStyle, uint32_t reserved) override;
    COV_StylePolygonItemLine* AddLine(uint32_t lineColour, double lineWidth, double angle, double offset,
                                      double spacing, COV_StyleLine* lineStyle, uint32_t outlineColour,
                                      double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved) override;
    COV_StylePolygonItemMarker* AddMarker(uint32_t markerColour, double markerSize, double angle, double offsetX,
                                          double offsetY, int gapX, int gapY, COV_StyleMarker* markerStyle,
                                          uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                                          uint32_t reserved) override;
    COV_StylePolygonItemPicture* AddPicture(CKOR* kor, const QImage* picture, double angle, double scaleX,
                                            double scaleY, uint32_t outlineColour, double outlineWidth,
                                            COV_StyleLine* outlineStyle, uint32_t reserved) override;
    COV_StylePolygonItemSimple* AddSimple(uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                          uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                                          uint32_t reserved) override;
    void RemoveAll(bool teardown) override;
    void DrawPolygonEx(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                       int outlineCount, uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame) override;
    void DrawPolygon(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                     int outlineCount, const VECTOR_DRAW_FRAME* frame) override;
    void DrawPathEx(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                    const ov::POINT* outline, const int* outlineSizes, uint32_t colour, double width,
                    const VECTOR_DRAW_FRAME* frame) override;
    void DrawPath(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings, const ov::POINT* outline,
                  const int* outlineSizes, const VECTOR_DRAW_FRAME* frame) override;
    void DrawEllipseEx(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                       const VECTOR_DRAW_FRAME* frame) override;
    void DrawEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) override;

    // The even-odd path of the rings: ring i is the next sizes[i] points, closed.
    static QPainterPath RingsPath(const ov::POINT* points, const int* sizes, int rings);

protected:
    // Appends an item the style now owns; false (item destroyed) when memory is short.
    bool Append(COV_StylePolygonItem* item);
};

namespace ov {
// The kernel's maker of polygon styles, installed for kind 3 when the kernel loads.
CStyleObject* MakePolygonStyle(COV_StyleSet* set, int kind, const GUID* guid);
}  // namespace ov
