// What a copy writes into the clipboard record for each layer class, how a cut removes it
// afterwards, and how a paste turns the record back into layer content.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "context/Document.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "core/VirtualMem.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/CopyRasterArguments.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "shell/Clipboard.h"
#include "shell/MainWindow.h"
#include "shell/ProgramStrings.h"
#include "vector/VectorInfo.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPLayer.h"

namespace {

// Passed with ProgramModule() to the history's AddItem: this one by the cut, the next by the
// pastes.
constexpr int kPictureCut = 192;
constexpr int kPicturePaste = 194;
// A bit of a text item's state. Copy and cut take the items that carry it, and a paste sets it on
// the items it adds.
constexpr int kTextSelected = 4;
// Each control point is mapped through a block of this size, whatever its record's length.
constexpr uint32_t kPointBlock = 256;

// An empty name for a null layer or one without a class record, so the class comparisons in the
// callers simply fail and need no null test of their own.
const char* ClassOf(Ckor_Layer* layer)
{
    Ckor_RegisterClass* record = layer ? layer->GetRegisterClass() : nullptr;
    return record ? record->GetNameClass() : "";
}

void* ProgramModule()
{
    return ov::ProgramResources();
}

std::string CutText()
{
    return ov::ProgramString(408);
}

std::string PasteItemText()
{
    return ov::ProgramString(409);
}

// The document's active "SELECT" layer, visible or not; null when none.
Ckor_Selection* ActiveSelection(Ckor_Document* document)
{
    // Each step passes a missing document, layer list, layer or object on as null. The
    // control-point copy and cut read null as "no limit" and take all points.
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    const int index = layers ? layers->GetLayerActive("SELECT") : -1;
    Ckor_LayerObject* object = index >= 0 ? Ckor_Layer::GetSelection(layers->GetLayer(index)) : nullptr;
    return dynamic_cast<Ckor_Selection*>(object);
}

// The selection must not be null; callers test it first. A result of -1 from the search means that
// the point lies in none of the selection's items.
bool PointInSelection(Ckor_Selection* selection, const tagOV_GCP& point)
{
    return selection->PointInSelFirst(CPare(point.x, point.y)) != -1;
}

}  // namespace

