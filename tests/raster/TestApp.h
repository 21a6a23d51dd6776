#pragma once
// The least application the raster tests need: a layer-class registry with "RASTER" and a main
// frame, and the program's texts the raster code loads by number.

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/RegisterClasses.h"
#include "platform/StringTable.h"

inline ov::ResourceModule& TestProgramTexts()
{
    static ov::ResourceModule module("orvanta-test", {
        {151, "Альфа канал"},
        {156, "Инициализация фона ..."},
        {158, "Инициализация ...."},
        {166, "Канал"},
    });
    return module;
}

class TestFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }
};

class TestApp : public Ckor_MainApp {
public:
    TestApp()
        : classes(this)
    {
        frame.app = this;
        classes.RegisterClass("UNKNOWN", nullptr, {}, false);
        classes.RegisterClass("RASTER", nullptr, {}, false);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return &frame; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

    TestFrame frame;
    CRegisterClasses classes;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

// An application whose recorded module state holds the program's texts.
struct TestAppWithTexts {
    TestAppWithTexts()
        : scope(&TestProgramTexts())
    {
    }
    ov::ResourceModuleScope scope;
    TestApp app;
};
