#pragma once
// One start of the program as far as the style manager sees it: an application with the
// settings file's tree (read from and written to a file of the test), the real format registry
// with LIB/fmt_styleset.so, the user's data folder under $XDG_DATA_HOME, and a style manager
// attached through BuildUserStylePaths. A changed item of the vector styles' sections reaches
// the manager's OnAttributeChanged, as the main frame passes it on.

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeApp.h"
#include "TestFiles.h"
#include "context/FunctionRecords.h"
#include "services/AppFolders.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "shell/Config.h"
#include "styles/StyleManager.h"

namespace stylerun {

inline const char kSection[] = "Вектор\\Векторные стили\\";

// A folder of one test: $XDG_DATA_HOME and the all-users root point into it while it lives.
class Home {
public:
    explicit Home(const std::string& name)
        : root(MakeProcessTestDir(OV_TEST_BINARY_DIR, "stylehome") + "/" + name)
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/data");
        if (const char* old = ::getenv("XDG_DATA_HOME"))
            m_old = old, m_had = true;
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ov::SetAllUsersDataRoot(root + "/share");
    }
    ~Home()
    {
        if (m_had)
            ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        ov::SetAllUsersDataRoot(std::string());
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    std::string StyleFolder() const { return ov::UserDataFolder() + "/Style/"; }
    std::string SettingsFile() const { return root + "/settings.cfg"; }

    const std::string root;

private:
    std::string m_old;
    bool m_had = false;
};

class RunApp : public FakeApp {
public:
    // Reads the settings file when there is one; loads the style-set plug-in when asked.
    RunApp(const Home& home, bool withPlugin = true)
        : m_home(home)
    {
        files.Init(this);
        config.SetApp(this);
        if (std::filesystem::exists(home.SettingsFile()))
            config.ReadFile(home.SettingsFile());
        variables.SetPathCurrentUser(ov::UserDataFolder());
        if (withPlugin) {
            module = dlopen((std::string(OV_PLUGIN_LIB_DIR) + "/fmt_styleset.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module)
                files.ReadModuleFormats(module, GetKor());
        }
        manager = std::make_unique<CManagerVectorStyle>();
    }
    ~RunApp() override
    {
        manager.reset();
        files.CloseAll();
        files.RemoveAll();
        if (module)
            dlclose(module);
    }
    RunApp(const RunApp&) = delete;
    RunApp& operator=(const RunApp&) = delete;

    // The main frame's part of a start.
    void Start() { manager->BuildUserStylePaths(this); }
    // The application's part of an end: the settings tree into its file.
    void End() { config.WriteFile(m_home.SettingsFile()); }

    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_Attributes* GetAttributes() override { return &config; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    COV_ManagerVectorStyle* GetStyleManager() override { return manager.get(); }
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t, void*) override
    {
        if (message != FNMSG_LAYER_PROPERTY || !w1)
            return;
        const std::string section = reinterpret_cast<const char*>(w1);
        const std::string prefix = kSection;
        ++announced;
        if (section.compare(0, prefix.size(), prefix) == 0 && manager)
            manager->OnAttributeChanged(section.c_str() + prefix.size());
    }

    Ckor_AttributeValue* Item(const std::string& group, const char* name)
    {
        return config.Item((kSection + group).c_str(), name);
    }

    CFileManager files;
    COV_Config config;
    Ckor_AppVariables variables;
    void* module = nullptr;
    std::unique_ptr<CManagerVectorStyle> manager;
    int announced = 0;

private:
    const Home& m_home;
};

inline ov::GUID StyleGuid(COV_StyleObject* style)
{
    ov::GUID g;
    style->GetGuid(&g);
    return g;
}

// A built-in style of the set by name, or null.
inline COV_StyleObject* FindByName(COV_StyleSet* set, int kind, const std::string& name)
{
    const int count = kind == OV_STYLE_LINE ? set->GetLineCount() : set->GetMarkerCount();
    for (int i = 0; i < count; ++i) {
        COV_StyleObject* s = nullptr;
        if (kind == OV_STYLE_LINE)
            s = set->GetLine(i);
        else
            s = set->GetMarker(i);
        if (!s)
            continue;
        const bool match = name == s->GetName();
        s->Release();
        if (match)
            return s;
    }
    return nullptr;
}

}  // namespace stylerun
