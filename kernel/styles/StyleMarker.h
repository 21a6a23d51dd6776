#pragma once
// The marker style (kind 2): a stack of marker items drawn centred on one anchor, the last item
// first so that item 0 ends on top. Point objects, line end markers, marker line items and
// marker fills all draw through it.
//
// The style's width is its nominal size in points: the scaled drawing divides the requested
// size by it, and Recalc sets it to the largest item extent. The style's angle is carried
// inside its items' angles; the scaled drawing passes (requested angle − style angle) on.
//
// Record: the 100-byte header, the angle (f64), the item count (i32), then per item its type
// (i32) and its record. Reading refuses a record whose count, types, maps or values cannot be
// right, and the style then keeps no items.

#include "styles/StyleItemStack.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleObject.h"

namespace ov {
struct MarkerItemKind {
    static void Free(COV_StyleMarkerItem* item, bool) { item->Release(); }
    static void Resize(COV_StyleMarkerItem* item, double size) { item->SetSize(size); }
};
}  // namespace ov

class CStyleMarker : public CStyleItemOwner<COV_StyleMarker, COV_StyleMarkerItem, ov::MarkerItemKind> {
public:
    explicit CStyleMarker(COV_StyleSet* set);
    CStyleMarker(COV_StyleSet* set, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    CStyleMarker(COV_StyleSet* set, const ov::GUID& guid);
    CStyleMarker(COV_StyleSet* set, const char* name);
    // Common fields and angle of the source, its items cloned in order.
    CStyleMarker(COV_StyleSet* set, const CStyleMarker& source);
    ~CStyleMarker() override;

    // --- COV_StyleObject ---
    COV_StyleObject* Clone(COV_StyleSet* set) override;
    QImage* CreatePreview(CKOR* kor) override;
    void Recalc() override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    // --- COV_StyleMarker ---
    double GetAngle() override { return m_angle; }
    void SetAngle(double angle) override;
    ov::RECT* GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, const ov::POINT* anchor, uint32_t unused, double size,
                           bool withEffects, bool update) override;
    COV_StyleMarkerItem* CreateItem(uint32_t type) override;
    COV_StyleMarkerItemArrow* AddArrow(uint32_t colour, double size, double angle, uint32_t flags, double ratio,
                                       double offsetX, double offsetY) override;
    COV_StyleMarkerItemCharacter* AddCharacter(int code, const char* face, uint32_t colour, double size,
                                               double angle, uint32_t flags, double offsetX,
                                               double offsetY) override;
    COV_StyleMarkerItemSimple* AddSimple(uint32_t colour, double size, double angle, uint32_t flags, int shape,
                                         double offsetX, double offsetY) override;
    void RemoveAll() override;
    void StampImage(Ckor_MemoryDC* dst, const ov::POINT* points, int count, Ckor_MemoryDC* src, int width,
                    int height) override;
    void DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double size,
                          double angle) override;
    void DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count) override;
    void DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double size, double angle) override;
    void Draw(Ckor_MemoryDC* dc, int x, int y) override;
    void DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double size, double angle) override;
    void DrawDC(QPainter* cdc, int x, int y) override;

    // size ÷ width, or 1.0 when the width is 0 or the quotient is 0.
    double Factor(double size);

private:
    double m_angle = 0.0;
};

namespace ov {
// The kernel's maker of marker styles, installed for kind 2 when the kernel loads.
CStyleObject* MakeMarkerStyle(COV_StyleSet* set, int kind, const GUID* guid);
}  // namespace ov
