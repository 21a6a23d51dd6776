// Layers other than rasters and vectors: the frame every such layer item shares (the item, its
// data, then its "GeoInfo" and "Attribute %i" children), the polygons of a selection layer and
// the ground control points of a GCP layer.
//
// Counts come from the file: each is held to what the bytes after it can carry, and a selection
// record is read within its directory entry alone.

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "OrdStrings.h"
#include "context/Layer.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/VirtualMem.h"
#include "context/LayerObject.h"
#include "registry/RegisterClasses.h"
#include "document/Selection.h"
#include "platform/ByteIO.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"

namespace {

constexpr size_t kOrdGcpRecordSize = 84;

// A selection item's polygons as one record: the polygon count, then per polygon its point count
// and its points.
std::vector<uint8_t> SelectionRecord(Ckor_SelectionItem* item)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    const int polygons = item ? item->GetPolygonsSize() : 0;
    w.U32(static_cast<uint32_t>(polygons > 0 ? polygons : 0));
    for (int i = 0; i < polygons; ++i) {
        const COV_PolygonD* polygon = item->GetPolygon(i);
        const uint32_t n = polygon ? polygon->GetSize() : 0;
        w.U32(n);
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD& point = polygon->GetData()[k];
            w.F64(point.x);
            w.F64(point.y);
            w.F64(point.z);
        }
    }
    return bytes;
}

// Fills an item's region from a record; false when a count does not fit the record.
bool ReadSelectionRecord(ov::ByteReader& r, Ckor_SelectionItem* item)
{
    COV_RegionCmx* region = item->GetRegionCmx();
    const uint32_t polygons = r.U32();
    // Every polygon takes at least its point count.
    if (!region || !r.Ok() || polygons > r.Remaining() / 4)
        return false;
    region->SetPolygonSize(static_cast<int>(polygons), true);
    for (uint32_t i = 0; i < polygons; ++i) {
        const uint32_t n = r.U32();
        COV_PolygonD* polygon = region->GetPolygon(static_cast<int>(i));
        if (!r.Ok() || !polygon || n > r.Remaining() / 24)
            return false;
        polygon->SetSize(n);
        if (polygon->GetSize() != n)
            return false;
        tagOV_POINT3DD* points = polygon->GetData();
        for (uint32_t k = 0; k < n; ++k) {
            points[k].x = r.F64();
            points[k].y = r.F64();
            points[k].z = r.F64();
        }
    }
    return r.Ok();
}

}  // namespace

// The children of a layer item: its georeference when it has one, then its attributes. The
// first is linked as the item's first child, each later one as the next sibling.
bool WriteLayerChildren(uint64_t item, ORD_FILE_STATE& state, COV_ObjectInfo* info, CGeoInfo* geo)
{
    uint64_t parent = item;
    uint64_t sibling = 0;
    bool ok = true;
    if (geo)
        ok = WriteGeoInfo(sibling ? nullptr : &parent, &sibling, state, geo) && ok;
    if (Ckor_Attributes* attributes = info ? info->GetAttributes() : nullptr) {
        const int count = attributes->GetItemsCount();
        for (int i = 0; i < count; ++i)
            ok = WriteAttribute(sibling ? nullptr : &parent, &sibling, state, attributes, i) && ok;
    }
    return ok;
}

// Where a layer item's data starts and its u64 count; false for an index outside the items or
// a count outside the file.
bool ReadLayerCount(ORD_FILE_STATE& state, int index, uint64_t* data, uint64_t* count)
{
    if (index < 0 || static_cast<size_t>(index) >= state.items.size())
        return false;
    *data = state.items[static_cast<size_t>(index)]->header.data;
    const uint8_t* head = state.Reach(*data, 8);
    if (!head)
        return false;
    std::memcpy(count, head, sizeof(*count));
    return true;
}

bool ReadLayerDirectory(ORD_FILE_STATE& state, int index, uint64_t* directory, uint64_t* count)
{
    uint64_t data = 0;
    if (!ReadLayerCount(state, index, &data, count))
        return false;
    *directory = data + 8;
    *count = std::min(*count, state.Left(*directory) / kOrdDirectoryEntrySize);
    return true;
}

