/*
 * Zoom, fit, history and redraw commands for the current view, plus the pointer tool that puts the
 * arrow cursor back. Commands with work to do first test IsRun, then look up their view or
 * document from the context. Actual size takes the scroll position and zoom before changing the
 * zoom, then uses RecentredScroll to keep the window centre on the same document point. The back
 * and forward commands and their Enable counterparts share ActiveWindowHistory, so a button's
 * state and its action consult the same history.
 */
#include "ViewCommands.h"

#include <QCursor>
#include <QWidget>

#include "DocInfoCommon.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "services/AppVariables.h"
#include "view/OrvView.h"

namespace docinfo {

namespace {

constexpr uint32_t kSetCursorMessage = 32;

}  // namespace

// Both results stay 0 when there is no view, no suitable document or no document info.
// RecentredScroll then returns 0 for a client of positive size, so callers need no separate check.
void DocumentPixels(COrvView* view, int64_t* width, int64_t* height)
{
    *width = 0;
    *height = 0;
    COrvDoc* document = view ? AsOrvDoc(view->GetDocument()) : nullptr;
    if (document && document->GetInfo()) {
        *width = document->GetInfo()->GetWidth();
        *height = document->GetInfo()->GetHeight();
    }
}

int64_t RecentredScroll(int64_t pos, int64_t ref, int64_t client, int64_t docPixels, double z0, double z1)
{
    const int64_t half = client / 2;
    // Dividing by z0 gives the document pixel under ref, and multiplying by z1 gives its place at
    // the new zoom. With pos 1000, ref 400, client 800, z0 2 and z1 1, 1400 becomes 700, and
    // taking off half the window leaves 300.
    int64_t value = static_cast<int64_t>(static_cast<double>(pos + ref) * z1 / z0) - half;
    if (value <= 0)
        value = 0;
    // This overrides the computed position when the document cannot fill the window: 300 pixels at
    // z1 = 2 cover 600 of an 800-pixel client, so the scroll is 0. The first test does the same
    // for a reference point beyond the document's edge at the old zoom.
    if (static_cast<double>(ref) > static_cast<double>(docPixels) * z0 ||
        static_cast<double>(client) > static_cast<double>(docPixels) * z1)
        value = 0;
    return value;
}

bool DefaultFunctionExecute(CKOR*, OV_PARAM*)
{
    return true;
}

void DefaultFunctionHook(CKOR* context, OV_PARAM* param)
{
    if (!param || param->message != kSetCursorMessage)
        return;
    // The pointer shows the arrow, whatever cursor the tool before it left on the view.
    Ckor_View* view = LiveView(context, param->object);
    if (FrameOf(context) && view && view->GetHWND())
        view->GetHWND()->setCursor(Qt::ArrowCursor);
}

bool ZoomExecute(CKOR*, OV_PARAM*)
{
    return true;
}

bool IncreaseZoomExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    // A missing view still counts as handled; false is returned just for a call that is not a run.
    if (COrvView* view = TargetView(context, param))
        view->ZoomIn(true);
    return true;
}

bool DecreaseZoomExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (COrvView* view = TargetView(context, param))
        view->ZoomOut(true);
    return true;
}

bool ActualZoomExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    COrvView* view = TargetView(context, param);
    if (!view)
        return true;
    COV_Rect64 client;
    view->GetClientRect(&client);
    const int64_t w = client.right - client.left;
    const int64_t h = client.bottom - client.top;
    // Position and zoom have to be read before SetZoom, because they describe the picture whose
    // centre is to be kept.
    const tagOV_POINT64 pos = view->GetScroll()->GetScrollPos();
    const double z0 = view->GetZoom();
    int64_t dw = 0;
    int64_t dh = 0;
    DocumentPixels(view, &dw, &dh);
    view->SetZoom(1.0, 0);
    // Read back from the view, so that the scroll is computed for the zoom it really took.
    const double z1 = view->GetZoom();
    const int64_t x = RecentredScroll(pos.x, w / 2, w, dw, z0, z1);
    const int64_t y = RecentredScroll(pos.y, h / 2, h, dh, z0, z1);
    // The view's own scroll publishes the position that its coordinate conversions read.
    view->ScrollToPosition(x, y);
    view->InvalidateView(nullptr, 0, -1);
    view->GetViewHistory()->Add();
    return true;
}

