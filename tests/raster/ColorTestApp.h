#pragma once
// An application with what the colour code looks for: a settings tree and application variables
// holding a main colour profile and a colours manager.

#include <memory>

#include "TestApp.h"
#include "core/AttributesCollection.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "services/AppVariables.h"

class ColorTestApp : public TestApp {
public:
    ColorTestApp()
        : profile(std::make_unique<Ckor_MainColorProfile>()), manager(std::make_unique<Ckor_ColorsManager>(this))
    {
        vars.SetColorProfile(profile.get());
        vars.SetColorsManager(manager.get());
    }
    Ckor_Attributes* GetAttributes() override { return &settings; }
    Ckor_AppVariables* GetAppVariables() override { return &vars; }

    CAttributesCollection settings;
    Ckor_AppVariables vars;
    std::unique_ptr<Ckor_MainColorProfile> profile;
    std::unique_ptr<Ckor_ColorsManager> manager;
};
