// The module record and the seventeen command records of the layers plug-in.

#include <cstring>

#include "BandsPanel.h"
#include "LayerChangeProperty.h"
#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "NewRasterLayer.h"
#include "PropertiesPanel.h"
#include "context/FunctionTable.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// Enable callback shared by the commands that create a layer. An exception counts as "not
// enabled", so none escapes into the caller of the callback.
bool EditableDocument(CKOR* context, CCmdUI* update)
{
    try {
        return layersfx::CanEditActiveDocument(context, update);
    } catch (...) {
        return false;
    }
}

// One row of the command table. The initialisers below are positional, so the member order here
// must match them. The factory stands last with a default so that rows without an argument object
// can leave it out.
struct LayersCommandRow {
    const char* key;
    // Text ids of the caption and the menu path; 0 means that the command has no such text, as
    // with the menu path of "MoveLayer".
    int caption;
    int menu;
    uint32_t bitmap;
    uint32_t behaviour;
    uint32_t state;
    uint32_t flags;
    OV_ExecuteProc execute;
    OV_EnableProc enable;
    OV_MessageProc messages;
    // Size in bytes of the command's data buffer, 0 when it keeps none. It must be the size of the
    // struct its callbacks read there, hence the sizeof in the panel rows.
    uint32_t buffer;
    OV_ArgumentsFactory factory = nullptr;
};

// A row's position is the index under which FillCommandTable writes its record. The three docking
// panels have a message callback and a data buffer but no enable callback, while "MoveLayer" takes
// messages without any buffer.
const LayersCommandRow kLayersCommands[] = {
    {"NewRasterLayer", IDS_LAY_NEW_RASTER, IDS_LAY_NEW_RASTER_MENU, 2003, 0, 4, 5, ExecNewRasterLayer, EditableDocument, nullptr, 0, CreateNewRasterLayerData},
    {"NewVectorLayer", IDS_LAY_NEW_VECTOR, IDS_LAY_NEW_VECTOR_MENU, 2005, 0, 4, 5, NewVectorLayerExecute, EditableDocument, nullptr, 0},
    {"NewGCPLayer", IDS_LAY_NEW_GCP, IDS_LAY_NEW_GCP_MENU, 2004, 0, 4, 5, NewGCPLayerExecute, EditableDocument, nullptr, 0},
    {"NewTextLayer", IDS_LAY_NEW_TEXT, IDS_LAY_NEW_TEXT_MENU, 2006, 0, 4, 5, NewTextLayerExecute, EditableDocument, nullptr, 0},
    {"NewSelectionLayer", IDS_LAY_NEW_SELECTION, IDS_LAY_NEW_SELECTION_MENU, 2007, 0, 4, 5, NewSelectionLayerExecute, EditableDocument, nullptr, 0},
    {"LayerFromFile", IDS_LAY_FROM_FILE, IDS_LAY_FROM_FILE_MENU, 1055, 0, 4, 1, LayerFromFileExecute, EditableDocument, nullptr, 0},
    {"DuplicateLayer", IDS_LAY_DUPLICATE, IDS_LAY_DUPLICATE_MENU, 1031, 0, 4, 5, DuplicateLayerExecute, EditLayersEnable, nullptr, 0},
    {"DeleteLayer", IDS_LAY_DELETE, IDS_LAY_DELETE_MENU, 1032, 0, 4, 5, DeleteLayerExecute, EditLayersEnable, nullptr, 0},
    {"LayersPanel", IDS_LAY_PANEL, IDS_LAY_PANEL_MENU, 0, 2, 4, 1, LayersPanelExecute, nullptr, LayersPanelMessage, sizeof(LAYERS_PANEL_DATA)},
    {"MoveLayer", IDS_LAY_MOVE, 0, 1002, 6, 4, 5, MoveLayerExecute, MoveLayerEnable, MoveLayerMessage, 0},
    {"UnionDownLayer", IDS_LAY_UNION_DOWN, IDS_LAY_UNION_DOWN_MENU, 3004, 0, 4, 5, UnionDownLayerExecute, UnionDownLayerEnable, nullptr, 0},
    {"UnionVisibleLayers", IDS_LAY_UNION_VISIBLE, IDS_LAY_UNION_VISIBLE_MENU, 4011, 0, 4, 5, UnionVisibleLayersExecute, UnionVisibleLayersEnable, nullptr, 0},
    {"SetLayerModeEdit", IDS_LAY_MODE_EDIT, IDS_LAY_MODE_EDIT_MENU, 0, 0, 4, 5, RunSetLayerModeEdit, CanSetLayerModeEdit, nullptr, 0},
    {"BandsPanel", IDS_LAY_BANDS_PANEL, IDS_LAY_BANDS_PANEL_MENU, 0, 2, 4, 1, BandsPanelExecute, nullptr, BandsPanelMessage, sizeof(BANDS_PANEL_DATA)},
    {"PropertiesPanel", IDS_LAY_PROPERTIES_PANEL, IDS_LAY_PROPERTIES_PANEL_MENU, 0, 2, 4, 1, RunPropertiesPanel, nullptr, OnPropertiesPanelMessage, sizeof(PROPERTIES_PANEL_DATA)},
    {"LayerChangeProperty", IDS_LAY_CHANGE_PROPERTY, 0, 0, 2, 12, 7, RunLayerChangeProperty, nullptr, nullptr, 0, CreateLayerChangePropertyArgs},
    {"SetLayerStyle", 0, 0, 0, 2, 4, 1, RunSetLayerStyle, nullptr, nullptr, sizeof(SET_LAYER_STYLE_DATA), CreateLayerChangePropertyArgs},
};
// FillCommandTable takes its rows by index up to kLayersCommandCount, so a row added or removed
// without changing that count stops the build instead of being dropped or read past the end.
static_assert(sizeof(kLayersCommands) / sizeof(kLayersCommands[0]) == layersfx::kLayersCommandCount);

// Converts a text of the string table to code page 1251 in a record field of OV_FUNCTION_TEXT
// bytes. Id 0 leaves the field untouched, which is why the fixed caption of "SetLayerStyle" can be
// set separately.
void CopyLayersText(char* field, int id)
{
    if (id)
        ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

namespace layersfx {

// Passes on the result of the shared helper; the plug-in adds only its display name.
int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Layer Panel");
}

int FillCommandTable(int* out)
{
    // A null target gives 0 before any text is loaded.
    if (!out)
        return 0;
    // LoadResourceString takes just an id, so the plug-in's own strings must be the current module
    // while the records are filled. The scope lasts until the return, after the last row is
    // written.
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, kLayersCommandCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        const LayersCommandRow& row = kLayersCommands[i];
        // At most one byte less than the field is copied, so the last byte of the name is never
        // overwritten here.
        std::strncpy(record.name, row.key, sizeof(record.name) - 1);
        CopyLayersText(record.caption, row.caption);
        CopyLayersText(record.menuPath, row.menu);
        // The restyle command's caption is fixed, not a text of the table.
        if (std::strcmp(row.key, "SetLayerStyle") == 0)
            std::strncpy(record.caption, "Set Layer Style function", sizeof(record.caption) - 1);
        record.bitmapId = row.bitmap;
        record.behaviour = row.behaviour;
        record.state = row.state;
        record.flags = row.flags;
        record.execute = row.execute;
        record.enable = row.enable;
        record.onMessage = row.messages;
        record.dataBufferSize = row.buffer;
        record.createArguments = row.factory;
    });
}

}  // namespace layersfx
