// The application services of the application facade: opening and making documents, walking
// them, classifying objects, the version block, series names, the memory check, the folders,
// the application variables and the path helpers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <QCoreApplication>
#include <QStandardPaths>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ServicesApp.h"
#include "core/Object.h"
#include "services/AppFolders.h"
#include "services/AppVariables.h"
#include "services/FileNames.h"
#include "ov_version.h"
#include "platform/SysInfo.h"

namespace {

const std::string kFixtures = OV_FIXTURE_LIB_DIR;

// Points the per-user data location at a temporary folder while it lives.
class TempUserData {
public:
    TempUserData()
    {
        m_had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        m_old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }
    ~TempUserData()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had = false;
};

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

TEST(AppServices, IncrementStringMakesTheNextNameOfASeries)
{
    struct Case {
        const char* text;
        const char* separator;
        const char* next;
    };
    const Case cases[] = {
        {"Слой", "копия", "Слой копия 1"},
        {"Слой копия 1", "копия", "Слой копия 2"},
        {"Слой копия 9", "копия", "Слой копия 10"},
        {"Слой копия 09", "копия", "Слой копия 010"},
        {"Слой копия 00", "копия", "Слой копия 01"},
        {"Слой копия 0", "копия", "Слой копия 1"},
        {"Слой Копия 3", "копия", "Слой Копия 3 копия 1"},   // the separator is compared exactly
        {"Канал 7", "Новый канал", "Канал 7 Новый канал 1"},
        {"name5", "", "name6"},
        {"name", "", "name1"},
        {"123", "копия", "123 копия 1"},                    // all digits: no character before them
        {"123", "", "123  1"},
        {"", "копия", " копия 1"},
        {"x a 99999999999999999999", "a", "x a 100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ckor_MainApp::IncrementString(c.text, c.separator), c.next) << c.text << " / " << c.separator;
}

TEST(AppServices, CascadeDesktopAndRectanglePairs)
{
    for (auto [n, offset] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 5}, {10, 45}, {11, 0}, {25, 20}})
        EXPECT_EQ(ov::CascadeOffset(n), offset) << n;

    struct Fit {
        ov::RECT in;
        ov::RECT out;
    };
    const Fit fits[] = {
        {{10, 20, 110, 220}, {10, 20, 110, 220}},         // inside: unchanged
        {{900, 700, 1100, 900}, {824, 568, 1024, 768}},   // beyond the right and bottom edges
        {{-50, -10, 50, 90}, {0, 0, 100, 100}},           // beyond the left and top edges
        {{300, 10, 1500, 110}, {0, 10, 1200, 110}},       // wider than the desktop: left edge at 0
    };
    for (const Fit& f : fits) {
        ov::RECT r = f.in;
        ov::FitRectIntoDesktop(&r, 1024, 768);
        EXPECT_EQ(r.left, f.out.left);
        EXPECT_EQ(r.top, f.out.top);
        EXPECT_EQ(r.right, f.out.right);
        EXPECT_EQ(r.bottom, f.out.bottom);
    }

    // The second lies to the right and below: it keeps the columns right of the first's left,
    // and the first gives up the rows from the second's top.
    ov::RECT a{0, 0, 100, 100};
    ov::RECT b{50, 60, 150, 160};
    EXPECT_EQ(ov::AdjustRectPair(a, b), 1);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.bottom, 60);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 50);
    EXPECT_EQ(b.top, 60);
    EXPECT_EQ(b.bottom, 100);
    // And the other way round.
    ov::RECT c{50, 60, 150, 160};
    ov::RECT d{0, 0, 100, 100};
    ov::AdjustRectPair(c, d);
    EXPECT_EQ(c.top, 100);
    EXPECT_EQ(d.left, 100);
    EXPECT_EQ(d.right, 150);
    EXPECT_EQ(d.top, 60);
    EXPECT_EQ(d.bottom, 100);
}

