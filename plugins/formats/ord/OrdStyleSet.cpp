// The "StyleSet" item of a vector layer: the style header shared by the four kinds, the frame of
// the sections (which styles are written, the count, the walk over the records), the directory,
// and the walk over the layer item's children on reading.

#include <cstring>
#include <string>

#include "OrdStyles.h"
#include "platform/Cp1251.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StylePolygon.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"
#include "vector/Vector.h"
#include "vector/VectorObjectStream.h"

// ---- the style header --------------------------------------------------------------------------

void StyleHeaderFromKernel(COV_StyleObject* style, ORD_STYLE_HEADER* header)
{
    *header = ORD_STYLE_HEADER{};
    style->GetGuid(&header->guid);
    ov::Utf8ToCp1251Field(style->GetName(), header->name, sizeof(header->name));
    header->colour = style->GetColor();
    header->width = style->GetWidth();
    header->groundWidth = style->GetGroundWidth();
    header->groundFlag = style->GetMode();
}

void ApplyStyleGuid(COV_StyleObject* style, const ov::GUID& guid)
{
    uint32_t words[4];
    CStyleObject::GuidToWords(guid, words);
    // The set keeps the style's own GUID when it holds this one for the kind already.
    style->SetGuid(words[0], words[1], words[2], words[3]);
}

void ApplyStyleHeader(COV_StyleObject* style, const ORD_STYLE_HEADER& header)
{
    style->SetColor(header.colour);
    ApplyStyleGuid(style, header.guid);
    style->SetName(ov::Cp1251FieldToUtf8(header.name, sizeof(header.name) - 1).c_str());
    style->SetWidth(header.width);
    style->SetMode(header.groundFlag);
    style->SetGroundWidth(header.groundWidth);
}

void RestoreStyleHeader(COV_StyleObject* style, const ORD_STYLE_HEADER& header)
{
    // The plain setters of the style object: the kinds' own ones would pass the values on to
    // the items, which hold what the file gave them already.
    if (auto* kernel = dynamic_cast<CStyleObject*>(style)) {
        kernel->CStyleObject::SetColor(header.colour);
        kernel->CStyleObject::SetWidth(header.width);
    }
}

ov::GUID TakeStyleGuid(COV_StyleObject* style)
{
    ov::GUID guid;
    if (style) {
        style->GetGuid(&guid);
        style->Release();
    }
    return guid;
}

// ---- which styles are written ------------------------------------------------------------------

namespace {

// Every style of the kind in the set's order, removed ones left out. Each reference a pass takes
// is dropped as soon as the pass is done with the style.
template <class Style, class Typed, class Build>
void BuildStylesOfKind(COV_StyleSet* set, int kind, Typed typed, Build build, OrdStyleList<Style>* list)
{
    list->clear();
    if (!set)
        return;
    const int count = StyleCountOfKind(set, kind);
    size_t kept = 0;
    for (int i = 0; i < count; ++i) {
        if (COV_StyleObject* style = StyleOfKindAt(set, kind, i)) {
            kept += style->IsRemoved() ? 0 : 1;
            style->Release();
        }
    }
    list->reserve(kept);
    for (int i = 0; i < count; ++i) {
        COV_StyleObject* style = StyleOfKindAt(set, kind, i);
        if (!style)
            continue;
        if (!style->IsRemoved())
            if (auto* t = typed(style))
                list->push_back(build(t));
        style->Release();
    }
}

// The frame of every section: the count, then the records. A record whose first write fails
// ends the section; one that fails later still counts what it wrote.
template <class Style>
uint32_t WriteSectionOf(OrdOutput& out, const OrdStyleList<Style>& list, bool* ok)
{
    const uint32_t count = static_cast<uint32_t>(list.size());
    if (!out.Write(&count, sizeof(count))) {
        *ok = false;
        return 0;
    }
    uint32_t length = sizeof(count);
    for (const auto& style : list) {
        const uint32_t written = WriteStyleRecord(out, *style);
        if (written != StyleRecordSize(*style))
            *ok = false;
        if (written == 0)
            break;
        length += written;
    }
    return length;
}

// The records of a section, within its bytes. A record that does not fit, or names an item type
// the tables lack, ends the walk: the records before it are kept, it is not.
template <class Style, class Parse>
bool ParseSectionOf(const uint8_t* bytes, size_t size, OrdStyleList<Style>* list, Parse parse)
{
    list->clear();
    ov::ByteReader in(bytes, size);
    const uint32_t count = in.U32();
    if (!in.Ok())
        return false;
    // Every record takes at least its header, so the walk ends with the bytes whatever the count.
    for (uint32_t i = 0; i < count; ++i) {
        auto style = std::make_unique<Style>();
        if (!parse(in, style.get()) || !in.Ok())
            return false;
        list->push_back(std::move(style));
    }
    return true;
}

}  // namespace

