// Line and marker style records: their items, the dash, line-property and effect blocks, and
// the copies between records and kernel styles.

#include <algorithm>
#include <cstring>

#include "OrdStyles.h"
#include "styles/StyleLine.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineProperty.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StyleMarker.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleSet.h"

namespace {

// Copies a kernel line template into the fixed-size block, which is reset first so that a missing
// template leaves it empty. ApplyDashBlock is the way back.
void DashFromKernel(COV_StyleLineTemplate* t, ORD_DASH_BLOCK* d)
{
    *d = ORD_DASH_BLOCK{};
    if (!t)
        return;
    // Limits the count to what the block can hold, before it is used for copying. A pair is two
    // values, so a template of 12 pairs is cut to 10 pairs and 20 values; a negative count becomes
    // 0.
    const int count = std::clamp(t->GetCount(), 0, static_cast<int>(kOrdDashPairs));
    d->count = static_cast<uint32_t>(count);
    // The block's offset field carries the template's scale, and ApplyDashBlock hands it back to
    // SetScale. The two must stay in step.
    d->offset = t->GetScale();
    if (const float* values = t->GetValues())
        std::copy(values, values + 2 * count, d->values);
}

// Flattens the offset and the decoration of both line ends. The end markers are kept as style
// GUIDs instead of pointers, so the record does not depend on kernel objects. Without a property
// the block stays empty.
void PropertyFromKernel(COV_StyleLineProperty* p, ORD_LINE_PROPERTY* out)
{
    *out = ORD_LINE_PROPERTY{};
    if (!p)
        return;
    out->offset = p->GetOffset();
    out->start.colour = p->GetStartColor();
    out->start.size = p->GetStartSize();
    out->start.angle = p->GetStartAngle();
    out->start.style = TakeStyleGuid(p->GetStartMarker());
    out->end.colour = p->GetEndColor();
    out->end.size = p->GetEndSize();
    out->end.angle = p->GetEndAngle();
    out->end.style = TakeStyleGuid(p->GetEndMarker());
}

// Puts a stored block back onto a kernel template; without a template there is nothing to do.
void ApplyDashBlock(COV_StyleLineTemplate* t, const ORD_DASH_BLOCK& d)
{
    if (!t)
        return;
    t->SetScale(d.offset);
    // The block holds 10 pairs; a larger stored count takes those 10.
    t->SetPattern(static_cast<int>(std::min(d.count, kOrdDashPairs)), d.values);
}

// The reverse of PropertyFromKernel. The end markers are set by GUID, so no marker style has to be
// looked up here.
void ApplyLineProperty(COV_StyleLineProperty* p, const ORD_LINE_PROPERTY& v)
{
    if (!p)
        return;
    p->SetOffset(v.offset);
    p->SetStartAngle(v.start.angle);
    p->SetStartColor(v.start.colour);
    p->SetStartSize(v.start.size);
    p->SetStartGuid(v.start.style);
    p->SetEndAngle(v.end.angle);
    p->SetEndColor(v.end.colour);
    p->SetEndSize(v.end.size);
    p->SetEndGuid(v.end.style);
}

// Creates the empty record item for a stored type number, or null for an unknown one.
// ParseItemsRecord receives it as a callback, so a new item type has to be added here before it
// can be read.
std::unique_ptr<CORD_VectorStyleLineItem> NewLineItem(uint32_t type)
{
    switch (type) {
    case ORD_LINE_ITEM_HASH: return std::make_unique<CORD_VectorStyleLineItemHash>();
    case ORD_LINE_ITEM_MARKER: return std::make_unique<CORD_VectorStyleLineItemMarker>();
    case ORD_LINE_ITEM_NORMAL: return std::make_unique<CORD_VectorStyleLineItemNormal>();
    case ORD_LINE_ITEM_SIMPLE: return std::make_unique<CORD_VectorStyleLineItemSimple>();
    default: return nullptr;
    }
}

// ---- the effect block ----

enum class EffectField : uint8_t { Presence, I32, U8, F64 };

// Ties a key of the kernel's effect map to the width it has in the file: 4 bytes for Presence and
// I32, 1 for U8 and 8 for F64.
struct EffectKey {
    int key;
    EffectField field;
};

// The five key groups in block order (110, 130, 120, 100, 140); each group's first key marks it
// as present.
constexpr EffectKey kEffectLayout[kOrdEffectKeys] = {
    {110, EffectField::Presence}, {111, EffectField::I32}, {112, EffectField::I32}, {113, EffectField::U8},
    {114, EffectField::I32},
    {130, EffectField::Presence}, {131, EffectField::I32}, {132, EffectField::I32}, {133, EffectField::U8},
    {134, EffectField::I32},
    {120, EffectField::Presence}, {121, EffectField::I32}, {122, EffectField::I32}, {123, EffectField::U8},
    {124, EffectField::I32}, {125, EffectField::I32},
    {100, EffectField::Presence}, {101, EffectField::I32}, {102, EffectField::I32}, {103, EffectField::U8},
    {104, EffectField::F64}, {105, EffectField::F64}, {106, EffectField::I32}, {107, EffectField::I32},
    {140, EffectField::Presence}, {141, EffectField::I32}, {142, EffectField::I32}, {143, EffectField::I32},
};
// Where each group starts in the layout, and the end.
constexpr size_t kEffectGroupStart[] = {0, 5, 10, 16, 24, kOrdEffectKeys};

// The value an absent key stores.
OV_StyleValue AbsentEffect(EffectField field)
{
    // Zero for all kinds except the one-byte fields, where an absent key is stored as 255.
    OV_StyleValue v{};
    if (field == EffectField::U8)
        v.u8 = 255;
    return v;
}

// The widths here must match those in GetEffect. The fields carry no tags, so one difference would
// shift all fields after it.
void PutEffect(ov::ByteWriter& w, EffectField field, const OV_StyleValue& v)
{
    switch (field) {
    case EffectField::Presence:
    case EffectField::I32: w.I32(v.i32); break;
    case EffectField::U8: w.U8(v.u8); break;
    case EffectField::F64: w.F64(v.f64); break;
    }
}

// Reads one field at the width PutEffect gave it and leaves the rest of the value zero.
OV_StyleValue GetEffect(ov::ByteReader& r, EffectField field)
{
    OV_StyleValue v{};
    switch (field) {
    case EffectField::Presence:
    case EffectField::I32: v.i32 = r.I32(); break;
    case EffectField::U8: v.u8 = r.U8(); break;
    case EffectField::F64: v.f64 = r.F64(); break;
    }
    return v;
}

// The stored values onto a kernel item's map: a group's presence key is set (1 in its first
// byte) or removed, every other key is set with the value stored, present or not.
void ApplyMarkerEffects(Ckor_StyleObjMap* map, const OV_StyleValue (&effects)[kOrdEffectKeys])
{
    // An item without an effect map keeps no effects, and the stored values are dropped.
    if (!map)
        return;
    for (size_t i = 0; i < kOrdEffectKeys; ++i) {
        const EffectKey& k = kEffectLayout[i];
        OV_StyleValue v{};
        switch (k.field) {
        case EffectField::Presence:
            // Removal has to skip the SetValue below, which would put the key back. Any other
            // number than 0 counts as present: a stored 5 sets the same 1 as a stored 1.
            if (effects[i].i32 == 0) {
                map->RemoveKey(k.key);
                continue;
            }
            v.u8 = 1;
            break;
        case EffectField::I32: v.i32 = effects[i].i32; break;
        case EffectField::U8: v.u8 = effects[i].u8; break;
        case EffectField::F64: v.f64 = effects[i].f64; break;
        }
        map->SetValue(k.key, v);
    }
}

// Creates the empty record item for a type number, or null for an unknown one. It serves both the
// reading of files and the conversion from kernel styles.
std::unique_ptr<CORD_VectorStyleMarkerItem> NewMarkerItem(uint32_t type)
{
    switch (type) {
    case ORD_MARKER_ITEM_ARROW: return std::make_unique<CORD_VectorStyleMarkerItemArrow>();
    case ORD_MARKER_ITEM_CHARACTER: return std::make_unique<CORD_VectorStyleMarkerItemCharacter>();
    case ORD_MARKER_ITEM_SIMPLE: return std::make_unique<CORD_VectorStyleMarkerItemSimple>();
    default: return nullptr;
    }
}

}  // namespace


