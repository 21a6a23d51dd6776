/*
 * Records document changes as undo items and replays them in either direction. CHistory keeps the
 * items in order, an item its actions, and an action a snapshot of the object as it was when
 * recorded; for changes a second snapshot follows at the first undo. Snapshots share one growing
 * store, addressed by offset and size, so actions must die before their history. m_current is the
 * last item in force: undo lowers it, redo raises it, and adding an item discards those above it.
 * Comparing it with m_clean, the position matching the file, sets the modified flag.
 */
#include "document/History.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/GcpPointsLink.h"
#include "context/HistoryLinks.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace {

// One MiB, used twice: as the size the store starts with in Init and as the smallest step by which
// Reserve lets it grow.
constexpr int64_t kInitialMemory = 1 << 20;
// The flat-snapshot buffer that the history keeps between actions, at most.
constexpr size_t kKeptFlatBytes = 1 << 16;
// The view state record of a map view.
constexpr int64_t kViewStateSize = 32;

// The bytes a command passes with an action of each type.
size_t DataLength(int type)
{
    // A type with length 0 gets no data copied in AddAction and passes the length check in
    // UndoRedo, so a new type whose restore depends on an index or id needs a case here.
    switch (type) {
    case OV_CLASS_RASTER:
        return 32;  // the pixel rectangle, COV_Rect64
    case OV_CLASS_SELECTION_ITEM:
    case OV_CLASS_TEXT_ITEM:
    case OV_CLASS_GCP:
        return 4;  // the index
    case OV_CLASS_VECTOR_OBJECT:
        return 8;  // the 64-bit id
    default:
        return 0;
    }
}

// Objects travel through the history as void pointers made from COV_Object*, so the cast back has
// to name that same type first. Casting straight to a derived class would skip the pointer
// adjustment that a class with several bases needs.
const COV_Object* AsObject(const void* object)
{
    return static_cast<const COV_Object*>(object);
}

// Null when the object is null or is no CLayer; Take relies on that to leave the snapshot empty.
CLayer* LayerOf(const void* object)
{
    return dynamic_cast<CLayer*>(const_cast<COV_Object*>(AsObject(object)));
}

}  // namespace

// ---------------------------------------------------------------- action

CHistoryAction::~CHistoryAction()
{
    // An action without a history holds no space in a store, so there is nothing to give back.
    CHistory* history = History();
    if (!history)
        return;
    // The newer snapshot first, so that both can lower the top.
    if (m_afterSize > 0)
        history->Release(m_afterOffset, m_afterSize);
    // Named bytes belong to the item, which releases them once in RemoveAllActions. Releasing them
    // here as well would hand out space that other snapshots of the item may still refer to.
    if (m_beforeSize > 0 && !m_beforeNamed)
        history->Release(m_beforeOffset, m_beforeSize);
}

namespace {

// The room a snapshot is written into: a piece of the history's store, reserved at its exact size
// and filled in place; a snapshot too large to map in one piece is made in the scratch buffer and
// copied in.
struct SnapshotRoom {
    // One MiB; the limit also keeps the size within the 32-bit argument of Get_Ptr.
    static constexpr int64_t kLargestInPlace = int64_t(1) << 20;

    // The scratch buffer is borrowed from the history, which outlives the room; the room is a
    // local of one Take call.
    SnapshotRoom(CHistory* owner, CHistoryItem* ownerItem, std::vector<char>* scratch)
        : history(owner)
        , item(ownerItem)
        , flat(scratch)
    {
    }

    CHistory* history;
    CHistoryItem* item;
    std::vector<char>* flat;
    // Offset of the snapshot in the store, -1 while none is held. Offset 0 is a valid place, so it
    // cannot serve as the mark.
    int64_t at = -1;
    int64_t size = 0;
    // True when the bytes were made in the scratch buffer and Finish still has to copy them to
    // `at`.
    bool inFlat = false;
    // The snapshot names bytes that the item keeps for many: they are not the action's own.
    bool named = false;

    // A rare large snapshot does not keep its buffer for the history's life.
    ~SnapshotRoom()
    {
        // Clearing the vector would keep its capacity; swapping it with an empty one gives the
        // memory back.
        if (flat->capacity() > kKeptFlatBytes)
            std::vector<char>().swap(*flat);
    }
    // The room's address is handed out as the callback context, and its destructor trims a buffer
    // it does not own, so it must stay a single object.
    SnapshotRoom(const SnapshotRoom&) = delete;
    SnapshotRoom& operator=(const SnapshotRoom&) = delete;

    // Callback through which the snapshot writer asks for its memory; the context is the room
    // itself. A null return means no space.
    static char* Place(void* context, size_t bytes)
    {
        auto* room = static_cast<SnapshotRoom*>(context);
        return room->Reserve(static_cast<int64_t>(bytes));
    }

    // Lets the writer keep bytes once per item and refer to them by the returned store offset. The
    // result is -1 when there is no item, and the writer then has to do without sharing.
    static int64_t Share(void* context, uint64_t key, const char* bytes, size_t size)
    {
        auto* room = static_cast<SnapshotRoom*>(context);
        return room->item ? room->item->ShareBytes(key, bytes, static_cast<int64_t>(size)) : -1;
    }

    // Makes the whole snapshot stand for bytes that the item keeps, so that the action takes no
    // space of its own. It is refused once room has been reserved, because overwriting `at` would
    // lose that reservation.
    static bool Name(void* context, uint64_t key, const char* bytes, size_t size)
    {
        auto* room = static_cast<SnapshotRoom*>(context);
        if (room->at >= 0 || !room->item)
            return false;
        const int64_t at = room->item->ShareBytes(key, bytes, static_cast<int64_t>(size));
        if (at < 0)
            return false;
        room->at = at;
        room->size = static_cast<int64_t>(size);
        room->named = true;
        return true;
    }

    char* Reserve(int64_t bytes)
    {
        // A room serves one snapshot: a second reservation would drop the offset of the first, and
        // that space could no longer be released.
        if (at >= 0 || named || bytes <= 0)
            return nullptr;
        at = history->Reserve(bytes);
        if (at < 0)
            return nullptr;
        size = bytes;
        if (bytes <= kLargestInPlace)
            if (char* p = history->GetMemory()->Get_Ptr(at, static_cast<uint32_t>(bytes)))
                return p;
        // Reached when the snapshot is over the limit or its range could not be mapped in one
        // piece. The place in the store stays reserved, and the writer fills the scratch buffer
        // instead.
        inFlat = true;
        flat->resize(static_cast<size_t>(bytes));
        return flat->data();
    }

    // True when the snapshot was taken and stands in the store; otherwise its room goes back.
    bool Finish(bool taken)
    {
        if (named) {
            // The item keeps the named bytes, whatever became of the snapshot.
            if (taken)
                return true;
            // Forgets the shared bytes without releasing them, since they are not this room's to
            // give back.
            named = false;
            at = -1;
            size = 0;
            return false;
        }
        // A snapshot written in place is already in the store; one made in the scratch buffer
        // counts as taken after the copy has succeeded.
        if (taken && at >= 0 && (!inFlat || history->WriteBytes(at, flat->data(), size)))
            return true;
        // Covers both a writer that gave up after reserving and a copy that failed.
        if (at >= 0)
            history->Release(at, size);
        at = -1;
        size = 0;
        return false;
    }
};

}  // namespace

