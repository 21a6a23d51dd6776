#pragma once
// Start-up loading of the plug-ins: the driver that frees the old modules, empties the
// registries, starts the event log, loads every module of the plug-in folder and then reads
// the commands of each function plug-in and the formats of each format plug-in; and the function
// list's side of it (reading a plug-in's command records, resetting the list, running the
// default tool).

#include <functional>
#include <string>

class CEventLog;
class CFunctionsList;
class CKOR;
class COV_Config;
class CPluginModules;
class Ckor_MainApp;

namespace ov {

// What the loading works on; the application fills it from its members.
struct PluginLoading {
    Ckor_MainApp* app = nullptr;
    CPluginModules* modules = nullptr;
    CFunctionsList* functions = nullptr;
    CEventLog* eventLog = nullptr;
    COV_Config* settings = nullptr;   // its folder holds the event log
    // The folders written at the head of the log (UTF-8).
    std::string applicationPath;
    std::string presetsPath;
    std::string commonUsersPath;
    // The format registry: emptied first, then asked to read each format plug-in.
    std::function<void()> clearFormats;
    std::function<void(void* module, CKOR* context)> readFormats;
    // The splash window's text, when there is one.
    std::function<void(const std::string&)> progress;
};

// The loading driver (run once at start-up, on the user-interface thread).
void LoadPlugins(PluginLoading& loading);

// Reads a function plug-in's command records (OV_IdentifyFunction) and registers each with
// logging; a count outside 0 to 256 is clamped and logged. Then rebuilds the listeners and
// finds the default tool again. Returns the number of commands registered.
int ReadPluginFunctions(CFunctionsList& functions, void* module, const std::function<void(const std::string&)>& log);
// Unloads every command without the closing message and gives the list's context the
// application and its main frame.
void ResetFunctions(CFunctionsList& functions, Ckor_MainApp* app);
// Runs the default tool unless it is already on.
void RunDefaultFunction(CFunctionsList& functions);

}  // namespace ov