OrdEntryRecord ReachEntryRecord(ORD_FILE_STATE& state, const ORD_DIRECTORY_ENTRY& entry, uint32_t minLength,
                                const uint8_t** record)
{
    *record = nullptr;
    if (entry.offset == 0 || entry.length == 0 || entry.length < minLength)
        return OrdEntryRecord::None;
    if (entry.offset >= state.fileSize || entry.length > state.fileSize - entry.offset)
        return OrdEntryRecord::Outside;
    *record = state.Reach(entry.offset, entry.length);
    return *record ? OrdEntryRecord::Reached : OrdEntryRecord::Unreachable;
}

// Starts a layer item at the output's end, linked after the previous top-level item; its
// position. `ok` takes the header's write.
uint64_t BeginLayerItem(ORD_FILE_STATE& state, int index, uint32_t kind, uint64_t* topLink, bool* ok)
{
    const uint64_t p = state.out.Tell();
    state.LinkNext(topLink, p);
    const std::string name = "Layer " + std::to_string(index + 1);
    *ok = state.WriteItemHeader(name.c_str(), kind, 0, p + kOrdItemHeaderSize) && *ok;
    return p;
}

int EndLayerItem(uint64_t item, ORD_FILE_STATE& state, COV_FileInfo* file, int index, bool ok)
{
    COV_ObjectInfo* info = file ? file->GetItem(index) : nullptr;
    ok = WriteLayerChildren(item, state, info, info ? info->GetGeoInfoA() : nullptr) && ok;
    return ok ? 1 : 0;
}

bool WriteDirectoryRecords(ORD_FILE_STATE& state, int count, int message,
                           const std::function<std::vector<uint8_t>(size_t, uint64_t)>& record)
{
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(count));
    bool ok = state.out.Write(&n, sizeof(n));
    // The directory gets the entry of each record written whole; a record that is not keeps a
    // zero entry, an empty item. The entries are gathered and patched in at once.
    const uint64_t directory = state.out.Tell();
    const size_t items = count > 0 ? static_cast<size_t>(count) : 0;
    ok = state.out.WriteZeros(items * kOrdDirectoryEntrySize) && ok;
    std::vector<uint8_t> entries(items * kOrdDirectoryEntrySize, 0);
    LayerProgress progress(state, message, items);
    for (size_t k = 0; k < items; ++k) {
        const uint64_t start = state.out.Tell();
        const std::vector<uint8_t> bytes = record(k, start);
        if (bytes.size() <= UINT32_MAX && state.out.Write(bytes.data(), bytes.size())) {
            ov::ByteWriter w(entries.data() + k * kOrdDirectoryEntrySize, kOrdDirectoryEntrySize);
            w.U64(start);
            w.U32(static_cast<uint32_t>(bytes.size()));
        } else {
            ok = false;
        }
        progress.Step();
    }
    if (!entries.empty())
        ok = state.out.Patch(directory, entries.data(), entries.size()) && ok;
    return ok;
}

bool OrdDirectory::Entry(uint64_t k, ORD_DIRECTORY_ENTRY* entry)
{
    // 64 KiB of entries per read.
    constexpr uint64_t kBlockEntries = 65536 / kOrdDirectoryEntrySize;
    if (k >= m_count)
        return false;
    if (k < m_first || k - m_first >= m_held) {
        const uint64_t n = std::min(kBlockEntries, m_count - k);
        m_block.resize(static_cast<size_t>(n * kOrdDirectoryEntrySize));
        m_held = 0;
        if (!m_state.ReadAt(m_start + k * kOrdDirectoryEntrySize, m_block.data(), m_block.size()))
            return false;
        m_first = k;
        m_held = n;
    }
    ov::ByteReader e(m_block.data() + (k - m_first) * kOrdDirectoryEntrySize, kOrdDirectoryEntrySize);
    entry->offset = e.U64();
    entry->length = e.U32();
    return true;
}