// Works in two passes: the first switch either fills the scratch buffer with a flat record or asks
// a paged object for its size in `wanted`, and the code below then reserves space and stores it.
// Failure is reported by leaving offset and size at 0, which Restore reads as nothing to restore.
// `named` is passed for the before-state alone; without it the snapshot may not stand for shared
// bytes.
void CHistoryAction::Take(const void* object, int64_t& offset, int64_t& size, bool* named)
{
    offset = 0;
    size = 0;
    if (named)
        *named = false;
    CHistory* history = History();
    if (!history)
        return;
    Ckor_Document* document = history->GetDocument();
    Ckor_VirtualMem* memory = history->GetMemory();

    // Flat records are made in RAM first and copied in; paged ones write themselves.
    std::vector<char>& flat = history->FlatScratch();
    // The buffer is shared by the history's actions, and a non-empty buffer after the switch is
    // what selects the flat route, so leftovers from an earlier snapshot must go.
    flat.clear();
    int64_t wanted = 0;
    switch (m_type) {
    // The view state comes from the document, not from `object`. The second argument 0 saves it;
    // Restore passes 1 to load it.
    case 4: {
        flat.resize(kViewStateSize);
        if (!document || !document->ActiveViewState(flat.data(), 0))
            return;
        break;
    }
    case OV_CLASS_ATTRIBUTES: {
        auto* attributes = dynamic_cast<const Ckor_Attributes*>(AsObject(object));
        if (!attributes)
            return;
        // The size is asked for first and the buffer made to fit; these n bytes are what gets
        // stored and later handed back to Serialize for loading.
        const int n = attributes->GetSerializeSize();
        if (n <= 0)
            return;
        flat.resize(static_cast<size_t>(n));
        if (const_cast<Ckor_Attributes*>(attributes)->Serialize(flat.data(), 0, flat.size()) <= 0)
            return;
        break;
    }
    case OV_CLASS_GEOINFO: {
        auto* geo = dynamic_cast<const CGeoInfo*>(AsObject(object));
        if (!geo)
            return;
        const long n = geo->GetSerializeSize(nullptr, 0);
        if (n <= 0)
            return;
        flat.resize(static_cast<size_t>(n));
        if (const_cast<CGeoInfo*>(geo)->Serialize(flat.data(), 0, flat.size()) <= 0)
            return;
        break;
    }
    case OV_CLASS_GRADIENT: {
        auto* gradient = dynamic_cast<const CGradientImage*>(AsObject(object));
        if (!gradient)
            return;
        auto* g = const_cast<CGradientImage*>(gradient);
        // The call with a null buffer serves to ask for the size; the call below fills the buffer.
        const int64_t n = g->Serialize(nullptr, 0, 0);
        if (n <= 0)
            return;
        flat.resize(static_cast<size_t>(n));
        if (g->Serialize(flat.data(), 0, flat.size()) <= 0)
            return;
        break;
    }
    case OV_CLASS_LAYER: {
        CLayer* layer = LayerOf(object);
        if (!layer)
            return;
        // A layer writes itself into the paged store, so at this point just its size is asked for.
        wanted = layer->Serialize(nullptr, 0, 0, 0);
        break;
    }
    case OV_CLASS_GCP: {
        const ov::GcpPointsLink* link = ov::GetGcpPointsLink();
        // A point record is exactly 100 bytes. Restore and PointKind check for the same length, so
        // the three places must change together.
        flat.resize(100);
        if (!link || link->serializePoint(const_cast<COV_Object*>(AsObject(object)), flat.data(), 0) != 100)
            return;
        break;
    }
    case OV_CLASS_IMAGE_INFO: {
        auto* info = dynamic_cast<COV_ImageInfo*>(const_cast<COV_Object*>(AsObject(object)));
        if (!info)
            return;
        wanted = info->GetSerializeSize(nullptr, 0, 0, nullptr);
        break;
    }
    case OV_CLASS_SELECTION_ITEM: {
        auto* item = dynamic_cast<CSelectionItem*>(const_cast<COV_Object*>(AsObject(object)));
        if (!item)
            return;
        wanted = item->Serialize(nullptr, 0, 0);
        break;
    }
    case OV_CLASS_TEXT_ITEM: {
        const ov::TextItemsLink* link = ov::GetTextItemsLink();
        if (!link || !object)
            return;
        // The null memory makes this a size request; the item is written by the second switch.
        wanted = link->serializeItem(const_cast<COV_Object*>(AsObject(object)), nullptr, 0, 0);
        break;
    }
    case OV_CLASS_VECTOR_OBJECT: {
        // The object a command passes, or (for the after-state) the one stored under the id.
        const ov::VectorObjectsLink* link = ov::GetVectorObjectsLink();
        if (!link)
            return;
        // The snapshot writes itself straight into the store.
        SnapshotRoom room(history, m_item, &flat);
        // With an object the snapshot is taken from it directly. Without one, as at the first
        // undo, the object is found in the layer by the id in m_data, and StyleOnlyBefore passes
        // on how much the before-snapshot covered.
        const bool taken = object ? link->snapshotObject(const_cast<COV_Object*>(AsObject(object)), &SnapshotRoom::Place,
                                                         &SnapshotRoom::Share, named ? &SnapshotRoom::Name : nullptr,
                                                         &room)
                                  : (LayerObject() && m_data.size() >= sizeof(int64_t)
                                     && link->snapshotStored(LayerObject(), DataId(), StyleOnlyBefore(),
                                                             &SnapshotRoom::Place, &room));
        // Finish has already returned the space on failure, so the zeros set at the top can stand.
        if (!room.Finish(taken))
            return;
        offset = room.at;
        size = room.size;
        if (named)
            *named = room.named;
        return;
    }
    case OV_CLASS_RASTER: {
        auto* raster = dynamic_cast<CRasterChif*>(const_cast<COV_Object*>(AsObject(object)));
        // The rectangle limits what is written, so it must have been copied into m_data before the
        // snapshot is taken.
        if (!raster || m_data.size() < sizeof(COV_Rect64))
            return;
        // Space for the whole raster is asked for; what the rectangle did not use goes back.
        wanted = raster->GetSerializeSize(nullptr, 0, 0, nullptr);
        break;
    }
    default:
        return;
    }

    if (!flat.empty()) {
        const int64_t n = static_cast<int64_t>(flat.size());
        // A rare large record does not keep its buffer for the history's life.
        struct Trim {
            std::vector<char>& flat;
            ~Trim()
            {
                if (flat.capacity() > kKeptFlatBytes)
                    std::vector<char>().swap(flat);
            }
        } trim{flat};
        // The record's exact size is known, so no tail is left to give back, unlike on the paged
        // route below.
        const int64_t at = history->Reserve(n);
        if (at < 0)
            return;
        // Without this release the reserved range would belong to no action and stay lost until
        // the history is emptied.
        if (!history->WriteBytes(at, flat.data(), n)) {
            history->Release(at, n);
            return;
        }
        offset = at;
        size = n;
        return;
    }
    if (wanted <= 0)
        return;
    // From here on the object writes itself into the store at `at`. The casts below need no null
    // checks, because the first switch has returned for objects of the wrong class.
    const int64_t at = history->Reserve(wanted);
    if (at < 0)
        return;
    int64_t written = 0;
    switch (m_type) {
    case OV_CLASS_LAYER:
        written = LayerOf(object)->Serialize(memory, at, 0, 0);
        break;
    case OV_CLASS_IMAGE_INFO:
        written = dynamic_cast<COV_ImageInfo*>(const_cast<COV_Object*>(AsObject(object)))->Serialize(memory, at, 0, nullptr, 0);
        break;
    case OV_CLASS_RASTER: {
        COV_Rect64 rect;
        // Copied out because m_data is a plain byte vector and cannot be read as a COV_Rect64 in
        // place.
        std::memcpy(&rect, m_data.data(), sizeof(rect));
        written = dynamic_cast<CRasterChif*>(const_cast<COV_Object*>(AsObject(object)))->Serialize(memory, at, 0, &rect, 0);
        break;
    }
    case OV_CLASS_SELECTION_ITEM:
        written = dynamic_cast<CSelectionItem*>(const_cast<COV_Object*>(AsObject(object)))->Serialize(memory, at, 0);
        break;
    case OV_CLASS_TEXT_ITEM:
        written = ov::GetTextItemsLink()->serializeItem(const_cast<COV_Object*>(AsObject(object)), memory, at, 0);
        break;
    default:
        break;
    }
    // A writer that reports more than it announced has gone past its reserved range, so the result
    // is treated as a failure and the whole reservation goes back.
    if (written <= 0 || written > wanted) {
        history->Release(at, wanted);
        return;
    }
    // With at = 5000, wanted = 1000 and written = 300, the 700 bytes from 5300 go back. If they
    // end at the top, the top comes down; otherwise they become a hole.
    if (written < wanted)
        history->Release(at + written, wanted - written);
    offset = at;
    size = written;
}

