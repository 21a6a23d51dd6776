#pragma once
// The program started in this process on the offscreen platform, with a profile, per-user data
// and a working folder of its own whose LIB holds the given plug-ins; for the tests of the menu
// bar, the toolbars and the hot keys. The plug-ins can change between starts.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "shell/DocTemplate.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

class BarsEnvironment {
public:
    BarsEnvironment()
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~BarsEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    // Puts a fixture plug-in into LIB, or takes it out.
    void AddPlugin(const char* name)
    {
        QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/") + name + ".so", Lib(name));
    }
    void RemovePlugin(const char* name) { QFile::remove(Lib(name)); }
    QString Ini() const { return m_config.path() + "/Telvora/Orvanta.ini"; }
    QString Lib(const char* name) const { return m_work.path() + "/LIB/" + name + ".so"; }
    QString Work() const { return m_work.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

// A started program; closing it saves the layout, the bars and the hot keys.
struct BarsApp {
    BarsApp()
        : resources(ov::ProgramResources())
    {
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        started = app->InitInstance();
    }
    ~BarsApp()
    {
        CDocTemplate::SetAsker(nullptr);
        app.reset();
        QCoreApplication::processEvents();
    }
    CMainFrame* Frame() const { return app->GetFrame(); }
    uint32_t Id(const char* key) const
    {
        CFunctionsList* f = app->GetFunctionList();
        const int i = f ? f->GetFuncIndexByName(key) : -1;
        return i >= 0 ? f->GetEntry(i)->id : 0;
    }
    ov::ResourceModuleScope resources;
    std::unique_ptr<COrvApp> app;
    bool started = false;
};

// How often a command of a loaded menu probe ran.
inline int ProbeRuns(const QString& library, const char* key)
{
    void* module = dlopen(library.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return -1;
    auto runs = reinterpret_cast<int (*)(const char*)>(dlsym(module, "MenuProbeRuns"));
    const int n = runs ? runs(key) : -1;
    dlclose(module);
    return n;
}

// The menu bar as text: one line per entry, indented by level, "text [id]" (a registered
// command by its key, whose id changes between profiles); separators "-".
inline void DumpMenu(const QList<QAction*>& actions, int depth, QString& out, CFunctionsList* functions)
{
    for (QAction* a : actions) {
        out += QString(depth * 2, QLatin1Char(' '));
        if (a->isSeparator())
            out += QStringLiteral("-\n");
        else if (a->menu()) {
            out += a->text() + QStringLiteral(" >\n");
            DumpMenu(a->menu()->actions(), depth + 1, out, functions);
        } else {
            const uint32_t id = a->data().toUInt();
            const int index = functions ? functions->GetFuncIndexByID(id) : -1;
            const QString name = index >= 0 ? QString::fromStdString(functions->GetEntry(index)->key) : QString::number(id);
            out += a->text() + QStringLiteral(" [") + name + QStringLiteral("]\n");
        }
    }
}

// Every popup, those not opened yet too.
inline QString DumpMenuBar(CMainMenu* menu, CFunctionsList* functions)
{
    QString out;
    menu->FillAll();
    DumpMenu(menu->Bar()->actions(), 0, out, functions);
    return out;
}
