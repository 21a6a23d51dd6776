// The program with px_fileview in LIB, offscreen, on a private home and profile: the first
// start shows both browsing panes and switches the umbrella on, the pane toggles keep the
// flags, the list shows a real folder folders first and follows the watch, and a restart
// restores the tree path and the list style from the INI.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstring>
#include <memory>

#include "FileViewHub.h"
#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Functions.h"
#include "controls/Pane.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace {

class FileViewEnvironment {
public:
    FileViewEnvironment()
    {
        FrameTestApp();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toUtf8());
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const char* plugin : {"px_fileview.so", "fmt_targa.so"})
            QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + QLatin1String(plugin),
                        m_work.path() + "/LIB/" + QLatin1String(plugin));
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~FileViewEnvironment()
    {
        qputenv("HOME", m_oldHome);
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    QString Home() const { return m_home.path(); }
    QString Ini() const
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Telvora", "Orvanta").fileName();
    }

private:
    TempUserData m_data;
    QTemporaryDir m_home;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QByteArray m_oldHome;
    QString m_oldOrg;
    QString m_oldName;
};

struct RunningProgram {
    std::unique_ptr<COrvApp> app;
    RunningProgram()
    {
        ov::ResourceModuleScope resources(ov::ProgramResources());
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        ok = app->InitInstance();
    }
    ~RunningProgram()
    {
        if (app) {
            // As the user closes the main window: the layout is saved, then the commands close.
            if (app->GetFrame())
                app->GetFrame()->close();
            app.reset();
        }
        QCoreApplication::processEvents();
    }
    Ckor_fncFunctions* Functions() { return app->GetFncFunctions(); }
    int Index(const char* key) { return Functions()->GetFuncIndexByName(key); }
    OV_FUNCTION_IDENTIFY Info(const char* key)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        Functions()->GetFunctionInfo(Index(key), &r);
        return r;
    }
    bool On(const char* key) { return Info(key).state & OV_STATE_CHECKED; }
    fileview::FileViewState* State() { return static_cast<fileview::FileViewState*>(Info("FileViewFunc").dataBuffer); }
    COV_Pane* Pane(const char* title)
    {
        for (QDockWidget* d : app->GetFrame()->findChildren<QDockWidget*>())
            if (d->windowTitle() == QString::fromUtf8(title))
                return qobject_cast<COV_Pane*>(d);
        return nullptr;
    }
    void Run(const char* key) { Functions()->DoFunction(Index(key), nullptr, 0); }
    bool ok = false;
};

QAbstractItemView* ShownListView(COV_Pane* browser)
{
    for (QAbstractItemView* v : browser->findChildren<QAbstractItemView*>())
        if (v->isVisibleTo(browser))
            return v;
    return nullptr;
}

QStringList Labels(QAbstractItemView* view)
{
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, 0).data().toString();
    return out;
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    parent->setExpanded(true);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