int WriteSelectLayer(int index, Ckor_Selection* selection, ORD_FILE_STATE& state, COV_FileInfo* file,
                     uint64_t* topLink)
{
    if (!selection)
        return 0;
    bool ok = true;
    const uint64_t p = BeginLayerItem(state, index, ORD_KIND_SELECT, topLink, &ok);

    ok = WriteDirectoryRecords(state, selection->GetSize(), IDS_ORD_WRITE_SELECT,
                               [selection](size_t k, uint64_t) {
                                   return SelectionRecord(selection->GetItem(static_cast<int>(k)));
                               }) &&
         ok;
    return EndLayerItem(p, state, file, index, ok);
}

int ReadSelectLayer(ORD_FILE_STATE& state, COV_FileInfo*, int index, Ckor_LayerObject* layer)
{
    auto* selection = dynamic_cast<Ckor_Selection*>(layer);
    if (!selection)
        return 0;
    const auto read = [&state, selection](const ORD_DIRECTORY_ENTRY& entry) {
        Ckor_SelectionItem* made = selection->CreateObject();
        if (!made)
            return true;
        const uint8_t* record = nullptr;
        const OrdEntryRecord at = ReachEntryRecord(state, entry, 1, &record);
        if (at == OrdEntryRecord::Unreachable) {
            made->DeleteObject();
            return false;
        }
        // A record outside the file gives no item; the entries after it still do. An entry
        // without a record gives an empty one.
        bool keep = at != OrdEntryRecord::Outside;
        if (at == OrdEntryRecord::Reached) {
            ov::ByteReader r(record, entry.length);
            // A record whose counts do not fit it gives no item.
            keep = ReadSelectionRecord(r, made);
        }
        if (keep) {
            made->Update();
            selection->Add(made);
        }
        made->DeleteObject();
        return true;
    };
    return ReadLayerEntries(state, index, IDS_ORD_READ_SELECT, read, [] {});
}

int WriteGCPLayer(int index, Ckor_GCP* gcp, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink)
{
    if (!gcp)
        return 0;
    bool ok = true;
    const uint64_t p = BeginLayerItem(state, index, ORD_KIND_GCP, topLink, &ok);

    const int count = gcp->GetSize();
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(count));
    ok = state.out.Write(&n, sizeof(n)) && ok;
    {
        LayerProgress progress(state, IDS_ORD_WRITE_GCP, count > 0 ? n : 0);
        for (int k = 0; k < count; ++k) {
            const tagOV_GCP* point = gcp->GetPoint(k);
            uint8_t record[kOrdGcpRecordSize] = {};
            if (point) {
                ov::ByteWriter w(record, sizeof(record));
                w.F64(point->x);
                w.F64(point->y);
                for (double v : point->further)
                    w.F64(v);
                w.U32(point->color);
                w.WriteBytes(point->name, sizeof(point->name));
            }
            ok = state.out.Write(record, sizeof(record)) && ok;
            progress.Step();
        }
    }
    return EndLayerItem(p, state, file, index, ok);
}

int ReadGCPLayer(ORD_FILE_STATE& state, COV_FileInfo*, int index, Ckor_LayerObject* layer)
{
    auto* gcp = dynamic_cast<Ckor_GCP*>(layer);
    uint64_t data = 0;
    uint64_t count = 0;
    if (!gcp || !ReadLayerCount(state, index, &data, &count))
        return 0;
    // The records the file can hold after the count; a larger count ends with them.
    const uint64_t fit = state.Left(data + 8) / kOrdGcpRecordSize;
    if (count > fit)
        count = fit;
    LayerProgress progress(state, IDS_ORD_READ_GCP, count);
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* bytes = state.Reach(data + 8 + k * kOrdGcpRecordSize, kOrdGcpRecordSize);
        if (!bytes)
            return 0;
        ov::ByteReader r(bytes, kOrdGcpRecordSize);
        tagOV_GCP point{};
        point.x = r.F64();
        point.y = r.F64();
        for (double& v : point.further)
            v = r.F64();
        point.color = r.U32();
        r.ReadBytes(point.name, sizeof(point.name));
        gcp->AddPoint(&point);
        progress.Step();
    }
    return 1;
}

