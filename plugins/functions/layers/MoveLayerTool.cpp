/*
 * Moves the edit layers of a map document, by dragging with the mouse or by arrow keys.
 * MoveLayerMessage receives the view's events: a press makes StartDrag lock the document and
 * create the single MoveDrag, moves pass through DragTo, and a release or Esc ends in FinishDrag,
 * which unlocks the document and frees the drag. A key outside a drag goes to Nudge, which does a
 * complete move under its own lock. During a drag most kinds of layer follow at each step, while
 * vector layers are only outlined and get their total shift once at the end.
 */
#include "MoveLayerTool.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "MoveArguments.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "display/OverDraw.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"
#include "registry/RegisterClasses.h"
#include "vector/Vector.h"
#include "vector/text/TextLayer.h"
#include "view/CoordView.h"
#include "view/OrvView.h"
#include "warp/GCPLayer.h"

using namespace layersfx;

namespace {

// Windows virtual-key codes, as the key message carries them in wParam.
constexpr unsigned int kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28, kKeyEscape = 0x1B;

// Returns a string by value, so that the comparisons with kind names compare text and not
// pointers. A null or unregistered layer gives "UNKNOWN" and falls into the general branch.
std::string MoveClassOf(Ckor_Layer* layer)
{
    Ckor_RegisterClass* registered = layer ? layer->GetRegisterClass() : nullptr;
    return registered ? registered->GetNameClass() : "UNKNOWN";
}

// One drag, from the press to the release (or Esc).
struct MoveDrag {
    CKOR* kor = nullptr;
    Ckor_View* view = nullptr;
    // Turns null by itself if the window is destroyed during the drag, and is tested before each
    // use.
    QPointer<QWidget> window;
    Ckor_Document* document = nullptr;
    // The undo item of the drag, or -1 for none. Kept as an index and looked up again at each use,
    // so no item pointer is held between events.
    int itemIndex = -1;
    COV_Point3DD start{};
    // The map position at the last step; the difference to the next position is that step's shift.
    COV_Point3DD previous{};
    // The total shift since the press, kept up only for vector layers. The overlay is registered
    // with this field's address, so the drag must stay in place until the overlay is removed.
    COV_Point3DD offset{};
    bool overlay = false;
    bool cancelled = false;
    // The last pointer position in packed client coordinates. The timer replays it, and after a
    // scroll the same point lies over another place on the map.
    intptr_t lastPoint = 0;
    // Owned by the drag, so deleting the drag also ends the ticks.
    std::unique_ptr<QTimer> timer;
};

// The one place that knows whether a drag is under way. It returns a reference, so that starting
// and finishing can set the pointer.
MoveDrag*& Drag()
{
    static MoveDrag* drag = nullptr;
    return drag;
}

// Takes the low half as a signed number, because a grabbed mouse also reports points left of or
// above the view. In 0xFFF60014 the low half 0x0014 is x = 20 and the high half 0xFFF6 is y = -10;
// read as unsigned, that y would be 65526.
int LowSigned(intptr_t word)
{
    return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF);
}

int HighSigned(intptr_t word)
{
    return static_cast<int16_t>((static_cast<uint32_t>(word) >> 16) & 0xFFFF);
}

QCursor MoveCursor()
{
    // Made at each use: nothing of the module's pictures outlives the module.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(16, 3, 16, 29);
    p.drawLine(3, 16, 29, 16);
    p.drawLine(16, 3, 12, 8);
    p.drawLine(16, 3, 20, 8);
    p.drawLine(16, 29, 12, 24);
    p.drawLine(16, 29, 20, 24);
    p.drawLine(3, 16, 8, 12);
    p.drawLine(3, 16, 8, 20);
    p.drawLine(29, 16, 24, 12);
    p.drawLine(29, 16, 24, 20);
    // The painter has to let go of the picture before the cursor is made from it.
    p.end();
    // The hot spot is the centre, where the two lines cross.
    return QCursor(picture, 16, 16);
}

