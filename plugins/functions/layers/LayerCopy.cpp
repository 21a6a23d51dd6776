/*
 * Copies and deletes layers of a document for the duplicate and delete commands. A copy starts
 * from a duplicate of the source layer's description: CopyLayer chooses by class name how the
 * contents follow, puts the new layer into the target's list and records it in the history item it
 * was given. Deletion goes through DeleteLayerWithGroup, which records layers before it removes
 * them and may take the rest of the group along. The Run functions choose the document, the layers
 * and the locks, and the code under them relies on the exclusive lock; the Execute functions turn
 * exceptions into a false result.
 */
#include "LayerCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "GeoCheckDialog.h"
#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace layersfx {

namespace {

// An empty name stands for a missing layer or an unregistered class; in CopyLayer it matches
// neither RASTER nor VECTOR and so falls to the general copy.
const char* ClassNameOf(Ckor_Layer* layer)
{
    Ckor_RegisterClass* registered = layer ? layer->GetRegisterClass() : nullptr;
    return registered ? registered->GetNameClass() : "";
}

// A georeference whose projection names no coordinate system places nothing: there is nothing
// to compare or transform.
bool HasCoordinateSystem(CGeoInfo* geo)
{
    CXMLGeoProjection* projection = geo ? geo->GetGeoProjection() : nullptr;
    return projection && projection->GetModelType() != 0;
}

// False when the application, its settings or the entry is missing, so the raster copy is passed
// true only when the setting exists and is on.
bool TransparencySetting(Ckor_MainApp* app)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    Ckor_AttributeValue* item =
        settings ? settings->Item("Изображение\\Общие", "Создавать слой прозрачности") : nullptr;
    return item && item->GetBool() != 0;
}

// The layer is created first from a reduced description and only then given the copied raster. The
// clone stays the caller's on every path, and a null result means that a layer made here has been
// deleted again.
Ckor_Layer* CopyRasterLayer(Ckor_Layer* sourceLayer, COV_ObjectInfo* clone, Ckor_Layers* targetLayers,
                            Ckor_MainApp* app, Ckor_MainFrame* frame)
{
    auto* image = dynamic_cast<COV_ImageInfo*>(clone);
    Ckor_Raster* sourceRaster = Ckor_Layer::GetRaster(sourceLayer);
    if (!image || !sourceRaster)
        return nullptr;
    // A small placeholder: the copied raster replaces its store below.
    image->Init(1, 1, -1, 1);
    image->SetImageSize(10, 10);
    Ckor_Layer* layer = targetLayers->CreateLayer(clone);
    if (!layer)
        return nullptr;
    if (frame)
        frame->SetMessageBarText(Text(IDS_LAY_DUPLICATING_PROGRESS), 3);
    // The copy is made after the layer exists, so the failure branch below may have two things to
    // undo: a raster that no layer holds yet, and the placeholder layer.
    Ckor_Raster* copy = sourceRaster->NewRasterCopy(true, true, true, TransparencySetting(app), false);
    Ckor_Raster* own = Ckor_Layer::GetRaster(layer);
    if (!copy || !own) {
        if (copy)
            Ckor_Raster::DeleteRaster(copy);
        Ckor_Layers::DeleteLayer(layer);
        if (frame)
            frame->SetMessageBarText(std::string(), 3);
        return nullptr;
    }
    // After this call the copy is no longer released separately: the failure branch below deletes
    // only the layer.
    own->SetRaster(copy);
    if (frame)
        frame->SetMessageBarText(std::string(), 3);
    if (own->UpdateImage(-1, true) == 0) {
        Ckor_Layers::DeleteLayer(layer);
        return nullptr;
    }
    return layer;
}

