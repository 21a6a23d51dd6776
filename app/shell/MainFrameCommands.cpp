// The main frame's creation (LoadFrame, OnCreate), its routing of commands, its closing and
// destruction, and its own commands: undo and redo, copy, cut and paste through the function
// registry, the visual styles, tabbed windows, the status bar switch, a new window on the
// active document, the windows list, and the progress dialog's cancel hooks.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPalette>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <cstring>
#include <exception>
#include <string>

#include "context/CmdUI.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/KernelMessage.h"
#include "context/Kor.h"
#include "controls/ToolBar.h"
#include "core/Attributes.h"
#include "document/LockManager.h"
#include "registry/FunctionsList.h"
#include "services/AppVariables.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "styles/StyleManager.h"
#include "shell/PrintPreview.h"
#include "shell/HotKeys.h"
#include "shell/HotKeysDialog.h"
#include "shell/LookStyle.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/Profile.h"
#include "shell/ProgramStrings.h"
#include "shell/ShellNeighbours.h"
#include "shell/ToolBars.h"
#include "view/OrvView.h"

namespace {

constexpr uint32_t kWmCommand = 0x0111;

// The window, button and highlight colours of each visual style, drawn over Fusion.
struct LookColours {
    // Command id of the style and at the same time the number stored in the profile:
    // OnApplicationLook passes one value to SetLook, ApplyLook and the profile.
    int id;
    QRgb window;
    QRgb button;
    QRgb highlight;
    QRgb text;
};

// ApplyLook takes its fallback by position, kLooks[9], which is the row of 219. A row put in or
// taken out above that one changes the fallback, while the lookup by id does not depend on the
// order.
const LookColours kLooks[] = {
    {210, 0xD4D0C8, 0xD4D0C8, 0x0A246A, 0x000000},
    {211, 0xF7F6F3, 0xEFEDE8, 0x316AC5, 0x000000},
    {212, 0xECE9D8, 0xF3F1E6, 0x316AC5, 0x000000},
    {213, 0xC3DAF9, 0xDDECFE, 0xFFD38C, 0x000000},
    {214, 0xF0F0EA, 0xF7F7F3, 0x316AC5, 0x000000},
    {215, 0xE9ECEE, 0xF5F6F7, 0x3399FF, 0x000000},
    {216, 0xF0F0F0, 0xF7F7F7, 0x3399FF, 0x000000},
    {217, 0xC4D9F1, 0xDBE7F7, 0xFFD86B, 0x15428B},
    {218, 0x535353, 0x6A6A6A, 0xFFC542, 0xFFFFFF},
    {219, 0xD0D4DD, 0xE6E9EE, 0xFFD86B, 0x000000},
    {220, 0xC9D6E3, 0xDEE6EE, 0xFFD86B, 0x000000},
};

}  // namespace

// ---------------------------------------------------------------- creation

int CMainFrame::LoadFrame(unsigned int resource)
{
    (void)resource;
    // The two methods count in opposite ways: OnCreate answers 0 for success, LoadFrame 1. After a
    // failed creation neither the saved layout nor the hot keys are read.
    if (OnCreate() != 0)
        return 0;
    // The saved layout after the plug-ins' docks exist (OnCreate's 2000012 made them), then the
    // hot keys.
    if (m_orvApp)
        m_orvApp->LoadState();
    if (m_hotKeys && !m_hotKeys->Load())
        m_hotKeys->SetDefaults(1);
    UpdateCmdUI();
    return 1;
}