// Compares addresses only and does not dereference the object it is given, so a pointer to a view
// that has since been closed, or to something else, simply gives null. Just the views of kind 4 in
// the open documents are searched.
Ckor_View* LiveMapView(CKOR* context, const void* object)
{
    Ckor_MainApp* app = AppOf(context);
    if (!app || !object)
        return nullptr;
    for (Ckor_Document* document = app->GetFirstDocument(); document; document = app->GetNextDocument(document)) {
        const int n = document->GetNumViews(4);
        for (int i = 0; i < n; ++i)
            if (Ckor_View* view = document->GetView(4, i); view && static_cast<const void*>(view) == object)
                return view;
    }
    return nullptr;
}

// One kind of view holds its coordinate view, others have to be one themselves. A null view gives
// null, which callers rely on.
Ckor_CoordView* CoordsOf(Ckor_View* view)
{
    if (auto* orv = dynamic_cast<COrvView*>(view))
        return orv->GetCoordView();
    return dynamic_cast<Ckor_CoordView*>(view);
}

// Without a coordinate view the result stays at 0, 0, 0.
COV_Point3DD ClientToGeo(Ckor_View* view, intptr_t lParam)
{
    COV_Point3DD geo{};
    ov::POINT client{LowSigned(lParam), HighSigned(lParam)};
    if (Ckor_CoordView* coords = CoordsOf(view))
        coords->ClientPointToGeo(&client, &geo);
    return geo;
}

// Runs a move command by key with the stack argument object; a missing command is skipped. The
// run ends before the tool goes on, whatever thread the command asks for.
void RunMoveCommand(CKOR* context, const char* key, Ckor_Arguments* arguments)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    const int index = functions ? functions->GetFuncIndexByName(key) : -1;
    if (index < 0)
        return;
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.arguments = arguments;
    param.message = FNMSG_EXECUTE;
    functions->DoFunction(index, &param, 0);
}

// The overlay's drawing callback. It reads the shift through the pointer at each painting, so the
// outlines follow the drag without being registered again. Function and pointer together identify
// the entry, and must be the same pair when it is sought or removed.
void DrawVectorBounds(Ckor_View* view, Ckor_MemoryDC* surface, void* data)
{
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    Ckor_Layers* layers = LayersOf(document);
    if (!layers || !data)
        return;
    const COV_Point3DD shift = *static_cast<const COV_Point3DD*>(data);
    for (int i = layers->GetNumFirstEditLayer("VECTOR"); i >= 0; i = layers->GetNumNextEditLayer(i, "VECTOR"))
        if (auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layers->GetLayer(i))))
            vector->DrawMoveBound(view, surface, shift);
}

// Can be called twice: the flag turns the second call into nothing, which EndButton and FinishDrag
// make use of. It has to run before the drag is freed, as the list holds the address of its
// offset.
void RemoveOverlay(MoveDrag& drag)
{
    if (!drag.overlay)
        return;
    if (Ckor_OverDraw* list = drag.view ? drag.view->GetOverDraw() : nullptr)
        list->Remove(DrawVectorBounds, &drag.offset);
    drag.overlay = false;
}

// Records nothing when the item, the layer or its geo info is missing. Like the function below, it
// is called before the object is changed.
void AddGeoAction(Ckor_HistoryItem* item, int index, Ckor_Layer* layer)
{
    if (item && layer && layer->GetGeoInfoA())
        item->AddAction(OV_HISTORY_CHANGED, index, static_cast<COV_Object*>(layer->GetGeoInfoA()), nullptr);
}

void AddLayerAction(Ckor_HistoryItem* item, int index, Ckor_Layer* layer)
{
    if (item && layer)
        item->AddAction(OV_HISTORY_CHANGED, index, static_cast<COV_Object*>(layer), nullptr);
}

