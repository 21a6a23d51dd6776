#pragma once
// The "StyleSet" item of a vector layer: a directory of four sections (line, marker, polygon and
// text styles), each a style count and that many style records. Records carry no length of their
// own; each one's length follows from its items, so a section can only be walked from its start.
//
// In memory a section is a list of records built from the layer's style set (writing) or parsed
// from the section's bytes (reading). Records are written and read field by field: stored
// structures are packed, with u32 and f64 fields at odd offsets.
//
// Reading is bounded by the section's directory entry: a count, item or picture that does not fit
// the section ends it, and only the styles read whole before that point are made. A style names
// another style only by its GUID; the set binds those references once all four sections are in.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <QImage>

#include "OrdFields.h"
#include "OrdFile.h"
#include "core/StyleObjMap.h"
#include "platform/ByteIO.h"
#include "platform/Guid.h"

class CKOR;
class Ckor_Vector;
class COV_StyleObject;
class COV_StyleSet;
class COV_StyleLine;
class COV_StyleMarker;
class COV_StyleMarkerItem;
class COV_StylePolygon;
class COV_StyleText;

constexpr size_t kOrdStyleSetDirectorySize = 4 * kOrdDirectoryEntrySize;
constexpr size_t kOrdStyleNameField = 64;
constexpr size_t kOrdTextFaceField = 32;

// The header every style record begins with.
struct ORD_STYLE_HEADER {
    ov::GUID guid;
    char name[kOrdStyleNameField] = {};   // Windows-1251, zero-filled
    uint32_t colour = 0;
    int32_t width = 0;
    double groundWidth = 0.0;
    int32_t groundFlag = 0;

    static constexpr void Fields(auto& h, const auto& visit)
    {
        visit(h.guid, h.name, h.colour, h.width, h.groundWidth, h.groundFlag);
    }
};
constexpr size_t kOrdStyleHeaderSize = OrdFieldsSize(ORD_STYLE_HEADER{});

// What the items of every kind share: the file's type word of the item, its body length, and
// the writing and reading of its body.
class CORD_VectorStyleItem {
public:
    explicit CORD_VectorStyleItem(uint32_t fileType)
        : type(fileType)
    {
    }
    virtual ~CORD_VectorStyleItem() = default;
    // The body length.
    virtual uint32_t GetSize() const { return 0; }
    // Writes the body; the bytes written (short of GetSize when a write failed).
    virtual uint32_t Write(OrdOutput&) const { return 0; }
    // Takes the body from `in`; false when it does not fit.
    virtual bool Read(ov::ByteReader&) { return true; }

    uint32_t type;

    // The fields a kind stores before and after a type's own; none unless the kind has some.
    static void Head(auto&, const auto&) {}
    static void Trailer(auto&, const auto&) {}
};

// An item of one file type.
template <class Base, uint32_t Type>
class CORD_VectorStyleTypedItem : public Base {
public:
    CORD_VectorStyleTypedItem()
        : Base(Type)
    {
    }
};

// How a record draws the marker style it names, in this order wherever a record holds it (a line
// end, a marker item's tail, a marker fill, a marker background): colour, size and angle.
struct ORD_MARKER_LOOK {
    uint32_t colour = 0;
    double size = 0.0;
    double angle = 0.0;

    static constexpr void Fields(auto& m, const auto& visit) { visit(m.colour, m.size, m.angle); }
};

// A marker's look and its offset from where it is placed (marker items and marker fills).
struct ORD_MARKER_PLACED : ORD_MARKER_LOOK {
    double offsetX = 0.0;
    double offsetY = 0.0;

    static constexpr void Fields(auto& m, const auto& visit)
    {
        ORD_MARKER_LOOK::Fields(m, visit);
        visit(m.offsetX, m.offsetY);
    }
};

// Writes one part of a record; its length when it was written, else 0.
inline uint32_t WriteStylePart(OrdOutput& out, const std::vector<uint8_t>& part)
{
    return out.Write(part.data(), part.size()) ? static_cast<uint32_t>(part.size()) : 0;
}