// Answers 0 when the frame is ready and -1 when there is no message bar, the one step that stops
// creation here. An absent application, function list, settings or clipboard is passed over. Later
// steps use what earlier ones prepared: the function list gets its context before the menu, the
// hot keys and the startup notice work with it.
int CMainFrame::OnCreate()
{
    // 2. The visual style, written back to the profile.
    if (m_orvApp) {
        const int look = m_orvApp->GetLook();
        ApplyLook(look);
        const auto profile = m_orvApp->Profile();
        // Written only when it changed: every write of the profile file is flushed to disk.
        const QVariant stored = profile->value(QStringLiteral("ApplicationLook"));
        // Compared as text, so that a value which comes back from the profile as the string "219"
        // equals the number 219. A missing value is written as well.
        if (!stored.isValid() || stored.toString() != QString::number(look)) {
            profile->setValue(QStringLiteral("ApplicationLook"), look);
            profile->sync();
        }
    }
    // 5. to 7. The menu bar, after the registry's context knows this frame.
    if (ov::SplashShown()) {
        ov::SplashSetText("Загрузка меню...");
        QThread::msleep(250);
    }
    // The registry behind the facade is always the kernel's function list.
    auto* functions = m_app ? static_cast<CFunctionsList*>(m_app->GetFncFunctions()) : nullptr;
    if (functions)
        functions->SetContext(CKOR(m_app, this));
    // Zero is success for LoadDefaultMenu, so this log line records a menu that was loaded; the -1
    // for a missing bar leaves no entry.
    if (m_menu->LoadDefaultMenu(menuBar(), functions) == 0 && m_app)
        m_app->AddEventLogLine(ov::ProgramString(7814));
    if (ov::SplashShown()) {
        ov::SplashSetText("Инициализация панели инструментов...");
        QThread::msleep(250);
    }
    // The toolbars, after the menu bound the command pictures; the hot keys' table.
    m_toolBars->Init(this);
    // The table gets the function list as a plain pointer; OnDestroy sets it to null before that
    // list is deleted.
    m_hotKeys = std::make_unique<CHotKeyTable>(m_accelerators.get(), functions, m_app ? m_app->GetAttributes() : nullptr);
    // 10. and 11. The message bar with its indicators.
    if (!HasMessageBar())
        return -1;
    LayoutMessageBar(1);
    // 12. The style manager reads the user's style files and its settings.
    if (CManagerVectorStyle* styles = m_orvApp ? m_orvApp->GetVectorStyleManager() : nullptr)
        styles->BuildUserStylePaths(m_app);
    // 13. Stale swap files of the paged memory.
    if (Ckor_Attributes* settings = m_app ? m_app->GetAttributes() : nullptr)
        if (Ckor_AttributeValue* folder = settings->Item("Общие", "Временный каталог"))
            COrvApp::RemoveStaleSwapFiles(folder->GetString());
    // 14. to 16.
    ShowSnapIndicator();
    if (m_clipboard)
        m_clipboard->Init(this);
    RestoreStandardCursor();
    // 18. The display profile of this frame's screen.
    if (Ckor_AppVariables* variables = m_app ? m_app->GetAppVariables() : nullptr)
        if (Ckor_MainColorProfile* profile = variables->GetColorProfile())
            profile->SetMainFrame(this);
    // 19. and 20.
    ReadProgressSettings();
    // The startup notice comes after the menu, toolbars, hot keys, message bar and clipboard have
    // had their turn, so a command that reacts to it meets a built frame.
    if (functions)
        functions->NotifyStartup();
    // From now on SetClipboard calls Init itself. A clipboard set earlier got its Init above, so
    // either way leads to one call.
    m_created = true;
    return 0;
}

// ---------------------------------------------------------------- routing

void CMainFrame::OnCommand(unsigned int id)
{
    // Nothing thrown by a command's handler leaves it: the command fails, the user is told, and
    // the program and its documents go on.
    std::string failure;
    try {
        // Every command reaches the listening commands as WM_COMMAND before it is handled.
        if (m_app)
            m_app->SendMessageToFunctions(kWmCommand, static_cast<intptr_t>(id), 0,
                                          static_cast<Ckor_MainFrame*>(this));
        // The frame is asked first, the application when the frame answers 0. Printing takes that
        // second way: OnCmdMsg answers 0 when ID_FILE_PRINT is to be executed.
        if (OnCmdMsg(id, ov::CN_COMMAND, nullptr))
            return;
        if (m_orvApp)
            m_orvApp->OnCmdMsg(id, ov::CN_COMMAND, nullptr);
        return;
    } catch (const std::exception& ex) {
        failure = ex.what();
    } catch (...) {
        failure = "unknown exception";
    }
    // A second try, because building the text or showing it can throw as well; such a failure is
    // dropped, since nothing may leave this method.
    try {
        ov::ShowKernelMessage("Команда " + std::to_string(id) + " не выполнена: " + failure);
    } catch (...) {
    }
}

void CMainFrame::UpdateCommand(CCmdUI* ui)
{
    if (!ui)
        return;
    // A handled answer ends the search even when the handler left ui untouched, as for the hot
    // keys entry; the entry then keeps the state its CCmdUI was made with.
    if (OnCmdMsg(ui->m_nID, ov::CN_UPDATE_COMMAND_UI, ui))
        return;
    if (m_orvApp)
        m_orvApp->OnCmdMsg(ui->m_nID, ov::CN_UPDATE_COMMAND_UI, ui);
}

