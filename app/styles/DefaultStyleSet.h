#pragma once
// The built-in style set "orv": the four built-in catalogues and the style manager's four
// default styles. It is fixed: through the style-set interface nobody creates, removes or
// destroys its styles, it takes only built-in styles (and keeps them themselves, without a copy
// or a reference), and a stored set record read into it adds nothing. Only its owner, the style
// manager, ends it, through its destructor, which ends every style it holds.
//
// Positions in its tables are the order of registration; the catalogues and the format
// plug-ins refer to built-in styles of other kinds by those positions.

#include <string>

#include "styles/StyleSet.h"

class COV_ManagerVectorStyle;

class CDefaultStyleSet : public CStyleSet {
public:
    explicit CDefaultStyleSet(const std::string& name);
    ~CDefaultStyleSet() override;

    // --- Refused ---
    void Delete() override {}
    COV_StyleObject* CreateStyle(int) override { return nullptr; }
    COV_StyleObject* CreateStyleWithGuid(int, uint32_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void RemoveStyle(COV_StyleObject*) override {}
    void RemoveAllLines() override {}
    void RemoveAllMarkers() override {}
    void RemoveAllPolygons() override {}
    void RemoveAllTexts() override {}
    // Writing and sizing are the kernel's; reading answers 0 and adds nothing.
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    int64_t SerializeVM(CKOR* kor, Ckor_VirtualMem* memory, int64_t offset, int read, int param) override;

protected:
    // Built-in styles only: the style registered under the given style's GUID, or the given
    // style itself, now registered; null for a style that is not built-in.
    COV_StyleObject* Import(int kind, COV_StyleObject* style) override;
};

// The built-in set named "orv", filled with the marker, line, polygon and text catalogues in
// that order (each may refer to styles registered before it). The manager is not used.
CDefaultStyleSet* CreateDefaultStyleSet(COV_ManagerVectorStyle* manager);
// The four catalogues into `set`, in the order CreateDefaultStyleSet puts them.
void FillDefaultCatalogues(COV_StyleSet* set);

class CDefaultStyleLine;
class CDefaultStyleMarker;
class CDefaultStylePolygon;
class CDefaultStyleText;
// The four unnamed default styles the style manager appends to the built-in set after the
// catalogues, one of each kind, registered in the set.
struct DefaultStyles {
    CDefaultStyleLine* line;
    CDefaultStyleMarker* marker;
    CDefaultStylePolygon* polygon;
    CDefaultStyleText* text;
};
DefaultStyles AddDefaultStyles(CDefaultStyleSet* set);

// The catalogues, each appending its built-in styles to the set.
void FillDefaultMarkerStyles(COV_StyleSet* set);
void FillDefaultLineStyles(COV_StyleSet* set);
void FillDefaultPolygonStyles(COV_StyleSet* set);
void FillDefaultTextStyles(COV_StyleSet* set);
