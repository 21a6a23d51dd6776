// The built-in style set.

#include "DefaultStyleSet.h"

#include <cassert>
#include <mutex>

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

COV_StyleObject* CDefaultStyleSet::Register(int kind, COV_StyleObject* style)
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

COV_StyleLine* CDefaultStyleSet::AddLine(COV_StyleLine* style)
{
    COV_StyleObject* added = Register(OV_STYLE_LINE, style);
    return added ? added->GetStyleLine() : nullptr;
}

COV_StyleMarker* CDefaultStyleSet::AddMarker(COV_StyleMarker* style)
{
    COV_StyleObject* added = Register(OV_STYLE_MARKER, style);
    return added ? added->GetStyleMarker() : nullptr;
}

COV_StylePolygon* CDefaultStyleSet::AddPolygon(COV_StylePolygon* style)
{
    COV_StyleObject* added = Register(OV_STYLE_POLYGON, style);
    return added ? added->GetStylePolygon() : nullptr;
}

COV_StyleText* CDefaultStyleSet::AddText(COV_StyleText* style)
{
    COV_StyleObject* added = Register(OV_STYLE_TEXT, style);
    return added ? added->GetStyleText() : nullptr;
}

COV_StyleObject* CDefaultStyleSet::AddStyle(COV_StyleObject* style)
{
    if (!style || !style->IsDefault())
        return nullptr;
    COV_StyleObject* added = nullptr;
    switch (style->GetKind()) {
    case OV_STYLE_LINE: added = AddLine(style->GetStyleLine()); break;
    case OV_STYLE_MARKER: added = AddMarker(style->GetStyleMarker()); break;
    case OV_STYLE_POLYGON: added = AddPolygon(style->GetStylePolygon()); break;
    case OV_STYLE_TEXT: added = AddText(style->GetStyleText()); break;
    default: break;
    }
    return added;
}

CDefaultStyleSet* CreateDefaultStyleSet(COV_ManagerVectorStyle*)
{
    auto* set = new CDefaultStyleSet("orv");
    try {
        FillDefaultMarkerStyles(set);
        FillDefaultLineStyles(set);
        FillDefaultPolygonStyles(set);
        FillDefaultTextStyles(set);
    } catch (...) {
        // No half-filled set is left behind.
        delete set;
        throw;
    }
    return set;
}
