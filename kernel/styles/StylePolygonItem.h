#pragma once
// Polygon fill items: the layers of a polygon style. Each fills the area once and may outline it
// with a line style. The plain item (type 0) only outlines; the simple item (1) fills solid or
// with one of 53 hatch patterns; the gradient (4) fills with a two-colour linear gradient; the
// line fill (2), the marker fill (3) and the picture fill (5) tile a pattern (the last three are
// in StylePolygonPattern.cpp).
//
// Items belong to one polygon style, which creates and destroys them (Destroy); they are never
// shared or counted. The styles an item refers to (outline, line, marker) live in the owning
// style's set: an item registers them there and holds the set's copy. An item of a style that
// has no set (never had one, or lost it) binds nothing.
//
// Fills are aliased and even-odd, as Qt paths; colours are opaque. Hatch and picture brushes
// are textures in the surface's top-down coordinates, anchored at its pixel (0, 0) or at the
// drawn object.
//
// Threads: the paint threads only read an item, except where a referenced style was removed
// from its set and is replaced while drawing; the style pointers therefore sit behind a small
// lock, and every draw works on its own reference.
//
// Records: 32 common bytes (COLORREF, width f64, flags u32, outline GUID), then the kind's tail:
// simple 44 bytes in all, gradient 52, line 84, marker 92, picture 60 plus its pixels. Reading
// refuses a record whose doubles are not finite.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Dib.h"
#include "platform/Guid.h"
#include "styles/StyleItemValues.h"
#include "styles/StyleObject.h"
#include "styles/StyleSlot.h"

class CKOR;
class Ckor_MemoryDC;
class COV_ManagerVectorStyle;
class QBrush;
class QImage;
class QPainterPath;
class QPen;

// What the vector drawing context tells a polygon style about the object it draws.
struct VECTOR_DRAW_FRAME {
    ov::RECT clip;         // outlines are drawn in the runs that meet it; all 0: no outline
    ov::RECT object;       // the object's client rectangle; anchors line, marker and picture fills
    int32_t printing;      // non-zero while the view prints
};

// Item types: GetType and the type word of a polygon style record.
enum : int {
    OV_POLYGON_ITEM_PLAIN = 0,
    OV_POLYGON_ITEM_SIMPLE = 1,
    OV_POLYGON_ITEM_LINE = 2,
    OV_POLYGON_ITEM_MARKER = 3,
    OV_POLYGON_ITEM_GRADIENT = 4,
    OV_POLYGON_ITEM_PICTURE = 5,
};

// Flags: values a style's bulk changes and a caller's overrides leave alone.
enum : uint32_t {
    OV_POLYGON_COLOR_FIXED = 2,
    OV_POLYGON_WIDTH_FIXED = 4,
};

constexpr int kPolygonItemBaseSize = 32;
constexpr int kPolygonItemSimpleSize = 44;
constexpr int kPolygonItemGradientSize = 52;
constexpr int kPolygonItemLineSize = 84;
constexpr int kPolygonItemMarkerSize = 92;
// A picture item without a picture; one with a picture adds 24 + its pixel bytes.
constexpr int kPolygonItemPictureSize = 60;
// Stored pictures: a side above this is refused.
constexpr int kPolygonPictureMaxSide = 16384;
// Line fills tile at most this wide and high; marker tiles are clamped to 1..1024 both ways.
constexpr int kLineTileMaxWidth = 1024;
constexpr int kLineTileMaxHeight = 512;
constexpr int kMarkerTileMax = 1024;
// Hatch styles 0..52.
constexpr int kHatchStyleCount = 53;

namespace ov {
// The 8 rows of a hatch style's 8 × 8 pattern, top row first, bit 7 the leftmost pixel; null for
// a style outside 0..52.
const uint8_t* HatchPattern(int style);
// The pattern as an opaque 8 × 8 ARGB32 tile: `fore` on set bits over `back` (COLORREFs); a null
// image for a style outside 0..52.
QImage HatchTile(int style, uint32_t fore, uint32_t back);
}  // namespace ov

