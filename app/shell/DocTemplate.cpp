/*
 * Keeps the list of open documents, creates and destroys the child frames that show them, and runs
 * the documents' questions and Save As dialog through Qt. A document asks its owner to close it;
 * the owner detaches and removes the windows first and deletes the document last. Windows are
 * found through the MDI area, while a separate list of frame pointers answers whether some object
 * is a live frame. The save dialog carries its extension lists with it, so the chosen path can be
 * completed after it has closed.
 */
#include "shell/DocTemplate.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVariant>
#include <QMdiArea>
#include <QMessageBox>

#include <algorithm>
#include <utility>
#include <vector>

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
    // Without any application object the instance is null, the cast gives null and the answer is
    // false.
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
    // Widgets may be created only in the GUI thread, so a call that must be marshalled is handed
    // over and ends here. Its argument is the address of a parameter of this function, valid only
    // until the return.
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        CallInMainThreadArgs(*block, static_cast<Ckor_Document*>(this), static_cast<void*>(nullptr),
                             ORV_CALL_DOC_CREATE_TABLE_VIEW, &layer);
        return;
    }
    CMainFrame* frame = m_owner ? m_owner->GetFrame() : nullptr;
    ov::ShowTableViewInArea(this, layer, app ? app->GetKor() : nullptr, frame ? frame->MdiArea() : nullptr);
}

namespace {

// The pairs of a "text|pattern|text|pattern|" filter.
std::vector<std::pair<QString, QString>> FilterPairs(const std::string& filter)
{
    const QStringList fields = QString::fromStdString(filter).split(QLatin1Char('|'));
    std::vector<std::pair<QString, QString>> pairs;
    // Fields are taken two at a time: "A|*.a|B|*.b|" splits into five, the last one empty, and the
    // loop stops at i = 4 because 4 + 1 < 5 is false. A pair with both halves empty is dropped,
    // and the entries after it move up by one number.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        if (!fields[i].isEmpty() || !fields[i + 1].isEmpty())
            pairs.emplace_back(fields[i], fields[i + 1]);
    return pairs;
}

// The extensions of a pattern list such as "*.tga;*.tpic", without their "*.".
QStringList ExtensionsOf(const QString& patterns)
{
    QStringList out;
    // A pattern with a second star is left out: "*.*" has one at index 2 and gives no extension.
    // An entry with no extensions leaves names as they were typed.
    for (const QString& p : patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts))
        if (p.startsWith(QLatin1String("*.")) && p.size() > 2 && p.indexOf(QLatin1Char('*'), 1) < 0)
            out.push_back(p.mid(2));
    return out;
}

// With wanted tga and tpic, and bmp also known, "map.TPIC" stays as it is, "map.bmp" becomes
// "map.tga" and "map.v2" becomes "map.v2.tga". The first wanted extension is the one given.
QString WithExtension(const QString& path, const QStringList& wanted, const QStringList& known)
{
    if (wanted.isEmpty() || path.isEmpty())
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (wanted.contains(suffix, Qt::CaseInsensitive))
        return path;
    // A name that ends in another format's extension changes it; any other name gets one.
    QString base = path;
    if (!suffix.isEmpty() && known.contains(suffix, Qt::CaseInsensitive))
        base.chop(suffix.size() + 1);
    return base + QLatin1Char('.') + wanted.front();
}

}  // namespace

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent, const std::string& proposal, const std::string& filter,
                                            int initialFilter)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // One "Files of type" entry per format, in the order of the filter, so that the entry's
    // number names the format; the dialog shows each entry's text with its patterns.
    QStringList entries;
    // Runs parallel to `entries`: the same index must name the same format in both, since the
    // index of the selected filter is used to look up its extensions.
    QList<QStringList> extensions;
    QStringList known;
    for (const auto& [text, patterns] : FilterPairs(filter)) {
        const QString shown = QString(patterns).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the closing parentheses, separated by spaces: "Targa" with
        // "*.tga;*.tpic" becomes "Targa (*.tga *.tpic)". A text that already ends in a parenthesis
        // is used unchanged.
        entries.push_back(text.endsWith(QLatin1Char(')')) ? text : text + QStringLiteral(" (") + shown + QLatin1Char(')'));
        extensions.push_back(ExtensionsOf(patterns));
        known += extensions.back();
    }
    dialog->setNameFilters(entries);
    // ChosenSavePath receives only the dialog, so it reads both lists back from these properties;
    // their names and value types must agree with the code there.
    dialog->setProperty("ovExtensions", QVariant::fromValue(extensions));
    dialog->setProperty("ovKnownExtensions", known);
    const QFileInfo proposed(QString::fromStdString(proposal));
    if (!proposal.empty() && proposed.isAbsolute())
        dialog->setDirectory(proposed.absolutePath());
    // The lists are captured by value because the connection outlives this function. The dialog is
    // the context of the connection too, so the raw pointer is not used after it is gone.
    auto pick = [d = dialog.get(), extensions, known](const QString& entry) {
        const qsizetype n = d->nameFilters().indexOf(entry);
        const QStringList wanted = n >= 0 && n < extensions.size() ? extensions[n] : QStringList();
        d->setDefaultSuffix(wanted.isEmpty() ? QString() : wanted.front());
        // The name typed so far takes the extension of the entry picked.
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && !edit->text().isEmpty())
            edit->setText(WithExtension(edit->text(), wanted, known));
    };
    QObject::connect(dialog.get(), &QFileDialog::filterSelected, dialog.get(), pick);
    // Entries count from 1; a number outside the range leaves the dialog's own selection.
    if (initialFilter >= 1 && initialFilter <= entries.size())
        dialog->selectNameFilter(entries[initialFilter - 1]);
    dialog->selectFile(proposed.fileName());
    // The name was filled in only after the entry was selected, so `pick` runs once by hand to
    // give it the starting entry's extension.
    pick(dialog->selectedNameFilter());
    return dialog;
}