// Loads a snapshot into the object that Lookup found and returns 1 on success, 0 on failure. The
// casts here must undo exactly the ones Lookup made, type by type, since a void pointer carries no
// class.
int CHistoryAction::Restore(void* object, int64_t offset, int64_t size, int notify)
{
    CHistory* history = History();
    if (!history || !object)
        return 0;
    // A snapshot that never got space restores nothing.
    if (size <= 0)
        return 1;
    Ckor_VirtualMem* memory = history->GetMemory();
    std::vector<char> flat;
    auto readFlat = [&]() {
        flat.resize(static_cast<size_t>(size));
        return history->ReadBytes(offset, flat.data(), size);
    };
    switch (m_type) {
    case 4:
        if (!readFlat())
            return 0;
        // The one type whose pointer is a Ckor_Document* rather than a COV_Object*, which is how
        // Lookup returns it.
        return static_cast<Ckor_Document*>(object)->ActiveViewState(flat.data(), 1) ? 1 : 0;
    case OV_CLASS_ATTRIBUTES:
        if (!readFlat())
            return 0;
        return static_cast<CAttributesCollection*>(static_cast<COV_Object*>(object))->Serialize(flat.data(), 1, flat.size()) > 0
            ? 1
            : 0;
    case OV_CLASS_GEOINFO:
        if (!readFlat())
            return 0;
        return static_cast<CGeoInfo*>(static_cast<COV_Object*>(object))->Serialize(flat.data(), 1, flat.size()) > 0 ? 1 : 0;
    case OV_CLASS_GRADIENT:
        if (!readFlat())
            return 0;
        return static_cast<CGradientImage*>(static_cast<COV_Object*>(object))->Serialize(flat.data(), 1, flat.size()) > 0 ? 1 : 0;
    case OV_CLASS_LAYER:
        return static_cast<CLayer*>(static_cast<COV_Object*>(object))->Serialize(memory, offset, 1, notify) > 0 ? 1 : 0;
    case OV_CLASS_GCP: {
        const ov::GcpPointsLink* link = ov::GetGcpPointsLink();
        // The length is checked before reading, since serializePoint is given no size and counts
        // on 100 bytes.
        if (size != 100 || !link || !readFlat())
            return 0;
        return link->serializePoint(static_cast<COV_Object*>(object), flat.data(), 1) == 100 ? 1 : 0;
    }
    case OV_CLASS_IMAGE_INFO:
        return static_cast<COV_ImageInfo*>(static_cast<COV_Object*>(object))->Serialize(memory, offset, 1, nullptr, 0) > 0 ? 1 : 0;
    case OV_CLASS_SELECTION_ITEM: {
        auto* item = dynamic_cast<CSelectionItem*>(static_cast<COV_Object*>(object));
        if (!item || item->Serialize(memory, offset, 1) <= 0)
            return 0;
        // The selection's description follows its items.
        if (auto* selection = dynamic_cast<Ckor_Selection*>(LayerObject()))
            selection->UpdateSelections();
        return 1;
    }
    case OV_CLASS_TEXT_ITEM: {
        const ov::TextItemsLink* link = ov::GetTextItemsLink();
        if (!link || link->serializeItem(static_cast<COV_Object*>(object), memory, offset, 1) <= 0)
            return 0;
        // The text layer is refreshed after its item has been loaded, so that it works from the
        // restored content.
        if (Ckor_LayerObject* text = LayerObject())
            link->update(text);
        return 1;
    }
    case OV_CLASS_RASTER: {
        // The same rectangle that limited the writing has to be given for the reading, or the
        // stored pixels would go to the wrong place.
        if (m_data.size() < sizeof(COV_Rect64))
            return 0;
        COV_Rect64 rect;
        std::memcpy(&rect, m_data.data(), sizeof(rect));
        return static_cast<CRasterChif*>(static_cast<Ckor_LayerObject*>(static_cast<COV_Object*>(object)))->Serialize(memory, offset, 1, &rect, 0) > 0 ? 1 : 0;
    }
    default:
        // Types without a snapshot have nothing to load and must not stop the item.
        return 1;
    }
}

// Finds the object anew from the layer index and the recorded data on each undo or redo. The
// action keeps no pointer to it, because a layer that was removed and put back is a different
// object. Null means it is not there.
void* CHistoryAction::Lookup() const
{
    CHistory* history = History();
    Ckor_Document* document = history ? history->GetDocument() : nullptr;
    if (!document)
        return nullptr;
    // Returned as a Ckor_Document*, with no conversion to COV_Object*; Restore casts it back
    // accordingly.
    if (m_type == 4)
        return document;
    // A negative layer index stands for the document's own geo information, not that of a layer.
    if (m_type == OV_CLASS_GEOINFO && m_layer < 0)
        return document->GetDocGeoInfo() ? static_cast<COV_Object*>(document->GetDocGeoInfo()) : nullptr;
    Ckor_Layers* layers = document->GetLayers();
    Ckor_Layer* layer = layers ? layers->GetLayer(m_layer) : nullptr;
    if (!layer)
        return nullptr;
    switch (m_type) {
    case OV_CLASS_LAYER:
        return static_cast<COV_Object*>(static_cast<CLayer*>(layer));
    case OV_CLASS_ATTRIBUTES:
        // As a kernel object, the way commands pass it.
        return layer->GetAttributes() ? static_cast<COV_Object*>(static_cast<CAttributesCollection*>(layer->GetAttributes()))
                                      : nullptr;
    case OV_CLASS_GEOINFO:
        return layer->GetGeoInfoA() ? static_cast<COV_Object*>(layer->GetGeoInfoA()) : nullptr;
    case OV_CLASS_RASTER: {
        // The conversion goes by way of Ckor_LayerObject, and Restore takes the same way back.
        auto* raster = dynamic_cast<CRasterChif*>(layer->GetObjectA());
        return raster ? static_cast<COV_Object*>(static_cast<Ckor_LayerObject*>(raster)) : nullptr;
    }
    case OV_CLASS_GRADIENT: {
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
        Ckor_RasterViewBand* band = raster ? raster->GetViewBand() : nullptr;
        Ckor_Gradient* gradient = band ? band->GetGradient() : nullptr;
        return gradient ? static_cast<COV_Object*>(static_cast<CGradientImage*>(gradient)) : nullptr;
    }
    case OV_CLASS_IMAGE_INFO: {
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
        return raster && raster->GetImageInfo() ? static_cast<COV_Object*>(raster->GetImageInfo()) : nullptr;
    }
    case OV_CLASS_SELECTION_ITEM: {
        auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layer));
        // DataIndex gives -1 when no index was recorded, which the range check below turns down.
        const int32_t index = DataIndex();
        if (!selection || index < 0 || index >= selection->GetSize())
            return nullptr;
        return dynamic_cast<CSelectionItem*>(selection->GetItem(index));
    }
    case OV_CLASS_TEXT_ITEM: {
        const ov::TextItemsLink* link = ov::GetTextItemsLink();
        Ckor_LayerObject* text = Ckor_Layer::GetText(layer);
        return link && text ? link->itemAt(text, DataIndex()) : nullptr;
    }
    case OV_CLASS_GCP: {
        const ov::GcpPointsLink* link = ov::GetGcpPointsLink();
        Ckor_LayerObject* points = Ckor_Layer::GetGCP(layer);
        if (!link || !points || m_data.size() < sizeof(int32_t))
            return nullptr;
        int32_t index = 0;
        std::memcpy(&index, m_data.data(), sizeof(index));
        // A point that is no longer there fails the action; the layer stays as it is.
        if (index < 0 || index >= link->pointCount(points))
            return nullptr;
        return link->pointAt(points, index);
    }
    default:
        return nullptr;
    }
}

