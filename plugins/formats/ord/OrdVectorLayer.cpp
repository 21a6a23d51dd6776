// The item of a vector layer: a directory of object records, then the records, then the
// children ("GeoInfo", "StyleSet", "Vector Table", "Attribute %i").
//
// The attribute table keys its rows by object id, and ids of removed objects keep their rows.
// The stored table therefore holds one row per directory entry, in entry order, taken from the
// row of that entry's object; a reader puts row k into the row of the object that entry k made
// and skips the rows of entries that made none. Every count and length from the file is held to
// the bytes that carry it.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "OrdStyles.h"
#include "OrdVector.h"
#include "core/Attributes.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "styles/StyleObject.h"
#include "styles/StyleSet.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

constexpr uint32_t kOrdTableKind = 201;
constexpr uint64_t kOrdTableHeadSize = 28;
constexpr uint64_t kOrdColumnSize = 268;
constexpr uint64_t kCancelEvery = 100;

// Style kinds of the miniature styles: line, marker, polygon, text.
int MiniatureSlot(int objectKind)
{
    switch (objectKind) {
    case OV_VECTOR_LINE: return 0;
    case OV_VECTOR_POINT: return 1;
    case OV_VECTOR_POLYGON:
    case OV_VECTOR_ELLIPSE: return 2;
    case OV_VECTOR_TEXT: return 3;
    default: return -1;
    }
}

// The style each kind's objects share, while they share one.
struct CommonStyles {
    bool flag[4] = {true, true, true, true};
    COV_StyleObject* kept[4] = {};
    CommonStyles() = default;
    CommonStyles(const CommonStyles&) = delete;
    CommonStyles& operator=(const CommonStyles&) = delete;
    ~CommonStyles()
    {
        for (COV_StyleObject* s : kept)
            if (s)
                s->Release();
    }
};

ov::GUID GuidOf(COV_StyleObject* style)
{
    ov::GUID g;
    style->GetGuid(&g);
    return g;
}

void SetMiniatures(Ckor_Vector* layer, CommonStyles& common)
{
    for (int k = 0; k < 4; ++k) {
        COV_StyleObject* s = common.kept[k];
        if (!common.flag[k] || !s)
            continue;
        switch (k) {
        case 0: layer->SetMiniatureStyleLine(s->GetStyleLine(), s->GetColor(), s->GetWidth()); break;
        case 1: layer->SetMiniatureStyleMarker(s->GetStyleMarker(), s->GetColor(), s->GetWidth()); break;
        case 2: layer->SetMiniatureStylePolygon(s->GetStylePolygon(), s->GetColor(), s->GetWidth()); break;
        default: layer->SetMiniatureStyleText(s->GetStyleText(), s->GetColor(), s->GetWidth()); break;
        }
    }
}

}  // namespace

void TrackCommonStyle(Ckor_VectorObject* object, bool* flag, COV_StyleObject** kept)
{
    if (!object || !*flag)
        return;
    COV_StyleObject* style = object->GetStyle();
    if (!style)
        return;
    if (!*kept) {
        *kept = style;
    } else if (GuidOf(*kept) == GuidOf(style)) {
        (*kept)->Release();
        *kept = style;
    } else {
        *flag = false;
        style->Release();
    }
}