class COV_StylePolygonItem : public COV_StyleOwnedItem<COV_StylePolygonItem, COV_StylePolygon> {
public:
    // The outline's width.
    virtual double GetWidth() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StyleLine* GetOutlineStyle() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StylePolygon* GetOwner() = 0;
    virtual void SetOutlineStyle(COV_StyleLine* style) = 0;
    virtual void SetOutlineStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
    virtual COV_StylePolygonItemGradient* GetGradientItem() = 0;
    virtual COV_StylePolygonItemLine* GetLineItem() = 0;
    virtual COV_StylePolygonItemMarker* GetMarkerItem() = 0;
    virtual COV_StylePolygonItemPicture* GetPictureItem() = 0;
    virtual COV_StylePolygonItemSimple* GetSimpleItem() = 0;
    virtual void Reserved() = 0;
    virtual void ReleasePen() = 0;
    virtual void CreatePen() = 0;
    virtual void FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                             const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawOutlineEx(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double width,
                               const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawOutline(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                             const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawRingsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                                 uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawRings(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                           const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawEllipseOutlineScaled(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                                          const VECTOR_DRAW_FRAME* frame) = 0;
    virtual void DrawEllipseOutline(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) = 0;

protected:
    ~COV_StylePolygonItem() override = default;
};

class COV_StylePolygonItemSimple : public virtual COV_StylePolygonItem {
public:
    virtual uint32_t GetFillColor() = 0;
    virtual uint32_t GetHatchColor() = 0;
    virtual int GetHatchStyle() = 0;
    virtual void SetFillColor(uint32_t colour) = 0;
    virtual void SetHatchColor(uint32_t colour) = 0;
    virtual void SetHatchStyle(int style) = 0;
};

class COV_StylePolygonItemGradient : public virtual COV_StylePolygonItem {
public:
    virtual uint32_t GetColor1() = 0;
    virtual uint32_t GetColor2() = 0;
    virtual double GetAngle() = 0;
    virtual int GetMode() = 0;
    virtual void SetColor1(uint32_t colour) = 0;
    virtual void SetColor2(uint32_t colour) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetMode(int mode) = 0;
};

class COV_StylePolygonItemLine : public virtual COV_StylePolygonItem {
public:
    virtual uint32_t GetLineColor() = 0;
    virtual double GetLineWidth() = 0;
    virtual double GetAngle() = 0;
    virtual double GetOffset() = 0;
    virtual double GetSpacing() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StyleLine* GetLineStyle() = 0;
    virtual void SetLineColor(uint32_t colour) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetOffset(double offset) = 0;
    virtual void SetSpacing(double spacing) = 0;
    virtual void SetLineStyle(COV_StyleLine* style) = 0;
    virtual void SetLineStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
};

class COV_StylePolygonItemMarker : public virtual COV_StylePolygonItem {
public:
    virtual uint32_t GetMarkerColor() = 0;
    virtual double GetMarkerSize() = 0;
    virtual double GetAngle() = 0;
    virtual double GetOffsetX() = 0;
    virtual double GetOffsetY() = 0;
    virtual int GetGapX() = 0;
    virtual int GetGapY() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StyleMarker* GetMarkerStyle() = 0;
    virtual void SetMarkerColor(uint32_t colour) = 0;
    virtual void SetMarkerSize(double size) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetOffsetX(double offset) = 0;
    virtual void SetOffsetY(double offset) = 0;
    virtual void SetGapX(int gap) = 0;
    virtual void SetGapY(int gap) = 0;
    virtual void SetMarkerStyle(COV_StyleMarker* style) = 0;
    virtual void SetMarkerStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
};

class COV_StylePolygonItemPicture : public virtual COV_StylePolygonItem {
public:
    // The item's own picture (not a copy), or null.
    virtual QImage* GetBitmap() = 0;
    virtual double GetAngle() = 0;
    virtual double GetScaleX() = 0;
    virtual double GetScaleY() = 0;
    // The item takes the picture itself (and deletes it later); null leaves it without one.
    virtual void SetBitmap(QImage* picture) = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetScaleX(double scale) = 0;
    virtual void SetScaleY(double scale) = 0;
};

// The common data, in record order.
struct STYLE_POLYGON_ITEM {
    int32_t type = 0;
    uint32_t outlineColour = 0;
    double outlineWidth = 0.0;
    COV_StyleLine* outlineStyle = nullptr;
    uint32_t flags = 0;
};

// Where a polygon item keeps the values of the shared contract (see StyleItemValues.h): the
// colour and width are the outline's, and a change makes the outline pen again.
struct PolygonItemValues {
    static constexpr uint32_t kColourFixed = OV_POLYGON_COLOR_FIXED;
    static constexpr uint32_t kWidthFixed = OV_POLYGON_WIDTH_FIXED;
    static constexpr auto colour = &STYLE_POLYGON_ITEM::outlineColour;
    static constexpr auto width = &STYLE_POLYGON_ITEM::outlineWidth;
    static constexpr auto flags = &STYLE_POLYGON_ITEM::flags;
    static constexpr auto changed = &COV_StylePolygonItem::CreatePen;
};

class CStylePolygonItem : public CStyleItemWidthValues<CStylePolygonItem, COV_StylePolygonItem, PolygonItemValues>,
                          protected STYLE_POLYGON_ITEM {
    friend class CStyleItemValues<CStylePolygonItem, COV_StylePolygonItem, PolygonItemValues>;
    friend class CStyleItemWidthValues<CStylePolygonItem, COV_StylePolygonItem, PolygonItemValues>;

public:
    CStylePolygonItem(COV_StylePolygon* owner, int type);
    CStylePolygonItem(COV_StylePolygon* owner, int type, uint32_t outlineColour, double outlineWidth,
                      COV_StyleLine* outlineStyle, uint32_t reserved);
    // Type, colour, width, flags and outline style of the source, with a new owner.
    CStylePolygonItem(COV_StylePolygon* owner, const CStylePolygonItem& source);
    CStylePolygonItem(const CStylePolygonItem&) = delete;
    CStylePolygonItem& operator=(const CStylePolygonItem&) = delete;
    ~CStylePolygonItem() override;

    COV_StylePolygonItem* Clone(COV_StylePolygon* owner) override;
    void Destroy(bool teardown) override;
    void BindStyle(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    int GetType() override { return type; }
    double GetWidth() override { return outlineWidth; }
    COV_StyleLine* GetOutlineStyle() override;
    COV_StylePolygon* GetOwner() override;
    void SetOutlineStyle(COV_StyleLine* style) override;
    void SetOutlineStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override;
    COV_StylePolygonItemGradient* GetGradientItem() override;
    COV_StylePolygonItemLine* GetLineItem() override;
    COV_StylePolygonItemMarker* GetMarkerItem() override;
    COV_StylePolygonItemPicture* GetPictureItem() override;
    COV_StylePolygonItemSimple* GetSimpleItem() override;
    void Reserved() override {}
    void ReleasePen() override;
    void CreatePen() override;
    void FillPolygon(Ckor_MemoryDC*, const ov::POINT*, int, const VECTOR_DRAW_FRAME*) override {}
    void FillPath(Ckor_MemoryDC*, const QPainterPath*, const VECTOR_DRAW_FRAME*) override {}
    void FillEllipse(Ckor_MemoryDC*, ov::RECT, const VECTOR_DRAW_FRAME*) override {}
    void DrawOutlineEx(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double width,
                       const VECTOR_DRAW_FRAME* frame) override;
    void DrawOutline(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const VECTOR_DRAW_FRAME* frame) override;
    void DrawRingsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings, uint32_t colour,
                         double width, const VECTOR_DRAW_FRAME* frame) override;
    void DrawRings(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                   const VECTOR_DRAW_FRAME* frame) override;
    void DrawEllipseOutlineScaled(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                                  const VECTOR_DRAW_FRAME* frame) override;
    void DrawEllipseOutline(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) override;

    // --- For the kinds, the style and the tests ---
    COV_StylePolygon* PeekOwner() const { return m_owner; }
    // The set of the owning style, or null (no owner, or a style without a set).
    COV_StyleSet* OwnerSet() const;
    // The owner's set's instance of `style` (COV_StyleSet::AddStyle), or null without a set.
    COV_StyleObject* AddToOwnerSet(COV_StyleObject* style) const;
    // Whether the owning style has left the set it belonged to.
    bool OwnerLeftSet() const;
    const ov::GUID& GetPendingGuid() const { return m_pending; }
    bool IsTeardown() const { return m_teardown; }
    // The runs of a closed ring of n points (the last repeats the first) that meet the clip
    // rectangle, as (first index, point count); two runs never share a segment.
    static std::vector<std::pair<int, int>> VisibleRuns(const ov::POINT* ring, int n, const ov::RECT& clip);

protected:
    // The kinds' fill helpers: aliased, even-odd, with the brush.
    static void FillWith(Ckor_MemoryDC* dc, const QPainterPath& path, const QBrush& brush);
    static QPainterPath RingPath(const ov::POINT* points, int count);
    static QPainterPath EllipsePath(const ov::RECT& box);
    // The style a draw uses, with a reference that the caller releases: a removed style is first
    // replaced by the manager's default line style. Null without an outline style.
    COV_StyleLine* TakeOutline(Ckor_MemoryDC* dc);
    // The common 32 bytes; reading refuses a width that is not finite.
    int SerializeBase(uint8_t* buffer, int read, size_t length);
    // The lock of the items' style pointers.
    std::mutex& StyleLock() { return m_styleLock; }
    // Whether an outline style is held, read under the lock: a draw on another thread may be
    // putting a default in place of a removed one.
    bool HasOutlineStyle()
    {
        std::lock_guard lock(m_styleLock);
        return outlineStyle != nullptr;
    }
    // Holds `style` in the slot (with a reference); see ov::ReplaceSlotStyle.
    template <class Style>
    void Replace(Style*& slot, Style* style)
    {
        ov::ReplaceSlotStyle(m_styleLock, slot, style);
    }
    // Holds what the item is given for the slot, registered in the owner's set when it has one;
    // false when the owner has left its set and the slot keeps what it holds (ov::HoldSlotStyle).
    template <class Style>
    bool Hold(Style*& slot, Style* style)
    {
        return ov::HoldSlotStyle(m_styleLock, slot, style, OwnerSet(), OwnerLeftSet(), &ov::SlotKind<Style>::Typed);
    }
    // What the slot holds, with a reference for the caller, or null.
    template <class Style>
    Style* Peek(Style* const& slot)
    {
        return ov::PeekSlotStyle(m_styleLock, slot);
    }
    // Binds the style a record named by `pending` (ov::BindSlotStyle) when the slot holds none,
    // and forgets the GUID; false when there was nothing to bind or no set to bind it in.
    template <class Style>
    bool BindPending(CKOR* kor, Style*& slot, ov::GUID& pending)
    {
        if (slot || pending.IsNull())
            return false;
        COV_StyleSet* set = OwnerSet();
        if (!set)
            return false;
        ov::BindSlotStyle<Style>(set, kor, &pending, [&](Style* style) { Replace(slot, style); });
        pending = ov::GUID{};
        return true;
    }
    // The slot's style with a reference for the caller. One removed from its set first gives way
    // to the manager's default of the kind (through `kor`) registered in the owner's set; without
    // a set or a default it stays.
    template <class Style>
    Style* Take(Style*& slot, CKOR* kor)
    {
        Style* current = nullptr;
        {
            std::lock_guard lock(m_styleLock);
            current = slot;
            if (current)
                current->AddRef();
        }
        if (!current || !current->IsRemoved())
            return current;
        Style* def = ov::DefaultStyleOf<Style>(kor);
        if (!def || !OwnerSet()) {
            if (def)
                def->Release();
            return current;
        }
        COV_StyleObject* answer = AddToOwnerSet(def);
        Style* replacement = answer ? ov::SlotKind<Style>::Typed(answer) : nullptr;
        if (replacement)
            replacement->AddRef();
        Style* old = nullptr;
        {
            // Another draw may have replaced it meanwhile: then its choice stands.
            std::lock_guard lock(m_styleLock);
            if (slot == current) {
                old = slot;
                slot = replacement;
                replacement = nullptr;
            }
        }
        if (old)
            old->Release();
        if (replacement)
            replacement->Release();
        def->Release();
        current->Release();
        std::lock_guard lock(m_styleLock);
        current = slot;
        if (current)
            current->AddRef();
        return current;
    }

    COV_StylePolygon* m_owner;
    bool m_teardown = false;

private:
    void OutlineRing(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double width,
                     const VECTOR_DRAW_FRAME* frame);

    ov::GUID m_pending{};
    std::unique_ptr<QPen> m_pen;
    std::mutex m_styleLock;
};

class CStylePolygonItemSimple : public CStylePolygonItem, public COV_StylePolygonItemSimple {
public:
    CStylePolygonItemSimple(COV_StylePolygon* owner, uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                            uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                            uint32_t reserved);
    CStylePolygonItemSimple(COV_StylePolygon* owner, const CStylePolygonItemSimple& source);
    ~CStylePolygonItemSimple() override;

    COV_StylePolygonItem* Clone(COV_StylePolygon* owner) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    void ReleasePen() override;
    void CreatePen() override;
    void FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const VECTOR_DRAW_FRAME* frame) override;
    void FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame) override;
    void FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) override;
    uint32_t GetFillColor() override { return m_fillColour; }
    uint32_t GetHatchColor() override { return m_hatchColour; }
    int GetHatchStyle() override { return m_hatchStyle; }
    void SetFillColor(uint32_t colour) override { SetValue(m_fillColour, colour); }
    void SetHatchColor(uint32_t colour) override { SetValue(m_hatchColour, colour); }
    void SetHatchStyle(int style) override { SetValue(m_hatchStyle, style); }