namespace {

// Reads a stored layer record into the new empty layer; the user data holds the offset.
int ReadLayerRecord(Ckor_Layer* layer, Ckor_VirtualMem* memory, int* userData)
{
    // InsertLayer passes user data as ints, so the 64-bit offset is spread over two of them and
    // put together again here.
    int64_t offset = 0;
    std::memcpy(&offset, userData, sizeof(offset));
    auto* target = dynamic_cast<CLayer*>(static_cast<COV_Object*>(layer));
    return target && target->Serialize(memory, offset, 1, 0) > 0 ? 1 : 0;
}

}  // namespace

// m_layer is the index before the original move. A layer moved up from 2 stands at 3, so undo
// calls LayerDown(3) and redo LayerUp(2); for a move down from 2 undo calls LayerUp(1). An index
// outside the current layers fails and moves nothing.
int CHistoryAction::LayerKind(bool undo, int notify)
{
    CHistory* history = History();
    Ckor_Document* document = history ? history->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (!layers)
        return 0;
    const int n = layers->GetNumberLayers();
    if (m_kind == OV_HISTORY_LAYER_UP) {
        const int at = undo ? m_layer + 1 : m_layer;
        if (at < 0 || at >= n)
            return 0;
        if (undo)
            layers->LayerDown(at, notify);
        else
            layers->LayerUp(at, notify);
        return 1;
    }
    const int at = undo ? m_layer - 1 : m_layer;
    if (at < 0 || at >= n)
        return 0;
    if (undo)
        layers->LayerUp(at, notify);
    else
        layers->LayerDown(at, notify);
    return 1;
}

// Sorts the action by kind and type to the method that can reverse it; what is left is a change,
// which is undone by loading the before-snapshot and redone by loading the after-snapshot. Returns
// 0 on failure and 1 when done or when there is nothing to do, so that one irrelevant action does
// not stop the item.
int CHistoryAction::UndoRedo(bool undo, int notify)
{
    if (m_kind == OV_HISTORY_LAYER_UP || m_kind == OV_HISTORY_LAYER_DOWN)
        return LayerKind(undo, notify);
    CHistory* history = History();
    Ckor_Document* document = history ? history->GetDocument() : nullptr;
    if (!document)
        return 0;
    // An action recorded without its rectangle, index or id could hit the wrong object, so it
    // fails here.
    if (DataLength(m_type) > 0 && m_data.size() < DataLength(m_type))
        return 0;

    if (m_type == OV_CLASS_LAYER && m_kind != OV_HISTORY_CHANGED) {
        Ckor_Layers* layers = document->GetLayers();
        if (!layers)
            return 0;
        // True for redoing an addition (true != false) and for undoing a removal (false != true);
        // the other two combinations take the layer out.
        const bool insert = (m_kind == OV_HISTORY_ADDED) != undo;
        if (!insert) {
            if (!layers->GetLayer(m_layer))
                return 0;
            // The command already holds the document alone; the lock stays with it.
            layers->RemoveLayer(m_layer, 0, notify);
            return 1;
        }
        // For an added layer too, the before-snapshot is the layer as it was passed to AddAction,
        // so it serves redo as well. Without it there is nothing to build the layer from.
        if (m_beforeSize <= 0)
            return 0;
        int64_t offset = m_beforeOffset;
        // Two ints are the eight bytes that ReadLayerRecord turns back into the offset;
        // InsertLayer hands them through to it.
        int userData[2];
        std::memcpy(userData, &offset, sizeof(offset));
        const int index = layers->InsertLayer(m_layer, &ReadLayerRecord, history->GetMemory(), userData, notify);
        if (index < 0)
            return 0;
        // Redoing an addition also makes the layer the edited one; undoing a removal leaves that
        // choice alone. The index InsertLayer returned is used, not m_layer.
        if (m_kind == OV_HISTORY_ADDED)
            layers->SetLayerEdit(index, 1, notify);
        return 1;
    }

    if (m_type == OV_CLASS_GCP && m_kind != OV_HISTORY_CHANGED)
        return PointKind(undo);
    if ((m_type == OV_CLASS_SELECTION_ITEM || m_type == OV_CLASS_TEXT_ITEM) && m_kind != OV_HISTORY_CHANGED)
        return ItemKind(undo);
    // Vector objects are found by id through their layer, and Lookup has no case for them, so
    // their changes go this way too.
    if (m_type == OV_CLASS_VECTOR_OBJECT)
        return VectorKind(undo);

    if (m_kind != OV_HISTORY_CHANGED)
        return 1;
    // The types that Lookup can find and Restore can load. A type missing from this list counts as
    // done without being restored, so a new one must be added in all three places.
    switch (m_type) {
    case OV_CLASS_GCP:
    case OV_CLASS_SELECTION_ITEM:
    case OV_CLASS_TEXT_ITEM:
    case 4:
    case OV_CLASS_ATTRIBUTES:
    case OV_CLASS_LAYER:
    case OV_CLASS_RASTER:
    case OV_CLASS_GRADIENT:
    case OV_CLASS_GEOINFO:
    case OV_CLASS_IMAGE_INFO:
        break;
    default:
        return 1;
    }
    // A missing layer or raster counts as done here, while for the other types a failed Lookup
    // below fails the action.
    if (m_type == OV_CLASS_IMAGE_INFO) {
        Ckor_Layers* layers = document->GetLayers();
        Ckor_Layer* layer = layers ? layers->GetLayer(m_layer) : nullptr;
        if (!layer || !Ckor_Layer::GetRaster(layer))
            return 1;
    }
    void* object = Lookup();
    if (!object)
        return 0;
    // This must come before Restore, which overwrites the very state that redo will need. The flag
    // is set even if the snapshot got no space, so a later undo does not try again.
    if (undo && !m_afterTaken) {
        // The after-state is taken once, at the first undo, and kept for every redo.
        Take(m_type == 4 ? nullptr : object, m_afterOffset, m_afterSize);
        m_afterTaken = true;
    }
    const int64_t offset = undo ? m_beforeOffset : m_afterOffset;
    const int64_t size = undo ? m_beforeSize : m_afterSize;
    // Restore would accept an empty snapshot as success; for pixels it has to be a failure, or the
    // item would count as undone with the raster unchanged.
    if (m_type == OV_CLASS_RASTER && size <= 0)
        return 0;  // nothing was read
    if (!Restore(object, offset, size, notify))
        return 0;

    Ckor_MainApp* app = history->GetApp();
    // The resolution is the reciprocal of the pixel size: a width of 0.01 gives 100. The tests for
    // finite and positive sizes keep zero and invalid values out of the division.
    if (m_type == OV_CLASS_GEOINFO && m_layer < 0) {
        // The print resolution follows the pixel size, when it has one.
        const tagOV_PIXELSIZE pixel = static_cast<CGeoInfo*>(static_cast<COV_Object*>(object))->GetPixelSize(10003);
        if (std::isfinite(pixel.width) && std::isfinite(pixel.height) && pixel.width > 0 && pixel.height > 0)
            document->SetPrintResolution(1.0 / pixel.width, 1.0 / pixel.height, 0);
    }
    // Sent after the state is loaded, so functions that react to it see the restored values.
    // Attributes report on undo, image information in both directions.
    if (notify && app && ((m_type == OV_CLASS_ATTRIBUTES && undo) || m_type == OV_CLASS_IMAGE_INFO))
        app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, m_layer, reinterpret_cast<intptr_t>(document), document);
    return 1;
}

