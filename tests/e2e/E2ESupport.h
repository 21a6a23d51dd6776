#pragma once
// The real program in this process, driven as a user drives it: the application object started
// with every plug-in of the build's LIB folder, its main window on the X server that xvfb-run
// gives the test, menus found by the texts a user reads, and modal dialogs answered as they come.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "TestApplication.h"
#include "shell/DocTemplate.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace e2e {

// The widget application of the process, on the platform the run chose (xcb under xvfb-run).
inline QApplication* App()
{
    return ov_test::WidgetApp("test_e2e");
}

// Handles events until `done` holds or the time is up.
inline bool Pump(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void Settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A menu or entry text as a user reads it: without the accelerator marks and the key after a tab.
inline QString Plain(QString text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// A fresh profile, per-user data and the build's LIB folder as the program's working folder.
class Profile {
public:
    Profile()
    {
        App();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(OV_BUILD_DIR, 0);
    }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
};

// Answers the modal dialogs that come while it lives: each one goes to `answer`, which returns
// true once it has dealt with it. Every dialog seen is recorded by its class and text.
class ModalAnswerer {
public:
    using Answer = std::function<bool(QWidget*)>;
    explicit ModalAnswerer(Answer answer);
    ~ModalAnswerer();
    const QStringList& Seen() const { return m_seen; }

private:
    Answer m_answer;
    QTimer m_timer;
    QWidget* m_last = nullptr;
    int m_tries = 0;
    QStringList m_seen;
};

// Fills a file dialog's name field with the path, as a user types it, and presses its button.
void ChooseInFileDialog(QWidget* fileDialog, const QString& path);

// Answers the new-document dialog with its defaults (OK); false for any other window.
bool AcceptNewDocument(QWidget* w);

// The started program: the application object with its main window shown.
class Program {
public:
    explicit Program(const std::vector<std::string>& files = {});
    ~Program();
    COrvApp* app() const { return m_app.get(); }
    CMainFrame* frame() const { return m_app->GetFrame(); }
    CDocTemplate* documents() const { return m_app->GetDocTemplate(); }

    // The top-level menu texts of the menu bar.
    QStringList MenuTitles() const;
    // The entry at the path of texts ("Файл", "Открыть..."), its menus brought up to date as
    // opening them does; null when there is none.
    QAction* Entry(const QStringList& path) const;
    // Chooses the entry once it exists and is enabled (its menu opened again for up to 10 s);
    // false when it does not come to be.
    bool Choose(const QStringList& path) const;
    // Every entry of the menus as "Menu › Sub › Entry".
    QStringList AllEntries() const;

private:
    ov::ResourceModuleScope m_resources;
    std::unique_ptr<COrvApp> m_app;
};

}  // namespace e2e
