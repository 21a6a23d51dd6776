// The shell stand-in: the root's children, detail texts, renames refused as the shell refuses
// them, new-folder numbering, long paths never cut, and the list's row order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "BrowserPane.h"
#include "ShellItem.h"

namespace {

using fileview::ShellItem;

void EnsureFileViewApp()
{
    // Only one application object may exist per process, so later calls do nothing and the first
    // object stays for the remaining tests.
    if (!QCoreApplication::instance()) {
        // QApplication keeps referring to argc and argv for its whole life, so they are static
        // rather than locals.
        static int argc = 1;
        static char name[] = "test_fileview";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

bool WriteBytes(const QString& path, int size)
{
    QFile f(path);
    // True only if every byte was accepted. A size of 0 still creates the file, and writing 0
    // bytes counts as success.
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
}

TEST(ShellItem, RootHoldsComputerAndHomeAndComputerHoldsVolumes)
{
    EnsureFileViewApp();
    const QList<ShellItem> top = ShellItem::Desktop().Folders();
    // Guards the indexing of top[0] and top[1] below.
    ASSERT_GE(top.size(), 2);
    EXPECT_EQ(top[0], ShellItem::Computer());
    EXPECT_EQ(top[1].Path(), QDir::homePath());
    EXPECT_EQ(ShellItem::Desktop().DisplayText(), QStringLiteral("Рабочий стол"));
    const QList<ShellItem> volumes = ShellItem::Computer().Folders();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes[0].Path(), QStringLiteral("/"));
    EXPECT_TRUE(ShellItem::Computer().Files().isEmpty());
    // Virtual nodes, volumes and the home folder are never renamed or deleted.
    EXPECT_FALSE(ShellItem::Computer().CanRename());
    EXPECT_FALSE(volumes[0].CanDelete());
    EXPECT_FALSE(top[1].CanRename());
}

// Volumes are the mounted volumes' roots and nothing else: each root, a folder in it, the home
// folder and a link to a root (the label is the link's path, no volume's).
TEST(ShellItem, VolumesAreTheMountedRootsExactly)
{
    EnsureFileViewApp();
    // The root is listed even if the loop below finds it again; a duplicate does no harm, as the
    // list only serves lookups and candidates.
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            roots << QDir::cleanPath(v.rootPath());
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), dir.path() + "/toRoot"));
    QStringList candidates = roots;
    for (const QString& r : roots)
        for (const QString& child : QDir(r).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            candidates << QDir::cleanPath(r + "/" + child);
    // Some children may be mount points themselves, so the expected answer for each candidate
    // comes from the roots list, not from a fixed false. Both sides are cleaned paths, as the
    // comparison is by text: "/" plus "/" plus "x" becomes "/x".
    candidates << QDir::homePath() << dir.path() << dir.path() + "/toRoot" << "/no/such/folder";
    for (const QString& path : candidates)
        EXPECT_EQ(ShellItem::FromPath(path).IsVolume(), roots.contains(path)) << path.toStdString();
}

TEST(ShellItem, DetailsAndAttributesOfRealEntries)
{
    EnsureFileViewApp();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("onlyfiles"));
    ASSERT_TRUE(WriteBytes(dir.path() + "/onlyfiles/x.tga", 1));
    ASSERT_TRUE(WriteBytes(dir.path() + "/.hidden", 0));
    ASSERT_TRUE(WriteBytes(dir.path() + "/k.bin", 1025));
    const ShellItem folder = ShellItem::FromPath(dir.path());
    QStringList files;
    for (const ShellItem& f : folder.Files())
        files << f.DisplayText();
    // The order of Files() is not part of this check. The list must include the hidden file and
    // leave out the folder onlyfiles.
    files.sort();
    EXPECT_EQ(files, (QStringList{".hidden", "k.bin"}));
    const ShellItem k = folder.Child("k.bin");
    const QStringList texts = k.Details();
    EXPECT_EQ(texts[0], "k.bin");
    EXPECT_EQ(texts[1], QStringLiteral("2 КБ"));   // ceil(1025 / 1024)
    // An empty file shows 0, so rounding up has no minimum of 1.
    EXPECT_EQ(ShellItem::FromPath(dir.path() + "/.hidden").Details()[1], QStringLiteral("0 КБ"));
    EXPECT_TRUE(ShellItem::FromPath(dir.path() + "/onlyfiles").Details()[1].isEmpty());
    // The time depends on the run, so only the length is checked: 10 characters of date, a space
    // and 5 of time.
    EXPECT_EQ(texts[3].size(), 16);   // dd.MM.yyyy hh:mm
    const ShellItem onlyFiles = folder.Child("onlyfiles");
    EXPECT_TRUE(onlyFiles.IsFolder());
    // A folder holding nothing but a file must answer no here and yes to HasFiles.
    EXPECT_FALSE(onlyFiles.HasSubfolder());
    EXPECT_TRUE(onlyFiles.HasFiles());
    EXPECT_TRUE(k.CanRename());
}

