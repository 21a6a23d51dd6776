// "UnionDownLayer" and "UnionVisibleLayers": layers of the active document merged into one that
// takes the place and the name of the lowest of them, as one undoable step.

#include <string>
#include <vector>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "core/Object.h"
#include "platform/StringTable.h"

namespace layersfx {

// Expects at least one index, in ascending order: front() is taken as the lowest layer, and the
// removals count on the order. The merged layer is built first, outside the list, so a failed
// merge returns before the history or the list is touched. The caller holds the exclusive lock.
bool MergeLayersInPlace(Ckor_Document* document, std::vector<int>& indices)
{
    Ckor_Layers* layers = LayersOf(document);
    if (!layers)
        return false;
    Ckor_Layer* merged = document->MergeLayers(static_cast<int>(indices.size()), indices.data(), 1, nullptr);
    if (!merged)
        return false;
    const int first = indices.front();
    Ckor_Layer* lowest = layers->GetLayer(first);
    Ckor_History* history = document->GetHistory();
    Ckor_HistoryItem* item = nullptr;
    // The item is opened with the lowest layer's attributes and then gets the layer itself, both
    // before ReplaceLayer puts the merged layer at that index.
    if (history && lowest) {
        Ckor_Attributes* own = lowest->GetAttributes();
        COV_Object* attributes = own ? static_cast<COV_Object*>(static_cast<CAttributesCollection*>(own)) : nullptr;
        const int at = history->AddItem(Text(IDS_LAY_MERGING).c_str(), OV_HISTORY_CHANGED, first, attributes, 1,
                                        nullptr, ModuleHandle(), 3004);
        item = at >= 0 ? history->GetItem(at) : nullptr;
        if (item)
            item->AddAction(OV_HISTORY_CHANGED, first, static_cast<COV_Object*>(lowest), nullptr);
    }
    // The name has to be read while the lowest layer is still in place.
    if (lowest)
        merged->SetName(lowest->GetLayerName(), 0);
    layers->ReplaceLayer(first, merged, 1);
    // From the top down, so that the lower indices stay valid; the command already holds the
    // document exclusively, so the removal takes no lock of its own.
    for (size_t k = indices.size(); k-- > 1;) {
        // The loop stops before indices[0], where the merged layer now stands. For 1, 3 and 4 it
        // removes 4, then 3; a single index removes nothing.
        Ckor_Layer* layer = layers->GetLayer(indices[k]);
        if (!layer)
            continue;
        if (item)
            item->AddAction(OV_HISTORY_REMOVED, indices[k], static_cast<COV_Object*>(layer), nullptr);
        layers->RemoveLayer(indices[k], 0, 1);
    }
    layers->SetLayerEdit(first, 1, 1);
    document->RedrawViews(1, -1);
    document->SetModifiedFlag(1);
    return true;
}

}  // namespace layersfx

using namespace layersfx;

bool UnionDownLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        if (param && param->message != FNMSG_EXECUTE)
            return false;
        Ckor_Document* document = ActiveDocument(context);
        // The layer list is tested before locking, so the code under the lock can use it directly.
        return LayersOf(document) && WithExclusiveLock(document, [&] {
            const int edit = LayersOf(document)->GetNumFirstEditLayer();
            std::vector<int> indices{edit - 1, edit};
            // With edit at 0 or -1 the pair above holds a negative index, but the comparison comes
            // first and the merge is then not called.
            return edit > 0 && MergeLayersInPlace(document, indices);
        });
    } catch (...) {
        return false;
    }
}

bool UnionVisibleLayersExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        if (param && param->message != FNMSG_EXECUTE)
            return false;
        Ckor_Document* document = ActiveDocument(context);
        return LayersOf(document) && WithExclusiveLock(document, [&] {
            Ckor_Layers* layers = LayersOf(document);
            std::vector<int> indices;
            // Walking upwards yields the ascending order that MergeLayersInPlace needs.
            for (int i = 0; i < layers->GetNumberLayers(); ++i)
                if (layers->IsLayerVisible(i))
                    indices.push_back(i);
            if (!indices.empty())
                return MergeLayersInPlace(document, indices);
            // An empty list goes to the kernel all the same, which answers it with no layer.
            if (Ckor_Layer* none = document->MergeLayers(0, nullptr, 1, nullptr))
                Ckor_Layers::DeleteLayer(none);
            return false;
        });
    } catch (...) {
        return false;
    }
}

bool UnionDownLayerEnable(CKOR* context, CCmdUI*)
{
    try {
        return TestActiveLayers(context, [](Ckor_Layers* layers) {
            const int edit = layers->GetNumFirstEditLayer();
            // Layer 0 has nothing below it; testing edit > 0 first also keeps edit - 1 a valid
            // index.
            return edit > 0 && layers->IsLayerVisible(edit - 1) == 1;
        });
    } catch (...) {
        return false;
    }
}

// Counts all layers, hidden ones too, so the command itself must cope with finding one visible
// layer or none.
bool UnionVisibleLayersEnable(CKOR* context, CCmdUI*)
{
    try {
        return TestActiveLayers(context, [](Ckor_Layers* layers) { return layers->GetNumberLayers() > 1; });
    } catch (...) {
        return false;
    }
}
