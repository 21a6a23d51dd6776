// The application's start-up and shut-down, its routing and the main frame, in this process on
// the offscreen platform and, for the order of start and end, as the real program under strace
// and the dynamic loader's debug output. Stale swap files are judged against the flock tool.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "FrameTestSupport.h"
#include "ShellTestSupport.h"
#include "context/CmdUI.h"
#include "platform/Cp1251.h"
#include "platform/FileMapping.h"
#include "registry/FunctionsList.h"
#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/MainMenu.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/OrvView.h"
#include "RequirePeers.h"

namespace {

// The profile (QSettings' INI files), the per-user data and an empty working folder whose LIB
// holds the given plug-ins, for the life of the object; the working folder is written into the
// settings file, so a start loads those plug-ins only.
class StartEnvironment {
public:
    explicit StartEnvironment(const QStringList& plugins = {})
    {
        FrameTestApp();
        m_oldOrg = QCoreApplication::organizationName();
        m_oldName = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QDir(m_work.path()).mkpath(QStringLiteral("LIB"));
        for (const QString& plugin : plugins)
            QFile::copy(plugin, m_work.path() + "/LIB/" + QFileInfo(plugin).fileName());
        ov::ResourceModuleScope resources(ov::ProgramResources());
        COrvApp app;
        app.LoadSettings();
        app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(m_work.path().toUtf8().constData(), 0);
    }
    ~StartEnvironment()
    {
        QCoreApplication::setOrganizationName(m_oldOrg);
        QCoreApplication::setApplicationName(m_oldName);
    }
    QString Ini() const { return m_config.path() + "/Telvora/Orvanta.ini"; }
    QString Work() const { return m_work.path(); }

private:
    TempUserData m_data;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_oldOrg;
    QString m_oldName;
};

// A started application: InitInstance has run with the program's resources current.
struct StartedApp {
    StartedApp()
        : resources(ov::ProgramResources())
    {
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        started = app->InitInstance();
    }
    ~StartedApp()
    {
        CDocTemplate::SetAsker(nullptr);
        app.reset();
        QCoreApplication::processEvents();
    }
    ov::ResourceModuleScope resources;
    std::unique_ptr<COrvApp> app;
    bool started = false;
};

QVariant IniValue(const QString& ini, const QString& key)
{
    QSettings s(ini, QSettings::IniFormat);
    return s.value(key);
}

bool HeldByOthers(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace

// Only unheld files named "~fnc..." of the per-user folder go; a file that the flock tool or a
// live mapping of this process holds stays, and the mapping still reads what it wrote.
TEST(StaleSwapFiles, OnlyUnheldFncFilesOfThePerUserFolderGo)
{
    QTemporaryDir tmp;
    const QString dir = QString::fromStdString(ov::FileMapping::TemporarySubfolder(tmp.path().toStdString()));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"~fnc1A", "~fnc2", "fnc3", "~fn4.dat", "~fncLIVE"})
        ASSERT_TRUE(WriteAll(dir + "/" + name, "x"));
    QProcess holder;
    // -o: the lock stays with flock itself, so that ending it ends the lock.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-o"), dir + "/~fncLIVE", QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!HeldByOthers(dir + "/~fncLIVE") && clock.elapsed() < 10000)
        QThread::msleep(20);

    ov::FileMapping live;
    ASSERT_TRUE(live.CreateTemporary(tmp.path().toStdString(), "~fnc", 65536)) << live.LastError();
    auto* bytes = static_cast<char*>(live.MapView(0, 65536, true));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "paged", 5);

    COrvApp::RemoveStaleSwapFiles(tmp.path().toStdString());

    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected = {QStringLiteral("fnc3"), QStringLiteral("~fn4.dat"), QStringLiteral("~fncLIVE"),
                            QFileInfo(QString::fromStdString(live.Path())).fileName()};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(std::memcmp(bytes, "paged", 5), 0);
    ov::FileMapping::UnmapView(bytes, 65536);
    holder.kill();
    holder.waitForFinished();
    // flock's forked child briefly shares the locked file until it closes it before running
    // sleep; a holder killed that soon may leave the lock held a moment longer.
    clock.restart();
    while (HeldByOthers(dir + "/~fncLIVE") && clock.elapsed() < 10000)
        QThread::msleep(20);
    // Once nobody holds them they are stale.
    live.Close();
    COrvApp::RemoveStaleSwapFiles(tmp.path().toStdString());
    EXPECT_FALSE(QFileInfo::exists(dir + "/~fncLIVE"));
}

