/*
 * Serves the main frame's callers from whichever thread they run on: message bar texts, lookup of
 * views and documents, delivery of function messages to open documents, and the standard cursor. A
 * member that marshals first asks MarshalBlock; when a block comes back, it sends a call number
 * with the addresses of its arguments and returns what the call wrote into a local. Otherwise it
 * works in place, usually with the module recorded at construction made current. No list of
 * documents or views is kept here: lookups ask the application again, so pointers are checked
 * against what is open now.
 */
#include "context/MainFrame.h"

#include <QCursor>
#include <QImage>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "context/View.h"

// Both time marks start at the present tick, so the first interval measured from them counts from
// construction and not from zero.
Ckor_MainFrame::Ckor_MainFrame()
    : m_moduleState(ov::CurrentResourceModule())
    , m_lastRepaint(ov::TickCountMs())
    , m_lastCancelPoll(ov::TickCountMs())
{
}

Ckor_MainFrame::~Ckor_MainFrame()
{
    // A progress operation still running on another thread finishes first.
    std::lock_guard<std::mutex> lock(m_progressLock);
    // Called with the lock still held, so nothing guarded by m_progressLock can start between the
    // wait and this stop.
    RunProgressClock(false);
}

CKOR* Ckor_MainFrame::GetKor()
{
    Ckor_MainApp* app = GetApp();
    return app ? app->GetKor() : nullptr;
}

namespace {

// Null means "run it here": there is no application, it has no request block, or MustMarshal sees
// no need. Callers therefore need one test only.
ORV_REQUEST* MarshalBlock(Ckor_MainFrame* frame)
{
    Ckor_MainApp* app = frame->GetApp();
    ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr;
    return MustMarshal(block) ? block : nullptr;
}

// The open documents in the application's order, listed in one look. The usual few stay on the
// stack: the mouse messages list them at every move.
class OpenDocuments {
public:
    explicit OpenDocuments(Ckor_MainApp* app)
    {
        m_count = app->ListDocuments(m_onStack, kOnStack);
        // ListDocuments answers how many documents there are, even beyond the capacity. With 17
        // open, the first call fills 16 slots and answers 17, so the vector gets 17 places and the
        // list is taken again.
        if (m_count > kOnStack) {
            m_more.resize(m_count);
            // The list may have grown since the first call; the smaller number keeps end() within
            // the places allocated.
            m_count = std::min(m_count, app->ListDocuments(m_more.data(), m_count));
        }
    }
    Ckor_Document* const* begin() const { return m_count <= kOnStack ? m_onStack : m_more.data(); }
    Ckor_Document* const* end() const { return begin() + m_count; }
    // Compares addresses and never follows the pointer, so it may be asked about a document that
    // has already been destroyed.
    bool Holds(const Ckor_Document* document) const { return std::find(begin(), end(), document) != end(); }

private:
    static constexpr size_t kOnStack = 16;
    Ckor_Document* m_onStack[kOnStack];
    std::vector<Ckor_Document*> m_more;
    size_t m_count = 0;
};

}  // namespace

std::string Ckor_MainFrame::GetMessageBarText(int pane)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        std::string result;
        // The addresses of locals are handed over and the result is read on the next line, so the
        // call must have finished when it returns. The other marshalled members rely on the same.
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT, &pane);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    return HasMessageBar() ? PaneText(pane) : std::string();
}

std::string Ckor_MainFrame::SetMessageBarText(const std::string& text, int pane)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        std::string result;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT, &text, &pane);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    if (!HasMessageBar())
        return {};
    // Read before the new text goes in, because the old one is the answer. A frame without a
    // message bar also answers an empty string, so the two cases look alike.
    std::string previous = PaneText(pane);
    SetPaneText(pane, text);
    return previous;
}

// The pointer holds until the same thread calls this form again, which overwrites the buffer. Null
// comes back only when no marshalling is needed and there is no message bar; a marshalled call
// gives an empty string instead.
const char* Ckor_MainFrame::SetMessageBarText(const char* text, int pane, int update)
{
    // One buffer per calling thread keeps the answer valid without a lock.
    thread_local std::string previous;
    const bool marshalled = MarshalBlock(this) != nullptr;
    if (!HasMessageBar() && !marshalled)
        return nullptr;
    // Deferring is possible only in place. A marshalled call ignores `update` and takes the
    // immediate string form below.
    if (!update && !marshalled) {
        ov::ResourceModuleScope scope(m_moduleState);
        previous = PaneText(pane);
        SetPaneTextDeferred(pane, text ? text : "");
        return previous.c_str();
    }
    previous = SetMessageBarText(std::string(text ? text : ""), pane);
    return previous.c_str();
}

