#pragma once
// Line items: the layers of a line style, each painting the whole polyline once. The base item
// (type 0) draws nothing; the simple item (1) strokes with a cached pen of a stock dash style;
// the normal item (2) strokes with caps, joins and a dash pattern from its template, shifted by
// its line property's offset and with its end markers; the hash item (3) draws a short mark of
// its own line style at every dash centre; the marker item (4) stamps a marker style there,
// turned with the line.
//
// Items belong to one line style, which creates and destroys them (Destroy); they are never
// shared or counted. Points are integer device points; an item may shift the points it is
// given in place (its offset), so a style hands every item its own copy.
//
// Records begin with the common 16 bytes (COLORREF, width f64, flags u32); the kinds append
// their own fields: simple 20 bytes in all, normal 193, hash 217, marker 209. Reading refuses
// a record whose doubles are not finite or whose template or property cannot be right.
//
// Pens stand on Qt: a QPen of the colour with alpha 255 and the width as a float (0 is Qt's
// cosmetic one-pixel pen, as it was GDI+'s), aliased, miter limit 10.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Dib.h"
#include "platform/Guid.h"
#include "styles/StyleItemValues.h"
#include "styles/StyleLineProperty.h"
#include "styles/StyleLineTemplate.h"

class CKOR;
class Ckor_MemoryDC;
class COV_StyleLine;
class COV_StyleMarker;
class COV_StyleLineItemHash;
class COV_StyleLineItemMarker;
class COV_StyleLineItemNormal;
class COV_StyleLineItemSimple;
class QPen;

// Item types: GetType and the type word of a line style record.
enum : int {
    OV_LINE_ITEM_BASE = 0,
    OV_LINE_ITEM_SIMPLE = 1,
    OV_LINE_ITEM_NORMAL = 2,
    OV_LINE_ITEM_HASH = 3,
    OV_LINE_ITEM_MARKER = 4,
};

// Flags: bit 0 keeps the colour, bit 1 the width, from a style's bulk changes and overrides.
enum : uint32_t {
    OV_LINE_COLOR_FIXED = 1,
    OV_LINE_WIDTH_FIXED = 2,
};

// Dash styles of the simple item; any value outside 0..5 draws solid.
enum : int {
    OV_DASH_SOLID = 0,
    OV_DASH_DASH = 1,
    OV_DASH_DOT = 2,
    OV_DASH_DASHDOT = 3,
    OV_DASH_DASHDOTDOT = 4,
    OV_DASH_NONE = 5,
};

// Cap and join values of the normal item (the GDI pen constants).
enum : int {
    OV_CAP_ROUND = 0,
    OV_CAP_SQUARE = 0x100,
    OV_CAP_FLAT = 0x200,
    OV_JOIN_ROUND = 0,
    OV_JOIN_BEVEL = 0x1000,
    OV_JOIN_MITER = 0x2000,
};

constexpr int kLineItemBaseSize = 16;
constexpr int kLineItemSimpleSize = 20;
constexpr int kLineItemNormalSize = 193;
constexpr int kLineItemHashSize = 217;
constexpr int kLineItemMarkerSize = 209;
// Hash marks drawn through hash line styles nest at most this deep on one thread: a style
// whose marks lead back to itself would otherwise recurse without end.
constexpr int kHashNestingLimit = 8;
// A marker stamp with a side above this (or empty) places nothing.
constexpr int kLineStampMaxSide = 4096;