namespace ov {

// Without a georeference the rectangle stays all zero, which IntersectClipRects also uses as its
// sign for "empty".
ClipRect RectOfGeo(const CGeoInfo* geo)
{
    ClipRect r;
    if (!geo)
        return r;
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE lr = geo->GetLowerRightCenter();
    r.x1 = ul.x;
    r.y1 = ul.y;
    r.x2 = lr.x;
    r.y2 = lr.y;
    return r;
}

// With y upward the upper edge is the smaller y1 and the lower edge the larger y2. For example (0,
// 10, 10, 0) and (5, 20, 15, 5) give x from 5 to 10 and y from 10 down to 5, that is (5, 10, 10,
// 5).
bool IntersectClipRects(const ClipRect& a, const ClipRect& b, ClipRect* out)
{
    ClipRect r;
    r.x1 = std::max(a.x1, b.x1);
    r.y1 = std::min(a.y1, b.y1);
    r.x2 = std::min(a.x2, b.x2);
    r.y2 = std::max(a.y2, b.y2);
    // Comparisons that a NaN fails count as empty too.
    if (!(r.x2 >= r.x1) || !(r.y1 >= r.y2))
        r = ClipRect{};
    // The result is built in a local first, so `out` may be null or point to one of the inputs.
    if (out)
        *out = r;
    return !r.IsZero();
}

// The selection's rectangle starts as the raster's own, so with no visible selection the meeting
// area is the whole raster. The same holds for a visible selection layer without a georeference,
// though that layer is still handed on in selectionLayer.
bool FindRasterArea(Ckor_Document* document, Ckor_LayerObject* raster, RasterArea* area)
{
    *area = RasterArea{};
    if (!raster)
        return false;
    COV_ObjectInfo* info = raster->GetObjectInfo();
    area->raster = RectOfGeo(info ? info->GetGeoInfoA() : nullptr);
    area->selection = area->raster;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    const int index = layers ? layers->GetLayerActive("SELECT") : -1;
    // A hidden selection is ignored altogether: the copy then takes the whole raster.
    if (index >= 0 && layers->IsLayerVisible(index)) {
        area->selectionLayer = layers->GetLayer(index);
        Ckor_LayerObject* object = area->selectionLayer->GetObjectA();
        COV_ObjectInfo* selectionInfo = object ? object->GetObjectInfo() : nullptr;
        if (CGeoInfo* geo = selectionInfo ? selectionInfo->GetGeoInfoA() : nullptr)
            area->selection = RectOfGeo(geo);
    }
    return IntersectClipRects(area->raster, area->selection, &area->meet);
}

// Runs "CopyRASTER com" on the raster layer; true with the new raster (or null) in *made.
bool RunCopyRaster(Ckor_MainApp* app, Ckor_Layer* layer, Ckor_Layer* selection, int cut, Ckor_Raster** made)
{
    *made = nullptr;
    // A missing application or function table ends up as index -1, the same as an unknown command,
    // and the call fails before anything is created.
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    const int index = functions ? functions->GetFuncIndexByName("CopyRASTER com") : -1;
    if (index < 0)
        return false;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1 || !record.createArguments)
        return false;
    // The arguments belong to this function and are freed on each return; `param` holds only a
    // plain pointer to them, so they must outlive DoFunction.
    std::unique_ptr<Ckor_Arguments> arguments(record.createArguments(app->GetKor(), 0));
    if (!arguments)
        return false;
    // Null is passed on as well and stands for "no selection"; the caller has already dropped a
    // hidden one in FindRasterArea.
    if (auto* copy = dynamic_cast<ICarg_CopyRaster*>(arguments.get()))
        copy->SetSelectionLayer(selection);
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    // This field works both ways: it carries the source layer in, and after the call it is read
    // again for the raster the command made.
    param.object = layer;
    param.arguments = arguments.get();
    param.message = 2000011;
    param.wParam = 0;
    // The cut flag travels here. With it set the command also clears the copied area, which is why
    // Delete does nothing more to a raster layer.
    param.lParam = cut;
    param.callMode = 0;
    const bool ok = functions->DoFunction(index, &param, 0);
    // The layer handed in is never the command's to give back.
    auto* left = param.object != static_cast<void*>(layer) ? static_cast<Ckor_Raster*>(param.object) : nullptr;
    // A failed command may still have left a raster behind. It is deleted here, because the caller
    // gets false and a null *made and could not free it.
    if (!ok) {
        Ckor_Raster::DeleteRaster(left);
        return false;
    }
    *made = left;
    return true;
}

}  // namespace ov

// ---------------------------------------------------------------- the record

CClipboardObject::CClipboardObject()
    : record{OV_CLIPBOARD_EMPTY, 0, new Ckor_VirtualMem}
    , frame(nullptr)
{
}

// The constructor allocates the store and copying is deleted, so this object is its single owner.
CClipboardObject::~CClipboardObject()
{
    delete record.store;
}

// The store object itself stays allocated and is only emptied, so later copies can go on using the
// same pointer.
void CClipboardObject::Reset()
{
    record.kind = OV_CLIPBOARD_EMPTY;
    record.count = 0;
    if (record.store)
        record.store->Clear();
}

// Used when writing stops halfway: with the kind back to empty, PasteDispatch finds nothing to do
// instead of reading half a record. Returning 0 lets a copy routine end with this call.
int CClipboardObject::StoreFailed()
{
    Reset();
    return 0;
}

// Null until a frame has been set, so callers that can run earlier must test the result.
Ckor_MainApp* CClipboardObject::App() const
{
    return frame ? frame->GetApp() : nullptr;
}

Ckor_Document* CClipboardObject::ActiveDocument() const
{
    return frame ? frame->GetActiveDocument() : nullptr;
}

