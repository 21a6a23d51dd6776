// The event log against the tools a reader would use on it: the start of a program with two
// probe plug-ins and three more lines, then tail/xxd on the footer, xmllint's HTML parser,
// iconv from Windows-1251, and a second start. Also the start that finds the application
// through the kernel's context.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ShellFakeApp.h"
#include "ShellTestSupport.h"
#include "context/Kor.h"
#include "services/AppVariables.h"
#include "shell/Config.h"
#include "shell/EventLog.h"
#include "shell/PluginLoader.h"
#include "shell/PluginModules.h"
#include "shell/ProgramStrings.h"

namespace {

QString Quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// The kernel's context points at an application for the life of the object.
class ExternalApp {
public:
    explicit ExternalApp(Ckor_MainApp* app) { SetExternalKor(app, nullptr); }
    ~ExternalApp() { SetExternalKor(nullptr, nullptr); }
};

}  // namespace

TEST(EventLogPeer, AStartWithTwoPlugInsReadsRightInXxdXmllintAndIconv)
{
    TempUserData data;
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral("work/LIB"));
    for (const char* name : {"fmt_probe.so", "px_probe.so"})
        ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(OV_FIXTURE_LIB_DIR)).absoluteFilePath(QString::fromLatin1(name)),
                                tmp.path() + "/work/LIB/" + QString::fromLatin1(name)));

    ov::ResourceModuleScope resources(ov::ProgramResources());
    ShellFakeApp app;
    COV_Config config;
    config.SetApp(&app);
    config.Load(0);
    config.Item("Общие", "Рабочий каталог")->SetString((tmp.path() + "/work").toUtf8().constData(), 0);
    app.attributes = &config;
    CPluginModules modules;
    CEventLog eventLog;
    app.eventLogSink = [&](const std::string& line) { eventLog.AddLine(line); };
    CFileManager files;
    files.Init(&app);
    app.files = &files;
    ov::PluginLoading loading;
    loading.app = &app;
    loading.modules = &modules;
    loading.functions = app.functions.get();
    loading.eventLog = &eventLog;
    loading.settings = &config;
    loading.applicationPath = "/opt/orvanta";
    loading.presetsPath = "/opt/orvanta/Presets";
    loading.commonUsersPath = "/usr/share/Telvora/Orvanta";
    loading.clearFormats = [&] { files.RemoveAll(); };
    loading.readFormats = [&](void* module, CKOR* context) { files.ReadModuleFormats(module, context); };
    ov::LoadPlugins(loading);
    ASSERT_EQ(modules.Modules().size(), 2u);

    const std::vector<std::string> more = {
        "Init menu  -  Ok.",
        "Загрузка модуля %d из %s",   // a format sequence stays as it is
        "Инициализация панели инструментов...",
    };
    for (const std::string& text : more)
        eventLog.AddLine(text);
    eventLog.Flush();

    const QString file = data.ProductFolder() + "/fnc_eventlog.htm";
    ASSERT_EQ(QString::fromStdString(eventLog.GetPath()), file);

    // The last 28 bytes are the footer, CR LF line breaks included.
    const QByteArray tail = RunShell("tail -c 28 " + Quoted(file) + " | xxd -p | tr -d '\\n'").trimmed();
    EXPECT_EQ(tail, QByteArray("\r\n End. \r\n<hr></body></html>").toHex());

    // HTML's parser takes it: it only warns about the stray "</h3>" of the header.
    const QByteArray xmllint = RunShell("xmllint --html --noout " + Quoted(file) + " 2>&1; echo \"rc=$?\"");
    EXPECT_TRUE(xmllint.endsWith("rc=0\n")) << xmllint.constData();

    // iconv reads it as Windows-1251.
    const QByteArray utf8 = RunShell("iconv -f CP1251 -t UTF-8 " + Quoted(file) + "; echo \"rc=$?\"");
    ASSERT_TRUE(utf8.endsWith("rc=0\n")) << utf8.constData();
    const QString text = QString::fromUtf8(utf8);
    // Every line: the text, fourteen blanks, hh:mm:ss, CR LF, "<br>".
    const QString time = QStringLiteral(" {14}\\d\\d:\\d\\d:\\d\\d\\r\\n<br>");
    for (const std::string& line : more) {
        const QRegularExpression pattern(QRegularExpression::escape(QString::fromStdString(line)) + time);
        EXPECT_TRUE(pattern.match(text).hasMatch()) << line;
    }
    for (const QString& line : {QStringLiteral("Start program \\.\\.\\.  "),
                                QStringLiteral("Application path: /opt/orvanta"),
                                QStringLiteral("Load     - [^\\r]*/LIB/px_probe\\.so    - Ok\\.")})
        EXPECT_TRUE(QRegularExpression(line + time).match(text).hasMatch()) << line.toStdString();
    // The lines come in the order written, the three last just before the footer.
    const qsizetype init = text.indexOf(QStringLiteral("Init menu  -  Ok."));
    EXPECT_GT(init, text.indexOf(QStringLiteral("px_probe.so")));
    EXPECT_LT(init, text.indexOf(QStringLiteral("Загрузка модуля %d")));
    EXPECT_LT(text.indexOf(QStringLiteral("Загрузка модуля %d")), text.indexOf(QStringLiteral("Инициализация")));
    const QRegularExpression last(QRegularExpression::escape(QString::fromStdString(more.back())) + time
                                  + QStringLiteral("\\r\\n End\\. \\r\\n<hr></body></html>rc=0\\n$"));
    EXPECT_TRUE(last.match(text).hasMatch()) << text.right(120).toStdString();

    // A second start replaces the old log.
    CEventLog second;
    second.Start(config.GetFolder());
    const QByteArray again = ReadAll(file);
    EXPECT_FALSE(again.contains("Init menu"));
    EXPECT_EQ(again.count("<html>"), 1);
    EXPECT_EQ(again.count("Start program"), 1);
    const QByteArray lint = RunShell("xmllint --html --noout " + Quoted(file) + " 2>&1; echo \"rc=$?\"");
    EXPECT_TRUE(lint.endsWith("rc=0\n")) << lint.constData();
}

