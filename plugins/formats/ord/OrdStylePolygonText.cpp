// Polygon and text style records: the fill items (a picture fill carries its picture as DIB
// rows), the text properties with their background, and the copies between records and kernel
// styles.

#include <cstring>

#include "OrdStyles.h"
#include "platform/Cp1251.h"
#include "platform/Dib.h"
#include "styles/StylePolygon.h"
#include "styles/StylePolygonItem.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"
#include "styles/StyleTextBackground.h"

namespace {

// Carries polygon and text styles between the kernel's objects and the records of a style section.
// On writing, a FromKernel function copies a style into a record, StyleRecordSize counts its bytes
// and WriteStyleRecord puts them out; the section writer compares the two numbers, so they must
// agree for every record. On reading, a Parse function fills a record from bytes, and a Make
// function clears that kind in the set and creates its styles anew from the records. References to
// other styles travel as GUIDs and are bound only after the sections have been read.
std::unique_ptr<CORD_VectorStylePolygonItem> NewFillItem(uint32_t type)
{
    // A fill type is known in three places that must stay in step: this table for reading, the
    // switch of PolygonStyleFromKernel and the switch of MakePolygonStyles. A type missing here
    // gives null.
    switch (type) {
    case ORD_FILL_ITEM_GRADIENT: return std::make_unique<CORD_VectorStylePolygonItemGradient>();
    case ORD_FILL_ITEM_LINE: return std::make_unique<CORD_VectorStylePolygonItemLine>();
    case ORD_FILL_ITEM_MARKER: return std::make_unique<CORD_VectorStylePolygonItemMarker>();
    case ORD_FILL_ITEM_PICTURE: return std::make_unique<CORD_VectorStylePolygonItemPicture>();
    case ORD_FILL_ITEM_SIMPLE: return std::make_unique<CORD_VectorStylePolygonItemSimple>();
    default: return nullptr;
    }
}

// Makes the empty background that ParseTextStyle then fills. Null for an unknown type is a normal
// result there, not a failure of the record.
std::unique_ptr<CORD_VectorStyleTextBgrd> NewTextBackground(uint32_t type)
{
    switch (type) {
    case ORD_TEXT_BGRD_MARKER: return std::make_unique<CORD_VectorStyleTextBgrdMarker>();
    case ORD_TEXT_BGRD_POLYGON: return std::make_unique<CORD_VectorStyleTextBgrdPolygon>();
    default: return nullptr;
    }
}

// Gives one of the GUID's four 32-bit words; i must be 0 to 3, as nothing checks it.
uint32_t WordsOf(const ov::GUID& guid, int i)
{
    uint32_t words[4];
    CStyleObject::GuidToWords(guid, words);
    return words[i];
}

// Expands to the four word arguments that the kernel's GUID setters take. The argument is
// evaluated four times, so it must be a plain value without side effects.
#define ORD_GUID_WORDS(g) WordsOf(g, 0), WordsOf(g, 1), WordsOf(g, 2), WordsOf(g, 3)

// A stored picture: its 24-byte description and rows as an ARGB32 image, on the terms the
// kernel's own polygon records take; a null image otherwise. 32-bit rows are taken as they lie
// (B, G, R, then a fourth byte that the platform's bitmaps never used as alpha: the picture is
// opaque), older depths through the kernel's row decoder.
QImage DecodeStoredPicture(const uint8_t* description, const uint8_t* rows, size_t available)
{
    return CStylePolygonItemPicture::DecodeRows(description, rows, available);
}

}  // namespace

// ---- fill items --------------------------------------------------------------------------------

void CORD_VectorStylePolygonItemPicture::SetPicture(const QImage* source)
{
    // A null pointer leaves the present picture as it is, while a null image removes it. The
    // item's own picture has to be turned away here, because the next step clears it before the
    // source is read.
    if (!source || source == &picture)
        return;
    picture = QImage();
    if (source->isNull())
        return;
    // GetSize and Write count four bytes for each pixel, so whatever the source's format the
    // picture is kept as ARGB32.
    picture = source->convertToFormat(QImage::Format_ARGB32);
}