// A negative index and a missing history both give null, which the recording functions accept, so
// a move also works without undo.
Ckor_HistoryItem* ItemOf(Ckor_Document* document, int index)
{
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    return history && index >= 0 ? history->GetItem(index) : nullptr;
}

// One step of the drag: every edit layer follows the pointer.
void DragTo(MoveDrag& drag, intptr_t lParam)
{
    const COV_Point3DD current = ClientToGeo(drag.view, lParam);
    // Measured from the previous step, not from the press: a pointer going from x = 100 to 103 and
    // then 107 gives steps of 3 and 4, which add up to the 7 travelled.
    const double dx = current.x - drag.previous.x;
    const double dy = current.y - drag.previous.y;
    // Without movement on the map nothing is recorded, moved or redrawn.
    if (dx == 0.0 && dy == 0.0)
        return;
    Ckor_Layers* layers = LayersOf(drag.document);
    Ckor_HistoryItem* item = ItemOf(drag.document, drag.itemIndex);
    for (int i = layers ? layers->GetNumFirstEditLayer() : -1; i >= 0; i = layers->GetNumNextEditLayer(i)) {
        Ckor_Layer* layer = layers->GetLayer(i);
        AddGeoAction(item, i, layer);
        const std::string kind = MoveClassOf(layer);
        if (kind == "RASTER") {
            if (CGeoInfo* geo = layer->GetGeoInfoA()) {
                // Both corners get the same shift, so the extent keeps its size.
                geo->upperLeftX += dx;
                geo->upperLeftY += dy;
                geo->lowerRightX += dx;
                geo->lowerRightY += dy;
            }
        } else if (kind == "VECTOR") {
            // The layer itself stays where it is. This is the total since the press, set anew and
            // not added up; the overlay draws it and FinishDrag applies it.
            drag.offset.x = current.x - drag.start.x;
            drag.offset.y = current.y - drag.start.y;
        } else if (kind == "SELECT") {
            AddLayerAction(item, i, layer);
            Carg_MOVE_SELECT_LAYER_DATA arguments;
            arguments.document = drag.document;
            arguments.layerIndex = i;
            arguments.dx = dx;
            arguments.dy = dy;
            RunMoveCommand(drag.kor, "MoveSelectLayer com", &arguments);
        } else if (kind == "TEXT") {
            AddLayerAction(item, i, layer);
            if (auto* text = dynamic_cast<Ckor_Text*>(layer->GetObjectA()))
                text->Move(CPare(tagPARE{dx, dy}));
        } else if (kind == "GCP") {
            AddLayerAction(item, i, layer);
            if (auto* points = dynamic_cast<Ckor_GCP*>(layer->GetObjectA()))
                points->Move(CPare(tagPARE{dx, dy}));
        } else if (Ckor_LayerObject* object = layer->GetObjectA()) {
            object->Move(CPare(tagPARE{dx, dy}));
        }
        drag.document->RedrawViews(1, i);
    }
    drag.previous = current;
}

