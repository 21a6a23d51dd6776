#include "shell/ChildFrame.h"

#include <QCloseEvent>
#include <QEvent>
#include <QResizeEvent>

#include "context/Document.h"
#include "document/OrvDoc.h"
#include "shell/AppMessageFilter.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "view/OrvView.h"

namespace {

// What the frame takes no part in while a capture window is set: the input the application's
// filter drops, and the request to close it. Paint, cursor and everything else pass.
bool IsBlockedWhileCaptured(const QEvent* e)
{
    return ov::IsCapturedInput(e) || e->type() == QEvent::Close;
}

// The views of the document that are windows of their own. A pane's preview follows the active
// document without being one of its windows: it neither keeps the document open nor spares a
// closing window the question to save.
int WindowViewsOf(Ckor_Document* document)
{
    int windows = 0;
    const int n = document->GetNumViews(-1);
    for (int i = 0; i < n; ++i) {
        auto* view = dynamic_cast<COrvView*>(document->GetView(-1, i));
        if (!view || !view->IsWindowPreview())
            ++windows;
    }
    return windows;
}

}  // namespace

CChildFrame::CChildFrame(COrvApp* app, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_app(app)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

CChildFrame::~CChildFrame()
{
    // The view goes while this is still a child frame: its farewell reaches the plug-ins, which
    // may ask the main frame for the active child, and that may be this very window.
    delete widget();
    if (CDocTemplate* documents = m_app ? m_app->GetDocTemplate() : nullptr)
        documents->ForgetFrame(this);
}

COrvView* CChildFrame::GetView() const
{
    return dynamic_cast<COrvView*>(widget());
}

Ckor_Document* CChildFrame::GetDocument() const
{
    COrvView* view = GetView();
    return view ? view->GetDocument() : nullptr;
}

bool CChildFrame::event(QEvent* e)
{
    if (m_dead) {
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        return QMdiSubWindow::event(e);
    }
    if (m_app && m_app->GetHWNDCaptureTranslate() && IsBlockedWhileCaptured(e)) {
        e->ignore();
        return true;
    }
    return QMdiSubWindow::event(e);
}

void CChildFrame::closeEvent(QCloseEvent* e)
{
    if (m_dead) {
        e->ignore();
        return;
    }
    struct InClose {
        bool& flag;
        explicit InClose(bool& f) : flag(f) { flag = true; }
        ~InClose() { flag = false; }
    } inClose(m_inCloseEvent);
    Ckor_Document* document = GetDocument();
    // A window whose document a command holds exclusively stays, as the main window does: the
    // framework's clean-up of a destroyed window is then never skipped.
    if (document && document->IsLockDocument(4)) {
        e->ignore();
        return;
    }
    auto* orv = dynamic_cast<COrvDoc*>(document);
    if (!orv || m_closingDocument || WindowViewsOf(document) > 1) {
        // Another window still shows the document: only this window goes.
        QMdiSubWindow::closeEvent(e);
        // Qt deletes a closed window later, and not at all inside a nested event loop; its view
        // leaves the document now, so that the document's other windows count right and the
        // document's close finds no closed window still pointing at it.
        if (e->isAccepted() && !m_closingDocument)
            if (COrvView* view = GetView())
                view->SetDocument(nullptr);
        return;
    }
    // The last window of its document: the document may refuse or ask to save, and closes with
    // all its windows.
    e->ignore();
    if (!orv->SaveModified())
        return;
    orv->CloseDocument();
}

void CChildFrame::resizeEvent(QResizeEvent* e)
{
    QMdiSubWindow::resizeEvent(e);
    // The strip a widening uncovers is filled with the view's background by the view's own
    // painting; the frame only remembers the view's rectangle.
    if (COrvView* view = GetView()) {
        ov::RECT r{};
        view->GetClientRect(&r);
        m_lastViewRect = r;
    }
}