// Must give exactly what Write returns on success. A 16 by 8 picture adds 4 for the length word,
// 24 for the description and 4 * 16 * 8 = 512 for the rows, 540 bytes on top of the fields.
uint32_t CORD_VectorStylePolygonItemPicture::GetSize() const
{
    uint32_t fixed = 0;
    // The same Visit drives the size here, the output in Write and the input in Read, so a field
    // added to it enters all three in the same order.
    Visit(*this, ORD_FIELD_SIZE{fixed});
    // The length word.
    fixed += 4;
    if (!HasPicture())
        return fixed;
    return fixed + kOrdBitmapSize + 4u * static_cast<uint32_t>(picture.width()) *
        static_cast<uint32_t>(picture.height());
}

// Goes out in two parts, the fields and then the length word with the picture. Returns 0 only if
// the fields fail; a failure in the second part gives a total short of GetSize, which the section
// writer notices.
uint32_t CORD_VectorStylePolygonItemPicture::Write(OrdOutput& out) const
{
    std::vector<uint8_t> head;
    ov::ByteWriter h(head);
    Visit(*this, ORD_FIELD_PUT{h});
    const uint32_t fixed = WriteStylePart(out, head);
    if (fixed == 0)
        return 0;
    std::vector<uint8_t> rest;
    ov::ByteWriter w(rest);
    if (!HasPicture()) {
        // Without a picture the length word is still written, as 0, because Read takes it in every
        // case.
        w.U32(0);
        return fixed + WriteStylePart(out, rest);
    }
    // 32 bits per pixel, rows bottom-up, each pixel B, G, R, A as an ARGB32 image lies in memory.
    const int width = picture.width();
    const int height = picture.height();
    const uint32_t rowBytes = 4u * static_cast<uint32_t>(width);
    // The length covers the description and the rows but not itself: for 16 by 8 pixels a row has
    // 64 bytes and the word holds 24 + 64 * 8 = 536.
    w.U32(kOrdBitmapSize + rowBytes * static_cast<uint32_t>(height));
    // The description is four 32-bit words, two 16-bit ones and a last 32-bit one, 16 + 4 + 4 = 24
    // bytes. Its size must stay kOrdBitmapSize, since Read looks for the rows right behind it.
    w.I32(0);
    w.I32(width);
    w.I32(height);
    w.I32(static_cast<int32_t>(rowBytes));
    w.U16(1);
    w.U16(32);
    w.U32(0);
    // Rows need no padding: at four bytes a pixel their length is a multiple of four for any
    // width.
    for (int y = height - 1; y >= 0; --y)
        w.WriteBytes(picture.constScanLine(y), rowBytes);
    return fixed + WriteStylePart(out, rest);
}

bool CORD_VectorStylePolygonItemPicture::Read(ov::ByteReader& in)
{
    Visit(*this, ORD_FIELD_GET{in});
    const uint32_t length = in.U32();
    // Cleared before the first check, so an item that is read again never keeps its former
    // picture, even when the read fails.
    picture = QImage();
    if (!in.Ok())
        return false;
    if (length == 0)
        return true;
    // L covers the description and the rows; what it does not hold ends the section.
    if (length < kOrdBitmapSize || !in.Has(length))
        return false;
    // The whole block is taken before decoding, which leaves the reader at the next item whatever
    // the rows hold. A picture that cannot be decoded gives a null image and the item still counts
    // as read. The check above also keeps the subtraction of kOrdBitmapSize from wrapping below
    // zero.
    const uint8_t* block = in.Take(length);
    picture = DecodeStoredPicture(block, block + kOrdBitmapSize, length - kOrdBitmapSize);
    return true;
}

// ---- polygon style records ---------------------------------------------------------------------