// The common end of a drag, by release or by Esc. It frees the drag, so a caller must not touch it
// afterwards.
void FinishDrag(MoveDrag& drag)
{
    RemoveOverlay(drag);
    Ckor_Layers* layers = LayersOf(drag.document);
    // Vector layers are moved only now, and not at all after Esc or when their total shift is 0.
    if (!drag.cancelled && (drag.offset.x != 0.0 || drag.offset.y != 0.0) && layers) {
        Ckor_History* history = drag.document->GetHistory();
        for (int i = layers->GetNumFirstEditLayer("VECTOR"); i >= 0; i = layers->GetNumNextEditLayer(i, "VECTOR")) {
            Ckor_Layer* layer = layers->GetLayer(i);
            auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer));
            if (!vector)
                continue;
            // Without an item from the start of the drag, the first vector layer creates one that
            // already names it; the following layers then find a valid index and are added to that
            // item.
            if (drag.itemIndex < 0 && history) {
                drag.itemIndex = history->AddItem(Text(IDS_LAY_MOVING_VECTOR).c_str(), OV_HISTORY_CHANGED, i,
                                                  static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 1002);
            } else {
                AddLayerAction(ItemOf(drag.document, drag.itemIndex), i, layer);
            }
            Carg_MOVE_VECTOR_LAYER_DATA arguments;
            arguments.vector = vector;
            // The whole shift since the press in one run, as the earlier steps did not touch the
            // vector.
            arguments.dx = drag.offset.x;
            arguments.dy = drag.offset.y;
            RunMoveCommand(drag.kor, "MoveVectorLayerCom", &arguments);
        }
    }
    drag.document->UpdateDocSize(0, 0);
    drag.document->SetModifiedFlag(1);
    drag.document->RedrawViews(1, -1);
    // Gives back the lock that StartDrag took and that was held for the whole drag.
    drag.document->UnlockDocument(2, nullptr, -1);
    if (drag.window) {
        drag.window->releaseMouse();
        drag.window->unsetCursor();
    }
    // Cleared before the deletion, so that nothing can reach the freed drag through the shared
    // pointer.
    Drag() = nullptr;
    delete &drag;
}

// After a release, selections and texts are brought up to date once, since the single steps only
// moved them. FinishDrag comes last because it frees the drag.
void EndButton(MoveDrag& drag)
{
    Ckor_Layers* layers = LayersOf(drag.document);
    RemoveOverlay(drag);
    for (int i = layers ? layers->GetNumFirstEditLayer("SELECT") : -1; i >= 0; i = layers->GetNumNextEditLayer(i, "SELECT"))
        if (auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layers->GetLayer(i))))
            selection->UpdateSelections();
    for (int i = layers ? layers->GetNumFirstEditLayer("TEXT") : -1; i >= 0; i = layers->GetNumNextEditLayer(i, "TEXT"))
        if (auto* text = dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layers->GetLayer(i))))
            text->Update();
    FinishDrag(drag);
}

// False means that there is no document or that it could not be locked. True also covers the case
// where only a note was shown and no drag began. When a drag does begin, the lock passes to it and
// is given back by FinishDrag.
bool StartDrag(CKOR* context, Ckor_View* view, intptr_t lParam)
{
    Ckor_Document* document = view->GetDocument();
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return false;
    Ckor_Layers* layers = LayersOf(document);
    if (!layers || layers->GetNumberEditLayers() == 0) {
        ShowNote(Text(IDS_LAY_NO_EDIT_LAYERS), false);
        document->UnlockDocument(2, nullptr, -1);
        return true;
    }
    auto* drag = new MoveDrag;
    drag->kor = context;
    drag->view = view;
    drag->window = view->GetHWND();
    drag->document = document;
    drag->start = drag->previous = ClientToGeo(view, lParam);
    drag->lastPoint = lParam;
    if (drag->window) {
        // Grabbing the mouse brings moves and the release here even when the pointer has left the
        // view.
        drag->window->grabMouse();
        drag->window->setCursor(Qt::SizeAllCursor);
    }
    // One item for the whole drag: each step adds its actions to it, so the steps do not become
    // separate entries.
    if (Ckor_History* history = document->GetHistory())
        drag->itemIndex = history->AddItem(Text(IDS_LAY_MOVE).c_str(), 1, ModuleHandle(), 1002);
    if (layers->GetNumFirstEditLayer("VECTOR") >= 0)
        if (Ckor_OverDraw* list = view->GetOverDraw()) {
            // Registered only if this pair of function and address is not in the list yet; the
            // flag is set either way, so that it will be removed.
            if (list->Find(DrawVectorBounds, &drag->offset) < 0)
                list->Register(DrawVectorBounds, &drag->offset, -1);
            drag->overlay = true;
        }
    // While the pointer rests at the view's edge the last position is replayed, so that the
    // view keeps scrolling and the layers keep moving.
    drag->timer = std::make_unique<QTimer>();
    drag->timer->setInterval(50);
    QObject::connect(drag->timer.get(), &QTimer::timeout, [drag] {
        // A tick counts only for the drag that is still the current one.
        if (Drag() != drag)
            return;
        // Once the view has scrolled, the unchanged client point lies over a new place on the map,
        // so DragTo finds a step although the pointer rests.
        if (auto* orv = dynamic_cast<COrvView*>(drag->view); orv && orv->CheckScrollView())
            DragTo(*drag, drag->lastPoint);
    });
    drag->timer->start();
    // Published last, when the drag is completely set up.
    Drag() = drag;
    return true;
}