namespace {

constexpr uint32_t kOrdCustomChunk = 200;

// The message of a layer without a progress indicator, cleared when done.
class LayerMessage {
public:
    LayerMessage(ORD_FILE_STATE& state, int message)
        : m_frame(OrdMainFrame(state))
    {
        if (m_frame)
            m_frame->SetMessageBarText(OrdString(message), 3, 1);
    }
    ~LayerMessage()
    {
        if (m_frame)
            m_frame->SetMessageBarText("", 3);
    }
    LayerMessage(const LayerMessage&) = delete;
    LayerMessage& operator=(const LayerMessage&) = delete;

private:
    Ckor_MainFrame* m_frame;
};

}  // namespace

int WriteCustomLayer(int index, Ckor_Layer* layer, ORD_FILE_STATE& state, COV_FileInfo* file, uint64_t* topLink)
{
    Ckor_LayerObject* object = layer ? layer->GetObjectA() : nullptr;
    COV_ObjectInfo* info = file ? file->GetItem(index) : nullptr;
    if (!object || !info)
        return 0;
    bool ok = true;
    const uint64_t p = BeginLayerItem(state, index, ORD_KIND_CUSTOM, topLink, &ok);
    const Ckor_RegisterClass* registered = info->GetRegisterClass();
    const std::string name = registered && registered->GetNameClass() ? registered->GetNameClass() : "";
    const uint32_t length = static_cast<uint32_t>(name.size());
    ok = state.out.Write(&length, sizeof(length)) && ok;
    ok = state.out.Write(name.data(), name.size()) && ok;
    {
        LayerMessage message(state, IDS_ORD_WRITE_CUSTOM);
        Ckor_VirtualMem memory;
        int64_t size = -1;
        if (memory.InitMemory(1024, nullptr, nullptr, 1))
            size = object->Serialize(&memory, 0, 0, nullptr, 1);
        // A serialisation that fails stores nothing and fails the layer.
        const uint64_t stored = size > 0 ? static_cast<uint64_t>(size) : 0;
        ok = size >= 0 && ok;
        ok = state.out.Write(&stored, sizeof(stored)) && ok;
        for (uint64_t at = 0; at < stored; at += kOrdCustomChunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kOrdCustomChunk, stored - at));
            const char* chunk = memory.Get_Ptr(static_cast<int64_t>(at), n);
            // A chunk the memory cannot give keeps its room, as zeros, so the size stays true.
            ok = (chunk ? state.out.Write(chunk, n) : (state.out.WriteZeros(n), false)) && ok;
        }
    }
    ok = WriteLayerChildren(p, state, info, nullptr) && ok;
    return ok ? 1 : 0;
}

int ReadCustomLayer(ORD_FILE_STATE& state, COV_FileInfo*, int index, Ckor_LayerObject* layer)
{
    if (!layer || index < 0 || static_cast<size_t>(index) >= state.items.size())
        return 0;
    const uint64_t data = state.items[static_cast<size_t>(index)]->header.data;
    uint32_t length = 0;
    if (!state.ReadAt(data, &length, sizeof(length)))
        return 0;
    const uint64_t sizeAt = data + 4 + length;
    uint64_t size = 0;
    if (!state.ReadAt(sizeAt, &size, sizeof(size)) || size > state.Left(sizeAt + 8))
        return 0;
    LayerMessage message(state, IDS_ORD_READ_CUSTOM);
    Ckor_VirtualMem memory;
    if (!memory.InitMemory(static_cast<int64_t>(size), nullptr, nullptr, 1))
        return 0;
    for (uint64_t at = 0; at < size; at += kOrdCustomChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kOrdCustomChunk, size - at));
        char* chunk = memory.Get_Ptr(static_cast<int64_t>(at), n);
        const uint8_t* bytes = chunk ? state.Reach(sizeAt + 8 + at, n) : nullptr;
        if (!bytes)
            return 0;
        std::memcpy(chunk, bytes, n);
    }
    return layer->Serialize(&memory, 0, 1, nullptr, 1) < 0 ? 0 : 1;
}
