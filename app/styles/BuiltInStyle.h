#pragma once
// What every built-in style changes in its kernel class: it says it is built-in, it keeps the
// count it was born with whatever AddRef and Release do, it never renews its GUID and it is
// never marked removed. Its owning set (the built-in set) ends it through Destroy.
//
// The kernel classes stay the bases, so a style copied into a kernel set (AddStyle there clones
// it) is a plain kernel style again: Clone is not replaced.

#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "styles/StyleSlot.h"

namespace ov {

template <class KernelStyle>
class BuiltInStyle : public KernelStyle {
public:
    using KernelStyle::KernelStyle;

    int AddRef() override { return this->GetRefCount(); }
    int Release() override { return this->GetRefCount(); }
    GUID* GetGuid(GUID* out) override
    {
        if (out)
            *out = this->StoredGuid();
        return out;
    }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}

    // Leaves the owning set (when it still has one) and deletes the style.
    void Destroy()
    {
        if (auto* set = dynamic_cast<CStyleSet*>(this->GetStyleSet()))
            set->DetachStyle(this);
        delete this;
    }
};

// Registers a new built-in style in its set. A set that does not keep the style itself (one
// that refuses it, or copies it) leaves it to nobody: it is ended here.
template <class Style>
void RegisterBuiltIn(COV_StyleSet* set, Style* style)
{
    COV_StyleObject* kept = set ? set->AddStyle(style) : nullptr;
    if (kept != static_cast<COV_StyleObject*>(style))
        style->Destroy();
}

// The set's instance of `style`, seen as its kind: null without a set or a style, or when the set
// refuses it. The built-in parts that refer to styles keep this instance without a reference.
template <class Style>
Style* SetInstanceOf(COV_StyleSet* set, Style* style)
{
    COV_StyleObject* answer = set && style ? set->AddStyle(style) : nullptr;
    return answer ? SlotKind<Style>::Typed(answer) : nullptr;
}

}  // namespace ov