// The parts of a record in turn, up to the first that fails; the bytes written.
inline uint32_t WriteStyleParts(OrdOutput& out, std::initializer_list<const std::vector<uint8_t>*> parts)
{
    uint32_t written = 0;
    for (const std::vector<uint8_t>* part : parts) {
        const uint32_t n = WriteStylePart(out, *part);
        if (n == 0)
            break;
        written += n;
    }
    return written;
}

// An item of one file type whose body is one run of fields: the head that its kind shares
// (Base::Head), its own fields (Self::Fields), then what its kind stores after them
// (Base::Trailer). Its length is theirs; a body that does not fit fails the read.
template <class Self, class Base, uint32_t Type>
class CORD_VectorStyleFieldsItem : public CORD_VectorStyleTypedItem<Base, Type> {
public:
    uint32_t GetSize() const override
    {
        uint32_t n = 0;
        Visit(static_cast<const Self&>(*this), ORD_FIELD_SIZE{n});
        return n;
    }
    bool Read(ov::ByteReader& in) override
    {
        ov::ByteReader body = in.Sub(CORD_VectorStyleFieldsItem::GetSize());
        if (!in.Ok())
            return false;
        Visit(static_cast<Self&>(*this), ORD_FIELD_GET{body});
        return body.Ok();
    }

protected:
    static void Visit(auto& item, const auto& visit)
    {
        Base::Head(item, visit);
        Self::Fields(item, visit);
        Base::Trailer(item, visit);
    }
};

// A fields item written in one part.
template <class Self, class Base, uint32_t Type>
class CORD_VectorStyleFixedItem : public CORD_VectorStyleFieldsItem<Self, Base, Type> {
public:
    uint32_t Write(OrdOutput& out) const override
    {
        std::vector<uint8_t> body;
        ov::ByteWriter w(body);
        this->Visit(static_cast<const Self&>(*this), ORD_FIELD_PUT{w});
        return WriteStylePart(out, body);
    }
};

// ---- line styles -------------------------------------------------------------------------------

// The file's line item types (not the kernel's).
enum : uint32_t {
    ORD_LINE_ITEM_HASH = 0,
    ORD_LINE_ITEM_MARKER = 1,
    ORD_LINE_ITEM_NORMAL = 2,
    ORD_LINE_ITEM_SIMPLE = 3,
};

constexpr uint32_t kOrdDashPairs = 10;

// A dash template: the pair count, the dash offset, then 10 (dash, gap) pairs.
struct ORD_DASH_BLOCK {
    uint32_t count = 0;
    float offset = 0.0f;
    float values[2 * kOrdDashPairs] = {};

    static constexpr void Fields(auto& d, const auto& visit) { visit(d.count, d.offset, d.values); }
};

struct ORD_LINE_END_MARKER : ORD_MARKER_LOOK {
    ov::GUID style;

    static constexpr void Fields(auto& m, const auto& visit)
    {
        ORD_MARKER_LOOK::Fields(m, visit);
        visit(m.style);
    }
};

// A line's sideways offset and its start and end markers.
struct ORD_LINE_PROPERTY {
    double offset = 0.0;
    ORD_LINE_END_MARKER start;
    ORD_LINE_END_MARKER end;

    static constexpr void Fields(auto& p, const auto& visit) { visit(p.offset, p.start, p.end); }
};

class CORD_VectorStyleLineItem : public CORD_VectorStyleItem {
public:
    using CORD_VectorStyleItem::CORD_VectorStyleItem;

    uint32_t colour = 0;
    double width = 0.0;
    uint32_t flags = 0;

    static void Head(auto& item, const auto& visit) { visit(item.colour, item.width, item.flags); }
};

// Hash, marker and normal items carry a dash block and a property block after their own values.
class CORD_VectorStyleLineItemPatterned : public CORD_VectorStyleLineItem {
public:
    using CORD_VectorStyleLineItem::CORD_VectorStyleLineItem;

