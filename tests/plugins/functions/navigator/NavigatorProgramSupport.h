/*
 * Runs the whole program on temporary settings and folders, and lets a test reach its panes,
 * commands and views. The environment object has to exist before the program starts and outlive
 * it, because its folders hold the settings and the plug-ins. It can start the program several
 * times, so a later run sees the layout an earlier one saved. The free functions take the running
 * program and look things up afresh on each call: docks by numeric ID, commands by name through
 * the function registry.
 */
#pragma once
// The program end to end with the navigator plug-in: a profile and per-user data of the test,
// a working folder whose LIB holds px_navigator and fmt_targa, and
// helpers that find the panes, their controls and their commands through Qt and the registry.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "NavigatorCommon.h"
#include "ShellTestSupport.h"
#include "context/Functions.h"
#include "core/Attributes.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/OrvView.h"

class NavigatorProgramEnvironment {
public:
    NavigatorProgramEnvironment()
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        // setPath affects only QSettings objects created afterwards, so it has to come before the
        // first COrvApp.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), m_work.path() + "/LIB/fmt_targa.so");
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/px_navigator.so"), m_work.path() + "/LIB/px_navigator.so");
        ov::ResourceModuleScope resources(ov::ProgramResources());
        // This program object never reaches InitInstance: it serves only to put the temporary
        // working folder into the settings, and is gone before Start can make another.
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~NavigatorProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    std::string Work() const { return m_work.path().toStdString(); }

    // Starts the program on the files; null when it does not start.
    std::unique_ptr<COrvApp> Start(const std::vector<std::string>& files)
    {
        auto app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->SetFilesToOpen(files);
        if (!app->InitInstance())
            return nullptr;
        if (auto* window = dynamic_cast<QMainWindow*>(app->GetMainFrame())) {
            window->resize(1280, 1024);
            window->show();
        }
        QCoreApplication::processEvents();
        return app;
    }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    // The names are process-wide, so the values found at construction are kept here for the
    // destructor to put back.
    QString m_oldOrg;
    QString m_oldName;
};

inline QMainWindow* NavWindow(COrvApp* app)
{
    return dynamic_cast<QMainWindow*>(app->GetMainFrame());
}

// A dock's object name is its ID in decimal, so an ID of 1234 is searched for as "1234". The main
// frame must be a QMainWindow, as NavWindow's result is used unchecked.
inline QDockWidget* NavDock(COrvApp* app, const char* key)
{
    const QString name = QString::number(app->GetID(key, 1));
    for (QDockWidget* d : NavWindow(app)->findChildren<QDockWidget*>())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

inline OV_FUNCTION_IDENTIFY NavCommand(COrvApp* app, const char* key)
{
    OV_FUNCTION_IDENTIFY record;
    // Zeroed first, so that if the lookup fills nothing, the state reads as unchecked and
    // dataBuffer as null.
    std::memset(&record, 0, sizeof(record));
    app->GetFncFunctions()->GetFunctionInfo(app->GetFncFunctions()->GetFuncIndexByName(key), &record);
    return record;
}

inline bool NavCommandOn(COrvApp* app, const char* key)
{
    return (NavCommand(app, key).state & OV_STATE_CHECKED) != 0;
}

inline void NavRun(COrvApp* app, const char* key)
{
    app->GetFncFunctions()->DoFunction(app->GetFncFunctions()->GetFuncIndexByName(key), nullptr, 0);
}

// The record is a copy, but its dataBuffer points at the pane's live data: a colorMode written
// through it changes the next readout. The pointer must not be used after the program is gone.
inline COLORPICKER_DATA* InfoData(COrvApp* app)
{
    return static_cast<COLORPICKER_DATA*>(NavCommand(app, "ColorPicker").dataBuffer);
}

// The map view of a document's first window, its client area made 800 x 600.
inline COrvView* NavDocumentView(COrvApp* app, int index, int width = 800, int height = 600)
{
    CDocTemplate* documents = app->GetDocTemplate();
    if (index >= documents->GetCount())
        return nullptr;
    const auto frames = documents->FramesOf(documents->GetAt(index));
    COrvView* view = frames.empty() ? nullptr : frames.front()->GetView();
    if (!view)
        return nullptr;
    QWidget* frame = view->parentWidget();
    while (frame && !qobject_cast<QMdiSubWindow*>(frame))
        frame = frame->parentWidget();
    // The viewport's size follows from its window's, so the shortfall is added to the window: a
    // 640 x 480 viewport asked for 800 x 600 grows the window by 160 x 120. Scroll bars can change
    // with the size, so it measures again, at most three times; callers needing the exact size
    // check it.
    for (int i = 0; i < 3 && frame; ++i) {
        const QSize delta = QSize(width, height) - view->viewport()->size();
        if (delta.isNull())
            break;
        frame->resize(frame->size() + delta);
        QCoreApplication::processEvents();
    }
    return view;
}

// sendEvent runs the handlers before returning, so a press that starts a nested drag loop comes
// back only when that loop ends.
inline void NavSendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The map point under a client point of a view.
inline CPare NavGeoAt(COrvView* view, QPoint at)
{
    const COV_Point64 p(at.x(), at.y());
    CPare geo;
    view->GetCoordView()->ClientPointToGeo(&p, &geo);
    return geo;
}