// Line items' Serialize does not read `kor`.
class COV_StyleLineItem : public COV_StyleOwnedItem<COV_StyleLineItem, COV_StyleLine> {
public:
    virtual double GetBaseWidth() = 0;
    // The owning style with one reference added, or null.
    virtual COV_StyleLine* GetStyle() = 0;
    // The full width across the line.
    virtual double GetWidth() = 0;
    // The length of one pattern period at the scale.
    virtual double GetExtent(double scale) = 0;
    virtual COV_StyleLineItemHash* GetItemHash() = 0;
    virtual COV_StyleLineItemMarker* GetItemMarker() = 0;
    virtual COV_StyleLineItemNormal* GetItemNormal() = 0;
    virtual COV_StyleLineItemSimple* GetItemSimple() = 0;
    virtual void Reset() = 0;
    virtual void ReleaseCache() = 0;
    virtual void Update() = 0;
    virtual void Draw(Ckor_MemoryDC* dc, ov::POINT* points, int count) = 0;
    virtual void DrawScaled(Ckor_MemoryDC* dc, ov::POINT* points, int count, double factor) = 0;
    virtual void DrawScaledEx(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t colour, double factor) = 0;

protected:
    ~COV_StyleLineItem() override = default;
};

class COV_StyleLineItemSimple : public virtual COV_StyleLineItem {
public:
    virtual int GetDashStyle() = 0;
    virtual void SetDashStyle(int style) = 0;
};

class COV_StyleLineItemNormal : public virtual COV_StyleLineItem {
public:
    virtual int GetCap() = 0;
    virtual int GetJoin() = 0;
    virtual COV_StyleLineTemplate* GetTemplate() = 0;
    virtual COV_StyleLineProperty* GetLineProperty() = 0;
    virtual void SetCap(int cap) = 0;
    virtual void SetJoin(int join) = 0;
    virtual void UpdateOffsetFlag() = 0;
};

class COV_StyleLineItemHash : public virtual COV_StyleLineItem {
public:
    virtual double GetAngle() = 0;
    virtual double GetHashWidth() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StyleLine* GetLineStyle() = 0;
    virtual COV_StyleLineTemplate* GetTemplate() = 0;
    virtual COV_StyleLineProperty* GetLineProperty() = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetHashWidth(double width) = 0;
    virtual void SetLineStyle(COV_StyleLine* style) = 0;
    virtual void UpdateOffsetFlag() = 0;
    virtual void SetLineStyleGuid(ov::GUID guid) = 0;
};

class COV_StyleLineItemMarker : public virtual COV_StyleLineItem {
public:
    virtual double GetAngle() = 0;
    // With one reference added for the caller, or null.
    virtual COV_StyleMarker* GetMarkerStyle() = 0;
    virtual COV_StyleLineTemplate* GetTemplate() = 0;
    virtual COV_StyleLineProperty* GetLineProperty() = 0;
    virtual void SetAngle(double angle) = 0;
    virtual void SetMarkerStyle(COV_StyleMarker* style) = 0;
    virtual void UpdateOffsetFlag() = 0;
    virtual void SetMarkerStyleGuid(ov::GUID guid) = 0;
};

// The common data, in record order.
struct STYLE_LINE_ITEM {
    int32_t type = 0;
    uint32_t colour = 0;
    double width = 1.0;
    uint32_t flags = 0;
};

// Where a line item keeps the values of the shared contract (see StyleItemValues.h).
struct LineItemValues {
    static constexpr uint32_t kColourFixed = OV_LINE_COLOR_FIXED;
    static constexpr uint32_t kWidthFixed = OV_LINE_WIDTH_FIXED;
    static constexpr auto colour = &STYLE_LINE_ITEM::colour;
    static constexpr auto width = &STYLE_LINE_ITEM::width;
    static constexpr auto flags = &STYLE_LINE_ITEM::flags;
    static constexpr auto changed = &COV_StyleLineItem::Update;
};

