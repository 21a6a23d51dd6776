// The item of a text layer: a directory of text item records, each the item's header, its lines
// of parts, its transforms and its rendered picture. Part texts are the items' own Windows-1251
// bytes, copied unchanged.
//
// Every count, length and offset is held to the item's record: a part, a transform or a picture
// that does not fit it ends what is read of the item, and a transform whose stored size is not
// its type's own is not restored, since its reader would take the size from the data.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "core/Rect.h"
#include "platform/ByteIO.h"
#include "platform/Dib.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"
#include "vector/text/TextRecords.h"
#include "vector/text/TextTransform.h"

namespace {

constexpr size_t kTextHeaderSize = 140;
constexpr size_t kTextPictureOffsetField = 132;
constexpr size_t kTextPartRecord = 60;
constexpr size_t kTextTransformHead = 12;
constexpr size_t kTextPictureBlock = 36;
constexpr uint64_t kTextPictureLimit = 0xFFFFFFFFull;
// What a damaged item may render at most, however small its file: a square of 4096 pixels.
constexpr uint64_t kTextRenderFloor = uint64_t{64} << 20;

// Windows character sets by their stored code; a set not listed is stored as code 0.
constexpr uint8_t kCharSets[] = {0, 1, 2, 128, 129, 134, 136, 255, 130, 177, 178, 161, 162, 163, 222, 238, 204, 77, 186};

uint8_t CharSetCode(uint8_t charset)
{
    for (size_t code = 0; code < std::size(kCharSets); ++code)
        if (kCharSets[code] == charset)
            return static_cast<uint8_t>(code);
    return 0;
}

uint8_t CharSetOf(uint8_t code)
{
    return code < std::size(kCharSets) ? kCharSets[code] : 0;
}

// The pixel bytes of a picture: rows of whole 32-bit words; kTextPictureLimit when they do not
// stay below it (or the picture has no size).
uint64_t PictureBytes(int64_t width, int64_t height, uint32_t bits)
{
    if (width <= 0 || height <= 0 || bits == 0 || width > INT32_MAX || height > INT32_MAX || bits > 32)
        return kTextPictureLimit;
    const uint64_t row = 4 * ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 31) / 32);
    if (row > kTextPictureLimit / static_cast<uint64_t>(height))
        return kTextPictureLimit;
    return row * static_cast<uint64_t>(height);
}

bool KnownBitCount(uint32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void WriteParts(ov::ByteWriter& w, Ckor_TextItem* item)
{
    const int lines = std::max(item->GetLinesCount(), 0);
    w.U32(static_cast<uint32_t>(lines));
    for (int i = 0; i < lines; ++i) {
        Ckor_LineItem* line = item->GetLine(i);
        const int parts = line ? std::max(line->GetPartsCount(), 0) : 0;
        w.U32(static_cast<uint32_t>(parts));
        for (int k = 0; k < parts; ++k) {
            Ckor_PartItem* part = line->GetPart(k);
            tagOV_FONT_ATTRIBUTES a{};
            if (part && part->GetAttributes())
                a = *part->GetAttributes();
            const char* text = part ? part->GetString() : nullptr;
            const uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
            w.I32(a.lf.lfHeight);
            w.I32(a.lf.lfWidth);
            const int32_t weight = a.lf.lfWeight;
            w.U32(weight >= 100 && weight <= 900 && weight % 100 == 0 ? static_cast<uint32_t>(weight / 100) : 0);
            w.U8(a.lf.lfItalic);
            w.U8(a.lf.lfUnderline);
            w.U8(a.lf.lfStrikeOut);
            w.U8(CharSetCode(a.lf.lfCharSet));
            w.WriteBytes(a.lf.lfFaceName, sizeof(a.lf.lfFaceName));
            w.I32(a.size);
            w.U32(a.color);
            w.U32(length);
            w.WriteBytes(text ? text : "", length);
            w.U8(0);
        }
    }
}

void WriteTransforms(ov::ByteWriter& w, Ckor_TextItem* item)
{
    std::vector<CTrasformFUNC*> steps;
    if (Ckor_TextTransform* chain = item->GetTransforms())
        for (int i = 0; i < chain->GetCountTransform(); ++i)
            if (CTrasformFUNC* step = chain->GetTransformIndex(i); step && step->GetTypeTransform() != 0)
                steps.push_back(step);
    w.U32(static_cast<uint32_t>(steps.size()));
    std::vector<uint8_t> data;
    for (CTrasformFUNC* step : steps) {
        const long size = std::max(step->ArchiveParameters(nullptr, 0), 0L);
        data.assign(static_cast<size_t>(size), 0);
        if (size)
            step->ArchiveParameters(data.data(), 0);
        w.U32(static_cast<uint32_t>(step->GetTypeTransform()));
        w.U32(static_cast<uint32_t>(step->TransformIsEnable()));
        w.U32(static_cast<uint32_t>(size));
        w.WriteBytes(data.data(), data.size());
    }
}

}  // namespace