// Adds or removes a control point record by its index in the layer. It changes the layer as its
// last step, after the index and the stored record have been checked.
int CHistoryAction::PointKind(bool undo)
{
    CHistory* history = History();
    Ckor_Document* document = history ? history->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_LayerObject* points = layers ? Ckor_Layer::GetGCP(layers->GetLayer(m_layer)) : nullptr;
    const ov::GcpPointsLink* link = ov::GetGcpPointsLink();
    if (!points || !link || m_data.size() < sizeof(int32_t))
        return 0;
    int32_t index = 0;
    std::memcpy(&index, m_data.data(), sizeof(index));
    // Undoing a removal and redoing an addition put the point back; the others take it out.
    const bool insert = (m_kind == OV_HISTORY_REMOVED) == undo;
    // An index outside the layer (someone changed the points meanwhile) fails the action and
    // changes nothing.
    if (!insert) {
        // With five points, 0 to 4 can be taken out, while the insertion below also accepts 5.
        if (index < 0 || index >= link->pointCount(points))
            return 0;
        link->removePoint(points, index);
        return 1;
    }
    // Behind the last point is a place too: the removed point may have been the last one.
    if (index < 0 || index > link->pointCount(points))
        return 0;
    if (m_beforeSize != 100)
        return 0;
    // Read in full before the insertion, so a failed read leaves the points as they were.
    char record[100];
    if (!history->ReadBytes(m_beforeOffset, record, 100))
        return 0;
    link->insertPoint(points, index, record);
    return 1;
}

// The layer content that the link functions work on, for the three types whose actions need it;
// other types get null.
Ckor_LayerObject* CHistoryAction::LayerObject() const
{
    CHistory* history = History();
    Ckor_Document* document = history ? history->GetDocument() : nullptr;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_Layer* layer = layers ? layers->GetLayer(m_layer) : nullptr;
    switch (m_type) {
    case OV_CLASS_SELECTION_ITEM:
        return Ckor_Layer::GetSelection(layer);
    case OV_CLASS_TEXT_ITEM:
        return Ckor_Layer::GetText(layer);
    case OV_CLASS_VECTOR_OBJECT:
        return Ckor_Layer::GetVector(layer);
    default:
        return nullptr;
    }
}

// -1 stands for a missing index, so that a range check turns it down instead of taking item 0.
int32_t CHistoryAction::DataIndex() const
{
    int32_t index = -1;
    if (m_data.size() >= sizeof(index))
        std::memcpy(&index, m_data.data(), sizeof(index));
    return index;
}

// The id counterpart of DataIndex, eight bytes long; -1 when the data is too short to hold one.
int64_t CHistoryAction::DataId() const
{
    int64_t id = -1;
    if (m_data.size() >= sizeof(id))
        std::memcpy(&id, m_data.data(), sizeof(id));
    return id;
}

// Undoes and redoes additions and removals of selection and text items. Selection items are
// handled here with range checks, text items through their link, which also does the layer update
// afterwards.
int CHistoryAction::ItemKind(bool undo)
{
    CHistory* history = History();
    Ckor_LayerObject* layer = LayerObject();
    if (!history || !layer)
        return 0;
    const int32_t index = DataIndex();
    // Undoing a removal and redoing an addition put the item back; the others take it out.
    const bool insert = (m_kind == OV_HISTORY_REMOVED) == undo;
    if (m_type == OV_CLASS_SELECTION_ITEM) {
        auto* selection = dynamic_cast<Ckor_Selection*>(layer);
        if (!selection)
            return 0;
        if (!insert) {
            if (index < 0 || index >= selection->GetSize())
                return 0;
            selection->RemoveItem(index);
            return 1;
        }
        // Inserting at GetSize() is allowed, since the removed item may have been the last;
        // removal above stops one short of that.
        if (m_beforeSize <= 0 || index < 0 || index > selection->GetSize())
            return 0;
        // The item is read completely before the selection is touched, so a record that cannot be
        // read changes nothing.
        CSelectionItem read;
        if (read.Serialize(history->GetMemory(), m_beforeOffset, 1) <= 0)
            return 0;
        return selection->InsertItem(index, &read) >= 0 ? 1 : 0;
    }
    const ov::TextItemsLink* link = ov::GetTextItemsLink();
    if (!link)
        return 0;
    // Stays 0 for an insertion without a snapshot, which then fails with no update of the layer.
    int done = 0;
    if (!insert)
        done = link->removeItem(layer, index);
    else if (m_beforeSize > 0)
        done = link->insertItem(layer, index, history->GetMemory(), m_beforeOffset);
    if (done)
        link->update(layer);
    return done;
}

// Tells whether the before-snapshot ends with just the short style fields, so that the after-state
// can be taken to the same extent. Anything too short or unreadable counts as a full snapshot.
bool CHistoryAction::StyleOnlyBefore() const
{
    // The head of the before-snapshot tells where its style record is, and so how long the rest.
    CHistory* history = History();
    // The first eight bytes are either the length of the style record that follows, or a negative
    // number, -1 minus the store offset where the item keeps that record for several snapshots.
    int64_t head = 0;
    if (!history || m_beforeSize < 16 || !history->ReadBytes(m_beforeOffset, &head, 8))
        return false;
    // A shared record leaves 16 lead bytes, the head and a length; an inline one leaves eight plus
    // the record itself. A size of 200 with head 120 gives a rest of 72, and so does a size of 88
    // with a negative head.
    const int64_t rest = head < 0 ? m_beforeSize - 16 : m_beforeSize - 8 - head;
    return rest == static_cast<int64_t>(ov::kVectorStyleFieldsSize);
}

