#pragma once
// The callbacks of the layers plug-in's commands, as the command table and the panel hand them
// to the function registry, and the plug-in's two identification answers.

#include <cstdint>

#include "context/FunctionRecords.h"

struct OV_MODULE_IDENTIFY;
class Ckor_Document;

// The program call's record of "SetLayerModeEdit": the document (null: the active one) and a
// layer index (-1: the active raster layer and the raster edit layers after it).
struct SET_LAYER_MODE_EDIT_CALL {
    Ckor_Document* document;
    int32_t layerIndex;
};

namespace layersfx {

constexpr int kLayersCommandCount = 17;

// The 140-byte module record; 1.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count 0, the seventeen records (each zeroed first), then the count 17; 1.
int FillCommandTable(int* out);

}  // namespace layersfx

// "LayersPanel": the pane's lifecycle and its listener.
bool LayersPanelExecute(CKOR* context, OV_PARAM* param);
void LayersPanelMessage(CKOR* context, OV_PARAM* param);
// "LayerFromFile".
bool LayerFromFileExecute(CKOR* context, OV_PARAM* param);
// "DuplicateLayer" and "DeleteLayer" (one enable callback serves both).
bool DuplicateLayerExecute(CKOR* context, OV_PARAM* param);
bool DeleteLayerExecute(CKOR* context, OV_PARAM* param);
bool EditLayersEnable(CKOR* context, CCmdUI* update);
// "MoveLayer".
bool MoveLayerExecute(CKOR* context, OV_PARAM* param);
bool MoveLayerEnable(CKOR* context, CCmdUI* update);
void MoveLayerMessage(CKOR* context, OV_PARAM* param);
// "RasterizeLayer", registered by the layers panel.
bool RunRasterizeLayer(CKOR* context, OV_PARAM* param);
bool CanRasterizeLayer(CKOR* context, CCmdUI* update);
// "NewVectorLayer", "NewGCPLayer", "NewTextLayer" and "NewSelectionLayer".
bool NewVectorLayerExecute(CKOR* context, OV_PARAM* param);
bool NewGCPLayerExecute(CKOR* context, OV_PARAM* param);
bool NewTextLayerExecute(CKOR* context, OV_PARAM* param);
bool NewSelectionLayerExecute(CKOR* context, OV_PARAM* param);
// "UnionDownLayer" and "UnionVisibleLayers".
bool UnionDownLayerExecute(CKOR* context, OV_PARAM* param);
bool UnionDownLayerEnable(CKOR* context, CCmdUI* update);
bool UnionVisibleLayersExecute(CKOR* context, OV_PARAM* param);
bool UnionVisibleLayersEnable(CKOR* context, CCmdUI* update);
// "SetLayerModeEdit".
bool RunSetLayerModeEdit(CKOR* context, OV_PARAM* param);
bool CanSetLayerModeEdit(CKOR* context, CCmdUI* update);
namespace layersfx {
// The layer's raster made editable; 0 without layer or raster.
int RasterLayerToEditMode(Ckor_Document* document, int index);
}  // namespace layersfx
// "SetLayerStyle".
bool RunSetLayerStyle(CKOR* context, OV_PARAM* param);