// A missing or different count drops exactly the saved layout; the same count keeps it.
TEST(FunctionCount, ADifferentCountDropsTheWorkspaceOnly)
{
    StartEnvironment env;
    {
        QSettings s(env.Ini(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Other"), 7);
        s.setValue(QStringLiteral("Workspace/State"), QByteArray("layout"));
    }
    ov::ResourceModuleScope resources(ov::ProgramResources());
    COrvApp app;
    struct Step {
        int count;
        bool workspaceKept;
    };
    for (const Step& step : {Step{5, false}, Step{5, true}, Step{6, false}}) {
        {
            QSettings s(env.Ini(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Workspace/State"), QByteArray("layout"));
        }
        app.CheckFunctionCount(step.count);
        EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("Settings/OrvFunctionCount")).toInt(), step.count);
        EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("Settings/Other")).toInt(), 7);
        EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("Workspace/State")).isValid(), step.workspaceKept) << step.count;
    }
}

// A first start: style 219 and the function count are written, the menu bar holds menu 128, and
// the five built-in commands are registered with their designed records.
TEST(Startup, FirstStartWritesTheStyleTheCountAndTheBuiltinCommands)
{
    StartEnvironment env;
    StartedApp s;
    ASSERT_TRUE(s.started);
    EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("ApplicationLook")).toInt(), 219);
    CFunctionsList* functions = s.app->GetFunctionList();
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("Settings/OrvFunctionCount")).toInt(), functions->GetCount());
    // The start's steps share one profile object; what they wrote is in the file itself once
    // the start is over, not only in this process's view of it.
    {
        QFile ini(env.Ini());
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        EXPECT_TRUE(text.contains("ApplicationLook=219")) << text.constData();
        EXPECT_TRUE(text.contains("OrvFunctionCount=" + QByteArray::number(functions->GetCount()))) << text.constData();
    }
    // After the start every profile is a new object again: a later writer does not go through
    // the start's.
    EXPECT_NE(s.app->Profile().get(), s.app->Profile().get());

    struct Builtin {
        const char* key;
        const char* caption;
        uint32_t state;
    };
    for (const Builtin& b : {Builtin{"CloseDocument", "Закрыть", 12}, Builtin{"SaveDocument", "Сохранить Как...", 4},
                             Builtin{"CutDocument", "Вырезать", 4}, Builtin{"CopyDocument", "Копировать", 4},
                             Builtin{"PasteDocument", "Вставить", 4}}) {
        const SDllFunctionsInfo* e = functions->GetEntry(functions->GetFuncIndexByName(b.key));
        ASSERT_NE(e, nullptr) << b.key;
        EXPECT_EQ(e->caption, b.caption);
        EXPECT_EQ(e->flags, 5u);
        EXPECT_EQ(e->state, b.state);
        EXPECT_GE(e->id, 10000u);
        EXPECT_LT(e->id, 57344u);
    }
    // The Edit menu's copy finds its command by the callback.
    EXPECT_GE(functions->GetFuncIndexByCallback(reinterpret_cast<const void*>(&CMainFrame::CopyDocumentProc)), 0);

    QStringList menus;
    for (QAction* a : s.app->GetFrame()->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"Файл", "Редактировать", "Окно", "Справочная информация"}));
    EXPECT_NE(s.app->GetFrame()->GetMenu()->FindAction(ov::ID_CLOSE_ALL_DOCUMENTS), nullptr);

    // Choosing a style stores it at once.
    s.app->GetFrame()->OnCommand(213);
    EXPECT_EQ(IniValue(env.Ini(), QStringLiteral("ApplicationLook")).toInt(), 213);
    CCmdUI ui(213, true);
    s.app->GetFrame()->UpdateCommand(&ui);
    EXPECT_TRUE(ui.m_checked);
}