void Ckor_MainFrame::SetMessageBarTextDeferred(const char* text, int pane)
{
    // From a thread that must marshal, the text is set at once through the string form, and the
    // old text it returns is dropped.
    if (MarshalBlock(this)) {
        SetMessageBarText(std::string(text ? text : ""), pane);
        return;
    }
    if (!HasMessageBar())
        return;
    ov::ResourceModuleScope scope(m_moduleState);
    SetPaneTextDeferred(pane, text ? text : "");
}

// The order of the tests matters: the cast gives null when there is no application object or only
// one without a GUI, so its thread is asked for only when it exists.
int Ckor_MainFrame::GetLogPixelsY() const
{
    // Screens are the user-interface thread's to ask; a worker gets the common default.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            // Keeps the rounded value positive and well inside int, and a NaN fails both
            // comparisons. 143.6 gives 144.
            if (dpi >= 1.0 && dpi < 10000.0)
                return static_cast<int>(std::lround(dpi));
        }
    }
    return 96;
}

// --- Documents and views ---

namespace {

template <class F>
Ckor_View* FindView(Ckor_MainApp* app, F match)
{
    if (!app)
        return nullptr;
    // Goes by document order, then view index, and the first match wins. GetNextDocument answers
    // the last document for one that is no longer open, so `match` must not close documents or the
    // walk would skip some.
    for (Ckor_Document* document = app->GetFirstDocument(); document; document = app->GetNextDocument(document)) {
        const int n = document->GetNumViews(-1);
        for (int i = 0; i < n; ++i)
            if (Ckor_View* view = document->GetView(-1, i); view && match(view))
                return view;
    }
    return nullptr;
}

}  // namespace

Ckor_View* Ckor_MainFrame::GetViewFromHandle(QWidget* window)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        Ckor_View* result = nullptr;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_GET_VIEW_FROM_HANDLE, &window);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    if (!window)
        return nullptr;
    return FindView(GetApp(), [window](Ckor_View* v) { return v->GetHWND() == window; });
}

int Ckor_MainFrame::IsView(Ckor_View* view)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        int result = 0;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_IS_VIEW, &view);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    if (!view || !HasFrameWindow())
        return 0;
    // Only the address is compared, so a pointer to a view that is already gone may be asked
    // about.
    return FindView(GetApp(), [view](Ckor_View* v) { return v == view; }) ? 1 : 0;
}

int Ckor_MainFrame::IsDocument(Ckor_Document* document)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        int result = 0;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_IS_DOCUMENT, &document);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    Ckor_MainApp* app = GetApp();
    if (!document || !app || !HasFrameWindow())
        return 0;
    // As in IsView, `document` is compared and never followed.
    for (Ckor_Document* d = app->GetFirstDocument(); d; d = app->GetNextDocument(d))
        if (d == document)
            return 1;
    return 0;
}

Ckor_View* Ckor_MainFrame::GetActiveView(int kind)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        Ckor_View* result = nullptr;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_GET_ACTIVE_VIEW, &kind);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    QWidget* window = ActiveChildWindow();
    Ckor_View* view = window ? GetViewFromHandle(window) : nullptr;
    if (!view)
        return nullptr;
    // `kind` filters the active view and does not search for another: with a view of type 6
    // active, asking for 4 gives null even if a view of type 4 is open elsewhere. -1 accepts any
    // type.
    return kind == -1 || view->GetObjectType() == kind ? view : nullptr;
}

Ckor_Document* Ckor_MainFrame::GetActiveDocument()
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        Ckor_Document* result = nullptr;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_GET_ACTIVE_DOCUMENT);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    Ckor_MainApp* app = GetApp();
    if (!app || !HasFrameWindow())
        return nullptr;
    if (QWidget* window = ActiveChildWindow())
        if (Ckor_View* view = GetViewFromHandle(window))
            if (Ckor_Document* document = view->GetDocument())
                return document;
    // Reached when no child window is active or the active one leads to no document. A non-null
    // answer thus does not prove that the document is the active one; null means none is open.
    return app->GetFirstDocument();
}

void Ckor_MainFrame::SetActiveView(Ckor_View* view)
{
    if (view)
        if (QWidget* window = view->GetHWND())
            ActivateChildWindow(window);
}