int WriteVectorTable(ORD_FILE_STATE& state, Ckor_Vector* layer, uint64_t* parent, uint64_t* sibling,
                     const std::vector<int64_t>& rowIds)
{
    Ckor_VectorTable* table = layer ? layer->GetVectorTable() : nullptr;
    Ckor_VectorColumns* columns = table ? table->GetVectorColumns() : nullptr;
    if (!columns)
        return 0;
    const uint64_t q = state.out.Tell();
    state.LinkChild(parent, q);
    state.LinkNext(sibling, q);
    bool ok = state.WriteItemHeader("Vector Table", kOrdTableKind, 0, q + kOrdItemHeaderSize);

    const int count = columns->GetSize();
    const uint64_t rows = rowIds.size();
    const uint64_t data = q + kOrdItemHeaderSize;
    uint8_t head[kOrdTableHeadSize];
    ov::ByteWriter h(head, sizeof(head));
    h.U32(static_cast<uint32_t>(count));
    h.U64(rows);
    h.U64(data + kOrdTableHeadSize);
    h.U64(data + kOrdTableHeadSize + kOrdColumnSize * static_cast<uint64_t>(count));
    ok = state.out.Write(head, sizeof(head)) && ok;

    std::vector<uint32_t> widths;
    for (int i = 0; i < count; ++i) {
        const CVectorColumn* column = columns->Get(i);
        uint8_t record[kOrdColumnSize] = {};
        uint32_t width = 0;
        if (column) {
            ov::Utf8ToCp1251Field(column->name, reinterpret_cast<char*>(record), 256);
            ov::ByteWriter w(record + 256, 12);
            w.U32(static_cast<uint32_t>(column->type));
            w.U32(static_cast<uint32_t>(column->width));
            w.U32(static_cast<uint32_t>(column->decimals));
            width = static_cast<uint32_t>(column->GetSize());
        }
        widths.push_back(width);
        ok = state.out.Write(record, sizeof(record)) && ok;
    }

    LayerProgress progress(state, IDS_ORD_WRITE_TABLE, rows);
    std::vector<uint8_t> row;
    for (int64_t id : rowIds) {
        row.clear();
        for (int c = 0; c < count; ++c) {
            const size_t at = row.size();
            row.resize(at + widths[static_cast<size_t>(c)], 0);
            // A column not yet applied to the rows answers no cell: its bytes stay zero.
            if (const void* cell = table->GetColumnValue(id, c))
                std::memcpy(row.data() + at, cell, widths[static_cast<size_t>(c)]);
        }
        ok = state.out.Write(row.data(), row.size()) && ok;
        progress.Step();
    }
    return ok ? 1 : 0;
}

int WriteVectorLayer(int index, Ckor_Vector* layer, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink)
{
    COV_VectorInfo* info = layer ? layer->GetVectorInfo() : nullptr;
    if (!info)
        return 0;
    bool ok = true;
    const uint64_t p = BeginLayerItem(state, index, ORD_KIND_VECTOR, topLink, &ok);

    const int64_t total = std::max<int64_t>(info->GetObjectsCount(), 0);
    const uint64_t n = static_cast<uint64_t>(total);
    ok = state.out.Write(&n, sizeof(n)) && ok;
    const uint64_t directory = state.out.Tell();
    ok = state.out.WriteZeros(n * kOrdDirectoryEntrySize) && ok;

    // The id of the object of each directory entry, for the table's rows. The entries are
    // gathered here and patched in at once: a small write into every entry of a large directory
    // costs far more than the records.
    std::vector<int64_t> entryIds;
    std::vector<uint8_t> entries(static_cast<size_t>(n * kOrdDirectoryEntrySize), 0);
    {
        LayerProgress progress(state, IDS_ORD_WRITE_VECTOR, n);
        Ckor_VectorObjectStream stream(layer, 1);
        std::vector<uint8_t> record;
        for (int64_t id = 0; id < total; ++id) {
            Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
            if (!object)
                continue;
            if (CFeature* feature = FeatureFromObject(object)) {
                record.clear();
                ov::ByteWriter w(record);
                w.U32(feature->type);
                feature->Write(w);
                const uint64_t start = state.out.Tell();
                const bool body = feature->type == ORD_FEATURE_NULL || record.size() > 4;
                if (state.out.Write(record.data(), record.size()) && body) {
                    ov::ByteWriter e(entries.data() + entryIds.size() * kOrdDirectoryEntrySize, kOrdDirectoryEntrySize);
                    e.U64(start);
                    e.U32(static_cast<uint32_t>(record.size()));
                } else {
                    ok = false;
                }
                entryIds.push_back(id);
                DeleteFeature(feature);
            }
            progress.Step();
        }
    }
    if (!entries.empty())
        ok = state.out.Patch(directory, entries.data(), entries.size()) && ok;
    if (entryIds.size() != n) {
        const uint64_t m = entryIds.size();
        ok = state.out.Patch(directory - 8, &m, sizeof(m)) && ok;
    }

    uint64_t parent = p;
    uint64_t sibling = 0;
    COV_ObjectInfo* description = file ? file->GetItem(index) : nullptr;
    if (CGeoInfo* geo = info->GetGeoInfoA())
        ok = WriteGeoInfo(sibling ? nullptr : &parent, &sibling, state, geo) && ok;
    ok = WriteStyleSet(sibling ? nullptr : &parent, &sibling, state, layer) && ok;
    Ckor_VectorTable* table = layer->GetVectorTable();
    if (table && table->GetVectorColumns() && table->GetVectorColumns()->GetSize() > 0)
        ok = WriteVectorTable(state, layer, sibling ? nullptr : &parent, &sibling, entryIds) && ok;
    if (Ckor_Attributes* attributes = description ? description->GetAttributes() : nullptr)
        for (int i = 0; i < attributes->GetItemsCount(); ++i)
            ok = WriteAttribute(sibling ? nullptr : &parent, &sibling, state, attributes, i) && ok;
    return ok ? 1 : 0;
}