// Locks the document, finds the first edit layer and hands it to the copy routine for its class.
// No edit layer, a class not listed or a refused lock gives 0. The result is carried to the end
// instead of returned early, because the lock and the wait cursor must both be given back.
int CClipboardObject::CopyDispatch(int cut, int notify)
{
    Ckor_MainApp* app = App();
    if (!app)
        return 0;
    app->WaitCursor(1);
    int result = 0;
    Ckor_Document* document = ActiveDocument();
    // A cut locks with 4, the kind Delete also takes, and a plain copy with 2. The unlock below
    // must name the same kind.
    const int lockKind = cut ? 4 : 2;
    if (document && document->LockDocument(lockKind, nullptr, -1, 0)) {
        Ckor_Layers* layers = document->GetLayers();
        const int edit = layers ? layers->GetNumFirstEditLayer() : -1;
        Ckor_Layer* layer = edit >= 0 ? layers->GetLayer(edit) : nullptr;
        const std::string className = ClassOf(layer);
        if (className == "RASTER")
            result = CopyRaster(document, layer, cut, notify);
        else if (className == "SELECT")
            result = CopySelection(layer);
        else if (className == "TEXT")
            result = CopyText(layer);
        else if (className == "GCP")
            result = CopyGcp(document, layer);
        else if (className == "VECTOR")
            result = CopyVector(layer);
        document->UnlockDocument(lockKind, nullptr, -1);
    }
    app->WaitCursor(0);
    return result;
}

// Writes the meeting area of raster and selection as one serialized raster. The checks come first,
// so that a raster outside the selection or a missing command leaves no history item behind.
int CClipboardObject::CopyRaster(Ckor_Document* document, Ckor_Layer* layer, int cut, int notify)
{
    record.count = 0;
    auto* source = dynamic_cast<CRasterChif*>(layer->GetObjectA());
    ov::RasterArea area;
    if (!source || !ov::FindRasterArea(document, source, &area))
        return 0;
    Ckor_fncFunctions* functions = App()->GetFncFunctions();
    if (!functions || functions->GetFuncIndexByName("CopyRASTER com") < 0)
        return 0;
    // The history item has to be added before RunCopyRaster, because with `cut` set that call
    // changes the pixels the item is about.
    if (cut) {
        if (Ckor_History* history = document->GetHistory()) {
            // Turns the meeting area from map coordinates into the pixel rectangle that the
            // history item covers; it stays all zero when the raster has no image information.
            const COV_Rect3DD geo(area.meet.x1, area.meet.y1, area.meet.x2, area.meet.y2);
            COV_Rect64 pixels(0, 0, 0, 0);
            if (source->Info())
                source->Info()->GetPixelRect(&geo, &pixels);
            Ckor_Layers* layers = document->GetLayers();
            history->AddItem(CutText().c_str(), OV_HISTORY_CHANGED, layers->GetLayerNum(source),
                             static_cast<COV_Object*>(source), notify, &pixels, ProgramModule(), kPictureCut);
        }
    }
    Ckor_Raster* made = nullptr;
    if (!ov::RunCopyRaster(App(), layer, area.selectionLayer, cut, &made))
        return 0;
    // The command can succeed without making a raster; then the source itself is serialized.
    // `made` stays null in that case, so the DeleteRaster below never touches the document's own
    // raster.
    CRasterChif* copied = made ? static_cast<CRasterChif*>(made) : source;
    record.count = 1;
    // The call without a store only asks for the length. The store is then sized to it, and the
    // second call does the writing.
    const int64_t length = copied->Serialize(nullptr, 0, 1, nullptr, 1);
    int result = 1;
    // The tests run from left to right, so nothing is written unless the resize worked. A failure
    // is kept in `result` and not returned at once, because `made` must still be deleted.
    if (length <= 0 || record.store->Resize(length) == -1 || copied->Serialize(record.store, 0, 0, nullptr, 1) <= 0)
        result = StoreFailed();
    else
        record.kind = OV_CLIPBOARD_RASTER;
    Ckor_Raster::DeleteRaster(made);
    return result;
}

