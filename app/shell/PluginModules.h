#pragma once
// The program's list of loaded plug-in modules.

#include <QString>

#include <functional>
#include <vector>

#include "document/ModuleIdentify.h"

// One kept module.
struct OV_MODULE_LOADING {
    void* module = nullptr;   // dlopen handle
    QString path;             // full path as found
    int kind = 0;             // the kind the module answered
};

class CPluginModules {
public:
    using LogFn = std::function<void(const QString&)>;

    CPluginModules() = default;
    ~CPluginModules();
    CPluginModules(const CPluginModules&) = delete;
    CPluginModules& operator=(const CPluginModules&) = delete;

    void SetLog(LogFn log) { m_log = std::move(log); }

    // Loads every "*.so" of `libFolder` in the order the file system lists them.
    void LoadAll(CKOR* context, const QString& libFolder);
    // Returns 1 when the module answered as a plug-in of this system and was kept.
    int LoadModule(CKOR* context, const QString& path);
    void FreeAll();

    const std::vector<OV_MODULE_LOADING>& Modules() const { return m_modules; }

private:
    std::vector<OV_MODULE_LOADING> m_modules;
    LogFn m_log;
};