// Handles changes, additions and removals of vector objects, each found by its id. A change
// without a snapshot succeeds and does nothing, while an insertion without one fails, because the
// object would be missing afterwards.
int CHistoryAction::VectorKind(bool undo)
{
    CHistory* history = History();
    const ov::VectorObjectsLink* link = ov::GetVectorObjectsLink();
    Ckor_LayerObject* layer = LayerObject();
    if (!history || !link || !layer)
        return 0;
    const int64_t id = DataId();
    // Brings a snapshot into the form the link expects, with the style record inline, and passes
    // it on. Snapshots that already have it inline go through as they are.
    auto restore = [&](int64_t offset, int64_t size) {
        std::vector<char> snapshot(static_cast<size_t>(size));
        if (!history->ReadBytes(offset, snapshot.data(), size))
            return 0;
        // A style record that the item keeps once for many snapshots goes back in its place.
        int64_t head = 0;
        // Shorter snapshots cannot hold both a head and a length, so the head stays 0 and they are
        // passed on as inline ones.
        if (size >= 16)
            std::memcpy(&head, snapshot.data(), 8);
        if (head < 0) {
            int64_t length = 0;
            std::memcpy(&length, snapshot.data() + 8, 8);
            // Reverses the encoding: a head of -4097 means offset 4096, and -1 means offset 0.
            // Shifting by one is what lets offset 0 be told from an inline length.
            const int64_t at = -1 - head;
            // The range must lie below the store's top. It is compared by subtraction, so a huge
            // length cannot overflow a sum.
            if (length <= 0 || at > history->GetTop() || length > history->GetTop() - at)
                return 0;
            // Length, style record, then the rest. A snapshot of 88 bytes with a shared record of
            // 120 becomes 8 + 120 + 72 = 200 bytes.
            std::vector<char> whole(static_cast<size_t>(8 + length + size - 16));
            std::memcpy(whole.data(), &length, 8);
            if (!history->ReadBytes(at, whole.data() + 8, length))
                return 0;
            std::memcpy(whole.data() + 8 + length, snapshot.data() + 16, static_cast<size_t>(size - 16));
            snapshot.swap(whole);
        }
        return link->restore(layer, id, snapshot.data(), snapshot.size());
    };
    if (m_kind == OV_HISTORY_CHANGED) {
        if (undo && !m_afterTaken) {
            // No object is at hand here, so Take fetches the one stored under the id. As in
            // UndoRedo, this has to precede the restore.
            Take(nullptr, m_afterOffset, m_afterSize);
            m_afterTaken = true;
        }
        const int64_t offset = undo ? m_beforeOffset : m_afterOffset;
        const int64_t size = undo ? m_beforeSize : m_afterSize;
        // A snapshot that never got space restores nothing.
        return size > 0 ? restore(offset, size) : 1;
    }
    if (m_kind != OV_HISTORY_ADDED && m_kind != OV_HISTORY_REMOVED)
        return 1;
    // Undoing a removal and redoing an addition bring the object back; the other two remove it.
    const bool insert = (m_kind == OV_HISTORY_REMOVED) == undo;
    if (!insert)
        return link->remove(layer, id);
    return m_beforeSize > 0 ? restore(m_beforeOffset, m_beforeSize) : 0;
}

int CHistoryAction::Undo(int notify)
{
    return UndoRedo(true, notify);
}

int CHistoryAction::Redo(int notify)
{
    return UndoRedo(false, notify);
}

// ---------------------------------------------------------------- item

CHistoryItem::CHistoryItem(CHistory* history, const std::string& description, void* module, int bitmap)
    : m_history(history)
    , m_description(description)
    , m_module(module)
    , m_bitmap(bitmap)
{
}

// The actions live in raw bytes, so no member's destructor would run theirs; this call does, and
// through them returns the store space.
CHistoryItem::~CHistoryItem()
{
    RemoveAllActions();
}

// Raw room for a fixed number of actions, constructed one by one. A block does not grow or move,
// so pointers in m_actions stay valid as more actions are added.
struct CHistoryItem::ActionBlock {
    explicit ActionBlock(size_t n)
        : bytes(new unsigned char[n * sizeof(CHistoryAction)])
        , capacity(n)
    {
    }
    std::unique_ptr<unsigned char[]> bytes;
    size_t capacity;
    size_t used = 0;
};

// Constructs an action in the last block, opening a new one when it is full. Blocks double from 4
// up to 1024 places: ten actions take one block of 4 and one of 8.
CHistoryAction* CHistoryItem::NewAction(int kind, int layer, int type)
{
    constexpr size_t kFirstBlock = 4;
    constexpr size_t kLargestBlock = 1024;
    if (m_blocks.empty() || m_blocks.back()->used == m_blocks.back()->capacity) {
        const size_t n = m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back()->capacity * 2, kLargestBlock);
        m_blocks.push_back(std::make_unique<ActionBlock>(n));
    }
    ActionBlock& block = *m_blocks.back();
    void* at = block.bytes.get() + block.used * sizeof(CHistoryAction);
    auto* action = new (at) CHistoryAction(this, kind, layer, type);
    // Raised after the constructor has run, so a constructor that throws leaves the place free.
    ++block.used;
    return action;
}

void CHistoryItem::DestroyAction(CHistoryAction* action)
{
    // Its place in the block stays unused until the item goes.
    action->~CHistoryAction();
}

// Records one object and returns the action's index, or -1 for an object of unknown type. For a
// change it must be called before the object is altered, since the snapshot is taken at once.
int CHistoryItem::AddAction(int kind, int layer, void* object, void* data)
{
    const int type = m_history ? m_history->Classify(object) : 0;
    if (type == 0)
        return -1;
    CHistoryAction* action = NewAction(kind, layer, type);
    try {
        // The data is copied before Take runs, because a raster snapshot reads its rectangle from
        // m_data. Without data the action is still recorded, but UndoRedo fails it for the types
        // that need some.
        if (const size_t length = DataLength(type); length > 0 && data) {
            const auto* bytes = static_cast<const char*>(data);
            action->m_data.assign(bytes, bytes + length);
        }
        // Moves carry no snapshot: the move itself is the record.
        if (kind != OV_HISTORY_LAYER_UP && kind != OV_HISTORY_LAYER_DOWN)
            action->Take(object, action->m_beforeOffset, action->m_beforeSize, &action->m_beforeNamed);
        m_actions.push_back(action);
    } catch (...) {
        // The action is not in m_actions at this point, so nothing else would destroy it; its
        // destructor also returns any snapshot space it has.
        DestroyAction(action);
        throw;
    }
    return static_cast<int>(m_actions.size()) - 1;
}

// Takes out one action without undoing it. The indexes of later actions go down by one.
int CHistoryItem::RemoveAction(int index)
{
    if (index < 0 || index >= GetActionCount())
        return 0;
    DestroyAction(m_actions[static_cast<size_t>(index)]);
    m_actions.erase(m_actions.begin() + index);
    return 1;
}

// The order matters: first the actions, whose destructors need their blocks, then the blocks, and
// last the shared bytes that the actions' snapshots could refer to.
void CHistoryItem::RemoveAllActions()
{
    // The newest first, so that the top comes down with them.
    while (!m_actions.empty()) {
        DestroyAction(m_actions.back());
        m_actions.pop_back();
    }
    m_blocks.clear();
    // No snapshot names the shared bytes any more.
    while (!m_shared.empty()) {
        if (m_history)
            m_history->Release(m_shared.back().offset, m_shared.back().size);
        m_shared.pop_back();
    }
}

// Stores bytes for the item to keep and returns their offset, or -1 with the reservation undone.
// They stay until RemoveAllActions, even if the action they were stored for goes earlier.
int64_t CHistoryItem::KeepShared(uint64_t key, const char* bytes, int64_t size)
{
    // Makes room in the list before space is taken, so that the push_back below cannot throw and
    // leave a reserved range that no entry knows of.
    m_shared.reserve(m_shared.size() + 1);
    const int64_t at = m_history->Reserve(size);
    if (at < 0)
        return -1;
    if (!m_history->WriteBytes(at, bytes, size)) {
        m_history->Release(at, size);
        return -1;
    }
    m_shared.push_back({key, at, size});
    return at;
}

CHistoryAction* CHistoryItem::GetAction(int index) const
{
    return index >= 0 && index < GetActionCount() ? m_actions[static_cast<size_t>(index)] : nullptr;
}