// Works in two passes: the first adds up the item lengths so the store is sized once, the second
// writes the items end to end. Lengths of 40 and 60 give a store of 100 bytes and the offsets 0
// and 40.
int CClipboardObject::CopySelection(Ckor_Layer* layer)
{
    auto* selection = dynamic_cast<Ckor_Selection*>(layer->GetObjectA());
    if (!selection)
        return 0;
    const int count = selection->GetSize();
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        if (auto* item = dynamic_cast<CSelectionItem*>(selection->GetItem(i)))
            total += item->Serialize(nullptr, 0, 0);
    if (record.store->Resize(total) == -1)
        return StoreFailed();
    int64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        auto* item = dynamic_cast<CSelectionItem*>(selection->GetItem(i));
        // An item of another type was left out of the sum above and counts as length 0 here, so it
        // ends the copy with an empty record.
        const int64_t written = item ? item->Serialize(record.store, offset, 0) : 0;
        if (written <= 0)
            return StoreFailed();
        offset += written;
    }
    record.count = count;
    record.kind = OV_CLIPBOARD_SELECT;
    return 1;
}

// Takes just the items marked as selected and writes them one after another. With none selected it
// still returns 1, with a count of 0.
int CClipboardObject::CopyText(Ckor_Layer* layer)
{
    auto* text = dynamic_cast<CTextLayer*>(layer->GetObjectA());
    if (!text)
        return 0;
    record.count = 0;
    int64_t offset = 0;
    for (int i = 0; i < text->GetCount(); ++i) {
        auto* item = dynamic_cast<CTextItem*>(text->GetAt(i));
        if (!item || !(item->GetState() & kTextSelected))
            continue;
        const int64_t written = item->Serialize(record.store, offset, 0);
        if (written <= 0)
            return StoreFailed();
        offset += written;
        ++record.count;
    }
    record.kind = OV_CLIPBOARD_TEXT;
    return 1;
}

// Takes the points inside the active selection, or all points when there is none. Unlike the
// raster copy, it also follows a hidden selection, since ActiveSelection does not ask for
// visibility.
int CClipboardObject::CopyGcp(Ckor_Document* document, Ckor_Layer* layer)
{
    auto* gcp = dynamic_cast<CGCP_Layer*>(layer->GetObjectA());
    if (!gcp)
        return 0;
    record.count = 0;
    Ckor_Selection* selection = ActiveSelection(document);
    int64_t offset = 0;
    for (int i = 0; i < gcp->GetSize(); ++i) {
        const tagOV_GCP* point = gcp->GetPoint(i);
        if (!point || (selection && !PointInSelection(selection, *point)))
            continue;
        // The mapped block is larger than what is used of it. The memcpy below fits only while
        // tagOV_GCP is no longer than kPointBlock.
        char* block = record.store->Get_Ptr(offset, kPointBlock);
        if (!block)
            return StoreFailed();
        std::memcpy(block, point, sizeof(tagOV_GCP));
        // Advances by the structure's size, not by the mapped block, so records lie close together
        // and the blocks overlap. PasteGcp must step by the same amount.
        offset += static_cast<int64_t>(sizeof(tagOV_GCP));
        ++record.count;
    }
    record.kind = OV_CLIPBOARD_GCP;
    return 1;
}

// ---------------------------------------------------------------- cut

