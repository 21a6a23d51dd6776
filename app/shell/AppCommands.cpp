// The application's own commands (open, open as, new, close all, restore the standard settings,
// about), the enablement of the document commands of the File menu, and the routing of every
// command id that belongs to a registered function.

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <cstring>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/KernelMessage.h"
#include "document/OrvDoc.h"
#include "registry/FunctionsList.h"
#include "registry/RegisterClasses.h"
#include "shell/DocTemplate.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "shell/ShellNeighbours.h"
#include "view/OpenFileDialog.h"


int COrvApp::FunctionEnabled(int index, CCmdUI* ui)
{
    CFunctionsList* functions = m_functions.get();
    const SDllFunctionsInfo* e = functions ? functions->GetEntry(index) : nullptr;
    if (!e || !functions->GetContext()->GetMainFrame())
        return 0;
    if (!e->enable)
        return 1;
    try {
        // The answer is taken as a byte, as it always was.
        return static_cast<uint8_t>(e->enable(functions->GetContext(), ui));
    } catch (...) {
        return 0;
    }
}

int COrvApp::FunctionChecked(int index, CCmdUI* ui)
{
    CFunctionsList* functions = m_functions.get();
    const SDllFunctionsInfo* e = functions ? functions->GetEntry(index) : nullptr;
    if (!e || !functions->GetContext()->GetMainFrame())
        return 0;
    if (!e->checkMark)
        return (e->state & 3u) ? 1 : 0;
    try {
        return e->checkMark(functions->GetContext(), ui);
    } catch (...) {
        return 0;
    }
}

int COrvApp::OnCmdMsg(unsigned int id, int code, CCmdUI* ui)
{
    // 1. Commands of the registered functions.
    if (m_functions) {
        const int index = m_functions->GetFuncIndexByID(id);
        if (index >= 0) {
            if (code == ov::CN_COMMAND) {
                m_functions->DoFunction(index, nullptr, 1);
            } else if (code == ov::CN_UPDATE_COMMAND_UI && ui) {
                ui->Enable(FunctionEnabled(index, ui));
                ui->SetCheck(FunctionChecked(index, ui));
            }
            return 1;
        }
    }
    // The application's own commands and updates.
    if (code == ov::CN_COMMAND && DispatchAppCommand(id))
        return 1;
    if (code == ov::CN_UPDATE_COMMAND_UI && ui && UpdateAppCommand(id, ui))
        return 1;
    // 2. Other menu entries below the framework's range stay enabled.
    if (code == ov::CN_UPDATE_COMMAND_UI && ui && ui->m_fromMenu && id < ov::ID_STANDARD_FIRST) {
        ui->Enable(1);
        return 1;
    }
    return 0;
}

int COrvApp::DispatchAppCommand(unsigned int id)
{
    Ckor_Document* active = m_frame ? m_frame->GetActiveDocument() : nullptr;
    switch (id) {
    case ov::ID_FILE_NEW: OnFileNew(); return 1;
    case ov::ID_FILE_OPEN: OnFileOpen(); return 1;
    case ov::ID_FILE_OPEN_AS: OnFileOpenAs(); return 1;
    case ov::ID_CLOSE_ALL_DOCUMENTS: OnCloseAllDocuments(); return 1;
    case ov::ID_RESTORE_SETTINGS: OnRestoreSettings(); return 1;
    case ov::ID_APP_ABOUT: OnAppAbout(); return 1;
    case ov::ID_HELP_FINDER: OnHelpFinder(); return 1;
    case ov::ID_FILE_CLOSE:
        // The user's close asks to save a modified document first, as the window's close does;
        // the built-in function "CloseDocument" (found by its callback) closes without asking,
        // for the plug-ins that close documents of their own.
        if (auto* document = dynamic_cast<COrvDoc*>(active); document && !document->SaveModified())
            return 1;
        if (m_functions) {
            const int index = m_functions->GetFuncIndexByCallback(reinterpret_cast<const void*>(&COrvDoc::CloseDocumentProc));
            if (index >= 0)
                m_functions->DoFunction(index, nullptr, 0);
        }
        return 1;
    case ov::ID_FILE_SAVE:
        if (auto* document = dynamic_cast<COrvDoc*>(active))
            document->OnFileSave();
        return 1;
    case ov::ID_FILE_SAVE_AS:
        if (auto* document = dynamic_cast<COrvDoc*>(active))
            document->OnFileSaveAs();
        return 1;
    case ov::ID_FILE_PRINT_SETUP:
    case ov::ID_FILE_MRU_FILE1:
        return 1;
    default:
        return 0;
    }
}

