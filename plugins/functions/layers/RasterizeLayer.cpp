// "RasterizeLayer": the layer selected in the layers panel becomes a raster in place, as one
// undoable step. The panel registers it for as long as it exists.

#include <QTreeWidgetItem>

#include <cstdio>
#include <string>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersPanel.h"
#include "LayersStrings.h"
#include "LayersTreeCtrl.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "platform/StringTable.h"

using namespace layersfx;

namespace {

// The panel and its selected layer item; null when any part is missing.
CItemData* SelectedLayerItem(CLayersPanel* panel)
{
    if (!panel || !panel->GetTree() || !panel->GetDocument())
        return nullptr;
    // Only an item of kind 1 is accepted as a layer; a current item of another kind counts as no
    // selection, so both callers see null for it.
    CItemData* data = CLayersPanel::DataOf(panel->GetTree()->currentItem());
    return data && data->kind == 1 ? data : nullptr;
}

}  // namespace

// Tells whether the command can run now. It looks up the panel, document, tree and selected item
// as RunRasterizeLayer does, and also requires at least one layer that the document reports as
// rasterizable. An exception counts as "not available".
bool CanRasterizeLayer(CKOR* context, CCmdUI*)
{
    try {
        LAYERS_PANEL_DATA* data = GetLayersPanelData(context, nullptr);
        CLayersPanel* panel = data ? data->panel : nullptr;
        Ckor_Document* document = panel ? panel->GetDocument() : nullptr;
        if (!document || !panel->GetTree())
            return false;
        // The lock object covers the layer queries below and is released on every return. A
        // document that can't be locked now makes the command unavailable instead of waiting for
        // an answer.
        DocumentLock lock(document, 2, -1, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = LayersOf(document);
        if (!layers || layers->GetNumberLayers() < 1)
            return false;
        CItemData* item = SelectedLayerItem(panel);
        return item && layers->IsLayerRasterizable(item->number) != 0;
    } catch (...) {
        return false;
    }
}

// Returns true only when the layer was really rasterized. A null param counts as a request to
// execute, while a param with another message is refused before anything is touched.
bool RunRasterizeLayer(CKOR* context, OV_PARAM* param)
{
    try {
        if (param && param->message != FNMSG_EXECUTE)
            return false;
        if (!context || !FrameOf(context))
            return false;
        LAYERS_PANEL_DATA* data = GetLayersPanelData(context, nullptr);
        CLayersPanel* panel = data ? data->panel : nullptr;
        Ckor_Document* document = panel ? panel->GetDocument() : nullptr;
        if (!document || !panel->GetTree())
            return false;
        if (!document->LockDocument(4, nullptr, 0, 0))
            return false;
        // Failures below leave this false instead of returning, since the unlock and the tree
        // refill at the end still have to run.
        bool result = false;
        CItemData* item = SelectedLayerItem(panel);
        Ckor_Layers* layers = LayersOf(document);
        Ckor_Layer* layer = item && layers ? layers->GetLayer(item->number) : nullptr;
        Ckor_History* history = document->GetHistory();
        // A call without a selected layer (a program call by name) changes nothing.
        if (layer && history) {
            ov::ResourceModuleScope own(&Strings());
            const int index = item->number;
            std::string name = Text(IDS_LAY_RASTERIZE_ITEM);
            const std::string layerName = LayerName(layer);
            // The placeholder is replaced as plain text, not through a format call, so a layer
            // named "50%s" is inserted literally. A string without "%s" is used unchanged.
            const size_t at = name.find("%s");
            if (at != std::string::npos)
                name.replace(at, 2, layerName);
            // The undo item is added while the layer is still in its old state, so this has to
            // come before the RasterizeLayer call. The index is kept to withdraw the item again.
            const int itemIndex = history->AddItem(name.c_str(), OV_HISTORY_CHANGED, index, static_cast<COV_Object*>(layer), 1, nullptr,
                                                   ModuleHandle(), 3014);
            // Zero means failure: the step just added is taken out of the history, so no undo
            // entry remains for a change that didn't happen. A negative itemIndex means there is
            // no item to remove.
            if (document->RasterizeLayer(index, 1, 1) == 0) {
                if (itemIndex >= 0)
                    history->RemoveItem(itemIndex, 1, 1);
                ShowNote(Text(IDS_LAY_RASTERIZE_ERROR), true);
            } else {
                document->UpdateDocSize(0, 0);
                result = true;
            }
        }
        // The mode matches the 4 given to LockDocument. The tree is refilled only after the
        // release, and also when nothing was rasterized.
        document->UnlockDocument(4, nullptr, -1);
        panel->FillTree(0);
        return result;
    } catch (...) {
        return false;
    }
}