// Copies in three steps: the source's vector description into the clone, the columns of the
// attribute table, then each existing object with its row. The finished layer is not yet in the
// target's list; CopyLayer puts it there.
Ckor_Layer* CopyVectorLayer(Ckor_Layer* sourceLayer, COV_ObjectInfo* clone, Ckor_Layers* targetLayers,
                            Ckor_MainFrame* frame)
{
    auto* sourceVector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(sourceLayer));
    auto* info = dynamic_cast<COV_VectorInfo*>(clone);
    COV_VectorInfo* sourceInfo = sourceVector ? sourceVector->GetVectorInfo() : nullptr;
    if (!sourceVector || !info || !sourceInfo)
        return nullptr;
    *info = *sourceInfo;
    Ckor_Layer* layer = targetLayers->CreateLayer(clone);
    auto* vector = layer ? dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer)) : nullptr;
    if (!vector) {
        Ckor_Layers::DeleteLayer(layer);
        return nullptr;
    }
    if (frame) {
        frame->SetMessageBarText(Text(IDS_LAY_DUPLICATING_PROGRESS), 3);
        frame->StartProgress(1);
    }
    auto* from = static_cast<CVectorTable*>(sourceVector->GetVectorTable());
    auto* to = static_cast<CVectorTable*>(vector->GetVectorTable());
    // Without a source table the count is 0, so no loop over columns reaches the null pointer.
    const int columns = from ? from->GetCurrentColumns().GetSize() : 0;
    // Columns go over in source order before any row, because the cells below are written under
    // the source's column numbers.
    if (to)
        for (int c = 0; c < columns; ++c)
            to->GetVectorColumns()->Add(&from->GetCurrentColumns().At(c));
    // This bounds ids rather than living objects: ids run from 0 to count - 1, and some may name
    // removed objects.
    const int64_t count = sourceInfo->GetObjectsCount();
    {
        // Both streams live only in this block: the grid update needs the writer still open, and
        // they are gone before the progress bar ends.
        Ckor_VectorObjectStream reader(sourceVector, 1);
        Ckor_VectorObjectStream writer(vector, 2);
        for (int64_t id = 0; id < count; ++id) {
            // A removed object keeps its id and its row: only objects that exist are copied,
            // and each row goes to the id its copy received.
            if (Ckor_VectorObject* object = reader.GetVectorObject(id, nullptr, nullptr)) {
                // The new id can differ from the old one: if object 1 of 0, 1 and 2 was removed,
                // object 2 may be stored as 1, and its row must follow it there.
                const int64_t made = writer.AddObject(object, 0);
                if (made >= 0 && from && to)
                    for (int c = 0; c < columns; ++c) {
                        const void* cell = from->GetColumnValue(id, c);
                        if (!cell)
                            continue;
                        // The column's declared size says how many bytes are taken from the cell;
                        // a negative size counts as 0.
                        const int size = std::max(from->GetCurrentColumns().At(c).GetSize(), 0);
                        std::vector<char> bytes(static_cast<const char*>(cell), static_cast<const char*>(cell) + size);
                        to->SetColumnValue(made, c, bytes.data());
                    }
            }
            // Removed ids advance the bar too, so the steps add up to 100: with 400 ids each one
            // is 0.25.
            if (frame && count > 0)
                frame->IncreaseProgress(100.0 / static_cast<double>(count));
        }
        vector->UpdateGrid(&writer);
    }
    if (frame) {
        frame->EndProgress(1);
        frame->SetMessageBarText(std::string(), 3);
    }
    return layer;
}

}  // namespace