int ReadVectorTable(ORD_FILE_STATE& state, Ckor_Vector* layer, const CORD_FileItem* item,
                    const std::vector<int64_t>& entryIds)
{
    Ckor_VectorTable* table = layer ? layer->GetVectorTable() : nullptr;
    Ckor_VectorColumns* columns = table ? table->GetVectorColumns() : nullptr;
    if (!columns || !item)
        return 0;
    ORD_ITEM_HEADER found;
    bool have = false;
    OrdChainGuard chain(state.fileSize);
    for (uint64_t at = item->header.child; chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!state.ReadItemHeader(at, &h))
            break;
        if (h.kind == kOrdTableKind) {
            found = h;
            have = true;
            break;
        }
        at = h.next;
    }
    if (!have)
        return 1;
    uint8_t head[kOrdTableHeadSize];
    if (!state.ReadAt(found.data, head, sizeof(head)))
        return 1;
    ov::ByteReader h(head, sizeof(head));
    uint64_t count = h.U32();
    uint64_t rows = h.U64();
    const uint64_t columnAt = h.U64();
    const uint64_t rowAt = h.U64();
    if (columnAt == 0)
        return 1;
    count = std::min(count, state.Left(columnAt) / kOrdColumnSize);

    std::vector<int> indices;
    std::vector<uint64_t> widths;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t record[kOrdColumnSize];
        int added = -1;
        if (state.ReadAt(columnAt + i * kOrdColumnSize, record, sizeof(record))) {
            ov::ByteReader r(record + 256, 12);
            const int type = static_cast<int>(r.U32());
            const int width = static_cast<int>(r.U32());
            const int decimals = static_cast<int>(r.U32());
            const CVectorColumn column(ov::Cp1251FieldToUtf8(reinterpret_cast<const char*>(record), 256), type,
                                       width, decimals);
            added = columns->Add(&column);
        }
        const CVectorColumn* made = added >= 0 ? columns->Get(added) : nullptr;
        indices.push_back(added);
        widths.push_back(made ? static_cast<uint64_t>(made->GetSize()) : 0);
    }
    table->Rebuild();

    uint64_t rowSize = 0;
    for (uint64_t w : widths)
        rowSize += w;
    // Only the rows of directory entries can belong to an object; a row count beyond the file
    // ends with the rows it holds.
    rows = std::min<uint64_t>(rows, entryIds.size());
    if (rowAt == 0 || rowSize == 0)
        return 1;
    rows = std::min(rows, state.Left(rowAt) / rowSize);
    // The columns that take values, with where each value lies in a stored row: a row is then
    // stored in one call.
    std::vector<int> stored;
    std::vector<uint64_t> storedAt;
    {
        uint64_t at = 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            if (indices[c] >= 0 && widths[c] > 0) {
                stored.push_back(indices[c]);
                storedAt.push_back(at);
            }
            at += widths[c];
        }
    }
    auto* cells = static_cast<CVectorTable*>(table);
    LayerProgress progress(state, IDS_ORD_READ_TABLE, rows);
    // Entries that made objects one after another (every entry, in a layer read whole) have
    // rows that follow one another in the file and in the table: such a stretch is read and
    // stored at once, up to about a megabyte of rows.
    const uint64_t stretch = std::max<uint64_t>(1, (uint64_t(1) << 20) / rowSize);
    for (uint64_t k = 0; k < rows;) {
        const int64_t id = entryIds[k];
        uint64_t run = 1;
        if (id >= 0) {
            const uint64_t most = std::min(stretch, rows - k);
            while (run < most && entryIds[k + run] == id + static_cast<int64_t>(run))
                ++run;
            const uint8_t* block = state.Reach(rowAt + k * rowSize, run * rowSize);
            if (!block)
                return 0;
            if (!stored.empty())
                cells->SetRows(id, static_cast<int64_t>(run), block, static_cast<int64_t>(rowSize), stored.size(),
                               stored.data(), storedAt.data());
        }
        for (uint64_t j = 0; j < run; ++j)
            progress.Step();
        k += run;
    }
    return 1;
}

