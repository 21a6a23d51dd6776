#pragma once
// The built-in set as the style manager will hold it: the catalogues, then one unnamed default
// style of each kind as the last style of its kind, and a small manager that answers those
// defaults, behind an application the kernel reaches through its context.

#include <memory>

#include "FakeApp.h"
#include "LineStyleSupport.h"
#include "styles/DefaultStyleLine.h"
#include "styles/DefaultStyleMarker.h"
#include "styles/DefaultStylePolygon.h"
#include "styles/DefaultStyleSet.h"

namespace builtin {

// Deletes the built-in set through its destructor, as the style manager does.
struct SetDeleter {
    void operator()(CDefaultStyleSet* set) const { delete set; }
};
using SetPtr = std::unique_ptr<CDefaultStyleSet, SetDeleter>;

inline SetPtr MakeCatalogueSet()
{
    return SetPtr(CreateDefaultStyleSet(nullptr));
}

// The four defaults the manager appends to the built-in set at start-up.
inline void AddManagerDefaults(CDefaultStyleSet* set)
{
    AddDefaultStyles(set);
}

// Answers the built-in set's last style of each kind as its default.
class BuiltInManager : public FakeStyleManager {
public:
    explicit BuiltInManager(COV_StyleSet* builtIn)
        : FakeStyleManager("/nowhere/")
        , set(builtIn)
    {
    }
    COV_StyleLine* GetDefaultStyleLine() override { return set->GetLine(set->GetLineCount() - 1); }
    COV_StyleMarker* GetDefaultStyleMarker() override { return set->GetMarker(set->GetMarkerCount() - 1); }
    COV_StylePolygon* GetDefaultStylePolygon() override { return set->GetPolygon(set->GetPolygonCount() - 1); }
    COV_StyleText* GetDefaultStyleText() override { return set->GetText(set->GetTextCount() - 1); }
    COV_StyleSet* GetDefaultStyleSet() override { return set; }
    COV_StyleSet* set;
};

class BuiltInApp : public FakeApp {
public:
    explicit BuiltInApp(COV_StyleSet* builtIn)
        : manager(builtIn)
    {
    }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    BuiltInManager manager;
};

}  // namespace builtin
