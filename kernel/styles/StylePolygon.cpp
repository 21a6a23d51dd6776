// The polygon style: its item stack, record, preview and drawing.

#include "styles/StylePolygon.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "display/MemoryDC.h"
#include "styles/StyleMarkerItem.h"

// --- Stand-in bodies of the polygon interface ----------------------------------------------------

COV_StyleLine* COV_StylePolygon::GetOutlineStyle() { return nullptr; }
int COV_StylePolygon::GetItemCount() { return 0; }
COV_StylePolygonItem* COV_StylePolygon::GetItem(int) { return nullptr; }
COV_StylePolygonItem** COV_StylePolygon::GetItems() { return nullptr; }
// With no item list behind it, the interface's own body takes no item and returns null, so code
// that holds only the interface must be ready for a null result from the Add, Create and Get
// calls.
COV_StylePolygonItem* COV_StylePolygon::AddItem(COV_StylePolygonItem*) { return nullptr; }
COV_StylePolygonItem* COV_StylePolygon::CreateItem(CKOR*, int) { return nullptr; }
COV_StylePolygonItemGradient* COV_StylePolygon::AddGradient(uint32_t, uint32_t, double, int, uint32_t, double,
                                                            COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemLine* COV_StylePolygon::AddLine(uint32_t, double, double, double, double, COV_StyleLine*,
                                                    uint32_t, double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemMarker* COV_StylePolygon::AddMarker(uint32_t, double, double, double, double, int, int,
                                                        COV_StyleMarker*, uint32_t, double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemPicture* COV_StylePolygon::AddPicture(CKOR*, const QImage*, double, double, double, uint32_t,
                                                          double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemSimple* COV_StylePolygon::AddSimple(uint32_t, uint32_t, int, uint32_t, double, COV_StyleLine*,
                                                        uint32_t)
{
    return nullptr;
}
void COV_StylePolygon::RemoveAll(bool) {}
COV_StylePolygonItem* COV_StylePolygon::ReplaceItem(int, COV_StylePolygonItem*) { return nullptr; }
void COV_StylePolygon::DrawPolygonEx(Ckor_MemoryDC*, const ov::POINT*, int, const ov::POINT*, int, uint32_t, double,
                                     const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPolygon(Ckor_MemoryDC*, const ov::POINT*, int, const ov::POINT*, int,
                                   const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPathEx(Ckor_MemoryDC*, const ov::POINT*, const int*, int, const ov::POINT*, const int*,
                                  uint32_t, double, const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPath(Ckor_MemoryDC*, const ov::POINT*, const int*, int, const ov::POINT*, const int*,
                                const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawEllipseEx(Ckor_MemoryDC*, ov::RECT, uint32_t, double, const VECTOR_DRAW_FRAME*) {}
void COV_StylePolygon::DrawEllipse(Ckor_MemoryDC*, ov::RECT, const VECTOR_DRAW_FRAME*) {}

// --- Construction --------------------------------------------------------------------------------

CStylePolygon::CStylePolygon(COV_StyleSet* set)
    : CStyleItemOwner(set, OV_STYLE_POLYGON)
{
}

CStylePolygon::CStylePolygon(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleItemOwner(set, OV_STYLE_POLYGON, guid)
{
}

CStylePolygon::CStylePolygon(COV_StyleSet* set, const char* name)
    : CStyleItemOwner(set, OV_STYLE_POLYGON, name)
{
}

// COV_StyleObject is a virtual base, so this most derived constructor has to initialise it itself.
// It starts out default, and the source's common fields arrive through CStyleItemOwner.
CStylePolygon::CStylePolygon(COV_StyleSet* set, const CStylePolygon& source)
    : COV_StyleObject()
    , CStyleItemOwner(set, source)
{
    // Runs in the body, after the bases are built, because each clone is given this style as its
    // owner. The copy shares no item with the source, so changing one stack leaves the other as it
    // was.
    CopyItemsFrom(source);
}

CStylePolygon::~CStylePolygon()
{
    // In a set's teardown the items leave the styles they refer to alone.
    RemoveAll(IsSetTeardown());
}

bool CStylePolygon::Append(COV_StylePolygonItem* item)
{
    return m_items.Append(item);
}

// --- Style operations ----------------------------------------------------------------------------

COV_StyleObject* CStylePolygon::Clone(COV_StyleSet* set)
{
    // The copy is made for the set passed in, which need not be the source's own. Null comes back
    // when the allocation of the style fails.
    auto* copy = new (std::nothrow) CStylePolygon(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStylePolygon::CreatePreview(CKOR* kor)
{
    constexpr int kW = 48, kH = 36;
    return ov::MakeStylePreview(kor, kW, kH, [this](Ckor_MemoryDC* dc) {
        // Half the style's width, rounded up, keeps the outline within the picture. A width of 5
        // gives a = 3 and the corners (3,3), (44,3), (44,32) and (3,32) in the 48 by 36 image.
        const int a = ov::SatInt(std::ceil(GetWidth() * 0.5));
        const ov::POINT ring[4] = {{a, a}, {kW - 1 - a, a}, {kW - 1 - a, kH - 1 - a}, {a, kH - 1 - a}};
        // One ring serves as both fill and outline. The null frame makes the items outline the
        // whole ring instead of only the runs that cross a clip rectangle.
        DrawPolygon(dc, ring, 4, ring, 4, nullptr);
    });
}

// Reading a record leaves an item with the GUID of its outline style but no pointer to it. This
// pass gives each item the chance to turn that GUID into a style and rebuild its pen, so it
// belongs after Serialize has read and before anything is drawn.
void CStylePolygon::BindItemStyles(CKOR* kor)
{
    for (COV_StylePolygonItem* item : m_items)
        item->BindStyle(kor);
}

// Derives the style's width and colour from its items. Each width is rounded up before comparing,
// so 1.2, 3.0 and 2.4 become 2, 3 and 3 and the style gets 3. As the search starts from 0, an
// empty stack or one with only negative widths gives 0.
void CStylePolygon::Recalc()
{
    int width = 0;
    for (COV_StylePolygonItem* item : m_items) {
        const int w = ov::SatInt(std::ceil(item->GetWidth()));
        if (w > width)
            width = w;
    }
    // Naming CStyleObject bypasses any override of SetWidth, so storing the measured width cannot
    // turn into resizing the items it was measured from. SetColor below is called by name for the
    // same reason.
    CStyleObject::SetWidth(width);
    uint32_t colour;
    // The variable has no value until LeadColour succeeds. When it returns false the style keeps
    // the colour it had.
    if (m_items.LeadColour(&colour))
        CStyleObject::SetColor(colour);
}

// The style adds no fields of its own, so the first callback writes nothing and the second accepts
// whatever it is given. When reading, an item is first created with the defaults of its type and
// then filled from its record. The item readers change fields without touching pens or brushes,
// which is why CreatePen is called per item. The last callback empties the stack with teardown
// false, so the items give back the styles they hold.
int CStylePolygon::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    // The smallest entry is a plain item: its type word and 32 bytes.
    return SerializeWithItems(
        kor, buffer, read, param, length, 0, 4 + kPolygonItemBaseSize, [](uint8_t*) {},
        [](const uint8_t*) { return true; },
        [this, kor](int32_t type) {
            // kor is handed on because a picture item needs it at construction. A null result
            // stands for a type outside the known range.
            return type >= OV_POLYGON_ITEM_PLAIN && type <= OV_POLYGON_ITEM_PICTURE ? CreateItem(kor, type) : nullptr;
        },
        [](COV_StylePolygonItem* item) { item->CreatePen(); }, [this] { RemoveAll(false); });
}

// --- Items ---------------------------------------------------------------------------------------

COV_StyleLine* CStylePolygon::GetOutlineStyle()
{
    // The search runs from item 0, which is painted last, so the style found is that of the
    // topmost item that has one. Items without an outline style are passed over.
    for (COV_StylePolygonItem* item : m_items)
        if (COV_StyleLine* style = item->GetOutlineStyle())
            return style;
    return nullptr;
}

// Makes an item with neutral values for its type and puts it at the end of the stack. Unlike the
// Add methods it does not go through AdoptAndRecalc: Serialize calls it before the item's record
// is read, when the width is still 0. A caller that fills the item itself has to see to Recalc.
COV_StylePolygonItem* CStylePolygon::CreateItem(CKOR* kor, int type)
{
    CStylePolygonItem* item = nullptr;
    switch (type) {
    case OV_POLYGON_ITEM_PLAIN:
        item = new (std::nothrow) CStylePolygonItem(this, OV_POLYGON_ITEM_PLAIN, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_SIMPLE:
        // White with hatch style -1 means a solid white fill, since MakeBrush treats a negative
        // hatch style as no hatch.
        item = new (std::nothrow) CStylePolygonItemSimple(this, 0xFFFFFF, 0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_LINE:
        item = new (std::nothrow) CStylePolygonItemLine(this, 0, 0.0, 0.0, 0.0, 0.0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_MARKER:
        item = new (std::nothrow)
            CStylePolygonItemMarker(this, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_GRADIENT:
        // Mode -1 selects the gradient by angle, and angle 0 runs it from white at the left to
        // black at the right.
        item = new (std::nothrow) CStylePolygonItemGradient(this, 0xFFFFFF, 0, 0.0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_PICTURE:
        // Scale 1.0 in both directions and no picture yet. This is the one type that uses kor.
        item = new (std::nothrow) CStylePolygonItemPicture(this, kor, nullptr, 0.0, 1.0, 1.0, 0, 0.0, nullptr, 0);
        break;
    default:
        return nullptr;
    }
    // A failed allocation reaches this point as a null item, while an unknown type has already
    // returned above.
    return m_items.Adopt(item);
}

// The angle counts only while mode is negative. Modes 0 to 3 fix the direction from the shape's
// bounding box, and from 4 on no brush is made, so the item draws its outline but no fill.
COV_StylePolygonItemGradient* CStylePolygon::AddGradient(uint32_t colour1, uint32_t colour2, double angle, int mode,
                                                         uint32_t outlineColour, double outlineWidth,
                                                         COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStylePolygonItemGradient(this, colour1, colour2, angle, mode, outlineColour, outlineWidth,
                                                     outlineStyle, reserved),
        this);
}

COV_StylePolygonItemLine* CStylePolygon::AddLine(uint32_t lineColour, double lineWidth, double angle, double offset,
                                                 double spacing, COV_StyleLine* lineStyle, uint32_t outlineColour,
                                                 double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStylePolygonItemLine(this, lineColour, lineWidth, angle, offset, spacing, lineStyle,
                                                 outlineColour, outlineWidth, outlineStyle, reserved),
        this);
}

COV_StylePolygonItemMarker* CStylePolygon::AddMarker(uint32_t markerColour, double markerSize, double angle,
                                                     double offsetX, double offsetY, int gapX, int gapY,
                                                     COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                     double outlineWidth, COV_StyleLine* outlineStyle,
                                                     uint32_t reserved)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStylePolygonItemMarker(this, markerColour, markerSize, angle, offsetX, offsetY, gapX, gapY,
                                                   markerStyle, outlineColour, outlineWidth, outlineStyle, reserved),
        this);
}

COV_StylePolygonItemPicture* CStylePolygon::AddPicture(CKOR* kor, const QImage* picture, double angle, double scaleX,
                                                       double scaleY, uint32_t outlineColour, double outlineWidth,
                                                       COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStylePolygonItemPicture(this, kor, picture, angle, scaleX, scaleY, outlineColour,
                                                    outlineWidth, outlineStyle, reserved),
        this);
}

// A negative hatchStyle gives a solid fill in fillColour. From 0 up to kHatchStyleCount - 1 the
// hatch is drawn in hatchColour over fillColour. Any higher value makes no brush, and the area
// stays unfilled.
COV_StylePolygonItemSimple* CStylePolygon::AddSimple(uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                                     uint32_t outlineColour, double outlineWidth,
                                                     COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStylePolygonItemSimple(this, fillColour, hatchColour, hatchStyle, outlineColour,
                                                   outlineWidth, outlineStyle, reserved),
        this);
}

// teardown travels through PolygonItemKind::Free to each item's Destroy. With true the items do
// not release their outline styles, which suits only the moment when the whole set is going away;
// with false they do.
void CStylePolygon::RemoveAll(bool teardown)
{
    m_items.Clear(teardown);
}

// --- Drawing -------------------------------------------------------------------------------------

void CStylePolygon::DrawPolygonEx(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                                  int outlineCount, uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame)
{
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillPolygon(dc, fill, fillCount, frame);
        // The colour and width given here replace the item's own, except where the item's flags
        // fix one or both. The outline has its own point array and may therefore differ from the
        // filled ring.
        item->DrawOutlineEx(dc, outline, outlineCount, colour, width, frame);
    });
}

void CStylePolygon::DrawPolygon(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                                int outlineCount, const VECTOR_DRAW_FRAME* frame)
{
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillPolygon(dc, fill, fillCount, frame);
        item->DrawOutline(dc, outline, outlineCount, frame);
    });
}

QPainterPath CStylePolygon::RingsPath(const ov::POINT* points, const int* sizes, int rings)
{
    QPainterPath path;
    // With the odd-even rule a ring inside another becomes a hole whichever way round its points
    // run, so callers need not orient their rings.
    path.setFillRule(Qt::OddEvenFill);
    if (!points || !sizes)
        return path;
    const ov::POINT* p = points;
    for (int r = 0; r < rings; ++r) {
        // An entry of zero or less contributes no ring and uses up no points. Sizes {4, 0, 3} give
        // one ring from points 0 to 3 and another from points 4 to 6.
        if (sizes[r] <= 0)
            continue;
        QPolygonF ring;
        ring.reserve(sizes[r]);
        for (int i = 0; i < sizes[r]; ++i)
            ring.append(QPointF(p[i].x, p[i].y));
        path.addPolygon(ring);
        path.closeSubpath();
        p += sizes[r];
    }
    return path;
}

void CStylePolygon::DrawPathEx(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                               const ov::POINT* outline, const int* outlineSizes, uint32_t colour, double width,
                               const VECTOR_DRAW_FRAME* frame)
{
    // Leaves before the path is built, since converting all the points would be wasted without an
    // item to paint them.
    if (m_items.Empty())
        return;
    // The path is built once and shared by all items. They must all be done before this method
    // returns, as they are given only its address.
    const QPainterPath path = RingsPath(points, sizes, rings);
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillPath(dc, &path, frame);
        // The same ring count covers both size arrays, so outlineSizes needs as many entries as
        // sizes. A null outline array is allowed and leaves just the fill.
        item->DrawRingsScaled(dc, outline, outlineSizes, rings, colour, width, frame);
    });
}

void CStylePolygon::DrawPath(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                             const ov::POINT* outline, const int* outlineSizes, const VECTOR_DRAW_FRAME* frame)
{
    if (m_items.Empty())
        return;
    const QPainterPath path = RingsPath(points, sizes, rings);
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillPath(dc, &path, frame);
        item->DrawRings(dc, outline, outlineSizes, rings, frame);
    });
}

void CStylePolygon::DrawEllipseEx(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                                  const VECTOR_DRAW_FRAME* frame)
{
    // The box names its last pixels, not the position after them, so the items add 1 to its width
    // and height for the fill and the outline alike.
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillEllipse(dc, box, frame);
        item->DrawEllipseOutlineScaled(dc, box, colour, width, frame);
    });
}

void CStylePolygon::DrawEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame)
{
    m_items.FromLast([&](COV_StylePolygonItem* item) {
        item->FillEllipse(dc, box, frame);
        item->DrawEllipseOutline(dc, box, frame);
    });
}

// --- Maker ---------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakePolygonStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    return NewStyleOfKind<CStylePolygon, OV_STYLE_POLYGON>(set, kind, guid);
}

namespace {
// The flag exists for its initialiser, which registers the maker while the program's globals are
// being set up. The order between source files is not fixed then, so InstallStyleMaker has to work
// before other files' globals exist.
const bool g_polygonMakerInstalled = InstallStyleMaker(OV_STYLE_POLYGON, &MakePolygonStyle);
}  // namespace

}  // namespace ov
