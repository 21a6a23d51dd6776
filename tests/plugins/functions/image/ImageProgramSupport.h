/*
 * Starts a complete COrvApp on given files and lets a test run its functions by name, read back
 * their state and data, and turn map points into mouse positions. ImageProgramEnvironment has to
 * exist before ImageProgram and outlive it: it redirects the settings, fills LIB with the plug-ins
 * and stores the working folder that belongs to them. Test files are placed in that same folder
 * through File(). A failed start does not throw, so a test checks started, and the document and
 * view pointers, before using them.
 */
#pragma once
// The program end to end for the image tools: a profile and working folder of its own whose
// LIB holds px_image, px_rotate and the GDAL raster reader of the fixtures, the program started
// on a GeoTIFF, and its map view at a chosen zoom and client size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "ImageTestSupport.h"
#include "ShellTestSupport.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/CoordView.h"
#include "view/OrvView.h"

inline bool ImageProgramHasTools()
{
    // The shell's command -v exits with 0 only when it finds the name, and its output is
    // discarded.
    return std::system("command -v gdal_create >/dev/null 2>&1") == 0;
}

class ImageProgramEnvironment {
public:
    ImageProgramEnvironment()
    {
        // The image tests' application, kept to the end of the process.
        ImageTestQt();
        FrameTestApp();
        // The names belong to the whole process, so the old ones are saved before they are
        // replaced and the destructor puts them back for later tests.
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        // A new path applies only to QSettings objects made afterwards, so this comes before
        // LoadSettings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        // QFile::copy does not create folders, so LIB must exist before the plug-ins are copied.
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const char* name : {"px_image.so", "px_rotate.so"})
            QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + name, m_work.path() + "/LIB/" + name);
        QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/fmt_gdalraster.so"), m_work.path() + "/LIB/fmt_gdalraster.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        // This application serves only to enter the working folder in the settings; it is gone
        // when the constructor returns, before ImageProgram makes its own.
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~ImageProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    // Only builds the path and creates nothing. The folder is a QTemporaryDir, so what is written
    // there disappears with the environment.
    std::string File(const std::string& name) const { return m_work.path().toStdString() + "/" + name; }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

class ImageProgram {
public:
    explicit ImageProgram(std::vector<std::string> files)
    {
        ov::ResourceModuleScope resources(ov::ProgramResources());
        app = std::make_unique<COrvApp>();
        // The splash choice and the file list have to be set before InitInstance, which does the
        // start.
        app->SetShowSplash(false);
        app->SetFilesToOpen(std::move(files));
        started = app->InitInstance();
        window = dynamic_cast<QMainWindow*>(app->GetMainFrame());
        if (window) {
            window->resize(1000, 800);
            window->show();
            window->activateWindow();
            // The tests that follow fail on their own when the window never came up.
            (void)QTest::qWaitForWindowActive(window);
        }
    }
    ~ImageProgram()
    {
        // The application goes first; events still posted by its shutdown are then handled here
        // and not during the next test.
        app.reset();
        QCoreApplication::processEvents();
    }
    Ckor_fncFunctions* Functions() { return app->GetFncFunctions(); }
    // Runs a function with no argument record. For a tool, a second run switches it off again.
    bool Run(const char* key)
    {
        OV_PARAM p{};
        p.message = FNMSG_EXECUTE;
        return Functions()->DoFunction(Functions()->GetFuncIndexByName(key), &p, 0);
    }
    uint32_t State(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        // The record is zeroed so that the state reads 0 if nothing is filled in.
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Functions()->GetFuncIndexByName(key), &r);
        return r.state;
    }
    void* Buffer(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Functions()->GetFuncIndexByName(key), &r);
        // The pointer leads to the function's own data; the caller casts it to the matching type
        // and does not free it.
        return r.dataBuffer;
    }
    CShellDoc* Document()
    {
        CDocTemplate* t = app->GetDocTemplate();
        return t && t->GetCount() > 0 ? t->GetAt(0) : nullptr;
    }
    COrvView* View(CShellDoc* document)
    {
        auto frames = app->GetDocTemplate()->FramesOf(document);
        return frames.empty() ? nullptr : frames.front()->GetView();
    }
    std::unique_ptr<COrvApp> app;
    QMainWindow* window = nullptr;
    bool started = false;
};

// The client point of a map point in the view.
inline QPoint ImageClientOf(COrvView* view, double x, double y)
{
    // The 64-bit client coordinates are narrowed to int for QPoint, so the map point should lie
    // near the visible area.
    CPare geo(x, y);
    COV_Point64 client{};
    view->GetCoordView()->GeoPointToClient(&geo, &client);
    return QPoint(static_cast<int>(client.x), static_cast<int>(client.y));
}
