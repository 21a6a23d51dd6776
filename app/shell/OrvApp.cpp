#include "shell/OrvApp.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QPrinter>
#include <QSettings>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdal_priv.h>

#include <chrono>
#include <cstring>

#include "context/Kor.h"
#include "geo/GeoAppServices.h"
#include "platform/Cp1251.h"
#include "platform/FileMapping.h"
#include "registry/FunctionsList.h"
#include "services/AppFolders.h"
#include "document/DocumentInfo.h"
#include "document/NewDocumentDialog.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "shell/AppMessageFilter.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/HotKeys.h"
#include "shell/MainMenu.h"
#include "shell/MainThreadDispatcher.h"
#include "shell/MainWindow.h"
#include "shell/ManagerFilters.h"
#include "shell/ManagerMacros.h"
#include "shell/PluginLoader.h"
#include "shell/Profile.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"
#include "shell/ShellNeighbours.h"
#include "shell/XmlDocument.h"
#include "styles/StyleManager.h"
#include "view/OrvView.h"

namespace ov {

// What the georeferences need of the application: its settings tree ("География") and its kept
// plug-in modules with their texts.
class AppGeoServices : public GeoAppServices {
public:
    explicit AppGeoServices(COrvApp* app)
        : m_app(app)
    {
    }
    Ckor_Attributes* GetAttributes(Ckor_MainApp* app) override { return app ? app->GetAttributes() : nullptr; }
    std::vector<GeoModuleEntry> GetKeptModules(Ckor_MainApp*) override
    {
        std::vector<GeoModuleEntry> entries;
        for (const OV_MODULE_LOADING& m : m_app->GetModules().Modules()) {
            std::string name = m.path.substr(m.path.find_last_of('/') + 1);
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                name.resize(name.size() - 3);
            entries.push_back({FindResourceModule(name), m.kind});
        }
        return entries;
    }

private:
    COrvApp* m_app;
};

}  // namespace ov

// ---------------------------------------------------------------- construction