    ORD_DASH_BLOCK dash;
    ORD_LINE_PROPERTY property;

    static void Trailer(auto& item, const auto& visit) { visit(item.dash, item.property); }
};

// A patterned item of one file type, written in three parts: the head with the type's own values
// (Self::Fields), the dash block, the property block.
template <class Self, uint32_t Type>
class CORD_VectorStylePatternedItem : public CORD_VectorStyleFieldsItem<Self, CORD_VectorStyleLineItemPatterned, Type> {
public:
    uint32_t Write(OrdOutput& out) const override
    {
        const Self& self = static_cast<const Self&>(*this);
        std::vector<uint8_t> own, dash, property;
        ov::ByteWriter a(own), b(dash), c(property);
        CORD_VectorStyleLineItem::Head(self, ORD_FIELD_PUT{a});
        Self::Fields(self, ORD_FIELD_PUT{a});
        ORD_FIELD_PUT{b}(self.dash);
        ORD_FIELD_PUT{c}(self.property);
        return WriteStyleParts(out, {&own, &dash, &property});
    }
};

class CORD_VectorStyleLineItemHash
    : public CORD_VectorStylePatternedItem<CORD_VectorStyleLineItemHash, ORD_LINE_ITEM_HASH> {
public:
    double angle = 0.0;
    double step = 0.0;
    ov::GUID lineStyle;

    static void Fields(auto& item, const auto& visit) { visit(item.angle, item.step, item.lineStyle); }
};

class CORD_VectorStyleLineItemMarker
    : public CORD_VectorStylePatternedItem<CORD_VectorStyleLineItemMarker, ORD_LINE_ITEM_MARKER> {
public:
    double angle = 0.0;
    ov::GUID markerStyle;

    static void Fields(auto& item, const auto& visit) { visit(item.angle, item.markerStyle); }
};

class CORD_VectorStyleLineItemNormal
    : public CORD_VectorStylePatternedItem<CORD_VectorStyleLineItemNormal, ORD_LINE_ITEM_NORMAL> {
public:
    uint32_t endCap = 0;
    uint32_t join = 0;

    static void Fields(auto& item, const auto& visit) { visit(item.endCap, item.join); }
};

class CORD_VectorStyleLineItemSimple
    : public CORD_VectorStyleFixedItem<CORD_VectorStyleLineItemSimple, CORD_VectorStyleLineItem, ORD_LINE_ITEM_SIMPLE> {
public:
    uint32_t penStyle = 0;

    static void Fields(auto& item, const auto& visit) { visit(item.penStyle); }
};

// A style record of the header, an item count and the items (line and polygon styles).
template <class Item>
struct ORD_ITEMS_STYLE {
    ORD_STYLE_HEADER header;
    std::vector<std::unique_ptr<Item>> items;

    // The fields before the item count.
    static void Fields(auto& s, const auto& visit) { visit(s.header); }
};
using ORD_LINE_STYLE = ORD_ITEMS_STYLE<CORD_VectorStyleLineItem>;

// ---- marker styles -----------------------------------------------------------------------------

enum : uint32_t {
    ORD_MARKER_ITEM_ARROW = 0,
    ORD_MARKER_ITEM_CHARACTER = 1,
    ORD_MARKER_ITEM_SIMPLE = 2,
};

constexpr uint32_t kOrdMarkerEffectSize = 108;
// The keys of the effect block, five groups in block order.
constexpr size_t kOrdEffectKeys = 28;

class CORD_VectorStyleMarkerItem : public CORD_VectorStyleItem, public ORD_MARKER_PLACED {
public:
    using CORD_VectorStyleItem::CORD_VectorStyleItem;
    // The base fills the effect block; a type fills its tail and own fields as well.
    virtual void FromKernel(COV_StyleMarkerItem* item);
    uint32_t GetSize() const override { return kOrdMarkerEffectSize; }
    // The base writes the effect block, one part per key group; a type then its tail and fields.
    uint32_t Write(OrdOutput& out) const override;
    bool Read(ov::ByteReader& in) override;