// Does one arrow-key move from lock to unlock, with an undo item of its own. Each early return
// after the lock gives it back.
void Nudge(CKOR* context, unsigned int key)
{
    Ckor_Document* document = ActiveDocument(context);
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return;
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_View* view = frame ? frame->GetActiveView(4) : nullptr;
    // The active view may show another document; the pixel size then comes from the first map view
    // of this one.
    if (!view || view->GetDocument() != document)
        view = document->GetView(4, 0);
    Ckor_CoordView* coords = CoordsOf(view);
    if (!coords) {
        document->UnlockDocument(2, nullptr, -1);
        return;
    }
    // The step is one screen pixel in map units, so it depends on the zoom: with a pixel of 0.5,
    // Left shifts by -0.5 and Ctrl+Left by -5.
    const COV_Point3DD pixel = coords->GetPixelSize();
    double dx = 0.0, dy = 0.0;
    switch (key) {
    case kKeyLeft: dx = -pixel.x; break;
    case kKeyRight: dx = pixel.x; break;
    // Map y grows upwards, unlike client y, so Up adds and Down subtracts.
    case kKeyUp: dy = pixel.y; break;
    case kKeyDown: dy = -pixel.y; break;
    default:
        // Any other key leaves before an undo item is added.
        document->UnlockDocument(2, nullptr, -1);
        return;
    }
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        dx *= 10.0, dy *= 10.0;
    // Only raster layers take notice of Shift; the other kinds are moved as usual.
    const bool stretch = (modifiers & Qt::ShiftModifier) != 0;
    Ckor_History* history = document->GetHistory();
    const int itemIndex = history ? history->AddItem(Text(IDS_LAY_MOVE).c_str(), 1, ModuleHandle(), 1002) : -1;
    Ckor_HistoryItem* item = ItemOf(document, itemIndex);
    Ckor_Layers* layers = LayersOf(document);
    bool moved = false;
    for (int i = layers ? layers->GetNumFirstEditLayer() : -1; i >= 0; i = layers->GetNumNextEditLayer(i)) {
        Ckor_Layer* layer = layers->GetLayer(i);
        AddGeoAction(item, i, layer);
        moved = true;
        const std::string kind = MoveClassOf(layer);
        if (kind == "RASTER") {
            CGeoInfo* geo = layer->GetGeoInfoA();
            Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
            if (geo) {
                geo->lowerRightX += dx;
                geo->lowerRightY += dy;
                // With Shift the upper left corner stays and the raster is stretched: an extent
                // from 0 to 100 with a step of 1 becomes 0 to 101, without Shift 1 to 101.
                if (!stretch) {
                    geo->upperLeftX += dx;
                    geo->upperLeftY += dy;
                }
                if (raster)
                    geo->CheckMapinfo(raster->GetWidth(), raster->GetHeight());
            }
        } else if (kind == "SELECT") {
            AddLayerAction(item, i, layer);
            Carg_MOVE_SELECT_LAYER_DATA arguments;
            arguments.document = document;
            arguments.layerIndex = i;
            arguments.dx = dx;
            arguments.dy = dy;
            RunMoveCommand(context, "MoveSelectLayer com", &arguments);
            if (auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layer)))
                selection->UpdateSelections();
        } else if (kind == "VECTOR") {
            AddLayerAction(item, i, layer);
            auto* vector = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer));
            // Unlike in a drag, the vector is moved at once, since a key press has no outline
            // phase.
            Carg_MOVE_VECTOR_LAYER_DATA arguments;
            arguments.vector = vector;
            arguments.dx = dx;
            arguments.dy = dy;
            RunMoveCommand(context, "MoveVectorLayerCom", &arguments);
            if (vector)
                vector->UpdateGrid(nullptr);
        } else if (kind == "TEXT") {
            AddLayerAction(item, i, layer);
            if (auto* text = dynamic_cast<Ckor_Text*>(layer->GetObjectA()))
                text->Move(CPare(tagPARE{dx, dy}));
        } else if (kind == "GCP") {
            AddLayerAction(item, i, layer);
            if (auto* points = dynamic_cast<Ckor_GCP*>(layer->GetObjectA()))
                points->Move(CPare(tagPARE{dx, dy}));
        } else {
            AddLayerAction(item, i, layer);
            if (Ckor_LayerObject* object = layer->GetObjectA())
                object->Move(CPare(tagPARE{dx, dy}));
        }
    }
    document->UpdateDocSize(0, 0);
    // A nudge records undo actions like a drag, so it marks the document as a drag does.
    if (moved)
        document->SetModifiedFlag(1);
    document->RedrawViews(1, -1);
    document->UnlockDocument(2, nullptr, -1);
}

}  // namespace