    // The brush of these values: solid for a negative style, the hatch tile for 0..52, none else.
    static std::unique_ptr<QBrush> MakeBrush(uint32_t fillColour, uint32_t hatchColour, int hatchStyle);

private:
    uint32_t m_fillColour;
    uint32_t m_hatchColour;
    int m_hatchStyle;
    std::unique_ptr<QBrush> m_brush;
};

class CStylePolygonItemGradient : public CStylePolygonItem, public COV_StylePolygonItemGradient {
public:
    CStylePolygonItemGradient(COV_StylePolygon* owner, uint32_t colour1, uint32_t colour2, double angle, int mode,
                              uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                              uint32_t reserved);
    CStylePolygonItemGradient(COV_StylePolygon* owner, const CStylePolygonItemGradient& source);

    COV_StylePolygonItem* Clone(COV_StylePolygon* owner) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    void FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const VECTOR_DRAW_FRAME* frame) override;
    void FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame) override;
    void FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) override;
    uint32_t GetColor1() override { return m_colour1; }
    uint32_t GetColor2() override { return m_colour2; }
    double GetAngle() override { return m_angle; }
    int GetMode() override { return m_mode; }
    void SetColor1(uint32_t colour) override { SetValue(m_colour1, colour); }
    void SetColor2(uint32_t colour) override { SetValue(m_colour2, colour); }
    void SetAngle(double angle) override { SetValue(m_angle, angle); }
    void SetMode(int mode) override { SetValue(m_mode, mode); }

    // The gradient brush over the rectangle (x, y, width, height), or none for a mode of 4 and
    // above: with a negative mode along the angle, else in the mode's direction; tile wrap.
    static std::unique_ptr<QBrush> MakeBrush(double x, double y, double w, double h, uint32_t colour1,
                                             uint32_t colour2, double angle, int mode);