void BuildLineStyles(COV_StyleSet* set, OrdLineStyles* list)
{
    BuildStylesOfKind(set, OV_STYLE_LINE, [](COV_StyleObject* s) { return s->GetStyleLine(); },
                      &LineStyleFromKernel, list);
}

void BuildMarkerStyles(COV_StyleSet* set, OrdMarkerStyles* list)
{
    BuildStylesOfKind(set, OV_STYLE_MARKER, [](COV_StyleObject* s) { return s->GetStyleMarker(); },
                      &MarkerStyleFromKernel, list);
}

void BuildPolygonStyles(COV_StyleSet* set, OrdPolygonStyles* list)
{
    BuildStylesOfKind(set, OV_STYLE_POLYGON, [](COV_StyleObject* s) { return s->GetStylePolygon(); },
                      &PolygonStyleFromKernel, list);
}

void BuildTextStyles(COV_StyleSet* set, OrdTextStyles* list)
{
    BuildStylesOfKind(set, OV_STYLE_TEXT, [](COV_StyleObject* s) { return s->GetStyleText(); },
                      &TextStyleFromKernel, list);
}

uint32_t WriteLineSection(OrdOutput& out, const OrdLineStyles& list, bool* ok)
{
    return WriteSectionOf(out, list, ok);
}

uint32_t WriteMarkerSection(OrdOutput& out, const OrdMarkerStyles& list, bool* ok)
{
    return WriteSectionOf(out, list, ok);
}

uint32_t WritePolygonSection(OrdOutput& out, const OrdPolygonStyles& list, bool* ok)
{
    return WriteSectionOf(out, list, ok);
}

uint32_t WriteTextSection(OrdOutput& out, const OrdTextStyles& list, bool* ok)
{
    return WriteSectionOf(out, list, ok);
}

bool ParseLineSection(const uint8_t* bytes, size_t size, OrdLineStyles* list)
{
    return ParseSectionOf(bytes, size, list, &ParseLineStyle);
}

bool ParseMarkerSection(const uint8_t* bytes, size_t size, OrdMarkerStyles* list)
{
    return ParseSectionOf(bytes, size, list, &ParseMarkerStyle);
}

bool ParsePolygonSection(const uint8_t* bytes, size_t size, OrdPolygonStyles* list)
{
    return ParseSectionOf(bytes, size, list, &ParsePolygonStyle);
}

bool ParseTextSection(const uint8_t* bytes, size_t size, OrdTextStyles* list)
{
    return ParseSectionOf(bytes, size, list, &ParseTextStyle);
}

// ---- the item ----------------------------------------------------------------------------------