TEST(FileViewProgram, FirstStartTogglesListWatchAndRestart)
{
    FileViewEnvironment env;
    const QString d = env.Home() + "/D";
    ASSERT_TRUE(QDir().mkpath(d + "/sub1"));
    ASSERT_TRUE(QDir().mkpath(d + "/sub2"));
    ASSERT_TRUE(QDir().mkpath(d + "/empty"));
    for (const char* f : {"notes.txt", ".hidden", "b.tga", "sub1/x.tga", "sub2/y.txt"}) {
        QFile file(d + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    {
        RunningProgram p;
        ASSERT_TRUE(p.ok);
        ASSERT_GE(p.Index("FileViewFunc"), 0);
        EXPECT_EQ(p.Info("FileViewFunc").dataBufferSize, sizeof(fileview::FileViewState));
        COV_Pane* browser = p.Pane("Проводник");
        COV_Pane* tree = p.Pane("Обозреватель файлов");
        COV_Pane* preview = p.Pane("Предпросмотр");
        ASSERT_TRUE(browser && tree && preview);
        // The first start: both browsing panes shown, the preview hidden, the umbrella on.
        EXPECT_FALSE(browser->isHidden());
        EXPECT_FALSE(tree->isHidden());
        EXPECT_TRUE(preview->isHidden());
        EXPECT_TRUE(p.On("FileViewFunc"));
        // Closing one keeps the umbrella on and the other flag; closing both switches it off.
        browser->ShowPane(false, false, false);
        EXPECT_TRUE(browser->isHidden());
        EXPECT_TRUE(p.On("FileViewFunc"));
        EXPECT_EQ(p.State()->browserShown, 0);
        EXPECT_EQ(p.State()->treeShown, 1);
        tree->ShowPane(false, false, false);
        EXPECT_FALSE(p.On("FileViewFunc"));
        EXPECT_EQ(p.State()->treeShown, 0);
        // Running it again shows both.
        p.Run("FileViewFunc");
        EXPECT_TRUE(p.On("FileViewFunc"));
        EXPECT_FALSE(browser->isHidden());
        EXPECT_FALSE(tree->isHidden());
        // Another message answers false.
        OV_PARAM saving;
        std::memset(&saving, 0, sizeof(saving));
        saving.message = FNMSG_LAYOUT_SAVING;
        EXPECT_FALSE(p.Functions()->DoFunction(p.Index("FileViewFunc"), &saving, 0));

        // The tree on D: the list shows folders, then files, in byte order.
        auto* treeWidget = tree->findChild<QTreeWidget*>();
        ASSERT_NE(treeWidget, nullptr);
        QTreeWidgetItem* home = ChildNamed(treeWidget->topLevelItem(0), QDir(env.Home()).dirName());
        ASSERT_NE(home, nullptr);
        QTreeWidgetItem* dItem = ChildNamed(home, "D");
        ASSERT_NE(dItem, nullptr);
        treeWidget->setCurrentItem(dItem);
        p.Run("BrowserDetail");
        QAbstractItemView* list = ShownListView(browser);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Labels(list), (QStringList{"empty", "sub1", "sub2", ".hidden", "b.tga", "notes.txt"}));
        // A folder with only files shows an expand button.
        QTreeWidgetItem* sub2 = ChildNamed(dItem, "sub2");
        ASSERT_NE(sub2, nullptr);
        EXPECT_EQ(sub2->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        EXPECT_EQ(ChildNamed(dItem, "empty")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
        // The watch: a new file shows within a second, sorted among the files.
        {
            QFile file(d + "/a.tga");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(PumpFrameEvents([&] { return Labels(list).contains("a.tga"); }, 1000));
        EXPECT_EQ(Labels(list), (QStringList{"empty", "sub1", "sub2", ".hidden", "a.tga", "b.tga", "notes.txt"}));
        ASSERT_TRUE(QFile::rename(d + "/notes.txt", d + "/z.txt"));
        EXPECT_TRUE(PumpFrameEvents([&] { return Labels(list).contains("z.txt"); }, 1000));
        EXPECT_FALSE(Labels(list).contains("notes.txt"));
    }
    QSettings ini(env.Ini(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/FileViewFunc/SettingShowBrowser").toInt(), 1);
    EXPECT_EQ(ini.value("Settings/FileViewFunc/SettingShowFileView").toInt(), 1);
    EXPECT_EQ(ini.value("Settings/FileViewFunc/Browser panel/SettingBrowserStyle").toInt(), 1);
    EXPECT_EQ(ini.value("Settings/FileViewFunc/Fileview panel/SettingFilePath").toString(),
              QDir(env.Home()).dirName() + "\\D\\");
    {
        // A restart restores the path and the style.
        RunningProgram p;
        ASSERT_TRUE(p.ok);
        COV_Pane* browser = p.Pane("Проводник");
        COV_Pane* tree = p.Pane("Обозреватель файлов");
        ASSERT_TRUE(browser && tree);
        auto* treeWidget = tree->findChild<QTreeWidget*>();
        ASSERT_TRUE(treeWidget->currentItem());
        EXPECT_EQ(treeWidget->currentItem()->text(0), "D");
        EXPECT_EQ(p.State()->browser != nullptr, true);
        QAbstractItemView* list = ShownListView(browser);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->inherits("QTreeView"));
    }
    {
        // A style value outside 0..3 runs nothing; a saved path whose last folder is gone selects
        // nothing below the root.
        QSettings edit(env.Ini(), QSettings::IniFormat);
        edit.setValue("Settings/FileViewFunc/Browser panel/SettingBrowserStyle", 7);
        edit.setValue("Settings/FileViewFunc/Fileview panel/SettingFilePath", QDir(env.Home()).dirName() + "\\gone\\");
        edit.sync();
        RunningProgram p;
        ASSERT_TRUE(p.ok);
        COV_Pane* tree = p.Pane("Обозреватель файлов");
        auto* treeWidget = tree->findChild<QTreeWidget*>();
        ASSERT_TRUE(treeWidget->currentItem());
        EXPECT_EQ(treeWidget->currentItem(), treeWidget->topLevelItem(0));
        QAbstractItemView* list = ShownListView(p.Pane("Проводник"));
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->inherits("QTreeView"));
    }
}

}  // namespace