std::unique_ptr<ORD_POLYGON_STYLE> PolygonStyleFromKernel(COV_StylePolygon* style)
{
    auto record = std::make_unique<ORD_POLYGON_STYLE>();
    StyleHeaderFromKernel(style, &record->header);
    const int count = style->GetItemCount();
    for (int i = 0; i < count; ++i) {
        COV_StylePolygonItem* item = style->GetItem(i);
        if (!item)
            continue;
        std::unique_ptr<CORD_VectorStylePolygonItem> r;
        // The kernel's item types have constants of their own; the class made in each case is what
        // settles the type that goes to the file.
        switch (item->GetType()) {
        case OV_POLYGON_ITEM_SIMPLE:
            if (COV_StylePolygonItemSimple* k = item->GetSimpleItem()) {
                auto s = std::make_unique<CORD_VectorStylePolygonItemSimple>();
                s->fillColour = k->GetFillColor();
                s->backColour = k->GetHatchColor();
                s->hatchStyle = k->GetHatchStyle();
                r = std::move(s);
            }
            break;
        case OV_POLYGON_ITEM_LINE:
            if (COV_StylePolygonItemLine* k = item->GetLineItem()) {
                auto l = std::make_unique<CORD_VectorStylePolygonItemLine>();
                l->colour = k->GetLineColor();
                l->lineWidth = k->GetLineWidth();
                l->angle = k->GetAngle();
                l->offset = k->GetOffset();
                l->spacing = k->GetSpacing();
                // TakeStyleGuid releases the style it is given, so the reference from the getter
                // ends here and only the GUID is kept. No style at all gives a default GUID.
                l->hatchStyle = TakeStyleGuid(k->GetLineStyle());
                r = std::move(l);
            }
            break;
        case OV_POLYGON_ITEM_MARKER:
            if (COV_StylePolygonItemMarker* k = item->GetMarkerItem()) {
                auto m = std::make_unique<CORD_VectorStylePolygonItemMarker>();
                m->colour = k->GetMarkerColor();
                m->size = k->GetMarkerSize();
                m->angle = k->GetAngle();
                m->offsetX = k->GetOffsetX();
                m->offsetY = k->GetOffsetY();
                m->gapX = k->GetGapX();
                m->gapY = k->GetGapY();
                m->markerStyle = TakeStyleGuid(k->GetMarkerStyle());
                r = std::move(m);
            }
            break;
        case OV_POLYGON_ITEM_GRADIENT:
            if (COV_StylePolygonItemGradient* k = item->GetGradientItem()) {
                auto g = std::make_unique<CORD_VectorStylePolygonItemGradient>();
                g->startColour = k->GetColor1();
                g->endColour = k->GetColor2();
                g->angle = k->GetAngle();
                g->mode = k->GetMode();
                r = std::move(g);
            }
            break;
        case OV_POLYGON_ITEM_PICTURE:
            if (COV_StylePolygonItemPicture* k = item->GetPictureItem()) {
                auto p = std::make_unique<CORD_VectorStylePolygonItemPicture>();
                p->angle = k->GetAngle();
                p->scaleX = k->GetScaleX();
                p->scaleY = k->GetScaleY();
                // A fill without a bitmap is kept too: SetPicture ignores the null pointer and the
                // item is written with a zero length word.
                p->SetPicture(k->GetBitmap());
                r = std::move(p);
            }
            break;
        default:
            break;
        }
        if (!r)
            continue;
        // The outline and the flags belong to every fill type, so they are read once from the item
        // itself and not from its typed form.
        r->outlineColour = item->GetColor();
        r->outlineWidth = item->GetWidth();
        r->outlineStyle = TakeStyleGuid(item->GetOutlineStyle());
        r->flags = item->GetFlags();
        record->items.push_back(std::move(r));
    }
    return record;
}

uint32_t StyleRecordSize(const ORD_POLYGON_STYLE& style)
{
    return ItemsRecordSize(style);
}

uint32_t WriteStyleRecord(OrdOutput& out, const ORD_POLYGON_STYLE& style)
{
    return WriteItemsRecord(out, style);
}

bool ParsePolygonStyle(ov::ByteReader& in, ORD_POLYGON_STYLE* style)
{
    return ParseItemsRecord(in, style, &NewFillItem);
}

