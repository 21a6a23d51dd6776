/*
 * Shows a file or a caller's document, scaled to fit, in one map view that is created hidden under
 * a parent widget. Loading a file, attaching a document and closing are run on the user-interface
 * thread, while fitting and the small setters run on the calling one. The shown document is either
 * the caller's or the preview's own, and comparing the two pointers decides whether letting go
 * only detaches the view or also closes the document. Create must come first: without a view,
 * showing and fitting do nothing.
 */
#include "view/Preview.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScrollBar>

#include <algorithm>

#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "view/OrvView.h"
#include "view/ViewDoc.h"

namespace {

// Runs `body` on the user-interface thread and waits for it.
template <class F>
auto OnUiThread(QObject* context, F body) -> decltype(body())
{
    // A blocking queued call made from the receiver's own thread would deadlock, and without a
    // context there is no receiver to queue to, so both cases run the body directly.
    if (ov::IsUserInterfaceThread() || !context)
        return body();
    // The lambda can refer to this stack frame because the blocking connection returns only after
    // the body has run.
    decltype(body()) result{};
    QMetaObject::invokeMethod(context, [&] { result = body(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

// CPreview's methods hide these non-virtual ones, so the cast is what reaches them; without it
// PreviewDoc and FitInView would call themselves. The object must therefore really be a CPreview.
int Ckor_Preview::PreviewFile(const char* path) { return static_cast<CPreview*>(this)->PreviewFile(path, -1); }
void Ckor_Preview::PreviewDoc(Ckor_Document* document) { static_cast<CPreview*>(this)->PreviewDoc(document); }
int Ckor_Preview::FitInView() { return static_cast<CPreview*>(this)->FitInView(); }

void Ckor_Preview::ShowScrollBar(int show)
{
    COrvView* view = static_cast<CPreview*>(this)->GetView();
    if (!view)
        return;
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    view->setHorizontalScrollBarPolicy(policy);
    view->setVerticalScrollBarPolicy(policy);
}

QWidget* Ckor_Preview::GetHWnd()
{
    COrvView* view = static_cast<CPreview*>(this)->GetView();
    return view ? view->GetHWND() : nullptr;
}

Ckor_View* Ckor_Preview::GetView() { return static_cast<CPreview*>(this)->GetView(); }

Ckor_Document* Ckor_Preview::GetDocument() { return static_cast<CPreview*>(this)->GetShownDocument(); }

void Ckor_Preview::EnableWindow(int enable)
{
    if (COrvView* view = static_cast<CPreview*>(this)->GetView())
        view->setEnabled(enable != 0);
}

CPreview::CPreview(Ckor_MainApp* app)
    : m_app(app)
{
}

CPreview::~CPreview()
{
    // With a document shown, Close releases only the document, so the view is still there to
    // delete; otherwise the pointer is already null and the delete does nothing.
    Close();
    delete m_view;
    m_view = nullptr;
    CloseOwnDocument();
}

void CPreview::Create(QWidget* parent, const ov::RECT& rect)
{
    m_parent = parent;
    if (!m_view) {
        m_view = new COrvView(m_app, parent);
        m_view->hide();
        m_view->setObjectName("CPreview");
        m_view->setProperty("controlId", 4096);
        m_view->SetTitleUpdate(0);
        m_view->EnableMessages(false);
        m_view->SetParentPreview(this);
    }
    // Right and bottom are exclusive: {10, 20, 210, 120} gives a view of 200 by 100 at (10, 20). A
    // repeated call keeps the view and only places it again.
    m_view->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CPreview::Detach()
{
    if (m_view && m_document)
        m_view->SetDocument(nullptr);
    m_document = nullptr;
}

void CPreview::CloseOwnDocument()
{
    if (!m_own)
        return;
    // The view has to leave the document before it closes, or it would still refer to a closed
    // one.
    if (m_document == m_own)
        Detach();
    CViewDoc* own = m_own;
    m_own = nullptr;
    // The document goes with its file readers and swap file.
    own->CloseDocument();
}

int CPreview::PreviewFile(const char* path, int object)
{
    return OnUiThread(m_view, [&]() -> int {
        if (!m_view)
            return 0;
        // A document attached by PreviewDoc stays the caller's: the file goes into our own.
        if (m_document && m_document != m_own)
            Detach();
        // Built for the first file and reused by the next ones, which clear it and read into it
        // again.
        if (!m_own) {
            m_own = new CViewDoc(m_app ? m_app->GetKor() : nullptr);
            m_own->History().SetMaxSize(0);
            m_own->SetParentPreview(this);
            m_own->OnNewDocument();
            m_own->SetPreviewDocument(1);
        }
        if (m_document != m_own) {
            m_document = m_own;
            m_view->SetDocument(m_own);
        }
        if (!m_own->LockDocument(4, nullptr, -1, 0)) {
            m_view->hide();
            return 0;
        }
        m_own->ClearDocument(0);
        // A null or empty path skips the read and shows an empty document with result 1. A failed
        // read clears whatever had been read, and each exit past the lock releases it.
        if (path && *path && !m_own->ReadFile(path, object)) {
            m_own->ClearDocument(0);
            m_own->UnlockDocument(4, nullptr, -1);
            m_view->hide();
            return 0;
        }
        m_own->UnlockDocument(4, nullptr, -1);
        if (!path || !*path) {
            m_view->setUpdatesEnabled(false);
            m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            m_view->setUpdatesEnabled(true);
            m_view->InvalidateView(nullptr, 0, -1);
        } else {
            FitInView();
        }
        m_view->show();
        return 1;
    });
}

void CPreview::PreviewDoc(Ckor_Document* document)
{
    OnUiThread(m_view, [&]() -> int {
        if (!m_view)
            return 0;
        // Attaching the document already shown only fits it again. Null lets go of the current one
        // and hides the view.
        if (document != m_document) {
            if (m_document == m_own)
                CloseOwnDocument();
            else
                Detach();
            m_document = document;
            if (document) {
                m_view->setEnabled(true);
                m_view->SetDocument(document);
                m_view->show();
            } else {
                m_view->hide();
            }
        }
        FitInView();
        return 0;
    });
}

int CPreview::FitInView()
{
    if (!m_view || !m_document)
        return 0;
    // Leaves a margin of 5 pixels on each side and never enlarges: a 210 by 110 view leaves 200 by
    // 100, so a 400 by 400 document gets min(0.5, 0.25, 1) = 0.25.
    const QRect r = m_view->rect().adjusted(5, 5, -5, -5);
    int64_t dw = 0;
    int64_t dh = 0;
    m_view->DocumentSize(&dw, &dh);
    if (dw <= 0 || dh <= 0)
        return 0;
    const double zoom = std::min({static_cast<double>(r.width()) / dw, static_cast<double>(r.height()) / dh, 1.0});
    if (zoom != m_view->GetZoom())
        m_view->SetZoom(zoom, 0);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->InvalidateView(nullptr, 0, -1);
    return 0;
}

void CPreview::Close()
{
    // While a document is shown, a call releases it and keeps the view for reuse; a call with no
    // document deletes the view.
    OnUiThread(m_view, [&]() -> int {
        if (m_document) {
            if (m_document == m_own)
                CloseOwnDocument();
            else
                Detach();
        } else if (m_view) {
            delete m_view;
            m_view = nullptr;
        }
        return 0;
    });
}

namespace ov {

Ckor_Preview* CreatePreview(Ckor_MainApp* app, QWidget* parent, const ov::RECT& rect)
{
    auto* preview = new CPreview(app);
    preview->Create(parent, rect);
    return preview;
}

void DeletePreview(Ckor_Preview* preview)
{
    // The base destructor is protected, so the delete has to go through CPreview.
    delete static_cast<CPreview*>(preview);
}

}  // namespace ov