namespace layersfx {

bool MoveDragActive()
{
    return Drag() != nullptr;
}

}  // namespace layersfx

// Running the command moves nothing by itself; it only accepts the execute message or a missing
// parameter. The work is done when view messages arrive.
bool MoveLayerExecute(CKOR*, OV_PARAM* param)
{
    return !param || param->message == FNMSG_EXECUTE;
}

// Asks for at least one layer, not for an edit layer: that lack is answered by the note at the
// press. A failed lock or an exception leaves the command disabled.
bool MoveLayerEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        DocumentLock lock(document, 2, -1, 0);
        Ckor_Layers* layers = lock.Held() ? LayersOf(document) : nullptr;
        return layers && layers->GetNumberLayers() > 0;
    } catch (...) {
        return false;
    }
}

// Sorts the view's events by whether a drag is under way. Exceptions are caught here and do not
// reach the caller.
void MoveLayerMessage(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param)
            return;
        MoveDrag* drag = Drag();
        // A drag hears only its own view.
        Ckor_View* view = LiveMapView(context, param->object);
        if (drag && view != drag->view)
            return;
        if (!view || !view->GetDocument())
            return;
        switch (param->message) {
        case kMoveSetCursor:
            // During a drag the cursor set at its start stays.
            if (!drag)
                if (QWidget* window = view->GetHWND())
                    window->setCursor(MoveCursor());
            break;
        case kMoveLeftDown:
            if (!drag)
                StartDrag(context, view, param->lParam);
            break;
        case kMoveMouse:
            // The lowest bit of wParam is the left button in Windows mouse messages; moves without
            // it are ignored.
            if (drag && (param->wParam & 1)) {
                // Stored before the step, so that the timer replays the newest position.
                drag->lastPoint = param->lParam;
                DragTo(*drag, param->lParam);
                if (auto* orv = dynamic_cast<COrvView*>(drag->view))
                    orv->CheckScrollView();
            }
            break;
        case kMoveLeftUp:
            if (drag)
                EndButton(*drag);
            break;
        case kMoveKeyDown:
            if (drag) {
                // Esc is the only key heard during a drag; arrow keys do not nudge, so the two
                // kinds of move cannot mix.
                if (static_cast<unsigned int>(param->wParam) == kKeyEscape) {
                    drag->cancelled = true;
                    FinishDrag(*drag);
                }
            } else {
                Nudge(context, static_cast<unsigned int>(param->wParam));
            }
            break;
        default:
            break;
        }
    } catch (...) {
    }
}