void Ckor_MainFrame::InitialView(QWidget* window)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        CallInMainThreadArgs(*block, this, nullptr, ORV_CALL_FRAME_INITIAL_VIEW, &window);
        return;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    // A null window stands for the active view, whatever its type; the type is tested next.
    Ckor_View* view = window ? GetViewFromHandle(window) : GetActiveView(-1);
    if (!view || view->GetObjectType() != 4)
        return;
    view->FitZoom(1, 1, 1);
    // Added after the fit, so the entry is made with the new zoom already in place.
    if (Ckor_ViewHistory* history = view->GetViewHistory())
        history->Add();
}

void Ckor_MainFrame::EnableDlgControls(QWidget* dialog, int enable)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        CallInMainThreadArgs(*block, this, nullptr, ORV_CALL_FRAME_ENABLE_DLG_CONTROLS, &dialog, &enable);
        return;
    }
    if (!dialog)
        return;
    // Direct children only: a group's own controls follow their group.
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(enable != 0);
}

void Ckor_MainFrame::SendMessageToDocuments(void* object, uint32_t message, intptr_t w1, intptr_t w2)
{
    if (ORV_REQUEST* block = MarshalBlock(this)) {
        CallInMainThreadArgs(*block, this, nullptr, ORV_CALL_FRAME_SEND_MESSAGE_TO_DOCUMENTS, &object, &message,
                             &w1, &w2);
        return;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    Ckor_MainApp* app = GetApp();
    // Without an application, a function registry or a first command the message is dropped
    // entirely, including the settings step at the end.
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    // Only whether the registry holds a command: the full record of one costs its texts'
    // conversions, at every message.
    if (!functions || functions->GetFunctionIDByIndex(0) == -1)
        return;
    // Taken first: a document may close when its lock is given back.
    const OpenDocuments documents(app);
    // A handler may close other documents. If A's handler closes B in the list A, B, C, the fresh
    // listing no longer holds B, which is skipped before its pointer is followed, and C still gets
    // the message. A document opened meanwhile is not in the list and misses this message.
    for (Ckor_Document* document : documents) {
        // Still open when its turn comes.
        if (!OpenDocuments(app).Holds(document))
            continue;
        // A document that refuses the lock misses the message; it is not tried again. Each lock
        // granted is given back right after the handler.
        if (!document->LockDocument(2, nullptr, -1, 0))
            continue;
        document->OnFunctionMessage(object, message, w1, w2);
        document->UnlockDocument(2, nullptr, -1);
    }
    // For this message w1 and w2 carry pointers to the section and item names, so the sender must
    // keep both strings alive until the call returns. The frame reacts after the documents have
    // had their turn.
    if (message == FNMSG_LAYER_PROPERTY) {
        const char* section = reinterpret_cast<const char*>(w1);
        const char* item = reinterpret_cast<const char*>(w2);
        OnSettingChanged(section ? section : "", item ? item : "");
    }
}

// Answers 1 whether or not the item concerned the frame; only the two progress items cause a
// reread.
int Ckor_MainFrame::OnSettingChanged(const std::string& section, const std::string& item)
{
    if (section == "Общие" && (item == "Тип индикатора процесса" || item == "Задержка диалога"))
        ReadProgressSettings();
    return 1;
}

QCursor Ckor_MainFrame::GetStandardCursor() const
{
    // The arrow is made only when asked for: frames of programs without a GUI application
    // (tests, tools) must not make cursors.
    return m_standardCursor ? *m_standardCursor : QCursor(Qt::ArrowCursor);
}

void Ckor_MainFrame::SetStandardCursor(const QCursor& cursor)
{
    m_standardCursor = std::make_unique<QCursor>(cursor);
}

// Dropping the stored cursor is the whole restoration: GetStandardCursor falls back to the arrow
// from then on.
void Ckor_MainFrame::RestoreStandardCursor()
{
    m_standardCursor.reset();
}

// This member and the four after it use no argument and change no state. Their answers are 0 or a
// null QImage, so a caller must cope with an empty picture.
int Ckor_MainFrame::CreateToolBar(ov::ResourceModule*, QToolBar*, const char*, int, int, unsigned int, const QPoint&)
{
    return 0;
}
void Ckor_MainFrame::RemoveToolBar(QToolBar*) {}
int Ckor_MainFrame::LoadState(QToolBar*) { return 0; }
int Ckor_MainFrame::SaveState(QToolBar*) { return 0; }
QImage Ckor_MainFrame::LoadResourceBitmap(ov::ResourceModule*, unsigned int, long, long) { return {}; }
void Ckor_MainFrame::SetCmdImage(unsigned int, ov::ResourceModule*, unsigned int) {}