// The enable and check answers: a function without callbacks is enabled and shows its state's
// check; before the frame exists every function entry is off.
TEST(Routing, FunctionEntriesFollowTheirCallbacksAndTheFrame)
{
    StartEnvironment env;
    StartedApp s;
    ASSERT_TRUE(s.started);
    CFunctionsList* functions = s.app->GetFunctionList();
    const int close = functions->GetFuncIndexByName("CloseDocument");
    const int copy = functions->GetFuncIndexByName("CopyDocument");
    CCmdUI ui;
    EXPECT_EQ(s.app->FunctionEnabled(close, &ui), 1);
    EXPECT_EQ(s.app->FunctionChecked(close, &ui), 0);   // state 12: neither checked nor on
    EXPECT_EQ(s.app->FunctionEnabled(functions->GetCount(), &ui), 0);
    const_cast<SDllFunctionsInfo*>(functions->GetEntry(copy))->state = 1;
    EXPECT_EQ(s.app->FunctionChecked(copy, &ui), 1);
    // Menu entries of unknown ids below the framework's range stay enabled.
    CCmdUI other(4321, true);
    other.Enable(0);
    s.app->GetFrame()->UpdateCommand(&other);
    EXPECT_TRUE(other.m_enabled);
    // Without a document the document commands are off.
    for (unsigned int id : {ov::ID_FILE_CLOSE, ov::ID_FILE_SAVE, ov::ID_FILE_SAVE_AS, ov::ID_CLOSE_ALL_DOCUMENTS}) {
        CCmdUI d(id, true);
        s.app->GetFrame()->UpdateCommand(&d);
        EXPECT_FALSE(d.m_enabled) << id;
    }
    // Before the frame is known to the registry's context, every function entry is off.
    functions->SetContext(CKOR(s.app.get(), nullptr));
    EXPECT_EQ(s.app->FunctionEnabled(close, &ui), 0);
    EXPECT_EQ(s.app->FunctionChecked(copy, &ui), 0);
}

// Close all documents keeps a document whose prompt was cancelled (its changes stay), and
// closes it once the answer is No.
TEST(Startup, CloseAllKeepsADocumentWhosePromptWasCancelled)
{
    StartEnvironment env({QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so")});
    QTemporaryDir tmp;
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 24;
    tga.append(QByteArray(4 * 4 * 3, '\x40'));
    ASSERT_TRUE(WriteAll(tmp.path() + "/p.tga", tga));
    StartedApp s;
    ASSERT_TRUE(s.started);
    ASSERT_NE(s.app->OpenDocumentFile((tmp.path() + "/p.tga").toUtf8().constData()), nullptr);
    ASSERT_EQ(s.app->GetDocTemplate()->GetCount(), 1);
    QMdiArea* area = s.app->GetFrame()->MdiArea();
    ASSERT_EQ(area->subWindowList().size(), 1);
    CShellDoc* document = s.app->GetDocTemplate()->GetAt(0);
    document->SetModifiedFlag(1);
    int asked = 0;
    CDocTemplate::SetAsker([&asked](const std::string&, int) {
        ++asked;
        return 0;
    });
    s.app->GetFrame()->OnCommand(ov::ID_CLOSE_ALL_DOCUMENTS);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.app->GetDocTemplate()->GetCount(), 1);
    EXPECT_EQ(area->subWindowList().size(), 1);

    CDocTemplate::SetAsker([](const std::string&, int) { return 2; });
    s.app->GetFrame()->OnCommand(ov::ID_CLOSE_ALL_DOCUMENTS);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.app->GetDocTemplate()->GetCount(), 0);
    EXPECT_EQ(area->subWindowList().size(), 0);
}

