// The built-in style set.

#include "DefaultStyleSet.h"

#include <cassert>
#include <mutex>

#include "styles/DefaultStyleLine.h"
#include "styles/DefaultStyleMarker.h"
#include "styles/DefaultStylePolygon.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StyleObject.h"

CDefaultStyleSet::CDefaultStyleSet(const std::string& name)
    : CStyleSet(name)
{
}

CDefaultStyleSet::~CDefaultStyleSet()
{
    // Every style here is built-in and not counted: take each out of its table first, then end
    // it, whatever its users still hold. Texts first, then polygons, lines and markers, so that
    // no style outlives one it refers to while it still draws.
    std::lock_guard lock(Lock());
    for (int kind : {OV_STYLE_TEXT, OV_STYLE_POLYGON, OV_STYLE_LINE, OV_STYLE_MARKER}) {
        Table& table = *TableOf(kind);
        while (!table.styles.empty()) {
            COV_StyleObject* style = table.styles.front();
            EraseAt(table, 0);
            auto* kernel = dynamic_cast<CStyleObject*>(style);
            assert(kernel && kernel->IsDefault());
            if (!kernel)
                continue;
            kernel->SetStyleSet(nullptr);
            // The styles it refers to die in this same pass.
            kernel->SetSetTeardown(true);
            delete kernel;
        }
    }
}

int CDefaultStyleSet::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    if (buffer && read)
        return 0;
    return CStyleSet::Serialize(kor, buffer, read, param, length);
}

int64_t CDefaultStyleSet::SerializeVM(CKOR* kor, Ckor_VirtualMem* memory, int64_t offset, int read, int param)
{
    if (memory && read)
        return 0;
    return CStyleSet::SerializeVM(kor, memory, offset, read, param);
}

COV_StyleObject* CDefaultStyleSet::Import(int kind, COV_StyleObject* style)
{
    if (!style || !style->IsDefault() || style->GetKind() != kind)
        return nullptr;
    ov::GUID guid;
    style->GetGuid(&guid);
    std::lock_guard lock(Lock());
    Table& table = *TableOf(kind);
    const int at = FindIndex(table, guid);
    if (at >= 0)
        return table.styles[static_cast<size_t>(at)];
    return Append(kind, guid, style) ? style : nullptr;
}

void FillDefaultCatalogues(COV_StyleSet* set)
{
    FillDefaultMarkerStyles(set);
    FillDefaultLineStyles(set);
    FillDefaultPolygonStyles(set);
    FillDefaultTextStyles(set);
}

DefaultStyles AddDefaultStyles(CDefaultStyleSet* set)
{
    auto* line = new CDefaultStyleLine(set);
    if (COV_StyleLineItemNormal* item = line->AddItemNormal(0, 1.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0)) {
        item->GetTemplate()->SetScale(0.0f);
        item->GetTemplate()->SetPattern1(1e-9, 0.0);
    }
    auto* marker = new CDefaultStyleMarker(set);
    marker->AppendSimple(0, 7.0, 0.0, 0, 1);
    auto* polygon = new CDefaultStylePolygon(set);
    polygon->AppendSimple(0xFFFFFF, 0, -1, 0, 1.0, line, 0);
    auto* text = new CDefaultStyleText(set);
    text->SetAll(0, 10, "Arial Unicode MS", 0.0, 0.0, 0.0, 0, 1, 1);
    ov::RegisterBuiltIn(set, line);
    ov::RegisterBuiltIn(set, marker);
    ov::RegisterBuiltIn(set, polygon);
    ov::RegisterBuiltIn(set, text);
    return DefaultStyles{line, marker, polygon, text};
}

CDefaultStyleSet* CreateDefaultStyleSet(COV_ManagerVectorStyle*)
{
    auto* set = new CDefaultStyleSet("orv");
    try {
        FillDefaultCatalogues(set);
    } catch (...) {
        // No half-filled set is left behind.
        delete set;
        throw;
    }
    return set;
}
