/*
 * Finds a command by its run callback, going from the context through the application to the
 * function registry, and then reads that command's record or runs it. The view helpers start at
 * the main frame, take its active document and choose a map view that shows it. Nothing is cached,
 * so each call looks everything up again, and a missing link in the chain ends in null, zero, -1
 * or no action.
 */
#include "NavigatorCommon.h"

#include <QMainWindow>

#include <cmath>
#include <cstring>

#include "ColorPickerPanel.h"
#include "NavigatorPanel.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "view/OrvView.h"

namespace navigator {

namespace {

Ckor_fncFunctions* RegistryOf(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    return app ? app->GetFncFunctions() : nullptr;
}

// The record is filled only when this returns true; on an early false it is left uninitialised, so
// callers test the result before reading a field.
bool CommandRecord(CKOR* context, OV_ExecuteProc run, OV_FUNCTION_IDENTIFY* record)
{
    Ckor_fncFunctions* registry = RegistryOf(context);
    if (!registry)
        return false;
    const int index = registry->GetFuncIndex(run);
    if (index < 0)
        return false;
    std::memset(record, 0, sizeof(*record));
    return registry->GetFunctionInfo(index, record) == 1;
}

}  // namespace

int CommandIndex(CKOR* context, OV_ExecuteProc run)
{
    Ckor_fncFunctions* registry = RegistryOf(context);
    return registry ? registry->GetFuncIndex(run) : -1;
}

uint32_t CommandState(CKOR* context, OV_ExecuteProc run)
{
    OV_FUNCTION_IDENTIFY record;
    return CommandRecord(context, run, &record) ? record.state : 0;
}

void* CommandData(CKOR* context, OV_ExecuteProc run)
{
    OV_FUNCTION_IDENTIFY record;
    return CommandRecord(context, run, &record) ? record.dataBuffer : nullptr;
}

void RunCommand(CKOR* context, OV_ExecuteProc run, uint32_t message)
{
    Ckor_fncFunctions* registry = RegistryOf(context);
    const int index = registry ? registry->GetFuncIndex(run) : -1;
    if (index < 0)
        return;
    // A menu choice reaches the callback as a null parameter, not as a parameter block whose
    // message is 0.
    if (!message) {
        registry->DoFunction(index, nullptr, 0);
        return;
    }
    OV_PARAM param;
    std::memset(&param, 0, sizeof(param));
    param.message = message;
    registry->DoFunction(index, &param, 0);
}

Ckor_MainFrame* FrameOf(CKOR* context)
{
    if (!context)
        return nullptr;
    if (Ckor_MainFrame* frame = context->GetMainFrame())
        return frame;
    Ckor_MainApp* app = context->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

QMainWindow* FrameWindow(CKOR* context)
{
    return dynamic_cast<QMainWindow*>(FrameOf(context));
}

COrvView* UsableView(Ckor_View* view)
{
    auto* v = dynamic_cast<COrvView*>(view);
    // The cast also yields null for a null view, so callers may pass one unchecked.
    if (!v || !v->GetHWND() || v->IsWindowPreview())
        return nullptr;
    return v;
}

Ckor_View* ActiveDocumentView(CKOR* context)
{
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_Document* document = frame ? frame->GetActiveDocument() : nullptr;
    if (!document)
        return nullptr;
    // The frame's active map view can belong to another document, so it counts only if its
    // document matches.
    Ckor_View* active = frame->GetActiveView(kMapViewKind);
    if (active && active->GetDocument() == document)
        return active;
    return document->GetView(kMapViewKind, 0);
}

void DocumentPixels(Ckor_Document* document, int64_t* width, int64_t* height)
{
    *width = 0;
    *height = 0;
    if (!document)
        return;
    if (auto* doc = dynamic_cast<COrvDoc*>(document); doc && doc->GetInfo()) {
        *width = doc->GetInfo()->GetWidth();
        *height = doc->GetInfo()->GetHeight();
        return;
    }
    CGeoInfo* geo = document->GetDocGeoInfo();
    // Written as negated comparisons so that a NaN pixel size is rejected along with zero and
    // negative ones.
    if (!geo || !(geo->pixelWidth > 0) || !(geo->pixelHeight > 0))
        return;
    // The corners count as pixel positions, both included, hence the 1: from 0 to 990 at pixel
    // size 10 gives 99 + 1 = 100 pixels.
    const double w = std::fabs(geo->lowerRightX - geo->upperLeftX) / geo->pixelWidth + 1;
    const double h = std::fabs(geo->lowerRightY - geo->upperLeftY) / geo->pixelHeight + 1;
    // Converting a double beyond the int64_t range is undefined; 9e18 lies just below that limit,
    // and larger sizes stay 0 by 0.
    if (std::isfinite(w) && std::isfinite(h) && w < 9e18 && h < 9e18) {
        *width = static_cast<int64_t>(w);
        *height = static_cast<int64_t>(h);
    }
}

void NoteRestoredPanes(CKOR* context)
{
    // Either command may have no buffer or no pane yet, so each is tested separately.
    if (auto* data = static_cast<NAVIGATOR_DATA*>(CommandData(context, NavigatorRun)); data && data->pane)
        data->pane->NoteRestored();
    if (auto* data = static_cast<COLORPICKER_DATA*>(CommandData(context, InfoRun)); data && data->pane)
        data->pane->NoteRestored();
}

}  // namespace navigator