// Works in a fixed order: ask about the projection, clone the description, build the layer, put it
// into the list, then name, transform and record it. The question comes before anything is made,
// so cancelling has nothing to undo. It takes no lock itself; DuplicateLayerRun arranges the locks
// of both documents around it.
int CopyLayer(int sourceIndex, Ckor_HistoryItem* item, Ckor_MainFrame* frame, Ckor_Document* target,
              Ckor_Document* source)
{
    Ckor_Layers* sourceLayers = LayersOf(source);
    Ckor_Layers* targetLayers = LayersOf(target);
    Ckor_Layer* sourceLayer = sourceLayers ? sourceLayers->GetLayer(sourceIndex) : nullptr;
    if (!sourceLayer || !targetLayers)
        return -1;
    Ckor_MainApp* app = sourceLayers->GetApp();

    bool transform = false;
    CGeoInfo* layerGeo = sourceLayer->GetGeoInfoA();
    CGeoInfo* documentGeo = target->GetDocGeoInfo();
    // The question is put only when both sides name a coordinate system and the two differ;
    // otherwise the layer keeps its coordinates as they are.
    if (HasCoordinateSystem(layerGeo) && HasCoordinateSystem(documentGeo) &&
        !layerGeo->GetGeoProjection()->IsEqual(documentGeo->GetGeoProjection(), 1)) {
        CGeoCheckDialog ask(LayerName(sourceLayer));
        const int answer = ask.DoModal();
        if (answer == CGeoCheckDialog::kCancel)
            return -1;
        // An answer other than yes or cancel still copies the layer, only untransformed.
        transform = answer == CGeoCheckDialog::kYes;
    }

    Ckor_LayerObject* sourceObject = sourceLayer->GetObjectA();
    COV_ObjectInfo* description = sourceObject ? sourceObject->GetObjectInfo() : nullptr;
    // The clone belongs to this function: once it exists, each return below releases it, and the
    // raster and vector copiers must not.
    COV_ObjectInfo* clone = description ? description->Dublicate() : nullptr;
    if (!clone)
        return -1;
    const std::string kind = ClassNameOf(sourceLayer);
    Ckor_Layer* layer = nullptr;
    if (kind == "RASTER") {
        layer = CopyRasterLayer(sourceLayer, clone, targetLayers, app, frame);
    } else if (kind == "VECTOR") {
        layer = CopyVectorLayer(sourceLayer, clone, targetLayers, frame);
    } else {
        // Selections, texts, control points and plug-in classes copy through their layer
        // object's assignment, which carries their items.
        layer = targetLayers->CreateLayer(clone);
        if (layer && layer->GetObjectA() && sourceObject)
            *layer->GetObjectA() = *sourceObject;
    }
    if (!layer) {
        clone->DeleteObject();
        return -1;
    }
    // Within one document the copy is inserted at the index after its source, which moves the
    // later layers up by one; DuplicateLayerRun corrects its pending indices for that. In another
    // document AddLayer decides the place.
    const int index = target == source ? targetLayers->InsertLayer(sourceIndex + 1, layer, 1)
                                       : targetLayers->AddLayer(layer, 1);
    if (index < 0) {
        clone->DeleteObject();
        return -1;
    }
    Ckor_Layer* made = targetLayers->GetLayer(index);
    // Only a copy beside its source is renamed, so that the two can be told apart.
    if (target == source && made)
        made->SetName(Ckor_MainApp::IncrementString(LayerName(sourceLayer), Text(IDS_LAY_COPY)), 0);
    // A set flag implies that documentGeo is not null, since both projections were tested above.
    // The coordinates are transformed first; then the document's projection is copied into the
    // layer's own georeference, so that it names the system the coordinates are now in.
    if (transform && made && made->GetObjectA()) {
        made->GetObjectA()->TransformProjection(documentGeo, 1);
        target->UpdateDocSize(0, 0);
        if (CGeoInfo* geo = made->GetGeoInfoA())
            if (geo->GetGeoProjection() && documentGeo->GetGeoProjection())
                geo->GetGeoProjection()->CopyFrom(documentGeo->GetGeoProjection());
    }
    // Recorded last, once name and projection are final. With a null item, as when
    // DuplicateLayerRun copies one named layer, no history action is added.
    if (item && made)
        item->AddAction(OV_HISTORY_ADDED, index, static_cast<COV_Object*>(made), nullptr);
    targetLayers->SetLayerEdit(index, 1, 1);
    clone->DeleteObject();
    return index;
}

