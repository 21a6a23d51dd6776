#pragma once
// The built-in line styles: the line catalogue's styles and the style manager's default line
// style. The item list of a built-in line style cannot grow or be replaced through the line
// interface, and the styles its items refer to (hash lines, markers along the line, end
// markers) cannot be exchanged; the program fills them through the builder operations below.
//
// Styles that items refer to are registered in the owning style's set, and the item keeps the
// set's instance as a plain pointer: built-in styles count nothing, and the set ends them all.
// Each built-in holder clears its pointer before its kernel destructor runs, so the kernel never
// releases a style it did not take.

#include "BuiltInStyle.h"
#include "styles/StyleLine.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineProperty.h"

class CDefaultStyleLineProperty;

class CDefaultLineMarker : public CLineMarker {
public:
    explicit CDefaultLineMarker(CStyleLineProperty* property);
    ~CDefaultLineMarker() override;

    // Refused: the end marker's style stays.
    COV_StyleMarker* SetMarkerStyle(COV_StyleMarker*) override { return nullptr; }
    // Registers the style in the set of the line style that owns the marker's item and keeps
    // the set's instance; null clears. Without such a set nothing is kept.
    void AttachMarkerStyle(COV_StyleMarker* style);
};

class CDefaultStyleLineProperty : public CStyleLineProperty {
public:
    explicit CDefaultStyleLineProperty(COV_StyleLineItem* item, double offset = 0.0);
    ~CDefaultStyleLineProperty() override;

    void SetStartMarker(COV_StyleMarker*) override {}
    void SetEndMarker(COV_StyleMarker*) override {}

    void SetStartMarkerStyle(COV_StyleMarker* style);
    void SetEndMarkerStyle(COV_StyleMarker* style);
};

namespace ov {

// What every built-in line item changes in its kernel item `Item`: a built-in line property,
// whose end markers keep the set's instances of their styles, in place of the kernel's.
template <class Item>
class BuiltInLineItem : public Item {
public:
    using Item::Item;

    CDefaultStyleLineProperty* GetProperty() { return static_cast<CDefaultStyleLineProperty*>(this->m_property.get()); }

protected:
    // Puts a built-in property with the offset in place of the one the kernel constructor made.
    void UseBuiltInProperty(double offset) { this->m_property.Replace(new CDefaultStyleLineProperty(this, offset)); }
};

// A built-in hash or marker item: the style it places along the line is the owner set's
// instance, kept without a reference and cleared before the kernel destructor, which would
// release it, runs; the item interface cannot exchange it.
template <class Item>
class BuiltInPlacingLineItem : public BuiltInLineItem<Item> {
public:
    using Style = typename Item::PlacedStyle;

    ~BuiltInPlacingLineItem() override { this->PlacedSlot() = nullptr; }

    // Registers the style in the set of the owning line style and keeps the set's instance; null,
    // no such set or a refusal leaves none.
    void AttachPlacedStyle(Style* style)
    {
        this->PlacedSlot() = SetInstanceOf(this->m_owner ? this->m_owner->GetStyleSet() : nullptr, style);
    }

protected:
    BuiltInPlacingLineItem(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, double offset)
        : BuiltInLineItem<Item>(owner, colour, width, flags, offset)
    {
    }
    // What the built-in's constructor ends with, once its own values are set: the built-in
    // property, the placed style, and Update.
    void Complete(double offset, Style* style)
    {
        this->UseBuiltInProperty(offset);
        AttachPlacedStyle(style);
        this->Update();
    }
};

}  // namespace ov

class CDefaultStyleLineItemNormal : public ov::BuiltInLineItem<CStyleLineItemNormal> {
public:
    explicit CDefaultStyleLineItemNormal(COV_StyleLine* owner);
    CDefaultStyleLineItemNormal(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags, int cap, int join,
                                double offset);
    ~CDefaultStyleLineItemNormal() override;
};

class CDefaultStyleLineItemHash : public ov::BuiltInPlacingLineItem<CStyleLineItemHash> {
public:
    CDefaultStyleLineItemHash(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags,
                              COV_StyleLine* hashStyle, double angle, double markWidth, double offset);

    // Refused: the hash line style stays.
    void SetLineStyle(COV_StyleLine*) override {}
};

class CDefaultStyleLineItemMarker : public ov::BuiltInPlacingLineItem<CStyleLineItemMarker> {
public:
    CDefaultStyleLineItemMarker(COV_StyleLine* owner, uint32_t colour, double width, uint32_t flags,
                                COV_StyleMarker* markerStyle, double angle, double offset);

    // Refused: the marker style stays.
    void SetMarkerStyle(COV_StyleMarker*) override {}
};

class CDefaultStyleLine : public ov::BuiltInStyle<CStyleLine> {
public:
    explicit CDefaultStyleLine(COV_StyleSet* set);
    CDefaultStyleLine(COV_StyleSet* set, const char* name);
    ~CDefaultStyleLine() override;

    // --- Refused: the item list stays as it is ---
    COV_StyleLineItem* AddItem(COV_StyleLineItem*) override { return nullptr; }
    COV_StyleLineItem* CreateItem(int) override { return nullptr; }
    COV_StyleLineItemHash* AddHash(uint32_t, double, uint32_t, COV_StyleLine*, double, double, double) override
    {
        return nullptr;
    }
    COV_StyleLineItemMarker* AddMarker(uint32_t, double, uint32_t, COV_StyleMarker*, double, double) override
    {
        return nullptr;
    }
    COV_StyleLineItemNormal* AddNormal(uint32_t, double, uint32_t, int, int, double) override { return nullptr; }
    COV_StyleLineItemSimple* AddSimple(uint32_t, double, uint32_t, int) override { return nullptr; }
    void RemoveAll(bool) override {}
    COV_StyleLineItem* ReplaceItem(int, COV_StyleLineItem*) override { return nullptr; }

    // --- Builders ---
    // Appends an item made for this style (the style owns it) and recomputes width and colour;
    // false when memory ran out (the item is then destroyed).
    bool AppendItem(COV_StyleLineItem* item);
    COV_StyleLineItemNormal* AddItemNormal(uint32_t colour, double width, uint32_t flags, int cap, int join,
                                           double offset);
    COV_StyleLineItemSimple* AddItemSimple(uint32_t colour, double width, uint32_t flags, int penStyle);
};