// One text item's record, for a record that starts at `start`.
std::vector<uint8_t> WriteTextItem(Ckor_TextItem* item, uint64_t start)
{
    std::vector<uint8_t> bytes;
    if (!item)
        return bytes;
    ov::ByteWriter w(bytes);
    const COV_Rect3DD rect = item->GetRect();
    w.F64(rect.left);
    w.F64(rect.top);
    w.F64(rect.right);
    w.F64(rect.bottom);
    const COV_Point3DD* binding = item->GetBinding();
    w.F64(binding ? binding->x : 0.0);
    w.F64(binding ? binding->y : 0.0);
    const COV_Point3DD* centre = item->GetTransformCenter();
    w.F64(centre ? centre->x : 0.0);
    w.F64(centre ? centre->y : 0.0);
    uint32_t horizontal = 0;
    uint32_t vertical = 0;
    item->GetAlignment(&horizontal, &vertical);
    w.U32(horizontal == 6 ? 1 : horizontal == 2 ? 2 : 0);
    w.U32(vertical == 0 ? 0 : vertical == 6 ? 1 : 2);
    int32_t sx = 0;
    int32_t sy = 0;
    item->GetSpace(&sx, &sy);
    w.I32(sx);
    w.I32(sy);
    w.I32(item->GetVisible());
    w.I32(item->GetTransparent());
    const tagOV_PIXELSIZE* pixel = item->GetPixelSize();
    w.F64(pixel ? pixel->width : 0.0);
    w.F64(pixel ? pixel->height : 0.0);
    w.U32(static_cast<uint32_t>(item->GetStyle()) & 8u);
    const ov::LOGPEN pen = item->GetStylePen() ? *item->GetStylePen() : ov::LOGPEN{};
    w.U32(pen.lopnStyle <= 5 ? pen.lopnStyle : 0);
    w.I32(pen.lopnWidthX);
    w.U32(pen.lopnColor);
    const ov::LOGBRUSH brush = item->GetStyleBrush() ? *item->GetStyleBrush() : ov::LOGBRUSH{};
    const uint32_t brushStyle = brush.lbStyle == 1 || brush.lbStyle == 2 ? brush.lbStyle : 0;
    w.U32(brushStyle);
    w.U32(brush.lbColor);
    w.U32(brushStyle == 2 && brush.lbHatch <= 5 ? brush.lbHatch : 0);
    w.U64(0);  // the picture's offset, once known
    WriteParts(w, item);
    WriteTransforms(w, item);

    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    item->GetRepresent(header, bits);
    if (header && bits) {
        const ov::BITMAPINFOHEADER& h = header->bmiHeader;
        const uint64_t size = PictureBytes(h.biWidth, h.biHeight, h.biBitCount);
        if (size < kTextPictureLimit) {
            const uint64_t block = start + bytes.size();
            uint8_t field[8];
            ov::ByteWriter(field, sizeof(field)).U64(block);
            std::memcpy(bytes.data() + kTextPictureOffsetField, field, sizeof(field));
            w.I64(h.biWidth);
            w.I64(h.biHeight);
            w.U32(h.biBitCount);
            w.WriteZeros(8);
            w.U64(block + kTextPictureBlock);
            w.WriteBytes(bits, static_cast<size_t>(size));
        }
    }
    return bytes;
}

