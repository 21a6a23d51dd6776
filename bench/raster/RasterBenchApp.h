// The application the raster benchmarks run their layers in: the raster class registered and
// the setting that gives 128 x 128 blocks, as the GeoTIFFs they compare with are tiled.
#pragma once

#include <cstdint>
#include <string>

#include "context/MainApp.h"
#include "core/AttributesCollection.h"
#include "registry/RegisterClasses.h"

// Gives the raster benchmarks an application with only a class registry and a settings collection
// behind it; the other service overrides return null or 0 or do nothing. App() builds the shared
// instance on its first call, and its constructor registers the classes and adds the block-size
// setting before a caller can create anything with it.
class RasterBenchApp : public Ckor_MainApp {
public:
    RasterBenchApp()
        : classes(this)
    {
        classes.RegisterClass("UNKNOWN", nullptr, {}, false);
        classes.RegisterClass("RASTER", nullptr, {}, false);
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(1, 0);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    Ckor_Attributes* GetAttributes() override { return &settings; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    CRegisterClasses classes;
    CAttributesCollection settings;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

inline RasterBenchApp& App()
{
    // The function is inline, so all translation units of a program that include this header share
    // the one object.
    static RasterBenchApp app;
    return app;
}
