#pragma once
// The slots in which the parts of a style (polygon items, text backgrounds) hold the styles they
// refer to: a line, marker or polygon style of the owning style's set, with a reference.

#include <mutex>

#include "platform/Guid.h"
#include "styles/StyleObject.h"

namespace ov {

// What differs between the kinds a slot can hold: how a set finds one by GUID, the manager's
// default of the kind, and a style seen as the kind. The set and the manager are template
// arguments, so that this header needs neither.
template <class Style>
struct SlotKind;

template <>
struct SlotKind<COV_StyleLine> {
    template <class Set>
    static COV_StyleLine* Find(Set* set, GUID* guid) { return set->FindLine(guid); }
    template <class Manager>
    static COV_StyleLine* Default(Manager* manager) { return manager->GetDefaultStyleLine(); }
    static COV_StyleLine* Typed(COV_StyleObject* style) { return style->GetStyleLine(); }
};

template <>
struct SlotKind<COV_StyleMarker> {
    template <class Set>
    static COV_StyleMarker* Find(Set* set, GUID* guid) { return set->FindMarker(guid); }
    template <class Manager>
    static COV_StyleMarker* Default(Manager* manager) { return manager->GetDefaultStyleMarker(); }
    static COV_StyleMarker* Typed(COV_StyleObject* style) { return style->GetStyleMarker(); }
};

template <>
struct SlotKind<COV_StylePolygon> {
    template <class Set>
    static COV_StylePolygon* Find(Set* set, GUID* guid) { return set->FindPolygon(guid); }
    template <class Manager>
    static COV_StylePolygon* Default(Manager* manager) { return manager->GetDefaultStylePolygon(); }
    static COV_StylePolygon* Typed(COV_StyleObject* style) { return style->GetStylePolygon(); }
};

// The manager's default of the kind through a kernel context, with a reference; null without a
// manager or a default.
template <class Style>
Style* DefaultStyleOf(CKOR* kor)
{
    auto* manager = StyleManagerOf(kor);
    return manager ? SlotKind<Style>::Default(manager) : nullptr;
}

// The style a record named by `guid`, bound in the owning style's `set`: the set's own, else the
// manager's default of the kind registered in the set. `hold` takes the set's instance (null when
// the set gives none); nothing is held when neither is found.
template <class Style, class Set, class Hold>
void BindSlotStyle(Set* set, CKOR* kor, GUID* guid, Hold hold)
{
    Style* found = SlotKind<Style>::Find(set, guid);
    if (!found)
        if (auto* manager = StyleManagerOf(kor))
            found = SlotKind<Style>::Default(manager);
    if (found) {
        COV_StyleObject* answer = set->AddStyle(found);
        hold(answer ? SlotKind<Style>::Typed(answer) : nullptr);
        found->Release();
    }
}

// What the slot holds, with a reference for the caller; null when it holds nothing.
template <class Style>
Style* PeekSlotStyle(std::mutex& lock, Style* const& slot)
{
    std::lock_guard guard(lock);
    if (slot)
        slot->AddRef();
    return slot;
}

// Holds `style` in the slot (with a reference) and lets go of what the slot held, outside the
// lock: a last release takes the set's lock, which is never taken inside this one.
template <class Style>
void ReplaceSlotStyle(std::mutex& lock, Style*& slot, Style* style)
{
    if (style)
        style->AddRef();
    Style* old = nullptr;
    {
        std::lock_guard guard(lock);
        old = slot;
        slot = style;
    }
    if (old)
        old->Release();
}

// Holds what a part is given for the slot (null: nothing). With the owning style's `set`, the
// set registers it and the set's instance is held. A style not yet in a set holds it as given;
// the set that later takes the style in registers it with the copy it makes. A style that has
// left its set (`leftSet`) registers nothing there: the slot keeps what it holds, and false is
// returned. `typed` gives the set's answer as the slot's type.
template <class Style, class Set, class Typed>
bool HoldSlotStyle(std::mutex& lock, Style*& slot, Style* style, Set* set, bool leftSet, Typed typed)
{
    if (set) {
        COV_StyleObject* answer = style ? set->AddStyle(style) : nullptr;
        ReplaceSlotStyle(lock, slot, answer ? typed(answer) : nullptr);
        return true;
    }
    if (leftSet)
        return false;
    ReplaceSlotStyle(lock, slot, style);
    return true;
}

}  // namespace ov