namespace {

// Whether each picture an item would make when it renders itself, one per step of its chain, at
// 32 bits a pixel, takes no more than `limit` bytes.
bool RenderFits(Ckor_TextItem* item, uint64_t limit)
{
    item->UpdateBoundObject(nullptr);
    Ckor_TextTransform* chain = item->GetTransforms();
    for (int i = 0; chain && i < chain->GetCountTransform(); ++i) {
        int width = 0;
        int height = 0;
        CTrasformFUNC* step = chain->GetTransformIndex(i);
        if (step && step->BitmapSize(&width, &height) &&
            uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limit)
            return false;
    }
    return true;
}

// Fills a new item from its record; stops at the first count or length that does not fit. An
// item whose stored picture cannot be used renders itself, unless a picture it would make is
// larger than `renderLimit` bytes: an intact item's picture is in the file, so only damaged
// values ask for much more, and the item is then left without a picture.
void ReadTextItem(ov::ByteReader& r, uint64_t start, Ckor_TextItem* item, uint64_t renderLimit)
{
    const uint8_t* head = r.Take(kTextHeaderSize);
    if (!head)
        return;
    ov::ByteReader h(head, kTextHeaderSize);
    COV_Rect3DD rect;
    rect.left = h.F64();
    rect.top = h.F64();
    rect.right = h.F64();
    rect.bottom = h.F64();
    item->SetRect(rect);
    COV_Point3DD binding(h.F64(), 0.0, 0.0);
    binding.y = h.F64();
    item->SetBinding(&binding);
    COV_Point3DD centre(h.F64(), 0.0, 0.0);
    centre.y = h.F64();
    item->SetTransformCenter(&centre);

    OV_TEXT_ATTRIBUTES a{};
    const uint32_t horizontal = h.U32();
    const uint32_t vertical = h.U32();
    a.alignH = horizontal == 1 ? 6 : horizontal == 2 ? 2 : 0;
    a.alignV = vertical == 1 ? 6 : vertical == 2 ? 8 : 0;
    a.spaceX = h.I32();
    a.spaceY = h.I32();
    const int32_t visible = h.I32();
    a.transparent = h.I32();
    a.pixelWidth = h.F64();
    a.pixelHeight = h.F64();
    a.groundSize = h.U32() ? 1 : 0;
    a.pen.lopnStyle = h.U32();
    a.pen.lopnWidthX = h.I32();
    a.pen.lopnWidthY = a.pen.lopnWidthX;
    a.pen.lopnColor = h.U32();
    a.brush.lbStyle = h.U32();
    a.brush.lbColor = h.U32();
    const uint32_t hatch = h.U32();
    a.brush.lbHatch = a.brush.lbStyle == 2 && hatch <= 5 ? hatch : 0;
    const uint64_t picture = h.U64();
    a.font.lf.lfQuality = 4;
    item->SetAttributes(a, 0);
    item->SetVisible(visible);

    const uint32_t lines = r.U32();
    if (!r.Ok() || lines > r.Remaining() / 4)
        return;
    for (uint32_t i = 0; i < lines; ++i) {
        Ckor_LineItem* line = item->InsertLine(-1);
        const uint32_t parts = r.U32();
        if (!r.Ok() || parts > r.Remaining() / (kTextPartRecord + 1))
            return;
        for (uint32_t k = 0; k < parts; ++k) {
            tagOV_FONT_ATTRIBUTES f{};
            f.lf.lfHeight = r.I32();
            f.lf.lfWidth = r.I32();
            f.lf.lfWeight = static_cast<int32_t>(r.U32() * 100);
            f.lf.lfItalic = r.U8();
            f.lf.lfUnderline = r.U8();
            f.lf.lfStrikeOut = r.U8();
            f.lf.lfCharSet = CharSetOf(r.U8());
            r.ReadBytes(f.lf.lfFaceName, sizeof(f.lf.lfFaceName));
            f.lf.lfFaceName[sizeof(f.lf.lfFaceName) - 1] = 0;
            f.size = r.I32();
            f.color = r.U32();
            f.lf.lfQuality = 4;
            const uint32_t length = r.U32();
            if (!r.Ok() || length >= r.Remaining())
                return;
            const uint8_t* text = r.Take(static_cast<size_t>(length) + 1);
            if (length == 0 || !line)
                continue;
            if (Ckor_PartItem* part = line->InsertPart(-1)) {
                part->SetAttributes(f);
                part->SetString(std::string(reinterpret_cast<const char*>(text), length).c_str());
            }
        }
    }

    const uint32_t transforms = r.U32();
    if (!r.Ok() || transforms > r.Remaining() / kTextTransformHead)
        return;
    Ckor_TextTransform* chain = item->GetTransforms();
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < transforms; ++i) {
        const int type = static_cast<int>(r.U32());
        const uint32_t enabled = r.U32();
        const uint32_t size = r.U32();
        const uint8_t* bytes = r.Ok() && size <= r.Remaining() ? r.Take(size) : nullptr;
        if (!bytes)
            return;
        const bool had = chain && chain->GetTransformType(type);
        CTrasformFUNC* step = chain ? chain->InitTransform(type, 0) : nullptr;
        if (!step)
            continue;
        if (step->ArchiveParameters(nullptr, 0) != static_cast<long>(size)) {
            if (!had)
                chain->DeleteTransform(type);
            continue;
        }
        step->EnableTransform(static_cast<int>(enabled));
        data.assign(bytes, bytes + size);
        step->ArchiveParameters(data.data(), 1);
    }