// ---- line style records ------------------------------------------------------------------------

std::unique_ptr<ORD_LINE_STYLE> LineStyleFromKernel(COV_StyleLine* style)
{
    // Builds a record from a kernel style, which must not be null. Items keep their order, but
    // those that are null, of an unknown type or without their typed part are left out, so the
    // record may hold fewer items than the style.
    auto record = std::make_unique<ORD_LINE_STYLE>();
    StyleHeaderFromKernel(style, &record->header);
    const int count = style->GetItemCount();
    for (int i = 0; i < count; ++i) {
        COV_StyleLineItem* item = style->GetItem(i);
        if (!item)
            continue;
        std::unique_ptr<CORD_VectorStyleLineItem> r;
        // Each case fills in what is particular to its type and leaves r empty if the typed part
        // is missing. The fields common to all types follow after the switch.
        switch (item->GetType()) {
        case OV_LINE_ITEM_HASH:
            if (COV_StyleLineItemHash* hash = item->GetItemHash()) {
                auto h = std::make_unique<CORD_VectorStyleLineItemHash>();
                h->angle = hash->GetAngle();
                h->step = hash->GetHashWidth();
                // The style drawn along the line is stored as a GUID, and MakeLineStyles sets it
                // again by GUID.
                h->lineStyle = TakeStyleGuid(hash->GetLineStyle());
                DashFromKernel(hash->GetTemplate(), &h->dash);
                PropertyFromKernel(hash->GetLineProperty(), &h->property);
                r = std::move(h);
            }
            break;
        case OV_LINE_ITEM_MARKER:
            if (COV_StyleLineItemMarker* marker = item->GetItemMarker()) {
                auto m = std::make_unique<CORD_VectorStyleLineItemMarker>();
                m->angle = marker->GetAngle();
                m->markerStyle = TakeStyleGuid(marker->GetMarkerStyle());
                DashFromKernel(marker->GetTemplate(), &m->dash);
                PropertyFromKernel(marker->GetLineProperty(), &m->property);
                r = std::move(m);
            }
            break;
        case OV_LINE_ITEM_NORMAL:
            if (COV_StyleLineItemNormal* normal = item->GetItemNormal()) {
                auto n = std::make_unique<CORD_VectorStyleLineItemNormal>();
                n->endCap = static_cast<uint32_t>(normal->GetCap());
                n->join = static_cast<uint32_t>(normal->GetJoin());
                DashFromKernel(normal->GetTemplate(), &n->dash);
                PropertyFromKernel(normal->GetLineProperty(), &n->property);
                r = std::move(n);
            }
            break;
        case OV_LINE_ITEM_SIMPLE:
            if (COV_StyleLineItemSimple* simple = item->GetItemSimple()) {
                // A simple item has neither dash block nor line property; the pen style is all it
                // adds.
                auto s = std::make_unique<CORD_VectorStyleLineItemSimple>();
                s->penStyle = static_cast<uint32_t>(simple->GetDashStyle());
                r = std::move(s);
            }
            break;
        default:
            break;
        }
        // Reached with an empty r for an unknown type or a missing typed part; the common fields
        // below need an item to go into.
        if (!r)
            continue;
        r->colour = item->GetColor();
        r->width = item->GetBaseWidth();
        r->flags = item->GetFlags();
        record->items.push_back(std::move(r));
    }
    return record;
}