private:
    void FillBox(Ckor_MemoryDC* dc, const QPainterPath& path, double x, double y, double w, double h);

    uint32_t m_colour1;
    uint32_t m_colour2;
    double m_angle;
    int m_mode;
};

// The fills that tile a pattern (line, marker and picture fills): every form of the area becomes
// one path for Fill.
class CStylePolygonItemTiled : public CStylePolygonItem {
public:
    using CStylePolygonItem::CStylePolygonItem;

    void FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count, const VECTOR_DRAW_FRAME* frame) override;
    void FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME* frame) override;
    void FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame) override;
    virtual void Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame) = 0;
};

// What the records of the line and marker fills hold first after the common 32 bytes: the colour
// and size the pattern's style draws with (a line's width factor, a marker's size) and the turn
// of the pattern. Each fill's values add their own fields before the style's GUID; Fields lists
// them in record order (see StyleRecordFields.h).
struct PolygonPatternValues {
    uint32_t colour = 0;
    double size = 0.0;
    double angle = 0.0;

    template <class Visit>
    void Fields(Visit&& visit)
    {
        visit(colour);
        visit(size);
        visit(angle);
    }
};

// The line fill: one offset moves the pattern's origin both ways; spacing is the lines' distance.
struct PolygonLineFillValues : PolygonPatternValues {
    static constexpr int kRecord = kPolygonItemLineSize;

