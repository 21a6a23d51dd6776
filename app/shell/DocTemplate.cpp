#include "shell/DocTemplate.h"

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>

#include <algorithm>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "shell/ChildFrame.h"
#include "shell/DocTableView.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "view/OrvView.h"

bool ShellHasScreen()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
        && QGuiApplication::platformName() != QLatin1String("offscreen");
}

// ---------------------------------------------------------------- document

CShellDoc::CShellDoc(CKOR* kor, CDocTemplate* owner)
    : CViewDoc(kor)
    , m_owner(owner)
{
}

CShellDoc::~CShellDoc() = default;

void CShellDoc::CreateTableView(Ckor_Vector* layer)
{
    if (!layer)
        return;
    Ckor_MainApp* app = GetApp();
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        CallInMainThreadArgs(*block, static_cast<Ckor_Document*>(this), static_cast<void*>(nullptr),
                             ORV_CALL_DOC_CREATE_TABLE_VIEW, &layer);
        return;
    }
    CMainFrame* frame = m_owner ? m_owner->GetFrame() : nullptr;
    ov::ShowTableViewInArea(this, layer, app ? app->GetKor() : nullptr, frame ? frame->MdiArea() : nullptr);
}

int CShellDoc::AskSavePath(const std::string& proposal, const std::string& filter, int initialFilter,
                           std::string* chosen, int* chosenFilter)
{
    if (!ShellHasScreen() || !chosen)
        return 0;
    const QStringList filters = QString::fromStdString(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    QString selected = initialFilter >= 1 && initialFilter <= filters.size() ? filters[initialFilter - 1] : QString();
    const QString path = QFileDialog::getSaveFileName(GetMainFrame() ? dynamic_cast<QWidget*>(GetMainFrame()) : nullptr,
                                                      QString(), QString::fromStdString(proposal),
                                                      QString::fromStdString(filter), &selected);
    if (path.isEmpty())
        return 0;
    *chosen = path.toStdString();
    if (chosenFilter)
        *chosenFilter = static_cast<int>(filters.indexOf(selected)) + 1;
    return 1;
}

int CShellDoc::Ask(const std::string& text, int buttons)
{
    if (CDocTemplate::Asker asker = CDocTemplate::GetAsker())
        return asker(text, buttons);
    if (!ShellHasScreen())
        return buttons == 3 ? 2 : 1;
    QWidget* parent = GetMainFrame() ? dynamic_cast<QWidget*>(GetMainFrame()) : nullptr;
    const QString title = QCoreApplication::applicationName();
    if (buttons == 3) {
        const auto answer = QMessageBox::question(parent, title, QString::fromStdString(text),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return answer == QMessageBox::Yes ? 1 : answer == QMessageBox::No ? 2 : 0;
    }
    const auto answer = QMessageBox::question(parent, title, QString::fromStdString(text),
                                              QMessageBox::Ok | QMessageBox::Cancel);
    return answer == QMessageBox::Ok ? 1 : 0;
}

void CShellDoc::AddToRecentFiles(const std::string& path)
{
    (void)path;
}

void CShellDoc::FrameworkClose()
{
    if (m_owner)
        m_owner->CloseDocument(this);
    else
        delete this;
}

// ---------------------------------------------------------------- template

CDocTemplate::Asker& CDocTemplate::AskerSlot()
{
    static Asker asker;
    return asker;
}

CDocTemplate::CDocTemplate(Ckor_MainApp* app, CMainFrame* frame)
    : m_app(app)
    , m_frame(frame)
{
}

CDocTemplate::~CDocTemplate()
{
    CloseAllDocuments();
}

CShellDoc* CDocTemplate::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_documents[static_cast<size_t>(index)] : nullptr;
}

int CDocTemplate::IndexOf(const Ckor_Document* document) const
{
    for (size_t i = 0; i < m_documents.size(); ++i)
        if (m_documents[i] == document)
            return static_cast<int>(i);
    return -1;
}

CShellDoc* CDocTemplate::OpenDocument(const char* path)
{
    auto* document = new CShellDoc(m_app ? m_app->GetKor() : nullptr, this);
    m_documents.push_back(document);
    const int ok = path ? document->OnOpenDocument(path) : document->OnNewDocument();
    if (!ok) {
        Remove(document);
        delete document;
        return nullptr;
    }
    if (path && document->LockDocument(2, nullptr, -1, 0)) {
        document->SetModifiedFlag(0);
        document->UnlockDocument(2, nullptr, -1);
    }
    return document;
}

CChildFrame* CDocTemplate::CreateFrame(Ckor_Document* document, int cascadeOffset)
{
    if (!m_frame || !document)
        return nullptr;
    auto* frame = new CChildFrame(dynamic_cast<COrvApp*>(m_app));
    auto* view = new COrvView(m_app);
    frame->setWidget(view);
    m_frame->MdiArea()->addSubWindow(frame);
    view->SetDocument(document);
    const QSize area = m_frame->MdiArea()->size();
    frame->resize(std::max(320, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    frame->move(cascadeOffset, cascadeOffset);
    frame->show();
    frame->setWindowTitle(QString::fromStdString(ov::ZoomTitle(document->GetTitle(), view->GetZoom())));
    return frame;
}

std::vector<CChildFrame*> CDocTemplate::FramesOf(const Ckor_Document* document) const
{
    std::vector<CChildFrame*> frames;
    if (!m_frame)
        return frames;
    for (QMdiSubWindow* sub : m_frame->MdiArea()->subWindowList()) {
        auto* frame = dynamic_cast<CChildFrame*>(sub);
        if (frame && frame->GetDocument() == document)
            frames.push_back(frame);
    }
    return frames;
}

void CDocTemplate::CloseDocument(CShellDoc* document)
{
    // The windows go first: each view leaves the document's lists (its drawing stopped) before
    // the document is deleted.
    for (CChildFrame* frame : FramesOf(document)) {
        if (COrvView* view = frame->GetView())
            view->SetDocument(nullptr);
        if (frame->InCloseEvent()) {
            // Its own close handling is on the stack: it goes once that returns.
            frame->MarkDead();
            frame->hide();
            frame->deleteLater();
        } else {
            delete frame;
        }
    }
    Remove(document);
    delete document;
}

void CDocTemplate::Remove(Ckor_Document* document)
{
    const int i = IndexOf(document);
    if (i >= 0)
        m_documents.erase(m_documents.begin() + i);
}

void CDocTemplate::CloseAllDocuments()
{
    while (!m_documents.empty())
        CloseDocument(m_documents.back());
}
