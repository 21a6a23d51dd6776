/*
 * Brings up the whole program inside a throwaway setup and lets tests question it.
 * DocInfoEnvironment has to come first and outlive DocInfoProgram, because it redirects the
 * process-wide settings path, fills the plug-in folder and stores the working folder before the
 * program loads its settings. DocInfoProgram then starts the application, fixes the size of its
 * document area and reaches functions, documents and views by key or index. The free functions
 * either resize and query a view of that running program or ask GDAL's command-line tools about a
 * file, so that a test can hold one result against the other.
 */
#pragma once
// The program end to end for the view tools: a profile and working folder of its own whose LIB
// holds px_docinfo and the format plug-ins the tests open files with, the program started on
// them, a map view sized to a given client area, and the tools the checks compare against.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

#include "DocInfoCommon.h"
#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "core/Attributes.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/OrvView.h"

// The shell's && gives status 0 only when both commands are found. Tests that need gdalwarp or
// another tool have to look for it themselves.
inline bool DocInfoHasTools()
{
    return std::system("command -v gdal_create >/dev/null 2>&1 && command -v gdalinfo >/dev/null 2>&1") == 0;
}

// The profile, per-user data and working folder of one test.
class DocInfoEnvironment {
public:
    DocInfoEnvironment()
    {
        FrameTestApp();
        // Organization and application name belong to the whole process, so the old ones are kept
        // here and put back by the destructor for the tests that follow.
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        // QSettings::setPath affects only settings objects created afterwards, so it has to run
        // before the COrvApp below.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const char* name : {"px_docinfo.so", "fmt_targa.so"})
            QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + name, m_work.path() + "/LIB/" + name);
        // These two come from the fixture folder, not from the folder of the real plug-ins, but
        // end up beside them in LIB.
        for (const char* name : {"fmt_gdalraster.so", "px_managerprojections.so"})
            QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/") + name, m_work.path() + "/LIB/" + name);
        ov::ResourceModuleScope resources(ov::ProgramResources());
        // This application is used just to store the working folder in the settings. It is never
        // started with InitInstance and is gone when the constructor returns.
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~DocInfoEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    std::string Work() const { return m_work.path().toStdString(); }
    std::string File(const std::string& name) const { return Work() + "/" + name; }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

// The program started on the environment with its main window shown and active.
class DocInfoProgram {
public:
    // A failed start does not throw: it shows in started, window and active, so a test checks
    // started before it uses the rest.
    explicit DocInfoProgram(std::vector<std::string> files = {})
    {
        ov::ResourceModuleScope resources(ov::ProgramResources());
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->SetFilesToOpen(std::move(files));
        started = app->InitInstance();
        window = dynamic_cast<QMainWindow*>(app->GetMainFrame());
        if (window) {
            window->resize(1100, 860);
            window->show();
            window->activateWindow();
            active = QTest::qWaitForWindowActive(window);
            // The document area 840 × 640: a fit of 4000 × 3000 pixels gives 1/8.
            if (QMdiArea* area = window->findChild<QMdiArea*>())
                for (int pass = 0; pass < 3; ++pass) {
                    // The space taken by menus and bars is not known beforehand, so the error is
                    // added to the window size: a viewport of 1060 x 700 in a window of 1100 x 860
                    // asks for 880 x 800. Further passes correct what the new layout shifts.
                    const QSize have = area->viewport()->size();
                    window->resize(window->width() + 840 - have.width(), window->height() + 640 - have.height());
                    QCoreApplication::processEvents();
                }
        }
    }
    ~DocInfoProgram()
    {
        app.reset();
        QCoreApplication::processEvents();
    }
    Ckor_fncFunctions* Functions() { return app->GetFncFunctions(); }
    int Index(const char* key) { return Functions()->GetFuncIndexByName(key); }
    bool Run(const char* key)
    {
        // The braces zero the whole record, so the function sees nothing but the execute message.
        OV_PARAM p{};
        p.message = FNMSG_EXECUTE;
        return Functions()->DoFunction(Index(key), &p, 0);
    }
    uint32_t State(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Index(key), &r);
        return r.state;
    }
    void* Buffer(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Index(key), &r);
        return r.dataBuffer;
    }
    // Gives null when there is no template or the index is past the last document.
    CShellDoc* Document(int i = 0)
    {
        CDocTemplate* t = app->GetDocTemplate();
        return t && i < t->GetCount() ? t->GetAt(i) : nullptr;
    }
    COrvView* View(CShellDoc* document)
    {
        auto frames = app->GetDocTemplate()->FramesOf(document);
        return frames.empty() ? nullptr : frames.front()->GetView();
    }
    std::unique_ptr<COrvApp> app;
    QMainWindow* window = nullptr;
    bool started = false;
    bool active = false;
};

// Sizes the view's document frame so that the view's client area is w × h (scroll bars, when
// shown, take their part).
inline void SizeViewClient(COrvView* view, int w, int h)
{
    QMdiSubWindow* frame = docinfo::ViewFrame(view);
    if (!frame)
        return;
    // A maximized frame fills the document area, so it has to be back to normal before a size of
    // its own can hold.
    if (frame->isMaximized())
        frame->showNormal();
    // Scroll bars may come or go with a new size and change the client area again, hence several
    // passes. A client of 380 x 290 with 400 x 300 wanted makes the frame 20 wider and 10 higher.
    // After four passes the function returns whatever the size is.
    for (int pass = 0; pass < 4; ++pass) {
        COV_Rect64 client;
        view->GetClientRect(&client);
        const int cw = static_cast<int>(client.right - client.left);
        const int ch = static_cast<int>(client.bottom - client.top);
        if (cw == w && ch == h)
            return;
        frame->resize(frame->width() + w - cw, frame->height() + h - ch);
        QCoreApplication::processEvents();
    }
}

inline CPare ClientToMap(COrvView* view, int64_t x, int64_t y)
{
    const COV_Point64 p(x, y);
    CPare geo;
    view->GetCoordView()->ClientPointToGeo(&p, &geo);
    return geo;
}

inline COV_RectD VisibleMap(COrvView* view)
{
    COV_RectD r;
    view->GetCoordView()->ClientToGeo(&r);
    return r;
}

// Output that is not JSON gives an empty object, so callers check the size of the array they take
// from it.
inline QJsonObject GdalInfo(const std::string& path)
{
    return QJsonDocument::fromJson(RunShell(QString::fromStdString("gdalinfo -json '" + path + "'"))).object();
}

// gdaltransform of one pixel position into map coordinates.
inline CPare GdalPixelToMap(const std::string& path, double px, double py)
{
    // std::to_string writes six decimals, which limits the pixel position to a millionth. Of the
    // numbers printed only the first two are used; with fewer than two the result stays (0, 0).
    const QByteArray out = RunShell(QString::fromStdString("echo " + std::to_string(px) + " " + std::to_string(py) +
                                                           " | gdaltransform '" + path + "'"));
    const QList<QByteArray> parts = out.simplified().split(' ');
    CPare p;
    p.x = 0;
    p.y = 0;
    if (parts.size() >= 2) {
        p.x = parts[0].toDouble();
        p.y = parts[1].toDouble();
    }
    return p;
}
