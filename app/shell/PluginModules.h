#pragma once
// The program's list of loaded plug-in modules: every "*.so" of the "LIB" subfolder of the
// working folder (setting "Рабочий каталог" of section "Общие") is loaded with dlopen and asked
// OV_Identify; the modules that answer 101 are kept, the others are unloaded at once. Each
// attempt is one line of the event log.

#include <functional>
#include <string>
#include <vector>

#include "context/ModuleIdentify.h"

// One kept module.
struct OV_MODULE_LOADING {
    void* module = nullptr;   // dlopen handle
    std::string path;         // full path as found
    int kind = 0;             // the kind the module answered
};

class CPluginModules {
public:
    using LogFn = std::function<void(const std::string&)>;

    CPluginModules() = default;
    // Frees every module still held.
    ~CPluginModules();
    CPluginModules(const CPluginModules&) = delete;
    CPluginModules& operator=(const CPluginModules&) = delete;

    // Where the lines go (the event log); none by default.
    void SetLog(LogFn log) { m_log = std::move(log); }
    // Told "Загрузка :    <file name>" before each module (the splash window's text).
    void SetProgress(LogFn progress) { m_progress = std::move(progress); }

    // Frees all modules, then loads every library of the "LIB" subfolder of the working folder
    // that the application's settings tree names (the context's application).
    void LoadAll(CKOR* context);
    // The same for a given plug-in folder.
    void LoadFolder(CKOR* context, const std::string& libFolder);
    // Returns 1 when the module answered as a plug-in of this system and was kept.
    int LoadModule(CKOR* context, const std::string& path);
    // Frees every kept module, in load order, and empties the list.
    void FreeAll();

    const std::vector<OV_MODULE_LOADING>& Modules() const { return m_modules; }

    // The working folder's plug-in folder: "<folder>/LIB".
    static std::string PluginFolder(const std::string& workFolder);

private:
    std::vector<OV_MODULE_LOADING> m_modules;
    LogFn m_log;
    LogFn m_progress;
};
