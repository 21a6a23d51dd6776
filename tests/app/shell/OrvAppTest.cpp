// The program's application object loads its plug-ins through the plug-in loader with its
// context: the format plug-in's formats reach the format registry, every module gets its line
// in the event log, and the registry answers a file of that format. The real program does the
// same when it starts in its build folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <string>

#include "ShellTestSupport.h"
#include "context/Kor.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "registry/FunctionsList.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"

namespace {

// An uncompressed 24-bit TGA of w x h pixels, all of one colour.
QByteArray SmallTga(int w, int h)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;   // true colour, uncompressed
    bytes[12] = static_cast<char>(w & 0xFF);
    bytes[13] = static_cast<char>(w >> 8);
    bytes[14] = static_cast<char>(h & 0xFF);
    bytes[15] = static_cast<char>(h >> 8);
    bytes[16] = 24;
    for (int i = 0; i < w * h; ++i)
        bytes.append("\x20\x40\xC0", 3);
    return bytes;
}

std::string LogText(const QString& folder)
{
    return ov::Cp1251ToUtf8(ReadAll(folder + "/fnc_eventlog.htm").toStdString());
}

}  // namespace

TEST(OrvApp, LoadsItsPluginsThroughTheLoaderWithItsContext)
{
    TempUserData data;
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("work/LIB")));
    const QString work = tmp.path() + "/work";
    ASSERT_TRUE(QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), work + "/LIB/fmt_targa.so"));
    const QString picture = tmp.path() + "/picture.tga";
    ASSERT_TRUE(WriteAll(picture, SmallTga(8, 6)));

    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    COrvApp app;
    app.LoadSettings();
    ASSERT_NE(app.GetSettings().Item("Общие", "Рабочий каталог"), nullptr);
    app.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.toUtf8().constData(), 0);
    app.LoadPlugins();

    ASSERT_EQ(app.GetModules().Modules().size(), 1u);
    void* module = app.GetModules().Modules()[0].module;
    // The plug-ins were given the function list's context, which names the application.
    EXPECT_EQ(app.GetFunctionList()->GetContext()->GetApp(), &app);
    int tga = -1;
    for (int i = 0; i < app.GetFormats().GetFormatCount(); ++i)
        if (app.GetFormats().GetFormat(i)->extension == "tga")
            tga = i;
    ASSERT_GE(tga, 0);
    EXPECT_EQ(app.GetFormats().GetFormat(tga)->module, module);

    // The format registry answers the file.
    const std::string path = picture.toStdString();
    EXPECT_EQ(app.GetFormats().FindReader(path.c_str()), tga);
    COV_FileInfo info(&app);
    EXPECT_EQ(app.GetFormats().GetFileInfo(path.c_str(), &info), tga);
    EXPECT_EQ(info.GetSize(), 1);
    EXPECT_TRUE(ov::FileHoldsDocumentObject(&app.GetFormats(), path.c_str()));

    const std::string log = LogText(data.ProductFolder());
    EXPECT_NE(log.find("Load     - " + work.toStdString() + "/LIB/fmt_targa.so    - Ok."), std::string::npos) << log;
    EXPECT_NE(log.find("Application path: "), std::string::npos);
}

TEST(OrvProgram, StartedInItsBuildFolderLoadsEveryPluginOfLib)
{
    TempUserData data;
    QTemporaryDir config;
    QTemporaryDir tmp;
    const QString picture = tmp.path() + "/picture.tga";
    ASSERT_TRUE(WriteAll(picture, SmallTga(4, 4)));

    QProcess orv;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.Path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    orv.setProcessEnvironment(env);
    orv.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QStringLiteral(OV_ORV_PROGRAM);
    orv.setWorkingDirectory(QFileInfo(program).absolutePath());
    orv.start(program, {picture});
    ASSERT_TRUE(orv.waitForStarted(10000));

    // The loading is done once every kept module's path follows the second rule.
    const std::string lib = QFileInfo(program).absolutePath().toStdString() + "/LIB/";
    const std::string rule(93, '-');
    std::string log;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!done && clock.elapsed() < 60000 && orv.state() == QProcess::Running) {
        QThread::msleep(100);
        log = LogText(data.ProductFolder());
        const size_t second = log.find(rule, log.find(rule) + rule.size());
        done = second != std::string::npos && log.find(lib + "fmt_targa.so    ", second) != std::string::npos;
    }
    const bool running = orv.state() == QProcess::Running;
    orv.kill();
    orv.waitForFinished(10000);
    ASSERT_TRUE(done) << log << orv.readAll().toStdString();
    EXPECT_TRUE(running) << "the program ended during its start";
    EXPECT_NE(log.find("Load     - " + lib + "fmt_targa.so    - Ok."), std::string::npos) << log;
    EXPECT_EQ(log.find("not fancy dll"), std::string::npos) << log;
}

// A first start on empty user data: the application colours and the colour-profile settings
// exist as hidden items of the settings tree, white over black, profiles from the system.
TEST(OrvApp, FirstStartCreatesTheColourSettings)
{
    TempUserData data;
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    ov::ResourceModuleScope resources(ov::ProgramResources());
    COrvApp app;
    app.LoadSettings();
    struct Item {
        const char* section;
        const char* name;
        uint32_t type;
        uint32_t size;
    };
    const char* colours = "AppVariablesSection\\AppColor";
    const char* profile = "AppVariablesSection\\ColorProfile";
    const Item items[] = {{colours, "Foreground", 0, 296}, {colours, "Background", 0, 296},
                          {profile, "CMS", 3, 0},          {profile, "Intent", 3, 0},
                          {profile, "Flag", 3, 0},         {profile, "RGBProfile", 11, 256},
                          {profile, "CMYKProfile", 11, 256}};
    for (const Item& it : items) {
        Ckor_AttributeValue* v = app.GetSettings().Item(it.section, it.name);
        ASSERT_NE(v, nullptr) << it.name;
        EXPECT_EQ(v->GetType(), it.type) << it.name;
        if (it.size != 0)
            EXPECT_EQ(v->GetSize(), it.size) << it.name;
        EXPECT_EQ(v->GetOptions(), 4u) << it.name;
    }
    Ckor_AppVariables* vars = app.GetAppVariables();
    ASSERT_NE(vars->GetColorsManager(), nullptr);
    EXPECT_EQ(vars->GetColorsManager()->GetForegroundColor()->GetRGB(), 0xFFFFFFu);
    EXPECT_EQ(vars->GetColorsManager()->GetBackgroundColor()->GetRGB(), 0u);
    EXPECT_EQ(app.GetSettings().Item(profile, "CMS")->GetInt(), -1);
    EXPECT_EQ(app.GetSettings().Item(profile, "Flag")->GetInt(), 3);
    std::string rgb;
    vars->GetColorProfile()->GetWorkFileProfile(2, rgb);
    EXPECT_EQ(app.GetSettings().Item(profile, "RGBProfile")->GetString(), rgb);
}