int ReadVectorLayer(ORD_FILE_STATE& state, COV_FileInfo*, int index, Ckor_Vector* layer)
{
    if (!layer)
        return 0;
    if (index < 0 || static_cast<size_t>(index) >= state.items.size())
        return 0;
    const CORD_FileItem* item = state.items[static_cast<size_t>(index)].get();
    const int styles = ReadStyleSet(state, item, layer);

    uint64_t directory = 0;
    uint64_t count = 0;
    if (!ReadLayerDirectory(state, index, &directory, &count))
        count = 0;

    std::vector<int64_t> entryIds;
    entryIds.reserve(count);
    CommonStyles common;
    Ckor_MainFrame* frame = OrdMainFrame(state);
    int table = 0;
    bool aside = false;
    {
        std::optional<LayerProgress> progress;
        progress.emplace(state, IDS_ORD_READ_VECTOR, count / kCancelEvery ? count / kCancelEvery : 1);
        Ckor_VectorObjectStream stream(layer, 2);
        // The grid is built once, by UpdateGrid below, not object by object first.
        stream.DeferGridAdds();
        OrdDirectory entries(state, directory, count);
        // One record object per type, emptied for each record of that type: a layer of a
        // million records would otherwise make and free a million of them and their lists.
        std::unique_ptr<CFeature> records[ORD_FEATURE_COLLECTION + 1];
        OrdRecordObjects objects(layer, state.app);
        for (uint64_t k = 0; k < count; ++k) {
            ORD_DIRECTORY_ENTRY entry;
            if (!entries.Entry(k, &entry))
                return 0;
            int64_t id = -1;
            // A record outside the file, one too short for its type word, or one whose counts do
            // not fit it, gives no object.
            const uint8_t* record = nullptr;
            const OrdEntryRecord at = ReachEntryRecord(state, entry, 4, &record);
            if (at == OrdEntryRecord::Unreachable)
                return 0;
            if (at == OrdEntryRecord::Reached) {
                ov::ByteReader r(record, entry.length);
                const uint32_t type = r.U32();
                CFeature* feature = nullptr;
                if (type <= ORD_FEATURE_COLLECTION) {
                    if (!records[type])
                        records[type].reset(CreateFeature(type));
                    feature = records[type].get();
                    feature->Clear();
                }
                if (feature && feature->Read(r)) {
                    if (Ckor_VectorObject* object = objects.Make(feature)) {
                        const int slot = MiniatureSlot(object->GetType());
                        if (slot >= 0)
                            TrackCommonStyle(object, &common.flag[slot], &common.kept[slot]);
                        id = stream.AddObject(object, 0);
                    }
                }
            }
            entryIds.push_back(id);
            if ((k + 1) % kCancelEvery == 0) {
                if (frame && frame->CheckCanceledSignal())
                    return 0;
                progress->Step();
            }
        }
        SetMiniatures(layer, common);
        // The grid is built from the stored objects while the table's rows are read: the two
        // share nothing but the layer. The objects' progress ends before the table's starts,
        // as it does when the grid is built first.
        aside = stream.UpdateGridAside();
        if (aside) {
            progress.reset();
            table = ReadVectorTable(state, layer, item, entryIds);
            stream.FinishGrid();
        } else {
            layer->UpdateGrid(&stream);
        }
    }
    if (!aside)
        table = ReadVectorTable(state, layer, item, entryIds);
    return styles && table ? 1 : 0;
}
