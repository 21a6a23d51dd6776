#pragma once
// What the layers plug-in's tests share: a Qt application, the program stand-in with the
// plug-in's commands registered, named raster layers in groups, a prompt that answers the
// plug-in's message boxes and dialogs, and the peer fixtures made with ImageMagick and GDAL.

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "../FunctionPluginApp.h"
#include "GeoCheckDialog.h"
#include "LayersCommands.h"
#include "LayersCommon.h"
#include "context/KernelMessage.h"
#include "core/Attributes.h"

inline QApplication* LayersTestQt()
{
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return running;
    static int argc = 1;
    static char name[] = "test_layers";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

inline int LayersIdentify(CKOR*, void* out)
{
    return layersfx::FillCommandTable(static_cast<int*>(out));
}

// A test format plug-in of the fixtures' folder ("fmt_gdalblocks.so" ...).
inline std::string FixtureLib(const char* name)
{
    return std::string(OV_FIXTURE_LIB_DIR) + "/" + name;
}

// A prompt nobody expected answers "no" at once, so that a test fails instead of waiting.
inline void RefuseEveryPrompt()
{
    layersfx::SetModalHook([](QDialog* dialog) {
        ADD_FAILURE() << "unexpected prompt " << dialog->objectName().toStdString();
        return 0;
    });
}

// The kernel's own messages ("Неизвестный тип файла!" ...) are kept instead of shown.
inline std::vector<std::string>& KernelMessages()
{
    static std::vector<std::string> texts;
    return texts;
}

class LayersTestApp : public FunctionTestApp {
public:
    LayersTestApp()
    {
        LayersTestQt();
        ov::SetKernelMessageSink([](const std::string& text) { KernelMessages().push_back(text); });
        RefuseEveryPrompt();
        Register(LayersIdentify);
    }
    FunctionTestDoc* OpenDoc(const std::string& path)
    {
        auto* d = static_cast<FunctionTestDoc*>(OpenDocumentFromTemplate(path.c_str()));
        if (d)
            docFrame.active = d;
        return d;
    }
    // The window that counts as a map view (type 2) for drops; none by default.
    const QWidget* viewWindow = nullptr;

protected:
    int ClassifyWindow(const QWidget* window) override { return window && window == viewWindow ? 2 : 0; }
};

// The panel of the test application, created and shown as the program does it.
inline CLayersPanel* ShowPanel(LayersTestApp& app)
{
    LAYERS_PANEL_DATA* data = layersfx::GetLayersPanelData(&app.kor, nullptr);
    if (!data)
        return nullptr;
    OV_PARAM create{};
    create.message = FNMSG_LOAD_STATE;
    create.dataBuffer = data;
    LayersPanelExecute(&app.kor, &create);
    if (!data->panel)
        return nullptr;
    app.Run("LayersPanel");
    return data->panel;
}

inline void DestroyPanel(LayersTestApp& app)
{
    LAYERS_PANEL_DATA* data = layersfx::GetLayersPanelData(&app.kor, nullptr);
    OV_PARAM close{};
    close.message = FNMSG_APP_CLOSING;
    close.dataBuffer = data;
    LayersPanelExecute(&app.kor, &close);
}

// A 20 x 10 grey raster named `name` in group `group`, filled with `value`.
inline int AddLayer(LayersTestApp& app, Ckor_Document* document, const std::string& name, int group = 0,
                    double value = 7.0)
{
    const int index = AddTestRaster(app, document, 20, 10, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                                    [value](int, int64_t, int64_t) { return value; });
    Ckor_Layer* layer = document->GetLayers()->GetLayer(index);
    layer->SetName(name, 0);
    layersfx::SetGroup(layer, group, 0);
    return index;
}

// The parameter block of a command that the user runs.
inline OV_PARAM UserCommandRun()
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.callMode = OV_CALL_USER;
    return param;
}

// The layers' names in draw order.
inline std::vector<std::string> DocumentLayerNames(Ckor_Document* document)
{
    std::vector<std::string> names;
    for (int i = 0; i < document->GetLayers()->GetNumberLayers(); ++i)
        names.push_back(document->GetLayers()->GetLayer(i)->GetLayerName());
    return names;
}

// The answers the prompt gives, in order: for a message box the button (QMessageBox::Yes ...),
// for the projection dialog the button id (1059, 1038, 2) with 10000 added to tick "Для всех".
// Every box's text is kept.
class PromptAnswers {
public:
    explicit PromptAnswers(std::deque<int> answers = {})
        : m_answers(std::move(answers))
    {
        layersfx::SetModalHook([this](QDialog* dialog) { return Answer(dialog); });
    }
    ~PromptAnswers() { RefuseEveryPrompt(); }

    std::vector<std::string> texts;
    std::vector<std::string> dialogs;   // the object names of the dialogs shown

private:
    int Answer(QDialog* dialog)
    {
        dialogs.push_back(dialog->objectName().toStdString());
        const int answer = m_answers.empty() ? 0 : m_answers.front();
        if (!m_answers.empty())
            m_answers.pop_front();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            texts.push_back(box->text().toStdString());
            return answer;
        }
        if (auto* ask = qobject_cast<CGeoCheckDialog*>(dialog)) {
            const int button = answer % 10000;
            if (answer >= 10000)
                ask->findChild<QCheckBox*>(QStringLiteral("1060"))->setChecked(true);
            ask->findChild<QPushButton*>(QString::number(button))->click();
            return ask->result();
        }
        return 0;
    }

    std::deque<int> m_answers;
};

// Runs a shell command; true on success.
inline bool LayersShell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The peer fixtures of the issue, made once per process in the test folder: a.tif (UTM 33N,
// 10 m pixels), g.tif (WGS 84 degrees), t.tga and m.tif (three directories).
struct LayersPeerFiles {
    std::string dir, png, a, g, tga, multi;
    bool made = false;
};

inline const LayersPeerFiles& PeerFiles()
{
    static LayersPeerFiles files = [] {
        LayersPeerFiles f;
        f.dir = FunctionTestDir();
        f.png = f.dir + "/p.png";
        f.a = f.dir + "/a.tif";
        f.g = f.dir + "/g.tif";
        f.tga = f.dir + "/t.tga";
        f.multi = f.dir + "/m.tif";
        f.made = LayersShell("convert -size 301x199 -seed 3 plasma:fractal " + f.png) &&
                 LayersShell("gdal_translate -q -a_srs EPSG:32633 -a_ullr 500000 6000000 503010 5998010 " + f.png + " " + f.a) &&
                 LayersShell("gdal_translate -q -a_srs EPSG:4326 -a_ullr 15.0 54.2 15.3 54.0 " + f.png + " " + f.g) &&
                 LayersShell("convert -size 64x48 gradient:red-blue " + f.tga) &&
                 LayersShell("convert " + f.png + " " + f.png + " " + f.png + " " + f.multi);
        return f;
    }();
    return files;
}

// The captured output of a shell command.
inline std::string LayersCapture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}
