#pragma once
// The built-in polygon styles (the polygon catalogue's and the style manager's default polygon)
// and their fill items. The item list of a built-in polygon style cannot grow or be replaced
// through the polygon interface, and the outline, hatch line, fill marker and picture of a
// built-in fill item cannot be exchanged through the item interfaces; the program fills them
// through the append operations below.
//
// A built-in fill item registers the styles it refers to in the owning style's set and keeps
// the set's instance without a reference (the built-in set owns them all); its destructor
// clears those pointers before the kernel destructor, which would release them, runs.
//
// The tail word of the append operations becomes the item's flags, set after construction
// (every caller passes 0).

#include <mutex>

#include "BuiltInStyle.h"
#include "styles/StylePolygon.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleSlot.h"

namespace ov {

// What every built-in fill changes in its kernel item `Item`: the outline style is the owner
// set's instance, held without a reference and cleared before the kernel destructor runs, and the
// item interface cannot exchange it. The kernel item is made without outline and flags; the
// built-in's constructor adds them (SetOutline) once the styles it refers to are attached.
template <class Item>
class BuiltInPolygonFill : public Item {
public:
    using Item::Item;
    ~BuiltInPolygonFill() override { HoldUncounted<COV_StyleLine>(this->outlineStyle, nullptr); }

    void SetOutlineStyle(COV_StyleLine*) override {}
    void AttachOutlineStyle(COV_StyleLine* style) { AttachStyle(this->outlineStyle, style); }

protected:
    void SetOutline(uint32_t colour, double width, COV_StyleLine* style, uint32_t tail)
    {
        this->SetWidth(width);
        this->SetColor(colour);
        AttachOutlineStyle(style);
        this->SetFlags(tail);
    }
    // Keeps the owner set's instance of `style` in the slot: null without a set, without a style
    // or when the set refuses it. The pens are made again: the outline pen exists only while an
    // outline style is held.
    template <class Style>
    void AttachStyle(Style*& slot, Style* style)
    {
        HoldUncounted(slot, SetInstanceOf(this->OwnerSet(), style));
        this->CreatePen();
    }
    // Stores a style pointer without a reference, under the item's lock of its style pointers (a
    // paint thread may read them).
    template <class Style>
    void HoldUncounted(Style*& slot, Style* style)
    {
        std::lock_guard guard(this->StyleLock());
        slot = style;
    }
};

// A built-in line or marker fill: the style its pattern draws with is held as the outline is.
template <class Item>
class BuiltInPolygonPatternFill : public BuiltInPolygonFill<Item> {
public:
    using BuiltInPolygonFill<Item>::BuiltInPolygonFill;
    ~BuiltInPolygonPatternFill() override
    {
        this->template HoldUncounted<typename Item::PatternStyle>(this->m_patternStyle, nullptr);
    }

protected:
    void AttachPatternStyle(typename Item::PatternStyle* style) { this->AttachStyle(this->m_patternStyle, style); }
};

}  // namespace ov

class CDefaultStylePolygonItemSimple : public ov::BuiltInPolygonFill<CStylePolygonItemSimple> {
public:
    CDefaultStylePolygonItemSimple(COV_StylePolygon* owner, uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                   uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                                   uint32_t tail);
};

class CDefaultStylePolygonItemLine : public ov::BuiltInPolygonPatternFill<CStylePolygonItemLine> {
public:
    CDefaultStylePolygonItemLine(COV_StylePolygon* owner, uint32_t colour, double widthFactor, double angle,
                                 double offset, double spacing, COV_StyleLine* hatchStyle, uint32_t outlineColour,
                                 double outlineWidth, COV_StyleLine* outlineStyle, uint32_t tail);

    void SetLineStyle(COV_StyleLine*) override {}
};

class CDefaultStylePolygonItemMarker : public ov::BuiltInPolygonPatternFill<CStylePolygonItemMarker> {
public:
    CDefaultStylePolygonItemMarker(COV_StylePolygon* owner, uint32_t colour, double size, double angle,
                                   double offsetX, double offsetY, int gapX, int gapY, COV_StyleMarker* markerStyle,
                                   uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                                   uint32_t tail);

    void SetMarkerStyle(COV_StyleMarker*) override {}
};

class CDefaultStylePolygonItemGradient : public ov::BuiltInPolygonFill<CStylePolygonItemGradient> {
public:
    CDefaultStylePolygonItemGradient(COV_StylePolygon* owner, uint32_t startColour, uint32_t endColour, double angle,
                                     int mode, uint32_t outlineColour, double outlineWidth,
                                     COV_StyleLine* outlineStyle, uint32_t tail);
};

