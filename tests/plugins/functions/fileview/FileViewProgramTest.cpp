// The program with px_fileview in LIB, offscreen, on a private home and profile: the first
// start shows both browsing panes and switches the umbrella on, the pane toggles keep the
// flags, the list shows a real folder folders first and follows the watch, and a restart
// restores the tree path and the list style from the INI.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <memory>

#include "FileViewHub.h"
#include "FolderWatcher.h"
#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/Functions.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"
#include "controls/Pane.h"
#include "shell/MainWindow.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "RequirePeers.h"

namespace {

class FileViewEnvironment {
public:
    explicit FileViewEnvironment(bool withTif = false)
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
        if (withTif)
            QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/fmt_gdalraster.so"), m_work.path() + "/LIB/fmt_gdalraster.so");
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
    QString DataHome() const { return m_data.Path(); }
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

// Selects the test folder D of the private home in the tree; null when the tree lacks it.
QTreeWidgetItem* ShowFolderD(QTreeWidget* tree, const FileViewEnvironment& env)
{
    QTreeWidgetItem* home = ChildNamed(tree->topLevelItem(0), QDir(env.Home()).dirName());
    QTreeWidgetItem* d = home ? ChildNamed(home, "D") : nullptr;
    if (d)
        tree->setCurrentItem(d);
    return d;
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
        // Hidden from the start, it floats without ever having had a window: nothing showed.
        EXPECT_TRUE(preview->isFloating());
        EXPECT_FALSE(preview->testAttribute(Qt::WA_WState_Created));
        EXPECT_TRUE(p.On("FileViewFunc"));
        // The panes through ShowPane and the commands: what is shown, the umbrella, the flags
        // and the pane commands' checks after each step.
        struct Step {
            const char* what;
            std::function<void()> act;
            bool browserVisible, treeVisible, umbrella;
            int browserFlag, treeFlag;
        };
        const std::vector<Step> steps = {
            {"close the browser", [&] { browser->ShowPane(false, false, false); }, false, true, true, 0, 1},
            {"close the tree too", [&] { tree->ShowPane(false, false, false); }, false, false, false, 0, 0},
            {"run the umbrella: both", [&] { p.Run("FileViewFunc"); }, true, true, true, 1, 1},
            {"close both again", [&] { browser->ShowPane(false, false, false); tree->ShowPane(false, false, false); },
             false, false, false, 0, 0},
            {"show the tree alone", [&] { tree->ShowPane(true, false, true); }, false, true, true, 0, 1},
            {"umbrella off", [&] { p.Run("FileViewFunc"); }, false, false, false, 0, 1},
            {"umbrella on: only the tree", [&] { p.Run("FileViewFunc"); }, false, true, true, 0, 1},
            {"the browser's menu command", [&] { p.Run("BrowserPanel"); }, true, true, true, 1, 1},
        };
        for (const Step& s : steps) {
            s.act();
            EXPECT_EQ(!browser->isHidden(), s.browserVisible) << s.what;
            EXPECT_EQ(!tree->isHidden(), s.treeVisible) << s.what;
            EXPECT_EQ(p.On("FileViewFunc"), s.umbrella) << s.what;
            EXPECT_EQ(p.State()->browserShown, s.browserFlag) << s.what;
            EXPECT_EQ(p.State()->treeShown, s.treeFlag) << s.what;
        }
        EXPECT_TRUE(p.On("FileViewPanel"));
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
        // The watch: a new file shows within a second, sorted among the files. The file is
        // made once the watch thread has taken the folder (under load it may not have yet).
        ASSERT_TRUE(PumpFrameEvents([&] { return p.State()->thread->Settled(); }, 10000));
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

namespace {

// 64 x 48, 24 bits, top-left origin.
QByteArray SmallTga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 48;
    tga[16] = 24;
    tga[17] = 0x20;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            tga.append(static_cast<char>(x * 4));
            tga.append(static_cast<char>(y * 5));
            tga.append(static_cast<char>(200));
        }
    return tga;
}

// Presses Yes on the next message box that comes up.
void AnswerNextBox(QMessageBox::StandardButton button)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (QAbstractButton* b = box->button(button))
                b->click();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

int RowOf(QAbstractItemView* view, const QString& label)
{
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data().toString() == label)
            return r;
    return -1;
}

void SelectRow(QAbstractItemView* view, const QString& label)
{
    view->setFocus();
    view->selectionModel()->setCurrentIndex(view->model()->index(RowOf(view, label), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

TEST(FileViewProgram, PreviewNewFolderDeleteAndWatchedChanges)
{
    FileViewEnvironment env;
    const QString d = env.Home() + "/D";
    ASSERT_TRUE(QDir().mkpath(d + "/sub1"));
    ASSERT_TRUE(QDir().mkpath(d + "/D"));   // a folder named like the shown one
    {
        QFile f(d + "/b.tga");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SmallTga());
    }
    for (const char* name : {"notes.txt", "sub1/t.txt", "D/same.txt"}) {
        QFile f(d + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    RunningProgram p;
    ASSERT_TRUE(p.ok);
    COV_Pane* browser = p.Pane("Проводник");
    COV_Pane* tree = p.Pane("Обозреватель файлов");
    COV_Pane* preview = p.Pane("Предпросмотр");
    ASSERT_TRUE(browser && tree && preview);
    auto* treeWidget = tree->findChild<QTreeWidget*>();
    QTreeWidgetItem* home = ChildNamed(treeWidget->topLevelItem(0), QDir(env.Home()).dirName());
    QTreeWidgetItem* dItem = ChildNamed(home, "D");
    ASSERT_NE(dItem, nullptr);
    treeWidget->setCurrentItem(dItem);
    QAbstractItemView* list = ShownListView(browser);
    ASSERT_NE(list, nullptr);

    // A readable file shows the preview; a file no reader accepts hides it.
    SelectRow(list, "b.tga");
    EXPECT_FALSE(preview->isHidden());
    SelectRow(list, "notes.txt");
    EXPECT_TRUE(preview->isHidden());
    SelectRow(list, "b.tga");
    ASSERT_FALSE(preview->isHidden());
    // A left press outside list and tree controls hides it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(p.app->GetFrame(), &press);
    EXPECT_TRUE(preview->isHidden());

    // "Новая папка" three times through the pane's command.
    for (int i = 0; i < 3; ++i)
        p.Run("BrowserNewFolder");
    EXPECT_TRUE(QDir(d + "/Новая папка (2)").exists());
    EXPECT_TRUE(PumpFrameEvents([&] { return RowOf(list, "Новая папка (2)") >= 0; }, 1000));
    EXPECT_LT(RowOf(list, "Новая папка (2)"), RowOf(list, "b.tga"));

    // A delete asks, then moves the item to the private trash; the row goes through the watch.
    SelectRow(list, "notes.txt");
    AnswerNextBox(QMessageBox::Yes);
    p.Run("BrowserRemove");
    EXPECT_FALSE(QFile::exists(d + "/notes.txt"));
    EXPECT_TRUE(QFile::exists(env.DataHome() + "/Trash/files/notes.txt"));
    EXPECT_TRUE(QFile::exists(env.DataHome() + "/Trash/info/notes.txt.trashinfo"));
    EXPECT_TRUE(PumpFrameEvents([&] { return RowOf(list, "notes.txt") < 0; }, 1000));
    // Answering No keeps the file.
    SelectRow(list, "b.tga");
    AnswerNextBox(QMessageBox::No);
    p.Run("BrowserRemove");
    EXPECT_TRUE(QFile::exists(d + "/b.tga"));

    // The watched folder is the home folder: a change in it that names a row of the shown
    // folder leaves that row alone, and the tree's selection stays.
    QFile sibling(env.Home() + "/b.tga");
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    ASSERT_TRUE(QFile::remove(env.Home() + "/b.tga"));
    QCoreApplication::processEvents();
    PumpFrameEvents([] { return false; }, 200);
    EXPECT_GE(RowOf(list, "b.tga"), 0);
    EXPECT_EQ(treeWidget->currentItem(), dItem);
    // A folder renamed in the shown folder opens under its new name.
    ASSERT_TRUE(QDir(d).rename("sub1", "sub9"));
    EXPECT_TRUE(PumpFrameEvents([&] { return RowOf(list, "sub9") >= 0 && ChildNamed(dItem, "sub9"); }, 1000));
    EXPECT_LT(RowOf(list, "sub1"), 0);
    list->selectionModel()->setCurrentIndex(list->model()->index(RowOf(list, "sub9"), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    p.Run("BrowserOpen");
    ASSERT_NE(treeWidget->currentItem(), nullptr);
    EXPECT_EQ(treeWidget->currentItem()->text(0), "sub9");
    EXPECT_EQ(Labels(ShownListView(browser)), QStringList{"t.txt"});
    // Up goes back to D.
    p.Run("BrowserUp");
    EXPECT_EQ(treeWidget->currentItem(), dItem);
}

namespace {

// Runs a tool; its standard output, or a null array when it failed.
QByteArray RunTool(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// Whether `picture` holds `part` exactly somewhere.
bool HoldsExactly(const QImage& picture, const QImage& part)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    const QImage b = part.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y + b.height() <= a.height(); ++y)
        for (int x = 0; x + b.width() <= a.width(); ++x) {
            bool same = true;
            for (int j = 0; j < b.height() && same; ++j)
                same = std::memcmp(a.constScanLine(y + j) + 4 * x, b.constScanLine(j), 4 * size_t(b.width())) == 0;
            if (same)
                return true;
        }
    return false;
}

}  // namespace

// A folder of real files made by GDAL and ImageMagick: the details rows against find and stat,
// the preview against the picture, files no reader takes, and a GeoTIFF opened from the list
// against gdalinfo.
TEST(FileViewProgram, RealFolderAgainstFindStatGdalinfo)
{
    for (const char* tool : {"gdal_create", "gdal_translate", "gdalinfo", "convert", "find", "stat", "bash"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            OV_PEER_MISSING() << tool << " is missing";
    FileViewEnvironment env(true);
    const QString d = env.Home() + "/D";
    ASSERT_TRUE(QDir().mkpath(d + "/sub1"));
    ASSERT_TRUE(QDir().mkpath(d + "/sub2"));
    ASSERT_FALSE(RunTool("gdal_create", {"-of", "GTiff", "-outsize", "320", "240", "-bands", "3", "-burn", "200",
                                         "-burn", "100", "-burn", "50", "-a_srs", "EPSG:32637", "-a_ullr", "500000",
                                         "6000240", "500320", "6000000", "g.tif"}, d).isNull());
    ASSERT_FALSE(RunTool("convert", {"-size", "64x48", "gradient:red-blue", "b.tga"}, d).isNull());
    // The reference picture is GDAL's reading of the TGA.
    ASSERT_FALSE(RunTool("gdal_translate", {"-q", "-of", "PNG", "b.tga", "b.png"}, d).isNull());
    QFile::remove(d + "/b.png.aux.xml");
    ASSERT_TRUE(QFile::rename(d + "/b.png", env.Home() + "/b.png"));
    ASSERT_FALSE(RunTool("gdal_translate", {"--config", "GDAL_PAM_ENABLED", "NO", "-q", "-of", "HFA", "g.tif", "c.img"},
                         d).isNull());
    for (const char* name : {"notes.txt", ".hidden", "sub2/y.txt"}) {
        QFile f(d + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text");
    }
    ASSERT_TRUE(QFile::copy(d + "/b.tga", d + "/sub1/x.tga"));

    RunningProgram p;
    ASSERT_TRUE(p.ok);
    COV_Pane* browser = p.Pane("Проводник");
    COV_Pane* tree = p.Pane("Обозреватель файлов");
    COV_Pane* preview = p.Pane("Предпросмотр");
    ASSERT_TRUE(browser && tree && preview);
    auto* treeWidget = tree->findChild<QTreeWidget*>();
    QTreeWidgetItem* dItem = ShowFolderD(treeWidget, env);
    ASSERT_NE(dItem, nullptr);
    p.Run("BrowserDetail");
    QAbstractItemView* list = ShownListView(browser);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->inherits("QTreeView"));

    // The rows: the folders, then the files, each in C order, as find lists them.
    const QString find = "find \"$1\" -mindepth 1 -maxdepth 1 -type %1 -printf '%f\\n' | LC_ALL=C sort";
    const QByteArray dirs = RunTool("bash", {"-c", find.arg("d"), "bash", d}, d);
    const QByteArray files = RunTool("bash", {"-c", find.arg("f"), "bash", d}, d);
    const QStringList expected =
        QString::fromUtf8(dirs + files).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(Labels(list), expected);
    // Sizes as "%lld КБ" of stat's byte counts; empty for folders.
    QMap<QString, long long> bytes;
    for (const QString& line : QString::fromUtf8(RunTool("bash", {"-c", "cd \"$1\" && stat -c '%n|%s' .hidden *", "bash", d}, d))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        bytes[line.section(QLatin1Char('|'), 0, 0)] = line.section(QLatin1Char('|'), 1).toLongLong();
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QString name = list->model()->index(r, 0).data().toString();
        const QString size = list->model()->index(r, 1).data().toString();
        if (QFileInfo(d + "/" + name).isDir()) {
            EXPECT_TRUE(size.isEmpty()) << name.toStdString();
            continue;
        }
        ASSERT_TRUE(bytes.contains(name)) << name.toStdString();
        EXPECT_EQ(size, QStringLiteral("%1 КБ").arg((bytes[name] + 1023) / 1024)) << name.toStdString();
    }
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Размер"));

    // The preview shows b.tga at zoom 1: its pixels stand in the preview window exactly.
    SelectRow(list, "b.tga");
    ASSERT_FALSE(preview->isHidden());
    QCoreApplication::processEvents();
    QWidget* view = nullptr;
    for (QWidget* w : preview->findChildren<QWidget*>())
        if (w->parentWidget() == preview->widget())
            view = w;
    ASSERT_NE(view, nullptr);
    const QImage expectedPicture(env.Home() + "/b.png");
    ASSERT_FALSE(expectedPicture.isNull());
    bool holds = false;
    PumpFrameEvents([&] { return holds = HoldsExactly(view->grab().toImage(), expectedPicture); }, 3000);
    EXPECT_TRUE(holds);
    // No reader takes c.img (no IMAGINE reader is loaded) or notes.txt: the preview hides.
    SelectRow(list, "c.img");
    EXPECT_TRUE(preview->isHidden());
    SelectRow(list, "b.tga");
    SelectRow(list, "notes.txt");
    EXPECT_TRUE(preview->isHidden());

    // g.tif opened from the list: the document's size and upper-left pixel centre are gdalinfo's.
    SelectRow(list, "g.tif");
    p.Run("BrowserOpen");
    Ckor_Document* document = p.app->GetFirstDocument();
    ASSERT_NE(document, nullptr);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(0));
    ASSERT_NE(raster, nullptr);
    const QJsonObject info = QJsonDocument::fromJson(RunTool("gdalinfo", {"-json", d + "/g.tif"}, d)).object();
    const QJsonArray size = info["size"].toArray();
    EXPECT_EQ(raster->GetWidth(), size[0].toInt());
    EXPECT_EQ(raster->GetHeight(), size[1].toInt());
    const QJsonArray gt = info["geoTransform"].toArray();
    // The opened layer carries the file's georeference.
    CGeoInfo* geo = document->GetLayers()->GetLayer(0)->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    EXPECT_NEAR(ul.x, gt[0].toDouble() + gt[1].toDouble() / 2, 1e-6);
    EXPECT_NEAR(ul.y, gt[3].toDouble() + gt[5].toDouble() / 2, 1e-6);
}

// Tab passes the focus between the list and the tree; Enter opens the selected file from the
// list and toggles a folder of the tree; the context menu of a row offers "Открыть", which
// opens the file, and closing it unchosen does nothing.
TEST(FileViewProgram, KeysAndContextMenu)
{
    FileViewEnvironment env;
    const QString d = env.Home() + "/D";
    ASSERT_TRUE(QDir().mkpath(d + "/sub1/inner"));
    for (const char* name : {"b.tga", "c.tga"}) {
        QFile f(d + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SmallTga());
    }
    RunningProgram p;
    ASSERT_TRUE(p.ok);
    COV_Pane* browser = p.Pane("Проводник");
    COV_Pane* tree = p.Pane("Обозреватель файлов");
    ASSERT_TRUE(browser && tree);
    auto* treeWidget = tree->findChild<QTreeWidget*>();
    QTreeWidgetItem* dItem = ShowFolderD(treeWidget, env);
    ASSERT_NE(dItem, nullptr);
    QAbstractItemView* list = ShownListView(browser);
    ASSERT_NE(list, nullptr);
    PumpFrameEvents([&] { return RowOf(list, "b.tga") >= 0; }, 3000);
    const auto documents = [&p] { return p.app->GetDocTemplate()->GetCount(); };

    // Tab, both ways.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(treeWidget->hasFocus());
    QTest::keyClick(treeWidget, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->hasFocus());

    // Enter on a file of the list opens it.
    SelectRow(list, "b.tga");
    QTest::keyClick(list, Qt::Key_Return);
    PumpFrameEvents([&] { return documents() == 1; }, 3000);
    EXPECT_EQ(documents(), 1);

    // Enter in the tree toggles the selected folder.
    QTreeWidgetItem* sub = ChildNamed(dItem, "sub1");
    ASSERT_NE(sub, nullptr);
    sub->setExpanded(false);
    treeWidget->setCurrentItem(sub);
    treeWidget->setFocus();
    QTest::keyClick(treeWidget, Qt::Key_Return);
    EXPECT_TRUE(sub->isExpanded());
    QTest::keyClick(treeWidget, Qt::Key_Return);
    EXPECT_FALSE(sub->isExpanded());

    // The context menu of a list row (a file not open yet): chosen, then dismissed.
    treeWidget->setCurrentItem(dItem);
    list = ShownListView(browser);
    ASSERT_NE(list, nullptr);
    PumpFrameEvents([&] { return RowOf(list, "c.tga") >= 0; }, 3000);
    struct Case {
        bool choose;
        int documentsAfter;
    } cases[] = {{true, 2}, {false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose);
        QStringList offered;
        const bool choose = c.choose;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, &offered, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                offered << a->text();
            if (choose && menu->defaultAction()) {
                menu->setActiveAction(menu->defaultAction());
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            timer->deleteLater();
        });
        timer->start(20);
        const QRect row = list->visualRect(list->model()->index(RowOf(list, "c.tga"), 0));
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list->viewport(), &event);
        PumpFrameEvents([&] { return documents() == c.documentsAfter; }, 2000);
        EXPECT_EQ(offered, QStringList{QStringLiteral("Открыть")});
        EXPECT_EQ(documents(), c.documentsAfter);
    }
}

namespace {
constexpr const char* kLookShot = "fileview-look.png";
}

// The browsing panes and the preview as an X server shows them: the program runs again under
// xvfb-run, photographs the root window with ImageMagick's import, and the shot stays in the
// test's build folder for review.
TEST(FileViewOnX, PanesAndPreviewPhotographed)
{
    if (std::getenv("OV_LOOK_SHOTS"))
        GTEST_SKIP() << "this is the run on the X server";
    for (const char* tool : {"xvfb-run", "import", "convert"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            OV_PEER_MISSING() << tool << " is missing";
    const QString dir = QStringLiteral(OV_TEST_BINARY_DIR);
    QFile::remove(dir + "/" + kLookShot);
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QByteArray log = RunShell(QStringLiteral("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb "
                                                   "OV_LOOK_SHOTS='%1' '%2' --gtest_filter='FileViewLook.*'; echo status=$?")
                                        .arg(dir, self),
                                    true);
    ASSERT_TRUE(log.contains("status=0")) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    EXPECT_FALSE(QImage(dir + "/" + kLookShot).isNull());
}

// Run only by the test above, on the X server: both panes docked, the preview over b.tga, and
// the preview's region of the screen shot equal to what the pane draws.
TEST(FileViewLook, PanesAndPreviewOnScreen)
{
    const char* dir = std::getenv("OV_LOOK_SHOTS");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by FileViewOnX";
    FileViewEnvironment env;
    const QString d = env.Home() + "/D";
    ASSERT_TRUE(QDir().mkpath(d + "/sub1"));
    ASSERT_FALSE(RunTool("convert", {"-size", "160x120", "gradient:yellow-blue", "b.tga"}, d).isNull());
    QFile notes(d + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("text");
    notes.close();

    RunningProgram p;
    ASSERT_TRUE(p.ok);
    QWidget* frame = p.app->GetFrame();
    frame->resize(1200, 900);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    COV_Pane* browser = p.Pane("Проводник");
    COV_Pane* tree = p.Pane("Обозреватель файлов");
    COV_Pane* preview = p.Pane("Предпросмотр");
    ASSERT_TRUE(browser && tree && preview);
    auto* treeWidget = tree->findChild<QTreeWidget*>();
    QTreeWidgetItem* dItem = ShowFolderD(treeWidget, env);
    ASSERT_NE(dItem, nullptr);
    QAbstractItemView* list = ShownListView(browser);
    ASSERT_NE(list, nullptr);
    SelectRow(list, "b.tga");
    ASSERT_FALSE(preview->isHidden());
    QWidget* view = nullptr;
    for (QWidget* w : preview->findChildren<QWidget*>())
        if (w->parentWidget() == preview->widget())
            view = w;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    QTest::qWait(500);

    // The X server shows what the widgets drew a little later, the more so on a busy machine.
    const std::string path = std::string(dir) + "/" + kLookShot;
    const QImage drawn = view->grab().toImage();
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    QImage shot;
    QImage region;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_EQ(std::system(("import -window root '" + path + "'").c_str()), 0);
        shot = QImage(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        region = shot.copy(QRect(at, drawn.size()));
        if (region.size() == drawn.size() && HoldsExactly(region, drawn))
            break;
        QTest::qWait(500);
    }
    // Pixel for pixel (the shot's colour-space tag does not count).
    const bool same = region.size() == drawn.size() && HoldsExactly(region, drawn);
    EXPECT_TRUE(same) << "the preview at " << at.x() << "," << at.y() << ", " << drawn.width() << " x "
                      << drawn.height() << ", differs from the screen";
    if (!same) {
        drawn.save(QString::fromStdString(std::string(dir) + "/fileview-look-pane.png"));
        region.save(QString::fromStdString(std::string(dir) + "/fileview-look-region.png"));
    }
    // The browsing panes are on the screen too: the list's region is not one flat colour.
    const QImage listRegion = shot.copy(QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
    QSet<QRgb> colours;
    for (int y = 0; y < listRegion.height(); y += 2)
        for (int x = 0; x < listRegion.width(); x += 2)
            colours.insert(listRegion.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
}