    if (picture == 0)
        return;
    // The picture lies inside the record, or the item is rendered anew.
    bool shown = false;
    if (picture >= start && picture - start <= r.Size() && r.Size() - (picture - start) >= kTextPictureBlock) {
        ov::ByteReader p(r.Data() + (picture - start), kTextPictureBlock);
        const int64_t width = p.I64();
        const int64_t height = p.I64();
        const uint32_t bits = p.U32();
        p.Skip(8);
        const uint64_t pixels = p.U64();
        const uint64_t size = PictureBytes(width, height, bits);
        if (KnownBitCount(bits) && size < kTextPictureLimit && pixels >= start && pixels - start <= r.Size() &&
            r.Size() - (pixels - start) >= size) {
            ov::BITMAPINFO info{};
            info.bmiHeader.biSize = 40;
            info.bmiHeader.biWidth = static_cast<int32_t>(width);
            info.bmiHeader.biHeight = static_cast<int32_t>(height);
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
            item->SetRepresent(&info, r.Data() + (pixels - start));
            item->UpdateBoundObject(nullptr);
            shown = true;
        }
    }
    if (!shown && RenderFits(item, renderLimit))
        item->UpdateItem(nullptr);
}

}  // namespace

int WriteTextLayer(int index, Ckor_Text* text, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink)
{
    if (!text)
        return 0;
    bool ok = true;
    const uint64_t p = BeginLayerItem(state, index, ORD_KIND_TEXT, topLink, &ok);
    ok = WriteDirectoryRecords(state, text->GetCount(), IDS_ORD_WRITE_TEXT,
                               [text](size_t k, uint64_t start) {
                                   return WriteTextItem(text->GetAt(static_cast<int>(k)), start);
                               }) &&
         ok;
    return EndLayerItem(p, state, file, index, ok);
}

int ReadTextLayer(ORD_FILE_STATE& state, COV_FileInfo*, int index, Ckor_Text* text)
{
    if (!text)
        return 0;
    const auto read = [&state, text](const ORD_DIRECTORY_ENTRY& entry) {
        Ckor_TextItem* item = text->GetAt(text->Add(0));
        const uint8_t* record = nullptr;
        const OrdEntryRecord at = item ? ReachEntryRecord(state, entry, 1, &record) : OrdEntryRecord::None;
        if (at == OrdEntryRecord::Reached) {
            ov::ByteReader r(record, entry.length);
            ReadTextItem(r, entry.offset, item, std::max(state.fileSize, kTextRenderFloor));
        }
        return at != OrdEntryRecord::Unreachable;
    };
    return ReadLayerEntries(state, index, IDS_ORD_READ_TEXT, read, [text] { text->Update(); });
}
