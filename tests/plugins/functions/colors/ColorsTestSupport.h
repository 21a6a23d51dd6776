#pragma once
// What the colour plug-in's tests share: a program stand-in whose main frame is a real window,
// with the colours manager, the colour profile, the format registry holding fmt_colorsets, a
// presets and a common folder of their own, and the plug-in's command registered.

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include "ColorsCommand.h"
#include "ServicesApp.h"
#include "context/Kor.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "services/AppFolders.h"
#include "services/AppVariables.h"

inline QApplication* ColorsTestQApp()
{
    static int argc = 1;
    static char name[] = "test_colors";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class ColorsTestFrame : public QWidget, public FakeFrame {};

class ColorsTestApp : public ServicesApp {
public:
    ColorsTestApp()
        : kor(this, &window)
    {
        window.app = this;
        window.setGeometry(40, 30, 700, 500);
        Functions().SetContext(kor);
        variables.SetColorsManager(&colours);
        variables.SetColorProfile(&profile);
        variables.SetPathAppPresets(presets.path().toStdString());
        ov::SetAllUsersDataRoot(common.path().toStdString());
        LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so");
        Register();
    }
    ~ColorsTestApp() override
    {
        if (COLOR_SHEET_STATE* state = State(); state && state->sheet)
            colors::CloseSheet(&kor, state);
        profile.CloseAll();
    }
    Ckor_MainFrame* GetMainFrame() override { return &window; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }

    void Register()
    {
        std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
        colors::FillCommandTable(reinterpret_cast<int*>(buffer.data()));
        OV_FUNCTION_IDENTIFY record;
        std::memcpy(&record, buffer.data() + 4, sizeof(record));
        Functions().RegisterFunction(nullptr, &record, 0);
        Functions().RebuildListeners();
    }

    int Index() { return Functions().GetFuncIndexByName("ColorSamples"); }
    COLOR_SHEET_STATE* State() { return colors::FindState(&kor); }
    // The command's state bits as the registry holds them.
    uint32_t CommandState()
    {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        Functions().GetFunctionInfo(Index(), &record);
        return record.state;
    }
    bool Run() { return Functions().DoFunction(Index(), nullptr, 0); }
    // A life-cycle message to the execute callback, as the program passes it.
    bool Notify(uint32_t message)
    {
        OV_PARAM param;
        std::memset(&param, 0, sizeof(param));
        param.message = message;
        param.object = static_cast<Ckor_MainFrame*>(&window);
        return colors::ColorSamplesExecute(&kor, &param);
    }
    std::string CommonColors()
    {
        std::string path;
        variables.GetPathAllUsers(path);
        return path + "/Colors";
    }

    // The application exists before the first widget.
    struct QAppFirst {
        QAppFirst() { ColorsTestQApp(); }
    } qappFirst;
    ColorsTestFrame window;
    CKOR kor;
    Ckor_ColorsManager colours{this};
    Ckor_MainColorProfile profile;
    Ckor_AppVariables variables;
    QTemporaryDir presets;
    QTemporaryDir common;
};
