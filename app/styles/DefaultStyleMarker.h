#pragma once
// The built-in marker styles (the marker catalogue's and the style manager's default marker)
// and the built-in text styles. A built-in marker style holds ordinary kernel marker items; its
// item list cannot grow or be replaced through the marker interface, only through the append
// operations below. Text styles have no items: only the counting and the GUID change.

#include "BuiltInStyle.h"
#include "styles/StyleMarker.h"
#include "styles/StyleText.h"

class CDefaultStyleMarker : public ov::BuiltInStyle<CStyleMarker> {
public:
    explicit CDefaultStyleMarker(COV_StyleSet* set);
    CDefaultStyleMarker(COV_StyleSet* set, const char* name);
    // The kernel copy: the other style's state and a clone of each of its items.
    CDefaultStyleMarker(COV_StyleSet* set, const CStyleMarker& other);
    ~CDefaultStyleMarker() override;

    // --- Refused: the item list stays as it is ---
    COV_StyleMarkerItem* AddItem(COV_StyleMarkerItem*) override { return nullptr; }
    COV_StyleMarkerItem* CreateItem(uint32_t) override { return nullptr; }
    COV_StyleMarkerItemArrow* AddArrow(uint32_t, double, double, uint32_t, double, double, double) override
    {
        return nullptr;
    }
    COV_StyleMarkerItemCharacter* AddCharacter(int, const char*, uint32_t, double, double, uint32_t, double,
                                               double) override
    {
        return nullptr;
    }
    COV_StyleMarkerItemSimple* AddSimple(uint32_t, double, double, uint32_t, int, double, double) override
    {
        return nullptr;
    }
    void RemoveAll() override {}
    COV_StyleMarkerItem* ReplaceItem(int, COV_StyleMarkerItem*) override { return nullptr; }

    // --- Builders: kernel items at offset (0, 0), appended, then the style recomputed ---
    COV_StyleMarkerItemSimple* AppendSimple(uint32_t colour, double size, double angle, uint32_t flags, int shape);
    COV_StyleMarkerItemArrow* AppendArrow(uint32_t colour, double size, double angle, uint32_t flags, double ratio);
    COV_StyleMarkerItemCharacter* AppendCharacter(int code, const char* face, uint32_t colour, double size,
                                                  double angle, uint32_t flags);
    // An item of fixed values (kind 0 plain, 1 simple, 2 character, 3 arrow), appended without
    // recomputing the style; null for another kind.
    COV_StyleMarkerItem* CreateDefaultItem(int kind);
};

class CDefaultStyleText : public ov::BuiltInStyle<CStyleText> {
public:
    explicit CDefaultStyleText(COV_StyleSet* set);
    CDefaultStyleText(COV_StyleSet* set, const char* name);
    ~CDefaultStyleText() override;
};
