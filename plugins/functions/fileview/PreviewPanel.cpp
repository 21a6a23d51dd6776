#include "PreviewPanel.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>

#include "FileViewHub.h"
#include "FileViewStrings.h"
#include "PaneSupport.h"
#include "context/MainApp.h"
#include "view/Preview.h"

namespace fileview {

CPreviewPanel::CPreviewPanel(CKOR* kor)
    : m_kor(kor)
{
    Ckor_MainApp* app = AppOf(kor);
    m_paneId = app ? app->GetID("PreviewPanel", 0) : 0;
    QMainWindow* frame = MainWindowOf(kor);
    Create(Text(IDS_FV_PREVIEW).c_str(), frame, QSize(150, 150), true, m_paneId, 0);
    setAllowedAreas(Qt::NoDockWidgetArea);
    // Showing the preview must not take the focus from the list or the tree that asked for it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Hidden before it floats: a pane made floating while not hidden is shown as a window of
    // its own at once, only to be hidden again.
    hide();
    setFloating(true);
    setGeometry(0, 0, 100, 100);
    // Shown some other way than by a chosen file (the main window's pane menu), it has its
    // preview window too.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            BuildBody();
    });
}

void CPreviewPanel::BuildBody()
{
    if (m_body)
        return;
    m_body = new QWidget(this);
    m_body->setAutoFillBackground(true);
    m_body->setBackgroundRole(QPalette::Button);
    setWidget(m_body);
    m_body->installEventFilter(this);
    Ckor_MainApp* app = AppOf(m_kor);
    ov::RECT rect{0, 0, 150, 150};
    m_preview = app ? ov::CreatePreview(app, m_body, rect) : nullptr;
    if (m_preview) {
        m_preview->ShowScrollBar(0);
        m_preview->EnableWindow(0);
        if (QWidget* view = m_preview->GetHWnd()) {
            view->show();
            // A click on the picture reaches the pane.
            view->installEventFilter(this);
        }
    }
}

Ckor_Preview* CPreviewPanel::Preview()
{
    BuildBody();
    return m_preview;
}

CPreviewPanel::~CPreviewPanel()
{
    if (m_preview)
        ov::DeletePreview(m_preview);
    m_preview = nullptr;
    if (Ckor_MainApp* app = AppOf(m_kor); app && m_paneId)
        app->ReleaseID(m_paneId, "PreviewPanel");
}

void CPreviewPanel::ShowFile(const char* path)
{
    // Emptying a preview never made leaves it as it would be made.
    if (!m_body && !(path && *path))
        return;
    BuildBody();
    if (!m_preview)
        return;
    m_preview->PreviewFile(path ? path : "");
    AdjustLayout();
}

void CPreviewPanel::AdjustLayout()
{
    if (!m_preview || !m_body)
        return;
    // The preview's window handle is its view's drawing surface; the view around it (the body's
    // own child) is what covers the pane.
    QWidget* view = m_preview->GetHWnd();
    while (view && view->parentWidget() && view->parentWidget() != m_body)
        view = view->parentWidget();
    if (view)
        view->setGeometry(m_body->rect());
    m_preview->FitInView();
}

void CPreviewPanel::mousePressEvent(QMouseEvent* e)
{
    // A click into the preview hides it, then is handled as usual.
    ShowPane(false, false, false);
    COV_Pane::mousePressEvent(e);
}

bool CPreviewPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_body) {
        if (e->type() == QEvent::Resize)
            AdjustLayout();
    } else if (e->type() == QEvent::MouseButtonPress) {
        ShowPane(false, false, false);
    }
    return COV_Pane::eventFilter(watched, e);
}

void CPreviewPanel::focusInEvent(QFocusEvent* e)
{
    if (FileViewState* state = FindState(m_kor))
        ++state->previewFocus;
    COV_Pane::focusInEvent(e);
}

void CPreviewPanel::focusOutEvent(QFocusEvent* e)
{
    COV_Pane::focusOutEvent(e);
    if (FileViewState* state = FindState(m_kor))
        --state->previewFocus;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (!(under && (under == this || isAncestorOf(under))))
        ShowPane(false, false, false);
}

}  // namespace fileview