int CClipboardObject::Delete(int notify)
{
    // CopyDispatch has released its lock by the time it returns, so the lock is taken anew here
    // and the edit layer looked up again. From here each path has to unlock before returning.
    Ckor_Document* document = ActiveDocument();
    if (!document || !document->LockDocument(4, nullptr, notify ? 1 : 0, 0))
        return 0;
    Ckor_Layers* layers = document->GetLayers();
    const int edit = layers ? layers->GetNumFirstEditLayer() : -1;
    Ckor_Layer* layer = edit >= 0 ? layers->GetLayer(edit) : nullptr;
    if (!layer) {
        document->UnlockDocument(4, nullptr, -1);
        return 0;
    }
    const std::string className = ClassOf(layer);
    // The raster command cleared the area during the copy; a raster gets no second item.
    if (className == "SELECT" || className == "TEXT" || className == "GCP" || className == "VECTOR") {
        Ckor_History* history = document->GetHistory();
        // Without a history, or when no item could be added, `item` is null: the removal goes on
        // and is just not recorded.
        const int itemIndex = history ? history->AddItem(CutText().c_str(), notify, ProgramModule(), kPictureCut) : -1;
        Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
        // This lambda hides the member `record` for the rest of the block. It has to be called
        // before the object is removed, while the pointer is still valid.
        auto record = [&](void* object, void* data) {
            if (item)
                item->AddAction(OV_HISTORY_REMOVED, edit, object, data);
        };
        if (className == "VECTOR") {
            RemoveActiveObjects(layer, edit, item);
        } else if (className == "SELECT") {
            if (auto* selection = dynamic_cast<Ckor_Selection*>(layer->GetObjectA())) {
                int active = selection->GetActiveItem();
                if (active != -1) {
                    // The action takes an untyped pointer, so the object is first converted to
                    // COV_Object; the address of a derived class could differ from that of its
                    // base.
                    record(dynamic_cast<COV_Object*>(selection->GetItem(active)), &active);
                    selection->RemoveItem(active);
                } else {
                    // From the last to the first, so that an undo puts them back in order.
                    for (int i = selection->GetSize() - 1; i >= 0; --i) {
                        // A copy of the index is passed by address, so the action cannot change
                        // the loop counter.
                        int at = i;
                        record(dynamic_cast<COV_Object*>(selection->GetItem(i)), &at);
                    }
                    selection->RemoveAll();
                }
            }
        } else if (className == "GCP") {
            if (auto* gcp = dynamic_cast<CGCP_Layer*>(layer->GetObjectA())) {
                // The points the copy took: those inside an active selection, else all of them.
                Ckor_Selection* selection = ActiveSelection(document);
                // Runs backwards, so removing a point does not shift those still to be visited,
                // and each recorded index is the original one. With points 0 and 2 of three inside
                // the selection, 2 goes first and then 0.
                for (int i = gcp->GetSize() - 1; i >= 0; --i) {
                    const tagOV_GCP* point = gcp->GetPoint(i);
                    if (!point || (selection && !PointInSelection(selection, *point)))
                        continue;
                    int index = i;
                    record(static_cast<COV_Object*>(static_cast<CGCP*>(gcp->GetItem(i))), &index);
                    if (selection)
                        gcp->RemovePoint(i);
                }
                // Without a selection the loop only recorded the points, and they all go in one
                // call here.
                if (!selection)
                    gcp->RemoveAll();
            }
        } else if (auto* text = dynamic_cast<CTextLayer*>(layer->GetObjectA())) {
            // The selected items go whether or not the history kept an item for them.
            for (int i = text->GetCount() - 1; i >= 0; --i) {
                // Also from the end, so that RemoveAt leaves the indices of the items still to be
                // checked unchanged. The layer is updated once, after the loop.
                Ckor_TextItem* textItem = text->GetAt(i);
                auto* own = dynamic_cast<CTextItem*>(textItem);
                if (!own || !(own->GetState() & kTextSelected))
                    continue;
                int index = i;
                record(static_cast<COV_Object*>(textItem), &index);
                text->RemoveAt(i, 0);
            }
            text->Update();
        }
    }
    document->UnlockDocument(4, nullptr, -1);
    document->RedrawViews(1, -1);
    // Also 1 for a class with nothing to remove here, such as a raster.
    return 1;
}

// ---------------------------------------------------------------- paste

int CClipboardObject::PasteDispatch(Ckor_Document* document, int notify)
{
    // Stays -1 for an empty record and when a paste routine fails; otherwise it is the index of
    // the layer pasted into. The views are redrawn just for a real index, while the document size
    // is updated either way. The document must not be null, and no lock is taken here.
    int index = -1;
    switch (record.kind) {
    case OV_CLIPBOARD_RASTER:
        index = PasteRaster(document, notify);
        break;
    case OV_CLIPBOARD_SELECT:
        index = PasteSelection(document, notify);
        break;
    case OV_CLIPBOARD_VECTOR:
        index = PasteVector(document, notify);
        break;
    case OV_CLIPBOARD_TEXT:
        index = PasteText(document, notify);
        break;
    case OV_CLIPBOARD_GCP:
        index = PasteGcp(document, notify);
        break;
    default:
        break;
    }
    document->UpdateDocSize(0, 0);
    if (index >= 0)
        document->RedrawViews(1, -1);
    return 0;
}

