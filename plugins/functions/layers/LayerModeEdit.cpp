// "SetLayerModeEdit": raster layers whose blocks are read from their file become editable
// rasters whose blocks live in the kernel's memory.

#include <cstdint>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "raster/RasterChif.h"
#include "registry/RegisterClasses.h"

using namespace layersfx;

namespace layersfx {

// Gives 0 when the document's list, the layer or its raster is missing, otherwise the raster's own
// answer, which RunSetLayerModeEdit takes as success when it is not zero.
int RasterLayerToEditMode(Ckor_Document* document, int index)
{
    Ckor_Layers* layers = LayersOf(document);
    Ckor_Layer* layer = layers ? layers->GetLayer(index) : nullptr;
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    return raster ? raster->RasterToEditMode(false, true) : 0;
}

}  // namespace layersfx

// Works on one named layer or, with index -1, on the active raster layer and the raster edit
// layers that follow it. A call that names no document gets the active one.
bool RunSetLayerModeEdit(CKOR* context, OV_PARAM* param)
{
    try {
        if (param && param->message != FNMSG_EXECUTE)
            return false;
        Ckor_Document* document = nullptr;
        int index = -1;
        if (param && param->arguments) {
            const auto* call = reinterpret_cast<const SET_LAYER_MODE_EDIT_CALL*>(param->arguments);
            document = call->document;
            index = call->layerIndex;
        }
        if (!document)
            document = ActiveDocument(context);
        Ckor_Layers* layers = LayersOf(document);
        if (!document || !layers || !document->LockDocument(4, nullptr, -1, 0))
            return false;
        int result = 0;
        // This inner handler keeps a failed conversion from jumping past the unlock: the result
        // becomes 0, and the lock is still released, the message sent and the views redrawn.
        try {
            if (index == -1) {
                // The walk ends when the next index is negative or past the list.
                for (int at = layers->GetLayerActive("RASTER"); at >= 0 && at < layers->GetNumberLayers();
                     at = layers->GetNumNextEditLayer(at, "RASTER"))
                    result = RasterLayerToEditMode(document, at);
            } else if (Ckor_Layer* layer = layers->GetLayer(index);
                       layer && Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), "RASTER")) {
                // A named layer of another class is left alone, and the result stays 0.
                result = RasterLayerToEditMode(document, index);
            }
        } catch (...) {
            result = 0;
        }
        document->UnlockDocument(4, nullptr, -1);
        // Sent after the unlock, whatever the result was.
        if (Ckor_fncFunctions* functions = FunctionsOf(context))
            functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
        document->RedrawViews(1, -1);
        return result != 0;
    } catch (...) {
        return false;
    }
}

// Looks only at the active raster layer: the command is enabled while that raster exists and is
// not yet in edit mode.
bool CanSetLayerModeEdit(CKOR* context, CCmdUI*)
{
    try {
        return TestActiveLayers(context, [](Ckor_Layers* layers) {
            Ckor_Raster* raster = Ckor_Layer::GetRaster(layers->GetLayer(layers->GetLayerActive("RASTER")));
            return raster && raster->IsModeEdit() == 0;
        });
    } catch (...) {
        return false;
    }
}