// Deletes the layer and, if the user agrees, the rest of its group, with all removals recorded in
// one history item. The result is true on every path, also when the index names no layer, so it
// says nothing about whether a layer went.
bool DeleteLayerWithGroup(Ckor_Document* document, int index)
{
    Ckor_Layers* layers = LayersOf(document);
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    if (!layers)
        return true;
    Ckor_Layer* layer = layers->GetLayer(index);
    // Read before the removal, while the layer is still there to be asked.
    const int group = GroupOf(layer);
    Ckor_HistoryItem* item = nullptr;
    if (history) {
        const int itemIndex = history->AddItem(Text(IDS_LAY_DELETING).c_str(), 1, ModuleHandle(), 1032);
        item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
        // The action takes the layer's pointer and its index, so it has to be added while the
        // layer still stands in the list.
        if (item && layer)
            item->AddAction(OV_HISTORY_REMOVED, index, static_cast<COV_Object*>(layer), nullptr);
    }
    // The removal is called without the exclusive lock: it is given up just before and requested
    // again right after, so that the caller's own unlock keeps its counterpart.
    auto removeAt = [&](int at) {
        document->UnlockDocument(4, nullptr, 1);
        layers->RemoveLayer(at, 1, 1);
        document->LockDocument(4, nullptr, -1, 0);
    };
    if (layer)
        removeAt(index);
    // Counts the members left at the moment of the call; at both uses the deleted layer is already
    // out of the list.
    auto membersOf = [&](int g) {
        int n = 0;
        for (int j = 0; j < layers->GetNumberLayers(); ++j)
            if (GroupOf(layers->GetLayer(j)) == g)
                ++n;
        return n;
    };
    // Group 0 means ungrouped. In a group of three with one deleted, two members remain, so the
    // question is asked; if the deleted layer was the last member, it is not.
    if (group != 0 && membersOf(group) > 0 && AskYesNo(Text(IDS_LAY_DELETE_GROUP))) {
        // From the top down, so that a removal shifts only indices already visited: with members
        // at 1 and 4, 4 goes first and 1 is still 1.
        for (int j = layers->GetNumberLayers() - 1; j >= 0; --j) {
            Ckor_Layer* member = layers->GetLayer(j);
            if (GroupOf(member) != group)
                continue;
            if (item)
                item->AddAction(OV_HISTORY_REMOVED, j, static_cast<COV_Object*>(member), nullptr);
            removeAt(j);
        }
    }
    // A group of one is no group.
    if (group != 0 && membersOf(group) == 1)
        for (int j = 0; j < layers->GetNumberLayers(); ++j)
            if (GroupOf(layers->GetLayer(j)) == group)
                SetGroup(layers->GetLayer(j), 0, 1);
    return true;
}

}  // namespace layersfx

using namespace layersfx;

// Enabled while the active document has at least one edit layer. A document whose lock is not
// obtained, or an exception, simply disables the command.
bool EditLayersEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        DocumentLock lock(document, 2, -1, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = LayersOf(document);
        return layers && layers->GetNumberEditLayers() > 0;
    } catch (...) {
        return false;
    }
}