// Executes a command or, for the update code, sets its state in ui; both branches stand under the
// same id. The answer 1 means handled here, 0 sends the caller on to the application object.
int CMainFrame::OnCmdMsg(unsigned int id, int code, CCmdUI* ui)
{
    // The active document only for the commands that ask: the update pass asks every entry.
    Ckor_Document* active = nullptr;
    bool looked = false;
    // The flag is kept apart from the pointer, so that a null answer counts as looked up too and
    // GetActiveDocument is asked at most once per call.
    const auto activeDocument = [&] {
        if (!looked) {
            active = GetActiveDocument();
            looked = true;
        }
        return active;
    };
    // activeDocument() has to run first, because it fills active, which is then used directly; the
    // undo branch below relies on the same effect.
    const auto documentFree = [&] { return activeDocument() && !active->IsLockDocument(4); };
    // An update needs its ui: the update code with a null ui counts as execution. UpdateCommand
    // keeps to this by returning early on null.
    const bool update = code == ov::CN_UPDATE_COMMAND_UI && ui;
    if (id >= ov::ID_LOOK_FIRST && id <= ov::ID_LOOK_LAST) {
        if (update)
            ui->SetRadio(m_orvApp && static_cast<unsigned int>(m_orvApp->GetLook()) == id);
        else
            OnApplicationLook(id);
        return 1;
    }
    switch (id) {
    case ov::ID_FILE_PRINT_PREVIEW:
        if (update)
            ui->Enable(documentFree());
        else
            OnFilePrintPreview();
        return 1;
    case ov::ID_FILE_PRINT:
        if (!update)
            return 0;
        ui->Enable(documentFree());
        return 1;
    case ov::ID_EDIT_UNDO:
    case ov::ID_EDIT_REDO: {
        if (!update) {
            id == ov::ID_EDIT_UNDO ? OnEditUndo() : OnEditRedo();
            return 1;
        }
        Ckor_History* history = documentFree() ? active->GetHistory() : nullptr;
        // With three items in the history: at position 0 undo is off (0 >= 1 fails) and redo on (0
        // < 2); at position 2 undo is on and redo off (2 < 2 fails). Without a free document or a
        // history both are off.
        if (!history)
            ui->Enable(0);
        else if (id == ov::ID_EDIT_UNDO)
            ui->Enable(history->GetCurSel() >= 1);
        else
            ui->Enable(history->GetCurSel() < history->GetItemsCount() - 1);
        return 1;
    }
    case ov::ID_EDIT_COPY:
    case ov::ID_EDIT_CUT:
    case ov::ID_EDIT_PASTE:
    case ov::ID_EDIT_COPY_STANDARD:
        if (update) {
            int on = 0;
            if (m_clipboard) {
                if (id == ov::ID_EDIT_COPY)
                    on = m_clipboard->CanCopy(0);
                else if (id == ov::ID_EDIT_CUT)
                    on = m_clipboard->CanCut();
                else if (id == ov::ID_EDIT_PASTE)
                    on = m_clipboard->CanPaste();
                else
                    on = m_clipboard->CanCopyImage();
            }
            ui->Enable(on);
        } else if (id == ov::ID_EDIT_COPY) {
            OnEditCopy();
        } else if (id == ov::ID_EDIT_CUT) {
            OnEditCut();
        } else if (id == ov::ID_EDIT_PASTE) {
            OnEditPaste();
        } else {
            OnEditCopyStandard();
        }
        return 1;
    case ov::ID_HOT_KEYS:
        if (!update)
            OnHotKeys();
        return 1;
    case ov::ID_VIEW_CUSTOMIZE:
        if (!update)
            OnViewCustomize();
        return 1;
    case ov::ID_WINDOWS_DIALOG:
        if (!update)
            OnWindowsDialog();
        return 1;
    case ov::ID_VIEW_TOOLBAR:
        // The standard toolbar, shown or hidden.
        if (COV_ToolBar* bar = m_toolBars ? m_toolBars->GetToolBar(0) : nullptr) {
            // isHidden() tells whether the bar itself was hidden, while isVisible() would also be
            // false whenever the frame is not on screen, and the check mark would follow the
            // frame.
            if (update)
                ui->SetCheck(!bar->isHidden());
            else
                bar->setVisible(bar->isHidden());
        }
        return 1;
    case ov::ID_VIEW_STATUS_BAR:
        if (update)
            ui->SetCheck(statusBar()->isVisible());
        else
            OnViewStatusBar();
        return 1;
    case ov::ID_WINDOW_TABBED:
        if (update)
            ui->SetCheck(m_mdi->viewMode() == QMdiArea::TabbedView);
        else
            OnWindowTabbed();
        return 1;
    case ov::ID_WINDOW_NEW:
        if (!update)
            OnWindowNew();
        return 1;
    // The framework's window arrangement and exit.
    case ov::ID_WINDOW_CASCADE:
    case ov::ID_WINDOW_TILE_HORZ:
    case ov::ID_WINDOW_TILE_VERT:
    case ov::ID_WINDOW_ARRANGE:
        if (update) {
            ui->Enable(!m_mdi->subWindowList().isEmpty());
        } else if (id == ov::ID_WINDOW_CASCADE) {
            m_mdi->cascadeSubWindows();
        } else {
            // Both tile commands and the arrange command end here, because QMdiArea has a single
            // tiling call without a direction.
            m_mdi->tileSubWindows();
        }
        return 1;
    case ov::ID_APP_EXIT:
        // close() goes through closeEvent, which may refuse, so the exit command meets the same
        // lock and save checks as the window's close button.
        if (!update)
            close();
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- closing

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (!m_orvApp) {
        QMainWindow::closeEvent(e);
        return;
    }
    // No close while a command holds a document exclusively; nothing is said.
    for (Ckor_Document* document = m_app->GetFirstDocument(); document; document = m_app->GetNextDocument(document))
        if (document->IsLockDocument(4)) {
            e->ignore();
            return;
        }
    // The layout is stored before SaveAllModified, so it is written even when that call answers
    // false and the close is refused.
    m_orvApp->SaveState();
    if (!m_orvApp->SaveAllModified()) {
        e->ignore();
        return;
    }
    // The documents go first, while the functions are still registered; OnDestroy has the function
    // list deleted after them.
    if (CDocTemplate* documents = m_orvApp->GetDocTemplate())
        documents->CloseAllDocuments();
    OnDestroy();
    QMainWindow::closeEvent(e);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_orvApp && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e)
{
    if (!m_orvApp)
        return;
    // URLs that are not local files are passed over. The UTF-8 text is a temporary that lives
    // until the end of its statement, so the pointer is valid for the length of the call.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            m_orvApp->OpenDocumentFile(url.toLocalFile().toUtf8().constData());
    e->acceptProposedAction();
}

void CMainFrame::OnDestroy()
{
    if (m_destroyed)
        return;
    // Set before the work starts, so that a repeated or nested call returns at once.
    m_destroyed = true;
    // The hot keys and the menu let go of the function list before the application deletes it; in
    // the other order they could be left with a pointer to a deleted object.
    if (m_hotKeys)
        m_hotKeys->SetFunctions(nullptr);
    m_menu->ForgetFunctions();
    if (m_orvApp)
        m_orvApp->DeleteFunctionList();
    m_clipboard.reset();
}

void CMainFrame::SetClipboard(std::unique_ptr<CClipboard> clipboard)
{
    // The assignment destroys the clipboard held so far. A null pointer takes the clipboard away,
    // and the four edit entries are then switched off at their next update.
    m_clipboard = std::move(clipboard);
    if (m_clipboard && m_created)
        m_clipboard->Init(this);
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnFilePrintPreview()
{
    Ckor_Document* document = GetActiveDocument();
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return;
    {
        // The block ends the preview's life before the lock is given back, so its destructor still
        // runs with the document locked.
        CPrintPreview preview(this, m_orvApp ? m_orvApp->GetPrinter() : nullptr, this);
        preview.exec();
    }
    document->UnlockDocument(2, nullptr, -1);
}

void CMainFrame::OnEditUndo()
{
    Ckor_Document* document = GetActiveDocument();
    if (!document || !document->LockDocument(4, nullptr, -1, 0))
        return;
    // The lock goes back even when the history throws: the routing reports the failure.
    struct Unlock {
        Ckor_Document* document;
        ~Unlock() { document->UnlockDocument(4, nullptr, -1); }
    };
    {
        // Made after LockDocument has succeeded, so a refused lock is not given back. The inner
        // block releases the lock before the views are redrawn.
        Unlock unlock{document};
        if (Ckor_History* history = document->GetHistory())
            history->UndoItem(1);
    }
    document->RedrawViews(1, -1);
}

void CMainFrame::OnEditRedo()
{
    Ckor_Document* document = GetActiveDocument();
    if (!document || !document->LockDocument(4, nullptr, -1, 0))
        return;
    // The lock goes back even when the history throws: the routing reports the failure.
    struct Unlock {
        Ckor_Document* document;
        ~Unlock() { document->UnlockDocument(4, nullptr, -1); }
    };
    {
        Unlock unlock{document};
        if (Ckor_History* history = document->GetHistory())
            history->RedoItem(1);
    }
    // Not reached when the history throws: the exception goes on to OnCommand after the unlock. A
    // document without a history is still redrawn.
    document->RedrawViews(1, -1);
}

// Runs a built-in command through the function registry, which finds it by the address of its
// callback. The callback must therefore be registered: for an unknown address the index is
// negative and nothing happens.
void CMainFrame::RunBuiltin(bool (*callback)(CKOR*, OV_PARAM*))
{
    CKOR* kor = GetKor();
    Ckor_MainApp* app = kor ? kor->GetApp() : m_app;
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    if (!functions)
        return;
    OV_PARAM param;
    // The handler gets zero in each field but message. This holds as long as OV_PARAM stays a
    // plain structure; a member with a constructor, such as std::string, would be broken by
    // memset.
    std::memset(&param, 0, sizeof(param));
    param.message = FNMSG_EXECUTE;
    const int index = functions->GetFuncIndex(callback);
    if (index >= 0)
        functions->DoFunction(index, &param, 0);
}

// Copy, cut and paste go round through the registry: RunBuiltin finds the static callback, asks
// DoFunction to execute it, and the callback reaches the frame's clipboard through its CKOR. The
// standard copy below calls the clipboard directly.
void CMainFrame::OnEditCopy() { RunBuiltin(&CMainFrame::CopyDocumentProc); }
void CMainFrame::OnEditCut() { RunBuiltin(&CMainFrame::CutDocumentProc); }
void CMainFrame::OnEditPaste() { RunBuiltin(&CMainFrame::PasteDocumentProc); }

void CMainFrame::OnEditCopyStandard()
{
    if (m_clipboard)
        m_clipboard->CopyImage();
}

namespace {

CClipboard* ClipboardOf(CKOR* kor)
{
    // The callbacks are static and have no frame of their own, so it comes from the context. The
    // result is null when the context is null, its main frame is of another class or no clipboard
    // is set; the callers then do nothing.
    auto* frame = kor ? dynamic_cast<CMainFrame*>(kor->GetMainFrame()) : nullptr;
    return frame ? frame->GetClipboard() : nullptr;
}

}  // namespace

// The clipboard object reports its own failures; the commands answer true whatever happened.
bool CMainFrame::CopyDocumentProc(CKOR* kor, OV_PARAM* param)
{
    if (param && param->message == FNMSG_EXECUTE)
        if (CClipboard* clipboard = ClipboardOf(kor))
            clipboard->Copy(0, 1);
    return true;
}

bool CMainFrame::CutDocumentProc(CKOR* kor, OV_PARAM* param)
{
    if (param && param->message == FNMSG_EXECUTE)
        if (CClipboard* clipboard = ClipboardOf(kor))
            clipboard->Cut(1);
    return true;
}

bool CMainFrame::PasteDocumentProc(CKOR* kor, OV_PARAM* param)
{
    if (param && param->message == FNMSG_EXECUTE)
        if (CClipboard* clipboard = ClipboardOf(kor))
            clipboard->Paste(1);
    return true;
}

void CMainFrame::OnHotKeys()
{
    if (!m_hotKeys)
        return;
    CHotKeysDialog dialog(this, m_hotKeys.get());
    dialog.exec();
}

void CMainFrame::OnViewCustomize()
{
    // The toolbars and their customizing dialog are not part of this program yet.
}

void CMainFrame::OnViewStatusBar()
{
    statusBar()->setVisible(!statusBar()->isVisible());
}

void CMainFrame::OnWindowTabbed()
{
    // The view mode itself is the state: the check mark in OnCmdMsg reads the same property, so
    // there is no flag to keep in step.
    if (m_mdi->viewMode() == QMdiArea::TabbedView) {
        m_mdi->setViewMode(QMdiArea::SubWindowView);
        return;
    }
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setTabsClosable(true);
    m_mdi->setTabsMovable(true);
}

void CMainFrame::OnWindowNew()
{
    Ckor_Document* document = GetActiveDocument();
    CDocTemplate* documents = m_orvApp ? m_orvApp->GetDocTemplate() : nullptr;
    if (!document || !documents)
        return;
    if (CChildFrame* frame = documents->CreateFrame(document, 0)) {
        m_mdi->setActiveSubWindow(frame);
        InitialView(nullptr);
    }
}

void CMainFrame::OnWindowsDialog()
{
    // The document windows by title; the one chosen comes to the front.
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString(ov::ProgramString(104)).remove(QStringLiteral("...")));
    auto* list = new QListWidget(&dialog);
    // Rows are added in the order of this list, so a row number is also an index into it. The same
    // copy must serve both, since the area could give another order when asked again.
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
    for (QMdiSubWindow* window : windows)
        list->addItem(window->windowTitle());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() == QDialog::Accepted && list->currentRow() >= 0 && list->currentRow() < windows.size())
        m_mdi->setActiveSubWindow(windows[list->currentRow()]);
}