// The main window stays open while a command holds a document exclusively and closes once the
// lock is released; the layout it saved comes back at the next start with the same plug-ins.
TEST(Startup, ExclusiveLockKeepsTheWindowOpenAndTheLayoutSurvivesARestart)
{
    StartEnvironment env({QStringLiteral(OV_FIXTURE_LIB_DIR "/px_lifeprobe.so")});
    QByteArray saved;
    {
        StartedApp s;
        ASSERT_TRUE(s.started);
        CMainFrame* frame = s.app->GetFrame();
        frame->OnCommand(ov::ID_FILE_NEW);
        CShellDoc* document = s.app->GetDocTemplate()->GetAt(0);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->LockDocument(4, nullptr, 0, 0), 1);
        EXPECT_FALSE(frame->close());
        EXPECT_TRUE(frame->isVisible());
        CCmdUI closeAll(ov::ID_CLOSE_ALL_DOCUMENTS, true);
        frame->UpdateCommand(&closeAll);
        EXPECT_FALSE(closeAll.m_enabled);
        document->UnlockDocument(4, nullptr, 0);
        EXPECT_TRUE(frame->close());
        saved = IniValue(env.Ini(), QStringLiteral("Workspace/State")).toByteArray();
        EXPECT_FALSE(saved.isEmpty());
        EXPECT_EQ(s.app->GetFunctionList(), nullptr);
    }
    StartedApp again;
    ASSERT_TRUE(again.started);
    EXPECT_EQ(again.app->GetFrame()->saveState(), saved);
}

// An application that ends without its window being closed first (its object deleted) still
// tells every command of the close before their modules go: a plug-in ends its workers there,
// and one left running would wake in unloaded code.
TEST(Startup, EndWithoutClosingTheWindowStillTellsTheCommandsOfTheClose)
{
    StartEnvironment env({QStringLiteral(OV_FIXTURE_LIB_DIR "/px_lifeprobe.so")});
    const QString log = env.Work() + "/life.log";
    qputenv("OV_LIFE_LOG", log.toUtf8());
    {
        StartedApp s;
        ASSERT_TRUE(s.started);
        ASSERT_NE(s.app->GetFunctionList(), nullptr);
    }
    qunsetenv("OV_LIFE_LOG");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> heard = f.readAll().trimmed().split('\n');
    EXPECT_EQ(heard.count("2000015"), 1) << f.fileName().toStdString();
    EXPECT_EQ(heard.back(), QByteArray("2000015"));
}

// While a capture window is set, a click elsewhere does nothing, yet repaints arrive; once the
// capture ends the click works.
TEST(Startup, CaptureWindowSwallowsInputElsewhereButNotPaint)
{
    StartEnvironment env;
    StartedApp s;
    ASSERT_TRUE(s.started);
    QWidget capture;
    capture.show();
    struct Counting : QPushButton {
        int paints = 0;
        void paintEvent(QPaintEvent* e) override
        {
            ++paints;
            QPushButton::paintEvent(e);
        }
    } other;
    other.setText(QStringLiteral("other"));
    other.show();
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&clicks] { ++clicks; });
    QCoreApplication::processEvents();

    s.app->CaptureTranslate(&capture);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    const int before = other.paints;
    other.repaint();
    EXPECT_GT(other.paints, before);

    s.app->CaptureTranslate(nullptr);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The real program: the commands hear start-up, the layout loaded, the layout saved and closing