class CDefaultStylePolygonItemPicture : public ov::BuiltInPolygonFill<CStylePolygonItemPicture> {
public:
    // The picture is copied, as the kernel item copies it.
    CDefaultStylePolygonItemPicture(COV_StylePolygon* owner, CKOR* kor, const QImage* picture, double angle,
                                    double scaleX, double scaleY, uint32_t outlineColour, double outlineWidth,
                                    COV_StyleLine* outlineStyle, uint32_t tail);

    // Refused. The interface hands the picture over to the item, so a refused one is deleted
    // here rather than lost.
    void SetBitmap(QImage* picture) override;
    // Keeps a copy of the picture (null: none) when it is not the one held already.
    void AttachBitmap(const QImage* picture);
};

class CDefaultStylePolygon : public ov::BuiltInStyle<CStylePolygon> {
public:
    explicit CDefaultStylePolygon(COV_StyleSet* set);
    CDefaultStylePolygon(COV_StyleSet* set, const char* name);
    // The kernel copy: the other style's state and a clone of each of its items.
    CDefaultStylePolygon(COV_StyleSet* set, const CStylePolygon& other);
    ~CDefaultStylePolygon() override;

    // --- Refused: the item list stays as it is ---
    COV_StylePolygonItem* AddItem(COV_StylePolygonItem*) override { return nullptr; }
    COV_StylePolygonItem* CreateItem(CKOR*, int) override { return nullptr; }
    COV_StylePolygonItemGradient* AddGradient(uint32_t, uint32_t, double, int, uint32_t, double, COV_StyleLine*,
                                              uint32_t) override
    {
        return nullptr;
    }
    COV_StylePolygonItemLine* AddLine(uint32_t, double, double, double, double, COV_StyleLine*, uint32_t, double,
                                      COV_StyleLine*, uint32_t) override
    {
        return nullptr;
    }
    COV_StylePolygonItemMarker* AddMarker(uint32_t, double, double, double, double, int, int, COV_StyleMarker*,
                                          uint32_t, double, COV_StyleLine*, uint32_t) override
    {
        return nullptr;
    }
    COV_StylePolygonItemPicture* AddPicture(CKOR*, const QImage*, double, double, double, uint32_t, double,
                                            COV_StyleLine*, uint32_t) override
    {
        return nullptr;
    }
    COV_StylePolygonItemSimple* AddSimple(uint32_t, uint32_t, int, uint32_t, double, COV_StyleLine*,
                                          uint32_t) override
    {
        return nullptr;
    }
    void RemoveAll(bool) override {}
    COV_StylePolygonItem* ReplaceItem(int, COV_StylePolygonItem*) override { return nullptr; }

    // --- Builders: a built-in fill item, appended, then the style recomputed ---
    COV_StylePolygonItemSimple* AppendSimple(uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                             uint32_t outlineColour, double outlineWidth, COV_StyleLine* outlineStyle,
                                             uint32_t tail);
    COV_StylePolygonItemLine* AppendLine(uint32_t colour, double widthFactor, double angle, double offset,
                                         double spacing, COV_StyleLine* hatchStyle, uint32_t outlineColour,
                                         double outlineWidth, COV_StyleLine* outlineStyle, uint32_t tail);
    COV_StylePolygonItemGradient* AppendGradient(uint32_t startColour, uint32_t endColour, double angle, int mode,
                                                 uint32_t outlineColour, double outlineWidth,
                                                 COV_StyleLine* outlineStyle, uint32_t tail);
    // The last word is not used: the item's tail word is 0.
    COV_StylePolygonItemMarker* AppendMarker(uint32_t colour, double size, double angle, double offsetX,
                                             double offsetY, int gapX, int gapY, COV_StyleMarker* markerStyle,
                                             uint32_t outlineColour, double outlineWidth,
                                             COV_StyleLine* outlineStyle, uint32_t unused);
    COV_StylePolygonItemPicture* AppendPicture(CKOR* kor, const QImage* picture, double angle, double scaleX,
                                               double scaleY, uint32_t outlineColour, double outlineWidth,
                                               COV_StyleLine* outlineStyle, uint32_t unused);
    // An item of fixed values (kinds 0 to 5), appended without recomputing the style; null for
    // another kind. Kinds 0, 1 and 5 are kernel items; `kor` goes to a picture item.
    COV_StylePolygonItem* CreateDefaultItem(CKOR* kor, int kind);

private:
    template <class Item>
    Item* AppendBuilt(Item* item);
};
