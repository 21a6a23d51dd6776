// "SetLayerStyle": a vector layer's style for one kind of object, chosen through the style
// command and recorded in the undo history object by object.

#include <cstdint>
#include <cstring>
#include <string>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Object.h"
#include "platform/StringTable.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "vector/Vector.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorSnapshotBatch.h"

using namespace layersfx;

namespace {

struct StyleKindRow {
    const char* command;
    int undoText;
};

StyleKindRow StyleKindOf(int kind)
{
    switch (kind) {
    case 1:
        return {"StyleMarkerChooseCom", IDS_LAY_STYLE_POINTS_ITEM};
    case 2:
        return {"StyleLineChooseCom", IDS_LAY_STYLE_LINES_ITEM};
    case 3:
    case 4:
        return {"StylePolygonChooseCom", IDS_LAY_STYLE_POLYGONS_ITEM};
    default:
        return {"StyleTextChooseCom", IDS_LAY_STYLE_TEXTS_ITEM};
    }
}

// Polygons and ellipses share one style, so a restyle of either records both.
bool RecordedKind(int objectKind, int type)
{
    if (objectKind == 3 || objectKind == 4)
        return type == 3 || type == 4;
    return type == objectKind;
}

template <class Style>
void ReleaseStyle(Style* style)
{
    if (style)
        style->Release();
}

void ApplyStyle(Ckor_Vector* vector, COV_ManagerVectorStyle* manager, int kind)
{
    if (!manager)
        return;
    switch (kind) {
    case 1: {
        COV_StyleMarker* style = manager->GetCurrentStyleMarker();
        vector->SetLayerPointStyle(style, manager->GetMarkerAngle(), manager->GetMarkerColor(),
                                   manager->GetMarkerPixelSize(), manager->GetMarkerSize(), manager->GetMarkerScaling());
        vector->SetMiniatureStyleMarker(style, manager->GetMarkerColor(), manager->GetMarkerPixelSize());
        ReleaseStyle(style);
        break;
    }
    case 2: {
        COV_StyleLine* style = manager->GetCurrentStyleLine();
        vector->SetLayerLineStyle(style, manager->GetLineColor(), manager->GetLinePixelWidth(), manager->GetLineWidth(),
                                  manager->GetLineScaling());
        vector->SetMiniatureStyleLine(style, manager->GetLineColor(), manager->GetLinePixelWidth());
        ReleaseStyle(style);
        break;
    }
    case 3:
    case 4: {
        COV_StylePolygon* style = manager->GetCurrentStylePolygon();
        vector->SetLayerPolygonStyle(style, manager->GetPolygonColor(), manager->GetPolygonPixelWidth(),
                                     manager->GetPolygonWidth(), manager->GetPolygonScaling());
        vector->SetMiniatureStylePolygon(style, manager->GetPolygonColor(), manager->GetPolygonPixelWidth());
        ReleaseStyle(style);
        break;
    }
    case 5: {
        COV_StyleText* style = manager->GetCurrentStyleText();
        vector->SetLayerTextStyle(style, manager->GetTextAngle(), manager->GetTextColor(), manager->GetTextPixelSize(),
                                  manager->GetTextSize(), manager->GetTextScaling());
        vector->SetMiniatureStyleText(style, manager->GetTextColor(), manager->GetTextPixelSize());
        ReleaseStyle(style);
        break;
    }
    default:
        break;
    }
}

// Records the objects the restyle changes in a new undo item; false when the user cancelled
// (the item is then gone again).
bool RecordRestyle(CKOR* context, Ckor_Document* document, Ckor_Vector* vector, const SET_LAYER_STYLE_DATA& data)
{
    const StyleKindRow row = StyleKindOf(data.objectKind);
    const int index = CommandIndex(context, row.command);
    Ckor_fncFunctions* functions = FunctionsOf(context);
    Ckor_History* history = document->GetHistory();
    if (index < 0 || !functions || !history)
        return true;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof record);
    if (functions->GetFunctionInfo(index, &record) != 1)
        return true;
    const std::string name = Text(row.undoText);
    const int itemIndex = history->AddItem(name.c_str(), 1, record.module, static_cast<int>(record.bitmapId));
    Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
    Ckor_MainFrame* frame = FrameOf(context);
    COV_VectorInfo* info = vector->GetVectorInfo();
    const int64_t count = info ? info->GetObjectsCount() : 0;
    const double step = count > 0 ? 51200.0 / static_cast<double>(count) : 0.0;
    bool cancelled = false;
    {
        Ckor_VectorObjectStream stream(vector, 1);
        if (frame) {
            frame->SetMessageBarText(name, 3);
            frame->StartProgress(1);
        }
        int counter = 0;
        // The objects share few styles: each style's record is made once for the whole item.
        VectorSnapshotBatch batch;
        for (int64_t id = 0; id < count; ++id) {
            counter = (counter + 1) % 512;
            Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
            if (!object)
                continue;
            if (item && RecordedKind(data.objectKind, object->GetType())) {
                // The stream's object is a view of the stored record: the history snapshots
                // the record and its style as they stand, with no copy made in between.
                int64_t objectId = id;
                if (COV_Object* snapshot = ov::VectorKernelObject(object))
                    item->AddAction(1, data.layerIndex, snapshot, &objectId);
            }
            if (counter == 0 && frame) {
                if (frame->CheckCanceledSignal()) {
                    cancelled = true;
                    break;
                }
                frame->IncreaseProgress(step);
            }
        }
        if (frame) {
            frame->EndProgress(1);
            frame->SetMessageBarText(std::string(), 3);
        }
    }
    if (cancelled && itemIndex >= 0)
        history->RemoveItem(itemIndex, 1, 1);
    return !cancelled;
}

}  // namespace

bool RunSetLayerStyle(CKOR* context, OV_PARAM* param)
{
    try {
        if (!context || !param || param->message != FNMSG_EXECUTE || !param->dataBuffer)
            return false;
        ov::ResourceModuleScope own(&Strings());
        const SET_LAYER_STYLE_DATA data = *static_cast<const SET_LAYER_STYLE_DATA*>(param->dataBuffer);
        Ckor_fncFunctions* functions = FunctionsOf(context);
        const int choose = CommandIndex(context, "StyleChooseCom");
        if (!functions || choose < 0)
            return false;
        OV_PARAM ask{};
        ask.message = FNMSG_EXECUTE;
        ask.wParam = data.objectKind;
        if (!functions->DoFunction(choose, &ask, 0))
            return false;
        Ckor_Document* document = data.document;
        if (!document)
            return false;
        DocumentLock lock(document, 2, -1, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = LayersOf(document);
        Ckor_Layer* layer = layers ? layers->GetLayer(data.layerIndex) : nullptr;
        auto* vector = layer ? dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer)) : nullptr;
        if (!vector)
            return false;
        // A cancelled recording leaves the layer as it was: the style is not applied either.
        if (!RecordRestyle(context, document, vector, data))
            return false;
        Ckor_MainApp* app = AppOf(context);
        ApplyStyle(vector, app ? app->GetStyleManager() : nullptr, data.objectKind);
        document->SetModifiedFlag(1);
        document->RedrawViews(1, data.layerIndex);
        lock.Release();
        functions->SendMessageA(FNMSG_LAYER_CHANGED, data.layerIndex, 0, document);
        return true;
    } catch (...) {
        return false;
    }
}