int COrvApp::UpdateAppCommand(unsigned int id, CCmdUI* ui)
{
    Ckor_Document* active = m_frame ? m_frame->GetActiveDocument() : nullptr;
    const bool free = active && !active->IsLockDocument(4);
    switch (id) {
    case ov::ID_HELP_FINDER:
        ui->Enable(true);
        return 1;
    case ov::ID_FILE_CLOSE:
    case ov::ID_FILE_SAVE_AS:
        // The document answers first: any active document not held exclusively.
        ui->Enable(free);
        return 1;
    case ov::ID_FILE_SAVE:
        ui->Enable(free && active->IsModified());
        return 1;
    case ov::ID_CLOSE_ALL_DOCUMENTS: {
        if (!m_template) {
            ui->Enable(1);
            return 1;
        }
        bool any = false;
        bool locked = false;
        for (int i = 0; i < m_template->GetCount(); ++i) {
            any = true;
            if (m_template->GetAt(i)->IsLockDocument(4))
                locked = true;
        }
        ui->Enable(any && !locked);
        return 1;
    }
    case ov::ID_FILE_OPEN_AS:
        ui->Enable(1);
        return 1;
    default:
        return 0;
    }
}

void COrvApp::OnFileOpen()
{
    // The exact names of the built-in content classes, in the registry's order.
    std::vector<std::string> classes;
    if (Ckor_RegisterClasses* registry = GetRegisterClasses()) {
        for (int i = 0; i < registry->GetCount(); ++i) {
            const char* name = registry->GetAt(i)->GetNameClass();
            for (const char* wanted : {"RASTER", "VECTOR", "GCP", "SELECT", "TEXT"})
                if (name && std::strcmp(name, wanted) == 0)
                    classes.emplace_back(name);
        }
    }
    const std::string copyText = ov::ProgramString(419);

    std::vector<std::string> paths;
    int editMode = 0;
    bool confirmed = false;
    if (m_openChooser) {
        confirmed = m_openChooser(paths, editMode);
    } else if (ShellHasScreen()) {
        std::vector<const char*> names;
        for (const std::string& name : classes)
            names.push_back(name.c_str());
        Ckor_OpenFileDialog dialog(m_frame.get(), 1, 0, 1, 0, nullptr);
        dialog.OpenFileDialog(m_frame.get(), 1, 0, 1, static_cast<int>(names.size()), names.empty() ? nullptr : names[0],
                              names.empty() ? nullptr : names.data());
        confirmed = dialog.DoModal() == 1;
        if (confirmed) {
            void* position = dialog.GetStartPosition();
            while (position)
                paths.emplace_back(dialog.GetNextPathName(position));
            editMode = dialog.IsOpenEditMode();
        }
    }
    if (confirmed) {
        for (const std::string& path : paths) {
            if (!IsMemAvailable(1))
                break;
            m_openForEditing = editMode;
            Ckor_Document* document = OpenFile(path.c_str(), 1);
            if (m_openAs && document) {
                if (auto* orv = dynamic_cast<COrvDoc*>(document)) {
                    orv->NameAsCopy(copyText);
                    orv->SetSaveAs(1);
                }
                document->RedrawViews(0, -1);
            }
        }
    }
    m_openForEditing = 0;
}

void COrvApp::OnFileOpenAs()
{
    m_openAs = 1;
    OnFileOpen();
    m_openAs = 0;
}

void COrvApp::OnFileNew()
{
    CreateNewDocumentEx(1, 1);
}

void COrvApp::OnCloseAllDocuments()
{
    if (!m_template)
        return;
    WaitCursor(1);
    // A document is closed only when its prompt answered yes or no: a cancel, a failed save or
    // a refused lock keeps it open with its changes.
    std::vector<CShellDoc*> documents;
    for (int i = 0; i < m_template->GetCount(); ++i)
        documents.push_back(m_template->GetAt(i));
    for (CShellDoc* document : documents) {
        if (m_template->IndexOf(document) < 0)
            continue;
        // The use lock tells whether a command holds the document; the prompt takes its own
        // locks (an exclusive one to save), so it runs once the test lock is given back.
        if (!document->LockDocument(2, nullptr, -1, 0))
            continue;
        document->UnlockDocument(2, nullptr, -1);
        const int answer = document->SaveModified();
        if (answer != 0 && m_template->IndexOf(document) >= 0)
            document->CloseDocument();
    }
    WaitCursor(0);
}

QString COrvApp::HelpIndexPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Help/index.html");
}

void COrvApp::OnHelpFinder()
{
    // The help articles are pages beside the program; without them the user learns why nothing
    // opens, and where the pages are looked for.
    const QString index = HelpIndexPath();
    if (QFileInfo(index).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(index)))
        return;
    ov::ShowKernelMessage("Справка не установлена: не найден файл " + QDir::toNativeSeparators(index).toStdString());
}

void COrvApp::OnRestoreSettings()
{
    const std::string text = ov::ProgramString(203);
    int answer = 0;
    if (m_question)
        answer = m_question(text);
    else if (ShellHasScreen())
        answer = QMessageBox::question(m_frame.get(), QString::fromStdString(ov::ProgramString(23)),
                                       QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel)
                == QMessageBox::Ok;
    if (answer)
        m_settings.ResetToDefaults();
    if (m_functions)
        m_functions->ExecuteAll(ov::FNMSG_RESTORE_SETTINGS, 0, 0, this);
}

void COrvApp::OnAppAbout()
{
    ov::RunAboutDialog(m_frame.get());
}

Ckor_Document* COrvApp::OpenDocumentFile(const char* path)
{
    Ckor_Document* document = OpenFile(path, 1);
    if (document)
        SendMessageToFunctions(2001001, 0, 0, document);
    return document;
}
