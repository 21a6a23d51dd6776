// Built-in polygon styles and their fill items.

#include "DefaultStylePolygon.h"

#include <QImage>

#include <new>

// --- Solid and hatch fill ----------------------------------------------------------------------------

CDefaultStylePolygonItemSimple::CDefaultStylePolygonItemSimple(COV_StylePolygon* owner, uint32_t fillColour,
                                                               uint32_t hatchColour, int hatchStyle,
                                                               uint32_t outlineColour, double outlineWidth,
                                                               COV_StyleLine* outline, uint32_t tail)
    : BuiltInPolygonFill(owner, fillColour, hatchColour, hatchStyle, 0, 0.0, nullptr, 0)
{
    // The base constructor got an empty outline (colour 0, width 0.0, null style, flags 0), so the
    // first style the outline slot can hold is the set's uncounted instance, which is what the
    // destructor expects to clear. Passing the outline to the base instead would bypass that
    // lookup.
    SetOutline(outlineColour, outlineWidth, outline, tail);
}

// --- Line hatch --------------------------------------------------------------------------------------

CDefaultStylePolygonItemLine::CDefaultStylePolygonItemLine(COV_StylePolygon* owner, uint32_t colour,
                                                           double widthFactor, double angle, double offset,
                                                           double spacing, COV_StyleLine* hatchStyle,
                                                           uint32_t outlineColour, double outlineWidth,
                                                           COV_StyleLine* outline, uint32_t tail)
    : BuiltInPolygonPatternFill(owner, colour, widthFactor, angle, offset, spacing, nullptr, 0, 0.0, nullptr, 0)
{
    // The base received null in place of the hatch style; this call puts the owner set's instance
    // into the pattern slot and remakes the pens. It comes before SetOutline so that the flags,
    // which SetOutline writes last, are set on an item whose styles are both in place. A null
    // hatch style leaves the slot null.
    AttachPatternStyle(hatchStyle);
    SetOutline(outlineColour, outlineWidth, outline, tail);
}

// --- Marker fill -------------------------------------------------------------------------------------

CDefaultStylePolygonItemMarker::CDefaultStylePolygonItemMarker(COV_StylePolygon* owner, uint32_t colour, double size,
                                                               double angle, double offsetX, double offsetY, int gapX,
                                                               int gapY, COV_StyleMarker* markerStyle,
                                                               uint32_t outlineColour, double outlineWidth,
                                                               COV_StyleLine* outline, uint32_t tail)
    : BuiltInPolygonPatternFill(owner, colour, size, angle, offsetX, offsetY, gapX, gapY, nullptr, 0, 0.0, nullptr,
                                0)
{
    // Same order as in the line hatch: pattern style, then outline, then flags. Here the slot
    // takes a marker style, looked up in the same owner set as the outline's line style.
    AttachPatternStyle(markerStyle);
    SetOutline(outlineColour, outlineWidth, outline, tail);
}

// --- Gradient ----------------------------------------------------------------------------------------

CDefaultStylePolygonItemGradient::CDefaultStylePolygonItemGradient(COV_StylePolygon* owner, uint32_t startColour,
                                                                   uint32_t endColour, double angle, int mode,
                                                                   uint32_t outlineColour, double outlineWidth,
                                                                   COV_StyleLine* outline, uint32_t tail)
    : BuiltInPolygonFill(owner, startColour, endColour, angle, mode, 0, 0.0, nullptr, 0)
{
    SetOutline(outlineColour, outlineWidth, outline, tail);
}

// --- Picture fill ------------------------------------------------------------------------------------

CDefaultStylePolygonItemPicture::CDefaultStylePolygonItemPicture(COV_StylePolygon* owner, CKOR* kor,
                                                                 const QImage* picture, double angle, double scaleX,
                                                                 double scaleY, uint32_t outlineColour,
                                                                 double outlineWidth, COV_StyleLine* outline,
                                                                 uint32_t tail)
    : BuiltInPolygonFill(owner, kor, picture, angle, scaleX, scaleY, 0, 0.0, nullptr, 0)
{
    // Only the outline needs adding here: the picture went straight through the base constructor,
    // without passing AttachBitmap.
    SetOutline(outlineColour, outlineWidth, outline, tail);
}

// Ownership of the argument ends here in every case but one: when the caller passes the picture
// the item already holds, deleting it would leave the item with a dangling pointer. Null is
// harmless and does not clear the held picture.
void CDefaultStylePolygonItemPicture::SetBitmap(QImage* picture)
{
    if (picture != GetBitmap())
        delete picture;
}

void CDefaultStylePolygonItemPicture::AttachBitmap(const QImage* picture)
{
    // Compares pointers, not pixels: an equal image at another address is copied again. Null while
    // no picture is held also stops here.
    if (picture == GetBitmap())
        return;
    QImage* copy = nullptr;
    // The copy stays null for a null pointer, for an empty QImage and when DeviceForm yields a
    // null image; in all three cases the item ends up without a picture.
    if (picture && !picture->isNull()) {
        const QImage device = DeviceForm(*picture);
        if (!device.isNull())
            copy = new QImage(device);
    }
    // The class qualification is essential. An unqualified call would reach the override above,
    // which would see a pointer other than the held one, delete the new copy and leave the old
    // picture in place. The caller's image is untouched, since only the heap copy is handed over.
    CStylePolygonItemPicture::SetBitmap(copy);
}

// --- Polygon style -----------------------------------------------------------------------------------

CDefaultStylePolygon::CDefaultStylePolygon(COV_StyleSet* set)
    : BuiltInStyle(set)
{
}

CDefaultStylePolygon::CDefaultStylePolygon(COV_StyleSet* set, const char* name)
    : BuiltInStyle(set, name)
{
}