TEST(EventLogPeer, StartFindsTheApplicationAndItsPerUserFolder)
{
    TempUserData data;
    ov::ResourceModuleScope resources(ov::ProgramResources());

    // No application: the log stays unopened and makes no file.
    {
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        CEventLog log;
        log.Start();
        log.AddLine("lost");
        EXPECT_FALSE(log.IsOpened());
        EXPECT_EQ(log.GetApplication(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(cwd.path() + "/fnc_eventlog.htm"));
        QDir::setCurrent(old);
    }

    struct App : ShellFakeApp {
        Ckor_AppVariables variables;
        Ckor_AppVariables* GetAppVariables() override { return &variables; }
    } app;
    COV_Config config;
    config.SetApp(&app);
    app.attributes = &config;
    ExternalApp external(&app);

    // The settings file not read yet: the per-user folder is unknown, the log goes to the
    // current folder.
    {
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        CEventLog log;
        log.Start();
        EXPECT_TRUE(log.IsOpened());
        EXPECT_EQ(log.GetApplication(), &app);
        EXPECT_EQ(log.GetPath(), "fnc_eventlog.htm");
        EXPECT_TRUE(ReadAll(cwd.path() + "/fnc_eventlog.htm").endsWith(CEventLog::kFooter));
        QDir::setCurrent(old);
    }

    // Once the settings are read, the log lies beside them.
    config.Load(0);
    app.variables.SetPathCurrentUser(config.GetFolder());
    CEventLog log;
    log.Start();
    EXPECT_EQ(QString::fromStdString(log.GetPath()), data.ProductFolder() + "/fnc_eventlog.htm");
    EXPECT_TRUE(ReadAll(data.ProductFolder() + "/fnc_eventlog.htm").contains("Start program ...  "));
}
