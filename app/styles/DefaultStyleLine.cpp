// Built-in line styles, their items, line properties and end markers.

#include "DefaultStyleLine.h"

#include <new>

#include "styles/StyleSet.h"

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

// The previous pointer is simply overwritten: no reference was counted for it, so there is none to
// release.
void CDefaultLineMarker::AttachMarkerStyle(COV_StyleMarker* style)
{
    // OwnerSet takes the owning line style with a reference and drops it again.
    m_style = ov::SetInstanceOf(m_property ? m_property->OwnerSet() : nullptr, style);
}

// --- Line property -----------------------------------------------------------------------------------

CDefaultStyleLineProperty::CDefaultStyleLineProperty(COV_StyleLineItem* item, double offset)
    : CStyleLineProperty(item, offset)
{
    // The kernel made plain end markers; a built-in property holds built-in ones.
    auto* start = new CDefaultLineMarker(this);
    // Declared outside the try block because it is still needed after it.
    CDefaultLineMarker* end = nullptr;
    // Until ReplaceMarkers runs, nothing but the local pointer holds the start marker. If making
    // the end marker throws, the start marker has to be deleted here or it would leak.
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

// The cast relies on the constructor, which put a CDefaultLineMarker in both slots. A plain kernel
// marker placed there later would make it undefined behaviour. The same holds for the end marker.
void CDefaultStyleLineProperty::SetStartMarkerStyle(COV_StyleMarker* style)
{
    static_cast<CDefaultLineMarker*>(m_start)->AttachMarkerStyle(style);
}

void CDefaultStyleLineProperty::SetEndMarkerStyle(COV_StyleMarker* style)
{
    static_cast<CDefaultLineMarker*>(m_end)->AttachMarkerStyle(style);
}

// --- Dashed item -------------------------------------------------------------------------------------

CDefaultStyleLineItemNormal::CDefaultStyleLineItemNormal(COV_StyleLine* owner)
    : CDefaultStyleLineItemNormal(owner, 0, 1.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0)
{
}

// The short constructor delegates here with black, width 1.0, round cap and join, and no offset.
CDefaultStyleLineItemNormal::CDefaultStyleLineItemNormal(COV_StyleLine* owner, uint32_t colour, double width,
                                                         uint32_t flags, int cap, int join, double offset)
    : BuiltInLineItem(owner, colour, width, flags, cap, join, offset)
{
    // The property made by the kernel constructor is discarded here, so the offset has to be
    // passed a second time.
    UseBuiltInProperty(offset);
    // Comes last so that it works on the built-in property and not on the one just replaced.
    Update();
}

// The kernel destructor deletes the property, whose markers clear their pointers.
CDefaultStyleLineItemNormal::~CDefaultStyleLineItemNormal() = default;

// --- Hash item ---------------------------------------------------------------------------------------

CDefaultStyleLineItemHash::CDefaultStyleLineItemHash(COV_StyleLine* owner, uint32_t colour, double width,
                                                     uint32_t flags, COV_StyleLine* hashStyle, double angle,
                                                     double markWidth, double offset)
    : BuiltInPlacingLineItem(owner, colour, width, flags, offset)
{
    // The base constructor takes neither the angle nor the mark width. Both must be set before
    // Complete, because that ends with Update.
    m_angle = angle;
    m_hashWidth = markWidth;
    Complete(offset, hashStyle);
}

// --- Marker item -------------------------------------------------------------------------------------

CDefaultStyleLineItemMarker::CDefaultStyleLineItemMarker(COV_StyleLine* owner, uint32_t colour, double width,
                                                         uint32_t flags, COV_StyleMarker* markerStyle, double angle,
                                                         double offset)
    : BuiltInPlacingLineItem(owner, colour, width, flags, offset)
{
    // Set ahead of Complete for the same reason as in the hash item.
    m_angle = angle;
    Complete(offset, markerStyle);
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
    // A null item is turned away before Append sees it, so callers get false in both cases. When
    // Append fails the item is already gone, and the caller must not delete it.
    if (!item || !Append(item))
        return false;
    Recalc();
    return true;
}

COV_StyleLineItemNormal* CDefaultStyleLine::AddItemNormal(uint32_t colour, double width, uint32_t flags, int cap,
                                                          int join, double offset)
{
    auto* item = new CDefaultStyleLineItemNormal(this, colour, width, flags, cap, join, offset);
    // The result is a borrowed pointer, since the style owns the item. After a failure it would
    // dangle, so null is returned instead.
    return AppendItem(item) ? item : nullptr;
}

COV_StyleLineItemSimple* CDefaultStyleLine::AddItemSimple(uint32_t colour, double width, uint32_t flags, int penStyle)
{
    // A plain kernel item is enough here: its arguments name no other style, so there is no
    // uncounted pointer to clear.
    auto* item = new CStyleLineItemSimple(this, colour, width, flags, penStyle);
    return AppendItem(item) ? item : nullptr;
}