class CStyleLineItem : public CStyleItemWidthValues<CStyleLineItem, COV_StyleLineItem, LineItemValues>,
                       public STYLE_LINE_ITEM {
public:
    CStyleLineItem(COV_StyleLine* owner, int type);
    CStyleLineItem(COV_StyleLine* owner, int type, uint32_t colour, double width, uint32_t flags);
    // The common fields of the source, with a new owner.
    CStyleLineItem(COV_StyleLine* owner, const CStyleLineItem& source);
    CStyleLineItem(const CStyleLineItem&) = delete;
    CStyleLineItem& operator=(const CStyleLineItem&) = delete;
    ~CStyleLineItem() override;

    COV_StyleLineItem* Clone(COV_StyleLine* owner) override;
    void Destroy(bool teardown) override;
    void BindStyle(CKOR*) override {}
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    int GetType() override { return type; }
    double GetBaseWidth() override { return width; }
    COV_StyleLine* GetStyle() override;
    double GetWidth() override { return width; }
    double GetExtent(double) override { return 0.0; }
    COV_StyleLineItemHash* GetItemHash() override;
    COV_StyleLineItemMarker* GetItemMarker() override;
    COV_StyleLineItemNormal* GetItemNormal() override;
    COV_StyleLineItemSimple* GetItemSimple() override;
    void Reset() override {}
    void ReleaseCache() override {}
    void Update() override {}
    void Draw(Ckor_MemoryDC*, ov::POINT*, int) override {}
    void DrawScaled(Ckor_MemoryDC*, ov::POINT*, int, double) override {}
    void DrawScaledEx(Ckor_MemoryDC*, ov::POINT*, int, uint32_t, double) override {}

    COV_StyleLine* PeekOwner() const { return m_owner; }
    bool IsTeardown() const { return m_teardown; }
    // The item was made in its style's item room (see StyleItemStack): it ends there, in place.
    void MarkMadeInPlace() { m_inPlace = true; }

protected:
    // The common 16 bytes; reading refuses a width that is not finite.
    int SerializeBase(uint8_t* buffer, int read, size_t length);
    // ScaleWidth of the items that place a pattern (normal, hash, marker): width, property and
    // template scale together, unless the width is fixed.
    void ScaleWithPattern(double factor, CStyleLineProperty* property, CStyleLineTemplate& tmpl);
    // The colour a scaled draw takes: the item's own when it is fixed.
    uint32_t DrawColour(uint32_t given) { return IsColorFixed() ? colour : given; }
    // Whether DrawScaledEx may draw as Draw does.
    bool PlainDraw(uint32_t given, double factor) { return factor == 1.0 && (IsColorFixed() || given == colour); }

    COV_StyleLine* m_owner;
    bool m_teardown = false;
    bool m_inPlace = false;
};

class CStyleLineItemSimple : public CStyleLineItem, public COV_StyleLineItemSimple {
public:
    CStyleLineItemSimple(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, int dashStyle);
    CStyleLineItemSimple(COV_StyleLine* owner, const CStyleLineItemSimple& source);
    ~CStyleLineItemSimple() override;

    COV_StyleLineItem* Clone(COV_StyleLine* owner) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    void Reset() override;
    void ReleaseCache() override;
    void Update() override;
    void Draw(Ckor_MemoryDC* dc, ov::POINT* points, int count) override;
    void DrawScaled(Ckor_MemoryDC* dc, ov::POINT* points, int count, double factor) override;
    void DrawScaledEx(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t colour, double factor) override;
    int GetDashStyle() override { return m_dashStyle; }
    void SetDashStyle(int style) override { SetValue(m_dashStyle, style); }

    // The pen of a simple item of these values; null for dash style 5.
    static std::unique_ptr<QPen> MakePen(uint32_t colour, double width, int dashStyle);

private:
    void DrawWith(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double factor);

    int m_dashStyle;
    std::unique_ptr<QPen> m_pen;
};

namespace ov {
// Whether an offset shifts the line: for the normal item any offset does; the items that place
// elements along the line (hash, marker) take one below a millionth of a unit as none.
inline bool AnyOffsetShifts(double offset)
{
    return offset != 0.0;
}
inline bool PlacingOffsetShifts(double offset)
{
    return std::fabs(offset) >= 1e-6;
}
}  // namespace ov

// What the items that draw along a dash template share (normal, hash, marker): the template,
// the line property of their offset and end markers, and the flag of whether that offset shifts
// the line, which `Shifts` decides for the kind. Every draw goes to the kind's DrawAt, with the
// colour and factor the draw takes.
template <class Face, bool (*Shifts)(double)>
class CStyleLinePatternItem : public CStyleLineItem, public Face {
public:
    ~CStyleLinePatternItem() override { m_property.End(m_teardown); }