namespace {

// After a deletion at `index`: the layer that took its place, or the one below when the index is
// now past the end.
void EditAfterDeletion(Ckor_Layers* layers, int index)
{
    const int count = layers->GetNumberLayers();
    if (count <= 0)
        return;
    // With 5 layers and index 4 deleted, 4 remain and min(4, 3) picks layer 3.
    layers->SetLayerEdit(std::min(index, count - 1), 1, 1);
}

// There are two ways in: a program call names the document and the layer, while a call without
// arguments takes the first edit layer of the active document. Both reach the deletion with an
// index checked against the list and the exclusive lock taken, and a refusal after locking gives
// the lock back first.
bool DeleteLayerRun(CKOR* context, OV_PARAM* param)
{
    // A missing parameter record counts as a user's command, so the question below is asked.
    OV_PARAM fallback;
    if (!param) {
        std::memset(&fallback, 0, sizeof(fallback));
        fallback.message = FNMSG_EXECUTE;
        fallback.callMode = OV_CALL_USER;
        param = &fallback;
    }
    if (param->message != FNMSG_EXECUTE)
        return false;
    Ckor_Document* document = nullptr;
    int index = -1;
    if (param->arguments) {
        const auto* call = reinterpret_cast<const DELETE_LAYER_CALL*>(param->arguments);
        document = call->document;
        index = call->layerIndex;
        Ckor_Layers* layers = LayersOf(document);
        // An index past the list names no layer: nothing is recorded or changed.
        if (!layers || index < 0 || index >= layers->GetNumberLayers())
            return false;
        if (!document->LockDocument(4, nullptr, -1, 0))
            return false;
    } else {
        document = ActiveDocument(context);
        if (!document || !document->LockDocument(4, nullptr, -1, 0))
            return false;
        Ckor_Layers* layers = LayersOf(document);
        index = layers ? layers->GetNumFirstEditLayer() : -1;
        if (index < 0) {
            document->UnlockDocument(4, nullptr, -1);
            return false;
        }
        if (param->callMode & OV_CALL_USER) {
            const std::string question =
                Text(IDS_LAY_DELETE_ONE) + " '" + LayerName(layers->GetLayer(index)).substr(0, 255) + "'?";
            if (!AskYesNo(question)) {
                document->UnlockDocument(4, nullptr, -1);
                return false;
            }
        }
    }
    DeleteLayerWithGroup(document, index);
    // The index is the one from before the deletion. Group members may have gone as well, so it
    // can lie past the end of the shortened list; the clamp inside handles that.
    EditAfterDeletion(LayersOf(document), index);
    document->SetModifiedFlag(1);
    document->UnlockDocument(4, nullptr, -1);
    document->RedrawViews(1, -1);
    return true;
}

// Copies one named layer, or the edit layers when none is named. Once the locks are taken it
// returns true even if no copy was made: a program call that names a layer learns the outcome from
// the record's result field.
bool DuplicateLayerRun(CKOR* context, OV_PARAM* param)
{
    if (param && param->message != FNMSG_EXECUTE)
        return false;
    Ckor_MainFrame* frame = FrameOf(context);
    auto* call = param && param->arguments ? reinterpret_cast<DUPLICATE_LAYER_CALL*>(param->arguments) : nullptr;
    Ckor_Document* source = nullptr;
    Ckor_Document* target = nullptr;
    int given = -1;
    if (call && call->source) {
        // The caller holds the source's exclusive lock; this command gives it back.
        source = call->source;
        target = call->target ? call->target : source;
        given = call->layerIndex;
        // Only a different target needs a lock of its own. If that is refused, the source's lock
        // is still given back here, because the caller leaves that to this command.
        if (target != source && !target->LockDocument(4, nullptr, -1, 0)) {
            source->UnlockDocument(4, nullptr, -1);
            return false;
        }
    } else {
        source = target = ActiveDocument(context);
        if (!source || !source->LockDocument(4, nullptr, -1, 0))
            return false;
    }
    if (given >= 0) {
        const int made = CopyLayer(given, nullptr, frame, target, source);
        if (call)
            call->result = made;
    } else {
        // The edit layers are listed before the first copy, because CopyLayer calls SetLayerEdit
        // on each copy and would disturb a walk still under way.
        std::vector<int> indices;
        Ckor_Layers* layers = LayersOf(source);
        for (int i = layers ? layers->GetNumFirstEditLayer() : -1; i >= 0; i = layers->GetNumNextEditLayer(i))
            indices.push_back(i);
        Ckor_History* history = target->GetHistory();
        if (!indices.empty() && history) {
            const int text = target == source ? IDS_LAY_DUPLICATING : IDS_LAY_DRAGGING;
            const int itemIndex = history->AddItem(Text(text).c_str(), 1, ModuleHandle(), 1031);
            Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
            int last = -1;
            for (size_t k = 0; k < indices.size(); ++k) {
                last = CopyLayer(indices[k], item, frame, target, source);
                if (last < 0) {
                    // The copies made so far go with the item.
                    if (itemIndex >= 0)
                        history->RemoveItem(itemIndex, 1, 1);
                    break;
                }
                // Copies inserted into the same list push the later layers up. With edit layers 1
                // and 3, the copy of 1 lands at 2, so the pending 3 becomes 4.
                if (target == source)
                    for (size_t rest = k + 1; rest < indices.size(); ++rest)
                        if (indices[rest] >= last)
                            ++indices[rest];
            }
            // Skipped after a failure, when last is negative and names no layer.
            if (last >= 0)
                LayersOf(target)->SetLayerEdit(last, 1, 1);
        }
    }
    source->UnlockDocument(4, nullptr, -1);
    if (target != source)
        target->UnlockDocument(4, nullptr, -1);
    return true;
}

}  // namespace

// Exceptions stop here, at the command's boundary, and the caller sees false.
bool DeleteLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return DeleteLayerRun(context, param);
    } catch (...) {
        return false;
    }
}

bool DuplicateLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return DuplicateLayerRun(context, param);
    } catch (...) {
        return false;
    }
}