// The size, write and parse functions for line styles pass on to the helpers shared with marker
// styles. Only the parser needs something of its own, the factory for line items.
uint32_t StyleRecordSize(const ORD_LINE_STYLE& style)
{
    return ItemsRecordSize(style);
}

uint32_t WriteStyleRecord(OrdOutput& out, const ORD_LINE_STYLE& style)
{
    return WriteItemsRecord(out, style);
}

// NewLineItem turns each stored type number into the class that reads the item.
bool ParseLineStyle(ov::ByteReader& in, ORD_LINE_STYLE* style)
{
    return ParseItemsRecord(in, style, &NewLineItem);
}

// Replaces the line styles of the set with those in the list. The old ones are removed first, so
// an empty list leaves the set without line styles, while a null set is ignored. A record for
// which no style can be created is skipped and the rest go on.
void MakeLineStyles(COV_StyleSet* set, const OrdLineStyles& list)
{
    if (!set)
        return;
    set->RemoveAllLines();
    for (const auto& record : list) {
        COV_StyleObject* object = set->CreateStyle(OV_STYLE_LINE);
        COV_StyleLine* style = object ? object->GetStyleLine() : nullptr;
        if (!style)
            continue;
        ApplyStyleHeader(object, record->header);
        // Clears whatever the new style holds, so that it ends up with the items of the record
        // only.
        style->RemoveAll(false);
        for (const auto& item : record->items) {
            // The casts below are unchecked and rely on the type number agreeing with the class of
            // the item, as it is paired in NewLineItem.
            switch (item->type) {
            case ORD_LINE_ITEM_HASH: {
                const auto& r = static_cast<const CORD_VectorStyleLineItemHash&>(*item);
                // The line style is passed as null and set by GUID right after. Update comes last,
                // once the GUID, the property and the dashes are all in place. If the item cannot
                // be added, the others still are.
                if (COV_StyleLineItemHash* k = style->AddHash(r.colour, r.width, r.flags, nullptr, r.angle, r.step, 0.0)) {
                    k->SetLineStyleGuid(r.lineStyle);
                    ApplyLineProperty(k->GetLineProperty(), r.property);
                    ApplyDashBlock(k->GetTemplate(), r.dash);
                    k->Update();
                }
                break;
            }
            case ORD_LINE_ITEM_MARKER: {
                const auto& r = static_cast<const CORD_VectorStyleLineItemMarker&>(*item);
                // Same order as for the hash: add with a null marker style, set its GUID, apply
                // the two blocks, then update.
                if (COV_StyleLineItemMarker* k = style->AddMarker(r.colour, r.width, r.flags, nullptr, r.angle, 0.0)) {
                    k->SetMarkerStyleGuid(r.markerStyle);
                    ApplyLineProperty(k->GetLineProperty(), r.property);
                    ApplyDashBlock(k->GetTemplate(), r.dash);
                    k->Update();
                }
                break;
            }
            case ORD_LINE_ITEM_NORMAL: {
                const auto& r = static_cast<const CORD_VectorStyleLineItemNormal&>(*item);
                // Cap and join go straight into the call, and this type refers to no other style,
                // so only the two blocks remain to be applied.
                if (COV_StyleLineItemNormal* k = style->AddNormal(r.colour, r.width, r.flags, static_cast<int>(r.endCap),
                                                                  static_cast<int>(r.join), 0.0)) {
                    ApplyLineProperty(k->GetLineProperty(), r.property);
                    ApplyDashBlock(k->GetTemplate(), r.dash);
                    k->Update();
                }
                break;
            }
            case ORD_LINE_ITEM_SIMPLE: {
                const auto& r = static_cast<const CORD_VectorStyleLineItemSimple&>(*item);
                // Nothing is left to set afterwards, so the returned item is not needed.
                style->AddSimple(r.colour, r.width, r.flags, static_cast<int>(r.penStyle));
                break;
            }
            default:
                break;
            }
        }
        // Takes the same header as ApplyStyleHeader above, but after the items have been added.
        // Keep it as the last step for each style.
        RestoreStyleHeader(object, record->header);
    }
}