QString ChosenSavePath(const QFileDialog& dialog, int* chosenFilter)
{
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return QString();
    const qsizetype n = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
    // The first entry gives 1; a filter that is not found has index -1 and gives 0.
    if (chosenFilter)
        *chosenFilter = static_cast<int>(n) + 1;
    const auto extensions = dialog.property("ovExtensions").value<QList<QStringList>>();
    const QStringList known = dialog.property("ovKnownExtensions").toStringList();
    return WithExtension(files.front(), n >= 0 && n < extensions.size() ? extensions[n] : QStringList(), known);
}

int CShellDoc::AskSavePath(const std::string& proposal, const std::string& filter, int initialFilter,
                           std::string* chosen, int* chosenFilter)
{
    // Every path that returns 0, a cancelled dialog included, leaves `chosen` untouched.
    if (!ShellHasScreen() || !chosen)
        return 0;
    std::unique_ptr<QFileDialog> dialog =
        MakeSaveDialog(GetMainFrame() ? dynamic_cast<QWidget*>(GetMainFrame()) : nullptr, proposal, filter, initialFilter);
    if (dialog->exec() != QDialog::Accepted)
        return 0;
    const QString path = ChosenSavePath(*dialog, chosenFilter);
    if (path.isEmpty())
        return 0;
    *chosen = path.toStdString();
    return 1;
}

int CShellDoc::Ask(const std::string& text, int buttons)
{
    // An installed asker comes before the screen test, so it also answers in a run without a
    // screen.
    if (CDocTemplate::Asker asker = CDocTemplate::GetAsker())
        return asker(text, buttons);
    // Nobody can answer without a screen: a three-button question counts as No and a two-button
    // one as OK, so neither reports a cancel.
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

// Both branches end with this object deleted, so a caller must not touch the document afterwards.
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
    // One slot shared by all templates, made on first use. GetAsker hands out a copy, so replacing
    // the asker during a question does not destroy the one being run.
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
    // Closing documents looks up their windows through the main frame, so while documents are open
    // that frame must still exist or have been reset to null with SetFrame.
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
    // The document is already listed while it loads or initialises, so IndexOf finds it then; a
    // failure has to take it out again before the delete.
    m_documents.push_back(document);
    const int ok = path ? document->OnOpenDocument(path) : document->OnNewDocument();
    if (!ok) {
        Remove(document);
        delete document;
        return nullptr;
    }
    // A document just read from a file starts as unmodified. The flag is changed only while the
    // lock is held and is left alone when the lock is refused.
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
    // The list holds plain pointers: ForgetFrame has to be called when a frame goes away, or
    // IsDocumentFrame could match a dead address.
    m_frames.push_back(frame);
    auto* view = new COrvView(m_app);
    frame->setWidget(view);
    m_frame->MdiArea()->addSubWindow(frame);
    view->SetDocument(document);
    const QSize area = m_frame->MdiArea()->size();
    // Two thirds of the area, but at least 320 by 240: an area of 900 by 600 gives 600 by 400, one
    // of 300 by 300 gives 320 by 240.
    frame->resize(std::max(320, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    frame->move(cascadeOffset, cascadeOffset);
    frame->show();
    frame->setWindowTitle(QString::fromStdString(ov::ZoomTitle(document->GetTitle(), view->GetZoom())));
    return frame;
}

// The result is a separate list, so CloseDocument can delete frames while walking it. Subwindows
// of other classes, such as those of attribute tables, fail the cast and are skipped.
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

bool CDocTemplate::IsDocumentFrame(const void* object) const
{
    // Addresses are compared before anything is read, so `object` may point to any type. It must
    // have been converted from a CChildFrame pointer, as a pointer to another base can differ.
    for (CChildFrame* frame : m_frames)
        if (static_cast<const void*>(frame) == object)
            return IndexOf(frame->GetDocument()) >= 0;
    return false;
}

void CDocTemplate::ForgetFrame(const CChildFrame* frame)
{
    m_frames.erase(std::remove(m_frames.begin(), m_frames.end(), frame), m_frames.end());
}

void CDocTemplate::CloseDocument(CShellDoc* document)
{
    // The windows go first: each view leaves the document's lists (its drawing stopped) before
    // the document is deleted.
    for (CChildFrame* frame : FramesOf(document)) {
        // A frame inside its own close event outlives the document, so its view has to let go of
        // it here.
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
    // Off the list before the delete, so that no lookup returns a freed document.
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
    // CloseDocument shortens the list each time, which ends the loop; an iterator over the vector
    // would not survive the erase. The newest document goes first.
    while (!m_documents.empty())
        CloseDocument(m_documents.back());
}