    double GetExtent(double scale) override { return m_template.Length(scale); }
    void ScaleWidth(double factor) override { ScaleWithPattern(factor, m_property, m_template); }
    void Draw(Ckor_MemoryDC* dc, ov::POINT* points, int count) override { DrawAt(dc, points, count, colour, 1.0); }
    void DrawScaled(Ckor_MemoryDC* dc, ov::POINT* points, int count, double factor) override
    {
        DrawAt(dc, points, count, colour, factor);
    }
    void DrawScaledEx(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor) override
    {
        DrawAt(dc, points, count, PlainDraw(c, factor) ? colour : DrawColour(c), factor);
    }
    COV_StyleLineTemplate* GetTemplate() override { return &m_template; }
    COV_StyleLineProperty* GetLineProperty() override { return m_property; }
    void UpdateOffsetFlag() override { m_offsetFlag = Shifts(m_property->GetOffset()); }

    bool GetOffsetFlag() const { return m_offsetFlag; }

protected:
    CStyleLinePatternItem(COV_StyleLine* owner, int type, uint32_t c, double w, uint32_t f, double offset)
        : CStyleLineItem(owner, type, c, w, f)
        , m_template(this)
        , m_property(this, offset)
    {
    }
    // The common fields, template and property of the source, with a new owner.
    CStyleLinePatternItem(COV_StyleLine* owner, const CStyleLinePatternItem& source)
        : COV_StyleLineItem()
        , CStyleLineItem(owner, source)
        , m_template(this, source.m_template)
        , m_property(this, *source.m_property)
    {
    }

    // Draws the points (which it may shift) in colour `c` at the factor.
    virtual void DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor) = 0;
    // What a draw at the factor begins with: `tmpl`, a copy of the template, takes the factor in
    // its values (its scale field is stored only); the points shift by the offset at the factor
    // when the kind takes that offset to shift the line (the offset itself decides, so one set
    // after the item was built shifts too). Answers the width at the factor, the item's own when
    // the width is fixed.
    double ScaleAndShift(CStyleLineTemplate& tmpl, ov::POINT* points, int count, double factor)
    {
        double offset = m_property->GetOffset();
        double w = width;
        if (factor != 1.0) {
            tmpl.ScaleValues(factor);
            offset *= factor;
            if (!IsWidthFixed())
                w *= factor;
        }
        if (Shifts(offset))
            CStyleLineProperty::OffsetPolylineBy(points, count, offset);
        return w;
    }

    CStyleLineTemplate m_template;
    CLinePropertySlot m_property;
    bool m_offsetFlag = false;
};

class CStyleLineItemNormal : public CStyleLinePatternItem<COV_StyleLineItemNormal, ov::AnyOffsetShifts> {
public:
    CStyleLineItemNormal(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, int cap, int join,
                         double offset);
    CStyleLineItemNormal(COV_StyleLine* owner, const CStyleLineItemNormal& source);
    ~CStyleLineItemNormal() override;

    COV_StyleLineItem* Clone(COV_StyleLine* owner) override;
    void BindStyle(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    double GetWidth() override;
    void Reset() override;
    void ReleaseCache() override {}
    void Update() override;
    int GetCap() override { return m_cap; }
    int GetJoin() override { return m_join; }
    void SetCap(int cap) override { SetValue(m_cap, cap); }
    void SetJoin(int join) override { SetValue(m_join, join); }

    // Strokes the points with a pen of these values (the caller's points are not changed).
    static void Stroke(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour, double width, int cap,
                       int join, const CStyleLineTemplate& tmpl);

protected:
    void DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t colour, double factor) override;

    int m_cap;
    int m_join;
};

