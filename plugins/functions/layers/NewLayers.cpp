// "NewGCPLayer", "NewTextLayer", "NewSelectionLayer" and "NewVectorLayer": one family that
// differs only in the object description, the georeference and the undo text.

#include "NewLayers.h"

#include <memory>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "NewLayerDialogs.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"
#include "vector/VectorInfo.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPInfo.h"

namespace layersfx {

namespace {

// What sets one kind apart: the id handed to CNewLayerDlg, and the text and picture of its undo
// entry.
struct NewLayerRow {
    int dialog;
    int undoText;
    int undoBitmap;
};

// The macro path uses only the undo columns. A value outside the enum is treated as a vector
// layer, and NewDescription does the same, so the two switches must stay in step.
NewLayerRow RowOf(NewLayerKind kind)
{
    switch (kind) {
    case NewLayerKind::Gcp:
        return {1041, IDS_LAY_HISTORY_NEW_GCP, 2004};
    case NewLayerKind::Text:
        return {1045, IDS_LAY_HISTORY_NEW_TEXT, 2006};
    case NewLayerKind::Selection:
        return {1046, IDS_LAY_HISTORY_NEW_SELECTION, 2007};
    case NewLayerKind::Vector:
    default:
        return {1047, IDS_LAY_HISTORY_NEW_VECTOR, 2005};
    }
}

// Copies the document's georeference by value into the description. If either side has none, the
// description stays as it was built.
void CopyDocumentGeo(COV_ObjectInfo* info, Ckor_Document* document)
{
    CGeoInfo* own = info->InitGeoInfo();
    CGeoInfo* source = document->GetDocGeoInfo();
    if (own && source)
        *own = *source;
}

// The description of the kind, with its georeference; null when the kind cannot be made.
COV_ObjectInfo* NewDescription(NewLayerKind kind, Ckor_MainApp* app, Ckor_Document* document)
{
    switch (kind) {
    case NewLayerKind::Gcp:
        return new COV_GCPInfo(app);
    case NewLayerKind::Text: {
        auto* info = new COV_TextInfo(app);
        CopyDocumentGeo(info, document);
        return info;
    }
    case NewLayerKind::Selection: {
        auto* info = new COV_SelectionInfo(app);
        CopyDocumentGeo(info, document);
        return info;
    }
    case NewLayerKind::Vector:
    default: {
        auto* info = new COV_VectorInfo(app);
        // Unlike the text and selection kinds, the document's georeference goes straight into the
        // initialisation, even when it is null.
        info->InitGeoInfo(document->GetDocGeoInfo());
        return info;
    }
    }
}

// Sets an integer attribute if the description has it; a missing list or key is skipped, so a kind
// without that attribute still gets its layer.
void SetItem(Ckor_Attributes* attributes, const char* key, int value)
{
    if (Ckor_AttributeValue* item = attributes ? attributes->Item(key) : nullptr)
        item->SetInt(value, 0);
}

}  // namespace

std::string DefaultLayerName(int layerCount)
{
    // Only the count matters, and names already in use are not looked at: an empty document gives
    // number 1, one with four layers gives 5.
    return Text(IDS_LAY_LAYER_WORD) + " " + std::to_string(static_cast<unsigned>(layerCount + 1));
}

int GroupForNewLayer(Ckor_Document* document, int chosen)
{
    Ckor_Layers* layers = LayersOf(document);
    Ckor_Layer* layer = layers && chosen >= 0 ? layers->GetLayer(chosen) : nullptr;
    if (!layer)
        return 0;
    // Group 0 means ungrouped. If the chosen layer is in group 3, the new layer gets 3 too; if it
    // is ungrouped and the highest group is 4, both get 5.
    int group = GroupOf(layer);
    if (group == 0) {
        group = GetMaxLayerGroup(layers) + 1;
        SetGroup(layer, group, 1);
    }
    return group;
}

// Builds a description, fills in its common attributes, inserts a layer made from it and records
// the undo step. The caller settles the group beforehand, with 0 for none.
bool CreateNewLayer(NewLayerKind kind, Ckor_MainFrame* frame, Ckor_Document* document, const std::string& name,
                    int group, int visible, int editable)
{
    (void)frame;
    Ckor_Layers* layers = LayersOf(document);
    if (!document || !layers)
        return false;
    const NewLayerRow row = RowOf(kind);
    COV_ObjectInfo* info = NewDescription(kind, document->GetApp(), document);
    if (!info)
        return false;
    Ckor_Attributes* attributes = info->GetAttributes();
    if (Ckor_AttributeValue* item = attributes ? attributes->Item("Название") : nullptr)
        item->SetString(name.c_str(), 0);
    SetItem(attributes, "Видимость", visible);
    SetItem(attributes, "Редактируемость", editable);
    SetItem(attributes, "Группа", group);
    // The insert position is one above the first edit layer: with that layer at 2 the new one goes
    // to 3, and a result of -1 gives position 0.
    const int position = layers->GetNumFirstEditLayer() + 1;
    const int index = layers->InsertLayer(position, info, 1);
    if (index >= 0) {
        // The undo entry needs the index and the object of the inserted layer, so it can only be
        // written after the insertion. A document without a history still gets its layer.
        if (Ckor_History* history = document->GetHistory())
            history->AddItem(Text(row.undoText).c_str(), OV_HISTORY_ADDED, index,
                             static_cast<COV_Object*>(layers->GetLayer(index)), 1, nullptr, ModuleHandle(),
                             row.undoBitmap);
        layers->SetLayerEdit(index, 1, 1);
    }
    // The description stays owned by this function and is deleted whether or not the insertion
    // worked, so no return may be added between its creation and this line.
    info->DeleteObject();
    return index >= 0;
}

}  // namespace layersfx