    double offset = 0.0;
    double spacing = 0.0;

    template <class Visit>
    void Fields(Visit&& visit)
    {
        PolygonPatternValues::Fields(visit);
        visit(offset);
        visit(spacing);
    }
    double OriginX() const { return offset; }
    double OriginY() const { return offset; }
};

// The marker fill: the origin's offsets and the gaps between the markers' boxes.
struct PolygonMarkerFillValues : PolygonPatternValues {
    static constexpr int kRecord = kPolygonItemMarkerSize;

    double offsetX = 0.0;
    double offsetY = 0.0;
    int32_t gapX = 0;
    int32_t gapY = 0;

    template <class Visit>
    void Fields(Visit&& visit)
    {
        PolygonPatternValues::Fields(visit);
        visit(offsetX);
        visit(offsetY);
        visit(gapX);
        visit(gapY);
    }
    double OriginX() const { return offsetX; }
    double OriginY() const { return offsetY; }
};

// A tiled fill of class `Self` implementing the interface `Face`, whose pattern draws with one
// style of kind `Style` it refers to and whose record holds `Values` after the common bytes: the
// slot that holds that style with a reference, the GUID a record named until the owner's set
// binds it, and what the two fills do alike with them. `Self` paints one tile of the pattern
// (MakeTile); the fill tiles it from the values' origin, turned by their angle.
template <class Self, class Face, class Style, class Values>
class CStylePolygonItemStyled : public CStylePolygonItemTiled, public Face {
public:
    using PatternStyle = Style;

