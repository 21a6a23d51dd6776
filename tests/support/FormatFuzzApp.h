#pragma once
// What the fuzz targets of format plug-ins share: the least application (a class registry that
// knows the plug-in's classes) and the input written to a file of the process's own, since the
// plug-ins open files by path (FuzzFiles.h); and for readers that go through the format registry,
// the application with the registry and the plug-ins loaded.

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "FuzzFiles.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/AttributesCollection.h"
#include "registry/FunctionsList.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"

class FormatFuzzApp : public Ckor_MainApp {
public:
    explicit FormatFuzzApp(std::initializer_list<const char*> names)
        : classes(this)
    {
        classes.RegisterClass("UNKNOWN", nullptr, {}, false);
        for (const char* name : names)
            classes.RegisterClass(name, nullptr, {}, false);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

    CRegisterClasses classes;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

// For readers that go through the format registry, as the program's do: the application also
// has the registry, a function registry (whose context the registry hands to the plug-ins), and
// settings that let memory be used up to all of it (so that a busy machine does not turn every
// read away). The plug-ins load as the program loads them, once per process: opened as modules,
// then the registry reads their formats.
class RegistryFuzzApp : public FormatFuzzApp {
public:
    RegistryFuzzApp(std::initializer_list<const char*> names, std::initializer_list<const char*> plugins)
        : FormatFuzzApp(names)
        , functions(this)
    {
        files.Init(this);
        Ckor_AttributeValue* usage = settings.Add("Общие", "Использование памяти", OV_ATTR_RANGE, 0, 2);
        usage->SetRangeData(5, 100, 0);
        usage->SetInt(100, 0);
        for (const char* path : plugins) {
            void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                // A target without its plug-in would run and find nothing.
                std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
                std::abort();
            }
            files.ReadModuleFormats(module, GetKor());
        }
    }
    Ckor_fncFunctions* GetFncFunctions() override { return &functions; }
    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_Attributes* GetAttributes() override { return &settings; }

    CFunctionsList functions;
    CFileManager files;
    CAttributesCollection settings;
};
