/*
 * Finds the objects the view commands act on and wraps the window and lock handling they share.
 * Lookups run from the context to the frame, then to the active document and its map views, and
 * each step passes null on, so callers need to test only the final result. A view that arrives as
 * a bare address in a message is first matched against the views of the open documents and used
 * only after a match. Window helpers work on the MDI sub-window around a view, and DocumentLock
 * ties a document lock to a scope.
 */
#include "DocInfoCommon.h"

#include <dlfcn.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRect>
#include <QWidget>

#include <cstring>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "document/OrvDoc.h"
#include "view/OrvView.h"

namespace docinfo {

Ckor_MainApp* AppOf(CKOR* context)
{
    return context ? context->GetApp() : nullptr;
}

Ckor_MainFrame* FrameOf(CKOR* context)
{
    if (!context)
        return nullptr;
    // The context's own frame wins; the application's frame is the fallback when the context has
    // none.
    if (Ckor_MainFrame* frame = context->GetMainFrame())
        return frame;
    Ckor_MainApp* app = context->GetApp();
    return app ? app->GetMainFrame() : nullptr;
}

Ckor_Document* ActiveDocument(CKOR* context)
{
    Ckor_MainFrame* frame = FrameOf(context);
    return frame ? frame->GetActiveDocument() : nullptr;
}

COrvView* AsMapView(Ckor_View* view)
{
    // Both the reported kind and the real class must agree, so a view that claims kind 4 but is no
    // COrvView gives null instead of a bad pointer.
    return view && view->GetObjectType() == kMapViewKind ? dynamic_cast<COrvView*>(view) : nullptr;
}

COrvDoc* AsOrvDoc(Ckor_Document* document)
{
    return dynamic_cast<COrvDoc*>(document);
}

std::vector<COrvView*> MapViews(Ckor_Document* document)
{
    std::vector<COrvView*> views;
    if (!document)
        return views;
    const int n = document->GetNumViews(-1);
    for (int i = 0; i < n; ++i)
        if (COrvView* view = AsMapView(document->GetView(-1, i)))
            views.push_back(view);
    return views;
}

// Tries the frame's active map view first, but accepts it only if it shows this very document,
// because the caller may ask about a document that is not in front. The fallback skips preview
// windows; a document with nothing but previews gives null.
COrvView* DocumentActiveView(CKOR* context, Ckor_Document* document)
{
    if (!document)
        return nullptr;
    if (Ckor_MainFrame* frame = FrameOf(context))
        if (COrvView* view = AsMapView(frame->GetActiveView(kMapViewKind)); view && view->GetDocument() == document)
            return view;
    for (COrvView* view : MapViews(document))
        if (!view->IsWindowPreview())
            return view;
    return nullptr;
}

COrvView* FirstDocumentView(Ckor_Document* document)
{
    for (COrvView* view : MapViews(document))
        if (!view->IsWindowPreview())
            return view;
    return nullptr;
}

Ckor_View* LiveView(CKOR* context, const void* object)
{
    Ckor_MainApp* app = AppOf(context);
    if (!app || !object)
        return nullptr;
    // Only addresses are compared here and object is never dereferenced, so a stale pointer to a
    // closed view is harmless and just yields null.
    for (Ckor_Document* document = app->GetFirstDocument(); document; document = app->GetNextDocument(document)) {
        const int n = document->GetNumViews(-1);
        for (int i = 0; i < n; ++i)
            if (Ckor_View* view = document->GetView(-1, i); view && static_cast<const void*>(view) == object)
                return view;
    }
    return nullptr;
}

int ViewKind(CKOR* context, const void* object)
{
    Ckor_View* view = LiveView(context, object);
    return view ? view->GetObjectType() : 0;
}

// A call without a parameter block counts as a run, so callers must still test param before
// reading its fields.
bool IsRun(const OV_PARAM* param)
{
    return !param || param->message == FNMSG_EXECUTE;
}

COrvView* TargetView(CKOR* context, const OV_PARAM* param)
{
    // A nonzero word is binding: if it names a closed view or one of another kind the result is
    // null, with no fallback to the active view, so a command can't act on a window the sender did
    // not mean.
    if (param && param->wParam) {
        const void* object = reinterpret_cast<const void*>(param->wParam);
        return ViewKind(context, object) == kMapViewKind ? AsMapView(LiveView(context, object)) : nullptr;
    }
    return DocumentActiveView(context, ActiveDocument(context));
}

bool ActiveDocumentRule(CKOR* context, CCmdUI*)
{
    return ActiveDocument(context) != nullptr;
}

bool ActiveViewRule(CKOR* context, CCmdUI*)
{
    return DocumentActiveView(context, ActiveDocument(context)) != nullptr;
}

bool EditLayerRule(CKOR* context, CCmdUI*)
{
    Ckor_Document* document = ActiveDocument(context);
    // A null document gives a lock that is not held, so this one test covers both "no document"
    // and "lock refused" before document is dereferenced. The lock is given back when the rule
    // returns.
    DocumentLock lock(document, kUseLock);
    if (!lock.Held())
        return false;
    Ckor_Layers* layers = document->GetLayers();
    // Layer numbers start at 0 and a negative one means no layer is being edited.
    return layers && layers->GetNumFirstEditLayer() >= 0;
}

bool AlwaysEnabled(CKOR*, CCmdUI*)
{
    return true;
}

namespace {

// A template because execute callbacks return bool and message hooks return void; the two
// CommandBuffer overloads pass either kind to the matching GetFuncIndex. Null comes back when the
// callback isn't registered or its record can't be read.
template <class Callback>
void* BufferOf(CKOR* context, Callback callback)
{
    Ckor_MainApp* app = AppOf(context);
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    if (!functions)
        return nullptr;
    const int index = functions->GetFuncIndex(callback);
    if (index < 0)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    // Cleared first so that no field holds stack garbage when GetFunctionInfo fills the record.
    std::memset(&record, 0, sizeof(record));
    if (functions->GetFunctionInfo(index, &record) != 1)
        return nullptr;
    return record.dataBuffer;
}

}  // namespace

void* CommandBuffer(CKOR* context, bool (*callback)(CKOR*, OV_PARAM*))
{
    return BufferOf(context, callback);
}

void* CommandBuffer(CKOR* context, void (*callback)(CKOR*, OV_PARAM*))
{
    return BufferOf(context, callback);
}

QMdiSubWindow* ViewFrame(Ckor_View* view)
{
    QWidget* window = view ? view->GetHWND() : nullptr;
    // Starts at the view's own window and climbs the parents, since the view is nested inside its
    // sub-window at a depth this code does not assume.
    for (QWidget* w = window; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

bool GetViewWindowRect(Ckor_View* view, QRect* rect)
{
    QMdiSubWindow* frame = ViewFrame(view);
    if (!frame)
        return false;
    *rect = frame->geometry();
    return true;
}

void MoveViewWindow(Ckor_View* view, int x, int y, int width, int height)
{
    if (QMdiSubWindow* frame = ViewFrame(view)) {
        // A maximised or minimised sub-window must return to its normal state first, otherwise the
        // new geometry would clash with that state.
        if (frame->isMaximized() || frame->isMinimized())
            frame->showNormal();
        frame->setGeometry(x, y, width, height);
    }
}

bool GetFrameClientRect(CKOR* context, QRect* rect)
{
    Ckor_MainFrame* frame = FrameOf(context);
    auto* window = dynamic_cast<QWidget*>(frame);
    if (!window)
        return false;
    // Sub-windows are children of the area's viewport, so a rectangle at (0, 0) with the
    // viewport's size uses the same coordinates as GetViewWindowRect. An 800 by 600 viewport gives
    // right = 799 and bottom = 599, as QRect counts inclusively.
    QMdiArea* area = window->findChild<QMdiArea*>();
    if (!area)
        return false;
    *rect = QRect(QPoint(0, 0), area->viewport()->size());
    return true;
}

void RestoreIfMaximised(Ckor_View* view)
{
    if (QMdiSubWindow* frame = ViewFrame(view); frame && frame->isMaximized())
        frame->showNormal();
}

// Asks the dynamic loader which loaded module contains a static variable of this function and
// returns that module's base address. If the query fails, the variable's own address serves as a
// non-null value that stays the same for the whole run.
void* ModuleHandle()
{
    static int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) && info.dli_fbase)
        return info.dli_fbase;
    return &anchor;
}

DocumentLock::DocumentLock(Ckor_Document* document, int kind)
    : m_document(document)
    , m_kind(kind)
{
    m_held = document && document->LockDocument(kind, nullptr, -1, 0) != 0;
}

DocumentLock::~DocumentLock()
{
    Release();
}

// Clearing m_held makes a second call do nothing, so an early Release followed by the destructor
// unlocks once. The kind given to the unlock must be the one that was locked.
void DocumentLock::Release()
{
    if (m_held)
        m_document->UnlockDocument(m_kind, nullptr, -1);
    m_held = false;
}

}  // namespace docinfo