    ~CStylePolygonItemStyled() override;

    // A new fill of the same class with these values, its style registered in the new owner's set.
    COV_StylePolygonItem* Clone(COV_StylePolygon* owner) override;
    void BindStyle(CKOR* kor) override;
    // The common 32 bytes, the values and the style's GUID; reading refuses a value that is not
    // finite and leaves the GUID pending until BindStyle.
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    void Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame) override;
    double GetAngle() override { return m_values.angle; }
    void SetAngle(double angle) override { SetValue(m_values.angle, angle); }

    // The GUID of a style a record named and no set has bound yet.
    const ov::GUID& PendingStyleGuid() const { return m_patternPending; }

protected:
    CStylePolygonItemStyled(COV_StylePolygon* owner, int type, const Values& values, Style* style,
                            uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                            uint32_t reserved);
    // The source's outline, values and the style it holds, registered in the new owner's set.
    CStylePolygonItemStyled(COV_StylePolygon* owner, CStylePolygonItemStyled& source);

    // The held style after an AddRef, or null.
    Style* PeekStyle();
    // Holds `style` (null: none) as the owner's set registers it.
    void HoldStyle(Style* style);
    void SetStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

    Values m_values;
    Style* m_patternStyle = nullptr;
    ov::GUID m_patternPending{};
};

class CStylePolygonItemLine;
class CStylePolygonItemMarker;
extern template class CStylePolygonItemStyled<CStylePolygonItemLine, COV_StylePolygonItemLine, COV_StyleLine,
                                              PolygonLineFillValues>;
extern template class CStylePolygonItemStyled<CStylePolygonItemMarker, COV_StylePolygonItemMarker, COV_StyleMarker,
                                              PolygonMarkerFillValues>;

class CStylePolygonItemLine : public CStylePolygonItemStyled<CStylePolygonItemLine, COV_StylePolygonItemLine,
                                                             COV_StyleLine, PolygonLineFillValues> {
public:
    CStylePolygonItemLine(COV_StylePolygon* owner, uint32_t lineColour, double lineWidth, double angle,
                          double offset, double spacing, COV_StyleLine* lineStyle, uint32_t outlineColour,
                          double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved);
    CStylePolygonItemLine(COV_StylePolygon* owner, CStylePolygonItemLine& source);

    uint32_t GetLineColor() override { return m_values.colour; }
    double GetLineWidth() override { return m_values.size; }
    double GetOffset() override { return m_values.offset; }
    double GetSpacing() override { return m_values.spacing; }
    COV_StyleLine* GetLineStyle() override { return PeekStyle(); }
    void SetLineColor(uint32_t colour) override { SetValue(m_values.colour, colour); }
    void SetLineWidth(double width) override { SetValue(m_values.size, width); }
    void SetOffset(double offset) override { SetValue(m_values.offset, offset); }
    void SetSpacing(double spacing) override { SetValue(m_values.spacing, spacing); }
    void SetLineStyle(COV_StyleLine* style) override { HoldStyle(style); }
    void SetLineStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override
    {
        SetStyleGuid(w0, w1, w2, w3);
    }

    // The tile of the fill (width, height) for a line style period `extent` (invalid: 10).
    static void TileSize(double extent, bool validExtent, double lineWidth, double spacing, int* w, int* h);
    // The upright ARGB32 tile: one period of the line through its middle row.
    bool MakeTile(Ckor_MemoryDC* dc, COV_StyleLine* style, QImage* tile);
};