// Runs the actions, last to first for undo and first to last for redo, and stops at the first that
// fails. Actions that ran before the failure stay done, and the 0 returned makes the history keep
// the item's position.
int CHistoryItem::Run(bool undo, int notify)
{
    Ckor_MainApp* app = m_history ? m_history->GetApp() : nullptr;
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (frame) {
        frame->SetMessageBarText(undo ? "Отмена..." : "Восстановление...", 3);
        frame->StartProgress(1);
    }
    // Ends the progress display and empties the message bar on the early return too.
    struct End {
        Ckor_MainFrame* frame;
        ~End()
        {
            if (frame) {
                frame->EndProgress(1);
                frame->SetMessageBarText("", 3);
            }
        }
    } end{frame};

    const int n = GetActionCount();
    // Four actions advance the bar by 25 each; an item without actions must not divide by zero.
    const double step = n > 0 ? 100.0 / n : 0.0;
    for (int k = 0; k < n; ++k) {
        // With three actions undo runs 2, 1, 0. The recorded indexes hold for the state right
        // after the preceding actions, so any other order could address the wrong layer or item.
        CHistoryAction* action = m_actions[static_cast<size_t>(undo ? n - 1 - k : k)];
        if (!(undo ? action->Undo(notify) : action->Redo(notify)))
            return 0;
        if (frame)
            frame->IncreaseProgress(step);
    }

    // Reached when the actions have all succeeded. Vector layers are brought up to date here once,
    // not after each object, which counts when an item holds many.
    Ckor_Document* document = m_history->GetDocument();
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    if (layers) {
        std::vector<int> seen;
        for (const auto& action : m_actions) {
            const int index = action->GetLayer();
            // Several actions on one layer lead to one message and one afterChange call.
            if (std::find(seen.begin(), seen.end(), index) != seen.end())
                continue;
            seen.push_back(index);
            Ckor_Layer* layer = layers->GetLayer(index);
            Ckor_LayerObject* vector = layer ? Ckor_Layer::GetVector(layer) : nullptr;
            if (!vector)
                continue;
            if (app)
                app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, index, reinterpret_cast<intptr_t>(document), document);
            if (const ov::VectorObjectsLink* link = ov::GetVectorObjectsLink())
                link->afterChange(vector);
        }
    }
    // Left to the end, when the layers have their final content.
    if (document)
        document->UpdateDocSize(1, notify);
    return 1;
}

int CHistoryItem::Undo(int notify)
{
    return Run(true, notify);
}

int CHistoryItem::Redo(int notify)
{
    return Run(false, notify);
}

// ---------------------------------------------------------------- history

CHistory::CHistory()
    : COV_Object(OV_CLASS_HISTORY)
{
}

CHistory::~CHistory()
{
    // Without messages; the actions give their space back into the memory that still exists.
    m_items.clear();
}

// Must run before snapshots can be taken. The size limit is replaced only when the setting exists,
// and if the memory cannot be set up, Reserve returns -1 and actions are recorded without
// snapshots.
void CHistory::Init(Ckor_Document* document, Ckor_MainApp* app)
{
    m_document = document;
    m_app = app;
    if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr)
        if (Ckor_AttributeValue* size = settings->Item("Общие", "Размер истории"))
            m_maxSize = size->GetInt();
    m_memoryReady = m_memory.InitMemory(kInitialMemory, nullptr, nullptr, 0) != OV_VM_NONE;
    m_top = 0;
    m_free.clear();
}

// 0 means a missing or unknown object, for which AddItem and AddAction record nothing.
int CHistory::Classify(const void* object) const
{
    if (!object || !m_app)
        return 0;
    return m_app->GetObjectType(object);
}

// Returns what the frame gives back for the replaced text, so that callers can put it up again; an
// empty string without a frame.
std::string CHistory::SetPaneText(const std::string& text)
{
    Ckor_MainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    return frame ? frame->SetMessageBarText(text, 3) : std::string();
}

void CHistory::Notify(int notify, int what, intptr_t lParam)
{
    if (notify && m_app)
        m_app->SendMessageToFunctions(FNMSG_HISTORY_CHANGED, what, lParam, static_cast<Ckor_History*>(this));
}

// Maps a position to the state it stands for. While item 0 is the baseline, positions -1 and 0 are
// the same state, so stepping back over it does not mark the document as modified.
int CHistory::StateOf(int position) const
{
    return position == -1 && m_baseline ? 0 : position;
}

// With the file at position 2 and the current item at 4 the document is modified; two undos clear
// the flag again. Once the file's position is unreachable, no undo or redo can clear it.
void CHistory::UpdateModified()
{
    if (m_document)
        m_document->SetModifiedFlag(m_clean == kUnreachable || StateOf(m_current) != StateOf(m_clean) ? 1 : 0);
}

// Appends an empty item, makes it current and returns its index. A maximum of 0 turns the history
// off, and -1 is returned.
int CHistory::AddItem(const char* description, int notify, void* module, int bitmap)
{
    if (m_maxSize == 0)
        return -1;
    const std::string previous = SetPaneText(m_text);
    // A new item ends the possibility of redo. The items removed lie above m_current, so they are
    // dropped without being undone again.
    if (m_current != GetItemsCount() - 1)
        RemoveItem(m_current + 1, 1, notify);
    // Item 0 is kept and the limit counts the ones after it: with a maximum of 20 there may be 21
    // items, and at 21 the one at index 1 makes way.
    if (GetItemsCount() >= m_maxSize + 1)
        RemoveItem(1, 0, notify);
    m_items.push_back(std::make_unique<CHistoryItem>(this, description ? description : "", module, bitmap));
    m_current = GetItemsCount() - 1;
    Notify(notify, OV_HISTORY_MSG_ADDED, 0);
    SetPaneText(previous);
    return m_current;
}

int CHistory::AddItem(const char* description, int kind, int layer, void* object, int notify, void* data,
                      void* module, int bitmap)
{
    // Checked before the item is made, so that an unknown object does not leave an empty item or
    // cost the user the redo items.
    if (Classify(object) == 0)
        return -1;
    const std::string previous = SetPaneText(m_text);
    const int index = AddItem(description, notify, module, bitmap);
    if (index >= 0)
        m_items[static_cast<size_t>(index)]->AddAction(kind, layer, object, data);
    SetPaneText(previous);
    return index;
}

// Erases one item and keeps m_clean pointing at the same state. It does not change m_current or
// the document; RemoveItem does that around it.
void CHistory::DeleteItem(int index)
{
    // Both flags are worked out before the erase, while index and m_baseline still describe the
    // old list.
    const bool inForce = index <= m_current;
    const bool baseline = index == 0 && m_baseline;
    m_items.erase(m_items.begin() + index);
    if (index == 0)
        m_baseline = false;
    // The state that the file holds moves with the items, or can no longer be reached.
    if (m_clean >= 0) {
        if (baseline && m_clean == 0)
            m_clean = -1;  // the baseline held the state before any item
        else if (inForce) {
            // The change of an item in force stays in the document, so the state just before it
            // can no longer be reached. Removing item 1 with the clean position at 3 moves it to
            // 2; with the clean position at 0 it is lost.
            if (m_clean == index - 1 || (index == 0 && m_clean == 0))
                m_clean = kUnreachable;
            else if (m_clean >= index)
                --m_clean;
        } else if (m_clean >= index) {
            // An item that is not in force takes its change with it, so the states at and beyond
            // it disappear. Earlier positions keep their number.
            m_clean = kUnreachable;
        }
    }
}