using namespace layersfx;

namespace {

// Shared body of the four commands. It answers only the execute message, and a call with neither
// the user nor the macro flag does nothing and returns false.
bool RunNewLayer(NewLayerKind kind, CKOR* context, OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return false;
    // Stays in force until the function returns, so it covers the dialog as well as the undo text.
    ov::ResourceModuleScope own(&Strings());
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_Document* document = ActiveDocument(context);
    // The user flag is tested first, so a call with both flags shows the dialog. The dialog runs
    // inside the lock, which keeps the layer indexes in its group list under the same lock as the
    // insertion that uses them.
    if (param->callMode & OV_CALL_USER)
        return WithExclusiveLock(document, [&] {
            CNewLayerDlg dialog(RowOf(kind).dialog, document);
            if (RunModal(&dialog) != QDialog::Accepted)
                return false;
            // Must come after the dialog was accepted, since it can put the chosen layer into a
            // new group; a cancel leaves the document unchanged.
            const int group = GroupForNewLayer(document, dialog.GroupIndex());
            return CreateNewLayer(kind, frame, document, dialog.Name(), group, dialog.Visible() ? 1 : 0,
                                  dialog.Editable() ? 1 : 0);
        });
    if (param->callMode & OV_CALL_MACRO)
        return WithExclusiveLock(document, [&] {
            Ckor_Layers* layers = LayersOf(document);
            // Without a dialog the layer takes the default name, no group, and is visible and
            // editable.
            return CreateNewLayer(kind, frame, document, DefaultLayerName(layers ? layers->GetNumberLayers() : 0), 0, 1, 1);
        });
    return false;
}

}  // namespace

// The four entry points differ only in the kind they pass. Each turns an exception into false, so
// none leaves the command.
bool NewGCPLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return RunNewLayer(NewLayerKind::Gcp, context, param);
    } catch (...) {
        return false;
    }
}

bool NewTextLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return RunNewLayer(NewLayerKind::Text, context, param);
    } catch (...) {
        return false;
    }
}

bool NewSelectionLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return RunNewLayer(NewLayerKind::Selection, context, param);
    } catch (...) {
        return false;
    }
}

bool NewVectorLayerExecute(CKOR* context, OV_PARAM* param)
{
    try {
        return RunNewLayer(NewLayerKind::Vector, context, param);
    } catch (...) {
        return false;
    }
}