// ---- marker items ------------------------------------------------------------------------------

void CORD_VectorStyleMarkerItem::FromKernel(COV_StyleMarkerItem* item)
{
    // Fills the effects array in layout order from the kernel map. Without an item or a map the
    // array keeps the values it has.
    const Ckor_StyleObjMap* map = item ? item->GetEffects() : nullptr;
    if (!map)
        return;
    for (size_t i = 0; i < kOrdEffectKeys; ++i) {
        const EffectKey& k = kEffectLayout[i];
        OV_StyleValue found{};
        // Whether the key exists decides, not its value. If key 110 is in the map with value 0, a
        // 1 is stored; if key 113 is absent, 255 is stored; if key 104 is absent, 0.0 is stored.
        const bool present = map->GetValue(k.key, &found) != 0;
        OV_StyleValue stored{};
        switch (k.field) {
        case EffectField::Presence: stored.i32 = present ? 1 : 0; break;
        case EffectField::I32: stored.i32 = present ? found.i32 : 0; break;
        case EffectField::U8: stored.u8 = present ? found.u8 : AbsentEffect(k.field).u8; break;
        case EffectField::F64: stored.f64 = present ? found.f64 : 0.0; break;
        }
        effects[i] = stored;
    }
}

// Copies the fields that arrow, character and simple markers have in common. The item must not be
// null; the callers make sure of that by asking for the typed part first.
void CORD_VectorStyleMarkerItem::TailFromKernel(COV_StyleMarkerItem* item)
{
    colour = item->GetColor();
    size = item->GetSize();
    angle = item->GetAngle();
    offsetX = item->GetOffsetX();
    offsetY = item->GetOffsetY();
    flags = item->GetFlags();
}