TEST(ShellItem, RenameRefusesWhatTheShellRefuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(dir.path() + "/a", 1));
    ASSERT_TRUE(WriteBytes(dir.path() + "/taken", 1));
    struct Case {
        const char* to;
        int result;
    };
    // Result 1 stands for a name that cannot be used and 2 for one already taken. Every refusal
    // must leave "a" in place, which also lets the next case start from the same file.
    for (const Case& c : {Case{"", 1}, Case{".", 1}, Case{"..", 1}, Case{"x/y", 1}, Case{"taken", 2}}) {
        EXPECT_EQ(fileview::RenameInFolder(dir.path(), "a", QString::fromUtf8(c.to)), c.result) << c.to;
        EXPECT_TRUE(QFile::exists(dir.path() + "/a")) << c.to;
    }
    // A backslash is an ordinary character in a Linux file name, unlike the slash refused above,
    // so this rename succeeds with 0.
    EXPECT_EQ(fileview::RenameInFolder(dir.path(), "a", "b\\c"), 0);
    EXPECT_TRUE(QFile::exists(dir.path() + "/b\\c"));
}

TEST(ShellItem, NewFolderCountsUpAndReportsAMissingFolder)
{
    QTemporaryDir dir;
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        QString path;
        // Each round asks for the same name, so the folders made before force the next number: the
        // first has none, the second gets (1).
        ASSERT_EQ(fileview::MakeNewFolder(dir.path(), QStringLiteral("Новая папка"), &path), 1);
        made << QFileInfo(path).fileName();
    }
    EXPECT_EQ(made, (QStringList{"Новая папка", "Новая папка (1)", "Новая папка (2)"}));
    // A failure returns 0 and makes nothing, here with no place given for the resulting path.
    EXPECT_EQ(fileview::MakeNewFolder(dir.path() + "/missing", QStringLiteral("Новая папка"), nullptr), 0);
}

TEST(ShellItem, LongPathsAreNeverCutWhenTrashed)
{
    EnsureFileViewApp();
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The trash lives under this directory, so the trashed file lands in a temporary folder and
    // not in the user's own trash. It has to be set before moveToTrash runs.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QTemporaryDir dir;
    // A path over 260 characters and a sibling named by its first 260 characters.
    const QString deep = dir.path() + "/" + QString(200, QLatin1Char('d'));
    // The length is spread over two names of 200 and 120 characters, because a single name is
    // usually limited to 255 bytes.
    ASSERT_TRUE(QDir().mkpath(deep));
    QString longFile = deep + "/" + QString(120, QLatin1Char('f'));
    ASSERT_GT(longFile.size(), 260);
    // With a temporary path of 20 characters, the folder part with its slashes takes 222, so the
    // prefix ends after 38 of the 120 f's and names a different file in the same folder.
    const QString prefix = longFile.left(260);
    ASSERT_TRUE(WriteBytes(longFile, 3));
    ASSERT_TRUE(WriteBytes(prefix, 3));
    const QString joined = fileview::JoinPath(deep, QString(120, QLatin1Char('f')));
    EXPECT_EQ(joined, longFile);
    // Had the path been cut at 260 characters, the sibling would have been trashed instead, so the
    // checks below look at both files.
    EXPECT_TRUE(QFile::moveToTrash(joined));
    EXPECT_FALSE(QFile::exists(longFile));
    EXPECT_TRUE(QFile::exists(prefix));
    qputenv("XDG_DATA_HOME", oldData);
}

TEST(BrowserRowOrder, FoldersFirstRowsWithoutDataLastThenBytes)
{
    using fileview::BrowserRowKey;
    // The first flag says whether the row has data, the second whether it is a folder. The bare
    // row is named "0", which sorts before the letters by bytes, so it comes last only if the flag
    // outranks the name.
    const BrowserRowKey folderB{true, true, "b"}, folderA{true, true, "a"}, fileA{true, false, "a"},
        fileYo{true, false, "\xd1\x91"}, fileYa{true, false, "\xd1\x8f"}, bare{false, false, "0"};
    std::vector<BrowserRowKey> rows = {bare, fileYo, folderB, fileA, fileYa, folderA};
    std::sort(rows.begin(), rows.end(), fileview::BrowserRowLess);
    std::vector<QByteArray> names;
    for (const auto& r : rows)
        names.push_back(r.name);
    // Code-point order: я (U+044F) before ё (U+0451).
    EXPECT_EQ(names, (std::vector<QByteArray>{"a", "b", "a", "\xd1\x8f", "\xd1\x91", "0"}));
    // A strict weak ordering: irreflexive, and folder/file never compare equal.
    EXPECT_FALSE(fileview::BrowserRowLess(folderA, folderA));
    // Exactly one direction may be true. Both would break what std::sort requires, and neither
    // would make the two rows equivalent.
    EXPECT_TRUE(fileview::BrowserRowLess(folderB, fileA) != fileview::BrowserRowLess(fileA, folderB));
}

}  // namespace