CDefaultStylePolygon::CDefaultStylePolygon(COV_StyleSet* set, const CStylePolygon& other)
    : BuiltInStyle(set, other)
{
}

// When the built-in set ends this style, it has already called SetStyleSet(nullptr), so
// destruction must not depend on the set. The built-in fill items comply: their destructors only
// null their own style slots under the item's lock.
CDefaultStylePolygon::~CDefaultStylePolygon() = default;

// Common tail of the Append operations. It keeps the concrete item type, so each builder can
// return its own interface without a cast, and it turns a failed append into null so that no
// caller sees a destroyed item.
template <class Item>
Item* CDefaultStylePolygon::AppendBuilt(Item* item)
{
    // A failed append has destroyed the item.
    if (!item || !Append(item))
        return nullptr;
    // Runs once per appended item and only after success; a style built from three fills is
    // recomputed three times.
    Recalc();
    return item;
}

COV_StylePolygonItemSimple* CDefaultStylePolygon::AppendSimple(uint32_t fillColour, uint32_t hatchColour,
                                                               int hatchStyle, uint32_t outlineColour,
                                                               double outlineWidth, COV_StyleLine* outlineStyle,
                                                               uint32_t tail)
{
    // The item is given this style as its owner because its constructor already needs the owner's
    // set to attach the outline. AddDefaultStyles, for example, passes (0xFFFFFF, 0, -1, 0, 1.0,
    // line, 0): fill 0xFFFFFF, hatch colour 0, hatch style -1, and an outline of colour 0 and
    // width 1.0 drawn with that line style.
    return AppendBuilt(new CDefaultStylePolygonItemSimple(this, fillColour, hatchColour, hatchStyle, outlineColour,
                                                          outlineWidth, outlineStyle, tail));
}

COV_StylePolygonItemLine* CDefaultStylePolygon::AppendLine(uint32_t colour, double widthFactor, double angle,
                                                           double offset, double spacing, COV_StyleLine* hatchStyle,
                                                           uint32_t outlineColour, double outlineWidth,
                                                           COV_StyleLine* outlineStyle, uint32_t tail)
{
    return AppendBuilt(new CDefaultStylePolygonItemLine(this, colour, widthFactor, angle, offset, spacing, hatchStyle,
                                                        outlineColour, outlineWidth, outlineStyle, tail));
}

COV_StylePolygonItemGradient* CDefaultStylePolygon::AppendGradient(uint32_t startColour, uint32_t endColour,
                                                                   double angle, int mode, uint32_t outlineColour,
                                                                   double outlineWidth, COV_StyleLine* outlineStyle,
                                                                   uint32_t tail)
{
    return AppendBuilt(new CDefaultStylePolygonItemGradient(this, startColour, endColour, angle, mode, outlineColour,
                                                            outlineWidth, outlineStyle, tail));
}

COV_StylePolygonItemMarker* CDefaultStylePolygon::AppendMarker(uint32_t colour, double size, double angle,
                                                               double offsetX, double offsetY, int gapX, int gapY,
                                                               COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                               double outlineWidth, COV_StyleLine* outlineStyle,
                                                               uint32_t)
{
    return AppendBuilt(new CDefaultStylePolygonItemMarker(this, colour, size, angle, offsetX, offsetY, gapX, gapY,
                                                          markerStyle, outlineColour, outlineWidth, outlineStyle, 0));
}

COV_StylePolygonItemPicture* CDefaultStylePolygon::AppendPicture(CKOR* kor, const QImage* picture, double angle,
                                                                 double scaleX, double scaleY,
                                                                 uint32_t outlineColour, double outlineWidth,
                                                                 COV_StyleLine* outlineStyle, uint32_t)
{
    return AppendBuilt(new CDefaultStylePolygonItemPicture(this, kor, picture, angle, scaleX, scaleY, outlineColour,
                                                           outlineWidth, outlineStyle, 0));
}

COV_StylePolygonItem* CDefaultStylePolygon::CreateDefaultItem(CKOR* kor, int kind)
{
    // Held by the base interface because the cases create unrelated concrete types, both kernel
    // and built-in.
    COV_StylePolygonItem* item = nullptr;
    switch (kind) {
    case OV_POLYGON_ITEM_PLAIN: item = new CStylePolygonItem(this, OV_POLYGON_ITEM_PLAIN); break;
    case OV_POLYGON_ITEM_SIMPLE:
        // The same fill and hatch values as the style manager's default polygon, but with outline
        // width 0.0 and no outline style.
        item = new CStylePolygonItemSimple(this, 0xFFFFFF, 0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_LINE:
        // With both style pointers null, the attach steps in the constructor leave both slots
        // empty.
        item = new CDefaultStylePolygonItemLine(this, 0, 0.0, 0.0, 0.0, 0.0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_MARKER:
        item = new CDefaultStylePolygonItemMarker(this, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_GRADIENT:
        item = new CDefaultStylePolygonItemGradient(this, 0xFFFFFF, 0, 0.0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_PICTURE:
        // Starts without a picture and with both scales at 1.0, not 0.0 like the other measures.
        item = new CStylePolygonItemPicture(this, kor, nullptr, 0.0, 1.0, 1.0, 0, 0.0, nullptr, 0);
        break;
    // Leaves before Append, so an unknown kind neither allocates anything nor changes the item
    // list.
    default: return nullptr;
    }
    // Unlike AppendBuilt, this does not call Recalc, so a caller that needs the style's derived
    // state must recompute it afterwards. Append is tested first because a failure has destroyed
    // the item, and its pointer must not be returned.
    return Append(item) ? item : nullptr;
}
