#pragma once
// The slots in which the parts of a style (polygon items, text backgrounds) hold the styles they
// refer to: a line, marker or polygon style of the owning style's set, with a reference.

#include <mutex>

class COV_StyleObject;

namespace ov {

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