// Replaces all polygon styles of the set; an empty list therefore leaves it with none. A style
// that cannot be created is skipped and the rest are still made.
void MakePolygonStyles(CKOR* kor, COV_StyleSet* set, const OrdPolygonStyles& list)
{
    if (!set)
        return;
    set->RemoveAllPolygons();
    for (const auto& record : list) {
        COV_StyleObject* object = set->CreateStyle(OV_STYLE_POLYGON);
        COV_StylePolygon* style = object ? object->GetStylePolygon() : nullptr;
        if (!style)
            continue;
        // The header goes first because the polygon's own colour and width setters pass their
        // values on to its items. Applied after the items were added, it would overwrite the
        // colours and widths the file gave them.
        ApplyStyleHeader(object, record->header);
        // Drops whatever items the new style already has, so that it ends up with those of the
        // record alone.
        style->RemoveAll(false);
        for (const auto& item : record->items) {
            const auto& r = *item;
            COV_StylePolygonItem* k = nullptr;
            // The casts below are unchecked and rely on the type word matching the item's class,
            // as it does for items made by NewFillItem.
            switch (r.type) {
            case ORD_FILL_ITEM_GRADIENT: {
                const auto& g = static_cast<const CORD_VectorStylePolygonItemGradient&>(r);
                k = style->AddGradient(g.startColour, g.endColour, g.angle, g.mode, r.outlineColour, r.outlineWidth,
                                       nullptr, r.flags);
                break;
            }
            case ORD_FILL_ITEM_LINE: {
                const auto& l = static_cast<const CORD_VectorStylePolygonItemLine&>(r);
                // The Add calls get null for the line, marker and outline styles. Only the GUIDs
                // are set here, and ReadStyleSet has the set bind the item styles once its
                // sections are done, so the order in which styles are created does not matter.
                COV_StylePolygonItemLine* line = style->AddLine(l.colour, l.lineWidth, l.angle, l.offset, l.spacing,
                                                                nullptr, r.outlineColour, r.outlineWidth, nullptr,
                                                                r.flags);
                if (line)
                    line->SetLineStyleGuid(ORD_GUID_WORDS(l.hatchStyle));
                k = line;
                break;
            }
            case ORD_FILL_ITEM_MARKER: {
                const auto& m = static_cast<const CORD_VectorStylePolygonItemMarker&>(r);
                COV_StylePolygonItemMarker* marker =
                    style->AddMarker(m.colour, m.size, m.angle, m.offsetX, m.offsetY, m.gapX, m.gapY, nullptr,
                                     r.outlineColour, r.outlineWidth, nullptr, r.flags);
                if (marker)
                    marker->SetMarkerStyleGuid(ORD_GUID_WORDS(m.markerStyle));
                k = marker;
                break;
            }
            case ORD_FILL_ITEM_PICTURE: {
                const auto& p = static_cast<const CORD_VectorStylePolygonItemPicture&>(r);
                // A fill that lost or never had its picture is still added, with a null bitmap, so
                // the items after it keep their places.
                k = style->AddPicture(kor, p.HasPicture() ? &p.picture : nullptr, p.angle, p.scaleX, p.scaleY,
                                      r.outlineColour, r.outlineWidth, nullptr, r.flags);
                break;
            }
            case ORD_FILL_ITEM_SIMPLE: {
                const auto& s = static_cast<const CORD_VectorStylePolygonItemSimple&>(r);
                k = style->AddSimple(s.fillColour, s.backColour, s.hatchStyle, r.outlineColour, r.outlineWidth,
                                     nullptr, r.flags);
                break;
            }
            default:
                break;
            }
            if (!k)
                continue;
            // The kernel's Add operations take the flags' place but keep none: a new item has 0.
            k->SetFlags(r.flags);
            k->SetOutlineStyleGuid(ORD_GUID_WORDS(r.outlineStyle));
        }
        // Puts the header's colour and width back on the style once the items are in, through the
        // base setters that do not reach the items.
        RestoreStyleHeader(object, record->header);
    }
}

// ---- text backgrounds --------------------------------------------------------------------------

// ---- text style records ------------------------------------------------------------------------