// A paste must add its own history item before calling this, because RecordNewLayer writes to the
// last item, and a new layer would otherwise be attached to an earlier operation.
int CClipboardObject::TargetLayer(Ckor_Document* document, const char* className, int notify, bool* recordLater)
{
    if (recordLater)
        *recordLater = false;
    Ckor_Layers* layers = document->GetLayers();
    if (!layers)
        return -1;
    const int found = layers->GetNumFirstEditLayer(className);
    if (found >= 0)
        return found;
    Ckor_MainApp* app = App();
    std::unique_ptr<COV_ObjectInfo> info;
    if (std::strcmp(className, "SELECT") == 0)
        info = std::make_unique<COV_SelectionInfo>(app);
    else if (std::strcmp(className, "TEXT") == 0)
        info = std::make_unique<COV_TextInfo>(app);
    else if (std::strcmp(className, "VECTOR") == 0)
        info = std::make_unique<COV_VectorInfo>(app);
    else
        info = std::make_unique<COV_GCPInfo>(app);
    const int edit = layers->GetNumFirstEditLayer();
    // A new layer goes directly after the edit layer: with edit layer 2 it is inserted at 3.
    // Without an edit layer it is added by AddLayer.
    const int index = edit >= 0 ? layers->InsertLayer(edit + 1, info.get(), notify) : layers->AddLayer(info.get(), notify);
    if (index < 0)
        return -1;
    Ckor_Layer* layer = layers->GetLayer(index);
    layer->SetName(layers->GenerateNewName(""), 0);
    if (recordLater)
        *recordLater = true;
    else
        RecordNewLayer(document, index);
    layers->SetLayerEdit(index, 1, notify);
    return index;
}

// Does nothing without a layer, a history or a last item, so callers need not check whether
// history is kept.
void CClipboardObject::RecordNewLayer(Ckor_Document* document, int index)
{
    Ckor_Layers* layers = document->GetLayers();
    Ckor_Layer* layer = layers ? layers->GetLayer(index) : nullptr;
    Ckor_History* history = document->GetHistory();
    if (!layer || !history)
        return;
    if (Ckor_HistoryItem* item = history->GetItem(history->GetItemsCount() - 1))
        item->AddAction(OV_HISTORY_ADDED, index, static_cast<COV_Object*>(layer), nullptr);
}

int CClipboardObject::PasteRaster(Ckor_Document* document, int notify)
{
    Ckor_Layers* layers = document->GetLayers();
    if (!layers)
        return -1;
    // A layer can only be made from an image description, so a small 10 by 10 one creates it, and
    // the layer's object then reads the real raster from the record.
    COV_ImageInfo placeholder(App());
    placeholder.Init(1, 1, -1, 1);
    placeholder.SetImageSize(10, 10);
    const int edit = layers->GetNumFirstEditLayer();
    const int index =
        edit >= 0 ? layers->InsertLayer(edit + 1, &placeholder, notify) : layers->AddLayer(&placeholder, notify);
    if (index < 0)
        return -1;
    Ckor_Layer* layer = layers->GetLayer(index);
    Ckor_LayerObject* object = layer->GetObjectA();
    // A record that cannot be read leaves no grey placeholder behind.
    if (!object || object->Serialize(record.store, 0, 1, nullptr, 1) <= 0) {
        layers->RemoveLayer(index, 0, notify);
        return -1;
    }
    layer->SetName(layers->GenerateNewName(""), 0);
    // Added only after the record was read, so a failed raster paste leaves no history item. The
    // other pastes add theirs first, because TargetLayer may need it.
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(PasteItemText().c_str(), OV_HISTORY_ADDED, index, static_cast<COV_Object*>(layer), notify, nullptr,
                         ProgramModule(), kPicturePaste);
    layers->SetLayerEdit(index, 1, notify);
    return index;
}

