#pragma once
// The program's application object: the kernel's application facade on the program side. It
// owns the application-wide registries (layer classes, command ids, settings tree, format
// registry, main-thread call block, plug-in modules, event log, function list) and, at start,
// reads the settings, hands itself and the main frame to the kernel and loads the plug-ins
// through the plug-in loader, with the function list's context.

#include <memory>
#include <string>

#include "context/MainApp.h"
#include "context/MainThreadCall.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "shell/Config.h"
#include "shell/EventLog.h"
#include "shell/PluginModules.h"
#include "shell/StaticIDMap.h"

class CFunctionsList;
class CProjectionsClassifier;
class CMainFrame;
class CMainThreadDispatcher;

class COrvApp : public Ckor_MainApp {
public:
    // Registers the built-in layer classes and makes the function list. Constructed on the
    // user-interface thread after the QApplication, with the program's resources current.
    COrvApp();
    ~COrvApp() override;
    COrvApp(const COrvApp&) = delete;
    COrvApp& operator=(const COrvApp&) = delete;

    // The start: the settings tree is read, the main frame made and handed to the kernel, and
    // the plug-ins of the working folder's "LIB" loaded. False when the main frame could not
    // be made.
    bool InitInstance();
    // Reads the settings tree (or builds its defaults) and takes the folders from it.
    void LoadSettings();
    // The colours, then the colour-profile settings into the settings tree, then the tree into
    // its file. Runs at destruction once LoadSettings has run.
    void SaveSettings();
    // Frees the old modules, empties the registries, starts the event log and loads every
    // plug-in of "LIB" (the function list's context goes to each).
    void LoadPlugins();
    // Loads the projections classifier; on failure shows the program's message 68 when there is
    // a screen to show it on, and the start goes on. The classifier's result.
    int LoadProjectionsClassifier();

    CMainFrame* GetFrame() const { return m_frame.get(); }
    CFunctionsList* GetFunctionList() const { return m_functions.get(); }
    CFileManager& GetFormats() { return m_formats; }
    CPluginModules& GetModules() { return m_modules; }
    CEventLog& GetEventLog() { return m_eventLog; }
    COV_Config& GetSettings() { return m_settings; }

    // --- Ckor_MainApp ---
    Ckor_fncFunctions* GetFncFunctions() override;
    Ckor_MainFrame* GetMainFrame() override;
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char* name, int lookupOnly) override;
    void ReleaseID(unsigned int id, const char* name) override;
    void SendMessageToFunctions(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) override;
    void SendMessageToDocuments(uint32_t message, intptr_t wParam, intptr_t lParam, void* object) override;
    void WaitCursor(int on) override;
    void AddEventLogLine(const std::string& text) override;
    Ckor_FileManager* GetFileManager() override { return &m_formats; }
    Ckor_Attributes* GetAttributes() override { return &m_settings; }
    Ckor_AppVariables* GetAppVariables() override { return &m_variables; }
    ORV_REQUEST* GetRequestBlock() override { return &m_request; }
    IProjectionsClassifier* GetProjectionsClassifier() override;
    CProjectionsClassifier* GetClassifier() const { return m_classifier.get(); }

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &m_classes; }

private:
    bool m_settingsLoaded = false;
    std::unique_ptr<CFunctionsList> m_functions;
    std::unique_ptr<CProjectionsClassifier> m_classifier;
    CRegisterClasses m_classes;
    CStaticIDMap m_ids;
    COV_Config m_settings;
    Ckor_AppVariables m_variables;
    // The application's colours and colour management, reached through the variables.
    Ckor_MainColorProfile m_colorProfile;
    std::unique_ptr<Ckor_ColorsManager> m_colorsManager;
    CFileManager m_formats;
    ORV_REQUEST m_request;
    CPluginModules m_modules;
    CEventLog m_eventLog;
    std::unique_ptr<CMainThreadDispatcher> m_dispatcher;
    std::unique_ptr<CMainFrame> m_frame;
};