class CStyleLineItemHash : public CStyleLinePatternItem<COV_StyleLineItemHash, ov::PlacingOffsetShifts> {
public:
    CStyleLineItemHash(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, COV_StyleLine* hashStyle,
                       double angle, double hashWidth, double offset);
    CStyleLineItemHash(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, double offset);
    CStyleLineItemHash(COV_StyleLine* owner, CStyleLineItemHash& source);
    ~CStyleLineItemHash() override;

    COV_StyleLineItem* Clone(COV_StyleLine* owner) override;
    void BindStyle(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    double GetWidth() override;
    void Reset() override;
    void Update() override { UpdateOffsetFlag(); }
    double GetAngle() override { return m_angle; }
    double GetHashWidth() override { return m_hashWidth; }
    COV_StyleLine* GetLineStyle() override;
    void SetAngle(double angle) override { SetValue(m_angle, angle); }
    void SetHashWidth(double width) override { SetValue(m_hashWidth, width); }
    void SetLineStyle(COV_StyleLine* style) override;
    void SetLineStyleGuid(ov::GUID guid) override { m_pending = guid; }

    const ov::GUID& GetPendingGuid() const { return m_pending; }
    // The style the item holds, without a reference of its own; null when none.
    COV_StyleLine* PeekLineStyle() const { return m_hashStyle; }
    // Lets go of the style the item holds: how a set breaks up styles that only hold each other.
    void LetGoOfLineStyle() { Hold(nullptr); }

    // The ends of the mark centred at (x, y) on direction (ux, uy): length `width`, turned by
    // `angle` degrees from the line, each coordinate rounded half away from zero.
    static void MarkEnds(double x, double y, double ux, double uy, double width, double angle, ov::POINT ends[2]);

    // The kind of style the item places along the line.
    using PlacedStyle = COV_StyleLine;

protected:
    // Where the item keeps the style it places.
    PlacedStyle*& PlacedSlot() { return m_hashStyle; }
    // Holds the style without registering it or running Update.
    void Hold(COV_StyleLine* style);
    void ReplaceRemoved(Ckor_MemoryDC* dc);
    void DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t colour, double factor) override;

    double m_angle;
    double m_hashWidth;
    COV_StyleLine* m_hashStyle = nullptr;
    ov::GUID m_pending{};
};

class CStyleLineItemMarker : public CStyleLinePatternItem<COV_StyleLineItemMarker, ov::PlacingOffsetShifts> {
public:
    explicit CStyleLineItemMarker(COV_StyleLine* owner);
    CStyleLineItemMarker(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, double offset);
    CStyleLineItemMarker(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags,
                         COV_StyleMarker* markerStyle, double angle, double offset);
    CStyleLineItemMarker(COV_StyleLine* owner, CStyleLineItemMarker& source);
    ~CStyleLineItemMarker() override;

    COV_StyleLineItem* Clone(COV_StyleLine* owner) override;
    void BindStyle(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    double GetWidth() override;
    double GetExtent(double scale) override { return m_template.Length(scale) + width * scale / 2; }
    void Reset() override;
    void Update() override { UpdateOffsetFlag(); }
    double GetAngle() override { return m_angle; }
    COV_StyleMarker* GetMarkerStyle() override;
    void SetAngle(double angle) override { SetValue(m_angle, angle); }
    void SetMarkerStyle(COV_StyleMarker* style) override;
    void SetMarkerStyleGuid(ov::GUID guid) override { m_pending = guid; }

    const ov::GUID& GetPendingGuid() const { return m_pending; }
    // The marker's turn at a position on direction (ux, uy), in degrees.
    static double PlacementAngle(double ux, double uy, double itemAngle);

    // The kind of style the item places along the line.
    using PlacedStyle = COV_StyleMarker;

protected:
    // Where the item keeps the style it places.
    PlacedStyle*& PlacedSlot() { return m_markerStyle; }
    void Hold(COV_StyleMarker* style);
    void ReplaceRemoved(Ckor_MemoryDC* dc);
    void DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t colour, double factor) override;

    double m_angle = 0.0;
    COV_StyleMarker* m_markerStyle = nullptr;
    ov::GUID m_pending{};
};
