// Built-in line styles, their items, line properties and end markers.

#include "DefaultStyleLine.h"

#include <new>

#include "styles/StyleSet.h"

namespace {

// The set of the style that owns a line item, or null.
COV_StyleSet* LineItemOwnerSet(COV_StyleLine* owner)
{
    return owner ? owner->GetStyleSet() : nullptr;
}

// The typed face of the set's instance of a style, or null (no set, nothing given or refused).
template <class Typed, class Face>
Typed* RegisterHeldStyle(COV_StyleSet* set, Typed* style, Face face)
{
    if (!set || !style)
        return nullptr;
    COV_StyleObject* answer = set->AddStyle(style);
    return answer ? face(answer) : nullptr;
}

COV_StyleMarker* MarkerFaceOf(COV_StyleObject* style)
{
    return style->GetStyleMarker();
}

COV_StyleLine* LineFaceOf(COV_StyleObject* style)
{
    return style->GetStyleLine();
}

}  // namespace

// --- End markers -----------------------------------------------------------------------------------

CDefaultLineMarker::CDefaultLineMarker(CStyleLineProperty* property)
    : CLineMarker(property)
{
}

CDefaultLineMarker::~CDefaultLineMarker()
{
    // The set owns the style: the kernel destructor must not release it.
    m_style = nullptr;
}

void CDefaultLineMarker::AttachMarkerStyle(COV_StyleMarker* style)
{
    // OwnerSet takes the owning line style with a reference and drops it again.
    m_style = RegisterHeldStyle(m_property ? m_property->OwnerSet() : nullptr, style, &MarkerFaceOf);
}

// --- Line property -----------------------------------------------------------------------------------

CDefaultStyleLineProperty::CDefaultStyleLineProperty(COV_StyleLineItem* item, double offset)
    : CStyleLineProperty(item, offset)
{
    // The kernel made plain end markers; a built-in property holds built-in ones.
    auto* start = new CDefaultLineMarker(this);
    CDefaultLineMarker* end = nullptr;
    try {
        end = new CDefaultLineMarker(this);
    } catch (...) {
        delete start;
        throw;
    }
    ReplaceMarkers(start, end);
}

// The kernel destructor deletes both markers; each clears its own pointer first.
CDefaultStyleLineProperty::~CDefaultStyleLineProperty() = default;

void CDefaultStyleLineProperty::SetStartMarkerStyle(COV_StyleMarker* style)
{
    static_cast<CDefaultLineMarker*>(m_start)->AttachMarkerStyle(style);
}

void CDefaultStyleLineProperty::SetEndMarkerStyle(COV_StyleMarker* style)
{
    static_cast<CDefaultLineMarker*>(m_end)->AttachMarkerStyle(style);
}

namespace {

// Puts a built-in property with the offset in place of the one the kernel constructor made.
template <class Item>
void ReplaceLineProperty(Item* item, CLinePropertySlot& slot, double offset)
{
    slot.Replace(new CDefaultStyleLineProperty(item, offset));
}

}  // namespace

// --- Dashed item -------------------------------------------------------------------------------------

CDefaultStyleLineItemNormal::CDefaultStyleLineItemNormal(COV_StyleLine* owner)
    : CDefaultStyleLineItemNormal(owner, 0, 1.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0)
{
}

CDefaultStyleLineItemNormal::CDefaultStyleLineItemNormal(COV_StyleLine* owner, uint32_t colour, double width,
                                                         uint32_t flags, int cap, int join, double offset)
    : CStyleLineItemNormal(owner, colour, width, flags, cap, join, offset)
{
    ReplaceLineProperty(this, m_property, offset);
    Update();
}

// The kernel destructor deletes the property, whose markers clear their pointers.
CDefaultStyleLineItemNormal::~CDefaultStyleLineItemNormal() = default;

CDefaultStyleLineProperty* CDefaultStyleLineItemNormal::GetProperty()
{
    return static_cast<CDefaultStyleLineProperty*>(m_property.get());
}

// --- Hash item ---------------------------------------------------------------------------------------

CDefaultStyleLineItemHash::CDefaultStyleLineItemHash(COV_StyleLine* owner, uint32_t colour, double width,
                                                     uint32_t flags, COV_StyleLine* hashStyle, double angle,
                                                     double markWidth, double offset)
    : CStyleLineItemHash(owner, colour, width, flags, offset)
{
    m_angle = angle;
    m_hashWidth = markWidth;
    ReplaceLineProperty(this, m_property, offset);
    AttachLineStyle(hashStyle);
    Update();
}

CDefaultStyleLineItemHash::~CDefaultStyleLineItemHash()
{
    m_hashStyle = nullptr;
}

void CDefaultStyleLineItemHash::AttachLineStyle(COV_StyleLine* style)
{
    m_hashStyle = RegisterHeldStyle(LineItemOwnerSet(m_owner), style, &LineFaceOf);
}

CDefaultStyleLineProperty* CDefaultStyleLineItemHash::GetProperty()
{
    return static_cast<CDefaultStyleLineProperty*>(m_property.get());
}

// --- Marker item -------------------------------------------------------------------------------------

CDefaultStyleLineItemMarker::CDefaultStyleLineItemMarker(COV_StyleLine* owner, uint32_t colour, double width,
                                                         uint32_t flags, COV_StyleMarker* markerStyle, double angle,
                                                         double offset)
    : CStyleLineItemMarker(owner, colour, width, flags, offset)
{
    m_angle = angle;
    ReplaceLineProperty(this, m_property, offset);
    AttachMarkerStyle(markerStyle);
    Update();
}

CDefaultStyleLineItemMarker::~CDefaultStyleLineItemMarker()
{
    m_markerStyle = nullptr;
}

void CDefaultStyleLineItemMarker::AttachMarkerStyle(COV_StyleMarker* style)
{
    m_markerStyle = RegisterHeldStyle(LineItemOwnerSet(m_owner), style, &MarkerFaceOf);
}

CDefaultStyleLineProperty* CDefaultStyleLineItemMarker::GetProperty()
{
    return static_cast<CDefaultStyleLineProperty*>(m_property.get());
}

// --- Line style --------------------------------------------------------------------------------------

CDefaultStyleLine::CDefaultStyleLine(COV_StyleSet* set)
    : BuiltInStyle(set)
{
}

CDefaultStyleLine::CDefaultStyleLine(COV_StyleSet* set, const char* name)
    : BuiltInStyle(set, name)
{
}

CDefaultStyleLine::~CDefaultStyleLine() = default;

bool CDefaultStyleLine::AppendItem(COV_StyleLineItem* item)
{
    if (!item || !Append(item))
        return false;
    Recalc();
    return true;
}

COV_StyleLineItemNormal* CDefaultStyleLine::AddItemNormal(uint32_t colour, double width, uint32_t flags, int cap,
                                                          int join, double offset)
{
    auto* item = new CDefaultStyleLineItemNormal(this, colour, width, flags, cap, join, offset);
    return AppendItem(item) ? item : nullptr;
}

COV_StyleLineItemSimple* CDefaultStyleLine::AddItemSimple(uint32_t colour, double width, uint32_t flags, int penStyle)
{
    auto* item = new CStyleLineItemSimple(this, colour, width, flags, penStyle);
    return AppendItem(item) ? item : nullptr;
}