// Adds the stored items to the selection layer that TargetLayer finds or makes, each recorded with
// its index. An item that cannot be read ends the loop, since the start of the next one is then
// unknown; the items before it stay.
int CClipboardObject::PasteSelection(Ckor_Document* document, int notify)
{
    Ckor_History* history = document->GetHistory();
    const int itemIndex = history ? history->AddItem(PasteItemText().c_str(), notify, ProgramModule(), kPicturePaste) : -1;
    const int index = TargetLayer(document, "SELECT", notify);
    if (index < 0)
        return -1;
    auto* selection = dynamic_cast<CSelectionLayer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    if (!selection)
        return -1;
    Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
    int64_t offset = 0;
    for (int64_t i = 0; i < record.count; ++i) {
        CSelectionItem read;
        const int64_t length = read.Serialize(record.store, offset, 1);
        if (length <= 0)
            break;
        offset += length;
        int added = selection->Add(&read);
        // `read` lives for one pass of the loop, so the action is given the item fetched back from
        // the layer.
        if (added >= 0 && item)
            item->AddAction(OV_HISTORY_ADDED, index, dynamic_cast<COV_Object*>(selection->GetItem(added)), &added);
    }
    selection->UpdateSelections();
    return index;
}

int CClipboardObject::PasteText(Ckor_Document* document, int notify)
{
    Ckor_History* history = document->GetHistory();
    const int itemIndex = history ? history->AddItem(PasteItemText().c_str(), notify, ProgramModule(), kPicturePaste) : -1;
    const int index = TargetLayer(document, "TEXT", notify);
    if (index < 0)
        return -1;
    auto* text = dynamic_cast<CTextLayer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    if (!text)
        return -1;
    Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
    // Has to come before the loop, which marks the pasted items as selected; a later call could
    // take that mark off again.
    text->DeselectItem(-1, 1, 0);
    int64_t offset = 0;
    for (int64_t i = 0; i < record.count; ++i) {
        auto made = std::make_unique<CTextItem>();
        const int64_t length = made->Serialize(record.store, offset, 1);
        if (length <= 0)
            break;
        offset += length;
        made->AddStateFlags(kTextSelected);
        // Given up by the unique_ptr only when it goes to the layer; an item that could not be
        // read is still freed by the break above.
        CTextItem* added = made.release();
        int at = text->AddItem(added, 0);
        if (item)
            item->AddAction(OV_HISTORY_ADDED, index, static_cast<COV_Object*>(added), &at);
    }
    text->Update();
    return index;
}

// Reads back the fixed-size records that CopyGcp wrote, as many as the count says, each through a
// mapped block and a local copy.
int CClipboardObject::PasteGcp(Ckor_Document* document, int notify)
{
    Ckor_History* history = document->GetHistory();
    const int itemIndex = history ? history->AddItem(PasteItemText().c_str(), notify, ProgramModule(), kPicturePaste) : -1;
    const int index = TargetLayer(document, "GCP", notify);
    if (index < 0)
        return -1;
    auto* gcp = dynamic_cast<CGCP_Layer*>(document->GetLayers()->GetLayer(index)->GetObjectA());
    if (!gcp)
        return -1;
    Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
    int64_t offset = 0;
    for (int64_t i = 0; i < record.count; ++i) {
        const char* block = record.store->Get_Ptr(offset, kPointBlock);
        if (!block)
            return -1;
        tagOV_GCP point;
        std::memcpy(&point, block, sizeof(point));
        offset += static_cast<int64_t>(sizeof(point));
        // The result less one serves as the new point's index: 5 gives index 4, while 0 gives -1
        // and no action is recorded.
        int added = gcp->AddPoint(&point) - 1;
        // The action holds the point itself, so that a redo can put it back.
        if (item && added >= 0)
            item->AddAction(OV_HISTORY_ADDED, index, static_cast<COV_Object*>(static_cast<CGCP*>(gcp->GetItem(added))), &added);
    }
    return index;
}
