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
#include "vector/VectorLayer.h"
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

// Sets the manager's current style of the kind on the layer's objects and on its miniature;
// false when the layer's restyle was stopped (the miniature is then left alone).
bool ApplyStyle(Ckor_Vector* vector, COV_ManagerVectorStyle* manager, int kind, CVectorLayer* watched)
{
    if (!manager)
        return true;
    auto stopped = [watched] { return watched && watched->RestyleStopped(); };
    switch (kind) {
    case 1: {
        COV_StyleMarker* style = manager->GetCurrentStyleMarker();
        vector->SetLayerPointStyle(style, manager->GetMarkerAngle(), manager->GetMarkerColor(),
                                   manager->GetMarkerPixelSize(), manager->GetMarkerSize(), manager->GetMarkerScaling());
        if (!stopped())
            vector->SetMiniatureStyleMarker(style, manager->GetMarkerColor(), manager->GetMarkerPixelSize());
        ReleaseStyle(style);
        break;
    }
    case 2: {
        COV_StyleLine* style = manager->GetCurrentStyleLine();
        vector->SetLayerLineStyle(style, manager->GetLineColor(), manager->GetLinePixelWidth(), manager->GetLineWidth(),
                                  manager->GetLineScaling());
        if (!stopped())
            vector->SetMiniatureStyleLine(style, manager->GetLineColor(), manager->GetLinePixelWidth());
        ReleaseStyle(style);
        break;
    }
    case 3:
    case 4: {
        COV_StylePolygon* style = manager->GetCurrentStylePolygon();
        vector->SetLayerPolygonStyle(style, manager->GetPolygonColor(), manager->GetPolygonPixelWidth(),
                                     manager->GetPolygonWidth(), manager->GetPolygonScaling());
        if (!stopped())
            vector->SetMiniatureStylePolygon(style, manager->GetPolygonColor(), manager->GetPolygonPixelWidth());
        ReleaseStyle(style);
        break;
    }
    case 5: {
        COV_StyleText* style = manager->GetCurrentStyleText();
        vector->SetLayerTextStyle(style, manager->GetTextAngle(), manager->GetTextColor(), manager->GetTextPixelSize(),
                                  manager->GetTextSize(), manager->GetTextScaling());
        if (!stopped())
            vector->SetMiniatureStyleText(style, manager->GetTextColor(), manager->GetTextPixelSize());
        ReleaseStyle(style);
        break;
    }
    default:
        break;
    }
    return !stopped();
}

// Records each object of the restyled kind in the undo item, with the progress bar and the
// user's cancel every 512 objects.
class RestyleRecorder final : public ov::VectorRestyleWatcher {
public:
    RestyleRecorder(Ckor_HistoryItem* item, int layerIndex, Ckor_MainFrame* frame, double step)
        : m_item(item)
        , m_layerIndex(layerIndex)
        , m_frame(frame)
        , m_step(step)
    {
    }

    bool BeforeRestyle(Ckor_VectorObject* object, int64_t id) override
    {
        if (m_item) {
            // The stream's object is a view of the stored record: the history snapshots the
            // record and its style as they stand, with no copy made in between.
            int64_t objectId = id;
            if (COV_Object* snapshot = ov::VectorKernelObject(object))
                m_item->AddAction(1, m_layerIndex, snapshot, &objectId);
        }
        return Tick();
    }

    // Counts one object; false once the user cancelled.
    bool Tick()
    {
        m_counter = (m_counter + 1) % 512;
        if (m_counter == 0 && m_frame) {
            if (m_frame->CheckCanceledSignal())
                return false;
            m_frame->IncreaseProgress(m_step);
        }
        return true;
    }

private:
    Ckor_HistoryItem* m_item;
    int m_layerIndex;
    Ckor_MainFrame* m_frame;
    double m_step;
    int m_counter = 0;
};

// Restyles the layer and records the objects it changes in a new undo item; false when the
// user cancelled: the layer is then as it was and the item gone again. A layer of this kernel
// records each object just before changing it, in one pass; any other is recorded whole first.
bool RestyleAndRecord(CKOR* context, Ckor_Document* document, Ckor_Vector* vector, const SET_LAYER_STYLE_DATA& data,
                      COV_ManagerVectorStyle* manager)
{
    const StyleKindRow row = StyleKindOf(data.objectKind);
    const int index = CommandIndex(context, row.command);
    Ckor_fncFunctions* functions = FunctionsOf(context);
    Ckor_History* history = document->GetHistory();
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof record);
    if (index < 0 || !functions || !history || functions->GetFunctionInfo(index, &record) != 1) {
        ApplyStyle(vector, manager, data.objectKind, nullptr);
        return true;
    }
    const std::string name = Text(row.undoText);
    const int itemIndex = history->AddItem(name.c_str(), 1, record.module, static_cast<int>(record.bitmapId));
    Ckor_HistoryItem* item = itemIndex >= 0 ? history->GetItem(itemIndex) : nullptr;
    Ckor_MainFrame* frame = FrameOf(context);
    COV_VectorInfo* info = vector->GetVectorInfo();
    const int64_t count = info ? info->GetObjectsCount() : 0;
    const double step = count > 0 ? 51200.0 / static_cast<double>(count) : 0.0;
    RestyleRecorder recorder(item, data.layerIndex, frame, step);
    // Without an item to take the objects back from, a cancel must come before any change.
    auto* layer = item ? dynamic_cast<CVectorLayer*>(vector) : nullptr;
    bool cancelled = false;
    {
        if (frame) {
            frame->SetMessageBarText(name, 3);
            frame->StartProgress(1);
        }
        // The objects share few styles: each style's record is made once for the whole item.
        VectorSnapshotBatch batch;
        if (layer) {
            layer->WatchRestyle(manager ? &recorder : nullptr);
            struct Unwatch {
                CVectorLayer* layer;
                ~Unwatch() { layer->WatchRestyle(nullptr); }
            } unwatch{layer};
            cancelled = !ApplyStyle(vector, manager, data.objectKind, layer);
        } else {
            Ckor_VectorObjectStream stream(vector, 1);
            for (int64_t id = 0; id < count && !cancelled; ++id) {
                Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
                if (!object)
                    continue;
                cancelled = RecordedKind(data.objectKind, object->GetType()) ? !recorder.BeforeRestyle(object, id)
                                                                              : !recorder.Tick();
            }
        }
        if (frame) {
            frame->EndProgress(1);
            frame->SetMessageBarText(std::string(), 3);
        }
    }
    if (cancelled) {
        // The objects restyled before the cancel go back to their records (the new item is
        // the history's current one).
        if (layer)
            history->UndoItem(0);
        if (itemIndex >= 0)
            history->RemoveItem(itemIndex, 1, 1);
        return false;
    }
    if (!layer)
        ApplyStyle(vector, manager, data.objectKind, nullptr);
    return true;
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
        // A cancelled restyle leaves the layer as it was.
        Ckor_MainApp* app = AppOf(context);
        if (!RestyleAndRecord(context, document, vector, data, app ? app->GetStyleManager() : nullptr))
            return false;
        document->SetModifiedFlag(1);
        document->RedrawViews(1, data.layerIndex);
        lock.Release();
        functions->SendMessageA(FNMSG_LAYER_CHANGED, data.layerIndex, 0, document);
        return true;
    } catch (...) {
        return false;
    }
}