// With `withFollowing` the document goes back to the state before the item, and everything from it
// on is deleted. Without it the single item is forgotten and its change stays in the document.
int CHistory::RemoveItem(int index, int withFollowing, int notify)
{
    if (index < 0 || index >= GetItemsCount())
        return 0;
    if (withFollowing) {
        bool undone = false;
        while (m_current >= index) {
            // Undone newest first and before any deletion, since deleting an item destroys the
            // snapshots its undo needs.
            m_items[static_cast<size_t>(m_current)]->Undo(notify);
            --m_current;
            undone = true;
        }
        // From the end, so that the remaining indexes stay valid and the store's top can come
        // down.
        for (int i = GetItemsCount() - 1; i >= index; --i)
            DeleteItem(i);
        if (undone)
            UpdateModified();
        Notify(notify, OV_HISTORY_MSG_REMOVED_FROM, index);
    } else {
        DeleteItem(index);
        if (m_current >= GetItemsCount())
            m_current = GetItemsCount() - 1;
        Notify(notify, OV_HISTORY_MSG_REMOVED, index);
    }
    // Deleted items leave many small neighbouring holes; joined, they can take larger snapshots
    // again.
    MergeFreeBlocks();
    return 1;
}

// Forgets the items without undoing anything, so the document keeps its present state, which from
// then on counts as the one in the file.
void CHistory::RemoveAllItems(int notify)
{
    while (!m_items.empty())
        m_items.pop_back();
    // The store is reset after the items are gone, because their destructors still release into
    // it; the other way round they would leave stale holes in m_free.
    m_current = -1;
    m_top = 0;
    m_free.clear();
    // The next item is the new baseline.
    m_clean = 0;
    m_baseline = true;
    Notify(notify, OV_HISTORY_MSG_CLEARED, 0);
}

Ckor_HistoryItem* CHistory::GetItem(int index)
{
    return index >= 0 && index < GetItemsCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

// Having nothing to undo counts as success. If the item fails, m_current stays on it, and neither
// the message nor the modified flag is touched.
int CHistory::UndoItem(int notify)
{
    if (m_current < 0 || m_current >= GetItemsCount())
        return 1;
    if (!m_items[static_cast<size_t>(m_current)]->Undo(notify))
        return 0;
    // Lowered before the message goes out, so a function that asks for the current item gets the
    // new one.
    --m_current;
    Notify(notify, OV_HISTORY_MSG_UNDO, 0);
    UpdateModified();
    return 1;
}

// The mirror of UndoItem: it runs the item above m_current and moves up to it once that has
// succeeded.
int CHistory::RedoItem(int notify)
{
    const int index = m_current + 1;
    if (index < 0 || index >= GetItemsCount())
        return 1;
    if (!m_items[static_cast<size_t>(index)]->Redo(notify))
        return 0;
    m_current = index;
    Notify(notify, OV_HISTORY_MSG_REDO, 0);
    UpdateModified();
    return 1;
}

// Steps through the items one by one until `target` is the last in force; -1 means none. From 5 to
// 2 it undoes 5, 4 and 3, and back again it redoes 3, 4 and 5. A failing item ends the walk with
// 0, and the items before it stay done.
int CHistory::SetCurSel(int target, int notify)
{
    ov::ResourceModuleScope scope(m_app ? m_app->GetModuleState() : nullptr);
    if (target == m_current)
        return 1;
    if (target < -1 || target >= GetItemsCount())
        return 0;
    int result = 1;
    if (target < m_current) {
        while (m_current > target) {
            if (!m_items[static_cast<size_t>(m_current)]->Undo(notify)) {
                result = 0;
                break;
            }
            --m_current;
        }
    } else {
        while (m_current < target) {
            if (!m_items[static_cast<size_t>(m_current + 1)]->Redo(notify)) {
                result = 0;
                break;
            }
            ++m_current;
        }
    }
    // The current index stays with the items that did run, so that it tells the truth.
    UpdateModified();
    // Sent when the target was reached; after a partial walk the caller learns of it from the
    // result.
    if (result)
        Notify(notify, OV_HISTORY_MSG_CURRENT, target);
    return result;
}

int CHistory::SetMaxSize(int size)
{
    m_maxSize = size;
    return m_maxSize;
}

// Returns the offset of `size` bytes, taken from the first hole that is large enough or else from
// the top of the store, or -1 when there is no space. A failed call changes neither the holes nor
// the top.
int64_t CHistory::Reserve(int64_t size)
{
    if (size <= 0)
        return -1;
    for (size_t i = 0; i < m_free.size(); ++i) {
        FREE_BLOCK_INFO& block = m_free[i];
        if (block.size < size)
            continue;
        // The request takes the front of the hole: 100 bytes out of a hole of 300 at 1000 gives
        // offset 1000 and leaves 200 at 1100. A hole used up entirely leaves the list.
        const int64_t at = block.offset;
        block.offset += size;
        block.size -= size;
        if (block.size == 0)
            m_free.erase(m_free.begin() + static_cast<long>(i));
        return at;
    }
    if (!m_memoryReady)
        return -1;
    if (m_memory.GetMemSize(1) < m_top + size) {
        // Grown by half of what it holds, not by the bare request: a store that moves its whole
        // content on each growth would otherwise copy it once per snapshot of a long item.
        m_memory.SetGrow(std::max<int64_t>(kInitialMemory, m_top / 2));
        if (m_memory.Resize(m_top + size) < 0)
            return -1;
    }
    // The top moves after the store has been made large enough, so a failed Resize leaves no range
    // beyond its end.
    const int64_t at = m_top;
    m_top += size;
    return at;
}

// Takes back a range from Reserve, whole or its unused tail. It must be released once only, or two
// snapshots could be given the same bytes.
void CHistory::Release(int64_t offset, int64_t size)
{
    if (size <= 0)
        return;
    // With ranges 0 to 99 and 100 to 249, releasing the second first brings the top to 100 and
    // then to 0. In the other order the first would stay behind as a hole until the next merge.
    if (offset + size == m_top) {
        m_top = offset;
        return;
    }
    m_free.push_back({offset, size});
}

// Joins touching holes. With holes of 100 at 0, 50 at 100 and 100 at 400 and the top at 500, the
// first two become one of 150, and the last brings the top down to 400.
void CHistory::MergeFreeBlocks()
{
    // Sorted by offset, neighbours follow each other, so one pass comparing with the last merged
    // hole is enough.
    std::sort(m_free.begin(), m_free.end(),
              [](const FREE_BLOCK_INFO& a, const FREE_BLOCK_INFO& b) { return a.offset < b.offset; });
    std::vector<FREE_BLOCK_INFO> merged;
    for (const FREE_BLOCK_INFO& block : m_free) {
        if (block.size <= 0)
            continue;
        if (!merged.empty() && merged.back().offset + merged.back().size == block.offset)
            merged.back().size += block.size;
        else
            merged.push_back(block);
    }
    // A hole that reaches the top is no hole: the top comes down over it.
    while (!merged.empty() && merged.back().offset + merged.back().size >= m_top) {
        m_top = std::min(m_top, merged.back().offset);
        merged.pop_back();
    }
    m_free.swap(merged);
}

// False when the bytes could not be written; callers then release the range they had reserved for
// them.
bool CHistory::WriteBytes(int64_t offset, const void* source, int64_t size)
{
    return ov::WriteMemory(&m_memory, offset, source, size);
}

// False when the bytes could not be read, in which case the target's content must not be used.
bool CHistory::ReadBytes(int64_t offset, void* target, int64_t size)
{
    return ov::ReadMemory(&m_memory, offset, target, size);
}
