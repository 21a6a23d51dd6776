/*
 * Lets the user draw a segment on the map and then scales the bound raster layer until the segment
 * has the typed length, or rotates it until the segment lies along an axis. ScaleTurnExecute opens
 * and closes the dialog, ScaleTurnMessage keeps the binding and feeds the drag, and
 * ScaleTurnOverlay draws the segment. They share one SCALETURN_DATA taken from the function
 * registry, whose points are read and written under SegmentLock. An accepted drag updates the
 * dialog's length; a run passes through RunScaleTurnOperation, which holds the document
 * exclusively while the layer changes.
 */
#include "ScaleTurnTool.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "ImageCommon.h"
#include "ImageSizeArguments.h"
#include "ImageStrings.h"
#include "ScaleTurnDialog.h"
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
#include "core/Attributes.h"
#include "display/ColorRef.h"
#include "display/DeviceContext.h"
#include "display/MemoryDC.h"
#include "display/OverDraw.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"
#include "raster/ColorItem.h"
#include "raster/RasterArguments.h"
#include "raster/RasterChif.h"
#include "services/AppVariables.h"
#include "view/CoordView.h"
#include "view/OrvView.h"

namespace imagefx {

namespace {

// Below this a segment counts as having no length, in map units and in pixels alike.
constexpr double kEpsilon = DBL_EPSILON;
constexpr int kPixelUnit = 10000;
constexpr int kInchUnit = 10003;
constexpr int kMapViewKind = 4;
constexpr int kDocumentKind = 3;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kDataItem = 0;   // an attribute item that holds a data block

// The segment's points are read by the overlay on the drawing worker while the tool moves them
// on the user-interface thread.
std::mutex& SegmentLock()
{
    static std::mutex lock;
    return lock;
}

// Both ends change under one lock, so the overlay cannot draw one end moved and the other not.
void SetPoints(SCALETURN_DATA* data, const double first[2], const double second[2])
{
    std::lock_guard guard(SegmentLock());
    data->firstPoint[0] = first[0];
    data->firstPoint[1] = first[1];
    data->secondPoint[0] = second[0];
    data->secondPoint[1] = second[1];
}

// Copies the points out so that callers compute without the lock. The mutex is not recursive:
// neither accessor may be called while it is held.
void GetPoints(const SCALETURN_DATA* data, double first[2], double second[2])
{
    std::lock_guard guard(SegmentLock());
    first[0] = data->firstPoint[0];
    first[1] = data->firstPoint[1];
    second[0] = data->secondPoint[0];
    second[1] = data->secondPoint[1];
}

int OwnIndex(CKOR* context)
{
    Ckor_fncFunctions* functions = FunctionsOf(context);
    return functions ? functions->GetFuncIndex(ScaleTurnExecute) : -1;
}

// The live map view whose address a message carries; null for anything else.
COrvView* MessageView(CKOR* context, const void* object)
{
    Ckor_MainApp* app = AppOf(context);
    if (!app || !object)
        return nullptr;
    // Found among the open documents' views before anything touches it.
    for (Ckor_Document* document = app->GetFirstDocument(); document; document = app->GetNextDocument(document)) {
        const int n = document->GetNumViews(kMapViewKind);
        for (int i = 0; i < n; ++i)
            if (Ckor_View* view = document->GetView(kMapViewKind, i); view && static_cast<const void*>(view) == object)
                return dynamic_cast<COrvView*>(view);
    }
    return nullptr;
}

void ClientToMap(COrvView* view, int x, int y, double out[2])
{
    const COV_Point64 client{x, y};
    COV_Point3DD geo{};
    view->GetCoordView()->ClientPointToGeo(&client, &geo);
    out[0] = geo.x;
    out[1] = geo.y;
}

COV_Point64 MapToClient(COrvView* view, const double p[2])
{
    CPare geo(p[0], p[1]);
    COV_Point64 client{};
    view->GetCoordView()->GeoPointToClient(&geo, &client);
    return client;
}

// The ends are converted to client pixels first, which keeps the grab tolerance the same on screen
// at any zoom.
int HitAt(COrvView* view, const SCALETURN_DATA* data, int px, int py)
{
    double a[2], b[2];
    GetPoints(data, a, b);
    const COV_Point64 p1 = MapToClient(view, a), p2 = MapToClient(view, b);
    return SegmentHitTest(p1.x, p1.y, p2.x, p2.y, px, py);
}

// The codes are those of SegmentHitTest: 0 off the segment, 1 the first end, 2 the second end, 3
// the body between them.
void SetHitCursor(COrvView* view, int hit)
{
    QWidget* window = view ? view->GetHWND() : nullptr;
    if (!window)
        return;
    // Made at each use: nothing of the module's pictures outlives the module.
    switch (hit) {
    case 0: window->setCursor(QCursor(QPixmap(QStringLiteral(":/px_image/cursors/1011.png")), 13, 13)); break;
    case 1: window->setCursor(QCursor(QPixmap(QStringLiteral(":/px_image/cursors/1009.png")), 13, 13)); break;
    case 2: window->setCursor(QCursor(QPixmap(QStringLiteral(":/px_image/cursors/1010.png")), 13, 13)); break;
    case 3: window->setCursor(Qt::SizeAllCursor); break;
    default: break;
    }
}

// ---- the drag: a state of the tool that the view's messages feed

struct SegmentDrag {
    // Set last when a drag starts and cleared first when it ends, so a cancel raised during the
    // teardown finds nothing to do.
    bool active = false;
    CKOR* context = nullptr;
    SCALETURN_DATA* data = nullptr;
    COrvView* view = nullptr;
    // The part grabbed at the press; it stays fixed for the whole drag, wherever the pointer goes.
    int hit = 0;
    // Where the button went down, in map coordinates.
    double press[2] = {};
    // The ends as they were at the press: DragMove offsets them and a cancel puts them back.
    double kept1[2] = {};
    double kept2[2] = {};
    // The use lock on the document, held from the press until EndDrag.
    std::unique_ptr<DocumentLock> lock;
    ToolDragInput input;
};

// One shared state, so at most one drag runs at a time and StartDrag refuses a second.
SegmentDrag& Drag()
{
    static SegmentDrag drag;
    return drag;
}

void AfterDragMessage()
{
    SegmentDrag& d = Drag();
    if (d.view)
        d.view->RedrawView(nullptr, 1, -2);
}

// Each move is computed from the press and the kept ends, not from the previous move, so rounding
// does not add up. With the press at (100, 50), the first end at (98, 50) and the pointer now at
// (110, 55), the offset (10, 5) puts that end at (108, 55).
void DragMove(int x, int y)
{
    SegmentDrag& d = Drag();
    double m[2];
    ClientToMap(d.view, x, y, m);
    const double dx = m[0] - d.press[0], dy = m[1] - d.press[1];
    double first[2], second[2];
    GetPoints(d.data, first, second);
    switch (d.hit) {
    // A press off the segment draws a new one: the first end stays at the press and the second
    // follows the pointer.
    case 0: second[0] = m[0], second[1] = m[1]; break;
    case 1: first[0] = d.kept1[0] + dx, first[1] = d.kept1[1] + dy; break;
    case 2: second[0] = d.kept2[0] + dx, second[1] = d.kept2[1] + dy; break;
    case 3:
        first[0] = d.kept1[0] + dx, first[1] = d.kept1[1] + dy;
        second[0] = d.kept2[0] + dx, second[1] = d.kept2[1] + dy;
        break;
    default: break;
    }
    SetPoints(d.data, first, second);
}

// Accepting keeps the points where the last move left them, and cancelling restores the kept ones.
// Calling it without a running drag does nothing.
void EndDrag(bool accept)
{
    SegmentDrag& d = Drag();
    if (!d.active)
        return;
    d.active = false;
    d.input.End();
    SCALETURN_DATA* data = d.data;
    if (!accept)
        SetPoints(data, d.kept1, d.kept2);
    AfterDragMessage();
    // The length is measured while the document lock is still held, as Measure reads the layer's
    // raster and georeference.
    if (accept && data && data->dialog)
        data->dialog->Measure();
    d.lock.reset();
    // Cleared at the end because the redraw above still needs the view.
    d.view = nullptr;
}

bool StartDrag(CKOR* context, SCALETURN_DATA* data, COrvView* view, int x, int y)
{
    SegmentDrag& d = Drag();
    if (d.active)
        return false;
    // Kept in a local until the drag has really started, so the early returns release it by
    // themselves.
    auto lock = std::make_unique<DocumentLock>(data->document, kUseLock, 0);
    if (!lock->Held())
        return false;
    d.context = context;
    d.data = data;
    d.view = view;
    ClientToMap(view, x, y, d.press);
    // The old ends are saved before a press off the segment overwrites them, or a cancel could not
    // bring them back.
    GetPoints(data, d.kept1, d.kept2);
    d.hit = HitAt(view, data, x, y);
    SetHitCursor(view, d.hit);
    // The new segment starts with no length, and the overlay skips it until the ends fall on
    // different pixels.
    if (d.hit == 0)
        SetPoints(data, d.press, d.press);
    // The first callback cancels the drag; the second feeds positions through the same path as the
    // mouse messages.
    const bool started = d.input.Begin(
        view, [] { EndDrag(false); },
        [](int cx, int cy) {
            DragMove(cx, cy);
            AfterDragMessage();
        });
    if (!started)
        return false;
    d.active = true;
    d.lock = std::move(lock);
    AfterDragMessage();
    return true;
}

// A message while the drag runs; true when the drag took it.
bool DragMessage(OV_PARAM* param)
{
    // Runs before the other handling in ScaleTurnMessage, so the messages it takes neither refresh
    // the dialog nor start another drag.
    SegmentDrag& d = Drag();
    if (!d.active)
        return false;
    switch (param->message) {
    case ov::WM_MOUSEMOVE:
        // Moves over another view are swallowed, because their coordinates belong to that view's
        // window.
        if (param->object != static_cast<Ckor_View*>(d.view))
            return true;
        if (param->wParam & ov::MK_LBUTTON) {
            DragMove(MessageX(param->lParam), MessageY(param->lParam));
            AfterDragMessage();
        }
        return true;
    case ov::WM_SETCURSOR:
        // Keeps the cursor of the grabbed part instead of testing again under the moving pointer.
        SetHitCursor(d.view, d.hit);
        return true;
    case ov::WM_KEYDOWN:
        // Escape cancels; other keys are swallowed while the drag runs.
        if (static_cast<uint32_t>(param->wParam) == kVkEscape)
            EndDrag(false);
        return true;
    case ov::WM_LBUTTONDOWN:
    case ov::WM_LBUTTONUP:
    case ov::WM_RBUTTONDOWN:
        // A release or a right press accepts the drag over any view, but a left press does so only
        // in the drag's own view. The pointer position counts only when it comes from that view.
        if (param->message != ov::WM_LBUTTONDOWN || param->object == static_cast<Ckor_View*>(d.view)) {
            if (param->object == static_cast<Ckor_View*>(d.view))
                DragMove(MessageX(param->lParam), MessageY(param->lParam));
            EndDrag(true);
        }
        return true;
    default:
        return false;
    }
}

// ---- settings

struct EnumEntry {
    int value;
    const char* name;
};

constexpr int kSectionId = 42;

std::string UnitName(Ckor_MainApp* app, int unit)
{
    CGeoInfo geo(app);
    char buffer[512] = {};
    geo.GetUnitName(static_cast<unsigned long>(unit), buffer);
    return buffer;
}

// Finds the item or creates it. `added` tells the caller that the item is new and holds no stored
// value yet; it stays false when creation fails and null is returned. Names are added in order, so
// an entry's value equals its list index.
Ckor_AttributeValue* EnsureItem(Ckor_Attributes* settings, const char* key, uint32_t type, uint32_t size,
                                uint32_t options, const std::vector<std::string>& names, bool* added)
{
    *added = false;
    const char* section = ScaleTurnSection();
    if (!settings->FindAttribute(section, key)) {
        Ckor_AttributeValue* item = settings->Add(section, key, type, size, options);
        if (item)
            for (size_t i = 0; i < names.size(); ++i)
                item->AddEnumValue(static_cast<uint32_t>(i), names[i].c_str());
        *added = item != nullptr;
        return item;
    }
    return settings->Item(section, key);
}

// An enumeration item's value, or the default when the value is outside its entries or the
// item is of another type.
int ReadEnum(Ckor_AttributeValue* item, int count, int fallback)
{
    if (!item || item->GetType() != OV_ATTR_ENUM)
        return fallback;
    const int v = item->GetEnumSel();
    return v >= 0 && v < count ? v : fallback;
}

std::vector<std::string> UnitNames(Ckor_MainApp* app)
{
    return {UnitName(app, 10001), UnitName(app, 10002), UnitName(app, 10003), Text(60)};
}

const std::vector<std::string>& InterpolationNames()
{
    static const std::vector<std::string> names = {"Ближайший сосед", "Билинейная", "Биквадратическая", "Бикубическая"};
    return names;
}

// One pass serves both directions, so loading and saving cannot disagree on keys or types. Loading
// reads an item that exists; a missing one is created and written. Saving writes the buffer. The
// keys come from the string table, so the caller has to set the module's resource scope first.
void StoreSettings(Ckor_Attributes* settings, SCALETURN_DATA* data, Ckor_MainApp* app, bool loading)
{
    bool added = false;
    auto enumItem = [&](int id, const std::vector<std::string>& names, int32_t* field, int fallback) {
        Ckor_AttributeValue* item = EnsureItem(settings, Text(id).c_str(), OV_ATTR_ENUM, 0, 0, names, &added);
        if (!item)
            return;
        // A stored selection outside the entries gives the default: 7 among the four interpolation
        // names loads as 3.
        if (loading && !added) {
            *field = ReadEnum(item, static_cast<int>(names.size()), fallback);
            return;
        }
        // The item was just created, so the default goes into the buffer and then into the
        // settings.
        if (loading)
            *field = fallback;
        item->SetEnumSel(*field, 0);
    };
    enumItem(49, {Text(58), Text(59)}, &data->operation, 0);
    if (Ckor_AttributeValue* item = EnsureItem(settings, Text(51).c_str(), OV_ATTR_DOUBLE, 0, 0, {}, &added)) {
        // A value of another type, an infinity or a NaN loads as 0, which the scaling later
        // refuses as a length.
        if (loading && !added)
            data->length = item->GetType() == OV_ATTR_DOUBLE && std::isfinite(item->GetDouble()) ? item->GetDouble() : 0.0;
        else {
            if (loading)
                data->length = 0.0;
            item->SetDouble(data->length, 0);
        }
    }
    enumItem(56, UnitNames(app), &data->unitIndex, 0);
    enumItem(57, {Text(47), Text(48)}, &data->direction, 0);
    enumItem(67, InterpolationNames(), &data->interpolation, 3);
    if (Ckor_AttributeValue* item = EnsureItem(settings, Text(43).c_str(), kDataItem, 16, 4, {}, &added)) {
        if (loading && !added) {
            // Copied from a data item only, and never beyond the item's own size.
            int32_t rect[4] = {};
            if (item->GetType() == kDataItem && item->GetData())
                std::memcpy(rect, item->GetData(), std::min<size_t>(item->GetSize(), sizeof(rect)));
            std::memcpy(data->dialogRect, rect, sizeof(rect));
        } else {
            // A new item takes the rectangle already in the buffer; all zeros there make
            // PlaceDialog choose the position.
            item->SetData(data->dialogRect, sizeof(data->dialogRect), 0);
        }
    }
    if (Ckor_AttributeValue* item = EnsureItem(settings, Text(44).c_str(), OV_ATTR_BOOL, 0, 4, {}, &added)) {
        if (loading && !added)
            data->visibleAtStart = item->GetType() == OV_ATTR_BOOL && item->GetBool() ? 1 : 0;
        else
            item->SetBool(data->visibleAtStart, 0);
    }
}

// ---- closing and opening

void CloseDialog(CKOR* context, SCALETURN_DATA* data)
{
    CDlgScaleTurn* dialog = data->dialog;
    if (!dialog)
        return;
    if (Drag().active && Drag().data == data)
        EndDrag(false);
    dialog->WindowGoing();
    // Cleared before the window is hidden and the settings are saved, so messages raised by those
    // steps do not reach a dialog that is going away.
    data->dialog = nullptr;
    dialog->hide();
    // The close may come from one of the dialog's own buttons.
    dialog->deleteLater();
    if (Ckor_MainApp* app = AppOf(context))
        SaveScaleTurnSettings(app->GetAttributes(), data);
    // Repaints the views now that the segment's overlay is gone.
    if (data->document)
        data->document->InvalidateViews(1, -2);
    if (auto* frame = dynamic_cast<QWidget*>(FrameOf(context)))
        frame->setFocus();
}

void PlaceDialog(CKOR* context, SCALETURN_DATA* data, QWidget* dialog)
{
    ov::RECT r{};
    // Four zeros mean that no rectangle has been stored yet.
    const bool stored = data->dialogRect[0] || data->dialogRect[1] || data->dialogRect[2] || data->dialogRect[3];
    if (stored) {
        r = ov::RECT{data->dialogRect[0], data->dialogRect[1], data->dialogRect[2], data->dialogRect[3]};
    } else {
        const QSize size = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
        int x = 0, y = 0;
        if (auto* frame = dynamic_cast<QWidget*>(FrameOf(context))) {
            const QRect window = frame->frameGeometry();
            const QRect client = frame->rect();
            // QRect::right() is one less than the width, hence the + 1. With the window at 0, a
            // client width of 1600 and a dialog width of 260, x is 1600 - 260 - 300 = 1040. The
            // top is inset by a hundredth of the client height, so 900 gives 9.
            x = window.left() + client.right() + 1 - size.width() - 300;
            y = window.top() + (client.bottom() + 1) / 100;
        }
        r = ov::RECT{x, y, x + size.width(), y + size.height()};
    }
    // Applied to stored and computed rectangles alike; the call gets the address, so it can adjust
    // the rectangle before it is used.
    if (Ckor_MainApp* app = AppOf(context))
        app->CheckDialogRect(&r);
    dialog->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool OpenDialog(CKOR* context, SCALETURN_DATA* data)
{
    Ckor_Document* document = ActiveDocument(context);
    if (!document)
        return false;
    DocumentLock lock(document, kUseLock, 0);
    if (!lock.Held())
        return false;
    // Loaded before the dialog is built, because its constructor fills the controls from the
    // buffer.
    if (Ckor_MainApp* app = AppOf(context))
        LoadScaleTurnSettings(app->GetAttributes(), data);
    auto* frame = dynamic_cast<QWidget*>(FrameOf(context));
    auto* dialog = new CDlgScaleTurn(context, data, frame);
    // Stored before the window is shown, so messages raised by showing it find the dialog.
    data->dialog = dialog;
    PlaceDialog(context, data, dialog);
    lock.Release();
    dialog->show();
    // Hands the keyboard back to the main window after the dialog appears.
    if (frame)
        frame->setFocus();
    return true;
}

// Save and restore keep the pen, brush and antialiasing from leaking into whatever else is drawn
// on this graphics. Each end gets a circle 6 pixels wide, centred on the point.
void DrawSegment(COV_Graphics* g, QColor colour, const QPointF& a, const QPointF& b)
{
    g->save();
    g->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour);
    pen.setWidthF(2.0);
    g->setPen(pen);
    g->setBrush(Qt::NoBrush);
    g->drawLine(a, b);
    g->drawEllipse(QRectF(a.x() - 3, a.y() - 3, 6, 6));
    g->drawEllipse(QRectF(b.x() - 3, b.y() - 3, 6, 6));
    g->restore();
}

}  // namespace

// ---- the segment on the document's first view

void UnregisterSegment(SCALETURN_DATA* data)
{
    // The overlay is removed by the same callback and buffer pair that registered it. The view is
    // forgotten below even when its window no longer exists.
    if (data->view && data->view->GetHWND())
        if (Ckor_OverDraw* overlays = data->view->GetOverDraw())
            overlays->Remove(ScaleTurnOverlay, data);
    data->view = nullptr;
}

void RegisterSegment(SCALETURN_DATA* data)
{
    if (!data->document) {
        UnregisterSegment(data);
        return;
    }
    Ckor_View* first = data->document->GetView(kMapViewKind, 0);
    // An unchanged view returns at once, so repeated refreshes do not register the overlay twice.
    if (first == data->view)
        return;
    // Taken off the old view before the new one is stored, since the removal finds its view
    // through the buffer.
    UnregisterSegment(data);
    data->view = first;
    if (first && first->GetHWND())
        if (Ckor_OverDraw* overlays = first->GetOverDraw())
            overlays->Register(ScaleTurnOverlay, data, -1);
}

// ---- pure pieces

int SegmentHitTest(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int px, int py)
{
    // The ends are tried before the body, and the second before the first, so when both lie within
    // 8 pixels of the pointer the second one is grabbed.
    if (std::llabs(x2 - px) <= 8 && std::llabs(y2 - py) <= 8)
        return 2;
    if (std::llabs(x1 - px) <= 8 && std::llabs(y1 - py) <= 8)
        return 1;
    const double fx1 = static_cast<double>(x1), fy1 = static_cast<double>(y1);
    const double fx2 = static_cast<double>(x2), fy2 = static_cast<double>(y2);
    const double L = std::sqrt((fx2 - fx1) * (fx2 - fx1) + (fy2 - fy1) * (fy2 - fy1));
    // Guards the divisions by the length below; a segment this short can be grabbed by its ends
    // alone.
    if (L < 1.0)
        return 0;
    // The pointer's position along the segment as a fraction on each axis. An axis on which the
    // segment has no extent gives 0.5, so a horizontal or vertical segment passes that test.
    const double tx = std::fabs(fx2 - fx1) <= kEpsilon ? 0.5 : (px - fx1) / (fx2 - fx1);
    const double ty = std::fabs(fy2 - fy1) <= kEpsilon ? 0.5 : (py - fy1) / (fy2 - fy1);
    // Eight pixels as a fraction of the length, cut off at both ends. From (0, 0) to (100, 0) the
    // body answers for tx from 0.08 to 0.92. Below 16 pixels the fraction exceeds 0.5, so the body
    // cannot be hit.
    const double tol = 8.0 / L;
    if (!(tx - tol >= 0 && ty - tol >= 0 && tx + tol <= 1 && ty + tol <= 1))
        return 0;
    // The distance to the infinite line through both ends. For (0, 0) to (100, 0) and the pointer
    // at (50, 3) it is 100 * 3 / 100 = 3, a hit. The cast drops the fraction, so 8.9 still counts
    // as 8.
    const double d = std::fabs((fy1 - fy2) * px + (fx2 - fx1) * py + (fx1 * fy2 - fy1 * fx2)) / L;
    return static_cast<int64_t>(d) <= 8 ? 3 : 0;
}

// Gives the segment's signed angle in degrees, from the x axis for direction 0 and from the y axis
// otherwise. The length must not be zero; AlignBoundLayer checks that before calling.
double AlignAngle(double dx, double dy, int direction)
{
    const double L = std::sqrt(dx * dx + dy * dy);
    if (direction == 0) {
        // acos covers 0 to 180 and the sign of dy supplies the rest: (1, 1) gives 45 and (1, -1)
        // gives -45. The clamp keeps a quotient that rounding pushed just past 1 from turning into
        // a NaN.
        const double s = dy < 0 ? -1.0 : 1.0;
        return s * std::acos(std::clamp(dx / L, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
    }
    // Measured from the y axis the sign runs the other way: (1, 1) gives -45 and (-1, 1) gives 45.
    const double s = dx < 0 ? 1.0 : -1.0;
    return s * std::acos(std::clamp(dy / L, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
}

// The table has the order of the dialog's unit list. An index outside it falls back to the first
// unit.
int UnitOfIndex(int index)
{
    static const int units[4] = {10001, 10002, 10003, kPixelUnit};
    return index >= 0 && index < 4 ? units[index] : units[0];
}

// Two length units convert directly. The pixel has no fixed length, so it goes through the pixel
// size, given in the projection's unit. With pixels of 2 by 1.5 and a target equal to the
// projection unit, 10 pixels become 10 * 2 = 20, and 20 converts back to 10.
double ConvertTypedLength(double value, int fromUnit, int toUnit, int projectionUnit, double pixelWidth,
                          double pixelHeight)
{
    if (fromUnit == toUnit)
        return value;
    if (fromUnit != kPixelUnit && toUnit != kPixelUnit)
        return CGeoInfo::TransformUnit(toUnit, fromUnit, value);
    // A typed length has no direction, so one side has to stand for the pixel, and the larger one
    // is taken.
    const double pixel = pixelWidth > pixelHeight ? pixelWidth : pixelHeight;
    if (fromUnit == kPixelUnit)
        return value * CGeoInfo::TransformUnit(toUnit, projectionUnit, pixel);
    return value / CGeoInfo::TransformUnit(fromUnit, projectionUnit, pixel);
}

double MeasureSegment(const SCALETURN_DATA& data, Ckor_Raster* raster, int unit)
{
    CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
    // Zero tells the caller that there is nothing to measure.
    if (!geo)
        return 0.0;
    double a[2], b[2];
    GetPoints(&data, a, b);
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double L = std::sqrt(dx * dx + dy * dy);
    if (L < kEpsilon)
        return 0.0;
    if (unit != kPixelUnit)
        return CGeoInfo::TransformUnit(unit, ProjectionUnitOf(geo), L);
    // Each axis is divided by its own pixel side before the root, which keeps oblong pixels right:
    // dx 30 and dy 80 with pixels of 10 by 20 give 3 and 4, so 5 pixels.
    const double u = dx / geo->pixelWidth, v = dy / geo->pixelHeight;
    return std::sqrt(u * u + v * v);
}

// Besides locating the settings, this name is how ScaleTurnMessage recognizes a property message
// about them, so both uses have to share it.
const char* ScaleTurnSection()
{
    return "Изображение\\Масштабирование и выравнивание";
}

void LoadScaleTurnSettings(Ckor_Attributes* settings, SCALETURN_DATA* data)
{
    // While a save is running, a load would overwrite the buffer with a mix of old and new items,
    // so it is refused.
    if (!settings || !data || data->saving == 1)
        return;
    ov::ResourceModuleScope scope(&Strings());
    StoreSettings(settings, data, nullptr, true);
}

void SaveScaleTurnSettings(Ckor_Attributes* settings, SCALETURN_DATA* data)
{
    if (!settings || !data)
        return;
    ov::ResourceModuleScope scope(&Strings());
    // Raised around the writes, so that property messages sent during them are not taken for an
    // outside change.
    data->saving = 1;
    StoreSettings(settings, data, nullptr, false);
    data->saving = 0;
}

SCALETURN_DATA* ScaleTurnData(CKOR* context)
{
    // The buffer belongs to the tool's registry record, which is found by its execute callback.
    // The result is null when the tool is not registered, and callers have to check for that.
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (!functions)
        return nullptr;
    const int index = functions->GetFuncIndex(ScaleTurnExecute);
    if (index < 0)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return static_cast<SCALETURN_DATA*>(record.dataBuffer);
}

// ---- the operations

bool ScaleBoundLayer(CKOR* context, SCALETURN_DATA* data)
{
    // The factor k is the wanted length over the drawn length, and the image is stretched about
    // the segment's first point, which keeps its place on the map. Resampling multiplies the pixel
    // count and keeps the pixel size; without it the pixels stay and their size is multiplied.
    ov::ResourceModuleScope scope(&Strings());
    Ckor_Layer* layer = data ? data->layer : nullptr;
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    CGeoInfo* G = raster ? raster->GetGeoInfoA() : nullptr;
    // Written as a negated comparison so that a NaN pixel size is refused too.
    if (!G || !(G->pixelWidth > 0) || !(G->pixelHeight > 0))
        return false;
    const int unit = UnitOfIndex(data->unitIndex);
    const double N = data->length;
    const int projectionUnit = ProjectionUnitOf(G);
    // The corners are pixel centres, so the count is one more than the steps between them: centres
    // at 0 and 990 with a pixel of 10 give 99 steps and 100 pixels. The 0.5 rounds to the nearest
    // step.
    int64_t W = static_cast<int64_t>(std::fabs(G->lowerRightX - G->upperLeftX) / G->pixelWidth + 0.5) + 1;
    int64_t H = static_cast<int64_t>(std::fabs(G->upperLeftY - G->lowerRightY) / G->pixelHeight + 0.5) + 1;
    double first[2], second[2];
    GetPoints(data, first, second);
    const double dx = second[0] - first[0], dy = second[1] - first[1];
    double k = 0.0;
    if (unit != kPixelUnit) {
        const double L = std::sqrt(dx * dx + dy * dy);
        // A length of 0 or less would collapse or mirror the image about the first point.
        if (L < kEpsilon || !(N >= kEpsilon))
            return false;
        // The wanted length is brought into the projection unit first, because the segment is in
        // map coordinates. A segment of 50 that should measure 100 gives k = 2.
        k = CGeoInfo::TransformUnit(projectionUnit, unit, N) / L;
    } else {
        // In pixels both lengths are counted on the current raster: 200 drawn pixels that should
        // be 100 give k = 0.5.
        const double u = dx / G->pixelWidth, v = dy / G->pixelHeight;
        const double Lp = std::sqrt(u * u + v * v);
        if (!(N >= kEpsilon) || Lp < kEpsilon)
            return false;
        k = N / Lp;
    }
    // Division by a very short segment can overflow to infinity, which has to be caught before the
    // history or the layer is touched.
    if (!std::isfinite(k) || !(k > 0))
        return false;
    Ckor_Document* document = data->document;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    int item = -1;
    // The undo entry is made before the change, while the state it has to bring back is still in
    // place.
    if (history && layers) {
        const int layerNumber = layers->GetLayerNum(layer->GetObjectA());
        const std::string name = Text(58);
        if (data->resample)
            item = history->AddItem(name.c_str(), 1, layerNumber, static_cast<COV_Object*>(layer), 1, &data->layerIndex,
                                    ModuleHandle(), 3011);
        else
            // The scaling changes the raster's own georeference: that is what undo restores.
            item = history->AddItem(name.c_str(), 1, layerNumber, static_cast<COV_Object*>(G), 1, nullptr,
                                    ModuleHandle(), 3011);
        // The document's georeference joins the same entry, so one undo step covers both.
        if (Ckor_HistoryItem* entry = item >= 0 ? history->GetItem(item) : nullptr)
            if (CGeoInfo* docGeo = document->GetDocGeoInfo())
                entry->AddAction(1, -1, static_cast<COV_Object*>(docGeo), nullptr);
    }
    if (data->resample) {
        // Copied as values because G is not used again after the resample until it has been
        // fetched anew. The old size serves to tell whether the raster really changed.
        const double pw = G->pixelWidth, ph = G->pixelHeight;
        const int64_t oldWidth = raster->GetWidth(), oldHeight = raster->GetHeight();
        Ckor_fncFunctions* functions = FunctionsOf(context);
        const int index = functions ? functions->GetFuncIndexByName("ImageSize") : -1;
        bool ran = false;
        if (index >= 0) {
            OV_FUNCTION_IDENTIFY record;
            std::memset(&record, 0, sizeof(record));
            if (functions->GetFunctionInfo(index, &record) == 1 && record.createArguments) {
                std::unique_ptr<Ckor_Arguments> made(record.createArguments(nullptr, 0));
                if (auto* args = dynamic_cast<Carg_IMAGESIZE_DATA*>(made.get())) {
                    // The function takes percentages, so k = 1.5 is passed as 150.
                    args->scaleX = args->scaleY = k * 100.0;
                    args->interpolation = data->interpolation;
                    args->keepGeoCoordinates = 1;
                    args->document = document;
                    args->layerIndex = data->layerIndex;
                    OV_PARAM run{};
                    run.arguments = args;
                    run.message = FNMSG_EXECUTE;
                    run.callMode = OV_CALL_PROGRAM;
                    ran = functions->DoFunction(index, &run, 0);
                }
            }
        }
        // The old raster object went with ReplaceLayer: take the layer and its georeference again.
        layer = LayerAt(document, data->layerIndex);
        data->layer = layer;
        raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        G = raster ? raster->GetGeoInfoA() : nullptr;
        // A factor so close to 1 that the size comes out the same also counts as not done.
        const bool changed = raster && (raster->GetWidth() != oldWidth || raster->GetHeight() != oldHeight);
        if (!ran || !G || !changed) {
            // A cancelled or failed resample keeps the raster as it was: nothing to undo.
            if (history && item >= 0)
                history->RemoveItem(item, 1, 1);
            return false;
        }
        // The size is read from the new raster rather than computed from k, so the lower-right
        // corner agrees with the pixels that exist.
        W = raster->GetWidth();
        H = raster->GetHeight();
        // The former pixel size is put back: k times as many pixels of the same size cover k times
        // the length on the map.
        G->pixelWidth = pw;
        G->pixelHeight = ph;
    } else {
        G->pixelWidth *= k;
        G->pixelHeight *= k;
    }
    // Moves the corner away from or towards the fixed point: with the first point at 100, the
    // corner at 40 and k = 2 it becomes (40 - 100) * 2 + 100 = -20.
    G->upperLeftX = (G->upperLeftX - first[0]) * k + first[0];
    G->upperLeftY = (G->upperLeftY - first[1]) * k + first[1];
    // Called after the corner and the pixel size are final, with the pixel counts of the raster as
    // it now stands.
    G->CheckLowerRight(W, H);
    if (document) {
        // Pixels per inch are the inverse of the pixel size in inches: 0.01 inch gives 100.
        const double x = 1.0 / CGeoInfo::TransformUnit(kInchUnit, projectionUnit, G->pixelWidth);
        const double y = 1.0 / CGeoInfo::TransformUnit(kInchUnit, projectionUnit, G->pixelHeight);
        document->SetPrintResolution(x, y, 0);
        if (auto* doc = dynamic_cast<COrvDoc*>(document))
            if (doc->GetInfo())
                doc->GetInfo()->ResetPixelSize(1, doc->GetLayers());
        document->UpdateDocSize(0, 0);
        document->RedrawViews(1, -1);
        document->SetModifiedFlag(1);
        if (data->view)
            data->view->FitZoom(1, 1, 1);
    }
    return true;
}

bool AlignBoundLayer(CKOR* context, SCALETURN_DATA* data, QWidget*)
{
    // The rotation itself is done by another registered function, which returns a new raster; this
    // code works out the angle, supplies the first point as centre and puts the result into the
    // layer's raster.
    ov::ResourceModuleScope scope(&Strings());
    Ckor_Layer* layer = data ? data->layer : nullptr;
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    if (!raster)
        return false;
    Ckor_fncFunctions* functions = FunctionsOf(context);
    const int index = functions ? functions->GetFuncIndexByName("FreeRotateCom") : -1;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    if (index < 0 || functions->GetFunctionInfo(index, &record) != 1 || !record.execute) {
        // The user has been told the reason here, so true is returned to keep the caller from
        // adding its general failure message.
        MessageBox(Text(68), true);
        return true;
    }
    double first[2], second[2];
    GetPoints(data, first, second);
    const double dx = second[0] - first[0], dy = second[1] - first[1];
    // Checked before AlignAngle, which divides by this length.
    if (std::sqrt(dx * dx + dy * dy) < kEpsilon)
        return false;
    std::unique_ptr<Ckor_Arguments> made(record.createArguments ? record.createArguments(context, 0) : nullptr);
    auto* args = dynamic_cast<ICarg_FreeRotate*>(made.get());
    // Leaves before the undo entry is made, so nothing has to be taken back.
    if (!args)
        return false;
    args->SetAngle(AlignAngle(dx, dy, data->direction));
    args->SetInterpolation(data->interpolation);
    args->SetSourceRaster(raster);
    args->SetCenter(first[0], first[1]);
    Ckor_Document* document = data->document;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    int item = -1;
    if (history && layers)
        item = history->AddItem(Text(59).c_str(), 1, layers->GetLayerNum(layer->GetObjectA()),
                                static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 3011);
    OV_PARAM run{};
    run.arguments = args;
    run.message = FNMSG_EXECUTE;
    bool turned = false;
    // An exception is turned into a plain failure so that the undo entry is still removed below.
    try {
        turned = record.execute(context, &run);
    } catch (...) {
        turned = false;
    }
    Ckor_Raster* result = turned ? args->GetResultRaster() : nullptr;
    // Once SetRaster has accepted the result, this function no longer deletes it.
    if (result && raster->SetRaster(result)) {
        if (document) {
            document->UpdateDocSize(0, 0);
            document->RedrawViews(1, -1);
            document->SetModifiedFlag(1);
        }
        return true;
    }
    // Reached when the rotation or the replacement failed: the result is disposed of here, and the
    // undo entry goes because the layer did not change.
    Ckor_Raster::DeleteRaster(result);
    if (history && item >= 0)
        history->RemoveItem(item, 1, 1);
    return false;
}

void RunScaleTurnOperation(CKOR* context, SCALETURN_DATA* data, QWidget* owner)
{
    ov::ResourceModuleScope scope(&Strings());
    Ckor_Document* document = data ? data->document : nullptr;
    if (!document || (data->operation != 0 && data->operation != 1))
        return;
    // Exclusive, as the layer's raster or georeference is replaced under it. When it cannot be
    // had, the run ends without a message.
    DocumentLock lock(document, kExclusiveLock, 0);
    if (!lock.Held())
        return;
    const bool done = data->operation == 0 ? ScaleBoundLayer(context, data) : AlignBoundLayer(context, data, owner);
    if (!done)
        MessageBox(Text(data->operation == 0 ? 61 : 62), true);
    // Released before the redraw and the message below, because receivers such as ScaleTurnMessage
    // take a use lock of their own.
    lock.Release();
    document->InvalidateViews(1, -1);
    // Sent after a failure as well, so listeners refresh whatever the outcome.
    if (Ckor_MainApp* app = AppOf(context))
        app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, data->layerIndex, 0, document);
}

// ---- callbacks

bool ScaleTurnExecute(CKOR* context, OV_PARAM* param)
{
    // Exceptions stop at the callback and come back as false instead of passing into the registry.
    try {
        SCALETURN_DATA* data = ScaleTurnData(context);
        if (!data)
            return false;
        // A call without parameters counts as a plain execute.
        const uint32_t message = param ? param->message : FNMSG_EXECUTE;
        Ckor_MainApp* app = AppOf(context);
        switch (message) {
        case FNMSG_LOAD_STATE:
            if (app)
                LoadScaleTurnSettings(app->GetAttributes(), data);
            // The dialog is reopened through the registry rather than directly, so the registry's
            // on state follows it.
            if (data->visibleAtStart == 1)
                if (Ckor_fncFunctions* functions = FunctionsOf(context))
                    functions->DoFunction(functions->GetFuncIndexByName("ScaleTurn"), nullptr, 0);
            return false;
        case FNMSG_APP_CLOSING:
            // Noted before either path saves the settings; it decides whether the next start opens
            // the dialog.
            data->visibleAtStart = data->dialog ? 1 : 0;
            if (!data->dialog) {
                if (app)
                    SaveScaleTurnSettings(app->GetAttributes(), data);
                return true;
            }
            CloseDialog(context, data);
            return true;
        case FNMSG_EXECUTE:
        case FNMSG_TOOL_DEACTIVATE: {
            // A run while the dialog is open closes it, so the same command works as a switch.
            if (data->dialog) {
                CloseDialog(context, data);
                return true;
            }
            if (message == FNMSG_TOOL_DEACTIVATE) {
                if (auto* frame = dynamic_cast<QWidget*>(FrameOf(context)))
                    frame->setFocus();
                return true;
            }
            // The registry has flipped the tool's state before this run: a run that switched the
            // tool off (its dialog just closed on the deactivation) opens nothing.
            Ckor_fncFunctions* functions = FunctionsOf(context);
            OV_FUNCTION_IDENTIFY record;
            std::memset(&record, 0, sizeof(record));
            const int own = OwnIndex(context);
            if (functions && own >= 0 && functions->GetFunctionInfo(own, &record) == 1 &&
                !(record.state & OV_STATE_ON))
                return true;
            return OpenDialog(context, data);
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

bool ScaleTurnEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        // While an operation holds the document exclusively the command is disabled.
        if (!document || document->IsLockDocument(kExclusiveLock))
            return false;
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = document->GetLayers();
        // The command needs an editable raster layer, not just an open document.
        const int index = layers ? layers->GetNumFirstEditLayer("RASTER") : -1;
        return index >= 0 && layers->GetLayer(index) != nullptr;
    } catch (...) {
        return false;
    }
}

void ScaleTurnMessage(CKOR* context, OV_PARAM* param)
{
    // The order of the stages matters: a document going away drops the binding, a running drag
    // takes its messages next, then a message with a view may rebind, and the dialog and a new
    // press come last.
    try {
        SCALETURN_DATA* data = ScaleTurnData(context);
        if (!context || !data || !param)
            return;
        const uint32_t message = param->message;
        if (message == 16 || message == 2 || message == FNMSG_DOCUMENT_DESTROYED) {
            // The drag is ended while its view pointer and document lock are still in place,
            // before the pointers are cleared.
            if (Drag().active && Drag().data == data)
                EndDrag(false);
            data->document = nullptr;
            data->layer = nullptr;
            data->view = nullptr;
            return;
        }
        if (DragMessage(param))
            return;
        if (message == 7) {
            COrvView* view = MessageView(context, param->object);
            if (!view)
                return;
            Ckor_Document* document = view->GetDocument();
            if (document)
                document->InvalidateViews(1, -2);
            // A view of another document moves the binding to that document and its active raster
            // layer.
            if (document != data->document) {
                data->document = document;
                DocumentLock lock(document, kUseLock, 0);
                if (!lock.Held())
                    return;
                Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
                const int active = layers ? layers->GetLayerActive("RASTER") : -1;
                Ckor_Layer* layer = LayerAt(document, active);
                // Without a raster layer the new document is let go again, and the check below
                // ends the handling.
                if (!layer || !Ckor_Layer::GetRaster(layer)) {
                    data->document = nullptr;
                    data->layer = nullptr;
                    return;
                }
                data->layer = layer;
                data->layerIndex = active;
            }
        }
        if (!data->document)
            return;
        DocumentLock lock(data->document, kUseLock, 0);
        if (!lock.Held())
            return;
        if (data->dialog) {
            if (message == ov::WM_MOUSEMOVE || message == ov::WM_SETCURSOR) {
                COrvView* view = MessageView(context, param->object);
                if (!view || !data->layer)
                    return;
                int x = 0, y = 0;
                if (message == ov::WM_MOUSEMOVE) {
                    x = MessageX(param->lParam);
                    y = MessageY(param->lParam);
                } else {
                    QWidget* window = view->GetHWND();
                    if (!window)
                        return;
                    // This message is handled without pointer coordinates, so the position is read
                    // from the screen and mapped into the view.
                    const QPoint p = window->mapFromGlobal(QCursor::pos());
                    x = p.x();
                    y = p.y();
                }
                SetHitCursor(view, HitAt(view, data, x, y));
                return;
            }
            if (message == FNMSG_TOOL_DEACTIVATE) {
                // A deactivation meant for another function is ignored. The lock is released first
                // because closing the dialog runs through the registry and redraws the document.
                if (param->wParam == OwnIndex(context)) {
                    lock.Release();
                    data->dialog->reject();
                }
                return;
            }
            if (message == FNMSG_LAYER_PROPERTY) {
                const char* section = reinterpret_cast<const char*>(param->wParam);
                if (section && std::strcmp(section, ScaleTurnSection()) == 0) {
                    // The message echoes the tool's own save, and the buffer already holds those
                    // values.
                    if (data->saving == 1)
                        return;
                    if (Ckor_MainApp* app = AppOf(context))
                        LoadScaleTurnSettings(app->GetAttributes(), data);
                    // The settings were changed elsewhere, so the controls are brought into line
                    // with the reloaded buffer.
                    data->dialog->FillFromBuffer();
                    return;
                }
            }
            data->dialog->OnToolMessage(message, param->object);
        }
        if (message == ov::WM_LBUTTONDOWN && data->layer)
            if (COrvView* view = MessageView(context, param->object)) {
                // StartDrag takes its own use lock and keeps it for the whole drag, so this one is
                // given up first.
                lock.Release();
                StartDrag(context, data, view, MessageX(param->lParam), MessageY(param->lParam));
            }
    } catch (...) {
    }
}

// Runs with the buffer registered by RegisterSegment and draws nothing without a bound raster
// layer.
void ScaleTurnOverlay(Ckor_View* view, Ckor_MemoryDC* screen, void* user)
{
    auto* data = static_cast<SCALETURN_DATA*>(user);
    auto* map = dynamic_cast<COrvView*>(view);
    Ckor_Layer* layer = data ? data->layer : nullptr;
    if (!map || !screen || !layer || !Ckor_Layer::GetRaster(layer))
        return;
    double a[2], b[2];
    // A private copy of both ends, so the tool may move them while this drawing goes on.
    GetPoints(data, a, b);
    const COV_Point64 p1 = MapToClient(map, a), p2 = MapToClient(map, b);
    // Ends on the same pixel draw nothing, which also covers a segment that has just been started.
    if (p1.x == p2.x && p1.y == p2.y)
        return;
    COV_Graphics* g = screen->GetGraphics();
    if (!g || !g->isActive())
        return;
    // Stays 0, black, when a link in the chain to the active colour is missing.
    uint32_t colour = 0;
    CKOR* kor = screen->GetKor();
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* colours = variables ? variables->GetColorsManager() : nullptr;
    if (Ckor_ColorItem* active = colours ? colours->GetActiveColor() : nullptr)
        colour = active->GetRGB(nullptr);
    DrawSegment(g, ov::ToQColor(colour), QPointF(static_cast<double>(p1.x), static_cast<double>(p1.y)),
                QPointF(static_cast<double>(p2.x), static_cast<double>(p2.y)));
}

}  // namespace imagefx