TEST(AppServices, PathHelpersSplitAtEitherSeparatorAndLookOnlyAtTheFileName)
{
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
        const char* base;
    };
    const Case cases[] = {
        {"/data/v1.2/scan", "scan", "/data/v1.2/scan", ""},   // a dot in a folder is no extension
        {"/data/img.TIF", "img.TIF", "TIF", "img"},
        {"C:\\old\\map.v2.dxf", "map.v2.dxf", "dxf", "map.v2"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {"/data/.hidden", ".hidden", "hidden", ""},
        {"/data/dir/", "", "/data/dir/", ""},
        {"plain", "plain", "plain", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::PathFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ov::PathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(ov::PathBaseName(c.path), c.base) << c.path;
    }
    EXPECT_EQ(ov::SafeFileName("a<b>c:d\"e/f\\g|h?i*j.tif"), "a_b_c_d_e_f_g_h_i_j.tif");
    EXPECT_EQ(ov::SafePath("/data/x:y?.tif"), "/data/x_y_.tif");
    EXPECT_EQ(ov::SafePath("C:\\a\\b:c"), "C:\\a\\b_c");
    EXPECT_EQ(ov::SafePath("b:c"), "b_c");
}

TEST(AppServices, MemoryCheckUsesTheSettingUpTo95PerCent)
{
    ov::MemoryStatus s;
    s.totalPhysical = 8'000'000'000ull;
    s.availablePhysical = 4'000'000'000ull;
    s.totalVirtual = 1ull << 47;
    s.availableVirtual = 1ull << 47;
    struct Case {
        uint32_t load;
        uint64_t available;
        uint64_t availableVirtual;
        int setting;
        bool ok;
    };
    const Case cases[] = {
        {94, 4'000'000'000ull, 1ull << 47, 100, true},    // 100 counts as 95
        {95, 4'000'000'000ull, 1ull << 47, 100, false},
        {95, 4'000'000'000ull, 1ull << 47, 500, false},
        {69, 4'000'000'000ull, 1ull << 47, 70, true},
        {70, 4'000'000'000ull, 1ull << 47, 70, false},
        {50, 2'000'000'000ull, 1ull << 47, 70, false},    // less than 30 % of the memory free
        {50, 2'500'000'000ull, 1ull << 47, 70, true},
        {50, 4'000'000'000ull, 1ull << 40, 70, false},    // address space short
        {1, 19'999ull, 1ull << 47, 100, false},           // fewer than 20000 bytes free
    };
    for (const Case& c : cases) {
        s.memoryLoad = c.load;
        s.availablePhysical = c.available;
        s.availableVirtual = c.availableVirtual;
        if (c.available < 100'000)
            s.totalPhysical = 100'000;
        EXPECT_EQ(ov::MemoryIsAvailable(s, c.setting), c.ok) << c.load << " " << c.setting;
    }

    // The application reads the setting (and without settings takes 70).
    ServicesApp app;
    for (int setting : {100, 70, 5}) {
        app.settings.Item("Общие", "Использование памяти")->SetInt(setting, 0);
        EXPECT_EQ(app.IsMemAvailable(0), ov::MemoryIsAvailable(ov::GetMemoryStatus(), setting) ? 1 : 0) << setting;
    }
    app.withSettings = false;
    EXPECT_EQ(app.IsMemAvailable(0), ov::MemoryIsAvailable(ov::GetMemoryStatus(), 70) ? 1 : 0);
}

TEST(AppServices, FreePhysicalMemoryAgreesWithFree)
{
    // "available" of free -b and ours are read within a moment of each other.
    QProcess free;
    free.start("sh", {"-c", "free -b | awk '/^Mem:/ {print $7}'"});
    free.waitForFinished();
    const double available = free.readAllStandardOutput().trimmed().toDouble();
    const double ours = static_cast<double>(ov::GetMemoryStatus().availablePhysical);
    ASSERT_GT(available, 0.0);
    EXPECT_NEAR(ours, available, 0.05 * available);
}

TEST(AppServices, VersionAndVersionStrings)
{
    ServicesApp app;
    uint16_t v[4] = {9, 9, 9, 9};
    EXPECT_EQ(app.GetVersionApp(&v[0], &v[1], &v[2], &v[3]), 1);
    EXPECT_EQ(v[0], OV_VERSION_MAJOR);
    EXPECT_EQ(v[1], OV_VERSION_MINOR);
    EXPECT_EQ(v[2], OV_VERSION_PATCH);
    EXPECT_EQ(v[3], OV_VERSION_TWEAK);
    EXPECT_EQ(ov::VersionString(), OV_VERSION_STRING);

    char buffer[64];
    const std::pair<const char*, const char*> keys[] = {
        {"CompanyName", "Telvora"},
        {"ProductName", "Orvanta"},
        {"ProductVersion", OV_VERSION_STRING},
        {"FileVersion", OV_VERSION_STRING},
        {"InternalName", "ORV"},
    };
    for (auto [key, value] : keys) {
        EXPECT_EQ(app.GetAppInfo(key, buffer, sizeof(buffer)), 1) << key;
        EXPECT_STREQ(buffer, value) << key;
    }
    EXPECT_EQ(app.GetAppInfo("LegalTrademarks", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(app.GetAppInfo("ProductName", buffer, 4), 1);
    EXPECT_STREQ(buffer, "Orv");
}

// The list gives the documents of the first/next walk in its order, however little room it
// has: the count is always all of them, and no more than the room is written.
TEST(AppServices, DocumentListFollowsTheWalk)
{
    ServicesApp app;
    Ckor_Document* out[4] = {};
    EXPECT_EQ(app.ListDocuments(out, 4), 0u);
    app.documents = {0, 1, 2};
    std::vector<Ckor_Document*> walked;
    for (Ckor_Document* d = app.GetFirstDocument(); d; d = app.GetNextDocument(d))
        walked.push_back(d);
    ASSERT_EQ(app.ListDocuments(out, 4), 3u);
    EXPECT_EQ(std::vector<Ckor_Document*>(out, out + 3), walked);
    EXPECT_EQ(out[3], nullptr);
    Ckor_Document* two[2] = {};
    EXPECT_EQ(app.ListDocuments(two, 2), 3u);
    EXPECT_EQ(std::vector<Ckor_Document*>(two, two + 2), std::vector<Ckor_Document*>(walked.begin(), walked.begin() + 2));
    EXPECT_EQ(app.ListDocuments(nullptr, 0), 3u);
}

TEST(AppServices, DocumentsAreWalkedAndObjectsClassified)
{
    ServicesApp app;
    EXPECT_EQ(app.GetFirstDocument(), nullptr);
    EXPECT_EQ(app.GetNextDocument(nullptr), nullptr);
    app.documents = {0, 1, 2};
    EXPECT_EQ(app.GetFirstDocument(), app.Doc(0));
    EXPECT_EQ(app.GetNextDocument(nullptr), app.Doc(0));
    EXPECT_EQ(app.GetNextDocument(app.Doc(0)), app.Doc(1));
    EXPECT_EQ(app.GetNextDocument(app.Doc(2)), nullptr);
    int stranger = 0;
    EXPECT_EQ(app.GetNextDocument(reinterpret_cast<Ckor_Document*>(&stranger)), app.Doc(2));
    EXPECT_EQ(app.IsDocument(app.Doc(1)), 1);
    EXPECT_EQ(app.IsDocument(&stranger), 0);
    EXPECT_EQ(app.IsDocument(nullptr), 0);

    EXPECT_EQ(app.RemoveDocument(app.Doc(1)), 0);
    EXPECT_EQ(app.RemoveDocument(nullptr), 0);
    ASSERT_EQ(app.removed.size(), 1u);
    EXPECT_EQ(app.removed[0], app.Doc(1));

    COV_Object layerObject(123);
    EXPECT_EQ(app.GetObjectType(static_cast<const void*>(nullptr)), 0);
    EXPECT_EQ(app.GetObjectType(static_cast<const void*>(app.GetMainFrame())), 1);
    EXPECT_EQ(app.GetObjectType(static_cast<const void*>(&layerObject)), 123);
    EXPECT_EQ(app.GetObjectType(&layerObject), 123);
    app.classified = app.Doc(0);
    app.kindOf = 3;
    EXPECT_EQ(app.GetObjectType(static_cast<const void*>(app.Doc(0))), 3);
    EXPECT_EQ(app.GetWndType(nullptr), 0);
    app.withMainFrame = false;
    EXPECT_EQ(app.GetObjectType(&layerObject), 0);
    EXPECT_EQ(app.GetObjectType(static_cast<const void*>(&layerObject)), 0);
}

TEST(AppServices, SequenceAndCaptureWindow)
{
    ServicesApp app;
    for (uint64_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(app.InitialID(), expected);
    EXPECT_EQ(app.GetHWNDCaptureTranslate(), nullptr);
    auto* window = reinterpret_cast<QWidget*>(&app);
    app.CaptureTranslate(window);
    EXPECT_EQ(app.GetHWNDCaptureTranslate(), window);
    app.CaptureTranslate(nullptr);
    EXPECT_EQ(app.GetHWNDCaptureTranslate(), nullptr);
}

TEST(AppServices, FoldersAreTheMakerProductAndVersionChain)
{
    TempUserData data;
    ServicesApp app;
    const QString expected = data.Path() + "/Telvora/Orvanta/" + QString::fromStdString(ov::VersionString());
    std::string path = "untouched";
    app.withSettings = false;
    EXPECT_EQ(app.GetProfileUserDir(path), 0);
    EXPECT_EQ(path, "untouched");
    app.withSettings = true;
    EXPECT_EQ(app.GetProfileUserDir(path), 1);
    EXPECT_EQ(QString::fromStdString(path), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // An existing chain is used as it is; a file in it stays.
    QFile marker(expected + "/keep");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(app.GetProfileUserDir(path), 1);
    EXPECT_TRUE(QFileInfo::exists(expected + "/keep"));

    // The all-users folder is worked out at each call, under the base the program set.
    QTemporaryDir common;
    ov::SetAllUsersDataRoot(common.path().toStdString());
    Ckor_AppVariables variables;
    variables.GetPathAllUsers(path);
    EXPECT_EQ(QString::fromStdString(path), common.path() + "/Telvora/Orvanta/" + QString::fromStdString(ov::VersionString()));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir());
    ov::SetAllUsersDataRoot("");
    // Without a base set: the first shared data folder the user may write to, else the user's
    // own; never anything beside the program, which would be its build or installed folder.
    {
        // The folders are asked of an application; one of this block's own when there is none.
        int argc = 1;
        char name[] = "test_services";
        char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> core;
        if (!QCoreApplication::instance())
            core = std::make_unique<QCoreApplication>(argc, argv);
        QTemporaryDir shared;
        const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
        const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share");
        const bool besideExisted = QFileInfo::exists(beside);
        qputenv("XDG_DATA_DIRS", ("/nonexistent-ov:" + shared.path()).toUtf8());
        EXPECT_EQ(QString::fromStdString(ov::AllUsersDataRoot()), shared.path());
        qputenv("XDG_DATA_DIRS", "/nonexistent-ov");
        EXPECT_EQ(QString::fromStdString(ov::AllUsersDataRoot()),
                  QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        variables.GetPathAllUsers(path);
        EXPECT_FALSE(QString::fromStdString(path).startsWith(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/share"));
        EXPECT_EQ(QFileInfo::exists(beside), besideExisted);
        qputenv("XDG_DATA_DIRS", oldDirs);
    }

    variables.SetPathCurrentUser("/u");
    variables.SetPathApp("/a");
    variables.SetPathAppPresets("/a/Presets");
    variables.SetTempPath("/t");
    variables.SetSnapMode(2);
    EXPECT_EQ(variables.GetBkViewColor(), 0xA87640u);
    variables.SetBkViewColor(0x123456);
    variables.GetPathCurrentUser(path);
    EXPECT_EQ(path, "/u");
    variables.GetPathApp(path);
    EXPECT_EQ(path, "/a");
    variables.GetPathAppPresets(path);
    EXPECT_EQ(path, "/a/Presets");
    EXPECT_EQ(variables.GetTempPath(), "/t");
    EXPECT_EQ(variables.GetSnapMode(), 2);
    EXPECT_EQ(variables.GetBkViewColor(), 0x123456u);
}

TEST(AppServices, OpenFileProbesShowsAndAnnounces)
{
    QTemporaryDir dir;
    ServicesApp app;
    ASSERT_NE(app.LoadFormats(kFixtures + "/fmt_probe.so"), nullptr);
    const QString raster = WriteFile(dir, "a.prb", "PRB:RASTER");
    const QString custom = WriteFile(dir, "c.prb", "PRB:PROBE");
    const QString text = WriteFile(dir, "t.prb", "hello");

    // A file the registry reads, with a raster in it: opened and shown.
    app.documents = {100, 101};   // two documents are open already
    Ckor_Document* doc = app.OpenFile(raster.toUtf8().constData(), 1);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(app.templateOpens.size(), 1u);
    EXPECT_EQ(QString::fromStdString(app.templateOpens[0]), raster);
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0].message, static_cast<uint32_t>(FNMSG_DOCUMENT_OPENED));
    EXPECT_EQ(app.messages[0].object, doc);
    ASSERT_EQ(app.shown.size(), 1u);
    EXPECT_EQ(app.shown[0].first, doc);
    EXPECT_EQ(app.shown[0].second, 10);   // the third document

    // The same path again: the open document comes back; nothing is opened or announced.
    EXPECT_EQ(app.OpenFile(raster.toUtf8().constData(), 1), doc);
    EXPECT_EQ(app.templateOpens.size(), 1u);
    EXPECT_EQ(app.messages.size(), 1u);

    // Only objects of a class a plug-in registered, or nothing readable: no document.
    EXPECT_EQ(app.OpenFile(custom.toUtf8().constData(), 1), nullptr);
    EXPECT_EQ(app.OpenFile(text.toUtf8().constData(), 1), nullptr);
    EXPECT_EQ(app.OpenFile((dir.path() + "/missing.prb").toUtf8().constData(), 1), nullptr);
    EXPECT_EQ(app.templateOpens.size(), 1u);

    // A new empty document, not shown.
    Ckor_Document* fresh = app.OpenFile(nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(app.templateOpens.back(), "");
    EXPECT_EQ(app.messages.back().message, static_cast<uint32_t>(FNMSG_DOCUMENT_MADE));
    EXPECT_EQ(app.shown.size(), 1u);

    // Too little memory (a setting of 5 % fails unless nearly all memory is free): nothing is
    // opened.
    app.settings.Item("Общие", "Использование памяти")->SetInt(5, 0);
    if (!ov::MemoryIsAvailable(ov::GetMemoryStatus(), 5)) {
        EXPECT_EQ(app.OpenFile(nullptr, 0), nullptr);
        EXPECT_EQ(app.templateOpens.size(), 2u);
    }
}

TEST(AppServices, NewDocumentsAreAnnouncedWhenAsked)
{
    ServicesApp app;
    Ckor_Document* made = app.CreateNewDocument(0, 1);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(app.messages.size(), 2u);
    EXPECT_EQ(app.messages[0].message, static_cast<uint32_t>(FNMSG_DOCUMENT_MADE));
    EXPECT_EQ(app.messages[1].message, static_cast<uint32_t>(FNMSG_DOCUMENT_NEW));
    EXPECT_EQ(app.messages[1].object, made);
    app.CreateNewDocument(0, 0);
    EXPECT_EQ(app.messages.size(), 3u);

    // The new-document dialog: cancelled, then confirmed.
    EXPECT_EQ(app.CreateNewDocumentEx(1, 1), nullptr);
    EXPECT_EQ(app.messages.size(), 3u);
    app.dialogDocument = made;
    EXPECT_EQ(app.CreateNewDocumentEx(1, 1), made);
    ASSERT_EQ(app.messages.size(), 4u);
    EXPECT_EQ(app.messages[3].message, static_cast<uint32_t>(FNMSG_DOCUMENT_NEW));
    EXPECT_EQ(app.CreateNewDocumentEx(1, 0), made);
    EXPECT_EQ(app.messages.size(), 4u);
}