bool FitInScreenExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    if (COrvView* view = TargetView(context, param))
        view->FitZoom(0, 1, 1);
    return true;
}

bool FitLayerInScreenExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    COrvView* view = TargetView(context, param);
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    DocumentLock lock(document, kUseLock);
    // The document pointer is used below without a null test of its own, so this check also has to
    // stop the case of no view or no document.
    if (!lock.Held())
        return true;
    Ckor_Layers* layers = document->GetLayers();
    const int index = layers ? layers->GetNumFirstEditLayer() : -1;
    Ckor_Layer* layer = index >= 0 ? layers->GetLayer(index) : nullptr;
    CGeoInfo* geo = layer ? layer->GetGeoInfoA() : nullptr;
    if (!geo)
        return true;
    const tagOV_MAPCOORDINATE a = geo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE b = geo->GetLowerRightCenter();
    // Two equal corners span no area to fit, so the view and its history are left as they are.
    if (a.x == b.x && a.y == b.y)
        return true;
    COV_RectD rect;
    rect.left = a.x;
    rect.top = a.y;
    rect.right = b.x;
    rect.bottom = b.y;
    view->FitGeoRect(rect, 1);
    view->GetViewHistory()->Add();
    return true;
}

namespace {

// Reports two things: hasWindow tells whether there is an active view at all, and the result is
// null also for a view that is neither a map nor a table. Callers need both to tell "no window"
// from "a window without history".
Ckor_ViewHistory* ActiveWindowHistory(CKOR* context, bool* hasWindow)
{
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_View* view = frame ? frame->GetActiveView(-1) : nullptr;
    *hasWindow = view != nullptr;
    if (!view)
        return nullptr;
    const int kind = view->GetObjectType();
    if (kind != kMapViewKind && kind != kTableViewKind)
        return nullptr;
    return view->GetViewHistory();
}

}  // namespace

bool ViewBackwardExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    bool window = false;
    Ckor_ViewHistory* history = ActiveWindowHistory(context, &window);
    // Without a window the command fails; with a window of another kind it succeeds and does
    // nothing.
    if (!window)
        return false;
    if (history)
        history->Backward();
    return true;
}

bool ViewForwardExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    bool window = false;
    Ckor_ViewHistory* history = ActiveWindowHistory(context, &window);
    if (!window)
        return false;
    if (history)
        history->Forward();
    return true;
}

bool ViewBackwardEnable(CKOR* context, CCmdUI*)
{
    bool window = false;
    Ckor_ViewHistory* history = ActiveWindowHistory(context, &window);
    // A null history gives false, so the command is disabled for other kinds of window too.
    return history && history->UpdateBackward();
}

bool ViewForwardEnable(CKOR* context, CCmdUI*)
{
    bool window = false;
    Ckor_ViewHistory* history = ActiveWindowHistory(context, &window);
    return history && history->UpdateForward();
}

bool RedrawWindowExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    Ckor_MainApp* app = AppOf(context);
    if (!app || !FrameOf(context))
        return true;
    // A settings tree without the item (or without the section) falls back to the
    // application's own background colour rather than failing the redraw.
    uint32_t colour = 0;
    Ckor_Attributes* settings = app->GetAttributes();
    Ckor_AttributeValue* item = settings ? settings->Item("Общие", "Цвет фона") : nullptr;
    if (item)
        colour = static_cast<uint32_t>(item->GetInt());
    else if (Ckor_AppVariables* variables = app->GetAppVariables())
        colour = variables->GetBkViewColor();
    Ckor_Document* document = ActiveDocument(context);
    if (!document)
        return true;
    DocumentLock lock(document, kUseLock);
    if (!lock.Held())
        return false;
    // The colour is set before the views are invalidated, so that the repaint already uses it.
    if (COrvView* view = DocumentActiveView(context, document))
        view->SetBackgroundColor(&colour);
    document->InvalidateViews(1, -1);
    return true;
}

}  // namespace docinfo
