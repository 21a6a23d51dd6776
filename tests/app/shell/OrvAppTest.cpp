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
#include <QFile>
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

    app.GetEventLog().Flush();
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
        if (it.size != 0) {
            EXPECT_EQ(v->GetSize(), it.size) << it.name;
        }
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

namespace {

// The first CMYK profile of the colour folder as a shell finds it: "*.icc" then "*.icm", each
// in the folder and then one folder down, names in byte order, case ignored in the extension,
// the data colour space read at byte 16 of each file.
std::string FirstCmykProfileByShell()
{
    QProcess sh;
    sh.start("/bin/bash", {"-c", "cd /usr/share/color/icc 2>/dev/null || exit 0; shopt -s nocaseglob nullglob; "
                                 "export LC_ALL=C; for f in *.icc */*.icc *.icm */*.icm; do "
                                 "if [ \"$(dd if=\"$f\" bs=1 skip=16 count=4 2>/dev/null)\" = CMYK ]; then "
                                 "echo \"/usr/share/color/icc/$f\"; break; fi; done"});
    sh.waitForFinished(10000);
    return sh.readAllStandardOutput().trimmed().toStdString();
}

struct Started {
    Started()
        : qt(argc, argv)
        , resources(ov::ProgramResources())
    {
        app.LoadSettings();
    }
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication qt;
    ov::ResourceModuleScope resources;
    COrvApp app;
};

}  // namespace

// The colours and the colour-profile settings reach the settings file at exit and come back at
// the next start: the stored record of the first start's white foreground, a CMYK foreground
// with a full-length Cyrillic label, and the CMYK profile the shell's own search finds first.
TEST(OrvApp, ColourSettingsSurviveARestart)
{
    TempUserData data;
    const char* colours = "AppVariablesSection\\AppColor";
    const char* profile = "AppVariablesSection\\ColorProfile";
    std::string label;
    for (int i = 0; i < 255; ++i)
        label += i % 2 ? "ж" : "Ё";
    {
        Started first;
        Ckor_ColorsManager* manager = first.app.GetAppVariables()->GetColorsManager();
        Ckor_ColorItem cmyk(&first.app);
        cmyk.SetCMYK(fncMath::CMYK{0.25, 0.5, 0.75, 0.125}, label);
        manager->SetForegroundColor(&cmyk);
        // The first start's own record of the white foreground, before the change is saved.
        const auto* white = static_cast<const uint8_t*>(first.app.GetSettings().Item(colours, "Foreground")->GetData());
        int16_t model;
        std::memcpy(&model, white, 2);
        EXPECT_EQ(model, 2);
        for (size_t at : {264u, 272u, 280u}) {
            double v;
            std::memcpy(&v, white + at, 8);
            EXPECT_EQ(v, 1.0) << at;
        }
        const std::string cmykFile = first.app.GetSettings().Item(profile, "CMYKProfile")->GetString();
        EXPECT_EQ(cmykFile, FirstCmykProfileByShell());
    }
    Started second;
    Ckor_ColorItem* fg = second.app.GetAppVariables()->GetColorsManager()->GetForegroundColor();
    EXPECT_EQ(fg->GetLabel(), label);
    const fncMath::CMYK c = fg->GetCMYK();
    EXPECT_DOUBLE_EQ(c.cyan, 0.25);
    EXPECT_DOUBLE_EQ(c.black, 0.125);
    // The stored label is 255 Windows-1251 bytes and a zero, which iconv reads back.
    const auto* stored = static_cast<const char*>(second.app.GetSettings().Item(colours, "Foreground")->GetData());
    const std::string bytes(stored + 4, strnlen(stored + 4, 256));
    EXPECT_EQ(bytes.size(), 255u);
    QTemporaryDir dir;
    QFile raw(dir.filePath("label.bin"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(bytes.data(), static_cast<qint64>(bytes.size()));
    raw.close();
    QProcess iconv;
    iconv.start("iconv", {"-f", "CP1251", "-t", "UTF-8", raw.fileName()});
    ASSERT_TRUE(iconv.waitForFinished(10000));
    EXPECT_EQ(iconv.readAllStandardOutput().toStdString(), label);
}