void CMainFrame::ApplyLook(int look)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Done once: QApplication takes ownership of the style, and later changes of look replace the
    // palette alone.
    if (!qobject_cast<ov::LookStyle*>(QApplication::style()))
        QApplication::setStyle(new ov::LookStyle);
    // Any other value is shown as the silver style.
    const LookColours* colours = &kLooks[9];
    // For 217 the loop lands on the eighth row; for 5 no row matches and the pointer stays on the
    // row of 219.
    for (const LookColours& l : kLooks)
        if (l.id == look)
            colours = &l;
    // The constructor works out the remaining roles from these two colours, so the explicit ones
    // have to be set after it.
    QPalette palette(QColor::fromRgb(colours->button), QColor::fromRgb(colours->window));
    palette.setColor(QPalette::Highlight, QColor::fromRgb(colours->highlight));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(colours->text));
    palette.setColor(QPalette::ButtonText, QColor::fromRgb(colours->text));
    QApplication::setPalette(palette);
}

void CMainFrame::OnApplicationLook(unsigned int id)
{
    if (m_app)
        m_app->WaitCursor(1);
    if (m_orvApp)
        m_orvApp->SetLook(static_cast<int>(id));
    ApplyLook(static_cast<int>(id));
    update();
    // Opened here and not taken from m_orvApp, so the choice is stored even without an application
    // object; sync() writes it out at once.
    auto profile = ov::OpenApplicationProfile();
    profile->setValue(QStringLiteral("ApplicationLook"), static_cast<int>(id));
    profile->sync();
    if (m_app)
        m_app->WaitCursor(0);
}