int WriteStyleSet(uint64_t* parent, uint64_t* sibling, ORD_FILE_STATE& state, Ckor_Vector* layer)
{
    OrdOutput& out = state.out;
    const uint64_t p = out.Tell();
    state.LinkChild(parent, p);
    state.LinkNext(sibling, p);
    bool ok = state.WriteItemHeader("StyleSet", ORD_KIND_STYLESET, 0, p + kOrdItemHeaderSize);

    // The directory is filled in as each section ends.
    const uint64_t directory = p + kOrdItemHeaderSize;
    ok = out.WriteZeros(kOrdStyleSetDirectorySize) && ok;
    COV_StyleSet* set = layer ? layer->GetStyleSet() : nullptr;

    for (int kind = 0; kind < 4; ++kind) {
        const uint64_t start = out.Tell();
        uint32_t length = 0;
        switch (kind) {
        case 0: {
            OrdLineStyles list;
            BuildLineStyles(set, &list);
            length = WriteLineSection(out, list, &ok);
            break;
        }
        case 1: {
            OrdMarkerStyles list;
            BuildMarkerStyles(set, &list);
            length = WriteMarkerSection(out, list, &ok);
            break;
        }
        case 2: {
            OrdPolygonStyles list;
            BuildPolygonStyles(set, &list);
            length = WritePolygonSection(out, list, &ok);
            break;
        }
        default: {
            OrdTextStyles list;
            BuildTextStyles(set, &list);
            length = WriteTextSection(out, list, &ok);
            break;
        }
        }
        uint8_t entry[kOrdDirectoryEntrySize];
        ov::ByteWriter w(entry, sizeof(entry));
        w.U64(start);
        w.U32(length);
        ok = out.Patch(directory + kOrdDirectoryEntrySize * static_cast<uint64_t>(kind), entry, sizeof(entry)) && ok;
    }
    return ok ? 1 : 0;
}

namespace {

// Reads one "StyleSet" item's sections into the set; false when an entry or a section lies
// outside the file (the kinds made before it stay).
bool ReadStyleSetItem(ORD_FILE_STATE& state, const ORD_ITEM_HEADER& item, Ckor_Vector* layer)
{
    COV_StyleSet* set = layer->GetStyleSet();
    for (int kind = 0; kind < 4; ++kind) {
        const uint8_t* bytes = state.Reach(item.data + kOrdDirectoryEntrySize * static_cast<uint64_t>(kind),
                                           kOrdDirectoryEntrySize);
        if (!bytes)
            return false;
        ov::ByteReader r(bytes, kOrdDirectoryEntrySize);
        ORD_DIRECTORY_ENTRY entry;
        entry.offset = r.U64();
        entry.length = r.U32();
        if (entry.offset == 0 || entry.length == 0)
            continue;
        const uint8_t* section = state.Reach(entry.offset, entry.length);
        if (!section)
            return false;
        switch (kind) {
        case 0: {
            OrdLineStyles list;
            ParseLineSection(section, entry.length, &list);
            MakeLineStyles(set, list);
            break;
        }
        case 1: {
            OrdMarkerStyles list;
            ParseMarkerSection(section, entry.length, &list);
            MakeMarkerStyles(set, list);
            break;
        }
        case 2: {
            OrdPolygonStyles list;
            ParsePolygonSection(section, entry.length, &list);
            MakePolygonStyles(state.app, set, list);
            break;
        }
        default: {
            OrdTextStyles list;
            ParseTextSection(section, entry.length, &list);
            MakeTextStyles(set, list);
            break;
        }
        }
    }
    return true;
}

}  // namespace

int ReadStyleSet(ORD_FILE_STATE& state, const CORD_FileItem* item, Ckor_Vector* layer)
{
    if (!layer || !item)
        return 0;
    // A link back to a child already seen ends the walk like a header that cannot be read.
    OrdChainGuard chain(state.fileSize);
    for (uint64_t at = item->header.child; chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!state.ReadItemHeader(at, &h))
            break;
        if (h.kind == ORD_KIND_STYLESET) {
            Ckor_VectorObjectStream stream(layer, 2);
            if (!ReadStyleSetItem(state, h, layer))
                return 0;
            if (COV_StyleSet* set = layer->GetStyleSet())
                set->BindAllItemStyles(state.app);
            layer->UpdateGrid(&stream);
        }
        at = h.next;
    }
    return 1;
}