    // The stored value of each key of the block, in block order (a presence key holds 0 or 1).
    OV_StyleValue effects[kOrdEffectKeys] = {};
    uint32_t flags = 0;

    // The tail that follows the effect block in a typed item, before the type's own fields: the
    // marker's look and offset, then the flags.
    static void Tail(auto& item, const auto& visit)
    {
        ORD_MARKER_PLACED::Fields(item, visit);
        visit(item.flags);
    }

protected:
    void TailFromKernel(COV_StyleMarkerItem* item);
};

// A marker item of one file type: the effect block in its parts, then the tail and the type's
// own fields (Self::Fields) in one part.
template <class Self, uint32_t Type>
class CORD_VectorStyleMarkerTypedItem : public CORD_VectorStyleTypedItem<CORD_VectorStyleMarkerItem, Type> {
public:
    uint32_t GetSize() const override { return kOrdMarkerEffectSize + OwnSize(); }
    uint32_t Write(OrdOutput& out) const override
    {
        const uint32_t written = CORD_VectorStyleMarkerItem::Write(out);
        if (written != kOrdMarkerEffectSize)
            return written;
        std::vector<uint8_t> part;
        ov::ByteWriter w(part);
        Visit(static_cast<const Self&>(*this), ORD_FIELD_PUT{w});
        return written + WriteStylePart(out, part);
    }
    bool Read(ov::ByteReader& in) override
    {
        if (!CORD_VectorStyleMarkerItem::Read(in))
            return false;
        ov::ByteReader body = in.Sub(OwnSize());
        Visit(static_cast<Self&>(*this), ORD_FIELD_GET{body});
        return in.Ok() && body.Ok();
    }

private:
    // The tail and the type's own fields.
    uint32_t OwnSize() const
    {
        uint32_t n = 0;
        Visit(static_cast<const Self&>(*this), ORD_FIELD_SIZE{n});
        return n;
    }
    static void Visit(auto& item, const auto& visit)
    {
        CORD_VectorStyleMarkerItem::Tail(item, visit);
        Self::Fields(item, visit);
    }
};

class CORD_VectorStyleMarkerItemArrow
    : public CORD_VectorStyleMarkerTypedItem<CORD_VectorStyleMarkerItemArrow, ORD_MARKER_ITEM_ARROW> {
public:
    void FromKernel(COV_StyleMarkerItem* item) override;

    double lengthRatio = 0.0;

    static void Fields(auto& item, const auto& visit) { visit(item.lengthRatio); }
};

class CORD_VectorStyleMarkerItemCharacter
    : public CORD_VectorStyleMarkerTypedItem<CORD_VectorStyleMarkerItemCharacter, ORD_MARKER_ITEM_CHARACTER> {
public:
    void FromKernel(COV_StyleMarkerItem* item) override;

    uint32_t code = 0;
    // Kept whole, its face already Windows-1251.
    ov::LOGFONTA font = {};

    static void Fields(auto& item, const auto& visit) { visit(item.code, item.font); }
};

class CORD_VectorStyleMarkerItemSimple
    : public CORD_VectorStyleMarkerTypedItem<CORD_VectorStyleMarkerItemSimple, ORD_MARKER_ITEM_SIMPLE> {
public:
    void FromKernel(COV_StyleMarkerItem* item) override;

    int32_t shape = 0;

    static void Fields(auto& item, const auto& visit) { visit(item.shape); }
};

struct ORD_MARKER_STYLE {
    ORD_STYLE_HEADER header;
    double angleOffset = 0.0;
    std::vector<std::unique_ptr<CORD_VectorStyleMarkerItem>> items;

    // The fields before the item count.
    static void Fields(auto& s, const auto& visit) { visit(s.header, s.angleOffset); }
};

