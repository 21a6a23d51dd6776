#pragma once
// The program's application object: the kernel's application facade on the program side. It
// owns the application-wide registries and managers (layer classes, command ids, settings tree,
// format registry, main-thread call block, plug-in modules, event log, function list, projections
// classifier, macros and filter managers), runs the start-up sequence, answers the application's
// own commands, routes the commands of the registered functions, filters the events of the
// user-interface thread (splash window, capture window), keeps the open documents (the document
// template) and shuts everything down in its fixed order.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/CmdUI.h"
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
class CManagerFilters;
class CManagerVectorStyle;
class COV_ManagerMacros;
class CDocTemplate;
class QSettings;
class QThread;
class QWidget;

namespace ov {
class AppMessageFilter;
class AppGeoServices;

// Command notification codes of the routing.
enum : int { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1 };

// The command ids of menu 128 that the application and the frame handle.
enum : unsigned int {
    ID_FILE_NEW = 0xE100,
    ID_FILE_OPEN = 0xE101,
    ID_FILE_CLOSE = 0xE102,
    ID_FILE_SAVE = 0xE103,
    ID_FILE_SAVE_AS = 0xE104,
    ID_FILE_PRINT_SETUP = 0xE106,
    ID_FILE_PRINT = 0xE107,
    ID_FILE_MRU_FILE1 = 0xE110,
    ID_EDIT_COPY = 0xE122,
    ID_EDIT_CUT = 0xE123,
    ID_EDIT_PASTE = 0xE125,
    ID_EDIT_UNDO = 0xE12B,
    ID_EDIT_REDO = 0xE12C,
    ID_WINDOW_NEW = 0xE130,
    ID_WINDOW_ARRANGE = 0xE131,
    ID_WINDOW_CASCADE = 0xE132,
    ID_WINDOW_TILE_HORZ = 0xE133,
    ID_WINDOW_TILE_VERT = 0xE134,
    ID_APP_ABOUT = 0xE140,
    ID_APP_EXIT = 0xE141,
    ID_HELP_FINDER = 0xE143,
    ID_VIEW_TOOLBAR = 0xE800,
    ID_VIEW_STATUS_BAR = 0xE801,
    ID_FILE_PRINT_PREVIEW = 110,
    ID_EDIT_COPY_STANDARD = 112,
    ID_CLOSE_ALL_DOCUMENTS = 113,
    ID_FILE_OPEN_AS = 114,
    ID_HOT_KEYS = 115,
    ID_VIEW_CUSTOMIZE = 117,
    ID_WINDOWS_DIALOG = 118,
    ID_RESTORE_SETTINGS = 602,
    ID_WINDOW_TABBED = 32819,
    ID_LOOK_FIRST = 210,
    ID_LOOK_LAST = 220,
    ID_STANDARD_FIRST = 57344,   // the framework's standard range starts here
};

// The function messages of the application's life.
enum : uint32_t {
    FNMSG_LOAD_STATE = 2000012,
    FNMSG_CLOSING = 2000015,
    FNMSG_RESTORE_SETTINGS = 2000017,
    FNMSG_LAYOUT_LOADED = 2000018,
    FNMSG_LAYOUT_SAVING = 2000019,
};

// The profile group that holds the frame's layout and geometry.
inline constexpr const char* kWorkspaceGroup = "Workspace";
// The default visual style.
inline constexpr int kDefaultLook = 219;

}  // namespace ov

class CNewDocument;
class QPrinter;

class COrvApp : public Ckor_MainApp {
public:
    // Builds the members in their order (Construction). Made on the user-interface thread after
    // the QApplication, with the program's resources current.
    COrvApp();
    ~COrvApp() override;
    COrvApp(const COrvApp&) = delete;
    COrvApp& operator=(const COrvApp&) = delete;