COrvApp::COrvApp()
    : m_classes(this)
{
    for (const char* name : {"UNKNOWN", "RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
        RegisterClassA(name, nullptr);
    // The projections catalogue's document service; File Open lists exact class names, so it
    // never offers it.
    RegisterClassA(ov::kXmlLayerClass, &CXmlDocument::classRuntime);
    m_settings.SetApp(this);
    m_colorsManager = std::make_unique<Ckor_ColorsManager>(this);
    m_variables.SetColorsManager(m_colorsManager.get());
    m_variables.SetColorProfile(&m_colorProfile);
    m_formats.Init(this);
    m_functions = std::make_unique<CFunctionsList>(this);
    m_classifier = std::make_unique<CProjectionsClassifier>(this);
    m_macros = std::make_unique<COV_ManagerMacros>(this);
    m_filters = std::make_unique<CManagerFilters>();
    m_styles = std::make_unique<CManagerVectorStyle>();
    GDALRegister_GTiff();
    // Georeferences read the "География" settings and the names module through the application.
    m_geoServices = std::make_unique<ov::AppGeoServices>(this);
    ov::SetGeoAppServices(m_geoServices.get());
}

COrvApp::~COrvApp()
{
    // 1. The filter manager, then the style manager (which saves nothing).
    m_filters.reset();
    m_styles.reset();
    // 3. The catalogue is written (when changed) while the plug-ins' code is still loaded:
    // records they keep hold its elements. The function list normally went with the main
    // frame's window.
    m_classifier.reset();
    if (m_frame && !m_frame->IsDestroyed())
        m_frame->OnDestroy();
    DeleteFunctionList();
    // Documents and windows hold plug-in objects: they go before the modules.
    if (m_template)
        m_template->CloseAllDocuments();
    m_messageFilter.reset();
    m_frame.reset();
    m_template.reset();
    // 4 and 5. The colours and the colour profile into the tree, then the tree into its file.
    if (m_settingsLoaded)
        SaveSettings();
    // 6. The designed pause before the modules go (a worker of a plug-in may still be ending).
    if (m_endsProcess)
        QThread::msleep(300);
    // 7. The plug-ins' files are closed and their formats forgotten while their code is loaded;
    // then the modules go.
    m_formats.CloseAll();
    m_formats.RemoveAll();
    m_modules.FreeAll();
    // 8. The macros manager; GDAL's driver manager when this object ends the process.
    m_macros.reset();
    if (m_endsProcess && GDALGetDriverCount() > 0)
        GDALDestroyDriverManager();
    m_dispatcher.reset();
    if (ov::GetGeoAppServices() == m_geoServices.get())
        ov::SetGeoAppServices(nullptr);
    SetExternalKor(nullptr, nullptr);
    // 9. The remaining members go in reverse order; the command-id map saves its named ids.
}

std::shared_ptr<QSettings> COrvApp::Profile()
{
    if (m_startProfile && m_startProfileThread == QThread::currentThread())
        return m_startProfile;
    return ov::OpenApplicationProfile();
}

namespace {

// Keeps one profile object for the start-up's steps and lets it go when the start ends, whichever
// way it ends; the steps sync what they write, and letting it go writes anything left.
class StartProfileScope {
public:
    StartProfileScope(std::shared_ptr<QSettings>& held, const QThread*& thread)
        : m_held(held)
        , m_thread(thread)
    {
        m_held = ov::OpenApplicationProfile();
        m_thread = QThread::currentThread();
    }
    ~StartProfileScope()
    {
        m_held.reset();
        m_thread = nullptr;
    }
    StartProfileScope(const StartProfileScope&) = delete;
    StartProfileScope& operator=(const StartProfileScope&) = delete;

private:
    std::shared_ptr<QSettings>& m_held;
    const QThread*& m_thread;
};

}  // namespace

// ---------------------------------------------------------------- start-up

bool COrvApp::InitInstance()
{
    // The main-thread calls: the dispatcher with its generic bindings, and the application's
    // and frame's own below, once their owners exist.
    m_dispatcher = std::make_unique<CMainThreadDispatcher>(&m_request, this);
    m_dispatcher->SetLog([this](const std::string& line) { AddEventLogLine(line); });
    const StartProfileScope startProfile(m_startProfile, m_startProfileThread);

    // The visual style, then the main frame, handed to the kernel before its window is built.
    {
        auto profile = Profile();
        m_look = profile->value(QStringLiteral("ApplicationLook"), ov::kDefaultLook).toInt();
    }
    m_frame = std::make_unique<CMainFrame>(this);
    m_template = std::make_unique<CDocTemplate>(this, m_frame.get());
    SetExternalKor(this, m_frame.get());
    BindCalls();

    LoadSettings();

    if (m_showSplash && ov::SplashAvailable())
        ov::SplashShow(nullptr);
    DesignedPause(100);

    InitFunctions();
    if (m_functions)
        CheckFunctionCount(m_functions->GetCount());

    // The frame's window is built with function messages off.
    if (m_functions)
        m_functions->EnableMessages(0);
    const int loaded = m_frame->LoadFrame(128);
    if (m_functions)
        m_functions->EnableMessages(1);
    if (!loaded)
        return false;

    LoadProjectionsClassifier();

    // Dropped files open through OpenDocumentFile; the events of the whole program pass the
    // application's filter (splash, capture window).
    m_frame->setAcceptDrops(true);
    if (QCoreApplication::instance()) {
        m_messageFilter = std::make_unique<ov::AppMessageFilter>(this);
        QCoreApplication::instance()->installEventFilter(m_messageFilter.get());
    }

    DesignedPause(100);
    ov::SplashClose();
    m_frame->showMaximized();
    m_frame->raise();
    if (m_functions)
        ov::RunDefaultFunction(*m_functions);
    // Files named on the command line come as the shell's open command would bring them, once
    // the window is up.
    for (const std::string& path : m_filesToOpen)
        OpenDocumentFile(path.c_str());
    m_filesToOpen.clear();
    return true;
}

void COrvApp::DesignedPause(unsigned long ms)
{
    const auto start = std::chrono::steady_clock::now();
    QThread::msleep(ms);
    m_designedPauseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void COrvApp::BindCalls()
{
    if (!m_dispatcher)
        return;
    m_dispatcher->BindTyped<int, const char*>(ORV_CALL_LOAD_STATE, [this](void*, const char* section) {
        return LoadState(section);
    });
    m_dispatcher->BindTyped<int, const char*>(ORV_CALL_SAVE_STATE, [this](void*, const char* section) {
        return SaveState(section);
    });
    CMainFrame* frame = m_frame.get();
    m_dispatcher->BindTyped<void>(ORV_CALL_FRAME_STATE_HOOK, [frame](void*) { frame->SaveFrameState(); });
    m_dispatcher->BindTyped<int, int>(ORV_CALL_FRAME_STATUS_LAYOUT, [frame](void*, int flag) {
        return frame->LayoutMessageBar(flag);
    });
}

void COrvApp::LoadProjectionsClassifier()
{
    if (!m_classifier)
        return;
    m_classifier->LoadWhenAsked([this] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())
            && QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(m_frame.get(), QString::fromStdString(ov::ProgramString(23)),
                                  QString::fromStdString(ov::ProgramString(68)));
    });
}

IProjectionsClassifier* COrvApp::GetProjectionsClassifier()
{
    return m_classifier.get();
}

void COrvApp::LoadSettings()
{
    m_settings.Load(0);
    m_variables.SetPathApp(QCoreApplication::applicationDirPath().toStdString());
    m_variables.SetPathAppPresets(QCoreApplication::applicationDirPath().toStdString() + "/Presets");
    m_variables.SetPathCurrentUser(m_settings.GetFolder());
    m_colorsManager->LoadSettings(this);
    m_colorProfile.LoadSettings(this);
    m_settingsLoaded = true;
}

void COrvApp::SaveSettings()
{
    m_colorsManager->SaveSettings(this);
    m_colorProfile.SaveSettings(this);
    m_settings.Save();
}

void COrvApp::InitFunctions()
{
    if (m_functions)
        m_functions->SetContext(CKOR(this, m_frame.get()));
    {
        auto profile = Profile();
        m_ids.Load(*profile);
    }
    m_formats.Init(this);
    m_openForEditing = 0;
    LoadPlugins();
    RegisterBuiltinCommands();
}

void COrvApp::LoadPlugins()
{
    ov::PluginLoading loading;
    loading.app = this;
    loading.modules = &m_modules;
    loading.functions = m_functions.get();
    loading.eventLog = &m_eventLog;
    loading.settings = &m_settings;
    m_variables.GetPathApp(loading.applicationPath);
    m_variables.GetPathAppPresets(loading.presetsPath);
    // Named for the log; the folder itself is made when something is stored there.
    loading.commonUsersPath = ov::AllUsersDataRoot() + "/" + ov::ProductFolderChain();
    loading.clearFormats = [this] { m_formats.RemoveAll(); };
    loading.readFormats = [this](void* module, CKOR* context) { m_formats.ReadModuleFormats(module, context); };
    loading.progress = [](const std::string& text) { ov::SplashSetText(text); };
    ov::LoadPlugins(loading);
}

void COrvApp::RegisterBuiltinCommands()
{
    if (!m_functions)
        return;
    struct Builtin {
        OV_FUNCTION_IDENTIFY record;
        unsigned int menuId;
        uint32_t state;
    };
    const auto clipboardRecord = [](const char* key, OV_ExecuteProc execute) {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        std::strncpy(record.name, key, sizeof(record.name) - 1);
        record.flags = 5;
        record.execute = execute;
        return record;
    };
    Builtin builtins[] = {
        {COrvDoc::CloseDocumentRecord(), ov::ID_FILE_CLOSE, 12},
        {COrvDoc::SaveDocumentRecord(), ov::ID_FILE_SAVE_AS, 4},
        {clipboardRecord("CutDocument", &CMainFrame::CutDocumentProc), ov::ID_EDIT_CUT, 4},
        {clipboardRecord("CopyDocument", &CMainFrame::CopyDocumentProc), ov::ID_EDIT_COPY, 4},
        {clipboardRecord("PasteDocument", &CMainFrame::PasteDocumentProc), ov::ID_EDIT_PASTE, 4},
    };
    for (Builtin& b : builtins) {
        const std::string caption = CMainMenu::CommandText(b.menuId);
        // Record fields hold Windows-1251.
        std::memset(b.record.caption, 0, sizeof(b.record.caption));
        ov::Utf8ToCp1251Field(caption.c_str(), b.record.caption, sizeof(b.record.caption));
        b.record.bitmapId = 0;
        b.record.behaviour = 0;
        b.record.flags = 5;
        b.record.state = b.state;
        m_functions->RegisterFunction(nullptr, &b.record, 1);
    }
}

void COrvApp::CheckFunctionCount(int count)
{
    auto profile = Profile();
    const QVariant stored = profile->value(QStringLiteral("Settings/OrvFunctionCount"));
    bool readable = false;
    const int value = stored.toInt(&readable);
    if (!stored.isValid() || !readable || value != count) {
        // The saved layout belongs to another set of functions: the frame comes up in its
        // default layout. Everything under "Settings" stays.
        profile->remove(QString::fromLatin1(ov::kWorkspaceGroup));
        profile->setValue(QStringLiteral("Settings/OrvFunctionCount"), count);
    }
    profile->sync();
}

void COrvApp::RemoveStaleSwapFiles(const std::string& folder)
{
    // The paged memory makes its swap files in the per-user subfolder, each held with an
    // exclusive lock for as long as its owner lives; a file nobody holds is stale.
    const std::string dir = ov::FileMapping::TemporarySubfolder(folder);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    const int dirFd = dirfd(d);
    while (dirent* entry = readdir(d)) {
        if (std::strncmp(entry->d_name, "~fnc", 4) != 0)
            continue;
        const int fd = openat(dirFd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(d);
}

// ---------------------------------------------------------------- layout and closing

int COrvApp::LoadState(const char* section)
{
    if (MustMarshal(&m_request)) {
        int result = 0;
        CallInMainThreadArgs(m_request, this, &result, ORV_CALL_LOAD_STATE, &section);
        return result;
    }
    int result = 0;
    if (m_frame) {
        auto profile = Profile();
        const QString group = QString::fromUtf8(section ? section : ov::kWorkspaceGroup);
        const QByteArray geometry = profile->value(group + QStringLiteral("/Geometry")).toByteArray();
        const QByteArray state = profile->value(group + QStringLiteral("/State")).toByteArray();
        // The saved buttons of the menu bar and the toolbars, then where the bars are.
        m_frame->LoadBars(*profile, group);
        if (!geometry.isEmpty())
            m_frame->restoreGeometry(geometry);
        if (!state.isEmpty())
            result = m_frame->restoreState(state) ? 1 : 0;
    }
    if (m_functions)
        m_functions->NotifyAll(ov::FNMSG_LAYOUT_LOADED);
    // Floating docks that hold nothing any more are closed.
    if (m_frame)
        for (QDockWidget* dock : m_frame->findChildren<QDockWidget*>())
            if (dock->isFloating() && !dock->widget())
                dock->close();
    return result;
}

int COrvApp::SaveState(const char* section)
{
    if (MustMarshal(&m_request)) {
        int result = 0;
        CallInMainThreadArgs(m_request, this, &result, ORV_CALL_SAVE_STATE, &section);
        return result;
    }
    if (m_functions)
        m_functions->NotifyAll(ov::FNMSG_LAYOUT_SAVING);
    if (!m_frame)
        return 0;
    auto profile = Profile();
    const QString group = QString::fromUtf8(section ? section : ov::kWorkspaceGroup);
    m_frame->SaveBars(*profile, group);
    profile->setValue(group + QStringLiteral("/State"), m_frame->saveState());
    profile->setValue(group + QStringLiteral("/Geometry"), m_frame->saveGeometry());
    profile->sync();
    return 1;
}

bool COrvApp::SaveAllModified()
{
    // 1. The framework's question about every modified document; a refusal stops everything.
    if (m_template)
        for (int i = 0; i < m_template->GetCount(); ++i) {
            CShellDoc* document = m_template->GetAt(i);
            if (document && document->IsModified() && !document->SaveModified())
                return false;
        }
    // 2. The hot keys into the settings tree.
    if (m_frame && m_frame->GetHotKeys())
        m_frame->GetHotKeys()->Save();
    // 3. The function list is unloaded with the closing message.
    if (m_functions)
        m_functions->NotifyClosing();
    // 4. The frame's state hook.
    if (m_frame)
        m_frame->SaveFrameState();
    return true;
}

void COrvApp::DeleteFunctionList()
{
    // An end that did not go through closing the window still tells the commands first: their
    // plug-ins end their workers there, before the modules go. After a close this finds the
    // list already emptied and sends nothing.
    if (m_functions)
        m_functions->NotifyClosing();
    m_functions.reset();
}

// ---------------------------------------------------------------- facade

Ckor_fncFunctions* COrvApp::GetFncFunctions()
{
    return m_functions.get();
}

Ckor_MainFrame* COrvApp::GetMainFrame()
{
    return m_frame.get();
}

Ckor_ManagerMacros* COrvApp::GetManagerMacros()
{
    return m_macros.get();
}

COV_ManagerFilters* COrvApp::GetFilterManager()
{
    return m_filters.get();
}

COV_ManagerVectorStyle* COrvApp::GetStyleManager()
{
    return m_styles.get();
}

unsigned int COrvApp::GetID(const char* name, int lookupOnly)
{
    return m_ids.GetID(name, lookupOnly);
}

void COrvApp::ReleaseID(unsigned int id, const char* name)
{
    m_ids.ReleaseID(id, name);
}

void COrvApp::SendMessageToFunctions(uint32_t message, intptr_t wParam, intptr_t lParam, void* object)
{
    if (MustMarshal(&m_request)) {
        CallInMainThreadArgs(m_request, this, nullptr, ORV_CALL_SEND_MESSAGE_TO_FUNCTIONS, &message, &wParam, &lParam,
                             &object);
        return;
    }
    if (m_functions)
        m_functions->SendMessageA(message, wParam, lParam, object);
}

void COrvApp::SendMessageToDocuments(uint32_t message, intptr_t wParam, intptr_t lParam, void* object)
{
    if (MustMarshal(&m_request)) {
        CallInMainThreadArgs(m_request, this, nullptr, ORV_CALL_SEND_MESSAGE_TO_DOCUMENTS, &message, &wParam, &lParam,
                             &object);
        return;
    }
    if (m_frame)
        m_frame->SendMessageToDocuments(object, message, wParam, lParam);
}

void COrvApp::WaitCursor(int on)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void COrvApp::AddEventLogLine(const std::string& text)
{
    m_eventLog.AddLine(text);
}

// ---------------------------------------------------------------- document template

int COrvApp::GetDocumentCount()
{
    return m_template ? m_template->GetCount() : 0;
}

Ckor_Document* COrvApp::GetDocumentAt(int index)
{
    return m_template ? m_template->GetAt(index) : nullptr;
}

Ckor_Document* COrvApp::ActivateOpenDocument(const char* path)
{
    if (!m_template || !path)
        return nullptr;
    for (int i = 0; i < m_template->GetCount(); ++i) {
        CShellDoc* document = m_template->GetAt(i);
        if (document && document->GetPathName() == path) {
            const auto frames = m_template->FramesOf(document);
            if (!frames.empty() && m_frame) {
                m_frame->MdiArea()->setActiveSubWindow(frames.front());
                frames.front()->raise();
            }
            return document;
        }
    }
    return nullptr;
}

Ckor_Document* COrvApp::OpenDocumentFromTemplate(const char* path)
{
    return m_template ? m_template->OpenDocument(path) : nullptr;
}

void COrvApp::ShowOpenedDocument(Ckor_Document* document, int cascadeOffset)
{
    if (!m_template)
        return;
    CChildFrame* frame = m_template->CreateFrame(document, cascadeOffset);
    if (frame && m_frame) {
        if (COrvView* view = frame->GetView())
            m_frame->InitialView(view->GetHWND());
    }
}

Ckor_Document* COrvApp::NewDocumentFromDialog(int show)
{
    CNewDocument dialog(m_frame.get());
    dialog.SetApp(this);
    dialog.m_name.clear();
    int confirmed = 0;
    if (m_newDocumentChooser) {
        dialog.InitDialog();
        confirmed = m_newDocumentChooser(dialog);
    } else if (ShellHasScreen()) {
        confirmed = dialog.exec() == QDialog::Accepted;
    } else {
        // Without a screen nobody can answer: the dialog's first values stand, as after OK.
        dialog.InitDialog();
        confirmed = 1;
    }
    if (!confirmed)
        return nullptr;
    Ckor_Document* document = OpenDocumentFromTemplate(nullptr);
    if (!document)
        return nullptr;
    if (document->LockDocument(4, nullptr, -1, 0)) {
        if (auto* orv = dynamic_cast<COrvDoc*>(document)) {
            const OV_NEW_DOCUMENT_SIZE& size = dialog.m_size;
            orv->InitNewDocument(dialog.m_name, size.width, size.height, size.resolution, 0, 0);
            if (dialog.GetGeoInfo() && orv->GetInfo() && orv->GetInfo()->GetGeoInfo())
                *orv->GetInfo()->GetGeoInfo() = *dialog.GetGeoInfo();
        }
        document->UnlockDocument(4, nullptr, -1);
    }
    if (show)
        ShowOpenedDocument(document, ov::CascadeOffset(GetDocumentCount()));
    return document;
}

void COrvApp::RemoveDocumentFromTemplate(Ckor_Document* document)
{
    if (m_template)
        m_template->Remove(document);
}

int COrvApp::ClassifyObject(const void* object)
{
    if (!object)
        return 0;
    if (m_template) {
        for (int i = 0; i < m_template->GetCount(); ++i)
            if (static_cast<const void*>(static_cast<Ckor_Document*>(m_template->GetAt(i))) == object)
                return 3;
        if (m_template->IsDocumentFrame(object))
            return 2;
    }
    return 0;
}

int COrvApp::ClassifyWindow(const QWidget* window)
{
    if (!window || !m_frame)
        return 0;
    if (window == m_frame->MdiArea() || window == m_frame->MdiArea()->viewport())
        return 1;
    for (int i = 0; m_template && i < m_template->GetCount(); ++i)
        for (CChildFrame* frame : m_template->FramesOf(m_template->GetAt(i)))
            if (COrvView* view = frame->GetView(); view && (view == window || view->GetHWND() == window))
                return 2;
    return 0;
}