// ---- polygon styles ----------------------------------------------------------------------------

enum : uint32_t {
    ORD_FILL_ITEM_GRADIENT = 0,
    ORD_FILL_ITEM_LINE = 1,
    ORD_FILL_ITEM_MARKER = 2,
    ORD_FILL_ITEM_PICTURE = 3,
    ORD_FILL_ITEM_SIMPLE = 4,
};

// The stored BITMAP description of a picture.
constexpr uint32_t kOrdBitmapSize = 24;

class CORD_VectorStylePolygonItem : public CORD_VectorStyleItem {
public:
    using CORD_VectorStyleItem::CORD_VectorStyleItem;

    uint32_t outlineColour = 0;
    double outlineWidth = 0.0;
    ov::GUID outlineStyle;
    uint32_t flags = 0;

    static void Head(auto& item, const auto& visit)
    {
        visit(item.outlineColour, item.outlineWidth, item.outlineStyle, item.flags);
    }
};

// A fill of one file type written in one part after the head.
template <class Self, uint32_t Type>
using CORD_VectorStylePolygonFill = CORD_VectorStyleFixedItem<Self, CORD_VectorStylePolygonItem, Type>;

class CORD_VectorStylePolygonItemGradient
    : public CORD_VectorStylePolygonFill<CORD_VectorStylePolygonItemGradient, ORD_FILL_ITEM_GRADIENT> {
public:
    uint32_t startColour = 0;
    uint32_t endColour = 0;
    double angle = 0.0;
    int32_t mode = 0;

    static void Fields(auto& item, const auto& visit)
    {
        visit(item.startColour, item.endColour, item.angle, item.mode);
    }
};

class CORD_VectorStylePolygonItemLine
    : public CORD_VectorStylePolygonFill<CORD_VectorStylePolygonItemLine, ORD_FILL_ITEM_LINE> {
public:
    uint32_t colour = 0;
    double lineWidth = 0.0;
    double angle = 0.0;
    double offset = 0.0;
    double spacing = 0.0;
    ov::GUID hatchStyle;

    static void Fields(auto& item, const auto& visit)
    {
        visit(item.colour, item.lineWidth, item.angle, item.offset, item.spacing, item.hatchStyle);
    }
};

class CORD_VectorStylePolygonItemMarker
    : public CORD_VectorStylePolygonFill<CORD_VectorStylePolygonItemMarker, ORD_FILL_ITEM_MARKER>,
      public ORD_MARKER_PLACED {
public:
    int32_t gapX = 0;
    int32_t gapY = 0;
    ov::GUID markerStyle;

    static void Fields(auto& item, const auto& visit)
    {
        ORD_MARKER_PLACED::Fields(item, visit);
        visit(item.gapX, item.gapY, item.markerStyle);
    }
};

// The picture is kept as an ARGB32 image and stored as 32-bit bottom-up rows (B, G, R, A), as
// the platform's DIB functions give them; older files may hold 16- or 24-bit rows.
class CORD_VectorStylePolygonItemPicture : public CORD_VectorStylePolygonItem {
public:
    CORD_VectorStylePolygonItemPicture()
        : CORD_VectorStylePolygonItem(ORD_FILL_ITEM_PICTURE)
    {
    }
    // The head, the values and the length word without a picture; the description and the rows
    // as well with one.
    uint32_t GetSize() const override;
    uint32_t Write(OrdOutput& out) const override;
    bool Read(ov::ByteReader& in) override;
    // Takes a copy of the picture (nothing for null or the record's own).
    void SetPicture(const QImage* source);
    bool HasPicture() const { return !picture.isNull(); }

    double angle = 0.0;
    double scaleX = 0.0;
    double scaleY = 0.0;
    QImage picture;   // ARGB32, or null