void CMainFrame::ShowSnapIndicator()
{
    Ckor_Attributes* settings = m_app ? m_app->GetAttributes() : nullptr;
    if (!settings)
        return;
    // Stays empty when the setting is off or has just been added with 0. The empty text is still
    // written to pane 2, which clears a mark shown before.
    std::string text;
    if (Ckor_AttributeValue* snap = settings->Item("Общие", "Привязка курсора")) {
        if (snap->GetInt())
            text = ov::ProgramString(801);
    } else if (Ckor_AttributeValue* added = settings->Add("Общие", "Привязка курсора", OV_ATTR_CHECK, 0, 0)) {
        added->SetInt(0, 0);
    }
    SetMessageBarText(text, 2);
}

void CMainFrame::CancelProgress()
{
    // The event queue takes ownership of the event and deletes it after delivery, so it must come
    // from the heap. postEvent may be called from another thread and returns before the key is
    // handled.
    auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::postEvent(this, press);
}

void CMainFrame::SaveFrameState()
{
    // Something happens here just when the call has to be handed to the main thread. MustMarshal
    // may be given a null block and must answer false for it, because *block is used next.
    if (ORV_REQUEST* block = m_app ? m_app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        CallInMainThreadArgs(*block, static_cast<Ckor_MainFrame*>(this), nullptr, ORV_CALL_FRAME_STATE_HOOK);
        return;
    }
}

// ---------------------------------------------------------------- document windows

Ckor_View* CMainFrame::CreateDocumentWindow(Ckor_Document* document)
{
    CDocTemplate* documents = m_orvApp ? m_orvApp->GetDocTemplate() : nullptr;
    // The document must already be entered in the template, otherwise it gets no window. Callers
    // must also expect null when the frame or its view could not be made.
    if (!documents || documents->IndexOf(document) < 0)
        return nullptr;
    CChildFrame* frame = documents->CreateFrame(document, ov::CascadeOffset(documents->GetCount()));
    COrvView* view = frame ? frame->GetView() : nullptr;
    return view ? static_cast<Ckor_View*>(view) : nullptr;
}
