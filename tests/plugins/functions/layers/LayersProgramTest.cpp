// The program end to end with px_layers, fmt_test and the probe of the move commands in its LIB:
// the move tool dragged and nudged in a real map view, against the corners gdalinfo gives.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "LayersCommon.h"
#include "LayersPanel.h"
#include "MoveLayerTool.h"
#include "LayersTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Functions.h"
#include "document/History.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "vector/VectorInfo.h"
#include "view/OrvView.h"

namespace {

// Starts the whole program on temporary folders and checks that one drag and three key presses
// move the raster's corners by the expected metres. The environment fills the work folder and the
// settings first, then Start builds the application and opens the files. FirstView gives the map a
// known size, and ProbeLog reads what the probe's commands noted inside the running process. Each
// of these needs the one before it, so the test creates them in that order and they are destroyed
// in reverse.
class LayersProgramEnvironment {
public:
    // The names and the settings path have to be in place before the COrvApp below loads its
    // settings. That application serves to enter the work folder and is gone before Start makes
    // the one under test.
    LayersProgramEnvironment()
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        // The libraries have to be in LIB before Start runs. ProbeLog later looks for the probe
        // under this same copied path, so a changed folder or file name has to change there too.
        for (const char* name : {"fmt_gdalblocks.so", "px_layerprobe.so"})
            QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/") + name, m_work.path() + "/LIB/" + name);
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/px_layers.so"), m_work.path() + "/LIB/px_layers.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    // Puts back the process-wide names for later tests. The temporary folders go after this body,
    // with the members, so an application from Start must be destroyed before the environment.
    ~LayersProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }

    // The splash setting and the file list are given before InitInstance, which is where they are
    // used. A failed start destroys the application and returns null; otherwise the caller owns
    // it.
    std::unique_ptr<COrvApp> Start(const std::vector<std::string>& files)
    {
        auto app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->SetFilesToOpen(files);
        if (!app->InitInstance())
            return nullptr;
        // The main window needs room for the 600 x 400 map that FirstView asks for. The event loop
        // then runs once so that the pending show and resize events arrive.
        if (auto* window = dynamic_cast<QMainWindow*>(app->GetMainFrame())) {
            window->resize(1280, 1024);
            window->show();
        }
        QCoreApplication::processEvents();
        return app;
    }
    std::string Work() const { return m_work.path().toStdString(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

// Gives the view in the first frame of the first document, or null when there is no document,
// frame or view.
COrvView* FirstView(COrvApp* app)
{
    CDocTemplate* documents = app->GetDocTemplate();
    if (documents->GetCount() < 1)
        return nullptr;
    const auto frames = documents->FramesOf(documents->GetAt(0));
    COrvView* view = frames.empty() ? nullptr : frames.front()->GetView();
    if (!view)
        return nullptr;
    QWidget* frame = view->parentWidget();
    while (frame && !qobject_cast<QMdiSubWindow*>(frame))
        frame = frame->parentWidget();
    // The subwindow grows by what the viewport lacks, so borders and scroll bars need no separate
    // sum: a 500 x 300 viewport makes the frame 100 wider and 100 higher.
    if (frame)
        frame->resize(frame->size() + (QSize(600, 400) - view->viewport()->size()));
    QCoreApplication::processEvents();
    return view;
}

struct ProbeLog {
    explicit ProbeLog(const std::string& work)
    {
        // RTLD_NOLOAD gives a handle only if the program has already loaded this file, so the
        // functions below read the same counters that its commands write. Without a loaded probe
        // all the pointers stay null.
        module = dlopen((work + "/LIB/px_layerprobe.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module) {
            count = reinterpret_cast<int (*)()>(dlsym(module, "LayerProbe_Count"));
            line = reinterpret_cast<const char* (*)(int)>(dlsym(module, "LayerProbe_Line"));
            reset = reinterpret_cast<void (*)()>(dlsym(module, "LayerProbe_Reset"));
        }
    }
    // A successful dlopen adds a reference even with RTLD_NOLOAD; this gives that one back and
    // leaves the program's own.
    ~ProbeLog()
    {
        if (module)
            dlclose(module);
    }
    // The lines are copied into strings, so they stay valid after a reset. Without the probe the
    // list is empty.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; count && i < count(); ++i)
            lines.emplace_back(line(i));
        return lines;
    }
    void* module = nullptr;
    int (*count)() = nullptr;
    const char* (*line)(int) = nullptr;
    void (*reset)() = nullptr;
};

}  // namespace

TEST(LayersProgram, MoveToolDragsAndNudgesTheEditLayers)
{
    const LayersPeerFiles& files = PeerFiles();
    ASSERT_TRUE(files.made);
    LayersProgramEnvironment env;
    // The scope in the environment's constructor has ended, so the test holds its own. Declared
    // before the application, it also outlives it.
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = env.Start({files.a});
    ASSERT_NE(app, nullptr);
    COrvView* view = FirstView(app.get());
    ASSERT_NE(view, nullptr);
    Ckor_Document* doc = view->GetDocument();
    Ckor_Layers* layers = doc->GetLayers();
    ASSERT_EQ(layers->GetNumberLayers(), 1);
    // A selection layer and a vector layer in the raster's edit group, so that the probe's
    // commands run too.
    COV_SelectionInfo selection(app.get());
    COV_VectorInfo vectorInfo(app.get());
    ASSERT_TRUE(doc->LockDocument(4, nullptr, 0, 0));
    const int selected = layers->AddLayer(&selection, 0);
    ASSERT_EQ(selected, 1);
    ASSERT_EQ(layers->AddLayer(&vectorInfo, 0), 2);
    // The edit layer is 2, but the corners checked below belong to layer 0. The shared group 1 is
    // what carries the move over to the raster.
    for (int i = 0; i < 3; ++i)
        layersfx::SetGroup(layers->GetLayer(i), 1, 0);
    // The vector layer is the edit layer: its class's first edit layer is what the release moves.
    layers->SetLayerEdit(2, 1, 0);
    doc->UnlockDocument(4, nullptr, 0);
    // Ten metres a pixel at zoom 5: two metres a screen pixel.
    view->SetZoom(5.0, 0);
    QCoreApplication::processEvents();
    // Every expected distance below rests on this scale, so a different one stops the test here.
    ASSERT_DOUBLE_EQ(view->GetCoordView()->GetPixelSize().x, 2.0);
    ProbeLog probe(env.Work());
    ASSERT_NE(probe.count, nullptr);
    probe.reset();

    Ckor_fncFunctions* functions = app->GetFncFunctions();
    ASSERT_TRUE(functions->DoFunction(functions->GetFuncIndexByName("MoveLayer"), nullptr, 0));
    // Fetched once and read after each move, so the checks count on the georeference being changed
    // in place.
    CGeoInfo* geo = layers->GetLayer(0)->GetGeoInfoA();
    QWidget* port = view->viewport();
    // From press to release the pointer goes 100 pixels right and 50 down: 200 m east and, as
    // screen y grows downwards, 100 m south. The first step alone is half of that, the 100 and -50
    // of the first probe line.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::mouseMove(port, QPoint(250, 225));
    QTest::mouseMove(port, QPoint(300, 250));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
    QCoreApplication::processEvents();
    EXPECT_FALSE(layersfx::MoveDragActive());
    // The file's outer corner is 500000, 6000000 with 10 m pixels, so the centre of its first
    // pixel lies 5 m inside, at 500005, 5999995. The lower-right centre follows in the same way
    // from 503010, 5998010.
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().x, 500005.0 + 200);
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().y, 5999995.0 - 100);
    EXPECT_DOUBLE_EQ(geo->GetLowerRightCenter().x, 503005.0 + 200);
    EXPECT_DOUBLE_EQ(geo->GetLowerRightCenter().y, 5998015.0 - 100);
    EXPECT_EQ(doc->IsModified(), 1);
    // The selection's command ran once a pointer step and the vector layer's once at the
    // release, both on this thread, with the run message.
    const std::vector<std::string> dragged = probe.Lines();
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0], "MoveSelectLayer 2000011 ui 100.000000 -50.000000");
    // The second step is checked by its beginning alone, which leaves open whether its distance
    // counts from the press or from the step before.
    EXPECT_EQ(dragged[1].rfind("MoveSelectLayer 2000011 ui", 0), 0u) << dragged[1];
    EXPECT_EQ(dragged[2], "MoveVectorLayer 2000011 ui 200.000000 -100.000000");

    // Keys: one screen pixel, ten with Ctrl, and Shift stretches the lower-right corner only.
    probe.reset();
    // Cleared so that the flag checked after the first key comes from that key and not from the
    // drag.
    doc->SetModifiedFlag(0);
    const double ulx = geo->GetUpperLeftCenter().x, uly = geo->GetUpperLeftCenter().y;
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().x, ulx + 2);
    EXPECT_EQ(doc->IsModified(), 1);
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().y, uly + 20);
    const double lrx = geo->GetLowerRightCenter().x;
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(geo->GetUpperLeftCenter().x, ulx + 2);
    EXPECT_DOUBLE_EQ(geo->GetLowerRightCenter().x, lrx - 2);
    // The centres of 301 columns are 300 pixel widths apart. The stretch takes 2 m off 3000 m, so
    // the width becomes 2998 / 300, about 9.9933 m.
    EXPECT_NEAR(geo->pixelWidth, (geo->GetLowerRightCenter().x - geo->GetUpperLeftCenter().x) / 300, 1e-9);
    // Each key runs both commands once.
    const std::vector<std::string> keyed = probe.Lines();
    ASSERT_EQ(keyed.size(), 6u);
    int selects = 0, vectors = 0;
    for (const std::string& line : keyed) {
        // A comparison adds 1 when the line begins with the text. Counting this way leaves the
        // order of the two commands within a key press open.
        selects += line.rfind("MoveSelectLayer 2000011 ui", 0) == 0;
        vectors += line.rfind("MoveVectorLayer 2000011 ui", 0) == 0;
    }
    EXPECT_EQ(selects, 3);
    EXPECT_EQ(vectors, 3);

    // The pane of the program follows the document.
    OV_FUNCTION_IDENTIFY record{};
    ASSERT_EQ(functions->GetFunctionInfo(functions->GetFuncIndexByName("LayersPanel"), &record), 1);
    auto* data = static_cast<LAYERS_PANEL_DATA*>(record.dataBuffer);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->panel, nullptr);
    EXPECT_NE(functions->GetFuncIndexByName("RasterizeLayer"), -1);
}