std::unique_ptr<ORD_TEXT_STYLE> TextStyleFromKernel(COV_StyleText* style)
{
    auto record = std::make_unique<ORD_TEXT_STYLE>();
    StyleHeaderFromKernel(style, &record->header);
    record->angle = style->GetAngle();
    record->offsetY = style->GetOffsetY();
    record->offsetX = style->GetOffsetX();
    record->flags = static_cast<uint32_t>(style->GetFontFlags());
    record->alignment = style->GetHAlign();
    record->lineAlignment = style->GetVAlign();
    if (const char* face = style->GetFaceName())
        ov::Utf8ToCp1251Field(face, record->face, sizeof(record->face));
    COV_StyleTextProperties* properties = style->GetProperties();
    if (!properties)
        return record;
    // Kept as a number and not reduced to true or false, since the record stores a kind of which
    // only zero has a fixed meaning here: no background follows.
    record->properties.backgroundKind = static_cast<uint32_t>(properties->IsBackgroundEnabled());
    record->properties.shadowColour = properties->GetShadowColor();
    record->properties.shadowOffsetX = properties->GetShadowOffsetX();
    record->properties.shadowOffsetY = properties->GetShadowOffsetY();
    COV_StyleTextBgrd* background = properties->GetBackground();
    if (background && record->properties.backgroundKind != 0) {
        // Unlike the fill items, backgrounds use the same type values in the kernel and in the
        // file; MakeTextStyles relies on this too when it hands the stored type to
        // CreateBackground.
        if (background->GetType() == ORD_TEXT_BGRD_MARKER) {
            if (COV_StyleTextBgrdMarker* k = background->GetBgrdMarker()) {
                auto m = std::make_unique<CORD_VectorStyleTextBgrdMarker>();
                m->colour = k->GetColor();
                m->size = k->GetSize();
                m->angle = k->GetAngle();
                m->sizeFromText = k->IsAutoSize();
                m->markerStyle = TakeStyleGuid(k->GetMarkerStyle());
                record->background = std::move(m);
            }
        } else if (background->GetType() == ORD_TEXT_BGRD_POLYGON) {
            if (COV_StyleTextBgrdPolygon* k = background->GetBgrdPolygon()) {
                auto p = std::make_unique<CORD_VectorStyleTextBgrdPolygon>();
                p->colour = k->GetColor();
                p->outlineWidth = k->GetWidth();
                p->leftMargin = k->GetMarginLeft();
                p->topMargin = k->GetMarginTop();
                p->rightMargin = k->GetMarginRight();
                p->bottomMargin = k->GetMarginBottom();
                p->polygonStyle = TakeStyleGuid(k->GetPolygonStyle());
                record->background = std::move(p);
            }
        }
    }
    // A reader takes a background item after every non-zero kind: without one the kind stored is
    // 0, or the next record's first bytes would be read as a background.
    if (!record->background)
        record->properties.backgroundKind = 0;
    return record;
}

uint32_t StyleRecordSize(const ORD_TEXT_STYLE& style)
{
    uint32_t size = OrdFieldsSize(style) + OrdFieldsSize(style.properties);
    // The test is the same as in WriteStyleRecord and must stay so. The 4 is the type word, which
    // the background's own GetSize does not count.
    if (style.properties.backgroundKind != 0 && style.background)
        size += 4 + style.background->GetSize();
    return size;
}

// Writes the fields, then the properties, then the type word and the background if there is one.
// Zero means that nothing was written; a later failure returns the bytes that did go out, a total
// below StyleRecordSize by which the caller marks the section as failed.
uint32_t WriteStyleRecord(OrdOutput& out, const ORD_TEXT_STYLE& style)
{
    std::vector<uint8_t> fixed;
    ov::ByteWriter w(fixed);
    ORD_FIELD_PUT{w}(style);
    uint32_t written = WriteStylePart(out, fixed);
    if (written == 0)
        return 0;
    std::vector<uint8_t> block;
    ov::ByteWriter p(block);
    ORD_FIELD_PUT{p}(style.properties);
    const uint32_t properties = WriteStylePart(out, block);
    if (properties == 0)
        return written;
    written += properties;
    if (style.properties.backgroundKind != 0 && style.background && out.Write(&style.background->type, 4))
        written += 4 + style.background->Write(out);
    return written;
}