// Writes the effect block as five parts, one per key group, and returns the sum of what
// WriteStylePart reports. A part that reports 0 ends the loop, so the result then covers only the
// parts before it.
uint32_t CORD_VectorStyleMarkerItem::Write(OrdOutput& out) const
{
    uint32_t written = 0;
    for (size_t g = 0; g + 1 < std::size(kEffectGroupStart); ++g) {
        std::vector<uint8_t> part;
        ov::ByteWriter w(part);
        // The table of starts ends with the total number of keys, so g + 1 is valid for the last
        // group too. With the widths of PutEffect the groups take 17, 17, 21, 37 and 16 bytes, 108
        // together.
        for (size_t i = kEffectGroupStart[g]; i < kEffectGroupStart[g + 1]; ++i)
            PutEffect(w, kEffectLayout[i].field, effects[i]);
        const uint32_t n = WriteStylePart(out, part);
        if (n == 0)
            break;
        written += n;
    }
    return written;
}

bool CORD_VectorStyleMarkerItem::Read(ov::ByteReader& in)
{
    // The effects are read from a slice of fixed size, so reading them cannot run into the bytes
    // behind the block. kOrdMarkerEffectSize has to cover the widths of all keys in the layout.
    ov::ByteReader body = in.Sub(kOrdMarkerEffectSize);
    if (!in.Ok())
        return false;
    // The groups follow each other without a gap in the layout, so one loop over all keys reads
    // what Write put out group by group.
    for (size_t i = 0; i < kOrdEffectKeys; ++i)
        effects[i] = GetEffect(body, kEffectLayout[i].field);
    return body.Ok();
}

// Reads the effects through the base class for any item, but the common fields and the ratio only
// if the item really is an arrow. Otherwise those keep the values they had.
void CORD_VectorStyleMarkerItemArrow::FromKernel(COV_StyleMarkerItem* item)
{
    CORD_VectorStyleMarkerItem::FromKernel(item);
    if (COV_StyleMarkerItemArrow* arrow = item ? item->GetArrow() : nullptr) {
        TailFromKernel(item);
        lengthRatio = arrow->GetRatio();
    }
}

void CORD_VectorStyleMarkerItemCharacter::FromKernel(COV_StyleMarkerItem* item)
{
    CORD_VectorStyleMarkerItem::FromKernel(item);
    if (COV_StyleMarkerItemCharacter* character = item ? item->GetCharacter() : nullptr) {
        TailFromKernel(item);
        code = static_cast<uint32_t>(character->GetCharCode());
        // The whole font is copied by value, so the record does not hold on to the kernel's
        // structure. Without a font the record keeps the one it has.
        if (const ov::LOGFONTA* f = character->GetLogFont())
            font = *f;
    }
}

// Follows the pattern of the arrow: effects first, then the common fields and the shape if the
// typed part exists.
void CORD_VectorStyleMarkerItemSimple::FromKernel(COV_StyleMarkerItem* item)
{
    CORD_VectorStyleMarkerItem::FromKernel(item);
    if (COV_StyleMarkerItemSimple* simple = item ? item->GetSimple() : nullptr) {
        TailFromKernel(item);
        shape = simple->GetShape();
    }
}

// ---- marker style records ----------------------------------------------------------------------