class CStylePolygonItemMarker : public CStylePolygonItemStyled<CStylePolygonItemMarker, COV_StylePolygonItemMarker,
                                                               COV_StyleMarker, PolygonMarkerFillValues> {
public:
    CStylePolygonItemMarker(COV_StylePolygon* owner, uint32_t markerColour, double markerSize, double angle,
                            double offsetX, double offsetY, int gapX, int gapY, COV_StyleMarker* markerStyle,
                            uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                            uint32_t reserved);
    CStylePolygonItemMarker(COV_StylePolygon* owner, CStylePolygonItemMarker& source);

    uint32_t GetMarkerColor() override { return m_values.colour; }
    double GetMarkerSize() override { return m_values.size; }
    double GetOffsetX() override { return m_values.offsetX; }
    double GetOffsetY() override { return m_values.offsetY; }
    int GetGapX() override { return m_values.gapX; }
    int GetGapY() override { return m_values.gapY; }
    COV_StyleMarker* GetMarkerStyle() override { return PeekStyle(); }
    void SetMarkerColor(uint32_t colour) override { SetValue(m_values.colour, colour); }
    void SetMarkerSize(double size) override { SetValue(m_values.size, size); }
    void SetOffsetX(double offset) override { SetValue(m_values.offsetX, offset); }
    void SetOffsetY(double offset) override { SetValue(m_values.offsetY, offset); }
    void SetGapX(int gap) override { SetValue(m_values.gapX, gap); }
    void SetGapY(int gap) override { SetValue(m_values.gapY, gap); }
    void SetMarkerStyle(COV_StyleMarker* style) override { HoldStyle(style); }
    void SetMarkerStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) override
    {
        SetStyleGuid(w0, w1, w2, w3);
    }

    // The tile side for a gap and the marker box's side: clamped to 1..1024.
    static int TileSide(int gap, int64_t box);
    // The upright ARGB32 tile: the marker at its centre, measured for the printer while printing.
    bool MakeTile(Ckor_MemoryDC* dc, COV_StyleMarker* style, bool printing, QImage* tile);
};

class CStylePolygonItemPicture : public CStylePolygonItemTiled, public COV_StylePolygonItemPicture {
public:
    CStylePolygonItemPicture(COV_StylePolygon* owner, CKOR* kor, const QImage* picture, double angle, double scaleX,
                             double scaleY, uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                             uint32_t reserved);
    CStylePolygonItemPicture(COV_StylePolygon* owner, const CStylePolygonItemPicture& source);
    ~CStylePolygonItemPicture() override;

    COV_StylePolygonItem* Clone(COV_StylePolygon* owner) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    void ReleasePen() override;
    void CreatePen() override;
    QImage* GetBitmap() override { return m_picture.get(); }
    double GetAngle() override { return m_angle; }
    double GetScaleX() override { return m_scaleX; }
    double GetScaleY() override { return m_scaleY; }
    void SetBitmap(QImage* picture) override;
    void SetAngle(double angle) override { SetValue(m_angle, angle); }
    void SetScaleX(double scale) override { SetValue(m_scaleX, scale); }
    void SetScaleY(double scale) override { SetValue(m_scaleY, scale); }

    CKOR* GetKor() const { return m_kor; }
    // The picture as its device form holds it: composited over black, opaque, ARGB32.
    static QImage DeviceForm(const QImage& picture);
    // A stored picture description and its rows as an ARGB32 picture; a null image when the
    // description is not one this reader takes (see Serialize).
    static QImage DecodeRows(const uint8_t* description, const uint8_t* rows, size_t available);
    void Fill(Ckor_MemoryDC* dc, const QPainterPath& path, const VECTOR_DRAW_FRAME* frame) override;

private:
    void CopyBitmap(const QImage* source);

    double m_angle;
    double m_scaleX;
    double m_scaleY;
    CKOR* m_kor;
    std::unique_ptr<QImage> m_picture;
    std::unique_ptr<QBrush> m_brush;
};