    // The start-up sequence; false ends the program.
    bool InitInstance();
    // Reads the settings tree (or builds its defaults) and takes the folders from it.
    void LoadSettings();
    // The colours, then the colour-profile settings into the settings tree, then the tree into
    // its file. Runs at destruction once LoadSettings has run.
    void SaveSettings();
    // The function step of the start: the context, the command ids, the formats, the plug-ins
    // and the built-in commands.
    void InitFunctions();
    // Frees the old modules, empties the registries, starts the event log and loads every
    // plug-in of "LIB" (the function list's context goes to each).
    void LoadPlugins();
    // Registers "CloseDocument", "SaveDocument", "CutDocument", "CopyDocument" and
    // "PasteDocument" with their captions from menu 128.
    void RegisterBuiltinCommands();
    // Compares the number of functions with "Settings/OrvFunctionCount"; when it is missing or
    // differs, the saved layout (group "Workspace") goes and the new count is written.
    void CheckFunctionCount(int count);
    // Readies the projections classifier, which loads its catalogue when first asked; when that
    // fails it shows the program's message 68 if there is a screen to show it on.
    void LoadProjectionsClassifier();
    // Deletes the stale swap files of the paged memory in the per-user subfolder of `folder`:
    // files whose names begin with "~fnc" that no running program holds locked.
    static void RemoveStaleSwapFiles(const std::string& folder);

    // The layout: LoadState restores the frame's saved state and geometry, tells the functions
    // (2000018) and closes floating docks left empty; SaveState tells them (2000019) and stores
    // the state. Handed to the user-interface thread from workers (calls 104 and 105).
    int LoadState(const char* section = ov::kWorkspaceGroup);
    int SaveState(const char* section = ov::kWorkspaceGroup);
    // The closing step: asks about every modified document, then unloads the function list with
    // the closing message. False when a document refused.
    bool SaveAllModified();
    // Deletes the function list (the main frame does this when its window goes).
    void DeleteFunctionList();

    // ---- commands and routing
    // Routes a command (code 0) or its update (code -1). 1 when handled.
    int OnCmdMsg(unsigned int id, int code, CCmdUI* ui);
    void OnFileOpen();
    void OnFileOpenAs();
    void OnFileNew();
    void OnCloseAllDocuments();
    void OnRestoreSettings();
    void OnAppAbout();
    // Справка › Статьи справки: the help pages, or a message that says they are not installed.
    void OnHelpFinder();
    static QString HelpIndexPath();
    // Opens a file for the recent-file list, the shell and dropped files; sends 2001001.
    Ckor_Document* OpenDocumentFile(const char* path);
    // The enable and check answers of a function index (0 before the main frame exists).
    int FunctionEnabled(int index, CCmdUI* ui);
    int FunctionChecked(int index, CCmdUI* ui);

    // ---- what the tests and the frame use
    CMainFrame* GetFrame() const { return m_frame.get(); }
    CFunctionsList* GetFunctionList() const { return m_functions.get(); }
    CFileManager& GetFormats() { return m_formats; }
    CPluginModules& GetModules() { return m_modules; }
    CEventLog& GetEventLog() { return m_eventLog; }
    COV_Config& GetSettings() { return m_settings; }
    CDocTemplate* GetDocTemplate() const { return m_template.get(); }
    CMainThreadDispatcher* GetDispatcher() const { return m_dispatcher.get(); }
    int GetLook() const { return m_look; }
    void SetLook(int look) { m_look = look; }
    // The application's profile. While InitInstance runs, its steps share one object: every
    // QSettings made looks for its files and their times again.
    std::shared_ptr<QSettings> Profile();
    int GetOpenEditMode() const { return m_openForEditing; }
    // The application's printer: the system's default, else a PDF printer (A4, 300 dpi).
    QPrinter* GetPrinter();
    // The start-up's choices that the command line makes: no splash window, and files to open
    // once the main window shows (the desktop's counterpart of the shell's open command).
    void SetShowSplash(bool show) { m_showSplash = show; }
    void SetFilesToOpen(std::vector<std::string> files) { m_filesToOpen = std::move(files); }
    // How long the start's two designed pauses really lasted, in seconds: a busy machine wakes
    // the program later than asked, and whoever times the start takes off what they took.
    double GetDesignedPauseSeconds() const { return m_designedPauseSeconds; }
    // Set by the program's main: the object ends the process, so GDAL's driver manager goes
    // with it.
    void SetEndsProcess(bool ends) { m_endsProcess = ends; }
    // The open-file dialog's replacement in tests: returns the chosen paths and the
    // open-for-editing state, or nothing for a cancel.
    using OpenChooser = std::function<bool(std::vector<std::string>& paths, int& editMode)>;
    void SetOpenChooser(OpenChooser chooser) { m_openChooser = std::move(chooser); }
    // The new-document dialog's modal loop in tests: the initialised dialog; 1 confirms.
    using NewDocumentChooser = std::function<int(CNewDocument& dialog)>;
    void SetNewDocumentChooser(NewDocumentChooser chooser) { m_newDocumentChooser = std::move(chooser); }
    // The question of the restore command (1 OK, 0 Cancel); a message box by default.
    using Question = std::function<int(const std::string& text)>;
    void SetQuestion(Question question) { m_question = std::move(question); }