std::unique_ptr<ORD_MARKER_STYLE> MarkerStyleFromKernel(COV_StyleMarker* style)
{
    // Builds a record from a kernel marker style, which must not be null. The angle is taken
    // separately because it is not part of the shared header.
    auto record = std::make_unique<ORD_MARKER_STYLE>();
    StyleHeaderFromKernel(style, &record->header);
    record->angleOffset = style->GetAngle();
    const int count = style->GetItemCount();
    for (int i = 0; i < count; ++i) {
        COV_StyleMarkerItem* item = style->GetItem(i);
        if (!item)
            continue;
        std::unique_ptr<CORD_VectorStyleMarkerItem> r;
        switch (item->GetType()) {
        // Kernel and file have their own sets of type constants, so they are matched one by one. A
        // type without a match leaves r empty and the item is left out.
        case OV_MARKER_ITEM_SIMPLE: r = NewMarkerItem(ORD_MARKER_ITEM_SIMPLE); break;
        case OV_MARKER_ITEM_CHARACTER: r = NewMarkerItem(ORD_MARKER_ITEM_CHARACTER); break;
        case OV_MARKER_ITEM_ARROW: r = NewMarkerItem(ORD_MARKER_ITEM_ARROW); break;
        default: break;
        }
        if (!r)
            continue;
        // Unlike the line styles above, where the switch copies the fields, each marker class
        // reads its own.
        r->FromKernel(item);
        record->items.push_back(std::move(r));
    }
    return record;
}

uint32_t StyleRecordSize(const ORD_MARKER_STYLE& style)
{
    return ItemsRecordSize(style);
}

uint32_t WriteStyleRecord(OrdOutput& out, const ORD_MARKER_STYLE& style)
{
    return WriteItemsRecord(out, style);
}

// Works like ParseLineStyle, with the factory for marker items.
bool ParseMarkerStyle(ov::ByteReader& in, ORD_MARKER_STYLE* style)
{
    return ParseItemsRecord(in, style, &NewMarkerItem);
}

// Replaces the marker styles of the set with those in the list, in the same steps as
// MakeLineStyles: clear the set, create a style, apply the header, add the items, restore the
// header. A null set is ignored and a style that cannot be created is skipped.
void MakeMarkerStyles(COV_StyleSet* set, const OrdMarkerStyles& list)
{
    if (!set)
        return;
    set->RemoveAllMarkers();
    for (const auto& record : list) {
        COV_StyleObject* object = set->CreateStyle(OV_STYLE_MARKER);
        COV_StyleMarker* style = object ? object->GetStyleMarker() : nullptr;
        if (!style)
            continue;
        style->SetAngle(record->angleOffset);
        ApplyStyleHeader(object, record->header);
        // The items are added to an emptied style, so none that it had before remain among them.
        style->RemoveAll();
        for (const auto& item : record->items) {
            const auto& r = *item;
            // Stays null for an unknown type or when adding fails, and the effects are then
            // skipped for this item.
            COV_StyleMarkerItem* k = nullptr;
            switch (r.type) {
            case ORD_MARKER_ITEM_ARROW:
                k = style->AddArrow(r.colour, r.size, r.angle, r.flags,
                                    static_cast<const CORD_VectorStyleMarkerItemArrow&>(r).lengthRatio, r.offsetX,
                                    r.offsetY);
                break;
            case ORD_MARKER_ITEM_CHARACTER: {
                // Only the face of the stored font reaches the item, as the bytes it holds.
                const auto& c = static_cast<const CORD_VectorStyleMarkerItemCharacter&>(r);
                // The buffer starts as zeros and the copy leaves out its last byte, so the face
                // ends with a zero even if the stored name fills the whole field. A field of 32
                // bytes would give at most 31 characters.
                char face[sizeof(c.font.lfFaceName)] = {};
                std::memcpy(face, c.font.lfFaceName, sizeof(face) - 1);
                k = style->AddCharacter(static_cast<int>(c.code), face, r.colour, r.size, r.angle, r.flags, r.offsetX,
                                        r.offsetY);
                break;
            }
            case ORD_MARKER_ITEM_SIMPLE:
                k = style->AddSimple(r.colour, r.size, r.angle, r.flags,
                                     static_cast<const CORD_VectorStyleMarkerItemSimple&>(r).shape, r.offsetX, r.offsetY);
                break;
            default:
                break;
            }
            // Effects can only be applied now, because the map they go into belongs to the item
            // just added.
            if (k)
                ApplyMarkerEffects(k->GetEffects(), r.effects);
        }
        // Comes after the items here too, with the header that was applied before them.
        RestoreStyleHeader(object, record->header);
    }
}