    // The values before the picture's length word.
    static void Fields(auto& item, const auto& visit) { visit(item.angle, item.scaleX, item.scaleY); }

private:
    static void Visit(auto& item, const auto& visit)
    {
        Head(item, visit);
        Fields(item, visit);
    }
};

class CORD_VectorStylePolygonItemSimple
    : public CORD_VectorStylePolygonFill<CORD_VectorStylePolygonItemSimple, ORD_FILL_ITEM_SIMPLE> {
public:
    uint32_t fillColour = 0;
    uint32_t backColour = 0;
    int32_t hatchStyle = 0;

    static void Fields(auto& item, const auto& visit) { visit(item.fillColour, item.backColour, item.hatchStyle); }
};

using ORD_POLYGON_STYLE = ORD_ITEMS_STYLE<CORD_VectorStylePolygonItem>;

// ---- text styles -------------------------------------------------------------------------------

enum : uint32_t {
    ORD_TEXT_BGRD_MARKER = 1,
    ORD_TEXT_BGRD_POLYGON = 2,
};

struct ORD_TEXT_PROPERTIES {
    uint32_t backgroundKind = 0;
    uint32_t shadowColour = 0;
    double shadowOffsetX = 0.0;
    double shadowOffsetY = 0.0;

    static void Fields(auto& p, const auto& visit)
    {
        visit(p.backgroundKind, p.shadowColour, p.shadowOffsetX, p.shadowOffsetY);
    }
};

// A text's background; its type word is the background's kind.
class CORD_VectorStyleTextBgrd : public CORD_VectorStyleItem {
public:
    using CORD_VectorStyleItem::CORD_VectorStyleItem;
};

// A background of one kind, written in one part.
template <class Self, uint32_t Type>
using CORD_VectorStyleTextBgrdFixed = CORD_VectorStyleFixedItem<Self, CORD_VectorStyleTextBgrd, Type>;

class CORD_VectorStyleTextBgrdMarker
    : public CORD_VectorStyleTextBgrdFixed<CORD_VectorStyleTextBgrdMarker, ORD_TEXT_BGRD_MARKER>,
      public ORD_MARKER_LOOK {
public:
    int32_t sizeFromText = 0;
    ov::GUID markerStyle;

    static void Fields(auto& item, const auto& visit)
    {
        ORD_MARKER_LOOK::Fields(item, visit);
        visit(item.sizeFromText, item.markerStyle);
    }
};

class CORD_VectorStyleTextBgrdPolygon
    : public CORD_VectorStyleTextBgrdFixed<CORD_VectorStyleTextBgrdPolygon, ORD_TEXT_BGRD_POLYGON> {
public:
    uint32_t colour = 0;
    double outlineWidth = 0.0;
    double leftMargin = 0.0;
    double topMargin = 0.0;
    double rightMargin = 0.0;
    double bottomMargin = 0.0;
    ov::GUID polygonStyle;

    static void Fields(auto& item, const auto& visit)
    {
        visit(item.colour, item.outlineWidth, item.leftMargin, item.topMargin, item.rightMargin, item.bottomMargin,
              item.polygonStyle);
    }
};

struct ORD_TEXT_STYLE {
    ORD_STYLE_HEADER header;
    double angle = 0.0;
    double offsetY = 0.0;
    double offsetX = 0.0;
    uint32_t flags = 0;
    int32_t alignment = 0;
    int32_t lineAlignment = 0;
    char face[kOrdTextFaceField] = {};   // Windows-1251, zero-filled
    ORD_TEXT_PROPERTIES properties;
    std::unique_ptr<CORD_VectorStyleTextBgrd> background;

    // The fixed part, stored before the properties.
    static void Fields(auto& s, const auto& visit)
    {
        visit(s.header, s.angle, s.offsetY, s.offsetX, s.flags, s.alignment, s.lineAlignment, s.face);
    }
};

// ---- lists and the operations on them ----------------------------------------------------------