bool ParseTextStyle(ov::ByteReader& in, ORD_TEXT_STYLE* style)
{
    // Takes the fields and the properties in one pass, in the order in which WriteStyleRecord puts
    // them out as two parts.
    ORD_FIELD_GET{in}(*style, style->properties);
    if (!in.Ok())
        return false;
    if (style->properties.backgroundKind == 0)
        return true;
    const uint32_t type = in.U32();
    if (!in.Ok())
        return false;
    // A background type the table lacks leaves the style without one; only its type word is
    // taken.
    std::unique_ptr<CORD_VectorStyleTextBgrd> background = NewTextBackground(type);
    if (!background)
        return true;
    if (!background->Read(in) || !in.Ok())
        return false;
    // Handed over only after a complete read, so the style never holds a half-filled background.
    style->background = std::move(background);
    return true;
}

// Replaces all text styles of the set, skipping any that cannot be created. The header is applied
// field by field between the text's own values; there are no items to shield, so nothing has to be
// restored at the end as for polygons.
void MakeTextStyles(COV_StyleSet* set, const OrdTextStyles& list)
{
    if (!set)
        return;
    set->RemoveAllTexts();
    for (const auto& record : list) {
        COV_StyleObject* object = set->CreateStyle(OV_STYLE_TEXT);
        COV_StyleText* style = object ? object->GetStyleText() : nullptr;
        if (!style)
            continue;
        const ORD_STYLE_HEADER& h = record->header;
        style->SetAngle(record->angle);
        object->SetColor(h.colour);
        // The last byte of the field is left out of the text, here and for the name below.
        style->SetFaceName(ov::Cp1251FieldToUtf8(record->face, sizeof(record->face) - 1).c_str());
        object->SetName(ov::Cp1251FieldToUtf8(h.name, sizeof(h.name) - 1).c_str());
        style->SetOffsetY(record->offsetY);
        style->SetOffsetX(record->offsetX);
        style->AddFontFlags(static_cast<int>(record->flags));
        style->SetHAlign(record->alignment);
        style->SetVAlign(record->lineAlignment);
        object->SetWidth(h.width);
        object->SetMode(h.groundFlag);
        object->SetGroundWidth(h.groundWidth);
        ApplyStyleGuid(object, h.guid);

        COV_StyleTextProperties* properties = style->GetProperties();
        if (!properties)
            continue;
        const ORD_TEXT_PROPERTIES& p = record->properties;
        properties->SetBackgroundEnabled(static_cast<int>(p.backgroundKind));
        properties->SetShadowColor(p.shadowColour);
        properties->SetShadowOffsetX(p.shadowOffsetX);
        properties->SetShadowOffsetY(p.shadowOffsetY);
        // Removes a background the new style may have come with, so a record without one leaves
        // none behind.
        properties->SetBackground(nullptr);
        if (!record->background || p.backgroundKind == 0)
            continue;
        COV_StyleTextBgrd* background = properties->CreateBackground(static_cast<int>(record->background->type));
        if (!background)
            continue;
        if (record->background->type == ORD_TEXT_BGRD_MARKER) {
            const auto& m = static_cast<const CORD_VectorStyleTextBgrdMarker&>(*record->background);
            if (COV_StyleTextBgrdMarker* k = background->GetBgrdMarker()) {
                k->SetAngle(m.angle);
                k->SetColor(m.colour);
                k->SetSize(m.size);
                k->SetAutoSize(m.sizeFromText);
                k->SetMarkerGuid(ORD_GUID_WORDS(m.markerStyle));
            }
        } else {
            const auto& g = static_cast<const CORD_VectorStyleTextBgrdPolygon&>(*record->background);
            if (COV_StyleTextBgrdPolygon* k = background->GetBgrdPolygon()) {
                k->SetMarginBottom(g.bottomMargin);
                k->SetMarginLeft(g.leftMargin);
                k->SetMarginRight(g.rightMargin);
                k->SetMarginTop(g.topMargin);
                k->SetColor(g.colour);
                k->SetWidth(g.outlineWidth);
                k->SetPolygonGuid(ORD_GUID_WORDS(g.polygonStyle));
            }
        }
    }
}

#undef ORD_GUID_WORDS
