/*
 * Turns mouse drags and arrow keys into new corner coordinates for the first editable raster
 * layer, and draws the frame that shows them. Switching the tool on resets the shared buffer and
 * registers the overlay; later messages refresh that buffer, hit-test the pointer and may start a
 * drag, whose state stays in one static object until it ends. Both kinds of input go through
 * PlaceFrame for the geometry and PlaceRaster for the write. PositionLock guards the buffer fields
 * the overlay reads and the corners; a separate document lock is held around each placement.
 */
#include "ImagePositionTool.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "ImageCommon.h"
#include "ImageStrings.h"
#include "ToolDrag.h"
#include "ToolRecords.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "display/OverDraw.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"
#include "view/CoordView.h"
#include "view/OrvView.h"

namespace imagefx {

namespace {

constexpr int kPositionViewKind = 4;
// Windows virtual-key codes, as WM_KEYDOWN carries them in wParam.
constexpr uint32_t kPositionEscape = 0x1B;
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// The buffer is written on the user-interface thread and read by the overlay on the drawing
// worker.
std::mutex& PositionLock()
{
    static std::mutex lock;
    return lock;
}

// The buffer hangs on the function table's record for this tool, looked up by the address of
// ImagePositionExecute, so Execute and Message work on the same one. ownIndex is filled even when
// the answer is null.
IMAGEPOSITION_DATA* PositionData(CKOR* context, int* ownIndex = nullptr)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    const int index = functions ? functions->GetFuncIndex(ImagePositionExecute) : -1;
    if (ownIndex)
        *ownIndex = index;
    if (index < 0)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return static_cast<IMAGEPOSITION_DATA*>(record.dataBuffer);
}

// The unit the document's projection measures in; the raster's own when the document has none.
int DocumentUnit(Ckor_Document* document, CGeoInfo* fallback)
{
    CGeoInfo* geo = document ? document->GetDocGeoInfo() : nullptr;
    return geo && geo->GetGeoProjection() ? ProjectionUnitOf(geo) : ProjectionUnitOf(fallback);
}

// The frame of the raster's pixel centres in the document's unit, normalised (top the larger y).
COV_Rect3DD RasterFrame(Ckor_Document* document, Ckor_Raster* raster)
{
    CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
    if (!geo)
        return {};
    const int unit = DocumentUnit(document, geo);
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter(unit), lr = geo->GetLowerRightCenter(unit);
    // The corners may be stored either way round, and FrameHitTest needs left <= right and bottom
    // <= top. Upper-left y 10 with lower-right y 50 gives top 50 and bottom 10.
    return COV_Rect3DD(std::min(ul.x, lr.x), std::max(ul.y, lr.y), std::max(ul.x, lr.x), std::min(ul.y, lr.y));
}

// True while the view belongs to an open document: the tool hears no message when a document
// closes, so a view kept in the buffer is looked up before anything touches it.
bool ViewAlive(CKOR* context, const Ckor_View* view)
{
    Ckor_MainApp* app = AppOf(context);
    if (!app || !view)
        return false;
    // The pointer is only compared with the views of the open documents, not followed, so a view
    // that is already destroyed can be passed in.
    for (Ckor_Document* document = app->GetFirstDocument(); document; document = app->GetNextDocument(document)) {
        const int n = document->GetNumViews(-1);
        for (int i = 0; i < n; ++i)
            if (document->GetView(-1, i) == view)
                return true;
    }
    return false;
}

// Takes the overlay off the view it was put on and forgets that view. Without a view it does
// nothing, so callers need no check of their own.
void UnregisterFrame(CKOR* context, IMAGEPOSITION_DATA* data, bool invalidate)
{
    if (!data->view)
        return;
    // ViewAlive has to come first, because GetHWND already follows the pointer. A view that is
    // gone or has no window is just forgotten.
    if (!ViewAlive(context, data->view) || !data->view->GetHWND()) {
        data->view = nullptr;
        return;
    }
    // The overlay is found by the pair of function and buffer. It goes before the view is
    // invalidated, so that the repaint no longer draws the frame.
    if (Ckor_OverDraw* overlays = data->view->GetOverDraw())
        overlays->Remove(ImagePositionOverlay, data);
    if (invalidate)
        data->view->InvalidateView(nullptr, 1, -2);
    data->view = nullptr;
}

// Puts the overlay on the document's first map view and takes it off another view that had it. The
// answer is true when the overlay is in place, whether it was added now or earlier.
bool RegisterFrame(CKOR* context, IMAGEPOSITION_DATA* data, bool invalidate)
{
    if (!data->document) {
        UnregisterFrame(context, data, invalidate);
        return false;
    }
    Ckor_View* view = nullptr;
    // The document's active map view: the frame's when it shows this document, else its first.
    const int n = data->document->GetNumViews(kPositionViewKind);
    if (n > 0)
        view = data->document->GetView(kPositionViewKind, 0);
    if (data->view && data->view != view)
        UnregisterFrame(context, data, invalidate);
    // Stored even when the view has no window yet; UnregisterFrame copes with that by dropping the
    // pointer.
    data->view = view;
    if (!view || !view->GetHWND())
        return false;
    Ckor_OverDraw* overlays = view->GetOverDraw();
    if (!overlays)
        return false;
    // ImagePositionMessage comes here on each mouse move outside a drag. An overlay already
    // registered is left alone, which avoids a second entry and a repaint per move.
    if (overlays->Find(ImagePositionOverlay, data) >= 0)
        return true;
    overlays->Register(ImagePositionOverlay, data, -1);
    if (invalidate)
        view->InvalidateView(nullptr, 1, -2);
    return true;
}

// Must run before PlaceRaster, while the georeference still holds the old corners. A drag calls it
// once at the press, so all its moves make up one undo step.
void AddPlacementUndo(Ckor_Document* document, int layerIndex, Ckor_Raster* raster)
{
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
    if (!history || !geo)
        return;
    ov::ResourceModuleScope scope(&Strings());
    history->AddItem(Text(IDS_IMG_POSITION).c_str(), 1, layerIndex, static_cast<COV_Object*>(geo), 1, nullptr,
                     ModuleHandle(), 3009);
}

void SetHandleCursor(Ckor_View* view, int handle)
{
    QWidget* window = view ? view->GetHWND() : nullptr;
    if (!window)
        return;
    // Opposite corners share a diagonal: top-left and bottom-right (0, 2) take the falling one,
    // the other two the rising one. Code -1, outside the frame, gets the tool's own cursor with
    // its hot spot at the top left.
    switch (handle) {
    case 0:
    case 2: window->setCursor(Qt::SizeFDiagCursor); break;
    case 1:
    case 3: window->setCursor(Qt::SizeBDiagCursor); break;
    case 4:
    case 6: window->setCursor(Qt::SizeVerCursor); break;
    case 5:
    case 7: window->setCursor(Qt::SizeHorCursor); break;
    case 8: window->setCursor(Qt::SizeAllCursor); break;
    default: window->setCursor(QCursor(QPixmap(QStringLiteral(":/px_image/cursors/1008.png")), 0, 0)); break;
    }
}

COV_Point3DD ToMap(COrvView* view, int x, int y)
{
    const COV_Point64 client{x, y};
    COV_Point3DD geo;
    view->GetCoordView()->ClientPointToGeo(&client, &geo);
    // A fixed z leaves x and y alone to decide whether the pointer has left the press point.
    geo.z = 0;
    return geo;
}

// ---- the drag: a state of the tool that the view's messages feed

struct PositionDrag {
    bool active = false;
    // The arguments as they were at the press. Moves copy them and replace only the current point,
    // so each placement starts from the original frame and rounding errors do not add up.
    CArg_IMAGE_TRANSFORM press;
    Ckor_Document* document = nullptr;
    COrvView* view = nullptr;
    // Shift as the last mouse move reported it, for positions that arrive through the input
    // callback without modifiers.
    bool lastShift = false;
    QElapsedTimer sinceRedraw;
    // Held from the press until EndPositionDrag, across many messages.
    std::unique_ptr<DocumentLock> lock;
    ToolDragInput input;
};

PositionDrag& PDrag()
{
    static PositionDrag drag;
    return drag;
}

void PositionDragMove(int x, int y, bool shift)
{
    PositionDrag& d = PDrag();
    CArg_IMAGE_TRANSFORM args = d.press;
    args.current = ToMap(d.view, x, y);
    d.lastShift = shift;
    // No offset, nothing to write. A cancel, which needs just this zero offset written, therefore
    // calls PlaceRaster directly.
    if (args.current.x == args.start.x && args.current.y == args.start.y && args.current.z == args.start.z)
        return;
    PlaceRaster(args, d.document, shift);
    // The raster is placed on every move but redrawn only when over 100 ms have passed since the
    // last redraw. Moves at 0, 40, 90 and 130 ms redraw at 0 and 130; the timer starts invalid, so
    // the first one draws at once. The invalidation at the end of the drag shows the final place.
    if (!d.sinceRedraw.isValid() || d.sinceRedraw.elapsed() > 100) {
        d.sinceRedraw.restart();
        if (d.document)
            d.document->RedrawViews(1, d.press.layerIndex);
    }
}

// Ends the drag and keeps the placement, or puts the press frame back when cancelled. Without an
// active drag it returns at once, so a repeated end is harmless.
void EndPositionDrag(bool cancel)
{
    PositionDrag& d = PDrag();
    if (!d.active)
        return;
    // Cleared before the input is ended, so a cancel callback arriving during End finds no drag
    // and returns.
    d.active = false;
    d.input.End();
    if (cancel) {
        // The placement once more from the press point gives back the frame of the press.
        CArg_IMAGE_TRANSFORM args = d.press;
        // With dx and dy both 0 the branch without ratio returns each edge exactly as it was.
        args.current = args.start;
        PlaceRaster(args, d.document, false);
    }
    if (Ckor_Document* document = d.document) {
        // A nonzero answer invalidates with -1 in place of the layer index; otherwise the dragged
        // layer's index is enough.
        if (document->UpdateDocSize(0, 0))
            document->InvalidateViews(1, -1);
        else
            document->InvalidateViews(1, d.press.layerIndex);
    }
    // The lock goes only after the last use of the document, and the pointers are cleared so that
    // the static state does not keep a document that may be closed later.
    d.lock.reset();
    d.document = nullptr;
    d.view = nullptr;
}

// Needs both the document lock and the input. The state is filled after both succeed, so a refusal
// leaves no half-started drag and the local lock frees itself on return.
void StartPositionDrag(const CArg_IMAGE_TRANSFORM& args, Ckor_Document* document, COrvView* view)
{
    PositionDrag& d = PDrag();
    if (d.active)
        return;
    auto lock = std::make_unique<DocumentLock>(document, kUseLock, 0);
    if (!lock->Held())
        return;
    // The first callback ends the drag as a cancel, the second feeds it a client position.
    const bool started = d.input.Begin(
        view, [] { EndPositionDrag(true); },
        [](int x, int y) { PositionDragMove(x, y, PDrag().lastShift); });
    if (!started)
        return;
    d.press = args;
    d.document = document;
    d.view = view;
    d.lock = std::move(lock);
    d.sinceRedraw.invalidate();
    d.active = true;
}

// True means the drag has used the message and the caller must stop. Keys other than Escape are
// swallowed too, so an arrow key cannot nudge the raster in the middle of a drag.
bool PositionDragMessage(OV_PARAM* param)
{
    PositionDrag& d = PDrag();
    if (!d.active)
        return false;
    switch (param->message) {
    case ov::WM_MOUSEMOVE:
        // A move from another view, or without the left button down, is used up without placing
        // anything.
        if (param->object == static_cast<Ckor_View*>(d.view) && (param->wParam & ov::MK_LBUTTON))
            PositionDragMove(MessageX(param->lParam), MessageY(param->lParam),
                             (param->wParam & ov::MK_SHIFT) != 0);
        return true;
    case ov::WM_KEYDOWN:
        if (static_cast<uint32_t>(param->wParam) == kPositionEscape)
            EndPositionDrag(true);
        return true;
    // The right button ends the drag just as releasing the left one does, keeping the placement;
    // among the messages only Escape takes it back.
    case ov::WM_LBUTTONUP:
    case ov::WM_RBUTTONDOWN:
    case ov::WM_RBUTTONUP:
        EndPositionDrag(false);
        return true;
    // Swallowed, so that a second press starts nothing and the cursor stays as it was set before
    // the drag.
    case ov::WM_LBUTTONDOWN:
    case ov::WM_SETCURSOR:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Expects left <= right and bottom <= top. Handles are tested before the inside, so near an edge
// stretching wins over moving; where the boxes of a small frame overlap, the first in the table
// wins. With left 0, top 100, right 200, bottom 0 and tolerance 7, the point (195, 96) gives 1,
// (150, 50) gives 8 and (210, 50) gives -1.
int FrameHitTest(const COV_RectD& f, double tol, double x, double y)
{
    const double l = f.left, t = f.top, r = f.right, b = f.bottom;
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const struct {
        double x, y;
        int code;
    } boxes[] = {{l, t, 0}, {cx, t, 4}, {r, t, 1}, {r, cy, 5}, {r, b, 2}, {cx, b, 6}, {l, b, 3}, {l, cy, 7}};
    for (const auto& box : boxes)
        if (std::fabs(x - box.x) <= tol && std::fabs(y - box.y) <= tol)
            return box.code;
    if (l <= x && x <= r && b <= y && y <= t)
        return 8;
    return -1;
}

// A dragged edge stops at the opposite one, so the frame can shrink to nothing but does not turn
// over. The examples below use left 0, top 100, right 200, bottom 0.
COV_Rect3DD PlaceFrame(const COV_RectD& frame, int handle, double dx, double dy, bool keepRatio)
{
    double l = frame.left, t = frame.top, r = frame.right, b = frame.bottom;
    // Moving changes no size, so it needs neither the clamps nor the ratio.
    if (handle == 8) {
        return COV_Rect3DD(l + dx, t + dy, r + dx, b + dy);
    }
    // Each edge follows the pointer if the handle touches it; a corner touches two. Handle 2
    // dragged by (50, -20) gives right 250 and bottom -20. Handle 7 dragged by 300 stops at left
    // 200, a frame of no width.
    if (!keepRatio) {
        if (handle == 0 || handle == 3 || handle == 7)
            l = std::min(l + dx, r);
        if (handle == 1 || handle == 2 || handle == 5)
            r = std::max(r + dx, l);
        if (handle == 0 || handle == 1 || handle == 4)
            t = std::max(t + dy, b);
        if (handle == 2 || handle == 3 || handle == 6)
            b = std::min(b + dy, t);
        return COV_Rect3DD(l, t, r, b);
    }
    // Width over height, 2 for the example frame.
    const double k = std::fabs((r - l) / (b - t));
    // A frame of no width or no height has no ratio to keep.
    if (k == 0.0 || !std::isfinite(k))
        return COV_Rect3DD(l, t, r, b);
    if (handle >= 0 && handle <= 3) {
        const bool left = handle == 0 || handle == 3, top = handle == 0 || handle == 1;
        // (fx, fy) is the opposite corner, which stays put, and (mx, my) the dragged one; sx and
        // sy point from the first towards the second.
        const double fx = left ? r : l, fy = top ? b : t;
        const double mx = left ? l : r, my = top ? t : b;
        const double sx = left ? -1.0 : 1.0, sy = top ? 1.0 : -1.0;
        const double hA = std::fabs(fy - (my + dy)), wA = k * hA;
        const double wB = sx * (mx + dx - fx), hB = wB / k;
        double nx, ny;
        // The pointer proposes two sizes: hA by wA from its vertical position, wB by hB from its
        // horizontal one, and the larger is taken. Handle 2 dragged by (20, -50) proposes 300 by
        // 150 and 220 by 110, so the vertical one wins. Dragged by (100, -10) it proposes 220 by
        // 110 and 300 by 150, so the horizontal one wins. Both end with right 300 and bottom -50.
        if (wA >= wB && std::fabs(hB) <= hA) {
            nx = fx + sx * wA;
            ny = my + dy;
        } else {
            nx = mx + dx;
            ny = fy + sy * hB;
        }
        // A pointer beyond the fixed corner is held at that corner's coordinates.
        nx = left ? std::min(nx, fx) : std::max(nx, fx);
        ny = top ? std::max(ny, fy) : std::min(ny, fy);
        if (left)
            l = nx;
        else
            r = nx;
        if (top)
            t = ny;
        else
            b = ny;
        return COV_Rect3DD(l, t, r, b);
    }
    if (handle == 4 || handle == 6) {
        if (handle == 4)
            t = std::max(t + dy, b);
        else
            b = std::min(b + dy, t);
        // The other dimension grows evenly on both sides, keeping the centre line. Handle 4
        // dragged up by 50 makes the height 150 and the width 300, so left becomes -50 and right
        // 250.
        const double width = k * (t - b), change = width - (r - l);
        l -= change / 2;
        r += change / 2;
        return COV_Rect3DD(l, t, r, b);
    }
    if (handle == 5 || handle == 7) {
        if (handle == 5)
            r = std::max(r + dx, l);
        else
            l = std::min(l + dx, r);
        // The same for a side handle: handle 5 dragged by 100 makes the width 300 and the height
        // 150, so top becomes 125 and bottom -25.
        const double height = (r - l) / k, change = height - (t - b);
        t += change / 2;
        b -= change / 2;
        return COV_Rect3DD(l, t, r, b);
    }
    // Any other code, such as -1, leaves the frame as it was.
    return COV_Rect3DD(l, t, r, b);
}

// Overwrites the corners in place and takes no document lock itself; the callers here hold one.
bool PlaceRaster(const CArg_IMAGE_TRANSFORM& args, Ckor_Document* document, bool keepRatio)
{
    Ckor_Layer* layer = LayerAt(document, args.layerIndex);
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    CGeoInfo* geo = layer ? layer->GetGeoInfoA() : nullptr;
    if (!geo || !raster)
        return false;
    const COV_Rect3DD f = PlaceFrame(args.frame, args.handle, args.current.x - args.start.x,
                                     args.current.y - args.start.y, keepRatio);
    // The frame is in the document's unit; the raster keeps its own.
    const int docUnit = DocumentUnit(document, geo), own = ProjectionUnitOf(geo);
    // Covers all four corners and the check after them, so the overlay cannot draw a frame with
    // some corners old and some new.
    std::lock_guard guard(PositionLock());
    geo->upperLeftX = CGeoInfo::TransformUnit(own, docUnit, f.left);
    geo->upperLeftY = CGeoInfo::TransformUnit(own, docUnit, f.top);
    geo->lowerRightX = CGeoInfo::TransformUnit(own, docUnit, f.right);
    geo->lowerRightY = CGeoInfo::TransformUnit(own, docUnit, f.bottom);
    // Called once all four corners are new, so that it does not work on a half-changed frame.
    geo->CheckMapinfo(raster->GetWidth(), raster->GetHeight());
    return true;
}

// Called when the tool is switched on or off; the record's state bit tells which. A missing
// document or raster still answers true, and later messages fill the buffer once there is
// something to frame.
bool ImagePositionExecute(CKOR* context, OV_PARAM* param)
{
    try {
        if (!context || (param && param->message != FNMSG_EXECUTE))
            return false;
        int own = -1;
        IMAGEPOSITION_DATA* data = PositionData(context, &own);
        if (!data)
            return false;
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        const bool on = FunctionsOf(context)->GetFunctionInfo(own, &record) == 1 && (record.state & OV_STATE_ON);
        if (!on) {
            // A drag still under way is cancelled first, which restores the press frame and frees
            // its document lock.
            if (PDrag().active)
                EndPositionDrag(true);
            UnregisterFrame(context, data, true);
            return true;
        }
        // Has to precede the memset, which wipes the view pointer needed to find the old overlay.
        UnregisterFrame(context, data, true);
        {
            std::lock_guard guard(PositionLock());
            std::memset(data, 0, sizeof(*data));
        }
        // The zeroed index would name the first layer; -1 stands for none.
        data->layerIndex = -1;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return true;
        data->document = document;
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = document->GetLayers();
        const int index = layers ? layers->GetNumFirstEditLayer("RASTER") : -1;
        if (index < 0)
            return true;
        {
            std::lock_guard guard(PositionLock());
            data->layerIndex = index;
            data->raster = RasterAt(document, index);
        }
        return RegisterFrame(context, data, true);
    } catch (...) {
        return false;
    }
}

// Needs an active document with an editable raster layer. A document that cannot be locked, or an
// exception, counts as disabled.
bool ImagePositionEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = document->GetLayers();
        return layers && layers->GetNumFirstEditLayer("RASTER") >= 0;
    } catch (...) {
        return false;
    }
}

void ImagePositionMessage(CKOR* context, OV_PARAM* param)
{
    try {
        if (!context || !param)
            return;
        const uint32_t message = param->message;
        // Messages the tool has no use for leave here, before the function table is searched or a
        // document locked.
        switch (message) {
        case FNMSG_TOOL_DEACTIVATE:
        case 7:
        case FNMSG_LAYER_PROPERTY:
        case ov::WM_LBUTTONDOWN:
        case ov::WM_MOUSEMOVE:
        case ov::WM_KEYDOWN:
        case ov::WM_LBUTTONUP:
        case ov::WM_RBUTTONDOWN:
        case ov::WM_RBUTTONUP:
        case ov::WM_SETCURSOR:
        case FNMSG_LAYER_EDIT:
            break;
        default:
            return;
        }
        int own = -1;
        IMAGEPOSITION_DATA* data = PositionData(context, &own);
        if (!data)
            return;
        if (message == FNMSG_TOOL_DEACTIVATE) {
            // Other tools' deactivations arrive here too, so the index in wParam must be this
            // tool's own.
            if (param->wParam == own) {
                if (PDrag().active)
                    EndPositionDrag(true);
                UnregisterFrame(context, data, true);
            }
            return;
        }
        // A running drag comes before everything below, since it holds its own document lock and
        // press frame.
        if (PositionDragMessage(param))
            return;
        // These passed the filter above only for the sake of a drag; without one they have no
        // work.
        if (message == ov::WM_LBUTTONUP || message == ov::WM_RBUTTONDOWN || message == ov::WM_RBUTTONUP ||
            message == ov::WM_SETCURSOR)
            return;
        Ckor_MainFrame* frame = FrameOf(context);
        auto* view = frame ? dynamic_cast<COrvView*>(frame->GetActiveView(kPositionViewKind)) : nullptr;
        // Mouse and key messages count only when they come from the active map view. A layer edit
        // is taken whatever its object is.
        if (!view || (message != FNMSG_LAYER_EDIT && param->object != static_cast<Ckor_View*>(view)))
            return;
        Ckor_Document* document = view->GetDocument();
        if (!document)
            return;
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return;
        Ckor_Layers* layers = document->GetLayers();
        const int index = layers ? layers->GetNumFirstEditLayer("RASTER") : -1;
        Ckor_Raster* raster = index >= 0 ? RasterAt(document, index) : nullptr;
        // RegisterFrame repaints only when it adds the overlay, so taking it off first makes the
        // frame redraw around what may now be a different layer.
        if (message == FNMSG_LAYER_EDIT)
            UnregisterFrame(context, data, true);
        {
            // Refreshed on each message, because the active document or its first editable raster
            // may have changed since the last one.
            std::lock_guard guard(PositionLock());
            data->document = document;
            data->layerIndex = index;
            data->raster = raster;
        }
        RegisterFrame(context, data, true);
        if (!raster || !raster->GetGeoInfoA())
            return;
        const COV_Rect3DD frameRect = RasterFrame(document, raster);
        // Seven screen pixels in map units: at 2 units per pixel the tolerance is 14.
        const double tol = 7.0 * view->GetCoordView()->GetPixelSize().x;
        CArg_IMAGE_TRANSFORM args;
        args.context = context;
        args.view = view;
        args.layerIndex = index;
        args.frame = frameRect;
        if (message == ov::WM_MOUSEMOVE || message == ov::WM_LBUTTONDOWN) {
            const COV_Point3DD p = ToMap(view, MessageX(param->lParam), MessageY(param->lParam));
            args.handle = FrameHitTest(frameRect, tol, p.x, p.y);
            if (message == ov::WM_MOUSEMOVE) {
                SetHandleCursor(view, args.handle);
                return;
            }
            args.start = p;
            args.current = p;
            AddPlacementUndo(document, index, raster);
            // StartPositionDrag takes a lock of its own that outlives this call, so this one is
            // given up first.
            lock.Release();
            StartPositionDrag(args, document, view);
            return;
        }
        if (message == ov::WM_KEYDOWN) {
            const auto key = static_cast<uint32_t>(param->wParam);
            if (key != kVkLeft && key != kVkUp && key != kVkRight && key != kVkDown)
                return;
            const bool shift = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
            const COV_Point3DD pixel = view->GetCoordView()->GetPixelSize();
            // With Shift the arrows move the bottom-right corner and so resize; without it they
            // move the whole frame. Shift is used up by that choice, hence no ratio is kept below.
            args.handle = shift ? 2 : 8;
            args.start = COV_Point3DD(0, 0, 0);
            // The start is zero, so this is the offset itself: one screen pixel in map units. Up
            // is positive because map y grows upward.
            args.current = COV_Point3DD(key == kVkLeft ? -pixel.x : key == kVkRight ? pixel.x : 0.0,
                                        key == kVkUp ? pixel.y : key == kVkDown ? -pixel.y : 0.0, 0.0);
            AddPlacementUndo(document, index, raster);
            PlaceRaster(args, document, false);
            document->InvalidateViews(1, index);
        }
    } catch (...) {
    }
}

void ImagePositionOverlay(Ckor_View* view, Ckor_MemoryDC* screen, void* user)
{
    auto* data = static_cast<IMAGEPOSITION_DATA*>(user);
    auto* map = dynamic_cast<COrvView*>(view);
    if (!data || !map || !screen)
        return;
    Ckor_Document* document;
    Ckor_Raster* raster;
    int index;
    {
        // The fields are copied together under the lock, so the index and the raster belong to the
        // same message.
        std::lock_guard guard(PositionLock());
        document = data->document;
        raster = data->raster;
        index = data->layerIndex;
    }
    // Compares the stored raster with the one now at that index, so a raster that was removed or
    // replaced is not followed.
    if (!raster || RasterAt(document, index) != raster)
        return;
    COV_Rect3DD frame;
    {
        // Locked again, because a drag may be writing the corners meanwhile. The first guard must
        // be gone by now: std::mutex cannot be locked twice by one thread.
        std::lock_guard guard(PositionLock());
        frame = RasterFrame(document, raster);
    }
    ov::RECT c{};
    map->GetCoordView()->GeoRectsToClient(&frame, &c, 1);
    const int left = std::min(c.left, c.right), right = std::max(c.left, c.right);
    const int top = std::min(c.top, c.bottom), bottom = std::max(c.top, c.bottom);
    COV_Graphics* g = screen->GetGraphics();
    if (!g || !g->isActive())
        return;
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    g->save();
    g->setRenderHint(QPainter::Antialiasing, false);
    g->setPen(QPen(QColor(0, 100, 200), 0));
    g->setBrush(QColor(255, 55, 0));
    // The ticks (the last point of each is not drawn), the centre ellipse and its white pixel.
    g->drawLine(QPoint(cx - 7, cy), QPoint(cx - 5, cy));
    g->drawLine(QPoint(cx, cy - 7), QPoint(cx, cy - 5));
    g->drawLine(QPoint(cx + 5, cy), QPoint(cx + 7, cy));
    g->drawLine(QPoint(cx, cy + 5), QPoint(cx, cy + 7));
    // The ellipse as a plain top-down painter draws it, put on the rows in memory order: under
    // the surface's flip Qt's aliased ellipse loses a column and its fill slips off its outline.
    QImage ellipse(11, 11, QImage::Format_ARGB32_Premultiplied);
    ellipse.fill(Qt::transparent);
    {
        QPainter plain(&ellipse);
        plain.setPen(QPen(QColor(0, 100, 200), 0));
        plain.setBrush(QColor(255, 55, 0));
        plain.drawEllipse(QRect(1, 1, 8, 8));
    }
    g->save();
    g->resetTransform();
    // With the transform reset, rows count in memory order, so both the position and the picture
    // are flipped. At height 600 and cy 200 the top row is 394, and the middle of the 11 rows is
    // 399, which is 599 - 200.
    g->drawImage(QPoint(cx - 5, g->Image().height() - 1 - (cy + 5)), ellipse.mirrored(false, true));
    g->restore();
    // One pixel, filled: a pen's point would take the half-pixel move of aliased strokes.
    g->fillRect(QRect(cx, cy, 1, 1), QColor(255, 255, 255));
    const int mx = (left + right) / 2, my = (top + bottom) / 2;
    const QPoint handles[8] = {{left, top}, {right, top}, {right, bottom}, {left, bottom},
                               {mx, top},   {right, my},  {mx, bottom},    {left, my}};
    // Each box reaches 4 pixels from its handle, less than the hit tolerance of 7, so a near miss
    // still catches it.
    for (const QPoint& h : handles)
        g->drawRect(QRect(h.x() - 4, h.y() - 4, 8, 8));
    g->restore();
}

}  // namespace imagefx