// in that order; the settings file is renamed into place before the plug-ins are unloaded.
TEST(OrvProgram, StartAndShutDownOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        OV_PEER_MISSING() << "strace is not installed";
    TempUserData data;
    QTemporaryDir config;
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("LIB")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OV_ORV_PROGRAM), work.path() + "/ORV"));
    QFile::setPermissions(work.path() + "/ORV", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/px_lifeprobe.so"), work.path() + "/LIB/px_lifeprobe.so"));

    QProcess orv;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.Path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("OV_LIFE_LOG"), work.path() + "/life.log");
    env.insert(QStringLiteral("OV_LIFE_FINI"), work.path() + "/fini-marker");
    env.insert(QStringLiteral("OV_LIFE_CLOSE_MS"), QStringLiteral("300"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    // The leak checker cannot work under ptrace; leaks are the other tests' business.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + ":detect_leaks=0");
    orv.setProcessEnvironment(env);
    orv.setWorkingDirectory(work.path());
    const QString trace = work.path() + "/trace";
    orv.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("200"),
                                         QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                         QStringLiteral("trace=openat,rename,write,writev"), work.path() + "/ORV",
                                         QStringLiteral("-nosplash")});
    ASSERT_TRUE(orv.waitForFinished(120000));
    EXPECT_EQ(orv.exitCode(), 0);
    EXPECT_EQ(ReadAll(work.path() + "/life.log"), QByteArray("2000012\n2000018\n2000019\n2000015\n"));

    const QByteArray log = ReadAll(trace);
    const qsizetype rename = log.indexOf("Orvanta.cfg\"");
    const qsizetype renamed = log.indexOf("rename(", 0);
    qsizetype cfgRename = -1;
    for (qsizetype at = renamed; at >= 0; at = log.indexOf("rename(", at + 1)) {
        const qsizetype end = log.indexOf('\n', at);
        if (log.mid(at, end - at).contains("Orvanta.cfg\""))
            cfgRename = at;
    }
    qsizetype fini = -1;
    for (qsizetype at = log.indexOf("calling fini"); at >= 0 && fini < 0; at = log.indexOf("calling fini", at + 1)) {
        const qsizetype end = log.indexOf('\n', at);
        if (log.mid(at, end - at).contains("LIB/px_lifeprobe.so"))
            fini = at;
    }
    const qsizetype marker = log.indexOf("fini-marker");
    (void)rename;
    ASSERT_GE(cfgRename, 0) << log.right(4000).toStdString();
    ASSERT_GE(marker, 0);
    EXPECT_LT(cfgRename, marker);
    ASSERT_GE(fini, 0);
    EXPECT_LT(cfgRename, fini);
}

// A file named on the command line opens once the main window shows, in a document window with
// its map view, titled after the file.
TEST(Startup, FileNamedOnTheCommandLineOpensAndShows)
{
    StartEnvironment env({QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so")});
    QTemporaryDir tmp;
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 40;
    tga[14] = 30;
    tga[16] = 24;
    for (int i = 0; i < 40 * 30; ++i)
        tga.append("\x20\x40\xC0", 3);
    ASSERT_TRUE(WriteAll(tmp.path() + "/p.tga", tga));
    ov::ResourceModuleScope resources(ov::ProgramResources());
    auto app = std::make_unique<COrvApp>();
    app->SetShowSplash(false);
    app->SetFilesToOpen({(tmp.path() + "/p.tga").toStdString()});
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(app->GetDocTemplate()->GetCount(), 1);
    CShellDoc* document = app->GetDocTemplate()->GetAt(0);
    EXPECT_EQ(document->GetLayers()->GetNumberLayers(), 1);
    EXPECT_EQ(document->IsModified(), 0);
    const auto frames = app->GetDocTemplate()->FramesOf(document);
    ASSERT_EQ(frames.size(), 1u);
    COrvView* view = frames[0]->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument(), document);
    EXPECT_TRUE(frames[0]->isVisible());
    EXPECT_TRUE(frames[0]->windowTitle().startsWith(QStringLiteral("p.tga")));
    app.reset();
    QCoreApplication::processEvents();
}
