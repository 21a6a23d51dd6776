#pragma once
// What the fuzz targets of format plug-ins share: the least application (a class registry that
// knows the plug-in's classes) and the input written to a file of the process's own, since the
// plug-ins open files by path (FuzzFiles.h).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "FuzzFiles.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/RegisterClasses.h"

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