template <class Style>
using OrdStyleList = std::vector<std::unique_ptr<Style>>;
using OrdLineStyles = OrdStyleList<ORD_LINE_STYLE>;
using OrdMarkerStyles = OrdStyleList<ORD_MARKER_STYLE>;
using OrdPolygonStyles = OrdStyleList<ORD_POLYGON_STYLE>;
using OrdTextStyles = OrdStyleList<ORD_TEXT_STYLE>;

// The style header of a kernel style, and its values set back on one (the GUID last when asked).
void StyleHeaderFromKernel(COV_StyleObject* style, ORD_STYLE_HEADER* header);
void ApplyStyleHeader(COV_StyleObject* style, const ORD_STYLE_HEADER& header);
void ApplyStyleGuid(COV_StyleObject* style, const ov::GUID& guid);
// Sets the header's colour and width again once the style's items are in: adding an item
// recomputes both from the items, which would lose what the file holds.
void RestoreStyleHeader(COV_StyleObject* style, const ORD_STYLE_HEADER& header);
// The GUID of a style handed out with a reference, which is dropped; zeros for none.
ov::GUID TakeStyleGuid(COV_StyleObject* style);

// The items of a line, marker or polygon record: per item its type word and its body. The bytes
// written; an item whose type cannot be written ends the list.
template <class Item>
uint32_t WriteStyleItems(OrdOutput& out, const std::vector<std::unique_ptr<Item>>& items)
{
    uint32_t written = 0;
    for (const auto& item : items) {
        if (!out.Write(&item->type, sizeof(item->type)))
            break;
        written += sizeof(item->type) + item->Write(out);
    }
    return written;
}

template <class Item>
uint32_t StyleItemsSize(const std::vector<std::unique_ptr<Item>>& items)
{
    uint32_t size = 0;
    for (const auto& item : items)
        size += sizeof(uint32_t) + item->GetSize();
    return size;
}

// A record of its fixed fields (Style::Fields), the item count and the items (line, marker and
// polygon styles): its length written whole, its writing (0 when the first write failed) and its
// parsing.
template <class Style>
uint32_t ItemsRecordSize(const Style& style)
{
    return OrdFieldsSize(style) + 4 + StyleItemsSize(style.items);
}

template <class Style>
uint32_t WriteItemsRecord(OrdOutput& out, const Style& style)
{
    std::vector<uint8_t> fixed;
    ov::ByteWriter w(fixed);
    ORD_FIELD_PUT{w}(style);
    w.U32(static_cast<uint32_t>(style.items.size()));
    const uint32_t head = WriteStylePart(out, fixed);
    return head == 0 ? 0 : head + WriteStyleItems(out, style.items);
}

template <class Style, class Make>
bool ParseItemsRecord(ov::ByteReader& in, Style* style, Make make);

// `count` items from the reader, each made by `make` from its type word; false at an item that
// does not fit or whose type `make` does not know.
template <class Item, class Make>
bool ParseStyleItems(ov::ByteReader& in, uint32_t count, std::vector<std::unique_ptr<Item>>* items, Make make)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = in.U32();
        if (!in.Ok())
            return false;
        std::unique_ptr<Item> item = make(type);
        if (!item || !item->Read(in) || !in.Ok())
            return false;
        items->push_back(std::move(item));
    }
    return true;
}

template <class Style, class Make>
bool ParseItemsRecord(ov::ByteReader& in, Style* style, Make make)
{
    ORD_FIELD_GET{in}(*style);
    const uint32_t count = in.U32();
    return in.Ok() && ParseStyleItems(in, count, &style->items, make);
}

// Builders: one record from a kernel style.
std::unique_ptr<ORD_LINE_STYLE> LineStyleFromKernel(COV_StyleLine* style);
std::unique_ptr<ORD_MARKER_STYLE> MarkerStyleFromKernel(COV_StyleMarker* style);
std::unique_ptr<ORD_POLYGON_STYLE> PolygonStyleFromKernel(COV_StylePolygon* style);
std::unique_ptr<ORD_TEXT_STYLE> TextStyleFromKernel(COV_StyleText* style);

