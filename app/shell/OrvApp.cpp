#include "shell/OrvApp.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

#include "context/Kor.h"
#include "registry/FunctionsList.h"
#include "services/AppFolders.h"
#include "shell/MainThreadDispatcher.h"
#include "shell/MainWindow.h"
#include "shell/PluginLoader.h"
#include "shell/ProgramStrings.h"
#include "shell/ProjectionsClassifier.h"
#include "shell/XmlDocument.h"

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
}

COrvApp::~COrvApp()
{
    // The catalogue is written (when changed) first, while the plug-ins' code is still loaded:
    // records they keep hold its elements.
    m_classifier.reset();
    if (m_settingsLoaded)
        SaveSettings();
    // The plug-ins' files are closed and their commands forgotten while their code is still
    // loaded; then the modules go.
    m_frame.reset();
    m_dispatcher.reset();
    m_functions.reset();
    m_formats.CloseAll();
    m_formats.RemoveAll();
    m_modules.FreeAll();
    SetExternalKor(nullptr, nullptr);
}

bool COrvApp::InitInstance()
{
    m_dispatcher = std::make_unique<CMainThreadDispatcher>(&m_request, this);
    m_dispatcher->SetLog([this](const std::string& line) { AddEventLogLine(line); });
    m_frame = std::make_unique<CMainFrame>(this);
    SetExternalKor(this, m_frame.get());
    LoadSettings();
    // With the window made, the display profile is opened and every transform built.
    m_colorProfile.SetMainFrame(m_frame.get());
    LoadPlugins();
    LoadProjectionsClassifier();
    return true;
}

int COrvApp::LoadProjectionsClassifier()
{
    const int loaded = m_classifier ? m_classifier->Load() : 0;
    if (!loaded && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(m_frame.get(), QString::fromStdString(ov::ProgramString(23)),
                              QString::fromStdString(ov::ProgramString(68)));
    return loaded;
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
    ov::LoadPlugins(loading);
}

Ckor_fncFunctions* COrvApp::GetFncFunctions()
{
    return m_functions.get();
}

Ckor_MainFrame* COrvApp::GetMainFrame()
{
    return m_frame.get();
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
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void COrvApp::AddEventLogLine(const std::string& text)
{
    m_eventLog.AddLine(text);
}