    // --- Ckor_MainApp ---
    Ckor_fncFunctions* GetFncFunctions() override;
    Ckor_MainFrame* GetMainFrame() override;
    Ckor_ManagerMacros* GetManagerMacros() override;
    COV_ManagerFilters* GetFilterManager() override;
    COV_ManagerVectorStyle* GetStyleManager() override;
    CManagerVectorStyle* GetVectorStyleManager() { return m_styles.get(); }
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
    // The document template's side of the application services.
    int GetDocumentCount() override;
    Ckor_Document* GetDocumentAt(int index) override;
    Ckor_Document* ActivateOpenDocument(const char* path) override;
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override;
    void ShowOpenedDocument(Ckor_Document* document, int cascadeOffset) override;
    Ckor_Document* NewDocumentFromDialog(int show) override;
    void RemoveDocumentFromTemplate(Ckor_Document* document) override;
    int ClassifyObject(const void* object) override;
    int ClassifyWindow(const QWidget* window) override;

private:
    void BindCalls();
    int DispatchAppCommand(unsigned int id);
    int UpdateAppCommand(unsigned int id, CCmdUI* ui);
    // One of the start's designed pauses, its length added to m_designedPauseSeconds.
    void DesignedPause(unsigned long ms);

    bool m_settingsLoaded = false;
    bool m_endsProcess = false;
    bool m_showSplash = true;
    double m_designedPauseSeconds = 0.0;
    std::vector<std::string> m_filesToOpen;
    OpenChooser m_openChooser;
    NewDocumentChooser m_newDocumentChooser;
    Question m_question;
    std::unique_ptr<CFunctionsList> m_functions;
    CRegisterClasses m_classes;
    CStaticIDMap m_ids;
    std::unique_ptr<CManagerFilters> m_filters;
    std::unique_ptr<CManagerVectorStyle> m_styles;
    std::unique_ptr<CProjectionsClassifier> m_classifier;
    COV_Config m_settings;
    Ckor_AppVariables m_variables;
    // The application's colours and colour management, reached through the variables.
    Ckor_MainColorProfile m_colorProfile;
    std::unique_ptr<Ckor_ColorsManager> m_colorsManager;
    int m_look = ov::kDefaultLook;
    // The start-up's profile (see Profile) and the thread that may use it.
    std::shared_ptr<QSettings> m_startProfile;
    const QThread* m_startProfileThread = nullptr;
    CFileManager m_formats;
    std::unique_ptr<COV_ManagerMacros> m_macros;
    ORV_REQUEST m_request;
    CPluginModules m_modules;
    int m_openForEditing = 0;
    CEventLog m_eventLog;
    int m_openAs = 0;
    std::unique_ptr<ov::AppGeoServices> m_geoServices;
    std::unique_ptr<CMainThreadDispatcher> m_dispatcher;
    std::unique_ptr<ov::AppMessageFilter> m_messageFilter;
    std::unique_ptr<CDocTemplate> m_template;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<QPrinter> m_printer;
};