// The lists of a set: every style of the kind in the set's order, except those removed.
void BuildLineStyles(COV_StyleSet* set, OrdLineStyles* list);
void BuildMarkerStyles(COV_StyleSet* set, OrdMarkerStyles* list);
void BuildPolygonStyles(COV_StyleSet* set, OrdPolygonStyles* list);
void BuildTextStyles(COV_StyleSet* set, OrdTextStyles* list);

// One record's length as written whole, and its writing: the bytes written, 0 when its first
// write failed.
uint32_t StyleRecordSize(const ORD_LINE_STYLE& style);
uint32_t StyleRecordSize(const ORD_MARKER_STYLE& style);
uint32_t StyleRecordSize(const ORD_POLYGON_STYLE& style);
uint32_t StyleRecordSize(const ORD_TEXT_STYLE& style);
uint32_t WriteStyleRecord(OrdOutput& out, const ORD_LINE_STYLE& style);
uint32_t WriteStyleRecord(OrdOutput& out, const ORD_MARKER_STYLE& style);
uint32_t WriteStyleRecord(OrdOutput& out, const ORD_POLYGON_STYLE& style);
uint32_t WriteStyleRecord(OrdOutput& out, const ORD_TEXT_STYLE& style);

// Sections: the count and the records at the output's end; the bytes written. `ok` is cleared
// when any write fell short.
uint32_t WriteLineSection(OrdOutput& out, const OrdLineStyles& list, bool* ok);
uint32_t WriteMarkerSection(OrdOutput& out, const OrdMarkerStyles& list, bool* ok);
uint32_t WritePolygonSection(OrdOutput& out, const OrdPolygonStyles& list, bool* ok);
uint32_t WriteTextSection(OrdOutput& out, const OrdTextStyles& list, bool* ok);

// One record from the reader; false (the record incomplete) when it does not fit or names an
// item type outside the tables.
bool ParseLineStyle(ov::ByteReader& in, ORD_LINE_STYLE* style);
bool ParseMarkerStyle(ov::ByteReader& in, ORD_MARKER_STYLE* style);
bool ParsePolygonStyle(ov::ByteReader& in, ORD_POLYGON_STYLE* style);
bool ParseTextStyle(ov::ByteReader& in, ORD_TEXT_STYLE* style);

// A section's bytes into a list of the records read whole; true when the whole count was read.
bool ParseLineSection(const uint8_t* bytes, size_t size, OrdLineStyles* list);
bool ParseMarkerSection(const uint8_t* bytes, size_t size, OrdMarkerStyles* list);
bool ParsePolygonSection(const uint8_t* bytes, size_t size, OrdPolygonStyles* list);
bool ParseTextSection(const uint8_t* bytes, size_t size, OrdTextStyles* list);

// Makers: the set's styles of the kind are replaced by the list's. References to other styles
// are left pending by GUID until the set binds them.
void MakeLineStyles(COV_StyleSet* set, const OrdLineStyles& list);
void MakeMarkerStyles(COV_StyleSet* set, const OrdMarkerStyles& list);
void MakePolygonStyles(CKOR* kor, COV_StyleSet* set, const OrdPolygonStyles& list);
void MakeTextStyles(COV_StyleSet* set, const OrdTextStyles& list);

template <class Style>
void FreeStyleList(OrdStyleList<Style>* list)
{
    list->clear();
}

// Writes the "StyleSet" child of a vector layer item at the output's end; non-zero when every
// write of it succeeded.
int WriteStyleSet(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, Ckor_Vector* layer);
// Reads every "StyleSet" child of the layer item into the layer's style set, then binds the
// styles' references and rebuilds the layer's grid. 1 when done (also without such a child),
// 0 for a null layer or a directory entry or section outside the file.
int ReadStyleSet(ORD_FILE_STATE& state, const CORD_FileItem* item, Ckor_Vector* layer);
