// The program end to end: ORV's application with px_colors and fmt_colorsets in its LIB folder,
// the per-user and common data folders temporary. The sheet opens from its command, follows the
// colour messages of the rest of the program, and reopens at the next start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

#include "ColorsTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Functions.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace {

// Gives the application settings, data folders and plugins of its own in temporary folders, apart
// from the user's. The folders go with this object, so it must outlive the applications that use
// them.
class ColorsProgramEnvironment {
public:
    ColorsProgramEnvironment()
    {
        ColorsTestQApp();
        // The names are process-wide, so the old ones are kept for the destructor to put back.
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        ov::SetAllUsersDataRoot(m_common.path().toStdString());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const char* module : {"px_colors.so", "fmt_colorsets.so"})
            QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + QLatin1String(module),
                        m_work.path() + "/LIB/" + QLatin1String(module));
        ov::ResourceModuleScope resources(ov::ProgramResources());
        // A short-lived application sets the working folder to the one that holds LIB. It ends
        // with the constructor, before the test makes its own.
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~ColorsProgramEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    QString Common() const { return m_common.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QTemporaryDir m_common;
    QString m_oldOrg;
    QString m_oldName;
};

// The sheet is created inside the plugin, so it is looked up by object name among the top-level
// windows. Hidden ones do not count, and null means that no sheet is open.
QWidget* ShownSheet()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("ColorSamplesSheet"))
            return w;
    return nullptr;
}

// Searches submenus depth first. The & that marks a shortcut letter is removed from a copy of the
// text, so the menu itself stays as it is.
bool MenuHas(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text().remove(QLatin1Char('&')) == text)
            return true;
        if (a->menu() && MenuHas(a->menu(), text))
            return true;
    }
    return false;
}

TEST(ColorsProgram, TheSheetOpensFollowsColourMessagesAndReopens)
{
    // Declared before the applications, so it is destroyed after them.
    ColorsProgramEnvironment env;
    ov::ResourceModuleScope resources(ov::ProgramResources());
    {
        // The block ends the first program run before the second begins, as both use the same
        // settings and folders.
        auto app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        ASSERT_TRUE(app->InitInstance());
        Ckor_fncFunctions* functions = app->GetFncFunctions();
        const int index = functions->GetFuncIndexByName("ColorSamples");
        ASSERT_GE(index, 0);
        auto* window = dynamic_cast<QMainWindow*>(app->GetMainFrame());
        ASSERT_NE(window, nullptr);
        bool inMenu = false;
        // Each menu is opened, as a user looks through them.
        for (QAction* a : window->menuBar()->actions())
            if (a->menu()) {
                // A menu may be filled only when it is about to open, so the signal is sent before
                // the search.
                emit a->menu()->aboutToShow();
                inMenu = inMenu || MenuHas(a->menu(), QStringLiteral("Цвета"));
            }
        EXPECT_TRUE(inMenu);
        // The first start opened nothing and wrote the default set into the common folder.
        EXPECT_EQ(ShownSheet(), nullptr);
        ASSERT_TRUE(functions->DoFunction(index, nullptr, 0));
        QWidget* sheet = ShownSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->width(), 269);
        std::string common;
        app->GetAppVariables()->GetPathAllUsers(common);
        // rfind(text, 0) gives 0 only if the path begins with the text, here the temporary folder.
        EXPECT_EQ(common.rfind(env.Common().toStdString(), 0), 0u) << common;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(common + "/Colors/Default Colors.ovs")));

        // A colour message from elsewhere: the page takes the manager's active colour.
        Ckor_ColorsManager* colours = app->GetAppVariables()->GetColorsManager();
        // The low byte of 0x332211 is 0x11, the 17 expected in the red edit below. The message
        // without a sender is what makes the page take this colour over.
        colours->GetBackgroundColor()->SetRGB(0x332211);
        colours->SetActive(1);
        functions->SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, nullptr);
        auto* red = sheet->findChild<QLineEdit*>(QStringLiteral("4004"));
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->text(), QStringLiteral("17"));
        // Saving at the end of the run also closes the sheet, which has to be stored as visible
        // for the next start.
        ASSERT_TRUE(app->SaveAllModified());
        EXPECT_EQ(ShownSheet(), nullptr);
        app.reset();
    }
    {
        auto app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        ASSERT_TRUE(app->InitInstance());
        // Nothing has run the command in this second application: the sheet was opened during
        // InitInstance() from what the first run stored.
        QWidget* sheet = ShownSheet();
        ASSERT_NE(sheet, nullptr);
        Ckor_fncFunctions* functions = app->GetFncFunctions();
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        functions->GetFunctionInfo(functions->GetFuncIndexByName("ColorSamples"), &record);
        // A sheet opened at start-up has to set the command's on state too, just as a toggle does.
        EXPECT_TRUE(record.state & OV_STATE_ON);
        ASSERT_TRUE(app->SaveAllModified());
        app.reset();
    }
}

}  // namespace
